#include "shell/regions.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <QWindow>

#include "shell/focus_order.h"
#include "shell/navigator.h"

namespace kv::app {

namespace {

constexpr const char* kMainMenu = "kvMainMenu";
constexpr const char* kOverlay = "kvOverlay";
constexpr const char* kMenuEntry = "kvMenuEntry";
constexpr const char* kCurrentEntry = "kvCurrentEntry";

// The overlays and menus marked, the overlay shown last at the end.
std::vector<QPointer<QWidget>>& overlays() {
  static std::vector<QPointer<QWidget>> list;
  return list;
}
std::vector<QPointer<QWidget>>& menus() {
  static std::vector<QPointer<QWidget>> list;
  return list;
}

void prune(std::vector<QPointer<QWidget>>& list) {
  list.erase(std::remove_if(list.begin(), list.end(), [](const QPointer<QWidget>& w) { return w.isNull(); }), list.end());
}

// Where the focus last was within each overlay and menu.
struct Remembered {
  QPointer<QWidget> region;
  QPointer<QWidget> focus;
};
std::vector<Remembered>& remembered() {
  static std::vector<Remembered> list;
  return list;
}

void remember(QWidget* region, QWidget* focus) {
  auto& list = remembered();
  list.erase(std::remove_if(list.begin(), list.end(), [region](const Remembered& r) { return !r.region || r.region == region; }),
             list.end());
  list.push_back({region, focus});
}

void forget(const QWidget* region) {
  auto& list = remembered();
  list.erase(std::remove_if(list.begin(), list.end(), [region](const Remembered& r) { return !r.region || r.region == region; }),
             list.end());
}

QWidget* rememberedIn(const QWidget* region) {
  for (const Remembered& r : remembered())
    if (r.region == region && r.focus && r.focus->isVisible() && r.focus->isEnabled() && region->isAncestorOf(r.focus))
      return r.focus;
  return nullptr;
}

bool shownIn(const QWidget* w, const QWidget* window) { return w && w->window() == window && w->isVisible(); }

// Puts the focus into an overlay: where it last was in it, else its first field, else its first
// widget that takes the focus, else the overlay itself.
void focusInto(QWidget* overlay) {
  if (QWidget* again = rememberedIn(overlay)) {
    again->setFocus(Qt::OtherFocusReason);
    return;
  }
  if (focusFirstField(overlay)) return;
  const std::vector<QWidget*> order = readingOrder(overlay);
  if (!order.empty()) {
    order.front()->setFocus(Qt::OtherFocusReason);
    return;
  }
  overlay->setFocus(Qt::OtherFocusReason);
}

// Follows the focus: remembers it per region, and brings it back into an open overlay it strayed
// from.
class FocusKeeper : public QObject {
 public:
  FocusKeeper() : QObject(qApp) {
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
      leaving = nullptr;  // the change has been handled
      follow(now);
    });
    qApp->installEventFilter(this);
  }
  // How many keys and clicks the user has made.
  static inline quint64 actions = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress) ++actions;
    // The field losing the focus now, until the change has been handled: what it says as it is
    // left (a name that is no item) is said without pulling the focus back to it.
    if (event->type() == QEvent::FocusOut && watched->isWidgetType()) {
      leaving = static_cast<QWidget*>(watched);
      QTimer::singleShot(0, this, [] { leaving = nullptr; });
    }
    return false;
  }

 public:
  static inline QPointer<QWidget> leaving;

 private:
  void follow(QWidget* now) {
    if (now) {
      bool elsewhere = true;
      for (const QPointer<QWidget>& region : overlays())
        if (region && region->isAncestorOf(now)) {
          remember(region, now);
          elsewhere = false;
        }
      for (const QPointer<QWidget>& region : menus())
        if (region && region->isAncestorOf(now)) {
          remember(region, now);
          elsewhere = false;
        }
      // Once the page has the focus, the menu's entry for it is where the menu is come back to
      // (an entry only walked past, or one that ran something and stayed, as a cancelled logout,
      // is left behind).
      if (elsewhere)
        if (Navigator* navigator = Navigator::of(now); navigator && navigator->currentWidget() &&
                                                       navigator->currentWidget()->isAncestorOf(now))
          for (const QPointer<QWidget>& region : menus())
            if (region && region->window() == now->window()) forget(region);
    }
    if (pending_) return;
    pending_ = true;
    // Checked once the change has settled: a widget hidden or deleted passes the focus on for a
    // moment, and a dialog opening takes it a moment after it shows.
    QTimer::singleShot(0, this, [this] {
      pending_ = false;
      QWidget* focus = QApplication::focusWidget();
      QWidget* window = focus ? focus->window() : QApplication::activeWindow();
      if (!window || window->windowType() == Qt::Popup) return;
      QWidget* overlay = openOverlay(window);
      if (!overlay || (focus && overlay->isAncestorOf(focus))) return;
      focusInto(overlay);
    });
  }
  bool pending_ = false;
};

