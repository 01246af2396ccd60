/*
 * Talks to the X server over the connection Qt already holds, by window properties and by client
 * messages sent to the root window. Each public function first needs that connection and an
 * existing native window, and gives up quietly without them. Atom names are then turned into
 * atoms, and a property is read or replaced or a message is sent. No state is kept between calls,
 * so atoms are looked up afresh, each at the cost of a round trip. Built without xcb, the same
 * functions are stubs.
 */
#include "platform/desktop/X11.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMargins>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef KALMOR_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace platform::x11 {

#ifdef KALMOR_HAVE_XCB
namespace {

constexpr uint32_t kHintFields = 5;

// Null when there is no application object or Qt runs on another platform plugin. The connection
// stays Qt's: callers use it but never close it.
xcb_connection_t* Connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// The 0 lets the server create an unknown name, so XCB_ATOM_NONE means a failed request and not a
// window manager that lacks the feature.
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
  // An absent property comes back with format 0 and one of another type with no value, so both
  // give an empty list, as does a failed request.
  if (reply && reply->format == 32) {
    // The length is in bytes here, while max in the request counts 32-bit units: four values
    // arrive as 16 bytes.
    const int n = xcb_get_property_value_length(reply) / 4;
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    values.assign(data, data + n);
  }
  std::free(reply);
  return values;
}

// The event goes to the root window, where the window manager listens through the default mask;
// event.window names the window it is about.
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

}  // namespace

bool RequestFrameExtents(QWidget& window, QMargins& frame) {
  xcb_connection_t* c = Connection();
  // internalWinId() only looks, where winId() would create the native window as a side effect.
  if (!c || !window.internalWinId()) return false;
  const xcb_atom_t request = Atom(c, "_NET_REQUEST_FRAME_EXTENTS");
  const xcb_atom_t extents = Atom(c, "_NET_FRAME_EXTENTS");
  // Asking a window manager that does not list the request would cost the whole wait below.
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
      // QMargins takes left, top, right, bottom, hence the order 0, 2, 1, 3. At ratio 2 the
      // extents 2, 2, 60, 2 become margins 1, 30, 1, 1.
      frame = QMargins(scaled(v[0]), scaled(v[2]), scaled(v[1]), scaled(v[3]));
      return true;
    }
    QThread::msleep(2);
  } while (!deadline.hasExpired());
  return false;
}

void WriteMotifHints(QWidget& window, const MotifHints& hints) {
  xcb_connection_t* c = Connection();
  if (!c || !window.internalWinId()) return;
  const xcb_atom_t atom = Atom(c, "_MOTIF_WM_HINTS");
  if (atom == XCB_ATOM_NONE) return;
  const uint32_t data[kHintFields] = {hints.flags, hints.functions, hints.decorations, hints.inputMode, hints.status};
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.internalWinId()), atom, atom, 32,
                      kHintFields, data);
  xcb_flush(c);
}

bool ReadMotifHints(const QWidget& window, MotifHints& hints) {
  xcb_connection_t* c = Connection();
  if (!c || !window.internalWinId()) return false;
  const xcb_atom_t atom = Atom(c, "_MOTIF_WM_HINTS");
  if (atom == XCB_ATOM_NONE) return false;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, static_cast<xcb_window_t>(window.internalWinId()), atom, atom, 0, kHintFields),
      nullptr);
  // A property shorter than five fields (20 bytes) is refused whole, and hints keeps what it held.
  bool ok = reply && reply->format == 32 && xcb_get_property_value_length(reply) >= int(kHintFields * 4);
  if (ok) {
    uint32_t data[kHintFields];
    std::memcpy(data, xcb_get_property_value(reply), sizeof data);
    hints = {data[0], data[1], data[2], data[3], data[4]};
  }
  std::free(reply);
  return ok;
}

// The window manager weighs the time against the player's later input
// before it hands over the focus.
void Activate(QWidget& window, uint32_t time) {
  xcb_connection_t* c = Connection();
  if (!c || !window.internalWinId()) return;
  // The leading 1 marks the request as an ordinary application's.
  SendToRoot(c, static_cast<xcb_window_t>(window.internalWinId()), Atom(c, "_NET_ACTIVE_WINDOW"), {1, time, 0, 0, 0});
  // No reply is waited for here, so without the flush the message could sit in the output buffer.
  xcb_flush(c);
}

// The launcher stops showing the start as starting.
void EndStartup(QWidget& window, const QByteArray& id) {
  xcb_connection_t* c = Connection();
  if (!c || !window.internalWinId()) return;
  const xcb_atom_t begin = Atom(c, "_NET_STARTUP_INFO_BEGIN");
  const xcb_atom_t more = Atom(c, "_NET_STARTUP_INFO");
  QByteArray message = "remove: ID=" + id;
  // The zero byte ends the text for the receiver, so it must be counted in the size that the loop
  // cuts up.
  message.append('\0');
  // A client message carries 20 bytes. With a 30-byte id the text is 11 + 30 + 1 = 42 bytes and
  // goes out as 20, 20 and 2, the first as begin and the others as more; the memset leaves the
  // rest of the last one zero.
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

uint32_t TransientFor(const QWidget& window) {
  xcb_connection_t* c = Connection();
  if (!c || !window.internalWinId()) return 0;
  const std::vector<uint32_t> v =
      Cardinals(c, static_cast<xcb_window_t>(window.internalWinId()), XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1);
  return v.empty() ? 0 : v[0];
}

#else

// The output arguments stay untouched here, so callers must go by the result.
bool RequestFrameExtents(QWidget&, QMargins&) { return false; }
void WriteMotifHints(QWidget&, const MotifHints&) {}
bool ReadMotifHints(const QWidget&, MotifHints&) { return false; }
void Activate(QWidget&, uint32_t) {}
void EndStartup(QWidget&, const QByteArray&) {}
uint32_t TransientFor(const QWidget&) { return 0; }

#endif

}  // namespace platform::x11
