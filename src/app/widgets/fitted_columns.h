#pragma once
// Columns of a desktop table that share its width instead of scrolling sideways. Each column has
// a natural width (its title and the widest text of the rows handed to the view; the titles on a
// line a word when not every column fits so), a least width (the natural one, or for a text that
// may be cut about fifteen letters) and a weight:
// when every natural width fits, the room left is shared out by weight; when only the least
// widths fit, the columns grow from them toward their natural widths by weight; when even those
// do not fit, the columns with the lowest rank give way (are hidden) first, never a column whose
// rank is `kAlwaysShown`. A cut text ends in "…" and shows whole in a tooltip.
#include <vector>

#include <QObject>
#include <QPointer>

class QModelIndex;
class QRect;
class QTableView;

namespace kv::app {

struct ColumnFit {
  int weight = 1;   // share of the room beyond the least widths
  int rank = 50;    // the lowest give way first when the room is short
  bool cut = false; // the text may be cut ("…"), down to about fifteen letters
  int least = 0;    // a least width of its own (0: from the title and the text)
};
inline constexpr int kAlwaysShown = 1000;

// The widths of columns given their natural and least widths and their weights, and which are
// shown, for `room` pixels. Pure: the table's fitter calls it on every change of room or rows.
struct FittedWidths {
  std::vector<int> widths;  // 0 for a hidden column
  std::vector<bool> shown;
};
FittedWidths fitColumns(const std::vector<int>& natural, const std::vector<int>& least, const std::vector<ColumnFit>& fits,
                        int room);

class FittedColumns : public QObject {
  Q_OBJECT
 public:
  // Fits the columns of `table` (which owns the fitter) as described by `fits`, one per column of
  // its model, now and whenever the table's width or rows change. The table no longer scrolls
  // sideways.
  FittedColumns(QTableView* table, std::vector<ColumnFit> fits);
  // The fitter of a table, if it has one.
  static FittedColumns* of(const QTableView* table);

  void fit();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Whether the cell's content shows whole in its column.
  static bool cellFits(const QTableView* table, const QModelIndex& index, const QRect& cell);
  void fitLater();
  QPointer<QTableView> table_;
  std::vector<ColumnFit> fits_;
  bool pending_ = false;
};

}  // namespace kv::app