void keepFocus() {
  static QPointer<FocusKeeper> keeper;
  if (!keeper) keeper = new FocusKeeper;
}

}  // namespace

quint64 userActions() {
  keepFocus();
  return FocusKeeper::actions;
}

bool isBeingLeft(const QWidget* field) {
  keepFocus();
  return field && FocusKeeper::leaving && (FocusKeeper::leaving == field || field->isAncestorOf(FocusKeeper::leaving));
}

namespace {

// Moves an overlay to the end of the list when it is shown: the one shown last is on top.
class ShownLast : public QObject {
 public:
  explicit ShownLast(QWidget* overlay) : QObject(overlay) { overlay->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      auto& list = overlays();
      prune(list);
      auto* w = static_cast<QWidget*>(watched);
      list.erase(std::remove(list.begin(), list.end(), QPointer<QWidget>(w)), list.end());
      list.push_back(w);
    }
    return false;
  }
};

QWidget* firstEntry(const QWidget* menu) {
  for (QWidget* w : readingOrder(menu))
    if (w->property(kMenuEntry).toBool()) return w;
  const std::vector<QWidget*> order = readingOrder(menu);
  return order.empty() ? nullptr : order.front();
}

QWidget* currentEntry(const QWidget* menu) {
  const std::vector<QWidget*> order = readingOrder(menu);
  for (QWidget* w : order)
    if (w->property(kCurrentEntry).toBool()) return w;
  // The page's entry stands in a closed section: the section's own entry.
  for (QWidget* hidden : menu->findChildren<QWidget*>())
    if (hidden->property(kCurrentEntry).toBool() && hidden->property("section").isValid())
      for (QWidget* w : order)
        if (w->property(kMenuEntry).toBool() && w->accessibleName() == hidden->property("section").toString()) return w;
  return nullptr;
}

enum class Region { none, menu, page, overlay };

// The menu sheets, by the navigator of their window.
struct SheetOf {
  QPointer<Navigator> navigator;
  MenuSheet sheet;
};
std::vector<SheetOf>& sheets() {
  static std::vector<SheetOf> list;
  return list;
}
const MenuSheet* sheetOf(const Navigator* navigator) {
  for (const SheetOf& s : sheets())
    if (s.navigator && s.navigator == navigator) return &s.sheet;
  return nullptr;
}

// The menu's sheet of the navigator's window opened, with the focus on the page's entry (else the
// first); false when there is none to open.
bool openMenuSheet(Navigator* navigator) {
  const MenuSheet* sheet = sheetOf(navigator);
  if (!sheet || !sheet->open || !sheet->open()) return false;
  focusMainMenu(navigator, false);
  return true;
}

// The menu's sheet, open, closed and the focus given back to the page; false when it was not open.
bool closeMenuSheet(Navigator* navigator) {
  const MenuSheet* sheet = sheetOf(navigator);
  if (!sheet || !sheet->isOpen || !sheet->isOpen()) return false;
  if (sheet->close) sheet->close();
  focusPage(navigator);
  return true;
}

void cycle(Navigator* navigator, bool forward) {
  QWidget* window = navigator->window();
  QWidget* focus = QApplication::focusWidget();
  // A dialog or sheet keeps the focus: the key only brings it back there.
  if (QWidget* overlay = openOverlay(window)) {
    if (!focus || !overlay->isAncestorOf(focus)) focusInto(overlay);
    return;
  }
  // The menu as a sheet: the key opens it from the page and closes it from the menu, the two
  // regions there are.
  if (closeMenuSheet(navigator)) return;
  if (!shownMainMenu(window) && openMenuSheet(navigator)) return;
  std::vector<Region> regions;
  QWidget* menu = shownMainMenu(window);
  if (menu) regions.push_back(Region::menu);
  regions.push_back(Region::page);
  Region at = Region::none;
  if (focus && menu && menu->isAncestorOf(focus)) at = Region::menu;
  else if (focus && navigator->isAncestorOf(focus)) at = Region::page;
  const int count = static_cast<int>(regions.size());
  int index = 0;
  const auto here = std::find(regions.begin(), regions.end(), at);
  if (here == regions.end()) {
    index = forward ? 0 : count - 1;
  } else {
    index = (static_cast<int>(here - regions.begin()) + (forward ? 1 : count - 1)) % count;
  }
  if (regions[static_cast<size_t>(index)] == Region::menu) focusMainMenu(window, false);
  else focusPage(navigator);
}

}  // namespace

