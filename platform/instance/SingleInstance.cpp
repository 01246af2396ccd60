#include "platform/instance/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/desktop/Windows.h"
#include "storage/FileSystem.h"
#include "storage/GameFiles.h"
#include "storage/PlayFolder.h"

namespace platform {
namespace {

constexpr char kRaise[] = "raise";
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
  const QByteArray name = "kalmor-" + QCryptographicHash::hash(id, QCryptographicHash::Sha1).toHex().left(16);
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
  if (!guarded_) Report("папку игры не запереть: вторая игра в ней не будет замечена.");
}

SingleInstance::~SingleInstance() {
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    if (!address_.startsWith('\0')) ::unlink(address_.constData());
  }
  if (lockFd_ >= 0) storage::sys::Close(lockFd_);
  if (folderFd_ >= 0) storage::sys::Close(folderFd_);
}

bool SingleInstance::RaiseRunning(const QByteArray& token) const {
  if (address_.isEmpty()) return false;
  sockaddr_un sa;
  const socklen_t size = Fill(address_, sa);
  const QByteArray message = Message(token);
  // The running game may have taken the lock and not yet be listening, or
  // have a full backlog: each try is a connect that does not wait.
  const QDeadlineTimer deadline(kRaisePatienceMs);
  do {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), size) == 0) {
      // The token is for the user's own game only.
      bool sent = SameUser(fd);
      qsizetype done = 0;
      while (sent && done < message.size()) {
        const ssize_t n = ::send(fd, message.constData() + done, static_cast<size_t>(message.size() - done), MSG_NOSIGNAL);
        if (n > 0) {
          done += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR) && !deadline.hasExpired()) {
          pollfd p{fd, POLLOUT, 0};
          ::poll(&p, 1, static_cast<int>(std::min<qint64>(deadline.remainingTime(), 100)));
        } else {
          sent = false;
        }
      }
      ::close(fd);
      return sent;
    }
    ::close(fd);
    QThread::msleep(100);
  } while (!deadline.hasExpired());
  return false;
}

void SingleInstance::Listen(QWidget* window) {
  window_ = window;
  if (address_.isEmpty() || !guarded_) return;
  sockaddr_un sa;
  const socklen_t size = Fill(address_, sa);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  // Only the lock's holder gets here, so a socket file left under the name
  // is a killed game's, and this start takes its place.
  if (!address_.startsWith('\0')) ::unlink(address_.constData());
  // The game runs on without it; a later start just finds no one to ask.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), size) != 0 ||
      (!address_.startsWith('\0') && ::chmod(address_.constData(), S_IRWXU) != 0) || ::listen(fd, 8) != 0) {
    ::close(fd);
    return;
  }
  listenFd_ = fd;
  listenNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(listenNotifier_, &QSocketNotifier::activated, this, &SingleInstance::AcceptCallers);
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
        QTimer::singleShot(250, this, [this] { listenNotifier_->setEnabled(true); });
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
        done();
        if (got < 0) return;
        if (const std::optional<QByteArray> token = ParseMessage(message)) Raise(*token);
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
