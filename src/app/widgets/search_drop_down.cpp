#include "widgets/search_drop_down.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/theme.h"
#include "widgets/chrome.h"
#include "widgets/popup_place.h"

namespace kv::app {

CommonSearchDropDown::CommonSearchDropDown(CommonSearchDropDownOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("commonSearchDropDown"));
  auto* button = new QPushButton;
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setFixedHeight(44);
  button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; text-align: left; }"));
  auto* row = new QHBoxLayout(button);
  row->setContentsMargins(16, 0, 8, 0);
  auto* column = new QVBoxLayout;
  column->setSpacing(0);
  caption_ = new QLabel(options_.label, button);
  caption_->setStyleSheet(
      QStringLiteral("color: %1; font-size: 10px; background: transparent;").arg(cssColor(AppColors::grey300)));
  text_ = new QLabel(button);
  text_->setObjectName(QStringLiteral("searchDropDownText"));
  column->addWidget(caption_);
  column->addWidget(text_);
  row->addLayout(column, 1);
  auto* arrow = new QLabel(button);
  arrow->setPixmap(svgPixmap(iconPath(QStringLiteral("arrow_drop_down")), QSize(22, 22), argb(AppColors::iconGrey),
                             devicePixelRatioF()));
  row->addWidget(arrow);
  box_ = new BoxContainer(button, AppColors::borderGrey, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(box_);
  connect(button, &QPushButton::clicked, this, [this] { openList(); });
  refresh();
}

void CommonSearchDropDown::setSelected(int index) {
  options_.selected = index;
  refresh();
}

void CommonSearchDropDown::refresh() {
  const bool chosen = options_.selected >= 0 && options_.selected < options_.items.size();
  caption_->setVisible(chosen);
  text_->setText(chosen ? options_.items[options_.selected] : options_.label);
  text_->setFont(appFont(chosen ? 15 : 14));
  text_->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                           .arg(cssColor(chosen ? AppColors::textColor : AppColors::hintGrey)));
}

QString CommonSearchDropDown::shownText() const { return text_->text(); }

bool CommonSearchDropDown::captionShown() const { return caption_->isVisibleTo(this); }

QListWidget* CommonSearchDropDown::openList() {
  if (list_) return list_;
  auto* popup = new QFrame(this, Qt::Popup);
  popup->setObjectName(QStringLiteral("searchDropDownPopup"));
  popup->setAttribute(Qt::WA_DeleteOnClose);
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
    search_->setStyleSheet(QStringLiteral("QLineEdit { border: none; border-bottom: 1px solid #E9E9E9;"
                                          " padding: 10px 12px; background: white; }"));
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& t) { filter(t); });
    v->addWidget(search_);
  }
  auto* list = new QListWidget(popup);
  list->setObjectName(QStringLiteral("searchDropDownList"));
  list->setFont(appFont(14));
  list->setStyleSheet(QStringLiteral("QListWidget { border: none; outline: none; background: white; }"
                                     "QListWidget::item { padding: 10px 12px; color: %1; }"
                                     "QListWidget::item:hover { background: #F4F4F4; }")
                          .arg(cssColor(AppColors::textColor)));
  for (int i = 0; i < options_.items.size(); ++i) {
    auto* item = new QListWidgetItem(options_.items[i], list);
    item->setData(Qt::UserRole, i);
  }
  v->addWidget(list);
  connect(list, &QListWidget::itemClicked, this, [this, popup](QListWidgetItem* item) {
    const int index = item->data(Qt::UserRole).toInt();
    popup->close();
    setSelected(index);
    if (options_.onChanged) options_.onChanged(index);
  });
  const int rows = std::min<int>(5, std::max<int>(1, static_cast<int>(options_.items.size())));
  const int listHeight = std::min(200, rows * 40 + 2);
  popup->setFixedSize(width(), listHeight + (search_ ? 42 : 0) + 2);
  placeBesideField(popup, this, list);
  popup->installEventFilter(this);
  popup_ = popup;
  list_ = list;
  box_->setBorderColor(AppColors::accentBlue);
  popup->show();
  if (search_) search_->setFocus();
  return list;
}

void CommonSearchDropDown::filter(const QString& text) {
  if (!list_) return;
  for (int i = 0; i < list_->count(); ++i) {
    QListWidgetItem* item = list_->item(i);
    item->setHidden(!item->text().contains(text, Qt::CaseInsensitive));
  }
}

bool CommonSearchDropDown::eventFilter(QObject* watched, QEvent* event) {
  if (watched == popup_ && (event->type() == QEvent::Hide || event->type() == QEvent::Close))
    box_->setBorderColor(AppColors::borderGrey);
  return QWidget::eventFilter(watched, event);
}

}  // namespace kv::app
