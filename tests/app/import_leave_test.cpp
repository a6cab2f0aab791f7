// Closing the window or logging out while a party import runs, through the real window on an X
// server: the file chosen in the file chooser by keys, Alt+F4 through the window manager, the
// menu's Logout clicked, the questions read where they are drawn. While a question is open the
// import keeps nothing; the answer decides: stopping it leaves the book as it was, dump for dump
// (read by the sqlite3 shell), and says so; going on stores the whole file.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <sstream>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QThreadPool>
#include <QTimer>

#include "app/app_quiet.h"
#include "app/parties/party_list_workbook.h"
#include "app/x_window.h"
#include "data/party_services.h"
#include "db/database.h"
#include "db/write_transaction.h"
#include "home/home_drawer.h"
#include "platform/paths.h"
#include "parties/import_party.h"
#include "parties/parties_support.h"
#include "parties/import_party_screen.h"
#include "shell/ardeno_app.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/session_events.h"
#include "shell/snack_bar.h"
#include "support/book_dump.h"
#include "support/small_disk.h"
#include "support/temp_database.h"
#include "support/wait_until.h"

namespace kv::test {
namespace {

// Before the first thread: the small disk of a case below is this process's own.
[[maybe_unused]] const bool kOwnMounts = ownMountNamespace();

constexpr int kRows = 20'000;

struct Book {
  std::int64_t parties;
  std::string dump;
  bool operator==(const Book&) const = default;
  // The count and the lines of the dump the other lacks, for a failure's message.
  std::string differences(const Book& other) const {
    std::string out = std::to_string(parties) + " / " + std::to_string(other.parties) + " parties";
    auto lines = [](const std::string& text) {
      std::multiset<std::string> set;
      std::istringstream in(text);
      for (std::string line; std::getline(in, line);) set.insert(line);
      return set;
    };
    const auto mine = lines(dump), theirs = lines(other.dump);
    int shown = 0;
    for (const auto& line : mine)
      if (!theirs.count(line) && shown++ < 8) out += "\n- " + line.substr(0, 300);
    for (const auto& line : theirs)
      if (!mine.count(line) && shown++ < 16) out += "\n+ " + line.substr(0, 300);
    return out;
  }
};

class ImportLeave : public XWindowTest {
 public:
  // The parties the party list shows: the live parties with a live party ledger, in plain SQL.
  static std::int64_t listedParties() {
    return db::RE_ZARIRAROdb()
        .queryScalar("SELECT COUNT(*) FROM party p JOIN chart_of_accounts a ON a.uuid = p.ledger_uuid WHERE "
                     "p.is_deleted = 0 AND a.is_deleted = 0 AND a.is_party = 1")
        .get<std::int64_t>();
  }
  void SetUp() override {
    XWindowTest::SetUp();
    if (IsSkipped()) return;
    // Each case is a session of its own, as a program started anew is: the result an earlier
    // case's import left unseen (kept for its session, to be shown on Import Party) is not this
    // one's.
    app::announceSessionChange();
    // The result files go to the documents folder of a home of the test's own.
    home_ = QString::fromStdString(appData) + QStringLiteral("/home");
    QDir().mkpath(home_ + QStringLiteral("/Documents"));
    oldHome_ = qgetenv("HOME");
    qputenv("HOME", home_.toUtf8());
    list_ = writeList(kRows);
  }
  void TearDown() override {
    QObject::disconnect(watchRoutes_);
    if (input_) {
      // An import still under way belongs to no later case.
      EXPECT_TRUE(waitUntil([] { return app::partyimport::ImportRun::current() == nullptr; }, 120000));
      // Its reading thread through too (it hands its last rows on just before it ends).
      EXPECT_TRUE(waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 120000))
          << "the import's reading thread did not end";
      qputenv("HOME", oldHome_);
    }
    XWindowTest::TearDown();
    if (disk_) {
      // The folder under the disk, as it was before the disk came.
      disk_.reset();
      std::error_code ignored;
      std::filesystem::remove_all(appData, ignored);
    }
  }

  // A list of `rows` customers, "Party 1" on, each with an address and a PIN code.
  QString writeList(int rows) {
    const QString path = QString::fromStdString(appData) + QStringLiteral("/parties.xlsx");
    writePartyList(path, rows);
    return path;
  }

  // The book as another program reads it (while no import writes to it): its parties, and its
  // dump without the running totals, whose recent sums move into the day totals when the book is
  // closed (the totals themselves stay the same). `partiesOnly`: the dump of the parties and their
  // addresses alone (the logout takes the signed-in user out of the book).
  Book book(bool partiesOnly = false) {
    const auto count = db::RE_ZARIRAROdb().queryScalar("SELECT COUNT(*) FROM party");
    std::string dump;
    std::istringstream in(partiesOnly ? partiesDump() : dumpOfBook());
    for (std::string line; std::getline(in, line);)
      if (line.rfind("INSERT INTO kv_account_day_", 0) != 0 && line.rfind("INSERT INTO kv_item_day_", 0) != 0)
        dump += line + '\n';
    return {count.get<std::int64_t>(), dump};
  }
  void expectBook(const Book& expected, bool partiesOnly = false) {
    const Book now = book(partiesOnly);
    EXPECT_EQ(now, expected) << expected.differences(now);
  }
  static std::string partiesDump() {
    const std::string command = "sqlite3 -readonly '" + db::databasePath().string() + "' '.dump party address_detail'";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "(sqlite3 could not be started)";
    char buffer[65536];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    if (pclose(pipe) != 0) out += "(sqlite3 failed)";
    return out;
  }

  QWidget* page() { return root().navigator().currentWidget(); }
  app::partyimport::ImportRun* run() { return app::partyimport::ImportRun::current(); }
  // What the import screen's counts line reads now.
  QString counts() {
    QWidget* shown = page() ? shownChild(page(), QStringLiteral("importCounts")) : nullptr;
    auto* label = qobject_cast<QLabel*>(shown);
    return label ? label->text() : QString();
  }
  QAbstractButton* shownButton(QWidget* in, const QString& text) {
    for (auto* b : in->findChildren<QAbstractButton*>())
      if (b->isVisible() && b->text() == text) return b;
    return nullptr;
  }
  QWidget* logoutDialog() {
    for (auto* d : window().findChildren<app::home::LogOutDialog*>())
      if (d->isVisible()) return d;
    return nullptr;
  }
  QString logoutQuestion() {
    QWidget* dialog = logoutDialog();
    auto* label = dialog ? qobject_cast<QLabel*>(shownChild(dialog, QStringLiteral("logoutQuestion"))) : nullptr;
    return label ? label->text() : QString();
  }
  QString barText() {
    auto* host = window().findChild<app::SnackBarHost*>();
    return host && host->isVisible() ? host->currentText() : QString();
  }
  void click(QWidget* w) {
    input().click(w);
    input().sync();
  }
  // Clicks `w` once it stands still and is drawn where it stands (a question that changes lays
  // its card out anew over a few turns): two looks in a row, each with the program's posted work,
  // timers and animations through, find it in the same place. The database worker is not waited
  // for: an import held at one of its steps keeps it.
  void clickSettled(QWidget* w) {
    QPoint was(-1, -1);
    EXPECT_TRUE(waitUntil([&] {
      QCoreApplication::sendPostedEvents();
      const QPoint now = w->mapToGlobal(w->rect().center());
      const bool still = now == was && stillBusy().empty();
      was = now;
      return still && screenShowsWidget(w);
    })) << "it did not stand still: " << stillBusy();
    click(w);
  }

