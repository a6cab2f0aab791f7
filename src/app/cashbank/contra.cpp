/*
 * Lists contras, which move an amount from one cash or bank account to another, and provides the
 * form that adds or edits them. Reads and writes go through DatabaseWorker, whose callbacks fill
 * the controllers. A controller then calls update(), and its page throws its widgets away and
 * builds them again, so whatever must outlast a redraw lives in the controller. The list
 * controller keeps the rows as read in contrasList and the narrowed ones in filteredContras, which
 * alone feed the cards. The form checks its fields in onPayNow() before anything is written, and
 * once it closes the list is read again.
 */
#include "cashbank/contra.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "ledger/numbering.h"
#include "shell/amounts.h"
#include "shell/ardeno_app.h"
#include "cashbank/cashbank_widgets.h"
#include "data/codes.h"
#include "data/session.h"
#include "data/validations.h"
#include "shell/database_worker.h"
#include "editor/editor_support.h"
#include "shell/formats.h"
#include "shell/day_range.h"
#include "ledger/transaction_service.h"
#include "shell/metadata_bloc.h"
#include "platform/log.h"
#include "shell/navigator.h"
#include "print_preview.h"
#include "shell/route_arguments.h"
#include "shell/routes.h"
#include "shell/snack_bar.h"
#include "shell/theme.h"
#include "shell/user_text.h"
#include "widgets/chrome.h"
#include "widgets/form_keys.h"
#include "widgets/drop_downs.h"
#include "widgets/input_fields.h"

