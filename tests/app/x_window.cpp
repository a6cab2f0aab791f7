/*
 * Drives the application window through X input, so a step travels the same way a person's click
 * or key does. SetUp() prepares the data folder, environment and book, open() creates window_, and
 * the step methods then find a widget, send input through input_ and let the program settle before
 * looking at the result. That pairing of sync() and quiet() matters because input arrives
 * asynchronously: the next lookup would otherwise see the old screen. The steps dereference
 * window_, so open() has to succeed first. TearDown() undoes the process-wide settings, which
 * would otherwise reach the next case.
 */
#include "app/x_window.h"

#include "app/app_quiet.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QEventLoop>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include "home/home_drawer.h"
#include "home/home_screen.h"
#include "ledger/account_service.h"
#include "platform/paths.h"
#include "shell/ardeno_app.h"
#include "shell/database_worker.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "shell/session_key_store.h"
#include "support/temp_database.h"
#include "support/wait_until.h"

namespace kv::test {

bool activate(QWidget* window, int milliseconds) {
  QElapsedTimer clock;
  clock.start();
  if (!QTest::qWaitForWindowExposed(window, milliseconds)) return false;
  for (;;) {
    window->activateWindow();
    if (QTest::qWaitForWindowActive(window, 3000)) return true;
    // Exposure and activation share one budget, but it is checked only after a full attempt. With
    // 5000 ms and a window exposed at once, attempts fail at about 3000 and 6000 ms, so false
    // comes at about 6000.
    if (clock.elapsed() > milliseconds) return false;
  }
}

namespace {
// Qt takes a plain function as message handler, with no room for a fixture pointer, so the running
// case's list is reached through this. It is null between cases.
QStringList* currentWarnings = nullptr;
QtMessageHandler previousHandler = nullptr;

// Warnings and anything more severe are kept; nothing is passed on to previousHandler, so Qt's
// messages are not printed while a case runs.
void keepWarning(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type != QtDebugMsg && type != QtInfoMsg && currentWarnings) currentWarnings->push_back(text);
}
}  // namespace

XWindowTest::XWindowTest() = default;
XWindowTest::~XWindowTest() = default;

void XWindowTest::SetUp() {
  if (!xServerRunning) GTEST_SKIP() << "no X server (Xvfb and openbox: scripts/setup installs them)";
  // Also serves as the mark that set-up went ahead: GoogleTest calls TearDown() after a skip too,
  // and a null input_ tells it that there is nothing to undo.
  input_ = XInput::instance();
  if (!input_) GTEST_SKIP() << "no XTEST on the display";
  currentWarnings = &warnings;
  previousHandler = qInstallMessageHandler(keepWarning);
  appData = makeTempFolder("kv-xwindow-").string();
  platform::setApplicationDataFolder(appData);
  qputenv("KV_SERVER_URL", "http://127.0.0.1:9");  // nothing listens: requests fail at once
  qputenv("KV_REACHABILITY_HOST", "localhost");
  book = std::make_unique<SampleBook>();
}

void XWindowTest::TearDown() {
  if (!input_) return;
  // The window goes first, while the book and data folder it works on still exist.
  window_.reset();
  quiet();
  // Objects handed to deleteLater() may still be waiting, as ordinary event processing can leave
  // them; they are destroyed here, before the book is.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  book.reset();
  app::setSessionKeyStore({});
  qunsetenv("KV_SERVER_URL");
  qunsetenv("KV_REACHABILITY_HOST");
  platform::setApplicationDataFolder({});
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing, so the remaining settings are
  // still put back.
  std::filesystem::remove_all(appData, ignored);
  qInstallMessageHandler(previousHandler);
  currentWarnings = nullptr;
  app::AppService::instance().setDeviceScreenType(app::DeviceScreenType::unidentified);
}

void XWindowTest::addPettyCash() {
  const auto added = ledger::AccountService::addCashBankLiability(
      nlohmann::ordered_json{{"name", "Petty Cash"}, {"ledger_code", "PC01"}, {"type", "CASH"}, {"opening_balance", 500.0}});
  // A failed ASSERT leaves only this method; the calling test goes on unless it checks for the
  // failure itself.
  ASSERT_TRUE(added.isSuccess) << added.message;
}

