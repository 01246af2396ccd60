#pragma once
// The frames of the program's windows: fixed size, centred on the screen
// with the window manager's frame, dialogs whose title bar carries no
// minimise or maximise button and that belong to the window they were opened
// from, and the way the game comes to the front.
#include "platform/desktop/X11.h"

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>

class QDialog;
class QWidget;
class QWindow;

namespace platform {

// Where a frame of frameSize goes so that it is centred in area.
QPoint CentredFramePosition(const QRect& area, const QSize& frameSize);

// Centres a window, frame included, on the primary screen's free area. Until
// the window manager has framed the window its frame is taken to be the one
// last seen on another window; when the real frame differs, the window is
// centred again as soon as it is framed.
void CentreOnScreen(QWidget& window);

// Whether the window manager may close a dialog (its close button, Alt+F4).
enum class DialogClose { Allowed, Refused };

// What a fixed dialog asks of the window manager: a border and a title bar,
// moving, and closing where it is allowed; never resizing, minimising or
// maximising.
x11::MotifHints FixedDialogHints(DialogClose close);

// A modal dialog of fixed size with a title bar and no minimise or maximise
// box, centred on the screen.
void SetUpFixedDialog(QDialog& dialog, int width, int height, DialogClose close = DialogClose::Allowed);

// A window of fixed size that the desktop cannot maximise or make full
// screen: such a request, from a title bar, a shortcut or a window menu, is
// taken back and the window keeps its size. A modal dialog that is minimised
// comes back at once.
void KeepWindowStates(QWidget& window);

// The program's main window, to which a box belongs while no dialog is open.
void SetMainWindow(QWidget* window);

// The window that a box opened now belongs to: the modal dialog on top,
// whose handler (or a timer's, while it is open) opens the box, else the
// main window while it is on screen; nullptr before the game shows a window.
QWidget* BoxParent();

// From now on, when the player brings a window of the game forward while a
// modal dialog is open (a click on the main window, Alt+Tab), the dialog is
// brought forward too, also after it was minimised.
void KeepModalDialogInFront();

// The window a modal dialog is open over, the one that is brought forward
// when the game is: that dialog, or window itself.
QWidget& FrontWindow(QWidget& window);

// The activation token the desktop handed this process when it launched it
// (XDG_ACTIVATION_TOKEN on Wayland, DESKTOP_STARTUP_ID on X11), if it is one
// that can be passed on: printable ASCII without spaces, at most
// kMaxActivationToken bytes. Empty otherwise. Read as the program loads.
constexpr int kMaxActivationToken = 400;
QByteArray LaunchActivationToken();
bool ValidActivationToken(const QByteArray& token);

// The time stamp a startup notification id carries ("..._TIME1234"); 0 when
// it has none.
uint32_t StartupIdTime(const QByteArray& id);

// Brings window (minimised or not), or the modal dialog open over it, to the
// front with the activation token of the start that asked for it. Where the
// desktop refuses, the window asks for the player's attention instead.
void BringToFront(QWidget& window, const QByteArray& token);

}  // namespace platform