  // "Import Party" from the menu, then "Upload File" and the list typed into the file chooser and
  // sent by Return, as a person does; returns once the import is under way. The chooser is
  // driven from a timer: it runs its own event loop until it closes.
  // `file` instead of the list; `fromMenu` false: "Upload File" on the import screen shown;
  // `byKeys`: "Upload File" pressed by Space where the keyboard is on it already.
  void startImport(const QString& file = {}, bool fromMenu = true, bool byKeys = false) {
    if (fromMenu) {
      ASSERT_TRUE(clickMenu(QStringLiteral("Import Party")));
    }
    ASSERT_TRUE(waitUntil([&] { return route() == QLatin1String(app::routes::importPartyScreen); }));
    quiet();
    QWidget* upload = shownChild(page(), QStringLiteral("uploadFile"));
    ASSERT_TRUE(upload);
    auto* poll = new QTimer(&window());
    auto typed = std::make_shared<bool>(false);
    auto turns = std::make_shared<int>(0);
    const QString path = file.isEmpty() ? list_ : file;
    XInput* in = &input();
    QObject::connect(poll, &QTimer::timeout, poll, [poll, typed, turns, path, in] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) {
        if (*typed) poll->deleteLater();
        return;
      }
      if (++*turns > 600) {
        ADD_FAILURE() << "the file chooser did not take " << path.toStdString();
        dialog->reject();
        return;
      }
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (!name || !name->hasFocus()) return;
      if (!*typed) {
        *typed = true;
        in->type(path);
        return;
      }
      if (name->text() != path) return;  // still coming
      // The name's completion list, when it shows, closes first; then Return opens the file.
      in->key(QApplication::activePopupWidget() ? Qt::Key_Escape : Qt::Key_Return);
    });
    poll->start(100);
    if (byKeys) {
      EXPECT_TRUE(waitUntil([&] { return upload->hasFocus(); }))
          << "the keyboard is not on Upload File but on "
          << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
      input().key(Qt::Key_Space);
    } else {
      input().click(upload);
    }
    ASSERT_TRUE(waitUntil([&] { return run() != nullptr; }, 60000)) << "the import did not start";
  }

  // Alt+F4 through the window manager; the question over the window.
  QWidget* closeByAltF4() {
    input().key(Qt::Key_F4, Qt::AltModifier);
    input().sync();
    if (!waitUntil([&] { return !window().closeDialogs().isEmpty(); })) return nullptr;
    return window().closeDialogs().back();
  }
  // The close question's text, read where it is drawn.
  QString drawnTitle(QWidget* dialog) {
    auto* title = dialog ? dialog->findChild<QLabel*>(QStringLiteral("closeDialogTitle")) : nullptr;
    if (!title) return {};
    QString why;
    EXPECT_TRUE(waitUntil([&] { return screenShowsWidget(title, &why); })) << why.toStdString();
    return title->text();
  }
  // Waits until the import has read the whole file and would store it: with a question open it
  // keeps nothing and waits for the answer.
  bool waitsForTheAnswer() {
    return waitUntil([&] { return run() && run()->progress().held; }, 120000);
  }

  // The result screen's counts, each read where it is drawn.
  QStringList drawnCounts() {
    QStringList shown;
    QString why;
    for (auto* label : page()->findChildren<QLabel*>(QStringLiteral("countText")))
      if (label->isVisible() && waitUntil([&] { return screenShowsWidget(label, &why); }, 10000)) shown << label->text();
    return shown;
  }
  static QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QWidget* menuEntry(const QString& title) {
    for (auto* drawer : window().findChildren<app::home::HomeDrawer*>()) {
      if (!drawer->isVisible()) continue;
      for (QWidget* tile : drawer->findChildren<QWidget*>(QStringLiteral("menuEntry")))
        if (tile->isVisible() && tile->property("title").toString() == title) return tile;
    }
    return nullptr;
  }

  // The program's data folder (the import's result files) and the book in it, on a small disk of
  // its own mounted over the folder, before the window opens; gone after the window.
  SmallDisk* dataOnSmallDisk(std::int64_t bytes) {
    quiet();
    db::DatabaseModel::closeAll();
    const std::filesystem::path data = appData;
    const std::filesystem::path aside = makeTempFolder("kv-data-aside-");
    const auto copy = std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing;
    std::filesystem::copy(data, aside, copy);
    disk_ = std::make_unique<SmallDisk>(bytes, data);
    if (*disk_) {
      std::filesystem::copy(aside, data, copy);
      std::filesystem::copy(db::databaseFolder(), data / "book", copy);
      db::setDatabaseFolder(data / "book");
    }
    std::filesystem::remove_all(aside);
    return disk_.get();
  }

  std::unique_ptr<SmallDisk> disk_;  // after the window, which keeps the book open on it
  QString home_;
  QByteArray oldHome_;
  QStringList routes_;  // the routes shown, in turn
  QMetaObject::Connection watchRoutes_;
  QString list_;
};

const QString kCloseImportQuestion =
    QStringLiteral("A party import is under way. Stop it and close Kv Lumo? No party of the file will be stored.");
const QString kLogoutImportQuestion =
    QStringLiteral("A party import is under way. Stop it and log out? No party of the file will be stored.");

