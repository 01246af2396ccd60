#pragma once
// Small pieces and helpers shared by the music tests: a Standard MIDI File
// of a few notes, written as bytes, and a look at rendered sound.
#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "music/Music.h"
#include "platform/sound/FluidMidiPlayer.h"

namespace musictest {

// A format-0 file at 120 beats per minute: `program` on channel 1, then
// `notes` eighth notes (0.25 s each) climbing from middle C, then a rest of
// `restBeats` quarter notes (0.5 s each) before the track ends. A `title`
// goes first, as the track's name.
inline std::string TinyPiece(int notes, int program = 0, int restBeats = 0, const std::string& title = {}) {
  std::string track;
  auto put = [&track](std::initializer_list<int> bytes) {
    for (int b : bytes) track.push_back(static_cast<char>(b));
  };
  if (!title.empty()) {
    put({0x00, 0xFF, 0x03, static_cast<int>(title.size())});
    track += title;
  }
  put({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});  // tempo: 500000 us per quarter
  put({0x00, 0xC0, program});
  for (int i = 0; i < notes; ++i) {
    put({0x00, 0x90, 60 + i % 12, 100});
    put({0x81, 0x70, 0x80, 60 + i % 12, 0});  // 240 ticks later: off
  }
  const int rest = restBeats * 480;  // as a variable-length delta: 7 bits a byte, high bytes first
  for (int shift = 21; shift > 0; shift -= 7)
    if (rest >> shift) put({((rest >> shift) & 0x7F) | 0x80});
  put({rest & 0x7F, 0xFF, 0x2F, 0x00});
  std::string file = std::string("MThd\0\0\0\x06\0\0\0\x01\x01\xE0", 14) + "MTrk";
  const auto size = static_cast<std::uint32_t>(track.size());
  for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<char>((size >> shift) & 0xFF));
  return file + track;
}

// Opens a piece the way the music cycle does: its bytes read through the
// storage, relative to the play folder (or the current directory).
inline void OpenPiece(platform::IMediaPlayer& player, const std::string& name) {
  player.ReadFile = music::ReadPiece;
  player.FileName = name;
  player.Open();
}

inline void WriteFile(const QString& path, const std::string& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) std::abort();
  file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

inline int Peak(const std::vector<std::int16_t>& samples) {
  int peak = 0;
  for (std::int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  return peak;
}

// Options for a player without sound card: the caller renders with Render().
inline platform::FluidPlayerOptions RenderOnly() {
  platform::FluidPlayerOptions options;
  options.Drivers.clear();
  return options;
}

struct RenderResult {
  double seconds = 0;      // sound time until the player reported mpStopped
  double lastAudible = 0;  // sound time at the end of the last step louder than -60 dB
  int peak = 0;            // loudest sample meanwhile
  bool stopped = false;
};

// Renders in steps of 0.1 s until the piece ends or `limit` seconds passed.
inline RenderResult RenderToEnd(platform::FluidMidiPlayer& player, double limit) {
  RenderResult result;
  const int step = static_cast<int>(player.SampleRate() / 10);
  while (result.seconds < limit) {
    const int peak = Peak(player.Render(step));
    result.peak = std::max(result.peak, peak);
    result.seconds += 0.1;
    if (peak > 32) result.lastAudible = result.seconds;
    if (player.Mode() == platform::TMPModes::mpStopped) {
      result.stopped = true;
      break;
    }
  }
  return result;
}

// Makes a temporary folder the current directory for as long as it lives.
class CurrentDir {
 public:
  explicit CurrentDir(const QString& path) : saved_(QDir::currentPath()) { QDir::setCurrent(path); }
  ~CurrentDir() { QDir::setCurrent(saved_); }

 private:
  QString saved_;
};

}  // namespace musictest
