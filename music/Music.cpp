#include "music/Music.h"

#include "core/Errors.h"

namespace music {
namespace {

// Opens and plays piece MusicNumber. The first failure of the player goes
// out to be shown; later ones are kept quiet, so the box of a machine
// without sound comes once a run. (A sound server that goes away once the
// music has been heard is no failure: the player holds the piece.)
void OpenAndPlay(platform::IMediaPlayer& player, int MusicNumber) {
  player.FileName = MusicFileName(MusicNumber);
  try {
    player.Open();
    player.Play();
  } catch (const core::EMCIDeviceError&) {
    if (player.FailureReported) return;
    player.FailureReported = true;
    throw;
  }
}

}  // namespace

int NextMusicNumber(int n) { return n == 4 ? 1 : n + 1; }

std::string MusicFileName(int n) { return "music" + std::to_string(n) + ".mid"; }

void StartMusic(platform::IMediaPlayer& player, int& MusicNumber) {
  MusicNumber = 1;
  OpenAndPlay(player, MusicNumber);
}

void MusicTimerStep(platform::IMediaPlayer& player, int& MusicNumber) {
  switch (player.Mode()) {
    case platform::TMPModes::mpStopped:
      MusicNumber = NextMusicNumber(MusicNumber);
      break;
    case platform::TMPModes::mpNotReady:
      // The last open failed (no sound output yet, a missing piece): the
      // same piece is tried again, once a step, so the music starts as soon
      // as it can.
      break;
    case platform::TMPModes::mpPaused:
      // The sound output went away under the piece: it goes on where it
      // stopped once the output is back, tried once a step.
      player.Resume();
      return;
    default:
      return;
  }
  OpenAndPlay(player, MusicNumber);
}

}  // namespace music
