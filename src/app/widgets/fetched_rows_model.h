#pragma once
// A list model over rows read from the database a page at a time as they come into view. Its row
// count is the real count from the start (the scroll bar is proportional); the first page comes
// with the count, and a row not read yet shows empty while its page is read, asked for when the
// view first wants that row. Rows read stay (or, with a most number of pages, the pages farthest
// from the one read last go, to be read again when wanted); a reset starts over (answers to older
// reads are dropped).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include <QAbstractListModel>
#include <QMetaObject>
#include <QPointer>

namespace kv::app {

template <class Row>
class FetchedRowsModel : public QAbstractListModel {
 public:
  static constexpr std::size_t kPage = 100;
  // Reads `limit` rows from `offset` and hands them to `done` (on the user-interface thread; never
  // when the read failed).
  using Reader = std::function<void(std::size_t offset, std::size_t limit, std::function<void(std::vector<Row>)> done)>;

  // `describe` gives a row's words (the display role).
  explicit FetchedRowsModel(std::function<QString(const Row&)> describe = {}, QObject* parent = nullptr)
      : QAbstractListModel(parent), describe_(std::move(describe)) {}

  // Keeps at most `pages` pages of rows in hand (0: all of them).
  void setMostPages(std::size_t pages) { most_ = pages; }

  // `count` rows, of which `first` is the first page (kPage rows, or all when there are fewer);
  // the other pages are read by `read` as they are wanted.
  void reset(std::size_t count, std::vector<Row> first, Reader read) {
    beginResetModel();
    ++generation_;
    count_ = std::max(count, first.size());
    pages_.clear();
    asked_.clear();
    read_ = std::move(read);
    if (!first.empty()) pages_.emplace(0, std::move(first));
    asked_.insert(0);
    endResetModel();
  }

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(count_);
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole || !describe_) return {};
    const Row* row = at(index.row());
    return row ? QVariant(describe_(*row)) : QVariant();
  }

  // The row, or null while it is not read yet (its page is then asked for).
  const Row* at(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= count_) return nullptr;
    const std::size_t page = static_cast<std::size_t>(row) / kPage;
    const std::size_t within = static_cast<std::size_t>(row) % kPage;
    if (auto it = pages_.find(page); it != pages_.end()) return within < it->second.size() ? &it->second[within] : nullptr;
    ask(page);
    return nullptr;
  }
  bool inHand(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= count_) return false;
    const auto it = pages_.find(static_cast<std::size_t>(row) / kPage);
    return it != pages_.end() && static_cast<std::size_t>(row) % kPage < it->second.size();
  }

 private:
  void ask(std::size_t page) const {
    if (!read_ || !asked_.insert(page).second) return;
    // Asked while the view draws: the read starts once the drawing is over.
    auto* self = const_cast<FetchedRowsModel*>(this);
    QMetaObject::invokeMethod(
        self,
        [self, page, generation = generation_] {
          if (generation != self->generation_) return;
          QPointer<QAbstractListModel> guard(self);
          self->read_(page * kPage, kPage, [self, guard, page, generation](std::vector<Row> rows) {
            if (!guard || generation != self->generation_) return;
            self->pages_[page] = std::move(rows);
            self->forgetFarPages(page);
            const int first = static_cast<int>(page * kPage);
            const int last = std::min(first + static_cast<int>(kPage), self->rowCount()) - 1;
            if (last >= first) emit self->dataChanged(self->index(first, 0), self->index(last, 0));
          });
        },
        Qt::QueuedConnection);
  }

  // Past the most pages: the pages farthest from `near` go (they are asked for again when wanted).
  void forgetFarPages(std::size_t near) {
    while (most_ > 0 && pages_.size() > most_) {
      const auto first = pages_.begin();
      const auto last = std::prev(pages_.end());
      const auto far = near - first->first >= last->first - near ? first : last;
      asked_.erase(far->first);
      pages_.erase(far);
    }
  }

  std::function<QString(const Row&)> describe_;
  std::size_t count_ = 0;
  std::size_t most_ = 0;
  Reader read_;
  std::map<std::size_t, std::vector<Row>> pages_;
  mutable std::set<std::size_t> asked_;
  std::uint64_t generation_ = 0;
};

}  // namespace kv::app
