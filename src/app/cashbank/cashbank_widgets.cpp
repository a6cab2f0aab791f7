/*
 * Holds the widgets and set-up helpers the cash and bank pages share: popup menus, small painted
 * controls, searchable pickers, the amount cell, sheets and page scaffolding. The controls report
 * a choice through a callback and leave its effect to the caller. Pickers work on positions:
 * pickerOver turns a chosen position back into an item from its own copy of the list, and
 * partyDropDown does the same with keys shifted by one for its add entry. Sheets and drawers open
 * through openOverWindow, which also disposes of the content when there is no window.
 */
#include "cashbank/cashbank_widgets.h"

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStyle>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "ledger/numbering.h"
#include "shell/amounts.h"
#include "shell/formats.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "shell/theme.h"
#include "data/codes.h"
#include "editor/editor_support.h"
#include "editor/lookups.h"
#include "print_preview.h"
#include "widgets/card_grid_view.h"
#include "widgets/chrome.h"
#include "widgets/popup_list.h"
#include "widgets/popup_place.h"
#include "widgets/row_keys.h"
#include "widgets/menus.h"
#include "widgets/input_fields.h"
#include "widgets/search_drop_down.h"

// Q_INIT_RESOURCE must not be used inside a namespace, so this wrapper stands at global scope for
// the namespaced code to call.
static void initCashBankQrc() { Q_INIT_RESOURCE(cashbank); }

namespace kv::app::cashbank {

// The local static runs its initializer once, so repeated calls are cheap and callers need not
// know whether another came first.
void initCashBankResources() {
  static const bool done = [] {
    initResources();
    initCashBankQrc();
    return true;
  }();
  (void)done;
}

// Registers the resources itself, so an icon asked for before a page has been set up still finds
// its file.
QString cashBankIcon(const QString& name) {
  initCashBankResources();
  return iconPath(name);
}

// ---- Menus ------------------------------------------------------------------------------------

namespace {

// An entry of a menu drawn by a label of its own: the menu draws nothing under such an entry, so
// the label draws the menu's current entry itself (moved to by the keys or the pointer) on the
// light blue of a chosen row, its text keeping its colour.
class MenuRowLabel : public QLabel {
 public:
  // The action is set later by setAction, and menu and action may both go before the label does.
  // That is why both are guarded pointers and paintEvent tests them.
  MenuRowLabel(const QString& text, QMenu* menu) : QLabel(text), menu_(menu) {}
  void setAction(QAction* action) { action_ = action; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (menu_ && action_ && menu_->activeAction() == action_) {
      QPainter p(this);
      // The fill comes before QLabel paints, so the text lands on top. It shows through because
      // styleMenuItem gives the label a transparent background.
      p.fillRect(rect(), argb(AppColors::lightBlue));
    }
    QLabel::paintEvent(event);
  }

