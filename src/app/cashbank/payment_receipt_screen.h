#pragma once
// The payments or receipts list (PaymentAndReceiptScreen) with its cards, its filter sheet and
// its settings drawer.
#include <QPointer>
#include <QString>
#include <QWidget>

#include "cashbank/payment_receipt_bloc.h"
#include "widgets/card_grid_view.h"

class QLineEdit;
class QStackedLayout;

namespace kv::app {
class DialogOverlay;
class MetaDataBloc;
class RouteContext;
class SettingsBloc;
}

namespace kv::app::cashbank {

// CustomCardPayment: one voucher's card; its menu offers "Share", "Edit", "Void" or "Delete".
struct PaymentCardData {
  QString partyName;
  QString amount;
  QString accountName;
  QString date;
  bool voided = false;
  QString moduleCode;
  QString paymentNo;
  QString kindName;
  QString kindCode;
};
std::vector<QString> paymentCardMenu(const PaymentCardData& data);
QWidget* customCardPayment(const PaymentCardData& data);

// PaymentReceiptBottomSheet: ticks kinds and accounts into the screen's selection lists.
class PaymentReceiptBottomSheet : public QWidget {
  Q_OBJECT
 public:
  PaymentReceiptBottomSheet(std::vector<data::GlobalData> kinds, std::vector<db::Cash_bank_account> accounts,
                            std::vector<data::GlobalData>& selectedKinds,
                            std::vector<db::Cash_bank_account>& selectedAccounts, std::function<void()> close,
                            QWidget* parent = nullptr);
  void toggleKind(size_t index, bool on);
  void toggleAccount(size_t index, bool on);
  void setSectionOpen(bool general, bool open);
  void clear();         // "Clear"
  void restore();       // the close icon: the selections as they were when the sheet opened
  void apply();         // "Apply"

 private:
  void rebuild();
  std::vector<data::GlobalData> kinds_;
  std::vector<db::Cash_bank_account> accounts_;
  std::vector<data::GlobalData>& selectedKinds_;
  std::vector<db::Cash_bank_account>& selectedAccounts_;
  std::vector<data::GlobalData> keptKinds_;
  std::vector<db::Cash_bank_account> keptAccounts_;
  std::function<void()> close_;
  bool generalOpen_ = false;
  bool banksOpen_ = false;
  QWidget* body_ = nullptr;
};

// ReceiptPaymentSettings: the module's switches, edited in the settings map in place.
class ReceiptPaymentSettings : public QWidget {
  Q_OBJECT
 public:
  ReceiptPaymentSettings(Json& settingsMap, QString moduleCode, std::function<void()> close, QWidget* parent = nullptr);
  // Flips a switch as a tap does ("billPayment", "expensePayment", "gstAdvance", "timeOnTxn").
  void setSwitch(const char* key, bool value);
  void setAdjustType(const QString& value);

 signals:
  void messageShown(const QString& text);

 private:
  void rebuild();
  Json& map_;
  QString moduleCode_;
  std::function<void()> close_;
  QWidget* body_ = nullptr;
};

class PaymentAndReceiptScreen : public QWidget {
  Q_OBJECT
 public:
  PaymentAndReceiptScreen(QString moduleCode, PaymentReceiptBloc* bloc, MetaDataBloc* metaData,
                          SettingsBloc* settingsBloc, QWidget* parent = nullptr);

  const QString& moduleCode() const { return moduleCode_; }
  // The cards listed (the grid's rows) and the grid.
  const std::vector<PaymentCardData>& cards() const { return model_->rows(); }
  CardGridView* grid() const { return grid_; }
  QString emptyText() const;
  QLineEdit* searchField() const { return search_; }
  std::vector<data::GlobalData>& selectedKinds() { return selectedKinds_; }
  std::vector<db::Cash_bank_account>& selectedAccounts() { return selectedAccounts_; }
  const std::vector<data::GlobalData>& kinds() const { return kinds_; }
  // A card's action on row i of the shown list.
  void cardAction(size_t row, const QString& action);
  PaymentReceiptBottomSheet* openFilter();
  ReceiptPaymentSettings* openSettings();
  // What closing the filter sheet and the settings drawer does.
  void filterClosed();
  void settingsClosed();
  void addVoucher();

  static QWidget* page(const QVariant& arguments, RouteContext& context);

 private:
  void onState(const StatePtr& state);
  void openForm(std::optional<PaymentReceiptDetail> voucher);
  // After a voucher is saved, once the cards are read again: the grid takes the focus with the
  // saved voucher's card current (unless the user went elsewhere meanwhile).
  void focusSavedCard();

  QString moduleCode_;
  QPointer<PaymentReceiptBloc> bloc_;
  QPointer<MetaDataBloc> metaData_;
  QPointer<SettingsBloc> settingsBloc_;
  std::vector<PaymentReceiptDetail> rows_;
  std::vector<db::Cash_bank_account> accounts_;
  std::vector<data::GlobalData> kinds_;
  std::vector<data::GlobalData> selectedKinds_;
  std::vector<db::Cash_bank_account> selectedAccounts_;
  RowListModel<PaymentCardData>* model_;
  QLineEdit* search_;
  QStackedLayout* area_;
  QWidget* loading_;
  QWidget* empty_;
  QWidget* nothing_;
  CardGridView* grid_;
  QString savedNumber_;  // the number of the voucher just saved, until its card has the focus
};

}  // namespace kv::app::cashbank
