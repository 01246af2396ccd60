// One game per play folder, through the built program: a second start raises
// the running game and exits without a window of its own, and a lock left by
// a game that died does not keep the next one out.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "platform/SingleInstance.h"
#include "storage/FileSystem.h"
#include "storage/GameFiles.h"

#include <cerrno>
#include <utility>

using platform::SingleInstance;

namespace {

// A play folder with the shipped tasks and a small dictionary.
void Seed(const QTemporaryDir& dir) {
  QFile tasks(dir.filePath(QStringLiteral("tasks.txt")));
  QVERIFY(tasks.open(QIODevice::WriteOnly));
  tasks.write("\xCA\xC0\xD0\xD2\xCE\xCD\r\n");
  QFile words(dir.filePath(QStringLiteral("words.txt")));
  QVERIFY(words.open(QIODevice::WriteOnly));
  words.write("\xCA\xCE\xD2\r\n\xD2\xCE\xCA\r\n");
}

void Start(QProcess& game, const QTemporaryDir& dir, QProcess::ProcessChannelMode channels = QProcess::ForwardedChannels) {
  game.setProgram(qEnvironmentVariable("KALMOR_EXE"));
  game.setWorkingDirectory(dir.path());
  game.setProcessChannelMode(channels);
  game.start();
  QVERIFY(game.waitForStarted());
}

bool Locked(const QTemporaryDir& dir);
bool Listening(const QTemporaryDir& dir);

// Starts the game and waits until it holds the folder and answers there.
void StartRunning(QProcess& game, const QTemporaryDir& dir) {
  Start(game, dir);
  if (QTest::currentTestFailed()) return;
  QTRY_VERIFY_WITH_TIMEOUT(Locked(dir) && Listening(dir), 20000);
}

// Whether some process holds the folder's lock.
bool Locked(const QTemporaryDir& dir) {
  const QByteArray path = QFile::encodeName(dir.filePath(QLatin1String(storage::kLockFile)));
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

// Whether the game of the folder answers on its socket.
bool Listening(const QTemporaryDir& dir) {
  QLocalSocket socket;
  socket.connectToServer(SingleInstance::ServerName(dir.path()));
  return socket.waitForConnected(200);
}

void Stop(QProcess& game) {
  if (game.state() == QProcess::NotRunning) return;
  ::kill(static_cast<pid_t>(game.processId()), SIGKILL);
  game.waitForFinished(5000);
}

}  // namespace

class TestInstance : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    if (!QFile::exists(qEnvironmentVariable("KALMOR_EXE"))) QSKIP("KALMOR_EXE names no program");
  }
  void secondStartExitsAndLeavesTheFirst();
  void secondStartRaisesTheRunningWindow();
  void deadGamesLockIsTakenOver();
  void startBesideAGameThatDoesNotAnswerSaysSo();
  void folderThatCannotBeLockedStillPlays();
};

void TestInstance::secondStartExitsAndLeavesTheFirst() {
  QTemporaryDir dir;
  Seed(dir);
  QProcess first;
  StartRunning(first, dir);
  if (QTest::currentTestFailed()) return;

  QProcess second;
  Start(second, dir);
  // It asks and exits at once, before any window of its own is made.
  QVERIFY(second.waitForFinished(10000));
  QCOMPARE(second.exitStatus(), QProcess::NormalExit);
  QCOMPARE(second.exitCode(), 0);
  QCOMPARE(first.state(), QProcess::Running);
  QVERIFY(Locked(dir));

  // Another folder is another game.
  QTemporaryDir other;
  Seed(other);
  QProcess third;
  StartRunning(third, other);
  QCOMPARE(third.state(), QProcess::Running);
  Stop(third);
  Stop(first);
}

void TestInstance::secondStartRaisesTheRunningWindow() {
  QTemporaryDir dir;
  Seed(dir);
  // This process plays the running game, with its window minimized.
  SingleInstance running(dir.path());
  QVERIFY(running.Primary());
  QWidget window;
  window.showMinimized();
  running.Listen(&window);
  QTRY_VERIFY(window.isMinimized());

  QProcess second;
  Start(second, dir);
  QTRY_VERIFY_WITH_TIMEOUT(!window.isMinimized(), 10000);
  QVERIFY(window.isVisible());
  QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 10000);
  QCOMPARE(second.exitCode(), 0);
}

void TestInstance::deadGamesLockIsTakenOver() {
  QTemporaryDir dir;
  Seed(dir);
  QProcess crashed;
  StartRunning(crashed, dir);
  if (QTest::currentTestFailed()) return;
  Stop(crashed);
  // The lock file and the socket's file stay behind; the lock itself went with the process.
  QVERIFY(QFile::exists(dir.filePath(QLatin1String(storage::kLockFile))));
  QVERIFY(!Locked(dir));

  QProcess next;
  StartRunning(next, dir);
  QCOMPARE(next.state(), QProcess::Running);
  Stop(next);
}

// The folder's lock is held by a process that never answers (another
// user's game, or a hung one): the start says so instead of ending silently.
void TestInstance::startBesideAGameThatDoesNotAnswerSaysSo() {
  QTemporaryDir dir;
  Seed(dir);
  SingleInstance holder(dir.path());
  QVERIFY(holder.Primary());
  QProcess second;
  Start(second, dir, QProcess::SeparateChannels);
  if (QTest::currentTestFailed()) return;
  QByteArray said;
  QTRY_VERIFY_WITH_TIMEOUT((said += second.readAllStandardError()).contains("kalmor: "), 20000);
  QVERIFY2(said.contains(QStringLiteral("не отвечает").toLocal8Bit()), said.constData());
  // It now shows the same text in a box; no game window is made.
  QCOMPARE(second.state(), QProcess::Running);
  Stop(second);
}

// A lock file that cannot be made or locked (a read-only folder, a file
// system without locks) leaves the game unguarded rather than not started.
void TestInstance::folderThatCannotBeLockedStillPlays() {
  QTemporaryDir dir;
  for (auto [call, err] : {std::pair{storage::sys::Call::Open, EROFS}, std::pair{storage::sys::Call::Flock, ENOLCK}}) {
    storage::fault::Arm(call, err);
    SingleInstance instance(dir.path());
    QVERIFY(storage::fault::Fired());
    storage::fault::Disarm();
    QVERIFY(instance.Primary());
  }
  // With the lock held elsewhere, a start is not the first.
  SingleInstance first(dir.path());
  QVERIFY(first.Primary());
  QVERIFY(!SingleInstance(dir.path()).Primary());
}

QTEST_MAIN(TestInstance)
#include "tst_instance.moc"
