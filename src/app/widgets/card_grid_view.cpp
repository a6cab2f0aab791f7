#include "widgets/card_grid_view.h"
#include "widgets/scroll_keys.h"

#include "widgets/chrome.h"
#include "widgets/row_keys.h"

#include <algorithm>
#include <optional>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>
#include <QWheelEvent>

#include "shell/screen_type.h"

namespace kv::app {

namespace {

// Lays out a card that is never shown: its layouts and those of its parts, outermost first, so
// that each part has its place at `size` as it would on the screen.
void layOut(QWidget* card, QSize size) {
  card->ensurePolished();
  card->resize(size);
  if (QLayout* layout = card->layout()) layout->activate();
  for (QWidget* part : card->findChildren<QWidget*>()) {
    part->ensurePolished();
    if (QLayout* layout = part->layout()) layout->activate();
  }
}

}  // namespace

// ---- CardDelegate ----

CardDelegate::CardDelegate(CardMaker maker, QObject* parent) : QAbstractItemDelegate(parent), maker_(std::move(maker)) {
  drawn_.setMaxCost(8 * 1024);  // KiB, until the view says what it shows
}

std::unique_ptr<QWidget> CardDelegate::card(const QModelIndex& index, QSize size) const {
  std::unique_ptr<QWidget> card(index.isValid() && maker_ ? maker_(index) : nullptr);
  if (!card) return nullptr;
  card->setAttribute(Qt::WA_DontShowOnScreen);
  layOut(card.get(), size);
  return card;
}

CardDelegate::Part CardDelegate::partAt(const QModelIndex& index, QSize size, QPoint point) const {
  Part part;
  const std::unique_ptr<QWidget> card = this->card(index, size);
  if (!card) return part;
  part.rect = card->rect();
  QWidget* hit = card->childAt(point);
  for (QWidget* w = hit ? hit : card.get(); w; w = w == card.get() ? nullptr : w->parentWidget()) {
    if (part.toolTip.isEmpty()) part.toolTip = w->toolTip();
    if (!part.cursor && w->testAttribute(Qt::WA_SetCursor)) part.cursor = w->cursor().shape();
    if (part.name.isEmpty() && w != card.get() && qobject_cast<QAbstractButton*>(w) && !w->objectName().isEmpty()) {
      part.name = w->objectName();
      part.rect = QRect(w->mapTo(card.get(), QPoint(0, 0)), w->size());
    }
  }
  return part;
}

int CardDelegate::minimumWidth(QWidget* card) {
  if (!card) return 0;
  card->ensurePolished();
  return std::max(card->minimumSizeHint().width(), card->minimumWidth());
}

int CardDelegate::heightFor(QWidget* card, int width) {
  if (!card) return 0;
  card->ensurePolished();
  if (card->minimumHeight() > 0 && card->minimumHeight() == card->maximumHeight()) return card->minimumHeight();
  const int height = card->hasHeightForWidth() ? card->heightForWidth(width) : -1;
  return height > 0 ? height : card->sizeHint().height();
}

int CardDelegate::minimumWidth(const QModelIndex& index) const {
  const std::unique_ptr<QWidget> card(index.isValid() && maker_ ? maker_(index) : nullptr);
  return minimumWidth(card.get());
}

int CardDelegate::heightFor(const QModelIndex& index, int width) const {
  const std::unique_ptr<QWidget> card(index.isValid() && maker_ ? maker_(index) : nullptr);
  return heightFor(card.get(), width);
}

QString CardDelegate::drawnKey(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QSize size = option.rect.size();
  const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
  const QString at = QStringLiteral("%1x%2@%3").arg(size.width()).arg(size.height()).arg(ratio);
  // By look: a character no look holds ends it.
  return lookOf_ ? lookOf_(index) + QChar(0x1F) + at : QString::number(index.row()) + QLatin1Char('/') + at;
}

CardDelegate::Drawn* CardDelegate::drawnCard(const QString& key, QPainter* painter, const QStyleOptionViewItem& option,
                                             const std::function<QWidget*()>& make) const {
  if (Drawn* drawn = drawn_.object(key)) return drawn;
  QWidget* card = make();
  if (!card) return nullptr;
  const QSize size = option.rect.size();
  const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
  auto* made = new Drawn{QPixmap(size * ratio)};
  made->pixmap.setDevicePixelRatio(ratio);
  made->pixmap.fill(Qt::transparent);
  card->render(&made->pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
  // Kept whatever its size until the next is drawn (a card larger than the budget widens it).
  const qsizetype cost = std::max<qsizetype>(1, made->pixmap.width() * made->pixmap.height() * 4 / 1024);
  if (cost > drawn_.maxCost()) drawn_.setMaxCost(cost);
  drawn_.insert(key, made, cost);
  return made;
}

void CardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (option.rect.size().isEmpty()) return;
  std::unique_ptr<QWidget> card;
  const Drawn* drawn = drawnCard(drawnKey(painter, option, index), painter, option, [&] {
    card = this->card(index, option.rect.size());
    return card.get();
  });
  if (drawn) painter->drawPixmap(option.rect.topLeft(), drawn->pixmap);
}

int CardDelegate::paintMeasured(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QSize size = option.rect.size();
  if (size.isEmpty()) return 0;
  const QString key = drawnKey(painter, option, index);
  // A look drawn and measured before: neither made nor measured again.
  Drawn* drawn = drawn_.object(key);
  if (!drawn || drawn->minimumWidth < 0) {
    const std::unique_ptr<QWidget> card = this->card(index, size);
    if (!card) return 0;
    const int width = minimumWidth(card.get());
    drawn = drawnCard(key, painter, option, [&] { return card.get(); });
    if (!drawn) return width;
    drawn->minimumWidth = width;
  }
  painter->drawPixmap(option.rect.topLeft(), drawn->pixmap);
  return drawn->minimumWidth;
}

QSize CardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const int width = option.rect.width() > 0 ? option.rect.width() : minimumWidth(index);
  return {width, heightFor(index, width)};
}

