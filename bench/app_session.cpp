// The fixed session of bench/app_session.sh, driven inside the application's own window: mouse
// clicks and keys are sent to the real widgets as the window system would send them, and a step
// ends when its screen has settled (its figures or rows in, nothing loading) and the window has
// been painted with it. Each step prints "<step> <milliseconds> ms" or "<step> failed: <reason>";
// the session ends with "peak <MiB> MiB" (the process's high-water mark) and ends the program,
// with exit status 1 when a step failed. Details that have no line of their own (how long the
// window went without its turn during the export, how long a screen waited behind the first
// sync) go to standard error.
#include "app_session.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <dlfcn.h>
#include <functional>
#include <map>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <sqlite3.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMap>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "data/balances.h"
#include "data/session.h"
#include "db/database.h"
#include "db/row_cursor.h"
#include "documents/document_editor.h"
#include "documents/editor_screen.h"
#include "editor/common_journal_controller.h"
#include "editor/line_items_controller.h"
#include "editor/line_views.h"
#include "editor/settings_tiles.h"
#include "editor/suggest_field.h"
#include "home/dashboard_bloc.h"
#include "login/login_bloc.h"
#include "parties/parties_support.h"
#include "platform/key_value_store.h"
#include "reports/reports_controller.h"
#include "reports/reports_screens.h"
#include "reports/report_controller.h"
#include "reports/statement_screens.h"
#include "ledger/report_model.h"
#include "shell/ardeno_app.h"
#include "shell/connectivity.h"
#include "shell/database_worker.h"
#include "shell/file_exports.h"
#include "shell/focus_order.h"
#include "shell/metadata_bloc.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/snack_bar.h"
#include "widgets/input_fields.h"
#include "widgets/shimmer_loading.h"

namespace kv::bench {
namespace {

using app::Navigator;

double nowMs() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The CPU time the calling thread has used, in milliseconds (the user-interface thread's, called
// there).
double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// A figure of the process's status in KiB ("VmHWM:" the high-water mark, "VmRSS:" what it holds now).
long statusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix(field);
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  return -1;
}
// The allocator's figures in KiB, when it is jemalloc (-1 otherwise): what the program holds
// allocated, and the pages the allocator keeps resident for it (freed pages it has not yet given
// back count here).
struct HeapFigures {
  double allocatedKiB = -1, residentKiB = -1;
};
HeapFigures heapFigures() {
  using Ctl = int (*)(const char*, void*, size_t*, void*, size_t);
  static const auto ctl = reinterpret_cast<Ctl>(dlsym(RTLD_DEFAULT, "mallctl"));
  HeapFigures f;
  if (!ctl) return f;
  std::uint64_t epoch = 1;
  size_t size = sizeof(epoch);
  ctl("epoch", &epoch, &size, &epoch, sizeof(epoch));
  for (auto [name, out] : {std::pair{"stats.allocated", &f.allocatedKiB}, std::pair{"stats.resident", &f.residentKiB}}) {
    size_t value = 0;
    size = sizeof(value);
    if (ctl(name, &value, &size, nullptr, 0) == 0) *out = static_cast<double>(value) / 1024.0;
  }
  return f;
}
// KV_SESSION_HEAP_DUMP=<folder>, with MALLOC_CONF=prof:true: jemalloc's profile of what is
// allocated after each step, written to <folder>/<step>.heap (read with jeprof).
void dumpHeapProfile(const QString& step) {
  const QByteArray folder = qgetenv("KV_SESSION_HEAP_DUMP");
  if (folder.isEmpty()) return;
  using Ctl = int (*)(const char*, void*, size_t*, void*, size_t);
  static const auto ctl = reinterpret_cast<Ctl>(dlsym(RTLD_DEFAULT, "mallctl"));
  if (!ctl) return;
  const QByteArray path = folder + '/' + step.toUtf8() + ".heap";
  const char* file = path.constData();
  ctl("prof.dump", nullptr, nullptr, &file, sizeof(file));
}
long peakMiB() {
  const long kib = statusKiB("VmHWM:");
  return kib < 0 ? -1 : kib / 1024;
}

Navigator* navigator() { return app::rootNavigator(); }
QWidget* page() { return navigator() ? navigator()->currentWidget() : nullptr; }
QString route() { return navigator() ? navigator()->currentRoute() : QString(); }

// The first visible widget of the type (and name) under `root`.
template <typename T>
T* shown(QWidget* root, const QString& name = {}) {
  if (!root) return nullptr;
  for (T* w : root->findChildren<T*>(name))
    if (w->isVisible()) return w;
  return nullptr;
}

// Something under `root` still says it is loading: a running bar, a shimmer, a spinner's page.
// What under `root` still says it is loading (empty when nothing does).
QString loadingWhat(QWidget* root) {
  if (!root) return QStringLiteral("no screen");
  const auto where = [](QWidget* w) {
    QStringList path;
    for (QObject* o = w; o; o = o->parent())
      path.prepend(o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName());
    return path.mid(std::max<qsizetype>(0, path.size() - 4)).join(QLatin1Char('/'));
  };
  for (auto* bar : root->findChildren<QProgressBar*>())
    if (bar->isVisible() && bar->maximum() == 0 && bar->minimum() == 0) return QStringLiteral("a running bar at ") + where(bar);
  for (auto* shimmer : root->findChildren<app::ShimmerLoading*>())
    if (shimmer->isVisible() && shimmer->isLoading()) return QStringLiteral("a shimmer at ") + where(shimmer);
  if (auto* w = shown<QWidget>(root, QStringLiteral("loading"))) return QStringLiteral("a loading page at ") + where(w);
  return {};
}

bool loading(QWidget* root) { return !loadingWhat(root).isEmpty(); }

// A click of the left button at `at` (the widget's centre by default), and keys, delivered as the
// window system delivers them (a click gives the keyboard to the widget under it).
void click(QWidget* w, std::optional<QPoint> at = std::nullopt) {
  // A user scrolls to what they click: a widget out of sight is brought into it first.
  if (!w->isWindow() && !app::seenWhole(w)) app::revealWithin(w->window(), w);
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at ? *at : w->rect().center());
}

void key(QWidget* w, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(w, k, mods); }

void type(QWidget* w, const QString& text) { QTest::keyClicks(w, text); }

// The widget that has the keyboard in the window (also when the window system has not made the
// window active, as a display without a window manager may leave it).
QWidget* focused() {
  if (QWidget* w = QApplication::focusWidget()) return w;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible() && top->focusWidget()) return top->focusWidget();
  return nullptr;
}

// A list shown in `in` by the name of its table, or, in the narrow layouts, its cards (the party
// list's "partyCards", the item list's "inventoryViewList").
QAbstractItemView* listOf(QWidget* in, const char* tableName) {
  if (auto* t = shown<QTableView>(in, QString::fromLatin1(tableName))) return t;
  const QString cards = QLatin1String(tableName) == QLatin1String("partyTable") ? QStringLiteral("partyCards")
                                                                                 : QStringLiteral("inventoryViewList");
  return shown<QAbstractItemView>(in, cards);
}

enum class State { waiting, settled, failed };

struct Step {
  QString name;
  // Unmeasured: brings the window to where the step starts; the step waits until it holds.
  std::function<void()> prepare;
  // Whether the step can start; while it cannot, `why` says what it waits for.
  std::function<bool(QString& why)> ready;
  // The measured input, and whether the screen has settled (a failure sets `why`).
  std::function<void()> act;
  std::function<State(QString& why)> settled;
  // Checked once the screen has settled, outside the time: whether what it shows is right.
  std::function<bool(QString& why)> check;
  bool measured = true;
  int timeoutMs = 120'000;
  // Notes how much the process grew from the input to the screen settled (a screen that reads
  // in pages should add little, whatever the size of the book).
  bool noteGrowth = false;
};

// What the steps find in the book before they start, by plain SQL of the session's own.
struct Book {
  bool looked = false;
  // The customer with the most documents, its document count and its balance as on now.
  QString customerUuid, customerName;
  std::int64_t customerDocuments = 0;
  double customerBalance = 0;
  // The item with the most stock movements.
  QString itemUuid, itemName;
  std::int64_t itemMovements = 0;
  // The oldest sale invoice's number (the listing's last row) and the newest sale invoice's key.
  QString oldestInvoice;
  std::int64_t newestInvoiceKey = 0;
  // The book's current financial year and the documents its day book lists.
  QDate yearFirst, yearLast;
  std::int64_t yearDocuments = 0;
  // The parties the party list shows, the products the item list shows, and the names typed
  // into the pickers ("Mehta Textiles" and "Cotton Shirt" when the book was enlarged with
  // --parties and --items; else the customer's and the item's).
  std::int64_t parties = -1, products = -1;
  QString pickerParty, pickerItem;
  // How many of those parties and products the search finds for those names (in any case, in the
  // party's name, GSTIN, mobile number or PAN; in the item's name, code or bar code).
  std::int64_t partiesFound = -1, productsFound = -1;
  QString businessName;  // what Company Settings shows once filled
  QString error;         // why the look-up failed
};

class Session : public QObject {
 public:
  explicit Session(QWidget& window) : QObject(&window), window_(window) {
    previousObserver_ = app::setSnackBarObserver([this](const QString& text, app::SnackBarTypes type, int seconds) {
      if (type == app::SnackBarTypes::error) lastError_ = text;
      lastMessage_ = text;
      if (previousObserver_) previousObserver_(text, type, seconds);
    });
    build();
  }

  void start() {
    const char* cold = std::getenv("KV_SESSION_COLD");
    cold_ = cold && *cold == '1';
    const char* t0 = std::getenv("KV_SESSION_START_MS");
    startedMs_ = t0 && *t0 ? std::atof(t0) : nowMs();
    // Where the start's time goes: the process up to its event loop, then the routes it passes.
    startMarks_ << QStringLiteral("event loop %1 ms").arg(static_cast<long long>(nowMs() - startedMs_));
    run(0);
  }

 private:
  void build();
  // The party and item lists opened from the main menu, and the party and item pickers of a new
  // sales invoice answering a typed name.
  // The window brought by clicks to the main menu's entry `key` of `section` (the section opened
  // first) and that entry clicked; true once the screen it opens is on top.
  bool throughMenu(const QString& section, const QString& key, const QString& route, QString& why);
  // A new sales invoice opened through the sale invoices' listing and its "add" button; true once
  // its editor is ready.
  bool newInvoice(QString& why);
  void run(std::size_t i);
  void waitReady(std::size_t i, double since);
  void begin(std::size_t i);
  void poll(std::size_t i, double t0);
  void finish();
  void print(const QString& line) {
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
  }
  void note(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
  }

  QWidget& window_;
  bool cold_ = false;
  double lastMenuClick_ = 0;
  double menuButtonClick_ = 0;  // the drawer's menu button, at the narrow sizes
  std::vector<Step> steps_;
  double startedMs_ = 0;
  long residentBeforeKiB_ = 0;
  QStringList startMarks_;
  QString lastRoute_;
  bool failed_ = false;
  QString lastError_, lastMessage_;
  app::SnackBarObserver previousObserver_;
  std::shared_ptr<Book> book_ = std::make_shared<Book>();
  // The export: the window's longest wait for its turn meanwhile.
  double exportLongestGap_ = 0;
  std::unique_ptr<QTimer> probe_;
  // The first sync.
  bool syncStarted_ = false;
  double syncListingMs_ = -1;
  double syncWorkerLongest_ = 0;
};

