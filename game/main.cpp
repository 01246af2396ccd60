// The program: creates its four windows and runs until the main window closes.
#include "game/Program.h"
#include "game/Unit1.h"
#include "platform/Application.h"

#include <QEvent>
#include <QIcon>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Milliseconds since this process started. The kernel keeps the start time
// in clock ticks since boot (field 22 of /proc/self/stat), on the clock that
// CLOCK_BOOTTIME reads.
double MsSinceProcessStart() {
  std::ifstream file("/proc/self/stat");
  const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The command name (field 2) may hold spaces: count from its closing parenthesis.
  std::istringstream fields(stat.substr(stat.rfind(')') + 1));
  std::string skip;
  for (int field = 3; field < 22; ++field) fields >> skip;
  unsigned long long startTicks = 0;
  fields >> startTicks;
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const double nowMs = now.tv_sec * 1e3 + now.tv_nsec / 1e6;
  return nowMs - startTicks * 1e3 / sysconf(_SC_CLK_TCK);
}

// For the start-up benchmark (KALMOR_EXIT_AFTER_FIRST_FRAME=1): once the
// main window's first paint has been handled and flushed, prints
// "first-frame-ms <ms since process start>" and quits.
class FirstFrameProbe : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen_) {
      seen_ = true;
      // Queued, so it runs after this paint and the flush that follows it.
      QTimer::singleShot(0, qApp, [] {
        std::printf("first-frame-ms %.1f\n", MsSinceProcessStart());
        std::fflush(stdout);
        QCoreApplication::exit(0);
      });
    }
    return false;
  }

 private:
  bool seen_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  // The pictures are compiled into the static forms library, whose resource
  // object the linker would drop as unreferenced: this call references it.
  Q_INIT_RESOURCE(resources);
  platform::TApplication app(argc, argv);
  app.setWindowIcon(QIcon(QStringLiteral(":/kalmor/kalmor-64.png")));
  // Docks and task bars match the window to the installed desktop entry and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.kalmor.Kalmor"));
  program::InstallFontSubstitutes();
  program::CreateForms();
  FirstFrameProbe probe;
  if (qEnvironmentVariable("KALMOR_EXIT_AFTER_FIRST_FRAME") == QLatin1String("1")) MainForm->installEventFilter(&probe);
  MainForm->show();
  const int rc = app.exec();
  program::DestroyForms();
  return rc;
}
