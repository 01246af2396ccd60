#pragma once
// A piece's own part of a General MIDI SoundFont. FluidSynth builds its
// structures for every preset of a font it loads (some 10 MB for a 148 MB
// GM font) and, as a channel selects a preset, reads the samples of all its
// zones (11 MB for the drum kit, whose pieces strike a handful of keys). A
// view is the same file with a preset directory cut down to the presets a
// piece selects, and in them to the zones its notes' keys and velocities
// fall in: the
// samples are the file's own bytes, so every note sounds as from the whole
// font.
#include <array>
#include <bitset>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// The notes struck under one program: for each key, the velocities it is
// struck with.
struct Strikes {
  std::array<std::bitset<128>, 128> Velocities;

  void Add(int key, int velocity) { Velocities[static_cast<std::size_t>(key)].set(static_cast<std::size_t>(velocity)); }
  bool Any() const;
  Strikes& operator|=(const Strikes& other);
  // Those whose key and velocity lie in the ranges, bounds included.
  Strikes Within(int keyLow, int keyHigh, int velocityLow, int velocityHigh) const;
};

// Which sounds a piece asks for: the notes it strikes under each program.
struct PieceSounds {
  // False where the piece does what is not followed here (bank selects,
  // system exclusive messages, a fault in the file): then it gets the whole font.
  bool Followed = true;
  // Notes struck per (drum channel?, program). A note counts under every
  // program its channel may hold when it sounds: the one in force, and any a
  // program change sets close to it (the player sends the tracks' events of
  // one short step in track order, not in time order).
  std::map<std::pair<bool, int>, Strikes> Struck;
};

PieceSounds SoundsOfPiece(std::string_view midi);

class SoundFontView {
 public:
  // The view of the font at `path` that holds what `sounds` reaches; null
  // where the file is not a SoundFont laid out with its preset directory
  // last (then the whole file is loaded instead).
  static std::shared_ptr<const SoundFontView> Make(const std::string& path, const PieceSounds& sounds);

  // What FluidSynth is handed to load: the font's path and a mark of the
  // view's contents, so that two pieces with the same sounds share one name.
  const std::string& Name() const { return name_; }
  const std::string& Path() const { return path_; }
  std::int64_t Size() const { return directoryAt_ + static_cast<std::int64_t>(directory_.size()); }
  // Reads `count` bytes at `at` of the view, taking the samples from
  // `file`, the font opened; false past the end or when the file fails.
  bool Read(std::FILE* file, std::int64_t at, char* buffer, std::int64_t count) const;
  // How many presets and zones (preset's and instrument's) the view keeps.
  int Presets() const { return presets_; }
  int Zones() const { return zones_; }

  // FluidSynth's file callbacks, which reach views by Name() while a font
  // made from one is loaded: a view is published for each load and
  // withdrawn once that font is unloaded.
  static void Publish(const std::shared_ptr<const SoundFontView>& view);
  static void Withdraw(const std::string& name);
  static void* Open(const char* name);
  static int ReadCallback(void* buffer, long long count, void* handle);
  static int Seek(void* handle, long long offset, int origin);
  static long long Tell(void* handle);
  static int Close(void* handle);

 private:
  std::string path_;
  std::string name_;
  std::int64_t directoryAt_ = 0;    // where the preset directory starts, in the file and in the view
  std::array<char, 4> riffSize_{};  // the view's RIFF size, over bytes 4-7 of the file
  std::string directory_;           // the view's preset directory, its LIST header included
  int presets_ = 0;
  int zones_ = 0;
};

}  // namespace platform
