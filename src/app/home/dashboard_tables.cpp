/*
 * Turns dashboard records into plain row values and draws those as widgets. Free functions map
 * each record to a TableRow of formatted text, alignment and colours, and DashboardTable::setRows
 * replaces the drawn rows below a fixed header. The customers and the watch list go through
 * TableWithEmptyState::showRows, which also chooses between the table and a message with an
 * optional button. The transactions are handed straight to setRows, while the stock table fills
 * itself from the bloc's states and asks the bloc for new stocks when its toggle changes. Cells
 * are matched to headings by position alone, so a row function and its section's header list must
 * change together.
 */
#include "home/dashboard_tables.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/amounts.h"
#include "shell/formats.h"
#include "data/codes.h"
#include "home/dashboard_cards.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/theme.h"

namespace kv::app::home {

namespace {

// The alpha is the top byte: 0x1A is 26 of 255, about 10 %.
constexpr unsigned kFaintGrey = 0x1AE9E9E9;  // #E9E9E9 at 10 %

QString amount(double value) { return groupedAmount(value); }

// An amount cell of the watch list: the colour from the shown amount, in addition to its sign.
TableCell signColoured(double value) {
  // The sign and the zero test read the formatted text, not the number, so the colour agrees with
  // what the user sees even where formatting rounds a small value away.
  const QString shown = amount(value);
  const bool negative = shown.startsWith(QLatin1Char('-'));
  // With minus signs, zeros, points and commas removed, nothing remains of a zero: "-0.00" becomes
  // empty, while "-1,200.50" leaves "125".
  const bool zero = QString(shown).remove(QRegularExpression(QStringLiteral("[-0.,]"))).isEmpty();
  // Zero is tested before the sign, so a text like "-0.00" comes out grey and not red.
  const unsigned color = zero ? AppColors::grey300 : negative ? AppColors::errorRed : AppColors::successGreen;
  return {shown, Qt::AlignRight, color};
}

// A row of a table, its background painted in the colour it was made with. The colour is the
// row's own, not a style sheet rule on an object name that all rows share: such rules are cached
// by the style, and a purchase came out in the colour of a sale.
class DashboardTableRow : public QWidget {
 public:
  DashboardTableRow(unsigned background, QWidget* parent) : QWidget(parent), background_(argb(background)) {}

 protected:
  // Fills the whole widget in one colour; the labels are child widgets and are painted over it
  // afterwards.
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), background_); }

 private:
  QColor background_;
};

