#pragma once
// "/chart-of-accounts": every ledger and every group with its balance in two tabs, filtered by an
// account-type chip and a name search, with the way into the account and group editors.
#include <optional>
#include <vector>

#include <QStringList>
#include <QTableView>
#include <QWidget>

#include "accounts/chart_of_account_bloc.h"
#include "widgets/fab_room_table.h"
#include "widgets/item_views.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;

namespace kv::app {
class MetaDataBloc;
class RouteContext;
}

namespace kv::app::accounts {

// Why a ledger cannot be edited here ("Account created from party cannot be edited", ...), none
// when it can.
std::optional<QString> accountEditRefusal(const db::Chart_of_account& account);
// Why a group cannot be edited here, none when it can.
std::optional<QString> groupEditRefusal(const db::Chart_of_accounts_group& group);

class LedgerModel;

// A table of equal columns under a light blue header band, the last column an amount in green
// (zero or more) or red (below zero) without its sign, with room under the last row for the
// round "+" (as the party and item tables keep it: whatever brings the last row into sight, the
// wheel or End, brings it above the button). A tap on a row reports its index.
class LedgerTable : public FabRoomTable {
  Q_OBJECT
 public:
  explicit LedgerTable(const QStringList& headers, QWidget* parent = nullptr);
  // One row: the texts of the leading columns and the amount.
  void setRows(std::vector<std::pair<QStringList, double>> rows);
  // The shown text of a cell.
  QString cellText(int row, int column) const;
  int rowCount() const;

 signals:
  void rowTapped(int row);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  LedgerModel* model_;
};

class ChartOfAccountScreen : public QWidget {
  Q_OBJECT
 public:
  static inline const QStringList chipLabels = {QStringLiteral("Assets"), QStringLiteral("Liability"),
                                                QStringLiteral("Equity"), QStringLiteral("Expense"),
                                                QStringLiteral("Revenue")};

  ChartOfAccountScreen(ChartOfAccountBloc& bloc, MetaDataBloc& metaData, QWidget* parent = nullptr);

  // What a user does.
  void tapChip(int index);
  void setSearchText(const QString& text);
  void selectTab(int index);
  void tapAccount(int row);
  void tapGroup(int row);
  // The "+" button's menu entries: "Add Group" or "Add Account".
  void addNew(const QString& entry);
  void openAddMenu();

  // What is shown.
  int selectedChip() const { return selectedChip_; }
  const std::vector<AccountDetail>& shownAccounts() const { return accounts_; }
  LedgerTable* accountTable() const { return accountTable_; }
  // The empty-state message of a tab, empty when its table shows.
  QString emptyMessage(int tab) const;
  // "progress", "tabs", "error" or "nothing".
  QString shownPage() const;

  static QWidget* page(const QVariant& arguments, RouteContext& context);

 private:
  void fetch();
  void filter();
  void showState(const StatePtr& state);
  void openEditor(const char* route, const QString& uuid);
  void refreshChips();

  ChartOfAccountBloc& bloc_;
  MetaDataBloc& metaData_;
  int selectedChip_ = -1;
  bool reloading_ = false;  // the next FetchedState is a reload's
  std::vector<AccountDetail> accounts_;
  std::vector<GroupDetail> groups_;
  QTabBar* tabs_;
  std::vector<QPushButton*> chips_;
  QLineEdit* search_;
  QStackedWidget* body_;
  QStackedWidget* tabPages_;
  QStackedWidget* accountsPage_;
  QStackedWidget* groupsPage_;
  LedgerTable* accountTable_;
  LedgerTable* groupTable_;
  QLabel* accountsEmpty_;
  QLabel* groupsEmpty_;
  QLabel* error_;
};

}  // namespace kv::app::accounts