void focusIntoOverlay(QWidget* overlay) {
  if (overlay) focusInto(overlay);
}

namespace {
// The dialog or sheet holding `w`, else the page holding it, else its window.
QWidget* regionOf(QWidget* w) {
  for (QWidget* p = w; p; p = p->parentWidget())
    if (p->property(kOverlay).toBool()) return p;
  if (Navigator* navigator = Navigator::of(w))
    if (QWidget* page = navigator->currentWidget(); page && page->isAncestorOf(w)) return page;
  return w->window();
}
}  // namespace

namespace {
// `w` stands inside a widget named `name` within `region`.
bool hasAncestorNamed(const QWidget* w, const QString& name, const QWidget* region) {
  for (const QWidget* p = w->parentWidget(); p && p != region; p = p->parentWidget())
    if (p->objectName() == name) return true;
  return false;
}

// The place of the chosen field in `order`: the field itself while it stands, else (the form built
// anew for the choice, the old field hidden or gone) its counterpart of the same name, the one
// nearest the field's place before (`index`) where several bear the name (the form's drop-downs
// all called "dropdown"); -1 when neither stands yet.
int placeOfChosen(const std::vector<QWidget*>& order, const QPointer<QWidget>& guard, const QString& name,
                  const QWidget* region, int index) {
  const bool gone = !guard || !guard->isVisibleTo(region);
  int at = -1;
  for (int i = 0; i < static_cast<int>(order.size()); ++i) {
    QWidget* w = order[static_cast<size_t>(i)];
    if (!gone) {
      if (w == guard || guard->isAncestorOf(w)) at = i;
    } else if (!name.isEmpty() && (w->objectName() == name || hasAncestorNamed(w, name, region))) {
      if (at < 0 || std::abs(i - index) < std::abs(at - index)) at = i;
    }
  }
  return at;
}

// The keys typed between a choice and the focus's arrival in the next field (the form building
// itself anew for the choice, or fetching what it brings): held, then given in their order to the
// field that takes the focus, so that none goes to where the focus stood meanwhile (the form's
// first card, which a following Enter would open). A click ends the wait; the keys then go where
// the click put the focus.
class HeldKeys : public QObject {
 public:
  // Holds until released, the region goes, or at most `kMaxHoldMs`.
  HeldKeys(QWidget* window, QWidget* region) : QObject(qApp), window_(window) {
    if (current_) current_->release();
    current_ = this;
    qApp->installEventFilter(this);
    connect(region, &QObject::destroyed, this, [this] { release(); });
    QTimer::singleShot(kMaxHoldMs, this, [this] { release(); });
  }

  // Gives the held keys to the widget that has the keyboard now and stops holding.
  void release() {
    if (released_) return;
    released_ = true;
    qApp->removeEventFilter(this);
    if (current_ == this) current_ = nullptr;
    std::vector<std::unique_ptr<QEvent>> keys = std::move(keys_);
    keys_.clear();
    for (const auto& key : keys)
      if (QWidget* to = keyTarget()) QCoreApplication::sendEvent(to, key.get());
    deleteLater();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
    // Keys go to the window first; an open list takes its own.
    if (!watched->isWindowType() || QApplication::activePopupWidget()) return false;
    // A key the window system sent while the list was still open reaches its window after the
    // list has closed: it is the form's too (the hidden list would swallow it).
    const auto* to = static_cast<QWindow*>(watched);
    if (!window_ || (to != window_->windowHandle() && to->isVisible())) return false;
    keys_.push_back(std::unique_ptr<QEvent>(event->clone()));
    return true;
  }

 private:
  QWidget* keyTarget() const {
    if (QWidget* popup = QApplication::activePopupWidget()) return popup->focusWidget() ? popup->focusWidget() : popup;
    if (QWidget* focus = QApplication::focusWidget()) return focus;
    return window_;
  }

