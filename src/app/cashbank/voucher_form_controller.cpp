/*
 * Turns what the user picks and types on a payment or receipt form into events for the state
 * holder, and at the end into the voucher to save. The constructor copies metadata and settings,
 * start() fills in a stored voucher or a preset and asks for the lists, and onFetched() matches
 * the choices to each set of lists that arrives. The document list is shared with the holder
 * through lists_: controls change flags and amounts in place, then send a copy with an event. The
 * settlement figures are computed from that list on demand, so they follow each change without
 * being stored. save() checks and builds the voucher but sends nothing itself.
 */
#include "cashbank/voucher_form_controller.h"

#include <cmath>

#include "data/codes.h"
#include "data/session.h"
#include "data/validations.h"
#include "editor/editor_support.h"
#include "shell/formats.h"
#include "shell/metadata_bloc.h"
#include "platform/log.h"

namespace kv::app::cashbank {

// Folds the codes of both modules into one kind, so later code need not ask which module it
// serves. A missing or unknown code gives none.
VoucherKind voucherKind(const std::optional<std::string>& code) {
  if (!code) return VoucherKind::none;
  if (*code == "PAB" || *code == "RAB") return VoucherKind::againstBills;
  if (*code == "PAD" || *code == "RAD") return VoucherKind::advance;
  if (*code == "PAC" || *code == "RAC") return VoucherKind::onAccount;
  if (*code == "POT" || *code == "ROT") return VoucherKind::other;
  return VoucherKind::none;
}

// Reads leniently: a map that is no object, a missing key or a value of the wrong type leaves the
// default in place.
VoucherSettings VoucherSettings::read(const Json& map) {
  VoucherSettings s;
  if (!map.is_object()) return s;
  // A flag is on for true or for the number 1; 0, 2 and the text "1" all read as off.
  auto flag = [&](const char* key) {
    auto it = map.find(key);
    return it != map.end() && it->is_boolean() ? it->get<bool>() : it != map.end() && it->is_number() && *it == 1;
  };
  s.gstAdvance = flag("gstAdvance");
  s.timeOnTxn = flag("timeOnTxn");
  s.billPayment = flag("billPayment");
  s.expensePayment = flag("expensePayment");
  if (auto it = map.find("adjustType"); it != map.end() && it->is_string())
    s.adjustType = QString::fromStdString(it->get<std::string>());
  return s;
}

// Gives an empty text that is not overdue when the document has neither a due date nor a date of
// its own.
DueBy dueBy(const db::Txn_common_journal& document, QDate today) {
  // A bill without a due date is due on its own date.
  const auto due = document.due_date ? document.due_date : document.txn_date;
  if (!due) return {};
  const DueWording wording = dueWording(*due, today);
  return {wording.text, wording.overdue};
}

// Only an exact 0 gives the empty cell, so a zero can be typed over without deleting digits first.
QString payCellText(double amount, int places) {
  if (amount == 0) return {};
  return QString::fromStdString(data::doubleString(amount, places));
}

// Lets a number be typed key by key: "12." reads as 12 while the decimals are still to come, but a
// lone "." is no number and gives none. The empty text is a real 0, so clearing a cell takes its
// amount away.
std::optional<double> payCellAmount(const QString& text) {
  if (text.isEmpty()) return 0.0;
  if (text.endsWith(QLatin1Char('.'))) return text.size() == 1 ? std::nullopt : editor::readNumber(text.chopped(1));
  return editor::readNumber(text);
}

// Works without a holder or metadata: the module then falls back to payment, and the lists,
// settings and two decimal places keep their defaults.
VoucherFormController::VoucherFormController(VoucherFormBloc* bloc, MetaDataBloc* metaData, VoucherOpening opening,
                                             QObject* parent)
    : Controller(parent), bloc_(bloc), module_(bloc ? bloc->module() : VoucherModule::payment), opening_(std::move(opening)) {
  const char* kindsModule = module_ == VoucherModule::receipt ? "receipt_sub_type" : "payment_sub_type";
  if (metaData) {
    decimalPlaces_ = metaData->decimalLimit();
    for (const auto& g : metaData->globalData)
      if (g.module == kindsModule) kinds.push_back(g);
    gstRates = metaData->gstRates;
    states = metaData->states;
    if (auto* row = metaData->moduleSetting(moduleCode(module_).toStdString()); row && row->currentJson) {
      settings = VoucherSettings::read(*row->currentJson);
      if (module_ == VoucherModule::payment) platform::debugLog(row->currentJson->dump());
    }
    // The receipt module's own settings cannot switch these on, whatever its stored row holds.
    if (module_ == VoucherModule::receipt) settings.billPayment = settings.expensePayment = false;
  }
  // The period runs from the first of the current month to today: opened on 17 March, it covers 1
  // to 17 March.
  const QDate today = QDate::currentDate();
  periodFrom = QDate(today.year(), today.month(), 1);
  periodTo = today;
}

// Call once, before the first fetched state arrives. Accounts, parties and ledgers of a stored
// voucher cannot be set here because their lists are not loaded yet; onFetched() does that.
void VoucherFormController::start() {
  if (opening_.voucher) {
    isEdit = true;
    const auto& j = opening_.voucher->journal;
    const auto& b = opening_.voucher->paymentDetail;
    numberText = QString::fromStdString(j.txn_number.value_or(""));
    // A stored voucher without a date keeps the field's default, the moment the form was opened.
    if (j.txn_date) date = QDateTime::fromMSecsSinceEpoch(*j.txn_date);
    baseNumber = j.base_txn_number.value_or(0);
    // Taken from the stored code and not from `kind`, which stays empty when the metadata does not
    // list that code; the amounts below are filled in either way.
    const VoucherKind stored = voucherKind(j.module_sub_type);
    for (const auto& k : kinds)
      if (k.code == j.module_sub_type) kind = k;
    const QString amount = QString::fromStdString(data::doubleString(j.txn_amount.value_or(0.0), decimalPlaces_));
    if (stored == VoucherKind::advance) {
      for (const auto& s : states)
        if (j.place_of_supply && s.stateCode == j.place_of_supply) placeOfSupply = s;
      advanceAmountText = amount;
      isGst = b.is_gst.value_or(0) != 0;
      isReverseCharge = b.is_reverse_charge.value_or(0) != 0;
      if (isGst) {
        gstAmountText = QString::fromStdString(data::doubleString(b.gst_amount.value_or(0.0), decimalPlaces_));
        for (const auto& r : gstRates)
          if (r.uuid == b.gst_rate_uuid) gstRate = r;
      }
      // A stored advance with GST or reverse charge turns the setting on for this form, even when
      // the module has it off.
      settings.gstAdvance = settings.gstAdvance || isGst || isReverseCharge;
    } else if (stored == VoucherKind::onAccount || stored == VoucherKind::other) {
      amountText = amount;
    }
  }
  // Presets the kind only when no party is preset. With a party, onFetched() sets kind and party
  // together once the parties are loaded.
  if (!isEdit && !opening_.kindCode.isEmpty() && opening_.partyUuid.isEmpty())
    for (const auto& k : kinds)
      if (k.code == opening_.kindCode.toStdString()) kind = k;
  // "Manual" and "Auto" each fix the mode and show one choice. Any other value, an empty one
  // included, shows both and starts in auto.
  if (settings.adjustType == QLatin1String("Manual")) {
    isAuto = false;
    showAuto = false;
    showManual = true;
  } else if (settings.adjustType == QLatin1String("Auto")) {
    isAuto = true;
    showAuto = true;
    showManual = false;
  } else {
    isAuto = showAuto = showManual = true;
  }
  // Comes last so that the opening state is complete before an answer can reach onFetched().
  if (bloc_) bloc_->add<voucherform::FetchBanksAndPartyChartOfAccount>();
}

namespace {
// Finds a row by uuid but passes over id -1, the pickers' add entry, which must not end up as a
// choice.
template <class Row>
std::optional<Row> byUuid(const std::vector<Row>& rows, const std::optional<std::string>& uuid) {
  if (!uuid) return std::nullopt;
  for (const auto& r : rows)
    if (r.uuid == uuid && r.id != -1) return r;
  return std::nullopt;
}

// The parties are packed, so this looks up a position and builds a small uuid and name pair
// instead of copying a row.
std::optional<VoucherParty> byUuid(const editor::PartyChoices& parties, const std::optional<std::string>& uuid) {
  if (!uuid) return std::nullopt;
  const auto at = parties.positionOf(*uuid);
  if (!at) return std::nullopt;
  return VoucherParty{uuid, parties.nameAt(*at)};
}
}  // namespace

// Runs again for each fetched state, so the one-time steps are guarded: presetApplied_ for the
// preset party, editApplied for the stored voucher. Without the guards a redraw would overwrite
// what the user chose since.
void VoucherFormController::onFetched(const voucherform::FetchedState& state) {
  lists_ = state.lists;
  if (!lists_) return;
  // Applies only while no account is chosen, so a later fetch does not replace the user's pick.
  if (!opening_.cashBankUuid.isEmpty() && !account)
    account = byUuid(lists_->cashBankAccounts, opening_.cashBankUuid.toStdString());
  // Waits for a fetch that brings parties; an empty list leaves the preset pending for the next
  // one.
  if (!opening_.partyUuid.isEmpty() && !presetApplied_ && !party && !lists_->parties.empty() &&
      currentKind() != VoucherKind::other) {
    presetApplied_ = true;
    // The opening code decides alone: if no kind carries it, the kind stays empty and save() asks
    // for a type.
    kind.reset();
    for (const auto& k : kinds)
      if (k.code == opening_.kindCode.toStdString()) {
        kind = k;
        break;
      }
    party = byUuid(lists_->parties, opening_.partyUuid.toStdString());
    if (party) sendDocumentsFetch();
  }
  if (isEdit && !editApplied && opening_.voucher) {
    account = byUuid(lists_->cashBankAccounts, opening_.voucher->paymentDetail.bank_account_uuid);
    // For the kind "other" the journal's party_uuid holds the ledger's uuid, as save() writes it,
    // so it is looked up among the ledgers.
    if (voucherKind(opening_.voucher->journal.module_sub_type) == VoucherKind::other)
      ledger = byUuid(lists_->ledgers, opening_.voucher->journal.party_uuid);
    else
      party = byUuid(lists_->parties, opening_.voucher->journal.party_uuid);
    editApplied = true;
  }
  // A new voucher still carrying the suggestion takes the fresh one, for its date.
  const bool suggested =
      !isEdit && (numberText.isEmpty() || (suggestion_ && numberText.toStdString() == suggestion_->number));
  // Example: the form shows the suggested "P/7" and a fetch now suggests "P/8"; the text still
  // equals the old suggestion, so it becomes "P/8". A number typed by hand differs and stays.
  if (numberText.isEmpty() || suggested) {
    numberText = QString::fromStdString(lists_->txnNumber.number);
    baseNumber = lists_->txnNumber.base_number;
  }
  // Replaced only after the comparison above, which needs the previous suggestion.
  suggestion_ = lists_->txnNumber;
  // Must follow the line before it: followDate() acts only when the number shown equals the
  // current suggestion.
  if (suggested) followDate();
  // The fresh lists hold new rows: keep the choices by uuid.
  if (party) party = byUuid(lists_->parties, party->uuid).value_or(*party);
  // A choice that is not in the fresh list keeps its old row instead of being cleared.
  if (account) account = byUuid(lists_->cashBankAccounts, account->uuid).value_or(*account);
  if (ledger) ledger = byUuid(lists_->ledgers, ledger->uuid).value_or(*ledger);
  update();
}

QString VoucherFormController::title() const { return module_ == VoucherModule::receipt ? "Receipt" : "Payment"; }
QString VoucherFormController::numberCaption() const { return title() + QStringLiteral(" No"); }
QString VoucherFormController::accountLabel() const {
  return module_ == VoucherModule::receipt ? QStringLiteral("Receipt Account*") : QStringLiteral("Pay From*");
}
QString VoucherFormController::partyLabel() const {
  return module_ == VoucherModule::receipt ? QStringLiteral("Receipt From*") : QStringLiteral("Payee*");
}
QString VoucherFormController::selectedSuffix() const {
  return module_ == VoucherModule::receipt ? QStringLiteral(" Invoices selected") : QStringLiteral(" Bills selected");
}
QString VoucherFormController::numberHeader() const {
  return module_ == VoucherModule::receipt ? QStringLiteral("Invoice no.") : QStringLiteral("Bill no.");
}
QString VoucherFormController::saveButtonText() const {
  return module_ == VoucherModule::receipt && isEdit ? QStringLiteral("Update") : QStringLiteral("Save");
}
QString VoucherFormController::savedMessage() const { return title() + QStringLiteral(" Generated Successfully"); }

bool VoucherFormController::chooseAccount(const db::Cash_bank_account& chosen) {
  if (chosen.id == -1) return false;
  account = chosen;
  update();
  return true;
}

// Clears what belongs to other kinds, since save() copies the GST fields, place of supply and
// adjust flags whatever the kind is. Values left over from an earlier choice would otherwise be
// saved.
void VoucherFormController::chooseKind(const data::GlobalData& chosen) {
  kind = chosen;
  const VoucherKind k = currentKind();
  if (k != VoucherKind::againstBills) {
    isAuto = true;
    isAdjustAll = false;
  }
  if (k != VoucherKind::advance) {
    isGst = isReverseCharge = false;
    placeOfSupply.reset();
    gstRate.reset();
    gstAmountText.clear();
    advanceAmountText.clear();
  }
  // Party and ledger exclude each other, because save() sends one or the other as the voucher's
  // party.
  if (k == VoucherKind::other) party.reset();
  else ledger.reset();
  update();
}

// Each choice asks for the documents again, since the list held belongs to the party chosen
// before.
void VoucherFormController::chooseParty(const VoucherParty& chosen) {
  party = chosen;
  sendDocumentsFetch();
  update();
}

void VoucherFormController::chooseLedger(const db::Chart_of_account& chosen) {
  ledger = chosen;
  update();
}

// Sends nothing until a party with a uuid is chosen. Only the purchase fetch carries the bill and
// expense settings.
void VoucherFormController::sendDocumentsFetch() {
  if (!bloc_ || !party || !party->uuid) return;
  if (module_ == VoucherModule::receipt)
    bloc_->add<voucherform::FetchPartySalesInvoices>(*party->uuid, isAuto);
  else
    bloc_->add<voucherform::FetchPartyPurchaseInvoices>(*party->uuid, isAuto, settings.billPayment, settings.expensePayment);
}

// Points into the shared lists, so writes through it are seen by the holder too. Do not keep the
// pointer across onFetched(), which may replace lists_.
Documents* VoucherFormController::documents() const { return lists_ ? &lists_->documents : nullptr; }

// An empty or unreadable amount is sent as 0. The event carries a copy of the documents, so flags
// must be set before this call.
void VoucherFormController::sendAmountChange() {
  if (!bloc_) return;
  bloc_->add<voucherform::OnTotalAmountChange>(editor::readNumber(amountText).value_or(0.0),
                                                documents() ? *documents() : Documents{});
}

void VoucherFormController::setAmountText(const QString& text) {
  amountText = text;
  sendAmountChange();
}

// Sets the flag of each document, so it also deselects: 0 clears all, SIZE_MAX selects all, and 3
// with five documents selects the first three and clears the other two.
void VoucherFormController::selectFirst(size_t count) {
  if (!documents()) return;
  for (size_t i = 0; i < documents()->size(); ++i) (*documents())[i].selected = i < count;
}

// Returns early when auto is already on, so a second press does not reset the selection.
void VoucherFormController::chooseAuto() {
  if (isAuto) return;
  isAuto = true;
  selectFirst(isAdjustAll ? SIZE_MAX : 3);
  sendAmountChange();
}

// Manual starts with nothing selected, leaving the user to pick the documents.
void VoucherFormController::chooseManual() {
  if (!isAuto) return;
  isAuto = false;
  selectFirst(0);
  sendAmountChange();
}

// Switching it off goes back to the first three documents, not to the selection held before.
void VoucherFormController::setAdjustAll(bool on) {
  isAdjustAll = on;
  selectFirst(on ? SIZE_MAX : 3);
  sendAmountChange();
}

// Tax on top of the advance: 1000 at a rate of 18 gives 1000 * 18 / 100 = 180. Without a rate the
// text is left alone.
void VoucherFormController::recomputeGst() {
  if (!gstRate) return;
  const double advance = editor::readNumber(advanceAmountText).value_or(0.0);
  gstAmountText = QString::fromStdString(data::doubleString(advance * gstRate->rate.value_or(0.0) / 100, decimalPlaces_));
}

void VoucherFormController::setAdvanceAmountText(const QString& text) {
  advanceAmountText = text;
  // Cleared first because recomputeGst() does nothing without a rate, and the tax of the old
  // amount would remain.
  gstAmountText.clear();
  recomputeGst();
  update();
}

void VoucherFormController::chooseGstRate(const data::GstRate& rate) {
  gstRate = rate;
  recomputeGst();
  update();
}

// Keeps the hour and minute already set and drops the seconds: 14:35:20 becomes 14:35:00 on the
// new day.
void VoucherFormController::pickDate(QDate day) {
  date = QDateTime(day, QTime(date.time().hour(), date.time().minute()));
  followDate();
  update();
}

void VoucherFormController::pickTime(QTime time) {
  date = Time::setTime(date, time);
  followDate();
  update();
}

void VoucherFormController::followDate() {
  // A new voucher still carrying the suggested number takes the number of its new date.
  if (isEdit || !suggestion_ || !lists_ || !lists_->series.id || numberText.toStdString() != suggestion_->number) return;
  try {
    // Only the wording of the number changes with the date; the base number stays. If formatting
    // throws, neither the suggestion nor the text has been touched, so the two still match.
    suggestion_->number = ledger::SeriesSettingService::formatNumber(lists_->series, suggestion_->base_number,
                                                                     date.toMSecsSinceEpoch());
    numberText = QString::fromStdString(suggestion_->number);
  } catch (const std::exception& e) {
    platform::debugLog(std::string("Number not renewed: ") + e.what());
  }
}

// Text that is no number is ignored whole: the amount and the text remembered before both stay.
void VoucherFormController::editPayCell(size_t index, const QString& text) {
  Documents* docs = documents();
  if (!docs || index >= docs->size()) return;
  const auto amount = payCellAmount(text);
  if (!amount) return;
  // Kept by document uuid, not by row, so the text stays with its document when the list is
  // reloaded or reordered.
  typedPay_[(*docs)[index].txnCommonJournal.txn_uuid.value_or("")] = text;
  (*docs)[index].amount = *amount;
  if (bloc_) bloc_->add<voucherform::OnSelectionChanged>(*docs);
}

QString VoucherFormController::payCellShown(size_t index, int places) const {
  const Documents* docs = documents();
  if (!docs || index >= docs->size()) return {};
  const auto& d = (*docs)[index];
  const auto typed = typedPay_.find(d.txnCommonJournal.txn_uuid.value_or(""));
  if (typed != typedPay_.end()) {
    const auto amount = payCellAmount(typed->second);
    // Compares at the shown places. With "12.50" typed and 12.5 held, the typed text is shown;
    // once the amount held becomes 8, the typed text no longer fits and the formatted amount takes
    // over.
    if (amount && data::roundToDecimalPlaces(*amount, places) == data::roundToDecimalPlaces(d.amount, places))
      return typed->second;
  }
  return payCellText(d.amount, places);
}

// Sends the returned documents together with the voucher's amount, as a change of amount does;
// viewAllReturned() sends the documents alone.
void VoucherFormController::addMoreReturned(const Documents& copy) {
  if (bloc_) bloc_->add<voucherform::OnTotalAmountChange>(editor::readNumber(amountText).value_or(0.0), copy);
}

void VoucherFormController::viewAllReturned(const Documents& copy) {
  if (bloc_) bloc_->add<voucherform::OnSelectionChanged>(copy);
}

int VoucherFormController::selectedCount() const {
  int n = 0;
  if (documents())
    for (const auto& d : *documents()) n += d.selected ? 1 : 0;
  return n;
}

// Adds up what is still owed on the selected documents, not what is set against them; a missing
// balance counts as 0.
double VoucherFormController::totalOutstanding() const {
  double total = 0;
  if (documents())
    for (const auto& d : *documents())
      if (d.selected) total += d.txnCommonJournal.balance_due.value_or(0.0);
  return total;
}

// With 1000 entered and 600 and 300 set against two selected documents, 100 is left. The result
// goes below 0 when more is allocated than entered.
double VoucherFormController::unadjustedAmount() const {
  double allocated = 0;
  if (documents())
    for (const auto& d : *documents())
      if (d.selected) allocated += d.amount;
  return editor::readNumber(amountText).value_or(0.0) - allocated;
}

// The checks come before the building because the building relies on them: account, kind and the
// party or ledger are dereferenced below without another test. Keep a check when moving code here.
std::variant<QString, TxnReceiptPaymentDetail> VoucherFormController::save() {
  const bool receipt = module_ == VoucherModule::receipt;
  const VoucherKind k = currentKind();
  if (numberText.isEmpty() || numberText == QLatin1String("00"))
    return receipt ? QStringLiteral("Receipt number cannot be empty") : QStringLiteral("Payment number cannot be empty");
  if (!data::validTxnNumber(numberText.toStdString()))
    return receipt ? QStringLiteral("Only / and - are allowed in receipt number")
                   : QStringLiteral("Only / and - are allowed in payment number");
  if (!account) return receipt ? QStringLiteral("Please select receipt account") : QStringLiteral("Please select payment account");
  if (!kind) return QStringLiteral("Please select type");
  if (k == VoucherKind::other && !ledger) return QStringLiteral("Please select an account");
  if (k != VoucherKind::other && !party)
    return receipt ? QStringLiteral("Please select receipt from") : QStringLiteral("Please select payee");
  const double amount = editor::readNumber(amountText).value_or(0.0);
  if (k != VoucherKind::advance && amount == 0) return QStringLiteral("Please enter amount");
  const double unadjusted = unadjustedAmount();
  if (k == VoucherKind::againstBills) {
    // Rounded first so that floating-point residue is not taken for an overdraft: 0.3 less 0.1 and
    // 0.2 comes out a hair below 0.
    if (data::roundToDecimalPlaces(unadjusted, decimalPlaces_) < 0) return QStringLiteral("Unadjusted Amount cannot be negative");
    // A selected document with nothing set against it does not count, which matches the filter
    // that fills receiptsPayments below.
    bool any = false;
    if (documents())
      for (const auto& d : *documents()) any = any || (d.selected && d.amount != 0);
    if (!any) return QStringLiteral("No invoices selected to pay");
  }
  // An advance has its own amount field, so it is checked here and the general amount check skips
  // it.
  const double advance = editor::readNumber(advanceAmountText).value_or(0.0);
  if (k == VoucherKind::advance) {
    if (!placeOfSupply) return QStringLiteral("Please select a place of supply");
    if (advance <= 0) return QStringLiteral("Please enter an amount greater than zero");
    if (isGst && !gstRate) return QStringLiteral("Please select a gst rate");
  }

  TxnReceiptPaymentDetail v;
  if (k == VoucherKind::againstBills && documents())
    for (const auto& d : *documents())
      if (d.selected && d.amount != 0) v.receiptsPayments.push_back(d);
  v.moduleType = moduleCode(module_).toStdString();
  v.txnDate = date.toMSecsSinceEpoch();
  v.txnNumber = numberText.toStdString();
  if (k == VoucherKind::other) v.accountUuid = ledger->uuid;
  v.isAuto = isAuto ? 1 : 0;
  // Receipts record a remainder only against bills. A payment on account of 500 with no documents
  // selected records all 500 as unadjusted.
  v.adjustmentAmount = receipt && k != VoucherKind::againstBills ? 0.0 : unadjusted;
  if (placeOfSupply) v.placeOfSupply = placeOfSupply->stateCode;
  v.txnAmount = k == VoucherKind::advance ? advance : amount;
  v.companyGstin = data::selectedBusiness().gstin.value_or("");
  v.bankDetailsUuid = account->uuid.value_or("");
  // For the kind "other" the ledger's uuid stands in as the party; onFetched() reads it back that
  // way when the voucher is edited.
  v.partyUuid = k == VoucherKind::other ? v.accountUuid : party->uuid;
  v.bankLedgerUuid = account->ledger_uuid;
  v.moduleSubType = kind->code.value_or("");
  v.isAdjAll = isAdjustAll ? 1 : 0;
  v.gstAmount = editor::readNumber(gstAmountText).value_or(0.0);
  v.isGst = isGst ? 1 : 0;
  v.isReverseCharge = isReverseCharge ? 1 : 0;
  v.gstRate = gstRate ? gstRate->rate.value_or(0.0) : 0.0;
  if (gstRate) v.gstRateUuid = gstRate->uuid;
  // Keeping the suggested number moves the base on by one, so 41 is saved as 42. An edited voucher
  // or a number typed by hand keeps the base as it is.
  v.baseTxnNumber = !isEdit && suggestion_ && numberText.toStdString() == suggestion_->number ? baseNumber + 1 : baseNumber;
  // The stored uuids tie the save to the existing voucher; a new one leaves both empty.
  if (opening_.voucher) {
    v.txnUuid = opening_.voucher->journal.txn_uuid;
    v.auditUuid = opening_.voucher->journal.audit_uuid;
  }
  return v;
}

// Meant for comparing, not for reading. Parts are joined by a control character that is not
// normally typed, so neighbouring fields cannot run together: "1" and "23" differ from "12" and
// "3".
QString VoucherFormController::entered() const {
  auto text = [](const std::optional<std::string>& s) { return QString::fromStdString(s.value_or("")); };
  QStringList parts{numberText, amountText, advanceAmountText, date.toString(Qt::ISODate),
                    account ? text(account->uuid) : QString(), kind ? text(kind->code) : QString(),
                    party ? text(party->uuid) : QString(), ledger ? text(ledger->uuid) : QString(),
                    placeOfSupply && placeOfSupply->id ? QString::number(*placeOfSupply->id) : QString(),
                    gstRate ? text(gstRate->uuid) : QString(), QString::number(isAuto), QString::number(isAdjustAll),
                    QString::number(isGst), QString::number(isReverseCharge)};
  // Only selected documents count, with amounts at six fixed places, so a change to an unselected
  // one leaves the text equal.
  if (const Documents* list = documents())
    for (const auto& d : *list)
      if (d.selected) parts << text(d.txnCommonJournal.txn_uuid) + QLatin1Char('=') + QString::number(d.amount, 'f', 6);
  return parts.join(QChar(0x1F));
}

}  // namespace kv::app::cashbank
