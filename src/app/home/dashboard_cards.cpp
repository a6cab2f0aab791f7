/*
 * Draws the figures and charts of the dashboard from the models it is handed, and reads no ledger
 * itself. Free functions turn a card kind and the home model into a title, icon, value, note and
 * loading flag, which CustomCard then displays, shrinking the figure to its width. The two chart
 * widgets build their fixed parts in the constructor and take data through setData, keeping a copy
 * of it so that a click or a long press can be turned back into an account or a month by its
 * index. Both place their tips by mapping chart values to view positions.
 */
#include "home/dashboard_cards.h"

#include <algorithm>
#include <cmath>

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedBarSeries>
#include <QStackedLayout>
#include <QTimer>
#include <QValueAxis>
#include <QVBoxLayout>

#include "shell/amounts.h"
#include "db/value.h"
#include "shell/formats.h"
#include "shell/navigator.h"
#include "platform/clock.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "shell/theme.h"
#include "widgets/flow_layout.h"

// Stands outside the namespaces because Q_INIT_RESOURCE declares the resource's init function
// where it is used, and inside a namespace that declaration would name a function that does not
// exist.
static void initHomeQrc() { Q_INIT_RESOURCE(home); }

namespace kv::app::home {

namespace {

constexpr unsigned kBarGreen = 0xFF8FD78A;
constexpr unsigned kTipRed = 0xFFF8A9A9;

// The pixmap is rendered for the label's device pixel ratio, so the icon stays sharp on a scaled
// display while the label keeps its logical size.
QLabel* iconLabel(const QString& asset, int size, unsigned color, QWidget* parent = nullptr) {
  auto* l = new QLabel(parent);
  l->setFixedSize(size, size);
  l->setPixmap(svgPixmap(asset, QSize(size, size), argb(color), l->devicePixelRatioF()));
  l->setStyleSheet(QStringLiteral("background: transparent;"));
  return l;
}

// The view takes ownership of the chart, so callers keep a plain pointer to the chart and must not
// delete it.
QChartView* makeChartView(QChart* chart, QWidget* parent) {
  chart->legend()->hide();
  chart->setBackgroundVisible(false);
  chart->setMargins(QMargins(4, 4, 4, 4));
  chart->setAnimationOptions(QChart::NoAnimation);
  auto* view = new QChartView(chart, parent);
  view->setRenderHint(QPainter::Antialiasing);
  view->setStyleSheet(QStringLiteral("background: transparent;"));
  // A chart takes no keys (its tips answer the pointer): it is no stop for Tab, where it wore no
  // ring and seemed to swallow the keyboard.
  view->setFocusPolicy(Qt::NoFocus);
  return view;
}

QFont axisFont() { return appFont(10, QFont::DemiBold); }

// The refresh is in the callback given to push rather than after the call, so it does not run
// while the form is only being opened. The bloc is looked up when the callback runs, as it may be
// null by then.
void refreshAfter(QWidget* from, const char* route) {
  Navigator* navigator = Navigator::of(from);
  if (!navigator) return;
  navigator->push(QString::fromLatin1(route), {}, [](const QVariant&) {
    if (DashBoardBloc* bloc = appDashBoardBloc()) refreshDashBoard(*bloc);
  });
}

}  // namespace

QPushButton* addButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(svgIcon(iconPath(QStringLiteral("add")), QSize(16, 16), Qt::white), text, parent);
  button->setCursor(Qt::PointingHandCursor);
  button->setFont(appFont(13, QFont::DemiBold));
  button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px; "
                                       "padding: 8px 16px; }")
                            .arg(cssColor(AppColors::accentBlue)));
  return button;
}

// The static initialiser runs once however often this is called, so anything that needs the icons
// can call it first at almost no cost.
void initHomeResources() {
  static const bool done = [] {
    initHomeQrc();
    return true;
  }();
  (void)done;
}

// Registers the resources before giving out a path, so an icon can be asked for before any
// dashboard widget exists.
QString homeIcon(const QString& name) {
  initHomeResources();
  return QStringLiteral(":/home/icons/%1.svg").arg(name);
}

QString cardValueText(double figure) {
  // Whole rupees (halves away from zero), grouped, a minus before the sign.
  return wholeRupees(figure);
}