bool XWindowTest::open(QSize size) {
  window_ = signedInWindow(size);
  if (!window_) return false;
  if (!activate(window_.get())) return false;
  input_->sync();
  quiet();
  // The size is compared after the window has settled, and a resize is requested only when it came
  // up at another size.
  return window_->size() == size || input_->resize(window_.get(), size);
}

app::ArdenoApp& XWindowTest::root() { return window_->root(); }

QString XWindowTest::route() { return root().navigator().currentRoute(); }

void XWindowTest::quiet() { kv::test::settleQuiet(); }

QWidget* shownChild(QWidget* in, const QString& name) {
  // isVisible() is also false when an ancestor is hidden, so a widget of the same name on a
  // covered, hidden page is passed over.
  for (QWidget* w : in->findChildren<QWidget*>(name))
    if (w->isVisible()) return w;
  return nullptr;
}

bool XWindowTest::clickMenu(const QString& title) {
  QWidget* menu = nullptr;
  for (auto* drawer : window_->findChildren<app::home::HomeDrawer*>())
    if (drawer->isVisible()) menu = drawer;
  if (!menu) {
    // Phones and tablets: the home screen's menu button opens the drawer.
    auto* home = window_->findChild<app::home::HomeScreen*>();
    QWidget* button = home ? shownChild(home, QStringLiteral("menuButton")) : nullptr;
    if (!button) return false;
    input_->click(button);
    input_->sync();
    quiet();  // the drawer is in
    for (auto* drawer : window_->findChildren<app::home::HomeDrawer*>())
      if (drawer->isVisible()) menu = drawer;
    if (!menu) return false;
  }
  auto* drawer = static_cast<app::home::HomeDrawer*>(menu);
  // Looks the row up afresh on each call, since opening a section changes what is shown. Top-level
  // entries match by their title property, sub-entries by the text of their first label.
  auto rowOf = [drawer, &title]() -> QWidget* {
    for (QWidget* tile : drawer->findChildren<QWidget*>(QStringLiteral("menuEntry")))
      if (tile->isVisible() && tile->property("title").toString() == title) return tile;
    for (QWidget* area : drawer->findChildren<QWidget*>(QStringLiteral("subEntries"))) {
      // A section of height 0 is closed: its rows may count as visible yet offer nothing to click.
      if (!area->isVisible() || area->height() == 0) continue;
      for (QWidget* sub : area->findChildren<QWidget*>(QStringLiteral("subEntry")))
        if (sub->isVisible() && sub->findChildren<QLabel*>().size() &&
            sub->findChildren<QLabel*>().front()->text() == title)
          return sub;
    }
    return nullptr;
  };
  QWidget* row = rowOf();
  if (!row) {
    // A sub-entry of a closed section: its section is opened first.
    for (const app::home::MenuEntry& entry : app::home::menuEntries())
      for (const app::home::SubEntry& sub : entry.subEntries)
        if (sub.label == title && !row) {
          if (!drawer->controller()->isOpen(entry.title)) {
            // Clicks the section's own title through this same method, which finds it as a
            // top-level entry; the sub-entry is then looked up again.
            if (!clickMenu(entry.title)) return false;
            quiet();  // the section has slid open
          }
          row = rowOf();
        }
  }
  if (!row) return false;
  if (auto* scroll = drawer->findChild<QScrollArea*>()) {
    // The click lands at a position on the screen, so the row must be scrolled into sight and at
    // rest before it is sent.
    scroll->ensureWidgetVisible(row, 0, 8);
    quiet();
  }
  input_->click(row);
  input_->sync();
  quiet();
  return true;
}

void XWindowTest::reveal(QWidget* w) {
  // Goes from the innermost area outwards: scrolling an inner area moves the widget within the
  // outer one, which then has to work from the new position.
  for (QWidget* at = w->parentWidget(); at; at = at->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(at)) area->ensureWidgetVisible(w, 8, 24);
  quiet();
}

