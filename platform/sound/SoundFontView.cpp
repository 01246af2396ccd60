#include "platform/sound/SoundFontView.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include "platform/sound/MidiFile.h"

namespace platform {

namespace {

constexpr int kDrumChannel = 9;
constexpr int kDrumBank = 128;

// Where an event stands in the piece: its time, its track, and its place
// in that track.
struct Place {
  std::uint64_t Tick;
  int Track;
  int Index;
};

struct Change {
  Place At;
  int Program;
};

struct Note {
  Place At;
  int Key;
  int Velocity;
  std::int64_t OwnChange;  // the time of the last change of its channel earlier in its track, -1 if none
};

// How many changes the notes of a piece may look at in all before the piece
// counts as not followed: a file of millions of notes and changes at one
// time would otherwise hold the open for minutes.
constexpr std::uint64_t kLooksFollowed = 4'000'000;

}  // namespace

bool Strikes::Any() const {
  return std::any_of(Velocities.begin(), Velocities.end(), [](const std::bitset<128>& v) { return v.any(); });
}

Strikes& Strikes::operator|=(const Strikes& other) {
  for (std::size_t k = 0; k < Velocities.size(); ++k) Velocities[k] |= other.Velocities[k];
  return *this;
}

Strikes Strikes::Within(int keyLow, int keyHigh, int velocityLow, int velocityHigh) const {
  std::bitset<128> velocities;
  for (int v = velocityLow; v <= velocityHigh; ++v) velocities.set(static_cast<std::size_t>(v));
  Strikes within;
  for (int k = keyLow; k <= keyHigh; ++k)
    within.Velocities[static_cast<std::size_t>(k)] = Velocities[static_cast<std::size_t>(k)] & velocities;
  return within;
}

PieceSounds SoundsOfPiece(std::string_view midi) {
  PieceSounds sounds;
  MidiFile file(midi);
  if (!file.Error().empty() || (file.Division() & 0x8000) != 0 || file.Division() == 0) {
    sounds.Followed = false;
    return sounds;
  }
  std::array<std::vector<Change>, 16> changes;
  std::array<std::vector<Note>, 16> notes;
  MidiEvent event;
  for (int track = 0; file.NextTrack(); ++track) {
    std::array<std::int64_t, 16> own;
    own.fill(-1);
    for (int index = 0; file.NextEvent(event); ++index) {
      if (event.IsSysEx()) sounds.Followed = false;
      if (!event.IsChannel()) continue;
      const int channel = event.Channel();
      const Place at{event.Tick, track, index};
      if (event.Kind() == 0xB0 && (event.Data1 == 0 || event.Data1 == 32)) sounds.Followed = false;
      if (event.Kind() == 0xC0) {
        changes[channel].push_back({at, event.Data1});
        own[channel] = static_cast<std::int64_t>(event.Tick);
      }
      if (event.Kind() == 0x90 && event.Data2 > 0)
        notes[channel].push_back({at, event.Data1 & 0x7F, event.Data2 & 0x7F, own[channel]});
    }
  }
  if (!file.Error().empty()) sounds.Followed = false;
  if (!sounds.Followed) return sounds;
  // The player sends each track's events of one step of 64 frames (1.5 ms)
  // in turn, so events of two tracks less than a step apart may reach the
  // synthesiser in either order. An eighth of a quarter note is far wider
  // than a step at any tempo a piece of music has.
  const auto near = static_cast<std::int64_t>(std::max(1, file.Division() / 8));
  const auto surelyBefore = [near](const Place& a, const Place& b) {
    return a.Track == b.Track ? a.Index < b.Index
                              : static_cast<std::int64_t>(a.Tick) + near < static_cast<std::int64_t>(b.Tick);
  };
  std::uint64_t looks = 0;
  for (int channel = 0; channel < 16; ++channel) {
    auto& list = changes[channel];
    std::stable_sort(list.begin(), list.end(), [](const Change& a, const Change& b) { return a.At.Tick < b.At.Tick; });
    const auto from = [&list](std::int64_t tick) {
      return std::lower_bound(list.begin(), list.end(), tick,
                              [](const Change& c, std::int64_t t) { return static_cast<std::int64_t>(c.At.Tick) < t; });
    };
    const bool drum = channel == kDrumChannel;
    for (const Note& note : notes[channel]) {
      const auto tick = static_cast<std::int64_t>(note.At.Tick);
      // The latest change that surely came before the note: any change
      // more than `near` before that one is overridden by it.
      std::int64_t latest = note.OwnChange;
      if (const auto it = from(tick - near); it != list.begin())
        latest = std::max(latest, static_cast<std::int64_t>(std::prev(it)->At.Tick));
      // The programs that may be in force: each change from there on that
      // did not surely come after the note, and the reset's (0) while no
      // change surely came before it.
      for (auto it = from((latest >= 0 ? latest : tick) - near);
           it != list.end() && static_cast<std::int64_t>(it->At.Tick) <= tick + near; ++it) {
        if (++looks > kLooksFollowed) {
          sounds.Followed = false;
          sounds.Struck.clear();
          return sounds;
        }
        if (!surelyBefore(note.At, it->At)) sounds.Struck[{drum, it->Program}].Add(note.Key, note.Velocity);
      }
      if (latest < 0) sounds.Struck[{drum, 0}].Add(note.Key, note.Velocity);
    }
  }
  return sounds;
}

namespace {

std::uint16_t U16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

std::uint32_t U32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(U16(b, at)) | static_cast<std::uint32_t>(U16(b, at + 2)) << 16;
}

void Put16(std::string& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8 & 0xFF);
}

