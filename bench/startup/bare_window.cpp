// The yardstick for the game's start-up: a Qt window of the main window's
// size that draws one line of text in the faces the game's windows show
// (their names mapped to the installed Liberation faces), started and timed
// the same way. Drawing text makes it pay the toolkit's font set-up, which
// any window with a caption on it pays. Prints
// "first-frame-ms <ms since process start>" once its first paint has been
// handled and flushed, and quits, when KALMOR_EXIT_AFTER_FIRST_FRAME=1.
#include "platform/desktop/FirstFrameProbe.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

namespace {

class BareWindow : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    // The window's own face, the captions' face, the letters' and the task's.
    const QFont faces[] = {QFont(QStringLiteral("Liberation Sans"), 8), QFont(QStringLiteral("Liberation Mono"), 10),
                           QFont(QStringLiteral("Liberation Mono"), 16, QFont::Bold),
                           QFont(QStringLiteral("Liberation Sans"), 16)};
    QPainter painter(this);
    int x = 16;
    for (const QFont& face : faces) {
      painter.setFont(face);
      const QString text = QStringLiteral("Задание: ") + face.family() + QLatin1Char(' ');
      painter.drawText(x, 40, text);
      x += QFontMetrics(face).horizontalAdvance(text);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  BareWindow window;
  window.setWindowTitle(QStringLiteral("Kalmor"));
  window.setFixedSize(794, 413);
  // Like the game, it reports its first frame and quits only when asked, so
  // that it can also be left running and measured idle.
  platform::FirstFrameProbe probe;
  if (qEnvironmentVariable("KALMOR_EXIT_AFTER_FIRST_FRAME") == QLatin1String("1")) window.installEventFilter(&probe);
  window.show();
  return app.exec();
}
