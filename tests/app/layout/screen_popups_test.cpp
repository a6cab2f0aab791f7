// Every kind of pop-up where it stands, in the program's own window over a sample book: the shared
// drop-down, the searchable picker, the suggestions of the customer and item boxes, the date
// picker, a table's row menu and the bottom sheets. Each is opened by a click on its field, closed
// by Esc and by a click beside it (the screen stays), opened with nothing to offer where it can
// be, and the window closes while it is open, its question answered by a click.
#include <gtest/gtest.h>

#include <functional>

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QTableWidget>

#include "app/popup_reads.h"
#include "app/real_input.h"
#include "editor/line_items_controller.h"
#include "layout/route_sweep.h"
#include "layout/sample_book_suite.h"
#include "parties/party_screen.h"
#include "shell/ardeno_app.h"
#include "shell/my_app.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "widgets/chrome.h"
#include "widgets/input_fields.h"

namespace kv::app {
namespace {

class ScreenPopups : public test::SampleBookSuite<> {};

using test::popupOver;
using test::rowsOf;

// A spot beside the pop-up a person clicks to put it away: a plain text of the screen that the
// pop-up (a sheet: its card) does not cover, away from the field.
QWidget* besideSpot(QWidget* page, QWidget* popup, QWidget* field) {
  QWidget* covering = popup;
  if (auto* overlay = qobject_cast<DialogOverlay*>(popup)) covering = overlay->card();
  const QRect covered(covering->mapToGlobal(QPoint(0, 0)), covering->size());
  const QRect near = QRect(field->mapToGlobal(QPoint(0, 0)), field->size()).adjusted(-40, -40, 40, 40);
  for (QLabel* label : page->findChildren<QLabel*>()) {
    if (!label->isVisible() || label->text().isEmpty() || popup->isAncestorOf(label)) continue;
    const QRect at(label->mapToGlobal(QPoint(0, 0)), label->size());
    if (at.intersects(covered) || at.intersects(near) || label->height() < 10) continue;
    bool inButton = false;
    for (QWidget* p = label->parentWidget(); p && p != page; p = p->parentWidget())
      inButton = inButton || qobject_cast<QAbstractButton*>(p) || qobject_cast<QLineEdit*>(p);
    if (inButton) continue;
    // Nothing else stands over it (a sheet's barrier may: the click lands on the barrier).
    QWidget* top = QApplication::widgetAt(at.center());
    if (top == label || qobject_cast<DialogOverlay*>(top)) return label;
  }
  return nullptr;
}

QWidget* visibleNamed(QWidget* page, const char* name) {
  for (auto* w : page->findChildren<QWidget*>(QString::fromLatin1(name)))
    if (w->isVisible()) return w;
  return nullptr;
}

// The line edit a field is typed into (itself or inside it).
QWidget* editIn(QWidget* w) {
  if (!w || qobject_cast<QLineEdit*>(w)) return w;
  return w->findChild<QLineEdit*>();
}

void scrollTo(QWidget* page, QWidget* w) {
  for (QWidget* p = w->parentWidget(); p && p != page; p = p->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(p)) area->ensureWidgetVisible(w, 50, 120);
  test::settle();
}

struct ScreenPopup {
  const char* name;
  test::RouteVisit visit;
  // The widget a click opens it by, on the shown screen (scrolled to).
  std::function<QWidget*(QWidget* page)> field;
  // Readies the screen before the click: with something to offer, or (`empty`) with nothing.
  std::function<void(QWidget* page, bool empty)> prepare;
  bool canBeEmpty = false;
  QString emptyRow;     // the row a list with nothing to offer shows
  bool hasRows = true;  // a list or menu (not a calendar or a sheet)
};

// Types a text matching nothing into a suggestion field and puts the box it opened away, as a
// person who mistyped and pressed Esc.
void mistype(QWidget* field) {
  test::click(field);
  test::settle();
  test::type(QStringLiteral("zzqq"));
  test::settle();
  test::press(Qt::Key_Escape);
  test::settle();
}

std::vector<ScreenPopup> screenPopups(const test::SampleBook&) {
  const auto none = [](QWidget*, bool) {};
  const QString saleInvoice = QStringLiteral("/add-sale-invoice-screen");
  const auto itemCell = [](QWidget* page) -> QWidget* {
    auto* table = qobject_cast<QTableWidget*>(visibleNamed(page, "itemsTable"));
    if (!table) return nullptr;
    return editIn(table->cellWidget(0, editor::RowItemTypes::i(editor::RowItemType::Item)));
  };
  return {
      {"shared drop-down: the party's primary type",
       {QString::fromLatin1(routes::addPartyScreen), {}},
       [](QWidget* page) -> QWidget* {
         QWidget* d = visibleNamed(page, "primaryTypeDropDown");
         return d ? d->findChild<QPushButton*>(QStringLiteral("dropDownButton")) : nullptr;
       },
       // One type ticked leaves nothing else to choose; a second gives the list its two.
       [](QWidget* page, bool empty) {
         if (empty) return;
         // (The click rebuilds the form: the boxes found before it are gone.)
         for (QWidget* box : page->findChildren<QWidget*>(QStringLiteral("customCheckBox")))
           if (box->isVisible() && box->accessibleName() == QLatin1String("Vendor")) {
             test::click(box, QPoint(10, box->height() / 2));
             break;
           }
         test::settle();
       },
       true, QStringLiteral("The one type ticked is the primary type")},
      {"shared drop-down: the organisation type",
       {QString::fromLatin1(routes::companySettings), {}},
       [](QWidget* page) -> QWidget* {
         QWidget* d = visibleNamed(page, "organisationType");
         return d ? d->findChild<QPushButton*>(QStringLiteral("dropDownButton")) : nullptr;
       },
       none},
      {"searchable picker: the place of supply",
       {saleInvoice, {}},
       [](QWidget* page) -> QWidget* {
         QWidget* d = visibleNamed(page, "placeOfSupply");
         return d ? d->findChild<QPushButton*>() : nullptr;
       },
       none},
      {"suggestions: the customer box",
       {saleInvoice, {}},
       [](QWidget* page) -> QWidget* { return editIn(visibleNamed(page, "partyName")); },
       [](QWidget* page, bool empty) {
         if (empty) mistype(editIn(visibleNamed(page, "partyName")));
       },
       true, QStringLiteral("No Items Found!")},
      {"suggestions: the item box of a line",
       {saleInvoice, {}},
       itemCell,
       [itemCell](QWidget* page, bool empty) {
         if (empty) mistype(itemCell(page));
       },
       // A name that is no item offers to add it, never a dead end.
       true, QStringLiteral("+ Add New Item")},
      {"date picker: the document's date",
       {saleInvoice, {}},
       [](QWidget* page) -> QWidget* { return visibleNamed(page, "Date"); },
       none, false, {}, false},
      {"row menu: the party table",
       {QString::fromLatin1(routes::partyScreen), {}},
       [](QWidget* page) -> QWidget* {
         auto* screen = qobject_cast<PartyScreen*>(page);
         QTableView* table = screen ? screen->table() : nullptr;
         return table && table->isVisible() ? table->viewport() : nullptr;
       },
       none},
      {"sheet: the item's HSN/SAC code",
       {QString::fromLatin1(routes::addInventoryScreenNew), {}},
       [](QWidget* page) -> QWidget* { return editIn(visibleNamed(page, "hsnField")); },
       none, false, {}, false},
      {"sheet: the item's category",
       {QString::fromLatin1(routes::addInventoryScreenNew), {}},
       [](QWidget* page) -> QWidget* { return editIn(visibleNamed(page, "categoryField")); },
       none, false, {}, false},
  };
}

// Where a click on the field opens it: the "Action" cell of the first row of a table, else the
// field's left part.
QPoint clickSpot(QWidget* field) {
  if (auto* view = qobject_cast<QTableView*>(field->parentWidget()); view && view->viewport() == field) {
    const QAbstractItemModel* model = view->model();
    for (int c = 0; c < model->columnCount(); ++c)
      if (model->headerData(c, Qt::Horizontal).toString() == QLatin1String("Action"))
        return view->visualRect(model->index(0, c)).center();
  }
  return QPoint(std::min(20, field->width() / 2), field->height() / 2);
}

TEST_F(ScreenPopups, EachKindOpensByAClickClosesByEscAndByAClickBesideAndNeverKeepsTheWindowOpen) {
  for (const ScreenPopup& kind : screenPopups(*book_)) {
    SCOPED_TRACE(kind.name);
    auto window = test::signedInWindow(QSize(1280, 800));
    ASSERT_TRUE(window);
    ASSERT_TRUE(test::showActive(window.get()));
    Navigator& nav = window->root().navigator();
    // Opens the screen and readies it; the field, scrolled to.
    const auto screen = [&](bool empty) -> QWidget* {
      test::visit(window->root(), kind.visit);
      test::settle();
      QWidget* page = nav.currentWidget();
      if (!page) return nullptr;
      if (QWidget* f = kind.field(page)) scrollTo(page, f);
      kind.prepare(page, empty);
      QWidget* f = kind.field(page);
      if (f) scrollTo(page, f);
      return f;
    };
    const auto open = [&](QWidget* field) {
      test::click(field, clickSpot(field));
      test::settle();
      return popupOver(window.get());
    };
    for (const bool empty : {false, true}) {
      if (empty && !kind.canBeEmpty) continue;
      SCOPED_TRACE(empty ? "nothing to offer" : "something to offer");
      QWidget* field = screen(empty);
      ASSERT_TRUE(field && field->isVisible());
      QWidget* page = nav.currentWidget();
      const QString route = nav.currentRoute();

      QWidget* shown = open(field);
      ASSERT_TRUE(shown) << "a click opened nothing";
      EXPECT_GE(shown->height(), 30);
      if (kind.hasRows) {
        const QStringList rows = rowsOf(shown);
        if (empty) EXPECT_EQ(rows, QStringList{kind.emptyRow});
        else EXPECT_FALSE(rows.isEmpty() || rows == QStringList{kind.emptyRow}) << rows.join(", ").toStdString();
      }
      test::press(Qt::Key_Escape);
      test::settle();
      EXPECT_EQ(popupOver(window.get()), nullptr) << "Esc";
      EXPECT_EQ(nav.currentWidget(), page) << "Esc left the screen";

      field = kind.field(page);
      ASSERT_TRUE(field);
      shown = open(field);
      ASSERT_TRUE(shown) << "no second opening";
      QWidget* beside = besideSpot(page, shown, field);
      ASSERT_TRUE(beside) << "no plain spot beside the pop-up";
      test::click(beside);
      test::settle();
      EXPECT_EQ(popupOver(window.get()), nullptr) << "a click beside";
      EXPECT_EQ(nav.currentRoute(), route);
    }
    // The window closes with it open: the question comes, and its "Yes" is clicked.
    QWidget* field = screen(false);
    ASSERT_TRUE(field);
    ASSERT_TRUE(open(field));
    window->close();
    test::settle();
    // A form changed through its pop-ups asks "Discard changes?" before the question of closing.
    for (auto* asking : window->findChildren<QWidget*>(QStringLiteral("discardChangesDialog")))
      if (asking->isVisible())
        if (auto* discard = asking->findChild<QPushButton*>(QStringLiteral("discardChanges"))) {
          test::click(discard);
          test::settle();
        }
    ASSERT_FALSE(window->closeDialogs().isEmpty());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    QPushButton* yes = nullptr;
    for (auto* b : window->closeDialogs().back()->findChildren<QPushButton*>())
      if (b->text() == QLatin1String("Yes") && b->isVisible()) yes = b;
    ASSERT_TRUE(yes);
    test::click(yes);
    test::settle();
    EXPECT_FALSE(window->isVisible()) << "the window stayed";
  }
}

}  // namespace
}  // namespace kv::app
