// Screens that a keyboard user must be able to finish, through the real window: every key goes
// through the X server, no mouse event is sent, and what the screen shows is read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QGeoPositionInfoSource>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>

#include "accounts/account_pickers.h"
#include "app/x_window.h"
#include "data/party_services.h"
#include "db/database.h"
#include "ledger/numbering.h"
#include "reports/report_views.h"
#include "parties/parties_support.h"
#include "shell/ardeno_app.h"
#include "shell/database_worker.h"
#include "login/login_bloc.h"
#include "platform/key_value_store.h"
#include "shell/keyboard.h"
#include "shell/my_app.h"
#include "shell/snack_bar.h"
#include "login/create_business_screen.h"
#include "home/home_drawer.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "support/wait_until.h"
#include "widgets/row_keys.h"
#include "widgets/chrome.h"
#include "widgets/input_fields.h"

namespace kv::test {
namespace {

class KeyboardReach : public XWindowTest {
 public:
  QWidget* page() { return root().navigator().currentWidget(); }

  void key(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier, int times = 1) {
    for (int i = 0; i < times; ++i) input().key(qtKey, modifiers);
    input().sync();
    quiet();
  }
  void type(const QString& text) {
    input().type(text, 15);
    input().sync();
    quiet();
  }

  // The focus widget described for the messages.
  static std::string focused() {
    QWidget* w = QApplication::focusWidget();
    if (!w) return "(nothing)";
    QString out = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty()) out += QLatin1Char('#') + w->objectName();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) out += QStringLiteral(" \"%1\"").arg(b->text());
    if (auto* e = qobject_cast<QLineEdit*>(w)) out += QStringLiteral(" \"%1\" = %2").arg(e->placeholderText(), e->text());
    if (QWidget* p = w->parentWidget()) out += QStringLiteral(" in ") + QString::fromLatin1(p->metaObject()->className()) + QLatin1Char('#') + p->objectName();
    return out.toStdString();
  }

  // The focus is on the widget named `name` (its object name, a button's text or a field's hint),
  // or inside one so named.
  static bool focusIs(const QString& name) {
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
      if (w->objectName() == name) return true;
      if (!name.isEmpty() && w->accessibleName() == name) return true;
      if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->text() == name) return true;
      if (auto* e = qobject_cast<QLineEdit*>(w); e && e->placeholderText() == name) return true;
    }
    return false;
  }

  // Tab (or Shift+Tab) until the focus is on `name`, at most `times` keys.
  bool tabTo(const QString& name, int times = 12, bool back = false) {
    for (int i = 0; i < times && !focusIs(name); ++i) key(back ? Qt::Key_Backtab : Qt::Key_Tab);
    return focusIs(name);
  }

  // The ring the keyboard's focus wears is drawn round the focus widget on the screen.
  static bool ringShown(QString* why) {
    QWidget* f = QApplication::focusWidget();
    if (!f) return false;
    if (!app::focusRingOf(f)) {
      if (why) *why = QStringLiteral("no ring");
      return false;
    }
    return focusRingSeenWhole(f, why);
  }

  // The date picker open over the window, or null.
  QWidget* datePicker() { return shownChild(&window(), QStringLiteral("datePicker")); }
  // The account editors' searchable picker open over the window, or null.
  app::accounts::PickerFrame* accountPicker() {
    for (auto* frame : window().findChildren<app::accounts::PickerFrame*>())
      if (frame->isVisible()) return frame;
    return nullptr;
  }
  // What a selector box of the account editors shows.
  QString shownIn(const QString& name) {
    QWidget* box = shownChild(page(), name);
    auto* label = box ? box->findChild<QLabel*>() : nullptr;
    return label ? label->text() : QStringLiteral("(no %1)").arg(name);
  }
  // In the open picker, the search typed, its first match current at once (shown before any Down)
  // and Enter; the picker closes.
  void pickByKeys(const QString& search) {
    ASSERT_TRUE(waitUntil([this] { return accountPicker() != nullptr; })) << "no picker; " << focused();
    EXPECT_EQ(accountPicker()->currentRow(), 0) << "no current row on opening";
    if (!search.isEmpty()) type(search);
    EXPECT_EQ(accountPicker()->currentRow(), 0) << "the first match is not current";
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([this] { return accountPicker() == nullptr; })) << "the picker stays";
    quiet();
  }
};

// Financial Settings' start dates are Tab stops: Enter (and F4) opens the calendar, a date typed
// and taken by Enter is shown in the field, and the keyboard goes on to the next field. They were
// reached by the mouse alone, so the book's start and the year's could not be changed by keys.
TEST_F(KeyboardReach, FinancialSettingsStartDatesOpenTheCalendarByKeys) {
  ASSERT_TRUE(open(kLaptop.size));
  visit(root(), {QString::fromLatin1(app::routes::financialSettings), {}});
  quiet();
  struct Case {
    const char* field;
    int openKey;
    const char* typed;
    const char* shown;
  };
  const Case cases[] = {
      {"Book Start Date", Qt::Key_Return, "01042024", "01/04/2024"},
      {"FY Start Date", Qt::Key_F4, "01042025", "01/04/2025"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const QString name = QString::fromLatin1(c.field);
    ASSERT_TRUE(tabTo(name, 16)) << "never reached by Tab; the focus is on " << focused();
    QString why;
    EXPECT_TRUE(ringShown(&why)) << why.toStdString();
    key(c.openKey);
    ASSERT_TRUE(waitUntil([this] { return datePicker() != nullptr; })) << "no calendar; " << focused();
    type(QString::fromLatin1(c.typed));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([this] { return datePicker() == nullptr; })) << "the calendar stays";
    quiet();
    QWidget* field = shownChild(page(), name);
    ASSERT_TRUE(field);
    auto* text = field->findChild<QLabel*>(QStringLiteral("dateText"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), QString::fromLatin1(c.shown));
    EXPECT_TRUE(screenShowsWidget(field, &why)) << why.toStdString();
    // The keyboard goes on to the next field, as after any choice (the screen is built anew round
    // the date).
    EXPECT_TRUE(waitUntil([&] {
      QWidget* f = QApplication::focusWidget();
      return f && page()->isAncestorOf(f) && !focusIs(name);
    })) << "after the date the focus is on " << focused();
  }
  // The calendar opens on the field's date: Enter at once keeps it (it opened on today, which
  // Enter then put in the field).
  ASSERT_TRUE(tabTo(QStringLiteral("Book Start Date"), 16, true)) << focused();
  key(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([this] { return datePicker() != nullptr; }));
  auto* calendar = datePicker()->findChild<QCalendarWidget*>();
  ASSERT_TRUE(calendar);
  EXPECT_EQ(calendar->selectedDate(), QDate(2024, 4, 1));
  key(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([this] { return datePicker() == nullptr; }));
  quiet();
  EXPECT_EQ(shownChild(page(), QStringLiteral("Book Start Date"))->findChild<QLabel*>(QStringLiteral("dateText"))->text(),
            QStringLiteral("01/04/2024"));
  // Esc in the calendar changes nothing.
  ASSERT_TRUE(tabTo(QStringLiteral("Book Start Date"), 16, true)) << focused();
  key(Qt::Key_Space);
  ASSERT_TRUE(waitUntil([this] { return datePicker() != nullptr; }));
  type(QStringLiteral("15052026"));
  key(Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([this] { return datePicker() == nullptr; }));
  quiet();
  EXPECT_EQ(shownChild(page(), QStringLiteral("Book Start Date"))->findChild<QLabel*>(QStringLiteral("dateText"))->text(),
            QStringLiteral("01/04/2024"));
  EXPECT_TRUE(focusIs(QStringLiteral("Book Start Date"))) << focused();
}

