#pragma once
// Named routes: one route table (name to page factory taking the arguments), a navigator with
// push, replace-all and pop with a result, the route callback and the logging route observer.
// Controllers that a page factory registers belong to its route and go away with it.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QStackedWidget>
#include <QString>
#include <QTimer>
#include <QVariant>

#include "shell/focus_order.h"

namespace kv::app {

class Navigator;

// Controllers registered by type (and an optional tag), each owned by the routes that
// registered it. A second registration of a type already registered keeps the first object,
// which then belongs to both routes: it lives until the last of them goes, so that a screen
// holding it (a dashboard made while the one it replaces still stands) never holds a freed one.
class ControllerRegistry {
 public:
  // Registers `controller` (taking ownership) for the route, unless the type and tag are
  // registered already (the route then shares the registered one); returns the registered
  // object either way.
  template <typename T>
  T* put(int routeId, T* controller, const QString& tag = {}) {
    return static_cast<T*>(putObject(routeId, typeName(T::staticMetaObject.className()), tag, controller));
  }
  template <typename T>
  T* find(const QString& tag = {}) const {
    return static_cast<T*>(findObject(typeName(T::staticMetaObject.className()), tag));
  }
  // The registered object, which the route then shares as if it had registered it; null when none is.
  template <typename T>
  T* share(int routeId, const QString& tag = {}) {
    return static_cast<T*>(shareObject(routeId, typeName(T::staticMetaObject.className()), tag));
  }
  // By class name without namespace, for callers that do not know the class itself.
  QObject* findObject(const QString& className, const QString& tag = {}) const;
  // Releases the route's share of its controllers, removing those no other route shares;
  // `deferred` deletes them at the next turn of the event loop.
  void removeRoute(int routeId, bool deferred = false);
  bool empty() const { return entries_.empty(); }

  static QString typeName(const char* qualifiedClassName);

 private:
  QObject* putObject(int routeId, const QString& type, const QString& tag, QObject* controller);
  QObject* shareObject(int routeId, const QString& type, const QString& tag);
  struct Entry {
    std::set<int> routeIds;  // the routes sharing it
    std::unique_ptr<QObject> object;
  };
  std::map<std::pair<QString, QString>, Entry> entries_;
};

// What a page factory is given besides the arguments.
class RouteContext {
 public:
  RouteContext(Navigator& navigator, int routeId) : navigator_(navigator), routeId_(routeId) {}
  Navigator& navigator() const { return navigator_; }
  int routeId() const { return routeId_; }
  // Registers a controller owned by this route (see ControllerRegistry::put).
  template <typename T>
  T* registerController(T* controller, const QString& tag = {});
  // Shares a controller another route registered (see ControllerRegistry::share).
  template <typename T>
  T* shareController(const QString& tag = {});

 private:
  Navigator& navigator_;
  int routeId_;
};

using PageFactory = std::function<QWidget*(const QVariant& arguments, RouteContext& context)>;

struct RouteDefinition {
  PageFactory factory;
  bool slides = false;  // always uses the sliding transition
};

class RouteTable {
 public:
  void add(const QString& name, PageFactory factory, bool slides = false);
  const RouteDefinition* find(const QString& name) const;
  bool contains(const QString& name) const { return find(name) != nullptr; }
  std::vector<QString> names() const;

 private:
  std::map<QString, RouteDefinition> routes_;
};

// What the route callback is told after every push, pop, replacement and removal.
struct Routing {
  QString current;  // the route now on top
  bool isBack = false;  // the change was a return (a pop)
};

class Navigator : public QStackedWidget {
  Q_OBJECT
 public:
  using ResultCallback = std::function<void(const QVariant& result)>;

  Navigator(const RouteTable& routes, QWidget* parent = nullptr);
  ~Navigator() override;

  // The routes it opens.
  const RouteTable& routes() const { return routes_; }