// Alt+F4 while the file is read: the import's question. The import reads on to its end and would
// store the file, but keeps nothing while the question is open (the book unchanged, no result
// screen). "No": it goes on and stores the whole file. Then Alt+F4 while the parties are saved,
// left open until the import would have ended, and "Yes": the window closes, nothing stored.
TEST_F(ImportLeave, TheCloseQuestionHoldsTheImportUntilItIsAnswered) {
  ASSERT_TRUE(open(kLaptop.size));
  quiet();
  const Book before = book();
  // Workbooks of the user's own among the documents, named as result files are.
  const QString documents = home_ + QStringLiteral("/Documents/");
  const QByteArray mine = "my own workbook, not to be touched";
  for (const char* name : {"3.xlsx", "1.xlsx"}) {
    QFile own(documents + QLatin1String(name));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly) && own.write(mine) == mine.size());
  }
  QByteArray chosen;
  {
    QFile list(list_);
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    chosen = list.readAll();
  }
  startImport();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(waitUntil([&] { return counts().startsWith(QStringLiteral("Rows read: ")); }));
  ASSERT_FALSE(counts().contains(QStringLiteral("Saving"))) << "the file was read before the question could come";
  QWidget* dialog = closeByAltF4();
  ASSERT_TRUE(dialog) << "no question after Alt+F4";
  EXPECT_EQ(drawnTitle(dialog), kCloseImportQuestion);
  ASSERT_TRUE(waitsForTheAnswer());
  EXPECT_EQ(run()->progress().read, kRows);
  EXPECT_EQ(route(), QLatin1String(app::routes::importPartyScreen));
  expectBook(before);
  // The chosen file cut short meanwhile: the import goes on with the file as it was read.
  ASSERT_TRUE(QFile::resize(list_, chosen.size() / 2));
  clickSettled(shownButton(dialog, QStringLiteral("No")));
  ASSERT_TRUE(waitUntil([&] { return route() == QLatin1String(app::routes::importPartyResultScreen); }, 120000))
      << counts().toStdString() << " / " << barText().toStdString();
  EXPECT_TRUE(window().isVisible());
  quiet();
  EXPECT_EQ(book().parties, before.parties + kRows);
  // The result screen's counts as drawn.
  QStringList shownCounts;
  for (auto* label : page()->findChildren<QLabel*>(QStringLiteral("countText")))
    if (label->isVisible()) shownCounts << label->text();
  EXPECT_EQ(shownCounts, (QStringList{"20,000", "20,000", "0"}));
  // Each count's file icon saves its file among the documents beside the user's own, never over
  // them, and says where (nothing here opens a workbook); a second click, the same copy. The
  // Total Records copy is the file as it was read.
  QList<QWidget*> icons;
  for (auto* icon : page()->findChildren<QAbstractButton*>(QStringLiteral("downloadIcon")))
    if (icon->isVisible()) icons << icon;
  ASSERT_EQ(icons.size(), 3);
  const char* names[] = {"3 (2).xlsx", "2.xlsx", "1 (2).xlsx", "3 (2).xlsx"};
  const int icon[] = {0, 1, 2, 0};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(names[i]);
    click(icons[icon[i]]);
    const QString expected = QStringLiteral("The file is saved as ") + documents + QLatin1String(names[i]);
    ASSERT_TRUE(waitUntil([&] { return barText() == expected; })) << barText().toStdString();
  }
  const auto bytesOf = [](const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  EXPECT_EQ(bytesOf(documents + QStringLiteral("3 (2).xlsx")), chosen);
  EXPECT_EQ(bytesOf(documents + QStringLiteral("3.xlsx")), mine);
  EXPECT_EQ(bytesOf(documents + QStringLiteral("1.xlsx")), mine);
  EXPECT_EQ(QDir(documents).entryList(QDir::Files).size(), 5) << QDir(documents).entryList(QDir::Files).join(' ').toStdString();
  QFile::remove(list_);
  {
    QFile list(list_);
    ASSERT_TRUE(list.open(QIODevice::WriteOnly) && list.write(chosen) == chosen.size());
  }

  // Again, now stopped: the same file while its parties are being saved.
  const Book stored = book();
  startImport();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(waitUntil([&] { return run() && run()->progress().stored >= 1000; }, 120000)) << counts().toStdString();
  dialog = closeByAltF4();
  ASSERT_TRUE(dialog) << "no question after Alt+F4";
  EXPECT_EQ(drawnTitle(dialog), kCloseImportQuestion);
  ASSERT_TRUE(waitsForTheAnswer());
  expectBook(stored);
  clickSettled(shownButton(dialog, QStringLiteral("Yes")));
  ASSERT_TRUE(waitUntil([&] { return !window().isVisible() && run() == nullptr; }, 120000));
  expectBook(stored);
}

// "Cancel" by keys alone: when the import's progress shows, the keyboard is on "Cancel"; Tab and
// Shift+Tab go round the screen's stops and come back to it. Space on it, or Esc elsewhere on the
// screen, stops the import as a click does: nothing stored, and said so; the keyboard then goes
// from "Cancel" to "Upload File".
TEST_F(ImportLeave, TheImportIsCancelledByKeys) {
  ASSERT_TRUE(open(kLaptop.size));
  quiet();
  const Book before = book();
  struct Case {
    const char* name;
    int key;
    bool fromCancel;  // the key pressed on "Cancel", or on the screen's other stop
  };
  for (const Case& c : {Case{"Space on Cancel", Qt::Key_Space, true}, Case{"Esc on the back arrow", Qt::Key_Escape, false},
                        Case{"Esc on Cancel", Qt::Key_Escape, true}}) {
    SCOPED_TRACE(c.name);
    startImport();
    ASSERT_FALSE(HasFatalFailure());
    QWidget* cancel = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      cancel = page() ? shownChild(page(), QStringLiteral("cancelImport")) : nullptr;
      return cancel && cancel->hasFocus();
    })) << "the keyboard is not on Cancel";
    QString why;
    EXPECT_TRUE(waitUntil([&] { return screenShowsWidget(cancel, &why); })) << why.toStdString();
    for (bool shift : {false, true}) {
      SCOPED_TRACE(shift ? "Shift+Tab" : "Tab");
      bool left = false, back = false;
      for (int i = 0; i < 8 && !back; ++i) {
        input().key(Qt::Key_Tab, shift ? Qt::ShiftModifier : Qt::NoModifier);
        input().sync();
        QWidget* now = QApplication::focusWidget();
        left = left || now != cancel;
        back = left && now == cancel;
        EXPECT_TRUE(now && page()->isAncestorOf(now)) << "the keyboard left the screen";
      }
      EXPECT_TRUE(back) << "the keys never came back to Cancel";
    }
    if (!c.fromCancel) {
      input().key(Qt::Key_Tab);
      input().sync();
      ASSERT_NE(QApplication::focusWidget(), cancel);
    }
    ASSERT_TRUE(run()) << "the import ended before the key";
    input().key(c.key);
    input().sync();
    ASSERT_TRUE(waitUntil([&] { return run() == nullptr; }, 120000));
    EXPECT_TRUE(waitUntil([&] { return barText() == "The import was cancelled. No party was stored."; }))
        << barText().toStdString();
    EXPECT_EQ(route(), QLatin1String(app::routes::importPartyScreen));
    if (c.fromCancel) {
      EXPECT_TRUE(waitUntil([&] {
        QWidget* upload = shownChild(page(), QStringLiteral("uploadFile"));
        return upload && upload->hasFocus();
      })) << "the keyboard is not on Upload File but on "
          << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
    }
    expectBook(before);
  }
}

