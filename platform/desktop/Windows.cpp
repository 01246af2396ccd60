#include "platform/desktop/Windows.h"

#include "platform/desktop/Wayland.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef KALMOR_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace platform {
namespace {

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

// Asks the window manager which frame it will put around window, before the
// window is mapped (_NET_REQUEST_FRAME_EXTENTS), so that it is centred with
// its real frame at once. False without a window manager that answers.
bool RequestFrameExtents(QWidget& window, QMargins& frame);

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
        if (RequestFrameExtents(window_, named)) lastFrame = named;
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

#ifdef KALMOR_HAVE_XCB
constexpr uint32_t kHintFields = 5;

xcb_connection_t* X11Connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t MotifAtom(xcb_connection_t* c) {
  static const char name[] = "_MOTIF_WM_HINTS";
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

xcb_window_t RootOf(xcb_connection_t* c) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
  return it.rem ? it.data->root : xcb_window_t{XCB_WINDOW_NONE};
}

// The 32-bit values of a property, at most max of them.
std::vector<uint32_t> Cardinals(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                uint32_t max) {
  std::vector<uint32_t> values;
  xcb_get_property_reply_t* reply =
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, max), nullptr);
  if (reply && reply->format == 32) {
    const int n = xcb_get_property_value_length(reply) / 4;
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    values.assign(data, data + n);
  }
  std::free(reply);
  return values;
}

void SendToRoot(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type, const uint32_t (&data)[5],
                uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY) {
  xcb_client_message_event_t event;
  std::memset(&event, 0, sizeof event);
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = type;
  std::memcpy(event.data.data32, data, sizeof data);
  xcb_send_event(c, 0, RootOf(c), mask, reinterpret_cast<const char*>(&event));
}
#endif

bool RequestFrameExtents(QWidget& window, QMargins& frame) {
#ifdef KALMOR_HAVE_XCB
  xcb_connection_t* c = X11Connection();
  if (!c || !window.internalWinId()) return false;
  const xcb_atom_t request = Atom(c, "_NET_REQUEST_FRAME_EXTENTS");
  const xcb_atom_t extents = Atom(c, "_NET_FRAME_EXTENTS");
  const std::vector<uint32_t> supported = Cardinals(c, RootOf(c), Atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 1024);
  if (request == XCB_ATOM_NONE || std::find(supported.begin(), supported.end(), request) == supported.end())
    return false;
  const auto id = static_cast<xcb_window_t>(window.internalWinId());
  SendToRoot(c, id, request, {0, 0, 0, 0, 0});
  xcb_flush(c);
  // The window manager answers with the property at once; a window manager
  // that has hung costs a start at most this long.
  const QDeadlineTimer deadline(300);
  do {
    const std::vector<uint32_t> v = Cardinals(c, id, extents, XCB_ATOM_CARDINAL, 4);
    if (v.size() == 4) {
      // Left, right, top, bottom, in the display's pixels.
      const qreal ratio = window.devicePixelRatioF();
      auto scaled = [ratio](uint32_t px) { return qRound(px / ratio); };
      frame = QMargins(scaled(v[0]), scaled(v[2]), scaled(v[1]), scaled(v[3]));
      return true;
    }
    QThread::msleep(2);
  } while (!deadline.hasExpired());
  return false;
#else
  (void)window;
  (void)frame;
  return false;
#endif
}

// Qt derives the Motif hints from the window flags but always lets the
// window be resized and, for a title bar without buttons, asks for no
// particular decorations, so window managers add all of theirs. The
// dialog's own hints replace Qt's each time it is shown, before it is
// mapped, so the window manager reads them when it frames the window.
void WriteMotifHints(QWidget& window, const MotifHints& hints) {
#ifdef KALMOR_HAVE_XCB
  xcb_connection_t* c = X11Connection();
  if (!c || !window.internalWinId()) return;
  const xcb_atom_t atom = MotifAtom(c);
  if (atom == XCB_ATOM_NONE) return;
  const uint32_t data[kHintFields] = {hints.flags, hints.functions, hints.decorations, hints.inputMode, hints.status};
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.internalWinId()), atom, atom, 32,
                      kHintFields, data);
  xcb_flush(c);
#else
  (void)window;
  (void)hints;
#endif
}

class DialogHints : public QObject {
 public:
  DialogHints(QDialog& dialog, const MotifHints& hints) : QObject(&dialog), dialog_(dialog), hints_(hints) {
    dialog.installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) WriteMotifHints(dialog_, hints_);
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
  QDialog& dialog_;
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
        FixedSize(window_))
      wayland::HoldBackStates(*watched_);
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

  QWidget& window_;
  QPointer<QWindow> watched_;
};

