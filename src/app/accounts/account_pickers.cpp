/*
 * Builds two searchable pick lists, one of account types and one of account groups, and hands the
 * tapped entry to a callback. The free functions narrow the sections to a search text, and the
 * frame turns the result into captions and rows. The search bar's callback runs refill(), which
 * filters the full stored lists afresh, so entries hidden by one text can return with the next.
 * Each refill must start with clearList() and end with finishList(), because the current row is an
 * index into the rows laid out between them. The list layout is the only record of what is shown:
 * the keys, tapRow() and shownTexts() all read it.
 */
#include "accounts/account_pickers.h"

#include <algorithm>

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "shell/theme.h"
#include "widgets/chrome.h"
#include "widgets/input_fields.h"

namespace kv::app::accounts {

namespace {
// Returns a reference, so a group without a name needs an empty string that outlives the call; the
// static supplies it.
const std::string& nameOf(const db::Chart_of_accounts_group& g) {
  static const std::string none;
  return g.name ? *g.name : none;
}

// A tappable row of a picker.
class PickerRow : public QLabel {
 public:
  PickerRow(const QString& text, std::function<void()> onTap, QWidget* parent) : QLabel(text, parent), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
  }
  // The one way to choose a row: the mouse, the Enter key and tapRow() all end here.
  void tap() {
    if (onTap_) onTap_();
  }

 protected:
  // Only a release inside the row counts, so a press can be dropped by dragging off the row before
  // letting go.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (rect().contains(event->position().toPoint())) tap();
  }

 private:
  std::function<void()> onTap_;
};
}  // namespace

// A match on a type name goes before one on the section name. With a section "Assets" holding Cash
// and Bank, "ban" leaves Bank alone, while "asse" matches neither type and keeps the section with
// both. Section order and type order stay as given.
std::vector<SearchAccountType> filterTypeSections(const std::vector<SearchAccountType>& types, const std::string& text) {
  std::vector<SearchAccountType> shown;
  for (const auto& section : types) {
    SearchAccountType matching{section.masterName, {}};
    for (const auto& t : section.types)
      if (containsIgnoringCase(t.name.value_or(""), text)) matching.types.push_back(t);
    if (!matching.types.empty())
      shown.push_back(std::move(matching));
    else if (containsIgnoringCase(section.masterName, text))
      shown.push_back(section);
  }
  return shown;
}

// Because sameUuid() needs both values, a group without a parent is not taken for a child of a
// group without a uuid. Only direct children are found, not their children.
std::vector<db::Chart_of_accounts_group> subGroupsOf(const db::Chart_of_accounts_group& group,
                                                     const std::vector<db::Chart_of_accounts_group>& list) {
  std::vector<db::Chart_of_accounts_group> children;
  for (const auto& s : list)
    if (sameUuid(s.parent_group_uuid, group.uuid)) children.push_back(s);
  return children;
}

// Tries three matches per section, in order: group names, then sub-group names if they are shown,
// then the type name. The type name is reached only when no group matches and, with sub-groups
// shown, no sub-group matches either.
GroupPickerView filterGroupSections(const std::vector<SearchAccountGroup>& groups,
                                    const std::vector<db::Chart_of_accounts_group>& subGroups, bool showSubGroups,
                                    const std::string& text) {
  // Starts with all sub-groups; they stay unfiltered unless some section has no group whose own
  // name matches.
  GroupPickerView view{{}, subGroups};
  for (const auto& section : groups) {
    SearchAccountGroup matching{section.typeName, {}};
    for (const auto& g : section.groups)
      if (containsIgnoringCase(nameOf(g), text)) matching.groups.push_back(g);
    if (!matching.groups.empty()) {
      view.sections.push_back(std::move(matching));
      continue;
    }
    if (showSubGroups) {
      // The sub-groups laid out under every shown section are those the text matches.
      std::vector<db::Chart_of_accounts_group> narrowed;
      // Narrowing the already narrowed list with the same text changes nothing, so doing this
      // again for a later section is harmless. The result belongs to the whole view, including
      // sections added earlier.
      for (const auto& s : view.subGroups)
        if (containsIgnoringCase(nameOf(s), text)) narrowed.push_back(s);
      view.subGroups = std::move(narrowed);
      if (!view.subGroups.empty()) {
        // Keeps a parent for the sake of its children. If Petty is a sub-group of Bank, the text
        // "pet" misses Bank but leaves Petty, so Bank is shown with Petty under it.
        for (const auto& g : section.groups)
          if (!subGroupsOf(g, view.subGroups).empty()) matching.groups.push_back(g);
        if (!matching.groups.empty()) view.sections.push_back(std::move(matching));
        continue;
      }
    }
    if (containsIgnoringCase(section.typeName, text)) view.sections.push_back(section);
  }
  return view;
}

