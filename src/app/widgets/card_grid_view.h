#pragma once
// Lists of cards over an item model. A card is an ordinary widget, but none is kept per row: the
// view asks a maker for the card of a row only while it draws or measures that row, so a list of
// any length costs only the cards in sight. The cards stand side by side, as many as the screen
// type allows and the width holds, sharing the width; a click on a card reports the row and the
// named button under the pointer (the card's menu, say), and a menu opened for a row closes when
// the rows are read again. The keyboard walks the cards (widgets/row_keys.h): Enter reports a
// click on the current card, the Menu key one on its "cardMenu" button.
#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QAbstractListModel>
#include <QCache>
#include <QMargins>
#include <QPixmap>
#include <QPointer>

class QMenu;

namespace kv::app {

// The rows of a list, held as values: `setRows` reads them anew, `at` gives one. The display
// role is the text `describe` gives (the row's words, for assistive tools and tests).
template <class Row>
class RowListModel : public QAbstractListModel {
 public:
  explicit RowListModel(std::function<QString(const Row&)> describe = {}, QObject* parent = nullptr)
      : QAbstractListModel(parent), describe_(std::move(describe)) {}

  void setRows(std::vector<Row> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
  }
  const std::vector<Row>& rows() const { return rows_; }
  const Row& at(int row) const { return rows_.at(static_cast<size_t>(row)); }

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole || !describe_) return {};
    return describe_(at(index.row()));
  }

 private:
  std::function<QString(const Row&)> describe_;
  std::vector<Row> rows_;
};

// Draws a row as the card its maker builds, at the row's place; keeps the drawn cards of the rows
// last in sight, until the rows are read again.
class CardDelegate : public QAbstractItemDelegate {
  Q_OBJECT
 public:
  using CardMaker = std::function<QWidget*(const QModelIndex&)>;
  explicit CardDelegate(CardMaker maker, QObject* parent = nullptr);

