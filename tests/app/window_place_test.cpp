// The window keeps its place between runs: the program is run again and again on a private X
// server with a window manager (Xvfb and openbox, as on a desktop), each run moving, maximising
// or restoring the window and closing it through its question; the next run must open it where
// the last one left it, and within the screen it opens on.
#include <gtest/gtest.h>

#include <optional>

#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSize>
#include <QStandardPaths>
#include <QString>
#include <QDeadlineTimer>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

namespace {

// An X server of its own with a window manager on it, for as long as the object lives.
class PrivateDisplay {
 public:
  explicit PrivateDisplay(QSize screen) {
    // Xvfb picks a free display and writes its number to its output.
    server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                           QStringLiteral("0"),
                                           QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                                           QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!server_.waitForStarted(5000)) return;
    // A loaded machine can take many seconds to start it: as long as the shared X server allows.
    QByteArray number;
    const QDeadlineTimer until(20000);
    while (!until.hasExpired() && !number.contains('\n')) {
      server_.waitForReadyRead(100);
      number += server_.readAllStandardOutput();
    }
    bool ok = false;
    const int n = number.trimmed().toInt(&ok);
    if (!ok) return;
    display_ = QStringLiteral(":%1").arg(n);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    manager_.setProcessEnvironment(env);
    manager_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!manager_.waitForStarted(5000)) {
      display_.clear();
      return;
    }
    QThread::msleep(700);  // the window manager takes the screen
  }
  ~PrivateDisplay() {
    for (QProcess* p : {&manager_, &server_})
      if (p->state() != QProcess::NotRunning) {
        p->terminate();
        if (!p->waitForFinished(3000)) p->kill();
        p->waitForFinished(1000);
      }
  }
  QString display() const { return display_; }

 private:
  QProcess server_, manager_;
  QString display_;
};

struct Place {
  QRect normal;  // the window's own geometry (its normal one while maximised)
  bool maximised = false;
  QRect shown;  // where it stands on the screen
};

// Runs one step of the window's program on `display` with its data in `data`; the place it
// opened at.
std::optional<Place> runStep(const QString& display, const QString& data, const char* step, QString* failure) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display);
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("KV_DATA_DIR"), data);
  child.setProcessEnvironment(env);
  child.start(QStringLiteral(KV_WINDOW_PLACE_CHILD), {QString::fromLatin1(step)});
  if (!child.waitForFinished(60000)) {
    child.kill();
    *failure = QStringLiteral("the program did not end");
    return std::nullopt;
  }
  const QString out = QString::fromUtf8(child.readAllStandardOutput());
  const QRegularExpression line(QStringLiteral(R"(place (-?\d+) (-?\d+) (\d+) (\d+) maximised (\d) shown (-?\d+) (-?\d+) (\d+) (\d+))"));
  const auto m = line.match(out);
  if (!m.hasMatch() || child.exitCode() != 0 || !out.contains(QStringLiteral("closed"))) {
    *failure = out + QString::fromUtf8(child.readAllStandardError());
    return std::nullopt;
  }
  auto n = [&](int i) { return m.captured(i).toInt(); };
  return Place{QRect(n(1), n(2), n(3), n(4)), n(5) == 1, QRect(n(6), n(7), n(8), n(9))};
}

bool available(const char* program) { return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty(); }

TEST(WindowPlace, TheWindowOpensWhereTheLastRunLeftIt) {
  if (!available("Xvfb") || !available("openbox")) GTEST_SKIP() << "needs Xvfb and openbox (scripts/setup installs them)";
  QTemporaryDir data;
  ASSERT_TRUE(data.isValid());
  QString failure;
  {
    PrivateDisplay screen(QSize(1366, 768));
    ASSERT_FALSE(screen.display().isEmpty()) << "no X server";
    // The first run opens at the window's minimum and is moved and made larger.
    const auto first = runStep(screen.display(), data.path(), "move", &failure);
    ASSERT_TRUE(first) << failure.toStdString();
    EXPECT_EQ(first->normal.size(), QSize(960, 640));
    EXPECT_FALSE(first->maximised);
    // The next opens there, and is maximised.
    const auto second = runStep(screen.display(), data.path(), "maximise", &failure);
    ASSERT_TRUE(second) << failure.toStdString();
    EXPECT_EQ(second->normal.size(), QSize(1100, 700));
    EXPECT_NEAR(second->normal.x(), 140, 30);
    EXPECT_NEAR(second->normal.y(), 100, 40);
    EXPECT_FALSE(second->maximised);
    // The next opens maximised, and is made normal again at a place partly off a smaller screen.
    const auto third = runStep(screen.display(), data.path(), "restore", &failure);
    ASSERT_TRUE(third) << failure.toStdString();
    EXPECT_TRUE(third->maximised);
    EXPECT_GE(third->shown.width(), 1300);
  }
  // On a smaller screen the window opens inside it.
  PrivateDisplay small(QSize(1024, 700));
  ASSERT_FALSE(small.display().isEmpty()) << "no X server";
  const auto fourth = runStep(small.display(), data.path(), "look", &failure);
  ASSERT_TRUE(fourth) << failure.toStdString();
  EXPECT_FALSE(fourth->maximised);
  EXPECT_TRUE(QRect(0, 0, 1024, 700).contains(fourth->shown)) << fourth->shown.x() << "," << fourth->shown.y() << " "
                                                               << fourth->shown.width() << "x" << fourth->shown.height();
}

}  // namespace