// Series Setting's document chips are one Tab stop, as a radio group: Tab reaches the chosen chip,
// Right chooses the next document (its own series is shown in the form), Left goes back, and Tab
// and Shift+Tab leave the row for the form and the tab bar. Only the first document's series could
// be set by keys before.
TEST_F(KeyboardReach, SeriesSettingsDocumentChipsAreOneStopWithArrows) {
  {
    db::Txn_series_setting row = db::Txn_series_setting::blank();
    row.prefix = "CN";
    row.suffix = "";
    row.start_number = 1;
    row.display_style = "Prefix/Number/Suffix/Month/Year";
    row.module_type = "SCN";
    const auto saved = ledger::SeriesSettingService().saveSeriesSettings(row);
    ASSERT_TRUE(saved.isSuccess) << saved.message;
  }
  ASSERT_TRUE(open(kLaptop.size));
  visit(root(), {QString::fromLatin1(app::routes::seriesSettings), {}});
  quiet();
  auto prefix = [this]() -> QString {
    QWidget* holder = shownChild(page(), QStringLiteral("Prefix"));
    auto* edit = holder ? holder->findChild<QLineEdit*>() : nullptr;
    if (!edit)
      for (QLineEdit* e : page()->findChildren<QLineEdit*>())
        if (e->isVisible() && e->placeholderText() == QLatin1String("Enter Prefix")) edit = e;
    return edit ? edit->text() : QStringLiteral("(no prefix field)");
  };
  auto chipFocused = [] {
    QWidget* f = QApplication::focusWidget();
    return f && f->parentWidget() && f->parentWidget()->objectName() == QLatin1String("documentChips") ? f->objectName()
                                                                                                         : QString();
  };
  // From the tab bar, Tab lands on the chosen chip (the sales invoice).
  ASSERT_TRUE(tabTo(QStringLiteral("seriesTabs"), 16)) << focused();
  key(Qt::Key_Tab);
  ASSERT_EQ(chipFocused(), QStringLiteral("Invoice")) << focused();
  QString why;
  EXPECT_TRUE(ringShown(&why)) << why.toStdString();
  EXPECT_EQ(prefix(), QString());
  // Right: the credit note, its series shown; the focus on its chip.
  key(Qt::Key_Right);
  ASSERT_TRUE(waitUntil([&] { return prefix() == QLatin1String("CN"); })) << prefix().toStdString();
  quiet();
  EXPECT_EQ(chipFocused(), QStringLiteral("Credit Note")) << focused();
  EXPECT_TRUE(ringShown(&why)) << why.toStdString();
  // Tab leaves the row for the form; Shift+Tab comes back to the chosen chip, again to the tabs.
  key(Qt::Key_Tab);
  EXPECT_TRUE(focusIs(QStringLiteral("Enter Prefix"))) << focused();
  key(Qt::Key_Backtab);
  EXPECT_EQ(chipFocused(), QStringLiteral("Credit Note")) << focused();
  key(Qt::Key_Backtab);
  EXPECT_TRUE(focusIs(QStringLiteral("seriesTabs"))) << focused();
  // Left (round from the first chip to the last and back): the invoice again, no series.
  key(Qt::Key_Tab);
  key(Qt::Key_Left);
  quiet();
  EXPECT_EQ(chipFocused(), QStringLiteral("Invoice")) << focused();
  ASSERT_TRUE(waitUntil([&] { return prefix().isEmpty(); })) << prefix().toStdString();
  key(Qt::Key_Left);
  quiet();
  EXPECT_EQ(chipFocused(), QStringLiteral("Delivery Challan")) << focused();
  // The same across a resize through every size class: the chosen chip keeps the keyboard.
  for (const NamedSize& size : kEverySizeClass) {
    SCOPED_TRACE(size.name);
    ASSERT_TRUE(resizeTo(size, &why)) << why.toStdString();
    quiet();
    EXPECT_EQ(chipFocused(), QStringLiteral("Delivery Challan")) << focused();
  }
  key(Qt::Key_Right);
  quiet();
  EXPECT_EQ(chipFocused(), QStringLiteral("Invoice")) << focused();
}

// Create Account and Create Group are made by keys alone: the chart of accounts' "+" by Tab, its
// menu by the arrows, then the account type and the parent group are Tab stops whose pickers open
// by Enter (or F4), the search and Down find the row, Enter takes it and the focus goes on to the
// next field; Esc in a picker leaves the field as it was with the keyboard on it. The ledger and
// the group are stored with the type and group chosen, read with plain SQL. The type and group
// answered the mouse only, so Enter on a new ledger's name said "Select Account Type".
TEST_F(KeyboardReach, ANewLedgerAndGroupAreMadeByKeys) {
  ASSERT_TRUE(open(kLaptop.size));
  db::RE_ZARIRAROdb book;
  auto fromMenu = [this](const char* entry, const char* landing) {
    visit(root(), {QString::fromLatin1(app::routes::chartOfAccounts), {}});
    quiet();
    ASSERT_TRUE(tabTo(QStringLiteral("floatingButton"), 8)) << focused();
    key(Qt::Key_Return);
    for (int i = 0; i < 3 && !focusIs(QString::fromLatin1(entry)); ++i) key(Qt::Key_Down);
    ASSERT_TRUE(focusIs(QString::fromLatin1(entry))) << focused();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([this, landing] { return route() == QLatin1String(landing); })) << route().toStdString();
    quiet();
  };

  {
    SCOPED_TRACE("a ledger");
    fromMenu("Add Account", app::routes::addAccount);
    if (HasFatalFailure()) return;
    // The form starts on its account type, and Esc in its picker changes nothing.
    ASSERT_TRUE(focusIs(QStringLiteral("typeField"))) << focused();
    QString why;
    EXPECT_TRUE(ringShown(&why)) << why.toStdString();
    key(Qt::Key_F4);
    ASSERT_TRUE(waitUntil([this] { return accountPicker() != nullptr; })) << focused();
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([this] { return accountPicker() == nullptr; }));
    EXPECT_TRUE(focusIs(QStringLiteral("typeField"))) << focused();
    EXPECT_EQ(shownIn(QStringLiteral("typeField")), QStringLiteral("Account Type *"));
    key(Qt::Key_Return);
    pickByKeys(QStringLiteral("Expense"));
    if (HasFatalFailure()) return;
    const QString chosenType = shownIn(QStringLiteral("typeField"));
    EXPECT_TRUE(chosenType.contains(QStringLiteral("Expense"), Qt::CaseInsensitive)) << chosenType.toStdString();
    ASSERT_TRUE(focusIs(QStringLiteral("groupField"))) << "after the type: " << focused();
    key(Qt::Key_Space);
    pickByKeys({});
    if (HasFatalFailure()) return;
    const QString group = shownIn(QStringLiteral("groupField"));
    EXPECT_NE(group, QStringLiteral("Parent Group"));
    ASSERT_TRUE(focusIs(QStringLiteral("Enter Name"))) << "after the group: " << focused();
    type(QStringLiteral("Shop Rent"));
    key(Qt::Key_Tab);
    type(QStringLiteral("RENT01"));
    key(Qt::Key_Tab);
    type(QStringLiteral("1500"));
    // The opening date is a stop too: its calendar opens by Enter and Esc leaves the date.
    key(Qt::Key_Tab);
    ASSERT_TRUE(focusIs(QStringLiteral("dateField"))) << focused();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([this] { return datePicker() != nullptr; })) << focused();
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([this] { return datePicker() == nullptr; }));
    EXPECT_TRUE(focusIs(QStringLiteral("dateField"))) << focused();
    ASSERT_TRUE(tabTo(QStringLiteral("Enter Ledger Code"), 8, true)) << focused();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([this] { return route() == QLatin1String(app::routes::chartOfAccounts); })) << route().toStdString();
    app::DatabaseWorker::instance().drain();
    const auto rows = book.queryRows(
        "SELECT a.code, a.opening_balance, t.name AS type, g.name AS grp FROM chart_of_accounts a "
        "JOIN chart_of_accounts_types t ON t.uuid = a.account_type_uuid "
        "JOIN chart_of_accounts_groups g ON g.uuid = a.account_group_uuid WHERE a.name = 'Shop Rent' AND a.is_deleted = 0");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["code"], "RENT01");
    EXPECT_DOUBLE_EQ(rows[0]["opening_balance"].get<double>(), 1500.0);
    EXPECT_EQ(QString::fromStdString(rows[0]["type"].get<std::string>()), chosenType);
    EXPECT_EQ(QString::fromStdString(rows[0]["grp"].get<std::string>()), group);
  }
  {
    SCOPED_TRACE("a group");
    fromMenu("Add Group", app::routes::addGroup);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(focusIs(QStringLiteral("typeField"))) << focused();
    key(Qt::Key_Return);
    pickByKeys(QStringLiteral("Expense"));
    if (HasFatalFailure()) return;
    const QString chosenType = shownIn(QStringLiteral("typeField"));
    ASSERT_TRUE(focusIs(QStringLiteral("parentField"))) << "after the type: " << focused();
    key(Qt::Key_Return);
    pickByKeys({});
    if (HasFatalFailure()) return;
    const QString parent = shownIn(QStringLiteral("parentField"));
    EXPECT_NE(parent, QStringLiteral("Parent Group"));
    ASSERT_TRUE(focusIs(QStringLiteral("Enter Name"))) << "after the parent: " << focused();
    type(QStringLiteral("Shop Costs"));
    key(Qt::Key_Tab);
    type(QStringLiteral("SHOPC"));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([this] { return route() == QLatin1String(app::routes::chartOfAccounts); })) << route().toStdString();
    app::DatabaseWorker::instance().drain();
    const auto rows = book.queryRows(
        "SELECT t.name AS type, p.name AS parent FROM chart_of_accounts_groups g "
        "JOIN chart_of_accounts_types t ON t.uuid = g.coa_type_uuid "
        "JOIN chart_of_accounts_groups p ON p.uuid = g.parent_group_uuid WHERE g.name = 'Shop Costs' AND g.is_deleted = 0");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(QString::fromStdString(rows[0]["type"].get<std::string>()), chosenType);
    EXPECT_EQ(QString::fromStdString(rows[0]["parent"].get<std::string>()), parent);
  }
}