void Append16(std::string& b, std::uint32_t v) {
  b.push_back(static_cast<char>(v & 0xFF));
  b.push_back(static_cast<char>(v >> 8 & 0xFF));
}

void Append32(std::string& b, std::uint32_t v) {
  Append16(b, v & 0xFFFF);
  Append16(b, v >> 16);
}

bool ReadAt(std::FILE* file, std::int64_t at, char* buffer, std::size_t count) {
  return fseeko(file, static_cast<off_t>(at), SEEK_SET) == 0 && std::fread(buffer, 1, count, file) == count;
}

// The generators that matter here.
constexpr std::uint16_t kKeyRange = 43;  // and the velocity range after it, 44
constexpr std::uint16_t kInstrument = 41;
constexpr std::uint16_t kSampleId = 53;

// The nine sub-chunks of a preset directory, in their order in the file.
constexpr const char* kParts[9] = {"phdr", "pbag", "pmod", "pgen", "inst", "ibag", "imod", "igen", "shdr"};
constexpr std::size_t kRecord[9] = {38, 4, 10, 4, 22, 4, 10, 4, 46};
enum Part { kPhdr, kPbag, kPmod, kPgen, kInst, kIbag, kImod, kIgen, kShdr };

// One level of the directory: its headers (presets or instruments), bags,
// modulators and generators.
struct Level {
  std::string_view Head, Bag, Mod, Gen;
  std::size_t HeadSize, BagAt;  // a header's size, and where its first bag's index sits in it
  std::uint16_t Link;           // the generator that names what a zone plays
  std::size_t Heads() const { return Head.size() / HeadSize; }  // with the terminal record
  std::size_t FirstBag(std::size_t head) const { return U16(Head, head * HeadSize + BagAt); }
  std::size_t Bags() const { return Bag.size() / 4; }
  std::size_t FirstGen(std::size_t bag) const { return U16(Bag, bag * 4); }
  std::size_t FirstMod(std::size_t bag) const { return U16(Bag, bag * 4 + 2); }
  std::size_t Gens() const { return Gen.size() / 4; }
  std::size_t Mods() const { return Mod.size() / 10; }
  // Whether the bags and generators of `head` lie inside the directory.
  bool Sound(std::size_t head) const {
    if (head + 1 >= Heads()) return false;
    const std::size_t b0 = FirstBag(head), b1 = FirstBag(head + 1);
    if (b0 > b1 || b1 >= Bags()) return false;
    for (std::size_t b = b0; b < b1; ++b)
      if (FirstGen(b) > FirstGen(b + 1) || FirstGen(b + 1) > Gens() || FirstMod(b) > FirstMod(b + 1) ||
          FirstMod(b + 1) > Mods())
        return false;
    return true;
  }
  // The notes a zone answers to: its key range where it opens the zone, its
  // velocity range where it opens it or follows the key range (the only
  // places FluidSynth takes them from), else all.
  Strikes Reached(const Strikes& strikes, std::size_t bag) const {
    int range[2][2] = {{0, 127}, {0, 127}};
    std::size_t g = FirstGen(bag);
    for (int which = 0; which < 2; ++which) {
      if (g < FirstGen(bag + 1) && U16(Gen, g * 4) == kKeyRange + which) {
        const int lo = static_cast<unsigned char>(Gen[g * 4 + 2]), hi = static_cast<unsigned char>(Gen[g * 4 + 3]);
        if (lo <= hi && hi <= 127) range[which][0] = lo, range[which][1] = hi;
        ++g;
      }
    }
    return strikes.Within(range[0][0], range[0][1], range[1][0], range[1][1]);
  }
  // What the zone plays (an instrument, a sample), -1 for a global zone.
  int Target(std::size_t bag) const {
    for (std::size_t g = FirstGen(bag); g < FirstGen(bag + 1); ++g)
      if (U16(Gen, g * 4) == Link) return U16(Gen, g * 4 + 2);
    return -1;
  }
};

