#pragma once
// What the game asks of a Wayland compositor beyond what Qt does for it:
// taking back a state request that a fixed window cannot honour, activating
// a window with a token another process was given, asking for attention,
// and showing a window anew. Each is a no-op returning false elsewhere.
#include <QByteArray>

#include <cstdint>
#include <optional>

class QWindow;

namespace platform::wayland {

// Whether the application runs on Qt's Wayland platform.
bool Active();

// Takes back, before the compositor acts on it, a request to maximise or to
// go full screen that Qt has just sent for window: the compositor reads both
// at once and never enters the state.
bool UndoStateRequest(QWindow& window, bool maximised, bool fullScreen);

// Activates window with an activation token; false where there is no
// activation. The compositor may refuse a token it did not hand out or that
// is stale, and then usually marks the window as asking for attention.
bool Activate(QWindow& window, const QByteArray& token);

// Asks for the player's attention: activation with a token that carries no
// input event, which compositors show as a window demanding attention.
bool AskForAttention(QWindow& window);

// From now on, a maximised or full-screen state that the compositor gives
// window of its own accord (its shortcut, its window menu) never reaches Qt
// and is taken back at once; for a window that is shown and cannot honour
// either. False where it cannot be done (then Qt acknowledges such a state
// before the game hears of it).
bool HoldBackStates(QWindow& window);

// Tells the compositor that window is a modal dialog of its parent, where it
// offers GNOME's shell extension (gtk_shell1): mutter then centres it over
// the parent and keeps it there. For a window just shown, before it first
// draws; again after each time it is shown. False where it is not offered.
bool MarkModal(QWindow& window);

// Whether window's current surface is marked modal (MarkModal): the
// compositor then brings it forward with its parent itself.
bool MarkedModal(QWindow& window);

// Unmaps window's surface and maps it again, as a new top-level window
// stacked on top: the way back for a window the compositor has minimised
// where it offers no activation.
bool Remap(QWindow& window);

// Whether the compositor offers to draw the windows' title bars itself
// (xdg-decoration); unknown (nullopt) when not on Wayland or without the
// means to ask.
std::optional<bool> OffersServerDecorations();

// The protocol id of window's xdg_toplevel, as WAYLAND_DEBUG names it
// ("xdg_toplevel@ID"); 0 while it has none.
uint32_t ToplevelId(QWindow& window);

// The protocol id of window's wl_surface ("wl_surface@ID"); 0 while it has
// none.
uint32_t SurfaceId(QWindow& window);

}  // namespace platform::wayland
