#pragma once
// A file written on a thread of its own, so that the window stays responsive while it is made.
// The writer writes a temporary file beside the final one (hidden, ending in ".part"), says how far
// it is and looks between its steps whether the user cancelled; only a complete file is renamed to
// its final name, so a process ended mid-way leaves nothing under that name. The writer reads the
// database on its own thread through a connection of its own (db::SnapshotReader), so no screen
// waits behind it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include <QObject>
#include <QString>

namespace kv::app {

class FileExportJob : public QObject {
  Q_OBJECT
 public:
  // What the writer is given: the temporary file to write, whether to stop, and where to say how
  // far it is (`done` of `total` steps; called from the writer's thread).
  struct Steps {
    std::string path;
    std::function<bool()> cancelled;
    std::function<void(std::int64_t done, std::int64_t total)> progress;
  };
  // Writes the file: empty when it is complete, else why not (words for the log, not the user).
  // A writer that sees `cancelled` stops and returns anything.
  using Writer = std::function<std::string(const Steps& steps)>;

  FileExportJob(QString finalPath, Writer writer, QObject* parent = nullptr);
  // Cancels an unfinished export and waits for its thread; nothing is left under the final name.
  ~FileExportJob() override;

  void start();
  void cancel() { cancelled_ = true; }
  const QString& finalPath() const { return finalPath_; }
  // The temporary file a job writes for `finalPath`.
  static QString partPath(const QString& finalPath);

 signals:
  void progressed(qint64 done, qint64 total);
  // The file is complete under its final name.
  void finished(const QString& path);
  // Nothing was written under the final name: the writer's or the file system's words.
  void failed(const QString& why);
  // Cancelled: nothing was written under the final name.
  void stopped();

 private:
  void run();
  QString finalPath_;
  Writer writer_;
  std::atomic<bool> cancelled_{false};
  std::thread thread_;
};

}  // namespace kv::app
