#pragma once
// What the game asks of an X11 window manager beyond what Qt does for it,
// through the display's own connection: the frame it will put around a
// window, the Motif hints that say which border icons a window has,
// activation with the time of a launcher's start, the end of a startup
// notification, and the transient parent it sees. Each is a no-op returning
// false (or 0) elsewhere: offscreen, on Wayland, or built without xcb.
#include <QByteArray>

#include <cstdint>

class QMargins;
class QWidget;

namespace platform::x11 {

// The window manager's Motif hints (_MOTIF_WM_HINTS), five 32-bit fields.
struct MotifHints {
  static constexpr uint32_t kFunctions = 1, kDecorations = 2;
  static constexpr uint32_t kFuncResize = 2, kFuncMove = 4, kFuncMinimize = 8, kFuncMaximize = 16, kFuncClose = 32;
  static constexpr uint32_t kDecorBorder = 2, kDecorResizeHandle = 4, kDecorTitle = 8, kDecorMenu = 16,
                            kDecorMinimize = 32, kDecorMaximize = 64;
  uint32_t flags = 0;
  uint32_t functions = 0;
  uint32_t decorations = 0;
  uint32_t inputMode = 0;
  uint32_t status = 0;
};

// Asks the window manager which frame it will put around window, before the
// window is mapped (_NET_REQUEST_FRAME_EXTENTS). False without a window
// manager that answers.
bool RequestFrameExtents(QWidget& window, QMargins& frame);

// Replaces the Motif hints of window's native window.
void WriteMotifHints(QWidget& window, const MotifHints& hints);

// The hints the window carries on the X display, if it has a native window
// there.
bool ReadMotifHints(const QWidget& window, MotifHints& hints);

// Activates a window the way a launcher's program does: with the time of the
// player's action that started it (_NET_ACTIVE_WINDOW).
void Activate(QWidget& window, uint32_t time);

// Ends the startup notification id names (_NET_STARTUP_INFO).
void EndStartup(QWidget& window, const QByteArray& id);

// The transient parent that the window manager sees for window
// (WM_TRANSIENT_FOR); 0 when it has none.
uint32_t TransientFor(const QWidget& window);

}  // namespace platform::x11
