// A seeded random walk of real input through the program's window on a private X server: menu
// entries, rows, cards, buttons and fields clicked, text typed at a person's pace and faster, Esc,
// Enter, Tab, Shift+Tab and arrows pressed, the wheel turned, the window resized across 960, 1280
// and 1920 wide and a window taller than wide, the dashboard reached again, and every route of a
// sample book visited on the way. It fails on a crash or a sanitizer's report (either ends the
// program), on a window left without its menu on a desktop size, on a walk that stops answering,
// and on books that no longer balance (each document's postings, and the balance sheet). It
// prints its seed first, and again last when the program dies (a crash, a sanitizer's report, a
// walk that stopped answering), so that the end of a long output names it: KV_WANDER_SEED replays
// a walk, KV_WANDER_SECONDS sets its length (default 30; scripts/sanitize walks 60 s under the
// sanitizers with seed 52).
#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <algorithm>
#include <array>
#include <optional>
#include <random>

#include <signal.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QAbstractScrollArea>
#include <QTabBar>
#include <QTextEdit>
#include <QTimer>

#include "app/x_window.h"
#include "data/session.h"
#include "db/database.h"
#include "ledger/report_service.h"
#include "login/login_bloc.h"
#include "shell/app_scope.h"
#include "shell/ardeno_app.h"
#include "shell/database_worker.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/screen_type.h"

// A sanitizer's runtime calls this before it ends the program after a report (absent without one).
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace kv::test {
namespace {

// The line a dying walk prints last: its seed, how to replay it, and the step it was at. Written
// before each step; the handlers only write it out (a signal handler may do little more).
char lastWords[512];
std::atomic<size_t> lastWordsLength = 0;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void sayLastWords() {
  const size_t length = lastWordsLength;
  if (length == 0) return;
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, lastWords, length);
}

void onFatalSignal(int signal) {
  sayLastWords();
  // The handler was reset on entry (SA_RESETHAND): the signal now ends the program as it would have.
  ::raise(signal);
}

// While a walk is on, a death of the program prints its last words. Under a sanitizer its runtime
// keeps the fatal signals (it reports them) and calls back before it ends the program; without
// one, the signals come here first.
class LastWords {
 public:
  LastWords() {
    if (__sanitizer_set_death_callback) {
      __sanitizer_set_death_callback(sayLastWords);
      return;
    }
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kFatalSignals); ++i) sigaction(kFatalSignals[i], &action, &previous_[i]);
    installed_ = true;
  }
  ~LastWords() {
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(nullptr);
    if (installed_)
      for (size_t i = 0; i < std::size(kFatalSignals); ++i) sigaction(kFatalSignals[i], &previous_[i], nullptr);
    lastWordsLength = 0;
  }
  LastWords(const LastWords&) = delete;
  LastWords& operator=(const LastWords&) = delete;

  static void set(const QString& text) {
    const QByteArray bytes = text.toLocal8Bit().left(static_cast<qsizetype>(sizeof(lastWords) - 2)) + '\n';
    lastWordsLength = 0;  // a signal meanwhile writes nothing rather than half a line
    std::memcpy(lastWords, bytes.constData(), static_cast<size_t>(bytes.size()));
    lastWordsLength = static_cast<size_t>(bytes.size());
  }

 private:
  struct sigaction previous_[std::size(kFatalSignals)] {};
  bool installed_ = false;
};

int envNumber(const char* name, int fallback) {
  bool ok = false;
  const int value = qEnvironmentVariable(name).toInt(&ok);
  return ok ? value : fallback;
}

// The part of `w` that shows inside the top-level window (empty when hidden or scrolled away).
QRect visibleIn(const QWidget* w) {
  QRect rect = w->rect();
  for (const QWidget* at = w; !at->isWindow(); at = at->parentWidget()) {
    if (at->isHidden()) return {};
    rect.translate(at->pos());
    rect &= at->parentWidget()->rect();
    if (rect.isEmpty()) return {};
  }
  return rect;
}

