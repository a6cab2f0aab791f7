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
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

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
#include "shell/ardeno_app.h"
#include "shell/connectivity.h"
#include "shell/database_worker.h"
#include "shell/file_exports.h"
#include "shell/metadata_bloc.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/snack_bar.h"
#include "widgets/shimmer_loading.h"

namespace kv::bench {
namespace {

using app::Navigator;

double nowMs() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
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
  bool measured = true;
  int timeoutMs = 120'000;
  // Notes how much the process grew from the input to the screen settled (a screen that reads
  // in pages should add little, whatever the size of the book).
  bool noteGrowth = false;
};

// What the steps find in the book before they start.
struct Book {
  QString customerUuid, customerName, customerType, customerPhone;
  QString itemUuid;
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
  void addListAndPickerSteps(const std::function<void()>& toDashboard, const std::function<bool(QString&)>& dashboardReady);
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
    if (s.measured) print(QStringLiteral("%1 %2 ms").arg(s.name).arg(static_cast<long long>(took + 0.5)));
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
    print(s.name + QStringLiteral(" failed: ") + why);
    failed_ = true;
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
  const auto toDashboard = [] {
    if (Navigator* n = navigator())
      while (n->canPop()) n->pop();
  };
  const auto table = []() -> QTableView* { return shown<QTableView>(page(), QStringLiteral("transactionTable")); };

