/*
 * Builds the page of one party: a header card, a search bar and a list of document cards that
 * scroll together, with two sheets that open from the bottom of the window. The constructor hands
 * the arguments to the controller first, because the card and the margins are drawn from its
 * fields, and then follows `transactions`. Each new set of documents passes through showDocuments,
 * which resets the row model; the model starts from the first page and asks the controller for the
 * rest when it needs it. The filter sheet flips the controller's flags and has it read again,
 * while the new-transaction sheet opens other routes.
 */
#include "parties/party_details_screen.h"

#include <cmath>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "shell/amounts.h"
#include "shell/formats.h"
#include "parties/party_controller.h"
#include "parties/party_views.h"
#include "shell/screen_type.h"
#include "shell/theme.h"
#include "widgets/chrome.h"
#include "widgets/input_fields.h"
#include "widgets/row_keys.h"
#include "widgets/scroll_keys.h"

namespace kv::app {

namespace {

// One square of the new-transaction sheet, a picture over a caption. It is a plain frame, so it
// handles the mouse itself instead of having a button's clicked signal.
class Tile : public QFrame {
 public:
  Tile(const QString& text, const QString& icon, std::function<void()> onTap) : onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("sheetTile"));
    setProperty("label", text);
    setFixedSize(101, 101);
    setCursor(Qt::PointingHandCursor);
    setRole(this, StyleRole::band, QStringLiteral("border-radius: 10px;"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 12, 6, 10);
    auto* picture = new QLabel;
    picture->setPixmap(svgPixmap(iconPath(icon), QSize(32, 32), argb(AppColors::accentBlue), devicePixelRatioF()));
    column->addWidget(picture, 0, Qt::AlignHCenter);
    auto* caption = textLabel(text, AppText::strong.sized(12));
    caption->setAlignment(Qt::AlignCenter);
    caption->setWordWrap(true);
    column->addWidget(caption);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The tap counts on release and only inside the tile, so a press dragged off it is called off.
    // The callback is tested because calling an empty std::function throws.
    if (rect().contains(event->position().toPoint()) && onTap_) onTap_();
  }

 private:
  std::function<void()> onTap_;
};
// A sheet stands over the whole window, not over the page, and acts on the page: it goes with the
// page (a session's end or a route opened by the program takes the page away under an open sheet,
// whose buttons would then act on a page that is gone).
void goesWithPage(QWidget* page, QWidget* sheet) {
  // The sheet may have been dismissed and deleted long before the page goes, so it is held by a
  // pointer that turns null. The sheet is also the connection's context, which ends the connection
  // with it.
  QPointer<QWidget> guard(sheet);
  QObject::connect(page, &QObject::destroyed, sheet, [guard] {
    if (!guard) return;
    // Hidden at once but deleted from the event loop: the page may be going because of a click
    // that one of the sheet's own buttons is still handling.
    guard->hide();
    guard->deleteLater();
  });
}

}  // namespace

