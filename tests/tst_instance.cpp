// One game per play folder, through the built program: a second start raises
// the running game and exits without a window of its own, says why when none
// answers, and neither a lock nor a socket left by a game that died keeps
// the next one out.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "platform/instance/SingleInstance.h"
#include "storage/FileSystem.h"
#include "storage/GameFiles.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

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

QByteArray Folder(const QTemporaryDir& dir) { return QFile::encodeName(dir.path()); }

// An ordinary user for what root would not show.
constexpr uid_t kPlayer = 4322;

// Starts check as user uid in a child process, which exits 0 when it holds
// and 1 when not.
pid_t StartAsUser(uid_t uid, const std::function<bool()>& check) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) ::_exit(3);
    ::_exit(check() ? 0 : 1);
  }
  return pid;
}

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128; }

// Runs check as user uid in a child process: 0 when it holds, 1 when not.
int AsUser(uid_t uid, const std::function<bool()>& check) {
  const pid_t pid = StartAsUser(uid, check);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return ExitCode(status);
}

// Whether some process holds the folder's lock (on the folder itself).
bool Locked(const QTemporaryDir& dir) {
  const int fd = ::open(Folder(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

// The socket address of a game's address (a path, or an abstract name that
// starts with a NUL byte) and its length.
socklen_t SocketAddress(const QByteArray& address, sockaddr_un& sa) {
  sa = sockaddr_un{};
  sa.sun_family = AF_UNIX;
  std::memcpy(sa.sun_path, address.constData(), static_cast<size_t>(address.size()));
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size() + (address.startsWith('\0') ? 0 : 1));
}

// A connection to the folder's game; -1 when it does not answer.
int Connect(const QTemporaryDir& dir) {
  const QByteArray address = SingleInstance::Address(Folder(dir));
  sockaddr_un sa{};
  const socklen_t size = SocketAddress(address, sa);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), size) == 0) return fd;
  ::close(fd);
  return -1;
}

// Whether the game of the folder answers on its socket.
bool Listening(const QTemporaryDir& dir) {
  const int fd = Connect(dir);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

// The notifier of the game's listening socket, among its children.
QSocketNotifier* Listener(const SingleInstance& running) {
  for (QSocketNotifier* notifier : running.findChildren<QSocketNotifier*>()) {
    int accepting = 0;
    socklen_t size = sizeof accepting;
    if (::getsockopt(static_cast<int>(notifier->socket()), SOL_SOCKET, SO_ACCEPTCONN, &accepting, &size) == 0 &&
        accepting)
      return notifier;
  }
  return nullptr;
}

// The game takes the callers waiting now, as its event loop would have it
// do, but without running that loop: no caller's patience can run out
// meanwhile, however slow the machine.
void AcceptNow(QSocketNotifier* listener) {
  QEvent ready(QEvent::SockAct);
  QCoreApplication::sendEvent(listener, &ready);
}

// Whether the game has closed its end of the connection (0: the end of the
// stream), or holds it open with nothing to say (EAGAIN).
bool ClosedByTheGame(int fd) {
  char byte;
  return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}
bool HeldByTheGame(int fd) {
  char byte;
  return ::recv(fd, &byte, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
}

void Stop(QProcess& game) {
  if (game.state() == QProcess::NotRunning) return;
  ::kill(static_cast<pid_t>(game.processId()), SIGKILL);
  game.waitForFinished(5000);
}

// A game that has ended has no PID any more (processId() gives 0, which
// kill() would take for this whole process group).
void Signal(const QProcess& game, int signal) {
  if (const auto pid = static_cast<pid_t>(game.processId()); pid > 0) ::kill(pid, signal);
}

// Whether the process has a handler of its own for signal.
bool Catches(const QProcess& game, int signal) {
  QFile status(QStringLiteral("/proc/%1/status").arg(game.processId()));
  if (!status.open(QIODevice::ReadOnly)) return false;
  for (QByteArray line; !(line = status.readLine()).isEmpty();)
    if (line.startsWith("SigCgt:")) return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
  return false;
}

// What a start said on standard error until its first report, a line that
// starts "kalmor: ", within a generous bound; it then shows the same text in
// a box.
QByteArray FirstReport(QProcess& game) {
  QByteArray said;
  QElapsedTimer clock;
  clock.start();
  const auto reported = [&said] {
    const qsizetype at = said.indexOf("kalmor: ");
    return at >= 0 && said.indexOf('\n', at) >= 0;
  };
  while (!reported() && clock.elapsed() < 30000 && game.state() == QProcess::Running) {
    game.waitForReadyRead(100);
    said += game.readAllStandardError();
  }
  return said;
}

bool Exists(const QByteArray& path) { return ::access(path.constData(), F_OK) == 0; }

// A socket file that no one listens on, as a killed game leaves.
void DeadSocket(const QByteArray& path) {
  sockaddr_un sa{};
  const socklen_t size = SocketAddress(path, sa);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr*>(&sa), size), 0);
  ::close(fd);
}