void Session::run(std::size_t i) {
  if (i >= steps_.size()) return finish();
  Step& s = steps_[i];
  // KV_SESSION_STEPS="party-list,item-list": only those steps after the start and the look-up
  // (to time a few screens again without the whole session).
  if (const char* only = std::getenv("KV_SESSION_STEPS"); only && *only && i > 1 &&
      !QString::fromLatin1(only).split(QLatin1Char(',')).contains(s.name))
    return run(i + 1);
  lastError_.clear();
  // A display without a window manager leaves the window inactive: it is made active as a click
  // of the user's would make it.
  if (!window_.isActiveWindow()) window_.activateWindow();
  if (s.prepare) s.prepare();
  if (s.ready) waitReady(i, nowMs());
  else begin(i);
}

void Session::waitReady(std::size_t i, double since) {
  Step& s = steps_[i];
  // An editor left with something typed in it asks first ("Discard changes?"): the session is
  // done with it (the pickers' steps type into a new invoice they never save).
  if (auto* discard = shown<QAbstractButton>(&window_, QStringLiteral("discardChanges"))) {
    click(discard);
    QTimer::singleShot(50, this, [this, i, since] { waitReady(i, since); });
    return;
  }
  QString why;
  if (s.ready(why)) {
    // Where the step starts, drawn; then the input.
    window_.repaint();
    QTimer::singleShot(200, this, [this, i] { begin(i); });
    return;
  }
  if (nowMs() - since > s.timeoutMs) {
    QWidget* keys = focused();
    print(s.name + QStringLiteral(" failed: the screen it starts from did not come (at %1, %2; the keyboard at %3)")
                       .arg(route(), why.isEmpty() ? QStringLiteral("no reason given") : why,
                            keys ? QString::fromLatin1(keys->metaObject()->className()) + QLatin1Char(' ') +
                                       keys->objectName()
                                 : QStringLiteral("nothing")));
    failed_ = true;
    QTimer::singleShot(0, this, [this, i] { run(i + 1); });
    return;
  }
  QTimer::singleShot(2, this, [this, i, since] { waitReady(i, since); });
}

void Session::begin(std::size_t i) {
  Step& s = steps_[i];
  const double t0 = i == 0 ? startedMs_ : nowMs();
  residentBeforeKiB_ = statusKiB("VmRSS:");
  if (s.act) s.act();
  poll(i, t0);
}

void Session::poll(std::size_t i, double t0) {
  Step& s = steps_[i];
  if (i == 0 && route() != lastRoute_) {
    lastRoute_ = route();
    startMarks_ << QStringLiteral("%1 %2 ms").arg(lastRoute_).arg(static_cast<long long>(nowMs() - startedMs_));
  }
  QString why;
  const State state = s.settled(why);
  if (i == 0 && state == State::settled) note(QStringLiteral("start: ") + startMarks_.join(QStringLiteral(", ")));
  if (state == State::settled) {
    window_.repaint();  // the screen drawn with what it shows
    const double took = nowMs() - t0;
    const QString name = i == 0 && cold_ ? QStringLiteral("start-cold") : s.name;
    QString wrong;
    if (s.check && !s.check(wrong)) {
      print(name + QStringLiteral(" failed: ") + wrong);
      failed_ = true;
    } else if (s.measured) {
      print(QStringLiteral("%1 %2 ms").arg(name).arg(static_cast<long long>(took + 0.5)));
    }
    if (i == 0 && cold_) {
      // The first start after the copy is all a cold run measures.
      QTimer::singleShot(300, this, [this] { QCoreApplication::exit(failed_ ? 1 : 0); });
      return;
    }
    {
      // Where the resident memory is: anonymous (the heap), of files, shared (the window's
      // images); and the allocator's bytes in use (allocated) and the pages it holds (resident).
      const auto mib = [](double kib) { return QString::number(kib / 1024.0, 'f', 1); };
      const HeapFigures heap = heapFigures();
      note(QStringLiteral("memory: after %1 resident %2 MiB, peak %3 MiB (anon %4, file %5, shmem %6; heap allocated %7, "
                          "resident %8)")
               .arg(name)
               .arg(static_cast<double>(statusKiB("VmRSS:")) / 1024.0, 0, 'f', 1)
               .arg(peakMiB())
               .arg(mib(static_cast<double>(statusKiB("RssAnon:"))), mib(static_cast<double>(statusKiB("RssFile:"))),
                    mib(static_cast<double>(statusKiB("RssShmem:"))), mib(heap.allocatedKiB), mib(heap.residentKiB)));
    }
    dumpHeapProfile(name);
    if (s.noteGrowth)
      note(QStringLiteral("%1: the process grew by %2 MiB (resident) from the input to the screen settled")
               .arg(s.name)
               .arg(static_cast<double>(statusKiB("VmRSS:") - residentBeforeKiB_) / 1024.0, 0, 'f', 1));
    QTimer::singleShot(300, this, [this, i] { run(i + 1); });
    return;
  }
  if (state == State::failed || nowMs() - t0 > s.timeoutMs) {
    if (why.isEmpty())
      why = QStringLiteral("nothing settled within %1 s (%2 ms since the input)")
                .arg(s.timeoutMs / 1000)
                .arg(static_cast<long long>(nowMs() - t0));
    print((i == 0 && cold_ ? QStringLiteral("start-cold") : s.name) + QStringLiteral(" failed: ") + why);
    failed_ = true;
    if (i == 0 && cold_) {
      QTimer::singleShot(300, this, [this] { QCoreApplication::exit(1); });
      return;
    }
    QTimer::singleShot(300, this, [this, i] { run(i + 1); });
    return;
  }
  QTimer::singleShot(2, this, [this, i, t0] { poll(i, t0); });
}

void Session::finish() {
  if (exportLongestGap_ > 0)
    note(QStringLiteral("day-book-export: the window waited at most %1 ms for its turn during the export")
             .arg(static_cast<long long>(exportLongestGap_ + 0.5)));
  if (syncListingMs_ >= 0)
    note(QStringLiteral("first-sync: the sale listing showed in %1 ms during the sync; a database read waited at most %2 ms")
             .arg(static_cast<long long>(syncListingMs_ + 0.5))
             .arg(static_cast<long long>(syncWorkerLongest_ + 0.5)));
  print(QStringLiteral("peak %1 MiB").arg(peakMiB()));
  app::setSnackBarObserver(previousObserver_);
  QCoreApplication::exit(failed_ ? 1 : 0);
}

// A job on a thread of its own (never the program's database worker), its result handed to `done`
// on the user-interface thread while `context` lives.
template <typename T>
void onOwnThread(QObject* context, std::function<T()> job, std::function<void(T)> done) {
  QPointer<QObject> guard(context);
  std::thread([guard, job = std::move(job), done = std::move(done)]() mutable {
    T value = job();
    QMetaObject::invokeMethod(
        qApp, [guard, done = std::move(done), value = std::move(value)]() mutable {
          if (guard) done(std::move(value));
        },
        Qt::QueuedConnection);
  }).detach();
}

// Plain SQL on a read-only connection of the session's own, opened for each use: what the steps
// look up and check warms no cache of the program's and never waits on its database worker.
class OwnConnection {
 public:
  OwnConnection() {
    const std::string file = db::databasePath().string();
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      sqlite3_close(db_);
      db_ = nullptr;
    }
    if (db_) sqlite3_busy_timeout(db_, 10'000);
  }
  ~OwnConnection() { sqlite3_close(db_); }
  OwnConnection(const OwnConnection&) = delete;
  OwnConnection& operator=(const OwnConnection&) = delete;

  // One row's columns as the program's row cursor reads them.
  struct Row {
    sqlite3_stmt* st;
    bool isNull(int c) const { return sqlite3_column_type(st, c) == SQLITE_NULL; }
    std::optional<std::string> fieldText(int c) const {
      if (isNull(c)) return std::nullopt;
      return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                         static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
    }
    std::optional<std::int64_t> fieldInteger(int c) const {
      return isNull(c) ? std::nullopt : std::optional(sqlite3_column_int64(st, c));
    }
    std::optional<double> fieldReal(int c) const { return isNull(c) ? std::nullopt : std::optional(sqlite3_column_double(st, c)); }
    std::int64_t integer(int c) const { return sqlite3_column_int64(st, c); }
  };

  // Runs `sql` with `args` (texts, integers, reals) and calls `row` for each row; false (and the
  // reason in `error`) when it failed.
  bool forEachRow(const std::string& sql, const std::vector<Json>& args, const std::function<void(const Row&)>& row) {
    if (!db_) {
      error = "the book could not be opened for the look-up";
      return false;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      error = sqlite3_errmsg(db_);
      return false;
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
      const int at = static_cast<int>(i) + 1;
      const Json& a = args[i];
      if (a.is_string()) sqlite3_bind_text(st, at, a.get<std::string>().c_str(), -1, SQLITE_TRANSIENT);
      else if (a.is_number_integer()) sqlite3_bind_int64(st, at, a.get<std::int64_t>());
      else if (a.is_number()) sqlite3_bind_double(st, at, a.get<double>());
      else sqlite3_bind_null(st, at);
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) row(Row{st});
    if (rc != SQLITE_DONE) error = sqlite3_errmsg(db_);
    sqlite3_finalize(st);
    return rc == SQLITE_DONE;
  }
  // The first column of the first row as an integer (0 when there is none).
  std::int64_t integer(const std::string& sql, const std::vector<Json>& args) {
    std::int64_t out = 0;
    forEachRow(sql, args, [&](const Row& r) { out = r.fieldInteger(0).value_or(0); });
    return out;
  }

  std::string error;

 private:
  sqlite3* db_ = nullptr;
};

// The figures of a statement that plain SQL gives on its own, read on a connection of its own (so
// that the check warms no cache of the program's): per live account type, its ledgers' amounts in
// their natural sign (Dr positive for "ASST" and "EXPNS") summed from the live documents' postings
// and the openings (an undated opening from the books' start): a revenue or expense ledger over
// [from, to], any other up to `to`. `accounts` counts the ledgers with something in them (each row
// the screen draws is within a unit of the last place of its own figure).
struct PlainType {
  QString name, masterName, uuid;
  double amount = 0;
  int accounts = 0;
};

std::vector<PlainType> plainTypes(std::int64_t from, std::int64_t to, QString& error) {
  std::vector<PlainType> out;
  sqlite3* db = nullptr;
  const std::string file = db::databasePath().string();
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    error = QStringLiteral("the book could not be opened for the check");
    sqlite3_close(db);
    return out;
  }
  const char* sql =
      "WITH l AS (SELECT a.uuid AS uuid, a.account_type_uuid AS type, COALESCE(a.opening_balance, 0) AS opening,"
      " COALESCE(a.opening_balance_date, ?1) AS opened,"
      " CASE WHEN t.master_code IN ('ASST', 'EXPNS') THEN 1 ELSE -1 END AS sign,"
      " t.master_code IN ('REV', 'EXPNS') AS income"
      " FROM chart_of_accounts AS a JOIN chart_of_accounts_types AS t ON t.uuid = a.account_type_uuid"
      " WHERE a.business_uuid = ?2 AND COALESCE(a.is_deleted, 0) = 0),"
      " m AS (SELECT l.*, (SELECT TOTAL(x.debit_amount - x.credit_amount) FROM txn_account_postings AS x"
      " WHERE x.account_uuid = l.uuid AND x.txn_date <= ?4 AND (NOT l.income OR x.txn_date >= ?3)"
      " AND NOT EXISTS (SELECT 1 FROM txn_common_journal AS j WHERE j.txn_uuid = x.txn_uuid AND j.is_deleted = 1)) AS moved,"
      " EXISTS (SELECT 1 FROM txn_account_postings AS x WHERE x.account_uuid = l.uuid AND x.txn_date <= ?4) AS posted"
      " FROM l)"
      " SELECT t.uuid, t.name, t.master_name,"
      " TOTAL(m.sign * (CASE WHEN m.income THEN (CASE WHEN m.opened BETWEEN ?3 AND ?4 THEN m.sign * m.opening ELSE 0 END)"
      " ELSE (CASE WHEN m.opened <= ?4 THEN m.sign * m.opening ELSE 0 END) END + m.moved)),"
      " TOTAL(m.posted OR m.opening <> 0)"
      " FROM chart_of_accounts_types AS t LEFT JOIN m ON m.type = t.uuid"
      " WHERE COALESCE(t.is_deleted, 0) = 0 GROUP BY t.uuid";
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
    error = QStringLiteral("the check's query failed: ") + QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_close(db);
    return out;
  }
  const std::string business = data::businessScope();
  sqlite3_bind_int64(st, 1, data::booksStart());
  sqlite3_bind_text(st, 2, business.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int64(st, 3, from);
  sqlite3_bind_int64(st, 4, to);
  const auto text = [&](int c) { return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c))); };
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW)
    out.push_back({text(1), text(2), text(0), sqlite3_column_double(st, 3), sqlite3_column_int(st, 4)});
  if (rc != SQLITE_DONE) error = QStringLiteral("the check's query failed: ") + QString::fromUtf8(sqlite3_errmsg(db));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