namespace kv::app::cashbank {

namespace {

// These three texts are handed to shownError() and workerFailure() along with the result or error
// of the failed action.
QString contraNotSaved() { return QStringLiteral("The contra could not be saved"); }
QString contraNotVoided() { return QStringLiteral("The contra could not be voided"); }
QString contraNotDeleted() { return QStringLiteral("The contra could not be deleted"); }

// Reads the account list out of the result's JSON part. A missing or non-array "accounts" gives an
// empty list, so callers need no check of their own.
std::vector<data::AccountDropDownModel> accountsOf(const Json& data) {
  std::vector<data::AccountDropDownModel> out;
  if (auto it = data.find("accounts"); it != data.end() && it->is_array())
    for (const Json& m : *it) out.push_back(data::AccountDropDownModel::fromMap(m));
  return out;
}

// Matches by uuid, not by name, so two accounts of the same name stay distinct.
void removeAccount(std::vector<data::AccountDropDownModel>& list, const std::string& uuid) {
  std::erase_if(list, [&](const auto& a) { return a.uuid == uuid; });
}

}  // namespace

// ---- ContraController -------------------------------------------------------------------------

ContraController::ContraController(QObject* parent) : Controller(parent) {
  // The list opens on the current month so far: on 17 May the range runs from the start of 1 May
  // to the end of 17 May.
  const QDate today = QDate::currentDate();
  startDate.set(dayStart(QDate(today.year(), today.month(), 1)));
  endDate.set(dayEnd(today));
}

// The first read passes searchContra() along, so the month range set in the constructor is already
// applied when the busy indicator gives way to the list.
void ContraController::onInit() {
  isLoading.set(true);
  fetchData([this] {
    searchContra();
    defaultGstin.set(QString::fromStdString(data::selectedBusiness().gstin.value_or("")));
  });
}

// Reads all contras again. `then` runs after the new rows are stored but before isLoading falls
// and update() redraws, so what it sets is part of that redraw. It does not run when the worker
// reports an error.
void ContraController::fetchData(std::function<void()> then) {
  using R = data::Result<std::vector<ledger::ContraListing>>;
  DatabaseWorker::instance().run<R>(
      this, [] { return ledger::ReceiptPaymentService().getContrasList(); },
      [this, then](R result) {
        // An unsuccessful result leaves the earlier rows and filters in place, yet `then` still
        // runs and the loading state still ends.
        if (result.isSuccess) fetchDataFromDB(result);
        if (then) then();
        isLoading.set(false);
        update();
      },
      [this](const std::string& error) {
        // A contra whose account row is gone cannot be listed: the list says why.
        message(workerFailure(error, QStringLiteral("The contras could not be read")), true);
        isLoading.set(false);
        update();
      });
}

// Takes over a fresh read: the accounts offered as filters come from the JSON part, the rows from
// dataClass, or an empty list when that is not set. filteredContras gets all rows here;
// searchContra() is what narrows them.
void ContraController::fetchDataFromDB(const data::Result<std::vector<ledger::ContraListing>>& result) {
  std::vector<data::CommonDropDownModel> filters;
  if (auto it = result.data.find("filters"); it != result.data.end() && it->is_array())
    for (const Json& m : *it) filters.push_back(data::CommonDropDownModel::fromMap(m));
  accountFilters.set(filters);
  contrasList = result.dataClass.value_or(std::vector<ledger::ContraListing>{});
  filteredContras.set(contrasList);
  // Flag i belongs to accountFilters entry i, so both lists must have the same length and order.
  // The flags start unticked because earlier ticks may point at other accounts in the new list.
  banksBool.set(std::vector<bool>(filters.size(), false));
}

// Narrows contrasList in memory, without a new read. A row must pass the date range, the number
// search and the account ticks; an empty search text matches every number.
void ContraController::searchContra() {
  // The range is of whole days: from the first day's start to the last day's end.
  const QDateTime from = dayStart(startDate().date());
  const QDateTime to = dayEnd(endDate().date());
  std::vector<std::string> ticked;
  // Both lengths are checked because the filters and their flags are two separate lists, set one
  // after the other.
  for (size_t i = 0; i < accountFilters().size() && i < banksBool().size(); ++i)
    if (banksBool()[i]) ticked.push_back(accountFilters()[i].uuid);
  std::vector<ledger::ContraListing> out;
  for (const auto& row : contrasList) {
    if (!withinRange(row.txnDate, from, to)) continue;
    if (!QString::fromStdString(row.txnNumber).contains(searchText, Qt::CaseInsensitive)) continue;
    // No tick means no account filter. Otherwise one ticked side is enough: with only Cash ticked,
    // a contra from Cash to a bank and one from a bank to Cash both stay.
    if (!ticked.empty() && std::find(ticked.begin(), ticked.end(), row.paymentAccountUuid) == ticked.end() &&
        std::find(ticked.begin(), ticked.end(), row.receiptAccountUuid) == ticked.end())
      continue;
    out.push_back(row);
  }
  filteredContras.set(out);
}

// Stores whole days, from the first day's start to the last day's end, and ignores a missing
// range. The rows are not filtered here; the caller follows with searchContra().
void ContraController::changeDate(std::optional<std::pair<QDate, QDate>> range) {
  if (!range) return;
  startDate.set(dayStart(range->first));
  endDate.set(dayEnd(range->second));
}

// The outcome is shown in either case, but the list is read again only after a successful void,
// since a refused one changed nothing.
void ContraController::onVoid(const std::string& txnUuid) {
  DatabaseWorker::instance().run<data::Result<>>(
      this, [txnUuid] { return ledger::TransactionService().voidTransaction(txnUuid); },
      [this](data::Result<> r) {
        message(shownError(r, contraNotVoided()), !r.isSuccess);
        if (r.isSuccess) fetchData();
      },
      [this](const std::string& error) { message(workerFailure(error, contraNotVoided()), true); });
}

// Sets isLoading itself and relies on fetchData() to clear it, so success and failure alike must
// end in a fetchData() call or the page would stay on its busy indicator.
void ContraController::deleteContrafromDB(const std::string& txnUuid) {
  isLoading.set(true);
  update();
  DatabaseWorker::instance().run<data::Result<>>(
      this, [txnUuid] { return ledger::TransactionService().deleteTransaction(txnUuid); },
      [this](data::Result<> r) {
        // The message waits until the list has been read again and filtered, so it appears
        // together with the list that shows the outcome.
        fetchData([this, r] {
          searchContra();
          message(shownError(r, contraNotDeleted()), !r.isSuccess);
        });
      },
      [this](const std::string& error) {
        fetchData([this, error] {
          searchContra();
          message(workerFailure(error, contraNotDeleted()), true);
        });
      });
}

// The snack bar is given no widget of this screen, and the same text also goes out as a signal for
// whoever listens.
void ContraController::message(const QString& text, bool isError) {
  showSnackBar(nullptr, text, isError ? SnackBarTypes::error : SnackBarTypes::success);
  emit messageShown(text, isError);
}

// ---- AddContraController ----------------------------------------------------------------------

AddContraController::AddContraController(QObject* parent) : Controller(parent) { txnDate.set(QDateTime::currentDateTime()); }

// Prepares the form. An empty uuid means a new contra: its number and the accounts are requested
// separately, and fetchBanks() ends the loading state. For an existing contra one request brings
// both the entry and the accounts.
void AddContraController::onInit(const QString& uuid) {
  isLoading.set(true);
  // Must be settled before the request below, whose callback formats the amount with
  // decimalPlaces. Without a scope or MetaDataBloc the field keeps the value it had.
  if (AppScope* scope = rootScope())
    if (auto* metaData = scope->find<MetaDataBloc>()) decimalPlaces = metaData->decimalLimit();
  if (uuid.isEmpty()) {
    generateContraNo();
    fetchBanks();
    return;
  }
  // From here on followDate() leaves the number alone, so changing the date of a stored contra
  // does not renumber it, and contraDetail() sends the stored ids along.
  isEdit = true;
  using R = data::Result<ledger::ContraDetail>;
  DatabaseWorker::instance().run<R>(
      this, [id = uuid.toStdString()] { return ledger::ReceiptPaymentService().getInitialContraData(id); },
      [this](R r) {
        // The accounts are taken over even when the result holds no contra, so the pickers have
        // entries either way.
        auto accounts = accountsOf(r.data);
        allAccounts.set(accounts);
        paymentAccounts.set(accounts);
        recipientAccounts.set(accounts);
        if (r.dataClass) {
          const auto& d = *r.dataClass;
          auditUuid = d.auditUuid;
          txnUuid = d.txnUuid;
          contraNo = QString::fromStdString(d.txnNumber);
          baseNumber = d.baseTxnNumber;
          // Turns a stored account uuid into the entry the pickers use. An account that is not in
          // the list gives nothing chosen, and onPayNow() then asks for it.
          auto find = [&](const std::string& uuid) -> std::optional<data::AccountDropDownModel> {
            for (const auto& a : accounts)
              if (a.uuid == uuid) return a;
            return std::nullopt;
          };
          paymentAccount.set(find(d.paymentAccountUuid));
          recipientAccount.set(find(d.receiptAccountUuid));
          // The amount is kept as text, just as it is when typed, and becomes a number only in
          // onPayNow() and contraDetail().
          amount = QString::fromStdString(data::doubleString(d.amount, decimalPlaces));
          txnDate.set(QDateTime::fromMSecsSinceEpoch(d.txnDate));
        }
        isLoading.set(false);
        update();
      },
      [this](const std::string& error) {
        emit messageShown(workerFailure(error, QStringLiteral("The contra could not be read")), true);
        isLoading.set(false);
        update();
      });
}

// Asks for the next number unless one is already there, so a number that was typed or read is not
// overwritten.
void AddContraController::generateContraNo() {
  if (!contraNo.isEmpty()) return;
  using Suggested = std::pair<ledger::TxnNumber, db::Txn_series_setting>;
  // Copied as plain milliseconds, so the job handed to the worker does not touch the controller's
  // fields.
  const std::int64_t date = txnDate().toMSecsSinceEpoch();
  DatabaseWorker::instance().run<Suggested>(
      this,
      [date] {
        // The series settings are fetched along with the number so that followDate() can format it
        // again for another date without a further read.
        return Suggested{ledger::SeriesSettingService().generateTxnNumber("CTR", date),
                         ledger::SeriesSettingsDao().getSettingsByModuleType("CTR")};
      },
      [this](Suggested s) {
        // The suggestion is stored beside contraNo; comparing the two later tells whether the user
        // has changed the number.
        numberSuggestion = s.first;
        numberSeries = std::move(s.second);
        contraNo = QString::fromStdString(s.first.number);
        baseNumber = s.first.base_number;
        followDate();  // a date picked while the number was on its way
        update();
      });
}

// A picked day is stored at midnight, whereas an untouched form keeps the moment it was opened.
// update() then redraws both the date and a number that may have followed it.
void AddContraController::pickDate(QDate day) {
  txnDate.set(QDateTime(day, QTime(0, 0)));
  followDate();
  update();
}

// Formats the suggested number again for the current date. This happens only for a new contra,
// with a series that has an id, and while the field still holds the suggestion: once the user has
// typed a different number, it stays as typed.
void AddContraController::followDate() {
  if (!isEdit && numberSuggestion && numberSeries.id && contraNo.toStdString() == numberSuggestion->number) {
    try {
      // The base number is passed in unchanged, so a suggestion with base 41 keeps 41 whatever
      // date is picked. Suggestion and field are updated together; otherwise the comparison above
      // would fail on the next date change. If formatting throws, neither has changed and the old
      // number stays.
      numberSuggestion->number = ledger::SeriesSettingService::formatNumber(numberSeries, numberSuggestion->base_number,
                                                                           txnDate().toMSecsSinceEpoch());
      contraNo = QString::fromStdString(numberSuggestion->number);
    } catch (const std::exception& e) {
      platform::debugLog(std::string("Number not renewed: ") + e.what());
    }
  }
}

// Loads the accounts for a new contra, and again after an account was added from the form. The
// chosen accounts are left as they are; only the lists are replaced.
void AddContraController::fetchBanks() {
  using R = data::Result<ledger::ContraDetail>;
  DatabaseWorker::instance().run<R>(
      this, [] { return ledger::ReceiptPaymentService().getInitialContraData(); },
      [this](R r) {
        auto accounts = accountsOf(r.data);
        allAccounts.set(accounts);
        paymentAccounts.set(accounts);
        auto recipients = accounts;
        // On a reload a payment account may already be chosen, and it must stay out of the
        // recipient list, as choosePaymentAccount() arranged.
        if (paymentAccount()) removeAccount(recipients, paymentAccount()->uuid);
        recipientAccounts.set(recipients);
        isLoading.set(false);
        update();
      },
      [this](const std::string& error) {
        emit messageShown(workerFailure(error, QStringLiteral("The accounts could not be read")), true);
        isLoading.set(false);
        update();
      });
}

// Brings back every account, including one taken out for an earlier payment account.
void AddContraController::refreshRecipientAccounts() { recipientAccounts.set(allAccounts()); }

// Returns false for the "+ Add Account" entry, which tells the form to open the add dialog, and
// true once an account is chosen. Name and empty uuid are tested together, so a stored account
// that happens to carry that name can still be chosen.
bool AddContraController::choosePaymentAccount(const data::AccountDropDownModel& account) {
  if (account.name == "+ Add Account" && account.uuid.empty()) return false;
  paymentAccount.set(account);
  // The earlier recipient may be the very account now chosen to pay, so it has to be picked again.
  recipientAccount.set(std::nullopt);
  // Start from the full list, then remove the payer. With accounts A, B and C, choosing A leaves B
  // and C; switching to B must first bring A back, so that A and C are offered.
  refreshRecipientAccounts();
  auto recipients = recipientAccounts();
  removeAccount(recipients, account.uuid);
  recipientAccounts.set(recipients);
  update();
  return true;
}

// Refused until a payment account is set, because choosing that account afterwards would drop the
// recipient again.
void AddContraController::chooseRecipientAccount(const data::AccountDropDownModel& account) {
  if (!paymentAccount()) {
    emit messageShown(QStringLiteral("Please select payment account first"), true);
    return;
  }
  recipientAccount.set(account);
  update();
}

// Checks the fields in turn and returns the text of the first failure, in which case nothing is
// sent and `saved` is not called. An empty return means only that the save was handed to the
// worker; its outcome comes through `saved`.
std::optional<QString> AddContraController::onPayNow(std::function<void(const data::Result<>&)> saved) {
  if (contraNo.isEmpty()) return QStringLiteral("Please Enter Contra Number");
  if (!data::validTxnNumber(contraNo.toStdString())) return QStringLiteral("Only / and - are allowed in contra number");
  const auto value = editor::readNumber(amount);
  // An amount of zero is reported before missing accounts, while an empty one passes here and is
  // reported after them.
  if (!amount.isEmpty() && value && *value == 0) return QStringLiteral("Amount cannot be zero");
  if (!paymentAccount()) return QStringLiteral("Please Select Payment Account.");
  if (!recipientAccount()) return QStringLiteral("Please Select Recipient Account.");
  if (amount.isEmpty()) return QStringLiteral("Please Enter Amount");
  // An amount that is no number is never saved.
  if (!value) return QStringLiteral("Please Enter Amount");
  // The detail is built now and moves with the job, so edits made while the save is running do not
  // change what is stored.
  DatabaseWorker::instance().run<data::Result<>>(
      this, [detail = contraDetail()] { return ledger::ReceiptPaymentService().addContra(detail); },
      [saved](data::Result<> r) { saved(r); },
      [saved](const std::string& error) {
        // A worker error is turned into a failed result, so the caller handles both kinds of
        // failure in one place.
        saved(data::Result<>::failure(workerFailure(error, contraNotSaved()).toStdString()));
      });
  return std::nullopt;
}

// Builds the record to store from the form's fields. It has fallbacks for a missing amount or
// account, but onPayNow() calls it only after its checks have passed.
ledger::ContraDetail AddContraController::contraDetail() const {
  ledger::ContraDetail d;
  const double value = editor::readNumber(amount).value_or(0.0);
  d.txnNumber = contraNo.toStdString();
  d.txnDate = txnDate().toMSecsSinceEpoch();
  d.amount = value;
  d.paymentAccountUuid = paymentAccount() ? paymentAccount()->uuid : std::string();
  d.receiptAccountUuid = recipientAccount() ? recipientAccount()->uuid : std::string();
  // An untouched suggestion counts the base number up: with base 41 the contra is stored with 42.
  // If the number was typed over, or belongs to a stored contra being edited, the base number goes
  // along as it is.
  d.baseTxnNumber = numberSuggestion && contraNo.toStdString() == numberSuggestion->number ? baseNumber + 1 : baseNumber;
  // The paying account's ledger is credited and the receiving one's debited with the same value,
  // so the two sides balance.
  d.credit = {value, paymentAccount() ? paymentAccount()->ledger_uuid : std::string(), std::nullopt};
  d.debit = {value, recipientAccount() ? recipientAccount()->ledger_uuid : std::string(), std::nullopt};
  // The ids are set only for an edit; a new contra goes out without them.
  if (isEdit) {
    d.txnUuid = txnUuid;
    d.auditUuid = auditUuid;
  }
  return d;
}

// Empties the form after a save or on leaving. contraNo has to be empty for generateContraNo() to
// suggest again, and with isEdit off any ids left over are no longer sent.
void AddContraController::clearControllers() {
  recipientAccount.set(std::nullopt);
  paymentAccount.set(std::nullopt);
  amount.clear();
  contraNo.clear();
  isEdit = false;
  txnDate.set(QDateTime::currentDateTime());
}

namespace {

// A contra's card: its number and date on a tinted band with the menu button, the paying and the
// receiving account with an arrow between them, and the amount.
QWidget* contraCard(const ledger::ContraListing& row) {
  const int places = businessDecimalLimit();
  // A voided contra is drawn in greys and without the tinted border, and cardMenu() offers other
  // actions for it.
  const bool voided = row.txnStatus == "TRVD";
  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("contraCard"));
  setRole(card, StyleRole::card, voided ? QString() : QStringLiteral("border-color: %1;").arg(cssColor(AppColors::lightBlue)));
  auto* c = new QVBoxLayout(card);
  c->setContentsMargins(0, 0, 0, 8);
  auto* band = new QWidget;
  band->setObjectName(QStringLiteral("contraBand"));
  band->setAttribute(Qt::WA_StyledBackground, true);
  setRole(band, StyleRole::band,
          (voided ? QStringLiteral("background: %1; ").arg(cssColor(AppColors::borderGrey)) : QString()) +
              QStringLiteral("border-top-left-radius: 8px; border-top-right-radius: 8px;"));
  auto* b = new QHBoxLayout(band);
  auto* titles = new QVBoxLayout;
  titles->addWidget(textLabel(QStringLiteral("Contra No: ") + QString::fromStdString(row.txnNumber), 14, QFont::DemiBold,
                         voided ? AppColors::textColor : AppColors::navyBlue));
  titles->addWidget(
      textLabel(QStringLiteral("Date: ") + formatDateMillis(row.txnDate, dateFormat), AppText::caption.in(AppColors::grey300)));
  b->addLayout(titles, 1);
  auto* more = new QPushButton;
  // cardList() finds the menu button by this object name, so renaming it would leave the card
  // without its menu. No click handler is connected here for that reason.
  more->setObjectName(QStringLiteral("cardMenu"));
  more->setFlat(true);
  more->setFixedSize(32, 32);
  setRole(more, StyleRole::plainButton);
  more->setIcon(svgIcon(iconPath(QStringLiteral("more_vert")), QSize(18, 18), argb(AppColors::grey300)));
  b->addWidget(more, 0, Qt::AlignTop);
  c->addWidget(band);
  auto* accounts = new QHBoxLayout;
  accounts->setContentsMargins(14, 6, 14, 6);
  // Draws one account as a round icon with its name. An account counts as cash only when its name
  // is exactly "Cash"; any other name gets the bank icon.
  auto badge = [voided](const std::string& name, bool paying) {
    const bool cash = name == "Cash";
    const QString icon = cash ? QStringLiteral("ic_money_cash_and_banks") : QStringLiteral("ic_bank_cash_and_banks");
    auto* w = new QWidget;
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    auto* circle = new QLabel;
    circle->setFixedSize(32, 32);
    circle->setAlignment(Qt::AlignCenter);
    // Voided wins over the kind of account: grey for a voided contra, otherwise green for cash and
    // blue for a bank.
    const unsigned fill = voided ? AppColors::borderGrey : cash ? AppColors::lightGreen : AppColors::lightBlue;
    circle->setStyleSheet(QStringLiteral("background: %1; border-radius: 16px;").arg(cssColor(fill)));
    // Only a receiving bank gets the blue icon; the paying side and cash are drawn in grey.
    circle->setPixmap(svgPixmap(cashBankIcon(icon), QSize(16, 16), argb(paying || cash ? AppColors::grey300 : AppColors::accentBlue)));
    l->addWidget(circle);
    l->addWidget(textLabel(QString::fromStdString(name), 13, QFont::Medium));
    return w;
  };
  accounts->addWidget(badge(row.paymentAccountName, true));
  auto* arrow = new QLabel;
  arrow->setPixmap(svgPixmap(cashBankIcon(QStringLiteral("ic_date_arrow")), QSize(18, 18), argb(AppColors::grey300)));
  accounts->addStretch(1);
  accounts->addWidget(arrow);
  accounts->addStretch(1);
  accounts->addWidget(badge(row.receiptAccountName, false));
  c->addLayout(accounts);
  c->addWidget(new CustomDivider);
  auto* amountRow = new QHBoxLayout;
  amountRow->setContentsMargins(14, 4, 14, 0);
  amountRow->addWidget(textLabel(QStringLiteral("Amount"), 13, QFont::Normal, AppColors::grey300), 1);
  amountRow->addWidget(textLabel(rupees(row.amount, places), 15,
                            voided ? QFont::Medium : QFont::DemiBold, voided ? AppColors::textColor : AppColors::successGreen));
  c->addLayout(amountRow);
  return card;
}

}  // namespace