// Builds the header and the data rows alike, so both get the same side margins, spacing and column
// shares. Every row has a layout of its own; the columns line up only because these numbers agree
// and the rows have the same number of cells.
QWidget* rowWidget(const std::vector<TableCell>& cells, unsigned background, bool header, QWidget* parent) {
  auto* row = new DashboardTableRow(background, parent);
  row->setObjectName(header ? QStringLiteral("tableHeader") : QStringLiteral("tableRow"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(10, header ? 8 : 9, 10, header ? 8 : 9);
  layout->setSpacing(8);
  for (const TableCell& cell : cells) {
    auto* l = new QLabel(cell.text, row);
    l->setFont(appFont(header ? 10 : 11, header ? QFont::Bold : QFont::DemiBold));
    // The header is white whatever colour its cells carry, which is why the sections below give
    // their header cells no colour.
    setTextColor(l, header ? AppColors::white : cell.color);
    l->setAlignment(cell.align | Qt::AlignVCenter);
    l->setMinimumWidth(10);
    // Ignored drops the text's own width from the layout, and the equal stretch then gives each
    // column the same share. Otherwise a long name would widen its column in that one row and push
    // it out of line with the header.
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(l, 1);
  }
  return row;
}


}  // namespace

TableRow customerTableRow(const CustomersData& c) {
  return {{{QString::fromStdString(c.name), Qt::AlignLeft, AppColors::textColor}, {amount(c.amount), Qt::AlignRight, AppColors::textColor}},
          AppColors::lightBlue};
}

TableRow accountTableRow(const AccountWatchlistData& a) {
  // Rounded to the business's decimals before the comparison, so a remainder too small to show
  // does not tint the row: with two decimals, 0.004 becomes 0 and gives the faint grey, while
  // -0.01 stays below zero and gives the light red.
  const double closing = data::roundToDecimalPlaces(a.closingBalance, businessDecimalLimit());
  const unsigned background = closing < 0   ? 0x66FDECEC   // light red at 40 %
                              : closing > 0 ? 0x99E7F6E6   // light green at 60 %
                                            : kFaintGrey;
  // The order follows the header in AccountWatchListSection: account, opening, debit, credit,
  // closing. The two balances are coloured by sign; debit and credit keep the plain text colour.
  return {{{QString::fromStdString(a.accountName), Qt::AlignLeft, AppColors::textColor},
           signColoured(a.openingBalance),
           {amount(a.debit), Qt::AlignRight, AppColors::textColor},
           {amount(a.credit), Qt::AlignRight, AppColors::textColor},
           signColoured(a.closingBalance)},
          background};
}

TableRow transactionTableRow(const db::Txn_common_journal& t) {
  // Only "INV" counts as a sale; another code, or none, gives the purchase label and colour.
  const bool sale = t.module_type.value_or("") == "INV";
  // Missing fields still yield a full row of four cells: an absent number or date is an empty text
  // and an absent amount is shown as 0.
  return {{{QString::fromStdString(t.txn_number.value_or("")), Qt::AlignLeft, AppColors::textColor},
           {sale ? QStringLiteral("Sale") : QStringLiteral("Purchase"), Qt::AlignLeft, AppColors::textColor},
           {t.txn_date ? formatDateMillis(*t.txn_date, dateFormat) : QString(), Qt::AlignLeft, AppColors::textColor},
           {amount(t.txn_amount.value_or(0)), Qt::AlignRight, AppColors::textColor}},
          sale ? AppColors::lightGreen : AppColors::lightRed};
}

TableRow stockTableRow(const StockData& s) {
  return {{{QString::fromStdString(s.itemName), Qt::AlignLeft, AppColors::textColor},
           {amount(s.quantity), Qt::AlignHCenter, AppColors::textColor},
           {amount(s.amount), Qt::AlignRight, AppColors::successGreen}},
          kFaintGrey};
}

// ---- DashboardTable ----

DashboardTable::DashboardTable(const QString& heading, const QString& subheading, std::vector<TableCell> header,
                               QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  headingRow_ = new QWidget(this);
  auto* headingLayout = new QHBoxLayout(headingRow_);
  headingLayout->setContentsMargins(0, 0, 0, 0);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  auto* title = new QLabel(heading, headingRow_);
  title->setObjectName(QStringLiteral("tableHeading"));
  setTextStyle(title, AppText::link);
  titles->addWidget(title);
  if (!subheading.isEmpty()) {
    auto* sub = new QLabel(subheading, headingRow_);
    setTextStyle(sub, AppText::label.sized(11));
    titles->addWidget(sub);
  }
  // The stretch lets the titles take the spare width, so whatever a caller adds to this row later
  // ends up at its right edge.
  headingLayout->addLayout(titles, 1);
  column->addWidget(headingRow_);

  auto* frame = new QFrame(this);
  frame->setObjectName(QStringLiteral("tableFrame"));
  setRole(frame, StyleRole::card, QStringLiteral("border-color: %1; border-radius: 6px;").arg(cssColor(AppColors::lightBlue)));
  body_ = new QVBoxLayout(frame);
  // One pixel around and between the rows leaves the frame itself visible there, which separates
  // them without drawing lines.
  body_->setContentsMargins(1, 1, 1, 1);
  body_->setSpacing(1);
  // The header must stay item 0 of body_: setRows removes everything from item 1 on.
  body_->addWidget(rowWidget(header, AppColors::accentBlue, true, frame));
  column->addWidget(frame);
}

// Replaces all data rows; an empty list leaves just the header. The old row widgets are destroyed
// at once, so pointers to them must not be kept across a call.
void DashboardTable::setRows(const std::vector<TableRow>& rows) {
  rows_ = rows;
  while (body_->count() > 1) {
    // Taking an item moves the following ones up, so index 1 is the next row each time until the
    // header is alone.
    QLayoutItem* item = body_->takeAt(1);
    // A layout item does not own its widget: the row, with its labels, has to be deleted
    // separately, and before the item that leads to it.
    delete item->widget();
    delete item;
  }
  QWidget* frame = body_->parentWidget();
  for (const TableRow& row : rows) body_->addWidget(rowWidget(row.cells, row.background, false, frame));
}

// ---- TableWithEmptyState ----

TableWithEmptyState::TableWithEmptyState(DashboardTable* table, const QString& icon, const QString& message,
                                         const QString& buttonLabel, const char* route, const QVariant& argument,
                                         QWidget* parent)
    : QWidget(parent), table_(table), message_(message) {
  // One of the two shows; a box layout leaves the hidden one out of the height, so a short table
  // is not stretched to the height of the empty state.
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  // The table arrives without a parent; adding it to this layout makes it a child of this widget,
  // which then owns it.
  stack->addWidget(table_);
  empty_ = new QFrame(this);
  empty_->setObjectName(QStringLiteral("tableEmpty"));
  empty_->setFixedHeight(200);
  setRole(empty_, StyleRole::card, QStringLiteral("border-color: %1;").arg(cssColor(AppColors::accentBlue)));
  auto* column = new QVBoxLayout(empty_);
  column->setSpacing(10);
  auto* picture = new QLabel(empty_);
  picture->setPixmap(svgPixmap(icon, QSize(48, 48), argb(AppColors::accentBlue), picture->devicePixelRatioF()));
  column->addWidget(picture, 0, Qt::AlignHCenter);
  text_ = new QLabel(message, empty_);
  text_->setObjectName(QStringLiteral("tableEmptyText"));
  text_->setAlignment(Qt::AlignCenter);
  setTextStyle(text_, AppText::hint.sized(13).weighted(QFont::Medium));
  column->addWidget(text_);
  button_ = addButton(buttonLabel, empty_);
  column->addWidget(button_, 0, Qt::AlignHCenter);
  stack->addWidget(empty_);
  // Until the first showRows the table stands alone, with its header and no rows.
  empty_->hide();
  const QString target = QString::fromLatin1(route);
  connect(button_, &QPushButton::clicked, this, [this, target, argument] {
    // Looked up at the click and not in the constructor, when this widget may not yet be placed
    // under a navigator. Without one the click does nothing.
    Navigator* navigator = Navigator::of(this);
    if (!navigator) return;
    // When the opened screen returns, the dashboard is refreshed so that a newly entered record
    // can appear. The callback captures nothing of this section, so it does not depend on the
    // section still existing by then.
    navigator->push(target, argument, [](const QVariant&) {
      if (DashBoardBloc* bloc = appDashBoardBloc()) refreshDashBoard(*bloc);
    });
  });
}

// isHidden tells the widget's own state; isVisible would also be false while a parent is not on
// screen.
bool TableWithEmptyState::tableShown() const { return !table_->isHidden() && empty_->isHidden(); }

// While loading, the table shows even without rows, so the empty state does not flash up before
// the data is there. Loaded with no rows, the empty state takes over; any row at all keeps the
// table, whatever message was passed.
void TableWithEmptyState::showRows(const std::vector<TableRow>& rows, bool isLoading, const QString& emptyMessage) {
  table_->setRows(rows);
  const bool shown = isLoading || !rows.empty();
  table_->setVisible(shown);
  empty_->setVisible(!shown);
  // Set on every call, so a message from an earlier failure gives way to the section's own text
  // once the cause is gone.
  text_->setText(emptyMessage.isEmpty() ? message_ : emptyMessage);
  button_->setVisible(emptyMessage.isEmpty());
}

CustomersTableSection::CustomersTableSection(QWidget* parent)
    : TableWithEmptyState(new DashboardTable(QStringLiteral("Top 5  Customers"), QStringLiteral("By Sales This FY"),
                                             {{QStringLiteral("Customer Name")},
                                              {QStringLiteral("Amount(INR)"), Qt::AlignRight}}),
                          homeIcon(QStringLiteral("party")),
                          QStringLiteral("No customers added yet\nAdd your first customer"), QStringLiteral("Party"),
                          routes::addPartyScreen, QVariant(), parent) {
  setObjectName(QStringLiteral("customersTableSection"));
}

void CustomersTableSection::setData(const std::vector<CustomersData>& customers, bool isLoading, bool failed,
                                    std::int64_t customerCount) {
  // The message matters only with no rows and loading done. A failure comes first; then a count of
  // 3 without rows gives the "No sales" text and no button, and a count of 0 gives the section's
  // own text with its "Party" button.
  std::vector<TableRow> rows;
  for (const auto& c : customers) rows.push_back(customerTableRow(c));
  // Not "no customers" when they could not be read, nor when there are customers without sales.
  showRows(rows, isLoading,
           failed              ? QStringLiteral("The customers could not be read\nTry again later")
           : customerCount > 0 ? QStringLiteral("No sales to customers yet this year")
                               : QString());
}

AccountWatchListSection::AccountWatchListSection(QWidget* parent)
    : TableWithEmptyState(new DashboardTable(QStringLiteral("Account Watchlist"), QString(),
                                             {{QStringLiteral("Account")},
                                              {QStringLiteral("Opening Balance"), Qt::AlignRight},
                                              {QStringLiteral("Debit"), Qt::AlignRight},
                                              {QStringLiteral("Credit"), Qt::AlignRight},
                                              {QStringLiteral("Closing Balance"), Qt::AlignRight}}),
                          homeIcon(QStringLiteral("chart_of_accounts")),
                          QStringLiteral("No accounts added for tracking\nSelect accounts to track"),
                          QStringLiteral("Account"), routes::chartOfAccounts, QVariant(QString()), parent) {
  setObjectName(QStringLiteral("accountWatchListSection"));
}

void AccountWatchListSection::setData(const std::vector<AccountWatchlistData>& watchList, bool isLoading,
                                      bool failed) {
  std::vector<TableRow> rows;
  for (const auto& a : watchList) rows.push_back(accountTableRow(a));
  // Passing no message brings back the section's own text and its "Account" button; a failure
  // shows its text without the button.
  showRows(rows, isLoading, failed ? QStringLiteral("The tracked accounts could not be read\nTry again later") : QString());
}

TransactionTableSection::TransactionTableSection(QWidget* parent)
    : DashboardTable(QStringLiteral("Last 5 Transactions"), QString(),
                     {{QStringLiteral("Document Number")},
                      {QStringLiteral("Document Type")},
                      {QStringLiteral("Date")},
                      {QStringLiteral("Amount(INR)")}},
                     parent) {
  setObjectName(QStringLiteral("transactionTableSection"));
}

// Draws every transaction it is given, in the given order; limiting them to five is up to the
// caller.
void TransactionTableSection::setData(const std::vector<db::Txn_common_journal>& transactions) {
  std::vector<TableRow> rows;
  for (const auto& t : transactions) rows.push_back(transactionTableRow(t));
  setRows(rows);
}

StockTable::StockTable(DashBoardBloc* bloc, QWidget* parent)
    : DashboardTable(QStringLiteral("Top 5 Stock Items"), QStringLiteral("By sales"),
                     {{QStringLiteral("Item Name")},
                      {QStringLiteral("Quantity"), Qt::AlignHCenter},
                      {QStringLiteral("Amount(INR)"), Qt::AlignRight}},
                     parent),
      bloc_(bloc) {
  setObjectName(QStringLiteral("stockTable"));
  auto* toggle = new QHBoxLayout;
  toggle->setSpacing(0);
  quantity_ = new QPushButton(QStringLiteral("Quantity"), headingRow());
  amount_ = new QPushButton(QStringLiteral("Amount"), headingRow());
  for (QPushButton* b : {quantity_, amount_}) {
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(appFont(11, QFont::DemiBold));
    toggle->addWidget(b);
  }
  // The cast holds because DashboardTable's constructor gives the heading row a QHBoxLayout;
  // changing that layout's type there would break this line.
  static_cast<QHBoxLayout*>(headingRow()->layout())->addLayout(toggle);
  connect(quantity_, &QPushButton::clicked, this, [this] { select(true); });
  connect(amount_, &QPushButton::clicked, this, [this] { select(false); });
  paintToggle();
  // Without a bloc the table keeps its header and toggle but gets no rows.
  if (bloc_) {
    auto fill = [this](const StatePtr& state) {
      auto* fetched = dynamic_cast<const FetchedDashBoardState*>(state.get());
      // Other kinds of state leave the rows as they are, so the table does not go blank in
      // between.
      if (!fetched) return;
      std::vector<TableRow> rows;
      for (const auto& s : fetched->homePageModel->stocks) rows.push_back(stockTableRow(s));
      setRows(rows);
    };
    // Draws the state already held, so that the table need not wait for the next one to show its
    // stocks.
    fill(bloc_->state());
    stateListener(*bloc_, this, fill);
  }
}

void StockTable::select(bool byQuantity) {
  // A click on the half already chosen asks for nothing; as the toggle starts on "Amount", a first
  // click there has no effect.
  if (byQuantity == byQuantity_) return;
  byQuantity_ = byQuantity;
  paintToggle();
  // The toggle is repainted at once, but the rows keep the old ordering until a fetched state
  // brings the new stocks.
  if (bloc_) bloc_->add<FetchStocks>(byQuantity);
}

void StockTable::paintToggle() {
  auto style = [](bool selected, const char* corners) {
    return QStringLiteral("QPushButton { background: %1; color: %2; border: none; padding: 5px 12px; %3 }")
        .arg(cssColor(selected ? AppColors::accentBlue : AppColors::borderGrey), cssColor(selected ? 0xFFFFFFFF : AppColors::grey300),
             QLatin1String(corners));
  };
  // Each half rounds only its outer corners; with no spacing between the two buttons they read as
  // one control.
  quantity_->setStyleSheet(style(byQuantity_, "border-top-left-radius: 6px; border-bottom-left-radius: 6px;"));
  amount_->setStyleSheet(style(!byQuantity_, "border-top-right-radius: 6px; border-bottom-right-radius: 6px;"));
}

}  // namespace kv::app::home
