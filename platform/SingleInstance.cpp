#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QWidget>

#include <cerrno>

#include "storage/FileSystem.h"
#include "storage/GameFiles.h"

namespace platform {
namespace {

const QByteArray kRaise = "raise\n";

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
  if (server_) server_->close();
  if (lockFd_ >= 0) storage::sys::Close(lockFd_);
}

bool SingleInstance::RaiseRunning() const {
  // The running game may have taken the lock and not yet be listening.
  const QDeadlineTimer deadline(5000);
  do {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (socket.waitForConnected(500)) {
      socket.write(kRaise);
      socket.waitForBytesWritten(1000);
      socket.disconnectFromServer();
      return true;
    }
    QThread::msleep(100);
  } while (!deadline.hasExpired());
  return false;
}

void SingleInstance::Listen(QWidget* window) {
  window_ = window;
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // Only the lock's holder gets here, so a socket file left under the name
  // is a crashed game's.
  QLocalServer::removeServer(name_);
  if (!server_->listen(name_)) return;  // the game runs on; a later start just finds no one to ask
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (socket->readAll().contains(kRaise.trimmed())) Raise();
      });
    }
  });
}

void SingleInstance::Raise() {
  if (!window_) return;
  window_->setWindowState((window_->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  window_->show();
  window_->raise();
  window_->activateWindow();
  // A dialog open over the window (the dictionary, a box) comes up with it.
  if (QWidget* modal = QApplication::activeModalWidget()) {
    modal->raise();
    modal->activateWindow();
  }
}

}  // namespace platform
