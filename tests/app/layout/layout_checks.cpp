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
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabBar>
#include <QTextEdit>

#include "widgets/chrome.h"
#include "widgets/drop_downs.h"
#include "widgets/input_fields.h"
#include "widgets/search_drop_down.h"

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

namespace {

// A header's own drawing of a section, reached as the header's paint event reaches it.
struct SectionPainter : QHeaderView {
  using QHeaderView::paintSection;
};

// How much ink a picture of a section holds (the darkness or lightness of every pixel against the
// section's most common colour, its background), and where it lies.
struct Ink {
  double amount = 0;
  QRect box;
  int ground = 0;  // the background's grey
};

Ink inkOf(const QImage& image) {
  QHash<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
  QRgb background = 0;
  int most = -1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (it.value() > most) {
      most = it.value();
      background = it.key();
    }
  const int ground = qGray(background);
  const int w = image.width(), h = image.height();
  auto inked = [&](int x, int y) { return std::abs(qGray(image.pixel(x, y)) - ground) >= 64; };
  // A column or row inked nearly all along is one of the section's lines, not its title.
  std::vector<bool> lineColumn(static_cast<size_t>(w)), lineRow(static_cast<size_t>(h));
  for (int x = 0; x < w; ++x) {
    int n = 0;
    for (int y = 0; y < h; ++y) n += inked(x, y);
    lineColumn[static_cast<size_t>(x)] = n * 4 >= h * 3;
  }
  for (int y = 0; y < h; ++y) {
    int n = 0;
    for (int x = 0; x < w; ++x) n += inked(x, y);
    lineRow[static_cast<size_t>(y)] = n * 4 >= w * 3;
  }
  Ink ink;
  ink.ground = ground;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Faint pixels are the glyphs' softest edges.
      if (lineColumn[static_cast<size_t>(x)] || lineRow[static_cast<size_t>(y)] || !inked(x, y)) continue;
      ink.amount += std::abs(qGray(image.pixel(x, y)) - ground);
      ink.box |= QRect(x, y, 1, 1);
    }
  return ink;
}

QImage drawnSection(const QHeaderView* header, int section, const QSize& size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(header->palette().color(QPalette::Window));
  QPainter painter(&image);
  painter.setFont(header->viewport()->font());
  painter.setPen(header->palette().color(QPalette::WindowText));
  painter.setBrush(header->palette().brush(QPalette::Button));
  const auto paint = &SectionPainter::paintSection;
  (header->*paint)(&painter, QRect(QPoint(0, 0), size), section);
  return image;
}

}  // namespace

