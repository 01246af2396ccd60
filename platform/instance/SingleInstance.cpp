#include "platform/instance/SingleInstance.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>

#include "platform/desktop/Windows.h"
#include "storage/FileSystem.h"
#include "storage/GameFiles.h"
#include "storage/PlayFolder.h"

namespace platform {
namespace {

constexpr char kRaise[] = "raise";
constexpr char kRaised[] = "raised\n";
// The socket files of games: the prefix and 16 hex digits.
constexpr char kSocketPrefix[] = "kalmor-";
constexpr int kSocketHexDigits = 16;
// Callers served at once; further ones are turned away until these are done.
constexpr int kMaxCallers = 16;
// How long a caller may take to say its message.
constexpr int kCallerPatienceMs = 2000;
// A later start's wait for a game that is still starting up.
constexpr int kRaisePatienceMs = 5000;

// A relative name is the play folder's, which the program holds from its
// start: the lock stays on the folder the game started in.
int OpenFolder(const QByteArray& folder, int flags) {
  int fd;
  do fd = storage::sys::Open(storage::PlayFolder(), folder.constData(), flags | O_DIRECTORY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// The folder is named by its device and inode, which no rename, link or
// unreadable path changes. Plain POSIX sockets: the toolkit's own would load
// its network library and Kerberos with it, several milliseconds of every
// start.
QByteArray AddressOf(const struct stat& folder) {
  const QByteArray id = QByteArray::number(qulonglong(folder.st_dev)) + ':' + QByteArray::number(qulonglong(folder.st_ino));
  const QByteArray name =
      kSocketPrefix + QCryptographicHash::hash(id, QCryptographicHash::Sha1).toHex().left(kSocketHexDigits);
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  struct stat st;
  // Only a folder of this user's alone: in any other a stranger could take
  // the name first.
  if (runtime.startsWith('/') && ::lstat(runtime.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_uid == ::geteuid() && (st.st_mode & 077) == 0) {
    const QByteArray path = runtime + '/' + name;
    if (path.size() < static_cast<int>(sizeof(sockaddr_un::sun_path))) return path;
  }
  // An abstract socket: no file to leave behind; the peer check keeps other
  // users out.
  return QByteArray(1, '\0') + name + '-' + QByteArray::number(::geteuid());
}

socklen_t Fill(const QByteArray& address, sockaddr_un& sa) {
  std::memset(&sa, 0, sizeof sa);
  sa.sun_family = AF_UNIX;
  std::memcpy(sa.sun_path, address.constData(), static_cast<size_t>(address.size()));
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + static_cast<size_t>(address.size()) +
                                (address.startsWith('\0') ? 0 : 1));
}

bool SameUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

// Takes an exclusive lock without waiting: 1 held, 0 held by another, -1 no lock possible.
int TryLock(int fd) {
  int locked;
  do locked = storage::sys::Flock(fd, LOCK_EX | LOCK_NB);
  while (locked != 0 && errno == EINTR);
  if (locked == 0) return 1;
  return errno == EWOULDBLOCK ? 0 : -1;
}

int Socket() { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0); }

// A connect that does not wait: 0 connected, else the errno (EAGAIN: a
// listener whose backlog is full).
int ConnectNow(int fd, const QByteArray& address) {
  sockaddr_un sa;
  const socklen_t size = Fill(address, sa);
  int rc;
  do rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), size);
  while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

bool IsGameSocketName(const char* name) {
  const size_t prefix = std::strlen(kSocketPrefix);
  if (std::strncmp(name, kSocketPrefix, prefix) != 0 || std::strlen(name) != prefix + kSocketHexDigits) return false;
  return std::all_of(name + prefix, name + prefix + kSocketHexDigits,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Removes the game sockets of this user in the runtime folder that no one
// listens on any longer: a killed game's. Only a refused connect counts as
// no one; a game that is stopped or slow still takes connections into its
// backlog, or refuses with EAGAIN when that is full, and keeps its socket.
// The file is removed only while it is still the one that refused.
void RemoveDeadSockets(const QByteArray& runtime) {
  const int dirFd = ::open(runtime.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return;
  DIR* dir = ::fdopendir(dirFd);
  if (!dir) {
    ::close(dirFd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsGameSocketName(entry->d_name)) continue;
    struct stat before;
    if (::fstatat(dirFd, entry->d_name, &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(before.st_mode) ||
        before.st_uid != ::geteuid())
      continue;
    const int fd = Socket();
    if (fd < 0) break;
    const int refused = ConnectNow(fd, runtime + '/' + entry->d_name);
    ::close(fd);
    struct stat now;
    if (refused == ECONNREFUSED && ::fstatat(dirFd, entry->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == before.st_dev && now.st_ino == before.st_ino)
      ::unlinkat(dirFd, entry->d_name, 0);
  }
  ::closedir(dir);
}

// What the signal handler needs, set before it is installed: the pipe it
// wakes the event loop through and the socket file it removes at once, so
// that even a game whose event loop is stuck leaves none behind.
int gSignalPipe[2] = {-1, -1};
char gSocketPath[sizeof(sockaddr_un::sun_path)] = {};
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction gOldActions[std::size(kEndSignals)];
bool gInstalled[std::size(kEndSignals)] = {};

// Only async-signal-safe calls.
extern "C" void OnEndSignal(int signal) {
  const int saved = errno;
  if (gSocketPath[0] != '\0') ::unlink(gSocketPath);
  const unsigned char number = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[1], &number, 1);
  errno = saved;
}

void Report(const char* what) {
  const QByteArray text = QString::fromUtf8(what).toLocal8Bit();
  std::fprintf(stderr, "kalmor: %s\n", text.constData());
}

}  // namespace

QByteArray SingleInstance::Address(const QByteArray& folder) {
  const int fd = OpenFolder(folder, O_PATH);
  if (fd < 0) return {};
  struct stat st;
  const bool seen = ::fstat(fd, &st) == 0;
  ::close(fd);
  return seen ? AddressOf(st) : QByteArray();
}

QByteArray SingleInstance::Message(const QByteArray& token) {
  QByteArray message = kRaise;
  if (!token.isEmpty() && !token.contains('\n') && !token.contains('\0') &&
      message.size() + 1 + token.size() + 1 <= kMaxMessage)
    message += ' ' + token;
  return message + '\n';
}

std::optional<QByteArray> SingleInstance::ParseMessage(const QByteArray& heard) {
  if (!heard.contains('\n') && heard.size() >= kMaxMessage) return std::nullopt;
  const qsizetype end = heard.indexOf('\n');
  QByteArray line = end < 0 ? heard : heard.left(end);
  if (!line.startsWith(kRaise)) return std::nullopt;
  line.remove(0, static_cast<qsizetype>(std::strlen(kRaise)));
  if (line.isEmpty()) return QByteArray();
  if (line[0] != ' ') return std::nullopt;
  return line.mid(1);
}

SingleInstance::SingleInstance(const QByteArray& folder, QObject* parent) : QObject(parent) {
  // Read access is needed to lock the folder itself; without it the folder
  // still names the socket and holds the lock file.
  folderFd_ = OpenFolder(folder, O_RDONLY);
  if (folderFd_ < 0) folderFd_ = OpenFolder(folder, O_PATH);
  struct stat st;
  if (folderFd_ < 0 || storage::sys::Fstat(folderFd_, &st) != 0) {
    Report("папку игры не открыть: вторая игра в ней не будет замечена.");
    return;
  }
  address_ = AddressOf(st);

  // The lock file, made if it can be, or opened for reading where the
  // folder is read-only; never through a link, and only a regular file.
  int fd;
  do fd = storage::sys::Open(folderFd_, storage::kLockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    do fd = storage::sys::Open(folderFd_, storage::kLockFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
  }
  if (fd >= 0) {
    struct stat lockSt;
    if (storage::sys::Fstat(fd, &lockSt) == 0 && S_ISREG(lockSt.st_mode)) {
      lockFd_ = fd;
    } else {
      storage::sys::Close(fd);
    }
  }
  const int byFile = lockFd_ >= 0 ? TryLock(lockFd_) : -1;
  const int byFolder = TryLock(folderFd_);
  if (byFile == 0 || byFolder == 0) {
    primary_ = false;
    guarded_ = true;
    return;
  }
  guarded_ = byFile == 1 || byFolder == 1;
  if (!guarded_) {
    Report("папку игры не запереть: вторая игра в ней не будет замечена.");
    return;
  }
  Bind();
}

SingleInstance::~SingleInstance() {
  if (signalNotifier_) {
    for (size_t i = 0; i < std::size(kEndSignals); ++i)
      if (gInstalled[i]) ::sigaction(kEndSignals[i], &gOldActions[i], nullptr);
    std::fill(std::begin(gInstalled), std::end(gInstalled), false);
    gSocketPath[0] = '\0';
    delete signalNotifier_;
    for (int& fd : gSignalPipe) ::close(std::exchange(fd, -1));
  }
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    if (!address_.startsWith('\0')) ::unlink(address_.constData());
  }
  if (lockFd_ >= 0) storage::sys::Close(lockFd_);
  if (folderFd_ >= 0) storage::sys::Close(folderFd_);
}

SingleInstance::Answer SingleInstance::RaiseRunning(const QByteArray& token) const {
  if (address_.isEmpty()) return Answer::NoGame;
  const QByteArray message = Message(token);
  // The game binds its socket right after taking the lock, but may have a
  // full backlog: each try is a connect that does not wait.
  const QDeadlineTimer deadline(kRaisePatienceMs);
  const auto wait = [&deadline](int fd, short events) {
    pollfd p{fd, events, 0};
    int rc;
    do rc = ::poll(&p, 1, static_cast<int>(std::min<qint64>(deadline.remainingTime(), 100)));
    while (rc < 0 && errno == EINTR);
  };
  bool listener = false;
  do {
    const int fd = Socket();
    if (fd < 0) break;
    const int refused = ConnectNow(fd, address_);
    if (refused == EAGAIN) listener = true;
    if (refused != 0) {
      ::close(fd);
      QThread::msleep(100);
      continue;
    }
    // The token is for the user's own game only.
    if (!SameUser(fd)) {
      ::close(fd);
      return Answer::NoGame;
    }
    bool sent = true;
    qsizetype done = 0;
    while (sent && done < message.size()) {
      const ssize_t n = ::send(fd, message.constData() + done, static_cast<size_t>(message.size() - done), MSG_NOSIGNAL);
      if (n > 0) {
        done += n;
      } else if (n < 0 && (errno == EAGAIN || errno == EINTR) && !deadline.hasExpired()) {
        wait(fd, POLLOUT);
      } else {
        sent = false;
      }
    }
    // A game that is stopped or hangs has the message in its queue and says
    // nothing; the answer is waited for until the deadline only.
    QByteArray heard;
    while (sent && !heard.contains('\n') && heard.size() < kMaxMessage && !deadline.hasExpired()) {
      char buffer[kMaxMessage];
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got > 0) heard.append(buffer, got);
      else if (got < 0 && (errno == EAGAIN || errno == EINTR)) wait(fd, POLLIN);
      else break;
    }
    ::close(fd);
    return heard.startsWith(kRaised) ? Answer::Raised : Answer::Silent;
  } while (!deadline.hasExpired());
  return listener ? Answer::Silent : Answer::NoGame;
}

void SingleInstance::Bind() {
  if (address_.isEmpty()) return;
  const bool file = !address_.startsWith('\0');
  if (file) RemoveDeadSockets(address_.left(address_.lastIndexOf('/')));
  const int fd = Socket();
  if (fd < 0) return;
  // Only the lock's holder gets here, so a socket file left under the name
  // is a killed game's, and this start takes its place. The socket is bound
  // under a name of its own and renamed into place once it listens, so that
  // another start clearing dead sockets never sees it refuse.
  const QByteArray fresh = address_ + ".new";
  const bool renamed = file && fresh.size() < static_cast<int>(sizeof(sockaddr_un::sun_path));
  const QByteArray bound = renamed ? fresh : address_;
  if (file) {
    ::unlink(bound.constData());
    if (renamed) ::unlink(address_.constData());
  }
  sockaddr_un sa;
  const socklen_t size = Fill(bound, sa);
  // The game runs on without it; a later start just finds no one to ask.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), size) != 0 ||
      (file && ::chmod(bound.constData(), S_IRWXU) != 0) || ::listen(fd, 8) != 0 ||
      (renamed && ::rename(bound.constData(), address_.constData()) != 0)) {
    ::close(fd);
    if (file) ::unlink(bound.constData());
    return;
  }
  listenFd_ = fd;
}

void SingleInstance::Listen(QWidget* window) {
  window_ = window;
  if (listenFd_ < 0 || listenNotifier_) return;
  listenNotifier_ = new QSocketNotifier(listenFd_, QSocketNotifier::Read, this);
  connect(listenNotifier_, &QSocketNotifier::activated, this, &SingleInstance::AcceptCallers);
}

void SingleInstance::EndOnSignals() {
  if (signalNotifier_ || gSignalPipe[0] >= 0) return;
  if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    gSignalPipe[0] = gSignalPipe[1] = -1;
    return;
  }
  if (listenFd_ >= 0 && !address_.startsWith('\0'))
    std::memcpy(gSocketPath, address_.constData(), static_cast<size_t>(address_.size()) + 1);
  signalNotifier_ = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, this);
  connect(signalNotifier_, &QSocketNotifier::activated, this, [this] {
    unsigned char number = 0;
    while (::read(gSignalPipe[0], &number, 1) == 1) endedBy_ = number;
    if (endedBy_ == 0) return;
    if (listenFd_ >= 0) {
      delete std::exchange(listenNotifier_, nullptr);
      ::close(std::exchange(listenFd_, -1));
      if (!address_.startsWith('\0')) ::unlink(address_.constData());
    }
    // Every event loop ends, a box's or a dialog's included, and the program
    // goes its normal way out.
    QCoreApplication::exit(128 + endedBy_);
  });
  struct sigaction action{};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : kEndSignals) sigaddset(&action.sa_mask, signal);
  // A second signal of the same kind finds the default action: a game that
  // cannot end its way is ended at once.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (size_t i = 0; i < std::size(kEndSignals); ++i) {
    struct sigaction old{};
    if (::sigaction(kEndSignals[i], nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    gInstalled[i] = ::sigaction(kEndSignals[i], &action, &gOldActions[i]) == 0;
  }
}

void SingleInstance::AcceptCallers() {
  for (;;) {
    const int caller = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (caller < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        // No descriptor left (or no memory): the waiting caller stays in the
        // backlog, and the listener rests a while instead of being woken for
        // it again and again.
        listenNotifier_->setEnabled(false);
        QTimer::singleShot(250, this, [this] {
          // Unless a signal has ended the listening meanwhile.
          if (listenNotifier_) listenNotifier_->setEnabled(true);
        });
      }
      return;
    }
    if (callers_ >= kMaxCallers || !SameUser(caller)) {
      ::close(caller);
      continue;
    }
    ++callers_;
    auto* notifier = new QSocketNotifier(caller, QSocketNotifier::Read, this);
    auto* timer = new QTimer(notifier);
    auto heard = std::make_shared<QByteArray>();
    const auto done = [this, notifier, caller] {
      if (!notifier->isEnabled()) return;
      notifier->setEnabled(false);
      notifier->deleteLater();
      ::close(caller);
      --callers_;
    };
    connect(notifier, &QSocketNotifier::activated, this, [this, caller, heard, done] {
      char buffer[kMaxMessage];
      for (;;) {
        const qsizetype room = kMaxMessage - heard->size();
        const ssize_t got = room > 0 ? ::read(caller, buffer, static_cast<size_t>(room)) : 0;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) return;
        if (got > 0) {
          heard->append(buffer, got);
          if (!heard->contains('\n') && heard->size() < kMaxMessage) continue;
        }
        // A line end, the caller's close, the size limit or an error: the
        // caller has said all it may.
        const QByteArray message = *heard;
        const std::optional<QByteArray> token = got < 0 ? std::nullopt : ParseMessage(message);
        // The caller waits for the answer; the socket's buffer is empty, so
        // it fits.
        if (token) ::send(caller, kRaised, std::strlen(kRaised), MSG_NOSIGNAL | MSG_DONTWAIT);
        done();
        if (token) Raise(*token);
        return;
      }
    });
    // A caller that says nothing is not waited for.
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, done);
    timer->start(kCallerPatienceMs);
  }
}

void SingleInstance::Raise(const QByteArray& token) {
  // A dialog open over the window (the dictionary, a box) comes up with it;
  // the token lets it take the focus.
  if (window_) BringToFront(*window_, token);
}

}  // namespace platform