// The financial year starts in April: in March 2025 the first year is 2024 and the text "2024-25",
// while from April 2025 it is "2025-26".
QString getYearRange() {
  const platform::LocalDateTime now = platform::toLocalDateTime(platform::nowMillis());
  const int first = now.month <= 3 ? now.year - 1 : now.year;
  return QStringLiteral("%1-%2").arg(first).arg((first + 1) % 100);
}

// The power of ten with as many digits as the rounded figure: 45230 has five digits, so the step
// is 10000. Zero still counts as one digit and gives 1, so the step is never 0 and the label loop
// in SalesPurchaseChart::setData can advance.
double axisStep(double largest) {
  const QString digits = QString::number(std::abs(std::round(largest)), 'f', 0);
  return std::pow(10.0, static_cast<double>(digits.size() - 1));
}

namespace {

// The value axis of the cash and bank columns: from the lowest balance (or 0) to the highest (or
// 0), widened to whole steps of 1, 2 or 5 times a power of ten, the smallest step that needs at
// most twelve of them; -6..6 in steps of 1 while there is no balance to show.
void setBalanceRange(QValueAxis* axis, double lowest, double highest) {
  constexpr int kMostSteps = 12;
  // A narrow range keeps a wide step, and a wide one waits for its step: the axis lays out its
  // ticks at each change, and a million of them would hold the window up.
  const auto apply = [axis](double min, double max, double step) {
    // Going from -6..6 by 1 to 0..1000000 by 100000, the new step is set before the range. Going
    // back, the range narrows first under the old step, and the last line then brings the step
    // down to 1.
    if (step >= axis->tickInterval()) axis->setTickInterval(step);
    axis->setRange(min, max);
    axis->setTickInterval(step);
  };
  // The check for finite figures also protects the search below, which would never find a step for
  // an infinite balance and would not end.
  if ((lowest == 0 && highest == 0) || !std::isfinite(lowest) || !std::isfinite(highest)) {
    apply(-6, 6, 1);
    return;
  }
  double step = 1;
  for (double power = 1;; power *= 10) {
    bool found = false;
    for (const double mantissa : {1.0, 2.0, 5.0}) {
      step = mantissa * power;
      // Both ends are rounded outwards before counting. For -2300 to 18400, a step of 1000 needs
      // 19 + 3 = 22 and is passed over; 2000 needs 10 + 2 = 12 and is taken, giving the range
      // -4000..20000.
      if (std::ceil(highest / step) - std::floor(lowest / step) <= kMostSteps) {
        found = true;
        break;
      }
    }
    if (found) break;
  }
  // Both ends are multiples of the step, so with the ticks anchored at 0 a tick falls on each end
  // and on 0.
  apply(std::floor(lowest / step) * step, std::ceil(highest / step) * step, step);
}

}  // namespace

// `largest` chooses the unit table, so the labels of one axis agree, and `value` chooses the unit
// within it. 250000 on an axis reaching 500000 reads "2.5L"; 50000 on one reaching 100000 reads
// "50K", as the Indian units start above that. "T" is a thousand in the Indian table and 1e12 in
// the western one. The units must stay in falling order, since the first that fits is used.
QString compactAmount(double value, double largest) {
  struct Unit {
    double size;
    const char* suffix;
  };
  static const Unit indian[] = {{1e7, "Cr"}, {1e5, "L"}, {1e3, "T"}};
  static const Unit western[] = {{1e12, "T"}, {1e9, "B"}, {1e6, "M"}, {1e3, "K"}};
  auto shortText = [](double v) {
    // Three significant digits, but the 'g' format turns to an exponent from 1000 up. 1234 crore
    // would read "1.23e+03", so such a text is replaced by the plain whole number, "1234".
    QString t = QString::number(v, 'g', 3);
    return t.contains(QLatin1Char('e')) ? QString::number(v, 'f', 0) : t;
  };
  const bool lakhs = largest > 100000;
  const Unit* begin = lakhs ? std::begin(indian) : std::begin(western);
  const Unit* end = lakhs ? std::end(indian) : std::end(western);
  for (const Unit* u = begin; u != end; ++u)
    if (std::abs(value) >= u->size) return shortText(value / u->size) + QLatin1String(u->suffix);
  return shortText(value);
}