// In the layouts where the main menu is a sheet (a window taller than wide), F10 and F6 open the
// sheet with the focus on the page's own entry, never on the Enable Sync switch (a Space there
// turned sync on); Esc and F6 close it and give the keyboard back to the page where it was; an
// entry taken by Enter opens its page and puts the sheet away; a resize to a desktop size while
// it is open puts the menu beside the pages with the focus kept in it. F10 and F6 did nothing
// there, and the sheet behind the dashboard's button kept Esc and F6.
TEST_F(KeyboardReach, TheMenuSheetOfTallWindowsOpensAndClosesByKeys) {
  const NamedSize tall{"1000x1400", {1000, 1400}};
  ASSERT_TRUE(open(tall.size));
  visit(root(), {QString::fromLatin1(app::routes::chartOfAccounts), {}});
  quiet();
  ASSERT_FALSE(root().sidePanelShown());
  QWidget* list = nullptr;
  auto inPage = [this] {
    QWidget* f = QApplication::focusWidget();
    return f && page()->isAncestorOf(f);
  };
  auto inSheet = [this] {
    QWidget* f = QApplication::focusWidget();
    QWidget* sheet = shownChild(&window(), QStringLiteral("menuSheet"));
    return f && sheet && sheet->isAncestorOf(f);
  };
  auto sheetShown = [this] { return shownChild(&window(), QStringLiteral("menuSheet")) != nullptr; };
  // The keyboard in the page: on the list, its second row current.
  key(Qt::Key_F6);
  if (!inPage()) key(Qt::Key_F6);
  ASSERT_TRUE(inPage()) << focused();
  list = QApplication::focusWidget();
  struct Case {
    const char* what;
    int key;
    Qt::KeyboardModifiers modifiers;
    int closeKey;
    Qt::KeyboardModifiers closeModifiers;
  };
  const Case cases[] = {
      {"F10, then Esc", Qt::Key_F10, Qt::NoModifier, Qt::Key_Escape, Qt::NoModifier},
      {"F6, then F6", Qt::Key_F6, Qt::NoModifier, Qt::Key_F6, Qt::NoModifier},
      {"Shift+F6, then Shift+F6", Qt::Key_F6, Qt::ShiftModifier, Qt::Key_F6, Qt::ShiftModifier},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    key(c.key, c.modifiers);
    ASSERT_TRUE(sheetShown()) << "no sheet; " << focused();
    EXPECT_TRUE(inSheet()) << focused();
    EXPECT_TRUE(focusIs(QStringLiteral("Chart Of Accounts"))) << "not on the page's entry: " << focused();
    EXPECT_FALSE(focusIs(QStringLiteral("Enable Sync")));
    QString why;
    EXPECT_TRUE(screenShowsWidget(QApplication::focusWidget(), &why)) << why.toStdString();
    EXPECT_TRUE(ringShown(&why)) << why.toStdString();
    key(c.closeKey, c.closeModifiers);
    EXPECT_FALSE(sheetShown());
    EXPECT_EQ(QApplication::focusWidget(), list) << focused();
    EXPECT_EQ(route(), QLatin1String(app::routes::chartOfAccounts));
  }
  // A resize to a desktop size with the sheet open: the menu beside the page, the keyboard in it.
  {
    SCOPED_TRACE("resized");
    key(Qt::Key_F10);
    ASSERT_TRUE(inSheet()) << focused();
    QString why;
    ASSERT_TRUE(resizeTo(kLaptop, &why)) << why.toStdString();
    quiet();
    EXPECT_FALSE(sheetShown());
    EXPECT_TRUE(root().sidePanelShown());
    EXPECT_TRUE(focusIs(QStringLiteral("Chart Of Accounts"))) << focused();
    ASSERT_TRUE(resizeTo(tall, &why)) << why.toStdString();
    quiet();
    EXPECT_FALSE(root().sidePanelShown());
    EXPECT_FALSE(sheetShown());
  }
  // An entry taken by Enter opens its page, the sheet put away and the keyboard in the page.
  key(Qt::Key_F10);
  ASSERT_TRUE(inSheet()) << focused();
  for (int i = 0; i < 12 && !focusIs(QStringLiteral("Party")); ++i) key(Qt::Key_Up);
  ASSERT_TRUE(focusIs(QStringLiteral("Party"))) << focused();
  key(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([this] { return route() == QLatin1String(app::routes::partyScreen); })) << route().toStdString();
  quiet();
  EXPECT_FALSE(sheetShown());
  EXPECT_TRUE(inPage()) << focused();
  // A page's button with the keyboard (the receipts' "+"): the sheet closed, the button has it
  // again (it went to the page's back arrow, the window's next stop after the sheet).
  visit(root(), {QString::fromLatin1(app::routes::paymentAndReceipt), QStringLiteral("RCP")});
  quiet();
  ASSERT_TRUE(tabTo(QStringLiteral("addButton"), 12)) << focused();
  QWidget* plus = QApplication::focusWidget();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("the receipts' +, ") + c.what);
    key(c.key, c.modifiers);
    ASSERT_TRUE(inSheet()) << focused();
    key(c.closeKey, c.closeModifiers);
    EXPECT_FALSE(sheetShown());
    EXPECT_EQ(QApplication::focusWidget(), plus) << focused();
    if (QApplication::focusWidget() != plus) {
      ASSERT_TRUE(tabTo(QStringLiteral("addButton"), 12)) << focused();
    }
  }
}

// Backup & Restore's rows: Home and End go to the first and the last row, as the arrows go to the
// next; the row with the keyboard wears the ring on the screen.
TEST_F(KeyboardReach, BackupAndRestoreRowsGoToTheirEndsByHomeAndEnd) {
  ASSERT_TRUE(open(kLaptop.size));
  // The server gave a backup time at sign-in, so the cloud backup's row is there too.
  kv::platform::keyValueStore()->setInt(kv::app::login::keys::dbLastTimestamp, 1'780'000'000'000);
  visit(root(), {QString::fromLatin1(app::routes::backupRestore), {}});
  quiet();
  std::vector<QWidget*> rows;
  for (QWidget* w : page()->findChildren<QWidget*>())
    if (w->isVisible() && w->focusPolicy() != Qt::NoFocus && !w->accessibleName().isEmpty() &&
        w->findChild<QLabel*>(QStringLiteral("rowTitle")))
      rows.push_back(w);
  std::sort(rows.begin(), rows.end(), [](QWidget* a, QWidget* b) { return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y(); });
  ASSERT_GE(rows.size(), 3u);
  ASSERT_TRUE(tabTo(rows.front()->accessibleName(), 8)) << focused();
  struct Step {
    int key;
    QWidget* lands;
  };
  const Step steps[] = {{Qt::Key_End, rows.back()}, {Qt::Key_Up, rows[rows.size() - 2]}, {Qt::Key_Home, rows.front()},
                        {Qt::Key_Down, rows[1]}, {Qt::Key_End, rows.back()}};
  for (const Step& step : steps) {
    SCOPED_TRACE(QKeySequence(step.key).toString().toStdString());
    key(step.key);
    EXPECT_EQ(QApplication::focusWidget(), step.lands) << focused();
    QString why;
    EXPECT_TRUE(ringShown(&why)) << why.toStdString();
  }
}

// A list's tool button reached by Tab presses on Enter as it does on Space: the receipt and payment
// lists' filter icons opened nothing on Enter. Esc closes what it opened and the focus is back on
// the button.
TEST_F(KeyboardReach, AListsToolButtonsPressOnEnter) {
  ASSERT_TRUE(open(kLaptop.size));
  struct Case {
    const char* menu;
    const char* button;
  };
  const Case cases[] = {{"Receipt", "filterIcon"}, {"Payment", "filterIcon"}};
  const auto overlay = [this]() -> QWidget* {
    for (auto* d : window().findChildren<app::DialogOverlay*>())
      if (d->isVisible()) return d;
    return nullptr;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.menu);
    ASSERT_TRUE(clickMenu(QString::fromLatin1(c.menu)));
    quiet();
    const QString button = QString::fromLatin1(c.button);
    ASSERT_TRUE(tabTo(button, 20)) << "never reached by Tab; the focus is on " << focused();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return overlay() != nullptr; })) << "Enter opened nothing; " << focused();
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return overlay() == nullptr; })) << "Esc left it open";
    EXPECT_TRUE(focusIs(button)) << focused();
  }
}