// A drawn amount ("1,23,456.78", "-0.50") as a number; none when it is not one.
std::optional<double> drawnAmount(const QString& text) {
  bool ok = false;
  const double v = QString(text).remove(QLatin1Char(',')).toDouble(&ok);
  return ok ? std::optional(v) : std::nullopt;
}

// The statement's own figures as drawn agree with each other: each section's total is the sum of
// its account types' rows, the balance sheet's two sides are equal, the trial balance's grand
// totals are its debit and its credit sections and equal, and the net profit is the revenue less
// the expenses. (The sections that hold the stock and earnings rows are checked here only: plain
// SQL does not value stock.)
bool drawnFiguresAgree(app::reports::ReportType kind, QWidget* screen, double unit, QString& why) {
  using app::reports::ReportType;
  auto* statement = screen->findChild<QWidget*>(QStringLiteral("commonReportWidget"));
  if (!statement || !statement->layout()) {
    why = QStringLiteral("the statement's figures are not drawn");
    return false;
  }
  const auto amountIn = [&why](QWidget* w, const QString& name, double& into) {
    const auto labels = name.isEmpty() ? w->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)
                                       : w->findChildren<QLabel*>(name);
    const auto figure = labels.isEmpty() ? std::nullopt : drawnAmount(labels.back()->text());
    if (!figure) why = QStringLiteral("a figure of the statement is not a number");
    into = figure.value_or(0);
    return figure.has_value();
  };
  // Section by section in the order drawn: its title, its type rows, its total.
  QMap<QString, double> sectionTotals;
  QString section;
  double rows = 0;
  int counted = 0;
  double debit = 0, credit = 0, net = 0;
  bool grand = false, netDrawn = false;
  QLayout* column = statement->layout();
  for (int i = 0; i < column->count(); ++i) {
    QWidget* w = column->itemAt(i)->widget();
    if (!w) continue;
    const QString name = w->objectName();
    double amount = 0;
    if (name == QLatin1String("sectionTitle")) {
      section = qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text() : QString();
      rows = 0;
      counted = 0;
    } else if (name == QLatin1String("accountTypeRow")) {
      if (!amountIn(w, {}, amount)) return false;
      rows += amount;
      ++counted;
    } else if (name == QLatin1String("sectionTotal")) {
      if (!amountIn(w, QStringLiteral("sectionTotalAmount"), amount)) return false;
      if (std::abs(amount - rows) > unit * (counted + 0.5)) {
        why = QStringLiteral("the total of %1 shows %2, its rows add up to %3").arg(section).arg(amount, 0, 'f', 2).arg(rows, 0, 'f', 2);
        return false;
      }
      sectionTotals[section] = amount;
    } else if (name == QLatin1String("netResult")) {
      if (kind == ReportType::trail_balance) {
        if (!amountIn(w, QStringLiteral("grandTotalDebit"), debit) || !amountIn(w, QStringLiteral("grandTotalCredit"), credit))
          return false;
        grand = true;
      } else {
        auto* row = w->findChild<QWidget*>(QStringLiteral("netResultRow"));
        if (!row || !amountIn(row, {}, net)) return false;
        netDrawn = true;
      }
    }
  }
  const auto differ = [unit](double a, double b) { return std::abs(a - b) > unit / 2; };
  switch (kind) {
    case ReportType::balance_sheet: {
      const double left = sectionTotals.value(QStringLiteral("Equity & Liabilities"));
      const double right = sectionTotals.value(QStringLiteral("Assets"));
      if (sectionTotals.size() != 2 || differ(left, right)) {
        why = QStringLiteral("the balance sheet's sides show %1 and %2").arg(left, 0, 'f', 2).arg(right, 0, 'f', 2);
        return false;
      }
      break;
    }
    case ReportType::trail_balance: {
      double debits = 0, credits = 0;
      for (auto it = sectionTotals.cbegin(); it != sectionTotals.cend(); ++it)
        (it.key() == QLatin1String("Assets") || it.key() == QLatin1String("Expenses") ? debits : credits) += it.value();
      if (!grand || differ(debit, debits) || differ(credit, credits) || differ(debit, credit)) {
        why = QStringLiteral("the grand totals show %1 and %2, the sections add up to %3 and %4")
                  .arg(debit, 0, 'f', 2).arg(credit, 0, 'f', 2).arg(debits, 0, 'f', 2).arg(credits, 0, 'f', 2);
        return false;
      }
      break;
    }
    case ReportType::profit_loss: {
      const double earned = sectionTotals.value(QStringLiteral("Revenue")) - sectionTotals.value(QStringLiteral("Expenses"));
      if (!netDrawn || differ(net, earned)) {
        why = QStringLiteral("the net profit shows %1, revenue less expenses is %2").arg(net, 0, 'f', 2).arg(earned, 0, 'f', 2);
        return false;
      }
      break;
    }
  }
  return true;
}

// What the statement's screen draws, checked against plain SQL: each account type's row of a type
// that carries no stock or earnings row, and each section's total made only of such types, within
// a unit of the last place for each ledger in them. The period is the one the screen's controller
// holds.
bool statementAgrees(app::reports::ReportType kind, QString& why) {
  using app::reports::ReportType;
  auto* screen = qobject_cast<app::reports::StatementScreen*>(page());
  if (!screen) screen = page() ? page()->findChild<app::reports::StatementScreen*>() : nullptr;
  if (!screen || !screen->controller()) {
    why = QStringLiteral("no statement screen to check");
    return false;
  }
  const auto* c = screen->controller();
  const bool position = kind == ReportType::balance_sheet;
  const std::int64_t to = (position ? c->asOnDate() : c->toDate()).toMSecsSinceEpoch();
  const std::int64_t from = position ? to : c->fromDate().toMSecsSinceEpoch();
  QString error;
  const auto types = plainTypes(from, to, error);
  if (!error.isEmpty()) {
    why = error;
    return false;
  }
  // The types the statement hangs its stock, earnings and opening-difference rows on.
  const QStringList special{QString::fromLatin1(ledger::kAssetTypeUuid), QString::fromLatin1(ledger::kEquityTypeUuid),
                            QString::fromLatin1(ledger::kExpenseTypeUuid)};
  const auto inStatement = [&](const PlainType& t) {
    const bool income = t.masterName == QLatin1String("Revenue") || t.masterName == QLatin1String("Expenses");
    if (kind == ReportType::profit_loss) return income;
    if (kind == ReportType::balance_sheet) return !income;
    return true;
  };
  const double unit = std::pow(10.0, -data::decimalLimit());
  // The type rows drawn, by name, and the section totals drawn, by the section's title.
  QMap<QString, QString> typeRows;
  for (QWidget* row : screen->findChildren<QWidget*>(QStringLiteral("accountTypeRow"))) {
    const auto labels = row->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    if (labels.size() == 2) typeRows[labels[0]->text()] = labels[1]->text();
  }
  QStringList titles;
  for (QLabel* t : screen->findChildren<QLabel*>(QStringLiteral("sectionTitle"))) titles << t->text();
  QStringList totals;
  for (QLabel* t : screen->findChildren<QLabel*>(QStringLiteral("sectionTotalAmount"))) totals << t->text();
  if (titles.size() != totals.size()) {
    why = QStringLiteral("the statement draws %1 sections and %2 totals").arg(titles.size()).arg(totals.size());
    return false;
  }
  int checked = 0;
  for (const PlainType& t : types) {
    if (!inStatement(t) || special.contains(t.uuid)) continue;
    if (!typeRows.contains(t.name)) {
      if (std::abs(t.amount) < unit / 2) continue;  // a type with nothing may be left out
      why = QStringLiteral("the statement draws no row for %1 (plain SQL: %2)").arg(t.name).arg(t.amount, 0, 'f', 2);
      return false;
    }
    const auto shown = drawnAmount(typeRows[t.name]);
    if (!shown || std::abs(*shown - t.amount) > unit * (t.accounts + 0.5)) {
      why = QStringLiteral("%1 shows %2, plain SQL gives %3").arg(t.name, typeRows[t.name]).arg(t.amount, 0, 'f', 2);
      return false;
    }
    ++checked;
  }
  // Sections made only of types plain SQL gives whole.
  for (int i = 0; i < titles.size(); ++i) {
    double sum = 0;
    int accounts = 0;
    bool whole = true;
    for (const PlainType& t : types) {
      const bool inSection = titles[i] == t.masterName ||
                             (titles[i] == QLatin1String("Equity & Liabilities") &&
                              (t.masterName == QLatin1String("Equity") || t.masterName == QLatin1String("Liabilities")));
      if (!inSection || !inStatement(t)) continue;
      if (special.contains(t.uuid)) whole = false;
      sum += t.amount;
      accounts += t.accounts;
    }
    if (!whole) continue;
    const auto shown = drawnAmount(totals[i]);
    if (!shown || std::abs(*shown - sum) > unit * (accounts + 0.5)) {
      why = QStringLiteral("the total of %1 shows %2, plain SQL gives %3").arg(titles[i], totals[i]).arg(sum, 0, 'f', 2);
      return false;
    }
    ++checked;
  }
  if (checked == 0) {
    why = QStringLiteral("the statement draws nothing plain SQL can check");
    return false;
  }
  return drawnFiguresAgree(kind, screen, unit, why);
}

// A statement's screen has drawn its statement (or says why not).
State statementShown(QString& why) {
  QWidget* p = page();
  if (!p || route() != QString::fromLatin1(app::routes::reports)) return State::waiting;
  if (auto* error = shown<QWidget>(p, QStringLiteral("error"))) {
    if (auto* message = shown<QLabel>(error, QStringLiteral("statementError"))) why = message->text();
    return State::failed;
  }
  return shown<QWidget>(p, QStringLiteral("statement")) && !loading(p) ? State::settled : State::waiting;
}

// The main menu's entry of that title, when it is in sight.
QWidget* menuEntry(QWidget& window, const QString& title) {
  for (QWidget* w : window.findChildren<QWidget*>(QStringLiteral("menuEntry")))
    if (w->isVisible() && w->property("title").toString() == title) return w;
  return nullptr;
}

