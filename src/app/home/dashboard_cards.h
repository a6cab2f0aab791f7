#pragma once
// The views that turn the dashboard's figures into cards and charts: a figure card, the column
// chart of the cash, bank and liability balances, and the monthly sales or purchase trend of the
// financial year. They hold no data: the home layouts hand them the values of each state.
#include <vector>

#include <QFrame>
#include <QLabel>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "home/dashboard_bloc.h"

class QLabel;
class QPushButton;
class QStackedLayout;
class QTimer;

class QBarCategoryAxis;
class QBarSet;
class QChart;
class QLineSeries;
class QValueAxis;
class QChartView;

namespace kv::app::home {

// Registers the home screen's icons (once).
void initHomeResources();
// ":/home/icons/<name>.svg".
QString homeIcon(const QString& name);

// A card's figure: "₹" and the amount rounded to a whole number (halves away from zero), no
// grouping; a minus sign stays after the rupee sign.
QString cardValueText(double figure);
// The blue button with a plus icon of the empty states.
QPushButton* addButton(const QString& text, QWidget* parent = nullptr);

// The financial year as "2024-25" ("2008-9": the second year without a leading zero).
QString getYearRange();
// The value axis step of a trend: 10 to the power of (digits of the rounded largest amount − 1).
double axisStep(double largest);
// A compact axis label of at most three significant digits: units of the Indian system (T, L,
// Cr) when the largest amount is above 100000, else K, M, B, T.
QString compactAmount(double value, double largest);

// The figure cards the layouts choose from.
enum class Card { totalSales, totalPurchases, cashBank, totalCreditors, totalDebtors, totalItems, stockValuation };
struct CardLook {
  QString title;
  QString icon;
};
CardLook cardLook(Card card);
// The card's value text and whether it shimmers, from a state.
QString cardValue(Card card, const HomePageModel& model);
// The line under a card's value, empty when it has none: "Stock below zero -₹424" under the stock
// valuation while an item's stock is below zero.
QString cardNote(Card card, const HomePageModel& model);
bool cardLoading(Card card, const LoadingHomePageModel& loading);

// A white card with a light grey border: the icon and the title, and the value below them.
class CustomCard : public QFrame {
  Q_OBJECT
 public:
  CustomCard(const QString& iconAsset, const QString& title, const QString& value, QWidget* parent = nullptr);
  void setValue(const QString& value);
  QString value() const;
  QString title() const;
  // A line under the value (hidden while empty).
  void setNote(const QString& note);
  QString note() const;

 private:
  QLabel* title_;
  QLabel* value_;
  QLabel* note_;
};

// A short-lived tip over a chart: a white box bordered in the given colour, gone after 3 seconds.
class ChartTip : public QLabel {
  Q_OBJECT
 public:
  explicit ChartTip(QWidget* parent);
  void showAt(const QPoint& position, const QString& text, unsigned borderColor);
};

// One column per cash, bank or liability account, as high as its balance on a value axis that
// covers the balances and 0 in round steps; the empty state with the three buttons that add an
// account when there is none and nothing is loading.
class CashBankBarChart : public QWidget {
  Q_OBJECT
 public:
  explicit CashBankBarChart(QWidget* parent = nullptr);
  // `failed`: the accounts could not be read; the card says so instead of "No Accounts added yet".
  void setData(const std::vector<BarChartData>& accounts, bool isLoading, bool failed = false);
  bool chartShown() const;
  // The tip of a column (what a tap on it shows).
  void showTip(int index);
  ChartTip* tip() const { return tip_; }
  QChart* chart() const { return chart_; }

 private:
  QStackedLayout* stack_;
  QChartView* view_;
  QChart* chart_;
  QWidget* empty_;
  QLabel* emptyText_ = nullptr;
  QWidget* emptyButtons_ = nullptr;
  ChartTip* tip_;
  QBarSet* positive_;
  QBarSet* negative_;
  QBarCategoryAxis* categories_;
  QValueAxis* amounts_;
  QLineSeries* zero_;
  QValueAxis* zeroAxis_;
  std::vector<BarChartData> accounts_;
};

// The monthly trend: the heading "Monthly Sales Trends(2024-25)" (or "Purchase") with the area
// chart; shown only once loaded with at least two months.
class SalesPurchaseChart : public QWidget {
  Q_OBJECT
 public:
  explicit SalesPurchaseChart(bool isSales, QWidget* parent = nullptr);
  void setData(const std::vector<SalesPurchaseChartData>& months, bool isLoading);
  QString heading() const;
  QChart* chart() const { return chart_; }
  // The tip of a month (what a tap on its point shows).
  void showTip(int index);
  ChartTip* tip() const { return tip_; }

  static QString getYearRange() { return home::getYearRange(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showTrackball(const QPoint& at);
  bool isSales_;
  QLabel* heading_;
  QChartView* view_;
  QChart* chart_;
  ChartTip* tip_;
  QLabel* trackball_;
  QTimer* hold_;
  QPoint pressedAt_;
  std::vector<SalesPurchaseChartData> months_;
};

}  // namespace kv::app::home
