#pragma once
// One game per play folder. The first game to start in a folder holds an
// advisory lock on a file there for its whole run and listens on a local
// socket named after the folder; a later start in the same folder finds the
// lock taken, asks the running game to bring its window to the front and
// exits. The kernel drops the lock of a game that crashed, so the next start
// takes over at once.
#include <QByteArray>
#include <QObject>
#include <QString>

class QWidget;

namespace platform {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // Tries to take the folder's lock. A folder where the lock file cannot be
  // made (read-only, say) runs the game unguarded rather than not at all.
  explicit SingleInstance(const QString& folder, QObject* parent = nullptr);
  ~SingleInstance() override;

  // Whether this process holds the lock (or could not make one).
  bool Primary() const { return primary_; }

  // For a later start: asks the running game to show its window, waiting a
  // few seconds for a game that is still starting up. Whether it answered.
  bool RaiseRunning() const;

  // For the first game: from now on a later start brings window (or the
  // dialog open over it) to the front.
  void Listen(QWidget* window);

  // The socket's name for a folder: one per user and folder.
  static QString ServerName(const QString& folder);

 private:
  void AcceptCallers();
  // Brings the window forward with the activation token the later start
  // sent (empty when it had none).
  void Raise(const QByteArray& token);

  QString name_;
  int lockFd_ = -1;
  bool primary_ = true;
  int listenFd_ = -1;
  QByteArray socketPath_;
  QWidget* window_ = nullptr;
};

}  // namespace platform