PartyDetails::PartyDetails(PartyDetailsController* controller, const QVariantMap& arguments, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("partyDetails"));
  controller_->view = this;
  // This has to come before any widget is made: customCard() and the bottom margin take the name,
  // type, picture and active flag from the controller as they are built.
  controller_->onInit(arguments);

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  page->addWidget(new CustomAppBar({.title = QStringLiteral("Party Details")}));
  page->addWidget(new CustomDivider);

  // The page scrolls as a whole, by the wheel and by the keys once clicked.
  page_ = new ScrollingPage;
  auto* content = new QWidget;
  content->installEventFilter(this);
  auto* column = new QVBoxLayout(content);
  // Room under the last transaction for the round "+".
  column->setContentsMargins(16, 12, 16, controller_->active ? 96 : 32);
  column->setSpacing(12);
  column->addWidget(customCard());

  auto* filter = new QToolButton;
  filter->setObjectName(QStringLiteral("filterButton"));
  filter->setIcon(svgIcon(iconPath(QStringLiteral("filter")), QSize(20, 20), argb(AppColors::grey300)));
  filter->setAutoRaise(true);
  filter->setCursor(Qt::PointingHandCursor);
  connect(filter, &QToolButton::clicked, this, [this] { filterBottomSheet(); });
  auto* search = new QLineEdit;
  search->setObjectName(QStringLiteral("transactionSearch"));
  column->addWidget(new SearchBar([this](const QString& t) { controller_->filterData(t); }, AppColors::hintGrey,
                                  QStringLiteral("Search Transactions "), search, filter));
  column->addWidget(textLabel(QStringLiteral("Transactions"), AppText::title));
  rows_ = new FetchedRowsModel<data::PartyDocument>(
      [](const data::PartyDocument& row) {
        return transactionTitle(row.moduleType) + QLatin1Char(' ') + QString::fromStdString(row.number.value_or(""));
      },
      this);
  list_ = new CardGridView(
      rows_,
      [this](const QModelIndex& index) {
        // A document still being read is drawn empty until it comes.
        const data::PartyDocument* row = rows_->at(index.row());
        if (!row) return customItem2({}, {}, {}, {}, {});
        // The order matters, as nearly all the arguments are strings and a swap would still
        // compile: the open balance comes first, the total fourth. A document without a date gets
        // an empty date line, and the status "TRVD" marks the card as void.
        return customItem2(groupedAmount(row->balanceDue), transactionTitle(row->moduleType),
                           row->date ? formatDateMillis(*row->date, dateFormat) : QString(),
                           groupedAmount(row->amount), QString::fromStdString(row->number.value_or("")),
                           movesText(row->balanceEffect), row->status == "TRVD");
      },
      // The cards take the page's width: a screenful is measured before the first is drawn.
      {.margins = {}, .spacing = 12, .shapeOf = {}, .fitRows = true, .measuredRows = 12});
  list_->setObjectName(QStringLiteral("transactionList"));
  // The keys walk the documents; like a tap, Enter opens none of them.
  takeRowKeys(list_, {.showOnly = true});
  list_->viewport()->installEventFilter(this);  // a press on a card puts the search away too
  column->addWidget(list_);
  column->addStretch(1);
  page_->setWidget(content);
  page->addWidget(page_, 1);

  // An inactive party gets no "+" and so no way from this page to start a document for it; the
  // smaller bottom margin above goes with that.
  if (controller_->active) {
    auto* add = new FloatingButton([this] { bottomSheet2(); }, this);
    add->setObjectName(QStringLiteral("newTransactionButton"));
  }
  controller_->transactions.listen(this, [this](const auto& documents) { showDocuments(documents); });
  // Shows what the controller holds already, besides listening for later changes. Before the first
  // read has come that is null, which leaves the list empty.
  showDocuments(controller_->transactions());
}

QString PartyDetails::movesText(double amount) {
  // The amount is formatted first and the sign decided by the figure as shown. At two decimal
  // places, -0.004 formats like zero and is returned without a sign, while -250 gives the minus
  // sign followed by the figure for 250.
  const QString figure = groupedAmount(std::fabs(amount));
  if (figure == groupedAmount(0.0)) return figure;
  return (amount < 0 ? QStringLiteral("\u2212") : QStringLiteral("+")) + figure;
}

void PartyDetails::showDocuments(const std::shared_ptr<const data::PartyDocuments>& documents) {
  // The opening balance stands under the party's balance: it and the rows' moves add up to it.
  if (opening_) {
    const double opening = documents ? documents->opening : 0.0;
    // Compared as formatted text, not as a number, so an opening balance that would be shown as
    // zero hides the line.
    opening_->setVisible(documents && groupedAmount(opening) != groupedAmount(0.0));
    opening_->setText(QStringLiteral("Opening Balance ") + movesText(opening));
  }
  if (!documents) {
    // Null means nothing has been read: the model is emptied and given no way to fetch more.
    rows_->reset(0, {}, {});
    return;
  }
  // The model gets the full count at once, so the list has its whole length while only the first
  // page is filled. The fetching function holds the shared documents, which keeps their keys alive
  // for as long as the model may ask for rows. The model is the context of each read, so an answer
  // that comes after the model is gone is dropped.
  rows_->reset(documents->keys.size(), documents->first,
               [model = rows_, documents](std::size_t offset, std::size_t count, auto done) {
                 PartyDetailsController::readDocuments(model, documents, offset, count, std::move(done));
               });
}

