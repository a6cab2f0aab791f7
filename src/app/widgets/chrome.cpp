#include "widgets/chrome.h"

#include "widgets/form_keys.h"
#include "widgets/menus.h"

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QSvgWidget>
#include <QProgressBar>
#include <QVBoxLayout>

#include "shell/focus_order.h"
#include "shell/my_app.h"
#include "shell/navigator.h"
#include "shell/regions.h"
#include "shell/screen_type.h"
#include "shell/theme.h"

namespace kv::app {

// ---- DialogOverlay ----------------------------------------------------------------------------

DialogOverlay::DialogOverlay(QWidget* window, QWidget* content, bool barrierDismissible)
    : QWidget(window), card_(new QFrame(this)), barrierDismissible_(barrierDismissible) {
  card_->setObjectName(QStringLiteral("dialogCard"));
  setRole(card_, StyleRole::page, QStringLiteral("border-radius: 8px;"));
  auto* layout = new QVBoxLayout(card_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
  // The card's shadow is painted by the overlay: a graphics effect on the card kept a picture of
  // its content, and a field changed in the card (a drop-down's choice) went on showing the old
  // picture.
  window->installEventFilter(this);
  card_->installEventFilter(this);
  markAsOverlay(this);  // it keeps the focus while it is open
  hide();
}

void DialogOverlay::setBottomSheet(bool bottomSheet) {
  bottomSheet_ = bottomSheet;
  setRole(card_, StyleRole::page,
          bottomSheet ? QStringLiteral("border-top-left-radius: 16px; border-top-right-radius: 16px;")
                      : QStringLiteral("border-radius: 8px;"));
}

void keepOutOfRoutes(DialogOverlay* dialog) { dialog->setProperty("kvOwnedByRoute", false); }

QWidget* askBeforeClosing(QWidget* window, std::function<void()> close, const QString& question) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(24, 24, 24, 12);
  auto* title = new QLabel(question.isEmpty() ? QString::fromLatin1(kCloseQuestion) : question, content);
  title->setObjectName(QStringLiteral("closeDialogTitle"));
  title->setFont(appFont(18));
  title->setWordWrap(true);
  column->addWidget(title);
  column->addSpacing(16);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* no = new TextButton(QStringLiteral("No"), content);
  auto* yes = new TextButton(QStringLiteral("Yes"), content);
  buttons->addWidget(no);
  buttons->addWidget(yes);
  column->addLayout(buttons);

  auto* dialog = new DialogOverlay(window, content, /*barrierDismissible=*/true);
  dialog->setObjectName(QStringLiteral("closeDialog"));
  keepOutOfRoutes(dialog);  // the window's own question, over whatever route is shown
  QObject::connect(no, &QPushButton::clicked, dialog, &DialogOverlay::dismiss);
  QObject::connect(yes, &QPushButton::clicked, dialog, [dialog, close = std::move(close)] {
    dialog->dismiss();
    close();
  });
  dialog->open();
  return dialog;
}

namespace {
// Closes the dialog, once, when the page of the route shown now goes.
void bindToRoute(DialogOverlay* dialog, QWidget* window) {
  if (dialog->property("kvRouteBound").toBool()) return;
  dialog->setProperty("kvRouteBound", true);
  if (dialog->property("kvOwnedByRoute").isValid()) return;
  auto* navigator = window->findChild<Navigator*>();
  QWidget* page = navigator ? navigator->currentWidget() : nullptr;
  if (!page) return;
  QPointer<DialogOverlay> guard(dialog);
  QObject::connect(page, &QObject::destroyed, dialog, [guard] {
    if (!guard || (!guard->isVisible() && !guard->property("kvAwayWithRoute").toBool())) return;
    guard->hide();
    guard->deleteLater();
  });
  // A page opened from the dialog (a new account from its list) stands over the dialog's page: the
  // dialog steps aside while that page is shown and comes back, with the focus it had, after.
  QPointer<QWidget> own(page);
  QObject::connect(navigator, &QStackedWidget::currentChanged, dialog, [guard, own, navigator] {
    if (!guard || !own) return;
    const bool ours = navigator->currentWidget() == own;
    if (!ours && guard->isVisible()) {
      guard->setProperty("kvAwayWithRoute", true);
      guard->hide();
    } else if (ours && guard->property("kvAwayWithRoute").toBool()) {
      guard->setProperty("kvAwayWithRoute", false);
      guard->show();
      guard->raise();
      focusIntoOverlay(guard);
    }
  });
}
}  // namespace

namespace {
// Where the card stands over an overlay of `area`: as high as its content needs at the width it
// gets (wrapped texts included), within the window; an end drawer along the right edge.
// An overlay marked "kvEndDrawer" (the listings' settings drawers) holds its card along the
// window's right edge, full height, instead of centring it.
bool endDrawerOf(const QWidget* overlay) { return overlay->property("kvEndDrawer").toBool(); }

QRect cardRect(QWidget* card, QSize area, bool bottomSheet, bool endDrawer) {
  const auto heightAt = [card](int w) {
    return card->hasHeightForWidth() ? std::max(card->heightForWidth(w), card->minimumSizeHint().height())
                                     : card->sizeHint().height();
  };
  if (endDrawer) {
    const int w = std::min(area.width(), std::max(320, card->sizeHint().width()));
    return QRect(area.width() - w, 0, w, area.height());
  }
  if (bottomSheet) {
    const int w = std::min(area.width(), 800);
    const int h = std::min(heightAt(w), area.height() * 9 / 10);
    return QRect((area.width() - w) / 2, area.height() - h, w, h);
  }
  const int w = std::min(std::max(card->sizeHint().width(), 420), area.width());
  const int h = std::min(heightAt(w), area.height());
  return QRect((area.width() - w) / 2, (area.height() - h) / 2, w, h);
}
}  // namespace

void DialogOverlay::open() {
  QWidget* window = parentWidget();
  bindToRoute(this, window);
  setGeometry(window->rect());
  card_->setGeometry(cardRect(card_, size(), bottomSheet_, endDrawerOf(this)));
  QWidget* before = QApplication::focusWidget();
  if (!isVisible() && before && !isAncestorOf(before)) focusBefore_ = OpenerField(before);
  show();
  raise();
  if (card_->isAncestorOf(QApplication::focusWidget())) return;
  // The first field, else the first of its widgets that takes the focus, else the card itself
  // (which passes Esc on to the dialog).
  if (!focusFirstField(card_)) {
    const std::vector<QWidget*> order = readingOrder(card_);
    if (!order.empty()) order.front()->setFocus(Qt::OtherFocusReason);
    else card_->setFocus();
  }
}

void DialogOverlay::dismiss() {
  if (closed_) return;
  closed_ = true;
  const bool hadFocus = isAncestorOf(QApplication::focusWidget());
  hide();
  QWidget* before = focusBefore_.now();
  if (hadFocus && before && before->isVisible() && before->isEnabled()) before->setFocus(Qt::OtherFocusReason);
  emit dismissed();
  deleteLater();
}

void DialogOverlay::setDefaultButton(QAbstractButton* button) {
  default_ = button;
  if (button) button->setProperty("kvDefault", true);
}

void DialogOverlay::dismissAfterChoice() {
  QPointer<QWidget> field = focusBefore_.now();
  dismiss();
  if (field) focusAfterChoice(field);
}

bool DialogOverlay::focusNextPrevChild(bool next) {
  // Tab stays within the dialog.
  return moveFocusInReadingOrder(card_, next) || QWidget::focusNextPrevChild(next);
}

void DialogOverlay::mousePressEvent(QMouseEvent* event) {
  if (!card_->geometry().contains(event->position().toPoint()) && barrierDismissible_) dismiss();
  event->accept();
}

void DialogOverlay::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    if (barrierDismissible_) {
      dismiss();
      return;
    }
    if (cancel_ && cancel_->isEnabled()) {
      cancel_->click();
      return;
    }
  }
  const bool enter = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                     (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (enter && default_ && default_->isEnabled() && default_->isVisible()) {
    default_->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void DialogOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0, 0, 0, 138));
  // A soft shadow under the card, a little lower than the card: rings of fading darkness.
  if (!card_->isVisible()) return;
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const QRectF card = QRectF(card_->geometry()).translated(0, 6);
  for (int ring = 12; ring >= 1; --ring) {
    painter.setBrush(QColor(0, 0, 0, 6));
    painter.drawRoundedRect(card.adjusted(-ring, -ring, ring, ring), 8 + ring, 8 + ring);
  }
}

