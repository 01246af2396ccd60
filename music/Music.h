#pragma once
// The background music: four pieces, music1.mid to music4.mid in the play
// folder, played one after another for as long as the game runs.
#include <cstddef>
#include <string>

#include "platform/sound/MediaPlayer.h"

namespace music {

// The piece that follows piece n: 1, 2, 3, 4, then 1 again.
int NextMusicNumber(int n);
// "music" + n + ".mid".
std::string MusicFileName(int n);

// A Standard MIDI File far beyond any piece of background music.
inline constexpr std::size_t kMaxPieceBytes = std::size_t{16} << 20;

// The bytes of the piece that name names, read as the game's other files
// are: relative to the play folder, through the storage's checks (never
// another user's link in a folder not the effective user's), without
// waiting on a pipe (a pipe, a device or a folder is refused at once), and
// at most kMaxPieceBytes (EFBIG beyond). Throws core::EInOutError. The
// cycle hands it to the player as its reader.
std::string ReadPiece(const std::string& name);

// Loads and plays piece 1. Lets the player's EMCIDeviceError out unless the
// player has had one reported already.
void StartMusic(platform::IMediaPlayer& player, int& MusicNumber);

// The music timer's step: once the current piece has ended, loads and plays
// the next one; while the player is not ready (after a failed open: no audio
// device or sound server yet, no SoundFont, a missing piece; or while its
// sound output is still being opened) it tries the current piece again; while a piece waits for a sound output that went
// away, it tries to resume it. A piece that plays is never interrupted. Only
// the player's first failure is let out, so a run reports one, not one
// every few seconds.
void MusicTimerStep(platform::IMediaPlayer& player, int& MusicNumber);

}  // namespace music
