// A first day with the program by keys alone, through the real window system: the program's window
// on a private X server with a window manager, every key sent through the server (XTEST) and no
// mouse event at all. Sign-in against the stand-in server on 127.0.0.1, a PAN-only business,
// parties, items, documents, a backup, the logout and the restore after the next sign-in; the
// figures the screens show are read back and set against the book read with plain SQL.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QScrollArea>
#include <QScrollBar>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include "app/app_quiet.h"
#include "app/popup_reads.h"
#include "app/x_window.h"
#include "data/data_sync.h"
#include "editor/line_items_controller.h"
#include "data/party_services.h"
#include "db/database.h"
#include "login/login_bloc.h"
#include "platform/device.h"
#include "print/pdf_share.h"
#include "platform/key_value_store.h"
#include "platform/paths.h"
#include "shell/ardeno_app.h"
#include "shell/database_worker.h"
#include "shell/keyboard.h"
#include "shell/my_app.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "shell/session_key_store.h"
#include "shell/snack_bar.h"
#include "support/book_dump.h"
#include "support/stand_in.h"
#include "support/temp_database.h"
#include "support/trickling_relay.h"
#include "widgets/row_keys.h"

namespace kv::test {
namespace {

class FirstDay : public ::testing::Test {
 public:
  void SetUp() override {
    if (!xServerRunning) GTEST_SKIP() << "no X server (Xvfb and openbox: scripts/setup installs them)";
    input_ = XInput::instance();
    if (!input_) GTEST_SKIP() << "no XTEST on the display";
    appData_ = makeTempFolder("kv-firstday-");
    platform::setApplicationDataFolder(appData_);
    database_ = std::make_unique<TempDatabase>();
    platform::setKeyValueStore({});
    app::setSessionKeyStore(std::make_shared<app::SessionKeyStore>(app::SessionKeyStore::Mode::memoryOnly));
    previousDevice_ = platform::setDeviceIdentifierSource([] { return std::optional<std::string>("first-day"); });
    server_ = std::make_unique<StandIn>(std::string("123456"));
    qputenv("KV_SERVER_URL", QByteArray::fromStdString(server_->baseUrl()));
    qputenv("KV_REACHABILITY_HOST", "localhost");
    previousObserver_ = app::setSnackBarObserver([this](const QString& text, app::SnackBarTypes type, int) {
      if (type == app::SnackBarTypes::error) errors_ << text;
      if (type == app::SnackBarTypes::success) successes_ << text;
    });
  }

  void TearDown() override {
    if (!input_) return;
    app::setSnackBarObserver(previousObserver_);
    window_.reset();
    quiet();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    app::DatabaseWorker::instance().drain();
    server_.reset();
    database_.reset();
    app::setSessionKeyStore({});
    platform::setDeviceIdentifierSource(previousDevice_);
    qunsetenv("KV_SERVER_URL");
    qunsetenv("KV_REACHABILITY_HOST");
    platform::setApplicationDataFolder({});
    std::error_code ignored;
    std::filesystem::remove_all(appData_, ignored);
    app::AppService::instance().setDeviceScreenType(app::DeviceScreenType::unidentified);
  }

  // Waits until the program and the window manager are through with what they were sent.
  static void quiet() { settleQuiet(); }

  // The program's window as it starts on a machine without a user: the sign-in.
  bool start(QSize size) {
    registerProgramRoutes();
    app::AppService::instance().setDeviceScreenType(app::deviceScreenTypeFromSize(size));
    window_ = std::make_unique<app::MyApp>(nullptr);
    window_->resize(size);
    window_->show();
    if (!activate(window_.get())) return false;
    input_->sync();
    return waitFor([this] { return route() == QLatin1String(app::routes::login); });
  }

  QString route() { return window_->root().navigator().currentRoute(); }
  app::login::LoginBloc& loginBloc() { return window_->root().scope().read<app::login::LoginBloc>(); }

  // The error bar's text now (empty when none shows).
  QString shownError() {
    auto* host = window_->findChild<app::SnackBarHost*>(QString(), Qt::FindDirectChildrenOnly);
    return host && host->isVisible() && host->currentType() == app::SnackBarTypes::error ? host->currentText() : QString();
  }