bool PartyDetails::eventFilter(QObject* watched, QEvent* event) {
  // A press outside a field takes the keyboard from it: the page has it then, for its keys.
  if (event->type() == QEvent::MouseButtonPress && focusWidget() != page_) page_->setFocus(Qt::MouseFocusReason);
  // The press is not used up: the base filter returns false, so the card or the page content still
  // receives it.
  return QWidget::eventFilter(watched, event);
}

// The name, type and picture are read once, as the card is built; only the balance and the opening
// balance change afterwards. The opening label is kept in a member because showDocuments fills it
// with each set of documents.
QWidget* PartyDetails::customCard() {
  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("partyHeaderCard"));
  setRole(card, StyleRole::card, QStringLiteral("border-radius: 10px;"));
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(14, 14, 14, 14);
  row->setSpacing(14);
  const QString image = controller_->imagePath();
  row->addWidget(new RoundPicture(image, image.isEmpty() ? 60 : 64, QStringLiteral("no_Image")));
  auto* middle = new QVBoxLayout;
  auto* name = textLabel(controller_->partyName, AppText::title.weighted(QFont::Bold));
  name->setObjectName(QStringLiteral("partyName"));
  name->setWordWrap(true);
  // Room for two lines of the name and a little over: with a line spacing of 20 the limit is 44. A
  // longer name is cut off there instead of pushing the card taller.
  name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 4);
  middle->addWidget(name);
  middle->addWidget(getTag(controller_->primaryType()), 0, Qt::AlignLeft);
  // The party's balance as on now, the figure the parties' listing shows.
  auto* balance = textLabel(QString(), AppText::title.sized(15).weighted(QFont::Bold));
  balance->setObjectName(QStringLiteral("partyBalance"));
  // A large balance takes a second line on a phone instead of making the page scroll sideways.
  balance->setWordWrap(true);
  // Used for the first drawing and for every later change. No value hides the label, so a balance
  // not read yet is not mistaken for zero.
  const auto showBalance = [balance](const std::optional<double>& value) {
    balance->setVisible(value.has_value());
    if (!value) return;
    // Seventeen significant digits carry a double through text without loss, so the only rounding
    // is the one balanceText makes. It also decides there whether the amount counts as negative,
    // which picks the colour below.
    const BalanceText text = balanceText(QString::number(*value, 'g', 17).toStdString());
    // The rupee sign and the figure stay together on the line a narrow window wraps to.
    balance->setText(QStringLiteral("Balance ") + QString(text.text).replace(QLatin1Char(' '), QChar(0x00A0)));
    balance->setStyleSheet(QStringLiteral("color: %1;").arg(
        cssColor(text.negative ? AppColors::errorRed : AppColors::successGreen)));
  };
  showBalance(controller_->balance());
  // The label is the listener's context, as the function writes to it: the two have to end
  // together.
  controller_->balance.listen(balance, showBalance);
  middle->addWidget(balance);
  opening_ = textLabel(QString(), AppText::caption.in(AppColors::grey300));
  opening_->setObjectName(QStringLiteral("partyOpening"));
  // Stays hidden until showDocuments finds an opening balance worth showing.
  opening_->hide();
  middle->addWidget(opening_);
  row->addLayout(middle, 1);
  auto* call = new QPushButton(QStringLiteral("Call"));
  call->setObjectName(QStringLiteral("callButton"));
  call->setIcon(svgIcon(iconPath(QStringLiteral("call")), QSize(16, 16), Qt::white));
  call->setCursor(Qt::PointingHandCursor);
  call->setFont(appFont(14, QFont::DemiBold));
  call->setFixedHeight(34);
  call->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 17px;"
                                     " padding: 0 16px; }")
                          .arg(cssColor(AppColors::successGreen)));
  connect(call, &QPushButton::clicked, this, [this] { controller_->call(); });
  row->addWidget(call, 0, Qt::AlignVCenter);
  return card;
}