// ---- ContraScreen -----------------------------------------------------------------------------

ContraScreen::ContraScreen(ContraController* controller, QWidget* parent) : QWidget(parent), controller_(controller) {
  // Comes first because the icons used while building the page must be registered by then.
  initCashBankResources();
  auto* column = pageColumn(
      this, QStringLiteral("contraScreen"),
      new CustomAppBar({.title = QStringLiteral("Contra"), .showMore = true, .onMore = [this] { openSettingsDrawer(); }},
                       this));
  content_ = addBody(column);
  (new QVBoxLayout(content_))->setContentsMargins(0, 0, 0, 0);
  // The callback passed in does nothing; the clicked signal below opens the form, where an empty
  // id stands for a new contra.
  auto* add = new FloatingButton([] {}, this);
  add->setObjectName(QStringLiteral("addButton"));
  connect(add, &QPushButton::clicked, this, [this] { openForm(QString()); });
  // The model is created before the connections below because rebuildList() fills it. It belongs
  // to the screen, not to the list view, so it survives each rebuild.
  model_ = new RowListModel<ledger::ContraListing>(
      [](const ledger::ContraListing& row) { return QString::fromStdString(row.txnNumber); }, this);
  connect(controller_, &Controller::updated, this, [this] { rebuild(); });
  // A change of the filtered rows refills only the cards. The search field is not rebuilt, so it
  // keeps its cursor while the user types.
  controller_->filteredContras.listen(this, [this](const auto&) { rebuildList(); });
  // Called once the connections stand, so no update is missed. The rebuild() after it draws the
  // first state, normally the busy indicator.
  controller_->onInit();
  rebuild();
}