// A journal line row by keys: the Menu key and Shift+F10 open its actions with the first one
// current, Delete opens them with "Delete" current, Enter then deletes the line as the slip's
// Delete does and Esc keeps it; "Edit" opens the line's slip. (Delete and the Menu key did nothing.)
TEST_F(KeyboardReach, AJournalLinesActionsOpenByKeys) {
  ASSERT_TRUE(open(kLaptop.size));
  visit(root(), {QString::fromLatin1(app::routes::journalForm), {}});
  quiet();
  const auto lineDialog = [this] { return shownChild(&window(), QStringLiteral("journalLineDialog")); };
  // Two debit lines by keys.
  for (const char* amount : {"100", "250"}) {
    ASSERT_TRUE(tabTo(QStringLiteral("addDebit"), 16)) << focused();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return lineDialog() != nullptr; })) << focused();
    key(Qt::Key_Return);
    ASSERT_TRUE(QApplication::activePopupWidget()) << focused();
    type(QStringLiteral("Cash"));
    key(Qt::Key_Return);
    ASSERT_TRUE(tabTo(QStringLiteral("lineAmount"), 3)) << focused();
    type(QString::fromLatin1(amount));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return lineDialog() == nullptr; })) << "the slip stays";
    quiet();
  }
  const auto lineText = [this](int i) {
    QWidget* line = shownChild(page(), QStringLiteral("debitLine%1").arg(i));
    QStringList texts;
    if (line)
      for (QLabel* l : line->findChildren<QLabel*>()) texts << l->text();
    return line ? texts.join(QLatin1Char('|')) : QString();
  };
  ASSERT_TRUE(lineText(1).contains(QStringLiteral("250"))) << lineText(1).toStdString();
  ASSERT_TRUE(tabTo(QStringLiteral("debitLine1"), 8, true)) << focused();
  const auto menu = [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); };
  const auto current = [&] {
    QMenu* m = menu();
    return m && m->activeAction() ? m->activeAction()->text() : QString();
  };
  struct Open {
    const char* what;
    int qtKey;
    Qt::KeyboardModifiers modifiers;
    const char* current;
  };
  const Open opens[] = {{"the Menu key", Qt::Key_Menu, {}, "Edit"},
                        {"Shift+F10", Qt::Key_F10, Qt::ShiftModifier, "Edit"},
                        {"Delete", Qt::Key_Delete, {}, "Delete"}};
  for (const Open& o : opens) {
    SCOPED_TRACE(o.what);
    key(o.qtKey, o.modifiers);
    ASSERT_TRUE(waitUntil([&] { return menu() != nullptr; })) << "no menu; " << focused();
    EXPECT_EQ(current(), QString::fromLatin1(o.current));
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return menu() == nullptr; }));
    EXPECT_TRUE(focusIs(QStringLiteral("debitLine1"))) << focused();
    EXPECT_TRUE(lineText(1).contains(QStringLiteral("250"))) << "Esc deleted the line";
  }
  // Delete and Enter: the line goes, the other stays, the keyboard on the line left.
  key(Qt::Key_Delete);
  ASSERT_TRUE(waitUntil([&] { return menu() != nullptr; }));
  key(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return shownChild(page(), QStringLiteral("debitLine1")) == nullptr; })) << "the line stays";
  EXPECT_TRUE(lineText(0).contains(QStringLiteral("100"))) << lineText(0).toStdString();
  ASSERT_TRUE(waitUntil([] { return focusIs(QStringLiteral("debitLine0")); })) << focused();
  // "Edit" by the Menu key and Enter opens the line's slip with its amount.
  key(Qt::Key_Menu);
  ASSERT_TRUE(waitUntil([&] { return menu() != nullptr; }));
  key(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return lineDialog() != nullptr; })) << "Edit opened no slip";
  auto* amount = shownChild(lineDialog(), QStringLiteral("lineAmount"));
  ASSERT_TRUE(amount);
  auto* amountEdit = amount->findChild<QLineEdit*>();
  ASSERT_TRUE(amountEdit);
  EXPECT_TRUE(amountEdit->text().startsWith(QStringLiteral("100"))) << amountEdit->text().toStdString();
  key(Qt::Key_Escape);
  EXPECT_TRUE(waitUntil([&] { return lineDialog() == nullptr; }));
}

// The trial balance's and the profit and loss's period by keys: digits typed on the period field
// open its calendar with them in the first day's line, Enter goes on to the last day's, and Enter
// there takes the range, which the field then shows. A typed day that is no date, or one the
// calendar does not offer, is said with the date picker's words and the focus stays in its line;
// two days typed the wrong way round are the range they name. (The range's calendar took no
// typed digits.)
TEST_F(KeyboardReach, AReportsPeriodIsTypedByKeys) {
  ASSERT_TRUE(open(kLaptop.size));
  struct Case {
    const char* from;
    const char* to;
    const char* error;  // said under the calendar, the range not taken; empty: taken
    const char* shownFrom;
    const char* shownTo;
  };
  const Case cases[] = {
      {"01042026", "31032027", "", "01 Apr, 26", "31 Mar, 27"},
      {"31/03/2027", "1/4/2026", "", "01 Apr, 26", "31 Mar, 27"},
      {"31022026", "31032027", "Enter the date as dd/mm/yyyy", "", ""},
      {"01042026", "01012010", "Enter a date from 01/08/2015 to 01/08/2045", "", ""},
  };
  const auto picker = [this] { return shownChild(&window(), QStringLiteral("dateRangePickerDialog")); };
  for (const char* report : {"Trial Balance", "Profit & Loss"}) {
    SCOPED_TRACE(report);
    ASSERT_TRUE(clickMenu(QString::fromLatin1(report)));
    quiet();
    auto* field = qobject_cast<app::reports::PeriodField*>(shownChild(page(), QStringLiteral("periodField")));
    ASSERT_TRUE(field);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.from);
      ASSERT_TRUE(tabTo(QStringLiteral("periodField"), 12)) << focused();
      type(QString::fromLatin1(c.from));
      ASSERT_TRUE(waitUntil([&] { return picker() != nullptr; })) << "the digits opened no calendar; " << focused();
      EXPECT_TRUE(focusIs(QStringLiteral("dateRangeTypedFrom"))) << focused();
      key(Qt::Key_Return);
      EXPECT_TRUE(focusIs(QStringLiteral("dateRangeTypedTo"))) << "Enter did not go on to the last day; " << focused();
      type(QString::fromLatin1(c.to));
      key(Qt::Key_Return);
      if (*c.error) {
        auto* error = qobject_cast<QLabel*>(shownChild(picker(), QStringLiteral("dateRangeError")));
        ASSERT_TRUE(error) << "nothing said; the picker " << (picker() ? "stays" : "closed");
        EXPECT_EQ(error->text(), QString::fromLatin1(c.error));
        EXPECT_TRUE(focusIs(QStringLiteral("dateRangeTypedFrom")) || focusIs(QStringLiteral("dateRangeTypedTo"))) << focused();
        key(Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return picker() == nullptr; }));
        continue;
      }
      ASSERT_TRUE(waitUntil([&] { return picker() == nullptr; })) << "the range was not taken";
      field = qobject_cast<app::reports::PeriodField*>(shownChild(page(), QStringLiteral("periodField")));
      ASSERT_TRUE(field);
      ASSERT_TRUE(waitUntil([&] { return field->fromText() == QLatin1String(c.shownFrom); })) << field->fromText().toStdString();
      EXPECT_EQ(field->toText(), QString::fromLatin1(c.shownTo));
    }
  }
}

// A list's current row after the way back by keys from what Enter opened on it (Esc from an
// invoice, the back button of a party's or an item's details): the row that was opened, not the
// list's first row (the lists read their rows anew on the way back).
TEST_F(KeyboardReach, AListKeepsTheRowOpenedFromItAfterEsc) {
  ASSERT_TRUE(open(kLaptop.size));
  const auto list = [] { return qobject_cast<QAbstractItemView*>(QApplication::focusWidget()); };
  const auto rowText = [](QAbstractItemView* view, int row) {
    QStringList texts;
    const QAbstractItemModel* m = view ? view->model() : nullptr;
    if (!m || row < 0 || row >= m->rowCount()) return QString();
    for (int c = 0; c < m->columnCount(); ++c) texts << m->index(row, c).data().toString();
    return texts.join(QLatin1Char('|'));
  };
  struct Case {
    const char* menu;
    bool byEsc;  // Esc leaves what was opened, else its back button does
  };
  for (const Case& c : {Case{"Party", false}, Case{"Inventory", false}, Case{"Invoice", true}}) {
    const char* menu = c.menu;
    SCOPED_TRACE(menu);
    ASSERT_TRUE(clickMenu(QString::fromLatin1(menu)));
    quiet();
    for (int i = 0; i < 16 && !list(); ++i) key(Qt::Key_Tab);
    ASSERT_TRUE(list()) << "the list is never reached by Tab; " << focused();
    ASSERT_TRUE(waitUntil([&] { return list() && list()->model() && list()->model()->rowCount() >= 3; }))
        << "fewer than three rows";
    // The last row (End), as far from the first as the list goes.
    key(Qt::Key_End);
    const int opened = app::currentRow(list());
    ASSERT_GE(opened, 1);
    const QString text = rowText(list(), opened);
    const QString listRoute = route();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return route() != listRoute; })) << "Enter opened nothing";
    quiet();
    if (c.byEsc) {
      key(Qt::Key_Escape);
    } else {
      ASSERT_TRUE(tabTo(QStringLiteral("appBackButton"), 40, true)) << focused();
      key(Qt::Key_Return);
    }
    ASSERT_TRUE(waitUntil([&] { return route() == listRoute; })) << "not back; " << route().toStdString();
    quiet();
    ASSERT_TRUE(waitUntil([&] { return list() != nullptr; })) << "the list lost the keyboard: " << focused();
    EXPECT_EQ(rowText(list(), app::currentRow(list())), text) << "the current row is row " << app::currentRow(list());
    EXPECT_TRUE(app::currentRowMark(list())) << "the current row is not drawn";
  }
}

