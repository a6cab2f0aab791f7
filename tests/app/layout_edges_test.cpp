// What stands at a screen's edges is seen whole, through the real window on an X server and read
// back from the screen: the Save of Add Inventory at the foot of a tall window, the last rows of
// the Chart of Accounts beside its round "+" scrolled to by the wheel and by End, and the hints of
// the party form's fields at the window's minimum.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>

#include "app/x_window.h"
#include "shell/ardeno_app.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "support/wait_until.h"
#include "widgets/chrome.h"
#include "widgets/input_fields.h"
#include "widgets/row_keys.h"

namespace kv::test {
namespace {

// The phone's layout in a window a little wider than the tall one (where Save was left 40 px).
inline const NamedSize kTallWide{"1000x1400", {1000, 1400}};

class LayoutEdges : public XWindowTest {
 public:
  QWidget* page() { return root().navigator().currentWidget(); }
  static QRect onScreen(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }
};

// A form's button at the foot of the window at every size class and in a tall window 1000 wide:
// its text whole inside the window, as wide as what holds it on a phone's and a tablet's layout
// (Add Inventory's Save stood squeezed to its text's width at its bar's right end, Create
// Business's Submit and the sign-in's Continue shrank to their text) and 200 wide on a desktop's,
// and drawn.
TEST_F(LayoutEdges, AFormsFootButtonIsSeenWholeAtEverySize) {
  ASSERT_TRUE(open(kLaptop.size));
  struct Case {
    const char* route;
    const char* button;
    const char* bar;      // what it spans on a phone's or a tablet's layout; null: what holds it
    bool fixedOnDesktop;  // 200 wide on a desktop's layout
  };
  const Case cases[] = {
      {app::routes::addInventoryScreenNew, "saveButton", "saveBar", false},
      {app::routes::createBusinessScreen, "submitButton", nullptr, true},
      {app::routes::login, "continueButton", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route);
    visit(root(), {QString::fromLatin1(c.route), {}});
    quiet();
    for (const NamedSize& size : {kTallWide, kTall, kSquare, kMinimum, kFullHd, kLaptop}) {
      SCOPED_TRACE(size.name);
      QString why;
      ASSERT_TRUE(resizeTo(size, &why)) << why.toStdString();
      quiet();
      auto* save = qobject_cast<QPushButton*>(shownChild(page(), QString::fromLatin1(c.button)));
      ASSERT_TRUE(save) << "no " << c.button;
      QWidget* bar = c.bar ? shownChild(page(), QString::fromLatin1(c.bar)) : save->parentWidget();
      ASSERT_TRUE(bar);
      EXPECT_GE(save->width(), save->fontMetrics().horizontalAdvance(save->text()) + 48) << c.button << " is " << save->width() << " wide";
      EXPECT_TRUE(onScreen(&window()).contains(onScreen(save)));
      if (app::isNotDesktop(app::AppService::deviceScreenType())) {
        EXPECT_GE(save->width(), bar->width() - 40) << c.button << " does not span what holds it";
      } else if (c.fixedOnDesktop) {
        EXPECT_EQ(save->width(), 200);
      }
      EXPECT_TRUE(screenShowsWidget(save, &why)) << why.toStdString();
    }
  }
}

// The Chart of Accounts scrolled to its end by the wheel, and its last row reached by End: the
// last row's cells, its Balance among them, stand clear of the round "+" at every size class (the
// button covered the Balance of the last rows even at End).
TEST_F(LayoutEdges, TheChartOfAccountsLeavesItsLastRowClearOfThePlus) {
  ASSERT_TRUE(open(kLaptop.size));
  ASSERT_TRUE(clickMenu(QStringLiteral("Chart Of Accounts")));
  quiet();
  ASSERT_EQ(route(), QLatin1String(app::routes::chartOfAccounts));
  for (const NamedSize& size : kEverySizeClass) {
    SCOPED_TRACE(size.name);
    QString why;
    ASSERT_TRUE(resizeTo(size, &why)) << why.toStdString();
    quiet();
    QTableView* table = nullptr;
    for (auto* t : page()->findChildren<QTableView*>(QStringLiteral("ledgerTable")))
      if (t->isVisible() && t->model() && t->model()->rowCount() > 0) table = t;
    ASSERT_TRUE(table) << "no rows shown";
    QWidget* plus = shownChild(page(), QStringLiteral("floatingButton"));
    ASSERT_TRUE(plus);
    const int last = table->model()->rowCount() - 1;
    const auto lastRowClear = [&](const char* how) {
      SCOPED_TRACE(how);
      const QRect button = onScreen(plus);
      bool seen = false;
      for (int c = 0; c < table->model()->columnCount(); ++c) {
        const QRect cell = table->visualRect(table->model()->index(last, c)).intersected(table->viewport()->rect());
        if (cell.isEmpty()) continue;  // scrolled sideways out of sight
        seen = true;
        const QRect shown(table->viewport()->mapToGlobal(cell.topLeft()), cell.size());
        EXPECT_FALSE(shown.intersects(button)) << "column " << c << " of the last row lies under the \"+\"";
      }
      EXPECT_TRUE(seen) << "the last row is not in sight";
    };
    // The wheel over the list, until it moves no more.
    input().moveTo(onScreen(table->viewport()).center());
    for (int turn = 0; turn < 40 && table->verticalScrollBar()->value() < table->verticalScrollBar()->maximum(); ++turn) {
      input().wheel(5);
      input().sync();
    }
    quiet();
    lastRowClear("by the wheel");
    // Home, then End, by the keys.
    table->verticalScrollBar()->setValue(0);
    table->setFocus(Qt::TabFocusReason);
    input().key(Qt::Key_Home);
    input().key(Qt::Key_End);
    input().sync();
    quiet();
    ASSERT_EQ(app::currentRow(table), last);
    lastRowClear("by End");
  }
}

// The party form at the window's minimum and at full HD: each field shows its hint whole
// ("Alternate Number(Optional)" read "Alternate Number(Op…" at 960).
TEST_F(LayoutEdges, ThePartyFormsHintsAreSeenWhole) {
  for (const NamedSize& size : {kMinimum, kFullHd}) {
    SCOPED_TRACE(size.name);
    ASSERT_TRUE(open(size.size));
    visit(root(), {QString::fromLatin1(app::routes::addPartyScreen), {}});
    quiet();
    int fields = 0;
    for (auto* field : page()->findChildren<app::CommonInputTextField*>()) {
      QLineEdit* edit = field->lineEdit();
      if (!field->isVisible() || !edit || edit->placeholderText().isEmpty() || !edit->text().isEmpty()) continue;
      ++fields;
      // Where the line edit draws its text: its rectangle less its text margins and its own.
      const QMargins m = edit->textMargins();
      const int room = edit->width() - m.left() - m.right() - 4;
      EXPECT_LE(edit->fontMetrics().horizontalAdvance(edit->placeholderText()), room)
          << "\"" << edit->placeholderText().toStdString() << "\" in a field of " << edit->width();
    }
    EXPECT_GE(fields, 5);
    window_.reset();
    quiet();
  }
}

}  // namespace
}  // namespace kv::test
