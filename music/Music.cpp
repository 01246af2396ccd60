#include "music/Music.h"

namespace music {

int NextMusicNumber(int n) { return n == 4 ? 1 : n + 1; }

std::string MusicFileName(int n) { return "music" + std::to_string(n) + ".mid"; }

void StartMusic(platform::IMediaPlayer& player, int& MusicNumber) {
  MusicNumber = 1;
  player.FileName = MusicFileName(MusicNumber);
  player.Open();
  player.Play();
}

void MusicTimerStep(platform::IMediaPlayer& player, int& MusicNumber) {
  if (player.Mode() != platform::TMPModes::mpStopped) return;
  MusicNumber = NextMusicNumber(MusicNumber);
  player.FileName = MusicFileName(MusicNumber);
  player.Open();
  player.Play();
}

}  // namespace music