 private:
  QPointer<QMenu> menu_;
  QPointer<QAction> action_;
};

// Of the height of 48, the padding takes 16 above and 16 below, which leaves 16 for the text. Red
// depends on the exact label "Delete"; a longer or translated one keeps the normal colour.
void styleMenuItem(QLabel* text, const QString& label, int rightPadding) {
  text->setFont(appFont(14));
  const unsigned color = label == QLatin1String("Delete") ? AppColors::errorRed : AppColors::textColor;
  text->setStyleSheet(QStringLiteral("color: %1; padding: 16px %2px 16px 16px; background: transparent;")
                          .arg(cssColor(color))
                          .arg(rightPadding));
  text->setFixedHeight(48);
}

}  // namespace

// A row with no menu behind it: it is a plain QLabel, so it does not get the highlight that
// MenuRowLabel draws.
QWidget* customPopupMenuItem(const QString& label, int rightPadding) {
  auto* text = new QLabel(label);
  styleMenuItem(text, label, rightPadding);
  return text;
}

QMenu* showPopupMenu(QWidget* anchor, const std::vector<MenuEntry>& entries,
                     std::function<void(const QString&)> onSelected) {
  return showPopupMenu(anchor, anchor->rect(), entries, std::move(onSelected));
}

// Builds one action with its own label widget per entry and opens the menu at spot, a rectangle in
// the anchor's coordinates. The entry's value, not its label, reaches onSelected. With a hidden
// anchor the menu is built and returned but not opened, so a caller that wants to move it has to
// check isVisible() first.
QMenu* showPopupMenu(QWidget* anchor, const QRect& spot, const std::vector<MenuEntry>& entries,
                     std::function<void(const QString&)> onSelected) {
  QMenu* menu = anchoredMenu(anchor);
  deleteWhenClosed(menu);
  menu->setStyleSheet(QStringLiteral("QMenu { background: white; border: 1px solid %1; border-radius: 8px; }")
                          .arg(cssColor(AppColors::borderGrey)));
  for (const auto& entry : entries) {
    auto* action = new QWidgetAction(menu);
    auto* item = new MenuRowLabel(entry.label, menu);
    styleMenuItem(item, entry.label, 40);
    item->setAttribute(Qt::WA_Hover);
    item->setAction(action);
    // Set before addAction, because QMenu asks a widget action for its widget as the action is
    // added.
    action->setDefaultWidget(item);
    action->setText(entry.label);
    action->setData(entry.value);
    menu->addAction(action);
  }
  // The entry made current (by a key or the pointer) is drawn again, and the one it leaves.
  QObject::connect(menu, &QMenu::hovered, menu, [menu] {
    for (auto* row : menu->findChildren<MenuRowLabel*>()) row->update();
  });
  // The anchor is the context object of the connection: if it is destroyed while the menu is open,
  // the choice is dropped and onSelected does not run.
  QObject::connect(menu, &QMenu::triggered, anchor, [onSelected](QAction* action) {
    if (onSelected) onSelected(action->data().toString());
  });
  if (anchor->isVisible()) {
    // Polishing applies the style sheet, border included, so that the sizeHint() used for the
    // placing is the size the menu really gets.
    menu->ensurePolished();
    menu->popup(menuPosition(anchor, QRect(anchor->mapToGlobal(spot.topLeft()), spot.size()), menu->sizeHint()));
    // It opens with its first entry current, as the "+" menus of the other lists do: opened by a
    // key, Enter then takes the entry the user sees, never one moved to unseen.
    if (!menu->actions().isEmpty()) menu->setActiveAction(menu->actions().first());
  }
  return menu;
}

CashAndBanksCustomPopupMenu::CashAndBanksCustomPopupMenu(std::vector<MenuEntry> items, QString iconPath,
                                                         std::function<void(const QString&)> onSelected,
                                                         QWidget* parent)
    : QAbstractButton(parent), items_(std::move(items)), iconPath_(std::move(iconPath)), onSelected_(std::move(onSelected)) {
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
  connect(this, &QAbstractButton::clicked, this, [this] { openMenu(); });
}

// A new menu is made at each call, since showPopupMenu hands its menu to deleteWhenClosed; items_
// and onSelected_ stay here for the next one.
QMenu* CashAndBanksCustomPopupMenu::openMenu() { return showPopupMenu(this, items_, onSelected_); }

void CashAndBanksCustomPopupMenu::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Rendered for the device pixel ratio but drawn into an 18 by 12 logical rectangle in the
  // centre, which keeps the icon sharp on dense screens.
  const QPixmap icon = svgPixmap(iconPath_, QSize(18, 12), argb(AppColors::textColor), devicePixelRatioF());
  p.drawPixmap(QRect(QPoint((width() - 18) / 2, (height() - 12) / 2), QSize(18, 12)), icon);
}

// ---- Small views ------------------------------------------------------------------------------

CustomIcon::CustomIcon(std::function<void()> onTap, QString iconPath, int height, int width, QWidget* parent,
                       unsigned color)
    : QAbstractButton(parent), iconPath_(std::move(iconPath)), height_(height), width_(width), color_(color) {
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
  connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
}

void CustomIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The 10 pixels left of and above the icon belong to the button, so a tap there counts as well.
  p.drawPixmap(QRect(10, 10, width_, height_),
               svgPixmap(iconPath_, QSize(width_, height_), argb(color_), devicePixelRatioF()));
}

CustomCheckbox::CustomCheckbox(bool value, std::function<void(bool)> onChanged, const QString& label, QWidget* parent)
    : QWidget(parent), value_(value), onChanged_(std::move(onChanged)), label_(label) {
  setCursor(Qt::PointingHandCursor);
  // Without this attribute a plain QWidget subclass does not paint a style sheet background.
  setAttribute(Qt::WA_StyledBackground, true);
  setRole(this, StyleRole::page);
}

QSize CustomCheckbox::sizeHint() const {
  // The margin of 10, the box with 20 and the gap of 12 add up to 42, which is where paintEvent
  // starts the text; the last 10 is the right margin, and 42 + 10 is the 52 taken off there. The
  // two places must change together.
  return {10 + 20 + 12 + QFontMetrics(appFont(16)).horizontalAdvance(label_) + 10, 40};
}

// Reports the opposite of value_ but does not change value_, so the owner of the callback decides
// whether the tick changes.
void CustomCheckbox::tapBox() {
  if (onChanged_) onChanged_(!value_);
}
void CustomCheckbox::tapLabel() {
  if (onChanged_) onChanged_(!value_);
}

