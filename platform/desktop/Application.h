#pragma once
// The application object: its title captions the information and error
// boxes, and its event dispatch shows every exception that a handler lets
// out in the error box, after which the program goes on.
//
// Exceptions must not unwind through Qt's own frames (Qt does not clean up
// after them), so every handler runs its body through RunHandler; the
// dispatch catch is the last resort for code outside a handler.
#include <QApplication>
#include <QIcon>
#include <QImage>

#include <exception>
#include <functional>
#include <future>
#include <string_view>
#include <thread>
#include <vector>

namespace platform {

class TApplication : public QApplication {
  Q_OBJECT
 public:
  // Makes the file operations wait for a lock with WaitDrawing.
  TApplication(int& argc, char** argv);
  ~TApplication() override;
  bool notify(QObject* receiver, QEvent* event) override;

  // On a desktop platform, connects to the session bus on a thread of its
  // own; the toolkit's accessibility bridge, made with the first window,
  // then finds the connection made or under way instead of making it on the
  // window's thread. Call it once the program knows it will show a window.
  void ConnectSessionBusAhead();

 private:
  std::future<std::vector<QImage>> iconImages_;
  std::thread sessionBus_;
};

// Whether libdbus reaches the bus at `address` (a D-Bus address list, such
// as the session bus variable's value) by connecting alone: every entry is
// a unix:, tcp: or nonce-tcp: address. An empty address (dbus-launch looks
// for a bus) and the unixexec: and autolaunch: transports start a program.
bool BusReachedByConnectingAlone(std::string_view address);

// "Kalmor": the caption of the information and error boxes.
QString ApplicationTitle();

// The text the error box shows for an exception: its message with a full
// stop appended when it does not end with one.
QString ErrorBoxText(const std::exception& e);

// Shows the exception in the error box.
void ShowException(const std::exception& e);

// Waits about that long while the windows go on painting and their timers
// run; the user's input waits for the handler that called it.
void WaitDrawing(int milliseconds);

// Runs a handler the way the event dispatch does: an exception it lets out is
// shown in the error box and ends the handler. Returns false when it failed.
bool RunHandler(const std::function<void()>& handler);

}  // namespace platform
