#pragma once
// The one "books changed" signal of the application: said on the user-interface thread after
// writes of the program have reached the book (a save, an import, a synchronisation, a restore),
// whichever thread wrote them. Commits that come while one signal is on its way are told by that
// one: an import of many batches is a few signals, never one a batch.
#include <atomic>
#include <cstdint>

#include <QObject>

namespace kv::app {

class BooksChanged : public QObject {
  Q_OBJECT
 public:
  // The process's one, listening from its first use on (the database worker takes it up when it
  // starts, before any write).
  static BooksChanged& instance();

  // How many commits have been told so far: a reader that took the count before it sent its reads
  // to the database worker, and finds it unchanged, has read every one of them.
  std::uint64_t commits() const { return commits_.load(); }

 signals:
  void changed();

 private:
  BooksChanged();
  // A write was committed (any thread).
  void committed();

  std::atomic<bool> pending_{false};
  std::atomic<std::uint64_t> commits_{0};
};

}  // namespace kv::app