QWidget* ContraScreen::page(const QVariant&, RouteContext& context) {
  auto* controller = context.registerController(new ContraController);
  return new ContraScreen(controller);
}

// These labels double as the action values that cardAction() compares, so both places must change
// together. Delete is offered only for a voided contra, which means an active one has to be voided
// first.
std::vector<QString> ContraScreen::cardMenu(const ledger::ContraListing& row) {
  if (row.txnStatus == "TRVD") return {QStringLiteral("Delete")};
  return {QStringLiteral("Edit"), QStringLiteral("Void")};
}

// The search and the range shown stay in sight once read, notes or none: a note outside the range
// is found by moving it.
bool ContraScreen::searchShown() const { return !controller_->isLoading(); }

// Empty while loading or when there are rows to show. Otherwise the text tells a business without
// any contra from one whose rows are all filtered out at the moment.
QString ContraScreen::emptyText() const {
  if (controller_->isLoading() || !controller_->filteredContras().empty()) return QString();
  return controller_->contrasList.empty() ? QStringLiteral("No contra note made yet")
                                          : QStringLiteral("No contra in this period");
}

// Builds the whole body again from the controller's state: the busy indicator alone while loading,
// otherwise search row, date row and cards.
void ContraScreen::rebuild() {
  QLayout* layout = content_->layout();
  clearLayout(layout);
  // clearLayout() has just deleted these widgets. The pointers must be null because rebuildList()
  // can run while the page is loading and tests them before use.
  list_ = nullptr;
  empty_ = nullptr;
  listHolder_ = nullptr;
  if (controller_->isLoading()) {
    layout->addWidget(new print::BusyIndicator);
    return;
  }
  if (searchShown()) {
    // The text comes from the controller, so a search survives the rebuild that follows each
    // reload.
    auto* searchEdit = new QLineEdit(controller_->searchText);
    auto* filter = new CustomIcon([this] { openFilterSheet(); }, cashBankIcon(QStringLiteral("ic_filter")), 12, 18);
    auto* searchBar = new SearchBar(
        [this](const QString& t) {
          controller_->searchText = t;
          controller_->searchContra();
        },
        AppColors::hintGrey, QStringLiteral("Search by Contra Number"), searchEdit, filter);
    auto* searchRow = new QWidget;
    auto* sr = new QHBoxLayout(searchRow);
    sr->setContentsMargins(16, 8, 16, 4);
    sr->addWidget(searchBar);
    layout->addWidget(searchRow);
    auto* dates = new QWidget;
    auto* dr = new QHBoxLayout(dates);
    dr->setContentsMargins(16, 0, 8, 0);
    auto* from = textLabel(formatDate(controller_->startDate(), "dd MMM yyyy"), 13, QFont::Medium);
    auto* to = textLabel(formatDate(controller_->endDate(), "dd MMM yyyy"), 13, QFont::Medium);
    // changeDate() sets the dates without calling update(), so these listeners are what keep the
    // two labels current.
    controller_->startDate.listen(from, [from](const QDateTime& d) { from->setText(formatDate(d, "dd MMM yyyy")); });
    controller_->endDate.listen(to, [to](const QDateTime& d) { to->setText(formatDate(d, "dd MMM yyyy")); });
    auto* arrow = new QLabel;
    arrow->setPixmap(svgPixmap(cashBankIcon(QStringLiteral("ic_date_arrow")), QSize(16, 16), argb(AppColors::grey300)));
    dr->addWidget(from);
    dr->addWidget(arrow);
    dr->addWidget(to);
    dr->addStretch(1);
    dr->addWidget(new CustomIcon(
        [this] { openRangePicker(); },
        iconPath(QStringLiteral("calendar")), 20, 20));
    layout->addWidget(dates);
  }
  auto* holder = new QWidget;
  listHolder_ = new QStackedLayout(holder);
  empty_ = new EmptyState(200, 200, QStringLiteral("No contra note made yet"));
  list_ = cardList(
      model_, [this](const QModelIndex& index) { return contraCard(model_->at(index.row())); },
      {.margins = QMargins(16, 8, 16, 80), .spacing = 8, .shapeOf = {}},
      [this](int row) {
        // Each entry uses its label as its value, so the chosen text reaches cardAction()
        // unchanged.
        std::vector<MenuEntry> entries;
        for (const QString& label : cardMenu(model_->at(row))) entries.push_back({label, label});
        return entries;
      },
      [this](int row, const QString& action) {
        const ledger::ContraListing chosen = model_->at(row);  // the rows may be read again meanwhile
        cardAction(chosen, action);
      });
  listHolder_->addWidget(empty_);
  listHolder_->addWidget(list_);
  layout->addWidget(holder);
  // Gives the cards all the height the rows above leave over. The cast relies on the constructor
  // having given content_ a QVBoxLayout.
  static_cast<QVBoxLayout*>(layout)->setStretchFactor(holder, 1);
  // The new view starts on the empty state; this call fills the model and picks which of the two
  // is shown.
  rebuildList();
}

