/*
 * Shows the balance sheet, the profit and loss account and the trial balance on one common screen,
 * each fed by a controller of its own. makeStatementScreen starts the controller and then builds
 * the screen: title bar with the download menu, date or period field, column heading and body. The
 * controller's `updated` signal drives the rest: showBody swaps the body between spinner, error
 * text and statement, and a statement already on show rebuilds its rows from the controller's
 * `master` tree. The download menu hands that same controller to the workbook generators.
 */
#include "reports/statement_screens.h"

#include <algorithm>
#include <tuple>

#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "shell/amounts.h"
#include "shell/formats.h"
#include "login/sign_in_widgets.h"
#include "shell/navigator.h"
#include "platform/clock.h"
#include "reports/report_views.h"
#include "reports/statement_workbooks.h"
#include "shell/screen_type.h"
#include "shell/theme.h"
#include "widgets/chrome.h"
#include "widgets/input_fields.h"
#include "widgets/menus.h"
#include "widgets/popup_list.h"
#include "widgets/scroll_keys.h"

namespace kv::app::reports {

namespace {

constexpr unsigned kTint = 0xFFE3F2FD;       // section title bars
constexpr unsigned kGroupBlue = 0xFF3D8FD1;  // group and sub-group names

QString amountOf(double amount) {
  return indianGrouping(QString::fromStdString(StatementAmounts{businessDecimalLimit()}.text(amount)));
}

// Takes the same decimal limit as amountOf, so hiding a row and writing its amount rest on one
// setting.
bool isZero(double amount) { return StatementAmounts{businessDecimalLimit()}.isZero(amount); }

// The day comes from the platform's clock, read in local time, and not from QDate::currentDate().
QDate today() { return QDateTime::fromMSecsSinceEpoch(platform::nowMillis()).date(); }

// A name at the left and an amount at the right.
QWidget* amountRow(const QString& name, const QString& amount, const QFont& font, unsigned color, int indent) {
  // The row has no parent yet; the layout it is added to takes it over, so a caller must add it to
  // one.
  auto* row = new QWidget;
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(indent, 6, 0, 6);
  auto* left = new QLabel(name, row);
  left->setFont(font);
  left->setWordWrap(true);
  setTextColor(left, color);
  auto* right = new QLabel(amount, row);
  right->setFont(font);
  right->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  setTextColor(right, color);
  // The name takes all the spare width and wraps when it is long, while the amount keeps its
  // natural width at the right edge.
  h->addWidget(left, 1);
  h->addWidget(right);
  return row;
}

}  // namespace

// ---- TransactionDatePickerWidget ----

TransactionDatePickerWidget::TransactionDatePickerWidget(CommonReportController* controller, QWidget* parent)
    : QFrame(parent), controller_(controller) {
  setObjectName(QStringLiteral("asOnDateField"));
  stylePeriodBox(this);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 0, 12, 0);
  text_ = textLabel({}, AppText::body.sized(16), this);
  text_->setObjectName(QStringLiteral("asOnDate"));
  row->addWidget(text_, 1);
  row->addWidget(calendarIcon(this));
  auto show = [this](const QDateTime& date) { text_->setText(formatDate(date, dateFormat)); };
  // The label is filled once for the date the controller already holds; later changes reach it
  // through the listener, with the same lambda, so both are formatted alike.
  show(controller_->asOnDate());
  controller_->asOnDate.listen(this, show);
  // A Tab stop: Enter, Space, Alt+Down or F4 open the date picker, as a click does.
  setFocusPolicy(Qt::StrongFocus);
  openOnKeys(this, [this] { openPicker(); });
  openOnDigits(this);
  // The statement's only field: the keys stay on it after a date is chosen (Up, Down, Page Up
  // and Page Down go on scrolling the statement from here).
  setProperty("kvKeepsFocusAfterChoice", true);
}

// The dialog answers later, when the controller may be gone, hence the QPointer. An empty answer
// leaves the date as it is. The new date is set before update() is called, so that whatever
// update() sets off finds it in place.
DialogOverlay* TransactionDatePickerWidget::openPicker() {
  return showAppDatePicker(this, today(), [c = QPointer<CommonReportController>(controller_)](std::optional<QDate> d) {
    if (!d || !c) return;
    c->pickAsOnDate(*d);
    c->update();
  });
}

void TransactionDatePickerWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) openPicker();
  QFrame::mouseReleaseEvent(event);
}

// ---- CommonTransactionDateRangePicker ----

CommonTransactionDateRangePicker::CommonTransactionDateRangePicker(CommonReportController* controller, QWidget* parent)
    : PeriodField(QStringLiteral("periodField"), controller->fromDate, controller->toDate,
                  [c = QPointer<CommonReportController>(controller)](QDate first, QDate last) {
                    if (c) c->pickPeriod(first, last);
                  },
                  parent) {}

// ---- DownloadReportButton ----

DownloadReportButton::DownloadReportButton(CommonReportController* controller, ReportType type, QWidget* parent)
    : QToolButton(parent) {
  setObjectName(QStringLiteral("downloadReport"));
  setIcon(svgIcon(reportIcon(QStringLiteral("download")), QSize(24, 24), argb(AppColors::titleColor)));
  setIconSize(QSize(24, 24));
  setFixedSize(40, 40);
  setAutoRaise(true);
  setCursor(Qt::PointingHandCursor);
  setToolTip(QStringLiteral("Download"));
  setPopupMode(QToolButton::InstantPopup);
  setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"
                               "QToolButton::menu-indicator { image: none; }"));
  // Kept inside the window as the other download and row menus are (at the window's right edge
  // the button's own popup put it past the edge), and closed with the button.
  QMenu* menu = anchoredMenu(this);
  keepWindowWhenClosed(menu);
  menu->setFont(appFont(14));
  // The entry's text is also stored as its data, and generateRoportType compares that data with
  // "Group with Ledger". Changing the wording here without changing it there would turn that
  // choice into an export without ledgers.
  for (const char* choice : {"Group Wise", "Group with Ledger"}) {
    QAction* action = menu->addAction(QString::fromLatin1(choice));
    action->setData(action->text());
    // The button is the connection's context, so the connection ends with it; the controller has a
    // lifetime of its own and is therefore checked through a QPointer.
    connect(action, &QAction::triggered, this, [c = QPointer<CommonReportController>(controller), type, action] {
      if (c) generateRoportType(c, type, action->data().toString());
    });
  }
  setMenu(menu);
}

// Any choice other than "Group with Ledger" exports groups only. The balance sheet and the profit
// and loss generators return their result, which is passed to `done` before this method returns;
// the trial balance generator is given `done` itself. `done` may be empty.
void DownloadReportButton::generateRoportType(CommonReportController* controller, ReportType type,
                                              const QString& choice, std::function<void(QString)> done) {
  const bool withLedgers = choice == QStringLiteral("Group with Ledger");
  auto finish = [&done](const QString& path) {
    if (done) done(path);
  };
  switch (type) {
    case ReportType::balance_sheet:
      finish(controller->balanceSheetXlGenerator().exportBalanceSheetXLS(controller->master, withLedgers));
      break;
    case ReportType::profit_loss:
      finish(controller->profitLossXlGenerator().exportProfitLossXl(controller->master, withLedgers));
      break;
    case ReportType::trail_balance:
      // `done` is moved away here, so `finish`, which refers to it, must not be called after this
      // in the same case.
      controller->trailBalanceXlGenerator().exportTrailBalance(withLedgers, std::move(done));
      break;
  }
}

// ---- CommonReportWidget ----

CommonReportWidget::CommonReportWidget(CommonReportController* controller, ReportType type, QWidget* parent)
    : QWidget(parent), controller_(controller), type_(type), column_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("commonReportWidget"));
  column_->setContentsMargins(0, 0, 0, 16);
  column_->setSpacing(0);
  // The rows are built once by hand, since the signal connected below only tells of later updates.
  rebuild();
  connect(controller_, &Controller::updated, this, &CommonReportWidget::rebuild);
}