  // The sign-in by keys: the number, Enter, then the code (its sixth digit sends it); until the
  // route `landing` shows.
  void signInByKeys(const char* landing) {
    ASSERT_TRUE(focusIs(QStringLiteral("mobileNumber"))) << focused().toStdString();
    type(QStringLiteral("9876543210"));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::otpScreen); })) << route().toStdString();
    quiet();
    type(QString::fromStdString(server_->lastOtp()));
    ASSERT_TRUE(waitFor([this, landing] { return route() == QLatin1String(landing); })) << route().toStdString();
    quiet();
  }

  // A PAN-only business by keys: the PAN chosen by the arrow inside the radio group, its lists
  // by Enter and Down; until the dashboard shows. With `gstin`, a business of that GSTIN (the
  // form's first choice) named `name` instead.
  void setUpBusinessByKeys(const QString& gstin = {}, const QString& name = QStringLiteral("Asha Traders")) {
    ASSERT_TRUE(focusIs(QStringLiteral("registrationNumber"))) << focused().toStdString();
    if (gstin.isEmpty()) {
      key(Qt::Key_Backtab);
      key(Qt::Key_Right);
      ASSERT_TRUE(focusIs(QStringLiteral("kindPAN"))) << focused().toStdString();
      key(Qt::Key_Tab);
      ASSERT_TRUE(focusIs(QStringLiteral("Enter PAN"))) << focused().toStdString();
      type(QStringLiteral("ABCDE1234F"));
    } else {
      type(gstin);
    }
    key(Qt::Key_Tab);
    type(name);
    key(Qt::Key_Tab);
    for (int list = 0; list < 2; ++list) {
      key(Qt::Key_Return);
      ASSERT_TRUE(QApplication::activePopupWidget()) << "list " << list << " did not open; " << focused().toStdString();
      key(Qt::Key_Down);
      key(Qt::Key_Return);
      ASSERT_FALSE(QApplication::activePopupWidget());
    }
    key(Qt::Key_Tab);
    ASSERT_TRUE(focusIs(QStringLiteral("submitButton"))) << focused().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::dashboard) && window_->root().sidePanelShown(); }))
        << route().toStdString();
    app::DatabaseWorker::instance().drain();
    quiet();
  }

  // F10 to the menu, then Down to the entry `title` (End for the last one); Right opens the
  // section `section` first and goes into it. False when the entry was not reached.
  bool menuTo(const QString& title, const QString& section = {}) {
    key(Qt::Key_F10);
    if (!focusIs(QStringLiteral("Dashboard"))) return false;
    if (!section.isEmpty()) {
      for (int i = 0; i < 40 && !focusIs(section); ++i) key(Qt::Key_Down);
      if (!focusIs(section)) return false;
      key(Qt::Key_Right);
    }
    // An entry of the section (one may bear the section's own name, "Expense").
    auto there = [&] {
      QWidget* f = QApplication::focusWidget();
      return focusIs(title) && (section.isEmpty() || (f && f->objectName() == QLatin1String("subEntry")));
    };
    for (int i = 0; i < 40 && !there(); ++i) key(Qt::Key_Down);
    return there();
  }

  // From the menu to a new party's form, by keys: its PAN, name and code typed; the focus is
  // left in the code.
  void startPartyByKeys(const QString& pan, const QString& name, const QString& code) {
    ASSERT_TRUE(menuTo(QStringLiteral("Party"))) << focused().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::partyScreen); })) << route().toStdString();
    quiet();
    ASSERT_TRUE(tabTo(QStringLiteral("floatingButton"), 6)) << focused().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::addPartyScreen); })) << route().toStdString();
    quiet();
    ASSERT_TRUE(focusIs(QStringLiteral("Enter PAN"))) << focused().toStdString();
    type(pan);
    ASSERT_TRUE(tabTo(QStringLiteral("Party Name"), 10)) << focused().toStdString();
    type(name);
    key(Qt::Key_Tab);
    type(code);
  }

  // From the menu to the screen `landing`: the entry `title` (inside `section` when given), Enter.
  void openByMenu(const QString& title, const QString& section, const char* landing) {
    ASSERT_TRUE(menuTo(title, section)) << focused().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this, landing] { return route() == QLatin1String(landing); })) << route().toStdString();
    quiet();
  }

  // The row an open list shows as its current one (empty when no list is open).
  static QString currentListRow() {
    QWidget* popup = QApplication::activePopupWidget();
    if (!popup) return {};
    auto* view = qobject_cast<QAbstractItemView*>(popup);
    if (!view) view = popup->findChild<QAbstractItemView*>();
    if (!view || !view->currentIndex().isValid()) return {};
    return view->currentIndex().data().toString();
  }

  // In the list open now, Down until the row `row` is the current one, then Enter takes it.
  void chooseInOpenList(const QString& row) {
    ASSERT_TRUE(QApplication::activePopupWidget()) << "no list open; focus on " << focused().toStdString();
    for (int i = 0; i < 30 && currentListRow() != row; ++i) key(Qt::Key_Down);
    ASSERT_EQ(currentListRow(), row);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([] { return QApplication::activePopupWidget() == nullptr; })) << focused().toStdString();
  }

  // An item by keys from the menu: its name, its first unit from the unit's list, its code, its
  // sale price and, when given, its GST rate from the rate's list; Enter saves it.
  struct NewItem {
    const char* name;
    const char* code;
    const char* price;
    const char* gstRate;  // a row of the GST rate's list, or nullptr
  };
  void addItemByKeys(const NewItem& item) {
    openByMenu(QStringLiteral("Inventory"), {}, app::routes::inventoryScreen);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(tabTo(QStringLiteral("floatingButton"), 4)) << focused().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::addInventoryScreenNew); })) << route().toStdString();
    quiet();
    ASSERT_TRUE(focusIs(QStringLiteral("Item Name *"))) << focused().toStdString();
    type(QString::fromLatin1(item.name));
    key(Qt::Key_Tab);  // the primary unit: its list by Enter, the first unit by Down and Enter
    key(Qt::Key_Return);
    ASSERT_TRUE(QApplication::activePopupWidget()) << focused().toStdString();
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    ASSERT_TRUE(focusIs(QStringLiteral("Item Code *"))) << focused().toStdString();
    type(QString::fromLatin1(item.code));
    ASSERT_TRUE(tabTo(QStringLiteral("Price"), 4)) << focused().toStdString();
    type(QString::fromLatin1(item.price));
    if (item.gstRate) {
      ASSERT_TRUE(tabTo(QStringLiteral("gstRate"), 12)) << focused().toStdString();
      key(Qt::Key_Return);
      chooseInOpenList(QString::fromLatin1(item.gstRate));
      if (HasFatalFailure()) return;
    }
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::inventoryScreen); }))
        << route().toStdString() << " " << shownError().toStdString();
    app::DatabaseWorker::instance().drain();
  }

  // A statement from the Reports section of the menu, its body reached by Tab and scrolled by
  // End, Home and PgDn to its end (one whole in its view is at its end already); the shown body
  // is left in `statement`.
  void statementToItsEndByKeys(const QString& entry, QScrollArea*& statement) {
    statement = nullptr;
    openByMenu(entry, QStringLiteral("Reports"), app::routes::reports);
    if (HasFatalFailure()) return;
    auto shownBody = [this]() -> QScrollArea* {
      for (auto* area : window_->root().navigator().currentWidget()->findChildren<QScrollArea*>(QStringLiteral("statement")))
        if (area->isVisible() && area->widget() && area->widget()->findChild<QWidget*>(QStringLiteral("sectionTotal"))) return area;
      return nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return shownBody() != nullptr; })) << "no statement shown";
    statement = shownBody();
    quiet();
    auto onStatement = [statement] {
      QWidget* f = QApplication::focusWidget();
      return f && (f == statement || statement->isAncestorOf(f));
    };
    for (int i = 0; i < 12 && !onStatement(); ++i) key(Qt::Key_Tab);
    ASSERT_TRUE(onStatement()) << focused().toStdString();
    QScrollBar* bar = statement->verticalScrollBar();
    if (bar->maximum() > 0) {
      key(Qt::Key_End);
      EXPECT_EQ(bar->value(), bar->maximum());
      key(Qt::Key_Home);
      EXPECT_EQ(bar->value(), 0);
      key(Qt::Key_PageDown, Qt::NoModifier, 40);
      EXPECT_EQ(bar->value(), bar->maximum());
    } else {
      key(Qt::Key_End);
    }
    // Its end in view: the last total's bottom within the statement's view.
    QList<QWidget*> totals = statement->widget()->findChildren<QWidget*>(QStringLiteral("sectionTotal"));
    ASSERT_FALSE(totals.isEmpty());
    QWidget* last = totals.last();
    if (QWidget* net = statement->widget()->findChild<QWidget*>(QStringLiteral("netResult"))) last = net;
    const QRect inView(last->mapTo(statement->viewport(), QPoint(0, 0)), last->size());
    EXPECT_LE(inView.bottom(), statement->viewport()->height()) << "the statement's end is not in view";
    EXPECT_GE(inView.top(), 0);
  }

  // A journal line by keys from its "Add More" button `side` ("addDebit" or "addCredit"): the
  // account's list by Enter, the account found by its typed name and taken by Enter, the focus
  // on to the description, Tab to the amount, Enter saves the line.
  void journalLineByKeys(const QString& side, const QString& account, const QString& amount) {
    ASSERT_TRUE(tabTo(side, 12)) << focused().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return shownChild(window_.get(), QStringLiteral("journalLineDialog")) != nullptr; }));
    ASSERT_TRUE(focusIs(QStringLiteral("lineAccount"))) << "the dialog does not start on its account: " << focused().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(QApplication::activePopupWidget()) << focused().toStdString();
    type(account);
    quiet();
    key(Qt::Key_Return);
    ASSERT_FALSE(QApplication::activePopupWidget()) << focused().toStdString();
    EXPECT_TRUE(focusIs(QStringLiteral("lineDescription"))) << "after the account: " << focused().toStdString();
    ASSERT_TRUE(tabTo(QStringLiteral("lineAmount"), 3)) << focused().toStdString();
    type(amount);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return shownChild(window_.get(), QStringLiteral("journalLineDialog")) == nullptr; }))
        << shownError().toStdString();
    // The dialog closed gives the focus back to the button that opened it.
    EXPECT_TRUE(focusIs(side)) << focused().toStdString();
  }

  // The balance a party's row shows in the party list, as a number (NaN when no row shows it).
  double shownPartyBalance(const QString& name) {
    QWidget* page = window_->root().navigator().currentWidget();
    for (auto* view : page->findChildren<QAbstractItemView*>()) {
      if (!view->isVisible() || !view->model()) continue;
      const QAbstractItemModel* m = view->model();
      int balance = -1;
      for (int c = 0; c < m->columnCount(); ++c)
        if (m->headerData(c, Qt::Horizontal).toString() == QLatin1String("Balance")) balance = c;
      if (balance < 0) continue;
      for (int r = 0; r < m->rowCount(); ++r)
        if (m->index(r, 0).data().toString() == name) return figureOf(m->index(r, balance).data().toString());
    }
    return std::nan("");
  }

  // The texts of the labels named `name` on the page shown now, in order.
  QStringList shownLabels(const QString& name) {
    QStringList out;
    for (auto* label : window_->root().navigator().currentWidget()->findChildren<QLabel*>(name))
      if (label->isVisible()) out << label->text();
    return out;
  }

  // A figure as a screen shows it, as a number ("-₹ 1,234.50" is -1234.5; NaN when none).
  static double figureOf(QString text) {
    const bool negative = text.trimmed().startsWith(QLatin1Char('-'));
    text.remove(QRegularExpression(QStringLiteral("[^0-9.]")));
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? (negative ? -value : value) : std::nan("");
  }

  // With KV_SHOTS_DIR set, a picture of the window as the screen shows it, for looking at.
  void shot(const char* name) {
    const QByteArray dir = qgetenv("KV_SHOTS_DIR");
    if (dir.isEmpty() || !window_) return;
    quiet();
    const QRect area(window_->mapToGlobal(QPoint(0, 0)), window_->size());
    input_->screenImage(area).save(QString::fromUtf8(dir) + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png"));
  }

  // Tab (or Shift+Tab) until the focus is on `name`, at most `times` keys.
  bool tabTo(const QString& name, int times = 12, bool back = false) {
    for (int i = 0; i < times && !focusIs(name); ++i) key(back ? Qt::Key_Backtab : Qt::Key_Tab);
    return focusIs(name);
  }

  // What a command prints.
  static std::string readOut(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
    return out;
  }

  // Every file under the stand-in's backups, by its path, with its bytes.
  std::map<std::string, std::string> cloudBackups() {
    std::map<std::string, std::string> out;
    const auto folder = server_->folder() / "backups";
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      out[entry.path().string()] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
  }

  template <typename F>
  bool waitFor(F&& condition, int ms = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
      if (clock.elapsed() > ms) return false;
      quiet();
    }
    return true;
  }

  // Keys, each through the X server, then until the program has handled them.
  void key(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier, int times = 1) {
    for (int i = 0; i < times; ++i) input_->key(qtKey, modifiers);
    input_->sync();
    quiet();
  }
  void type(const QString& text) {
    input_->type(text, 15);
    input_->sync();
    quiet();
  }

  // The widget with the keyboard focus, described for the messages.
  static QString focused() {
    QWidget* w = QApplication::focusWidget();
    if (!w) return QStringLiteral("(nothing)");
    QString text;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
    else if (auto* e = qobject_cast<QLineEdit*>(w)) text = e->placeholderText() + QStringLiteral(" = ") + e->text();
    if (text.isEmpty()) text = w->property("title").toString();
    if (text.isEmpty()) text = w->accessibleName();
    QString out = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty()) out += QLatin1Char('#') + w->objectName();
    QWidget* p = w->parentWidget();
    if (p) out += QStringLiteral(" in ") + QString::fromLatin1(p->metaObject()->className()) + QLatin1Char('#') + p->objectName();
    if (!text.isEmpty()) out += QStringLiteral(" \"%1\"").arg(text.left(40));
    return out;
  }

  // The focus is on the widget named `name` (by its object name, title, accessible name or button text),
  // or one inside it, or a field whose hint starts with it.
  static bool focusIs(const QString& name) {
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
      if (w->objectName() == name || w->property("title").toString() == name) return true;
      if (!name.isEmpty() && w->accessibleName() == name) return true;
      if (auto* b = qobject_cast<QAbstractButton*>(w); b && !name.isEmpty() && b->text() == name) return true;
      if (auto* e = qobject_cast<QLineEdit*>(w); e && !name.isEmpty() && e->placeholderText().startsWith(name)) return true;
    }
    return false;
  }

  // The text a visible table on the page shows in the row holding `name`, all its cells joined.
  QString shownRow(const QString& name) {
    QWidget* page = window_->root().navigator().currentWidget();
    for (auto* view : page->findChildren<QAbstractItemView*>()) {
      if (!view->isVisible() || !view->model()) continue;
      const QAbstractItemModel* m = view->model();
      for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c) cells << m->index(r, c).data().toString();
        if (cells.join(QLatin1Char(' ')).contains(name)) return cells.join(QStringLiteral(" | "));
      }
    }
    return {};
  }

  XInput* input_ = nullptr;
  std::filesystem::path appData_;
  std::unique_ptr<TempDatabase> database_;
  std::unique_ptr<StandIn> server_;
  std::unique_ptr<app::MyApp> window_;
  platform::DeviceIdentifierSource previousDevice_;
  app::SnackBarObserver previousObserver_;
  QStringList errors_;     // every error message given, shown or not
  QStringList successes_;  // and every success
};

