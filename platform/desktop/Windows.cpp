#include "platform/desktop/Windows.h"

#include "platform/desktop/TitleBar.h"
#include "platform/desktop/Wayland.h"
#include "platform/desktop/X11.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace platform {
namespace {

using x11::MotifHints;

// The frame the window manager put around the last window it framed; the
// next window is centred with it before its own frame is known.
QMargins lastFrame;

QRect ScreenArea() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

QMargins FrameOf(const QWidget& window) {
  const QRect frame = window.frameGeometry();
  const QRect client = window.geometry();
  return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
          frame.bottom() - client.bottom()};
}

void MoveToCentre(QWidget& window, const QMargins& frame) {
  const QRect area = ScreenArea();
  if (!area.isValid()) return;
  QPoint at = CentredFramePosition(area, window.size().grownBy(frame));
  // A window moves by its frame, except one that exists on the display but
  // has not been framed yet: that one is placed by its client area.
  if (window.testAttribute(Qt::WA_WState_Created) && FrameOf(window).isNull()) at += QPoint(frame.left(), frame.top());
  window.move(at);
}

// Watches a window until the window manager has framed it, then centres it
// again if its frame is not the one it was centred with.
class FrameWatch : public QObject {
 public:
  FrameWatch(QWidget& window, const QMargins& assumed) : QObject(&window), window_(window), assumed_(assumed) {
    window.installEventFilter(this);
  }

  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Paint:
        break;
      case QEvent::Hide:
        // Shown without a frame (no window manager): nothing to correct.
        Stop();
        return false;
      default:
        return false;
    }
    if (!window_.isVisible()) return false;
    const QMargins frame = FrameOf(window_);
    if (frame.isNull()) {
      // About to be mapped: the frame the window manager names, or one seen
      // on another window since this one was centred, is the better guess,
      // and spares the window a jump.
      if (event->type() == QEvent::Show) {
        QMargins named;
        if (x11::RequestFrameExtents(window_, named)) lastFrame = named;
      }
      if (event->type() == QEvent::Show && lastFrame != assumed_) {
        assumed_ = lastFrame;
        MoveToCentre(window_, assumed_);
      }
      return false;
    }
    lastFrame = frame;
    Stop();
    if (frame != assumed_) MoveToCentre(window_, frame);
    return false;
  }

 private:
  void Stop() {
    window_.removeEventFilter(this);
    deleteLater();
  }

  QWidget& window_;
  QMargins assumed_;
};

class DialogHints : public QObject {
 public:
  DialogHints(QWidget& dialog, const MotifHints& hints) : QObject(&dialog), dialog_(dialog), hints_(hints) {
    dialog.installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    // Qt derives the Motif hints from the window flags but always lets the
    // window be resized and, for a title bar without buttons, asks for no
    // particular decorations, so window managers add all of theirs. The
    // dialog's own hints replace Qt's each time it is shown, before it is
    // mapped, so the window manager reads them when it frames the window.
    if (event->type() == QEvent::Show) x11::WriteMotifHints(dialog_, hints_);
    // Some window managers keep their minimise button whatever the hints
    // say. A minimised modal dialog would leave a main window that takes no
    // input and nothing on screen to bring the dialog back, so the dialog
    // comes back at once.
    if (event->type() == QEvent::WindowStateChange && dialog_.isMinimized())
      QTimer::singleShot(0, &dialog_, [this] {
        dialog_.setWindowState(dialog_.windowState() & ~Qt::WindowMinimized);
        dialog_.activateWindow();
      });
    return false;
  }

 private:
  QWidget& dialog_;
  MotifHints hints_;
};

QPointer<QWidget> mainWindow;

bool FixedSize(const QWidget& window) { return window.minimumSize() == window.maximumSize(); }
bool IsModal(const QWidget& window) { return window.isModal() || window.windowModality() != Qt::NonModal; }

// Brings a modal dialog of the game back in front of the others, from a
// minimised state too. On Wayland a client may take the focus only with an
// activation token, and the compositors refuse the one Qt asks for (it names
// the release of the player's click, not the press): the dialog is mapped
// anew instead, which every compositor puts on top, over its parent, with
// the focus.
void BringBack(QWidget& dialog) {
  if (!dialog.isVisible()) return;
  if (wayland::Active()) {
    if (QWindow* window = dialog.windowHandle()) wayland::Remap(*window);
    return;
  }
  if (dialog.isMinimized()) dialog.setWindowState(dialog.windowState() & ~Qt::WindowMinimized);
  dialog.raise();
  dialog.activateWindow();
}