void CustomCheckbox::mouseReleaseEvent(QMouseEvent* event) {
  // The box spans x 10 to 28 and the text starts at 42, so the split lies in the gap between them:
  // a release at 33 counts for the box, one at 34 for the label. Both report the same value.
  if (event->position().x() < 34) tapBox();
  else tapLabel();
}

void CustomCheckbox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(10, (height() - 18) / 2.0, 18, 18);
  p.setPen(QPen(argb(value_ ? AppColors::accentBlue : AppColors::iconGrey), 1.5));
  p.setBrush(value_ ? argb(AppColors::accentBlue) : QColor(Qt::white));
  p.drawRoundedRect(box, 3, 3);
  if (value_) {
    p.setPen(QPen(Qt::white, 2));
    // The points are relative to the box, so the tick moves with it when the height changes. It
    // runs down from (4, 9) to (8, 13) and up to (14, 5) inside the 18 pixel square.
    p.drawPolyline(QPolygonF({box.topLeft() + QPointF(4, 9), box.topLeft() + QPointF(8, 13),
                              box.topLeft() + QPointF(14, 5)}));
  }
  p.setPen(argb(AppColors::textColor));
  p.setFont(appFont(16));
  p.drawText(QRect(42, 0, width() - 52, height()), Qt::AlignVCenter | Qt::AlignLeft, label_);
}

ToggleSwitch::ToggleSwitch(bool on, QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setChecked(on);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(isChecked() ? argb(AppColors::accentBlue) : QColor(0xBD, 0xBD, 0xBD));
  p.drawRoundedRect(QRectF(0, 3, 36, 14), 7, 7);
  p.setBrush(Qt::white);
  p.setPen(QPen(QColor(0, 0, 0, 40), 1));
  // The knob is 18 wide in a track of 36: off it covers 1 to 19, on 17 to 35, which leaves one
  // pixel at the outer end in both states.
  p.drawEllipse(QRectF(isChecked() ? 17 : 1, 1, 18, 18));
}

// The switch has its value before toggled is connected, so onChanged is not called for the
// starting state. Later it is called for a change made by setChecked in code as well as for a
// click.
QWidget* customSwitch(const QString& label, bool value, std::function<void(bool)> onChanged, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(8, 4, 8, 4);
  auto* text = new QLabel(label, row);
  setTextStyle(text, AppText::body.in(AppColors::grey300));
  auto* toggle = new ToggleSwitch(value, row);
  toggle->setObjectName(QStringLiteral("switch"));
  layout->addWidget(text);
  layout->addStretch(1);
  layout->addWidget(toggle);
  QObject::connect(toggle, &QAbstractButton::toggled, row, [onChanged = std::move(onChanged)](bool on) {
    if (onChanged) onChanged(on);
  });
  return row;
}

CustomPrimaryButton* outlinedButton(const QString& text, QWidget* parent) {
  return new CustomPrimaryButton({.text = text,
                                  .fillColor = AppColors::white,
                                  .borderColor = AppColors::accentBlue,
                                  .textColor = AppColors::accentBlue},
                                 parent);
}

// Overrides horizontalPadding and keyboardType whatever the caller put there. The name goes on the
// inner line edit, not on the returned field, so a lookup by that name finds the edit. Lifting the
// maximum width leaves the field's width to the layout.
CommonInputTextField* numberField(CommonInputTextFieldOptions options, const QString& name) {
  options.horizontalPadding = 0;
  options.keyboardType = KeyboardType::number;
  auto* field = new CommonInputTextField(std::move(options));
  field->lineEdit()->setObjectName(name);
  field->setMaximumWidth(QWIDGETSIZE_MAX);
  return field;
}

// weight comes as a plain int and is cast, so it has to be a QFont::Weight value, such as 500 for
// Medium.
QLabel* textWithPadding(const QString& text, int padding, Qt::Alignment alignment, int size, int weight,
                        unsigned color) {
  auto* label = new QLabel(text);
  label->setAlignment(alignment);
  label->setContentsMargins(padding, padding, padding, padding);
  setTextStyle(label, TextStyle{size, static_cast<QFont::Weight>(weight), color});
  return label;
}

QLabel* comingSoonTag() {
  auto* soon = textLabel(QStringLiteral("Coming soon"), TextStyle{11, QFont::Medium, AppColors::white});
  soon->setStyleSheet(
      QStringLiteral("background: %1; color: white; border-radius: 8px; padding: 2px 8px;").arg(cssColor(AppColors::orange)));
  return soon;
}

// ---- Pickers ----------------------------------------------------------------------------------