  static constexpr int kMaxHoldMs = 4000;  // beyond the looks for the field (about three seconds)
  QPointer<QWidget> window_;
  std::vector<std::unique_ptr<QEvent>> keys_;
  bool released_ = false;
  static inline QPointer<HeldKeys> current_;
};

// One look for the field after the choice; tried again while the form is still being built anew
// (a receipt fetching the party's bills shows its progress first; an invoice builds its header
// again a moment later), for about three seconds. The keys held meanwhile go on to where the
// focus is once the look ends.
void focusAfterChoiceTry(QPointer<QWidget> region, QPointer<QWidget> guard, QString name, int index, quint64 actionsThen,
                         QPointer<HeldKeys> held, int tries) {
  struct Release {
    QPointer<HeldKeys> held;
    bool keep = false;
    ~Release() {
      if (!keep && held) held->release();
    }
  } release{held};
  if (!region || !region->isVisible()) return;
  // The user has gone on meanwhile (a click): that choice stands.
  if (FocusKeeper::actions != actionsThen) return;
  // The choice opened a dialog of its own (a period's second date) that has the keys now.
  for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
    if (w->inherits("kv::app::DialogOverlay") && w->isVisible() && !w->isAncestorOf(region)) return;
  // What the form built anew is laid out before its order is read (a widget not laid out yet
  // stands at the top and would be taken for the next field).
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  // The part of the form the field stands in is to be built again for the choice (an amount
  // opened by the account chosen beside it): the next field is looked for once it stands.
  if (guard && awaitsRebuild(guard) && tries < 60) {
    release.keep = true;
    // (A moment later: what is built then is shown on a turn of its own.)
    QTimer::singleShot(50, region, [=] { focusAfterChoiceTry(region, guard, name, index, actionsThen, held, tries + 1); });
    return;
  }
  const std::vector<QWidget*> order = readingOrder(region);
  int at = placeOfChosen(order, guard, name, region, index);
  if (at < 0 && !name.isEmpty() && tries < 60) {
    release.keep = true;
    QTimer::singleShot(50, region, [=] { focusAfterChoiceTry(region, guard, name, index, actionsThen, held, tries + 1); });
    return;
  }
  if (order.empty()) return;
  if (at < 0) at = std::min(index, static_cast<int>(order.size()) - 1);
  if (at < 0) return;
  // The next field; after the last one, the dialog's default button ("Save"), never a "Cancel"
  // that Enter would press; else simply the next stop.
  QWidget* next = nullptr;
  for (size_t i = static_cast<size_t>(at) + 1; i < order.size() && !next; ++i)
    if (isFieldWidget(order[i])) next = order[i];
  if (!next)
    for (QWidget* w : order)
      if (w->property("kvDefault").toBool()) next = w;
  if (!next) next = order[static_cast<size_t>((at + 1) % static_cast<int>(order.size()))];
  revealWithin(region, next);
  next->setFocus(Qt::TabFocusReason);
}

}  // namespace

OpenerField::OpenerField(QWidget* field) : field_(field) {
  if (!field) return;
  region_ = regionOf(field);
  auto memory = std::make_shared<FocusMemory>();
  memory->remember(region_, field);
  memory_ = std::move(memory);
}

QWidget* OpenerField::now() const {
  // A field that still lives is the one (hidden, say, with the menu's sheet it stood in: the caller
  // sees that); only one that went with its form's old arrangement is looked for again.
  if (field_) return field_;
  if (!region_ || !memory_) return nullptr;
  return memory_->counterpart(region_);
}

void focusAfterChoice(QWidget* field) {
  if (!field) return;
  QPointer<QWidget> region = regionOf(field);
  QPointer<QWidget> guard(field);
  const QString name = field->objectName();
  // Where the field stands in its region now, should the form build it anew under no name.
  int index = -1;
  {
    const std::vector<QWidget*> order = readingOrder(region);
    for (int i = 0; i < static_cast<int>(order.size()); ++i)
      if (order[static_cast<size_t>(i)] == field || field->isAncestorOf(order[static_cast<size_t>(i)])) index = i;
  }
  keepFocus();
  const quint64 actionsThen = FocusKeeper::actions;
  QPointer<HeldKeys> held = region ? new HeldKeys(region->window(), region) : nullptr;
  QTimer::singleShot(0, region, [=] { focusAfterChoiceTry(region, guard, name, index, actionsThen, held, 0); });
}