// Holds the import at its steps (the reading thread before the first row, the database worker
// before the last batch or at the commit) until the test lets it go on. The import's hook stays a
// plain forwarder to the gate of the moment, under one lock: a gate going away waits until no
// thread is held in it, and a step that comes after finds no gate.
class StoringGate {
 public:
  explicit StoringGate(std::set<std::string, std::less<>> steps) : steps_(std::move(steps)) {
    std::lock_guard lock(mutex());
    current() = this;
    app::partyimport::ImportRun::stepForTests = [](std::string_view step) { onStep(step); };
  }
  explicit StoringGate(const char* step) : StoringGate(std::set<std::string, std::less<>>{step}) {}
  ~StoringGate() {
    std::unique_lock lock(mutex());
    all_ = true;
    changed().notify_all();
    changed().wait(lock, [this] { return inside_ == 0; });
    if (current() == this) current() = nullptr;
  }
  // Whether the import has come to `step` (to any of the gate's steps when empty).
  bool reached(std::string_view step = {}) {
    std::lock_guard lock(mutex());
    return step.empty() ? !reached_.empty() : reached_.count(step) > 0;
  }
  // Lets the import go on past `step` (past every step when empty).
  void release(std::string_view step = {}) {
    std::lock_guard lock(mutex());
    if (step.empty()) all_ = true;
    else open_.insert(std::string(step));
    changed().notify_all();
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::condition_variable& changed() {
    static std::condition_variable c;
    return c;
  }
  static StoringGate*& current() {
    static StoringGate* gate = nullptr;
    return gate;
  }
  static void onStep(std::string_view step) {
    std::unique_lock lock(mutex());
    StoringGate* gate = current();
    if (!gate || !gate->steps_.count(step)) return;
    gate->reached_.insert(std::string(step));
    ++gate->inside_;
    // Never held for ever: a test that fails lets the import end.
    changed().wait_for(lock, std::chrono::minutes(2), [gate, step] { return gate->all_ || gate->open_.count(step) > 0; });
    --gate->inside_;
    changed().notify_all();
  }

  const std::set<std::string, std::less<>> steps_;
  std::set<std::string, std::less<>> reached_, open_;
  bool all_ = false;
  int inside_ = 0;
};

// The last stretch of an import. While the last batch is written "Cancel" still stops it: Space on
// it stores nothing, and says so. Once the commit has begun nothing can stop it: a Space that
// reaches "Cancel" in that instant (before the screen is told) stores every party and says the
// cancel came too late; the screen withdraws "Cancel" at once and says so, Space and Esc do
// nothing more, and the close question says the parties are being saved ("No" keeps the window).
TEST_F(ImportLeave, ACancelIsHonouredToTheLastBatchAndWithdrawnOnceTheCommitBegins) {
  ASSERT_TRUE(open(kLaptop.size));
  quiet();
  const Book before = book();
  // The keyboard on "Cancel", drawn, and a Space on it that "Cancel" takes.
  const auto spaceOnCancel = [&] {
    QAbstractButton* cancel = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      cancel = page() ? qobject_cast<QAbstractButton*>(shownChild(page(), QStringLiteral("cancelImport"))) : nullptr;
      return cancel && cancel->hasFocus() && cancel->isEnabled();
    })) << "the keyboard is not on Cancel";
    QString why;
    ASSERT_TRUE(waitUntil([&] { return screenShowsWidget(cancel, &why); })) << why.toStdString();
    bool clicked = false;
    QObject::connect(cancel, &QAbstractButton::clicked, cancel, [&clicked] { clicked = true; });
    input().key(Qt::Key_Space);
    input().sync();
    ASSERT_TRUE(waitUntil([&] { return clicked; })) << "Cancel did not take the Space";
  };
  {
    SCOPED_TRACE("Space while the last batch is written");
    StoringGate gate("lastBatch");
    startImport();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil([&] { return gate.reached(); }, 120000)) << counts().toStdString();
    spaceOnCancel();
    ASSERT_FALSE(HasFatalFailure());
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return run() == nullptr; }, 120000));
    EXPECT_TRUE(waitUntil([&] { return barText() == "The import was cancelled. No party was stored."; }))
        << barText().toStdString();
    EXPECT_EQ(route(), QLatin1String(app::routes::importPartyScreen));
    expectBook(before);
  }
  {
    SCOPED_TRACE("Space once the commit has begun");
    StoringGate gate("commit");
    startImport();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil([&] { return gate.reached(); }, 120000)) << counts().toStdString();
    spaceOnCancel();
    ASSERT_FALSE(HasFatalFailure());
    // Withdrawn, and said why, where it is drawn; the keyboard stays on the screen.
    QWidget* finishing = nullptr;
    QString why;
    ASSERT_TRUE(waitUntil([&] {
      finishing = shownChild(page(), QStringLiteral("importFinishing"));
      return finishing && screenShowsWidget(finishing, &why);
    })) << why.toStdString();
    EXPECT_EQ(qobject_cast<QLabel*>(finishing)->text(), "The parties are being saved. It is too late to cancel.");
    EXPECT_EQ(shownChild(page(), QStringLiteral("cancelImport")), nullptr) << "Cancel is still offered";
    EXPECT_TRUE(QApplication::focusWidget() && (QApplication::focusWidget() == page() ||
                                                page()->isAncestorOf(QApplication::focusWidget())))
        << "the keyboard left the screen";
    for (int key : {Qt::Key_Space, Qt::Key_Escape}) {
      input().key(key);
      input().sync();
    }
    QWidget* dialog = closeByAltF4();
    ASSERT_TRUE(dialog) << "no question after Alt+F4";
    EXPECT_EQ(drawnTitle(dialog), "The parties of the import are being saved; all of them will be kept. Are you sure "
                                  "you want to close Kv Lumo?");
    clickSettled(shownButton(dialog, QStringLiteral("No")));
    EXPECT_TRUE(waitUntil([&] { return window().closeDialogs().isEmpty(); }));
    EXPECT_TRUE(run() != nullptr && route() == QLatin1String(app::routes::importPartyScreen));
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return route() == QLatin1String(app::routes::importPartyResultScreen); }, 120000))
        << counts().toStdString() << " / " << barText().toStdString();
    EXPECT_TRUE(waitUntil([&] {
      return barText() == "The cancel came too late: the parties were already being saved. All 20,000 parties were saved.";
    })) << barText().toStdString();
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(book().parties, before.parties + kRows);
  }
}