CommonSearchDropDown* searchPicker(CommonSearchDropDownOptions options) {
  options.caption = CommonSearchDropDownOptions::Caption::above;
  // The caption's room is kept from the start: a choice does not push the fields below it down
  // under the pointer that was about to click one of them.
  options.keepCaptionRoom = true;
  auto* picker = new CommonSearchDropDown(std::move(options));
  picker->setObjectName(QStringLiteral("searchPicker"));
  return picker;
}

namespace {
// A picker over `items` shown by `name`, searched under `searchHint` (none: no search field);
// the callback gets the chosen item itself.
template <class T, class Name>
CommonSearchDropDown* pickerOver(const QString& label, const std::vector<T>& items, Name name, int selected,
                                 std::function<void(const T&)> onChanged, const QString& searchHint,
                                 bool addEntry = false) {
  // Names and items share their positions. A nameless item keeps its place as an empty text;
  // leaving it out would shift the ones after it and hand the wrong item to the callback.
  QStringList names;
  for (const auto& item : items) names << QString::fromStdString(name(item).value_or(""));
  // The callback owns a copy of items, so a later change to the caller's list does not affect what
  // a position means. onChanged is called without a test and must be set.
  return searchPicker({.label = label,
                       .items = names,
                       .selected = selected,
                       .onChanged = [items, onChanged = std::move(onChanged)](int i) { onChanged(items[i]); },
                       .search = !searchHint.isEmpty(),
                       .searchHint = searchHint,
                       .addEntry = addEntry});
}

// The position of the first item `matches` accepts, or -1.
template <class T, class Match>
int indexWhere(const std::vector<T>& items, Match matches) {
  for (size_t i = 0; i < items.size(); ++i)
    if (matches(items[i])) return static_cast<int>(i);
  return -1;
}

// The position of the row of that uuid, the add entry (id -1) left out.
template <class Row>
int indexByUuid(const std::vector<Row>& items, const std::optional<std::string>& uuid) {
  // Without this test a missing uuid would equal the missing uuid of a row that has none, and that
  // row would show as chosen.
  if (!uuid) return -1;
  return indexWhere(items, [&](const Row& r) { return r.uuid == uuid && r.id != -1; });
}

// A picker over named rows whose head is an add entry: a row of id -1 named `addName`, put at the
// head of `items` (the list itself) unless it holds one already.
template <class Row>
CommonSearchDropDown* addingPickerOver(const QString& label, std::vector<Row>& items, const char* addName,
                                       const std::optional<std::string>& valueUuid,
                                       std::function<void(const Row&)> onChanged, const QString& searchHint) {
  // The entry goes into the caller's own list and moves the others up by one: with accounts A, B
  // and C, B goes from position 1 to 2. The selected position is therefore worked out after the
  // insertion. A second call with the same list finds the row of id -1 and adds nothing.
  if (std::none_of(items.begin(), items.end(), [](const Row& r) { return r.id == -1; })) {
    Row add;
    add.id = -1;
    add.name = addName;
    items.insert(items.begin(), add);
  }
  return pickerOver(label, items, [](const Row& r) { return r.name; }, indexByUuid(items, valueUuid),
                    std::move(onChanged), searchHint, true);
}
}  // namespace

CommonSearchDropDown* globalDataDropDown(const QString& label, const std::vector<data::GlobalData>& items,
                                         std::function<void(const data::GlobalData&)> onChanged,
                                         const std::optional<data::GlobalData>& value, bool isSearchable) {
  // The last entry of that code and module is the one shown.
  int selected = -1;
  // Without a value the loop ends before its first step and nothing is selected. The same code in
  // another module is no match.
  for (size_t i = 0; value && i < items.size(); ++i)
    if (items[i].code == value->code && items[i].module == value->module) selected = static_cast<int>(i);
  // An empty hint makes pickerOver leave the search field out.
  return pickerOver(label, items, [](const data::GlobalData& g) { return g.name; }, selected, std::move(onChanged),
                    isSearchable ? QStringLiteral("Search Bank Providers") : QString());
}

// items is changed by the call and keeps the add entry at its head. Choosing that entry calls
// onChanged like an account does, so the caller has to test for id -1 before using the row.
CommonSearchDropDown* banksDropDown(const QString& label, std::vector<db::Cash_bank_account>& items,
                                    std::function<void(const db::Cash_bank_account&)> onChanged,
                                    const std::optional<std::string>& valueUuid) {
  return addingPickerOver(label, items, "+ Add Account", valueUuid, std::move(onChanged),
                          QStringLiteral("Search Bank/Cash/Liability"));
}