// Writes the chosen headers of `level` with the chosen bags, the
// generators naming what a zone plays renumbered by `renumber`.
void Emit(const Level& level, const std::vector<std::size_t>& heads, const std::vector<std::vector<std::size_t>>& bags,
          const std::function<std::uint16_t(std::uint16_t)>& renumber, std::string& head, std::string& bag,
          std::string& mod, std::string& gen) {
  for (std::size_t i = 0; i < heads.size(); ++i) {
    std::string record(level.Head.substr(heads[i] * level.HeadSize, level.HeadSize));
    Put16(record, level.BagAt, static_cast<std::uint32_t>(bag.size() / 4));
    head += record;
    for (std::size_t b : bags[i]) {
      Append16(bag, static_cast<std::uint32_t>(gen.size() / 4));
      Append16(bag, static_cast<std::uint32_t>(mod.size() / 10));
      for (std::size_t g = level.FirstGen(b); g < level.FirstGen(b + 1); ++g) {
        std::string one(level.Gen.substr(g * 4, 4));
        if (U16(one, 0) == level.Link) Put16(one, 2, renumber(U16(one, 2)));
        gen += one;
      }
      mod += level.Mod.substr(level.FirstMod(b) * 10, (level.FirstMod(b + 1) - level.FirstMod(b)) * 10);
    }
  }
  std::string terminal(level.Head.substr(level.Head.size() - level.HeadSize));
  Put16(terminal, level.BagAt, static_cast<std::uint32_t>(bag.size() / 4));
  head += terminal;
  Append16(bag, static_cast<std::uint32_t>(gen.size() / 4));
  Append16(bag, static_cast<std::uint32_t>(mod.size() / 10));
  gen.append(4, '\0');
  mod.append(10, '\0');
}

}  // namespace

