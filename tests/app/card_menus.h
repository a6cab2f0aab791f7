#pragma once
// Drives a card list's row menu as a person does: a click on the card's menu button in the list,
// then a click on an entry of the menu that opens. The list must be shown.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QStringList>
#include <QTest>

#include "widgets/card_grid_view.h"

namespace kv::test {

// The menu the row's card opens, or none when the row has no menu button or nothing opened.
inline QMenu* openCardMenu(app::CardGridView* view, int row) {
  const QRect spot = view->partRect(row, QStringLiteral("cardMenu"));
  if (spot.isEmpty()) return nullptr;
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, spot.center());
  if (!QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 30000)) return nullptr;
  return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

inline QStringList entries(const QMenu* menu) {
  QStringList out;
  if (menu)
    for (QAction* action : menu->actions()) out << action->text();
  return out;
}

// The row's menu entries (the menu closed again).
inline QStringList cardMenuEntries(app::CardGridView* view, int row) {
  QMenu* menu = openCardMenu(view, row);
  const QStringList out = entries(menu);
  if (menu) menu->close();
  return out;
}

// Opens the row's menu and chooses `entry`; false when there was no such entry.
inline bool chooseFromCardMenu(app::CardGridView* view, int row, const QString& entry) {
  QMenu* menu = openCardMenu(view, row);
  if (!menu) return false;
  for (QAction* action : menu->actions())
    if (action->text() == entry) {
      const QRect place = menu->actionGeometry(action);
      QTest::mouseClick(menu, Qt::LeftButton, {}, place.center());
      return true;
    }
  menu->close();
  return false;
}

}  // namespace kv::test
