#pragma once
// What a pop-up shows, read as a person sees it: which one is open over a window, and the texts
// of its rows.
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QStringList>
#include <QWidget>

#include "widgets/chrome.h"

namespace kv::test {

// What is open over the window now: a pop-up window, else a dialog or sheet drawn over it, else
// a suggestion box.
inline QWidget* popupOver(QWidget* window) {
  if (QWidget* popup = QApplication::activePopupWidget()) return popup;
  for (auto* overlay : window->findChildren<app::DialogOverlay*>())
    if (overlay->isVisible()) return overlay;
  for (auto* box : window->findChildren<QListWidget*>(QStringLiteral("suggestionsBox")))
    if (box->isVisible()) return box;
  return nullptr;
}

// The texts of the rows a list or menu shows (a menu's shown actions, a list's rows that are not
// hidden, else the first column of the pop-up's view).
inline QStringList rowsOf(QWidget* popup) {
  QStringList rows;
  if (!popup) return rows;
  if (auto* menu = qobject_cast<QMenu*>(popup)) {
    for (QAction* a : menu->actions())
      if (a->isVisible()) rows << a->text();
    return rows;
  }
  QList<QListWidget*> lists = popup->findChildren<QListWidget*>();
  if (auto* self = qobject_cast<QListWidget*>(popup)) lists.prepend(self);
  for (QListWidget* list : lists)
    for (int i = 0; i < list->count(); ++i)
      if (!list->item(i)->isHidden()) rows << list->item(i)->text();
  if (auto* view = popup->findChild<QAbstractItemView*>(); rows.isEmpty() && view && view->model())
    for (int i = 0; i < view->model()->rowCount(); ++i) rows << view->model()->index(i, 0).data().toString();
  return rows;
}

// The row an open suggestion box shows as current (drawn selected), empty when none is.
inline QString markedSuggestion(QWidget* window) {
  for (auto* box : window->findChildren<QListWidget*>(QStringLiteral("suggestionsBox")))
    if (box->isVisible()) {
      QListWidgetItem* item = box->currentItem();
      return item && item->isSelected() ? item->text() : QString();
    }
  return {};
}

}  // namespace kv::test
