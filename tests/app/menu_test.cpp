// The main menu through the real window: a section opens and closes only by the user's click and
// the entries stay under the pointer; a click on an entry opens its own screen.
#include <gtest/gtest.h>

#include <QLabel>

#include "app/x_window.h"
#include "home/home_drawer.h"
#include "shell/ardeno_app.h"
#include "shell/navigator.h"
#include "shell/routes.h"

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
    settle(400);
    ASSERT_EQ(route(), QLatin1String(app::routes::contraForm));
    ASSERT_TRUE(open(QStringLiteral("Cash & Bank")));
    ASSERT_TRUE(clickMenu(QStringLiteral("Cash & Bank")));  // closes it
    settle(400);
    ASSERT_FALSE(open(QStringLiteral("Cash & Bank")));
    const int partyAt = topOf(QStringLiteral("Party"));
    ASSERT_TRUE(clickMenu(QStringLiteral("Party")));
    settle(400);
    EXPECT_EQ(route(), QLatin1String(app::routes::partyScreen));
    EXPECT_FALSE(open(QStringLiteral("Cash & Bank"))) << "the closed section opened by itself";
    EXPECT_EQ(shownHeight(QStringLiteral("Cash & Bank")), 0);
    EXPECT_EQ(topOf(QStringLiteral("Party")), partyAt) << "Party moved under the pointer";
    window_.reset();
    settle(0);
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
  settle(400);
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
    settle(450);
    EXPECT_EQ(route(), QLatin1String(target));
    EXPECT_TRUE(open(QStringLiteral("Settings")));
    EXPECT_FALSE(open(QStringLiteral("Cash & Bank")));
  }
}

}  // namespace
}  // namespace kv::test
