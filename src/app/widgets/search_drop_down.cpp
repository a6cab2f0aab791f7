/*
 * Draws a closed field for one picked entry and, on a click or key, opens a popup of rows to pick
 * from. Each entry's row carries its key in Qt::UserRole. Typed text reaches filter(), which hides
 * rows of a fixed list but rebuilds the rows of a lookup list. The callback given to listKeys and
 * chooseRow() both end in choose(), which closes the popup, updates the field through
 * setSelected() and refresh(), and then calls onChanged. popup_, list_ and search_ describe the
 * open list only: openList() sets them and eventFilter() clears them when the popup hides.
 */
#include "widgets/search_drop_down.h"

#include <algorithm>

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/regions.h"
#include "shell/theme.h"
#include "widgets/chrome.h"
#include "widgets/popup_list.h"
#include "widgets/popup_place.h"

namespace kv::app {

namespace {
constexpr unsigned addEntryBlue = 0xFF54A3D2;
// Shared by the row size hint in addRow() and the popup height in openList(); the two must agree,
// or the popup would cut rows off.
constexpr int rowHeight = 40;
}  // namespace

CommonSearchDropDown::CommonSearchDropDown(CommonSearchDropDownOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  using Caption = CommonSearchDropDownOptions::Caption;
  setObjectName(QStringLiteral("commonSearchDropDown"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  if (options_.caption == Caption::above || options_.keepCaptionRoom) {
    above_ = new QLabel(options_.caption == Caption::above ? options_.label : QString(), this);
    above_->setObjectName(QStringLiteral("searchDropDownLabel"));
    setTextStyle(above_, AppText::label.sized(12));
    above_->setMinimumHeight(16);
    QSizePolicy keep = above_->sizePolicy();
    // refresh() hides this label while nothing is chosen. Without the retained size the box would
    // move each time the caption comes or goes.
    keep.setRetainSizeWhenHidden(options_.keepCaptionRoom);
    above_->setSizePolicy(keep);
    layout->addWidget(above_);
  }
  button_ = new QPushButton;
  button_->setFlat(true);
  button_->setCursor(Qt::PointingHandCursor);
  setRole(button_, StyleRole::plainButton, QStringLiteral("text-align: left;"));
  auto* row = new QHBoxLayout(button_);
  row->setContentsMargins(options_.caption == Caption::inside ? 16 : 12, 0, 8, 0);
  auto* column = new QVBoxLayout;
  column->setSpacing(0);
  caption_ = new QLabel(options_.label, button_);
  caption_->setObjectName(QStringLiteral("searchDropDownCaption"));
  setTextStyle(caption_, AppText::caption.sized(10).in(AppColors::grey300));
  text_ = new QLabel(button_);
  text_->setObjectName(QStringLiteral("searchDropDownText"));
  column->addWidget(caption_);
  column->addWidget(text_);
  row->addLayout(column, 1);
  arrow_ = new QLabel(button_);
  row->addWidget(arrow_);
  box_ = new BoxContainer(button_, options_.borderColor.value_or(AppColors::borderGrey), this);
  if (options_.height > 0) box_->setFixedHeight(options_.height);
  // Read only after the height option has been applied to the box: a height of 52 gives a button
  // of 48.
  button_->setFixedHeight(box_->height() - 4);
  if (options_.width > 0) {
    box_->setFixedWidth(options_.width);
    // The box no longer follows the given width, so the layout around must not stretch this widget
    // either.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  layout->addWidget(box_);
  if (!options_.enabled) {
    button_->setEnabled(false);
    button_->setCursor(Qt::ArrowCursor);
    box_->setStyleSheet(QStringLiteral("#boxContainer { background: #F5F5F5; border: 1px solid %1; border-radius: 8px; }")
                            .arg(cssColor(options_.borderColor.value_or(AppColors::borderGrey))));
  }
  connect(button_, &QPushButton::clicked, this, [this] { openList(); });
  openOnKeys(button_, [this] { openList(); });
  // Comes last because it writes to the labels and the arrow created above.
  refresh();
}

bool CommonSearchDropDown::chosen() const {
  // With a lookup, keys below items.size() belong to the head entries and never count as a choice.
  // With one add entry, key 0 is not chosen, while key 7 is, provided it has a name; -1 fails the
  // comparison.
  if (options_.lookup) return options_.selected >= options_.items.size() && !options_.selectedText.isEmpty();
  return options_.selected >= 0 && options_.selected < options_.items.size();
}

// Changes only what the field shows; onChanged is not called. With a lookup, leaving out the name
// empties selectedText, so the field falls back to its label.
void CommonSearchDropDown::setSelected(int index, const QString& name) {
  options_.selected = index;
  if (options_.lookup) options_.selectedText = name;
  refresh();
}

void CommonSearchDropDown::refresh() {
  using Caption = CommonSearchDropDownOptions::Caption;
  const bool isChosen = chosen();
  caption_->setVisible(isChosen && options_.caption == Caption::inside);
  if (above_) above_->setVisible(isChosen && options_.caption == Caption::above);
  // items is indexed only when chosen() has checked the range, so -1 or a position past the end
  // shows the label.
  text_->setText(!isChosen ? options_.label : options_.lookup ? options_.selectedText : options_.items[options_.selected]);
  setTextStyle(text_, (isChosen ? AppText::body : AppText::hint).sized(isChosen && options_.caption == Caption::inside ? 15 : 14));
  // The arrow is lighter while nothing is chosen.
  arrow_->setPixmap(svgPixmap(iconPath(QStringLiteral("arrow_drop_down")), QSize(22, 22),
                              argb(isChosen ? AppColors::iconGrey : AppColors::borderGrey), devicePixelRatioF()));
}

QString CommonSearchDropDown::shownText() const { return text_->text(); }

bool CommonSearchDropDown::captionShown() const {
  // isVisibleTo() ignores whether the form itself is on screen, so the answer is right before the
  // first show too.
  return caption_->isVisibleTo(this) || (above_ && above_->isVisibleTo(this));
}

QLineEdit* CommonSearchDropDown::searchField() const { return search_; }

QListWidget* CommonSearchDropDown::openList() {
  // A second call while the list is open returns the same list instead of stacking another popup.
  if (list_) return list_;
  if (!options_.enabled) return nullptr;
  auto* popup = new QFrame(this, Qt::Popup);
  popup->setObjectName(QStringLiteral("searchDropDownPopup"));
  deleteWhenClosed(popup);
  popup->setStyleSheet(QStringLiteral("#searchDropDownPopup { background: white; border: 1px solid %1; }")
                           .arg(cssColor(AppColors::borderGrey)));
  auto* v = new QVBoxLayout(popup);
  v->setContentsMargins(1, 1, 1, 1);
  v->setSpacing(0);
  if (options_.search) {
    search_ = new QLineEdit(popup);
    search_->setObjectName(QStringLiteral("searchDropDownSearch"));
    search_->setPlaceholderText(options_.searchHint);
    search_->setFont(appFont(14));
    search_->addAction(svgIcon(iconPath(QStringLiteral("search")), QSize(16, 16), argb(AppColors::hintGrey)),
                       QLineEdit::LeadingPosition);
    search_->setStyleSheet(QStringLiteral("QLineEdit { border: none; border-bottom: 1px solid %1;"
                                          " padding: 10px 12px; background: white; }")
                               .arg(cssColor(AppColors::borderGrey)));
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& t) { filter(t); });
    v->addWidget(search_);
  }
  auto* list = new QListWidget(popup);
  list->setObjectName(QStringLiteral("searchDropDownList"));
  list->setFont(appFont(14));
  list->setStyleSheet(QStringLiteral("QListWidget { border: none; outline: none; background: white; }"
                                     "QListWidget::item { padding: 0 12px; color: %1; }"
                                     "QListWidget::item:hover { background: %2; }")
                          .arg(cssColor(AppColors::textColor), cssColor(AppColors::hoverGrey)));
  // Must be set before any row is added, since addRow() and fillFromLookup() write to list_.
  list_ = list;
  if (options_.lookup) {
    fillFromLookup(QString());
  } else {
    // The key of a row is its position in items, which is what onChanged receives.
    for (int i = 0; i < options_.items.size(); ++i) addRow(options_.items[i], i);
    noticeWhenEmpty(list, nothingToChoose());
  }
  v->addWidget(list);
  listKeys(popup, list, search_,
           [this](QListWidgetItem* item) { choose(item->data(Qt::UserRole).toInt(), item->text()); });
  closeWithField(popup, this);
  // Highlights the current entry. With a lookup it may not be among the rows answered for the
  // empty text, and then no row is highlighted here.
  if (chosen())
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->data(Qt::UserRole) == QVariant(options_.selected)) list->setCurrentRow(i);
  // A fixed list is counted from items, because the widget may also hold the row saying that
  // nothing is there.
  const int shown = options_.lookup ? list->count() : static_cast<int>(options_.items.size());
  const int rows = std::min<int>(5, std::max<int>(1, shown));
  // Three entries give 3 * 40 + 2 = 122; eight are held to five rows, and their 202 is cut to 200.
  // The rest is scrolled.
  const int listHeight = std::min(200, rows * rowHeight + 2);
  // Adds 42 for the search field and 2 for the frame's margins, so three entries with search make
  // 166. The size is set once here; filtering does not change it.
  popup->setFixedSize(std::max(box_->width(), 200), listHeight + (search_ ? 42 : 0) + 2);
  placeBesideField(popup, this, list);  // beside the whole field, its caption too
  popup->installEventFilter(this);
  // Set before show(), because eventFilter() recognises the popup by comparing with popup_.
  popup_ = popup;
  box_->setBorderColor(AppColors::accentBlue);
  popup->show();
  if (search_) search_->setFocus(Qt::PopupFocusReason);
  else list->setFocus(Qt::PopupFocusReason);
  return list;
}

void CommonSearchDropDown::addRow(const QString& name, int key) {
  // Passing list_ as the parent appends the item, so rows stand in the order of the calls.
  auto* item = new QListWidgetItem(name, list_);
  item->setData(Qt::UserRole, key);
  item->setSizeHint(QSize(0, rowHeight));
  if (options_.addEntry && key == 0) {
    item->setForeground(argb(addEntryBlue));
    markAsAddRow(item);  // Enter without a highlighted row takes the first entry, not this one
  }
}

void CommonSearchDropDown::fillFromLookup(const QString& text) {
  list_->clear();
  for (int i = 0; i < options_.items.size(); ++i) {
    const bool offered = options_.addEntry && options_.addEntryAlwaysOffered && i == 0;
    // The empty text is contained in every name, so an unfiltered list offers all head entries.
    if (offered || options_.items[i].contains(text, Qt::CaseInsensitive)) addRow(options_.items[i], i);
  }
  bool any = false;
  // Runs the lookup again for each change of the text; its answers are added as they come, without
  // a further match against the text.
  for (const auto& entry : options_.lookup(text)) {
    addRow(entry.name, entry.key);
    any = true;
  }
  // Only answers of the lookup set `any`. With no text and no answers the notice speaks of an
  // empty list, even if an add entry stands at the head.
  noticeWhenEmpty(list_, text.isEmpty() && !any ? nothingToChoose() : nothingMatches());
}

void CommonSearchDropDown::filter(const QString& text) {
  if (!list_) return;
  if (options_.lookup) {
    fillFromLookup(text);
    return;
  }
  // Rows are hidden, not removed, so their keys stay valid: typing "kilo" over "Gram" and
  // "Kilogram" leaves the second row with key 1, and clearing the text brings both back.
  for (int i = 0; i < list_->count(); ++i) {
    QListWidgetItem* item = list_->item(i);
    const bool offered = options_.addEntry && options_.addEntryAlwaysOffered && i == 0;
    if (!item->data(Qt::UserRole).isValid()) continue;  // the row saying nothing is there
    item->setHidden(!offered && !item->text().contains(text, Qt::CaseInsensitive));
  }
  noticeWhenEmpty(list_, options_.items.isEmpty() ? nothingToChoose() : nothingMatches());
}

void CommonSearchDropDown::search(const QString& text) {
  if (!list_) openList();
  // Setting the text fires textChanged and so filter(), just as typing does. Without the search
  // option there is no field, and the call only opens the list.
  if (search_) search_->setText(text);
}

QStringList CommonSearchDropDown::shownEntries() const {
  QStringList shown;
  if (!list_) return shown;
  for (int i = 0; i < list_->count(); ++i)
    if (!list_->item(i)->isHidden() && list_->item(i)->data(Qt::UserRole).isValid()) shown << list_->item(i)->text();
  return shown;
}

void CommonSearchDropDown::chooseRow(int row) {
  if (!list_) return;
  for (int i = 0; i < list_->count(); ++i) {
    if (list_->item(i)->isHidden() || !list_->item(i)->data(Qt::UserRole).isValid()) continue;
    // Counts down over visible entries only. If the first row is hidden, row 1 means the third row
    // of the widget. A negative or too large number chooses nothing.
    if (row-- == 0) {
      choose(list_->item(i)->data(Qt::UserRole).toInt(), list_->item(i)->text());
      // Leaves at once, since choose() has closed the popup and list_ may be null by now.
      return;
    }
  }
}

void CommonSearchDropDown::choose(int index, const QString& name) {
  // Closing first lets eventFilter() clear the list pointers, so an onChanged handler that opens
  // the list again gets a new one.
  if (popup_) popup_->close();
  // The add entry starts adding; what is chosen stays until the new entry comes back.
  const bool adding = options_.addEntry && index == 0;
  if (!adding) setSelected(index, name);
  // After a choice the next field takes the focus, once the form has shown the choice (the add
  // entry opens an editor of its own).
  if (!adding) focusAfterChoice(this);
  // Called last, when the field already shows the choice. Picking the entry that was already
  // chosen calls it too.
  if (options_.onChanged) options_.onChanged(index);
}

bool CommonSearchDropDown::eventFilter(QObject* watched, QEvent* event) {
  // A pop-up that is being destroyed is no frame any more (its children go first and pass their
  // events here): it is not taken for one.
  if ((event->type() == QEvent::Hide || event->type() == QEvent::Close) && qobject_cast<QFrame*>(watched) &&
      watched == popup_) {
    // Undoes the accent outline set by openList(), however the popup was closed.
    box_->setBorderColor(options_.borderColor.value_or(AppColors::borderGrey));
    // A closed list is gone for the field (its window lingers a moment): the next open builds it.
    if (event->type() == QEvent::Hide) {
      popup_ = nullptr;
      list_ = nullptr;
      search_ = nullptr;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace kv::app
