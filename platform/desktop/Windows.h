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

// What a window is to the game, which decides what it carries.
enum class WindowRole {
  Main,    // the game's own window
  Dialog,  // a modal dialog of fixed size (SetUpFixedDialog)
  Box,     // an information, confirmation or error box
};

// Attaches to window everything it carries. Every window of the game goes
// through it once, as it is set up: after its form is built and its flags
// and fixed size are set, before it is first shown. In the order they act
// (the filters are installed in the reverse order, since Qt hands an event
// to the filter installed last first):
//
//  1. Its parent, given as the window is made (QDialog(parent), a box's
//     BoxParent() as it is opened; the main window has none): Qt makes it
//     the transient parent of the native window as that is created, before
//     the window's first Show event (WM_TRANSIENT_FOR on X11,
//     xdg_toplevel.set_parent on Wayland), so the desktop keeps the window
//     over its parent. Set by the window's maker, not here.
//  2. Its own title bar where the game draws them (TitleBar): the caption
//     and only the buttons the window allows, where Qt's would offer all;
//     the window's controls move into a container below the bar
//     (WindowContent) and the window grows by the bar's height.
//  3. Centring (CentreOnScreen; not a box, which Qt places over the window
//     it belongs to): the frame is centred on the screen now, and again
//     once the window manager has framed the window should its frame differ
//     from the one assumed.
//  4. Modality for the compositor (a dialog's or a box's ModalMark): each
//     time a modal window is shown, before it first draws, it is marked
//     modal where the compositor offers GNOME's shell extension, so mutter
//     centres it over its parent and keeps it there; elsewhere the parent
//     alone does that.
//  5. The fixed-size guard (WindowStates): a maximise or full screen asked
//     of the window, by Qt or by the compositor, is taken back, since the
//     window cannot honour either (weston ends a client whose maximised
//     window is not the size it was given). Where the compositor's own
//     request cannot be held back from Qt, the window takes the state at the
//     size given, the form in the middle of it, and gives it back at once.
//     A modal window minimised on Wayland comes back.
//  6. The Motif hints (a dialog's DialogHints): written on X11 each time the
//     dialog is shown, so the window manager offers moving and, where
//     allowed, closing, never resizing, minimising or maximising; a dialog
//     minimised anyway comes back at once.
//
// For the main window it also turns on the application-wide handling that
// keeps a modal dialog in front (KeepModalDialogInFront).
//
// Some of what a window carries must be application-wide, since it must
// also reach widgets and windows that the game does not set up itself; each
// sees an event before any of the window's own filters:
//  - The icon (TApplication::notify, Application.cpp): set on the
//    application as the first window is shown, and every window takes it.
//  - The font stand-ins (InstallFontStandIns, Fonts.cpp): a filter on the
//    application sees every widget's FontChange and swaps a named face that
//    is not installed for its stand-in before any text is measured in it.
//  - Title bars for other framed windows (InstallTitleBars, TitleBar.cpp): a
//    filter on the application gives a top-level window that did not come
//    through here (one that Qt opens itself) its bar at its first Show.
//  - The modal dialog in front (KeepModalDialogInFront, here): on the
//    application's change of focus window, a modal dialog open over the
//    window that took the focus is brought forward.
void AttachWindow(QWidget& window, WindowRole role);

// The widget that holds window's controls, where a control made after the
// window was set up goes: the container below its own title bar where it
// has one and is placed by hand, else the window itself.
QWidget& WindowContent(QWidget& window);

// Whether the window manager may close a dialog (its close button, Alt+F4).
enum class DialogClose { Allowed, Refused };

// What a fixed dialog asks of the window manager: a border and a title bar,
// moving, and closing where it is allowed; never resizing, minimising or
// maximising.
x11::MotifHints FixedDialogHints(DialogClose close);

// A modal dialog of fixed size with a title bar and no minimise or maximise
// box, centred on the screen: sets its flags and size and attaches what a
// dialog carries (AttachWindow).
void SetUpFixedDialog(QDialog& dialog, int width, int height, DialogClose close = DialogClose::Allowed);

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