// ---- PickerFrame ----

PickerFrame::PickerFrame(const QString& title, const QString& searchHint, QWidget* parent)
    : QWidget(parent), search_(new QLineEdit) {
  setObjectName(QStringLiteral("pickerFrame"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 12);
  column->setSpacing(8);
  auto* header = new QLabel(title, this);
  header->setObjectName(QStringLiteral("pickerTitle"));
  header->setFont(appFont(16, QFont::DemiBold));
  header->setContentsMargins(16, 14, 16, 14);
  setRole(header, StyleRole::band,
          QStringLiteral("color: %1; border-top-left-radius: 8px; border-top-right-radius: 8px;").arg(cssColor(AppColors::titleColor)));
  column->addWidget(header);
  auto* searchRow = new QWidget(this);
  auto* searchLayout = new QVBoxLayout(searchRow);
  searchLayout->setContentsMargins(16, 0, 16, 0);
  // The callback calls the pure virtual refill(), so the first fill is left to the derived
  // constructors; at this point their part of the object does not exist yet.
  searchLayout->addWidget(new SearchBar([this](const QString&) { refill(); }, AppColors::hintGrey, searchHint, search_));
  // Lets eventFilter() see the field's key presses before the field does.
  search_->installEventFilter(this);
  column->addWidget(searchRow);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_ = new QWidget;
  list_->setObjectName(QStringLiteral("pickerList"));
  rows_ = new QVBoxLayout(list_);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(0);
  // The scroll area takes ownership of list_ here; rows_ is already its layout, so rows added
  // later resize the scrolled content.
  scroll->setWidget(list_);
  // Keeps the list at least this high even when a search leaves only a few rows.
  scroll->setMinimumHeight(360);
  column->addWidget(scroll, 1);
  setMinimumWidth(420);
}

// Gives the rows in layout order, and current_ is an index into this result. Captions, the empty
// state and the closing stretch fail the cast and are passed over, so the keys skip them.
std::vector<QWidget*> PickerFrame::rowWidgets() const {
  std::vector<QWidget*> rows;
  for (int i = 0; i < rows_->count(); ++i)
    // (A row added to the shown list is shown a moment later: only one hidden on purpose is left out.)
    if (auto* row = dynamic_cast<PickerRow*>(rows_->itemAt(i)->widget());
        row && !(row->isHidden() && row->testAttribute(Qt::WA_WState_ExplicitShowHide)))
      rows.push_back(row);
  return rows;
}

void PickerFrame::markCurrent(int index) {
  const std::vector<QWidget*> rows = rowWidgets();
  // Clamping lets callers pass any step: with 12 rows, Page Down from 9 asks for 17 and lands on
  // 11, and Page Up from 3 asks for -5 and lands on 0. Without rows the index is -1.
  current_ = rows.empty() ? -1 : std::clamp(index, 0, static_cast<int>(rows.size()) - 1);
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    QWidget* row = rows[static_cast<size_t>(i)];
    const bool on = i == current_;
    // An unset property reads as false, so fresh rows that are not current are skipped too, and
    // only rows whose mark changes get a new style sheet.
    if (row->property("kvCurrentRow").toBool() == on) continue;
    row->setProperty("kvCurrentRow", on);
    // The current row on the pale blue with the accent line at its left: its text keeps its colour.
    row->setStyleSheet(row->property("kvRowStyle").toString() +
                       (on ? QStringLiteral(" QLabel { background: %1; border-left: 3px solid %2; }")
                                 .arg(cssColor(AppColors::hoverBlue), cssColor(AppColors::accentBlue))
                           : QString()));
  }
  if (current_ >= 0)
    if (auto* scroll = findChild<QScrollArea*>()) scroll->ensureWidgetVisible(rows[static_cast<size_t>(current_)], 0, 8);
}