// Every stop Tab and Shift+Tab reach on the dashboard wears the focus ring on the screen, at each
// size class and back at the first: the cash and bank chart was a stop without one (Shift+Tab from
// its share button went into it and the keyboard seemed lost), though a chart takes no keys.
TEST_F(KeyboardReach, EveryDashboardStopWearsItsRingBothWays) {
  ASSERT_TRUE(open(kLaptop.size));
  visit(root(), {QString::fromLatin1(app::routes::dashboard), {}});
  quiet();
  for (const NamedSize& size : kEverySizeClass) {
    SCOPED_TRACE(size.name);
    QString why;
    ASSERT_TRUE(resizeTo(size, &why)) << why.toStdString();
    quiet();
    ASSERT_TRUE(tabTo(QStringLiteral("sharePopMenu"), 12)) << focused();
    for (const bool back : {true, false})
      for (int i = 1; i <= 8; ++i) {
        key(back ? Qt::Key_Backtab : Qt::Key_Tab);
        EXPECT_TRUE(ringShown(&why)) << (back ? "Shift+Tab " : "Tab ") << i << " from the share button: " << focused() << ", "
                                     << why.toStdString();
      }
  }
}

// The dashboard's own drawer of tall windows (behind its ☰ button): Enter on the button opens it
// with the keyboard on its first entry, never on the Enable Sync switch above the entries; Down
// goes on to the next entry; Esc closes it with the keyboard back on ☰; F6 and Shift+F6 close it
// with the keyboard in the page. (It opened on the switch, and Esc and F6 left it open.)
TEST_F(KeyboardReach, TheDashboardsDrawerTakesEscAndF6) {
  const NamedSize tall{"1000x1400", {1000, 1400}};
  ASSERT_TRUE(open(tall.size));
  quiet();
  const auto drawer = [this] { return shownChild(&window(), QStringLiteral("drawerOverlay")); };
  const auto onEntry = [] {
    QWidget* f = QApplication::focusWidget();
    return f && f->property("kvMenuEntry").toBool();
  };
  struct Close {
    const char* what;
    int qtKey;
    Qt::KeyboardModifiers modifiers;
    bool onButton;  // the keyboard back on ☰, else somewhere in the page
  };
  const Close closes[] = {{"Esc", Qt::Key_Escape, {}, true},
                          {"F6", Qt::Key_F6, {}, false},
                          {"Shift+F6", Qt::Key_F6, Qt::ShiftModifier, false}};
  for (const Close& c : closes) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(tabTo(QStringLiteral("menuButton"), 30)) << focused();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return drawer() != nullptr; })) << "no drawer";
    ASSERT_TRUE(onEntry()) << "the drawer opened with the keyboard on " << focused();
    QWidget* first = QApplication::focusWidget();
    key(Qt::Key_Down);
    EXPECT_TRUE(onEntry() && QApplication::focusWidget() != first) << "Down: " << focused();
    key(c.qtKey, c.modifiers);
    ASSERT_TRUE(waitUntil([&] { return drawer() == nullptr; })) << "the drawer stays open";
    if (c.onButton) {
      EXPECT_TRUE(focusIs(QStringLiteral("menuButton"))) << focused();
      QString why;
      EXPECT_TRUE(ringShown(&why)) << why.toStdString();
    } else {
      QWidget* f = QApplication::focusWidget();
      EXPECT_TRUE(f && page()->isAncestorOf(f)) << focused();
    }
  }
}


// A party's group by keys: the group field is a Tab stop that Enter opens; the sheet opens with its
// first group current, a search narrows it with its first match current at once, Down moves on,
// and Enter takes the current group, shown in the field, the keyboard gone on to the next field.
// (The field answered the mouse alone, and the sheet's search took no Up, Down or Enter.)
TEST_F(KeyboardReach, APartysGroupIsPickedByKeys) {
  for (const char* name : {"Retail", "Wholesale", "Wholesale North"}) {
    const auto added = data::PartyServices::addPartyGroup({{"name", name}, {"parent_uuid", nullptr}});
    ASSERT_TRUE(added.isSuccess) << added.message;
  }
  ASSERT_TRUE(db::RE_ZARIRAROdb()
                  .executeWrite({"UPDATE m_module_custom_setting SET current_json = json_set(current_json, '$.group', json('true')) "
                                 "WHERE module_code = 'PARTY'",
                                 {}})
                  .success);
  ASSERT_TRUE(open(kLaptop.size));
  visit(root(), {QString::fromLatin1(app::routes::addPartyScreen), {}});
  quiet();
  const auto sheet = [this] { return shownChild(&window(), QStringLiteral("groupPicker")); };
  // The group rows shown, and which is marked current.
  const auto current = [&]() -> QString {
    QWidget* s = sheet();
    if (!s) return QStringLiteral("(no sheet)");
    QStringList marked;
    for (QWidget* row : s->findChildren<QWidget*>())
      if (row->isVisible() && row->property("kvCurrentRow").toBool())
        if (auto* label = row->findChild<QLabel*>()) marked << label->text();
    return marked.join(QLatin1Char('+'));
  };
  ASSERT_TRUE(tabTo(QStringLiteral("groupField"), 30)) << "never reached by Tab; " << focused();
  key(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return sheet() != nullptr; })) << "Enter opened no sheet; " << focused();
  ASSERT_TRUE(waitUntil([&] { return current() == QLatin1String("Retail"); })) << current().toStdString();
  type(QStringLiteral("Whole"));
  ASSERT_TRUE(waitUntil([&] { return current() == QLatin1String("Wholesale"); })) << current().toStdString();
  key(Qt::Key_Down);
  EXPECT_EQ(current(), QStringLiteral("Wholesale North"));
  key(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return sheet() == nullptr; })) << "Enter took nothing";
  ASSERT_TRUE(waitUntil([&] {
    auto* text = qobject_cast<QLabel*>(shownChild(page(), QStringLiteral("groupFieldText")));
    return text && text->text() == QLatin1String("Wholesale North");
  }, 3000)) << "the field does not show the group";
  EXPECT_TRUE(waitUntil([&] {
    QWidget* f = QApplication::focusWidget();
    return f && page()->isAncestorOf(f) && !focusIs(QStringLiteral("groupField"));
  })) << "the keyboard did not go on: " << focused();
}