// The main menu's entry `key` of `section`, when its section is open all the way (the opening
// slides); otherwise whether the section is closed (and not sliding) goes to `closed`.
QWidget* subEntry(QWidget& window, const QString& section, const QString& key, bool* closed = nullptr) {
  for (QWidget* area : window.findChildren<QWidget*>(QStringLiteral("subEntries"))) {
    if (!area->isVisible() || area->property("section").toString() != section) continue;
    if (closed) *closed = area->maximumHeight() == 0;
    if (area->height() == 0 || area->height() < area->sizeHint().height()) return nullptr;
    for (QWidget* w : area->findChildren<QWidget*>(QStringLiteral("subEntry")))
      if (w->isVisible() && w->property("key").toString() == key) return w;
  }
  return nullptr;
}

// A row of a table whose cell in any column shows `text`, in sight: its cell's centre, or none.
std::optional<QPoint> rowInSight(QTableView* t, const QString& text) {
  if (!t || !t->model()) return std::nullopt;
  const int rows = std::min(t->model()->rowCount(), 200);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < t->model()->columnCount(); ++c) {
      const QModelIndex cell = t->model()->index(r, c);
      if (cell.data().toString() != text) continue;
      const QRect at = t->visualRect(cell);
      if (t->viewport()->rect().contains(at)) return at.center();
    }
  return std::nullopt;
}

// An amount as the screen writes it ("Balance -₹ 1,23,456.78"), read back; none when it has no figure.
std::optional<double> amountShown(const QString& text) {
  QString figure;
  for (const QChar ch : text)
    if (ch.isDigit() || ch == QLatin1Char('.') || ch == QLatin1Char('-')) figure += ch;
  bool ok = false;
  const double value = figure.toDouble(&ok);
  return ok ? std::optional<double>(value) : std::nullopt;
}

// The workbooks of the download folder with the moment each was last written.
std::map<QString, qint64> workbooksWritten() {
  std::map<QString, qint64> out;
  for (const QFileInfo& f : QDir(app::getDownloadPath()).entryInfoList({QStringLiteral("*.xlsx")}, QDir::Files))
    out[f.absoluteFilePath()] = f.lastModified().toMSecsSinceEpoch();
  return out;
}

bool Session::throughMenu(const QString& section, const QString& key, const QString& target, QString& why) {
  if (route() == target) return true;
  bool closed = false;
  if (QWidget* entry = subEntry(window_, section, key, &closed)) {
    // Clicked once; again only when a second has gone without the screen coming.
    why = QStringLiteral("the menu's \"%1\" entry was clicked").arg(key);
    if (nowMs() - lastMenuClick_ > 1000) {
      click(entry);
      lastMenuClick_ = nowMs();
    }
    return route() == target;
  }
  why = QStringLiteral("the menu's \"%1\" section is not open").arg(section);
  // The section's entry clicked once while it is closed (a second click would close it again).
  if (closed && nowMs() - lastMenuClick_ > 1000)
    if (QWidget* entry = menuEntry(window_, section)) {
      click(entry);
      lastMenuClick_ = nowMs();
    }
  return false;
}

bool Session::newInvoice(QString& why) {
  const QString listing = QString::fromLatin1(app::routes::transactionListingScreen);
  if (auto* screen = qobject_cast<app::documents::DocumentEditorScreen*>(page())) {
    if (const QString what = loadingWhat(page()); !what.isEmpty()) {
      why = QStringLiteral("the editor shows ") + what;
      return false;
    }
    app::documents::DocumentEditorController* c = screen->controller();
    why = QStringLiteral("the editor is loading");
    return !c->isLoading() && c->header && c->lines && c->metaDataBloc;
  }
  if (route() != listing) return throughMenu(QStringLiteral("Sales"), QStringLiteral("invoice"), listing, why) && false;
  why = QStringLiteral("the sale invoices' listing has no add button");
  if (loading(page())) return false;
  if (auto* add = shown<QAbstractButton>(page(), QStringLiteral("addDocument"))) click(add);
  return false;
}