// ---- CardGridView ----

CardGridView::CardGridView(QAbstractItemModel* model, CardDelegate::CardMaker maker, CardGridOptions options,
                           QWidget* parent)
    : QAbstractItemView(parent), delegate_(new CardDelegate(std::move(maker), this)), options_(std::move(options)) {
  setItemDelegate(delegate_);
  if (options_.lookOf) delegate_->keepByLook(options_.lookOf);
  setFrameShape(QFrame::NoFrame);
  setSelectionMode(NoSelection);
  setEditTriggers(NoEditTriggers);
  // A click gives a scrolling list the keyboard, which scrolls it (see scroll_keys.h).
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollMode(ScrollPerPixel);
  setHorizontalScrollMode(ScrollPerPixel);
  viewport()->setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QAbstractItemView { background: transparent; border: none; }"));
  if (options_.fitRows) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  setModel(model);  // reads the rows (reset())
  // The keyboard walks the cards: Enter opens one as a click does, the Menu key its menu.
  takeRowKeys(this);
}

bool CardGridView::deferred() {
  // A list as tall as its cards sizes the page around it, so it is placed at once.
  if (options_.fitRows || settling_ || isVisible()) return false;
  stale_ = true;
  return true;
}

void CardGridView::settle() const {
  if (!stale_) return;
  auto* self = const_cast<CardGridView*>(this);
  self->settling_ = true;
  self->rowsChanged();
  self->settling_ = false;
}

void CardGridView::showEvent(QShowEvent* event) {
  settle();
  QAbstractItemView::showEvent(event);
}

QRect CardGridView::contentRect(int row) const {
  settle();
  if (row < 0 || !model() || row >= model()->rowCount(rootIndex()) || columns_ < 1) return {};
  const int line = row / columns_;
  const int column = row % columns_;
  if (line + 1 >= static_cast<int>(tops_.size())) return {};
  return {options_.margins.left() + column * (cellWidth_ + options_.spacing), tops_[static_cast<size_t>(line)],
          cellWidth_, lineHeights_[static_cast<size_t>(line)]};
}