// Throws all rows away and builds them again from `master`, so no pointer to a row may be kept
// across an update. Spacings are layout items without a widget: for them item->widget() is null
// and deleting it does nothing. takeAt(0) returns null once the column is empty, which ends the
// loop.
void CommonReportWidget::rebuild() {
  while (QLayoutItem* item = column_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const ledger::BalanceSheetModel& section : controller_->master) {
    auto* title = textLabel(QString::fromStdString(section.name), 18, QFont::Bold, AppColors::titleColor);
    title->setObjectName(QStringLiteral("sectionTitle"));
    title->setContentsMargins(12, 10, 12, 10);
    title->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 4px;")
                             .arg(cssColor(AppColors::titleColor), cssColor(kTint)));
    column_->addWidget(title);
    column_->addSpacing(8);
    // An account type keeps its row even when its total is zero; only the ledgers, groups and
    // sub-groups below it are dropped for that.
    for (const ledger::AccountTypeDetail& type : section.accountTypes) {
      QWidget* row = amountRow(QString::fromStdString(type.name), amountOf(type.total), appFont(16, QFont::Bold),
                               AppColors::titleColor, 0);
      row->setObjectName(QStringLiteral("accountTypeRow"));
      column_->addWidget(row);
      column_->addSpacing(2);
      column_->addWidget(new CustomDivider);
      column_->addWidget(groupWidget(type));
      column_->addSpacing(12);
    }
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("sectionTotal"));
    box->setFixedHeight(48);
    setRole(box, StyleRole::card);
    auto* h = new QHBoxLayout(box);
    h->setContentsMargins(12, 0, 12, 0);
    h->addWidget(textLabel(QStringLiteral("Total"), 16, QFont::Bold, AppColors::titleColor, box), 1);
    auto* total = textLabel(amountOf(section.total), 16, QFont::Bold, AppColors::titleColor, box);
    total->setObjectName(QStringLiteral("sectionTotalAmount"));
    h->addWidget(total);
    column_->addWidget(box);
    column_->addSpacing(20);
  }
  // The balance sheet has no closing result, so the pointer is null for it.
  if (QWidget* net = netResultWidget()) column_->addWidget(net);
}

// The ledgers listed under a node in rows of their own: those in none of the node's groups, so
// that the rows under a node add up to its total.
static void addLedgerRows(QVBoxLayout* v, const std::vector<ledger::COADetail>& accounts, int indent) {
  for (const ledger::COADetail& account : accounts) {
    // Leaving out a zero ledger does not change the sum of the rows shown.
    if (isZero(account.amount)) continue;
    QWidget* row = amountRow(QString::fromStdString(account.coaName), amountOf(account.amount), appFont(14),
                             AppColors::textColor, indent);
    row->setObjectName(QStringLiteral("ledgerRow"));
    v->addWidget(row);
    v->addWidget(new CustomDivider);
  }
}

// Lists the type's own ledgers first and then its groups, both indented by 16, with each group's
// sub-groups beneath it at 32. A group whose total is zero is skipped together with its
// sub-groups, even if these are 500 and -500 and cancel out.
QWidget* CommonReportWidget::groupWidget(const ledger::AccountTypeDetail& type) {
  auto* holder = new QWidget;
  auto* v = new QVBoxLayout(holder);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  addLedgerRows(v, type.accounts, 16);
  for (const ledger::GroupDetail& group : type.groups) {
    if (isZero(group.total)) continue;
    QWidget* row = amountRow(QString::fromStdString(group.name), amountOf(group.total), appFont(14), kGroupBlue, 16);
    row->setObjectName(QStringLiteral("groupRow"));
    v->addWidget(row);
    v->addWidget(new CustomDivider);
    v->addWidget(subGroupWidget(group));
  }
  return holder;
}

// Gives an empty holder when no sub-group has an amount: the group's row then stands alone for its
// ledgers. Otherwise the group's own ledgers and its sub-groups share the indent of 32. A group of
// 900 with a ledger of 300 and a sub-group of 600 shows both, while a group with ledgers only
// shows just its total.
QWidget* CommonReportWidget::subGroupWidget(const ledger::GroupDetail& group) {
  auto* holder = new QWidget;
  auto* v = new QVBoxLayout(holder);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  // A group shown with sub-groups under it lists its own ledgers beside them.
  if (std::any_of(group.subGroups.begin(), group.subGroups.end(),
                  [](const ledger::GroupDetail& sub) { return !isZero(sub.total); }))
    addLedgerRows(v, group.accounts, 32);
  for (const ledger::GroupDetail& sub : group.subGroups) {
    if (isZero(sub.total)) continue;
    QWidget* row = amountRow(QString::fromStdString(sub.name), amountOf(sub.total), appFont(14), kGroupBlue, 32);
    row->setObjectName(QStringLiteral("subGroupRow"));
    v->addWidget(row);
    v->addWidget(new CustomDivider);
  }
  return holder;
}

