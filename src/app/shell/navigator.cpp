#include "shell/navigator.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include "shell/regions.h"
#include "shell/screen_type.h"

#include "platform/log.h"

namespace kv::app {

QString ControllerRegistry::typeName(const char* qualifiedClassName) {
  QString name = QString::fromLatin1(qualifiedClassName);
  const qsizetype colon = name.lastIndexOf(QLatin1String("::"));
  return colon >= 0 ? name.mid(colon + 2) : name;
}

QObject* ControllerRegistry::putObject(int routeId, const QString& type, const QString& tag, QObject* controller) {
  auto key = std::make_pair(type, tag);
  auto it = entries_.find(key);
  if (it != entries_.end()) {
    if (it->second.object.get() != controller) delete controller;
    it->second.routeIds.insert(routeId);
    return it->second.object.get();
  }
  auto& entry = entries_[key];
  entry.routeIds.insert(routeId);
  entry.object.reset(controller);
  return controller;
}

QObject* ControllerRegistry::shareObject(int routeId, const QString& type, const QString& tag) {
  auto it = entries_.find(std::make_pair(type, tag));
  if (it == entries_.end()) return nullptr;
  it->second.routeIds.insert(routeId);
  return it->second.object.get();
}

QObject* ControllerRegistry::findObject(const QString& className, const QString& tag) const {
  auto it = entries_.find(std::make_pair(className, tag));
  return it == entries_.end() ? nullptr : it->second.object.get();
}

void ControllerRegistry::removeRoute(int routeId, bool deferred) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.routeIds.erase(routeId) && it->second.routeIds.empty()) {
      // Pages are released at the next turn of the event loop; their controllers go with them.
      if (deferred) it->second.object.release()->deleteLater();
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

void RouteTable::add(const QString& name, PageFactory factory, bool slides) {
  routes_[name] = RouteDefinition{std::move(factory), slides};
}

const RouteDefinition* RouteTable::find(const QString& name) const {
  auto it = routes_.find(name);
  return it == routes_.end() ? nullptr : &it->second;
}

std::vector<QString> RouteTable::names() const {
  std::vector<QString> out;
  for (const auto& [name, _] : routes_) out.push_back(name);
  return out;
}

namespace {
// `focused` is the page's back arrow and no key or click has been made since the page came (when
// the user had made `actionsThen`): the window handed it the focus as the page before went.
bool handedToBackArrow(const QWidget* focused, quint64 actionsThen) {
  return focused && focused->objectName() == QLatin1String("appBackButton") && userActions() == actionsThen;
}
}  // namespace

Navigator::Navigator(const RouteTable& routes, QWidget* parent)
    : QStackedWidget(parent), routes_(routes), firstFocus_(new QTimer(this)) {
  setObjectName(QStringLiteral("navigator"));
  firstFocus_->setObjectName(QStringLiteral("firstFocusTimer"));  // a look repeated a bounded number of times
  firstFocus_->setInterval(50);
  connect(firstFocus_, &QTimer::timeout, this, [this] {
    QWidget* page = firstFocusPage_;
    // Tries for about three seconds: a page that loads builds its fields when its data comes.
    if (!page || page != currentWidget() || ++firstFocusTries_ > 60) {
      firstFocus_->stop();
      return;
    }
    QWidget* focused = QApplication::focusWidget();
    const bool fieldFocused = focused && page->isAncestorOf(focused) && focused == firstField(page);
    if (fieldFocused || focusFirstField(page)) {
      firstFocus_->stop();
      return;
    }
    // A page with nothing to type into (a list, the backup's choices) starts on its list or its
    // first control once it has had a moment to load; a field that comes later still takes over.
    // (A page's own frame given the focus as the page came, before it had anything to focus, does
    // not count as a place the focus was put.)
    // Nor does the back arrow given the focus by the window itself as the page before went (Enter
    // there would leave the page): no key or click has been made since the page came.
    const bool elsewhere = !focused || !page->isAncestorOf(focused) || !(focused->focusPolicy() & Qt::TabFocus) ||
                           handedToBackArrow(focused, actionsAtFirstFocus_);
    if (firstFocusTries_ >= 8 && elsewhere && !stopInstead_)
      if (QWidget* stop = firstStop(page)) {
        stopInstead_ = stop;
        stop->setFocus(Qt::OtherFocusReason);
      }
  });
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) { focusChanged(old, now); });
  installRegionKeys(this);
}