QWidget* PartyDetails::getTag(const QString& type) { return typeTag(type, true); }

// Draws one card from ready-made texts: a band with the title, number and date, and under it the
// amounts. It keeps no link to the document, so a card changes only by being made again.
QWidget* PartyDetails::customItem2(const QString& balance, const QString& title, const QString& date, const QString& total,
                                   const QString& number, const QString& moves, bool voided) {
  auto* item = new QFrame;
  item->setObjectName(QStringLiteral("transactionRow"));
  setRole(item, StyleRole::card, QStringLiteral("border-radius: 10px;"));
  auto* column = new QVBoxLayout(item);
  // No margin at the top and sides, so that the band reaches the card's edges; its upper corners
  // are rounded by the same 10 pixels as the card's.
  column->setContentsMargins(0, 0, 0, 10);
  column->setSpacing(8);
  auto* band = new QWidget;
  band->setObjectName(QStringLiteral("transactionBand"));
  // A plain QWidget paints a style sheet's background only with this attribute set.
  band->setAttribute(Qt::WA_StyledBackground, true);
  setRole(band, StyleRole::band, QStringLiteral("border-top-left-radius: 10px; border-top-right-radius: 10px;"));
  auto* bandColumn = new QVBoxLayout(band);
  bandColumn->setContentsMargins(14, 10, 14, 10);
  auto* topRow = new QHBoxLayout;
  auto* titleLabel = textLabel(title, AppText::title.sized(15));
  titleLabel->setObjectName(QStringLiteral("transactionTitle"));
  topRow->addWidget(titleLabel);
  if (voided) {
    // A voided document stays listed, marked: it moves the balance no more.
    auto* chip = textLabel(QStringLiteral("Void"), AppText::caption.sized(11).weighted(QFont::DemiBold));
    chip->setObjectName(QStringLiteral("transactionVoid"));
    chip->setStyleSheet(QStringLiteral("color: white; background: %1; border-radius: 8px; padding: 1px 8px;")
                            .arg(cssColor(AppColors::grey300)));
    topRow->addWidget(chip, 0, Qt::AlignVCenter);
  }
  topRow->addStretch(1);
  auto* numberLabel = textLabel(QStringLiteral("Txn No.: ") + number, AppText::label.sized(13));
  numberLabel->setObjectName(QStringLiteral("transactionNumber"));
  topRow->addWidget(numberLabel);
  bandColumn->addLayout(topRow);
  auto* dateLabel = textLabel(date, AppText::caption.in(AppColors::grey300));
  dateLabel->setObjectName(QStringLiteral("transactionDate"));
  bandColumn->addWidget(dateLabel);
  column->addWidget(band);
  auto* amounts = new QHBoxLayout;
  amounts->setContentsMargins(14, 0, 14, 0);
  // A caption over its figure, both aligned the same way; the object name goes on the figure, not
  // on the caption.
  auto pair = [](const QString& caption, const QString& value, const char* name, Qt::Alignment align) {
    auto* c = new QVBoxLayout;
    c->addWidget(textLabel(caption, AppText::caption), 0, align);
    auto* v = textLabel(value, AppText::title.sized(15).weighted(QFont::Bold));
    v->setObjectName(QString::fromLatin1(name));
    c->addWidget(v, 0, align);
    return c;
  };
  amounts->addLayout(pair(QStringLiteral("Total"), total, "transactionTotal", Qt::AlignLeft));
  amounts->addStretch(1);
  // Only a null string leaves this column out; an empty one that is not null would still draw the
  // caption. The stretch added after it keeps the column between the total and the balance.
  if (!moves.isNull()) {
    amounts->addLayout(pair(QStringLiteral("Moves Balance"), moves, "transactionMoves", Qt::AlignHCenter));
    amounts->addStretch(1);
  }
  amounts->addLayout(pair(QStringLiteral("Balance"), balance, "transactionBalance", Qt::AlignRight));
  column->addLayout(amounts);
  return item;
}