// A runtime folder of the test's own, so that its socket files are the
// test's to count; the games started meanwhile inherit it.
class PrivateRuntime {
 public:
  PrivateRuntime() : saved_(qgetenv("XDG_RUNTIME_DIR")) { qputenv("XDG_RUNTIME_DIR", Path()); }
  ~PrivateRuntime() { qputenv("XDG_RUNTIME_DIR", saved_); }
  QByteArray Path() const { return QFile::encodeName(dir_.path()); }
  QByteArray File(const char* name) const { return Path() + '/' + name; }

 private:
  QTemporaryDir dir_;  // made with mode 0700
  QByteArray saved_;
};

}  // namespace

class TestInstance : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    if (!QFile::exists(qEnvironmentVariable("KALMOR_EXE"))) QSKIP("KALMOR_EXE names no program");
    // A run started in the background may have them ignored, which the
    // games would inherit and keep.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::signal(signal, SIG_DFL);
  }
  void secondStartExitsAndLeavesTheFirst();
  void secondStartRaisesTheRunningWindow();
  void deadGamesLockIsTakenOver();
  void startBesideAGameThatDoesNotAnswerSaysSo();
  void unusableLockFileStillGuardsTheFolder_data();
  void unusableLockFileStillGuardsTheFolder();
  void secondStartBesideALockDirectoryRaisesTheGame();
  void onlyAFolderThatCannotBeOpenedPlaysUnguarded();
  void messages_data();
  void messages();
  void listenerServesEachCallerBoundedAndLives();
  void listenerHoldsAtMostSixteenCallers();
  void anotherUsersCallerIsNotHeard();
  void socketLivesInTheRuntimeFolder();
  void raiseGivesUpOnAGameThatDoesNotAccept();
  void endSignalsLeaveNoSocket_data();
  void endSignalsLeaveNoSocket();
  void deadGamesSocketsAreRemovedAtTheNextStart();
  void secondStartBesideAStoppedGameSaysSo();
  void folderLockedByAnotherProgramIsToldApart_data();
  void folderLockedByAnotherProgramIsToldApart();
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
  SingleInstance running(Folder(dir));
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
  SingleInstance holder(Folder(dir));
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

// A .kalmor.lock that cannot be used (a directory, a link, a FIFO, another
// user's unreadable file, a read-only folder) does not open the folder to a
// second game: the folder's own lock guards it.
void TestInstance::unusableLockFileStillGuardsTheFolder_data() {
  QTest::addColumn<QByteArray>("kind");
  QTest::newRow("directory") << QByteArray("directory");
  QTest::newRow("link") << QByteArray("link");
  QTest::newRow("fifo") << QByteArray("fifo");
  QTest::newRow("read-only folder") << QByteArray("read-only folder");
  QTest::newRow("open fails") << QByteArray("open fails");
  QTest::newRow("no locks on the file") << QByteArray("no locks on the file");
}

