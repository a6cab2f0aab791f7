#pragma once
// Contra entries, money moved between the business's own cash, bank and liability accounts:
// the list's controller (ContraController) with its filter by date range, number and account,
// void and delete; the entry form's controller (AddContraController); and their screens, the
// filter sheet and the settings drawer.
#include <optional>
#include <vector>

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "data/drop_downs.h"
#include "editor/editor_support.h"
#include "ledger/numbering.h"
#include "ledger/receipt_payment.h"
#include "shell/observable.h"
#include "widgets/card_grid_view.h"

class QLineEdit;
class QStackedLayout;
class QVBoxLayout;

namespace kv::app {
class RouteContext;
}

namespace kv::app::cashbank {

class ContraController : public Controller {
  Q_OBJECT
 public:
  explicit ContraController(QObject* parent = nullptr);

  QString searchText;
  Rx<QDateTime> startDate;
  Rx<QDateTime> endDate;
  Rx<bool> isLoading{false};
  Rx<bool> isExpanded{true};
  Rx<std::vector<data::CommonDropDownModel>> accountFilters;
  std::vector<ledger::ContraListing> contrasList;
  Rx<editor::RxList<ledger::ContraListing>> filteredContras;
  Rx<std::vector<bool>> banksBool;
  Rx<QString> defaultGstin;

  // Loads the list (and then the settings and the business's GSTIN).
  void onInit();
  // Reloads; `then` runs once the rows are in.
  void fetchData(std::function<void()> then = {});
  void fetchDataFromDB(const data::Result<std::vector<ledger::ContraListing>>& result);
  // The rows of contrasList inside the range (a day of slack each side), holding the search text
  // in their number and, when accounts are ticked, paying from or into one of them.
  void searchContra();
  void changeDate(std::optional<std::pair<QDate, QDate>> range);
  void onVoid(const std::string& txnUuid);
  void deleteContrafromDB(const std::string& txnUuid);

 signals:
  void messageShown(const QString& text, bool isError);

 private:
  void message(const QString& text, bool isError);
};

class AddContraController : public Controller {
  Q_OBJECT
 public:
  explicit AddContraController(QObject* parent = nullptr);

  Rx<bool> isLoading{false};
  Rx<std::vector<data::AccountDropDownModel>> allAccounts;
  Rx<std::vector<data::AccountDropDownModel>> paymentAccounts;
  Rx<std::vector<data::AccountDropDownModel>> recipientAccounts;
  QString contraNo;
  QString amount;
  Rx<std::optional<data::AccountDropDownModel>> paymentAccount;
  Rx<std::optional<data::AccountDropDownModel>> recipientAccount;
  Rx<QDateTime> txnDate;
  std::optional<ledger::TxnNumber> numberSuggestion;
  db::Txn_series_setting numberSeries;  // the series of "CTR" (no id when none)
  bool isEdit = false;
  std::optional<std::string> txnUuid;
  std::optional<std::string> auditUuid;
  std::int64_t baseNumber = 0;
  int decimalPlaces = 2;

  // A new contra (empty uuid) or the stored one with this uuid.
  void onInit(const QString& uuid);
  void generateContraNo();
  // Dates the contra; a new one still carrying the suggested number takes its new date's number.
  void pickDate(QDate day);
  void followDate();
  void fetchBanks();
  void refreshRecipientAccounts();
  // The choice handlers of the two pickers; choosing the paying account's add entry returns false.
  bool choosePaymentAccount(const data::AccountDropDownModel& account);
  void chooseRecipientAccount(const data::AccountDropDownModel& account);
  // The checks of "Pay Now"/"Update": the first failure's message, or none when the contra was
  // handed to the service (`saved` then gets its result).
  std::optional<QString> onPayNow(std::function<void(const data::Result<>&)> saved);
  ledger::ContraDetail contraDetail() const;
  void clearControllers();

 signals:
  void messageShown(const QString& text, bool isError);
};

// The list screen "/cash-and-banks/contra".
class ContraScreen : public QWidget {
  Q_OBJECT
 public:
  explicit ContraScreen(ContraController* controller, QWidget* parent = nullptr);
  ContraController* controller() const { return controller_; }
  // The menu of a row's card: "Edit" and "Void", or only "Delete" for a voided contra.
  static std::vector<QString> cardMenu(const ledger::ContraListing& row);
  void cardAction(const ledger::ContraListing& row, const QString& action);
  void openForm(const QString& txnUuid);
  QWidget* openFilterSheet();
  // The date-range picker of the calendar icon beside the dates.
  QWidget* openRangePicker();
  QWidget* openSettingsDrawer();
  bool searchShown() const;
  QString emptyText() const;
  // The contras listed and their cards (none while the list is loading).
  const std::vector<ledger::ContraListing>& rows() const { return model_->rows(); }
  CardGridView* list() const { return list_; }

  static QWidget* page(const QVariant& arguments, RouteContext& context);

 private:
  void rebuild();
  void rebuildList();
  ContraController* controller_;
  RowListModel<ledger::ContraListing>* model_;
  QWidget* content_ = nullptr;
  CardGridView* list_ = nullptr;
  QWidget* empty_ = nullptr;
  QStackedLayout* listHolder_ = nullptr;
};

// The entry form "/cash-and-banks/contra/contra-form".
class ContraForm : public QWidget {
  Q_OBJECT
 public:
  explicit ContraForm(AddContraController* controller, QWidget* parent = nullptr);
  AddContraController* controller() const { return controller_; }
  void payNow();
  void showAddAccountDialog();

  static QWidget* page(const QVariant& arguments, RouteContext& context);

 private:
  void rebuild();
  AddContraController* controller_;
  QWidget* content_ = nullptr;
};

}  // namespace kv::app::cashbank
