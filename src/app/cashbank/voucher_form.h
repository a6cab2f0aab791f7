#pragma once
// The payment and receipt entry forms (PaymentForm, ReceiptForm) and the bill selection screen
// (AddBill) through which their documents are added or reviewed.
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include "cashbank/voucher_form_controller.h"
#include "shell/navigator.h"

class QLabel;
class QLineEdit;
class QStackedLayout;
class QVBoxLayout;

namespace kv::app {
class RouteContext;
}

namespace kv::app::cashbank {

// AddBill: the documents (a copy made by the form, changed in place) as a table with a check box,
// number, due period, outstanding amount and, unless hidden, the amount to pay. "Cancel" closes
// it with the text "Cancel", "Save" without a value.
class AddBill : public QWidget {
  Q_OBJECT
 public:
  AddBill(std::shared_ptr<Documents> documents, bool hidePay, bool selectable, int decimalPlaces,
          QWidget* parent = nullptr);

  const Documents& documents() const { return *documents_; }
  // The indexes (in the given list) of the entries shown now.
  const std::vector<size_t>& shownDocuments() const { return shown_; }
  void search(const QString& text);
  // A check box tap on the shown row.
  void toggle(size_t shownRow);
  // An edit of the shown row's amount cell.
  void editAmount(size_t shownRow, const QString& text);

  // The route's page: an empty list with the "Pay" column and changeable check boxes.
  static QWidget* page(const QVariant& arguments, RouteContext& context);

 private:
  void rebuildTable();
  bool eventFilter(QObject* watched, QEvent* event) override;

  std::shared_ptr<Documents> documents_;
  bool hidePay_;
  bool selectable_;
  int decimalPlaces_;
  QString searchText_;
  std::vector<size_t> shown_;
  QWidget* table_ = nullptr;  // the bills' list (BillRows)
  QVBoxLayout* tableHolder_ = nullptr;
  QLineEdit* search_ = nullptr;
  std::vector<std::pair<bool, double>> opening_;  // each bill's tick and amount when the page opened
};

// PaymentForm / ReceiptForm by the module of the state holder given.
class VoucherForm : public QWidget {
  Q_OBJECT
 public:
  VoucherForm(VoucherFormBloc* bloc, MetaDataBloc* metaData, VoucherOpening opening, QWidget* parent = nullptr);

  VoucherFormController* controller() const { return controller_; }
  // Runs "Save" as the button does.
  void save();
  // Opens the bill selection screen as "View all" (review) or "Add More" (choose) does.
  void openBills(bool addMore);
  QWidget* content() const { return content_; }
  QString errorText() const;

  // The page of "/cash-and-banks/payment/against-bill" or "/cash-and-banks/receipt-form": its
  // argument map may hold "cashBankUuid", "moduleSubType" and "partyUuid" as texts.
  static QWidget* page(VoucherModule module, const QVariant& arguments, RouteContext& context);
  // The page of a form opened on a stored voucher or for a party (no route name).
  static PageFactory pageFor(VoucherModule module, VoucherOpening opening);

 signals:
  void messageShown(const QString& text, bool isError);

 private:
  void onState(const StatePtr& state);
  void rebuild();
  QWidget* buildForm();
  QWidget* buildBills();
  QWidget* buildAdvance();
  void show(const QString& text, bool isError);
  void openAddAccountDialog();

  VoucherFormController* controller_;
  QStackedLayout* stack_;
  QWidget* loading_;
  QLabel* error_;
  QWidget* nothing_;
  QWidget* content_ = nullptr;
  bool rebuildPending_ = false;
  std::optional<QString> opened_;  // what the form held when it first stood (see entered())
};

}  // namespace kv::app::cashbank