QString describe(const QWidget* w) {
  QString text;
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
  else if (auto* e = qobject_cast<const QLineEdit*>(w)) text = e->placeholderText();
  else text = w->property("title").toString();
  QString out = QString::fromLatin1(w->metaObject()->className());
  if (!w->objectName().isEmpty()) out += QLatin1Char('#') + w->objectName();
  if (!text.isEmpty()) out += QStringLiteral(" \"%1\"").arg(text.left(30).replace(QLatin1Char('\n'), QLatin1Char(' ')));
  return out;
}

// What a click can reach: buttons, fields, tab bars, rows and cards of lists, and the frames and
// tiles a person clicks (those that show the pointing hand).
bool clickable(const QWidget* w) {
  if (const QWidget* parent = w->parentWidget(); parent && (qobject_cast<const QScrollBar*>(parent)))
    return false;
  if (w->testAttribute(Qt::WA_TransparentForMouseEvents) || !w->isEnabled()) return false;
  return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
         qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTabBar*>(w) ||
         qobject_cast<const QAbstractItemView*>(w) ||
         (w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::PointingHandCursor);
}

// Plain SQL over the book, apart from the program's statements: every live document's postings
// balance at the paisa, and so do all postings together. The first fault found, or empty.
QString unbalancedPostings() {
  // The sample book holds one business; a deleted document's postings go with it.
  const auto rows = db::RE_ZARIRAROdb().queryRows(
      "SELECT txn_uuid AS txn, ROUND(SUM(COALESCE(debit_amount, 0)) - SUM(COALESCE(credit_amount, 0)), 2) AS off "
      "FROM txn_account_postings GROUP BY txn_uuid HAVING ABS(off) >= 0.005 LIMIT 1");
  if (!rows.empty())
    return QStringLiteral("the postings of %1 are off by %2")
        .arg(QString::fromStdString(rows[0]["txn"].is_string() ? rows[0]["txn"].get<std::string>() : std::string("?")),
             QString::fromStdString(rows[0]["off"].dump()));
  return {};
}

// The balance sheet as on now, through the program's own statement: assets against equity and
// liabilities (the openings' difference row included).
QString unbalancedSheet() {
  ledger::ReportService reports;
  const auto sheet = reports.getBalanceSheetWithGroups(QDateTime::currentMSecsSinceEpoch());
  if (!sheet.dataClass) return QStringLiteral("the balance sheet could not be read");
  double assets = 0, other = 0;
  for (const auto& section : *sheet.dataClass) {
    if (section.name == "Assets") assets = section.total;
    if (section.name == "Equity & Liabilities") other = section.total;
  }
  if (std::fabs(assets - other) >= 0.005)
    return QStringLiteral("the balance sheet does not balance: assets %1, equity and liabilities %2")
        .arg(assets, 0, 'f', 2)
        .arg(other, 0, 'f', 2);
  return {};
}

class Wander : public XWindowTest {
 protected:
  // A walk of `seed` (the environment's or a random one when none is given) for `walkSeconds`
  // (the environment's or 30 when none is given).
  void run(std::optional<unsigned> fixedSeed = std::nullopt, std::optional<int> walkSeconds = std::nullopt);
  void step();
  void afterStep();
  void fail(const QString& why);
  void TearDown() override;
  // How to replay this walk, for every message that ends it.
  QString replay() const;

  // Actions.
  bool clickSomething(QWidget* scope);
  void typeSomething();
  void pressSomething();
  void resizeSomewhere();
  void visitNextRoute();
  void backToDashboard();

  QWidget* scope();
  void note(const QString& what);

  std::mt19937 random;
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }
  std::vector<RouteVisit> routes;
  size_t nextRoute = 0;
  int steps = 0;
  QElapsedTimer clock;
  qint64 lastAnswer = 0;
  int seconds = 30;
  bool finished = false;
  bool failed = false;
  QEventLoop* loop = nullptr;
  std::deque<QString> recent;
  unsigned seed = 0;
  std::optional<LastWords> lastWordsOn;
};

QString Wander::replay() const {
  return QStringLiteral("Wander seed %1 (replay: KV_WANDER_SEED=%1 KV_WANDER_SECONDS=%2)").arg(seed).arg(seconds);
}