// A new user's first day, every step by keys through the X server and no mouse event: sign-in, a
// PAN-only business, a customer with an opening balance (the error bar of the missing PIN code
// puts the focus on that field), a second customer, a vendor, three items (one with a GST rate),
// a sale invoice of three lines (a bill of supply: no GST, whatever the item's rate), a receipt
// against it, the vendor's expense without GST of an expense type made on the way, a payment of
// that bill, a journal, the trial balance, profit and loss and balance sheet each scrolled to its
// end in the smallest window, the invoice printed to a PDF that another program reads, a backup
// on this computer, the logout, the sign-in again and the restore of the cloud's backup (the
// restore screen opens on that choice). Along the way and at the end the book is read with plain
// SQL and set against what the screens show: the party list's balances, the sale listing and the
// three statements' totals, the same after the restore as before the backup.
TEST_F(FirstDay, AWholeFirstDayByKeysAlone) {
  const auto shareFolder = makeTempFolder("kv-firstday-share-");
  app::print::setShareFolder(QString::fromStdString(shareFolder.string()));
  auto previousOpener = app::print::setFolderOpener([](const QString&) {});
  struct Restore {
    app::print::FolderOpener opener;
    std::filesystem::path folder;
    ~Restore() {
      app::print::setFolderOpener(opener);
      app::print::setShareFolder({});
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
  } restore{previousOpener, shareFolder};
  db::RE_ZARIRAROdb book;
  auto scalar = [&book](const std::string& sql) { return book.queryScalar(sql); };

  ASSERT_TRUE(start(kLaptop.size)) << "no sign-in screen: " << route().toStdString();
  {
    SCOPED_TRACE("sign-in and the business");
    signInByKeys(app::routes::createBusinessScreen);
    if (HasFatalFailure()) return;
    setUpBusinessByKeys();
    if (HasFatalFailure()) return;
    const auto business = book.queryRows("SELECT business_name, pan, gstin FROM user_business");
    ASSERT_EQ(business.size(), 1u);
    EXPECT_EQ(business[0]["business_name"], "Asha Traders");
    EXPECT_EQ(business[0]["pan"], "ABCDE1234F");
    EXPECT_TRUE(business[0]["gstin"].is_null() || business[0]["gstin"] == "");
  }
  {
    SCOPED_TRACE("the first customer");
    startPartyByKeys(QStringLiteral("AAAPL1234C"), QStringLiteral("Ravi Stores"), QStringLiteral("C001"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(tabTo(QStringLiteral("Opening Balance"), 8)) << focused().toStdString();
    type(QStringLiteral("1500.50"));
    // Enter saves; the PIN code is missing: the error stays and the focus goes to its field.
    key(Qt::Key_Return);
    ASSERT_EQ(route(), QLatin1String(app::routes::addPartyScreen));
    EXPECT_EQ(shownError(), QStringLiteral("Please Enter PIN Code"));
    ASSERT_TRUE(focusIs(QStringLiteral("Enter PIN Code"))) << focused().toStdString();
    type(QStringLiteral("560001"));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::partyScreen); })) << route().toStdString();
    app::DatabaseWorker::instance().drain();
    quiet();
    const auto parties = book.queryRows(
        "SELECT party_code, pan, customer, vendor, opening_balance FROM party WHERE is_deleted = 0 AND name = 'Ravi Stores'");
    ASSERT_EQ(parties.size(), 1u);
    EXPECT_EQ(parties[0]["party_code"], "C001");
    EXPECT_EQ(parties[0]["pan"], "AAAPL1234C");
    EXPECT_EQ(parties[0]["customer"], 1);
    EXPECT_DOUBLE_EQ(parties[0]["opening_balance"].get<double>(), 1500.50);
    // What the party list shows: the customer with that balance.
    const QString row = shownRow(QStringLiteral("Ravi Stores"));
    EXPECT_TRUE(row.contains(QStringLiteral("1,500.50"))) << row.toStdString();
  }
  {
    SCOPED_TRACE("a vendor");
    startPartyByKeys(QStringLiteral("AAAPK5678D"), QStringLiteral("Kiran Supplies"), QStringLiteral("V001"));
    if (HasFatalFailure()) return;
    // A vendor, not a customer: the boxes by Space.
    ASSERT_TRUE(tabTo(QStringLiteral("Customer"), 12, /*back=*/true)) << focused().toStdString();
    key(Qt::Key_Space);
    ASSERT_TRUE(tabTo(QStringLiteral("Vendor"), 3)) << focused().toStdString();
    key(Qt::Key_Space);
    ASSERT_TRUE(tabTo(QStringLiteral("Enter PIN Code"), 20)) << focused().toStdString();
    type(QStringLiteral("560001"));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::partyScreen); }))
        << route().toStdString() << " " << shownError().toStdString();
    app::DatabaseWorker::instance().drain();
    const auto vendor = book.queryRows("SELECT customer, vendor, party_code FROM party WHERE is_deleted = 0 AND name = 'Kiran Supplies'");
    ASSERT_EQ(vendor.size(), 1u);
    EXPECT_EQ(vendor[0]["vendor"], 1);
    EXPECT_EQ(vendor[0]["customer"], 0);
    EXPECT_EQ(vendor[0]["party_code"], "V001");
  }
  {
    SCOPED_TRACE("a second customer");
    startPartyByKeys(QStringLiteral("AAAPM4321E"), QStringLiteral("Meena Mart"), QStringLiteral("C002"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(tabTo(QStringLiteral("Enter PIN Code"), 20)) << focused().toStdString();
    type(QStringLiteral("560002"));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::partyScreen); }))
        << route().toStdString() << " " << shownError().toStdString();
    app::DatabaseWorker::instance().drain();
    const auto customer = book.queryRows("SELECT customer, vendor, party_code FROM party WHERE is_deleted = 0 AND name = 'Meena Mart'");
    ASSERT_EQ(customer.size(), 1u);
    EXPECT_EQ(customer[0]["customer"], 1);
    EXPECT_EQ(customer[0]["party_code"], "C002");
  }
  {
    SCOPED_TRACE("three items");
    // The third with a GST rate: a business without GSTIN sells it all the same without GST.
    for (const NewItem& item : {NewItem{"Basmati Rice", "R001", "120", nullptr}, NewItem{"Toor Dal", "D001", "150", nullptr},
                                NewItem{"Sugar", "S001", "45", "GST 5%"}}) {
      SCOPED_TRACE(item.name);
      addItemByKeys(item);
      if (HasFatalFailure()) return;
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM inventory WHERE is_deleted = 0 AND code IN ('R001', 'D001', 'S001')"), 3);
  }
  {
    SCOPED_TRACE("a sale invoice of three lines");
    ASSERT_TRUE(menuTo(QStringLiteral("Invoice"), QStringLiteral("Sales"))) << focused().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::transactionListingScreen); })) << route().toStdString();
    quiet();
    ASSERT_TRUE(tabTo(QStringLiteral("addDocument"), 4)) << focused().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return route() == QLatin1String("AddSaleInvoiceScreen"); })) << route().toStdString();
    quiet();
    ASSERT_TRUE(tabTo(QStringLiteral("partyName"), 5)) << focused().toStdString();
    type(QStringLiteral("Ravi"));
    quiet();
    // The first customer the box answers is shown current; Enter takes it.
    EXPECT_EQ(kv::test::markedSuggestion(window_.get()), QStringLiteral("Ravi Stores (C001)"));
    key(Qt::Key_Return);
    quiet();
    // The customer chosen, the focus goes on to the next field beside it.
    EXPECT_TRUE(focusIs(QStringLiteral("Phone Number"))) << focused().toStdString();
    struct Line {
      const char* typed;
      const char* quantity;
    };
    const Line lines[] = {{"Basm", "2"}, {"Toor", "3"}, {"Suga", "4"}};
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(lines[i].typed);
      if (i > 0) {
        ASSERT_TRUE(tabTo(QStringLiteral("addNewLine"), 12)) << focused().toStdString();
        key(Qt::Key_Return);
        quiet();
      }
      // The line's item cell: the last one of the table.
      ASSERT_TRUE(tabTo(QStringLiteral("Item Name"), 30, /*back=*/i > 0)) << focused().toStdString();
      auto* cell = qobject_cast<QLineEdit*>(QApplication::focusWidget());
      ASSERT_TRUE(cell && cell->text().isEmpty()) << focused().toStdString();
      type(QString::fromLatin1(lines[i].typed));
      quiet();
      key(Qt::Key_Return);
      quiet();
      // The item chosen, the focus goes on to the line's quantity, its figure selected to be typed over.
      auto* quantity = qobject_cast<QLineEdit*>(QApplication::focusWidget());
      ASSERT_TRUE(quantity && quantity->property("kvLineColumn").toInt() == static_cast<int>(app::editor::RowItemType::Qty))
          << "after the item: " << focused().toStdString();
      EXPECT_EQ(quantity->selectedText(), quantity->text());
      type(QString::fromLatin1(lines[i].quantity));
      EXPECT_EQ(quantity->text().toDouble(), QString::fromLatin1(lines[i].quantity).toDouble());
    }
    key(Qt::Key_Return);
    // Goods sold beyond what is in stock are asked about first; Enter saves anyway.
    const auto question = [this] { return shownChild(window_.get(), QStringLiteral("stockBelowZeroDialog")); };
    ASSERT_TRUE(waitFor([&] { return route() == QLatin1String(app::routes::transactionListingScreen) || question(); }));
    if (question()) key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::transactionListingScreen); }))
        << route().toStdString() << " " << shownError().toStdString();
    app::DatabaseWorker::instance().drain();
    quiet();
    const auto sale = book.queryRows(
        "SELECT j.txn_number, j.txn_amount, j.balance_due, p.name FROM txn_common_journal j JOIN party p ON p.uuid = j.party_uuid "
        "WHERE j.module_type = 'INV' AND j.is_deleted = 0");
    ASSERT_EQ(sale.size(), 1u);
    EXPECT_DOUBLE_EQ(sale[0]["txn_amount"].get<double>(), 2 * 120.0 + 3 * 150.0 + 4 * 45.0);
    EXPECT_EQ(sale[0]["name"], "Ravi Stores");
    EXPECT_DOUBLE_EQ(scalar("SELECT TOTAL(gst_amount) FROM txn_common_line_items l JOIN txn_common_journal j ON j.txn_uuid = l.txn_uuid "
                            "WHERE j.module_type = 'INV'").get<double>(), 0.0);
    const QString row = shownRow(QStringLiteral("Ravi Stores"));
    EXPECT_TRUE(row.contains(QStringLiteral("870.00"))) << row.toStdString();
    // The list has the focus on the invoice saved, for the keys that come next: Enter opens it
    // again, Esc comes back to it.
    auto onSavedRow = [] {
      auto* view = qobject_cast<QAbstractItemView*>(QApplication::focusWidget());
      if (!view || !view->model()) return false;
      const int at = app::currentRow(view);
      QStringList cells;
      for (int c = 0; at >= 0 && c < view->model()->columnCount(); ++c) cells << view->model()->index(at, c).data().toString();
      return cells.join(QLatin1Char(' ')).contains(QStringLiteral("Ravi Stores"));
    };
    ASSERT_TRUE(waitFor(onSavedRow)) << focused().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return route() == QLatin1String("AddSaleInvoiceScreen"); })) << route().toStdString();
    quiet();
    bool shown = false;
    for (auto* e : window_->root().navigator().currentWidget()->findChildren<QLineEdit*>())
      shown |= e->isVisible() && e->text() == QLatin1String("Ravi Stores");
    EXPECT_TRUE(shown) << "the document opened is not the invoice of Ravi Stores";
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::transactionListingScreen); })) << route().toStdString();
    EXPECT_TRUE(waitFor(onSavedRow)) << focused().toStdString();
  }
  {
    SCOPED_TRACE("a receipt against the invoice");
    ASSERT_TRUE(menuTo(QStringLiteral("Receipt"), QStringLiteral("Cash & Bank"))) << focused().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::paymentAndReceipt); })) << route().toStdString();
    quiet();
    ASSERT_TRUE(tabTo(QStringLiteral("addButton"), 4)) << focused().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::receiptForm); })) << route().toStdString();
    quiet();
    // The account, the kind (its first, against the bills) and the customer, each by its list.
    key(Qt::Key_Return);
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    key(Qt::Key_Return);
    key(Qt::Key_Return);
    quiet();
    key(Qt::Key_Return);
    ASSERT_TRUE(QApplication::activePopupWidget()) << focused().toStdString();
    type(QStringLiteral("Ravi"));
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    quiet();
    ASSERT_TRUE(focusIs(QStringLiteral("amountField"))) << "after the customer: " << focused().toStdString();
    type(QStringLiteral("870"));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::paymentAndReceipt); }))
        << route().toStdString() << " " << shownError().toStdString();
    app::DatabaseWorker::instance().drain();
    // The receipts' cards take the focus with the receipt saved as the current one (not the "+"
    // the form was opened from).
    const auto onSavedCard = [] {
      auto* view = qobject_cast<QAbstractItemView*>(QApplication::focusWidget());
      if (!view || !view->model()) return false;
      const int at = app::currentRow(view);
      return at >= 0 && view->model()->index(at, 0).data().toString().contains(QStringLiteral("870.00"));
    };
    EXPECT_TRUE(waitFor(onSavedCard)) << focused().toStdString();
    EXPECT_DOUBLE_EQ(scalar("SELECT txn_amount FROM txn_common_journal WHERE module_type = 'RCP' AND is_deleted = 0").get<double>(), 870.0);
    EXPECT_DOUBLE_EQ(scalar("SELECT balance_due FROM txn_common_journal WHERE module_type = 'INV' AND is_deleted = 0").get<double>(), 0.0);
  }
  {
    SCOPED_TRACE("an expense of the vendor, without GST, of a new expense type");
    openByMenu(QStringLiteral("Expense"), QStringLiteral("Expense"), app::routes::transactionListingScreen);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(tabTo(QStringLiteral("addDocument"), 4)) << focused().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return route() == QLatin1String("AddExpenseScreen"); })) << route().toStdString();
    quiet();
    // "Without GST" by the arrow inside the radio group just before the vendor's name; the page
    // drawn again for it keeps the focus on the choice, and Tab goes on to the name.
    ASSERT_TRUE(tabTo(QStringLiteral("With GST"), 4, /*back=*/true)) << focused().toStdString();
    key(Qt::Key_Right);
    ASSERT_TRUE(waitFor([] { return focusIs(QStringLiteral("Without GST")); })) << focused().toStdString();
    quiet();
    auto* withoutGst = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    ASSERT_TRUE(withoutGst && withoutGst->isChecked()) << focused().toStdString();
    key(Qt::Key_Tab);
    ASSERT_TRUE(focusIs(QStringLiteral("partyName"))) << focused().toStdString();
    type(QStringLiteral("Kiran"));
    quiet();
    key(Qt::Key_Return);
    quiet();
    EXPECT_FALSE(focusIs(QStringLiteral("partyName"))) << "the vendor chosen, the focus stayed: " << focused().toStdString();
    ASSERT_TRUE(tabTo(QStringLiteral("addItems"), 12)) << focused().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::commonAddItem); })) << route().toStdString();
    quiet();
    // The type's list is empty in a new book: "+Add Expense Type" from it, the account found by
    // its name; saved, the type is chosen and the focus goes on to the price.
    ASSERT_TRUE(focusIs(QStringLiteral("expenseType"))) << focused().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return shownChild(window_.get(), QStringLiteral("expenseTypeList")) != nullptr; }));
    ASSERT_TRUE(tabTo(QStringLiteral("+Add Expense Type"), 4)) << focused().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return shownChild(window_.get(), QStringLiteral("addExpenseType")) != nullptr; }));
    ASSERT_TRUE(focusIs(QStringLiteral("Enter Expense Name"))) << focused().toStdString();
    type(QStringLiteral("Shop Rent"));
    key(Qt::Key_Tab);  // the parent, "Primary"
    key(Qt::Key_Tab);  // the account
    key(Qt::Key_Return);
    ASSERT_TRUE(QApplication::activePopupWidget()) << focused().toStdString();
    type(QStringLiteral("General"));
    quiet();
    key(Qt::Key_Return);
    ASSERT_TRUE(focusIs(QStringLiteral("Save"))) << "after the account: " << focused().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return shownChild(window_.get(), QStringLiteral("addExpenseType")) == nullptr; }));
    ASSERT_TRUE(waitFor([] { return focusIs(QStringLiteral("Price *")); }))
        << "the type made, the focus is not on the price: " << focused().toStdString();
    type(QStringLiteral("300"));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return route() == QLatin1String("AddExpenseScreen"); }))
        << route().toStdString() << " " << shownError().toStdString();
    quiet();
    ASSERT_TRUE(tabTo(QStringLiteral("saveButton"), 12)) << focused().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::transactionListingScreen); }))
        << route().toStdString() << " " << shownError().toStdString();
    app::DatabaseWorker::instance().drain();
    const auto expense = book.queryRows(
        "SELECT j.txn_amount, j.balance_due, p.name, e.is_gst_expense FROM txn_common_journal j JOIN party p ON p.uuid = j.party_uuid "
        "LEFT JOIN txn_expense e ON e.txn_uuid = j.txn_uuid WHERE j.module_type = 'EXP' AND j.is_deleted = 0");
    ASSERT_EQ(expense.size(), 1u);
    EXPECT_DOUBLE_EQ(expense[0]["txn_amount"].get<double>(), 300.0);
    EXPECT_EQ(expense[0]["name"], "Kiran Supplies");
    EXPECT_EQ(expense[0]["is_gst_expense"], 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM txn_common_line_items l JOIN txn_expense_types t ON t.uuid = l.expense_type_uuid "
                     "WHERE t.expense = 'Shop Rent'"), 1);
  }
  {
    SCOPED_TRACE("a payment of the vendor's bill");
    openByMenu(QStringLiteral("Payment"), QStringLiteral("Cash & Bank"), app::routes::paymentAndReceipt);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(tabTo(QStringLiteral("addButton"), 4)) << focused().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::paymentAgainstBill); })) << route().toStdString();
    quiet();
    // The account, the kind (its first, against the bills) and the vendor, each by its list.
    ASSERT_TRUE(focusIs(QStringLiteral("accountPicker"))) << focused().toStdString();
    key(Qt::Key_Return);
    chooseInOpenList(QStringLiteral("Cash in Hand"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(focusIs(QStringLiteral("kindPicker"))) << focused().toStdString();
    key(Qt::Key_Return);
    chooseInOpenList(QStringLiteral("Against Bills"));
    if (HasFatalFailure()) return;
    quiet();
    ASSERT_TRUE(focusIs(QStringLiteral("partyPicker"))) << focused().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(QApplication::activePopupWidget()) << focused().toStdString();
    type(QStringLiteral("Kiran"));
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    quiet();
    ASSERT_TRUE(focusIs(QStringLiteral("amountField"))) << "after the vendor: " << focused().toStdString();
    type(QStringLiteral("300"));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::paymentAndReceipt); }))
        << route().toStdString() << " " << shownError().toStdString();
    app::DatabaseWorker::instance().drain();
    EXPECT_DOUBLE_EQ(scalar("SELECT txn_amount FROM txn_common_journal WHERE module_type = 'PMT' AND is_deleted = 0").get<double>(), 300.0);
    EXPECT_DOUBLE_EQ(scalar("SELECT balance_due FROM txn_common_journal WHERE module_type = 'EXP' AND is_deleted = 0").get<double>(), 0.0);
  }
  {
    SCOPED_TRACE("a journal");
    openByMenu(QStringLiteral("Journal"), {}, app::routes::journal);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(tabTo(QStringLiteral("floatingButton"), 4)) << focused().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::journalForm); })) << route().toStdString();
    quiet();
    ASSERT_TRUE(tabTo(QStringLiteral("Narration"), 4)) << focused().toStdString();
    type(QStringLiteral("Shop repairs paid in cash"));
    journalLineByKeys(QStringLiteral("addDebit"), QStringLiteral("General"), QStringLiteral("200"));
    if (HasFatalFailure()) return;
    journalLineByKeys(QStringLiteral("addCredit"), QStringLiteral("Cash"), QStringLiteral("200"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(tabTo(QStringLiteral("journalSave"), 4)) << focused().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::journal); }))
        << route().toStdString() << " " << shownError().toStdString();
    app::DatabaseWorker::instance().drain();
    const auto lines = book.queryRows(
        "SELECT a.name, p.debit_amount, p.credit_amount FROM txn_account_postings p JOIN txn_common_journal j ON j.txn_uuid = p.txn_uuid "
        "JOIN chart_of_accounts a ON a.uuid = p.account_uuid WHERE j.module_type = 'MJL' AND j.is_deleted = 0 ORDER BY p.debit_amount DESC");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["name"], "General Expenses");
    EXPECT_DOUBLE_EQ(lines[0]["debit_amount"].get<double>(), 200.0);
    EXPECT_EQ(lines[1]["name"], "Cash in Hand");
    EXPECT_DOUBLE_EQ(lines[1]["credit_amount"].get<double>(), 200.0);
  }
  // The day's figures as plain SQL has them: each kind of ledger's balances added up, openings
  // included, in the kind's natural sign; and what the openings leave unbalanced.
  struct Figures {
    double assets, expenses, liabilities, revenue, openingDifference;
  };
  auto plainFigures = [](db::RE_ZARIRAROdb& db) {
    auto sum = [&db](const char* codes, int sign) {
      return db.queryScalar(std::string("SELECT TOTAL(COALESCE(a.opening_balance, 0) + ") + std::to_string(sign) +
                            " * (SELECT TOTAL(p.debit_amount - p.credit_amount) FROM txn_account_postings p JOIN txn_common_journal j "
                            "ON j.txn_uuid = p.txn_uuid AND j.is_deleted = 0 WHERE p.account_uuid = a.uuid)) FROM chart_of_accounts a "
                            "JOIN chart_of_accounts_types t ON t.uuid = a.account_type_uuid WHERE a.is_deleted = 0 AND t.master_code IN (" +
                            codes + ")")
          .get<double>();
    };
    const double openings = db.queryScalar(
        "SELECT TOTAL(CASE WHEN t.master_code IN ('ASST', 'EXPNS') THEN 1 ELSE -1 END * COALESCE(a.opening_balance, 0)) "
        "FROM chart_of_accounts a JOIN chart_of_accounts_types t ON t.uuid = a.account_type_uuid WHERE a.is_deleted = 0").get<double>();
    return Figures{sum("'ASST'", 1), sum("'EXPNS'", 1), sum("'LBTS'", -1), sum("'REV'", -1), openings};
  };
  // What the three statements show of them: the trial balance's grand totals, the profit and
  // loss account's net profit, the balance sheet's section totals.
  struct Shown {
    QString debit, credit, netProfit;
    QStringList sheetTotals;
  };
  auto statementsByKeys = [&](Shown& shown) {
    // In the smallest window, where each statement is longer than its view; the window is put
    // back to its size after.
    const QSize size = window_->size();
    window_->resize(kMinimum.size);
    ASSERT_TRUE(waitFor([this] { return window_->size() == kMinimum.size; })) << "the window did not take the least size";
    quiet();
    struct Back {
      app::MyApp* window;
      QSize size;
      ~Back() { window->resize(size); }
    } back{window_.get(), size};
    for (const char* entry : {"Trial Balance", "Profit & Loss", "Balance Sheet"}) {
      SCOPED_TRACE(entry);
      QScrollArea* statement = nullptr;
      statementToItsEndByKeys(QString::fromLatin1(entry), statement);
      if (HasFatalFailure()) return;
      if (QLatin1String(entry) == QLatin1String("Trial Balance")) {
        shown.debit = shownLabels(QStringLiteral("grandTotalDebit")).value(0);
        shown.credit = shownLabels(QStringLiteral("grandTotalCredit")).value(0);
      } else if (QLatin1String(entry) == QLatin1String("Profit & Loss")) {
        for (QWidget* row : window_->root().navigator().currentWidget()->findChildren<QWidget*>(QStringLiteral("netResultRow")))
          for (QLabel* label : row->findChildren<QLabel*>())
            if (label->text() != QLatin1String("Net Profit")) shown.netProfit = label->text();
      } else {
        shown.sheetTotals = shownLabels(QStringLiteral("sectionTotalAmount"));
      }
    }
  };
  // The figures shown set against plain SQL of the book and against the day's own sums: sales
  // 870.00 received, the expense 300.00 paid, the journal's 200.00 from the cash; Ravi Stores'
  // opening 1,500.50 is the openings' difference.
  auto checkStatements = [&](const Shown& shown, db::RE_ZARIRAROdb& db) {
    const Figures f = plainFigures(db);
    const double debit = f.assets + f.expenses + std::max(0.0, -f.openingDifference);
    const double credit = f.liabilities + f.revenue + std::max(0.0, f.openingDifference);
    EXPECT_NEAR(figureOf(shown.debit), debit, 0.005) << shown.debit.toStdString();
    EXPECT_NEAR(figureOf(shown.credit), credit, 0.005) << shown.credit.toStdString();
    EXPECT_NEAR(figureOf(shown.debit), 2370.50, 0.005) << shown.debit.toStdString();
    EXPECT_NEAR(figureOf(shown.credit), 2370.50, 0.005) << shown.credit.toStdString();
    EXPECT_NEAR(figureOf(shown.netProfit), f.revenue - f.expenses, 0.005) << shown.netProfit.toStdString();
    EXPECT_NEAR(figureOf(shown.netProfit), 370.0, 0.005) << shown.netProfit.toStdString();
    ASSERT_FALSE(shown.sheetTotals.isEmpty());
    EXPECT_NEAR(figureOf(shown.sheetTotals.value(0)), f.assets, 0.005) << shown.sheetTotals.join(QLatin1Char(' ')).toStdString();
    EXPECT_NEAR(figureOf(shown.sheetTotals.value(0)), 1870.50, 0.005) << shown.sheetTotals.join(QLatin1Char(' ')).toStdString();
  };
  Shown before;
  {
    SCOPED_TRACE("the three statements, each scrolled to its end");
    statementsByKeys(before);
    if (HasFatalFailure()) return;
    checkStatements(before, book);
  }
  {
    SCOPED_TRACE("the invoice printed");
    ASSERT_TRUE(menuTo(QStringLiteral("Invoice"), QStringLiteral("Sales"))) << focused().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::transactionListingScreen); })) << route().toStdString();
    quiet();
    // The list, its row's menu by Shift+F10, "Print" its first entry.
    for (int i = 0; i < 8 && !qobject_cast<QAbstractItemView*>(QApplication::focusWidget()); ++i) key(Qt::Key_Tab);
    ASSERT_TRUE(qobject_cast<QAbstractItemView*>(QApplication::focusWidget())) << focused().toStdString();
    key(Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(QApplication::activePopupWidget()) << focused().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return route() == QLatin1String("InvoiceScreen"); })) << route().toStdString();
    ASSERT_TRUE(waitFor([this] { return shownChild(window_.get(), QStringLiteral("pdfPages")) != nullptr; }))
        << focused().toStdString();
    quiet();
    ASSERT_TRUE(tabTo(QStringLiteral("Share"), 8)) << focused().toStdString();
    key(Qt::Key_Return);
    std::vector<std::filesystem::path> pdfs;
    const auto sharedPdfs = [&] {
      pdfs.clear();
      for (const auto& entry : std::filesystem::directory_iterator(shareFolder))
        if (entry.path().extension() == ".pdf") pdfs.push_back(entry.path());
      return !pdfs.empty();
    };
    ASSERT_TRUE(waitFor(sharedPdfs)) << "no PDF shared";
    quiet();
    sharedPdfs();
    ASSERT_EQ(pdfs.size(), 1u);
    const std::string text = readOut("pdftotext -layout '" + pdfs[0].string() + "' -");
    EXPECT_NE(text.find("Ravi Stores"), std::string::npos) << text;
    EXPECT_NE(text.find("Basmati Rice"), std::string::npos) << text;
    EXPECT_NE(text.find("Toor Dal"), std::string::npos) << text;
    EXPECT_NE(text.find("Sugar"), std::string::npos) << text;
    EXPECT_NE(text.find("870.00"), std::string::npos) << text;
    EXPECT_NE(text.find("Bill of Supply"), std::string::npos) << text;
    // Esc leaves the preview, as it leaves any page opened over another.
    key(Qt::Key_Escape);
    EXPECT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::transactionListingScreen); }))
        << route().toStdString() << " " << focused().toStdString();
  }
  {
    SCOPED_TRACE("a backup on this computer");
    ASSERT_TRUE(menuTo(QStringLiteral("Backup & Restore"), QStringLiteral("Utilities"))) << focused().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::backupRestore); })) << route().toStdString();
    quiet();
    ASSERT_TRUE(tabTo(QStringLiteral("Backup data in your device"), 6)) << focused().toStdString();
    errors_.clear();
    const int before = static_cast<int>(successes_.size());
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this, before] { return successes_.size() > before || !errors_.isEmpty(); }));
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('|')).toStdString();
    app::DatabaseWorker::instance().drain();
    quiet();
    // The backup is offered among the books to bring back.
    bool offered = false;
    for (QWidget* row : window_->root().navigator().currentWidget()->findChildren<QWidget*>(QStringLiteral("backupEntry")))
      offered |= row->isVisible() && row->accessibleName() != QLatin1String("Cloud Back up found");
    EXPECT_TRUE(offered) << successes_.join(QLatin1Char('|')).toStdString();
    // The rows drawn again, the focus is back on the row that made the backup.
    EXPECT_TRUE(waitFor([] { return focusIs(QStringLiteral("Backup data in your device")); })) << focused().toStdString();
    // The cloud's row above it, by Up; its backup ends with the focus on it again, and Down goes
    // on from there within the page.
    key(Qt::Key_Up);
    ASSERT_TRUE(focusIs(QStringLiteral("Backup data to our cloud"))) << focused().toStdString();
    const auto cloudBefore = cloudBackups();
    const int saidBefore = static_cast<int>(successes_.size());
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this, saidBefore] { return successes_.size() > saidBefore || !errors_.isEmpty(); }));
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('|')).toStdString();
    app::DatabaseWorker::instance().drain();
    EXPECT_TRUE(cloudBackups() != cloudBefore) << "no backup reached the cloud";
    EXPECT_TRUE(waitFor([] { return focusIs(QStringLiteral("Backup data to our cloud")); })) << focused().toStdString();
    key(Qt::Key_Down);
    EXPECT_TRUE(focusIs(QStringLiteral("Backup data in your device"))) << focused().toStdString();
  }
  {
    SCOPED_TRACE("the logout");
    ASSERT_TRUE(menuTo(QStringLiteral("Logout"))) << focused().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([] { return focusIs(QStringLiteral("logOutDialog")); })) << focused().toStdString();
    // "Back" reads as a button one can press, with the focus and without: its text is drawn dark
    // (it was the light grey of a disabled one, and light grey on the pale blue with the focus).
    QWidget* back = shownChild(window_.get(), QStringLiteral("logoutBack"));
    ASSERT_NE(back, nullptr);
    for (const bool focusedBack : {true, false}) {
      SCOPED_TRACE(focusedBack ? "Back with the focus" : "Back without it");
      if (!focusedBack) key(Qt::Key_Tab);
      ASSERT_EQ(back->hasFocus(), focusedBack) << focused().toStdString();
      input_->sync();
      quiet();
      // Inside the outline and the focus frame: the text alone.
      const QRect inner = QRect(back->mapToGlobal(QPoint(0, 0)), back->size()).adjusted(14, 11, -14, -11);
      const QImage seen = input_->screenImage(inner);
      int dark = 0;
      for (int y = 0; y < seen.height(); ++y)
        for (int x = 0; x < seen.width(); ++x) dark += qGray(seen.pixel(x, y)) < 100 ? 1 : 0;
      EXPECT_GE(dark, 30) << "the text of Back is drawn too light to read";
    }
    // Answered by Esc, the question gives the focus back to "Logout"; F6 goes to the page, and F6
    // again comes back to the menu on the page's own entry, not on "Logout" (whose Enter would
    // ask again).
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitFor([] { return focusIs(QStringLiteral("Logout")); })) << focused().toStdString();
    key(Qt::Key_F6);
    QWidget* page = window_->root().navigator().currentWidget();
    ASSERT_TRUE(waitFor([page] { return QApplication::focusWidget() && page->isAncestorOf(QApplication::focusWidget()); }))
        << focused().toStdString();
    key(Qt::Key_F6);
    EXPECT_TRUE(waitFor([] { return focusIs(QStringLiteral("Backup & Restore")); })) << focused().toStdString();
    ASSERT_TRUE(menuTo(QStringLiteral("Logout"))) << focused().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([] { return focusIs(QStringLiteral("logOutDialog")); })) << focused().toStdString();
    ASSERT_TRUE(tabTo(QStringLiteral("logoutConfirm"), 4)) << focused().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::login); })) << route().toStdString();
    EXPECT_FALSE(window_->root().sidePanelShown());
  }
  {
    SCOPED_TRACE("sign-in again and the restore");
    quiet();
    signInByKeys(app::routes::backupRestore);
    if (HasFatalFailure()) return;
    // The restore opens on its first choice (not on its back arrow, where Enter leaves for the
    // sign-in): the cloud's backup the logout made.
    ASSERT_TRUE(waitFor([] { return focusIs(QStringLiteral("backupEntry")); })) << focused().toStdString();
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), QStringLiteral("Cloud Back up found"));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return shownChild(window_.get(), QStringLiteral("questionDialog")) != nullptr; }))
        << focused().toStdString();
    ASSERT_TRUE(tabTo(QStringLiteral("Restore"), 4)) << focused().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::dashboard) && window_->root().sidePanelShown(); }))
        << route().toStdString() << " " << shownError().toStdString();
    app::DatabaseWorker::instance().drain();
    quiet();
  }
  {
    SCOPED_TRACE("the figures on screen after the restore");
    db::RE_ZARIRAROdb restored;
    EXPECT_EQ(restored.queryScalar("SELECT count(*) FROM party WHERE is_deleted = 0"), 3);
    EXPECT_EQ(restored.queryScalar("SELECT count(*) FROM txn_common_journal WHERE is_deleted = 0"), 5);
    // The party list: each party's balance as plain SQL has its ledger (Ravi Stores' opening
    // again, the invoice received; the vendor's bill paid; nothing for Meena Mart).
    openByMenu(QStringLiteral("Party"), {}, app::routes::partyScreen);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitFor([this] { return !std::isnan(shownPartyBalance(QStringLiteral("Kiran Supplies"))); }));
    for (const auto& [name, expected] : {std::pair{"Ravi Stores", 1500.50}, std::pair{"Meena Mart", 0.0}, std::pair{"Kiran Supplies", 0.0}}) {
      SCOPED_TRACE(name);
      const double plain = restored.queryScalar(
          "SELECT COALESCE(a.opening_balance, 0) + CASE WHEN t.master_code IN ('ASST', 'EXPNS') THEN 1 ELSE -1 END * (SELECT "
          "TOTAL(p.debit_amount - p.credit_amount) FROM txn_account_postings p JOIN txn_common_journal j ON j.txn_uuid = p.txn_uuid "
          "AND j.is_deleted = 0 WHERE p.account_uuid = a.uuid) FROM party y JOIN chart_of_accounts a ON a.uuid = y.ledger_uuid "
          "JOIN chart_of_accounts_types t ON t.uuid = a.account_type_uuid WHERE y.is_deleted = 0 AND y.name = ?", {Json(name)})
                                 .get<double>();
      EXPECT_NEAR(plain, expected, 0.005);
      EXPECT_NEAR(shownPartyBalance(QString::fromLatin1(name)), plain, 0.005);
    }
    // The sale listing: the invoice of 870.00.
    openByMenu(QStringLiteral("Invoice"), QStringLiteral("Sales"), app::routes::transactionListingScreen);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitFor([this] { return !shownRow(QStringLiteral("Ravi Stores")).isEmpty(); }));
    EXPECT_TRUE(shownRow(QStringLiteral("Ravi Stores")).contains(QStringLiteral("870.00")))
        << shownRow(QStringLiteral("Ravi Stores")).toStdString();
    // The statements again, by keys, as they were before the backup.
    Shown after;
    statementsByKeys(after);
    if (HasFatalFailure()) return;
    checkStatements(after, restored);
    EXPECT_EQ(after.debit, before.debit);
    EXPECT_EQ(after.netProfit, before.netProfit);
    EXPECT_EQ(after.sheetTotals, before.sheetTotals);
  }
}