// An import that ends while the user is on another screen: the message says the counts and where
// the refused rows are; coming back to Import Party opens its result over the import screen (the
// counts drawn, at every size class), whose error icon gives that import's error workbook; back
// from it, the four steps, and Import Party opened again shows them, not the result again.
TEST_F(ImportLeave, AnImportThatEndedElsewhereShowsItsResultOnReturn) {
  constexpr int kRefusedEvery = 1000, kRefused = kRows / kRefusedEvery;
  writePartyList(list_, kRows, kRefusedEvery);
  ASSERT_TRUE(open(kLaptop.size));
  quiet();
  const Book before = book();
  const QString folder = QString::fromStdString(platform::applicationDataFolder().string()) + QLatin1Char('/');
  const QStringList expectedCounts{"20,000", "19,980", "20"};
  {
    StoringGate gate("lastBatch");
    startImport();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil([&] { return gate.reached(); }, 120000)) << counts().toStdString();
    // Away to the party list (clicked as it stands: the import holds the database worker).
    QWidget* entry = menuEntry(QStringLiteral("Party"));
    ASSERT_TRUE(entry);
    click(entry);
    ASSERT_TRUE(waitUntil([&] { return route() == QLatin1String(app::routes::partyScreen); }));
  }
  ASSERT_TRUE(waitUntil([&] { return run() == nullptr; }, 120000));
  EXPECT_EQ(route(), QLatin1String(app::routes::partyScreen));
  const QString errors = folder + QStringLiteral("1.xlsx");
  EXPECT_TRUE(waitUntil([&] {
    return barText() ==
           QStringLiteral("Import Party: 19,980 parties saved, 20 rows with errors (each with its reason in %1)").arg(errors);
  })) << barText().toStdString();
  EXPECT_EQ(book().parties, before.parties + kRows - kRefused);
  const QByteArray errorBytes = bytesOf(errors);
  ASSERT_FALSE(errorBytes.isEmpty());

  // Back to Import Party: its result, over the import screen.
  ASSERT_TRUE(clickMenu(QStringLiteral("Import Party")));
  ASSERT_TRUE(waitUntil([&] { return route() == QLatin1String(app::routes::importPartyResultScreen); }))
      << route().toStdString();
  const std::vector<QString> stack = root().navigator().routeNames();
  ASSERT_GE(stack.size(), 2u);
  EXPECT_EQ(stack[stack.size() - 2], QLatin1String(app::routes::importPartyScreen));
  EXPECT_EQ(drawnCounts(), expectedCounts);
  for (const NamedSize& size : kEverySizeClass) {
    SCOPED_TRACE(size.name);
    ASSERT_TRUE(input().resize(&window(), size.size));
    quiet();
    EXPECT_EQ(route(), QLatin1String(app::routes::importPartyResultScreen));
    EXPECT_EQ(drawnCounts(), expectedCounts);
  }
  // The error icon gives that import's error workbook, with its 20 refused rows under the header.
  QList<QWidget*> icons;
  for (auto* icon : page()->findChildren<QAbstractButton*>(QStringLiteral("downloadIcon")))
    if (icon->isVisible()) icons << icon;
  ASSERT_EQ(icons.size(), 3);
  reveal(icons[2]);
  click(icons[2]);
  const QString documents = home_ + QStringLiteral("/Documents/");
  EXPECT_TRUE(waitUntil([&] { return barText() == QStringLiteral("The file is saved as ") + documents + "1.xlsx"; }))
      << barText().toStdString();
  EXPECT_EQ(bytesOf(documents + QStringLiteral("1.xlsx")), errorBytes);
  EXPECT_EQ(app::readFirstSheetFile(documents + QStringLiteral("1.xlsx")).size(), static_cast<size_t>(kRefused + 1));

  // Back: the four steps; and the result is not shown again when Import Party is next opened.
  for (bool again : {false, true}) {
    SCOPED_TRACE(again ? "opened again from the party list" : "back from the result");
    if (again) {
      ASSERT_TRUE(clickMenu(QStringLiteral("Party")));
      ASSERT_TRUE(waitUntil([&] { return route() == QLatin1String(app::routes::partyScreen); }));
      ASSERT_TRUE(clickMenu(QStringLiteral("Import Party")));
    } else {
      QWidget* back = shownChild(page(), QStringLiteral("appBackButton"));
      ASSERT_TRUE(back);
      click(back);
    }
    ASSERT_TRUE(waitUntil([&] { return route() == QLatin1String(app::routes::importPartyScreen); }));
    QWidget* upload = nullptr;
    QString why;
    EXPECT_TRUE(waitUntil([&] {
      upload = shownChild(page(), QStringLiteral("uploadFile"));
      return upload && screenShowsWidget(upload, &why);
    })) << why.toStdString();
    quiet();
    EXPECT_EQ(route(), QLatin1String(app::routes::importPartyScreen));
  }
}

// Each import's result screen shows the figures of that import, however the next import was
// started: from an earlier result by the menu's "Import Party" (the earlier result stays below in
// the stack) or by the result's back arrow. Three files of different counts, one after another.
TEST_F(ImportLeave, EachResultShowsTheImportJustDone) {
  const QString dir = QString::fromStdString(appData) + QLatin1Char('/');
  struct Step {
    const char* name;
    int rows;
    int refusedEvery;
    bool byMenu;  // started from the menu (else by the result's back arrow)
    QStringList counts;
  };
  const Step steps[] = {{"first", 15, 0, true, {"15", "15", "0"}},
                        {"from the result by the menu", 15, 3, true, {"15", "10", "5"}},
                        {"from the result by its back arrow", 100, 0, false, {"100", "100", "0"}},
                        {"by the menu again", 30, 10, true, {"30", "27", "3"}}};
  ASSERT_TRUE(open(kLaptop.size));
  quiet();
  std::int64_t parties = book().parties;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const QString file = dir + QString::fromLatin1(step.name).replace(' ', '_') + QStringLiteral(".xlsx");
    writePartyList(file, step.rows, step.refusedEvery);
    if (!step.byMenu) {
      QWidget* back = shownChild(page(), QStringLiteral("appBackButton"));
      ASSERT_TRUE(back);
      click(back);
    }
    startImport(file, step.byMenu);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil([&] { return run() == nullptr; }, 120000));
    ASSERT_TRUE(waitUntil([&] { return route() == QLatin1String(app::routes::importPartyResultScreen); }))
        << route().toStdString();
    EXPECT_EQ(drawnCounts(), step.counts);
    const int stored = step.counts[1].toInt();
    EXPECT_EQ(book().parties, parties + stored);
    parties += stored;
  }
}