void Wander::TearDown() {
  if (lastWordsOn) LastWords::set(replay() + QStringLiteral(" died as its window went, after step %1").arg(steps));
  XWindowTest::TearDown();
  lastWordsOn.reset();
}

void Wander::note(const QString& what) {
  const QString line = QStringLiteral("%1 %2 [%3 at %4x%5]")
                           .arg(steps)
                           .arg(what, route())
                           .arg(window().width())
                           .arg(window().height());
  std::printf("%s\n", line.toLocal8Bit().constData());
  std::fflush(stdout);
  LastWords::set(replay() + QStringLiteral(" died at step ") + line);
  recent.push_back(line);
  if (recent.size() > 12) recent.pop_front();
}

void Wander::fail(const QString& why) {
  if (failed) return;
  failed = true;
  ADD_FAILURE() << why.toStdString() << "\nafter step " << steps << " (the last steps above) of "
                << replay().toStdString();
  finished = true;
  if (loop) loop->quit();
}

QWidget* Wander::scope() {
  if (QWidget* popup = QApplication::activePopupWidget()) return popup;
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  QWidget* top = nullptr;
  for (QObject* child : window().root().children())
    if (auto* w = qobject_cast<QWidget*>(child); w && w->isVisible() && w->inherits("kv::app::DialogOverlay")) top = w;
  if (top) return top;
  for (QObject* child : window().children())
    if (auto* w = qobject_cast<QWidget*>(child); w && w->isVisible() && w->inherits("kv::app::DialogOverlay")) top = w;
  return top ? top : &window();
}

bool Wander::clickSomething(QWidget* in) {
  // A pop-up menu: one of its entries, or a click beside it.
  if (auto* menu = qobject_cast<QMenu*>(in)) {
    QList<QAction*> actions;
    for (QAction* a : menu->actions())
      if (a->isVisible() && a->isEnabled() && !a->isSeparator()) actions << a;
    if (actions.isEmpty() || pick(6) == 0) {
      note(QStringLiteral("click beside the menu"));
      input().clickAt(window().mapToGlobal(QPoint(5, window().height() - 5)));
      return true;
    }
    QAction* a = actions[pick(static_cast<int>(actions.size()))];
    note(QStringLiteral("menu entry \"%1\"").arg(a->text()));
    input().click(menu, menu->actionGeometry(a).center());
    return true;
  }
  std::vector<QWidget*> found;
  for (QWidget* w : in->findChildren<QWidget*>()) {
    if (!w->isVisible() || w->window() != in->window() || !clickable(w)) continue;
    if (w->property("title").toString() == QLatin1String("Logout")) continue;  // the walk stays signed in
    if (visibleIn(w).isEmpty()) continue;
    found.push_back(w);
  }
  if (found.empty()) return false;
  QWidget* w = found[static_cast<size_t>(pick(static_cast<int>(found.size())))];
  QRect area = visibleIn(w).translated(-w->mapTo(w->window(), QPoint(0, 0)));
  QPoint at = area.center();
  QString what = describe(w);
  // A list: one of its rows or cards in sight, sometimes a double click.
  if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model() && view->model()->rowCount() > 0) {
    const int row = pick(view->model()->rowCount());
    const int column = pick(std::max(1, view->model()->columnCount()));
    const QRect cell = view->visualRect(view->model()->index(row, column));
    const QRect shown = cell & view->viewport()->rect();
    if (shown.isEmpty()) {
      at = area.center();
    } else {
      what += QStringLiteral(" row %1").arg(row);
      if (pick(4) == 0) {
        note(QStringLiteral("double-click ") + what);
        input().doubleClick(view->viewport(), shown.center());
        return true;
      }
      note(QStringLiteral("click ") + what);
      input().click(view->viewport(), shown.center());
      return true;
    }
  }
  if (auto* tabs = qobject_cast<QTabBar*>(w); tabs && tabs->count() > 0) {
    const int tab = pick(tabs->count());
    at = tabs->tabRect(tab).center();
    what += QStringLiteral(" tab \"%1\"").arg(tabs->tabText(tab));
  }
  note(QStringLiteral("click ") + what);
  input().click(w, at);
  return true;
}

