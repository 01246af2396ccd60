#include "platform/desktop/Application.h"

#include "platform/desktop/Boxes.h"
#include "platform/desktop/TitleBar.h"
#include "storage/Io.h"

#include <QDBusConnection>
#include <QEventLoop>
#include <QImage>
#include <QPixmap>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace platform {
namespace {

// The icon's pictures, read where the caller runs: QImage, unlike QPixmap,
// may be made on any thread. Read without naming their format (not with
// ReadPng), so that the toolkit loads its image format plugins on this
// thread: it asks each of them before its own decoders whenever a picture
// is read that way, as its style reads the group box's frame at the first
// paint, which then finds them loaded.
std::vector<QImage> ReadIconImages() {
  std::vector<QImage> images;
  // The sizes title bars, panels and task switchers draw a window's own icon
  // in. The 256-pixel picture is left to the icon theme (the installed
  // desktop entry's icon, which docks and switchers take first): sent with
  // the window, it would be three quarters of the icon's 360 kB, which the
  // X server must take in before the window can map (about a millisecond of
  // the first frame), and kept in memory for as long as the game runs.
  for (int size : {16, 22, 24, 32, 48, 64, 128}) {
    QImage image(QStringLiteral(":/kalmor/kalmor-%1.png").arg(size));
    // Kept in the format the X11 window icon is sent in (non-premultiplied
    // ARGB), so that setting the icon on the window's thread converts none
    // of the eight pictures (90,000 pixels) twice.
    image.convertTo(QImage::Format_ARGB32);
    if (!image.isNull()) images.push_back(std::move(image));
  }
  return images;
}

QIcon IconFrom(const std::vector<QImage>& images) {
  QIcon icon;
  for (const QImage& image : images) icon.addPixmap(QPixmap::fromImage(image, Qt::NoFormatConversion));
  return icon;
}

}  // namespace

void WaitDrawing(int milliseconds) {
  // The handler that waits is still running, so the player's clicks and
  // keys wait too (they are delivered afterwards): only painting, timers
  // (the music among them) and the raise of a second start go on.
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

QString ApplicationTitle() { return QStringLiteral("Kalmor"); }

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("kalmor"));
  // Before any window exists: Qt decides on its own decoration once.
  InstallTitleBars();
  // Decoding the icon's eight pictures takes a few milliseconds: they are
  // read on a thread of their own while the windows are created, and the
  // icon is set when the first window is about to show.
  iconImages_ = std::async(std::launch::async, ReadIconImages);
  // A file that another program keeps locked never freezes the windows.
  storage::SetLockWait(WaitDrawing);
}

TApplication::~TApplication() {
  if (sessionBus_.joinable()) sessionBus_.join();
  storage::SetLockWait(nullptr);
}

void TApplication::ConnectSessionBusAhead() {
  // The bridge that screen readers talk to is made on the window's thread
  // as the first window is set up, and it waits there for the session bus:
  // a connection and its greeting. Made here, that wait runs while
  // fontconfig reads its configuration. Both ask the toolkit for the same
  // shared connection, so the bridge only waits for what is still under
  // way. Other platforms (offscreen, minimal) make no bridge, and nothing
  // is connected for them.
  //
  // Where reaching the bus takes a program (no address set, so dbus-launch
  // looks for one; or an address that runs one), libdbus forks while the
  // window's thread goes on allocating, and the child runs the allocator
  // before it executes the program: an allocator that does not prepare for
  // forks (the sanitizers' does not) can leave it stuck on a lock the fork
  // copied locked. Then the bridge connects on its own, as it always did.
  const QString platform = platformName();
  if (sessionBus_.joinable() || (platform != QLatin1String("xcb") && !platform.startsWith(QLatin1String("wayland"))))
    return;
  if (!BusReachedByConnectingAlone(qgetenv("DBUS_SESSION_BUS_ADDRESS").toStdString())) return;
  sessionBus_ = std::thread([] { QDBusConnection::sessionBus(); });
}

bool BusReachedByConnectingAlone(std::string_view address) {
  if (address.empty()) return false;
  for (std::size_t at = 0; at <= address.size();) {
    const std::size_t end = std::min(address.find(';', at), address.size());
    const std::string_view entry = address.substr(at, end - at);
    const std::string_view transport = entry.substr(0, entry.find(':'));
    if (transport.size() == entry.size() || (transport != "unix" && transport != "tcp" && transport != "nonce-tcp"))
      return false;
    at = end + 1;
  }
  return true;
}

QString ErrorBoxText(const std::exception& e) {
  QString text = QString::fromUtf8(e.what());
  if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
  return text;
}

void ShowException(const std::exception& e) { Boxes().Error(ErrorBoxText(e)); }

bool RunHandler(const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (const std::exception& e) {
    ShowException(e);
  }
  return false;
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  // A window's show event comes before the window is mapped, so the window
  // manager finds the icon when it frames the window.
  if (event->type() == QEvent::Show && iconImages_.valid()) setWindowIcon(IconFrom(iconImages_.get()));
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowException(e);
  }
  return false;
}

}  // namespace platform
