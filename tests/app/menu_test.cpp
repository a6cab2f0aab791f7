// The main menu through the real window: a section opens and closes only by the user's click and
// the entries stay under the pointer; a click on an entry opens its own screen.
#include <gtest/gtest.h>

#include <functional>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QSet>

#include "app/x_window.h"
#include "home/home_drawer.h"
#include "login/login_bloc.h"
#include "parties/parties_support.h"
#include "platform/key_value_store.h"
#include "shell/ardeno_app.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "support/wait_until.h"

namespace kv::test {
namespace {

class Menu : public XWindowTest {
 public:
  app::home::HomeDrawer* drawer() {
    for (auto* d : window().findChildren<app::home::HomeDrawer*>())
      if (d->isVisible()) return d;
    return nullptr;
  }
  QWidget* entry(const QString& title) {
    for (QWidget* tile : drawer()->findChildren<QWidget*>(QStringLiteral("menuEntry")))
      if (tile->property("title").toString() == title) return tile;
    return nullptr;
  }
  int topOf(const QString& title) { return entry(title)->mapTo(&window(), QPoint(0, 0)).y(); }
  bool open(const QString& section) { return drawer()->controller()->isOpen(section); }
  int shownHeight(const QString& section) {
    for (QWidget* area : drawer()->findChildren<QWidget*>(QStringLiteral("subEntries")))
      if (area->property("section").toString() == section) return area->height();
    return -1;
  }
};

// Cash & Bank → Contra/Transfer → "+" (the contra form), Cash & Bank closed by a click, then
// "Party": the closed section stays closed and "Party" stays where it was clicked (it sprang open
// as the menu's way to the party list passed the contra form, moving "Party" 144 px down).
TEST_F(Menu, AClosedSectionStaysClosedAndTheEntriesStayUnderThePointer) {
  for (const NamedSize& size : {kLaptop, kMinimum}) {
    SCOPED_TRACE(size.name);
    ASSERT_TRUE(XWindowTest::open(size.size));
    ASSERT_TRUE(drawer());
    ASSERT_TRUE(clickMenu(QStringLiteral("Contra/Transfer")));
    ASSERT_EQ(route(), QLatin1String(app::routes::contra));
    QWidget* add = shownChild(root().navigator().currentWidget(), QStringLiteral("addButton"));
    ASSERT_TRUE(add);
    input().click(add);
    input().sync();
    quiet();
    ASSERT_EQ(route(), QLatin1String(app::routes::contraForm));
    ASSERT_TRUE(open(QStringLiteral("Cash & Bank")));
    ASSERT_TRUE(clickMenu(QStringLiteral("Cash & Bank")));  // closes it
    quiet();
    ASSERT_FALSE(open(QStringLiteral("Cash & Bank")));
    const int partyAt = topOf(QStringLiteral("Party"));
    ASSERT_TRUE(clickMenu(QStringLiteral("Party")));
    quiet();
    EXPECT_EQ(route(), QLatin1String(app::routes::partyScreen));
    EXPECT_FALSE(open(QStringLiteral("Cash & Bank"))) << "the closed section opened by itself";
    EXPECT_EQ(shownHeight(QStringLiteral("Cash & Bank")), 0);
    EXPECT_EQ(topOf(QStringLiteral("Party")), partyAt) << "Party moved under the pointer";
    window_.reset();
    quiet();
  }
}

// Every sub-entry of Settings clicked in turn, from a page of another section: each opens its own
// screen (a click on "Company" opened the chart of accounts), and the other sections stay as the
// user left them.
TEST_F(Menu, EachSettingsEntryOpensItsOwnScreen) {
  ASSERT_TRUE(XWindowTest::open(kLaptop.size));
  ASSERT_TRUE(clickMenu(QStringLiteral("Contra/Transfer")));
  const std::pair<const char*, const char*> entries[] = {{"Financial", app::routes::financialSettings},
                                                         {"Company", app::routes::companySettings},
                                                         {"Party", app::routes::partySettings},
                                                         {"Series Setting", app::routes::seriesSettings},
                                                         {"Inventory", app::routes::inventorySettings}};
  ASSERT_TRUE(clickMenu(QStringLiteral("Settings")));
  quiet();
  for (const auto& [label, target] : entries) {
    SCOPED_TRACE(label);
    QWidget* row = nullptr;
    for (QWidget* area : drawer()->findChildren<QWidget*>(QStringLiteral("subEntries")))
      if (area->property("section").toString() == QLatin1String("Settings"))
        for (QWidget* sub : area->findChildren<QWidget*>(QStringLiteral("subEntry")))
          if (sub->findChild<QLabel*>() && sub->findChild<QLabel*>()->text() == QLatin1String(label)) row = sub;
    ASSERT_TRUE(row);
    reveal(row);
    input().click(row);
    input().sync();
    quiet();
    EXPECT_EQ(route(), QLatin1String(target));
    EXPECT_TRUE(open(QStringLiteral("Settings")));
    EXPECT_FALSE(open(QStringLiteral("Cash & Bank")));
  }
}


// The Cash & Bank section open (its Receipt page on top), then the restore screen put in the place
// of the whole stack, as the sign-in of a user with a backup puts it: Utilities, where the screen
// belongs, opens and Cash & Bank closes, as a tap on a section leaves it alone (both stood open
// after a sign-in and a restore).
TEST_F(Menu, ARouteReachedFromElsewhereOpensItsSectionAlone) {
  ASSERT_TRUE(XWindowTest::open(kLaptop.size));
  ASSERT_TRUE(clickMenu(QStringLiteral("Receipt")));
  quiet();
  ASSERT_TRUE(open(QStringLiteral("Cash & Bank")));
  root().navigator().replaceAll(QString::fromLatin1(app::routes::backupRestore));
  quiet();
  ASSERT_EQ(route(), QLatin1String(app::routes::backupRestore));
  EXPECT_TRUE(open(QStringLiteral("Utilities")));
  QStringList opened;
  for (const app::home::MenuEntry& e : app::home::menuEntries())
    if (!e.subEntries.empty() && (open(e.title) || shownHeight(e.title) > 0)) opened << e.title;
  EXPECT_EQ(opened, QStringList{QStringLiteral("Utilities")});
}

// The menu's content after the window is maximised and made normal again, and after a visit to a
// tall window: it starts at the menu's left edge and the "Enable Sync" switch is seen whole (the
// content stood 8 px to the right with the switch cut at the menu's edge until a section opened).
TEST_F(Menu, TheMenuFitsItsPanelAfterAMaximiseAndATallWindow) {
  ASSERT_TRUE(XWindowTest::open(kLaptop.size));
  int widthAtLaptop = 0;
  const auto check = [this, &widthAtLaptop](const char* after) {
    SCOPED_TRACE(after);
    auto* menu = drawer();
    ASSERT_TRUE(menu);
    // Back at the laptop's size the menu is as wide as it was there first, whatever size the window
    // had between (a full-HD or maximised window's wider menu stayed, taking the page's room).
    if (widthAtLaptop == 0) widthAtLaptop = menu->width();
    EXPECT_EQ(menu->width(), widthAtLaptop) << "the menu stands wider than at first";
    auto* scroll = menu->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    QWidget* content = scroll->widget();
    ASSERT_TRUE(content);
    QWidget* viewport = scroll->viewport();
    EXPECT_EQ(content->x(), 0);
    EXPECT_LE(content->width(), viewport->width()) << "the content is wider than the menu";
    QWidget* toggle = shownChild(menu, QStringLiteral("syncSwitch"));
    ASSERT_TRUE(toggle);
    const QRect seen(toggle->mapTo(viewport, QPoint(0, 0)), toggle->size());
    EXPECT_TRUE(viewport->rect().contains(seen)) << "the switch stands at " << seen.x() << ".." << seen.right()
                                                 << " in a menu " << viewport->width() << " wide";
    QString why;
    EXPECT_TRUE(screenShowsWidget(toggle, &why)) << why.toStdString();
  };
  check("opened");
  ASSERT_TRUE(input().maximise(&window(), true));
  quiet();
  ASSERT_TRUE(drawer());
  const int widthMaximised = drawer()->width();
  ASSERT_TRUE(input().maximise(&window(), false));
  quiet();
  check("made normal again");
  EXPECT_GE(widthMaximised, widthAtLaptop);
  QString why;
  ASSERT_TRUE(resizeTo(kFullHd, &why)) << why.toStdString();
  ASSERT_TRUE(resizeTo(kLaptop, &why)) << why.toStdString();
  quiet();
  check("back from full HD");
  ASSERT_TRUE(resizeTo(kTall, &why)) << why.toStdString();
  ASSERT_TRUE(resizeTo(kLaptop, &why)) << why.toStdString();
  quiet();
  check("back from a tall window");
}

// The menu's "Enable Sync" switch, given the keyboard by a click and typed into (keys a walk
// typed there, Space among them), then clicked on and off through the window system at a desktop
// size and in the drawer of a tall window: the switch stays, shows what is stored, and the window
// answers (a click's release turned it and the turn rebuilt the menu's header under Qt's own
// release handler, which then used the freed switch; the walk of seed 457171675 ended there).
TEST_F(Menu, TheSyncSwitchTurnsOnAndOffByClicksAfterKeysTypedIntoIt) {
  for (const NamedSize& size : {kLaptop, kTall}) {
    SCOPED_TRACE(size.name);
    ASSERT_TRUE(XWindowTest::open(size.size));
    if (!drawer()) {
      QWidget* button = shownChild(&window(), QStringLiteral("menuButton"));
      ASSERT_TRUE(button);
      input().click(button);
      input().sync();
      quiet();
    }
    ASSERT_TRUE(drawer());
    auto syncSwitch = [this]() -> QAbstractButton* {
      return qobject_cast<QAbstractButton*>(shownChild(drawer(), QStringLiteral("syncSwitch")));
    };
    auto stored = [] { return platform::keyValueStore()->getBool(app::login::keys::isSyncOn).value_or(false); };
    ASSERT_TRUE(syncSwitch());
    for (int turn = 0; turn < 6; ++turn) {
      SCOPED_TRACE(turn);
      QPointer<QAbstractButton> before = syncSwitch();
      ASSERT_TRUE(before);
      reveal(before);
      if (turn % 2 == 0) {
        // The keyboard on the switch, then keys: letters, Space (a turn by keys), Enter.
        before->setFocus(Qt::TabFocusReason);
        input().type(QStringLiteral("Cash"), 10);
        input().key(Qt::Key_Space);
        input().key(Qt::Key_Return);
        input().sync();
        quiet();
      }
      QAbstractButton* now = syncSwitch();
      ASSERT_TRUE(now) << "the switch went";
      const bool beforeClick = now->isChecked();
      EXPECT_EQ(beforeClick, stored());
      input().click(now);
      ASSERT_TRUE(input().sync()) << "the window stopped answering";
      quiet();
      ASSERT_TRUE(window().isVisible());
      QAbstractButton* after = syncSwitch();
      ASSERT_TRUE(after) << "the switch went";
      EXPECT_NE(after->isChecked(), beforeClick) << "the click did not turn it";
      EXPECT_EQ(after->isChecked(), stored()) << "the switch shows what is not stored";
    }
    window_.reset();
    quiet();
  }
}

// "Logout" with no server to take the backup: the question, the upload under way, then the
// question after the failed upload, each a card of another size. The screen shows what the
// dialog draws at each step (the shadow of the earlier card stayed beside the last question).
TEST_F(Menu, TheLogoutQuestionIsDrawnWithoutTheShadowOfAnEarlierCard) {
  ASSERT_TRUE(XWindowTest::open(kLaptop.size));
  ASSERT_TRUE(clickMenu(QStringLiteral("Logout")));
  auto shown = [this](const char* name) -> QWidget* { return shownChild(&window(), QString::fromLatin1(name)); };
  QWidget* overlay = shown("logOutOverlay");
  ASSERT_TRUE(overlay) << "no logout question";
  QString why;
  EXPECT_TRUE(screenShowsWidget(overlay, &why)) << "the question: " << why.toStdString();
  ASSERT_TRUE(shown("logoutConfirm"));
  input().click(shown("logoutConfirm"));
  input().sync();
  // The upload fails on its socket, outside the application's own work: waited for by what it shows.
  const auto failedUploadAsked = [&] {
    auto* question = qobject_cast<QLabel*>(shown("logoutQuestion"));
    return question && question->text().contains(QStringLiteral("could not be uploaded"));
  };
  ASSERT_TRUE(waitUntil(failedUploadAsked)) << "no failed upload";
  quiet();
  overlay = shown("logOutOverlay");
  ASSERT_TRUE(overlay);
  EXPECT_TRUE(screenShowsWidget(overlay, &why)) << "after the failed upload: " << why.toStdString();
  // Back: still signed in, the menu beside the page.
  input().click(shown("logoutBack"));
  input().sync();
  quiet();
  EXPECT_FALSE(shown("logOutOverlay"));
  EXPECT_TRUE(root().sidePanelShown());
}

// The whole menu walked by keys through the window system (F10, Down, Right into each section):
// every row the keys come to, the entries of each section as much as the sections themselves,
// tells a screen reader the text it shows.
TEST_F(Menu, EveryRowTheKeysReachIsNamedByTheTextItShows) {
  ASSERT_TRUE(XWindowTest::open(kLaptop.size));
  ASSERT_TRUE(drawer());
  auto press = [this](int key) {
    input().key(key);
    input().sync();
    quiet();
  };
  auto inMenu = [this] {
    QWidget* f = QApplication::focusWidget();
    return f && drawer()->isAncestorOf(f);
  };
  auto shownText = [](QWidget* row) {
    for (auto* label : row->findChildren<QLabel*>())
      if (!label->text().isEmpty()) return label->text();
    return QString();
  };
  auto closedSection = [this](QWidget* row) {
    if (row->objectName() != QLatin1String("menuEntry")) return false;
    const QString title = row->property("title").toString();
    for (QWidget* area : drawer()->findChildren<QWidget*>(QStringLiteral("subEntries")))
      if (area->property("section").toString() == title) return !open(title);
    return false;
  };
  press(Qt::Key_F10);
  ASSERT_TRUE(inMenu());
  QSet<QWidget*> reached;
  QWidget* last = nullptr;
  for (int step = 0; step < 120; ++step) {
    QWidget* row = QApplication::focusWidget();
    ASSERT_TRUE(row && drawer()->isAncestorOf(row));
    if (row == last) break;  // Down at the last row stays there
    last = row;
    reached.insert(row);
    const QString shown = shownText(row);
    SCOPED_TRACE(shown.toStdString());
    EXPECT_FALSE(shown.isEmpty()) << row->objectName().toStdString();
    QAccessibleInterface* said = QAccessible::queryAccessibleInterface(row);
    ASSERT_TRUE(said);
    EXPECT_EQ(said->text(QAccessible::Name), shown);
    if (closedSection(row)) {
      press(Qt::Key_Right);  // opens it (Journal's also shows its page)
      if (!inMenu()) press(Qt::Key_F6);
      ASSERT_EQ(QApplication::focusWidget(), row);
    }
    press(Qt::Key_Down);
  }
  // Every entry of every section was among them.
  for (QWidget* sub : drawer()->findChildren<QWidget*>(QStringLiteral("subEntry"))) {
    if (sub->isHidden()) continue;
    EXPECT_TRUE(reached.contains(sub)) << shownText(sub).toStdString() << " was not reached";
  }
}

// Unsaved work left by a click on another entry of the main menu: the question Esc asks comes
// first ("Discard changes?"); "Keep Editing" stays with the work as it was, "Discard" goes on to
// the screen clicked. A form without changes is left at once. (A purchase with a line and a
// receipt with an amount were dropped without a word.)
TEST_F(Menu, LeavingUnsavedWorkByTheMenuAsksFirst) {
  ASSERT_TRUE(XWindowTest::open(kLaptop.size));
  const auto page = [this] { return root().navigator().currentWidget(); };
  const auto field = [page](const char* name) -> QLineEdit* {
    QWidget* w = shownChild(page(), QString::fromLatin1(name));
    auto* edit = qobject_cast<QLineEdit*>(w);
    return edit ? edit : (w ? w->findChild<QLineEdit*>() : nullptr);
  };
  const auto question = [this]() -> QWidget* {
    for (QWidget* w : window().findChildren<QWidget*>(QStringLiteral("discardChangesDialog")))
      if (w->isVisible()) return w;
    return nullptr;
  };
  const auto answer = [this, &question](const char* button) {
    QWidget* dialog = question();
    ASSERT_TRUE(dialog);
    QWidget* b = shownChild(dialog, QString::fromLatin1(button));
    ASSERT_TRUE(b) << button;
    input().click(b);
    input().sync();
    ASSERT_TRUE(waitUntil([&question] { return question() == nullptr; })) << "the question stayed";
    quiet();
  };
  struct Case {
    const char* what;
    const char* route;
    std::function<void()> work;   // nothing: the form is left as it opened
    const char* field;            // the field whose text is the work
    QString text;
    const char* entry;            // the menu entry clicked
    const char* landing;
  };
  const auto typeLine = [this, page] {
    auto cells = page()->findChildren<QLineEdit*>(QStringLiteral("itemCell"));
    ASSERT_FALSE(cells.isEmpty());
    typeInto(cells.front(), QStringLiteral("Product 1"), 30);
    quiet();
    input().key(Qt::Key_Return);
    input().sync();
    quiet();
  };
  const auto receipt = [this, page, field] {
    ASSERT_TRUE(choose(shownChild(page(), QStringLiteral("accountPicker")), QStringLiteral("Cash in Hand")));
    ASSERT_TRUE(choose(shownChild(page(), QStringLiteral("kindPicker")), QStringLiteral("On Account")));
    ASSERT_TRUE(choose(shownChild(page(), QStringLiteral("partyPicker")), QStringLiteral("Customer 1")));
    ASSERT_TRUE(field("amountField"));
    typeInto(field("amountField"), QStringLiteral("250"), 30);
  };
  const auto customer = [this, field] {
    ASSERT_TRUE(field("partyName"));
    typeInto(field("partyName"), QStringLiteral("Walk-in Buyer"), 30);
  };
  const Case cases[] = {
      {"a purchase with a line", app::partyLinks::addPurchaseInvoice, typeLine, "itemCell", QStringLiteral("Product 1"),
       "Party", app::routes::partyScreen},
      {"a receipt with an amount", app::routes::receiptForm, receipt, "amountField", QStringLiteral("250"), "Inventory",
       app::routes::inventoryScreen},
      {"a sale with only a typed customer", app::partyLinks::addSaleInvoice, customer, "partyName",
       QStringLiteral("Walk-in Buyer"), "Dashboard", app::routes::dashboard},
      {"a receipt as it opened", app::routes::receiptForm, {}, nullptr, {}, "Party", app::routes::partyScreen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    visit(root(), {QString::fromLatin1(c.route), {}});
    quiet();
    const QString at = route();
    if (c.work) {
      c.work();
      if (HasFatalFailure()) return;
      ASSERT_TRUE(field(c.field));
      ASSERT_EQ(field(c.field)->text(), c.text);
      ASSERT_TRUE(clickMenu(QString::fromLatin1(c.entry)));
      quiet();
      ASSERT_TRUE(question()) << "left without asking, now on " << route().toStdString();
      EXPECT_EQ(route(), at);
      answer("keepEditing");
      if (HasFatalFailure()) return;
      EXPECT_EQ(route(), at);
      ASSERT_TRUE(field(c.field)) << "the work went";
      EXPECT_EQ(field(c.field)->text(), c.text);
      ASSERT_TRUE(clickMenu(QString::fromLatin1(c.entry)));
      quiet();
      answer("discardChanges");
      if (HasFatalFailure()) return;
    } else {
      ASSERT_TRUE(clickMenu(QString::fromLatin1(c.entry)));
      quiet();
      EXPECT_FALSE(question()) << "asked with nothing to lose";
    }
    EXPECT_TRUE(waitUntil([&] { return route() == QLatin1String(c.landing); })) << route().toStdString();
    EXPECT_FALSE(question());
  }
}

// The party's filter sheet open over the window, then its page taken away by the program (as a
// session's end takes every page): the sheet goes with the page, and a click where its "Clear"
// stood is harmless (the sheet stayed over the next screen and its "Clear" used the page that was
// gone; a walk of seed 315117398 ended there).
TEST_F(Menu, APartysFilterSheetGoesWithItsPage) {
  ASSERT_TRUE(XWindowTest::open(kTall.size));
  visit(root(), {QString::fromLatin1(app::routes::partyDetailsScreen),
                 QVariantMap{{QStringLiteral("partyName"), QString::fromStdString(book->customerName)},
                             {QStringLiteral("primaryType"), QStringLiteral("Customer")},
                             {QStringLiteral("uuid"), QString::fromStdString(book->customerUuid)},
                             {QStringLiteral("is_active"), QStringLiteral("1")}}});
  quiet();
  ASSERT_EQ(route(), QLatin1String(app::routes::partyDetailsScreen));
  QWidget* filter = shownChild(root().navigator().currentWidget(), QStringLiteral("filterButton"));
  ASSERT_TRUE(filter);
  input().click(filter);
  input().sync();
  quiet();
  QWidget* clear = shownChild(&window(), QStringLiteral("clearFilter"));
  ASSERT_TRUE(clear) << "no filter sheet";
  const QPoint clearAt = clear->mapToGlobal(clear->rect().center());
  root().navigator().replaceAll(QString::fromLatin1(app::routes::dashboard));
  quiet();
  ASSERT_EQ(route(), QLatin1String(app::routes::dashboard));
  EXPECT_EQ(shownChild(&window(), QStringLiteral("clearFilter")), nullptr) << "the sheet stayed after its page";
  input().clickAt(clearAt);
  ASSERT_TRUE(input().sync()) << "the window stopped answering";
  quiet();
  EXPECT_TRUE(window().isVisible());
}

}  // namespace
}  // namespace kv::test
