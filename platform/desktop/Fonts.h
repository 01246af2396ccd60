#pragma once
// The faces the windows name, and the installed faces that stand in for them
// where they are missing.
#include <QString>

#include <utility>
#include <vector>

namespace platform {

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
