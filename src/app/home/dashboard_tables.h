#pragma once
// The four tables of the dashboard: the customers, the account watch list, the last five
// transactions and the top five stock items. Each is a heading above a table whose header row
// is blue; the customers and the watch list offer, when empty, a button to the screen where the
// missing data is entered. No row reacts to a tap.
#include <vector>

#include <QString>
#include <QStringList>
#include <QWidget>

#include "home/dashboard_bloc.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kv::app::home {

// One cell: its text, alignment and colour.
struct TableCell {
  QString text;
  Qt::Alignment align = Qt::AlignLeft;
  unsigned color = 0xFF242424;
};
struct TableRow {
  std::vector<TableCell> cells;
  unsigned background = 0;  // 0xAARRGGBB
};

// The rows of the tables, as the tables draw them.
TableRow customerTableRow(const CustomersData& customer);
TableRow accountTableRow(const AccountWatchlistData& account);
TableRow transactionTableRow(const db::Txn_common_journal& transaction);
TableRow stockTableRow(const StockData& stock);

// A heading (and an optional second line) above a table with equal columns.
class DashboardTable : public QWidget {
  Q_OBJECT
 public:
  DashboardTable(const QString& heading, const QString& subheading, std::vector<TableCell> header,
                 QWidget* parent = nullptr);
  void setRows(const std::vector<TableRow>& rows);
  int rowCount() const { return static_cast<int>(rows_.size()); }
  const std::vector<TableRow>& rows() const { return rows_; }
  // Where callers put something at the right of the heading.
  QWidget* headingRow() const { return headingRow_; }

 private:
  QWidget* headingRow_;
  QVBoxLayout* body_;
  std::vector<TableRow> rows_;
};

// A table that, once loaded and empty, gives way to an empty state with a button.
class TableWithEmptyState : public QWidget {
  Q_OBJECT
 public:
  bool tableShown() const;
  DashboardTable* table() const { return table_; }
  QPushButton* emptyButton() const { return button_; }

 protected:
  TableWithEmptyState(DashboardTable* table, const QString& icon, const QString& message, const QString& buttonLabel,
                      const char* route, const QVariant& argument, QWidget* parent);
  // `emptyMessage`: the empty state's text instead of its own (none: its own); the button shows
  // only with its own text.
  void showRows(const std::vector<TableRow>& rows, bool isLoading, const QString& emptyMessage = {});

 private:
  DashboardTable* table_;
  QWidget* empty_;
  QLabel* text_;
  QString message_;
  QPushButton* button_;
};

// "Top 5  Customers" / "By Sales", or the empty state whose "Party" button opens the party editor.
class CustomersTableSection : public TableWithEmptyState {
  Q_OBJECT
 public:
  explicit CustomersTableSection(QWidget* parent = nullptr);
  // `failed`: they could not be read; `customerCount`: the live customers, with or without sales.
  void setData(const std::vector<CustomersData>& customers, bool isLoading, bool failed = false,
               std::int64_t customerCount = 0);
};

// "Account Watchlist", or the empty state whose "Account" button opens the chart of accounts.
class AccountWatchListSection : public TableWithEmptyState {
  Q_OBJECT
 public:
  explicit AccountWatchListSection(QWidget* parent = nullptr);
  void setData(const std::vector<AccountWatchlistData>& watchList, bool isLoading, bool failed = false);
};

// "Last 5 Transactions": always the table (the layouts hide it when empty and loaded).
class TransactionTableSection : public DashboardTable {
  Q_OBJECT
 public:
  explicit TransactionTableSection(QWidget* parent = nullptr);
  void setData(const std::vector<db::Txn_common_journal>& transactions);
};

// "Top 5 Stock Items" with the "Quantity" / "Amount" toggle, which asks the state holder for the
// other ordering. Follows the stocks of every state of the holder.
class StockTable : public DashboardTable {
  Q_OBJECT
 public:
  explicit StockTable(DashBoardBloc* bloc, QWidget* parent = nullptr);
  bool byQuantity() const { return byQuantity_; }
  QPushButton* quantityButton() const { return quantity_; }
  QPushButton* amountButton() const { return amount_; }

 private:
  void select(bool byQuantity);
  void paintToggle();
  DashBoardBloc* bloc_;
  bool byQuantity_ = false;
  QPushButton* quantity_;
  QPushButton* amount_;
};

}  // namespace kv::app::home