  // Opens the route on top; `onResult` receives what the route is popped with.
  void push(const QString& name, const QVariant& arguments = {}, ResultCallback onResult = {});
  // Opens a screen that has no named route, made by `page` (given no arguments); `name` stands for
  // it in the route names, the log and the route callback.
  void pushPage(const QString& name, PageFactory page, ResultCallback onResult = {});
  // Opens the route and removes every route below it.
  void replaceAll(const QString& name, const QVariant& arguments = {});
  // Replaces the top route by a new one.
  void replace(const QString& name, const QVariant& arguments = {});
  // Closes the top route, handing `result` to whoever pushed it. The first route stays.
  bool pop(const QVariant& result = {});
  bool canPop() const { return stack_.size() > 1; }

  QString currentRoute() const;
  std::vector<QString> routeNames() const;
  // The pages of the routes, the first route's first.
  std::vector<QWidget*> pages() const;
  ControllerRegistry& registry() { return registry_; }

  void setRouteCallback(std::function<void(const Routing&)> callback) { routeCallback_ = std::move(callback); }

  // Whether opening the route slides its page in: always for routes marked so, otherwise on the
  // phone and tablet screen types (desktop types, and an unidentified type, show it at once).
  bool slidesIn(const QString& name) const;
  bool lastOpenSlid() const { return lastOpenSlid_; }

  // Puts the focus in the page on top: where it last was there, else its first field, else its
  // first list or other widget that takes the focus (shell/regions.h), else the page itself.
  void focusPage();

  // The navigator that holds a widget (its page or anything inside it).
  static Navigator* of(QWidget* widget);

 protected:
  // Tab and Shift+Tab go through the shown page's fields in reading order.
  bool focusNextPrevChild(bool next) override;

 signals:
  void routeChanged(const kv::app::Routing& routing);

 private:
  struct Entry {
    int id;
    QString name;
    QPointer<QWidget> page;
    ResultCallback onResult;
  };
  Entry makeEntry(const QString& name, const QVariant& arguments, const PageFactory* factory = nullptr);
  void pushEntry(Entry entry, ResultCallback onResult);
  void removeEntry(Entry& entry);
  void notify(const Routing& routing);
  void showPage(QWidget* page, const QString& name);
  // Gives the new page's first field the focus once the page has built it (a page that loads
  // shows its fields a moment after it opens).
  void focusFirstFieldSoon(QWidget* page);
  void focusChanged(QWidget* old, QWidget* now);
  // Gives the focus that left with a rebuilt widget to its counterpart in `page` once it stands,
  // then the keys held meanwhile; `tries` turns waited so far.
  void handFocusBack(QWidget* page, QWidget* old, int tries);
  // Keys that come while the page's focused widget went and its counterpart is not yet built
  // wait for it (instead of going to the window, which drops them). A focused line edit of the
  // page losing the focus has its text, caret and selection noted first (it drops the selection).
  bool eventFilter(QObject* watched, QEvent* event) override;

  // Gives the page the focus it had when it was last left (a return from the page above it).
  void restoreFocus(QWidget* page);

  const RouteTable& routes_;
  // Where the focus was in each page of the stack, and the pages where the user moved it.
  std::map<const QWidget*, FocusMemory> focusMemory_;
  std::set<const QWidget*> userMoved_;
  QPointer<QWidget> rememberedPage_;
  // Follows the text, caret and selection of the field with the focus while it has it (a field
  // that goes with its page's part gives no word as it goes).
  QPointer<QObject> fieldFollower_;
  // While the focus waits for a counterpart: the keys that came meanwhile.
  bool focusInTransit_ = false;
  std::vector<std::unique_ptr<QEvent>> heldKeys_;
  QTimer* firstFocus_;
  QPointer<QWidget> firstFocusPage_;
  // What the focus was given while the page had no field (yet): a field that comes takes it over.
  QPointer<QWidget> stopInstead_;
  int firstFocusTries_ = 0;
  quint64 actionsAtFirstFocus_ = 0;  // the user's keys and clicks when the page came
  std::vector<Entry> stack_;
  ControllerRegistry registry_;
  std::function<void(const Routing&)> routeCallback_;
  int nextId_ = 1;
  bool lastOpenSlid_ = false;
};

template <typename T>
T* RouteContext::registerController(T* controller, const QString& tag) {
  return navigator_.registry().put<T>(routeId_, controller, tag);
}

template <typename T>
T* RouteContext::shareController(const QString& tag) {
  return navigator_.registry().share<T>(routeId_, tag);
}

}  // namespace kv::app
