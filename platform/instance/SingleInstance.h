#pragma once
// One game per play folder. The first game to start in a folder holds an
// advisory lock there for its whole run and listens on a local socket named
// after the folder from the moment it holds the lock; a later start in the
// same folder finds the lock taken, asks the running game to bring its
// window to the front, waits for its answer and exits. The kernel drops the
// lock of a game that crashed, so the next start takes over at once.
//
// The lock is on the folder's own descriptor and, where it can be used, on
// the file .kalmor.lock in it, so a lock file that cannot be made or opened
// (a directory, a link, another user's file, a read-only folder) does not
// let a second game in. Only a folder that cannot be opened at all leaves the
// game unguarded. Any user who may read the folder can take its lock as
// well; a later start then tells that apart from a game of its own user by
// the socket, where no one of that user listens.
//
// The socket is a file in $XDG_RUNTIME_DIR (the user's own folder, emptied
// at logout) or, without one, an abstract socket; either way each end checks
// that the other is a process of the same user. A later start sends "raise",
// optionally a space and an activation token, and a line end: at most
// kMaxMessage bytes; the game answers "raised" and a line end as it brings
// its window forward. A socket file is removed when the game ends,
// also on SIGTERM, SIGINT and SIGHUP; one that a killed game left behind is
// removed by the next game to start.
#include <QByteArray>
#include <QObject>

#include <optional>

class QSocketNotifier;
class QWidget;

namespace platform {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMaxMessage = 512;

  // Tries to take the lock of the folder named by path (bytes, relative to
  // the play folder that storage holds, else to the current directory).
  explicit SingleInstance(const QByteArray& folder, QObject* parent = nullptr);
  ~SingleInstance() override;

  // Whether this process holds the lock (or could not take one at all).
  bool Primary() const { return primary_; }
  // Whether the folder could be locked; false only for a folder that cannot
  // be opened or locked, where the game runs unguarded.
  bool Guarded() const { return guarded_; }

  // What a later start heard from the holder of the folder's lock.
  enum class Answer {
    // The game heard and brings its window forward.
    Raised,
    // A game of this user listens on the folder's socket but did not answer
    // in time: one that is stopped, hangs, or is still starting up.
    Silent,
    // Nothing of this user listens there: the lock is another program's, or
    // another user's game holds the folder.
    NoGame,
  };

  // For a later start: asks the running game to show its window and waits
  // a few seconds at most for its answer.
  Answer RaiseRunning(const QByteArray& token = {}) const;

  // For the first game: from now on a later start brings window (or the
  // dialog open over it) to the front.
  void Listen(QWidget* window);

  // For the first game: SIGTERM, SIGINT and SIGHUP remove the socket and end
  // the application's event loop with 128 + the signal's number, so the
  // program ends its normal way. A signal the process was started with
  // ignored stays ignored, and the same signal a second time ends the
  // process at once. One object per process does this; it undoes it when
  // destroyed.
  void EndOnSignals();
  // The signal that ended the event loop; 0 when none came. A signal handled
  // before the event loop runs (in a box at start-up) ends it before it
  // starts: check this first.
  int EndedBy() const { return endedBy_; }

  // The socket address of the folder's game (sun_path's bytes; an abstract
  // one starts with a zero byte); empty when the folder cannot be opened.
  static QByteArray Address(const QByteArray& folder);
  // What a later start sends; a token that would not fit, or that holds a
  // line end, is left out.
  static QByteArray Message(const QByteArray& token);
  // The token of a message heard whole (up to its line end, or all a caller
  // sent before closing); nothing when it is no raise.
  static std::optional<QByteArray> ParseMessage(const QByteArray& heard);

 private:
  // Binds the folder's socket and starts to listen on it; callers wait in
  // the backlog until Listen serves them.
  void Bind();
  void AcceptCallers();
  // Brings the window forward with the activation token the later start
  // sent (empty when it had none).
  void Raise(const QByteArray& token);

  QByteArray address_;
  int folderFd_ = -1;
  int lockFd_ = -1;
  bool primary_ = true;
  bool guarded_ = false;
  int listenFd_ = -1;
  QSocketNotifier* listenNotifier_ = nullptr;
  int callers_ = 0;
  QWidget* window_ = nullptr;
  QSocketNotifier* signalNotifier_ = nullptr;
  int endedBy_ = 0;
};

}  // namespace platform