void Wander::typeSomething() {
  static const char* const texts[] = {"1234.56", "87.5", "0", "10", "-5", "1e3", "12,34", "abc", "Cash", "Pro",
                                      "Cu",      "A",    " ", "99999999999", "0.005", "Test Co", "'; --", "x\"y"};
  const QString text = QString::fromLatin1(texts[pick(static_cast<int>(std::size(texts)))]);
  const int pace = std::array{0, 10, 30, 80}[static_cast<size_t>(pick(4))];
  QWidget* focus = QApplication::focusWidget();
  note(QStringLiteral("type \"%1\" at %2 ms a key into %3").arg(text).arg(pace).arg(focus ? describe(focus) : QStringLiteral("nothing")));
  input().type(text, pace);
}

void Wander::pressSomething() {
  static const int keys[] = {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Down,
                             Qt::Key_Up,     Qt::Key_PageDown, Qt::Key_Space, Qt::Key_Backspace, Qt::Key_End};
  static const char* const names[] = {"Esc", "Enter", "Tab", "Shift+Tab", "Down", "Up", "PageDown", "Space", "Backspace", "End"};
  const int k = pick(static_cast<int>(std::size(keys)));
  note(QStringLiteral("key ") + QString::fromLatin1(names[k]));
  input().key(keys[k]);
}

void Wander::resizeSomewhere() {
  static const NamedSize sizes[] = {kMinimum, kLaptop, kFullHd, kTall};
  const NamedSize& size = sizes[pick(static_cast<int>(std::size(sizes)))];
  note(QStringLiteral("resize to ") + QString::fromLatin1(size.name));
  // Through the window manager, as a drag of the frame; the walk goes on when it is done.
  input().resize(&window(), size.size);
}

void Wander::visitNextRoute() {
  const RouteVisit& v = routes[nextRoute++ % routes.size()];
  note(QStringLiteral("open ") + v.route + QLatin1Char(' ') + v.argument.toString());
  visit(root(), v);
}

void Wander::backToDashboard() {
  note(QStringLiteral("back to the dashboard"));
  if (app::isDesktop(app::AppService::deviceScreenType())) {
    for (QWidget* tile : window().findChildren<QWidget*>(QStringLiteral("menuEntry")))
      if (tile->isVisible() && tile->property("title").toString() == QLatin1String("Dashboard")) {
        input().click(tile);
        return;
      }
  }
  input().key(Qt::Key_Escape);
}

void Wander::step() {
  if (finished) return;
  if (clock.elapsed() > seconds * 1000LL) {
    finished = true;
    loop->quit();
    return;
  }
  // The walk goes where a signed-in person goes: keys that reached the logout question's
  // "Log out" (End and Enter in the menu, then the question's button) end it, signed out, rather
  // than opening the book's screens with no business selected, as no person can.
  if (auto* login = window().root().scope().find<app::login::LoginBloc>();
      steps > 0 && login && !login->is<app::login::AuthenticatedState>()) {
    note(QStringLiteral("signed out: the walk ends here"));
    finished = true;
    loop->quit();
    return;
  }
  ++steps;
  QWidget* in = scope();
  // A file or print dialog of the system's kind is closed: the walk does not wander the disk.
  if (in->inherits("QFileDialog") || in->inherits("QPrintDialog") || in->inherits("QPageSetupDialog")) {
    note(QStringLiteral("Esc on ") + QString::fromLatin1(in->metaObject()->className()));
    input().key(Qt::Key_Escape);
    input().whenDelivered([this] { QTimer::singleShot(120, qApp, [this] { afterStep(); }); });
    return;
  }
  const int roll = pick(100);
  if (in != &window() && roll < 10) {
    pressSomething();
  } else if (roll < 45) {
    if (!clickSomething(in)) pressSomething();
  } else if (roll < 58) {
    typeSomething();
  } else if (roll < 76) {
    pressSomething();
  } else if (roll < 82) {
    note(QStringLiteral("wheel"));
    input().moveTo(window().mapToGlobal(window().rect().center()));
    input().wheel(pick(2) ? 3 : -3);
  } else if (roll < 86) {
    resizeSomewhere();
  } else if (roll < 97 && in == &window()) {
    visitNextRoute();
  } else {
    backToDashboard();
  }
  input().whenDelivered([this] { QTimer::singleShot(120, qApp, [this] { afterStep(); }); });
}