CardLook cardLook(Card card) {
  switch (card) {
    case Card::totalSales:
      // This financial year's, as on now, net of returns (dashboard_queries.h): the title says so.
      return {QStringLiteral("Sales This FY"), homeIcon(QStringLiteral("bag"))};
    case Card::totalPurchases:
      return {QStringLiteral("Purchases This FY"), homeIcon(QStringLiteral("purchase_b"))};
    case Card::cashBank:
      return {QStringLiteral("Cash & Bank"), homeIcon(QStringLiteral("bank"))};
    case Card::totalCreditors:
      return {QStringLiteral("Total Creditors"), homeIcon(QStringLiteral("card_receive"))};
    case Card::totalDebtors:
      return {QStringLiteral("Total Debtors"), homeIcon(QStringLiteral("card_send"))};
    case Card::totalItems:
      return {QStringLiteral("Total Items"), homeIcon(QStringLiteral("box"))};
    case Card::stockValuation:
      return {QStringLiteral("Stock Valuation"), homeIcon(QStringLiteral("wallet"))};
  }
  // Reached only by a value outside the listed cases. With no default label, the compiler can warn
  // when a new Card is left out of the switch; cardValue and cardLoading are built the same way.
  return {};
}

QString cardValue(Card card, const HomePageModel& m) {
  switch (card) {
    case Card::totalSales:
      return cardValueText(m.totalSales);
    case Card::totalPurchases:
      return cardValueText(m.totalPurchases);
    case Card::cashBank:
      return cardValueText(m.cashBankTotal);
    case Card::totalCreditors:
      return cardValueText(m.totalCreditors);
    case Card::totalDebtors:
      return cardValueText(m.totalDebtors);
    case Card::totalItems:
      // A count, not money, so it is grouped without passing through the rupee text.
      return indianGrouping(QString::number(m.totalItems));
    case Card::stockValuation:
      return cardValueText(m.stockValue);
  }
  return {};
}

QString cardNote(Card card, const HomePageModel& m) {
  // The texts are compared, not the numbers, so an amount too small to read differently from zero
  // on the card brings up no note.
  if (card == Card::stockValuation && cardValueText(m.stockBelowZero) != cardValueText(0))
    return QStringLiteral("Stock below zero ") + cardValueText(m.stockBelowZero);
  return {};
}

bool cardLoading(Card card, const LoadingHomePageModel& l) {
  switch (card) {
    case Card::totalSales:
      return l.salesLoading;
    case Card::totalPurchases:
      return l.purchasesLoading;
    case Card::cashBank:
      return l.cashBankLoading;
    case Card::totalCreditors:
      return l.creditorsLoading;
    case Card::totalDebtors:
      return l.debtorsLoading;
    // One step, FetchStocks, fills both the item count and the stock value, so the two cards share
    // its flag.
    case Card::totalItems:
    case Card::stockValuation:
      return l.stocksLoading;
  }
  return false;
}

// ---- CustomCard ----

namespace {
// A card's figure: as large as the card allows, from 18 points down to 12, and only then cut with
// "…" (the whole figure in its tooltip). It fits itself again whenever the card's width changes.
class FigureLabel : public QLabel {
 public:
  explicit FigureLabel(QWidget* parent) : QLabel(parent) {
    setMinimumWidth(10);
    // The ignored width policy keeps the text from asking for room: the layout decides the width
    // and fit() adapts the figure to it, so a long figure cannot push the card wider.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFont(appFont(kLargest, QFont::Bold));
    setTextColor(this, AppColors::textColor);
  }
  void setFigure(const QString& figure) {
    figure_ = figure;
    // The whole figure is kept as a property because text() may hold a cut version;
    // CustomCard::value() reads it back from here.
    setProperty("fullText", figure);
    setToolTip(figure);
    fit();
  }
  // The height is that of the largest font whatever size is in use, so a card does not change
  // height when its figure shrinks.
  QSize sizeHint() const override { return {10, QFontMetrics(appFont(kLargest, QFont::Bold)).height()}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    fit();
  }