void setMenuSheet(Navigator* navigator, MenuSheet sheet) {
  auto& list = sheets();
  list.erase(std::remove_if(list.begin(), list.end(), [navigator](const SheetOf& s) { return !s.navigator || s.navigator == navigator; }),
             list.end());
  list.push_back({navigator, std::move(sheet)});
  keepFocus();
  // Esc in the open sheet closes it: a shortcut of the window, so that it comes before the keys
  // of the menu's rows and of the page behind.
  QPointer<Navigator> nav(navigator);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), navigator);
  escape->setContext(Qt::WindowShortcut);
  auto update = [nav, escape] {
    const MenuSheet* s = nav ? sheetOf(nav) : nullptr;
    escape->setEnabled(s && s->isOpen && s->isOpen());
  };
  escape->setEnabled(false);
  QObject::connect(escape, &QShortcut::activated, navigator, [nav] {
    if (nav) closeMenuSheet(nav);
  });
  // Enabled only while the sheet is open (checked as the focus moves: the sheet takes it).
  QObject::connect(qApp, &QApplication::focusChanged, escape, [update](QWidget*, QWidget*) { update(); });
}

void markAsMainMenu(QWidget* menu) {
  menu->setProperty(kMainMenu, true);
  prune(menus());
  menus().push_back(menu);
  keepFocus();
}

void markAsOverlay(QWidget* overlay) {
  overlay->setProperty(kOverlay, true);
  prune(overlays());
  overlays().push_back(overlay);
  new ShownLast(overlay);
  keepFocus();
}

QWidget* shownMainMenu(const QWidget* context) {
  if (!context) return nullptr;
  const QWidget* window = context->window();
  for (auto it = menus().rbegin(); it != menus().rend(); ++it)
    if (shownIn(*it, window)) return *it;
  return nullptr;
}

QWidget* openOverlay(const QWidget* context) {
  if (!context) return nullptr;
  const QWidget* window = context->window();
  for (auto it = overlays().rbegin(); it != overlays().rend(); ++it)
    if (shownIn(*it, window)) return *it;
  return nullptr;
}

bool focusMainMenu(const QWidget* context, bool first) {
  QWidget* menu = shownMainMenu(context);
  if (!menu) return false;
  QWidget* target = first ? firstEntry(menu) : nullptr;
  if (!target) target = rememberedIn(menu);
  if (!target) target = currentEntry(menu);
  if (!target) target = firstEntry(menu);
  if (!target) return false;
  target->setFocus(Qt::ShortcutFocusReason);
  return true;
}

bool focusPage(Navigator* navigator) {
  if (!navigator || !navigator->currentWidget()) return false;
  navigator->focusPage();
  return true;
}

QWidget* firstStop(const QWidget* page) {
  const std::vector<QWidget*> order = readingOrder(page);
  for (QWidget* w : order)
    if (qobject_cast<QAbstractItemView*>(w)) return w;
  for (QWidget* w : order)
    if (w->objectName() != QLatin1String("appBackButton")) return w;
  return nullptr;
}

void installRegionKeys(Navigator* navigator) {
  if (navigator->property("kvRegionKeys").toBool()) return;
  navigator->setProperty("kvRegionKeys", true);
  keepFocus();
  // The keys belong to the navigator, which stands in the window wherever the window puts it: they
  // work wherever the focus is in that window.
  QWidget* window = navigator;
  QPointer<Navigator> nav(navigator);
  auto* next = new QShortcut(QKeySequence(Qt::Key_F6), window);
  next->setContext(Qt::WindowShortcut);
  QObject::connect(next, &QShortcut::activated, window, [nav] {
    if (nav) cycle(nav, true);
  });
  auto* previous = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F6), window);
  previous->setContext(Qt::WindowShortcut);
  QObject::connect(previous, &QShortcut::activated, window, [nav] {
    if (nav) cycle(nav, false);
  });
  auto* menu = new QShortcut(QKeySequence(Qt::Key_F10), window);
  menu->setContext(Qt::WindowShortcut);
  QObject::connect(menu, &QShortcut::activated, window, [nav] {
    if (!nav) return;
    // Not while a dialog or sheet is open: it keeps the focus.
    if (QWidget* overlay = openOverlay(nav)) {
      focusInto(overlay);
      return;
    }
    if (focusMainMenu(nav, true)) return;
    openMenuSheet(nav);
  });
}

}  // namespace kv::app
