// One running copy of the program per data folder, with the real program in processes of its
// own: a second start while the first runs brings the first one's window forward and ends
// without opening its own; once the first has been killed (its lock file left behind), a start
// takes the books over.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <csignal>
#include <sys/types.h>

#include "shell/single_instance.h"
#include "support/temp_database.h"

namespace kv::app {
namespace {

namespace fs = std::filesystem;

class RunningCopy {
 public:
  explicit RunningCopy(const fs::path& dataFolder) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KV_DATA_DIR"), QString::fromStdString(dataFolder.string()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // No server is needed to reach the sign-in screen; nothing answers here.
    env.insert(QStringLiteral("KV_SERVER_URL"), QStringLiteral("http://127.0.0.1:9"));
    env.insert(QStringLiteral("KV_REACHABILITY_HOST"), QStringLiteral("localhost"));
    process_.setProcessEnvironment(env);
    process_.start(QStringLiteral(KV_APP_BINARY), {});
  }
  ~RunningCopy() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  // Waits until the program's console (standard error) holds the text.
  bool says(const std::string& text, int millis = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (true) {
      console_ += process_.readAllStandardError().toStdString();
      if (console_.find(text) != std::string::npos) return true;
      if (timer.elapsed() > millis || process_.state() == QProcess::NotRunning) {
        console_ += process_.readAllStandardError().toStdString();
        return console_.find(text) != std::string::npos;
      }
      process_.waitForReadyRead(100);
    }
  }
  const std::string& console() {
    console_ += process_.readAllStandardError().toStdString();
    return console_;
  }
  QProcess& process() { return process_; }

 private:
  QProcess process_;
  std::string console_;
};

TEST(SingleInstance, ASecondStartIsRefusedWhileTheFirstRunsAndAllowedAfterItIsKilled) {
  const fs::path folder = kv::test::makeTempFolder("kv-instance-");
  {
    auto first = std::make_unique<RunningCopy>(folder);
    ASSERT_TRUE(first->says("screenName /home-screen")) << first->console();

    RunningCopy second(folder);
    ASSERT_TRUE(second.process().waitForFinished(20000));
    EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process().exitCode(), 0);
    // The second never opened a window of its own; the first brought its own forward.
    EXPECT_EQ(second.console().find("screenName"), std::string::npos) << second.console();
    EXPECT_TRUE(first->says("this window is brought forward")) << first->console();
    EXPECT_EQ(first->process().state(), QProcess::Running);

    // Killed: nothing tidies up, the lock file stays behind.
    first->process().kill();
    ASSERT_TRUE(first->process().waitForFinished(10000));
    first.reset();
    EXPECT_TRUE(fs::exists(SingleInstance::lockPath(folder)));

    RunningCopy third(folder);
    ASSERT_TRUE(third.says("screenName /home-screen")) << third.console();
    EXPECT_EQ(third.process().state(), QProcess::Running);
    // And the one that took over is the one a later start finds.
    RunningCopy fourth(folder);
    ASSERT_TRUE(fourth.process().waitForFinished(20000));
    EXPECT_EQ(fourth.process().exitCode(), 0);
    EXPECT_TRUE(third.says("this window is brought forward")) << third.console();
  }
  fs::remove_all(folder);
}

// A start while the copy holding the books has taken its lock but is not listening yet (it is
// still starting) waits for it to answer, and ends once it has brought its window forward. Here
// the holder is this test: it holds the lock file from the start and listens a second later.
TEST(SingleInstance, AStartWhileTheFirstIsStillStartingWaitsForItsAnswer) {
  const fs::path folder = kv::test::makeTempFolder("kv-instance-");
  {
    QLockFile held(QString::fromStdString(SingleInstance::lockPath(folder).string()));
    ASSERT_TRUE(held.tryLock(0));
    QLocalServer server;
    QByteArray asked;
    QObject::connect(&server, &QLocalServer::newConnection, [&] {
      while (QLocalSocket* socket = server.nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [&asked, socket] {
          asked += socket->readAll();
          if (!asked.endsWith('\n')) return;
          socket->write("shown\n");
          socket->flush();
        });
      }
    });

    RunningCopy second(folder);
    QTest::qWait(1000);  // a time under test: the first copy listens a second after the lock
    QLocalServer::removeServer(SingleInstance::socketName(folder));
    ASSERT_TRUE(server.listen(SingleInstance::socketName(folder)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.process().state() == QProcess::NotRunning; }, 20000))
        << second.console();
    EXPECT_EQ(second.process().exitCode(), 0) << second.console();
    EXPECT_EQ(asked, QByteArray("show\n"));
    EXPECT_EQ(second.console().find("screenName"), std::string::npos) << second.console();
  }
  fs::remove_all(folder);
}

// A first copy that holds the books but does not answer (here stopped by a signal) keeps them:
// the second start says so and opens no screen of its own.
TEST(SingleInstance, AFirstCopyThatDoesNotAnswerKeepsTheBooks) {
  const fs::path folder = kv::test::makeTempFolder("kv-instance-");
  {
    RunningCopy first(folder);
    ASSERT_TRUE(first.says("screenName /home-screen")) << first.console();
    ASSERT_EQ(::kill(static_cast<pid_t>(first.process().processId()), SIGSTOP), 0);
    struct Resume {
      pid_t pid;
      ~Resume() { ::kill(pid, SIGCONT); }
    } resume{static_cast<pid_t>(first.process().processId())};

    RunningCopy second(folder);
    EXPECT_TRUE(second.says("are open in another copy that did not answer")) << second.console();
    EXPECT_EQ(second.console().find("screenName"), std::string::npos) << second.console();
    EXPECT_TRUE(fs::exists(SingleInstance::lockPath(folder)));
  }
  fs::remove_all(folder);
}

TEST(SingleInstance, EachDataFolderHasASocketNameOfItsOwn) {
  const fs::path a = kv::test::makeTempFolder("kv-instance-");
  const fs::path b = kv::test::makeTempFolder("kv-instance-");
  EXPECT_EQ(SingleInstance::socketName(a), SingleInstance::socketName(a / "." / ""));
  EXPECT_NE(SingleInstance::socketName(a), SingleInstance::socketName(b));
  fs::remove_all(a);
  fs::remove_all(b);
}

}  // namespace
}  // namespace kv::app