QWidget* ContraScreen::openRangePicker() {
  // A cancelled picker changes no date.
  return showDateRangePicker(this, [controller = QPointer<ContraController>(controller_)](std::optional<DateRange> range) {
    // The picker can answer after the page and its controller are gone.
    if (!controller) return;
    controller->changeDate(range);
    controller->searchContra();
  });
}

// Puts the filtered rows into the model, updates the empty-state text and switches between the two
// views. The null checks cover calls that arrive while only the busy indicator exists.
void ContraScreen::rebuildList() {
  const auto& rows = controller_->filteredContras();
  model_->setRows(std::vector<ledger::ContraListing>(rows.begin(), rows.end()));
  if (const QString text = emptyText(); empty_ && !text.isEmpty())
    if (auto* label = empty_->findChild<QLabel*>(QStringLiteral("emptyStateMessage"))) label->setText(text);
  if (listHolder_) listHolder_->setCurrentWidget(rows.empty() ? empty_ : list_);
}

void ContraScreen::cardAction(const ledger::ContraListing& row, const QString& action) {
  if (action == QLatin1String("Edit")) openForm(QString::fromStdString(row.txnUuid));
  else if (action == QLatin1String("Void")) controller_->onVoid(row.txnUuid);
  else if (action == QLatin1String("Delete")) controller_->deleteContrafromDB(row.txnUuid);
}