void TestInstance::unusableLockFileStillGuardsTheFolder() {
  QFETCH(QByteArray, kind);
  QTemporaryDir dir;
  const QByteArray lock = QFile::encodeName(dir.filePath(QLatin1String(storage::kLockFile)));
  if (kind == "directory") QCOMPARE(::mkdir(lock.constData(), 0755), 0);
  if (kind == "link") QCOMPARE(::symlink("/nonexistent/elsewhere", lock.constData()), 0);
  if (kind == "fifo") QCOMPARE(::mkfifo(lock.constData(), 0644), 0);
  if (kind == "read-only folder") {
    QCOMPARE(::chmod(Folder(dir).constData(), 0555), 0);
    if (::geteuid() == 0) {
      // Root writes into any folder: an ordinary user is the one it stops.
      QCOMPARE(::chown(Folder(dir).constData(), kPlayer, kPlayer), 0);
      QCOMPARE(AsUser(kPlayer, [&] {
                 SingleInstance first(Folder(dir));
                 SingleInstance second(Folder(dir));
                 return first.Primary() && first.Guarded() && !second.Primary() &&
                        !QFile::exists(QFile::decodeName(lock));
               }),
               0);
      return;
    }
  }
  // The folder's open, then the lock file's two opens.
  if (kind == "open fails") storage::fault::Arm(storage::sys::Call::Open, EACCES, 1);
  if (kind == "no locks on the file") storage::fault::Arm(storage::sys::Call::Flock, ENOLCK);
  {
    SingleInstance first(Folder(dir));
    storage::fault::Disarm();
    QVERIFY(first.Primary());
    QVERIFY(first.Guarded());
    SingleInstance second(Folder(dir));
    QVERIFY(!second.Primary());
  }
  ::chmod(Folder(dir).constData(), 0755);
  // Once the first is gone, the folder is free again.
  QVERIFY(SingleInstance(Folder(dir)).Primary());
}

void TestInstance::secondStartBesideALockDirectoryRaisesTheGame() {
  QTemporaryDir dir;
  Seed(dir);
  QCOMPARE(::mkdir(QFile::encodeName(dir.filePath(QLatin1String(storage::kLockFile))).constData(), 0755), 0);
  QProcess first;
  StartRunning(first, dir);
  if (QTest::currentTestFailed()) return;
  QProcess second;
  Start(second, dir);
  QVERIFY(second.waitForFinished(10000));
  QCOMPARE(second.exitCode(), 0);
  QCOMPARE(first.state(), QProcess::Running);
  Stop(first);
}

void TestInstance::onlyAFolderThatCannotBeOpenedPlaysUnguarded() {
  const QByteArray gone("/nonexistent/folder");
  SingleInstance first(gone);
  QVERIFY(first.Primary());
  QVERIFY(!first.Guarded());
  QVERIFY(SingleInstance::Address(gone).isEmpty());
}

void TestInstance::messages_data() {
  QTest::addColumn<QByteArray>("heard");
  QTest::addColumn<bool>("raise");
  QTest::addColumn<QByteArray>("token");
  QTest::newRow("plain") << QByteArray("raise\n") << true << QByteArray();
  QTest::newRow("token") << QByteArray("raise abc_123-x\n") << true << QByteArray("abc_123-x");
  QTest::newRow("closed without line end") << QByteArray("raise") << true << QByteArray();
  QTest::newRow("more after the line") << QByteArray("raise t\nraise u\n") << true << QByteArray("t");
  QTest::newRow("other word") << QByteArray("raised\n") << false << QByteArray();
  QTest::newRow("nothing") << QByteArray() << false << QByteArray();
  QTest::newRow("too long") << QByteArray("raise ") + QByteArray(600, 'x') << false << QByteArray();
}

