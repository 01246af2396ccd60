/*
 * Sends a raw xdg_toplevel request on the window's own Wayland proxy, or just returns false when
 * built without the Wayland or Qt platform headers.
 */
#include "tests/support/CompositorRequests.h"

#include <QGuiApplication>
#include <QWindow>

#if __has_include(<wayland-client.h>) && __has_include(<qpa/qplatformnativeinterface.h>)
#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>
#define KALMOR_TESTING_WAYLAND 1
#endif

namespace platform {

bool CompositorEnters(QWindow& window, Qt::WindowState state) {
#ifdef KALMOR_TESTING_WAYLAND
  // handle() is null until the native window has been created, for instance by showing it.
  if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")) || !window.handle()) return false;
  QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
  auto* toplevel = static_cast<wl_proxy*>(native->nativeResourceForWindow("xdg_toplevel", &window));
  auto* display = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
  if (!toplevel || !display) return false;
  // xdg_toplevel's requests by number: set_maximized (9), and set_fullscreen
  // (11) on the compositor's choice of output.
  constexpr uint32_t kSetMaximized = 9, kSetFullscreen = 11;
  if (state == Qt::WindowMaximized)
    wl_proxy_marshal(toplevel, kSetMaximized);
  else if (state == Qt::WindowFullScreen)
    wl_proxy_marshal(toplevel, kSetFullscreen, nullptr);
  else
    return false;
  // Marshalling only queues the request; the flush writes it out without waiting for a reply, so
  // true means asked, not that the window has changed state yet.
  wl_display_flush(display);
  return true;
#else
  (void)window;
  (void)state;
  return false;
#endif
}

}  // namespace platform