// Unsaved work in a form is never lost by leaving the whole window, by keys: Alt+F4 (through the
// window manager) and Logout from the menu first ask "Discard changes?" as leaving the page does.
// "Keep Editing" brings the keyboard back to the field that had it, the text kept, and no other
// question opens; "Discard" goes on to the usual question of closing or logging out, and its
// "No"/"Back" (Esc) leaves the form as it was. (Both questions said nothing of the unsaved work.)
TEST_F(KeyboardReach, LeavingTheWindowWithUnsavedWorkAsksFirst) {
  ASSERT_TRUE(open(kLaptop.size));
  quiet();
  const auto discardQuestion = [this] { return shownChild(&window(), QStringLiteral("discardChangesDialog")); };
  const auto closeQuestion = [this] {
    const QList<QWidget*> dialogs = window().closeDialogs();
    auto* title = dialogs.isEmpty() ? nullptr : dialogs.back()->findChild<QLabel*>(QStringLiteral("closeDialogTitle"));
    return title && title->isVisible() ? title->text() : QString();
  };
  const auto logoutQuestion = [this] {
    for (auto* d : window().findChildren<app::home::LogOutDialog*>())
      if (d->isVisible())
        if (auto* label = qobject_cast<QLabel*>(shownChild(d, QStringLiteral("logoutQuestion")))) return label->text();
    return QString();
  };
  struct Leave {
    const char* what;
    std::function<void()> start;
    std::function<QString()> usual;  // the question that follows "Discard"
    QString usualText;
  };
  const Leave leaves[] = {
      {"Alt+F4", [this] { key(Qt::Key_F4, Qt::AltModifier); }, closeQuestion, QString::fromLatin1(app::kCloseQuestion)},
      {"Logout",
       [this] {
         key(Qt::Key_F10);
         for (int i = 0; i < 40 && !focusIs(QStringLiteral("Logout")); ++i) key(Qt::Key_Down);
         ASSERT_TRUE(focusIs(QStringLiteral("Logout"))) << focused();
         key(Qt::Key_Return);
       },
       logoutQuestion, QStringLiteral("Are you sure you want to log out")},
  };
  for (const Leave& l : leaves) {
    SCOPED_TRACE(l.what);
    visit(root(), {QString::fromLatin1(app::routes::addPartyScreen), {}});
    quiet();
    // The form's first field to type into, where it opens.
    ASSERT_TRUE(waitUntil([&] {
      auto* e = qobject_cast<QLineEdit*>(QApplication::focusWidget());
      return e && page()->isAncestorOf(e) && !e->isReadOnly();
    }, 3000)) << focused();
    QPointer<QLineEdit> field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    type(QStringLiteral("ABCDE"));
    ASSERT_TRUE(field && !field->text().isEmpty()) << focused();
    const QString typed = field->text();

    l.start();
    ASSERT_TRUE(waitUntil([&] { return discardQuestion() != nullptr; })) << "no \"Discard changes?\"; " << focused();
    auto* title = qobject_cast<QLabel*>(shownChild(discardQuestion(), QStringLiteral("discardTitle")));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QStringLiteral("Discard changes?"));
    QString why;
    EXPECT_TRUE(waitUntil([&] { return screenShowsWidget(title, &why); })) << why.toStdString();
    EXPECT_TRUE(l.usual().isEmpty()) << "the usual question opened beside it";
    ASSERT_TRUE(focusIs(QStringLiteral("keepEditing"))) << focused();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return discardQuestion() == nullptr; })) << "Keep Editing left the question open";
    quiet();
    EXPECT_TRUE(l.usual().isEmpty()) << "Keep Editing went on to " << l.usual().toStdString();
    EXPECT_EQ(route(), QString::fromLatin1(app::routes::addPartyScreen));
    EXPECT_TRUE(waitUntil([&] { return field && QApplication::focusWidget() == field; }))
        << "the keyboard is not back in the field: " << focused();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), typed);

    l.start();
    ASSERT_TRUE(waitUntil([&] { return discardQuestion() != nullptr; })) << "no \"Discard changes?\" the second time";
    ASSERT_TRUE(tabTo(QStringLiteral("discardChanges"), 4)) << focused();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return l.usual() == l.usualText; }))
        << "Discard did not go on to the usual question: " << l.usual().toStdString();
    EXPECT_EQ(discardQuestion(), nullptr);
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return l.usual().isEmpty(); })) << "Esc left the question open";
    // Answered "No": the window and the form stay as they were.
    EXPECT_EQ(route(), QString::fromLatin1(app::routes::addPartyScreen));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), typed);
    EXPECT_TRUE(window().isVisible());
  }
}

// The back arrow of a changed Company Settings asks "Discard changes?" as Esc does, and only
// "Discard" leaves the page (the arrow left at once and the typed change was lost); an unchanged
// page is left at once.
TEST_F(KeyboardReach, CompanySettingsBackArrowAsksBeforeLosingChanges) {
  ASSERT_TRUE(open(kLaptop.size));
  const auto discardQuestion = [this] { return shownChild(&window(), QStringLiteral("discardChangesDialog")); };
  const auto field = [] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()); };
  for (const bool changed : {true, false}) {
    SCOPED_TRACE(changed ? "changed" : "unchanged");
    const QString before = route();
    visit(root(), {QString::fromLatin1(app::routes::companySettings), {}});
    ASSERT_TRUE(waitUntil([&] { return route() == QLatin1String(app::routes::companySettings); }));
    quiet();
    if (changed) {
      for (int i = 0; i < 20 && !(field() && field()->isEnabled() && !field()->isReadOnly()); ++i) key(Qt::Key_Tab);
      ASSERT_TRUE(field()) << focused();
      key(Qt::Key_End);
      type(QStringLiteral("9"));
    }
    QLineEdit* edited = field();
    const QString text = edited ? edited->text() : QString();
    ASSERT_TRUE(tabTo(QStringLiteral("appBackButton"), 60, true)) << focused();
    key(Qt::Key_Return);
    if (!changed) {
      EXPECT_TRUE(waitUntil([&] { return route() == before; })) << "not left; " << route().toStdString();
      EXPECT_EQ(discardQuestion(), nullptr);
      continue;
    }
    ASSERT_TRUE(waitUntil([&] { return discardQuestion() != nullptr; })) << "← left without asking; " << route().toStdString();
    key(Qt::Key_Return);  // Keep Editing
    ASSERT_TRUE(waitUntil([&] { return discardQuestion() == nullptr; }));
    quiet();
    EXPECT_EQ(route(), QString::fromLatin1(app::routes::companySettings));
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->text(), text);
    EXPECT_TRUE(focusIs(QStringLiteral("appBackButton"))) << focused();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return discardQuestion() != nullptr; })) << "no question the second time";
    ASSERT_TRUE(tabTo(QStringLiteral("discardChanges"), 4)) << focused();
    key(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return route() == before; })) << "Discard did not leave; " << route().toStdString();
  }
}

// A Financial Settings date changed and not yet updated is not dropped silently, whichever way
// the page is left by keys: the back arrow, Esc, the menu (F6, another entry) and Logout each ask
// "Discard changes?" first. "Keep Editing" keeps the page and the date; "Discard" goes on. A date
// is chosen from a calendar, never typed into the page, so the page left at once and lost it. An
// unchanged page is left at once.
TEST_F(KeyboardReach, FinancialSettingsAsksBeforeLosingAChangedDate) {
  ASSERT_TRUE(open(kLaptop.size));
  const QString financial = QString::fromLatin1(app::routes::financialSettings);
  const auto discardQuestion = [this] { return shownChild(&window(), QStringLiteral("discardChangesDialog")); };
  const auto logoutQuestion = [this] {
    for (auto* d : window().findChildren<app::home::LogOutDialog*>())
      if (d->isVisible())
        if (auto* label = qobject_cast<QLabel*>(shownChild(d, QStringLiteral("logoutQuestion")))) return label->text();
    return QString();
  };
  const auto bookStart = [this] {
    QWidget* field = shownChild(page(), QStringLiteral("Book Start Date"));
    auto* text = field ? field->findChild<QLabel*>(QStringLiteral("dateText")) : nullptr;
    return text ? text->text() : QStringLiteral("(no date)");
  };
  const auto openPage = [&] {
    visit(root(), {financial, {}});
    ASSERT_TRUE(waitUntil([&] { return route() == financial; }));
    quiet();
  };
  // Unchanged: Esc leaves at once.
  {
    SCOPED_TRACE("unchanged");
    const QString before = route();
    openPage();
    ASSERT_TRUE(tabTo(QStringLiteral("Book Start Date"), 16)) << focused();
    key(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return route() != financial; })) << "not left";
    EXPECT_EQ(discardQuestion(), nullptr);
  }
  struct Leave {
    const char* what;
    std::function<void()> start;
    bool loggingOut;  // "Discard" goes on to the logout question rather than leaving
  };
  const Leave leaves[] = {
      {"back arrow",
       [this] {
         ASSERT_TRUE(tabTo(QStringLiteral("appBackButton"), 40, true)) << focused();
         key(Qt::Key_Return);
       },
       false},
      {"Esc", [this] { key(Qt::Key_Escape); }, false},
      {"menu",
       [this] {
         // From the page (after "Keep Editing" the keyboard may be on the page's entry already).
         if (QWidget* f = QApplication::focusWidget(); !(f && page()->isAncestorOf(f))) key(Qt::Key_F6);
         key(Qt::Key_F6);
         key(Qt::Key_Down);
         key(Qt::Key_Return);
       },
       false},
      {"Logout",
       [this] {
         key(Qt::Key_F10);
         for (int i = 0; i < 40 && !focusIs(QStringLiteral("Logout")); ++i) key(Qt::Key_Down);
         ASSERT_TRUE(focusIs(QStringLiteral("Logout"))) << focused();
         key(Qt::Key_Return);
       },
       true},
  };
  for (const Leave& l : leaves) {
    SCOPED_TRACE(l.what);
    openPage();
    const QString stored = bookStart();
    ASSERT_TRUE(tabTo(QStringLiteral("Book Start Date"), 16)) << focused();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([this] { return datePicker() != nullptr; })) << "no calendar; " << focused();
    type(QStringLiteral("15042025"));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([this] { return datePicker() == nullptr; }));
    quiet();
    ASSERT_EQ(bookStart(), QStringLiteral("15/04/2025"));
    ASSERT_NE(stored, bookStart());

    l.start();
    ASSERT_TRUE(waitUntil([&] { return discardQuestion() != nullptr; }))
        << "left without asking; " << route().toStdString();
    EXPECT_TRUE(logoutQuestion().isEmpty()) << "the logout question opened beside it";
    ASSERT_TRUE(focusIs(QStringLiteral("keepEditing"))) << focused();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return discardQuestion() == nullptr; })) << "Keep Editing left the question open";
    quiet();
    EXPECT_EQ(route(), financial);
    EXPECT_EQ(bookStart(), QStringLiteral("15/04/2025"));
    EXPECT_TRUE(logoutQuestion().isEmpty());

    l.start();
    ASSERT_TRUE(waitUntil([&] { return discardQuestion() != nullptr; })) << "no question the second time";
    ASSERT_TRUE(tabTo(QStringLiteral("discardChanges"), 4)) << focused();
    key(Qt::Key_Return);
    if (l.loggingOut) {
      ASSERT_TRUE(waitUntil([&] { return logoutQuestion() == QLatin1String("Are you sure you want to log out"); }))
          << "Discard did not go on to the logout question";
      key(Qt::Key_Escape);
      ASSERT_TRUE(waitUntil([&] { return logoutQuestion().isEmpty(); }));
      EXPECT_EQ(route(), financial);
    } else {
      EXPECT_TRUE(waitUntil([&] { return route() != financial; })) << "Discard did not leave";
    }
    EXPECT_EQ(discardQuestion(), nullptr);
  }
}

