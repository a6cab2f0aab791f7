#pragma once
// A model over rows held elsewhere that hands them to its view a page at a time as the user
// scrolls (the view asks through canFetchMore/fetchMore), so a long list costs only what is seen.
// When the rows are read again with the shown ones still first (the rest of a long list arriving
// after its first screenful), the view keeps its place; otherwise it starts again at the top.
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include <QAbstractTableModel>

namespace kv::app {

class PagedRowsModel : public QAbstractTableModel {
 public:
  // The rows the view takes at a time.
  static constexpr int kPage = 50;

  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(shownKeys_.size());
  }
  bool canFetchMore(const QModelIndex& parent) const override {
    return !parent.isValid() && shownKeys_.size() < available();
  }
  void fetchMore(const QModelIndex& parent) override {
    if (!canFetchMore(parent)) return;
    const std::size_t from = shownKeys_.size();
    const std::size_t to = std::min(available(), from + kPage);
    beginInsertRows({}, static_cast<int>(from), static_cast<int>(to) - 1);
    for (std::size_t r = from; r < to; ++r) shownKeys_.push_back(keyOf(r));
    endInsertRows();
  }

  // The rows were read again. True when the shown rows are still the first ones: the view keeps
  // its place, their cells are drawn again and the new rows follow as it scrolls. Otherwise the
  // view is given the first page anew (false).
  bool rowsChanged() {
    const std::size_t shown = shownKeys_.size();
    bool samePlace = shown > 0 && shown <= available();
    for (std::size_t r = 0; samePlace && r < shown; ++r) samePlace = keyOf(r) == shownKeys_[r];
    if (!samePlace) {
      resetRows();
      return false;
    }
    emit dataChanged(index(0, 0), index(static_cast<int>(shown) - 1, columnCount() - 1));
    return true;
  }
  // The view is given the first page of the rows anew, and starts again at the top.
  void resetRows() {
    beginResetModel();
    shownKeys_.clear();
    const std::size_t first = std::min(available(), static_cast<std::size_t>(kPage));
    for (std::size_t r = 0; r < first; ++r) shownKeys_.push_back(keyOf(r));
    endResetModel();
  }

 protected:
  // How many rows there are, and what tells a row from the others (its document's uuid).
  virtual std::size_t available() const = 0;
  virtual std::string keyOf(std::size_t row) const = 0;

 private:
  std::vector<std::string> shownKeys_;  // the keys of the rows handed to the view
};

}  // namespace kv::app
