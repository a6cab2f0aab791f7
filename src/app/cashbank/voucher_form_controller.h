#pragma once
// The state of one payment or receipt form while it is open: how it starts (new, for an
// account, for a party, or a stored voucher to edit), what each control changes, the derived
// settlement figures, the checks of the save and the voucher it builds. The form view draws it;
// the lists and the save belong to the state holder (PaymentFormBloc / ReceiptFormBloc).
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QDateTime>
#include <QPointer>
#include <QString>

#include "cashbank/voucher_form_bloc.h"
#include "data/metadata.h"
#include "shell/observable.h"

namespace kv::app {
class MetaDataBloc;
}

namespace kv::app::cashbank {

// A stored voucher: its journal row, its settlement lines and its detail row.
struct PaymentReceiptDetail {
  db::Txn_common_journal journal;
  std::vector<db::Txn_bank_payment_receipt_line> lines;
  db::Txn_bank_payment_receipt paymentDetail;
};

// The kind of a voucher by its code: against bills ("PAB"/"RAB"), advance ("PAD"/"RAD"), on
// account ("PAC"/"RAC") or other, against a ledger ("POT"/"ROT").
enum class VoucherKind { none, againstBills, advance, onAccount, other };
VoucherKind voucherKind(const std::optional<std::string>& code);

// The keys of the "PMT" and "RCP" module settings that the forms read.
struct VoucherSettings {
  bool gstAdvance = false;
  bool timeOnTxn = false;
  bool billPayment = false;     // payments only
  bool expensePayment = false;  // payments only
  QString adjustType;           // "Auto", "Manual" or "Both"
  static VoucherSettings read(const Json& currentJson);
};

// The "Due by" cell of a bill.
struct DueBy {
  QString text;
  bool overdue = false;
};
// A bill's due wording counted from `today`, as the listings say it ("Overdue by 11 days" in red,
// "Due in 3 days").
DueBy dueBy(const db::Txn_common_journal& document, QDate today = QDate::currentDate());
// The pay cell's text of an amount: empty for 0, else at the business's places (617.280 at three,
// as the Outstanding beside it).
QString payCellText(double amount, int places);
// A pay cell edit: none when the text is no number, else the new amount (0 for an empty text; a
// text ending with its point is the number before it).
std::optional<double> payCellAmount(const QString& text);

// The party a voucher names, as the form keeps it.
struct VoucherParty {
  std::optional<std::string> uuid;
  std::optional<std::string> name;
};

struct VoucherOpening {
  std::optional<PaymentReceiptDetail> voucher = {};
  QString kindCode = {};
  QString partyUuid = {};
  QString cashBankUuid = {};
};

class VoucherFormController : public Controller {
  Q_OBJECT
 public:
  VoucherFormController(VoucherFormBloc* bloc, MetaDataBloc* metaData, VoucherOpening opening,
                        QObject* parent = nullptr);

  VoucherModule module() const { return module_; }
  // The opening steps; then the lists are asked for.
  void start();
  // Reconciles the choices with the lists of a fetched state (every redraw with loaded data).
  void onFetched(const voucherform::FetchedState& state);

  // Texts of this module.
  QString title() const;             // "Payment" / "Receipt"
  QString numberCaption() const;     // "Payment No" / "Receipt No"
  QString accountLabel() const;      // "Pay From*" / "Receipt Account*"
  QString partyLabel() const;        // "Payee*" / "Receipt From*"
  QString selectedSuffix() const;    // " Bills selected" / " Invoices selected"
  QString numberHeader() const;      // "Bill no." / "Invoice no."
  QString saveButtonText() const;    // "Save", a receipt being edited "Update"
  QString savedMessage() const;      // "Payment Generated Successfully" / "Receipt ..."

  // Controls. chooseAccount returns false for the add entry (id -1), whose screen the view opens.
  bool chooseAccount(const db::Cash_bank_account& account);
  void chooseKind(const data::GlobalData& kind);
  void chooseParty(const VoucherParty& party);
  void chooseLedger(const db::Chart_of_account& ledger);
  void setAmountText(const QString& text);
  void chooseAuto();
  void chooseManual();
  void setAdjustAll(bool on);
  void setGst(bool on) { isGst = on; }
  void setReverseCharge(bool on) { isReverseCharge = on; }
  void choosePlaceOfSupply(const data::States& state) { placeOfSupply = state; }
  void setAdvanceAmountText(const QString& text);
  void chooseGstRate(const data::GstRate& rate);
  void pickDate(QDate day);
  void pickTime(QTime time);
  void editPayCell(size_t documentIndex, const QString& text);
  // What a selected document's pay cell shows: the text typed into it while it reads as the
  // amount held (the form is drawn again at each edit, and "12." or "12.50" stay as typed),
  // else the amount at the business's places.
  QString payCellShown(size_t documentIndex, int places) const;
  // After the bill selection screen returned anything but "Cancel".
  void addMoreReturned(const Documents& copy);
  void viewAllReturned(const Documents& copy);
  // The checks of "Save" (the first failure's message) or the voucher, which is then sent.
  std::variant<QString, TxnReceiptPaymentDetail> save();

  // Everything the user can change, as one text (two equal texts: the same form).
  QString entered() const;

  // Derived figures over the selected documents.
  int selectedCount() const;
  double totalOutstanding() const;
  double unadjustedAmount() const;
  Documents* documents() const;  // the current state's list (null before the first fetch)
  voucherform::Lists* lists() const { return lists_.get(); }  // those of the last fetched state

  // The form's own state.
  std::vector<data::GlobalData> kinds;
  std::vector<data::GstRate> gstRates;
  std::vector<data::States> states;
  VoucherSettings settings;
  bool isAuto = true;
  bool showAuto = false;
  bool showManual = false;
  bool isAdjustAll = false;
  bool isGst = false;
  bool isReverseCharge = false;
  bool isEdit = false;
  bool editApplied = false;
  QDateTime date = QDateTime::currentDateTime();
  QDate periodFrom;
  QDate periodTo;
  QString numberText;
  QString amountText;
  QString advanceAmountText;
  QString gstAmountText;
  std::int64_t baseNumber = 0;
  std::optional<db::Cash_bank_account> account;
  std::optional<data::GlobalData> kind;
  std::optional<VoucherParty> party;
  std::optional<db::Chart_of_account> ledger;
  std::optional<data::States> placeOfSupply;
  std::optional<data::GstRate> gstRate;

  VoucherKind currentKind() const { return voucherKind(kind ? kind->code : std::nullopt); }
  const VoucherOpening& opening() const { return opening_; }
  VoucherFormBloc* bloc() const { return bloc_; }

 private:
  void sendDocumentsFetch();
  void sendAmountChange();
  void selectFirst(size_t count);
  void recomputeGst();

  QPointer<VoucherFormBloc> bloc_;
  VoucherModule module_;
  VoucherOpening opening_;
  std::shared_ptr<voucherform::Lists> lists_;
  std::map<std::string, QString> typedPay_;  // by the document's uuid
  std::optional<ledger::TxnNumber> suggestion_;
  void followDate();
  bool presetApplied_ = false;
  int decimalPlaces_ = 2;
};

}  // namespace kv::app::cashbank
