/*
 * Handles the events of the payment and receipt forms and answers them with states. Reads and
 * saves go to a worker as jobs, and their callbacks report back through emitState. The accounts,
 * parties, numbering and documents live in one shared Lists object, which fetched states hand out
 * and later events change. Opening a form loads the lists, choosing a party then loads its open
 * documents, amount and tick changes rework those documents, and a save turns the finished voucher
 * into a map for the ledger service.
 */
#include "cashbank/voucher_form_bloc.h"

#include <algorithm>

#include "data/codes.h"
#include "data/map_read.h"
#include "data/session.h"
#include "ledger/account_service.h"
#include "ledger/receipt_payment.h"
#include "platform/log.h"
#include "shell/user_text.h"

namespace kv::app::cashbank {

namespace {
QString voucherNotSaved() { return QStringLiteral("The voucher could not be saved"); }
}  // namespace

using data::maps::opt;

// Anything other than a receipt gets the payment code. The same code selects both the next voucher
// number and the series settings, so the two stay in step.
QString moduleCode(VoucherModule module) {
  return module == VoucherModule::receipt ? QStringLiteral("RCP") : QStringLiteral("PMT");
}

Json ReceiptPaymentDetail::toMap() const {
  Json m = Json::object();
  m["txn_common_journal"] = txnCommonJournal.toMap();
  m["amount"] = amount;
  return m;
}

// Settles the ticked documents in list order until the amount runs out; unticked ones get 0 and
// use up nothing. With 100 against ticked dues of 60, 70 and 20, the amounts become 60, 40 and 0.
// Money beyond the total due is assigned to no document.
void spreadAmount(double amount, Documents& documents) {
  // What is left is kept at the business's decimal places, so that a remainder of rounding
  // noise is never set against a further document.
  double rest = amount;
  for (auto& d : documents) {
    if (amount == 0 || !d.selected || rest <= 0) {
      d.amount = 0;
      continue;
    }
    // A document without a balance counts as having nothing due, so it gets 0 and leaves the rest
    // unchanged.
    const double due = d.txnCommonJournal.balance_due.value_or(0.0);
    d.amount = rest - due > 0 ? due : rest;
    // This goes below zero when the due exceeds what was left (40 - 70 = -30), and the check on
    // rest above then gives every later document 0.
    rest = data::roundToDecimalPlaces(rest - due);
  }
}

// Entries are written in order and unfiltered, even those with an amount of 0, so receiptsPayments
// must already hold exactly what is to be passed on.
Json TxnReceiptPaymentDetail::toMap() const {
  Json m = Json::object();
  Json entries = Json::array();
  for (const auto& d : receiptsPayments) entries.push_back(d.toMap());
  m["receipts_payments"] = std::move(entries);
  m["module_type"] = moduleType;
  m["txn_date"] = txnDate;
  m["txn_number"] = txnNumber;
  m["account_uuid"] = opt(accountUuid);
  m["is_auto"] = isAuto;
  m["adjustment_amount"] = adjustmentAmount;
  m["place_of_supply"] = opt(placeOfSupply);
  m["txn_amount"] = txnAmount;
  m["company_gstin"] = companyGstin;
  m["bank_details_uuid"] = bankDetailsUuid;
  m["party_uuid"] = opt(partyUuid);
  m["bank_ledger_uuid"] = opt(bankLedgerUuid);
  m["module_sub_type"] = moduleSubType;
  m["is_adj_all"] = isAdjAll;
  m["gst_amount"] = gstAmount;
  m["is_gst"] = isGst;
  m["is_reverse_charge"] = isReverseCharge;
  m["gst_rate"] = gstRate;
  m["gst_rate_uuid"] = opt(gstRateUuid);
  m["base_txn_number"] = baseTxnNumber;
  m["txn_uuid"] = opt(txnUuid);
  m["audit_uuid"] = opt(auditUuid);
  return m;
}

// Lists the current business's accounts that are neither bank nor party accounts. Receipts ask for
// active ones only, while payments also get inactive ones.
std::vector<db::Chart_of_account> VoucherLoads::ledgers(bool activeOnly) {
  auto query = db::Chart_of_account().select();
  query.is_bank().equals(0).and_().is_party().equals(0).and_().liveInBusiness(data::businessScope());
  if (activeOnly) query.and_().active().equals(1);
  return query.toList();
}

// Sorts by date within each module, not across them: with PBL and EXP, every bill precedes every
// expense, whatever the dates. Undated rows count as 0, and rows of equal date keep the order they
// were read in. This order decides which documents are ticked and paid first.
std::vector<db::Txn_common_journal> VoucherLoads::openDocuments(const std::string& partyUuid,
                                                               const std::vector<std::string>& modules) {
  std::vector<db::Txn_common_journal> all;
  for (const auto& module : modules) {
    auto rows = ledger::JournalDao().getJournalsByPartyIdAndModuleType(module, partyUuid);
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.txn_date.value_or(0) < b.txn_date.value_or(0); });
    all.insert(all.end(), rows.begin(), rows.end());
  }
  return all;
}

using namespace voucherform;