 private:
  void fit() {
    const int room = width();
    // Tries one point less at a time until the figure fits or the smallest size is reached; a
    // figure that still does not fit is cut by the eliding below.
    int size = kLargest;
    while (size > kSmallest && QFontMetrics(appFont(size, QFont::Bold)).horizontalAdvance(figure_) > room) --size;
    const QFont font = appFont(size, QFont::Bold);
    // The font is set only when it differs, which spares a needless layout pass on each resize.
    if (this->font() != font) setFont(font);
    setText(QFontMetrics(font).elidedText(figure_, Qt::ElideRight, std::max(room, 1)));
  }
  static constexpr int kLargest = 18;
  static constexpr int kSmallest = 12;
  QString figure_;
};
}  // namespace

CustomCard::CustomCard(const QString& iconAsset, const QString& title, const QString& value, QWidget* parent)
    : QFrame(parent) {
  setObjectName(QStringLiteral("customCard"));
  setRole(this, StyleRole::card);
  setMinimumWidth(100);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 12, 14, 12);
  column->setSpacing(8);
  auto* row = new QHBoxLayout;
  row->setSpacing(isDesktop(AppService::deviceScreenType()) ? 10 : static_cast<int>(11.16 * SizeConfig::widthMultiplier));
  // 25 pixels at a multiplier of 1, held within 20 to 32 so that the icon neither vanishes on a
  // small screen nor crowds the title on a large one.
  const int iconSize = std::clamp(static_cast<int>(25 * SizeConfig::heightMultiplier), 20, 32);
  row->addWidget(iconLabel(iconAsset, iconSize, AppColors::accentBlue, this), 0, Qt::AlignTop);
  // A title too long for a narrow card takes a second line instead of being cut ("Total Purch").
  title_ = textLabel(title, 12, QFont::DemiBold, AppColors::grey300, this);
  title_->setObjectName(QStringLiteral("cardTitle"));
  title_->setWordWrap(true);
  // Room for two lines is reserved even for a short title, so cards side by side have their
  // figures at the same height.
  title_->setMinimumHeight(2 * title_->fontMetrics().lineSpacing());
  title_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  row->addWidget(title_, 1);
  column->addLayout(row);
  auto* figure = new FigureLabel(this);
  figure->setObjectName(QStringLiteral("cardValue"));
  value_ = figure;
  column->addWidget(value_);
  note_ = textLabel(QString(), 11, QFont::DemiBold, AppColors::errorRed, this);
  note_->setObjectName(QStringLiteral("cardNote"));
  note_->setWordWrap(true);
  // A hidden label takes no room in the layout, so a card without a note is no taller for it.
  note_->hide();
  column->addWidget(note_);
  setValue(value);
}

void CustomCard::setNote(const QString& note) {
  note_->setText(note);
  note_->setToolTip(note);
  note_->setVisible(!note.isEmpty());
}

QString CustomCard::note() const { return note_->text(); }

// The cast is valid only because the constructor puts a FigureLabel in value_; a label of another
// class there would make this undefined behaviour.
void CustomCard::setValue(const QString& value) { static_cast<FigureLabel*>(value_)->setFigure(value); }

QString CustomCard::value() const { return value_->property("fullText").toString(); }
QString CustomCard::title() const { return title_->text(); }

// ---- ChartTip ----

ChartTip::ChartTip(QWidget* parent) : QLabel(parent) {
  setObjectName(QStringLiteral("chartTip"));
  setFont(appFont(12, QFont::DemiBold));
  // The tip lies over the chart, so it lets the pointer through; otherwise it would swallow clicks
  // on the columns or area beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  hide();
}

void ChartTip::showAt(const QPoint& position, const QString& text, unsigned borderColor) {
  setText(text);
  setStyleSheet(QStringLiteral("#chartTip { background: white; color: %1; border: 1px solid %2; border-radius: 6px; "
                               "padding: 6px 8px; }")
                    .arg(cssColor(AppColors::textColor), cssColor(borderColor)));
  // The size has to be settled after the text and style are set and before the position is worked
  // out, which uses width() and height().
  adjustSize();
  QWidget* host = parentWidget();
  // Centred on the point, then kept inside the parent: with a parent 300 wide and a tip 80 wide, a
  // point at 290 asks for 250 and gets 220. The max with 0 keeps the upper bound from falling
  // below the lower one, which std::clamp requires, when the tip is larger than its parent.
  const int x = std::clamp(position.x() - width() / 2, 0, std::max(0, host->width() - width()));
  const int y = std::clamp(position.y() - height() - 8, 0, std::max(0, host->height() - height()));
  move(x, y);
  raise();
  show();
  // Comparing the text keeps the timer of an earlier tip from hiding a later one that says
  // something else. The timer is bound to this label, so it does nothing once the label is gone.
  QTimer::singleShot(3000, this, [this, text] {
    if (this->text() == text) hide();
  });
}

