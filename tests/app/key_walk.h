#pragma once
// The steps of a walk by keys over the program's window (x_window.h): a key or a text sent through
// the window system and left to be handled, what has the focus said in words, and a list's rows
// read as the screen draws them.
#include <algorithm>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QLineEdit>

#include "app/x_window.h"
#include "shell/ardeno_app.h"
#include "shell/navigator.h"

namespace kv::test {

class KeyWalkTest : public XWindowTest {
 public:
  QWidget* page() { return root().navigator().currentWidget(); }

  // A key, or a text at 20 ms a key, through the window system; then until the program and the
  // window manager are through with what it started (suggestions asked of the database worker, a
  // search, a sheet sliding open).
  void key(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    input().key(qtKey, modifiers);
    input().sync();
    quiet();
  }
  void type(const QString& text) {
    input().type(text, 20);
    input().sync();
    quiet();
  }

  // The widget with the focus, for messages: its class, name, and a button's text or a field's
  // hint and text.
  static QString focused() {
    QWidget* w = QApplication::focusWidget();
    if (!w) return QStringLiteral("(nothing)");
    QString out = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('#') + w->objectName();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) out += QStringLiteral(" \"%1\"").arg(b->text());
    if (auto* e = qobject_cast<QLineEdit*>(w)) out += QStringLiteral(" \"%1\" = %2").arg(e->placeholderText(), e->text());
    return out;
  }

  // Row `row` of `view` as the screen shows it.
  QImage rowShown(QAbstractItemView* view, int row) {
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    return input().screenImage(QRect(view->viewport()->mapToGlobal(rect.topLeft()), rect.size()));
  }
  // A row's ground: its colour `inset` from the row's right end, halfway down (clear of its text).
  static QColor groundOf(const QImage& row, int inset) { return row.pixelColor(row.width() - inset, row.height() / 2); }
  // The lightness of the darkest point drawn (a row's text).
  static int darkestOf(const QImage& image) {
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) darkest = std::min(darkest, image.pixelColor(x, y).lightness());
    return darkest;
  }
};

}  // namespace kv::test