void TestInstance::messages() {
  QFETCH(QByteArray, heard);
  QFETCH(bool, raise);
  QFETCH(QByteArray, token);
  const std::optional<QByteArray> got = SingleInstance::ParseMessage(heard.left(SingleInstance::kMaxMessage));
  QCOMPARE(got.has_value(), raise);
  if (raise) QCOMPARE(*got, token);
  // What a start sends reads back as its token, and stays within the limit.
  QCOMPARE(*SingleInstance::ParseMessage(SingleInstance::Message("tok")), QByteArray("tok"));
  QCOMPARE(SingleInstance::Message(QByteArray(600, 'x')), QByteArray("raise\n"));
  QCOMPARE(SingleInstance::Message("a\nb"), QByteArray("raise\n"));
}

// A caller that sends without end, one that says nothing and a table of
// descriptors run full: the game reads a bounded message from each, lets go
// of the silent one, and still raises its window for the next start.
void TestInstance::listenerServesEachCallerBoundedAndLives() {
  QTemporaryDir dir;
  SingleInstance running(Folder(dir));
  QVERIFY(running.Primary());
  QWidget window;
  window.showMinimized();
  running.Listen(&window);
  QTRY_VERIFY(window.isMinimized());

  const int flood = Connect(dir);
  QVERIFY(flood >= 0);
  const std::vector<char> junk(1 << 16, 'j');
  QElapsedTimer clock;
  clock.start();
  // Its end is closed after at most one message's worth, so sending fails
  // long before a megabyte is through.
  qint64 sent = 0;
  ::fcntl(flood, F_SETFL, O_NONBLOCK);
  while (clock.elapsed() < 5000 && sent < (qint64{64} << 20)) {
    const ssize_t n = ::send(flood, junk.data(), junk.size(), MSG_NOSIGNAL);
    if (n > 0) sent += n;
    else if (errno == EAGAIN) QTest::qWait(10);
    else break;
  }
  QVERIFY2(sent < (qint64{4} << 20), QByteArray::number(sent).constData());
  ::close(flood);

  const int silent = Connect(dir);
  QVERIFY(silent >= 0);
  char byte;
  // The game closes it after its patience; the read then sees the end.
  QTRY_VERIFY_WITH_TIMEOUT(::recv(silent, &byte, 1, MSG_DONTWAIT) == 0, 10000);
  ::close(silent);

  // Every descriptor taken: callers wait in the backlog, and the game does
  // not spin over them.
  rlimit old;
  QCOMPARE(::getrlimit(RLIMIT_NOFILE, &old), 0);
  std::vector<int> held;
  const int waiting = Connect(dir);
  QVERIFY(waiting >= 0);
  // A small table, so that filling it is quick.
  rlimit small = old;
  small.rlim_cur = std::min<rlim_t>(old.rlim_cur, 1024);
  QCOMPARE(::setrlimit(RLIMIT_NOFILE, &small), 0);
  for (int fd; (fd = ::dup(0)) >= 0;) held.push_back(fd);
  const std::clock_t cpu = std::clock();
  QTest::qWait(1000);
  const double spent = double(std::clock() - cpu) / CLOCKS_PER_SEC;
  for (int fd : held) ::close(fd);
  QCOMPARE(::setrlimit(RLIMIT_NOFILE, &old), 0);
  QVERIFY2(spent < 0.5, QByteArray::number(spent).constData());
  ::close(waiting);

  QProcess second;
  Start(second, dir);
  QTRY_VERIFY_WITH_TIMEOUT(!window.isMinimized(), 10000);
  QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 10000);
}

// Sixteen callers that say nothing are held, each until its patience runs
// out; the seventeenth is let go at once rather than held too.
void TestInstance::listenerHoldsAtMostSixteenCallers() {
  QTemporaryDir dir;
  SingleInstance running(Folder(dir));
  QVERIFY(running.Primary());
  running.Listen(nullptr);
  QSocketNotifier* listener = Listener(running);
  QVERIFY(listener);
  std::vector<int> callers;
  const auto closeAll = qScopeGuard([&] {
    for (int fd : callers) ::close(fd);
  });
  for (int i = 0; i < 17; ++i) {
    const int fd = Connect(dir);
    QVERIFY(fd >= 0);
    callers.push_back(fd);
    AcceptNow(listener);
  }
  for (int i = 0; i < 16; ++i) QVERIFY2(HeldByTheGame(callers[i]), QByteArray::number(i + 1).constData());
  QVERIFY(ClosedByTheGame(callers[16]));
}