// Another computer backed up the book since this one last did: the logout asks which book to keep.
// Esc answers it as "Back" does: the question closes, the user stays signed in with the menu, and
// neither the book here nor the cloud's backup changes. The next logout asks again; kept the
// cloud's, the sign-in after it asks before replacing this computer's book, and Esc there closes
// that question too with both books as they were, the focus back on the row that asked.
// A business registered with a GSTIN of code 97 (supplies to offshore areas and the like), set up
// by keys through the sign-in and the business form against the stand-in server, is in "Other
// Territory": its address state, and the state its GSTIN names, read back in plain SQL.
TEST_F(FirstDay, AGstinOfCode97SetsUpABusinessInOtherTerritory) {
  ASSERT_TRUE(start(kLaptop.size)) << "no sign-in screen: " << route().toStdString();
  signInByKeys(app::routes::createBusinessScreen);
  if (HasFatalFailure()) return;
  setUpBusinessByKeys(QStringLiteral("97AAECM5678N1ZI"), QStringLiteral("Offshore Supplies"));
  if (HasFatalFailure()) return;
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join(QStringLiteral(" | ")).toStdString();
  db::RE_ZARIRAROdb book;
  const auto business = book.queryRows(
      "SELECT b.business_name, b.gstin, COALESCE(a.state, '') AS state, COALESCE(s.name, '') AS registered,"
      " COALESCE(s.gstin_prefix, '') AS code FROM user_business AS b"
      " LEFT JOIN address_details AS a ON a.uuid = b.address_uuid"
      " LEFT JOIN m_states AS s ON s.gstin_prefix = substr(b.gstin, 1, 2)");
  ASSERT_EQ(business.size(), 1u);
  EXPECT_EQ(business[0]["business_name"], "Offshore Supplies");
  EXPECT_EQ(business[0]["gstin"], "97AAECM5678N1ZI");
  EXPECT_EQ(business[0]["state"], "Other Territory");
  EXPECT_EQ(business[0]["registered"], "Other Territory");
  EXPECT_EQ(business[0]["code"], "97");
}