bool XWindowTest::choose(QWidget* field, const QString& entry) {
  reveal(field);
  input_->click(field);
  input_->sync();
  quiet();
  QWidget* popup = QApplication::activePopupWidget();
  if (!popup) return false;
  QList<QAbstractItemView*> views = popup->findChildren<QAbstractItemView*>();
  // findChildren() leaves out the popup itself, which may be the list.
  if (auto* self = qobject_cast<QAbstractItemView*>(popup)) views.prepend(self);
  for (QAbstractItemView* view : views) {
    if (!view->isVisible() || !view->model()) continue;
    for (int row = 0; row < view->model()->rowCount(); ++row) {
      const QModelIndex index = view->model()->index(row, 0);
      // Rows are tried from the top, so a short prefix can pick an earlier row: with "Cash in
      // Hand" above "Cash", asking for "Cash" takes the former.
      if (!index.data().toString().startsWith(entry)) continue;
      view->scrollTo(index);
      quiet();
      // visualRect() is in viewport coordinates and depends on the scroll position, hence the
      // click on the viewport and only after scrollTo() has settled.
      input_->click(view->viewport(), view->visualRect(index).center());
      input_->sync();
      quiet();
      return true;
    }
  }
  return false;
}

namespace {
// Sees a click come through to the application: its button pressed and then let go, on whatever
// widget each went to (the release goes where the press went, or to a list the press opened).
class ClickSeen : public QObject {
 public:
  // A filter on the application sees events for its widgets before they do, so the click is
  // noticed whichever widget receives it.
  ClickSeen() { qApp->installEventFilter(this); }
  ~ClickSeen() override { qApp->removeEventFilter(this); }
  bool through() const { return released_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The native window object gets mouse events as well; only delivery to a widget counts.
    if (watched->isWidgetType()) {
      // A second click soon after one on the same spot comes as a double click, not a press.
      if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) pressed_ = true;
      else if (event->type() == QEvent::MouseButtonRelease && pressed_) released_ = true;
    }
    // Returning false lets the event carry on to its receiver; the filter only watches.
    return false;
  }

 private:
  bool pressed_ = false;
  bool released_ = false;
};
}  // namespace

bool XWindowTest::clickInto(QWidget* field) {
  reveal(field);
  // The keyboard may be in the field already (Tab or a choice brought it there): it is not enough
  // to wait for it. Keys sent before the click is handled would be undone by it (the press puts
  // the caret where it lands and drops the selection Ctrl+A made), so the click itself is waited
  // for.
  const ClickSeen click;
  input_->click(field);
  input_->sync();
  // Handling the click may destroy the field; the pointer then turns null and the wait fails
  // instead of touching a deleted widget.
  QPointer<QWidget> target = field;
  return waitUntil([target, &click] {
    QWidget* focused = QApplication::focusWidget();
    // The focus may sit on the field, on a child such as an inner line edit, or on its focus
    // proxy.
    return click.through() && target && focused &&
           (focused == target || target->isAncestorOf(focused) || target->focusProxy() == focused);
  });
}

void XWindowTest::typeInto(QWidget* field, const QString& text, int msPerKey) {
  // A missed focus is recorded as a failure without ending the step, so the keys are still sent.
  EXPECT_TRUE(clickInto(field)) << "the keyboard did not come into " << field->objectName().toStdString();
  input_->type(text, msPerKey);
  input_->sync();
  quiet();
}

bool XWindowTest::resizeTo(const NamedSize& size, QString* why) {
  if (!input_->resize(window_.get(), size.size)) {
    if (why) *why = QStringLiteral("the window did not take %1").arg(QString::fromLatin1(size.name));
    return false;
  }
  // The screens are built again for the size's class, with the menu beside them on a desktop.
  const app::DeviceScreenType type = app::deviceScreenTypeFromSize(root().size());
  const bool signedIn = route() != QLatin1String(app::routes::login) && route() != QLatin1String(app::routes::otpScreen);
  // The result is not used: both conditions are tested again below, after settling, so that `why`
  // can name the one that failed.
  waitUntil([&] {
    return app::AppService::deviceScreenType() == type && (!signedIn || !app::isDesktop(type) || root().sidePanelShown());
  }, 10000);
  quiet();
  if (app::AppService::deviceScreenType() != type) {
    if (why) *why = QStringLiteral("the screen type did not follow the size %1").arg(QString::fromLatin1(size.name));
    return false;
  }
  if (signedIn && app::isDesktop(type) && !root().sidePanelShown()) {
    if (why) *why = QStringLiteral("no menu beside the screens at %1").arg(QString::fromLatin1(size.name));
    return false;
  }
  return true;
}

}  // namespace kv::test