void Wander::afterStep() {
  lastAnswer = clock.elapsed();
  app::DatabaseWorker::instance().drain();
  // Keys and clicks are left to the walk's loop: one handled late (a loaded machine, a sanitizer
  // build) may open a menu whose own loop runs until a later step closes it, and the next step
  // then runs inside that loop. Handled here, it opened the menu inside this call, before the next
  // step was due, and the walk stood still.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  if (!window().isVisible()) return fail(QStringLiteral("the window went"));
  // Signed in on a desktop size, the menu stands beside the screens.
  auto* login = window().root().scope().find<app::login::LoginBloc>();
  const bool signedIn = login && login->is<app::login::AuthenticatedState>();
  const QSize size = window().root().size();
  if (signedIn && app::isDesktop(app::deviceScreenTypeFromSize(size)) &&
      app::AppService::deviceScreenType() == app::deviceScreenTypeFromSize(size) && !window().root().sidePanelShown() &&
      !window().root().findChild<QWidget*>(QStringLiteral("splashScreen")))
    return fail(QStringLiteral("the window was left without its menu"));
  if (steps % 25 == 0) {
    if (const QString off = unbalancedPostings(); !off.isEmpty()) return fail(off);
    if (const QString off = unbalancedSheet(); !off.isEmpty()) return fail(off);
  }
  QTimer::singleShot(0, qApp, [this] { step(); });
}

void Wander::run(std::optional<unsigned> fixedSeed, std::optional<int> walkSeconds) {
  seed = fixedSeed ? *fixedSeed
                   : static_cast<unsigned>(
                         envNumber("KV_WANDER_SEED", static_cast<int>(std::random_device{}() & 0x7fffffff)));
  seconds = walkSeconds ? *walkSeconds : envNumber("KV_WANDER_SECONDS", 30);
  std::printf("%s\n", replay().toLocal8Bit().constData());
  std::fflush(stdout);
  lastWordsOn.emplace();
  LastWords::set(replay() + QStringLiteral(" died before its first step"));
  random.seed(seed);
  ASSERT_TRUE(open(kLaptop.size));
  // The sign-in routes and the start-up check are not where a signed-in person goes.
  for (const RouteVisit& v : everyRoute(*book)) {
    static const QStringList away = {QString::fromLatin1(app::routes::login), QString::fromLatin1(app::routes::otpScreen),
                                     QString::fromLatin1(app::routes::homeScreen),
                                     QString::fromLatin1(app::routes::createBusinessScreen),
                                     QString::fromLatin1(app::routes::databaseRecovery)};
    if (!away.contains(v.route)) routes.push_back(v);
  }
  std::shuffle(routes.begin(), routes.end(), random);
  ASSERT_EQ(unbalancedPostings(), QString());
  ASSERT_EQ(unbalancedSheet(), QString());

  QEventLoop walk;
  loop = &walk;
  clock.start();
  // A walk that stops answering (a pop-up's loop nobody closes, a busy wait) fails at once.
  QTimer watchdog;
  watchdog.setInterval(1000);
  QObject::connect(&watchdog, &QTimer::timeout, [this] {
    if (clock.elapsed() - lastAnswer > 60000) {
      std::printf("The walk stopped answering after step %d of %s\n", steps, replay().toLocal8Bit().constData());
      std::fflush(stdout);
      std::abort();
    }
  });
  watchdog.start();
  QTimer::singleShot(0, qApp, [this] { step(); });
  walk.exec();
  watchdog.stop();
  // The walk ends where it stands: pop-ups closed, then the books are read once more.
  for (int i = 0; i < 4 && (QApplication::activePopupWidget() || QApplication::activeModalWidget()); ++i) {
    input().key(Qt::Key_Escape);
    input().sync();
  }
  quiet();
  EXPECT_EQ(unbalancedPostings(), QString());
  EXPECT_EQ(unbalancedSheet(), QString());
  std::printf("%s: %d steps over %zu routes\n", replay().toLocal8Bit().constData(), steps,
              std::min(nextRoute, routes.size()));
}