// A process of another user connects to the game's abstract socket, which
// no file permission guards, and asks for the window: the game does not
// hear it. The user's own start, asking the same, is heard.
void TestInstance::anotherUsersCallerIsNotHeard() {
  if (::geteuid() != 0) QSKIP("becoming another user needs root");
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  qunsetenv("XDG_RUNTIME_DIR");
  const auto restore = qScopeGuard([&] {
    if (!runtime.isNull()) qputenv("XDG_RUNTIME_DIR", runtime);
  });
  QTemporaryDir dir;
  SingleInstance running(Folder(dir));
  QVERIFY(running.Primary());
  QWidget window;
  window.showMinimized();
  running.Listen(&window);
  QTRY_VERIFY(window.isMinimized());
  const QByteArray address = SingleInstance::Address(Folder(dir));
  QVERIFY(address.startsWith('\0'));

  sockaddr_un sa{};
  const socklen_t size = SocketAddress(address, sa);
  const QByteArray raise = SingleInstance::Message({});
  // The stranger sends its request and waits until the game lets go of it.
  const pid_t stranger = StartAsUser(kPlayer, [&] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval patience{60, 0};
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), size) != 0 ||
        ::send(fd, raise.constData(), static_cast<size_t>(raise.size()), MSG_NOSIGNAL) != raise.size())
      return false;
    char byte;
    // The end of the stream, or a reset when the game closed it unread.
    const ssize_t got = ::recv(fd, &byte, 1, 0);
    return got == 0 || (got < 0 && errno == ECONNRESET);
  });
  QVERIFY(stranger > 0);
  int status = -1;
  // A stranger still waiting when a check fails is stopped.
  const auto reap = qScopeGuard([&] {
    if (::waitpid(stranger, &status, WNOHANG) == 0) {
      ::kill(stranger, SIGKILL);
      ::waitpid(stranger, &status, 0);
    }
  });
  // The game serves it meanwhile. QTRY_ evaluates its condition once more
  // after success, so the child is reaped once only.
  bool gone = false;
  QTRY_VERIFY_WITH_TIMEOUT(gone || (gone = ::waitpid(stranger, &status, WNOHANG) == stranger), 60000);
  QCOMPARE(ExitCode(status), 0);
  QVERIFY(window.isMinimized());

  const int own = Connect(dir);
  QVERIFY(own >= 0);
  QCOMPARE(::send(own, raise.constData(), static_cast<size_t>(raise.size()), MSG_NOSIGNAL), raise.size());
  QTRY_VERIFY_WITH_TIMEOUT(!window.isMinimized(), 10000);
  ::close(own);
}

// The socket is a file in the user's runtime folder, not in /tmp, and the
// game removes it when it ends; a killed game's is taken over by the next.
void TestInstance::socketLivesInTheRuntimeFolder() {
  QTemporaryDir runtime;
  QVERIFY(::chmod(QFile::encodeName(runtime.path()).constData(), 0700) == 0);
  const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
  QTemporaryDir dir;
  const QByteArray address = SingleInstance::Address(Folder(dir));
  QVERIFY2(address.startsWith(QFile::encodeName(runtime.path()) + '/'), address.constData());
  {
    SingleInstance running(Folder(dir));
    running.Listen(nullptr);
    QVERIFY(QFile::exists(QFile::decodeName(address)));
    QVERIFY(Listening(dir));
  }
  QVERIFY(!QFile::exists(QFile::decodeName(address)));
  // A runtime folder that others may enter is not used: an abstract socket instead.
  QVERIFY(::chmod(QFile::encodeName(runtime.path()).constData(), 0755) == 0);
  QVERIFY(SingleInstance::Address(Folder(dir)).startsWith('\0'));
  qunsetenv("XDG_RUNTIME_DIR");
  QVERIFY(SingleInstance::Address(Folder(dir)).startsWith('\0'));
  {
    SingleInstance running(Folder(dir));
    running.Listen(nullptr);
    QVERIFY(Listening(dir));
  }
  qputenv("XDG_RUNTIME_DIR", saved);
}