TEST_F(FirstDay, EscClosesTheKeepWhichBookQuestionsAndChangesNoBook) {
  ASSERT_TRUE(start(kLaptop.size)) << "no sign-in screen: " << route().toStdString();
  signInByKeys(app::routes::createBusinessScreen);
  setUpBusinessByKeys();
  if (HasFatalFailure()) return;
  // A customer made here since the set-up.
  const Json customer = {{"name", "Meera Stores"}, {"party_code", "C-MEE"}, {"primary_type", "Customer"},
                         {"customer", true}, {"vendor", false}, {"employee", false}, {"agent", false}, {"gst_type", "NA"},
                         {"opening_balance", 0.0}, {"invoice_type", "NA"},
                         {"address_detail", {{"address1", "4 Station Road"}, {"city", "Pune"}, {"state", "Maharashtra"},
                                             {"country", "India"}, {"pincode", 411001}}}};
  ASSERT_TRUE(data::PartyServices::addParty(customer).isSuccess);
  auto store = platform::keyValueStore();
  const auto base = data::cloudBackupBase(*store);
  ASSERT_TRUE(base.has_value()) << "the set-up left no cloud backup";
  // The book here descends from an earlier backup than the cloud's latest one.
  data::storeCloudBackupBase(*store, {"an-earlier-backup", base->changedAt});
  const auto cloudBefore = cloudBackups();
  ASSERT_FALSE(cloudBefore.empty());
  app::DatabaseWorker::instance().drain();
  const std::string bookBefore = dumpOfBook();

  auto askToLogOut = [this] {
    ASSERT_TRUE(menuTo(QStringLiteral("Logout"))) << focused().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([] { return focusIs(QStringLiteral("logOutDialog")); })) << focused().toStdString();
    ASSERT_TRUE(tabTo(QStringLiteral("logoutConfirm"), 4)) << focused().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return loginBloc().is<app::login::LogoutBackupConflictState>(); }));
    quiet();
  };
  {
    SCOPED_TRACE("the logout's question, Esc");
    askToLogOut();
    if (HasFatalFailure()) return;
    ASSERT_NE(shownChild(window_.get(), QStringLiteral("logoutKeepLocal")), nullptr);
    EXPECT_TRUE(focusIs(QStringLiteral("logOutDialog"))) << "the question does not hold the focus: " << focused().toStdString();
    key(Qt::Key_Escape);
    EXPECT_TRUE(waitFor([this] { return shownChild(window_.get(), QStringLiteral("logOutDialog")) == nullptr; }))
        << "Esc left the question open; focus on " << focused().toStdString();
    app::DatabaseWorker::instance().drain();
    quiet();
    EXPECT_TRUE(loginBloc().is<app::login::AuthenticatedState>());
    EXPECT_EQ(route(), QLatin1String(app::routes::dashboard));
    EXPECT_TRUE(window_->root().sidePanelShown());
    EXPECT_TRUE(store->contains(app::login::keys::phoneNumber));
    EXPECT_EQ(data::cloudBackupBase(*store)->backupId, "an-earlier-backup");
    EXPECT_TRUE(cloudBackups() == cloudBefore) << "the cloud's backup changed";
    EXPECT_EQ(dumpOfBook(), bookBefore) << "the book here changed";
    EXPECT_NE(QApplication::focusWidget(), nullptr);
  }
  {
    SCOPED_TRACE("the sign-in's question after keeping the cloud's backup, Esc");
    askToLogOut();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(tabTo(QStringLiteral("logoutKeepCloud"), 4)) << focused().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::login); })) << route().toStdString();
    quiet();
    app::DatabaseWorker::instance().drain();
    const std::string kept = dumpOfBook();
    const auto cloudKept = cloudBackups();
    signInByKeys(app::routes::backupRestore);
    if (HasFatalFailure()) return;
    // The restore's first row of the books to bring back: the cloud's backup.
    ASSERT_TRUE(waitFor([this] { return shownChild(window_.get(), QStringLiteral("backupEntry")) != nullptr; }));
    ASSERT_TRUE(tabTo(QStringLiteral("backupEntry"), 6)) << focused().toStdString();
    ASSERT_EQ(QApplication::focusWidget()->accessibleName(), QStringLiteral("Cloud Back up found"));
    QWidget* row = QApplication::focusWidget();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return shownChild(window_.get(), QStringLiteral("questionDialog")) != nullptr; }))
        << focused().toStdString();
    auto* title = qobject_cast<QLabel*>(shownChild(window_.get(), QStringLiteral("questionTitle")));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("This computer's book has changes that are not in the cloud backup"));
    EXPECT_TRUE(focusIs(QStringLiteral("questionDialog"))) << focused().toStdString();
    key(Qt::Key_Escape);
    EXPECT_TRUE(waitFor([this] { return shownChild(window_.get(), QStringLiteral("questionDialog")) == nullptr; }))
        << "Esc left the question open; focus on " << focused().toStdString();
    app::DatabaseWorker::instance().drain();
    quiet();
    EXPECT_EQ(route(), QLatin1String(app::routes::backupRestore));
    EXPECT_EQ(QApplication::focusWidget(), row) << focused().toStdString();
    EXPECT_EQ(dumpOfBook(), kept) << "the book here changed";
    EXPECT_TRUE(cloudBackups() == cloudKept) << "the cloud's backup changed";
  }
}