// ---- CashBankBarChart ----

CashBankBarChart::CashBankBarChart(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("cashBankBarChart"));
  stack_ = new QStackedLayout(this);
  chart_ = new QChart;
  view_ = makeChartView(chart_, this);
  // Thirteen labels down the value axis: below this height Qt elides them to "...".
  view_->setMinimumHeight(300);
  stack_->addWidget(view_);

  empty_ = new QFrame(this);
  empty_->setObjectName(QStringLiteral("cashBankEmpty"));
  setRole(empty_, StyleRole::card, QStringLiteral("border-color: %1;").arg(cssColor(AppColors::accentBlue)));
  auto* column = new QVBoxLayout(empty_);
  column->setContentsMargins(16, 20, 16, 20);
  column->setSpacing(12);
  column->addWidget(iconLabel(homeIcon(QStringLiteral("bank")), 48, AppColors::accentBlue, empty_), 0, Qt::AlignHCenter);
  auto* text = textLabel(QStringLiteral("No Accounts added yet\nAdd your first account"), AppText::label.sized(13), empty_);
  text->setAlignment(Qt::AlignCenter);
  text->setObjectName(QStringLiteral("cashBankEmptyText"));
  emptyText_ = text;
  column->addWidget(text);
  // The three buttons in a row, in two where a phone's width does not hold them.
  emptyButtons_ = new QWidget(empty_);
  auto* buttons = new FlowLayout(emptyButtons_, 8, 8, Qt::AlignHCenter);
  struct Entry {
    const char* label;
    const char* route;
  };
  for (const Entry& e : {Entry{"Cash in Hand", routes::cashForm}, Entry{"Bank A/C", routes::bankForm},
                         Entry{"Liability", routes::liabilityForm}}) {
    auto* button = addButton(QString::fromLatin1(e.label), emptyButtons_);
    button->setObjectName(QStringLiteral("addAccountButton"));
    // The click handler keeps the pointer alone, not a copy of the text, so the route string must
    // outlive the button.
    const char* route = e.route;
    connect(button, &QPushButton::clicked, this, [this, route] { refreshAfter(this, route); });
    buttons->addWidget(button);
  }
  column->addWidget(emptyButtons_);
  stack_->addWidget(empty_);

  tip_ = new ChartTip(view_);

  positive_ = new QBarSet(QStringLiteral("positive"));
  negative_ = new QBarSet(QStringLiteral("negative"));
  positive_->setColor(argb(kBarGreen));
  positive_->setBorderColor(argb(kBarGreen));
  negative_->setColor(argb(AppColors::errorRed));
  negative_->setBorderColor(argb(AppColors::errorRed));
  // Stacking lets the two sets share one column per account. As one of the pair is 0 for each
  // account, the column appears wholly in green or wholly in red.
  auto* series = new QStackedBarSeries;
  series->append(positive_);
  series->append(negative_);
  series->setBarWidth(0.5);
  chart_->addSeries(series);
  categories_ = new QBarCategoryAxis;
  categories_->setLabelsFont(axisFont());
  categories_->setGridLineVisible(false);
  auto* y = amounts_ = new QValueAxis;
  y->setTickType(QValueAxis::TicksDynamic);
  y->setTickAnchor(0);
  setBalanceRange(y, 0, 0);
  y->setLabelFormat(QStringLiteral("%.0f"));
  y->setLabelsFont(appFont(8, QFont::DemiBold));
  y->setTitleText(QStringLiteral("Amount(INR)"));
  y->setTitleFont(axisFont());
  chart_->addAxis(categories_, Qt::AlignBottom);
  chart_->addAxis(y, Qt::AlignLeft);
  // A series can be attached only to an axis already added to the same chart, so the addSeries and
  // addAxis calls must come first.
  series->attachAxis(categories_);
  series->attachAxis(y);
  // The line across at 0.
  zero_ = new QLineSeries;
  zero_->setPen(QPen(Qt::black, 1));
  chart_->addSeries(zero_);
  // The zero line is placed by numbers and the columns by names, so the line has a hidden numeric
  // axis of its own, which setData keeps in step with the columns.
  zeroAxis_ = new QValueAxis;
  zeroAxis_->setVisible(false);
  chart_->addAxis(zeroAxis_, Qt::AlignTop);
  zero_->attachAxis(zeroAxis_);
  zero_->attachAxis(y);
  connect(series, &QStackedBarSeries::clicked, this, [this](int index, QBarSet*) { showTip(index); });
}