QRect CardGridView::visualRect(const QModelIndex& index) const {
  if (!index.isValid()) return {};
  return contentRect(index.row()).translated(-horizontalOffset(), -verticalOffset());
}

QModelIndex CardGridView::indexAt(const QPoint& point) const {
  if (!model()) return {};
  settle();
  const QPoint p = point + QPoint(horizontalOffset(), verticalOffset());
  // The line holding the point, then its column.
  auto after = std::upper_bound(tops_.begin(), tops_.end(), p.y());
  if (after == tops_.begin()) return {};
  const int line = static_cast<int>(after - tops_.begin()) - 1;
  const int rows = model()->rowCount(rootIndex());
  for (int column = 0; column < columns_; ++column) {
    const int row = line * columns_ + column;
    if (row >= rows) break;
    if (contentRect(row).contains(p)) return model()->index(row, 0, rootIndex());
  }
  return {};
}

void CardGridView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  const QRect rect = contentRect(index.row());
  if (rect.isEmpty()) return;
  const int top = verticalOffset();
  const int height = viewport()->height();
  if (hint == PositionAtTop || (hint == EnsureVisible && rect.top() < top)) verticalScrollBar()->setValue(rect.top());
  else if (hint == PositionAtBottom || (hint == EnsureVisible && rect.bottom() > top + height))
    verticalScrollBar()->setValue(rect.bottom() - height + 1);
  else if (hint == PositionAtCenter) verticalScrollBar()->setValue(rect.center().y() - height / 2);
}

int CardGridView::horizontalOffset() const { return horizontalScrollBar()->value(); }
int CardGridView::verticalOffset() const { return verticalScrollBar()->value(); }

QRect CardGridView::partRect(int row, const QString& part) const {
  const QRect rect = contentRect(row);
  if (rect.isEmpty()) return {};
  const QRect shown = rect.translated(-horizontalOffset(), -verticalOffset());
  if (part.isEmpty()) return shown;
  const std::unique_ptr<QWidget> card = delegate_->card(model()->index(row, 0, rootIndex()), rect.size());
  if (!card) return {};
  for (auto* button : card->findChildren<QAbstractButton*>(part))
    if (!button->isHidden())
      return QRect(button->mapTo(card.get(), QPoint(0, 0)), button->size()).translated(shown.topLeft());
  return {};
}

void CardGridView::keepMenu(QMenu* menu) {
  if (menu_ && menu_ != menu) {
    menu_->close();
    menu_->deleteLater();
  }
  menu_ = menu;
}