// The code's sixth digit sends it, and the Enter a person types after it sends nothing more and
// does nothing on the screen that comes: typed while the code is being checked (the link to the
// server held meanwhile), it reaches no button of the code's screen (its back arrow); typed once
// Create Business shows, before any other key there, it presses nothing. One request, one
// Create Business screen, no error, the focus in its first field. The screen's own Enter, after
// another key, is the screen's: its check speaks.
TEST_F(FirstDay, TheCodesSixthDigitSendsItOnceAndTheEnterAfterItIsNotCarriedOn) {
  TricklingRelay link(server_->port(), 0);
  qputenv("KV_SERVER_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(link.port()));
  ASSERT_TRUE(start(kLaptop.size)) << "no sign-in screen: " << route().toStdString();
  QStringList routes;  // each page shown, by its route
  QSet<QWidget*> pages;
  QObject::connect(&window_->root().navigator(), &app::Navigator::routeChanged, window_.get(), [this, &routes, &pages](const app::Routing&) {
    QWidget* page = window_->root().navigator().currentWidget();
    if (!pages.contains(page)) routes << route();
    pages.insert(page);
  });
  type(QStringLiteral("9876543210"));
  key(Qt::Key_Return);
  ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::otpScreen); })) << route().toStdString();
  quiet();
  routes.clear();
  {
    SCOPED_TRACE("Enter while the code is being checked");
    link.stall();
    input_->type(QString::fromStdString(server_->lastOtp()), 15);
    input_->key(Qt::Key_Return);
    input_->sync();
    quiet();
    EXPECT_EQ(route(), QLatin1String(app::routes::otpScreen)) << routes.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(routes.isEmpty()) << routes.join(QLatin1Char(' ')).toStdString();
    link.resume();
    ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::createBusinessScreen); })) << route().toStdString();
    quiet();
  }
  {
    SCOPED_TRACE("Enter once Create Business shows");
    ASSERT_TRUE(focusIs(QStringLiteral("registrationNumber"))) << focused().toStdString();
    key(Qt::Key_Return);
    quiet();
    app::DatabaseWorker::instance().drain();
    EXPECT_EQ(server_->requests("/user/verifyOtp").size(), 1u);
    EXPECT_EQ(routes, QStringList{QLatin1String(app::routes::createBusinessScreen)});
    EXPECT_FALSE(window_->root().navigator().canPop());
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(focusIs(QStringLiteral("registrationNumber"))) << focused().toStdString();
  }
  {
    SCOPED_TRACE("the screen's own Enter");
    key(Qt::Key_Tab);
    key(Qt::Key_Return);
    EXPECT_FALSE(errors_.isEmpty());
    EXPECT_EQ(server_->requests("/user/business/setup").size(), 0u);
  }
}