int PickerFrame::currentRow() const { return current_; }

bool PickerFrame::eventFilter(QObject* watched, QEvent* event) {
  // The search field drives the rows: Up and Down (Page Up, Page Down) move the current row while
  // the typing stays in the field; Enter chooses the current row, or the first when none is.
  if (watched != search_ || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto* k = static_cast<QKeyEvent*>(event);
  const int count = static_cast<int>(rowWidgets().size());
  switch (k->key()) {
    case Qt::Key_Down:
      // Returning true keeps the key from the search field. Keys not listed here, such as letters,
      // Left and Right, go on to the field and edit the text as usual.
      markCurrent(current_ < 0 ? 0 : current_ + 1);
      return true;
    case Qt::Key_Up:
      markCurrent(current_ < 0 ? 0 : current_ - 1);
      return true;
    case Qt::Key_PageDown:
      markCurrent(current_ < 0 ? 0 : current_ + 8);
      return true;
    case Qt::Key_PageUp:
      markCurrent(current_ < 0 ? 0 : current_ - 8);
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      // Enter is consumed even when there is nothing to choose.
      if (count == 0) return true;
      const std::vector<QWidget*> rows = rowWidgets();
      // The cast holds because rowWidgets() returns nothing but PickerRow objects.
      static_cast<PickerRow*>(rows[static_cast<size_t>(std::max(0, current_))])->tap();
      return true;
    }
    default:
      return QWidget::eventFilter(watched, event);
  }
}

void PickerFrame::clearList() {
  // The old index would point at an unrelated row once the list is filled again.
  current_ = -1;
  while (QLayoutItem* item = rows_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // deleteLater() keeps the widget alive until control returns to the event loop, so it is
      // hidden now to avoid showing beside the new rows.
      w->hide();
      w->deleteLater();
    }
    // takeAt() passes ownership of the layout item to the caller, and deleting the item does not
    // delete its widget. The stretch has no widget, so only its item goes.
    delete item;
  }
}

void PickerFrame::addCaption(const QString& text) {
  auto* caption = new QLabel(text, list_);
  caption->setObjectName(QStringLiteral("pickerCaption"));
  caption->setFont(appFont(13, QFont::DemiBold));
  caption->setContentsMargins(16, 8, 16, 8);
  caption->setStyleSheet(QStringLiteral("background: #F3F3F3; color: %1;").arg(cssColor(AppColors::grey300)));
  rows_->addWidget(caption);
}

void PickerFrame::addRow(const QString& text, int indent, RowStyle style, std::function<void()> onTap) {
  auto* row = new PickerRow(text, std::move(onTap), list_);
  row->setObjectName(QStringLiteral("pickerRow"));
  row->setFont(appFont(14));
  // Each indent level adds 20 pixels on the left: a top-level row starts at 16, a sub-group at 36.
  row->setContentsMargins(16 + 20 * indent, 12, 16, 12);
  const QString look = QStringLiteral("QLabel { color: %1; border-bottom: 1px solid #F0F0F0; }"
                                      "QLabel:hover { background: %2; }")
                           .arg(cssColor(style == RowStyle::grey ? AppColors::hintGrey : AppColors::textColor),
                                cssColor(AppColors::hoverBlue));
  // markCurrent() rebuilds the style sheet from this property, which is how a row gets its plain
  // or grey look back when the mark moves on.
  row->setProperty("kvRowStyle", look);
  row->setStyleSheet(look);
  rows_->addWidget(row);
}

void PickerFrame::addEmptyState(const QString& message) { rows_->addWidget(new EmptyState(200, 180, message, list_)); }

void PickerFrame::finishList() {
  // The stretch takes the spare height below the last row, so a short list stays at the top. It
  // has to be added after all rows.
  rows_->addStretch(1);
  // The row Enter takes shows as soon as rows show: the first, on opening and after each search.
  if (!rowWidgets().empty()) markCurrent(0);
}