  // Process start to the dashboard drawn with its figures.
  steps_.push_back({.name = QStringLiteral("start"), .settled = [dashboardWaitsFor](QString& why) {
                      why = dashboardWaitsFor();
                      return why.isEmpty() ? State::settled : State::waiting;
                    }, .timeoutMs = 120'000});

  // The largest customer (by sales invoices) and the item with the most stock movements.
  auto looked = std::make_shared<bool>(false);
  steps_.push_back({.name = QStringLiteral("look-up"),
                    .act =
                        [this, book = book_, looked] {
                          app::DatabaseWorker::instance().run<Book>(
                              this,
                              [] {
                                Book b;
                                const std::string business = data::businessScope();
                                db::forEachRow(
                                    db::RE_ZARIRAROdb(),
                                    "SELECT p.uuid, p.name, p.primary_type, p.mobile FROM party p JOIN (SELECT party_uuid, "
                                    "count(*) AS n FROM txn_common_journal WHERE business_uuid = ? AND module_type = 'INV' "
                                    "GROUP BY party_uuid ORDER BY n DESC LIMIT 1) t ON p.uuid = t.party_uuid LIMIT 1",
                                    {business}, [&](const db::RowCursor& r) {
                                      b.customerUuid = QString::fromStdString(r.fieldText(0).value_or(""));
                                      b.customerName = QString::fromStdString(r.fieldText(1).value_or(""));
                                      b.customerType = QString::fromStdString(r.fieldText(2).value_or(""));
                                      b.customerPhone = QString::fromStdString(r.fieldText(3).value_or(""));
                                    });
                                db::forEachRow(db::RE_ZARIRAROdb(),
                                               "SELECT inventory_uuid FROM txn_stock_movements WHERE business_uuid = ? "
                                               "GROUP BY inventory_uuid ORDER BY count(*) DESC LIMIT 1",
                                               {business}, [&](const db::RowCursor& r) {
                                                 b.itemUuid = QString::fromStdString(r.fieldText(0).value_or(""));
                                               });
                                return b;
                              },
                              [book, looked](Book b) {
                                *book = std::move(b);
                                *looked = true;
                              });
                        },
                    .settled =
                        [book = book_, looked](QString& why) {
                          if (!*looked) return State::waiting;
                          if (book->customerUuid.isEmpty() || book->itemUuid.isEmpty()) {
                            why = QStringLiteral("the book has no customer with invoices or no item with stock");
                            return State::failed;
                          }
                          return State::settled;
                        },
                    .measured = false});

  // The sale invoices' listing, its first screen drawn.
  steps_.push_back({.name = QStringLiteral("listing"),
                    .act = [] { navigator()->push(QString::fromLatin1(app::routes::transactionListingScreen), QStringLiteral("INV")); },
                    .settled = [table](QString&) {
                      QTableView* t = table();
                      return t && t->model()->rowCount() > 0 && !t->model()->index(0, 0).data().toString().isEmpty() &&
                                     !loading(page())
                                 ? State::settled
                                 : State::waiting;
                    }});

  // One Ctrl+End on the table that has the keyboard: its last row drawn.
  steps_.push_back({.name = QStringLiteral("listing-end"),
                    .prepare =
                        [table] {
                          // A click on a row opens its document, so the table takes the keyboard as
                          // Tab would give it.
                          if (QTableView* t = table()) t->setFocus(Qt::TabFocusReason);
                        },
                    .ready = [table](QString& why) {
                      why = QStringLiteral("the table has not taken the keyboard");
                      return table() && focused() == table();
                    },
                    .act = [] { key(focused(), Qt::Key_End, Qt::ControlModifier); },
                    .settled = [table](QString& why) {
                      QTableView* t = table();
                      if (!t) return State::waiting;
                      const int last = t->model()->rowCount() - 1;
                      const QModelIndex cell = t->model()->index(last, 0);
                      if (cell.data().toString().isEmpty()) return State::waiting;  // still to come
                      if (!t->viewport()->rect().intersects(t->visualRect(cell))) {
                        why = QStringLiteral("the last row is not in sight after Ctrl+End");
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
                    .act = [book = book_] { type(focused(), book->customerName); },
                    .settled = [table, before, book = book_](QString& why) {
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

  // The largest customer's details, their first screen drawn.
  steps_.push_back({.name = QStringLiteral("party-details"),
                    .prepare = toDashboard,
                    .ready = dashboardReady,
                    .act =
                        [book = book_] {
                          navigator()->push(QString::fromLatin1(app::routes::partyDetailsScreen),
                                            QVariantMap{{QStringLiteral("partyName"), book->customerName},
                                                        {QStringLiteral("primaryType"), book->customerType},
                                                        {QStringLiteral("phoneNumber"), book->customerPhone},
                                                        {QStringLiteral("imageUrl"), QString()},
                                                        {QStringLiteral("uuid"), book->customerUuid},
                                                        {QStringLiteral("is_active"), QStringLiteral("1")}});
                        },
                    .settled = [](QString&) {
                      if (route() != QString::fromLatin1(app::routes::partyDetailsScreen)) return State::waiting;
                      auto* list = shown<QAbstractItemView>(page());
                      return list && list->model() && list->model()->rowCount() > 0 &&
                                     !list->model()->index(0, 0).data().toString().isEmpty() && !loading(page())
                                 ? State::settled
                                 : State::waiting;
                    },
                    .noteGrowth = true});

  // The busiest item's details.
  steps_.push_back({.name = QStringLiteral("item-details"),
                    .prepare = toDashboard,
                    .ready = dashboardReady,
                    .act = [book = book_] { navigator()->push(QString::fromLatin1(app::routes::productDetailsScreen), book->itemUuid); },
                    .settled = [](QString& why) {
                      QWidget* p = page();
                      if (route() != QString::fromLatin1(app::routes::productDetailsScreen) || loading(p)) return State::waiting;
                      if (auto* error = shown<QLabel>(p, QStringLiteral("loadError"))) {
                        why = error->text();
                        return State::failed;
                      }
                      auto* list = shown<QAbstractItemView>(p, QStringLiteral("stockTransactionList"));
                      return list && list->model()->rowCount() > 0 ? State::settled : State::waiting;
                    },
                    .noteGrowth = true});

  addListAndPickerSteps(toDashboard, dashboardReady);

  // The three statements from the dashboard.
  const std::pair<const char*, const char*> statements[] = {
      {"trial-balance", "trail_balance"}, {"profit-loss", "profit_loss"}, {"balance-sheet", "balance_sheet"}};
  for (const auto& [name, type] : statements) {
    const QString argument = QString::fromLatin1(type);
    steps_.push_back({.name = QString::fromLatin1(name),
                      .prepare = toDashboard,
                      .ready = dashboardReady,
                      .act = [argument] { navigator()->push(QString::fromLatin1(app::routes::reports), argument); },
                      .settled = statementShown});
  }

  // The day book of the book's current financial year.
  const auto dayBook = [] { return qobject_cast<app::reports::PurchaseRegister*>(page()); };
  auto dayBookPicked = std::make_shared<bool>(false);  // the period's rows are all in
  steps_.push_back({.name = QStringLiteral("day-book"),
                    .prepare =
                        [toDashboard] {
                          toDashboard();
                          navigator()->push(QString::fromLatin1(app::routes::purchaseRegister));
                        },
                    .ready = [dayBook](QString& why) {
                      why = QStringLiteral("the day book is not shown");
                      return dayBook() && !loading(page()) && shown<QAbstractItemView>(page());
                    },
                    .act =
                        [dayBook, picked = dayBookPicked] {
                          *picked = false;
                          const db::Setting_financial fy = data::financialSettings();
                          const QDate first = fy.fy_start_date
                                                  ? QDateTime::fromMSecsSinceEpoch(*fy.fy_start_date).date()
                                                  : QDate(QDate::currentDate().year() - 1, 4, 1);
                          dayBook()->controller()->pickPeriod(first, first.addYears(1).addDays(-1), [picked] { *picked = true; });
                        },
                    .settled = [dayBook, picked = dayBookPicked](QString& why) {
                      app::reports::PurchaseRegister* screen = dayBook();
                      if (!screen || !*picked) return State::waiting;
                      if (screen->controller()->dayBook().count == 0) {
                        why = QStringLiteral("the day book of the year has no rows");
                        return State::failed;
                      }
                      auto* list = screen->list();
                      return list->isVisible() && list->model()->rowCount() > 0 ? State::settled : State::waiting;
                    }});

  // Its workbook downloaded: from the click to the file in place. Meanwhile a timer measures how
  // long the window waits for its turn.
  auto exportStarted = std::make_shared<bool>(false);
  steps_.push_back({.name = QStringLiteral("day-book-export"),
                    .act =
                        [this, dayBook, exportStarted] {
                          if (!dayBook()) return;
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
                    .settled = [this, dayBook, exportStarted](QString& why) {
                      app::reports::PurchaseRegister* screen = dayBook();
                      if (!screen || !*exportStarted) {
                        why = QStringLiteral("the export did not start");
                        return State::failed;
                      }
                      if (screen->controller()->exporting().has_value()) return State::waiting;
                      probe_.reset();
                      const QStringList written =
                          QDir(app::getDownloadPath()).entryList({QStringLiteral("*.xlsx")}, QDir::Files);
                      if (written.isEmpty()) {
                        why = lastError_.isEmpty() ? QStringLiteral("no workbook was written") : lastError_;
                        return State::failed;
                      }
                      return State::settled;
                    }});

  // A new sales invoice for the largest customer with one line, from the click on "Save" to the
  // listing it came from.
  const auto editor = [] { return qobject_cast<app::documents::DocumentEditorScreen*>(page()); };
  steps_.push_back({.name = QStringLiteral("save-invoice"),
                    .prepare =
                        [toDashboard, book = book_] {
                          toDashboard();
                          navigator()->push(QString::fromLatin1(app::partyLinks::addSaleInvoice),
                                            QVariantMap{{QStringLiteral("partyUuid"), book->customerUuid}});
                        },
                    .ready =
                        [editor, book = book_](QString& why) {
                          auto* screen = editor();
                          if (!screen) {
                            why = QStringLiteral("no document editor");
                            return false;
                          }
                          if (const QString what = loadingWhat(page()); !what.isEmpty()) {
                            why = QStringLiteral("the editor shows ") + what;
                            return false;
                          }
                          app::documents::DocumentEditorController* c = screen->controller();
                          if (c->isLoading() || !c->header || !c->lines || !c->metaDataBloc) {
                            why = QStringLiteral("the editor is loading");
                            return false;
                          }
                          if (!c->header->selectedParty()) {
                            // The customer as the party's screen would choose it, or else the first offered.
                            const auto& offered = c->header->parties;
                            if (offered.empty()) {
                              why = QStringLiteral("the editor offers no party");
                              return false;
                            }
                            auto chosen = std::find_if(offered.begin(), offered.end(), [&](const auto& p) {
                              return p.uuid == book->customerUuid.toStdString();
                            });
                            c->header->chooseParty(chosen == offered.end() ? offered.front() : *chosen);
                            if (!c->header->selectedParty()) {
                              why = QStringLiteral("no customer could be chosen");
                              return false;
                            }
                          }
                          // One line of a free text at the module's sales ledger, as a typed line is.
                          data::CommonLineItems line = app::editor::emptyLine();
                          line.item_name = "Session item";
                          line.qty = 2;
                          line.unit_price = 125.5;
                          line.tax_type = data::TaxType::withOutTax;
                          line.gst_rate = 0;
                          const auto tiles = app::editor::readModuleTiles(*c->metaDataBloc, "INV");
                          if (const auto* accounts = app::editor::firstHeader(tiles, app::editor::headers::accountSetting);
                              accounts && accounts->has("salesAc"))
                            line.account_uuid = accounts->dropDown("salesAc");
                          line.calculatePrice();
                          auto& list = *c->lines->lineItems;
                          if (list.size() > 1) list.erase(list.begin() + 1, list.end());
                          c->lines->addItem(line, list.empty() ? -1 : 0);
                          return true;
                        },
                    .act =
                        [] {
                          for (auto* b : page()->findChildren<QPushButton*>())
                            if (b->isVisible() && b->text() == QStringLiteral("Save")) return click(b);
                        },
                    .settled = [this, editor](QString& why) {
                      if (!lastError_.isEmpty()) {
                        why = lastError_;
                        return State::failed;
                      }
                      return !editor() && !loading(page()) ? State::settled : State::waiting;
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
                          app::DatabaseWorker::instance().run<QString>(
                              this,
                              [] {
                                QString number;
                                db::forEachRow(
                                    db::RE_ZARIRAROdb(),
                                    "SELECT j.txn_number FROM txn_common_journal j JOIN txn_common_line_items l ON "
                                    "l.txn_uuid = j.txn_uuid WHERE j.business_uuid = ? AND j.module_type = 'INV' AND "
                                    "j.is_deleted = 0 GROUP BY j.txn_uuid HAVING count(*) = 30 ORDER BY j.txn_date DESC "
                                    "LIMIT 1",
                                    {data::businessScope()}, [&](const db::RowCursor& r) {
                                      number = QString::fromStdString(r.fieldText(0).value_or(""));
                                    });
                                return number;
                              },
                              [invoice, invoiceLooked](QString number) {
                                *invoice = std::move(number);
                                *invoiceLooked = true;
                              });
                          navigator()->push(QString::fromLatin1(app::routes::transactionListingScreen), QStringLiteral("INV"));
                        },
                    .ready = [table, invoiceLooked](QString& why) {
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
           [this, syncState, table] {
             auto& checker = app::InternetConnectivityChecker::instance();
             QObject::connect(&checker, &app::InternetConnectivityChecker::syncProgress, this,
                              [syncState](app::InternetConnectivityChecker::SyncStage stage, int, int) { *syncState = stage; });
             auto* toggle = shown<QAbstractButton>(&window_, QStringLiteral("syncSwitch"));
             if (!toggle) return;
             click(toggle);
             syncStarted_ = true;
             // A screen opened while the sync runs.
             QTimer::singleShot(300, this, [this, table] {
               const double opened = nowMs();
               navigator()->push(QString::fromLatin1(app::routes::transactionListingScreen), QStringLiteral("INV"));
               auto* wait = new QTimer(this);
               QObject::connect(wait, &QTimer::timeout, this, [this, wait, opened, table] {
                 QTableView* t = table();
                 if (!t || t->model()->rowCount() == 0 || loading(page())) return;
                 window_.repaint();
                 syncListingMs_ = nowMs() - opened;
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

// What the list and picker steps find in the book: how many parties the party list shows and
// how many products the item list shows, and the names typed into the pickers ("Mehta Textiles"
// and "Cotton Shirt" when the book was enlarged with --parties and --items; else the largest
// customer and the busiest item).
struct Lists {
  std::int64_t parties = -1;
  std::int64_t products = -1;
  QString partyName, itemName;
};

// The main menu's entry of that title, when it is in sight.
QWidget* menuEntry(QWidget& window, const QString& title) {
  for (QWidget* w : window.findChildren<QWidget*>(QStringLiteral("menuEntry")))
    if (w->isVisible() && w->property("title").toString() == title) return w;
  return nullptr;
}

void Session::addListAndPickerSteps(const std::function<void()>& toDashboard,
                                    const std::function<bool(QString&)>& dashboardReady) {
  auto lists = std::make_shared<Lists>();
  steps_.push_back(
      {.name = QStringLiteral("list-look-up"),
       .act =
           [this, lists] {
             app::DatabaseWorker::instance().run<Lists>(
                 this,
                 [] {
                   Lists l;
                   const std::string business = data::businessScope();
                   const auto text = [](const char* sql, const std::vector<Json>& args) {
                     QString out;
                     db::forEachRow(db::RE_ZARIRAROdb(), sql, args, [&](const db::RowCursor& r) {
                       out = QString::fromStdString(r.fieldText(0).value_or(""));
                     });
                     return out;
                   };
                   l.parties = db::RE_ZARIRAROdb()
                                   .queryScalar("SELECT count(*) FROM party p JOIN chart_of_accounts a ON a.uuid = "
                                                "p.ledger_uuid WHERE p.business_uuid = ? AND p.is_deleted = 0 AND "
                                                "a.is_deleted = 0;",
                                                {business})
                                   .get<std::int64_t>();
                   l.products = db::RE_ZARIRAROdb()
                                    .queryScalar("SELECT count(*) FROM inventory WHERE business_uuid = ? AND "
                                                 "is_deleted = 0 AND is_product = 1;",
                                                 {business})
                                    .get<std::int64_t>();
                   l.partyName = text("SELECT name FROM party WHERE business_uuid = ? AND name = 'Mehta Textiles' "
                                      "AND is_deleted = 0",
                                      {business});
                   if (l.partyName.isEmpty())
                     l.partyName = text("SELECT p.name FROM party p JOIN (SELECT party_uuid, count(*) AS n FROM "
                                        "txn_common_journal WHERE business_uuid = ? AND module_type = 'INV' GROUP BY "
                                        "party_uuid ORDER BY n DESC LIMIT 1) t ON p.uuid = t.party_uuid",
                                        {business});
                   l.itemName = text("SELECT name FROM inventory WHERE business_uuid = ? AND name = 'Cotton Shirt' "
                                     "AND is_deleted = 0",
                                     {business});
                   if (l.itemName.isEmpty())
                     l.itemName = text("SELECT i.name FROM inventory i JOIN (SELECT inventory_uuid, count(*) AS n FROM "
                                       "txn_stock_movements WHERE business_uuid = ? GROUP BY inventory_uuid ORDER BY n "
                                       "DESC LIMIT 1) m ON i.uuid = m.inventory_uuid",
                                       {business});
                   return l;
                 },
                 [lists](Lists l) { *lists = std::move(l); });
           },
       .settled =
           [lists](QString& why) {
             if (lists->parties < 0) return State::waiting;
             if (lists->partyName.isEmpty() || lists->itemName.isEmpty()) {
               why = QStringLiteral("the book has no party or item to type into the pickers");
               return State::failed;
             }
             return State::settled;
           },
       .measured = false});

  // A listing opened by a click on its menu entry: settled once its table holds every row and
  // shows the first.
  const auto listStep = [this, toDashboard, dashboardReady](const char* name, const char* entry, const char* tableName,
                                                            std::function<std::int64_t()> rows) {
    steps_.push_back(
        {.name = QString::fromLatin1(name),
         .prepare = toDashboard,
         .ready =
             [this, dashboardReady, entry](QString& why) {
               if (!dashboardReady(why)) return false;
               why = QStringLiteral("the main menu shows no \"%1\" entry").arg(QLatin1String(entry));
               return menuEntry(window_, QString::fromLatin1(entry)) != nullptr;
             },
         .act =
             [this, entry] {
               if (QWidget* w = menuEntry(window_, QString::fromLatin1(entry))) click(w);
             },
         .settled =
             [this, tableName, rows](QString& why) {
               auto* t = shown<QTableView>(&window_, QString::fromLatin1(tableName));
               if (!t || loading(page())) return State::waiting;
               const std::int64_t want = rows();
               why = QStringLiteral("the table shows %1 of %2 rows").arg(t->model()->rowCount()).arg(want);
               if (t->model()->rowCount() != want) return State::waiting;
               return !t->model()->index(0, 0).data().toString().isEmpty() ? State::settled : State::waiting;
             }});
  };
  listStep("party-list", "Party", "partyTable", [lists] { return lists->parties; });
  listStep("item-list", "Inventory", "itemTable", [lists] { return lists->products; });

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
             [editor, field](QString& why) {
               auto* screen = editor();
               if (!screen || screen->controller()->isLoading() || loading(page())) {
                 why = QStringLiteral("the editor is loading");
                 return false;
               }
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
  pickerStep(
      "party-picker", "partyName",
      [toDashboard] {
        toDashboard();
        navigator()->push(QString::fromLatin1(app::partyLinks::addSaleInvoice), QVariantMap{});
      },
      [lists] { return lists->partyName; }, true);
  pickerStep(
      "item-picker", "itemCell",
      [] {
        // The party's box goes first.
        if (QWidget* w = focused()) key(w, Qt::Key_Escape);
      },
      [lists] { return lists->itemName; }, false);
}

}  // namespace

void startAppSession(QWidget& window) {
  auto* session = new Session(window);
  QTimer::singleShot(0, session, [session] { session->start(); });
}

}  // namespace kv::bench