bool CashBankBarChart::chartShown() const { return stack_->currentWidget() == view_; }

void CashBankBarChart::setData(const std::vector<BarChartData>& accounts, bool isLoading, bool failed) {
  accounts_ = accounts;
  // While loading, the chart stays up even with no accounts, so "No Accounts added yet" is not
  // claimed before the read has finished. Accounts kept from an earlier read also keep the chart
  // up after a failure.
  stack_->setCurrentWidget(isLoading || !accounts.empty() ? static_cast<QWidget*>(view_) : empty_);
  // An account list that could not be read is no empty book.
  emptyText_->setText(failed ? QStringLiteral("The accounts could not be read\nTry again later")
                             : QStringLiteral("No Accounts added yet\nAdd your first account"));
  emptyButtons_->setVisible(!failed);
  // The series and axes stay; only their values change.
  positive_->remove(0, positive_->count());
  negative_->remove(0, negative_->count());
  QStringList names;
  // Starting both from 0 keeps the zero line in the range even when the balances are all of one
  // sign.
  double lowest = 0, highest = 0;
  for (const auto& a : accounts) {
    // Both sets get an entry for each account, so a clicked index matches accounts_. Balances of
    // 500 and -200 give 500, 0 in the first set and 0, -200 in the second.
    positive_->append(a.balance >= 0 ? a.balance : 0);
    negative_->append(a.balance < 0 ? a.balance : 0);
    names << QString::fromStdString(a.name);
    lowest = std::min(lowest, a.balance);
    highest = std::max(highest, a.balance);
  }
  setBalanceRange(amounts_, lowest, highest);
  categories_->clear();
  categories_->append(names);
  // Columns are centred on 0, 1, 2 and so on, with half a place to either side: three accounts
  // span -0.5..2.5. No accounts counts as one, so the axis never gets an empty range.
  const double right = std::max<double>(accounts.size(), 1) - 0.5;
  zero_->replace({QPointF(-0.5, 0), QPointF(right, 0)});
  zeroAxis_->setRange(-0.5, right);
}

void CashBankBarChart::showTip(int index) {
  if (index < 0 || index >= static_cast<int>(accounts_.size())) return;
  const BarChartData& a = accounts_[static_cast<size_t>(index)];
  // The first series is the columns, as the constructor adds them before the zero line. The point
  // is the free end of the column, which for a negative balance is its bottom.
  const QPointF top = chart_->mapToPosition(QPointF(index, a.balance), chart_->series().first());
  tip_->showAt(view_->mapFromScene(top),
               QString::fromStdString(a.name) + QStringLiteral("\nAmount : ") + rupees(a.balance),
               a.balance >= 0 ? kBarGreen : AppColors::errorRed);
}

// ---- SalesPurchaseChart ----