// Returns null for the balance sheet, the net profit for the profit and loss account, and the two
// grand totals for the remaining type.
QWidget* CommonReportWidget::netResultWidget() {
  if (type_ == ReportType::balance_sheet) return nullptr;
  auto* holder = new QWidget;
  holder->setObjectName(QStringLiteral("netResult"));
  auto* v = new QVBoxLayout(holder);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  v->addWidget(new CustomDivider);
  if (type_ == ReportType::profit_loss) {
    double net = 0;
    // Sections are recognised by their exact names and others are passed over. Revenue of 5000 and
    // Expenses of 3200 give 1800; with the two swapped the result is -1800, still under the
    // caption "Net Profit".
    for (const ledger::BalanceSheetModel& section : controller_->master) {
      if (section.name == "Revenue") net += section.total;
      if (section.name == "Expenses") net -= section.total;
    }
    QWidget* row = amountRow(QStringLiteral("Net Profit"), amountOf(net), appFont(16, QFont::Bold), AppColors::titleColor, 0);
    row->setObjectName(QStringLiteral("netResultRow"));
    v->addWidget(row);
  } else {
    // The trial balance's two sides side by side: the debit side ("Assets" and "Expenses") and
    // the credit side ("Equity", "Liabilities", "Revenue", with the difference in opening
    // balances), so that one sees they are equal.
    double debit = 0, credit = 0;
    // Any section not named "Assets" or "Expenses" falls to the credit side, whatever it is
    // called. Assets 700 and Expenses 300 give a debit of 1000; Liabilities 400, Equity 350 and
    // Revenue 250 give a credit of 1000. A renamed section would change sides without notice.
    for (const ledger::BalanceSheetModel& section : controller_->master)
      (section.name == "Assets" || section.name == "Expenses" ? debit : credit) += section.total;
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("netResultRow"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 6, 0, 6);
    h->addWidget(textLabel(QStringLiteral("Grand Total"), 16, QFont::Bold, AppColors::titleColor, row), 1);
    // The third value of each tuple becomes the object name of the figure, so the two amounts can
    // be told apart.
    for (const auto& [caption, amount, name] :
         {std::tuple{QStringLiteral("Debit"), debit, "grandTotalDebit"},
          std::tuple{QStringLiteral("Credit"), credit, "grandTotalCredit"}}) {
      auto* side = new QVBoxLayout;
      side->setSpacing(0);
      side->addWidget(textLabel(caption, 12, QFont::DemiBold, AppColors::grey300, row), 0, Qt::AlignRight);
      auto* figure = textLabel(amountOf(amount), 16, QFont::Bold, AppColors::titleColor, row);
      figure->setObjectName(QString::fromLatin1(name));
      figure->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      side->addWidget(figure, 0, Qt::AlignRight);
      h->addSpacing(24);
      h->addLayout(side);
    }
    v->addWidget(row);
  }
  v->addWidget(new CustomDivider);
  return holder;
}

// ---- StatementScreen ----

QString StatementScreen::title(ReportType type) {
  switch (type) {
    case ReportType::balance_sheet:
      return QStringLiteral("Balance Sheet");
    case ReportType::profit_loss:
      return QStringLiteral("Profit And Loss");
    case ReportType::trail_balance:
      return QStringLiteral("Trail Balance");
  }
  return {};
}

