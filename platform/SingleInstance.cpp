#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <QWidget>

#include <cerrno>
#include <cstring>

#include "platform/Windows.h"
#include "storage/FileSystem.h"
#include "storage/GameFiles.h"

namespace platform {
namespace {

// A later start sends "raise", then a space and its activation token when it
// has one, then a newline: at most kMaxMessage bytes.
const QByteArray kRaise = "raise";
constexpr int kMaxMessage = 512;

QByteArray RaiseMessage(const QByteArray& token) {
  QByteArray message = kRaise;
  if (!token.isEmpty() && token.size() + kRaise.size() + 2 <= kMaxMessage) message += ' ' + token;
  return message + '\n';
}

// The token of a raise message; empty when it has none (or is no raise).
bool ParseRaise(const QByteArray& heard, QByteArray& token) {
  const int end = heard.indexOf('\n');
  const QByteArray line = end < 0 ? heard : heard.left(end);
  if (line == kRaise) {
    token.clear();
    return true;
  }
  if (!line.startsWith(kRaise + ' ')) return false;
  token = line.mid(kRaise.size() + 1);
  return true;
}

// The socket lives as a file of the name in the temporary folder, where a
// local socket of the toolkit looks for a bare name too. Plain POSIX
// sockets: the toolkit's own would load its network library and Kerberos
// with it, several milliseconds of every start.
bool SocketAddress(const QString& name, sockaddr_un& address) {
  const QByteArray path = QFile::encodeName(QDir(QDir::tempPath()).filePath(name));
  if (path.size() >= static_cast<int>(sizeof address.sun_path)) return false;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
  return true;
}

}  // namespace

QString SingleInstance::ServerName(const QString& folder) {
  const QString canonical = QDir(folder).canonicalPath();
  const QByteArray hash = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
  return QStringLiteral("kalmor-%1-%2").arg(::geteuid()).arg(QString::fromLatin1(hash));
}

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent), name_(ServerName(folder)) {
  const QByteArray path = QFile::encodeName(QDir(folder).filePath(QLatin1String(storage::kLockFile)));
  int fd;
  do fd = storage::sys::Open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return;
  int locked;
  do locked = storage::sys::Flock(fd, LOCK_EX | LOCK_NB);
  while (locked != 0 && errno == EINTR);
  if (locked == 0) {
    lockFd_ = fd;
    return;
  }
  storage::sys::Close(fd);
  primary_ = errno != EWOULDBLOCK;
}

SingleInstance::~SingleInstance() {
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    ::unlink(socketPath_.constData());
  }
  if (lockFd_ >= 0) storage::sys::Close(lockFd_);
}

bool SingleInstance::RaiseRunning() const {
  sockaddr_un address;
  if (!SocketAddress(name_, address)) return false;
  // The running game may have taken the lock and not yet be listening.
  const QDeadlineTimer deadline(5000);
  do {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      // The desktop's token lets the running game take the focus.
      const QByteArray message = RaiseMessage(LaunchActivationToken());
      ssize_t sent;
      do sent = ::send(fd, message.constData(), static_cast<size_t>(message.size()), MSG_NOSIGNAL);
      while (sent < 0 && errno == EINTR);
      ::close(fd);
      return sent == message.size();
    }
    ::close(fd);
    QThread::msleep(100);
  } while (!deadline.hasExpired());
  return false;
}

void SingleInstance::Listen(QWidget* window) {
  window_ = window;
  sockaddr_un address;
  if (!SocketAddress(name_, address)) return;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  // Only the lock's holder gets here, so a socket file left under the name
  // is a crashed game's.
  ::unlink(address.sun_path);
  // The game runs on without it; a later start just finds no one to ask.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(address.sun_path, S_IRWXU) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return;
  }
  listenFd_ = fd;
  socketPath_ = address.sun_path;
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, &SingleInstance::AcceptCallers);
}

void SingleInstance::AcceptCallers() {
  int caller;
  while ((caller = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0) {
    auto* notifier = new QSocketNotifier(caller, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, notifier, caller, heard = QByteArray()]() mutable {
      char buffer[64];
      ssize_t got;
      while ((got = ::read(caller, buffer, sizeof buffer)) > 0) heard.append(buffer, got);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
      // The caller has said all and closed its end.
      notifier->setEnabled(false);
      notifier->deleteLater();
      ::close(caller);
      QByteArray token;
      if (ParseRaise(heard, token)) Raise(token);
    });
  }
}

void SingleInstance::Raise(const QByteArray& token) {
  // A dialog open over the window (the dictionary, a box) comes up with it.
  if (window_) BringToFront(*window_, token);
}

}  // namespace platform
