/*
 * Draws two collapsible sections over one list of setting rows. The page makes the rows once and
 * gives both sections the same shared row objects, so a value chosen in one section belongs to the
 * other as well. A choice is written into its row first, then the change callback makes both
 * sections throw away their widgets and draw them again from the rows. Programmatic choices go
 * through the list gathered by the latest drawing, so a collapsed section offers none.
 */
#include "accounts/coa_settings.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "shell/theme.h"
#include "widgets/chrome.h"
#include "widgets/drop_downs.h"

namespace kv::app::accounts {

namespace {
QStringList fourChoices() {
  return {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three"), QStringLiteral("Four")};
}

// The value stays unset, so the row shows its first choice, "One", until something is chosen.
std::shared_ptr<SettingDetail> choiceRow(const QString& title) {
  return std::make_shared<SettingDetail>(SettingDetail{title, fourChoices(), std::nullopt, std::nullopt});
}

QLabel* infoIcon(QWidget* parent) {
  auto* icon = new QLabel(parent);
  icon->setPixmap(svgPixmap(iconPath(QStringLiteral("info_outline")), QSize(16, 16), argb(AppColors::iconGrey)));
  icon->setFixedSize(16, 16);
  return icon;
}
}  // namespace

// Two rows of the same title can exist at different depths: "Good Sales" is both a top-level row
// and a child of "Nested Sales", as separate objects with separate values. That is why choose()
// needs the depth too.
SettingRows coaSettingRows() {
  SettingRows nested;
  for (const char* title : {"Good Sales", "Bad Sales", "Ok Sales", "Worst Sales"}) nested.push_back(choiceRow(title));
  return {choiceRow(QStringLiteral("Good Sales")), choiceRow(QStringLiteral("Bad Sales")),
          choiceRow(QStringLiteral("Ok Sales")),
          std::make_shared<SettingDetail>(SettingDetail{QStringLiteral("Nested Sales"), std::nullopt, std::nullopt, nested}),
          choiceRow(QStringLiteral("Worst Sales"))};
}

// ---- AllSettingsRow ----

AllSettingsRow::AllSettingsRow(const QString& title, SettingRows rows, std::function<void()> onChanged, QWidget* parent)
    : QWidget(parent), title_(title), rows_(std::move(rows)), onChanged_(std::move(onChanged)) {
  setObjectName(QStringLiteral("allSettingsRow"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* band = new QPushButton(this);
  band->setObjectName(QStringLiteral("settingsBand"));
  band->setCursor(Qt::PointingHandCursor);
  band->setFixedHeight(48);
  setRole(band, StyleRole::band);
  auto* bandRow = new QHBoxLayout(band);
  bandRow->setContentsMargins(16, 0, 16, 0);
  auto* titleLabel = new QLabel(title, band);
  setTextStyle(titleLabel, AppText::link.sized(15));
  bandRow->addWidget(titleLabel, 1);
  auto* arrow = new QLabel(band);
  arrow_ = arrow;
  bandRow->addWidget(arrow);
  connect(band, &QPushButton::clicked, this, &AllSettingsRow::toggle);
  column->addWidget(band);
  body_ = new QWidget(this);
  // refresh() casts this layout back to QVBoxLayout, so its type must not change without changing
  // the cast.
  new QVBoxLayout(body_);
  body_->layout()->setContentsMargins(0, 4, 0, 4);
  body_->layout()->setSpacing(0);
  column->addWidget(body_);
  // Comes last because refresh() uses both arrow_ and body_.
  refresh();
}

void AllSettingsRow::toggle() {
  expanded_ = !expanded_;
  refresh();
}

void AllSettingsRow::refresh() {
  static_cast<QLabel*>(arrow_)->setPixmap(
      svgPixmap(iconPath(QStringLiteral("arrow_drop_down")), QSize(24, 24), argb(AppColors::accentBlue))
          .transformed(QTransform().rotate(expanded_ ? 180 : 0)));
  auto* column = static_cast<QVBoxLayout*>(body_->layout());
  // takeAt() hands the layout item to the caller, so the item is deleted here and its widget
  // separately.
  while (QLayoutItem* item = column->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Hidden at once because deleteLater() waits for the event loop. Immediate deletion is not
      // possible: this can run from the change callback of a drop-down that sits inside the very
      // line being removed.
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  // Both lists describe only what is drawn now; without clearing them, each redraw would append
  // the rows again.
  shown_.clear();
  choosable_.clear();
  body_->setVisible(expanded_);
  if (expanded_) addRows(rows_, column, 0);
}

void AllSettingsRow::addRows(const SettingRows& rows, QVBoxLayout* column, int depth) {
  for (const auto& row : rows) {
    auto* line = new QWidget(body_);
    auto* h = new QHBoxLayout(line);
    // The indent is 16 at depth 0 and 40 at depth 1, the latter on top of the offset of the nested
    // container.
    h->setContentsMargins(16 + 24 * depth, 6, 16, 6);
    h->setSpacing(6);
    auto* title = new QLabel(row->title, line);
    setTextStyle(title, AppText::body.in(AppColors::grey300));
    h->addWidget(title);
    h->addWidget(infoIcon(line));
    h->addStretch(1);
    if (row->options) {
      const QString shown = row->value.value_or(row->options->value(0));
      // A child at depth 1 is listed with two leading spaces, for example "  Good Sales=One".
      shown_ << QString(depth * 2, QLatin1Char(' ')) + row->title + QLatin1Char('=') + shown;
      choosable_.emplace_back(row->title, depth, row);
      // The callback holds its own shared pointer to the row, so the row outlives the redraw that
      // replaces this drop-down.
      auto* drop = new CustomDropDown({.value = shown,
                                       .onChanged =
                                           [this, row](const QString& value) {
                                             row->value = value;
                                             if (onChanged_) onChanged_();
                                           },
                                       .items = *row->options},
                                      line);
      drop->setFixedWidth(160);
      h->addWidget(drop);
      column->addWidget(line);
    } else {
      column->addWidget(line);
      if (row->children) {
        // The nested rows, indented beside a thin light blue bar.
        auto* nested = new QWidget(body_);
        auto* nh = new QHBoxLayout(nested);
        nh->setContentsMargins(16 + 24 * depth + 8, 0, 0, 0);
        auto* bar = new QFrame(nested);
        bar->setFixedWidth(3);
        setRole(bar, StyleRole::band);
        nh->addWidget(bar);
        auto* inner = new QWidget(nested);
        auto* innerColumn = new QVBoxLayout(inner);
        innerColumn->setContentsMargins(0, 0, 0, 0);
        innerColumn->setSpacing(0);
        nh->addWidget(inner, 1);
        column->addWidget(nested);
        // Children go into the inner column beside the bar, but into the same shown_ and
        // choosable_ lists, right after the rows drawn before them.
        addRows(*row->children, innerColumn, depth + 1);
      }
    }
  }
}

bool AllSettingsRow::choose(const QString& rowTitle, int depth, const QString& value) {
  for (const auto& [title, level, row] : choosable_) {
    if (title != rowTitle || level != depth) continue;
    row->value = value;
    // The callback can reach refresh(), which clears choosable_ while this loop walks it, so the
    // method must return straight afterwards without touching the bound names.
    if (onChanged_) onChanged_();
    return true;
  }
  return false;
}

QStringList AllSettingsRow::shownValues() const { return shown_; }

// ---- COASettings ----

COASettings::COASettings(QWidget* parent) : QWidget(parent), rows_(coaSettingRows()) {
  setObjectName(QStringLiteral("coaSettings"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new CustomAppBar({.title = QStringLiteral("COA Settings")}, this));
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget;
  auto* v = new QVBoxLayout(content);
  v->setContentsMargins(0, 8, 0, 8);
  v->setSpacing(8);
  // The pointers are read when the callback runs, not here. Building a section draws it without
  // calling the callback, so both are set by the time a choice can be made.
  auto redraw = [this] {
    sales_->refresh();
    purchase_->refresh();
  };
  sales_ = new AllSettingsRow(QStringLiteral("Sales"), rows_, redraw, content);
  purchase_ = new AllSettingsRow(QStringLiteral("Purchase"), rows_, redraw, content);
  v->addWidget(sales_);
  v->addWidget(purchase_);
  v->addStretch(1);
  scroll->setWidget(content);
  column->addWidget(scroll, 1);
}

QWidget* COASettings::page(const QVariant&, RouteContext&) { return new COASettings; }

}  // namespace kv::app::accounts
