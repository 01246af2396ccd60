#pragma once
// For start-up benchmarks: once the watched window's first paint has been
// handled and flushed, prints "first-frame-ms <ms since process start>" and
// quits. The game installs it only when KALMOR_EXIT_AFTER_FIRST_FRAME=1.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>

namespace platform {

// Milliseconds since this process started. The kernel keeps the start time
// in clock ticks since boot (field 22 of /proc/self/stat), on the clock that
// CLOCK_BOOTTIME reads.
inline double MsSinceProcessStart() {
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
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6 - startTicks * 1e3 / sysconf(_SC_CLK_TCK);
}

class FirstFrameProbe : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen_) {
      seen_ = true;
      // Queued, so it runs after this paint and the flush that follows it.
      QTimer::singleShot(0, QCoreApplication::instance(), [] {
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

}  // namespace platform