// Takes back the states a window cannot honour as soon as they are asked.
class WindowStates : public QObject {
 public:
  explicit WindowStates(QWidget& window) : QObject(&window), window_(window) { window.installEventFilter(this); }

  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Show && window_.windowHandle() != watched_) {
      watched_ = window_.windowHandle();
      if (watched_) {
        connect(watched_, &QWindow::windowStateChanged, this, &WindowStates::Changed, Qt::DirectConnection);
        watched_->installEventFilter(this);
      }
    }
    // Each time the window is on screen with new surfaces (shown, shown
    // again), the compositor's own maximise and full screen are held back
    // from Qt for a window that cannot honour them.
    if (object == watched_ && event->type() == QEvent::Expose && wayland::Active() && watched_->isExposed() &&
        FixedSize(window_)) {
      guarded_ = wayland::HoldBackStates(*watched_);
      // Where the guard cannot be put in place, the compositor's state
      // reaches Qt, which acknowledges it; the next frame must then have
      // the size the compositor gave (weston ends the program otherwise),
      // and weston answers the request to leave the state only once the
      // window has drawn it. The native window is let take any size the
      // compositor gives, the form keeping its own in the middle of it,
      // and the state is taken back at once (Changed).
      if (!guarded_) {
        watched_->setMinimumSize(QSize(1, 1));
        watched_->setMaximumSize(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
      }
    }
    if (object == &window_ && event->type() == QEvent::Resize && wayland::Active() && !guarded_ && FixedSize(window_))
      CentreContent();
    return false;
  }

 private:
  void Changed(Qt::WindowState state) {
    QPointer<QWindow> window = watched_;
    if (!window) return;
    if ((state == Qt::WindowMaximized || state == Qt::WindowFullScreen) && FixedSize(window_)) {
      // Qt has just sent the request; taking it back in the same breath
      // means the compositor never enters the state (weston, for one, ends a
      // client whose maximised window is not the size it was given).
      wayland::UndoStateRequest(*window, state == Qt::WindowMaximized, state == Qt::WindowFullScreen);
      QTimer::singleShot(0, this, [window] {
        if (window) window->setWindowStates(window->windowStates() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
      });
      return;
    }
    if (state == Qt::WindowMinimized && IsModal(window_) && window_.isVisible() && wayland::Active()) {
      // Qt forgets the state at once on Wayland, which has no word for it
      // (X11 reports it, and DialogHints answers it there).
      QTimer::singleShot(0, this, [this] { BringBack(window_); });
    }
  }

  // The form's controls at their own size in the middle of a window the
  // compositor made larger: the title bar's container moved there, below
  // the bar, which spans the window.
  void CentreContent() {
    auto* bar = window_.findChild<TitleBar*>(QString(), Qt::FindDirectChildrenOnly);
    if (!bar || !bar->Content()) return;
    const QSize fixed = window_.minimumSize();
    bar->Content()->setGeometry((window_.width() - fixed.width()) / 2,
                                bar->height() + (window_.height() - fixed.height()) / 2, fixed.width(),
                                fixed.height() - bar->height());
  }

  QWidget& window_;
  QPointer<QWindow> watched_;
  bool guarded_ = false;  // the compositor's own states are held back from Qt
};

// Marks a modal window as such for the compositor each time it is shown:
// ShowToParent comes once Qt has made the window's surface and its role, and
// before it draws its first frame, which is when the compositor places it.
class ModalMark : public QObject {
 public:
  explicit ModalMark(QWidget& window) : QObject(&window), window_(window) { window.installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::ShowToParent && IsModal(window_) && window_.windowHandle())
      wayland::MarkModal(*window_.windowHandle());
    return false;
  }

 private:
  QWidget& window_;
};

// Whether the focus went to a window that a modal dialog blocks; if so the
// dialog comes forward.
void FocusWindowChanged(QWindow* focused) {
  if (!focused) return;
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || !modal->isVisible() || modal->windowHandle() == focused) return;
  // A dialog not yet on screen will be mapped on top anyway; the focus that
  // moves meanwhile is the compositor's answer to an earlier activation, not
  // the player's click, and mapping the dialog anew for it would show it
  // twice.
  if (!modal->windowHandle() || !modal->windowHandle()->isExposed()) return;
  // A compositor that knows the dialog is modal keeps it in front of its
  // parent itself, and moves the focus to it.
  if (wayland::MarkedModal(*modal->windowHandle())) return;
  QTimer::singleShot(0, modal, [modal = QPointer<QWidget>(modal)] {
    if (modal && modal == QApplication::activeModalWidget()) BringBack(*modal);
  });
}

// Centres a window, frame included, on the primary screen's free area. Until
// the window manager has framed the window its frame is taken to be the one
// last seen on another window; when the real frame differs, the window is
// centred again as soon as it is framed.
void CentreOnScreen(QWidget& window) {
  MoveToCentre(window, lastFrame);
  new FrameWatch(window, lastFrame);
}

}  // namespace

QPoint CentredFramePosition(const QRect& area, const QSize& frameSize) {
  return {area.x() + (area.width() - frameSize.width()) / 2, area.y() + (area.height() - frameSize.height()) / 2};
}