  // The card of the row, laid out at `size` (not shown; the caller owns it).
  std::unique_ptr<QWidget> card(const QModelIndex& index, QSize size) const;
  // The widget of a card laid out at `size` under `point` (card coordinates) and its nearest
  // named button, or the card itself; with its place in the card.
  struct Part {
    QString name;  // the button's object name, "" for the card itself
    QRect rect;
    QString toolTip;
    std::optional<Qt::CursorShape> cursor;
  };
  Part partAt(const QModelIndex& index, QSize size, QPoint point) const;
  // The smallest width and the height the row's card wants at `width`.
  int minimumWidth(const QModelIndex& index) const;
  int heightFor(const QModelIndex& index, int width) const;
  // The same of a card made by `make` (none: zero).
  static int minimumWidth(QWidget* card);
  static int heightFor(QWidget* card, int width);
  // Forgets the drawn cards (the rows changed). Cards kept by their look stay: a look drawn is
  // drawn the same whatever row shows it.
  void forget() {
    if (!lookOf_) drawn_.clear();
  }
  // What a row's card shows (every row of the same look has the same card): the drawings are
  // kept by look instead of by row.
  void keepByLook(std::function<QString(const QModelIndex&)> lookOf) { lookOf_ = std::move(lookOf); }
  bool keptByLook() const { return bool(lookOf_); }
  // How much of the drawn cards is kept, in KiB of their pictures (the view keeps about two
  // screenfuls).
  void keepAbout(int kib) { drawn_.setMaxCost(std::max(kib, 1024)); }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Draws the row's card as paint() does and gives its smallest width: the card made to be drawn
  // is the one measured.
  int paintMeasured(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  // A card as drawn, and its smallest width once measured (-1 before).
  struct Drawn {
    QPixmap pixmap;
    int minimumWidth = -1;
  };
  QString drawnKey(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
  // The row's card as drawn at this size: from the cache, else rendered from the card `make` gives
  // (none: nothing is drawn).
  Drawn* drawnCard(const QString& key, QPainter* painter, const QStyleOptionViewItem& option,
                   const std::function<QWidget*()>& make) const;

  CardMaker maker_;
  std::function<QString(const QModelIndex&)> lookOf_;
  mutable QCache<QString, Drawn> drawn_;
};

struct CardGridOptions {
  QMargins margins;  // around the cards, scrolling with them
  int spacing = 10;
  // At most this many columns per screen type (phones, tablets, desktops, full-screen desktops).
  int mobile = 1, tablet = 1, desktop = 1, fullScreenDesktop = 1;
  // Rows of one shape have cards of one height at one width (one shape by default).
  std::function<int(const QModelIndex&)> shapeOf;
  // Cards made of like lines (a transaction and its postings): how many lines a row's card has,
  // and a card of that many lines made only to be measured. Every height then follows from the
  // cards of none, one and two lines at a width (each further line adds what the second added),
  // and the smallest width is theirs: however long the list and however many lines its cards
  // have, three cards are measured. The card of a row not read yet has the lines `linesOf` guesses.
  std::function<int(const QModelIndex&)> linesOf;
  std::function<QWidget*(int lines)> sampleCard;
  // The view is as tall as its cards (and as wide as the widest needs) and has no scroll bar: a
  // list inside a page that scrolls as a whole. It still draws only the cards in sight.
  bool fitRows = false;
  // How many of the first rows are measured for the widest card when the rows are read; the
  // others are measured as they are drawn (from the card made to draw them). A list whose cards
  // are all about as wide (or as wide as the page) measures about a screenful, so that a long list
  // shows at once; a list of one column as wide as the view, whose rows are read anew on every key
  // of a search, measures none first.
  int measuredRows = 64;
  // What a row's card shows, when rows of the same look have the same card (CardDelegate::
  // keepByLook): the rows read anew on a search's next key then draw only the cards not drawn
  // before, and the height of a shape stays known across the readings.
  std::function<QString(const QModelIndex&)> lookOf;
};

class CardGridView : public QAbstractItemView {
  Q_OBJECT
 public:
  CardGridView(QAbstractItemModel* model, CardDelegate::CardMaker maker, CardGridOptions options,
               QWidget* parent = nullptr);

  CardDelegate* cards() const { return delegate_; }
  int columns() const { return columns_; }
  // Where the row's card, or its button named `part`, lies in the viewport; empty when the row
  // has no such part.
  QRect partRect(int row, const QString& part = {}) const;
  // A menu opened for a row: it closes and goes when the rows are read again or the view goes.
  void keepMenu(QMenu* menu);
  // The height of the cards and the margins around them.
  int contentHeight() const {
    settle();
    return tops_.empty() ? 0 : tops_.back();
  }

  QRect visualRect(const QModelIndex& index) const override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  QModelIndex indexAt(const QPoint& point) const override;

 signals:
  // A click on the card of `row`; `part` names the button under the pointer ("" for the card
  // elsewhere) and `spot` is where that button lies in the viewport.
  void cardClicked(int row, const QString& part, const QRect& spot);

 protected:
  QModelIndex moveCursor(CursorAction, Qt::KeyboardModifiers) override { return {}; }
  int horizontalOffset() const override;
  int verticalOffset() const override;
  bool isIndexHidden(const QModelIndex&) const override { return false; }
  void setSelection(const QRect&, QItemSelectionModel::SelectionFlags) override {}
  QRegion visualRegionForSelection(const QItemSelection&) const override { return {}; }
  void updateGeometries() override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void reset() override;
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override;
  void rowsInserted(const QModelIndex& parent, int start, int end) override;
  void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Whether the rows changed while the view was out of sight (a page behind another, a table shown
  // instead): then nothing is measured or placed until it is shown or asked where a card is, so a
  // list that changes on every key of a search costs nothing while another view shows the rows.
  bool deferred();
  void settle() const;
  // Places the lines anew; with `keepPlace` the line at the top of the view stays where it is.
  void relayout(bool keepPlace = false);
  void rowsChanged();
  // The widest smallest width of the cards measured (the sample cards' when the options give them).
  void measureWidth(int from, int to);
  // The height of a card of `lines` lines at `width`, from the sample cards.
  int linesHeight(int lines, int width);
  // The row's place in the content (before scrolling).
  QRect contentRect(int row) const;
  // How many columns cards of `cardWidth` take at the view's width.
  int columnsFor(int cardWidth) const;
  // Whether the rows from `first` to `last` still have the shapes they were placed with.
  bool keepShapes(int first, int last) const;
  CardDelegate::Part partUnder(QPoint viewportPoint, int* row) const;

  CardDelegate* delegate_;
  CardGridOptions options_;
  int columns_ = 1;
  int cardWidth_ = 0;      // the widest card's smallest width, of the rows measured
  int cellWidth_ = 0;      // each column's width
  std::vector<int> tops_;  // each line of cards' top, and the content's bottom last
  std::vector<int> lineHeights_;
  std::map<std::pair<int, int>, int> heights_;  // by shape and width
  std::map<int, std::array<int, 3>> sampleHeights_;  // by width: the sample cards of 0, 1 and 2 lines
  std::vector<int> shapes_;                     // each row's shape, as placed (with `shapeOf`)
  std::set<int> measured_;                      // the rows whose card's width is measured
  bool stale_ = false;                          // rows changed out of sight, not yet measured
  bool settling_ = false;                       // placing them now, asked while out of sight
  int pressedRow_ = -1;
  QPointer<QMenu> menu_;
};

}  // namespace kv::app
