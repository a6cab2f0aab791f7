/*
 * Runs the add and edit forms for cash, bank and liability accounts. AccountFormState holds what
 * is typed or picked, fills it from an existing account, and turns it into either the first
 * failing check's message or an AccountDetail. AccountForm builds its fields from that state, and
 * each field writes straight back into it, so the page can be rebuilt at any time without losing
 * input. A save goes from the state to the bloc as an AddCashBankLiability event; the bloc's
 * states then come back through onState, which switches between the busy, error and content panes.
 * The saving_ flag ties those answers to this form.
 */
#include "cashbank/account_forms.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "shell/amounts.h"
#include "shell/ardeno_app.h"
#include "cashbank/cashbank_widgets.h"
#include "editor/editor_support.h"
#include "shell/formats.h"
#include "shell/metadata_bloc.h"
#include "shell/navigator.h"
#include "print_preview.h"
#include "shell/route_arguments.h"
#include "shell/snack_bar.h"
#include "shell/theme.h"
#include "widgets/form_keys.h"
#include "widgets/chrome.h"
#include "widgets/input_fields.h"

namespace kv::app::cashbank {

namespace {

// Copies the entries of one module, keeping the order of the full list, which is the order the
// drop-downs receive them in.
std::vector<data::GlobalData> entriesOf(const std::vector<data::GlobalData>& all, const char* module) {
  std::vector<data::GlobalData> out;
  for (const auto& g : all)
    if (g.module == module) out.push_back(g);
  return out;
}

// The first entry whose code equals the given one. An account stored without a code, or with one
// no longer in the list, gives none, so its drop-down starts unselected and save() asks for a
// choice.
std::optional<data::GlobalData> entryWithCode(const std::vector<data::GlobalData>& list,
                                              const std::optional<std::string>& code) {
  if (!code) return std::nullopt;
  for (const auto& g : list)
    if (g.code == code) return g;
  return std::nullopt;
}

// Unlike textOrNone, this keeps an empty text as a present, empty value: a blank branch is saved
// as "" and a blank account number as none.
std::optional<std::string> text(const QString& t) { return t.toStdString(); }
std::optional<std::string> textOrNone(const QString& t) {
  return t.isEmpty() ? std::nullopt : std::optional<std::string>(t.toStdString());
}

// Accepts one or more digits 0 to 9 and nothing else: "0012" passes, while "", "12 34", "-5" and
// "1.5" fail. The number stays text throughout, so leading zeros survive.
bool isWholeNumber(const QString& t) {
  static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
  return digits.match(t).hasMatch();
}

}  // namespace

AccountFormState::AccountFormState(AccountKind k, const QString& accountUuid,
                                   const std::vector<data::GlobalData>& globalData,
                                   const std::vector<CashAndBankDetail>& accounts)
    : kind(k) {
  // Cash has neither provider nor account type, so both lists stay empty for it.
  if (kind != AccountKind::cash) {
    accountTypes = entriesOf(globalData, kind == AccountKind::bank ? "bank-type" : "liability-type");
    providers = entriesOf(globalData, "bank_provider_type");
  }
  // From here on only an edit continues; a new account keeps the default, empty fields.
  if (accountUuid.isEmpty()) return;
  // An account without a uuid reads as "" here and cannot match, because an empty accountUuid has
  // already returned above.
  for (const auto& a : accounts)
    if (QString::fromStdString(a.account.uuid.value_or("")) == accountUuid) editedAccount = a;
  if (!editedAccount) return;
  isEdit = true;
  const db::Cash_bank_account& account = editedAccount->account;
  ledgerCode = QString::fromStdString(account.ledger_code.value_or(""));
  openingBalance = editor::plainDecimal(account.opening_balance.value_or(0.0));
  // Takes the local calendar day of the stored moment, the counterpart of save(), which stores
  // local midnight of the chosen day.
  if (account.date) openingDate = QDateTime::fromMSecsSinceEpoch(*account.date).date();
  if (kind == AccountKind::cash) {
    name = QString::fromStdString(account.name.value_or(""));
    return;
  }
  // An account without bank details falls back to an empty record, so the fields below simply
  // start blank.
  const db::Global_bank_detail bank = editedAccount->bankDetail.value_or(db::Global_bank_detail());
  name = QString::fromStdString(bank.bank_name.value_or(""));
  accountHolder = QString::fromStdString(bank.account_holder_name.value_or(""));
  // Both entries are filled with the stored number; otherwise an edit that leaves the number alone
  // would fail the comparison in save().
  accountNumber = reEnterAccountNumber = QString::fromStdString(bank.account_number.value_or(""));
  ifsc = QString::fromStdString(bank.ifsc_code.value_or(""));
  branch = QString::fromStdString(bank.branch_name.value_or(""));
  if (kind == AccountKind::bank) upiId = QString::fromStdString(bank.upi_id.value_or(""));
  else cardNumber = QString::fromStdString(bank.card_number.value_or(""));
  // The account's provider_uuid and account_type_uuid hold the entries' codes, as save() writes
  // them, so the lookup goes by code.
  selectedProvider = entryWithCode(providers, account.provider_uuid);
  selectedAccountType = entryWithCode(accountTypes, account.account_type_uuid);
}

// Decides both which number fields build() shows and which number save() checks and keeps. Without
// a chosen type it is false, so a new liability form starts with the bank account number fields.
bool AccountFormState::isCreditCard() const {
  return kind == AccountKind::liability && selectedAccountType && selectedAccountType->code == "CCACC";
}

// Checks run from top to bottom of the form and stop at the first failure. The order also protects
// the code below: the provider and type are dereferenced when the record is filled, which is valid
// only because their checks have passed by then.
std::variant<QString, AccountDetail> AccountFormState::save() {
  const bool cash = kind == AccountKind::cash;
  if (cash) {
    if (name.isEmpty()) return QStringLiteral("Name cannot be empty");
  } else {
    if (name.isEmpty())
      return kind == AccountKind::bank ? QStringLiteral("Bank Name cannot be empty")
                                       : QStringLiteral("Bank Liability Name cannot be empty");
    if (!selectedProvider) return QStringLiteral("Select a bank provider");
    if (accountHolder.isEmpty()) return QStringLiteral("Account holder cannot be empty");
    if (!selectedAccountType) return QStringLiteral("Select an Account type");
    // Only one kind of number is kept. The other is emptied before the remaining checks run, so a
    // save that then fails on the IFSC code, for example, has already dropped it from the state.
    if (isCreditCard()) {
      accountNumber.clear();
      reEnterAccountNumber.clear();
      if (cardNumber.isEmpty()) return QStringLiteral("Credit Card Number cannot be empty");
      if (!isWholeNumber(cardNumber)) return QStringLiteral("Invalid card number");
    } else {
      cardNumber.clear();
      if (accountNumber.isEmpty()) return QStringLiteral("Bank Account Number cannot be empty");
      if (!isWholeNumber(accountNumber)) return QStringLiteral("Invalid account number");
      if (accountNumber != reEnterAccountNumber) return QStringLiteral("Bank Account Number does not match");
    }
    if (ifsc.isEmpty()) return QStringLiteral("IFSC Code cannot be empty");
    // The length is tested besides the pattern, so a text of 10 or 12 characters is refused
    // whatever the pattern matches within it.
    if (ifsc.size() != 11 || !ifscRegEx().match(ifsc).hasMatch()) return QStringLiteral("Invalid IFSC Code");
  }
  if (ledgerCode.isEmpty()) return QStringLiteral("Ledger code cannot be empty");
  // Text that gives no number counts as 0, and 0 needs no date. With "250" typed and no date
  // chosen, the save stops at the next line.
  const double opening = editor::readNumber(openingBalance).value_or(0.0);
  if (opening > 0 && !openingDate) return QStringLiteral("Date cannot be empty");

  AccountDetail detail;
  // An edit carries over the identifiers of the account, its audit record and its ledger; for a
  // new account all three stay empty.
  if (editedAccount) {
    detail.uuid = editedAccount->account.uuid;
    detail.audit_uuid = editedAccount->account.audit_uuid;
    detail.ledger_uuid = editedAccount->account.ledger_uuid;
  }
  detail.name = name.toStdString();
  detail.ledger_code = ledgerCode.toStdString();
  detail.opening_balance = opening;
  // Local midnight of the chosen day, in epoch milliseconds.
  if (openingDate) detail.date = QDateTime(*openingDate, QTime(0, 0)).toMSecsSinceEpoch();
  detail.type = cash ? "CASH" : kind == AccountKind::bank ? "BANK" : "LIABILITY";
  if (!cash) {
    detail.provider_uuid = selectedProvider->code;
    detail.account_type_uuid = selectedAccountType->code;
    GlobalDetails bank;
    // Keeps the uuid of the existing bank details, so the record still refers to them rather than
    // arriving as details without an identity.
    if (editedAccount && editedAccount->bankDetail) bank.uuid = editedAccount->bankDetail->uuid;
    bank.bank_name = text(name);
    bank.account_holder_name = text(accountHolder);
    bank.account_number = textOrNone(accountNumber);
    // The card number goes only with a liability and the UPI id only with a bank account, matching
    // the fields each form offers.
    if (kind == AccountKind::liability) bank.card_number = textOrNone(cardNumber);
    bank.ifsc_code = text(ifsc);
    if (kind == AccountKind::bank) bank.upi_id = text(upiId);
    bank.branch_name = text(branch);
    detail.bank_details = bank;
  }
  return detail;
}

QString AccountFormState::title() const {
  switch (kind) {
    case AccountKind::cash: return QStringLiteral("Cash");
    case AccountKind::bank: return QStringLiteral("Bank");
    case AccountKind::liability: return QStringLiteral("Liability");
  }
  return {};
}

QString AccountFormState::savedMessage() const { return title() + QStringLiteral(" Added Successfully"); }

// The selections count by their codes. The AccountForm constructor takes this text once at opening
// and compares it later to tell whether anything was changed.
QString AccountFormState::entered() const {
  const QStringList parts{selectedProvider ? QString::fromStdString(selectedProvider->code.value_or("")) : QString(),
                          selectedAccountType ? QString::fromStdString(selectedAccountType->code.value_or("")) : QString(),
                          name, accountHolder, accountNumber, reEnterAccountNumber, cardNumber, ifsc, branch, upiId,
                          ledgerCode, openingBalance, openingDate ? openingDate->toString(Qt::ISODate) : QString()};
  // Joined with a control character that is not normally typed, so that moving text between
  // neighbouring fields still shows as a change: "ab" and "c" differ from "a" and "bc".
  return parts.join(QChar(0x1F));
}

QString AccountFormState::saveButtonText() const { return isEdit ? QStringLiteral("Save") : QStringLiteral("Add"); }

// ---- View -------------------------------------------------------------------------------------

AccountForm::AccountForm(AccountKind kind, const QString& accountUuid, CashAndBanksBloc* bloc, MetaDataBloc* metaData,
                         QWidget* parent)
    : QWidget(parent),
      state_(kind, accountUuid, metaData ? metaData->globalData : std::vector<data::GlobalData>{},
             bloc ? bloc->accounts() : std::vector<CashAndBankDetail>{}),
      bloc_(bloc) {
  auto* column = pageColumn(this, QStringLiteral("accountForm"), new CustomAppBar({.title = state_.title()}, this));
  QWidget* body = addBody(column);
  // The three panes share the body and one shows at a time; build() adds the content pane.
  stack_ = new QStackedLayout(body);
  busy_ = busyPane(body, QStringLiteral("Creating Bank"));
  error_ = errorPane(body);
  stack_->addWidget(busy_);
  stack_->addWidget(error_);
  // Comes before the listener is attached, so content_ exists by the time onState can switch to
  // it.
  build();
  if (bloc_) stateListener(*bloc_, this, [this](const StatePtr& s) { onState(s); });
  // The opening text is captured by value here, after the state has been filled from the account,
  // so an untouched edit form counts as unchanged.
  setFormKeys(this, {.save = [this] { save(); },
                     .changed = [this, opened = state_.entered()] { return state_.entered() != opened; }});
}

// The route's argument is taken as the uuid of the account to edit. Without a root scope the form
// gets neither bloc nor metadata: it still opens, but with empty lists, and save() sends nothing.
QWidget* AccountForm::page(AccountKind kind, const QVariant& arguments, RouteContext&) {
  AppScope* scope = rootScope();
  return new AccountForm(kind, textArgument(arguments), scope ? scope->find<CashAndBanksBloc>() : nullptr,
                         scope ? scope->find<MetaDataBloc>() : nullptr);
}

// The label must match exactly, including the "*". The pointer belongs to the current page and
// must not be kept across a provider or type choice, since build() then replaces every field.
QLineEdit* AccountForm::field(const QString& label) const {
  for (const auto& [l, edit] : fields_)
    if (l == label) return edit;
  return nullptr;
}

// Builds the whole page from state_, replacing the previous one. It runs once at opening and again
// after each provider or account type choice, since the type decides which number fields appear.
void AccountForm::build() {
  if (content_) {
    stack_->removeWidget(content_);
    // Deleted later rather than at once, because a rebuild is started from the callback of a
    // drop-down that sits inside this very page.
    content_->deleteLater();
  }
  // The old entries point into the page being discarded.
  fields_.clear();
  const FormBody body = formBody();
  content_ = body.page;
  QWidget* inner = body.inner;
  QVBoxLayout* form = body.fields;

  // Makes a field bound to one text member of state_: it starts with the member's value and writes
  // every change back to it.
  auto addField = [&](const QString& label, QString AccountFormState::*member, CustomTextFormFieldOptions options = {}) {
    auto* edit = new QLineEdit(state_.*member);
    const bool caps = options.isCaps;
    options.onChanged = [this, member, edit, caps](const QString& t) {
      if (caps) {
        // Putting the upper-case text back would otherwise signal another change from within this
        // handler.
        const QSignalBlocker block(edit);
        edit->setText(t.toUpper());
      }
      // Reads the field rather than t, so the state receives the upper-case form: typing "abcd"
      // stores "ABCD".
      state_.*member = edit->text();
    };
    auto* field = new CustomTextFormField(QString(), label, edit, options, inner);
    fields_.emplace_back(label, edit);
    form->addWidget(field);
  };
  auto addPicker = [&](QWidget* picker) { form->addWidget(picker); };
  const CustomTextFormFieldOptions hiddenNumber{.changeOnFocus = true, .keyboardType = KeyboardType::number, .maxLength = 16};

  if (state_.kind == AccountKind::cash) {
    addField(QStringLiteral("Cash Name*"), &AccountFormState::name);
  } else {
    const bool bank = state_.kind == AccountKind::bank;
    addField(bank ? QStringLiteral("Bank Name*") : QStringLiteral("Bank Liability Name*"), &AccountFormState::name);
    addPicker(globalDataDropDown(QStringLiteral("Bank Provider*"), state_.providers,
                                 [this](const data::GlobalData& g) {
                                   // The state must be set before build(), which reads the
                                   // selection from it.
                                   state_.selectedProvider = g;
                                   build();
                                 },
                                 state_.selectedProvider, true));
    addField(QStringLiteral("Account Holder*"), &AccountFormState::accountHolder);
    addPicker(globalDataDropDown(QStringLiteral("Account Type*"), state_.accountTypes,
                                 [this](const data::GlobalData& g) {
                                   state_.selectedAccountType = g;
                                   build();
                                 },
                                 state_.selectedAccountType));
    // A credit card has one number field; the other types ask for the account number twice, so
    // save() can compare the entries.
    if (state_.isCreditCard()) {
      auto* mask = new QLabel(QStringLiteral("XXXX XXXX XXXX"), inner);
      setTextColor(mask, AppColors::hintGrey);
      form->addWidget(mask);
      addField(QStringLiteral("Credit Card Number*"), &AccountFormState::cardNumber,
               {.keyboardType = KeyboardType::number, .maxLength = 16});
    } else {
      addField(QStringLiteral("Bank Account Number*"), &AccountFormState::accountNumber, hiddenNumber);
      addField(QStringLiteral("Re-Enter Bank Account Number*"), &AccountFormState::reEnterAccountNumber, hiddenNumber);
    }
    addField(QStringLiteral("IFSC Code*"), &AccountFormState::ifsc, {.isCaps = true, .maxLength = 11});
    addField(QStringLiteral("Branch"), &AccountFormState::branch);
    if (bank) addField(QStringLiteral("UPI Id"), &AccountFormState::upiId);
  }
  addField(QStringLiteral("Ledger Code*"), &AccountFormState::ledgerCode, {.maxLength = 16});
  form->addWidget(new CustomDivider(inner));
  // Must stay the last field added before makeNumberField, which reaches it through
  // fields_.back().
  addField(QStringLiteral("Opening Balance"), &AccountFormState::openingBalance, {.keyboardType = KeyboardType::number});
  // An amount: at the business's decimal places, within what the books hold.
  makeNumberField(fields_.back().second,
                  {.decimals = businessDecimalLimit(), .negative = true, .maxLength = 16, .largest = kBooksLimit});
  // An empty result is ignored, so the date chosen before stays.
  auto* date = new CommonDateField(QStringLiteral("Date"), state_.openingDate, [this](std::optional<QDate> d) {
    if (d) state_.openingDate = d;
  });
  date->setObjectName(QStringLiteral("openingDate"));
  form->addWidget(date);
  form->addStretch(1);

  auto* cancel = outlinedButton(QStringLiteral("Cancel"), content_);
  connect(cancel, &QPushButton::clicked, this, [this] { leaveForm(this); });
  auto* save = new CustomPrimaryButton({.text = state_.saveButtonText()}, content_);
  save->setObjectName(QStringLiteral("saveButton"));
  // The local button named save hides the method, hence the explicit this.
  connect(save, &QPushButton::clicked, this, [this] { this->save(); });
  body.outer->addLayout(buttonRow({cancel, save}));
  stack_->addWidget(content_);
  stack_->setCurrentWidget(content_);
}

// Ignores repeated calls while a save is under way. A failed check shows its message and leaves
// saving_ unset, so the user can correct the field and try again.
void AccountForm::save() {
  if (saving_) return;
  auto outcome = state_.save();
  if (auto* message = std::get_if<QString>(&outcome)) {
    show(*message, true);
    return;
  }
  if (!bloc_) return;
  // Set before the event is sent, so that onState accepts the states this save brings.
  saving_ = true;
  bloc_->add<accounts::AddCashBankLiability>(std::get<AccountDetail>(outcome));
}

// Each of the three outcomes clears saving_. An error replaces the form with the error pane, a
// success leaves the page, and a refusal brings back the form with everything still typed in.
void AccountForm::onState(const StatePtr& state) {
  using namespace accounts;
  if (dynamic_cast<const SavingState*>(state.get())) {
    stack_->setCurrentWidget(busy_);
    return;
  }
  if (!saving_) return;  // the states of another form or of the accounts screen
  if (auto* error = dynamic_cast<const ErrorState*>(state.get())) {
    saving_ = false;
    error_->setText(error->message);
    stack_->setCurrentWidget(error_);
  } else if (dynamic_cast<const SavedState*>(state.get())) {
    saving_ = false;
    // The message is shown before the pop, while this form is still the current page.
    show(state_.savedMessage(), false);
    if (Navigator* nav = Navigator::of(this)) nav->pop();
  } else if (auto* refused = dynamic_cast<const ValidationFailedState*>(state.get())) {
    saving_ = false;
    // The page was only hidden behind the busy pane, so it returns without a rebuild.
    stack_->setCurrentWidget(content_);
    if (!refused->message.isEmpty()) show(refused->message, true);
  }
}

// The signal repeats the snack bar's text, so others can follow the form's messages without
// reading the snack bar.
void AccountForm::show(const QString& text, bool isError) {
  showSnackBar(this, text, isError ? SnackBarTypes::error : SnackBarTypes::success);
  emit messageShown(text, isError);
}

}  // namespace kv::app::cashbank
