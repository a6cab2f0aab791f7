#pragma once
// The payments and receipts list: the application-wide PaymentReceiptBloc (the module's stored
// vouchers with their lines and detail rows, the names of their parties, the accounts, the filter by kind,
// account and text, void, delete and share), the voucher's print model, and the keys of the
// "PMT" and "RCP" settings rows with the rule between two of them.
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QByteArray>
#include <QString>

#include "shell/bloc.h"
#include "cashbank/voucher_form_controller.h"
#include "data/metadata.h"
#include "print_models.h"

namespace kv::app::cashbank {

namespace vouchers {

struct FetchPaymentReceiptData : BlocEvent {
  explicit FetchPaymentReceiptData(QString m) : moduleCode(std::move(m)) {}
  QString moduleCode;
};
struct FilterList : BlocEvent {
  FilterList(QString t, std::vector<data::GlobalData> k, std::vector<db::Cash_bank_account> a)
      : searchText(std::move(t)), kinds(std::move(k)), accounts(std::move(a)) {}
  QString searchText;
  std::vector<data::GlobalData> kinds;
  std::vector<db::Cash_bank_account> accounts;
};
struct CancelPaymentReceipt : BlocEvent {  // the journal carries "TRVD"
  explicit CancelPaymentReceipt(db::Txn_common_journal j) : journal(std::move(j)) {}
  db::Txn_common_journal journal;
};
struct DeletePaymentReceipt : BlocEvent {
  explicit DeletePaymentReceipt(db::Txn_common_journal j) : journal(std::move(j)) {}
  db::Txn_common_journal journal;
};
struct ShareInvoices : BlocEvent {
  explicit ShareInvoices(PaymentReceiptDetail d) : detail(std::move(d)) {}
  PaymentReceiptDetail detail;
};

struct UninitializedState : BlocState {};
struct LoadingState : BlocState {};
// The names of the parties, by uuid.
using PartyNames = std::unordered_map<std::string, std::string>;

struct FetchedState : BlocState {
  FetchedState(std::vector<PaymentReceiptDetail> r, std::vector<db::Cash_bank_account> a,
               std::shared_ptr<const PartyNames> p)
      : rows(std::move(r)), accounts(std::move(a)), partyNames(std::move(p)) {}
  std::vector<PaymentReceiptDetail> rows;
  std::vector<db::Cash_bank_account> accounts;
  std::shared_ptr<const PartyNames> partyNames;  // never null
  // The name of the party of that uuid, "" for one that is not an active party of the business.
  QString partyName(const std::optional<std::string>& uuid) const;
};

// The names of the active parties of the selected business that the module's vouchers name
// ("PMT" or "RCP"), by uuid. Runs a query.
PartyNames voucherPartyNames(const std::string& moduleCode);

}  // namespace vouchers

// The list after the three filters: kinds (grouped in the order they were chosen), accounts
// (the same), then the text in the number, the account's name or the amount.
std::vector<PaymentReceiptDetail> filterVouchers(const std::vector<PaymentReceiptDetail>& rows,
                                                 const std::vector<db::Cash_bank_account>& accounts,
                                                 const QString& searchText, const std::vector<data::GlobalData>& kinds,
                                                 const std::vector<db::Cash_bank_account>& selectedAccounts);

// The print model of a stored voucher of the module ("PMT" or "RCP"); runs queries.
print::ReceiptModel voucherPrintModel(const PaymentReceiptDetail& voucher, const QString& moduleCode, int decimalPlaces);
// The name a voucher is shared under: its kind, number and date
// ("Receipt Voucher RCP-7 05-03-2025.pdf").
QString voucherFileName(const PaymentReceiptDetail& voucher, const QString& moduleCode);

class PaymentReceiptBloc : public BlocBase {
  Q_OBJECT
 public:
  explicit PaymentReceiptBloc(QObject* parent = nullptr);
  const std::vector<PaymentReceiptDetail>& rows() const { return rows_; }
  const QString& moduleCode() const { return moduleCode_; }
  int decimalPlaces = 2;  // of the amounts printed on vouchers

 signals:
  void messageShown(const QString& text, bool isError);
  // A shared voucher's PDF, to be shown in the print preview with the notice (empty: none).
  void previewReady(const QByteArray& bytes, const QString& fileName, const QString& notice);

 private:
  void load(std::function<void()> then);
  void emitFiltered();
  void message(const QString& text, bool isError);
  // Runs a void or delete on the database worker, then reloads and says `done`, or says `failure`.
  void changeStored(std::function<data::Result<>()> work, QString done, QString failure);

  std::vector<PaymentReceiptDetail> rows_;
  std::shared_ptr<const vouchers::PartyNames> partyNames_ = std::make_shared<vouchers::PartyNames>();
  std::vector<db::Cash_bank_account> accounts_;
  QString moduleCode_;
  QString searchText_;
  std::vector<data::GlobalData> selectedKinds_;
  std::vector<db::Cash_bank_account> selectedAccounts_;
};

// The settings drawer's rule: billPayment and expensePayment are never both off. Writes the
// value into the map and returns true, or leaves the map and returns false.
bool setPaymentSwitch(Json& settingsMap, const char* key, bool value);

}  // namespace kv::app::cashbank