// Opens the form, with an unset argument for a new contra or the uuid of the one to edit. The list
// is read again when the form returns, whether or not something was saved, provided the controller
// still exists.
void ContraScreen::openForm(const QString& txnUuid) {
  Navigator* nav = Navigator::of(this);
  if (!nav) return;
  QPointer<ContraController> controller = controller_;
  nav->push(QString::fromLatin1(routes::contraForm), txnUuid.isEmpty() ? QVariant() : QVariant(txnUuid),
            [controller](const QVariant&) {
              if (controller) controller->fetchData();
            });
}

QWidget* ContraScreen::openFilterSheet() {
  auto* sheet = new QWidget;
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(0, 0, 0, 12);
  // The close handlers are made before the sheet is shown, so they share this holder, which is
  // filled at the end. The QPointer inside turns null when the overlay is deleted, so a late close
  // does nothing.
  auto overlay = std::make_shared<QPointer<DialogOverlay>>();
  auto closeSheet = [overlay] {
    if (*overlay) (*overlay)->dismiss();
  };
  auto* title = new QWidget;
  auto* tr = new QHBoxLayout(title);
  tr->setContentsMargins(16, 10, 8, 10);
  tr->addWidget(textLabel(QStringLiteral("Filter Transaction"), AppText::strong.sized(16)), 1);
  tr->addWidget(new CustomIcon(closeSheet, iconPath(QStringLiteral("close")), 14, 14));
  column->addWidget(title);
  column->addWidget(new CustomDivider);
  auto* section = new QWidget;
  auto* sectionColumn = new QVBoxLayout(section);
  sectionColumn->setContentsMargins(0, 0, 0, 0);
  column->addWidget(section);
  auto fill = std::make_shared<std::function<void()>>();
  *fill = [this, sectionColumn, fill] {
    // Removes the section's old rows before drawing new ones. The layout item does not own its
    // widget, so the two are released separately, the widget only once control is back in the
    // event loop.
    while (QLayoutItem* item = sectionColumn->takeAt(0)) {
      if (item->widget()) item->widget()->deleteLater();
      delete item;
    }
    auto* header = new QPushButton;
    setRole(header, StyleRole::band);
    header->setMinimumHeight(40);
    auto* hr = new QHBoxLayout(header);
    hr->setContentsMargins(16, 0, 16, 0);
    hr->addWidget(textLabel(QStringLiteral("Cash and Banks"), AppText::strong), 1);
    hr->addWidget(textLabel(controller_->isExpanded() ? QStringLiteral("⌃") : QStringLiteral("⌄"), AppText::body.sized(16)));
    connect(header, &QPushButton::clicked, header, [this, fill] {
      controller_->isExpanded.set(!controller_->isExpanded());
      // Queued so that the redraw, which removes this very header, starts only after its click
      // handler has returned.
      QMetaObject::invokeMethod(this, [fill] { (*fill)(); }, Qt::QueuedConnection);
    });
    sectionColumn->addWidget(header);
    // When collapsed, the section consists of its header alone.
    if (!controller_->isExpanded()) return;
    auto* scroll = new QScrollArea;
    scroll->setFixedHeight(150);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget;
    auto* list = new QVBoxLayout(inner);
    const auto& filters = controller_->accountFilters();
    for (size_t i = 0; i < filters.size(); ++i) {
      const bool on = i < controller_->banksBool().size() && controller_->banksBool()[i];
      // The check box never changes its own value, so the new flag is written to the controller
      // and the section is redrawn to show it. The tick is stored at once, but the list follows
      // only when searchContra() runs, as it does on Apply.
      list->addWidget(new CustomCheckbox(on, [this, i, fill](bool v) {
        controller_->banksBool.modify([&](std::vector<bool>& flags) {
          if (i < flags.size()) flags[i] = v;
        });
        // The redraw is queued here too, because it removes the check box that is still reporting
        // its change.
        QMetaObject::invokeMethod(this, [fill] { (*fill)(); }, Qt::QueuedConnection);
      }, QString::fromStdString(filters[i].name)));
    }
    list->addStretch(1);
    scroll->setWidget(inner);
    sectionColumn->addWidget(scroll);
  };
  (*fill)();
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(16, 12, 16, 0);
  auto* clear = outlinedButton(QStringLiteral("Clear"));
  auto* apply = new CustomPrimaryButton({.text = QStringLiteral("Apply")});
  // With every flag off, searchContra() applies no account filter, so all accounts are shown
  // again; the date range and search text stay in force.
  connect(clear, &QPushButton::clicked, this, [this, closeSheet] {
    controller_->banksBool.set(std::vector<bool>(controller_->accountFilters().size(), false));
    controller_->searchContra();
    closeSheet();
  });
  connect(apply, &QPushButton::clicked, this, [this, closeSheet] {
    controller_->searchContra();
    closeSheet();
  });
  buttons->addWidget(clear);
  buttons->addWidget(apply);
  column->addLayout(buttons);
  *overlay = showSheet(this, sheet);
  return sheet;
}

