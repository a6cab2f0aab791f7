#pragma once
// While the books' running totals are built at open (a large book without them: an older
// book, a restored backup, a book made by the server), a dialog over the window tells how far
// the build has come and closes when it ends. The build runs on the database worker; its
// reports reach the dialog on the window's thread. A small book is built without reports, so
// no dialog shows.
#include <memory>

#include <QObject>
#include <QPointer>
#include <QProgressDialog>

namespace kv::app {

class TotalsProgress : public QObject {
  Q_OBJECT
 public:
  // Listens for the build's reports while it lives; the dialog opens over `window`.
  explicit TotalsProgress(QWidget* window);
  ~TotalsProgress() override;

  // The dialog of the build under way; null when none runs.
  QProgressDialog* dialog() const { return dialog_; }

  static constexpr const char* kLabel = "Bringing the books up to date…";

 private:
  void show(int percent);

  QPointer<QWidget> window_;
  QPointer<QProgressDialog> dialog_;
  struct Relay;
  std::shared_ptr<Relay> relay_;
};

}  // namespace kv::app