bool DialogOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) open();
  // The content changed (another state of a dialog, say): the card takes the room it needs now.
  if (watched == card_ && event->type() == QEvent::LayoutRequest && isVisible()) {
    const QRect placed = cardRect(card_, size(), bottomSheet_, endDrawerOf(this));
    if (placed != card_->geometry()) card_->setGeometry(placed);
  }
  // The shadow round the card is painted by the overlay, beyond the card's edges: a card that
  // moved or changed size (the logout question after its upload failed) has the whole overlay
  // painted again, or the old card's shadow stays beside the new one.
  if (watched == card_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize) && isVisible()) update();
  return QWidget::eventFilter(watched, event);
}

// ---- Buttons ----------------------------------------------------------------------------------

TextButton::TextButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  setFlat(true);
  setCursor(Qt::PointingHandCursor);
  setFont(appFont(14, QFont::DemiBold));
  setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 8px 12px; background: transparent; }"
                               "QPushButton:hover { background: rgba(0, 118, 188, 20); border-radius: 4px; }")
                    .arg(cssColor(AppColors::accentBlue)));
}

AppBackButton::AppBackButton(std::function<void()> onPressed, QWidget* parent) : QPushButton(parent) {
  setObjectName(QStringLiteral("appBackButton"));
  setIcon(svgIcon(iconPath(QStringLiteral("back_icon")), QSize(16, 14), argb(AppColors::titleColor)));
  setIconSize(QSize(16, 14));
  setFixedSize(40, 40);
  setFlat(true);
  setCursor(Qt::PointingHandCursor);
  setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"
                               "QPushButton:hover { background: rgba(0, 0, 0, 15); border-radius: 20px; }"));
  connect(this, &QPushButton::clicked, this, [this, onPressed = std::move(onPressed)] {
    if (onPressed) {
      onPressed();
    } else if (leaveForm(this)) {
      // A form leaves as Esc leaves it, asking before its changes are lost.
    } else if (Navigator* navigator = Navigator::of(this)) {
      navigator->pop();
    }
  });
}