QWidget* ContraScreen::openSettingsDrawer() {
  auto* drawer = new QWidget;
  drawer->setMinimumWidth(320);
  auto* column = new QVBoxLayout(drawer);
  column->setContentsMargins(16, 12, 16, 12);
  // The same shared holder as in the filter sheet: the close icon is made before the drawer that
  // it closes.
  auto overlay = std::make_shared<QPointer<DialogOverlay>>();
  auto* title = new QHBoxLayout;
  title->addWidget(textLabel(QStringLiteral("Contra Settings"), AppText::strong.sized(16)), 1);
  title->addWidget(new CustomIcon([overlay] {
    if (*overlay) (*overlay)->dismiss();
  }, iconPath(QStringLiteral("close")), 14, 14));
  column->addLayout(title);
  column->addWidget(new CustomDivider);
  column->addWidget(textLabel(QStringLiteral("Default GSTIN"), AppText::body));
  const QString gstin = QString::fromStdString(data::selectedBusiness().gstin.value_or(""));
  // The selected business's GSTIN is the one entry offered. A choice is kept in the controller's
  // defaultGstin, and nothing here writes it to the database.
  auto* drop = new CustomDropDown({.value = controller_->defaultGstin(),
                                   .hintText = QStringLiteral("GSTIN"),
                                   .onChanged = [this](const QString& v) { controller_->defaultGstin.set(v); },
                                   .items = {gstin},
                                   .isFloatingLabel = true});
  column->addWidget(drop);
  auto* branch = new QHBoxLayout;
  branch->addWidget(textLabel(QStringLiteral("Default Branch"), AppText::body));
  branch->addWidget(comingSoonTag());
  branch->addStretch(1);
  column->addLayout(branch);
  column->addStretch(1);
  *overlay = showEndDrawer(this, drawer);
  return drawer;
}

// ---- ContraForm -------------------------------------------------------------------------------

ContraForm::ContraForm(AddContraController* controller, QWidget* parent) : QWidget(parent), controller_(controller) {
  initCashBankResources();
  auto* column = pageColumn(this, QStringLiteral("contraForm"),
                            new CustomAppBar({.title = QStringLiteral("Contra"), .onBack = [this] { leaveForm(this); }},
                                             this));
  // Enter pays; Esc and the back arrow leave, asking first once something was typed or chosen.
  setFormKeys(this, {.save = [this] { payNow(); },
                     .leave =
                         [this] {
                           if (Navigator* n = Navigator::of(this)) n->pop();
                           controller_->clearControllers();
                         },
                     .changedOnceTyped = true});
  content_ = addBody(column);
  (new QVBoxLayout(content_))->setContentsMargins(0, 0, 0, 0);
  // The form is drawn again on each update(), for instance after the accounts arrive or a payment
  // account or date is chosen. Typing a number or amount calls no update(), so it does not redraw
  // the form.
  connect(controller_, &Controller::updated, this, [this] { rebuild(); });
  // The one place the form's messages are shown. An error belongs to the form and is dropped
  // when the form closes before its turn; a success outlives it.
  connect(controller_, &AddContraController::messageShown, this, [this](const QString& t, bool isError) {
    showSnackBar(isError ? this : nullptr, t, isError ? SnackBarTypes::error : SnackBarTypes::success);
  });
  rebuild();
}

// The form is built before onInit() runs, so its connections are in place for any update or
// message the loading produces.
QWidget* ContraForm::page(const QVariant& arguments, RouteContext& context) {
  auto* controller = context.registerController(new AddContraController);
  auto* form = new ContraForm(controller);
  controller->onInit(textArgument(arguments));
  return form;
}

