#include "platform/FluidMidiPlayer.h"

#include <fluidsynth.h>
#ifdef KALMOR_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

#include "core/Exceptions.h"

namespace platform {

namespace {

void Quiet(int, const char*, void*) {}

#ifdef KALMOR_HAVE_ALSA
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
#endif

// The game has no log: FluidSynth's messages, and ALSA's when a device is
// missing, would only clutter the terminal. Failures reach the user as
// exceptions instead.
void SilenceLibraryLogs() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level = 0; level < LAST_LOG_LEVEL; ++level) fluid_set_log_function(level, Quiet, nullptr);
#ifdef KALMOR_HAVE_ALSA
    snd_lib_error_set_handler(QuietAlsa);
#endif
  });
}

std::string OpenFailureText(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return "file not found";
    case EACCES:
    case EPERM:
      return "access denied";
    case EISDIR:
      return "it is a folder";
    default:
      return std::strerror(err);
  }
}

// Reads a whole piece, so that a missing or foreign file is reported here
// rather than silently skipped by the player on its audio thread.
std::string ReadPiece(const std::string& name) {
  const std::string what = "Cannot open music file " + name + ": ";
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (!file) throw EMCIDeviceError(what + OpenFailureText(errno));
  std::string bytes;
  char buffer[8192];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  const bool failed = std::ferror(file) != 0;
  const int err = errno;
  std::fclose(file);
  if (failed) throw EMCIDeviceError(what + OpenFailureText(err));
  if (bytes.size() < 14 || bytes.compare(0, 4, "MThd") != 0)
    throw EMCIDeviceError(what + "not a Standard MIDI File");
  return bytes;
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

FluidMidiPlayer::FluidMidiPlayer(FluidPlayerOptions options) : options_(std::move(options)) {
  SilenceLibraryLogs();
  settings_ = new_fluid_settings();
  // Only the instruments a piece selects are read from the 148 MB SoundFont,
  // so opening the first piece costs tens of milliseconds, not a second.
  fluid_settings_setint(settings_, "synth.dynamic-sample-loading", 1);
  fluid_settings_setint(settings_, "synth.lock-memory", 0);
  // FluidSynth's default gain of 0.2 leaves the pieces some 16 dB below full
  // scale; 0.5 still keeps their loudest chords clear of clipping.
  fluid_settings_setnum(settings_, "synth.gain", 0.5);
  for (const auto& [name, value] : options_.Settings) {
    if (fluid_settings_setstr(settings_, name.c_str(), value.c_str()) != FLUID_OK) {
      delete_fluid_settings(settings_);
      throw std::invalid_argument("Unknown FluidSynth setting " + name);
    }
  }
}

FluidMidiPlayer::~FluidMidiPlayer() {
  ClosePiece();
  if (synth_) delete_fluid_synth(synth_);
  delete_fluid_settings(settings_);
}

void FluidMidiPlayer::EnsureSynth() {
  if (synth_) return;
  const std::string& font = options_.SoundFont;
  const std::string what = "Cannot open the MIDI synthesiser: ";
  if (access(font.c_str(), R_OK) != 0)
    throw EMCIDeviceError(what + "SoundFont " + font + " not found (install fluid-soundfont-gm)");
  if (!fluid_is_soundfont(font.c_str())) throw EMCIDeviceError(what + font + " is not a SoundFont");
  synth_ = new_fluid_synth(settings_);
  if (!synth_) throw EMCIDeviceError(what + "FluidSynth could not start");
  if (fluid_synth_sfload(synth_, font.c_str(), 1) == FLUID_FAILED) {
    delete_fluid_synth(synth_);
    synth_ = nullptr;
    throw EMCIDeviceError(what + "cannot load SoundFont " + font);
  }
}

void FluidMidiPlayer::StartPlayer() {
  // Back to the General MIDI defaults, so nothing of the last piece carries over.
  fluid_synth_system_reset(synth_);
  player_ = new_fluid_player(synth_);
  if (!player_ || fluid_player_add_mem(player_, piece_.data(), piece_.size()) != FLUID_OK) {
    ClosePiece();
    throw EMCIDeviceError("Cannot open music file " + FileName + ": out of memory");
  }
}

void FluidMidiPlayer::OpenDriver() {
  if (options_.Drivers.empty()) return;
  // FluidSynth does not fall back by itself: a driver that fails gives nothing.
  for (const std::string& name : options_.Drivers) {
    fluid_settings_setstr(settings_, "audio.driver", name.c_str());
    driver_ = new_fluid_audio_driver(settings_, synth_);
    if (driver_) {
      driverName_ = name;
      return;
    }
  }
  ClosePiece();
  throw EMCIDeviceError("Cannot open the MIDI sequencer: no audio output device (tried " + JoinNames(options_.Drivers) + ")");
}

void FluidMidiPlayer::CloseDriver() {
  if (driver_) delete_fluid_audio_driver(driver_);
  driver_ = nullptr;
  driverName_.clear();
}

void FluidMidiPlayer::ClosePiece() {
  // The player may only go once nothing renders: the driver goes first.
  CloseDriver();
  if (player_) delete_fluid_player(player_);
  player_ = nullptr;
}

void FluidMidiPlayer::Open() {
  ClosePiece();
  piece_.clear();
  EnsureSynth();
  piece_ = ReadPiece(FileName);
  StartPlayer();
  OpenDriver();
}

void FluidMidiPlayer::Play() {
  if (Mode() == TMPModes::mpNotReady) throw EMCIDeviceError("Cannot play music: no music file is open");
  if (fluid_player_get_status(player_) != FLUID_PLAYER_READY) {
    // A player that has started cannot be wound back to its beginning
    // reliably; a fresh one on the same bytes can.
    ClosePiece();
    StartPlayer();
    OpenDriver();
  }
  fluid_player_play(player_);
}

TMPModes FluidMidiPlayer::Mode() const {
  if (!player_ || (!driver_ && !options_.Drivers.empty())) return TMPModes::mpNotReady;
  switch (fluid_player_get_status(player_)) {
    case FLUID_PLAYER_READY:
      return TMPModes::mpOpen;
    case FLUID_PLAYER_DONE:
      return TMPModes::mpStopped;
    default:
      return TMPModes::mpPlaying;
  }
}

std::vector<std::int16_t> FluidMidiPlayer::Render(int frames) {
  if (!options_.Drivers.empty()) throw std::logic_error("Render() is for a player without audio driver");
  EnsureSynth();
  std::vector<std::int16_t> samples(static_cast<std::size_t>(frames) * 2);
  fluid_synth_write_s16(synth_, frames, samples.data(), 0, 2, samples.data(), 1, 2);
  return samples;
}

double FluidMidiPlayer::SampleRate() const {
  double rate = 44100.0;
  fluid_settings_getnum(settings_, "synth.sample-rate", &rate);
  return rate;
}

}  // namespace platform