// The same on the way to the restore screen: a user with a backup in the cloud signs in again and
// types Enter right after the code's sixth digit. The Enter, read only once the restore screen
// stands with its first choice focused (the keys held back until then, as a busy program reads
// them late), restores nothing and asks nothing there: the screen stays with the focus on its
// first choice. An Enter typed there afterwards is the screen's: it asks about the cloud's backup.
TEST_F(FirstDay, TheEnterAfterTheCodeIsNotCarriedIntoTheRestoreScreen) {
  TricklingRelay link(server_->port(), 0);
  qputenv("KV_SERVER_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(link.port()));
  ASSERT_TRUE(start(kLaptop.size)) << "no sign-in screen: " << route().toStdString();
  signInByKeys(app::routes::createBusinessScreen);
  if (HasFatalFailure()) return;
  setUpBusinessByKeys();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(menuTo(QStringLiteral("Logout"))) << focused().toStdString();
  key(Qt::Key_Return);
  ASSERT_TRUE(waitFor([] { return focusIs(QStringLiteral("logOutDialog")); })) << focused().toStdString();
  ASSERT_TRUE(tabTo(QStringLiteral("logoutConfirm"), 4)) << focused().toStdString();
  key(Qt::Key_Return);
  ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::login); })) << route().toStdString();
  quiet();
  ASSERT_TRUE(focusIs(QStringLiteral("mobileNumber"))) << focused().toStdString();
  type(QStringLiteral("9876543210"));
  key(Qt::Key_Return);
  ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::otpScreen); })) << route().toStdString();
  quiet();
  // The code, and Enter right behind it; what comes after the digits is read only once the
  // restore screen has its first choice focused.
  // The code typed while the link to the server is held: its sixth digit sends it.
  auto* boxes = qobject_cast<QLineEdit*>(shownChild(window_.get(), QStringLiteral("otpBoxes")));
  ASSERT_NE(boxes, nullptr);
  link.stall();
  input_->type(QString::fromStdString(server_->lastOtp()), 15);
  QElapsedTimer typing;
  typing.start();
  while (boxes->text().size() < 6 && typing.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  ASSERT_EQ(boxes->text().size(), 6);
  // Enter right behind it, as a person types it; the answer let through, the Enter is read only
  // once the restore screen has its first choice focused.
  input_->key(Qt::Key_Return);
  link.resume();
  auto firstChoiceFocused = [this] {
    return route() == QLatin1String(app::routes::backupRestore) && focusIs(QStringLiteral("backupEntry"));
  };
  QElapsedTimer clock;
  clock.start();
  while (!firstChoiceFocused() && clock.elapsed() < 20000) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    app::DatabaseWorker::instance().drain();
  }
  ASSERT_TRUE(firstChoiceFocused()) << route().toStdString() << " " << focused().toStdString();
  QWidget* first = QApplication::focusWidget();
  input_->sync();
  quiet();
  EXPECT_EQ(shownChild(window_.get(), QStringLiteral("questionDialog")), nullptr) << "the Enter was carried into the restore screen";
  EXPECT_EQ(route(), QLatin1String(app::routes::backupRestore));
  EXPECT_EQ(QApplication::focusWidget(), first) << focused().toStdString();
  // The screen's own Enter.
  key(Qt::Key_Return);
  EXPECT_TRUE(waitFor([this] { return shownChild(window_.get(), QStringLiteral("questionDialog")) != nullptr; }))
      << focused().toStdString();
}

