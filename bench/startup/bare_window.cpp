// The yardstick for the game's start-up: an empty Qt window of the main
// window's size, started and timed the same way. Prints
// "first-frame-ms <ms since process start>" once its first paint has been
// handled and flushed, and quits.
#include "platform/FirstFrameProbe.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Kalmor"));
  window.setFixedSize(794, 413);
  platform::FirstFrameProbe probe;
  window.installEventFilter(&probe);
  window.show();
  return app.exec();
}