// The program's data folder on a small disk that the import fills, as a person meets it: the
// file chosen in the file chooser by keys, the message read where the snack bar draws it. It names
// the full disk, the book is as it was, and the log keeps nothing of the store taken back; once
// there is room again the same file imports whole, started by keys only.
TEST_F(ImportLeave, AFullDiskIsSaidAndTheSameFileImportsOnceThereIsRoom) {
  SmallDisk* disk = dataOnSmallDisk(32ll << 20);
  if (!*disk) GTEST_SKIP() << disk->why;
  // The user's list, elsewhere.
  const std::filesystem::path mine = makeTempFolder("kv-list-");
  const QString list = QString::fromStdString((mine / "parties.xlsx").string());
  constexpr int kList = 5'000;
  writePartyList(list, kList);
  const std::int64_t fileBytes = QFileInfo(list).size();
  ASSERT_TRUE(open(kLaptop.size));
  quiet();
  const Book before = book();
  // Room for the copy and the result workbooks, not for the parties.
  ASSERT_TRUE(disk->leave(2 * fileBytes + (1 << 20)));
  startImport(list);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(waitUntil([&] { return run() == nullptr; }, 120000));
  const QString full = QStringLiteral("The parties could not be saved: the disk is full. No party was stored.");
  EXPECT_TRUE(waitUntil([&] { return barText() == full; })) << barText().toStdString();
  auto* bar = window().findChild<app::SnackBarHost*>();
  QString why;
  EXPECT_TRUE(bar && waitUntil([&] { return screenShowsWidget(bar, &why); })) << why.toStdString();
  EXPECT_EQ(route(), QLatin1String(app::routes::importPartyScreen));
  std::error_code ec;
  EXPECT_LT(std::filesystem::file_size(db::databasePath().string() + "-wal", ec), 64u << 10);
  expectBook(before);
  // Room again: the same file, from the same screen, by keys only (the keyboard is on "Upload
  // File" again).
  disk->makeRoom();
  startImport(list, false, true);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(waitUntil([&] { return route() == QLatin1String(app::routes::importPartyResultScreen); }, 120000))
      << barText().toStdString();
  EXPECT_EQ(drawnCounts(), (QStringList{"5,000", "5,000", "0"}));
  EXPECT_EQ(book().parties, before.parties + kList);
  std::filesystem::remove_all(mine);
}

// A list damaged where only its checksum can tell, as a person meets one: another program
// (Python's zipfile) stored its sheet uncompressed, and a PIN code of row 15,000 changed since,
// under the CRC-32 it wrote. Chosen in the file chooser, it is refused once the whole sheet is
// read, said where the snack bar draws it, and the book is as it was; the screen, taken across
// every size class, then imports the sound list started by keys only.
TEST_F(ImportLeave, AFileThatFailsItsChecksumIsRefusedAndTheSoundOneImportsAfter) {
  const QString damaged = QString::fromStdString(appData) + QStringLiteral("/damaged.xlsx");
  const QString restore = QStringLiteral(
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1]) as a, zipfile.ZipFile(sys.argv[2], 'w') as b:\n"
      "    for i in a.infolist():\n"
      "        b.writestr(i.filename, a.read(i.filename),\n"
      "                   zipfile.ZIP_STORED if i.filename.endswith('sheet1.xml') else zipfile.ZIP_DEFLATED)\n");
  ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), restore, list_, damaged}), 0);
  QByteArray bytes = bytesOf(damaged);
  const qsizetype cell = bytes.indexOf("r=\"E15000\"");
  ASSERT_GT(cell, 0);
  const qsizetype pin = bytes.indexOf("411001", cell);
  ASSERT_GT(pin, cell);
  ASSERT_LT(pin, cell + 40);
  bytes[pin + 4] = '9';  // 411091: sound XML, another PIN code
  {
    QFile f(damaged);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
  }
  ASSERT_TRUE(open(kLaptop.size));
  quiet();
  const Book before = book();
  startImport(damaged);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(waitUntil([&] { return run() == nullptr; }, 120000));
  const QString refused = QStringLiteral("The file is not a readable xlsx or xls workbook. No party was stored.");
  EXPECT_TRUE(waitUntil([&] { return barText() == refused; })) << barText().toStdString();
  auto* bar = window().findChild<app::SnackBarHost*>();
  QString why;
  EXPECT_TRUE(bar && waitUntil([&] { return screenShowsWidget(bar, &why); })) << why.toStdString();
  EXPECT_EQ(route(), QLatin1String(app::routes::importPartyScreen));
  expectBook(before);
  for (const NamedSize& size : kEverySizeClass) {
    SCOPED_TRACE(size.name);
    ASSERT_TRUE(resizeTo(size, &why)) << why.toStdString();
    QWidget* upload = shownChild(page(), QStringLiteral("uploadFile"));
    ASSERT_TRUE(upload);
    EXPECT_TRUE(waitUntil([&] { return screenShowsWidget(upload, &why); })) << why.toStdString();
  }
  startImport(list_, false, true);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(waitUntil([&] { return route() == QLatin1String(app::routes::importPartyResultScreen); }, 120000))
      << barText().toStdString();
  EXPECT_EQ(drawnCounts(), (QStringList{"20,000", "20,000", "0"}));
  EXPECT_EQ(book().parties, before.parties + kRows);
}

// The progress drawn: before the first row is read the bar is empty and says no row read yet;
// while the parties are saved it is more than half full.
TEST_F(ImportLeave, TheProgressBarStartsEmpty) {
  ASSERT_TRUE(open(kLaptop.size));
  quiet();
  // The share of the bar's length the screen shows filled: the columns drawn in the bar's blue
  // (the empty bar is drawn in greys).
  const auto filled = [&](QProgressBar* bar) {
    const QImage shot = input().screenImage(QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size()));
    int on = 0;
    for (int x = 0; x < shot.width(); ++x) {
      bool blue = false;
      for (int y = 0; y < shot.height() && !blue; ++y) {
        const QColor c = shot.pixelColor(x, y);
        blue = c.blue() - c.red() > 60;
      }
      on += blue ? 1 : 0;
    }
    return shot.width() > 0 ? double(on) / shot.width() : -1.0;
  };
  StoringGate gate({"reading", "lastBatch"});
  startImport();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(waitUntil([&] { return gate.reached("reading"); }, 60000));
  QProgressBar* bar = nullptr;
  QString why;
  ASSERT_TRUE(waitUntil([&] {
    bar = qobject_cast<QProgressBar*>(page() ? shownChild(page(), QStringLiteral("loadingIndicator")) : nullptr);
    return bar && screenShowsWidget(bar, &why);
  })) << why.toStdString();
  EXPECT_EQ(counts(), "Rows read: 0");
  EXPECT_EQ(filled(bar), 0.0);
  gate.release("reading");
  ASSERT_TRUE(waitUntil([&] { return gate.reached("lastBatch"); }, 120000)) << counts().toStdString();
  ASSERT_TRUE(waitUntil([&] { return counts().contains(QStringLiteral("Saving parties")) && screenShowsWidget(bar, &why); }))
      << counts().toStdString() << why.toStdString();
  EXPECT_GT(filled(bar), 0.5) << counts().toStdString();
  gate.release();
  ASSERT_TRUE(waitUntil([&] { return route() == QLatin1String(app::routes::importPartyResultScreen); }, 120000));
}