std::shared_ptr<const SoundFontView> SoundFontView::Make(const std::string& path, const PieceSounds& sounds) {
  if (!sounds.Followed) return nullptr;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file || fseeko(file.get(), 0, SEEK_END) != 0) return nullptr;
  const std::int64_t size = ftello(file.get());
  char header[12];
  if (size < 12 || !ReadAt(file.get(), 0, header, 12) || std::memcmp(header, "RIFF", 4) != 0 ||
      std::memcmp(header + 8, "sfbk", 4) != 0)
    return nullptr;
  // The chunks of the file, to the preset directory, which must be the last.
  std::int64_t at = 12, directoryAt = -1, directorySize = 0;
  while (at + 12 <= size) {
    char chunk[12];
    if (!ReadAt(file.get(), at, chunk, 12)) return nullptr;
    const std::int64_t length = U32(std::string_view(chunk, 12), 4);
    if (std::memcmp(chunk, "LIST", 4) == 0 && std::memcmp(chunk + 8, "pdta", 4) == 0) {
      directoryAt = at;
      directorySize = length;
    }
    at += 8 + length + (length & 1);
  }
  if (directoryAt < 0 || directoryAt + 8 + directorySize + (directorySize & 1) != size || directorySize < 4)
    return nullptr;
  std::string directory(static_cast<std::size_t>(directorySize - 4), '\0');
  if (!ReadAt(file.get(), directoryAt + 12, directory.data(), directory.size())) return nullptr;
  std::string_view parts[9];
  std::size_t p = 0;
  for (int i = 0; i < 9; ++i) {
    if (p + 8 > directory.size() || directory.compare(p, 4, kParts[i]) != 0) return nullptr;
    const std::size_t length = U32(directory, p + 4);
    if (length > directory.size() - p - 8 || length % kRecord[i] != 0 || length == 0) return nullptr;
    parts[i] = std::string_view(directory).substr(p + 8, length);
    p += 8 + length;
  }
  const Level presets{parts[kPhdr], parts[kPbag], parts[kPmod], parts[kPgen], 38, 24, kInstrument};
  const Level instruments{parts[kInst], parts[kIbag], parts[kImod], parts[kIgen], 22, 20, kSampleId};

  // The presets the piece selects, as FluidSynth resolves a program change:
  // a drum channel takes the drum kit 0 for a kit the font lacks, another
  // channel the piano for an instrument the font lacks.
  const auto find = [&](int bank, int program) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i + 1 < presets.Heads(); ++i)
      if (U16(presets.Head, i * 38 + 22) == bank && U16(presets.Head, i * 38 + 20) == program) found.push_back(i);
    return found;
  };
  std::map<std::size_t, Strikes> presetNotes;
  for (const auto& [sound, notes] : sounds.Struck) {
    const auto [drum, program] = sound;
    std::vector<std::size_t> found = find(drum ? kDrumBank : 0, program);
    if (found.empty() && drum) found = find(kDrumBank, 0);
    if (found.empty() && !drum && program != 0) found = find(0, 0);
    for (std::size_t i : found) presetNotes[i] |= notes;
  }

  // Preset zones that some struck note falls in, and the notes each
  // instrument is reached with; global zones stay.
  std::map<std::size_t, Strikes> instrumentNotes;
  std::vector<std::size_t> keptPresets;
  std::vector<std::vector<std::size_t>> presetBags;
  for (const auto& [preset, notes] : presetNotes) {
    if (!presets.Sound(preset)) return nullptr;
    keptPresets.push_back(preset);
    presetBags.emplace_back();
    for (std::size_t b = presets.FirstBag(preset); b < presets.FirstBag(preset + 1); ++b) {
      const int instrument = presets.Target(b);
      const Strikes reached = presets.Reached(notes, b);
      if (instrument < 0) {
        presetBags.back().push_back(b);
      } else if (reached.Any()) {
        if (!instruments.Sound(static_cast<std::size_t>(instrument))) return nullptr;
        instrumentNotes[static_cast<std::size_t>(instrument)] |= reached;
        presetBags.back().push_back(b);
      }
    }
  }
  std::vector<std::size_t> keptInstruments;
  std::vector<std::vector<std::size_t>> instrumentBags;
  std::map<std::size_t, std::uint16_t> newInstrument;
  for (const auto& [instrument, notes] : instrumentNotes) {
    std::vector<std::size_t> bags;
    bool sounding = false;
    for (std::size_t b = instruments.FirstBag(instrument); b < instruments.FirstBag(instrument + 1); ++b) {
      if (instruments.Target(b) < 0) {
        bags.push_back(b);
      } else if (instruments.Reached(notes, b).Any()) {
        bags.push_back(b);
        sounding = true;
      }
    }
    if (!sounding) continue;
    newInstrument[instrument] = static_cast<std::uint16_t>(keptInstruments.size());
    keptInstruments.push_back(instrument);
    instrumentBags.push_back(std::move(bags));
  }
  // A preset zone whose instrument has nothing left for its keys would not sound.
  for (std::size_t i = 0; i < keptPresets.size(); ++i) {
    auto& bags = presetBags[i];
    bags.erase(std::remove_if(bags.begin(), bags.end(),
                              [&](std::size_t b) {
                                const int instrument = presets.Target(b);
                                return instrument >= 0 && !newInstrument.count(static_cast<std::size_t>(instrument));
                              }),
               bags.end());
  }

  // The samples the kept zones play, in the file's order; FluidSynth makes
  // a header of its own for each sample of the font.
  const std::string_view samples = parts[kShdr];
  const std::size_t sampleCount = samples.size() / 46;  // with the terminal record
  std::map<std::size_t, std::uint16_t> newSample;
  for (const auto& bags : instrumentBags)
    for (std::size_t b : bags)
      if (const int sample = instruments.Target(b); sample >= 0) {
        if (static_cast<std::size_t>(sample) + 1 >= sampleCount) return nullptr;
        newSample[static_cast<std::size_t>(sample)] = 0;
      }
  std::string out[9];
  for (auto& [old, renumbered] : newSample) {
    renumbered = static_cast<std::uint16_t>(out[kShdr].size() / 46);
    out[kShdr] += samples.substr(old * 46, 46);
  }
  // A stereo sample names its other half; a half left out is named by none.
  for (std::size_t i = 0; i < out[kShdr].size(); i += 46) {
    const auto link = newSample.find(U16(out[kShdr], i + 42));
    Put16(out[kShdr], i + 42, link == newSample.end() ? 0 : link->second);
  }
  out[kShdr] += samples.substr(samples.size() - 46);
  Emit(
      presets, keptPresets, presetBags, [&](std::uint16_t i) { return newInstrument.at(i); }, out[kPhdr], out[kPbag],
      out[kPmod], out[kPgen]);
  Emit(
      instruments, keptInstruments, instrumentBags, [&](std::uint16_t i) { return newSample.at(i); }, out[kInst],
      out[kIbag], out[kImod], out[kIgen]);

  auto view = std::make_shared<SoundFontView>();
  view->path_ = path;
  view->directoryAt_ = directoryAt;
  std::string& d = view->directory_;
  d = "LIST";
  Append32(d, 0);
  d += "pdta";
  for (int i = 0; i < 9; ++i) {
    d += kParts[i];
    Append32(d, static_cast<std::uint32_t>(out[i].size()));
    d += out[i];
  }
  Put16(d, 4, static_cast<std::uint32_t>((d.size() - 8) & 0xFFFF));
  Put16(d, 6, static_cast<std::uint32_t>((d.size() - 8) >> 16));
  const std::uint64_t riff = static_cast<std::uint64_t>(view->Size() - 8);
  for (int i = 0; i < 4; ++i) view->riffSize_[i] = static_cast<char>(riff >> (8 * i) & 0xFF);
  view->presets_ = static_cast<int>(keptPresets.size());
  for (const auto& bags : presetBags) view->zones_ += static_cast<int>(bags.size());
  for (const auto& bags : instrumentBags) view->zones_ += static_cast<int>(bags.size());
  char mark[32];
  std::snprintf(mark, sizeof mark, "#%016zx", std::hash<std::string>{}(d));
  view->name_ = path + mark;
  return view;
}

