#include "shell/books_changed.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "db/books_changed.h"

namespace kv::app {

BooksChanged& BooksChanged::instance() {
  // Never destroyed: a write on another thread may still be told of while the program ends.
  static BooksChanged* const one = new BooksChanged;
  return *one;
}

BooksChanged::BooksChanged() {
  if (QCoreApplication* app = QCoreApplication::instance()) moveToThread(app->thread());
  db::setBooksChangedListener([this] { committed(); });
}

void BooksChanged::committed() {
  ++commits_;
  if (pending_.exchange(true)) return;  // the signal on its way tells of this commit too
  QMetaObject::invokeMethod(
      this,
      [this] {
        pending_.store(false);
        emit changed();
      },
      Qt::QueuedConnection);
}

}  // namespace kv::app