x11::MotifHints FixedDialogHints(DialogClose close) {
  MotifHints hints;
  hints.flags = MotifHints::kFunctions | MotifHints::kDecorations;
  hints.functions = MotifHints::kFuncMove | (close == DialogClose::Allowed ? MotifHints::kFuncClose : 0);
  hints.decorations = MotifHints::kDecorBorder | MotifHints::kDecorTitle;
  return hints;
}

void SetUpFixedDialog(QDialog& dialog, int width, int height, DialogClose close) {
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (close == DialogClose::Allowed) flags |= Qt::WindowCloseButtonHint;
  dialog.setWindowFlags(flags);
  dialog.setFixedSize(width, height);
  dialog.setModal(true);
  AttachWindow(dialog, WindowRole::Dialog);
}

void AttachWindow(QWidget& window, WindowRole role) {
  // In the reverse of the order in which they act: see Windows.h.
  if (role == WindowRole::Dialog) {
    const bool closes = window.windowFlags() & Qt::WindowCloseButtonHint;
    new DialogHints(window, FixedDialogHints(closes ? DialogClose::Allowed : DialogClose::Refused));
  }
  new WindowStates(window);
  if (role != WindowRole::Main) new ModalMark(window);
  if (role != WindowRole::Box) CentreOnScreen(window);
  AddTitleBar(window);
  if (role == WindowRole::Main) KeepModalDialogInFront();
}

QWidget& WindowContent(QWidget& window) {
  auto* bar = window.findChild<TitleBar*>(QString(), Qt::FindDirectChildrenOnly);
  return bar && bar->Content() ? *bar->Content() : window;
}

void SetMainWindow(QWidget* window) { mainWindow = window; }

QWidget* BoxParent() {
  if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) return modal;
  if (mainWindow && mainWindow->isVisible()) return mainWindow;
  return nullptr;
}

void KeepModalDialogInFront() {
  static bool connected = false;
  if (connected || !qGuiApp) return;
  connected = true;
  QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, qGuiApp, &FocusWindowChanged);
}

QWidget& FrontWindow(QWidget& window) {
  QWidget* modal = QApplication::activeModalWidget();
  return modal && modal->isVisible() ? *modal : window;
}

bool ValidActivationToken(const QByteArray& token) {
  if (token.isEmpty() || token.size() > kMaxActivationToken) return false;
  return std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 0x7f && c != '"' && c != '\\'; });
}

namespace {
QByteArray TokenFromEnvironment() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const QByteArray token = qgetenv(name);
    if (ValidActivationToken(token)) return token;
  }
  return {};
}
// Read as the program loads: Qt's X11 platform takes DESKTOP_STARTUP_ID out
// of the environment as the application object is made.
const QByteArray launchToken = TokenFromEnvironment();
}  // namespace

QByteArray LaunchActivationToken() { return launchToken; }

uint32_t StartupIdTime(const QByteArray& id) {
  const int at = id.lastIndexOf("_TIME");
  if (at < 0) return 0;
  bool ok = false;
  const uint32_t time = id.mid(at + 5).toUInt(&ok);
  return ok ? time : 0;
}

namespace {

bool IsActive(QWidget& window) { return window.isActiveWindow() || QApplication::activeWindow() == &window; }

}  // namespace

void BringToFront(QWidget& window, const QByteArray& token) {
  const QByteArray usable = ValidActivationToken(token) ? token : QByteArray();
  if (!wayland::Active()) {
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.show();
    window.raise();
    window.activateWindow();
  }
  QWidget& front = FrontWindow(window);
  QWindow* handle = front.windowHandle();
  bool askedForAttention = false;
  if (wayland::Active()) {
    // A modal dialog may be minimised, with nothing to tell: it is mapped
    // anew, on top, as when the player clicks the main window. Activation
    // then gives it the focus (and brings a minimised main window back).
    if (handle && &front != &window) BringBack(front);
    if (handle && !(wayland::Activate(*handle, usable)))
      askedForAttention = wayland::AskForAttention(*handle);
  } else {
    front.raise();
    front.activateWindow();
    // The time of the player's action that started the second start, which
    // the window manager weighs against the player's later input; then the
    // launcher stops showing that start as starting.
    if (!usable.isEmpty()) {
      x11::Activate(front, StartupIdTime(usable));
      x11::EndStartup(front, usable);
    }
  }
  // A desktop that keeps the focus where the player is gets the game marked
  // as asking for attention instead (a blinking task bar entry, a note).
  if (!askedForAttention)
    QTimer::singleShot(1000, &front, [front = QPointer<QWidget>(&front)] {
      if (!front || IsActive(*front)) return;
      if (wayland::Active()) {
        if (QWindow* w = front->windowHandle()) wayland::AskForAttention(*w);
      } else {
        QApplication::alert(front);
      }
    });
}

}  // namespace platform