// Whether the focus went to a window that a modal dialog blocks; if so the
// dialog comes forward.
void FocusWindowChanged(QWindow* focused) {
  if (!focused) return;
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || !modal->isVisible() || modal->windowHandle() == focused) return;
  QTimer::singleShot(0, modal, [modal = QPointer<QWidget>(modal)] {
    if (modal && modal == QApplication::activeModalWidget()) BringBack(*modal);
  });
}

}  // namespace

QPoint CentredFramePosition(const QRect& area, const QSize& frameSize) {
  return {area.x() + (area.width() - frameSize.width()) / 2, area.y() + (area.height() - frameSize.height()) / 2};
}

void CentreOnScreen(QWidget& window) {
  MoveToCentre(window, lastFrame);
  new FrameWatch(window, lastFrame);
}

MotifHints FixedDialogHints(DialogClose close) {
  MotifHints hints;
  hints.flags = MotifHints::kFunctions | MotifHints::kDecorations;
  hints.functions = MotifHints::kFuncMove | (close == DialogClose::Allowed ? MotifHints::kFuncClose : 0);
  hints.decorations = MotifHints::kDecorBorder | MotifHints::kDecorTitle;
  return hints;
}

bool ReadMotifHints(const QWidget& window, MotifHints& hints) {
#ifdef KALMOR_HAVE_XCB
  xcb_connection_t* c = X11Connection();
  if (!c || !window.internalWinId()) return false;
  const xcb_atom_t atom = MotifAtom(c);
  if (atom == XCB_ATOM_NONE) return false;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, static_cast<xcb_window_t>(window.internalWinId()), atom, atom, 0, kHintFields),
      nullptr);
  bool ok = reply && reply->format == 32 && xcb_get_property_value_length(reply) >= int(kHintFields * 4);
  if (ok) {
    uint32_t data[kHintFields];
    std::memcpy(data, xcb_get_property_value(reply), sizeof data);
    hints = {data[0], data[1], data[2], data[3], data[4]};
  }
  std::free(reply);
  return ok;
#else
  (void)window;
  (void)hints;
  return false;
#endif
}

void SetUpFixedDialog(QDialog& dialog, int width, int height, DialogClose close) {
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (close == DialogClose::Allowed) flags |= Qt::WindowCloseButtonHint;
  dialog.setWindowFlags(flags);
  dialog.setFixedSize(width, height);
  dialog.setModal(true);
  new DialogHints(dialog, FixedDialogHints(close));
  KeepWindowStates(dialog);
  CentreOnScreen(dialog);
}

void KeepWindowStates(QWidget& window) { new WindowStates(window); }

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

#ifdef KALMOR_HAVE_XCB
// Activates a window the way a launcher's program does: with the time of the
// player's action that started it, which the window manager weighs against
// the player's later input before it hands over the focus.
void X11Activate(QWidget& window, uint32_t time) {
  xcb_connection_t* c = X11Connection();
  if (!c || !window.internalWinId()) return;
  SendToRoot(c, static_cast<xcb_window_t>(window.internalWinId()), Atom(c, "_NET_ACTIVE_WINDOW"), {1, time, 0, 0, 0});
  xcb_flush(c);
}

// Ends the startup notification of the start that asked for the game, so
// the launcher stops showing it as starting.
void X11EndStartup(QWidget& window, const QByteArray& id) {
  xcb_connection_t* c = X11Connection();
  if (!c || !window.internalWinId()) return;
  const xcb_atom_t begin = Atom(c, "_NET_STARTUP_INFO_BEGIN");
  const xcb_atom_t more = Atom(c, "_NET_STARTUP_INFO");
  QByteArray message = "remove: ID=" + id;
  message.append('\0');
  for (int at = 0; at < message.size(); at += 20) {
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 8;
    event.window = static_cast<xcb_window_t>(window.internalWinId());
    event.type = at == 0 ? begin : more;
    std::memcpy(event.data.data8, message.constData() + at, static_cast<size_t>(std::min<int>(20, message.size() - at)));
    xcb_send_event(c, 0, RootOf(c), XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
  }
  xcb_flush(c);
}
#endif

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
#ifdef KALMOR_HAVE_XCB
    if (!usable.isEmpty()) {
      X11Activate(front, StartupIdTime(usable));
      X11EndStartup(front, usable);
    }
#endif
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

uint32_t X11TransientFor(const QWidget& window) {
#ifdef KALMOR_HAVE_XCB
  xcb_connection_t* c = X11Connection();
  if (!c || !window.internalWinId()) return 0;
  const std::vector<uint32_t> v =
      Cardinals(c, static_cast<xcb_window_t>(window.internalWinId()), XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1);
  return v.empty() ? 0 : v[0];
#else
  (void)window;
  return 0;
#endif
}

}  // namespace platform