CustomAppBar::CustomAppBar(CustomAppBarOptions options, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("customAppBar"));
  setAttribute(Qt::WA_StyledBackground, true);
  setRole(this, StyleRole::page);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(8, 8, 8, 8);
  row->setSpacing(0);
  row->addWidget(new AppBackButton(options.onBack, this));
  title_ = new QLabel(options.title.value_or(QString()), this);
  title_->setObjectName(QStringLiteral("appBarTitle"));
  setTextStyle(title_, AppText::title.weighted(QFont::Medium));
  row->addSpacing(4);  // the title sits close to the back button
  row->addWidget(title_, 1);
  if (options.showMore) {
    more_ = new QPushButton(this);
    more_->setObjectName(QStringLiteral("appBarMore"));
    more_->setIcon(svgIcon(iconPath(QStringLiteral("more_vert")), QSize(24, 24), argb(AppColors::grey300)));
    more_->setIconSize(QSize(24, 24));
    more_->setFixedSize(40, 40);
    more_->setFlat(true);
    setRole(more_, StyleRole::plainButton);
    connect(more_, &QPushButton::clicked, this, [onMore = options.onMore] {
      if (onMore) onMore();
    });
    row->addWidget(more_);
  }
  if (options.trailing) row->addWidget(options.trailing);
  if (options.centerTitle) {
    title_->setAlignment(Qt::AlignCenter);
    if (!more_) row->addSpacing(44);  // as wide as the back button and its gap
  }
  column->addLayout(row);
  if (options.tabBar) column->addWidget(options.tabBar);
  if (options.elevation > 0) {
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(options.elevation * 3);
    shadow->setOffset(0, options.elevation / 2);
    shadow->setColor(QColor(0, 0, 0, 60));
    setGraphicsEffect(shadow);
  }
}

