/*
 * Sends window requests straight to the Wayland compositor, through the native handles that Qt's
 * platform plugin gives out. WindowResource fetches a window's own protocol objects, while Bound
 * supplies the one activation global that CanActivate, Activate and AskForAttention share.
 * AskForAttention obtains a token itself and then goes through Activate. Off Wayland, or built
 * without KALMOR_HAVE_WAYLAND, the requests do nothing and return false or 0.
 */
#include "platform/Wayland.h"

#include <QGuiApplication>
#include <QWindow>

#ifdef KALMOR_HAVE_WAYLAND
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qplatformwindow.h>
#include <wayland-client.h>

#include <cstring>

#include "xdg-activation-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"
#endif

namespace platform::wayland {

bool Active() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

#ifdef KALMOR_HAVE_WAYLAND
namespace {

QPlatformNativeInterface* Native() { return Active() ? QGuiApplication::platformNativeInterface() : nullptr; }

template <typename T>
T* WindowResource(QWindow& window, const char* name) {
  // The cast below is unchecked, so T must match the object that name asks for.
  QPlatformNativeInterface* native = Native();
  if (!native || !window.handle()) return nullptr;
  return static_cast<T*>(native->nativeResourceForWindow(name, &window));
}

// The compositor's activation global, bound on a queue of our own so that
// waiting for a token never dispatches Qt's events.
struct Activation {
  wl_display* display = nullptr;
  wl_event_queue* queue = nullptr;
  xdg_activation_v1* manager = nullptr;
};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* a = static_cast<Activation*>(data);
  if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0 && !a->manager)
    a->manager = static_cast<xdg_activation_v1*>(wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

// The lambda runs on the first call only and its result is kept, even one without a manager, so
// the application must be on its display by then.
Activation& Bound() {
  static Activation activation = [] {
    Activation a;
    QPlatformNativeInterface* native = Native();
    a.display = native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
    if (!a.display) return a;
    a.queue = wl_display_create_queue(a.display);
    // The registry inherits the wrapper's queue at creation, so none of its events can land on
    // Qt's queue.
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(a.display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), a.queue);
    wl_registry* registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    wl_registry_add_listener(registry, &kRegistryListener, &a);
    // OnGlobal runs inside this round trip, so the manager is set when it returns. The registry
    // must go before the lambda ends, as its listener points at the local a.
    wl_display_roundtrip_queue(a.display, a.queue);
    wl_registry_destroy(registry);
    return a;
  }();
  return activation;
}

void OnTokenDone(void* data, xdg_activation_token_v1*, const char* token) {
  *static_cast<QByteArray*>(data) = QByteArray(token);
}
const xdg_activation_token_v1_listener kTokenListener = {OnTokenDone};

}  // namespace

// True means the window had a toplevel to ask, not that the compositor complied; with both flags
// false nothing is sent.
bool UndoStateRequest(QWindow& window, bool maximised, bool fullScreen) {
  auto* toplevel = WindowResource<xdg_toplevel>(window, "xdg_toplevel");
  if (!toplevel) return false;
  if (maximised) xdg_toplevel_unset_maximized(toplevel);
  if (fullScreen) xdg_toplevel_unset_fullscreen(toplevel);
  return true;
}

bool CanActivate() { return Active() && Bound().manager; }

bool Activate(QWindow& window, const QByteArray& token) {
  auto* surface = WindowResource<wl_surface>(window, "surface");
  Activation& a = Bound();
  if (!surface || !a.manager || token.isEmpty()) return false;
  xdg_activation_v1_activate(a.manager, token.constData(), surface);
  // Requests sit in the client's buffer until flushed; this one goes out now.
  wl_display_flush(a.display);
  return true;
}

bool AskForAttention(QWindow& window) {
  auto* surface = WindowResource<wl_surface>(window, "surface");
  Activation& a = Bound();
  if (!surface || !a.manager) return false;
  QByteArray token;
  xdg_activation_token_v1* request = xdg_activation_v1_get_activation_token(a.manager);
  xdg_activation_token_v1_add_listener(request, &kTokenListener, &token);
  xdg_activation_token_v1_set_surface(request, surface);
  const QByteArray appId = QGuiApplication::desktopFileName().toUtf8();
  if (!appId.isEmpty()) xdg_activation_token_v1_set_app_id(request, appId.constData());
  // Surface and app id must be set before the commit, which asks for the token; OnTokenDone then
  // fills token during a round trip below.
  xdg_activation_token_v1_commit(request);
  // The compositor answers at once; a few round trips bound the wait.
  for (int i = 0; i < 5 && token.isEmpty(); ++i)
    if (wl_display_roundtrip_queue(a.display, a.queue) < 0) break;
  // Destroyed even without an answer, since the listener points at the local token.
  xdg_activation_token_v1_destroy(request);
  return Activate(window, token);
}

uint32_t ToplevelId(QWindow& window) {
  auto* toplevel = WindowResource<xdg_toplevel>(window, "xdg_toplevel");
  return toplevel ? wl_proxy_get_id(reinterpret_cast<wl_proxy*>(toplevel)) : 0;
}

// Works on the platform window, so QWindow's own visible state stays as it was; a hidden window is
// refused rather than shown.
bool Remap(QWindow& window) {
  QPlatformWindow* platformWindow = Active() ? window.handle() : nullptr;
  if (!platformWindow || !window.isVisible()) return false;
  platformWindow->setVisible(false);
  platformWindow->setVisible(true);
  return true;
}

#else

bool UndoStateRequest(QWindow&, bool, bool) { return false; }
bool CanActivate() { return false; }
bool Activate(QWindow&, const QByteArray&) { return false; }
bool AskForAttention(QWindow&) { return false; }
bool Remap(QWindow&) { return false; }
uint32_t ToplevelId(QWindow&) { return 0; }

#endif

}  // namespace platform::wayland
