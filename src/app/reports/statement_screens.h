#pragma once
// The balance sheet, profit and loss and trial balance screens: a title bar with the download
// menu, the period field, the heading bar and the statement drawn from the screen's controller.
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include "reports/report_controller.h"
#include "reports/report_views.h"

class QVBoxLayout;

namespace kv::app {
class DialogOverlay;
class RouteContext;
}

namespace kv::app::reports {

// The as-on date of the balance sheet ("dd/MM/yyyy"); a tap opens the date picker at today,
// and a picked day becomes the as-on date up to its end.
class TransactionDatePickerWidget : public QFrame {
  Q_OBJECT
 public:
  explicit TransactionDatePickerWidget(CommonReportController* controller, QWidget* parent = nullptr);
  QString shownText() const { return text_->text(); }
  DialogOverlay* openPicker();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  CommonReportController* controller_;
  QLabel* text_;
};

// The period of the profit and loss account and the trial balance; a picked range becomes the
// period.
class CommonTransactionDateRangePicker : public PeriodField {
  Q_OBJECT
 public:
  explicit CommonTransactionDateRangePicker(CommonReportController* controller, QWidget* parent = nullptr);
};

// The download icon with its menu "Group Wise" and "Group with Ledger".
class DownloadReportButton : public QToolButton {
  Q_OBJECT
 public:
  DownloadReportButton(CommonReportController* controller, ReportType type, QWidget* parent = nullptr);
  // Runs the type's writer: ledger accounts with "Group with Ledger". `done` gets the written
  // file's path, empty when nothing was written.
  static void generateRoportType(CommonReportController* controller, ReportType type, const QString& choice,
                                 std::function<void(QString)> done = {});
};

// The statement tree of the controller: sections with their account types, groups and
// sub-groups (those of a zero total left out), each section's boxed total, and the net line.
class CommonReportWidget : public QWidget {
  Q_OBJECT
 public:
  CommonReportWidget(CommonReportController* controller, ReportType type, QWidget* parent = nullptr);

 private:
  void rebuild();
  QWidget* groupWidget(const ledger::AccountTypeDetail& type);
  QWidget* subGroupWidget(const ledger::GroupDetail& group);
  QWidget* netResultWidget();
  CommonReportController* controller_;
  ReportType type_;
  QVBoxLayout* column_;
};

// One statement screen; the three screens differ in their title, period field and type.
class StatementScreen : public QWidget {
  Q_OBJECT
 public:
  StatementScreen(CommonReportController* controller, ReportType type, QWidget* parent = nullptr);
  CommonReportController* controller() const { return controller_; }
  static QString title(ReportType type);

 private:
  void showBody();
  CommonReportController* controller_;
  ReportType type_;
  QVBoxLayout* layout_;
  QPointer<QWidget> body_;
};

class BalanceSheetScreen : public StatementScreen {
 public:
  explicit BalanceSheetScreen(CommonReportController* c) : StatementScreen(c, ReportType::balance_sheet) {}
};
class ProfitLossScreen : public StatementScreen {
 public:
  explicit ProfitLossScreen(CommonReportController* c) : StatementScreen(c, ReportType::profit_loss) {}
};
class TrailBalanceScreen : public StatementScreen {
 public:
  explicit TrailBalanceScreen(CommonReportController* c) : StatementScreen(c, ReportType::trail_balance) {}
};

// The page of a statement route: the screen's own controller registered on the route, started
// with the type.
QWidget* makeStatementScreen(ReportType type, RouteContext& context);

}  // namespace kv::app::reports