// Does not list its choices up front as the other pickers do: items holds just the add entry, and
// lookup supplies the parties that match the typed text. The numbers passed around are therefore
// keys, not rows: the party at position 4 has key 5, and choosing key 5 calls onChanged with
// parties[4].
CommonSearchDropDown* partyDropDown(const QString& label, const editor::PartyChoices& parties,
                                    std::function<void(const editor::PartyDropDownModel&)> onChanged,
                                    std::function<void()> onAdd, const std::optional<std::string>& chosenUuid,
                                    const QString& chosenName) {
  // Entry 0 is the add entry; a party is its position in the list plus one.
  std::optional<std::size_t> chosenAt = chosenUuid ? parties.positionOf(*chosenUuid) : std::nullopt;
  // The chosen party is not among items, so its name is passed separately as selectedText. With a
  // missing uuid, or one that parties does not hold, nothing is selected and chosenName is left
  // unused.
  return searchPicker(
      {.label = label,
       .items = {QStringLiteral("+ Add Party")},
       .selected = chosenAt ? static_cast<int>(*chosenAt) + 1 : -1,
       .onChanged =
           [parties, onChanged = std::move(onChanged), onAdd = std::move(onAdd)](int key) {
             // Keys start at 1 for parties, so the last of ten has key 10 and the upper test
             // includes size(). A negative key or one beyond the list is ignored. onAdd may be
             // empty, onChanged may not.
             if (key == 0) {
               if (onAdd) onAdd();
             } else if (key > 0 && static_cast<std::size_t>(key) <= parties.size()) {
               onChanged(parties[static_cast<std::size_t>(key - 1)]);
             }
           },
       .search = true,
       .searchHint = QStringLiteral("Search party"),
       .addEntry = true,
       .lookup =
           [parties](const QString& text) {
             // The plus one given to a position here is what onChanged takes off again; the two
             // have to stay in step.
             std::vector<CommonSearchDropDownOptions::Entry> entries;
             for (std::size_t at : parties.matchingPositions(text, editor::kShownChoices))
               entries.push_back({static_cast<int>(at) + 1, QString::fromStdString(parties.nameAt(at).value_or(""))});
             return entries;
           },
       .selectedText = chosenAt ? chosenName : QString()});
}

CommonSearchDropDown* chartOfAccountDropdown(const std::vector<db::Chart_of_account>& items,
                                             std::function<void(const db::Chart_of_account&)> onChanged,
                                             const std::optional<std::string>& valueUuid) {
  return pickerOver(QStringLiteral("Account*"), items, [](const db::Chart_of_account& a) { return a.name; },
                    indexByUuid(items, valueUuid), std::move(onChanged), QStringLiteral("Search account"));
}

CommonSearchDropDown* stateDropdown(const std::vector<data::States>& items,
                                    std::function<void(const data::States&)> onChanged,
                                    const std::optional<std::int64_t>& valueStateCode) {
  // States are matched by their code, not by a uuid. Without a code nothing is selected, so a
  // state that lacks one is not taken for the choice.
  const int selected =
      valueStateCode ? indexWhere(items, [&](const data::States& s) { return s.stateCode == valueStateCode; }) : -1;
  return pickerOver(QStringLiteral("Place of Supply*"), items, [](const data::States& s) { return s.name; }, selected,
                    std::move(onChanged), QStringLiteral("Search state"));
}

CommonSearchDropDown* gstRatesDropDown(const std::vector<data::GstRate>& items,
                                       std::function<void(const data::GstRate&)> onChanged,
                                       const std::optional<std::string>& valueUuid) {
  // Compares the uuid alone, without the id test of indexByUuid, since no add entry is put into
  // this list.
  const int selected = valueUuid ? indexWhere(items, [&](const data::GstRate& g) { return g.uuid == valueUuid; }) : -1;
  return pickerOver(QStringLiteral("GST Rates"), items, [](const data::GstRate& g) { return g.name; }, selected,
                    std::move(onChanged), QStringLiteral("Search GST Rates"));
}

// ---- TableEditText ----------------------------------------------------------------------------

TableEditText::TableEditText(const QString& text, std::function<void(const QString&)> onChanged, int decimalPlaces,
                             QWidget* parent)
    : QFrame(parent), edit_(new FormattedLineEdit(this)) {
  setObjectName(QStringLiteral("tableEditText"));
  setFixedHeight(32);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 0, 4, 0);
  layout->addWidget(edit_);
  edit_->setAlignment(Qt::AlignCenter);
  edit_->setFont(appFont(12));
  edit_->setFrame(false);
  edit_->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
  // The number rules are set before the starting text goes in, so that text is entered into a
  // field that already has its format.
  makeNumberField(edit_, {.decimals = decimalPlaces, .negative = false, .largest = kBooksLimit});
  edit_->setTextKeepingFormat(text);
  edit_->setCursorPosition(static_cast<int>(text.size()));
  edit_->installEventFilter(this);
  // Stored and connected after the starting text is set, so filling the cell is not reported as an
  // edit.
  onChanged_ = std::move(onChanged);
  places_ = decimalPlaces;
  connect(edit_, &FormattedLineEdit::edited, this, [this](const QString& t) {
    if (onChanged_) onChanged_(t);
  });
  restyle();
}