void Navigator::focusPage() {
  QWidget* page = currentWidget();
  if (!page) return;
  auto it = focusMemory_.find(page);
  if (QWidget* again = it == focusMemory_.end() ? nullptr : it->second.counterpart(page)) {
    revealWithin(page, again);
    it->second.focus(again);
    return;
  }
  if (focusFirstField(page)) return;
  if (QWidget* stop = firstStop(page)) {
    stop->setFocus(Qt::OtherFocusReason);
    return;
  }
  page->setFocus(Qt::OtherFocusReason);
}

bool Navigator::focusNextPrevChild(bool next) {
  QWidget* page = currentWidget();
  QWidget* focused = QApplication::focusWidget();
  if (page && focused && page->isAncestorOf(focused)) {
    // The focused widget is being hidden (its page builds its fields anew): the focus waits for
    // the widget's counterpart instead of jumping to whatever comes next.
    if (!focused->isVisible()) {
      focused->clearFocus();
      return true;
    }
    if (moveFocusInReadingOrder(page, next)) return true;
  }
  return QStackedWidget::focusNextPrevChild(next);
}

void Navigator::focusFirstFieldSoon(QWidget* page) {
  firstFocusPage_ = page;
  firstFocusTries_ = 0;
  stopInstead_ = nullptr;
  actionsAtFirstFocus_ = userActions();
  if (!isVisible()) return;
  QTimer::singleShot(0, this, [this, guard = QPointer<QWidget>(page)] {
    if (!guard || guard != currentWidget() || guard != firstFocusPage_) return;
    if (focusFirstField(guard)) return;
    firstFocus_->start();
  });
}

void Navigator::focusChanged(QWidget* old, QWidget* now) {
  // The user went to the main menu (F6, F10, a click) while the page was still loading: the focus
  // stays there; the page does not take it back once its fields come. (A page opened from the
  // menu finds the focus in the menu already and takes it.)
  if (now && firstFocus_->isActive())
    if (QWidget* menu = shownMainMenu(this); menu && menu->isAncestorOf(now) && !(old && menu->isAncestorOf(old)))
      firstFocus_->stop();
  QWidget* page = currentWidget();
  if (!page) return;
  if (now && page->isAncestorOf(now)) {
    // The user's own choice of field ends the wait for the first one (the back arrow handed the
    // focus by the window as the page before went is none).
    if (now != firstField(page) && now != stopInstead_ && (now->focusPolicy() & Qt::TabFocus) && !handedToBackArrow(now, actionsAtFirstFocus_)) {
      firstFocus_->stop();
      userMoved_.insert(page);
    }
    // A list shown instead of another over the same rows (the cards of a tall window for the
    // table) takes its current row.
    focusMemory_[page].carryTo(page, now);
    focusMemory_[page].remember(page, now);
    rememberedPage_ = page;
    // Its text, caret and selection are noted as it loses the focus, before a line edit drops
    // the selection (eventFilter); a list's current row likewise. A field is followed as it is
    // typed into and marked as well: one that goes with the part of the page holding it (a form
    // laid out anew for another size of window) is noted no more as it goes.
    if (old && old != window()) old->removeEventFilter(this);
    if (qobject_cast<QLineEdit*>(now) || qobject_cast<QAbstractItemView*>(now) || qobject_cast<QPlainTextEdit*>(now))
      now->installEventFilter(this);
    delete fieldFollower_.data();
    fieldFollower_ = new QObject(this);
    const auto note = [this, guard = QPointer<QWidget>(page), field = QPointer<QWidget>(now)] {
      // Not as it loses the focus (a line edit drops its selection then).
      if (guard && field && field->hasFocus()) focusMemory_[guard.data()].leaving(field);
    };
    if (auto* edit = qobject_cast<QLineEdit*>(now)) {
      connect(edit, &QLineEdit::cursorPositionChanged, fieldFollower_, note);
      connect(edit, &QLineEdit::selectionChanged, fieldFollower_, note);
      connect(edit, &QLineEdit::textChanged, fieldFollower_, note);
    } else if (auto* text = qobject_cast<QPlainTextEdit*>(now)) {
      connect(text, &QPlainTextEdit::cursorPositionChanged, fieldFollower_, note);
      connect(text, &QPlainTextEdit::selectionChanged, fieldFollower_, note);
      connect(text, &QPlainTextEdit::textChanged, fieldFollower_, note);
    }
    return;
  }
  if (old && old != window()) old->removeEventFilter(this);
  if (now || rememberedPage_ != page || !window()->isActiveWindow()) return;
  // The focused widget went (the page rebuilt its fields): its counterpart takes the focus once
  // the page stands again; keys typed meanwhile are held and then given to it. A widget still shown that let the focus go (a page putting
  // its search away) keeps it gone.
  if (!focusInTransit_) {
    focusInTransit_ = true;
    window()->installEventFilter(this);
  }
  handFocusBack(page, old, 0);
}

