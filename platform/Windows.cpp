#include "platform/Windows.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QTimer>

#include <cstdlib>
#include <cstring>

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
      // About to be mapped: a frame seen on another window since this one
      // was centred is the better guess, and spares the window a jump.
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
#endif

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
  CentreOnScreen(dialog);
}

}  // namespace platform
