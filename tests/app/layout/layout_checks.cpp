#include "layout/layout_checks.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabBar>
#include <QTextEdit>

#include "widgets/chrome.h"

namespace kv::test {

QRect shownRect(const QWidget* w, const QWidget* top) {
  QRect rect = w->rect();
  for (const QWidget* at = w; at != top; at = at->parentWidget()) {
    if (!at || at->isHidden() || at->isWindow()) return {};
    rect.translate(at->pos());
    const QWidget* parent = at->parentWidget();
    if (!parent) return {};
    rect &= parent->rect();
    if (rect.isEmpty()) return {};
  }
  return rect;
}

bool scrolledContent(const QWidget* w, const QWidget* top) {
  for (const QWidget* at = w; at && at != top; at = at->parentWidget())
    if (auto* area = qobject_cast<const QAbstractScrollArea*>(at->parentWidget()); area && area->viewport() == at)
      return true;
  return false;
}

QString describe(const QWidget* w) {
  QString text;
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
  else if (auto* l = qobject_cast<const QLabel*>(w)) text = l->text();
  else if (auto* e = qobject_cast<const QLineEdit*>(w)) text = e->text().isEmpty() ? e->placeholderText() : e->text();
  else if (auto* c = qobject_cast<const QComboBox*>(w)) text = c->currentText();
  QString out = QString::fromLatin1(w->metaObject()->className());
  if (!w->objectName().isEmpty()) out += QLatin1Char('#') + w->objectName();
  if (!text.isEmpty()) out += QStringLiteral(" \"%1\"").arg(text.left(40).replace(QLatin1Char('\n'), QLatin1Char(' ')));
  return out;
}

namespace {

QString rectText(const QRect& r) {
  return QStringLiteral("%1,%2 %3×%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

bool shown(const QWidget* w, const QWidget* top) { return w->isVisible() && !shownRect(w, top).isEmpty(); }

// A round button's disc, which is what covers what lies under it.
struct Disc {
  QPointF centre;
  double radius = 0;
  bool covers(const QRect& r) const {
    const double x = std::clamp(centre.x(), double(r.left()), double(r.right()));
    const double y = std::clamp(centre.y(), double(r.top()), double(r.bottom()));
    return std::hypot(x - centre.x(), y - centre.y()) < radius;
  }
};

bool isField(const QWidget* w) {
  return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
         qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QTextEdit*>(w) ||
         qobject_cast<const QPlainTextEdit*>(w);
}

bool isControl(const QWidget* w) {
  if (qobject_cast<const app::FloatingButton*>(w)) return false;
  // The arrows of a scroll bar or a tab bar belong to it.
  if (w->parentWidget() && (w->parentWidget()->inherits("QTabBar") || w->parentWidget()->inherits("QScrollBar")))
    return false;
  return qobject_cast<const QAbstractButton*>(w) || isField(w);
}

}  // namespace

QStringList sidewaysScrolling(QWidget* page) {
  QStringList found;
  for (auto* area : page->findChildren<QAbstractScrollArea*>()) {
    if (!shown(area, page)) continue;
    QScrollBar* bar = area->horizontalScrollBar();
    if (bar->isVisible())
      found << QStringLiteral("%1 shows a sideways scroll bar (%2 px to scroll)").arg(describe(area)).arg(bar->maximum());
  }
  for (auto* tabs : page->findChildren<QTabBar*>()) {
    if (!shown(tabs, page)) continue;
    for (int i = 0; i < tabs->count(); ++i)
      if (!tabs->rect().contains(tabs->tabRect(i)))
        found << QStringLiteral("tab \"%1\" of %2 is cut (%3 in %4)")
                     .arg(tabs->tabText(i), describe(tabs), rectText(tabs->tabRect(i)), rectText(tabs->rect()));
  }
  return found;
}

QStringList pastTheEdge(QWidget* page, const QRect& room) {
  QStringList found;
  const QRect inner = room.adjusted(-1, -1, 1, 1);
  for (QWidget* w : page->findChildren<QWidget*>()) {
    if (!w->isVisible() || w->isWindow() || w->width() <= 0 || w->height() <= 0 || scrolledContent(w, page)) continue;
    const QRect r(w->mapTo(page, QPoint(0, 0)), w->size());
    if (inner.contains(r)) continue;
    // Only the outermost widget that reaches out is named.
    const QWidget* parent = w->parentWidget();
    if (parent != page && parent && !inner.contains(QRect(parent->mapTo(page, QPoint(0, 0)), parent->size()))) continue;
    found << QStringLiteral("%1 stands at %2, past %3").arg(describe(w), rectText(r), rectText(room));
  }
  return found;
}

void scrollEverythingToTheEnd(QWidget* page) {
  // A list that reads its rows as they are scrolled to may grow at its end: scrolled again until
  // it stays.
  for (int round = 0; round < 30; ++round) {
    bool moved = false;
    for (auto* area : page->findChildren<QAbstractScrollArea*>()) {
      if (!area->isVisible()) continue;
      QScrollBar* bar = area->verticalScrollBar();
      if (bar->value() != bar->maximum()) {
        bar->setValue(bar->maximum());
        moved = true;
      }
    }
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    if (!moved) return;
  }
}

QStringList underTheRoundPlus(QWidget* page) {
  QStringList found;
  for (auto* plus : page->findChildren<app::FloatingButton*>()) {
    if (!shown(plus, page)) continue;
    const QRect box = shownRect(plus, page);
    const Disc disc{QRectF(box).center(), std::min(box.width(), box.height()) / 2.0};
    // The rows and cards of lists.
    for (auto* view : page->findChildren<QAbstractItemView*>()) {
      if (!shown(view, page) || !view->model()) continue;
      QWidget* viewport = view->viewport();
      const QRect room = shownRect(viewport, page);
      const QPoint origin = viewport->mapTo(page, QPoint(0, 0));
      const QAbstractItemModel* model = view->model();
      for (int r = 0; r < model->rowCount(); ++r) {
        QRect row;
        for (int c = 0; c < model->columnCount(); ++c) row |= view->visualRect(model->index(r, c));
        const QRect seen = row.translated(origin) & room;
        if (!seen.isEmpty() && disc.covers(seen))
          found << QStringLiteral("the round \"+\" lies over row %1 of %2 (%3)").arg(r + 1).arg(describe(view), rectText(seen));
      }
    }
    // Cards, buttons, fields and texts made of widgets.
    for (QWidget* w : page->findChildren<QWidget*>()) {
      // Lists are looked at row by row above.
      if (w == plus || plus->isAncestorOf(w) || !w->isVisible() || qobject_cast<QAbstractScrollArea*>(w)) continue;
      const bool card = w->objectName().contains(QLatin1String("card"), Qt::CaseInsensitive);
      auto* label = qobject_cast<QLabel*>(w);
      const bool text = label && (!label->text().isEmpty() || !label->pixmap().isNull());
      if (!card && !text && !isControl(w)) continue;
      const QRect seen = shownRect(w, page);
      if (!seen.isEmpty() && disc.covers(seen))
        found << QStringLiteral("the round \"+\" lies over %1 (%2)").arg(describe(w), rectText(seen));
    }
  }
  return found;
}

QStringList overlappingControls(QWidget* page) {
  std::vector<std::pair<QWidget*, QRect>> controls;
  for (QWidget* w : page->findChildren<QWidget*>())
    if (w->isVisible() && isControl(w))
      if (const QRect r = shownRect(w, page); !r.isEmpty()) controls.emplace_back(w, r);
  QStringList found;
  for (size_t i = 0; i < controls.size(); ++i)
    for (size_t j = i + 1; j < controls.size(); ++j) {
      auto [a, ra] = controls[i];
      auto [b, rb] = controls[j];
      if (a->isAncestorOf(b) || b->isAncestorOf(a)) continue;
      const QRect both = ra & rb;
      if (both.width() > 2 && both.height() > 2)
        found << QStringLiteral("%1 (%2) and %3 (%4) overlap").arg(describe(a), rectText(ra), describe(b), rectText(rb));
    }
  return found;
}

}  // namespace kv::test