void ContraForm::rebuild() {
  QLayout* layout = content_->layout();
  // Has to be taken before clearLayout() deletes the focused field; restoreFocus() at the end
  // hands the keyboard to its successor.
  const KeptFocus focus = keptFocus(content_);
  clearLayout(layout);
  if (controller_->isLoading()) {
    layout->addWidget(new print::BusyIndicator);
    return;
  }
  AddContraController& c = *controller_;
  const FormBody body = formBody();
  QVBoxLayout* form = body.fields;
  auto box = [](const QString& caption, QWidget* value) {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("contraBox"));
    setRole(frame, StyleRole::card, QStringLiteral("border-color: %1;").arg(cssColor(AppColors::outlineBlue)));
    auto* l = new QVBoxLayout(frame);
    l->setContentsMargins(12, 6, 12, 6);
    l->addWidget(textLabel(caption, AppText::caption.in(AppColors::grey300)));
    l->addWidget(value);
    return frame;
  };
  auto* number = new QLineEdit(c.contraNo);
  number->setObjectName(QStringLiteral("contraNo"));
  number->setPlaceholderText(QStringLiteral("00"));
  number->setMaxLength(ledger::kLongestTxnNumber);
  number->setFrame(false);
  number->setFont(appFont(14, QFont::DemiBold));
  // textEdited fires only for the user's own input. The text goes straight to the controller, from
  // which the next rebuild fills the field.
  connect(number, &QLineEdit::textEdited, this, [this](const QString& t) { controller_->contraNo = t; });
  auto* date = new QPushButton(formatDate(c.txnDate(), dateFormat));
  date->setObjectName(QStringLiteral("contraDate"));
  date->setFlat(true);
  setRole(date, StyleRole::plainButton, QStringLiteral("text-align: left; font-weight: 600;"));
  connect(date, &QPushButton::clicked, this, [this] {
    // Closing the picker without a date changes nothing. A picked day may also renew the suggested
    // number, which the redraw then shows.
    showAppDatePicker(this, controller_->txnDate().date(), [this](std::optional<QDate> d) {
      if (d) controller_->pickDate(*d);
    });
  });
  auto* top = new QHBoxLayout;
  top->addWidget(box(QStringLiteral("Contra no.*"), number), 1);
  top->addWidget(box(QStringLiteral("Date*"), date), 1);
  form->addLayout(top);

  auto names = [](const std::vector<data::AccountDropDownModel>& list) {
    QStringList out;
    for (const auto& a : list) out << QString::fromStdString(a.name);
    return out;
  };
  // Entry 0 is the add entry, with the exact name and empty uuid that choosePaymentAccount() looks
  // for; the accounts follow from index 1.
  std::vector<data::AccountDropDownModel> paying{{"", "+ Add Account", ""}};
  for (const auto& a : c.paymentAccounts()) paying.push_back(a);
  // -1 means nothing is chosen. With accounts A and B and B chosen, the list is the add entry, A,
  // B and the index becomes 2.
  int payingIndex = -1;
  for (size_t i = 1; c.paymentAccount() && i < paying.size(); ++i)
    if (paying[i] == *c.paymentAccount()) payingIndex = static_cast<int>(i);
  // The handler keeps its own copy of the list, so the reported index fits the entries shown even
  // if the controller's accounts are replaced meanwhile.
  auto* payingPicker = searchPicker({.label = QStringLiteral("Payment Account*"),
                                     .items = names(paying),
                                     .selected = payingIndex,
                                     .onChanged = [this, paying](int i) {
                                       if (!controller_->choosePaymentAccount(paying[i])) showAddAccountDialog();
                                     },
                                     .search = true,
                                     .searchHint = QStringLiteral("Search Account"),
                                     .addEntry = true});
  payingPicker->setObjectName(QStringLiteral("payingPicker"));
  form->addWidget(payingPicker);
  // There is no add entry here, so indexes start at the first account. Once a payment account has
  // been chosen, choosePaymentAccount() has already taken it out of this list.
  const auto receiving = c.recipientAccounts();
  int receivingIndex = -1;
  for (size_t i = 0; c.recipientAccount() && i < receiving.size(); ++i)
    if (receiving[i] == *c.recipientAccount()) receivingIndex = static_cast<int>(i);
  auto* receivingPicker = searchPicker({.label = QStringLiteral("Recipient Account*"),
                                        .items = names(receiving),
                                        .selected = receivingIndex,
                                        .onChanged = [this, receiving](int i) { controller_->chooseRecipientAccount(receiving[i]); },
                                        .search = true,
                                        .searchHint = QStringLiteral("Search Account")});
  receivingPicker->setObjectName(QStringLiteral("receivingPicker"));
  form->addWidget(receivingPicker);
  auto* amount = numberField({.initialValue = c.amount,
                              .labelText = QStringLiteral("Amount (₹)*"),
                              .onChanged = [this](const QString& t) { controller_->amount = t; }},
                             QStringLiteral("contraAmount"));
  form->addWidget(amount);
  form->addStretch(1);
  layout->addWidget(body.page);
  auto* button = new CustomPrimaryButton({.text = c.isEdit ? QStringLiteral("Update") : QStringLiteral("Pay Now")});
  button->setObjectName(QStringLiteral("payNow"));
  // Lifting both width limits lets the button fill the row.
  button->setMinimumWidth(0);
  button->setMaximumWidth(QWIDGETSIZE_MAX);
  connect(button, &QPushButton::clicked, this, [this] { payNow(); });
  auto* bottom = new QWidget;
  auto* br = new QHBoxLayout(bottom);
  br->setContentsMargins(20, 8, 20, 16);
  br->addWidget(button);
  // Placed below the scrolling fields, so the button stays in sight however long the form is.
  body.outer->addWidget(bottom);
  restoreFocus(content_, focus);
}

// Shared by the button and the Enter key. A failed check is reported at once through the returned
// text, a failed save later through the callback; both use messageShown and leave the form open
// with its input.
void ContraForm::payNow() {
  // The save may finish after the form has closed, in which case the callback does nothing.
  QPointer<ContraForm> self(this);
  auto failure = controller_->onPayNow([self](const data::Result<>& r) {
    if (!self) return;
    if (!r.isSuccess) {
      emit self->controller_->messageShown(shownError(r, contraNotSaved()), true);
      return;
    }
    // The controller is emptied and the success announced before the pop, because both are reached
    // through `self`, which may not outlive it.
    self->controller_->clearControllers();
    emit self->controller_->messageShown(QStringLiteral("Contra Added Successfully"), false);
    if (Navigator* n = Navigator::of(self)) n->pop();
  });
  if (failure) emit controller_->messageShown(*failure, true);
}

void ContraForm::showAddAccountDialog() {
  // The account form may return after this form is gone, so the reload checks the controller
  // first. fetchBanks() then brings the new account into both pickers.
  QPointer<AddContraController> controller = controller_;
  // The namespace is needed: inside the class the plain name finds this method, which hides the
  // free function of the same name.
  cashbank::showAddAccountDialog(this, [controller] {
    if (controller) controller->fetchBanks();
  });
}

}  // namespace kv::app::cashbank