void Navigator::handFocusBack(QWidget* page, QWidget* old, int tries) {
  QTimer::singleShot(tries == 0 ? 0 : 20, this, [this, guard = QPointer<QWidget>(page), left = QPointer<QWidget>(old), tries] {
    const auto release = [this] {
      std::vector<std::unique_ptr<QEvent>> keys = std::move(heldKeys_);
      heldKeys_.clear();
      focusInTransit_ = false;
      if (QWidget* w = window()) w->removeEventFilter(this);
      return keys;
    };
    if (left && left->isVisible()) return void(release());
    if (!guard || guard != currentWidget() || QApplication::focusWidget()) return void(release());
    // While the user has not moved the focus, the page's first field is where it belongs, however
    // the page built itself again as its data came (a form whose first fields came late).
    const bool first = !userMoved_.contains(guard.data()) && focusFirstField(guard);
    if (!first) {
      // A part of the page that lays itself out a turn or two later (a document's line table,
      // made once it has its room) has not made the widget's counterpart yet: the focus, and the
      // keys held for it, wait for it a little (half a second at most).
      if (focusMemory_[guard].awaited(guard) && tries < 25) return handFocusBack(guard, left, tries + 1);
      if (QWidget* again = focusMemory_[guard].counterpart(guard)) {
        revealWithin(guard, again);
        focusMemory_[guard].focus(again);
      }
    }
    const std::vector<std::unique_ptr<QEvent>> keys = release();
    QWidget* focused = QApplication::focusWidget();
    if (!focused || !guard->isAncestorOf(focused)) return;
    for (const auto& key : keys) QCoreApplication::sendEvent(focused, key.get());
  });
}

bool Navigator::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut && watched != window()) {
    if (auto* widget = qobject_cast<QWidget*>(watched); widget && rememberedPage_ && rememberedPage_->isAncestorOf(widget))
      focusMemory_[rememberedPage_.data()].leaving(widget);
    return QStackedWidget::eventFilter(watched, event);
  }
  if (focusInTransit_ && watched == window() && !QApplication::focusWidget() &&
      (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
    heldKeys_.push_back(std::unique_ptr<QEvent>(event->clone()));
    return true;
  }
  return QStackedWidget::eventFilter(watched, event);
}

void Navigator::restoreFocus(QWidget* page) {
  if (page != currentWidget()) return;
  // The page comes back laid out for another size of window than the one it was left at (a line
  // table whose cards become cells a turn or two later): the focus, and the keys typed meanwhile,
  // wait for the counterpart of the widget that had it, as when a page builds itself anew.
  const auto it = focusMemory_.find(page);
  if (!QApplication::focusWidget() && it != focusMemory_.end() && it->second.awaited(page)) {
    if (focusInTransit_) return;  // already waited for
    focusInTransit_ = true;
    window()->installEventFilter(this);
    handFocusBack(page, nullptr, 0);
    return;
  }
  focusPage();
}

Navigator::~Navigator() {
  // Pages go before the controllers they were given.
  for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
    delete it->page.data();
    registry_.removeRoute(it->id, /*deferred=*/false);
  }
}

Navigator* Navigator::of(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget())
    if (auto* n = qobject_cast<Navigator*>(w)) return n;
  return nullptr;
}

Navigator::Entry Navigator::makeEntry(const QString& name, const QVariant& arguments, const PageFactory* factory) {
  Entry entry{nextId_++, name, nullptr, {}};
  RouteContext context(*this, entry.id);
  QWidget* page = nullptr;
  if (factory) {
    page = (*factory)(arguments, context);
  } else if (const RouteDefinition* def = routes_.find(name)) {
    page = def->factory(arguments, context);
  } else {
    kv::platform::debugLog("No page is registered for the route " + name.toStdString());
  }
  if (!page) {
    page = new QWidget;  // an empty page keeps the route stack consistent
  }
  page->setProperty("routeName", name);
  page->setProperty("routeArguments", arguments);  // what the main menu matches its entries by
  entry.page = page;
  addWidget(page);
  return entry;
}

void Navigator::removeEntry(Entry& entry) {
  focusMemory_.erase(entry.page.data());
  userMoved_.erase(entry.page.data());
  if (entry.page) {
    removeWidget(entry.page);
    entry.page->deleteLater();
  }
  registry_.removeRoute(entry.id, /*deferred=*/true);
}

