#pragma once
// The transaction listing screen: the desktop table or the phone cards (expenses always show
// cards), search, date range and filter chips, the row menu with print, edit, void and delete,
// the filter sheet, and the settings drawer of the module.
#include <optional>
#include <string>

#include <QPointer>
#include <QWidget>

#include "documents/transaction_listing.h"

class QMenu;
class QVBoxLayout;

namespace kv::app {
class DialogOverlay;
class RouteContext;
class RouteTable;
}

namespace kv::app::documents {

class TransactionRowsModel;

class TransactionListingScreen : public QWidget {
  Q_OBJECT
 public:
  explicit TransactionListingScreen(TransactionListingController* controller, QWidget* parent = nullptr);
  // The screen of a module with its controller registered on the route under the module code
  // (the registered one is kept when there is one already).
  static QWidget* create(const std::string& moduleCode, RouteContext& context);
  TransactionListingController* controller() const { return controller_; }

  // Opens the module's editor for a new document (no uuid) or a stored one; the rows are read
  // again when it closes.
  void routeToPage(std::optional<std::string> uuid);
  // Opens a row's document in its editor, as its number (or its card) is clicked; nothing for a
  // voided document, which is not edited again.
  void openRow(const CommonDisplayItems& row);
  // What a row menu entry does.
  void runMenuEntry(const QString& entry, const CommonDisplayItems& row);
  // Gives a row's menu (opened from the row's Action cell or its card's menu button) its entries.
  void fillRowMenu(QMenu* menu, const CommonDisplayItems& row);
  DialogOverlay* openFilterSheet();
  void openDrawer();
  void closeDrawer();
  bool drawerOpen() const { return drawer_ != nullptr; }

 private:
  // The whole screen (a change of screen type), or only what the controller's values changed:
  // the search field is kept while the rows follow what is typed.
  void rebuild();
  void refresh();
  QWidget* appBar(bool desktop);
  QWidget* controls(bool desktop, bool cards);
  QWidget* list(bool cards);
  QWidget* searchRow(bool desktop);
  QWidget* dateFilter(bool desktop);
  QWidget* chips();
  QWidget* table();
  QWidget* cards();
  void pickDateRange();
  // After a save: the list takes the focus with the saved document's row as its current one.
  void focusSavedRow();

  TransactionListingController* controller_;
  QWidget* content_ = nullptr;
  QVBoxLayout* bodyLayout_ = nullptr;
  QPointer<QWidget> controls_;
  QPointer<QWidget> list_;
  // What the list shows; a list of rows is kept and told when its rows change.
  enum class ListKind { loading, empty, table, cards };
  ListKind listKind_ = ListKind::loading;
  QPointer<TransactionRowsModel> rows_;
  QPointer<QMenu> rowMenu_;
  QString controlsShown_;  // what the controls were built from
  QPointer<QWidget> drawer_;
  bool readingAccounts_ = false;  // "More Settings" waits for the accounts it offers
  // The document an editor just saved, shown as the current row once the rows are read again.
  struct SavedRow {
    QString uuid;    // empty for a new document, found by its number
    QString number;
    bool pending = false;
  } savedRow_;
};

// The filter sheet: a check box per filter name, "Clear" and "Apply"; the list is filtered again
// however the sheet closes.
DialogOverlay* openTransactionFilterSheet(QWidget* context, TransactionListingController* controller);

// Adds "/transaction-listing-screen" (argument: the module code).
void registerListingRoutes(RouteTable& table);

}  // namespace kv::app::documents
