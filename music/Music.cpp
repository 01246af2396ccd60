#include "music/Music.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "core/Errors.h"
#include "storage/Io.h"

namespace music {
namespace {

// Opens and plays piece MusicNumber. The first failure of the player goes
// out to be shown; later ones are kept quiet, so the box of a machine
// without sound comes once a run. (A sound server that goes away once the
// music has been heard is no failure: the player holds the piece.)
void OpenAndPlay(platform::IMediaPlayer& player, int MusicNumber) {
  player.FileName = MusicFileName(MusicNumber);
  player.ReadFile = ReadPiece;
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

std::string ReadPiece(const std::string& name) {
  struct stat st;
  storage::io::Fd fd(storage::io::OpenRegular(name, O_RDONLY, st));
  if (st.st_size > static_cast<off_t>(kMaxPieceBytes)) core::RaiseInOutError(EFBIG);
  // The bytes grow from what is read: the file may have grown since it was
  // looked at.
  std::string bytes;
  for (size_t chunk = 1 << 16;; chunk = std::min(2 * chunk, kMaxPieceBytes + 1)) {
    const size_t have = bytes.size();
    bytes.resize(have + chunk);
    const size_t got = storage::io::ReadSome(fd.get(), bytes.data() + have, chunk);
    bytes.resize(have + got);
    if (bytes.size() > kMaxPieceBytes) core::RaiseInOutError(EFBIG);
    if (got == 0) break;
  }
  fd.Close();
  return bytes;
}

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
