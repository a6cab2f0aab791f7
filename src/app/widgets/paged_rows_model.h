#pragma once
// A model over rows held elsewhere. Its row count is the real count from the start, also while
// only the first screenful of a long list is in hand (the rest shows empty until it comes), so the
// scroll bar is proportional and the last row is one key away; the view asks for a row's cells
// only as the row comes into view, so a long list costs only what is seen. It follows every change
// of the rows: when the rows shown before still come first (the rest of a long list arriving, or a
// search widened again) the view keeps its place and the new rows follow; otherwise it starts
// again at the top with the new rows.
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include <QAbstractTableModel>

namespace kv::app {

class PagedRowsModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  // The rows a view measures for its columns' widths: those in sight and a few more.
  static constexpr int kMeasuredRows = 100;

  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : count_; }

  // Whether a row is in hand (its cells can be read), or still to come.
  bool inHand(int row) const { return row >= 0 && static_cast<std::size_t>(row) < available(); }

  // The rows were read or narrowed again. True when the rows shown before are still the first
  // ones: the view keeps its place, their cells are drawn again and new rows follow them. Otherwise
  // the view is given the rows anew and starts again at the top (false).
  // Rows known to be as they were (the rest of the same read following its first screenful) are
  // not drawn again.
  bool rowsChanged(bool shownUnchanged = false) {
    const std::size_t held = available();
    const std::size_t total = std::max(held, count());
    bool samePlace = keys_.size() <= held && total >= static_cast<std::size_t>(count_) && count_ > 0;
    for (std::size_t r = 0; samePlace && r < keys_.size(); ++r) samePlace = keyOf(r) == keys_[r];
    if (!samePlace) {
      resetRows();
      return false;
    }
    for (std::size_t r = keys_.size(); r < held; ++r) keys_.push_back(keyOf(r));
    const int before = count_;
    if (total > static_cast<std::size_t>(before)) {
      beginInsertRows({}, before, static_cast<int>(total) - 1);
      count_ = static_cast<int>(total);
      endInsertRows();
    }
    if (before > 0 && !shownUnchanged) emit dataChanged(index(0, 0), index(before - 1, std::max(0, columnCount() - 1)));
    return true;
  }
  // The view is given the rows anew, and starts again at the top.
  void resetRows() {
    beginResetModel();
    const std::size_t held = available();
    keys_.clear();
    keys_.reserve(held);
    for (std::size_t r = 0; r < held; ++r) keys_.push_back(keyOf(r));
    count_ = static_cast<int>(std::max(held, count()));
    endResetModel();
  }

 protected:
  // How many rows are in hand, and what tells a row from the others (its document's uuid).
  virtual std::size_t available() const = 0;
  virtual std::string keyOf(std::size_t row) const = 0;
  // How many rows there are, also those not in hand yet (at least available()).
  virtual std::size_t count() const { return available(); }

 private:
  int count_ = 0;
  std::vector<std::string> keys_;  // the keys of the rows in hand when the view was last told
};

}  // namespace kv::app