QString CustomAppBar::title() const { return title_->text(); }

CustomPrimaryButton::CustomPrimaryButton(CustomPrimaryButtonOptions options, QWidget* parent)
    : QPushButton(options.text, parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("customPrimaryButton"));
  setCursor(Qt::PointingHandCursor);
  setFont(appFont(16, QFont::Bold));
  setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 8px; }"
                               "QPushButton:pressed { background: %4; }")
                    .arg(cssColor(options_.fillColor), cssColor(options_.textColor),
                         cssColor(options_.borderColor.value_or(AppColors::accentBlue)),
                         argb(options_.fillColor).lighter(130).name()));
  setFixedHeight(options_.height);
  connect(this, &QPushButton::clicked, this, [this] {
    if (options_.onTap) options_.onTap();
  });
  connect(&AppService::instance(), &AppService::deviceScreenTypeChanged, this, &CustomPrimaryButton::applyScreenType);
  applyScreenType();
}

void CustomPrimaryButton::applyScreenType() {
  const bool fullWidth = ScreenSpecific<bool>(false, {.mobile = true});
  if (fullWidth) {
    setMinimumWidth(0);
    setMaximumWidth(QWIDGETSIZE_MAX);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  } else {
    setFixedWidth(200);
  }
}

FloatingButton::FloatingButton(std::function<void()> onPressed, QWidget* parent) : QPushButton(parent) {
  setObjectName(QStringLiteral("floatingButton"));
  setFixedSize(56, 56);
  setCursor(Qt::PointingHandCursor);
  setIcon(svgIcon(iconPath(QStringLiteral("add")), QSize(24, 24), Qt::white));
  setIconSize(QSize(24, 24));
  setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 28px; }")
                    .arg(cssColor(AppColors::accentBlue)));
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setBlurRadius(12);
  shadow->setOffset(0, 3);
  shadow->setColor(QColor(0, 0, 0, 80));
  setGraphicsEffect(shadow);
  connect(this, &QPushButton::clicked, this, [onPressed = std::move(onPressed)] {
    if (onPressed) onPressed();
  });
  parent->installEventFilter(this);
  place();
  raise();
}

int FloatingButton::roomBelow(const QWidget* list) {
  constexpr int kGap = 12;
  if (!list) return 0;
  const QRect area(list->mapToGlobal(QPoint(0, 0)), list->size());
  int room = 0;
  for (const QWidget* holder = list->parentWidget(); holder; holder = holder->parentWidget()) {
    for (auto* plus : holder->findChildren<FloatingButton*>(Qt::FindDirectChildrenOnly)) {
      if (plus->isHidden()) continue;
      const QRect r(plus->mapToGlobal(QPoint(0, 0)), plus->size());
      if (r.left() > area.right() || r.right() < area.left() || r.top() > area.bottom()) continue;
      room = std::max(room, area.bottom() - r.top() + 1 + kGap);
    }
    if (holder->isWindow()) break;
  }
  return room;
}

void FloatingButton::place() {
  QWidget* p = parentWidget();
  const int right = static_cast<int>(16 * SizeConfig::widthMultiplier);
  const int bottom = static_cast<int>(25 * SizeConfig::heightMultiplier);
  move(p->width() - width() - right, p->height() - height() - bottom);
}

bool FloatingButton::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return QPushButton::eventFilter(watched, event);
}

QWidget* loadingPage() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  auto* bar = new QProgressBar(page);
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedSize(160, 6);
  column->addWidget(bar, 0, Qt::AlignCenter);
  return page;
}

CustomDivider::CustomDivider(QWidget* parent) : QFrame(parent) {
  setFixedHeight(1);
  setFrameShape(QFrame::NoFrame);
  setAutoFillBackground(true);
  setRole(this, StyleRole::divider);
}