QStringList cutTitles(QWidget* page) {
  QStringList found;
  for (auto* header : page->findChildren<QHeaderView*>()) {
    if (header->orientation() != Qt::Horizontal || !shown(header, page) || !header->model()) continue;
    const QRect room = header->viewport()->rect();
    for (int s = 0; s < header->count(); ++s) {
      if (header->isSectionHidden(s) || header->sectionSize(s) <= 0) continue;
      const QString title = header->model()->headerData(s, Qt::Horizontal).toString().simplified();
      if (title.isEmpty()) continue;
      const QRect section(header->sectionViewportPosition(s), 0, header->sectionSize(s), room.height());
      // A section scrolled partly out of sight is the sideways scroll bar's fault, said there.
      if (!room.contains(section)) continue;
      const QImage picture = header->viewport()->grab(section).toImage();
      const Ink shown = inkOf(picture);
      const QSize ample(header->fontMetrics().horizontalAdvance(title) * 2 + 200, room.height());
      const Ink whole = inkOf(drawnSection(header, s, ample));
      if (whole.amount <= 0) continue;
      // Ink at a section's edge is a title running past it.
      const bool atEdge = !shown.box.isEmpty() &&
                          (shown.box.left() <= 1 || shown.box.right() >= section.width() - 2 || shown.box.top() <= 0 ||
                           shown.box.bottom() >= section.height() - 1);
      // Less ink than the whole title (on one line or more) is a title cut short: a fault unless
      // it is one line ending in "…", whose dots are the only ink low in its last few pixels.
      bool cut = atEdge;
      if (!cut && shown.amount < whole.amount * 0.92) {
        const bool oneLine = shown.box.height() <= whole.box.height() + 1;
        const int dots = std::max(3, header->fontMetrics().horizontalAdvance(QChar(0x2026)) * 3 / 5);
        const int low = shown.box.top() + shown.box.height() * 3 / 5;
        bool onlyDots = oneLine;
        for (int x = shown.box.right() - dots + 1; onlyDots && x <= shown.box.right(); ++x)
          for (int y = shown.box.top(); y < low; ++y)
            if (std::abs(qGray(picture.pixel(x, y)) - shown.ground) >= 64) {
              onlyDots = false;
              break;
            }
        cut = !onlyDots;
      }
      if (cut)
        found << QStringLiteral("the title \"%1\" of %2 is cut: %3 px wide, it shows %4% of its ink%5")
                     .arg(title, describe(header->parentWidget() ? header->parentWidget() : header))
                     .arg(section.width())
                     .arg(qRound(100 * shown.amount / whole.amount))
                     .arg(atEdge ? QStringLiteral(", running past the section's edge") : QString());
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

QStringList unevenFieldsOnARow(QWidget* page) {
  // The box a user sees of each field: the frame of a text field (without the margins a phone
  // gives it), the rounded box of a drop-down (without a caption above it), a bare combo box.
  std::vector<std::pair<QWidget*, QRect>> boxes;
  for (QWidget* w : page->findChildren<QWidget*>()) {
    if (!w->isVisible()) continue;
    QWidget* box = nullptr;
    if (auto* frame = qobject_cast<app::FieldFrame*>(w)) {
      const bool multiLine = frame->findChild<QPlainTextEdit*>() || frame->findChild<QTextEdit*>();
      if (!qobject_cast<app::SearchBar*>(w) && !multiLine) box = frame->box();
    } else if (qobject_cast<app::CommonSearchDropDown*>(w) || qobject_cast<app::CustomDropDown*>(w)) {
      box = w->findChild<app::BoxContainer*>(QString(), Qt::FindDirectChildrenOnly);
    } else if (qobject_cast<QComboBox*>(w) || (qobject_cast<QLineEdit*>(w) && static_cast<QLineEdit*>(w)->hasFrame())) {
      // A combo box, or a text box drawing its own frame, that is no part of a field above.
      bool inField = false;
      for (QWidget* at = w->parentWidget(); at && at != page && !inField; at = at->parentWidget())
        inField = qobject_cast<app::FieldFrame*>(at) || qobject_cast<app::CommonSearchDropDown*>(at) ||
                  qobject_cast<app::CustomDropDown*>(at) || qobject_cast<app::TextFormFieldWithDropdown*>(at) ||
                  qobject_cast<QAbstractItemView*>(at) || qobject_cast<QComboBox*>(at) ||
                  qobject_cast<QAbstractSpinBox*>(at);
      if (!inField) box = w;
    }
    if (box && box->isVisible() && !shownRect(box, page).isEmpty())
      boxes.emplace_back(w, QRect(box->mapTo(page, QPoint(0, 0)), box->size()));
  }
  QStringList found;
  for (size_t i = 0; i < boxes.size(); ++i)
    for (size_t j = i + 1; j < boxes.size(); ++j) {
      const auto& [a, ra] = boxes[i];
      const auto& [b, rb] = boxes[j];
      if (a->isAncestorOf(b) || b->isAncestorOf(a)) continue;
      if (std::abs(ra.height() - rb.height()) <= 2) continue;
      // Side by side: beside each other, their middles on one line.
      const bool sideBySide = ra.right() < rb.left() || rb.right() < ra.left();
      if (sideBySide && std::abs(ra.center().y() - rb.center().y()) <= 12)
        found << QStringLiteral("%1 (%2 high) beside %3 (%4 high)").arg(describe(a)).arg(ra.height()).arg(describe(b)).arg(rb.height());
    }
  return found;
}

}  // namespace kv::test