bool SoundFontView::Read(std::FILE* file, std::int64_t at, char* buffer, std::int64_t count) const {
  if (at < 0 || count < 0 || at > Size() || count > Size() - at) return false;
  if (at < directoryAt_) {
    const std::int64_t n = std::min(count, directoryAt_ - at);
    if (!ReadAt(file, at, buffer, static_cast<std::size_t>(n))) return false;
    for (std::int64_t i = std::max<std::int64_t>(at, 4); i < std::min<std::int64_t>(at + n, 8); ++i)
      buffer[i - at] = riffSize_[static_cast<std::size_t>(i - 4)];
    at += n;
    buffer += n;
    count -= n;
  }
  if (count > 0) std::memcpy(buffer, directory_.data() + (at - directoryAt_), static_cast<std::size_t>(count));
  return true;
}

namespace {

std::mutex registryMutex;
// The views of the fonts loaded, by name, with how many loads hold each.
std::map<std::string, std::pair<std::shared_ptr<const SoundFontView>, int>>& Registry() {
  static std::map<std::string, std::pair<std::shared_ptr<const SoundFontView>, int>> views;
  return views;
}

struct Handle {
  std::shared_ptr<const SoundFontView> View;
  std::FILE* File;
  std::int64_t At = 0;
};

}  // namespace

void SoundFontView::Publish(const std::shared_ptr<const SoundFontView>& view) {
  std::lock_guard<std::mutex> hold(registryMutex);
  auto& entry = Registry()[view->Name()];
  entry.first = view;
  ++entry.second;
}

void SoundFontView::Withdraw(const std::string& name) {
  std::lock_guard<std::mutex> hold(registryMutex);
  const auto it = Registry().find(name);
  if (it != Registry().end() && --it->second.second == 0) Registry().erase(it);
}

void* SoundFontView::Open(const char* name) {
  std::shared_ptr<const SoundFontView> view;
  {
    std::lock_guard<std::mutex> hold(registryMutex);
    const auto it = Registry().find(name);
    if (it == Registry().end()) return nullptr;
    view = it->second.first;
  }
  std::FILE* file = std::fopen(view->Path().c_str(), "rb");
  if (!file) return nullptr;
  return new Handle{std::move(view), file};
}

int SoundFontView::ReadCallback(void* buffer, long long count, void* handle) {
  auto* h = static_cast<Handle*>(handle);
  if (!h->View->Read(h->File, h->At, static_cast<char*>(buffer), count)) return FLUID_FAILED;
  h->At += count;
  return FLUID_OK;
}

int SoundFontView::Seek(void* handle, long long offset, int origin) {
  auto* h = static_cast<Handle*>(handle);
  const std::int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? h->At : h->View->Size();
  if (origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END) return FLUID_FAILED;
  const std::int64_t to = base + offset;
  if (to < 0 || to > h->View->Size()) return FLUID_FAILED;
  h->At = to;
  return FLUID_OK;
}

long long SoundFontView::Tell(void* handle) { return static_cast<Handle*>(handle)->At; }

int SoundFontView::Close(void* handle) {
  auto* h = static_cast<Handle*>(handle);
  std::fclose(h->File);
  delete h;
  return FLUID_OK;
}

}  // namespace platform