// Follows the focus of the inner edit to draw the frame and to tidy the amount on leaving. The
// event is handed on in each case, so the edit still does its own focus handling.
bool TableEditText::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    focused_ = event->type() == QEvent::FocusIn;
    restyle();
    // Left by the user (a click elsewhere, Tab), the amount typed is shown at the places as every
    // other figure of its column ("300.2" is 300.200 at three places); the amount stays what was
    // typed. (The form drawn again at a key moves the focus to the new cell: that is no leaving.)
    // The form hears of the new text after this event, as the form may be drawn again for it.
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    const bool left = !focused_ && (reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason ||
                                    reason == Qt::BacktabFocusReason);
    const QString typed = edit_->text();
    // A trailing point is dropped before reading: at two places "12." is read as 12 and shown as
    // "12.00". An empty text, or one that readNumber does not accept, stays as typed.
    const QString number = typed.endsWith(QLatin1Char('.')) ? typed.chopped(1) : typed;
    if (left && !number.isEmpty())
      if (const auto amount = editor::readNumber(number)) {
        const QString shown = QString::fromStdString(data::doubleString(*amount, places_));
        // A text that already has its places is left alone and causes no callback.
        if (shown != typed) {
          edit_->setTextKeepingFormat(shown);
          // The call is queued on this cell, so Qt drops it if the cell is deleted before its turn
          // comes.
          QMetaObject::invokeMethod(
              this, [this, shown] { if (onChanged_) onChanged_(shown); }, Qt::QueuedConnection);
        }
      }
  }
  return QFrame::eventFilter(watched, event);
}

void TableEditText::restyle() {
  // Without focus the border is transparent, not absent: its pixel stays reserved, and the text
  // does not shift when the focus arrives.
  setStyleSheet(QStringLiteral("#tableEditText { border: 1px solid %1; border-radius: 8px; background: white; }")
                    .arg(focused_ ? cssColor(AppColors::iconGrey) : QStringLiteral("transparent")));
}

// Lets inner fill the width except on a desktop, where it stops growing at 760. The returned
// widget has no parent, so the caller must place it; formBody puts it into a scroll area.
QWidget* formColumn(QWidget* inner) {
  auto* outer = new QWidget;
  auto* row = new QHBoxLayout(outer);
  row->setContentsMargins(0, 0, 0, 0);
  if (isDesktop(AppService::deviceScreenType())) inner->setMaximumWidth(760);
  row->addWidget(inner);
  return outer;
}

// On a desktop the leading stretch pushes the buttons to the right at their own width. Elsewhere
// their width limits are lifted and each gets a stretch of 1, so they share the whole row; a fixed
// width left in place would prevent that.
QHBoxLayout* buttonRow(std::initializer_list<QWidget*> buttons) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(20, 8, 20, 16);
  const bool desktop = isDesktop(AppService::deviceScreenType());
  if (desktop) row->addStretch(1);
  for (QWidget* b : buttons) {
    if (!desktop) {
      b->setMinimumWidth(0);
      b->setMaximumWidth(QWIDGETSIZE_MAX);
      b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    row->addWidget(b, desktop ? 0 : 1);
  }
  return row;
}

// ---- Sheets -----------------------------------------------------------------------------------

namespace {
// A dialog over the window of `context` holding `content` (deleted when there is no window);
// `closed` runs when it goes.
DialogOverlay* openOverWindow(QWidget* context, QWidget* content, std::function<void()> closed) {
  // window() returns the widget itself when it has no parent, so this is null only for a null
  // context. The content is then due for deletion, and a caller that gets nullptr must not use it
  // or its children again.
  QWidget* window = context ? context->window() : nullptr;
  if (!window) {
    content->deleteLater();
    return nullptr;
  }
  auto* overlay = new DialogOverlay(window, content, true);
  // Connected before the dialog opens, so no dismissal is missed. The window is the context
  // object, so closed does not run after the window is destroyed.
  if (closed) QObject::connect(overlay, &DialogOverlay::dismissed, window, closed);
  overlay->open();
  return overlay;
}
}  // namespace

DialogOverlay* showSheet(QWidget* context, QWidget* content, std::function<void()> closed) {
  auto* overlay = openOverWindow(context, content, std::move(closed));
  if (!overlay) return nullptr;
  // Along the bottom edge, kept there when its content changes (it was centred again).
  overlay->setBottomSheet(true);
  overlay->open();
  return overlay;
}