// The folder's game holds its lock but never accepts, and its backlog is
// full: a later start's connect does not hang, it gives up within its time.
void TestInstance::raiseGivesUpOnAGameThatDoesNotAccept() {
  QTemporaryDir dir;
  // Another process holds the folder: this one binds the socket itself.
  const int held = ::open(Folder(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  QCOMPARE(::flock(held, LOCK_EX), 0);
  const QByteArray address = SingleInstance::Address(Folder(dir));
  sockaddr_un sa{};
  const socklen_t size = SocketAddress(address, sa);
  const int deaf = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  QCOMPARE(::bind(deaf, reinterpret_cast<const sockaddr*>(&sa), size), 0);
  QCOMPARE(::listen(deaf, 0), 0);
  std::vector<int> waiting;
  for (int i = 0; i < 8; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), size) == 0) waiting.push_back(fd);
    else ::close(fd);
  }
  SingleInstance second(Folder(dir));
  QVERIFY(!second.Primary());
  QElapsedTimer clock;
  clock.start();
  // Someone listens there, so it is a game that does not answer.
  QCOMPARE(second.RaiseRunning(), SingleInstance::Answer::Silent);
  QVERIFY2(clock.elapsed() < 8000, QByteArray::number(clock.elapsed()).constData());
  for (int fd : waiting) ::close(fd);
  ::close(deaf);
  if (!address.startsWith('\0')) ::unlink(address.constData());
  ::close(held);
}

// A game ended by a signal ends its normal way and takes its socket file
// with it.
void TestInstance::endSignalsLeaveNoSocket_data() {
  QTest::addColumn<int>("signal");
  QTest::newRow("SIGTERM") << int(SIGTERM);
  QTest::newRow("SIGINT") << int(SIGINT);
  QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestInstance::endSignalsLeaveNoSocket() {
  QFETCH(int, signal);
  PrivateRuntime runtime;
  QTemporaryDir dir;
  Seed(dir);
  QProcess game;
  StartRunning(game, dir);
  if (QTest::currentTestFailed()) return;
  const QByteArray address = SingleInstance::Address(Folder(dir));
  QVERIFY2(address.startsWith(runtime.Path() + '/') && Exists(address), address.constData());
  QTRY_VERIFY_WITH_TIMEOUT(Catches(game, signal), 20000);
  Signal(game, signal);
  QVERIFY(game.waitForFinished(20000));
  QCOMPARE(game.exitStatus(), QProcess::NormalExit);
  QCOMPARE(game.exitCode(), 128 + signal);
  // Only the game's own files count: the sound library may leave its folder.
  QCOMPARE(QDir(QFile::decodeName(runtime.Path()))
               .entryList({QStringLiteral("kalmor-*")}, QDir::AllEntries | QDir::System | QDir::Hidden),
           QStringList());
}

// A start clears the sockets that killed games left in the runtime folder,
// and only those: a stopped game's (its backlog full), a name that is not a
// game's and another user's stay.
void TestInstance::deadGamesSocketsAreRemovedAtTheNextStart() {
  PrivateRuntime runtime;
  QTemporaryDir killedDir, stoppedDir, nextDir;
  Seed(killedDir);
  Seed(stoppedDir);
  Seed(nextDir);
  QProcess killed;
  StartRunning(killed, killedDir);
  if (QTest::currentTestFailed()) return;
  Stop(killed);
  const QByteArray killedSocket = SingleInstance::Address(Folder(killedDir));
  QVERIFY(Exists(killedSocket));

  QProcess stopped;
  StartRunning(stopped, stoppedDir);
  if (QTest::currentTestFailed()) return;
  Signal(stopped, SIGSTOP);
  // Its backlog full, so that a connect there fails too, though not refused.
  std::vector<int> waiting;
  const QByteArray stoppedSocket = SingleInstance::Address(Folder(stoppedDir));
  sockaddr_un sa{};
  const socklen_t size = SocketAddress(stoppedSocket, sa);
  for (int i = 0; i < 64; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), size) != 0) {
      ::close(fd);
      break;
    }
    waiting.push_back(fd);
  }
  QVERIFY(waiting.size() < 64);
  const QByteArray otherName = runtime.File("kalmor-other");
  DeadSocket(otherName);
  const QByteArray othersSocket = runtime.File("kalmor-0123456789abcdef");
  if (::geteuid() == 0) {
    DeadSocket(othersSocket);
    QCOMPARE(::lchown(othersSocket.constData(), kPlayer, kPlayer), 0);
  }

  QProcess next;
  StartRunning(next, nextDir);
  const bool stoppedKept = Exists(stoppedSocket);
  for (int fd : waiting) ::close(fd);
  Signal(stopped, SIGCONT);
  QVERIFY(!Exists(killedSocket));
  QVERIFY(stoppedKept);
  QVERIFY(Listening(stoppedDir));
  QVERIFY(Exists(otherName));
  if (::geteuid() == 0) QVERIFY(Exists(othersSocket));
  Stop(next);
  Stop(stopped);
}

