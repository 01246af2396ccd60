#pragma once
// Creating and destroying the program's four windows, shared by the program
// entry and the tests.
#include "platform/sound/MediaPlayer.h"

#include <memory>

class QFont;

namespace program {

// Font faces that stand in for the ones the windows name, with the same metrics.
void InstallFontSubstitutes();

// Creates the main window, the dictionary window, the add-word dialog and the
// record dialog, in this order; each loads its data as it is created. Then
// connects them: what one window asks of another goes through here.
void CreateForms(std::unique_ptr<platform::IMediaPlayer> player = nullptr);

// Destroys the four windows, last created first.
void DestroyForms();

}  // namespace program