// Logout asked for once the import's parties are being kept: the question says so and stays,
// drawn and holding the keys, while the import ends and its result opens under it; answered by
// Esc ("Back") it goes for good: the result shows, and back from it the question never comes again.
TEST_F(ImportLeave, ALogoutQuestionInTheLastStretchStaysUntilAnswered) {
  ASSERT_TRUE(open(kLaptop.size));
  quiet();
  const Book before = book();
  auto gate = std::make_unique<StoringGate>("commit");
  startImport();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(waitUntil([&] { return gate->reached(); }, 120000)) << counts().toStdString();
  QWidget* entry = menuEntry(QStringLiteral("Logout"));
  ASSERT_TRUE(entry);
  click(entry);
  ASSERT_TRUE(waitUntil([&] { return logoutDialog() != nullptr; }));
  EXPECT_EQ(logoutQuestion(), "The parties of the import are being saved; all of them will be kept. Are you sure you "
                              "want to log out?");
  gate.reset();  // the commit goes on
  ASSERT_TRUE(waitUntil([&] { return route() == QLatin1String(app::routes::importPartyResultScreen); }, 120000))
      << counts().toStdString() << " / " << barText().toStdString();
  quiet();
  QWidget* dialog = logoutDialog();
  ASSERT_TRUE(dialog) << "the question went by itself";
  auto* label = qobject_cast<QLabel*>(shownChild(dialog, QStringLiteral("logoutQuestion")));
  ASSERT_TRUE(label);
  QString why;
  EXPECT_TRUE(waitUntil([&] { return screenShowsWidget(label, &why); })) << why.toStdString();
  EXPECT_TRUE(QApplication::focusWidget() && dialog->isAncestorOf(QApplication::focusWidget()))
      << "the keys left the question";
  input().key(Qt::Key_Escape);
  input().sync();
  ASSERT_TRUE(waitUntil([&] { return logoutDialog() == nullptr; }));
  EXPECT_EQ(drawnCounts(), (QStringList{"20,000", "20,000", "0"}));
  EXPECT_EQ(book().parties, before.parties + kRows);
  QWidget* back = shownChild(page(), QStringLiteral("appBackButton"));
  ASSERT_TRUE(back);
  click(back);
  ASSERT_TRUE(waitUntil([&] { return route() == QLatin1String(app::routes::importPartyScreen); }));
  quiet();
  EXPECT_EQ(logoutDialog(), nullptr) << "the question came back";
  EXPECT_EQ(route(), QLatin1String(app::routes::importPartyScreen));
}

// The party list opened while an import saves its parties in the background: the list shows at
// once, the book as it was before the import (none of its rows, never a part of them), without
// waiting for it; once the import has stored the file the list shows its parties too, and across
// the size classes (the cards instead of the table) the same rows.
TEST_F(ImportLeave, ThePartyListShowsTheBookAsItWasWhileAnImportSaves) {
  list_ = writeList(60'000);
  {
    // A few parties of the book's own.
    db::WriteTransaction transaction{db::RE_ZARIRAROdb()};
    std::vector<data::AddPartyFromFile> rows;
    for (const char* name : {"Mehta Textiles", "Joshi Plastics", "Iyer Stores"}) {
      data::AddPartyFromFile row;
      row.name = name;
      row.primaryType = "Customer";
      rows.push_back(std::move(row));
    }
    ASSERT_TRUE(data::PartyServices::addMultipleParties(rows).isSuccess);
    transaction.commit();
  }
  ASSERT_TRUE(open(kLaptop.size));
  quiet();
  const std::int64_t before = listedParties();
  // The import is held before its last batch until the list has been read: still saving, whatever
  // the machine's speed.
  auto gate = std::make_unique<StoringGate>("lastBatch");
  startImport();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(waitUntil([&] { return run() && run()->progress().stored >= 500; }, 120000)) << counts().toStdString();
  // Clicked as it stands beside the page (nothing here waits for the database).
  QWidget* entry = menuEntry(QStringLiteral("Party"));
  ASSERT_TRUE(entry);
  click(entry);
  const auto shownList = [&]() -> QAbstractItemView* {
    for (const char* name : {"partyTable", "partyCards"})
      if (auto* view = qobject_cast<QAbstractItemView*>(page() ? shownChild(page(), QLatin1String(name)) : nullptr))
        return view;
    return nullptr;
  };
  QAbstractItemView* view = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    view = shownList();
    return view && view->model()->rowCount() > 0;
  })) << "no list while the import saves";
  EXPECT_EQ(view->model()->rowCount(), before);
  QString why;
  EXPECT_TRUE(waitUntil([&] { return screenShowsWidget(view, &why); })) << why.toStdString();
  ASSERT_TRUE(run() && run()->progress().storing && !run()->progress().held)
      << "the import was not saving while the list showed";
  // The import ends, its parties stored: the list shows them too.
  gate.reset();
  ASSERT_TRUE(waitUntil([&] { return run() == nullptr; }, 180000));
  EXPECT_EQ(listedParties(), before + 60'000);
  ASSERT_TRUE(waitUntil([&] {
    view = shownList();
    return view && view->model()->rowCount() == before + 60'000;
  }, 30000)) << (view ? view->model()->rowCount() : -1);
  for (const NamedSize& size : kEverySizeClass) {
    SCOPED_TRACE(size.name);
    ASSERT_TRUE(input().resize(&window(), size.size));
    ASSERT_TRUE(waitUntil([&] {
      view = shownList();
      return view && view->model()->rowCount() == before + 60'000 && screenShowsWidget(view);
    })) << (view ? view->model()->rowCount() : -1);
  }
}

// A purchase with changes, then "Import Party" from the menu: the menu asks first ("Discard
// changes?"), as every other entry does, and "Discard" closes the purchase. A close during the
// import then asks the import's own question once, and nothing about a form (it asked "Discard
// changes?" about the purchase hidden under the import); answered "No", the import stores its
// file and no question comes after it.
TEST_F(ImportLeave, ACloseDuringAnImportAsksItsOwnQuestionOnce) {
  ASSERT_TRUE(open(kLaptop.size));
  quiet();
  const Book before = book();
  visit(root(), {QString::fromLatin1(app::partyLinks::addPurchaseInvoice), {}});
  quiet();
  QLineEdit* bill = nullptr;
  for (QLineEdit* e : page()->findChildren<QLineEdit*>())
    if (e->isVisible() && e->placeholderText() == QLatin1String("Vendor Bill No")) bill = e;
  ASSERT_TRUE(bill);
  typeInto(bill, QStringLiteral("VB-9"), 10);
  const auto discardQuestion = [&] { return shownChild(&window(), QStringLiteral("discardChangesDialog")); };
  ASSERT_TRUE(clickMenu(QStringLiteral("Import Party")));
  ASSERT_TRUE(waitUntil([&] { return discardQuestion() != nullptr; })) << "the menu did not ask; " << route().toStdString();
  QWidget* discard = shownChild(discardQuestion(), QStringLiteral("discardChanges"));
  ASSERT_TRUE(discard);
  clickSettled(discard);
  ASSERT_TRUE(waitUntil([&] { return route() == QLatin1String(app::routes::importPartyScreen); }, 20000))
      << route().toStdString();
  startImport({}, /*fromMenu=*/false);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(waitUntil([&] { return counts().startsWith(QStringLiteral("Rows read: ")); }));
  QWidget* dialog = closeByAltF4();
  ASSERT_TRUE(dialog) << "no question after Alt+F4";
  EXPECT_EQ(discardQuestion(), nullptr) << "a question about a form came with the import's";
  EXPECT_EQ(drawnTitle(dialog), kCloseImportQuestion);
  EXPECT_EQ(window().closeDialogs().size(), 1);
  ASSERT_TRUE(waitsForTheAnswer());
  clickSettled(shownButton(dialog, QStringLiteral("No")));
  ASSERT_TRUE(waitUntil([&] { return run() == nullptr; }, 120000));
  quiet();
  EXPECT_TRUE(window().isVisible());
  EXPECT_TRUE(window().closeDialogs().isEmpty()) << "the close was asked again";
  EXPECT_EQ(discardQuestion(), nullptr);
  EXPECT_EQ(book().parties, before.parties + kRows);
}