TEST_F(Wander, ARandomWalkOfRealInputOverEveryRoute) { run(); }

// A short walk of a seed that once crashed (457171675: a click on a switch after keys typed into
// it). A walk depends on timing, so this one walks near that step rather than replays it; the
// tests beside (Menu, DashboardReturn) replay the steps that crashed themselves.
TEST_F(Wander, AWalkOfASeedThatOnceCrashed) { run(457171675u, 20); }

// A step where a walk stopped answering (seed 22): the units' search of the inventory at 960
// wide, typed into and clicked again. The list's scroll bar went and came back for ever (the room
// it keeps for the "+" was measured over its viewport, which the bar narrows), so the program
// never came back to its loop. Here every tab's search, at every size class, takes texts that
// match some lines and none; the scroll bar of each list shows or hides a few times at most, and
// the program answers after each.
class ListSettles : public XWindowTest, public QObject {
 protected:
  // Counts the shows and hides of the lists' scroll bars; one that flips without end is stopped
  // (its bar kept hidden) so that the case fails instead of hanging.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show && event->type() != QEvent::Hide) return false;
    auto* bar = qobject_cast<QScrollBar*>(watched);
    if (!bar) return false;
    auto* view = qobject_cast<QAbstractScrollArea*>(bar->parentWidget() ? bar->parentWidget()->parentWidget() : nullptr);
    if (!view) return false;
    const int n = ++flips[view];
    most = std::max(most, n);
    if (n > kMostFlips && view->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) {
      ADD_FAILURE() << "the scroll bar of " << view->metaObject()->className() << "#" << view->objectName().toStdString()
                    << " shows and hides without end";
      view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    return false;
  }
  static constexpr int kMostFlips = 40;
  std::map<QObject*, int> flips;  // in this step, by view
  int most = 0;
};

TEST_F(ListSettles, TheInventorySearchAnswersAtEverySize) {
  qApp->installEventFilter(this);
  for (const NamedSize& size : kEverySizeClass) {
    SCOPED_TRACE(size.name);
    ASSERT_TRUE(open(size.size));
    visit(root(), {QString::fromLatin1(app::routes::inventoryScreen), {}});
    quiet();
    QWidget* page = root().navigator().currentWidget();
    auto* tabs = qobject_cast<QTabBar*>(shownChild(page, QStringLiteral("inventoryTabs")));
    ASSERT_TRUE(tabs);
    for (const char* text : {"x\"y", "'; --", "a", ""}) {
      for (int tab = 0; tab < tabs->count(); ++tab) {
        SCOPED_TRACE(tabs->tabText(tab).toStdString() + " \"" + text + "\"");
        flips.clear();
        most = 0;
        input().click(tabs, tabs->tabRect(tab).center());
        ASSERT_TRUE(input().sync());
        auto* search = qobject_cast<QLineEdit*>(shownChild(page, QStringLiteral("inventorySearch")));
        ASSERT_TRUE(search);
        ASSERT_TRUE(clickInto(search));
        input().key(Qt::Key_End);
        for (qsizetype i = search->text().size(); i > 0; --i) input().key(Qt::Key_Backspace);
        input().type(QString::fromLatin1(text), 10);
        ASSERT_TRUE(input().sync()) << "no answer after typing";
        input().click(search);
        ASSERT_TRUE(input().sync()) << "no answer after a click into the search";
        EXPECT_LE(most, kMostFlips);
        if (HasFailure()) return;
      }
    }
    window_.reset();
    quiet();
  }
}

}  // namespace
}  // namespace kv::test
