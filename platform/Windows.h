#pragma once
// The frames of the program's windows: fixed size, centred on the screen
// with the window manager's frame, and dialogs whose title bar carries no
// minimise or maximise button.
#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>

class QDialog;
class QWidget;

namespace platform {

// Where a frame of frameSize goes so that it is centred in area.
QPoint CentredFramePosition(const QRect& area, const QSize& frameSize);

// Centres a window, frame included, on the primary screen's free area. Until
// the window manager has framed the window its frame is taken to be the one
// last seen on another window; when the real frame differs, the window is
// centred again as soon as it is framed.
void CentreOnScreen(QWidget& window);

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

// Whether the window manager may close a dialog (its close button, Alt+F4).
enum class DialogClose { Allowed, Refused };

// What a fixed dialog asks of the window manager: a border and a title bar,
// moving, and closing where it is allowed; never resizing, minimising or
// maximising.
MotifHints FixedDialogHints(DialogClose close);

// The hints the window carries on the X display, if it has a native window
// there; false elsewhere (offscreen, Wayland).
bool ReadMotifHints(const QWidget& window, MotifHints& hints);

// A modal dialog of fixed size with a title bar and no minimise or maximise
// box, centred on the screen.
void SetUpFixedDialog(QDialog& dialog, int width, int height, DialogClose close = DialogClose::Allowed);

}  // namespace platform
