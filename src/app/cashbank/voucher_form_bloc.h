#pragma once
// The state holders behind the payment and receipt entry forms (PaymentFormBloc and
// ReceiptFormBloc, twins): the lists the forms pick from, the party's open documents with what
// is set against each, the spreading of the voucher's amount, and the save.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "shell/bloc.h"
#include "shell/database_worker.h"
#include "db/records.h"
#include "db/value.h"
#include "editor/party_choices.h"
#include "ledger/numbering.h"

namespace kv::app::cashbank {

// Payments ("PMT") settle purchase invoices and expenses; receipts ("RCP") sales invoices.
enum class VoucherModule { payment, receipt };
QString moduleCode(VoucherModule module);

// One open document offered for settlement.
struct ReceiptPaymentDetail {
  db::Txn_common_journal txnCommonJournal;
  double amount = 0;
  bool selected = false;
  Json toMap() const;  // {"txn_common_journal": the whole row, "amount"}
};
using Documents = std::vector<ReceiptPaymentDetail>;

// Spreads the amount over the selected documents in list order, each taking the smaller of its
// balance due and what is left; an amount of 0 or less leaves every document at 0.
void spreadAmount(double amount, Documents& documents);

// The voucher a form saves.
struct TxnReceiptPaymentDetail {
  Documents receiptsPayments;
  std::string moduleType;
  std::int64_t txnDate = 0;
  std::string txnNumber;
  std::optional<std::string> accountUuid;
  int isAuto = 0;
  double adjustmentAmount = 0;
  std::optional<std::int64_t> placeOfSupply;
  double txnAmount = 0;
  std::string companyGstin;
  std::string bankDetailsUuid;
  std::optional<std::string> partyUuid;
  std::optional<std::string> bankLedgerUuid;
  std::string moduleSubType;
  int isAdjAll = 0;
  double gstAmount = 0;
  int isGst = 0;
  int isReverseCharge = 0;
  double gstRate = 0;
  std::optional<std::string> gstRateUuid;
  std::int64_t baseTxnNumber = 0;
  std::optional<std::string> txnUuid;
  std::optional<std::string> auditUuid;
  Json toMap() const;
};

namespace voucherform {

struct FetchBanksAndPartyChartOfAccount : BlocEvent {};
struct FetchPartyPurchaseInvoices : BlocEvent {
  FetchPartyPurchaseInvoices(std::string p, bool a, bool bill, bool expense)
      : partyUuid(std::move(p)), isAuto(a), billPayment(bill), expensePayment(expense) {}
  std::string partyUuid;
  bool isAuto, billPayment, expensePayment;
};
struct FetchPartySalesInvoices : BlocEvent {
  FetchPartySalesInvoices(std::string p, bool a) : partyUuid(std::move(p)), isAuto(a) {}
  std::string partyUuid;
  bool isAuto;
};
struct OnTotalAmountChange : BlocEvent {
  OnTotalAmountChange(double a, Documents d) : amount(a), documents(std::move(d)) {}
  double amount;
  Documents documents;
};
struct OnSelectionChanged : BlocEvent {
  explicit OnSelectionChanged(Documents d) : documents(std::move(d)) {}
  Documents documents;
};
struct GeneratePayment : BlocEvent {
  explicit GeneratePayment(TxnReceiptPaymentDetail d) : detail(std::move(d)) {}
  TxnReceiptPaymentDetail detail;
};
struct GenerateReceipt : BlocEvent {
  explicit GenerateReceipt(TxnReceiptPaymentDetail d) : detail(std::move(d)) {}
  TxnReceiptPaymentDetail detail;
};

// The lists a form picks from, shared by the holder, its states and the form (the pickers put
// their add entries into them, the form changes the documents' flags and amounts in place).
struct Lists {
  std::vector<db::Cash_bank_account> cashBankAccounts;
  std::vector<db::Chart_of_account> ledgers;
  editor::PartyChoices parties;  // read once, packed: a book may hold a hundred thousand
  Documents documents;
  ledger::TxnNumber txnNumber;
  db::Txn_series_setting series;  // the module's series (no id when none): the suggestion follows the date
};

struct UninitializedState : BlocState {};
struct LoadingState : BlocState {};
struct FetchedState : BlocState {
  FetchedState(std::shared_ptr<Lists> l, QString m) : lists(std::move(l)), message(std::move(m)) {}
  std::shared_ptr<Lists> lists;
  QString message;  // a failed receipt save's message, "" otherwise
};
struct SavedState : BlocState {};
struct ErrorState : BlocState {  // payments only
  explicit ErrorState(QString m) : message(std::move(m)) {}
  QString message;
};

}  // namespace voucherform

// The reads of the holders (run on the database worker).
struct VoucherLoads {
  // Ledgers that are neither money nor party ledgers (the receipt form only the active ones).
  static std::vector<db::Chart_of_account> ledgers(bool activeOnly);
  // The party's open documents of the modules, in that order, each module's oldest first.
  static std::vector<db::Txn_common_journal> openDocuments(const std::string& partyUuid,
                                                           const std::vector<std::string>& modules);
};

class VoucherFormBloc : public BlocBase {
  Q_OBJECT
 public:
  explicit VoucherFormBloc(VoucherModule module, QObject* parent = nullptr);
  VoucherModule module() const { return module_; }
  const std::shared_ptr<voucherform::Lists>& lists() const { return lists_; }

 private:
  void loadDocuments(std::vector<std::string> modules, const std::string& partyUuid, bool isAuto);
  void save(const TxnReceiptPaymentDetail& detail);
  void failSave(const QString& message);
  void failLoad(const std::string& error);
  void emitFetched(QString message = {});

  VoucherModule module_;
  std::shared_ptr<voucherform::Lists> lists_ = std::make_shared<voucherform::Lists>();
  LatestRequest loads_;
};

class PaymentFormBloc : public VoucherFormBloc {
  Q_OBJECT
 public:
  explicit PaymentFormBloc(QObject* parent = nullptr) : VoucherFormBloc(VoucherModule::payment, parent) {}
};

class ReceiptFormBloc : public VoucherFormBloc {
  Q_OBJECT
 public:
  explicit ReceiptFormBloc(QObject* parent = nullptr) : VoucherFormBloc(VoucherModule::receipt, parent) {}
};

}  // namespace kv::app::cashbank
