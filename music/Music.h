#pragma once
// The background music: four pieces, music1.mid to music4.mid in the
// current directory, played one after another for as long as the game runs.
#include <string>

#include "platform/MediaPlayer.h"

namespace music {

// The piece that follows piece n: 1, 2, 3, 4, then 1 again.
int NextMusicNumber(int n);
// "music" + n + ".mid".
std::string MusicFileName(int n);

// Loads and plays piece 1. Lets the player's EMCIDeviceError out.
void StartMusic(platform::IMediaPlayer& player, int& MusicNumber);

// The music timer's step: once the current piece has ended, loads and plays
// the next one. A piece that plays is never interrupted, and while the player
// is not ready (after a failed open, without audio device or SoundFont) the
// step does nothing, so a failure is reported once, not every few seconds.
void MusicTimerStep(platform::IMediaPlayer& player, int& MusicNumber);

}  // namespace music