// The ticks are the controller's own flags, not a copy held by the sheet. They change as the boxes
// are tapped, so a sheet closed without "Apply" and opened again shows them as they were left.
EdgeSheet* PartyDetails::filterBottomSheet() {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("filterSheet"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 12);
  column->setSpacing(0);
  auto* header = new QWidget;
  header->setObjectName(QStringLiteral("filterHeader"));
  header->setAttribute(Qt::WA_StyledBackground, true);
  setRole(header, StyleRole::band, QStringLiteral("border-top-left-radius: 16px; border-top-right-radius: 16px;"));
  header->setFixedHeight(56);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(16, 0, 12, 0);
  headerRow->addWidget(textLabel(QStringLiteral("Filter Transactions"), AppText::title), 1);
  // Made without an action because the sheet it has to dismiss does not exist yet; it is connected
  // below once it does.
  auto* close = roundCloseButton({});
  headerRow->addWidget(close);
  column->addWidget(header);
  auto* boxes = new QWidget;
  auto* boxesColumn = new QVBoxLayout(boxes);
  boxesColumn->setContentsMargins(16, 8, 16, 8);
  column->addWidget(boxes);
  // Each box is drawn anew when its flag flips.
  auto fillBoxes = std::make_shared<std::function<void()>>();
  // The function reaches itself through a weak pointer, since a shared one held inside it would
  // keep it alive for good. The lasting owner is the "Clear" connection below, which holds a
  // shared pointer and goes with the sheet.
  std::weak_ptr<std::function<void()>> weakFill = fillBoxes;
  *fillBoxes = [this, boxesColumn, weakFill] {
    // The old boxes are taken out before the new ones are added. A box is deleted later, not at
    // once, because this may be running inside that box's own tap handler; its layout item can go
    // straight away.
    while (QLayoutItem* item = boxesColumn->takeAt(0)) {
      if (item->widget()) item->widget()->deleteLater();
      delete item;
    }
    // The same five kinds in the same order as the controller's tickedModuleCodes(); a new kind
    // has to be added to both and to "Clear".
    const std::pair<const char*, Rx<bool>*> flags[] = {{"Sale Invoice", &controller_->saleInvoice},
                                                       {"Payment In", &controller_->paymentIn},
                                                       {"Purchase Invoice", &controller_->purchaseInvoice},
                                                       {"Payment", &controller_->payment},
                                                       {"Expenses", &controller_->expenses}};
    for (const auto& [text, flag] : flags) {
      // The tap handler keeps this pointer by value. It leads to the controller's flag, not into
      // the local array, which is gone by the time a box is tapped.
      Rx<bool>* f = flag;
      boxesColumn->addWidget(customCheckBox(f->value(), [f, weakFill] {
        // The flag is flipped first, as the redraw takes each box's state from it.
        f->set(!f->value());
        if (auto fill = weakFill.lock()) (*fill)();
      }, QString::fromLatin1(text)));
    }
  };
  (*fillBoxes)();
  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(16, 8, 16, 0);
  auto* clear = new QPushButton(QStringLiteral("Clear"));
  clear->setObjectName(QStringLiteral("clearFilter"));
  clear->setFixedHeight(48);
  clear->setCursor(Qt::PointingHandCursor);
  setRole(clear, StyleRole::outlinedButton);
  auto* apply = new CustomPrimaryButton({.text = QStringLiteral("Apply"), .height = 48});
  apply->setObjectName(QStringLiteral("applyFilter"));
  footer->addWidget(clear, 1);
  footer->addWidget(apply, 1);
  column->addLayout(footer);
  auto* sheet = new EdgeSheet(window(), content, EdgeSheet::Edge::bottom, 480);
  goesWithPage(this, sheet);
  if (auto* closeButton = qobject_cast<QAbstractButton*>(close))
    connect(closeButton, &QAbstractButton::clicked, sheet, &EdgeSheet::dismiss);
  // "Clear" unticks every kind; the list changes only with "Apply".
  connect(clear, &QPushButton::clicked, sheet, [this, fillBoxes] {
    // The flags are set past the boxes, so the boxes are drawn again afterwards, once for all
    // five.
    for (Rx<bool>* f : {&controller_->saleInvoice, &controller_->paymentIn, &controller_->purchaseInvoice,
                        &controller_->payment, &controller_->expenses})
      f->set(false);
    (*fillBoxes)();
  });
  connect(apply, &QPushButton::clicked, sheet, [this, sheet] {
    // With "Sale Invoice" and "Payment In" ticked this reads the codes "INV" and "RCP"; with
    // nothing ticked it reads every kind. The sheet does not wait for the answer, which reaches
    // the list through `transactions`.
    controller_->filterDataFromFilterButton();
    sheet->dismiss();
  });
  sheet->open();
  return sheet;
}