// The folder's game is stopped (as under a debugger): a second start waits
// for its answer a few seconds, then says that it does not answer, instead
// of leaving its request in the queue and ending without a word.
void TestInstance::secondStartBesideAStoppedGameSaysSo() {
  QTemporaryDir dir;
  Seed(dir);
  QProcess first;
  StartRunning(first, dir);
  if (QTest::currentTestFailed()) return;
  Signal(first, SIGSTOP);
  QProcess second;
  Start(second, dir, QProcess::SeparateChannels);
  const QByteArray said = FirstReport(second);
  Signal(first, SIGCONT);
  // It now shows the same text in a box.
  const bool box = second.state() == QProcess::Running;
  Stop(second);
  Stop(first);
  QVERIFY2(said.contains(QStringLiteral("Игра уже запущена в этой папке и не отвечает.").toLocal8Bit()), said.constData());
  QVERIFY(box);
}

// The folder's lock is held by something that is not a game of this user
// (another program's flock, or another user's game, whose socket is that
// user's): the start says so, distinct from a game that does not answer.
void TestInstance::folderLockedByAnotherProgramIsToldApart_data() {
  QTest::addColumn<QByteArray>("locked");
  QTest::addColumn<bool>("deadSocket");
  QTest::newRow("folder") << QByteArray(".") << false;
  QTest::newRow("lock file") << QByteArray(storage::kLockFile) << false;
  QTest::newRow("folder, a killed game's socket") << QByteArray(".") << true;
}

void TestInstance::folderLockedByAnotherProgramIsToldApart() {
  QFETCH(QByteArray, locked);
  QFETCH(bool, deadSocket);
  PrivateRuntime runtime;
  QTemporaryDir dir;
  Seed(dir);
  const int held = ::open((Folder(dir) + '/' + locked).constData(),
                          O_RDONLY | O_CLOEXEC | (locked == "." ? O_DIRECTORY : O_CREAT), 0644);
  QVERIFY(held >= 0);
  QCOMPARE(::flock(held, LOCK_EX), 0);
  if (deadSocket) DeadSocket(SingleInstance::Address(Folder(dir)));
  QProcess second;
  Start(second, dir, QProcess::SeparateChannels);
  const QByteArray said = FirstReport(second);
  ::close(held);
  // It now shows the same text in a box.
  const bool box = second.state() == QProcess::Running;
  Stop(second);
  QVERIFY2(said.contains(QStringLiteral("Папка игры занята другой программой или игрой другого пользователя.").toLocal8Bit()),
           said.constData());
  QVERIFY(box);
}

QTEST_MAIN(TestInstance)
#include "tst_instance.moc"