SalesPurchaseChart::SalesPurchaseChart(bool isSales, QWidget* parent) : QWidget(parent), isSales_(isSales) {
  setObjectName(isSales ? QStringLiteral("salesChart") : QStringLiteral("purchaseChart"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* row = new QHBoxLayout;
  heading_ = textLabel({}, AppText::link, this);
  row->addWidget(heading_, 1);
  for (const char* icon : {"share", "download"}) {
    auto* box = new QLabel(this);
    box->setFixedSize(28, 28);
    box->setAlignment(Qt::AlignCenter);
    setRole(box, StyleRole::card, QStringLiteral("border-radius: 6px;"));
    box->setPixmap(svgPixmap(homeIcon(QString::fromLatin1(icon)), QSize(14, 14), argb(AppColors::textColor),
                             box->devicePixelRatioF()));
    row->addWidget(box);
  }
  column->addLayout(row);
  chart_ = new QChart;
  view_ = makeChartView(chart_, this);
  view_->setMinimumHeight(240);
  // A graphics view gets its mouse events on its viewport, so the filter sits there and not on the
  // view.
  view_->viewport()->installEventFilter(this);
  column->addWidget(view_);
  tip_ = new ChartTip(view_);
  trackball_ = new QLabel(view_);
  trackball_->setObjectName(QStringLiteral("trackball"));
  trackball_->setAttribute(Qt::WA_TransparentForMouseEvents);
  trackball_->hide();
  hold_ = new QTimer(this);
  hold_->setSingleShot(true);
  // Reads pressedAt_ when the time is up, and moves keep that current, so the trackball opens
  // where the pointer is by then.
  connect(hold_, &QTimer::timeout, this, [this] { showTrackball(pressedAt_); });
  hide();
}

QString SalesPurchaseChart::heading() const { return heading_->text(); }

void SalesPurchaseChart::setData(const std::vector<SalesPurchaseChartData>& months, bool isLoading) {
  // Set on each call, ahead of the early return, because the year range comes from the clock and
  // can change while the months do not.
  heading_->setText(QStringLiteral("Monthly ") + (isSales_ ? QStringLiteral("Sales") : QStringLiteral("Purchase")) +
                    QStringLiteral(" Trends(") + getYearRange() + QStringLiteral(")"));
  // One month makes no line, so the whole widget is hidden below two.
  setVisible(!isLoading && months.size() >= 2);
  // Most states of the dashboard leave the series as it was: the chart is drawn anew only when
  // the months change.
  if (months == months_ && !chart_->series().isEmpty()) return;
  months_ = months;
  chart_->removeAllSeries();
  // removeAxis hands the axis back to the caller, so it must be deleted here or each redraw would
  // leak a pair.
  for (QAbstractAxis* axis : chart_->axes()) {
    chart_->removeAxis(axis);
    delete axis;
  }
  if (months.size() < 2) return;
  double largest = 0;
  for (const auto& m : months) largest = std::max(largest, m.amount);
  const double step = axisStep(largest);

  auto* upper = new QLineSeries;
  // The x value is the month's index in months_, which lets showTip and showTrackball turn a
  // position back into a month by rounding.
  for (size_t i = 0; i < months.size(); ++i) upper->append(static_cast<double>(i), months[i].amount);
  auto* area = new QAreaSeries(upper);
  // The area does not own its line: it goes with the area when the chart drops its series.
  upper->setParent(area);
  const QColor color = argb(isSales_ ? AppColors::successGreen : AppColors::errorRed);
  area->setPen(QPen(color, 2));
  QLinearGradient fade(0, 0, 0, 1);
  // The gradient's coordinates are fractions of the area's own box, so the fade fits at any size
  // without being set again.
  fade.setCoordinateMode(QGradient::ObjectBoundingMode);
  QColor top = color;
  top.setAlphaF(0.45);
  QColor bottom = color;
  bottom.setAlphaF(0.0);
  fade.setColorAt(0, top);
  fade.setColorAt(1, bottom);
  area->setBrush(fade);
  chart_->addSeries(area);

  auto* x = new QCategoryAxis;
  // Each label ends a category at its value and the first is at 0, so the axis must start below
  // that.
  x->setStartValue(-1);
  for (size_t i = 0; i < months.size(); ++i)
    x->append(formatDate(months[i].month, "MMM"), static_cast<double>(i));
  x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  x->setRange(-0.3, static_cast<double>(months.size() - 1) + 0.3);
  x->setLabelsFont(axisFont());
  x->setGridLineVisible(false);
  x->setLinePen(QPen(Qt::black, 1));  // the line across at 0
  auto* y = new QCategoryAxis;
  y->setStartValue(-step);
  // The thousandth of a step lets the top label in despite rounding in the repeated sums. A
  // largest month of 300000 has a step of 100000 and the labels "0", "1L", "2L" and "3L".
  for (double v = 0; v <= largest + step / 1000; v += step) y->append(compactAmount(v, largest), v);
  y->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  // When the months are all zero the step is 1, so the axis runs 0..1 instead of having no height.
  y->setRange(0, std::max(largest, step));
  y->setLabelsFont(axisFont());
  y->setTitleText(QStringLiteral("Amount(INR)"));
  y->setTitleFont(axisFont());
  chart_->addAxis(x, Qt::AlignBottom);
  chart_->addAxis(y, Qt::AlignLeft);
  area->attachAxis(x);
  area->attachAxis(y);
  // A click at x 2.4 is taken as month 2. The connection is made at each redraw because the area
  // is new; the old one ended with its area.
  connect(area, &QAreaSeries::clicked, this, [this](const QPointF& point) { showTip(static_cast<int>(std::lround(point.x()))); });
}

void SalesPurchaseChart::showTip(int index) {
  // The series can be empty while months_ is not, as one month is stored but not drawn; without
  // this check first() would run on an empty list.
  if (index < 0 || index >= static_cast<int>(months_.size()) || chart_->series().isEmpty()) return;
  const auto& m = months_[static_cast<size_t>(index)];
  const QPointF at = chart_->mapToPosition(QPointF(index, m.amount), chart_->series().first());
  tip_->showAt(view_->mapFromScene(at),
               formatDate(m.month, "MMM") + QStringLiteral("\nRevenue : ₹") + QString::fromStdString(realText(m.amount)),
               isSales_ ? kBarGreen : kTipRed);
}

bool SalesPurchaseChart::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_->viewport()) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        pressedAt_ = static_cast<QMouseEvent*>(event)->pos();
        // Starting the timer again drops any earlier wait, so the half second counts from the
        // latest press.
        hold_->start(500);  // a long press shows the trackball
        break;
      case QEvent::MouseMove:
        pressedAt_ = static_cast<QMouseEvent*>(event)->pos();
        // Before the half second is up a move only updates the position; once the trackball is
        // showing, it follows the pointer.
        if (trackball_->isVisible()) showTrackball(pressedAt_);
        break;
      case QEvent::MouseButtonRelease:
        // Stopping the timer keeps a short click from bringing up the trackball after the button
        // has been let go.
        hold_->stop();
        trackball_->hide();
        break;
      default:
        break;
    }
  }
  // The event is passed on rather than consumed, so the chart still sees the presses and the
  // area's clicks still open the tip.
  return QWidget::eventFilter(watched, event);
}