StatementScreen::StatementScreen(CommonReportController* controller, ReportType type, QWidget* parent)
    : QWidget(parent), controller_(controller), type_(type), layout_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("statementScreen"));
  setAttribute(Qt::WA_StyledBackground, true);
  setRole(this, StyleRole::page);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  layout_->addWidget(
      new CustomAppBar({.title = title(type), .trailing = new DownloadReportButton(controller, type)}));

  // 24 pixels at each side, or 12 on a mobile screen; showBody picks its margin by the same rule,
  // so the two must be changed together.
  const int side = ScreenSpecific<int>(24, {.mobile = 12});
  auto* period = new QWidget;
  auto* p = new QVBoxLayout(period);
  p->setContentsMargins(side, 8, side, 12);
  if (type == ReportType::balance_sheet)
    p->addWidget(new TransactionDatePickerWidget(controller));
  else
    p->addWidget(new CommonTransactionDateRangePicker(controller));
  layout_->addWidget(period);

  auto* heading = new QWidget;
  heading->setObjectName(QStringLiteral("headingBar"));
  heading->setAttribute(Qt::WA_StyledBackground, true);
  heading->setStyleSheet(QStringLiteral("#headingBar { background: %1; }").arg(cssColor(AppColors::accentBlue)));
  auto* h = new QHBoxLayout(heading);
  // The extra 12 lines the captions up with the section titles and total boxes, which have 12 of
  // their own inside the statement's side margin: 24 + 12 = 36, or 12 + 12 = 24 on mobile.
  h->setContentsMargins(side + 12, 10, side + 12, 10);
  h->addWidget(textLabel(QStringLiteral("Particular"), 14, QFont::DemiBold, AppColors::white, heading), 1);
  h->addWidget(textLabel(QStringLiteral("Amount in INR"), 14, QFont::DemiBold, AppColors::white, heading));
  layout_->addWidget(heading);

  // Called after the fixed parts are in the layout, because showBody appends the body at the end;
  // anything added later would land beneath it until the body is next replaced.
  showBody();
  connect(controller_, &Controller::updated, this, &StatementScreen::showBody);
}

// Picks one of three bodies by the controller's state. A loaded statement wins over an error text,
// and with neither the spinner shows.
void StatementScreen::showBody() {
  const bool loaded = controller_->isLoaded();
  const QString shown = loaded ? QStringLiteral("statement")
                               : controller_->error().isEmpty() ? QStringLiteral("loading") : QStringLiteral("error");
  // A statement already on show stays: its CommonReportWidget listens to the same signal and
  // renews its own rows, so the scroll area is not replaced. An error is always made anew, since
  // its text may have changed.
  if (body_ && body_->objectName() == shown && shown != QStringLiteral("error")) return;
  // Deleting the old body also takes it out of the layout, so the new one gets its place; before
  // the first body there is nothing to delete.
  delete body_.data();
  QWidget* body = nullptr;
  if (shown == QStringLiteral("statement")) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* v = new QVBoxLayout(content);
    const int side = ScreenSpecific<int>(24, {.mobile = 12});
    v->setContentsMargins(side, 12, side, 12);
    v->addWidget(new CommonReportWidget(controller_, type_));
    // Takes up the height left over, so a short statement stays at the top instead of being spread
    // over the page.
    v->addStretch(1);
    scroll->setWidget(content);
    // The statement is read by keys as well: it is a Tab stop, and Up, Down, Page Up, Page Down,
    // Home and End scroll it from anywhere on the screen.
    scroll->setObjectName(QStringLiteral("statement"));
    scrollByKeysOnPage(this, scroll);
    body = scroll;
  } else if (shown == QStringLiteral("loading")) {
    body = new QWidget;
    auto* v = new QVBoxLayout(body);
    auto* spinner = new Spinner(body);
    spinner->setFixedSize(48, 48);
    v->addWidget(spinner, 0, Qt::AlignCenter);
  } else {
    body = new QWidget;
    auto* v = new QVBoxLayout(body);
    auto* message = textLabel(controller_->error(), 14, QFont::Normal, AppColors::errorRed, body);
    message->setObjectName(QStringLiteral("statementError"));
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignCenter);
    v->addWidget(message, 0, Qt::AlignCenter);
  }
  // The object name doubles as the record of which state is on show; the next call compares it
  // with the state it wants.
  body->setObjectName(shown);
  body_ = body;
  layout_->addWidget(body, 1);
}

// Makes the controller and the screen for one route. The switch covers the three report types, and
// a value outside them yields null.
QWidget* makeStatementScreen(ReportType type, RouteContext& context) {
  // Each statement page has its own controller, so that a statement opened over another one
  // shows its own period and tree.
  auto* controller = context.registerController(new CommonReportController, QString::number(context.routeId()));
  // Must come before the screen is made: the screen's constructor already reads the controller's
  // dates and its loaded state.
  controller->onInit(type);
  switch (type) {
    case ReportType::balance_sheet:
      return new BalanceSheetScreen(controller);
    case ReportType::profit_loss:
      return new ProfitLossScreen(controller);
    case ReportType::trail_balance:
      return new TrailBalanceScreen(controller);
  }
  return nullptr;
}

}  // namespace kv::app::reports