// The columns and each line's place: as many columns as the screen type allows and the width
// holds beside the room of a scroll bar, at least one; the lines as high as their highest card.
void CardGridView::relayout(bool keepPlace) {
  if (stale_ || deferred()) return;
  const int rows = model() ? model()->rowCount(rootIndex()) : 0;
  const bool byLines = options_.linesOf && options_.sampleCard;
  // The line at the top of the view and how far into it the view is: it stays there when the
  // heights above change (rows read after a guess), or the view stays at the end.
  std::optional<std::pair<std::size_t, int>> anchor;
  bool atEnd = false;
  const int columnsBefore = columns_;
  if (keepPlace && tops_.size() > 1 && !options_.fitRows) {
    const int offset = verticalOffset();
    atEnd = offset > 0 && offset >= verticalScrollBar()->maximum();
    const auto after = std::upper_bound(tops_.begin(), tops_.end() - 1, offset);
    const std::size_t line = after == tops_.begin() ? 0 : static_cast<std::size_t>(after - tops_.begin()) - 1;
    anchor = std::pair{line, offset - tops_[line]};
  }
  const QMargins m = options_.margins;
  const int spacing = options_.spacing;
  columns_ = columnsFor(cardWidth_);
  const int inner = viewport()->width() - m.left() - m.right();
  cellWidth_ = std::max((inner - spacing * (columns_ - 1)) / columns_, cardWidth_);
  tops_.clear();
  lineHeights_.clear();
  shapes_.assign(options_.shapeOf && !byLines ? static_cast<std::size_t>(rows) : 0, 0);
  int top = m.top();
  for (int first = 0; first < rows; first += columns_) {
    int height = 0;
    for (int row = first; row < std::min(rows, first + columns_); ++row) {
      const QModelIndex index = model()->index(row, 0, rootIndex());
      if (byLines) {
        height = std::max(height, linesHeight(std::max(0, options_.linesOf(index)), cellWidth_));
        continue;
      }
      const int shape = options_.shapeOf ? options_.shapeOf(index) : 0;
      if (!shapes_.empty()) shapes_[static_cast<std::size_t>(row)] = shape;
      auto known = heights_.find({shape, cellWidth_});
      if (known == heights_.end()) known = heights_.emplace(std::pair{shape, cellWidth_}, delegate_->heightFor(index, cellWidth_)).first;
      height = std::max(height, known->second);
    }
    if (first > 0) top += spacing;
    tops_.push_back(top);
    lineHeights_.push_back(height);
    top += height;
  }
  // A list of its own scroll leaves the room a round "+" over it takes, whatever its margin.
  tops_.push_back(top + (options_.fitRows ? m.bottom() : std::max(m.bottom(), FloatingButton::roomBelow(viewport()))));
  if (options_.fitRows) {
    // The page around scrolls (sideways too, when the widest card needs more than it has).
    setMinimumWidth(m.left() + m.right() + cardWidth_);
    setFixedHeight(contentHeight());
  }
  updateGeometries();
  if (anchor && columns_ == columnsBefore) {
    if (atEnd) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    else if (anchor->first + 1 < tops_.size()) verticalScrollBar()->setValue(tops_[anchor->first] + anchor->second);
  }
  viewport()->update();
}

int CardGridView::columnsFor(int cardWidth) const {
  const int most = std::max(1, ScreenSpecific<int>(1, {.mobile = options_.mobile,
                                                        .tablet = options_.tablet,
                                                        .desktop = options_.desktop,
                                                        .fullScreenDesktop = options_.fullScreenDesktop}));
  const QMargins m = options_.margins;
  const int room = width() - m.left() - m.right() -
                   (options_.fitRows ? 0 : style()->pixelMetric(QStyle::PM_ScrollBarExtent));
  return std::clamp((room + options_.spacing) / (std::max(cardWidth, 1) + options_.spacing), 1, most);
}

bool CardGridView::keepShapes(int first, int last) const {
  if (!options_.shapeOf) return true;  // one shape
  if (!model() || static_cast<int>(shapes_.size()) != model()->rowCount(rootIndex())) return false;
  for (int row = std::max(first, 0); row <= last && row < static_cast<int>(shapes_.size()); ++row)
    if (options_.shapeOf(model()->index(row, 0, rootIndex())) != shapes_[static_cast<std::size_t>(row)]) return false;
  return true;
}

int CardGridView::linesHeight(int lines, int width) {
  auto known = sampleHeights_.find(width);
  if (known == sampleHeights_.end()) {
    std::array<int, 3> heights{};
    for (int n = 0; n < 3; ++n) {
      const std::unique_ptr<QWidget> card(options_.sampleCard(n));
      heights[static_cast<std::size_t>(n)] = CardDelegate::heightFor(card.get(), width);
    }
    known = sampleHeights_.emplace(width, heights).first;
  }
  const std::array<int, 3>& h = known->second;
  if (lines < 3) return h[static_cast<std::size_t>(lines)];
  return h[2] + (lines - 2) * (h[2] - h[1]);
}

void CardGridView::measureWidth(int from, int to) {
  if (options_.linesOf && options_.sampleCard) {
    if (from > 0) return;  // the samples are measured once per set of rows
    for (int n = 0; n < 3; ++n) {
      const std::unique_ptr<QWidget> card(options_.sampleCard(n));
      cardWidth_ = std::max(cardWidth_, CardDelegate::minimumWidth(card.get()));
    }
    return;
  }
  for (int row = from; row < to; ++row) {
    cardWidth_ = std::max(cardWidth_, delegate_->minimumWidth(model()->index(row, 0, rootIndex())));
    measured_.insert(row);
  }
}

