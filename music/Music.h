#pragma once
// The background music: four pieces, music1.mid to music4.mid in the
// current directory, played one after another for as long as the game runs.
#include <string>

#include "platform/sound/MediaPlayer.h"

namespace music {

// The piece that follows piece n: 1, 2, 3, 4, then 1 again.
int NextMusicNumber(int n);
// "music" + n + ".mid".
std::string MusicFileName(int n);

// Loads and plays piece 1. Lets the player's EMCIDeviceError out unless the
// player has had one reported already.
void StartMusic(platform::IMediaPlayer& player, int& MusicNumber);

// The music timer's step: once the current piece has ended, loads and plays
// the next one; while the player is not ready (after a failed open: no audio
// device or sound server yet, no SoundFont, a missing piece) it tries the
// current piece again; while a piece waits for a sound output that went
// away, it tries to resume it. A piece that plays is never interrupted. Only
// the player's first failure is let out, so a run reports one, not one
// every few seconds.
void MusicTimerStep(platform::IMediaPlayer& player, int& MusicNumber);

}  // namespace music