// After a failed upload the logout asks again, with the keyboard on its safe answer as the first
// question has it: Enter answers "Back" and the user stays signed in (no button had the focus, so
// Enter did nothing and Tab came to Back first).
TEST_F(KeyboardReach, TheSecondLogoutQuestionHasTheFocusOnBack) {
  ASSERT_TRUE(open(kLaptop.size));
  quiet();
  const QString before = route();
  const auto logoutQuestion = [this] {
    for (auto* d : window().findChildren<app::home::LogOutDialog*>())
      if (d->isVisible())
        if (auto* label = qobject_cast<QLabel*>(shownChild(d, QStringLiteral("logoutQuestion")))) return label->text();
    return QString();
  };
  key(Qt::Key_F10);
  for (int i = 0; i < 40 && !focusIs(QStringLiteral("Logout")); ++i) key(Qt::Key_Down);
  ASSERT_TRUE(focusIs(QStringLiteral("Logout"))) << focused();
  key(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return logoutQuestion() == QLatin1String("Are you sure you want to log out"); }));
  EXPECT_TRUE(waitUntil([] { return focusIs(QStringLiteral("logoutBack")); })) << focused();
  ASSERT_TRUE(tabTo(QStringLiteral("logoutConfirm"), 3)) << focused();
  key(Qt::Key_Return);  // no server takes the backup
  ASSERT_TRUE(waitUntil([&] { return logoutQuestion().startsWith(QStringLiteral("The backup could not be uploaded")); }, 20000))
      << "no failed upload: " << logoutQuestion().toStdString();
  ASSERT_TRUE(waitUntil([] { return focusIs(QStringLiteral("logoutBack")); })) << "the focus is on " << focused();
  QString why;
  EXPECT_TRUE(waitUntil([&] { return ringShown(&why); })) << why.toStdString();
  key(Qt::Key_Return);
  EXPECT_TRUE(waitUntil([&] { return logoutQuestion().isEmpty(); })) << "Enter did not answer";
  EXPECT_EQ(route(), before);
  EXPECT_TRUE(window().isVisible());
}

// F6 from a page comes to the menu's entry of the page shown now, whichever way the page was
// opened (by the menu, by a page's ⋮) and wherever its focus is (its search field, its list, a
// field): an entry within a section, the section's own entry, and back. It came to the section
// ("Settings" while "Settings › Inventory" was the drawn entry) and, after an entry within a
// section, to "Dashboard" (no entry marked as the page's own).
TEST_F(KeyboardReach, F6ComesToTheEntryOfThePageShownNow) {
  ASSERT_TRUE(open(kLaptop.size));
  // The entry with the focus: its title, or its section and key for an entry within a section.
  const auto focusedEntry = []() -> QString {
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
      if (w->objectName() == QLatin1String("menuEntry")) return w->property("title").toString();
      if (w->objectName() == QLatin1String("subEntry"))
        return w->property("section").toString() + QLatin1Char('/') + w->property("key").toString();
    }
    return QStringLiteral("(not in the menu) ") + QString::fromStdString(focused());
  };
  const auto inPage = [this] {
    QWidget* f = QApplication::focusWidget();
    return f && page() && page()->isAncestorOf(f);
  };
  // From the page, F6 into the menu, arrows to `entry` (its section opened by Right on the way)
  // and Enter.
  const auto byMenu = [&](const QString& entry) {
    if (inPage()) key(Qt::Key_F6);
    ASSERT_FALSE(inPage());
    const QString section = entry.section(QLatin1Char('/'), 0, 0);
    for (const QString& target : {section, entry}) {
      for (int i = 0; i < 30 && focusedEntry() != target; ++i) key(Qt::Key_Down);
      for (int i = 0; i < 30 && focusedEntry() != target; ++i) key(Qt::Key_Up);
      ASSERT_EQ(focusedEntry(), target);
      if (target != entry) key(Qt::Key_Right);
    }
    const QString before = route();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return route() != before && inPage(); })) << route().toStdString() << "; " << focused();
    quiet();
  };
  const auto list = [] { return qobject_cast<QAbstractItemView*>(QApplication::focusWidget()); };
  const auto search = [] {
    auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    return edit && edit->placeholderText().startsWith(QLatin1String("Search"));
  };
  const auto tabToList = [&] {
    for (int i = 0; i < 12 && !list(); ++i) key(Qt::Key_Tab);
  };
  struct Step {
    const char* what;
    std::function<void()> go;     // opens the page and puts its focus, by keys
    std::function<bool()> where;  // the page's focus is where the step put it
    const char* entry;
  };
  const Step steps[] = {
      {"Inventory by the menu, focus in its search", [&] { byMenu(QStringLiteral("Inventory")); }, search, "Inventory"},
      {"Inventory Settings by Inventory's ⋮",
       [&] {
         ASSERT_TRUE(tabTo(QStringLiteral("appBarMore"), 30)) << focused();
         key(Qt::Key_Return);
         ASSERT_TRUE(waitUntil([&] { return route() == QLatin1String(app::routes::inventorySettings) && inPage(); }));
         quiet();
       },
       inPage, "Settings/inventory"},
      {"Chart of Accounts by the menu after an entry within a section, focus in its search",
       [&] { byMenu(QStringLiteral("Chart Of Accounts")); }, search, "Chart Of Accounts"},
      {"the same page, focus in its list", tabToList, [&] { return list() != nullptr; }, "Chart Of Accounts"},
      {"Receipt by the menu, within Cash & Bank", [&] { byMenu(QStringLiteral("Cash & Bank/receipt")); }, inPage,
       "Cash & Bank/receipt"},
      {"Party by the menu after an entry within a section, focus in its list",
       [&] {
         byMenu(QStringLiteral("Party"));
         tabToList();
       },
       [&] { return list() != nullptr; }, "Party"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.go();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(s.where()) << focused();
    key(Qt::Key_F6);
    EXPECT_EQ(focusedEntry(), QString::fromUtf8(s.entry));
    // Shift+F6 goes back to where the page's focus was, and F6 comes to the same entry again.
    key(Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_TRUE(s.where()) << focused();
    key(Qt::Key_F6);
    EXPECT_EQ(focusedEntry(), QString::fromUtf8(s.entry));
    key(Qt::Key_F6);
    ASSERT_TRUE(s.where()) << focused();
  }
}

// A receipt and a payment against bills by keys alone, at the pace of a person: each choice sends
// the focus on to the next field once, where Enter opens the next list (the Type's too, never the
// save's "Please select type"); the amount has the focus after the party and keeps it; and a
// figure typed after a habitual Tab, on the Auto/Manual choice that goes with the amount, goes
// into the amount instead of being dropped without a sign.
TEST_F(KeyboardReach, AVoucherAgainstBillsIsMadeByKeysWithoutLosingAFigure) {
  ASSERT_TRUE(open(kLaptop.size));
  const auto popupList = []() -> QListWidget* {
    QWidget* popup = QApplication::activePopupWidget();
    return popup ? popup->findChild<QListWidget*>() : nullptr;
  };
  const auto amount = [this] { return qobject_cast<QLineEdit*>(shownChild(page(), QStringLiteral("amountField"))); };
  struct Case {
    const char* what;
    const char* route;
    const char* party;
  };
  const Case cases[] = {{"receipt", app::routes::receiptForm, "Customer 1"},
                        {"payment", app::routes::paymentAgainstBill, "Vendor 1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    visit(root(), {QString::fromLatin1(c.route), {}});
    quiet();
    const QString at = route();
    ASSERT_TRUE(focusIs(QStringLiteral("accountPicker"))) << focused();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return popupList() != nullptr; })) << focused();
    type(QStringLiteral("Cash"));
    key(Qt::Key_Return);
    quiet();
    // The Type: reached by the choice, its list opened by Enter.
    ASSERT_TRUE(focusIs(QStringLiteral("kindPicker"))) << "after the account: " << focused();
    QString why;
    EXPECT_TRUE(ringShown(&why)) << why.toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return popupList() != nullptr; })) << "Enter on the Type opened nothing; " << focused();
    EXPECT_EQ(route(), at);
    for (int i = 0; i < 6 && popupList() && popupList()->currentItem() &&
                    !popupList()->currentItem()->text().contains(QLatin1String("Against"));
         ++i)
      key(Qt::Key_Down);
    key(Qt::Key_Return);
    quiet();
    ASSERT_TRUE(focusIs(QStringLiteral("partyPicker"))) << "after the Type: " << focused();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return popupList() != nullptr; })) << focused();
    type(QString::fromLatin1(c.party));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return focusIs(QStringLiteral("amountField")); })) << "after the party: " << focused();
    // Once: the bills fetched for the party leave it there.
    quiet();
    ASSERT_TRUE(focusIs(QStringLiteral("amountField"))) << "moved on again: " << focused();
    // The habitual Tab: the Auto/Manual choice; the figure typed there is the amount's.
    key(Qt::Key_Tab);
    auto* radio = qobject_cast<app::CustomRadioTile*>(QApplication::focusWidget());
    ASSERT_TRUE(radio) << focused();
    const bool wasChecked = radio->property("kvChecked").toBool();
    type(QStringLiteral("1234.56"));
    quiet();
    ASSERT_TRUE(amount());
    EXPECT_EQ(amount()->text().remove(QLatin1Char(',')), QStringLiteral("1234.56"));
    EXPECT_TRUE(focusIs(QStringLiteral("amountField"))) << focused();
    // The arrows and Space still choose among the radios: nothing of the choice changed.
    ASSERT_TRUE(tabTo(QStringLiteral("Auto"), 3) || tabTo(QStringLiteral("Manual"), 1)) << focused();
    EXPECT_EQ(qobject_cast<app::CustomRadioTile*>(QApplication::focusWidget())->property("kvChecked").toBool(), wasChecked);
    EXPECT_EQ(amount()->text().remove(QLatin1Char(',')), QStringLiteral("1234.56"));
  }
}