void CardGridView::updateGeometries() {
  const int contentHeight = tops_.empty() ? 0 : tops_.back();
  const int contentWidth = options_.margins.left() + options_.margins.right() + columns_ * cellWidth_ +
                           options_.spacing * (columns_ - 1);
  verticalScrollBar()->setSingleStep(20);
  verticalScrollBar()->setPageStep(viewport()->height());
  verticalScrollBar()->setRange(0, std::max(0, contentHeight - viewport()->height()));
  horizontalScrollBar()->setSingleStep(20);
  horizontalScrollBar()->setPageStep(viewport()->width());
  horizontalScrollBar()->setRange(0, std::max(0, contentWidth - viewport()->width()));
  QAbstractItemView::updateGeometries();
}

void CardGridView::paintEvent(QPaintEvent* event) {
  if (!model()) return;
  settle();
  QPainter painter(viewport());
  // About two screenfuls of drawn cards are kept.
  const qreal ratio = viewport()->devicePixelRatioF();
  delegate_->keepAbout(static_cast<int>(2 * viewport()->width() * viewport()->height() * ratio * ratio * 4 / 1024));
  const QRect shown = event->rect();
  const int rows = model()->rowCount(rootIndex());
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  bool widened = false;
  // From the line at the top of the shown part.
  const auto below = std::upper_bound(tops_.begin(), tops_.end(), shown.top() + verticalOffset());
  const int firstLine = below == tops_.begin() ? 0 : static_cast<int>(below - tops_.begin()) - 1;
  for (int row = firstLine * columns_; row < rows; ++row) {
    const QRect rect = contentRect(row).translated(-horizontalOffset(), -verticalOffset());
    if (rect.top() > shown.bottom()) break;
    if (!rect.intersects(shown)) continue;
    const QModelIndex index = model()->index(row, 0, rootIndex());
    option.rect = rect;
    // A card not measured yet may need more room: the card made to draw it is measured.
    if (!options_.sampleCard && measured_.insert(row).second) {
      const int needed = delegate_->paintMeasured(&painter, option, index);
      if (needed > cardWidth_) {
        cardWidth_ = needed;
        widened = true;
      }
      continue;
    }
    delegate_->paint(&painter, option, index);
  }
  // Placed anew only when the wider card changes the columns or their width (or the size of a list
  // as tall as its cards).
  if (widened && (options_.fitRows || columnsFor(cardWidth_) != columns_ || cardWidth_ > cellWidth_))
    QMetaObject::invokeMethod(this, [this] { relayout(); }, Qt::QueuedConnection);
}

void CardGridView::resizeEvent(QResizeEvent* event) {
  QAbstractItemView::resizeEvent(event);
  relayout();
}

CardDelegate::Part CardGridView::partUnder(QPoint viewportPoint, int* row) const {
  const QModelIndex index = indexAt(viewportPoint);
  *row = index.isValid() ? index.row() : -1;
  if (!index.isValid()) return {};
  const QRect rect = visualRect(index);
  CardDelegate::Part part = delegate_->partAt(index, rect.size(), viewportPoint - rect.topLeft());
  part.rect.translate(rect.topLeft());
  return part;
}

void CardGridView::mousePressEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  pressedRow_ = event->button() == Qt::LeftButton && index.isValid() ? index.row() : -1;
  event->accept();
}

void CardGridView::mouseReleaseEvent(QMouseEvent* event) {
  const int pressed = pressedRow_;
  pressedRow_ = -1;
  event->accept();
  if (event->button() != Qt::LeftButton || pressed < 0) return;
  int row = -1;
  const CardDelegate::Part part = partUnder(event->position().toPoint(), &row);
  if (row == pressed) emit cardClicked(row, part.name, part.rect);
}

void CardGridView::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void CardGridView::keyPressEvent(QKeyEvent* event) {
  if (options_.fitRows || !scrollByKey(this, event)) QAbstractItemView::keyPressEvent(event);
}

