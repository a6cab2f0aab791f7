#include "shell/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QThread>

#include <sys/stat.h>

#include "platform/files.h"
#include "platform/log.h"
#include "shell/startup.h"

namespace kv::app {

namespace {
constexpr const char* kShowRequest = "show\n";
constexpr const char* kShown = "shown\n";
constexpr int kAnswerMillis = 3000;
constexpr int kRetryMillis = 100;
}  // namespace

SingleInstance::SingleInstance(const std::filesystem::path& dataFolder, QObject* parent)
    : QObject(parent), folder_(dataFolder) {
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        if (!socket->canReadLine()) return;
        if (socket->readLine() != QByteArray(kShowRequest)) {
          socket->disconnectFromServer();
          return;
        }
        kv::platform::debugLog("Another start of Kv Lumo on these books: this window is brought forward");
        if (show_) show_();
        socket->write(kShown);
        socket->flush();
      });
    }
  });
}

SingleInstance::~SingleInstance() {
  server_.close();
  if (lock_) lock_->unlock();
}

std::filesystem::path SingleInstance::lockPath(const std::filesystem::path& dataFolder) {
  return dataFolder / "kvlumo.lock";
}

QString SingleInstance::socketName(const std::filesystem::path& dataFolder) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::weakly_canonical(dataFolder, ec);
  if (ec) folder = std::filesystem::absolute(dataFolder);
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray::fromStdString(folder.string()), QCryptographicHash::Sha256).toHex();
  return QStringLiteral("kvlumo-") + QString::fromLatin1(digest.left(24));
}

SingleInstance::Claim SingleInstance::claim() {
  try {
    makeDataFolder(folder_);
  } catch (const std::filesystem::filesystem_error& e) {
    problem_ = dataFolderProblem(folder_, e.code());
    return Claim::cannotWrite;
  }
  lock_ = std::make_unique<QLockFile>(QString::fromStdString(lockPath(folder_).string()));
  // Stale only when the process that wrote it is gone, never by age: a copy left open for days
  // still holds its books.
  lock_->setStaleLockTime(0);
  // A copy that has just taken the lock listens a moment later, and one that ends lets the lock
  // go: until the holder answers, the lock is tried again for a short while.
  QElapsedTimer waited;
  waited.start();
  while (true) {
    if (lock_->tryLock(0)) {
      ::chmod(lockPath(folder_).c_str(), 0600);
      listen();
      return Claim::first;
    }
    qint64 holder = 0;
    QString host, application;
    // A lock file that cannot be read as one may be one that a copy starting now is writing: it
    // is looked at again for a while.
    const bool unreadable = lock_->error() == QLockFile::LockFailedError &&
                            !lock_->getLockInfo(&holder, &host, &application);
    if (unreadable && waited.elapsed() < kAnswerMillis) {
      QThread::msleep(kRetryMillis);
      continue;
    }
    if (lock_->error() != QLockFile::LockFailedError || unreadable) {
      // Not held by another copy: the lock file could not be written, or what stands in its
      // place cannot be read as one.
      problem_ = dataFolderProblem(folder_);
      if (problem_.empty())
        problem_ = "Kv Lumo cannot write its lock file " + lockPath(folder_).string() + " in its data folder " +
                   folder_.string() + ". Make the folder and the file writable for your user, then start Kv Lumo again.";
      kv::platform::debugLog("The lock of " + folder_.string() + " cannot be taken");
      lock_.reset();
      return Claim::cannotWrite;
    }
    QLocalSocket socket;
    socket.connectToServer(socketName(folder_));
    if (socket.waitForConnected(kAnswerMillis)) {
      socket.write(kShowRequest);
      socket.flush();
      while (socket.state() == QLocalSocket::ConnectedState && !socket.canReadLine())
        if (!socket.waitForReadyRead(kAnswerMillis)) break;
      if (socket.canReadLine() && socket.readLine() == QByteArray(kShown)) {
        lock_.reset();
        return Claim::broughtForward;
      }
      break;
    }
    if (waited.elapsed() >= kAnswerMillis) break;
    QThread::msleep(kRetryMillis);
  }
  lock_.reset();
  kv::platform::debugLog("The books of " + folder_.string() + " are open in another copy that did not answer");
  return Claim::openElsewhere;
}

void SingleInstance::onShowRequested(std::function<void()> show) { show_ = std::move(show); }

void SingleInstance::listen() {
  const QString name = socketName(folder_);
  // This copy holds the lock: a socket of the name is one a killed copy left behind.
  QLocalServer::removeServer(name);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_.listen(name))
    kv::platform::debugLog("Later starts cannot reach this window: " + server_.errorString().toStdString());
}

}  // namespace kv::app
