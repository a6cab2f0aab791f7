#pragma once
// "/inventory-screen" (also the dashboard's Inventory tab): the selected business's items, item
// categories and units of measure, one kind per tab, with a search field, the way to the
// inventory settings and an add button.
#include <QWidget>

#include "shell/observable.h"

class QLineEdit;
class QListView;
class QStackedWidget;
class QTabBar;
class QLabel;

namespace kv::app {
class EmptyState;
class FloatingButton;
class RouteTable;
class SearchBar;
}  // namespace kv::app

namespace kv::app::inventory {

class InventoryController;
class InventoryLineModel;

// A tab of text lines under a header line: a list view over the lines' model, so that only the
// lines in sight are drawn, however many there are. The lines have no action.
class InventoryLinesTab : public QWidget {
  Q_OBJECT
 public:
  QListView* list() const { return list_; }

 protected:
  // `left` and `right` head the two texts of each line; the list scrolls `roomBelow` pixels past
  // its last line.
  InventoryLinesTab(const QString& objectName, const QString& left, const QString& right, int roomBelow,
                    QWidget* parent);

  InventoryController* controller_ = nullptr;
  InventoryLineModel* model_;
  QWidget* header_;
  QListView* list_;
};

// The category tab: each category with its item count and its sub-categories.
class CategoryTab : public InventoryLinesTab {
  Q_OBJECT
 public:
  explicit CategoryTab(InventoryController* controller, QWidget* parent = nullptr);
  // Whether "No categories added yet" stands in place of the list.
  bool showsEmptyState() const;

 private:
  void rebuild();
  QWidget* loading_;
  EmptyState* empty_;
};

// The units tab: GST unit code and name of every unit.
class Units : public InventoryLinesTab {
  Q_OBJECT
 public:
  explicit Units(InventoryController* controller, QWidget* parent = nullptr);

 private:
  void rebuild();
};

class NewInventoryScreen : public QWidget {
  Q_OBJECT
 public:
  // `index` is the dashboard's shared tab index.
  NewInventoryScreen(InventoryController* controller, Rx<int>& index, QWidget* parent = nullptr);

  QTabBar* tabBar() const { return tabBar_; }
  QWidget* currentTabView() const;
  FloatingButton* addButton() const { return add_; }
  QLineEdit* searchField() const { return search_; }
  bool scannerShown() const;

  // The back button: the dashboard goes back to Home first; from Home the route closes.
  void goBack();
  // The add button's action on the selected tab.
  void add();

 private:
  void rebuildTabs();
  void showTab(int index);
  void placeTabBar();
  void openEditor(const QVariant& arguments);

  InventoryController* controller_;
  Rx<int>& index_;
  QTabBar* tabBar_;
  QWidget* barHolder_;   // the tab bar's place in the title bar (phones and tablets)
  QWidget* rowHolder_;   // its place beside the search field (desktop types)
  QLineEdit* search_;
  SearchBar* searchBar_;
  QLabel* scanner_;
  QStackedWidget* content_;
  FloatingButton* add_;
};

// Adds "/inventory-screen".
void registerInventoryScreenRoute(RouteTable& table);

}  // namespace kv::app::inventory
