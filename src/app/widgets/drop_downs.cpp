#include "widgets/drop_downs.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "shell/regions.h"
#include "shell/theme.h"
#include "widgets/chrome.h"
#include "widgets/popup_list.h"
#include "widgets/popup_place.h"

namespace kv::app {

CustomDropDown::CustomDropDown(CustomDropDownOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("customDropDown"));
  button_ = new QPushButton;
  button_->setObjectName(QStringLiteral("dropDownButton"));
  button_->setFlat(true);
  button_->setCursor(Qt::PointingHandCursor);
  button_->setFixedHeight(40);
  setRole(button_, StyleRole::plainButton, QStringLiteral("text-align: left;"));
  auto* row = new QHBoxLayout(button_);
  const bool selected = !options_.value.isEmpty();
  row->setContentsMargins(!selected || !options_.isFloatingLabel ? 16 : 0, 0, options_.rightPadding, 0);
  text_ = new QLabel(selected ? options_.value : options_.hintText, button_);
  text_->setObjectName(QStringLiteral("dropDownText"));
  setTextStyle(text_, selected ? AppText::body.sized(16) : AppText::hint);
  // With the floating label, the hint sits in small type above a chosen value.
  label_ = new QLabel(options_.hintText, button_);
  label_->setObjectName(QStringLiteral("dropDownLabel"));
  setTextStyle(label_, AppText::caption.sized(10).in(AppColors::grey300));
  label_->setVisible(floatingLabelShown());
  label_->setAttribute(Qt::WA_TransparentForMouseEvents);
  if (floatingLabelShown()) {
    label_->setContentsMargins(options_.labelPadding, 0, 0, 0);
    text_->setContentsMargins(options_.labelPadding, 0, 0, 0);
  }
  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addStretch(1);
  column->addWidget(label_);
  column->addWidget(text_);
  column->addStretch(1);
  row->addLayout(column, 1);
  arrow_ = new QLabel(button_);
  arrow_->setPixmap(svgPixmap(iconPath(QStringLiteral("arrow_drop_down")), QSize(22, 22), argb(arrowColor()),
                              devicePixelRatioF()));
  row->addWidget(arrow_);

  box_ = new BoxContainer(button_, options_.borderColor.value_or(AppColors::borderGrey), this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(box_);

  connect(button_, &QPushButton::clicked, this, [this] { openMenu(); });
  openOnKeys(button_, [this] { openMenu(); });
}

QString CustomDropDown::shownText() const { return text_->text(); }

bool CustomDropDown::floatingLabelShown() const { return options_.isFloatingLabel && !options_.value.isEmpty(); }

unsigned CustomDropDown::arrowColor() const {
  return options_.value.isEmpty() ? AppColors::borderGrey : AppColors::iconGrey;
}

void CustomDropDown::setOpen(bool open) {
  open_ = open;
  box_->setBorderColor(open ? AppColors::accentBlue : options_.borderColor.value_or(AppColors::borderGrey));
}

QListWidget* CustomDropDown::openMenu() {
  if (menu_) return menu_;
  auto* menu = new QListWidget(this);
  menu->setWindowFlags(Qt::Popup);
  menu->setObjectName(QStringLiteral("dropDownMenu"));
  deleteWhenClosed(menu);
  menu->setFont(appFont(14));
  menu->setStyleSheet(QStringLiteral("QListWidget { background: white; border: 1px solid %1; outline: none; }"
                                     "QListWidget::item { padding: 16px; border: none; color: %2; }"
                                     "QListWidget::item:hover { background: %3; }")
                          .arg(cssColor(AppColors::borderGrey), cssColor(AppColors::textColor), cssColor(AppColors::hoverGrey)));
  menu->addItems(options_.items);
  noticeWhenEmpty(menu, options_.emptyText.isEmpty() ? nothingToChoose() : options_.emptyText);
  // Measured with its style in force (the rows' padding).
  menu->ensurePolished();
  // The frame above and below, and a pixel's slack so that whole rows never ask for a scroll bar.
  int contentHeight = 2 * menu->frameWidth() + 2;
  // As wide as the field, or as its longest row (a notice included) with the rows' padding, within
  // the window: no row is cut.
  int contentWidth = width();
  const QFontMetrics metrics(menu->font());
  for (int i = 0; i < menu->count(); ++i) {
    // A row is its text and the style's padding above and below (16 each).
    contentHeight += std::max(menu->sizeHintForRow(i), metrics.height() + 2 * 16);
    contentWidth = std::max(contentWidth, metrics.horizontalAdvance(menu->item(i)->text()) + 2 * 16 + 2 + 4);
  }
  contentWidth = std::min(contentWidth, std::max(width(), window()->width() - 16));
  menu->setFixedSize(contentWidth, std::min(200, contentHeight));
  // Rows are as wide as the list (a longer one ends in "…"): nothing to scroll sideways.
  menu->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  menu->setTextElideMode(Qt::ElideRight);
  placeBesideField(menu, this, menu);
  menu->installEventFilter(this);
  listKeys(menu, menu, nullptr, [this, menu](QListWidgetItem* item) {
    const QString text = item->text();
    menu->close();
    // After a choice the next field takes the focus (the parent builds the drop-down anew).
    focusAfterChoice(this);
    if (options_.onChanged) options_.onChanged(text);
  });
  closeWithField(menu, this);
  const int chosen = static_cast<int>(options_.items.indexOf(options_.value));
  if (chosen >= 0) menu->setCurrentRow(chosen);
  menu_ = menu;
  setOpen(true);
  menu->show();
  menu->setFocus(Qt::PopupFocusReason);
  return menu;
}

bool CustomDropDown::eventFilter(QObject* watched, QEvent* event) {
  // A list that is being destroyed is no list any more (its children go first and pass their
  // events here): it is not taken for one.
  if ((event->type() == QEvent::Hide || event->type() == QEvent::Close) && qobject_cast<QListWidget*>(watched) &&
      watched == menu_) {
    setOpen(false);
    // A closed menu is gone for the field (its window lingers a moment): the next open builds it.
    if (event->type() == QEvent::Hide) menu_ = nullptr;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace kv::app