DialogOverlay* showEndDrawer(QWidget* context, QWidget* content, std::function<void()> closed) {
  auto* overlay = openOverWindow(context, content, std::move(closed));
  if (!overlay) return nullptr;
  // Along the right edge, full height, at least 320 wide: kept there when its content or the
  // window changes (it was centred again at the first change).
  overlay->setProperty("kvEndDrawer", true);
  overlay->open();
  return overlay;
}

// Edits the voucher number in place. Typing is written through to number, so Save and the close
// icon both just dismiss the sheet, and neither takes the edit back. A moduleCode other than "RCP"
// gets the payment wording.
DialogOverlay* customBottomSheet(QWidget* context, QLineEdit* number, const QString& moduleCode,
                                 std::function<void()> closed) {
  const bool receipt = moduleCode == QLatin1String("RCP");
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 16);
  auto* header = new QWidget(content);
  header->setObjectName(QStringLiteral("sheetHeader"));
  header->setAttribute(Qt::WA_StyledBackground, true);
  setRole(header, StyleRole::band, QStringLiteral("border-top-left-radius: 8px; border-top-right-radius: 8px;"));
  auto* headerRow = new QHBoxLayout(header);
  auto* title = new QLabel(QStringLiteral("Change ") + (receipt ? QStringLiteral("Receipt") : QStringLiteral("Payment")) +
                               QStringLiteral(" No."),
                           header);
  title->setObjectName(QStringLiteral("sheetTitle"));
  title->setFont(appFont(16, QFont::DemiBold));
  headerRow->addWidget(title, 1);
  column->addWidget(header);

  // The field edits a copy; every change is written into the form's own text at once.
  auto* edit = new QLineEdit(number->text(), content);
  edit->setMaxLength(ledger::kLongestTxnNumber);
  const QString label = receipt ? QStringLiteral("Receipt Number") : QStringLiteral("Payment Number");
  auto* field = new CustomTextFormField(label, label, edit, {.maxLength = ledger::kLongestTxnNumber}, content);
  // Connected after the starting text and the length limit are set, so those two steps do not
  // write to the form. With number as the context object, the connection ends when the form's
  // field is destroyed.
  QObject::connect(edit, &QLineEdit::textChanged, number, [number](const QString& t) { number->setText(t); });
  auto* fieldRow = new QHBoxLayout;
  fieldRow->setContentsMargins(16, 8, 16, 8);
  fieldRow->addWidget(field);
  column->addLayout(fieldRow);
  DialogOverlay* overlay = nullptr;
  auto* save = new CustomPrimaryButton({.text = QStringLiteral("Save"), .height = 48}, content);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->setContentsMargins(16, 0, 16, 0);
  buttonRow->addStretch(1);
  buttonRow->addWidget(save);
  column->addLayout(buttonRow);
  // The overlay has to exist before the close icon and Save can be tied to it, which is why both
  // are wired below. On nullptr the content is already due for deletion, header and save included,
  // so the function returns before it touches them.
  overlay = showSheet(context, content, std::move(closed));
  if (!overlay) return nullptr;
  auto* close = new CustomIcon([overlay] { overlay->dismiss(); }, iconPath(QStringLiteral("close")), 14, 14, header);
  close->setObjectName(QStringLiteral("sheetClose"));
  // Added after the title, whose stretch of 1 takes the free width, so the icon ends up at the
  // right edge.
  headerRow->addWidget(close);
  QObject::connect(save, &QPushButton::clicked, overlay, &DialogOverlay::dismiss);
  return overlay;
}

// ---- The pages' shared set-up -----------------------------------------------------------------

QVBoxLayout* pageColumn(QWidget* page, const QString& name, QWidget* appBar) {
  page->setObjectName(name);
  page->setAttribute(Qt::WA_StyledBackground, true);
  setRole(page, StyleRole::page);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(appBar);
  return column;
}

QWidget* addBody(QVBoxLayout* column) {
  // Gives the page only if the column is already installed on a widget, as the one from pageColumn
  // is. The body returned has no layout yet and takes the height left over.
  QWidget* page = column->parentWidget();
  column->addWidget(new CustomDivider(page));
  auto* body = new QWidget(page);
  column->addWidget(body, 1);
  return body;
}

// With a caption, the stretches above and below hold the indicator and the text together in the
// middle; without one, the alignment alone centres the indicator.
QWidget* busyPane(QWidget* parent, const QString& caption) {
  auto* pane = new QWidget(parent);
  auto* column = new QVBoxLayout(pane);
  if (caption.isEmpty()) {
    column->addWidget(new print::BusyIndicator(pane), 0, Qt::AlignCenter);
    return pane;
  }
  column->addStretch(1);
  column->addWidget(new print::BusyIndicator(pane), 0, Qt::AlignHCenter);
  auto* text = new QLabel(caption, pane);
  text->setFont(appFont(14));
  column->addWidget(text, 0, Qt::AlignHCenter);
  column->addStretch(1);
  return pane;
}