// Builds the sheet behind the round "+": three headed groups of tiles, each tile opening one
// screen for this party.
EdgeSheet* PartyDetails::bottomSheet2() {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("newTransactionSheet"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 12, 20, 20);
  column->setSpacing(10);
  auto* top = new QHBoxLayout;
  top->addStretch(1);
  auto* close = roundCloseButton({});
  top->addWidget(close);
  column->addLayout(top);
  auto* sheet = new EdgeSheet(window(), content, EdgeSheet::Edge::bottom, 700);
  goesWithPage(this, sheet);
  if (auto* closeButton = qobject_cast<QAbstractButton*>(close))
    connect(closeButton, &QAbstractButton::clicked, sheet, &EdgeSheet::dismiss);
  // The opened screen comes over the sheet, which is closed with it: it goes at once.
  QPointer<EdgeSheet> guard(sheet);
  // Opening a route can take the page away and the sheet with it, so the sheet is looked at
  // through the guard after the call. When no screen was opened the sheet stays, and another tile
  // can be tried.
  auto closeSheet = [guard](bool opened) {
    if (opened && guard) guard->dismiss();
  };
  // Captures by reference, which holds only because it is called within this method and never
  // stored.
  auto group = [&](const QString& heading, std::vector<QWidget*> tiles) {
    column->addWidget(textLabel(heading, AppText::title.sized(15)));
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    // The tiles are made without a parent; the sheet's content becomes their owner when the row
    // joins its column.
    for (QWidget* t : tiles) row->addWidget(t);
    row->addStretch(1);
    column->addLayout(row);
  };
  // A tap on "Sale Invoice" runs openSaleInvoice() first and passes its result on: true dismisses
  // the sheet, false leaves it open. The other tiles work the same way.
  group(QStringLiteral("Sale"),
        {new Tile(QStringLiteral("Sale Invoice"), QStringLiteral("salesB"), [this, closeSheet] { closeSheet(controller_->openSaleInvoice()); }),
         new Tile(QStringLiteral("Payment-In"), QStringLiteral("payment-in"), [this, closeSheet] { closeSheet(controller_->openPaymentIn()); })});
  group(QStringLiteral("Purchase"),
        {new Tile(QStringLiteral("Purchase Invoice"), QStringLiteral("document-text"),
                  [this, closeSheet] { closeSheet(controller_->openPurchaseInvoice()); }),
         new Tile(QStringLiteral("Payment"), QStringLiteral("payment"), [this, closeSheet] { closeSheet(controller_->openPayment()); })});
  group(QStringLiteral("Others"), {new Tile(QStringLiteral("Expenses"), QStringLiteral("wallet-minus"),
                                            [this, closeSheet] { closeSheet(controller_->openExpense()); })});
  // Takes up the spare height, so the groups stay together at the top when the sheet is taller
  // than they are.
  column->addStretch(1);
  sheet->open();
  return sheet;
}

}  // namespace kv::app