bool Navigator::slidesIn(const QString& name) const {
  if (const RouteDefinition* def = routes_.find(name); def && def->slides) return true;
  const DeviceScreenType type = AppService::deviceScreenType();
  return type == DeviceScreenType::mobile || type == DeviceScreenType::tablet;
}

void Navigator::showPage(QWidget* page, const QString& name) {
  setCurrentWidget(page);
  focusFirstFieldSoon(page);
  lastOpenSlid_ = slidesIn(name) && isVisible();
  if (!lastOpenSlid_) return;
  auto* slide = new QPropertyAnimation(page, "pos", page);
  slide->setDuration(250);
  slide->setStartValue(QPoint(width(), 0));
  slide->setEndValue(QPoint(0, 0));
  slide->setEasingCurve(QEasingCurve::OutCubic);
  slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void Navigator::notify(const Routing& routing) {
  if (routeCallback_) routeCallback_(routing);
  emit routeChanged(routing);
}

void Navigator::push(const QString& name, const QVariant& arguments, ResultCallback onResult) {
  pushEntry(makeEntry(name, arguments), std::move(onResult));
}

void Navigator::pushPage(const QString& name, PageFactory page, ResultCallback onResult) {
  pushEntry(makeEntry(name, {}, &page), std::move(onResult));
}

void Navigator::pushEntry(Entry entry, ResultCallback onResult) {
  const QString name = entry.name;
  entry.onResult = std::move(onResult);
  QWidget* page = entry.page;
  stack_.push_back(std::move(entry));
  showPage(page, name);
  kv::platform::debugLog("screenName " + name.toStdString());
  notify(Routing{name, false});
}

void Navigator::replaceAll(const QString& name, const QVariant& arguments) {
  push(name, arguments);
  while (stack_.size() > 1) {
    Entry old = std::move(stack_.front());
    stack_.erase(stack_.begin());
    removeEntry(old);
    notify(Routing{name, false});
  }
}

void Navigator::replace(const QString& name, const QVariant& arguments) {
  if (stack_.empty()) {
    push(name, arguments);
    return;
  }
  Entry old = std::move(stack_.back());
  stack_.pop_back();
  Entry entry = makeEntry(name, arguments);
  entry.onResult = std::move(old.onResult);
  QWidget* page = entry.page;
  stack_.push_back(std::move(entry));
  showPage(page, name);
  removeEntry(old);
  kv::platform::debugLog("screenName " + name.toStdString());
  notify(Routing{name, false});
}

bool Navigator::pop(const QVariant& result) {
  if (!canPop()) return false;
  Entry top = std::move(stack_.back());
  stack_.pop_back();
  // The focus comes back to where it was on the page below (the row or field the popped page
  // was opened from), when it was on the page that goes, or went nowhere from it (a form showing
  // its progress while it saves drops its fields, and the focus with them).
  QWidget* focused = QApplication::focusWidget();
  const bool hadFocus = top.page && ((focused && top.page->isAncestorOf(focused)) || (!focused && rememberedPage_ == top.page));
  QWidget* below = stack_.back().page;
  // Let go first: a focused widget hidden with its page hands the focus to whatever comes next
  // in the window, which the page below would then remember as its own.
  if (hadFocus && focused) focused->clearFocus();
  setCurrentWidget(below);
  removeEntry(top);
  if (hadFocus && below) {
    restoreFocus(below);
    // A page that rebuilds as it comes back (a list read again) gives the focus once it stands.
    QTimer::singleShot(0, this, [this, guard = QPointer<QWidget>(below)] {
      QWidget* now = QApplication::focusWidget();
      if (guard && guard == currentWidget() && (!now || !guard->isAncestorOf(now))) restoreFocus(guard);
    });
  }
  const QString belowName = stack_.back().name;
  kv::platform::debugLog("screenName " + belowName.toStdString());
  if (top.onResult) top.onResult(result);
  notify(Routing{belowName, true});
  return true;
}

QString Navigator::currentRoute() const { return stack_.empty() ? QString() : stack_.back().name; }

std::vector<QString> Navigator::routeNames() const {
  std::vector<QString> out;
  for (const auto& e : stack_) out.push_back(e.name);
  return out;
}

std::vector<QWidget*> Navigator::pages() const {
  std::vector<QWidget*> out;
  for (const auto& e : stack_)
    if (e.page) out.push_back(e.page);
  return out;
}

}  // namespace kv::app