QLabel* errorPane(QWidget* parent) {
  auto* error = new QLabel(parent);
  error->setAlignment(Qt::AlignCenter);
  error->setWordWrap(true);
  setTextColor(error, AppColors::errorRed);
  return error;
}

void clearLayout(QLayout* layout) {
  // takeAt returns null once nothing is left, which ends the loop. Widgets go through deleteLater
  // because one of them may be the sender of the signal that led here; deleting it at once would
  // pull it away under its own handler. The layout item is no widget and is freed directly.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
}

FormBody formBody(QWidget* parent) {
  // Rows added to fields scroll; what a caller adds to outer afterwards stays fixed below the
  // scroll area. inner starts without a parent and gets one when formColumn puts it into its
  // layout, and setWidget then takes over the whole column.
  FormBody body;
  body.page = new QWidget(parent);
  body.outer = new QVBoxLayout(body.page);
  body.outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(body.page);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  body.inner = new QWidget;
  body.fields = new QVBoxLayout(body.inner);
  body.fields->setContentsMargins(20, 16, 20, 16);
  body.fields->setSpacing(14);
  scroll->setWidget(formColumn(body.inner));
  body.outer->addWidget(scroll, 1);
  return body;
}

// Taken before the content is built again and given to restoreFocus afterwards.
KeptFocus keptFocus(const QWidget* content) { return FocusHandover(content); }

void restoreFocus(const QWidget* content, const KeptFocus& kept) { kept.restore(content); }

DialogOverlay* showAddAccountDialog(QWidget* context, std::function<void()> reload) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(8, 8, 8, 8);
  // context must not be null, as its window is used without a test. The guarded copy serves the
  // handlers, which may run after the opener is gone.
  QPointer<QWidget> opener(context);
  auto* overlay = new DialogOverlay(context->window(), content, true);
  const std::pair<const char*, const char*> choices[] = {{"Add Bank Account", routes::bankForm},
                                                         {"Add Cash Account", routes::cashForm},
                                                         {"Add Liability Account", routes::liabilityForm}};
  for (const auto& [text, route] : choices) {
    auto* button = new TextButton(QString::fromLatin1(text), content);
    button->setMinimumWidth(180);
    const QString name = QString::fromLatin1(route);
    QObject::connect(button, &QPushButton::clicked, overlay, [opener, overlay, name, reload] {
      // The dialog goes before the form opens. The opener is tested here and again when the form
      // returns, because it may be destroyed in between; reload is then skipped.
      overlay->dismiss();
      if (!opener) return;
      if (Navigator* n = Navigator::of(opener)) n->push(name, {}, [opener, reload](const QVariant&) {
          if (opener && reload) reload();
        });
    });
    column->addWidget(button);
  }
  overlay->open();
  return overlay;
}

CardGridOptions cardColumns(QMargins margins, int spacing) {
  return {.margins = margins, .spacing = spacing, .mobile = 1, .tablet = 2, .desktop = 3, .fullScreenDesktop = 4, .shapeOf = {}};
}

// Joins the model, the card maker and the menu. A click arrives as a row, the name of the part hit
// and its rectangle, and just the part "cardMenu" opens something. The entries are asked for at
// that moment, so they fit the row's present state. The value picked goes to chosen with the row
// number; without a menu function a click does nothing.
CardGridView* cardList(QAbstractItemModel* model, CardDelegate::CardMaker card, CardGridOptions options,
                       std::function<std::vector<MenuEntry>(int)> menu, std::function<void(int, const QString&)> chosen,
                       QWidget* parent) {
  auto* view = new CardGridView(model, std::move(card), std::move(options), parent);
  QObject::connect(view, &CardGridView::cardClicked, view,
                   [view, menu = std::move(menu), chosen = std::move(chosen)](int row, const QString& part, const QRect& spot) {
                     if (part != QLatin1String("cardMenu") || !menu) return;
                     // The viewport is the anchor, so spot is read in the viewport's coordinates
                     // and the menu opens at the card's button, not at the edge of the grid.
                     view->keepMenu(showPopupMenu(view->viewport(), spot, menu(row), [chosen, row](const QString& value) {
                       if (chosen) chosen(row, value);
                     }));
                   });
  // A card offers nothing but its menu: Enter opens the menu, as the Menu key does.
  takeRowKeys(view, {.open = [view](int row) { openRowMenuByKey(view, row); }});
  return view;
}

}  // namespace kv::app::cashbank
