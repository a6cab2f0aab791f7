#pragma once
// The reports hub with its ten groups of report names, and the day book screen with its period,
// its transactions as expandable tiles and its workbook download and share.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include "reports/report_views.h"
#include "reports/reports_controller.h"
#include "widgets/card_grid_view.h"
#include "widgets/fetched_rows_model.h"

class QStackedWidget;
class QVBoxLayout;
class QVariantAnimation;

namespace kv::app {
class DialogOverlay;
class Navigator;
class RouteTable;
}

namespace kv::app::reports {

// Opens the day book over the hub for the names that have a screen title ("Day Book", "Balance
// Sheet", …) and records that title; any other name does nothing. Returns whether it opened.
bool moveToScreen(Navigator& navigator, const std::string& name);

// A group's header: its title and, while it is open, an upward chevron; a tap toggles it.
class CustomExpandableWidget : public QFrame {
  Q_OBJECT
 public:
  CustomExpandableWidget(const QString& title, Rx<bool>& expanded, QWidget* parent = nullptr);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Rx<bool>& expanded_;
  QLabel* chevron_;
};

// A group's names, one per line while the group is open; a tap on a line calls `onTap`.
class CustomExpandedList : public QWidget {
  Q_OBJECT
 public:
  CustomExpandedList(Rx<bool>& expanded, const std::vector<std::string>& names,
                     std::function<void(const std::string&)> onTap, QWidget* parent = nullptr);
};

// The hub: the title bar "Reports" and the ten groups.
class Reports : public QWidget {
  Q_OBJECT
 public:
  explicit Reports(ReportsController* controller, QWidget* parent = nullptr);
  ReportsController* controller() const { return controller_; }

 private:
  ReportsController* controller_;
};

// The period of the day book; a picked range is loaded.
class DatePeriodSection : public PeriodField {
  Q_OBJECT
 public:
  explicit DatePeriodSection(ReportsController* controller, QWidget* parent = nullptr);
};

// One transaction: a header with its kind's title, date, number and amount, and, while open,
// one line per posting with the account's name, debit and credit. Tiles start open.
class CustomListItemWithData : public QWidget {
  Q_OBJECT
 public:
  CustomListItemWithData(std::vector<double> debits, const std::string& date, std::vector<double> credits,
                         std::vector<std::string> accountNames, const std::string& moduleType,
                         const std::string& txnAmount = {}, const std::string& txnNumber = {},
                         QWidget* parent = nullptr, bool expanded = true);
  QString title() const { return title_; }
  bool expanded() const { return expanded_; }
  void toggle();
  // The text a posting's amount shows: "-" for zero.
  static QString amountCell(double amount);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString title_;
  bool expanded_ = true;
  QWidget* header_;
  QWidget* body_;
  QLabel* arrow_;
  QVariantAnimation* animation_;
};

// The day book's documents as its list's model: as many rows as the controller's last load
// counted, the first page from that load and the others read a page at a time as they come into
// view; only a few pages are kept in hand, however far the list is scrolled.
class DayBookRowsModel : public FetchedRowsModel<CustomRow> {
 public:
  static constexpr std::size_t kPagesKept = 10;
  explicit DayBookRowsModel(ReportsController* controller, QObject* parent = nullptr);
  // Takes the controller's last load: its count and first page.
  void showLoad();
  // A document's postings: its own once read; until then as many as a document of the first page
  // has on average.
  int postings(int row) const;

 private:
  ReportsController* controller_;
  int guess_ = 0;
};

// The day book screen: title "Day Book" with share and download, the period, the column header
// and the tiles ("No Data Found" while there are none). The tiles are a card list over the
// day book's rows ("dayBookList"): a tile is made only while its row is drawn, its height follows
// from its postings, and rows are read as they come into view; a click on a tile's header closes
// or opens it (all open again when the rows are read anew).
class PurchaseRegister : public QWidget {
  Q_OBJECT
 public:
  explicit PurchaseRegister(ReportsController* controller, QWidget* parent = nullptr);
  ReportsController* controller() const { return controller_; }
  CardGridView* list() const { return list_; }
  bool expanded(int row) const { return !closed_.count(row); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showRows();
  void clicked(int row);
  // Opens a closed tile and closes an open one.
  void toggle(int row);
  ReportsController* controller_;
  DayBookRowsModel* rows_;
  CardGridView* list_;
  QStackedWidget* area_;
  std::set<int> closed_;  // the rows whose tiles are closed
  QPoint released_;       // where the last click on the list ended, in its viewport
};

// Adds "/reports" (the hub; with a ReportType argument, that statement's screen) and
// "/reports/purchase-register" (the day book).
void registerReportRoutes(RouteTable& table);

}  // namespace kv::app::reports
