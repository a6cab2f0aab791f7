#include "shell/file_export_job.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

#include <fcntl.h>
#include <unistd.h>

#include "db/database.h"
#include "db/read_transaction.h"

namespace kv::app {

namespace fs = std::filesystem;

FileExportJob::FileExportJob(QString finalPath, Writer writer, QObject* parent)
    : QObject(parent), finalPath_(std::move(finalPath)), writer_(std::move(writer)) {}

FileExportJob::~FileExportJob() {
  cancelled_ = true;
  if (thread_.joinable()) thread_.join();
}

QString FileExportJob::partPath(const QString& finalPath) {
  const QFileInfo info(finalPath);
  return info.dir().filePath(QStringLiteral(".") + info.fileName() + QStringLiteral(".part"));
}

void FileExportJob::start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] { run(); });
}

void FileExportJob::run() {
  const fs::path part = partPath(finalPath_).toStdString();
  const fs::path final = finalPath_.toStdString();
  // Progress goes to the user-interface thread no more often than the window can show it.
  auto last = std::chrono::steady_clock::time_point{};
  // A replacement of the book (a restore) waits for this reader: the export gives up then.
  Steps steps{part.string(),
              [this] {
                if (kv::db::replacementWaiting(kv::db::databasePath())) cancelled_ = true;
                return cancelled_.load();
              },
              [this, &last](std::int64_t done, std::int64_t total) {
                const auto now = std::chrono::steady_clock::now();
                if (done < total && now - last < std::chrono::milliseconds(50)) return;
                last = now;
                QMetaObject::invokeMethod(this, [this, done, total] { emit progressed(done, total); }, Qt::QueuedConnection);
              }};
  std::string error;
  try {
    error = writer_(steps);
  } catch (const std::exception& e) {
    error = e.what();
    if (error.empty()) error = "Unknown error";
  }
  std::error_code ec;
  if (cancelled_) {
    fs::remove(part, ec);
    QMetaObject::invokeMethod(this, [this] { emit stopped(); }, Qt::QueuedConnection);
    return;
  }
  if (error.empty()) {
    // On the disk before it takes the final name, so that not even a power cut leaves a part there.
    if (const int fd = ::open(part.c_str(), O_RDONLY); fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
    fs::rename(part, final, ec);
    if (ec) error = "The file could not be put in place: " + ec.message();
  }
  if (!error.empty()) {
    fs::remove(part, ec);
    QMetaObject::invokeMethod(this, [this, why = QString::fromStdString(error)] { emit failed(why); },
                              Qt::QueuedConnection);
    return;
  }
  QMetaObject::invokeMethod(this, [this] { emit finished(finalPath_); }, Qt::QueuedConnection);
}

}  // namespace kv::app