// The expense's Add Item page by keys: it opens on the expense type (the first thing to fill),
// Enter there opens the type's list and saves nothing, Esc closes the list back to it; the item
// saved by Enter without a type says so and puts the focus back on the type, keeping the price.
TEST_F(FirstDay, TheExpensesAddItemPageStartsOnItsTypeWhichEnterOpens) {
  ASSERT_TRUE(start(kLaptop.size)) << "no sign-in screen: " << route().toStdString();
  signInByKeys(app::routes::createBusinessScreen);
  setUpBusinessByKeys();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(menuTo(QStringLiteral("Expense"), QStringLiteral("Expense"))) << focused().toStdString();
  key(Qt::Key_Return);
  ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::transactionListingScreen); })) << route().toStdString();
  quiet();
  ASSERT_TRUE(tabTo(QStringLiteral("addDocument"), 4)) << focused().toStdString();
  key(Qt::Key_Return);
  ASSERT_TRUE(waitFor([this] { return route() == QLatin1String("AddExpenseScreen"); })) << route().toStdString();
  quiet();
  // The place of supply chosen from its list, the focus goes on to "Add Items", the next entry.
  ASSERT_TRUE(tabTo(QStringLiteral("placeOfSupply"), 12)) << focused().toStdString();
  key(Qt::Key_Return);
  ASSERT_TRUE(waitFor([] { return QApplication::activePopupWidget() != nullptr; })) << focused().toStdString();
  type(QStringLiteral("Karnataka"));
  key(Qt::Key_Return);
  EXPECT_TRUE(waitFor([] { return focusIs(QStringLiteral("addItems")); })) << focused().toStdString();
  ASSERT_TRUE(tabTo(QStringLiteral("addItems"), 12)) << focused().toStdString();
  key(Qt::Key_Return);
  ASSERT_TRUE(waitFor([this] { return route() == QLatin1String("/common-add-item"); })) << route().toStdString();
  quiet();
  EXPECT_TRUE(focusIs(QStringLiteral("expenseType"))) << focused().toStdString();
  ASSERT_TRUE(tabTo(QStringLiteral("expenseType"), 4, /*back=*/true)) << focused().toStdString();
  errors_.clear();
  key(Qt::Key_Return);
  EXPECT_TRUE(waitFor([this] { return shownChild(window_.get(), QStringLiteral("expenseTypeList")) != nullptr; }))
      << "Enter did not open the types; focus on " << focused().toStdString();
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('|')).toStdString();
  key(Qt::Key_Escape);
  ASSERT_TRUE(waitFor([this] { return shownChild(window_.get(), QStringLiteral("expenseTypeList")) == nullptr; }));
  EXPECT_TRUE(focusIs(QStringLiteral("expenseType"))) << focused().toStdString();
  ASSERT_TRUE(tabTo(QStringLiteral("Price"), 4)) << focused().toStdString();
  type(QStringLiteral("250"));
  key(Qt::Key_Return);
  EXPECT_EQ(route(), QLatin1String("/common-add-item"));
  EXPECT_EQ(errors_, QStringList{QStringLiteral("Please select an expense type")});
  EXPECT_TRUE(focusIs(QStringLiteral("expenseType"))) << focused().toStdString();
  bool kept = false;
  for (auto* e : window_->root().navigator().currentWidget()->findChildren<QLineEdit*>())
    kept |= e->isVisible() && e->text().startsWith(QLatin1String("250"));
  EXPECT_TRUE(kept) << "the price typed is gone";
}

// Add Party saved with the PIN code missing, by Enter and by the Save button, also while an
// earlier error's bar still shows: the bar says what is missing at once, the focus goes into the
// PIN code, and everything typed stays.
TEST_F(FirstDay, AddPartySaysTheMissingPinCodeAtOnceWithTheFocusInItAndKeepsWhatWasTyped) {
  ASSERT_TRUE(start(kLaptop.size)) << "no sign-in screen: " << route().toStdString();
  signInByKeys(app::routes::createBusinessScreen);
  setUpBusinessByKeys();
  if (HasFatalFailure()) return;
  startPartyByKeys(QStringLiteral("AAAPL1234C"), QStringLiteral("Ravi Stores"), QStringLiteral("C001"));
  if (HasFatalFailure()) return;
  ASSERT_TRUE(tabTo(QStringLiteral("Enter Address"), 20)) << focused().toStdString();
  type(QStringLiteral("4 Station Road"));
  const QStringList typed = {QStringLiteral("AAAPL1234C"), QStringLiteral("Ravi Stores"), QStringLiteral("C001"),
                             QStringLiteral("4 Station Road")};
  auto typedStays = [&] {
    QStringList shown;
    for (auto* e : window_->root().navigator().currentWidget()->findChildren<QLineEdit*>())
      if (e->isVisible()) shown << e->text();
    for (const QString& t : typed) EXPECT_TRUE(shown.contains(t)) << t.toStdString() << " is gone";
  };

  struct Case {
    const char* name;
    const char* pinTyped;   // typed into the PIN code first, then erased (its error still shows)
    bool byButton;          // the Save button (Tab to it, Enter) rather than Enter in a field
  };
  const Case cases[] = {
      {"Enter in a field", "", false},
      {"Enter while an earlier error shows", "999999", false},
      {"the Save button", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(tabTo(QStringLiteral("Enter Address"), 4, /*back=*/true)) << focused().toStdString();
    if (*c.pinTyped) {
      ASSERT_TRUE(tabTo(QStringLiteral("Enter PIN Code"), 4)) << focused().toStdString();
      type(QString::fromLatin1(c.pinTyped));
      ASSERT_EQ(shownError(), QStringLiteral("Please Enter Valid PIN"));
      key(Qt::Key_Backspace, Qt::NoModifier, int(strlen(c.pinTyped)));
      ASSERT_TRUE(tabTo(QStringLiteral("Enter Address"), 4, true)) << focused().toStdString();
    }
    errors_.clear();
    if (c.byButton) {
      ASSERT_TRUE(tabTo(QStringLiteral("saveButton"), 30)) << focused().toStdString();
    }
    key(Qt::Key_Return);
    EXPECT_EQ(route(), QLatin1String(app::routes::addPartyScreen));
    EXPECT_EQ(errors_, QStringList{QStringLiteral("Please Enter PIN Code")});
    EXPECT_EQ(shownError(), QStringLiteral("Please Enter PIN Code")) << "the bar shows: " << shownError().toStdString();
    EXPECT_TRUE(focusIs(QStringLiteral("Enter PIN Code"))) << focused().toStdString();
    typedStays();
  }
  // The PIN code typed now saves the party with all that was typed.
  ASSERT_TRUE(focusIs(QStringLiteral("Enter PIN Code"))) << focused().toStdString();
  type(QStringLiteral("560001"));
  key(Qt::Key_Return);
  ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::partyScreen); })) << route().toStdString();
  app::DatabaseWorker::instance().drain();
  const auto saved = db::RE_ZARIRAROdb().queryRows(
      "SELECT p.party_code, a.address1, a.pincode FROM party p JOIN address_details a ON a.uuid = p.address_uuid "
      "WHERE p.is_deleted = 0 AND p.name = 'Ravi Stores'");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0]["party_code"], "C001");
  EXPECT_EQ(saved[0]["address1"], "4 Station Road");
  EXPECT_EQ(saved[0]["pincode"], 560001);
}

// The focus ring of a link-like button reached by Tab is seen whole on the screen and clear of the
// button's text and icon, at a laptop's size and at the least one: Create Business's "use current
// location" under the business's fields, and a sale invoice's "Line Item Stock" title (the ring
// cut through the last letter of one and the first of the other).
TEST_F(FirstDay, TheFocusRingOfALinkButtonIsSeenWhole) {
  ASSERT_TRUE(start(kLaptop.size)) << "no sign-in screen: " << route().toStdString();
  signInByKeys(app::routes::createBusinessScreen);
  if (HasFatalFailure()) return;
  auto ringWhole = [this](const char* name) {
    SCOPED_TRACE(name);
    for (const NamedSize& size : {kLaptop, kMinimum}) {
      SCOPED_TRACE(size.name);
      if (window_->size() != size.size) {
        ASSERT_TRUE(input_->resize(window_.get(), size.size));
        quiet();
      }
      // Onto it by Tab (again after the resize, as the ring shows for a key's move).
      ASSERT_TRUE(tabTo(QString::fromLatin1(name), 40)) << focused().toStdString();
      key(Qt::Key_Backtab);
      ASSERT_TRUE(tabTo(QString::fromLatin1(name), 4)) << focused().toStdString();
      QWidget* host = QApplication::focusWidget();
      ASSERT_NE(app::focusRingOf(host), nullptr) << "no ring on " << focused().toStdString();
      input_->sync();
      quiet();
      QString why;
      EXPECT_TRUE(focusRingSeenWhole(host, &why)) << why.toStdString();
      EXPECT_TRUE(contentClearOfFocusRing(host, &why)) << why.toStdString();
    }
    ASSERT_TRUE(input_->resize(window_.get(), kLaptop.size));
    quiet();
  };
  ringWhole("useCurrentLocation");
  if (HasFatalFailure()) return;
  // Back to the first field, then the business set up by keys.
  ASSERT_TRUE(tabTo(QStringLiteral("registrationNumber"), 20)) << focused().toStdString();
  setUpBusinessByKeys();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(menuTo(QStringLiteral("Invoice"), QStringLiteral("Sales"))) << focused().toStdString();
  key(Qt::Key_Return);
  ASSERT_TRUE(waitFor([this] { return route() == QLatin1String(app::routes::transactionListingScreen); })) << route().toStdString();
  quiet();
  ASSERT_TRUE(tabTo(QStringLiteral("addDocument"), 4)) << focused().toStdString();
  key(Qt::Key_Return);
  ASSERT_TRUE(waitFor([this] { return route() == QLatin1String("AddSaleInvoiceScreen"); })) << route().toStdString();
  quiet();
  ringWhole("lineItemStockTitle");
}

// A window made smaller or larger across a size class (a full-HD window put to its least size,
// then back) keeps the keyboard where it was: the sign-in's number field keeps the focus and takes
// the digits typed after each resize, through the window system.
TEST_F(FirstDay, AResizeAcrossASizeClassKeepsTheFocusInTheFieldBeingTyped) {
  ASSERT_TRUE(start(kFullHd.size)) << "no sign-in screen: " << route().toStdString();
  ASSERT_TRUE(focusIs(QStringLiteral("mobileNumber"))) << focused().toStdString();
  const app::DeviceScreenType large = app::AppService::deviceScreenType();
  type(QStringLiteral("987"));
  window_->resize(kMinimum.size);
  ASSERT_TRUE(waitFor([large] { return app::AppService::deviceScreenType() != large; })) << "no change of size class";
  input_->sync();
  EXPECT_TRUE(focusIs(QStringLiteral("mobileNumber"))) << "after the smaller size: " << focused().toStdString();
  type(QStringLiteral("654"));
  window_->resize(kFullHd.size);
  ASSERT_TRUE(waitFor([large] { return app::AppService::deviceScreenType() == large; })) << "no change back";
  input_->sync();
  EXPECT_TRUE(focusIs(QStringLiteral("mobileNumber"))) << "after the larger size: " << focused().toStdString();
  type(QStringLiteral("3210"));
  auto* field = window_->findChild<QLineEdit*>(QStringLiteral("mobileNumber"));
  if (!field)
    if (QWidget* holder = window_->findChild<QWidget*>(QStringLiteral("mobileNumber"))) field = holder->findChild<QLineEdit*>();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text().remove(QLatin1Char(' ')), QStringLiteral("9876543210"));
}


}  // namespace
}  // namespace kv::test