EmptyState::EmptyState(double imageWidth, double imageHeight, const QString& message, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("emptyState"));
  auto* column = new QVBoxLayout(this);
  const int side = static_cast<int>(30 * SizeConfig::widthMultiplier);
  column->setContentsMargins(side, 0, side, 0);
  column->addStretch(1);
  initResources();
  auto* image = new QSvgWidget(iconPath(QStringLiteral("empty_state")), this);
  image->setFixedSize(static_cast<int>(imageWidth * SizeConfig::heightMultiplier),
                      static_cast<int>(imageHeight * SizeConfig::heightMultiplier));
  column->addWidget(image, 0, Qt::AlignHCenter);
  auto* text = new QLabel(message, this);
  text->setObjectName(QStringLiteral("emptyStateMessage"));
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  setTextStyle(text, AppText::hint);
  text->setContentsMargins(32, 32, 32, 32);
  column->addWidget(text);
  column->addStretch(1);
}

BoxContainer::BoxContainer(QWidget* content, std::optional<unsigned> borderColor, QWidget* parent)
    : QFrame(parent) {
  setObjectName(QStringLiteral("boxContainer"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);
  if (content) layout->addWidget(content, 1, Qt::AlignVCenter);
  setFixedHeight(SizeConfig::isMobilePortrait ? 52 : 48);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setBorderColor(borderColor);
}

void BoxContainer::setBorderColor(std::optional<unsigned> color) {
  borderColor_ = color;
  setRole(this, StyleRole::card,
          color ? QStringLiteral("border-color: %1;").arg(cssColor(*color)) : QStringLiteral("border: none;"));
}

CustomScaffold::CustomScaffold(QWidget* child, QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("customScaffold"));
  layout_->addWidget(child);
  layout_->addStretch(1);
}

void CustomScaffold::resizeEvent(QResizeEvent* event) {
  const int side = PlatformFunc::desktopPortraitBodyPadding(width());
  layout_->setContentsMargins(side, 0, side, 0);
  QWidget::resizeEvent(event);
}

namespace {

// Moves a menu that shows past its anchor's window back inside it: a menu opened by a button at
// the window's edge (its own popup keeps it on the screen only) or near its bottom.
class MenuInWindow : public QObject {
 public:
  MenuInWindow(QMenu* menu, QWidget* anchor) : QObject(menu), anchor_(anchor) { menu->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && anchor_) {
      auto* menu = static_cast<QMenu*>(watched);
      keepInside(menu);
      // The menu may be placed once more as it shows (a button's own popup does): checked again.
      QMetaObject::invokeMethod(this, [this, menu] { keepInside(menu); }, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  void keepInside(QMenu* menu) {
    if (!anchor_ || !menu->isVisible()) return;
    const QWidget* window = anchor_->window();
    const QRect area(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QRect shown = menu->geometry();
    if (area.contains(shown)) return;
    const int x = std::clamp(shown.x(), area.left(), std::max(area.left(), area.right() + 1 - shown.width()));
    const int y = std::clamp(shown.y(), area.top(), std::max(area.top(), area.bottom() + 1 - shown.height()));
    menu->move(x, y);
  }

  QPointer<QWidget> anchor_;
};

}  // namespace

QMenu* anchoredMenu(QWidget* anchor) {
  auto* menu = new QMenu;
  // The anchor goes with its page (a rebuild at another size class while the menu is open): the
  // menu closes at the next turn of the event loop, not while the page is being taken apart (a
  // pop-up that closes gives the focus back into the window, and the focus rules then walked
  // the page's half-deleted widgets).
  QObject::connect(anchor, &QObject::destroyed, menu, [menu] {
    QMetaObject::invokeMethod(
        menu,
        [menu] {
          menu->close();
          menu->deleteLater();
        },
        Qt::QueuedConnection);
  });
  new MenuInWindow(menu, anchor);
  return menu;
}

}  // namespace kv::app