void SalesPurchaseChart::showTrackball(const QPoint& at) {
  if (months_.empty() || chart_->series().isEmpty()) return;
  QAbstractSeries* series = chart_->series().first();
  const QPointF value = chart_->mapToValue(view_->mapToScene(at), series);
  // Snaps to the nearest month and holds to the ends, so with twelve months a pointer right of the
  // plot gives 11 and one left of it gives 0.
  const int index = std::clamp(static_cast<int>(std::lround(value.x())), 0, static_cast<int>(months_.size()) - 1);
  const auto& m = months_[static_cast<size_t>(index)];
  const QPoint point = view_->mapFromScene(chart_->mapToPosition(QPointF(index, m.amount), series));
  const QRect plot = view_->mapFromScene(chart_->plotArea()).boundingRect();
  trackball_->setText(formatDate(m.month, "MMM") + QStringLiteral(" : ") + QString::fromStdString(realText(m.amount)));
  // The vertical line is the label's left border, with the text beside it. The style and text must
  // be set before sizeHint() is read, and the height of the plot area makes the border run its
  // full length.
  trackball_->setStyleSheet(QStringLiteral("background: transparent; color: %1; border: none; border-left: 2px solid %1; "
                                           "padding-left: 4px;")
                                .arg(cssColor(isSales_ ? AppColors::successGreen : AppColors::errorRed)));
  trackball_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  trackball_->setFixedSize(trackball_->sizeHint().width(), plot.height());
  trackball_->move(point.x(), plot.top());
  trackball_->raise();
  trackball_->show();
}

}  // namespace kv::app::home