QStringList PickerFrame::shownTexts() const {
  QStringList texts;
  for (int i = 0; i < rows_->count(); ++i) {
    // Null for the stretch, which is why the empty state lookup below tests w first.
    QWidget* w = rows_->itemAt(i)->widget();
    if (auto* label = qobject_cast<QLabel*>(w))
      texts << label->text();
    else if (auto* empty = w ? w->findChild<QLabel*>(QStringLiteral("emptyStateMessage")) : nullptr)
      texts << empty->text();
  }
  return texts;
}

// Compares the exact text, case included. A caption with the same text is passed over, and the
// current row does not move.
bool PickerFrame::tapRow(const QString& text) {
  for (int i = 0; i < rows_->count(); ++i) {
    auto* row = dynamic_cast<PickerRow*>(rows_->itemAt(i)->widget());
    if (row && row->text() == text) {
      row->tap();
      return true;
    }
  }
  return false;
}

DialogOverlay* showPicker(QWidget* context, PickerFrame* picker) {
  auto* overlay = new DialogOverlay(context->window(), picker, true);
  overlay->open();
  // The arrow keys and Enter are handled only while the search field has the focus.
  picker->searchField()->setFocus();
  return overlay;
}

// ---- The two pickers ----

SearchableTypeDropDown::SearchableTypeDropDown(std::vector<SearchAccountType> types,
                                               std::function<void(const data::COAType&)> onSelected, QWidget* parent)
    : PickerFrame(QStringLiteral("Account Type"), QStringLiteral("Search Accounts"), parent),
      types_(std::move(types)),
      onSelected_(std::move(onSelected)) {
  // Must come after types_ and onSelected_ are set, since refill() reads types_.
  refill();
}

void SearchableTypeDropDown::refill() {
  clearList();
  const auto shown = filterTypeSections(types_, searchField()->text().toStdString());
  if (shown.empty()) addEmptyState(QStringLiteral("No item found"));
  for (const auto& section : shown) {
    addCaption(QString::fromStdString(section.masterName));
    // The handler copies the type, because the filtered sections are local to refill() and are
    // gone when the row is tapped.
    for (const auto& type : section.types)
      addRow(QString::fromStdString(type.name.value_or("")), 0, RowStyle::plain, [this, type] {
        if (onSelected_) onSelected_(type);
      });
  }
  finishList();
}

SearchableGroupDropDown::SearchableGroupDropDown(const QString& title, std::vector<SearchAccountGroup> groups,
                                                 std::vector<db::Chart_of_accounts_group> subGroups, bool showSubGroups,
                                                 std::function<void(const db::Chart_of_accounts_group&)> onSelected,
                                                 QWidget* parent)
    : PickerFrame(title, QStringLiteral("Search Group"), parent),
      groups_(std::move(groups)),
      subGroups_(std::move(subGroups)),
      showSubGroups_(showSubGroups),
      onSelected_(std::move(onSelected)) {
  refill();
}

void SearchableGroupDropDown::refill() {
  clearList();
  const std::string text = searchField()->text().toStdString();
  const GroupPickerView view = filterGroupSections(groups_, subGroups_, showSubGroups_, text);
  // An empty result without a search text means there are no groups to offer; with one, it means
  // the search found none.
  if (view.sections.empty()) addEmptyState(text.empty() ? QStringLiteral("No Groups Added") : QStringLiteral("No item found"));
  // Builds one handler per row, each holding its own copy of the group, since the view does not
  // outlive refill().
  auto choose = [this](const db::Chart_of_accounts_group& g) {
    return [this, g] {
      if (onSelected_) onSelected_(g);
    };
  };
  for (const auto& section : view.sections) {
    addCaption(QString::fromStdString(section.typeName));
    for (const auto& group : section.groups) {
      // Children come from the view's sub-groups, not from subGroups_, so a narrowed search also
      // narrows what appears under each parent. A group with children shown is grey yet can still
      // be chosen.
      const auto children = showSubGroups_ ? subGroupsOf(group, view.subGroups) : std::vector<db::Chart_of_accounts_group>{};
      addRow(QString::fromStdString(nameOf(group)), 0, children.empty() ? RowStyle::plain : RowStyle::grey, choose(group));
      for (const auto& child : children) addRow(QString::fromStdString(nameOf(child)), 1, RowStyle::plain, choose(child));
    }
  }
  finishList();
}

}  // namespace kv::app::accounts