void Session::build() {
  // What the dashboard still waits for (empty once it shows its figures).
  const auto dashboardWaitsFor = []() -> QString {
    if (route() != QString::fromLatin1(app::routes::dashboard)) return QStringLiteral("the screen is ") + route();
    if (const QString what = loadingWhat(page()); !what.isEmpty()) return QStringLiteral("the dashboard shows ") + what;
    app::home::DashBoardBloc* bloc = app::home::appDashBoardBloc();
    if (!bloc || !bloc->loaded()) return QStringLiteral("the dashboard's user details did not come");
    const auto& l = *bloc->fetched()->loadingHomePageModel;
    const std::pair<bool, const char*> parts[] = {
        {l.salesLoading, "sales"},           {l.purchasesLoading, "purchases"},
        {l.cashBankLoading, "cash and bank"}, {l.salesChartLoading, "sales chart"},
        {l.purchaseChartLoading, "purchase chart"}, {l.creditorsLoading, "creditors"},
        {l.debtorsLoading, "debtors"},       {l.cashBankChartLoading, "cash and bank chart"},
        {l.customersLoading, "customers"},   {l.stocksLoading, "stocks"},
        {l.watchListLoading, "watch list"},  {l.transactionsLoading, "recent documents"}};
    QStringList missing;
    for (const auto& [waiting, what] : parts)
      if (waiting) missing << QString::fromLatin1(what);
    return missing.isEmpty() ? QString() : QStringLiteral("the dashboard waits for: ") + missing.join(QStringLiteral(", "));
  };
  const auto dashboardReady = [dashboardWaitsFor](QString& why) {
    why = dashboardWaitsFor();
    return why.isEmpty();
  };
  // Back to the dashboard by a click on its main menu entry.
  const auto toDashboard = [this] {
    if (route() == QString::fromLatin1(app::routes::dashboard)) return;
    if (QWidget* entry = menuEntry(window_, QStringLiteral("Dashboard"))) click(entry);
  };
  const auto table = []() -> QTableView* { return shown<QTableView>(page(), QStringLiteral("transactionTable")); };
  const auto book = book_;

  // Process start to the dashboard drawn with its figures.
  steps_.push_back({.name = QStringLiteral("start"), .settled = [dashboardWaitsFor](QString& why) {
                      why = dashboardWaitsFor();
                      return why.isEmpty() ? State::settled : State::waiting;
                    }, .timeoutMs = 120'000});

  // What the checks compare with, read by plain SQL of the session's own.
  steps_.push_back(
      {.name = QStringLiteral("look-up"),
       .act =
           [this, book] {
             // On a thread and a connection of its own: the program's database worker and its
             // cache are left as the steps before left them.
             const std::string business = data::businessScope();
             onOwnThread<Book>(
                 this,
                 [business] {
                   Book b;
                   OwnConnection db;
                   const auto text = [&db](const char* sql, const std::vector<Json>& args) {
                     QString out;
                     db.forEachRow(sql, args, [&](const OwnConnection::Row& r) {
                       out = QString::fromStdString(r.fieldText(0).value_or(""));
                     });
                     return out;
                   };
                   std::string ledger;
                   db.forEachRow(
                       "SELECT p.uuid, p.name, p.ledger_uuid, t.n FROM (SELECT party_uuid, count(*) AS n FROM "
                       "txn_common_journal WHERE business_uuid = ?1 AND COALESCE(is_deleted, 0) = 0 AND module_type IN "
                       "('INV', 'SCN', 'SDN', 'SDC', 'SOR', 'SQU', 'RCP') GROUP BY party_uuid ORDER BY n DESC LIMIT 1) t "
                       "JOIN party p ON p.uuid = t.party_uuid AND p.business_uuid = ?1 LIMIT 1",
                       {business}, [&](const OwnConnection::Row& r) {
                         b.customerUuid = QString::fromStdString(r.fieldText(0).value_or(""));
                         b.customerName = QString::fromStdString(r.fieldText(1).value_or(""));
                         ledger = r.fieldText(2).value_or("");
                         b.customerDocuments = r.fieldInteger(3).value_or(0);
                       });
                   // An opening without a date counts from the beginning of the books.
                   const std::int64_t booksStart = -(std::int64_t{1} << 62);
                   db.forEachRow(
                       "SELECT (CASE WHEN COALESCE(a.opening_balance_date, ?1) <= ?2 THEN COALESCE(a.opening_balance, 0) "
                       "ELSE 0 END) + (CASE WHEN t.master_code IN ('ASST', 'EXPNS') THEN 1 ELSE -1 END) * (SELECT "
                       "TOTAL(p.debit_amount - p.credit_amount) FROM txn_account_postings p WHERE p.account_uuid = a.uuid "
                       "AND p.txn_date <= ?2 AND NOT EXISTS (SELECT 1 FROM txn_common_journal j WHERE j.txn_uuid = "
                       "p.txn_uuid AND j.is_deleted = 1)) FROM chart_of_accounts a JOIN chart_of_accounts_types t ON "
                       "t.uuid = a.account_type_uuid WHERE a.uuid = ?3",
                       {booksStart, QDateTime::currentMSecsSinceEpoch(), ledger},
                       [&](const OwnConnection::Row& r) { b.customerBalance = r.fieldReal(0).value_or(0.0); });
                   db.forEachRow(
                                  "SELECT m.inventory_uuid, i.name, count(*) FROM txn_stock_movements m JOIN inventory i "
                                  "ON i.uuid = m.inventory_uuid WHERE m.business_uuid = ? GROUP BY m.inventory_uuid "
                                  "ORDER BY 3 DESC LIMIT 1",
                                  {business}, [&](const OwnConnection::Row& r) {
                                    b.itemUuid = QString::fromStdString(r.fieldText(0).value_or(""));
                                    b.itemName = QString::fromStdString(r.fieldText(1).value_or(""));
                                    b.itemMovements = r.fieldInteger(2).value_or(0);
                                  });
                   b.oldestInvoice = text(
                       "SELECT txn_number FROM txn_common_journal WHERE business_uuid = ? AND module_type = 'INV' AND "
                       "(is_deleted = 0 OR is_deleted IS NULL) ORDER BY txn_date ASC, id ASC LIMIT 1",
                       {business});
                   b.newestInvoiceKey =
                       db.integer("SELECT COALESCE(MAX(id), 0) FROM txn_common_journal WHERE business_uuid = ? AND "
                                      "module_type = 'INV'",
                                      {business});
                   // The statements open on the financial year (1 April to 31 March) that holds today.
                   const QDate today = QDate::currentDate();
                   b.yearFirst = QDate(today.month() >= 4 ? today.year() : today.year() - 1, 4, 1);
                   b.yearLast = b.yearFirst.addYears(1).addDays(-1);
                   b.yearDocuments =
                       db.integer("SELECT count(*) FROM txn_common_journal WHERE business_uuid = ? AND txn_date "
                                      "BETWEEN ? AND ? AND module_type NOT IN ('SOR', 'POR', 'SDC', 'SQU') AND "
                                      "COALESCE(txn_status, '') <> 'TRVD' AND COALESCE(is_deleted, 0) = 0",
                                      {business, QDateTime(b.yearFirst, QTime(0, 0)).toMSecsSinceEpoch(),
                                       QDateTime(b.yearLast.addDays(1), QTime(0, 0)).toMSecsSinceEpoch() - 1});
                   b.parties = db.integer("SELECT count(*) FROM party p JOIN chart_of_accounts a ON a.uuid = "
                                              "p.ledger_uuid WHERE p.business_uuid = ? AND p.is_deleted = 0 AND "
                                              "a.is_deleted = 0;",
                                              {business});
                   b.products = db.integer("SELECT count(*) FROM inventory WHERE business_uuid = ? AND "
                                               "is_deleted = 0 AND is_product = 1;",
                                               {business});
                   b.pickerParty = text("SELECT name FROM party WHERE business_uuid = ? AND name = 'Mehta Textiles' "
                                        "AND is_deleted = 0",
                                        {business});
                   if (b.pickerParty.isEmpty()) b.pickerParty = b.customerName;
                   b.businessName = text("SELECT business_name FROM user_business WHERE business_uuid = ?", {business});
                   b.pickerItem = text("SELECT name FROM inventory WHERE business_uuid = ? AND name = 'Cotton Shirt' "
                                       "AND is_deleted = 0",
                                       {business});
                   if (b.pickerItem.isEmpty()) b.pickerItem = b.itemName;
                   b.partiesFound =
                       db.integer("SELECT count(*) FROM party p JOIN chart_of_accounts a ON a.uuid = p.ledger_uuid "
                                      "WHERE p.business_uuid = ?1 AND p.is_deleted = 0 AND a.is_deleted = 0 AND "
                                      "(instr(lower(COALESCE(p.name, '')), ?2) OR instr(lower(COALESCE(p.gstin, '')), ?2) "
                                      "OR instr(lower(COALESCE(p.mobile, '')), ?2) OR instr(lower(COALESCE(p.pan, '')), ?2))",
                                      {business, b.pickerParty.toLower().toStdString()});
                   b.productsFound =
                       db.integer("SELECT count(*) FROM inventory WHERE business_uuid = ?1 AND is_deleted = 0 AND "
                                      "is_product = 1 AND (instr(lower(COALESCE(name, '')), ?2) OR "
                                      "instr(lower(COALESCE(code, '')), ?2) OR instr(lower(COALESCE(barcode, '')), ?2))",
                                      {business, b.pickerItem.toLower().toStdString()});
                   b.error = QString::fromStdString(db.error);
                   b.looked = true;
                   return b;
                 },
                 [this, book](Book b) {
                   *book = std::move(b);
                   note(QStringLiteral("look-up: the customer \"%1\" has %2 documents, the item \"%3\" %4 movements")
                            .arg(book->customerName)
                            .arg(book->customerDocuments)
                            .arg(book->itemName)
                            .arg(book->itemMovements));
                 });
           },
       .settled =
           [book](QString& why) {
             if (!book->looked) return State::waiting;
             if (!book->error.isEmpty()) {
               why = QStringLiteral("the look-up failed: ") + book->error;
               return State::failed;
             }
             if (book->customerUuid.isEmpty() || book->itemUuid.isEmpty() || book->oldestInvoice.isEmpty()) {
               why = QStringLiteral("the book has no customer with documents, no item with stock or no sale invoice");
               return State::failed;
             }
             return State::settled;
           },
       .measured = false});

  // The sale invoices' listing from its main menu entry, its first screen drawn.
  const QString listingRoute = QString::fromLatin1(app::routes::transactionListingScreen);
  steps_.push_back({.name = QStringLiteral("listing"),
                    .prepare = toDashboard,
                    .ready =
                        [this, dashboardReady](QString& why) {
                          if (!dashboardReady(why)) return false;
                          bool closed = false;
                          if (subEntry(window_, QStringLiteral("Sales"), QStringLiteral("invoice"), &closed)) return true;
                          throughMenu(QStringLiteral("Sales"), QStringLiteral("-"), QString(), why);
                          return false;
                        },
                    .act =
                        [this] {
                          if (QWidget* e = subEntry(window_, QStringLiteral("Sales"), QStringLiteral("invoice"))) click(e);
                        },
                    .settled = [table, listingRoute](QString&) {
                      QTableView* t = table();
                      return route() == listingRoute && t && t->model()->rowCount() > 0 &&
                                     !t->model()->index(0, 0).data().toString().isEmpty() && !loading(page())
                                 ? State::settled
                                 : State::waiting;
                    }});

  // One Ctrl+End on the table, given the keyboard by Tab from the search box: its last row drawn,
  // the oldest sale invoice.
  steps_.push_back({.name = QStringLiteral("listing-end"),
                    .prepare =
                        [] {
                          if (auto* field = shown<QLineEdit>(page(), QStringLiteral("listingSearch"))) click(field);
                        },
                    .ready =
                        [table, tabs = std::make_shared<int>(0)](QString& why) {
                          why = QStringLiteral("the table has not taken the keyboard by Tab");
                          if (table() && focused() == table()) return true;
                          if (QWidget* w = focused(); w && ++*tabs < 20) key(w, Qt::Key_Tab);
                          return false;
                        },
                    .act = [] { key(focused(), Qt::Key_End, Qt::ControlModifier); },
                    .settled = [table, book](QString& why) {
                      QTableView* t = table();
                      if (!t) return State::waiting;
                      const int last = t->model()->rowCount() - 1;
                      const QModelIndex cell = t->model()->index(last, 0);
                      const QString shownNumber = cell.data().toString();
                      if (shownNumber.isEmpty() || loading(page())) return State::waiting;  // still to come
                      if (!t->viewport()->rect().intersects(t->visualRect(cell))) {
                        why = QStringLiteral("the last row is not in sight after Ctrl+End");
                        return State::failed;
                      }
                      if (shownNumber != book->oldestInvoice) {
                        why = QStringLiteral("the last row shows %1, the oldest sale invoice is %2")
                                  .arg(shownNumber, book->oldestInvoice);
                        return State::failed;
                      }
                      return State::settled;
                    }});

  // The largest customer's name typed into the search box.
  auto before = std::make_shared<int>(0);
  steps_.push_back({.name = QStringLiteral("search"),
                    .prepare =
                        [table, before] {
                          if (QTableView* t = table()) *before = t->model()->rowCount();
                          if (auto* field = shown<QLineEdit>(page(), QStringLiteral("listingSearch"))) click(field);
                        },
                    .ready = [](QString& why) {
                      why = QStringLiteral("the search box has not taken the keyboard");
                      return qobject_cast<QLineEdit*>(focused()) != nullptr;
                    },
                    .act = [book] { type(focused(), book->customerName); },
                    .settled = [table, before, book](QString& why) {
                      auto* field = qobject_cast<QLineEdit*>(focused());
                      QTableView* t = table();
                      if (!field || !t) return State::waiting;
                      if (field->text() != book->customerName) return State::waiting;
                      // Settled once the table holds only the rows found (some of the customer's).
                      why = QStringLiteral("the table still holds %1 of %2 rows").arg(t->model()->rowCount()).arg(*before);
                      return t->model()->rowCount() > 0 && t->model()->rowCount() < *before && !loading(page())
                                 ? State::settled
                                 : State::waiting;
                    }});

  // A listing opened by a click on its menu entry: settled once its table holds every row and
  // shows the first, and every row in sight shows its figure in a "Balance", "In Stock" or "Stock
  // Value" column when the table has one (the party list reads the balances, the item list the
  // stock, of the rows in sight after the rows).
  const auto listStep = [this, toDashboard, dashboardReady](const char* name, const char* entry, const char* tableName,
                                                            std::function<std::int64_t()> rows) {
    steps_.push_back(
        {.name = QString::fromLatin1(name),
         .prepare = toDashboard,
         .ready =
             [this, dashboardReady, entry](QString& why) {
               // At the narrow sizes the Dashboard entry is in the drawer too: opened by the menu
               // button, then the entry clicked (unmeasured).
               if (route() != QString::fromLatin1(app::routes::dashboard)) {
                 why = QStringLiteral("not back at the dashboard");
                 if (nowMs() - menuButtonClick_ <= 1000) return false;
                 if (QWidget* home = menuEntry(window_, QStringLiteral("Dashboard"))) {
                   menuButtonClick_ = nowMs();
                   click(home);
                 } else if (QWidget* button = shown<QWidget>(&window_, QStringLiteral("menuButton"))) {
                   menuButtonClick_ = nowMs();
                   click(button);
                 } else if (QWidget* back = shown<QWidget>(page(), QStringLiteral("appBackButton"))) {
                   // A list opened from the drawer is a page over the dashboard: its back arrow.
                   menuButtonClick_ = nowMs();
                   click(back);
                 }
                 return false;
               }
               if (!dashboardReady(why)) return false;
               why = QStringLiteral("the main menu shows no \"%1\" entry").arg(QLatin1String(entry));
               if (menuEntry(window_, QString::fromLatin1(entry))) return true;
               // The narrow sizes keep the menu in a drawer, opened by the menu button (unmeasured).
               if (QWidget* button = shown<QWidget>(&window_, QStringLiteral("menuButton"));
                   button && nowMs() - menuButtonClick_ > 2000) {
                 menuButtonClick_ = nowMs();
                 click(button);
               }
               return false;
             },
         .act =
             [this, entry] {
               if (QWidget* w = menuEntry(window_, QString::fromLatin1(entry))) click(w);
             },
         .settled =
             [this, tableName, rows](QString& why) {
               QAbstractItemView* shownList = listOf(&window_, tableName);
               if (!shownList || loading(page())) return State::waiting;
               const std::int64_t want = rows();
               why = QStringLiteral("the list shows %1 of %2 rows").arg(shownList->model()->rowCount()).arg(want);
               if (shownList->model()->rowCount() != want) return State::waiting;
               if (shownList->model()->index(0, 0).data().toString().isEmpty()) return State::waiting;
               // The table's rows in sight show their figures (the cards ask for theirs as drawn).
               auto* t = qobject_cast<QTableView*>(shownList);
               if (!t) return State::settled;
               for (int c = 0; c < t->model()->columnCount(); ++c) {
                 static const QStringList figures = {QStringLiteral("Balance"), QStringLiteral("In Stock"),
                                                     QStringLiteral("Stock Value")};
                 const QString title = t->model()->headerData(c, Qt::Horizontal).toString();
                 if (!figures.contains(title)) continue;
                 const int first = std::max(t->rowAt(0), 0);
                 int last = t->rowAt(t->viewport()->height() - 1);
                 if (last < 0) last = t->model()->rowCount() - 1;
                 for (int r = first; r <= last; ++r)
                   if (t->model()->index(r, c).data().toString().isEmpty()) {
                     why = QStringLiteral("row %1 in sight shows no %2").arg(r).arg(title);
                     return State::waiting;
                   }
               }
               return State::settled;
             }});
  };
  // A name typed into a list's search box key by key, 60 ms apart as a quick typist's keys come,
  // then the box cleared by keys (Ctrl+A, Backspace): the window must answer every key at once
  // while the list narrows and widens again. A probe timer of 10 ms notes the longest the window
  // went without its turn; the step's figure is that wait, from the first key to every row shown
  // again. Settled once the list shows the rows plain SQL finds for the name (after the last key)
  // and then every row (after the clearing). Runs on the list its list step opened.
  const auto searchStep = [this](const char* name, const char* tableName, const char* searchName,
                                 std::function<QString()> typed, std::function<std::int64_t()> found,
                                 std::function<std::int64_t()> all) {
    const auto list = [this, tableName] { return listOf(&window_, tableName); };
    const auto search = [searchName]() -> QLineEdit* {
      return searchName ? shown<QLineEdit>(page(), QString::fromLatin1(searchName)) : shown<QLineEdit>(page());
    };
    struct Typing {
      int sent = 0;                  // keys of the name sent
      double lastKey = 0, typedAt = 0, shownAt = 0, clearedAt = 0, longest = 0, lastTurn = 0;
      double cpuAtStart = 0, cpuWhenShown = 0;  // the user-interface thread's CPU time
      bool clearing = false;
      std::unique_ptr<QTimer> probe, keys;
    };
    auto typing = std::make_shared<Typing>();
    const QString stepName = QString::fromLatin1(name);
    steps_.push_back(
        {.name = stepName,
         .prepare =
             [search] {
               if (QLineEdit* field = search()) click(field);
             },
         .ready =
             [list, search, all](QString& why) {
               QLineEdit* field = search();
               QAbstractItemView* t = list();
               why = QStringLiteral("the list is not shown whole with its search box holding the keyboard");
               return field && t && focused() == field && field->text().isEmpty() && !loading(page()) &&
                      t->model()->rowCount() == all();
             },
         .act =
             [this, search, typed, typing] {
               *typing = Typing{};
               typing->lastTurn = nowMs();
               typing->cpuAtStart = threadCpuMs();
               typing->probe = std::make_unique<QTimer>();
               QObject::connect(typing->probe.get(), &QTimer::timeout, [this, typing] {
                 const double now = nowMs();
                 typing->longest = std::max(typing->longest, now - typing->lastTurn - 10);
                 typing->lastTurn = now;
                 window_.update();
               });
               typing->probe->start(10);
               typing->keys = std::make_unique<QTimer>();
               const QString text = typed();
               QObject::connect(typing->keys.get(), &QTimer::timeout, [search, text, typing] {
                 QLineEdit* field = search();
                 if (!field || typing->sent >= text.size()) {
                   typing->keys->stop();
                   return;
                 }
                 QTest::keyClicks(field, text.mid(typing->sent, 1));
                 ++typing->sent;
                 typing->lastKey = nowMs();
                 if (typing->sent == text.size()) typing->keys->stop();
               });
               typing->keys->start(60);
             },
         .settled =
             [list, search, typed, found, all, typing](QString& why) {
               QLineEdit* field = search();
               QAbstractItemView* t = list();
               if (!field || !t) {
                 why = QStringLiteral("the list or its search box is out of sight");
                 return State::waiting;
               }
               if (typing->sent < typed().size() || loading(page())) return State::waiting;
               const int rows = t->model()->rowCount();
               if (!typing->clearing) {
                 why = QStringLiteral("the box shows \"%1\" and the list %2 rows; plain SQL finds %3")
                           .arg(field->text())
                           .arg(rows)
                           .arg(found());
                 if (field->text() != typed() || rows != found()) return State::waiting;
                 // The rows found hold the name (the first, in sight, says so, once drawn: a list of
                 // many parties reads the rows in sight after it has found them).
                 if (rows > 0 && t->model()->index(0, 0).data().toString().isEmpty()) {
                   why = QStringLiteral("the first row found is not drawn");
                   return State::waiting;
                 }
                 if (rows > 0 && !t->model()->index(0, 0).data().toString().contains(typed(), Qt::CaseInsensitive)) {
                   why = QStringLiteral("the first row found is \"%1\"").arg(t->model()->index(0, 0).data().toString());
                   return State::failed;
                 }
                 typing->shownAt = nowMs();
                 typing->cpuWhenShown = threadCpuMs();
                 typing->typedAt = typing->lastKey;
                 typing->clearing = true;
                 key(field, Qt::Key_A, Qt::ControlModifier);
                 key(field, Qt::Key_Backspace);
                 typing->lastKey = nowMs();
                 return State::waiting;
               }
               why = QStringLiteral("after the clearing the box shows \"%1\" and the list %2 of %3 rows")
                         .arg(field->text())
                         .arg(rows)
                         .arg(all());
               if (!field->text().isEmpty() || rows != all() || t->model()->index(0, 0).data().toString().isEmpty())
                 return State::waiting;
               typing->clearedAt = nowMs();
               typing->probe.reset();
               typing->keys.reset();
               return State::settled;
             },
         .check =
             [this, stepName, typed, found, typing](QString&) {
               print(QStringLiteral("%1 %2 ms").arg(stepName).arg(static_cast<long long>(typing->longest + 0.5)));
               note(QStringLiteral("%1: \"%2\" typed at 60 ms a key and cleared by keys: the window waited at most %3 ms "
                                   "for its turn; the %4 rows found shown %5 ms after the last key, every row %6 ms "
                                   "after the clearing; the user-interface thread's CPU from the first key to the "
                                   "rows found shown %7 ms for %8 keys")
                        .arg(stepName, typed())
                        .arg(static_cast<long long>(typing->longest + 0.5))
                        .arg(found())
                        .arg(static_cast<long long>(typing->shownAt - typing->typedAt + 0.5))
                        .arg(static_cast<long long>(typing->clearedAt - typing->lastKey + 0.5))
                        .arg(static_cast<long long>(typing->cpuWhenShown - typing->cpuAtStart + 0.5))
                        .arg(typed().size()));
               return true;
             },
         .measured = false});
  };

  // A row of a list found by its name typed into the list's search box, then clicked: the
  // details it opens.
  const auto detailsStep = [this](const char* name, const char* tableName, const char* searchName,
                                  std::function<QString()> wanted, std::function<State(QString&)> settled,
                                  std::function<bool(QString&)> check) {
    const auto list = [this, tableName] { return shown<QTableView>(&window_, QString::fromLatin1(tableName)); };
    const auto search = [searchName]() -> QLineEdit* {
      return searchName ? shown<QLineEdit>(page(), QString::fromLatin1(searchName)) : shown<QLineEdit>(page());
    };
    steps_.push_back(
        {.name = QString::fromLatin1(name),
         .prepare =
             [search] {
               if (QLineEdit* field = search()) click(field);
             },
         .ready =
             [list, search, wanted](QString& why) {
               QLineEdit* field = search();
               if (!field) {
                 why = QStringLiteral("the list has no search box");
                 return false;
               }
               if (focused() != field) {
                 why = QStringLiteral("the search box has not taken the keyboard");
                 return false;
               }
               if (field->text().isEmpty()) type(field, wanted());
               why = QStringLiteral("the list shows no row \"%1\" in sight").arg(wanted());
               return !loading(page()) && rowInSight(list(), wanted()).has_value();
             },
         .act =
             [list, wanted] {
               QTableView* t = list();
               if (const auto at = rowInSight(t, wanted())) QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, *at);
             },
         .settled = std::move(settled),
         .check = std::move(check),
         .noteGrowth = true});
  };

  listStep("party-list", "Party", "partyTable", [book] { return book->parties; });
  searchStep(
      "party-search", "partyTable", nullptr, [book] { return book->pickerParty; },
      [book] { return book->partiesFound; }, [book] { return book->parties; });
  // The largest customer's details, from its row in the party list: their first screen drawn
  // with the customer's balance, which must be the one plain SQL gives.
  detailsStep(
      "party-details", "partyTable", nullptr, [book] { return book->customerName; },
      [](QString&) {
        QWidget* p = page();
        if (route() != QString::fromLatin1(app::routes::partyDetailsScreen) || loading(p)) return State::waiting;
        auto* list = shown<QAbstractItemView>(p, QStringLiteral("transactionList"));
        auto* balance = shown<QLabel>(p, QStringLiteral("partyBalance"));
        return list && list->model() && list->model()->rowCount() > 0 &&
                       !list->model()->index(0, 0).data().toString().isEmpty() && balance && !balance->text().isEmpty()
                   ? State::settled
                   : State::waiting;
      },
      [book](QString& why) {
        auto* name = shown<QLabel>(page(), QStringLiteral("partyName"));
        if (!name || name->text() != book->customerName) {
          why = QStringLiteral("the details are of \"%1\", not of \"%2\"").arg(name ? name->text() : QString(), book->customerName);
          return false;
        }
        auto* balance = shown<QLabel>(page(), QStringLiteral("partyBalance"));
        const std::optional<double> value = balance ? amountShown(balance->text()) : std::nullopt;
        if (!value || std::abs(*value - book->customerBalance) > 0.005 + 1e-9) {
          why = QStringLiteral("the balance shown is \"%1\", plain SQL gives %2")
                    .arg(balance ? balance->text() : QString())
                    .arg(book->customerBalance, 0, 'f', 2);
          return false;
        }
        return true;
      });
  listStep("item-list", "Inventory", "itemTable", [book] { return book->products; });
  searchStep(
      "item-search", "itemTable", "inventorySearch", [book] { return book->pickerItem; },
      [book] { return book->productsFound; }, [book] { return book->products; });
  // The busiest item's details, from its row in the item list.
  detailsStep(
      "item-details", "itemTable", "inventorySearch", [book] { return book->itemName; },
      [](QString& why) {
        QWidget* p = page();
        if (route() != QString::fromLatin1(app::routes::productDetailsScreen) || loading(p)) return State::waiting;
        if (auto* error = shown<QLabel>(p, QStringLiteral("loadError"))) {
          why = error->text();
          return State::failed;
        }
        auto* list = shown<QAbstractItemView>(p, QStringLiteral("stockTransactionList"));
        return list && list->model()->rowCount() > 0 ? State::settled : State::waiting;
      },
      [book](QString& why) {
        auto* name = shown<QLabel>(page(), QStringLiteral("itemName"));
        why = QStringLiteral("the details are of \"%1\", not of \"%2\"").arg(name ? name->text() : QString(), book->itemName);
        return name && name->text() == book->itemName;
      });

  // A new sales invoice, its party field clicked, then its first line's item cell: a name typed
  // into either is answered with that name's party or item first.
  const auto editor = [] { return qobject_cast<app::documents::DocumentEditorScreen*>(page()); };
  const auto pickerStep = [this, editor](const char* name, const char* fieldName, std::function<void()> prepare,
                                         std::function<QString()> typed, bool party) {
    const auto field = [fieldName]() -> app::editor::SuggestField* {
      return shown<app::editor::SuggestField>(page(), QString::fromLatin1(fieldName));
    };
    steps_.push_back(
        {.name = QString::fromLatin1(name),
         .prepare = std::move(prepare),
         .ready =
             [this, editor, field](QString& why) {
               if (!newInvoice(why)) return false;
               if (!editor()) return false;
               auto* f = field();
               if (!f) {
                 why = QStringLiteral("the editor shows no such field");
                 return false;
               }
               if (focused() != f) {
                 click(f);
                 why = QStringLiteral("the field has not taken the keyboard");
                 return false;
               }
               // The box the click opened answers first, so that the typed name is asked alone.
               why = QStringLiteral("the field's first answer is awaited");
               return !f->loading() && !f->requestQueued();
             },
         .act = [typed] { type(focused(), typed()); },
         .settled =
             [typed, party](QString& why) {
               auto* f = qobject_cast<app::editor::SuggestField*>(focused());
               if (!f || f->text() != typed() || f->loading() || f->requestQueued()) return State::waiting;
               const QStringList rows = f->shownRows();
               QString first;
               for (const QString& row : rows)
                 if (!row.startsWith(QStringLiteral("+ Add "))) {
                   first = row;
                   break;
                 }
               if (first.isEmpty() || first == QStringLiteral("Loading…")) return State::waiting;
               // A party shows with its code after its name; an item as its name.
               const bool exact = party ? first.startsWith(typed() + QStringLiteral(" (")) : first == typed();
               if (exact) return State::settled;
               why = QStringLiteral("the first answer is \"%1\"").arg(first);
               return rows.contains(QStringLiteral("No Items Found!")) ? State::failed : State::waiting;
             }});
  };
  pickerStep("party-picker", "partyName", toDashboard, [book] { return book->pickerParty; }, true);
  pickerStep(
      "item-picker", "itemCell",
      [] {
        // The party's box goes first.
        if (QWidget* w = focused()) key(w, Qt::Key_Escape);
      },
      [book] { return book->pickerItem; }, false);

  // Company Settings from the main menu's Settings section: settled once its form shows the
  // business's name as the book has it, and no spinner.
  steps_.push_back(
      {.name = QStringLiteral("company-settings"),
       .prepare = toDashboard,
       .ready =
           [this, dashboardReady](QString& why) {
             if (!dashboardReady(why)) return false;
             if (subEntry(window_, QStringLiteral("Settings"), QStringLiteral("company"))) return true;
             throughMenu(QStringLiteral("Settings"), QStringLiteral("-"), QString(), why);
             return false;
           },
       .act =
           [this] {
             if (QWidget* e = subEntry(window_, QStringLiteral("Settings"), QStringLiteral("company"))) click(e);
           },
       .settled =
           [book](QString& why) {
             if (route() != QString::fromLatin1(app::routes::companySettings)) return State::waiting;
             if (shown<QWidget>(page(), QStringLiteral("loadingSpinner"))) return State::waiting;
             auto* name = shown<app::CustomTextFormField>(page(), QStringLiteral("Business Name*"));
             why = QStringLiteral("the form shows the business name \"%1\", not \"%2\"")
                       .arg(name ? name->lineEdit()->text() : QString(), book->businessName);
             return name && !book->businessName.isEmpty() && name->lineEdit()->text() == book->businessName
                        ? State::settled
                        : State::waiting;
           }});

  // The three statements from the main menu's Reports section.
  using app::reports::ReportType;
  const std::tuple<const char*, const char*, ReportType> statements[] = {
      {"trial-balance", "trial", ReportType::trail_balance},
      {"profit-loss", "profit", ReportType::profit_loss},
      {"balance-sheet", "balance", ReportType::balance_sheet}};
  for (const auto& [name, key, kind] : statements) {
    const QString entry = QString::fromLatin1(key);
    steps_.push_back({.name = QString::fromLatin1(name),
                      .prepare = toDashboard,
                      .ready =
                          [this, dashboardReady, entry](QString& why) {
                            if (!dashboardReady(why)) return false;
                            if (subEntry(window_, QStringLiteral("Reports"), entry)) return true;
                            throughMenu(QStringLiteral("Reports"), QStringLiteral("-"), QString(), why);
                            return false;
                          },
                      .act =
                          [this, entry] {
                            if (QWidget* e = subEntry(window_, QStringLiteral("Reports"), entry)) click(e);
                          },
                      .settled = statementShown,
                      .check = [kind](QString& why) { return statementAgrees(kind, why); }});
  }

  // The day book from the main menu, then the book's current financial year picked in the
  // period's range picker by keys on its calendar (the picker has no line to type a date into,
  // and the calendar's own typed date loses its month once a year is typed): from the click on
  // "Save" to the year's documents listed, as many as plain SQL counts.
  const auto dayBook = [] { return qobject_cast<app::reports::PurchaseRegister*>(page()); };
  const auto rangeCalendar = [this]() -> QCalendarWidget* {
    return shown<QCalendarWidget>(&window_, QStringLiteral("dateRangeCalendar"));
  };
  auto dayBookLoaded = std::make_shared<bool>(false);
  auto listener = std::make_shared<std::unique_ptr<QObject>>();
  steps_.push_back(
      {.name = QStringLiteral("day-book"),
       .prepare = toDashboard,
       .ready =
           [this, dayBook, rangeCalendar, book, phase = std::make_shared<int>(0)](QString& why) {
             const QString dayBookRoute = QString::fromLatin1(app::routes::purchaseRegister);
             if (route() != dayBookRoute) {
               *phase = 0;
               if (!throughMenu(QStringLiteral("Reports"), QStringLiteral("daybook"), dayBookRoute, why)) return false;
             }
             if (!dayBook() || loading(page())) {
               why = QStringLiteral("the day book is loading");
               return false;
             }
             QCalendarWidget* calendar = rangeCalendar();
             if (!calendar) {
               why = QStringLiteral("the period's range picker is not open");
               if (auto* field = shown<QWidget>(page(), QStringLiteral("datePeriodSection")); field && *phase == 0) {
                 click(field);
                 *phase = 1;
               }
               return false;
             }
             QWidget* days = calendar->findChild<QWidget*>(QStringLiteral("qt_calendar_calendarview"));
             if (!days) {
               why = QStringLiteral("the range picker has no days");
               return false;
             }
             // 1: the calendar brought to the first date by keys (Page Up and Page Down a month,
             // Home the month's first day, End its last); 2: there, Enter picks it; 3 and 4: the
             // same for the last date; 5: both picked.
             const auto walkTo = [&](QDate d, Qt::Key edge) {
               const QDate at = calendar->selectedDate();
               const int months = (d.year() - at.year()) * 12 + (d.month() - at.month());
               for (int m = 0; m < std::abs(months); ++m) key(days, months < 0 ? Qt::Key_PageUp : Qt::Key_PageDown);
               key(days, edge);
             };
             switch (*phase) {
               case 1:
                 walkTo(book->yearFirst, Qt::Key_Home);
                 *phase = 2;
                 break;
               case 2:
                 if (calendar->selectedDate() == book->yearFirst) {
                   key(days, Qt::Key_Return);
                   *phase = 3;
                 }
                 break;
               case 3:
                 walkTo(book->yearLast, Qt::Key_End);
                 *phase = 4;
                 break;
               case 4:
                 if (calendar->selectedDate() == book->yearLast) {
                   key(days, Qt::Key_Return);
                   *phase = 5;
                 }
                 break;
               default: break;
             }
             why = QStringLiteral("the dates are not picked (step %1, the calendar at %2)")
                       .arg(*phase)
                       .arg(calendar->selectedDate().toString(Qt::ISODate));
             auto* save = shown<QAbstractButton>(&window_, QStringLiteral("dateRangeSave"));
             return *phase == 5 && save && save->isEnabled();
           },
       .act =
           [this, dayBook, dayBookLoaded, listener] {
             *dayBookLoaded = false;
             *listener = std::make_unique<QObject>();
             if (auto* screen = dayBook())
               screen->controller()->dayBook.listen(listener->get(),
                                                    [dayBookLoaded](const auto&) { *dayBookLoaded = true; });
             if (auto* save = shown<QAbstractButton>(&window_, QStringLiteral("dateRangeSave"))) click(save);
           },
       .settled =
           [dayBook, dayBookLoaded, book, listener](QString& why) {
             app::reports::PurchaseRegister* screen = dayBook();
             if (!screen || !*dayBookLoaded || loading(screen)) return State::waiting;
             auto* c = screen->controller();
             if (c->fromDate().date() != book->yearFirst || c->toDate().date() != book->yearLast) {
               why = QStringLiteral("the day book is of %1 to %2")
                         .arg(c->fromDate().date().toString(Qt::ISODate), c->toDate().date().toString(Qt::ISODate));
               return State::failed;
             }
             auto* list = screen->list();
             if (!list->isVisible() || list->model()->rowCount() == 0) return State::waiting;
             if (list->model()->rowCount() != book->yearDocuments) {
               why = QStringLiteral("the day book lists %1 documents, plain SQL counts %2")
                         .arg(list->model()->rowCount())
                         .arg(book->yearDocuments);
               return State::failed;
             }
             listener->reset();
             return State::settled;
           }});

  // Its workbook downloaded: from the click to the file in place. Meanwhile a timer measures how
  // long the window waits for its turn. The workbook written is then read back by another
  // program (bench/check_workbooks.py): every document of the year once, debits equal to credits.
  auto exportStarted = std::make_shared<bool>(false);
  auto earlier = std::make_shared<std::map<QString, qint64>>();
  auto written = std::make_shared<QString>();
  steps_.push_back({.name = QStringLiteral("day-book-export"),
                    .act =
                        [this, dayBook, exportStarted, earlier] {
                          if (!dayBook()) return;
                          *earlier = workbooksWritten();
                          probe_ = std::make_unique<QTimer>();
                          auto last = std::make_shared<double>(nowMs());
                          QObject::connect(probe_.get(), &QTimer::timeout, [this, last] {
                            const double now = nowMs();
                            exportLongestGap_ = std::max(exportLongestGap_, now - *last - 10);
                            *last = now;
                            window_.update();
                          });
                          probe_->start(10);
                          if (auto* download = shown<QPushButton>(page(), QStringLiteral("downloadDayBook"))) click(download);
                          *exportStarted = dayBook()->controller()->exporting().has_value();
                        },
                    .settled = [this, dayBook, exportStarted, earlier, written](QString& why) {
                      app::reports::PurchaseRegister* screen = dayBook();
                      if (!screen || !*exportStarted) {
                        why = QStringLiteral("the export did not start");
                        return State::failed;
                      }
                      if (screen->controller()->exporting().has_value()) return State::waiting;
                      probe_.reset();
                      // The workbook this export wrote: new, or written again since.
                      written->clear();
                      for (const auto& [path, at] : workbooksWritten()) {
                        const auto was = earlier->find(path);
                        if (was == earlier->end() || was->second != at) *written = path;
                      }
                      if (written->isEmpty()) {
                        why = lastError_.isEmpty() ? QStringLiteral("no workbook was written") : lastError_;
                        return State::failed;
                      }
                      return State::settled;
                    },
                    .check = [written, book](QString& why) {
                      const char* checker = std::getenv("KV_SESSION_WORKBOOK_CHECK");
                      const char* data = std::getenv("KV_DATA_DIR");
                      if (!checker || !*checker || !data) {
                        why = QStringLiteral("no checker of workbooks is given (KV_SESSION_WORKBOOK_CHECK)");
                        return false;
                      }
                      // A trial of the check itself: the workbook cut to half its length first.
                      if (const char* cut = std::getenv("KV_SESSION_CUT_WORKBOOK"); cut && *cut == '1')
                        QFile(*written).resize(QFileInfo(*written).size() / 2);
                      QProcess check;
                      check.setProcessChannelMode(QProcess::MergedChannels);
                      // The system's Python, where Debian's python3-openpyxl is (scripts/setup).
                      const QString python = QFileInfo::exists(QStringLiteral("/usr/bin/python3"))
                                                 ? QStringLiteral("/usr/bin/python3")
                                                 : QStringLiteral("python3");
                      check.start(python,
                                  {QString::fromLocal8Bit(checker), QStringLiteral("--day-book"), *written,
                                   QDir(QString::fromLocal8Bit(data)).filePath(QStringLiteral("databases/") +
                                                                               QString::fromLatin1(db::kDatabaseFileName)),
                                   book->yearFirst.toString(Qt::ISODate), book->yearLast.toString(Qt::ISODate)});
                      if (!check.waitForFinished(600'000) || check.exitStatus() != QProcess::NormalExit ||
                          check.exitCode() != 0) {
                        const QStringList said = QString::fromLocal8Bit(check.readAll()).trimmed().split(QLatin1Char('\n'));
                        why = QStringLiteral("%1 read back: %2").arg(QFileInfo(*written).fileName(), said.last());
                        return false;
                      }
                      return true;
                    }});

  // A new sales invoice filled by keys and picks: the largest customer typed into its party field
  // and chosen, the busiest item typed into its first line and chosen. From the click on "Save"
  // to the listing it came from; the book then has the new invoice, for that customer.
  auto filled = std::make_shared<int>(0);
  steps_.push_back({.name = QStringLiteral("save-invoice"),
                    .prepare =
                        [toDashboard, filled] {
                          *filled = 0;
                          toDashboard();
                        },
                    .ready =
                        [this, editor, book, filled](QString& why) {
                          if (!newInvoice(why)) return false;
                          auto* screen = editor();
                          if (!screen) return false;
                          app::documents::DocumentEditorController* c = screen->controller();
                          const auto pick = [&](const char* fieldName, const QString& wanted, bool party) {
                            auto* f = shown<app::editor::SuggestField>(page(), QString::fromLatin1(fieldName));
                            if (!f) {
                              why = QStringLiteral("the editor shows no %1 field").arg(QLatin1String(fieldName));
                              return false;
                            }
                            if (focused() != f) {
                              click(f);
                              return false;
                            }
                            if (f->text() != wanted) {
                              f->selectAll();
                              type(f, wanted);
                              return false;
                            }
                            if (f->loading() || f->requestQueued()) return false;
                            const QStringList rows = f->shownRows();
                            const auto first = std::find_if(rows.begin(), rows.end(), [](const QString& r) {
                              return !r.startsWith(QStringLiteral("+ Add "));
                            });
                            why = QStringLiteral("the %1 field's first answer is \"%2\"")
                                      .arg(QLatin1String(fieldName), first == rows.end() ? QString() : *first);
                            if (first == rows.end() ||
                                !(party ? first->startsWith(wanted + QStringLiteral(" (")) : *first == wanted))
                              return false;
                            // The first answer (below an add entry) shows as current; Enter chooses it.
                            key(f, Qt::Key_Return);
                            return true;
                          };
                          switch (*filled) {
                            case 0:
                              if (pick("partyName", book->customerName, true)) *filled = 1;
                              return false;
                            case 1:
                              why = QStringLiteral("the customer is not chosen (the editor has \"%1\")")
                                        .arg(c->header->selectedParty()
                                                 ? QString::fromStdString(c->header->selectedParty()->name.value_or(""))
                                                 : QString());
                              if (c->header->selectedParty() &&
                                  QString::fromStdString(c->header->selectedParty()->uuid.value_or("")) == book->customerUuid)
                                *filled = 2;
                              return false;
                            case 2:
                              if (pick("itemCell", book->itemName, false)) *filled = 3;
                              return false;
                            default: {
                              why = QStringLiteral("the item is not on the first line");
                              const auto& lines = *c->lines->lineItems;
                              return !lines.empty() && QString::fromStdString(lines.front().inventory_uuid.value_or("")) ==
                                                           book->itemUuid;
                            }
                          }
                        },
                    .act =
                        [] {
                          for (auto* b : page()->findChildren<QPushButton*>())
                            if (b->isVisible() && b->text() == QStringLiteral("Save")) return click(b);
                        },
                    .settled = [this, editor, listingRoute](QString& why) {
                      if (!lastError_.isEmpty()) {
                        why = lastError_;
                        return State::failed;
                      }
                      // The busiest item may go below zero: the save asks first, and is saved anyway,
                      // as a person answers it (the answer is part of the step).
                      if (editor())
                        if (auto* anyway = shown<QPushButton>(page() ? page()->window() : nullptr,
                                                              QStringLiteral("stockSaveAnyway"))) {
                          click(anyway);
                          return State::waiting;
                        }
                      return !editor() && route() == listingRoute && !loading(page()) ? State::settled : State::waiting;
                    },
                    .check = [this, book](QString& why) {
                      // On a connection of its own, as every look-up of the session.
                      std::pair<std::int64_t, QString> newest{0, {}};
                      OwnConnection db;
                      db.forEachRow("SELECT id, party_uuid FROM txn_common_journal WHERE business_uuid = ? AND "
                                    "module_type = 'INV' AND is_deleted = 0 ORDER BY id DESC LIMIT 1",
                                    {data::businessScope()}, [&](const OwnConnection::Row& r) {
                                      newest = {r.integer(0), QString::fromStdString(r.fieldText(1).value_or(""))};
                                    });
                      const auto [key, party] = newest;
                      why = QStringLiteral("the book has no new sale invoice for the customer");
                      return key > book->newestInvoiceKey && party == book->customerUuid;
                    }});
  // A 30-line sale invoice of the book opened by a click on its row in the sale invoices'
  // listing (found there first by its number): settled once its editor shows every line in its
  // table, laid out, with nothing loading. The process's growth is noted.
  auto invoice = std::make_shared<QString>();
  auto invoiceLooked = std::make_shared<bool>(false);
  auto invoiceRow = std::make_shared<int>(0);
  steps_.push_back({.name = QStringLiteral("find-invoice"),
                    .prepare =
                        [this, toDashboard, invoice, invoiceLooked] {
                          toDashboard();
                          // Found on a connection of its own: the invoice's lines are not
                          // brought into the program's cache before it opens them.
                          onOwnThread<QString>(
                              this,
                              [business = data::businessScope()] {
                                QString number;
                                OwnConnection db;
                                db.forEachRow(
                                    "SELECT j.txn_number FROM txn_common_journal j JOIN txn_common_line_items l ON "
                                    "l.txn_uuid = j.txn_uuid WHERE j.business_uuid = ? AND j.module_type = 'INV' AND "
                                    "j.is_deleted = 0 GROUP BY j.txn_uuid HAVING count(*) = 30 ORDER BY j.txn_date DESC "
                                    "LIMIT 1",
                                    {business}, [&](const OwnConnection::Row& r) {
                                      number = QString::fromStdString(r.fieldText(0).value_or(""));
                                    });
                                return number;
                              },
                              [invoice, invoiceLooked](QString number) {
                                *invoice = std::move(number);
                                *invoiceLooked = true;
                              });
                        },
                    .ready = [this, table, invoiceLooked, listingRoute](QString& why) {
                      if (!throughMenu(QStringLiteral("Sales"), QStringLiteral("invoice"), listingRoute, why)) return false;
                      why = QStringLiteral("the sale invoices' listing is not shown");
                      if (!*invoiceLooked) return false;
                      QTableView* t = table();
                      return t && t->model()->rowCount() > 0 && !loading(page()) &&
                             shown<QLineEdit>(page(), QStringLiteral("listingSearch"));
                    },
                    .act =
                        [invoice] {
                          auto* field = shown<QLineEdit>(page(), QStringLiteral("listingSearch"));
                          click(field);
                          type(field, *invoice);
                        },
                    .settled = [table, invoice, invoiceRow](QString& why) {
                      QTableView* t = table();
                      if (invoice->isEmpty()) {
                        why = QStringLiteral("the book has no sale invoice of 30 lines");
                        return State::failed;
                      }
                      if (!t || loading(page())) return State::waiting;
                      // The row found among the few the number picks out, in sight.
                      for (int r = 0; r < std::min(t->model()->rowCount(), 20); ++r)
                        if (t->model()->index(r, 0).data().toString() == *invoice &&
                            t->viewport()->rect().contains(t->visualRect(t->model()->index(r, 0)))) {
                          *invoiceRow = r;
                          return State::settled;
                        }
                      return State::waiting;
                    },
                    .measured = false});
  steps_.push_back({.name = QStringLiteral("open-invoice"),
                    .act =
                        [table, invoiceRow] {
                          QTableView* t = table();
                          if (!t) return;
                          const QRect cell = t->visualRect(t->model()->index(*invoiceRow, 0));
                          QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
                        },
                    .settled = [](QString& why) {
                      auto* screen = qobject_cast<app::documents::DocumentEditorScreen*>(page());
                      if (!screen || loading(page())) return State::waiting;
                      if (!screen->controller()->loadError.isEmpty()) {
                        why = screen->controller()->loadError;
                        return State::failed;
                      }
                      auto* lines = shown<app::editor::ItemsTableView>(page());
                      return lines && lines->laidOut() && lines->table()->rowCount() == 31 ? State::settled
                                                                                           : State::waiting;
                    },
                    .noteGrowth = true});

  // The first sync, switched on in the main menu, against the stand-in server: from the click to
  // the server's last answer. While it runs, the sale listing is opened and timed, and a small
  // read is sent to the database worker every 50 ms.
  auto syncState = std::make_shared<std::optional<app::InternetConnectivityChecker::SyncStage>>();
  steps_.push_back(
      {.name = QStringLiteral("first-sync"),
       .prepare = toDashboard,
       // The dashboard with its figures, and the switch in sight in the main menu.
       .ready =
           [this, dashboardReady](QString& why) {
             if (!dashboardReady(why)) return false;
             why = QStringLiteral("the main menu shows no sync switch");
             return shown<QAbstractButton>(&window_, QStringLiteral("syncSwitch")) != nullptr;
           },
       .act =
           [this, syncState, table, listingRoute] {
             auto& checker = app::InternetConnectivityChecker::instance();
             QObject::connect(&checker, &app::InternetConnectivityChecker::syncProgress, this,
                              [syncState](app::InternetConnectivityChecker::SyncStage stage, int, int) { *syncState = stage; });
             auto* toggle = shown<QAbstractButton>(&window_, QStringLiteral("syncSwitch"));
             if (!toggle) return;
             click(toggle);
             syncStarted_ = true;
             // A screen opened while the sync runs, through the main menu: from the click on its
             // entry to its rows drawn.
             QTimer::singleShot(300, this, [this, table, listingRoute] {
               auto opened = std::make_shared<double>(0);
               auto* wait = new QTimer(this);
               QObject::connect(wait, &QTimer::timeout, this, [this, wait, opened, table, listingRoute] {
                 if (*opened == 0) {
                   QString why;
                   if (subEntry(window_, QStringLiteral("Sales"), QStringLiteral("invoice"))) *opened = nowMs();
                   throughMenu(QStringLiteral("Sales"), QStringLiteral("invoice"), listingRoute, why);
                   return;
                 }
                 QTableView* t = table();
                 if (route() != listingRoute || !t || t->model()->rowCount() == 0 || loading(page())) return;
                 window_.repaint();
                 syncListingMs_ = nowMs() - *opened;
                 wait->deleteLater();
               });
               wait->start(2);
             });
             // The database worker's answer time, every 50 ms.
             auto* reads = new QTimer(this);
             QObject::connect(reads, &QTimer::timeout, this, [this, reads, syncState] {
               if (syncState->has_value() && **syncState == app::InternetConnectivityChecker::SyncStage::idle) {
                 reads->deleteLater();
                 return;
               }
               const double sent = nowMs();
               app::DatabaseWorker::instance().run<int>(
                   this, [] { return 0; },
                   [this, sent](int) { syncWorkerLongest_ = std::max(syncWorkerLongest_, nowMs() - sent); });
             });
             reads->start(50);
           },
       .settled = [this, syncState, clicked = std::make_shared<double>(0)](QString& why) {
         if (!syncStarted_) {
           why = QStringLiteral("the main menu has no sync switch");
           return State::failed;
         }
         if (*clicked == 0) *clicked = nowMs();
         if (!syncState->has_value() && nowMs() - *clicked > 60'000) {
           why = lastError_.isEmpty() ? QStringLiteral("the sync did not start within a minute") : lastError_;
           return State::failed;
         }
         if (!syncState->has_value() || **syncState != app::InternetConnectivityChecker::SyncStage::idle)
           return State::waiting;
         const auto store = platform::keyValueStore();
         if (store && store->get(app::login::keys::lastSyncDate)) return State::settled;
         why = lastError_.isEmpty() ? QStringLiteral("the sync ended without the server's acceptance") : lastError_;
         return State::failed;
       },
       .timeoutMs = 600'000});
}


}  // namespace

void startAppSession(QWidget& window) {
  // KV_SESSION_SIZE=960x1080 (say): the window at that size, the lists' cards at the narrow ones.
  if (const QByteArray size = qgetenv("KV_SESSION_SIZE"); !size.isEmpty()) {
    const QList<QByteArray> sides = size.split('x');
    if (sides.size() == 2 && sides[0].toInt() > 0 && sides[1].toInt() > 0) window.resize(sides[0].toInt(), sides[1].toInt());
  }
  auto* session = new Session(window);
  QTimer::singleShot(0, session, [session] { session->start(); });
}

}  // namespace kv::bench