void CardGridView::mouseMoveEvent(QMouseEvent* event) {
  int row = -1;
  const CardDelegate::Part part = partUnder(event->position().toPoint(), &row);
  if (row >= 0 && part.cursor) viewport()->setCursor(*part.cursor);
  else viewport()->unsetCursor();
  event->accept();
}

bool CardGridView::viewportEvent(QEvent* event) {
  // A list as tall as its cards scrolls nothing: the wheel scrolls the page around it.
  if (options_.fitRows && event->type() == QEvent::Wheel) {
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
      auto* page = qobject_cast<QAbstractScrollArea*>(up);
      if (!page) continue;
      const auto* wheel = static_cast<QWheelEvent*>(event);
      QWheelEvent passed(viewport()->mapTo(page->viewport(), wheel->position()), wheel->globalPosition(),
                         wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                         wheel->phase(), wheel->inverted(), wheel->source());
      QCoreApplication::sendEvent(page->viewport(), &passed);
      event->setAccepted(passed.isAccepted());
      return true;
    }
    event->ignore();
    return false;
  }
  // A scroll bar coming or going changes the room beside it.
  if (event->type() == QEvent::Resize) relayout();
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    int row = -1;
    const CardDelegate::Part part = partUnder(help->pos(), &row);
    if (row >= 0 && !part.toolTip.isEmpty()) QToolTip::showText(help->globalPos(), part.toolTip, viewport(), part.rect);
    else QToolTip::hideText();
    return true;
  }
  return QAbstractItemView::viewportEvent(event);
}

void CardGridView::rowsChanged() {
  keepMenu(nullptr);
  if (deferred()) {
    delegate_->forget();
    return;
  }
  stale_ = false;
  delegate_->forget();
  // A shape's height is the shape's, whatever the rows: cards kept by look keep it.
  if (!options_.lookOf) heights_.clear();
  sampleHeights_.clear();
  measured_.clear();
  cardWidth_ = 0;
  const int rows = model() ? model()->rowCount(rootIndex()) : 0;
  measureWidth(0, std::min(rows, options_.measuredRows));
  relayout();
}

void CardGridView::reset() {
  QAbstractItemView::reset();
  rowsChanged();
}

void CardGridView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
  QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
  if (stale_ || deferred()) {
    delegate_->forget();
    return;
  }
  if (options_.linesOf && options_.sampleCard) {
    // Cards of like lines: the measures stay; the rows changed are drawn again where they now
    // stand, the view keeping its place.
    keepMenu(nullptr);
    delegate_->forget();
    relayout(true);
    return;
  }
  // Rows that keep their shapes (the next page of a long list arriving, the balances of the rows
  // in sight read): their cards keep their height; they are drawn and measured anew as they come
  // into sight (a wider one widens the cards), and the places stay as they were.
  if (topLeft.isValid() && bottomRight.isValid() && keepShapes(topLeft.row(), bottomRight.row())) {
    delegate_->forget();
    if (topLeft.row() == 0 && bottomRight.row() + 1 >= model()->rowCount(rootIndex()))
      measured_.clear();
    else
      for (int row = topLeft.row(); row <= bottomRight.row(); ++row) measured_.erase(row);
    viewport()->update();
    return;
  }
  rowsChanged();
}

void CardGridView::rowsInserted(const QModelIndex& parent, int start, int end) {
  QAbstractItemView::rowsInserted(parent, start, end);
  if (stale_ || deferred()) return;
  const int rows = model() ? model()->rowCount(rootIndex()) : 0;
  if (parent != rootIndex() || start == 0 || end != rows - 1) {
    rowsChanged();
    return;
  }
  // Rows added after the last: the rows before are as they were, so their measures and drawings
  // stay; only the new rows among the measured ones can widen the cards.
  measureWidth(start, std::min(rows, options_.measuredRows));
  relayout();
}

void CardGridView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
  QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
  keepMenu(nullptr);
  QMetaObject::invokeMethod(this, [this] { rowsChanged(); }, Qt::QueuedConnection);
}

}  // namespace kv::app
