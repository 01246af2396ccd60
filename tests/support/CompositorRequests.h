#pragma once
// What a Wayland compositor does to a window of its own accord, from its
// shortcuts or its window menu, made for a test: the request goes to the
// compositor past Qt, so that its answer reaches Qt as a state Qt never
// asked for.
#include <Qt>

class QWindow;

namespace platform {

// Asks the compositor to maximise window or make it full screen; false when
// not on Wayland or when the window has no top-level surface.
bool CompositorEnters(QWindow& window, Qt::WindowState state);

}  // namespace platform