// The party list opened while an import still reads its file (before any of its parties is
// stored): it shows the book as it is, and once the import has stored the file it shows the new
// parties too without being opened again (it kept the rows of before until reopened).
TEST_F(ImportLeave, ThePartyListOpenedWhileTheFileIsReadShowsTheNewParties) {
  ASSERT_TRUE(open(kLaptop.size));
  quiet();
  const std::int64_t before = listedParties();
  // Held as it starts reading until the list has been read.
  auto gate = std::make_unique<StoringGate>("reading");
  startImport();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(waitUntil([&] { return gate->reached("reading"); }, 60000));
  QWidget* entry = menuEntry(QStringLiteral("Party"));
  ASSERT_TRUE(entry);
  click(entry);
  const auto shownList = [&]() -> QAbstractItemView* {
    for (const char* name : {"partyTable", "partyCards"})
      if (auto* view = qobject_cast<QAbstractItemView*>(page() ? shownChild(page(), QLatin1String(name)) : nullptr))
        return view;
    return nullptr;
  };
  QAbstractItemView* view = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    quiet();
    view = shownList();
    return view && view->model()->rowCount() == before;
  })) << "the list did not show the book as it is";
  ASSERT_TRUE(run() && !run()->progress().storing) << "the import was past its reading";
  gate.reset();
  ASSERT_TRUE(waitUntil([&] { return run() == nullptr; }, 180000));
  ASSERT_EQ(listedParties(), before + kRows);
  EXPECT_TRUE(waitUntil([&] {
    quiet();
    view = shownList();
    return view && view->model()->rowCount() == before + kRows;
  }, 30000)) << "the list shows " << (view ? view->model()->rowCount() : -1) << " of " << before + kRows;
}

// Logout from the menu during an import, while the file is read or while its parties are saved:
// its question says what becomes of the import. Esc goes back and the import goes on; "Log out"
// stops it, and only once it has ended with nothing stored does the logout go on (its backup made
// of the book as it was). The import's screens never come back; the message says nothing was
// stored. The login screen then crosses the size classes without any screen of the import.
class LogoutDuringImport : public ImportLeave, public ::testing::WithParamInterface<bool> {};

TEST_P(LogoutDuringImport, StopsTheImportAndStoresNothing) {
  const bool whileSaving = GetParam();
  ASSERT_TRUE(open(kLaptop.size));
  quiet();
  const Book before = book();
  const Book parties = book(true);
  startImport();
  ASSERT_FALSE(HasFatalFailure());
  if (whileSaving) {
    ASSERT_TRUE(waitUntil([&] { return run() && run()->progress().stored >= 1000; }, 120000)) << counts().toStdString();
  } else {
    ASSERT_TRUE(waitUntil([&] { return counts().startsWith(QStringLiteral("Rows read: ")); }));
    ASSERT_FALSE(counts().contains(QStringLiteral("Saving"))) << "the file was read before the logout could come";
  }
  watchRoutes_ = QObject::connect(&root().navigator(), &QStackedWidget::currentChanged, &window(),
                                  [this] { routes_ << root().navigator().currentRoute(); });
  const auto askToLogOut = [&] {
    // Clicked as it stands beside the page (the import keeps the book busy: nothing here waits
    // for the database).
    QWidget* entry = menuEntry(QStringLiteral("Logout"));
    ASSERT_TRUE(entry);
    click(entry);
    ASSERT_TRUE(waitUntil([&] { return logoutDialog() != nullptr; }));
    EXPECT_EQ(logoutQuestion(), kLogoutImportQuestion);
    QString why;
    auto* label = qobject_cast<QLabel*>(shownChild(logoutDialog(), QStringLiteral("logoutQuestion")));
    ASSERT_TRUE(label);
    EXPECT_TRUE(waitUntil([&] { return screenShowsWidget(label, &why); })) << why.toStdString();
  };
  askToLogOut();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(waitsForTheAnswer());
  expectBook(before);
  // Back, by keys: the import goes on.
  input().key(Qt::Key_Escape);
  input().sync();
  ASSERT_TRUE(waitUntil([&] { return logoutDialog() == nullptr; }));
  ASSERT_TRUE(waitUntil([&] { return !run() || run()->progress().stored >= 500; }, 120000));
  ASSERT_TRUE(run()) << "the import ended before the second question";
  EXPECT_FALSE(run()->progress().held);

  askToLogOut();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(waitsForTheAnswer());
  clickSettled(shownButton(logoutDialog(), QStringLiteral("Log out")));
  // The stand-in address takes no backup: the logout asks whether to go on without one. By then
  // the import has ended with nothing stored, and said so.
  ASSERT_TRUE(waitUntil([&] { return logoutQuestion().startsWith(QStringLiteral("The backup could not be uploaded")); },
                        60000))
      << logoutQuestion().toStdString();
  EXPECT_EQ(run(), nullptr);
  expectBook(before);
  EXPECT_EQ(barText(), "The import was stopped for the logout. No party was stored.");
  // Log out without the backup, once the new question is laid out and drawn.
  QAbstractButton* anyway = shownButton(logoutDialog(), QStringLiteral("Log out"));
  ASSERT_TRUE(anyway);
  clickSettled(anyway);
  ASSERT_TRUE(waitUntil([&] { return route() == QLatin1String(app::routes::login); }, 60000)) << route().toStdString();
  EXPECT_FALSE(routes_.contains(QLatin1String(app::routes::importPartyResultScreen))) << routes_.join(' ').toStdString();
  expectBook(parties, true);
  for (const NamedSize& size : kEverySizeClass) {
    SCOPED_TRACE(size.name);
    ASSERT_TRUE(input().resize(&window(), size.size));
    quiet();
    EXPECT_EQ(route(), QLatin1String(app::routes::login));
    EXPECT_EQ(window().findChildren<app::ImportPartyScreen*>().size(), 0);
    EXPECT_EQ(window().findChildren<app::ImportPartyResult*>().size(), 0);
  }
  expectBook(parties, true);
}

INSTANTIATE_TEST_SUITE_P(Phases, LogoutDuringImport, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "WhileThePartiesAreSaved" : "WhileTheFileIsRead";
                         });

}  // namespace
}  // namespace kv::test