VoucherFormBloc::VoucherFormBloc(VoucherModule module, QObject* parent)
    : BlocBase(std::make_shared<const UninitializedState>(), parent), module_(module) {
  on<FetchBanksAndPartyChartOfAccount>([this](const FetchBanksAndPartyChartOfAccount&) {
    emitState<LoadingState>();
    lists_->cashBankAccounts.clear();
    lists_->parties.clear();
    lists_->documents.clear();
    const bool receipt = module_ == VoucherModule::receipt;
    const std::string code = moduleCode(module_).toStdString();
    // The read uses copied values and fills its own Lists, so lists_ is replaced only in the
    // completion callback. The new object holds no documents, so a party's documents have to be
    // fetched after this event.
    loads_.run<Lists>(
        this,
        [receipt, code] {
          Lists l;
          l.ledgers = VoucherLoads::ledgers(receipt);
          l.cashBankAccounts = ledger::CashBankDao::getAllEntries();
          l.parties = editor::PartyChoices::read();
          l.txnNumber = ledger::SeriesSettingService().generateTxnNumber(code);
          l.series = ledger::SeriesSettingsDao().getSettingsByModuleType(code);
          return l;
        },
        [this](Lists loaded) {
          // A new list object: a form still holding the old one keeps its own entries.
          lists_ = std::make_shared<Lists>(std::move(loaded));
          emitFetched();
        },
        [this](const std::string& error) { failLoad(error); });
  });
  // Bills go before expenses, which gives them priority in ticking and spreading. With neither
  // flag set, the result is an empty document list.
  on<FetchPartyPurchaseInvoices>([this](const FetchPartyPurchaseInvoices& e) {
    std::vector<std::string> modules;
    if (e.billPayment) modules.push_back("PBL");
    if (e.expensePayment) modules.push_back("EXP");
    loadDocuments(modules, e.partyUuid, e.isAuto);
  });
  on<FetchPartySalesInvoices>([this](const FetchPartySalesInvoices& e) { loadDocuments({"INV"}, e.partyUuid, e.isAuto); });
  // The event's documents replace the held ones first, so the spread follows the ticks they carry
  // and overwrites their amounts.
  on<OnTotalAmountChange>([this](const OnTotalAmountChange& e) {
    lists_->documents = e.documents;
    spreadAmount(e.amount, lists_->documents);
    emitFetched();
  });
  // Amounts are kept as sent; a changed tick does not spread the total again.
  on<OnSelectionChanged>([this](const OnSelectionChanged& e) {
    lists_->documents = e.documents;
    emitFetched();
  });
  on<GeneratePayment>([this](const GeneratePayment& e) { save(e.detail); });
  on<GenerateReceipt>([this](const GenerateReceipt& e) { save(e.detail); });
}

void VoucherFormBloc::loadDocuments(std::vector<std::string> modules, const std::string& partyUuid, bool isAuto) {
  emitState<LoadingState>();
  lists_->documents.clear();
  loads_.run<std::vector<db::Txn_common_journal>>(
      this, [modules, partyUuid] { return VoucherLoads::openDocuments(partyUuid, modules); },
      [this, isAuto](std::vector<db::Txn_common_journal> rows) {
        Documents documents;
        for (size_t i = 0; i < rows.size(); ++i) {
          // The balance has to be read before the next line moves the row away.
          platform::debugLog(data::doubleString(rows[i].balance_due.value_or(0.0)));
          // Automatic mode ticks the first three rows of the combined list: with two bills and
          // four expenses, both bills and the first expense. Amounts stay 0 until a total is
          // spread.
          documents.push_back({std::move(rows[i]), 0.0, isAuto && i < 3});
        }
        lists_->documents = std::move(documents);
        emitFetched();
      },
      [this](const std::string& error) { failLoad(error); });
}

void VoucherFormBloc::save(const TxnReceiptPaymentDetail& detail) {
  emitState<LoadingState>();
  // The map is built while the job is being created, so the job does not depend on the caller's
  // detail staying alive. A result reporting failure and an error from the worker both end in
  // failSave.
  DatabaseWorker::instance().run<data::Result<>>(
      this, [map = detail.toMap()] { return ledger::ReceiptPaymentService().generatePaymentReceipt(map); },
      [this](data::Result<> r) {
        if (r.isSuccess) emitState<SavedState>();
        else failSave(shownError(r, voucherNotSaved()));
      },
      [this](const std::string& error) { failSave(workerFailure(error, voucherNotSaved())); });
}

void VoucherFormBloc::failSave(const QString& message) {
  // A receipt form stays filled in and shows the message; a payment form shows it in place.
  if (module_ == VoucherModule::receipt) emitFetched(message);
  else emitState<ErrorState>(message);
}

void VoucherFormBloc::failLoad(const std::string& error) {
  // A failed read leaves the form with what it had, and says why.
  emitFetched(workerFailure(error, QStringLiteral("The details could not be read")));
}

// Passes the shared pointer rather than a copy of the lists, so later in-place changes are visible
// to whoever still holds it. Only failures supply a message.
void VoucherFormBloc::emitFetched(QString message) { emitState<FetchedState>(lists_, std::move(message)); }

}  // namespace kv::app::cashbank