// Unsaved work kept by "Keep Editing" when the menu was asked for another page: the menu still
// marks the page shown as current, so F6 comes back to its entry and the other stays unmarked.
// (The entry asked for was marked current though its page never came, and F6 went to it.)
TEST_F(KeyboardReach, KeepEditingLeavesTheMenuOnThePageShown) {
  ASSERT_TRUE(open(kLaptop.size));
  const auto focusedEntry = []() -> QString {
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
      if (w->objectName() == QLatin1String("menuEntry")) return w->property("title").toString();
      if (w->objectName() == QLatin1String("subEntry"))
        return w->property("section").toString() + QLatin1Char('/') + w->property("key").toString();
    }
    return QStringLiteral("(not in the menu) ") + QString::fromStdString(focused());
  };
  // The entries marked as the page's own, as their section and key.
  const auto currentEntries = [this] {
    QStringList out;
    for (QWidget* w : window().findChildren<QWidget*>())
      if (w->isVisible() && w->property("kvCurrentEntry").toBool())
        out << (w->objectName() == QLatin1String("subEntry")
                    ? w->property("section").toString() + QLatin1Char('/') + w->property("key").toString()
                    : w->property("title").toString());
    return out.join(QLatin1Char(','));
  };
  const auto question = [this] { return shownChild(&window(), QStringLiteral("discardChangesDialog")); };
  struct Case {
    const char* asked;  // the entry Enter is pressed on
  };
  for (const Case& c : {Case{"Sales/credit"}, Case{"Party"}}) {
    SCOPED_TRACE(c.asked);
    visit(root(), {QString::fromLatin1(app::partyLinks::addSaleInvoice), {}});
    quiet();
    const QString at = route();
    ASSERT_TRUE(tabTo(QStringLiteral("partyName"), 12)) << focused();
    type(QStringLiteral("Walk-in Buyer"));
    key(Qt::Key_F6);
    ASSERT_EQ(focusedEntry(), QStringLiteral("Sales/invoice"));
    const QString asked = QString::fromLatin1(c.asked);
    for (int i = 0; i < 30 && focusedEntry() != asked; ++i) key(Qt::Key_Down);
    ASSERT_EQ(focusedEntry(), asked);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return question() != nullptr; })) << "left without asking; " << route().toStdString();
    ASSERT_TRUE(focusIs(QStringLiteral("keepEditing"))) << focused();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return question() == nullptr; }));
    quiet();
    EXPECT_EQ(route(), at);
    EXPECT_EQ(currentEntries(), QStringLiteral("Sales/invoice"));
    // The keyboard is back where it was; F6 comes to the page's entry.
    if (!focusIs(QStringLiteral("partyName"))) key(Qt::Key_F6);
    ASSERT_TRUE(focusIs(QStringLiteral("partyName"))) << focused();
    key(Qt::Key_F6);
    EXPECT_EQ(focusedEntry(), QStringLiteral("Sales/invoice"));
    key(Qt::Key_F6);
  }
}

// A position source that never answers (as a desktop's location service that is there but says
// nothing).
class SilentPositionSource : public QGeoPositionInfoSource {
 public:
  explicit SilentPositionSource(QObject* parent) : QGeoPositionInfoSource(parent) {}
  QGeoPositionInfo lastKnownPosition(bool) const override { return {}; }
  PositioningMethods supportedPositioningMethods() const override { return AllPositioningMethods; }
  int minimumUpdateInterval() const override { return 0; }
  Error error() const override { return NoError; }
  void startUpdates() override {}
  void stopUpdates() override {}
  void requestUpdate(int) override {}
};

// Create Business's "Fetching location..." wait, by keys: one Esc closes the wait and nothing
// else (the same Esc went on to the form, which asked "Discard changes?"), the keyboard back on
// "use current location" and the typed name kept; a wait nobody ends ends by itself with a plain
// message when the location service never answers (it stayed for good).
TEST_F(KeyboardReach, TheLocationWaitEndsByOneEscOrByItself) {
  ASSERT_TRUE(open(kLaptop.size));
  auto previous = app::login::setPositionSourceFactory([](QObject* parent) -> QGeoPositionInfoSource* {
    return new SilentPositionSource(parent);
  });
  const auto shownSnackText = [this] {
    auto* host = window().findChild<app::SnackBarHost*>(QString(), Qt::FindDirectChildrenOnly);
    return host && host->isVisible() ? host->currentText() : QString();
  };
  const auto waiting = [this] { return shownChild(&window(), QStringLiteral("fetchingLocation")); };
  const auto question = [this] { return shownChild(&window(), QStringLiteral("discardChangesDialog")); };
  visit(root(), {QString::fromLatin1(app::routes::createBusinessScreen), {}});
  quiet();
  ASSERT_EQ(route(), QLatin1String(app::routes::createBusinessScreen));
  ASSERT_TRUE(tabTo(QStringLiteral("Enter Business Name*"), 12) || tabTo(QStringLiteral("Business Name*"), 12)) << focused();
  type(QStringLiteral("Asha Traders"));
  auto* name = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_TRUE(name);
  for (const bool byEsc : {true, false}) {
    SCOPED_TRACE(byEsc ? "Esc" : "no answer");
    ASSERT_TRUE(tabTo(QStringLiteral("useCurrentLocation"), 20)) << focused();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return waiting() != nullptr; })) << "no wait shown";
    if (byEsc) {
      key(Qt::Key_Escape);
      EXPECT_TRUE(waitUntil([&] { return waiting() == nullptr; })) << "Esc left the wait";
      quiet();
      EXPECT_EQ(question(), nullptr) << "the Esc went on to the form";
      EXPECT_TRUE(focusIs(QStringLiteral("useCurrentLocation"))) << focused();
    } else {
      EXPECT_TRUE(waitUntil([&] { return waiting() == nullptr; }, app::login::kLocationTimeoutMs + 5000))
          << "the wait never ended";
      EXPECT_TRUE(waitUntil([&] { return shownSnackText() == QLatin1String("Unable to fetch location"); }))
          << shownSnackText().toStdString();
    }
    EXPECT_EQ(route(), QLatin1String(app::routes::createBusinessScreen));
    EXPECT_EQ(name->text(), QStringLiteral("Asha Traders"));
    if (question()) key(Qt::Key_Return);  // Keep Editing
  }
  app::login::setPositionSourceFactory(std::move(previous));
}

}  // namespace
}  // namespace kv::test
