#pragma once
// The faces the windows name, and the installed faces that stand in for them
// where they are missing.
#include <QString>

#include <thread>
#include <utility>
#include <vector>

namespace platform {

// Loads fontconfig's configuration and font caches on a thread of its own:
// parsing the configuration files takes several milliseconds that the
// toolkit would otherwise spend on the window's thread the first time it
// looks up a font, while connecting to the display needs no fonts at all.
// Made before the application object, waited for before the first font is
// looked up (InstallFontStandIns); the destructor waits too. fontconfig
// installs its configuration atomically, so a lookup that came first would
// still be right, only not faster. Without fontconfig it does nothing.
class FontConfigLoad {
 public:
  FontConfigLoad();
  ~FontConfigLoad();
  FontConfigLoad(const FontConfigLoad&) = delete;
  FontConfigLoad& operator=(const FontConfigLoad&) = delete;

  void Wait();

 private:
  std::thread thread_;
};

// From now on, a widget given a named face that is not installed gets its
// stand-in at once, before anything measures text in it; other fonts look
// the stand-in up as a substitute. Without this the toolkit, finding no such
// family, searches every installed font for a fallback the first time each
// named face is used, which costs the start-up several milliseconds. The
// application's default face, where it is a generic name, gets the family
// fontconfig matches it to. Needs the application object; call it before
// creating the windows.
void InstallFontStandIns(const std::vector<std::pair<QString, QString>>& namedAndStandIn);

}  // namespace platform
