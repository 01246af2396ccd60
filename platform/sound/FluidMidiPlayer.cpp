#include "platform/sound/FluidMidiPlayer.h"

#include <fluidsynth.h>
#ifdef KALMOR_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "core/Errors.h"
#include "platform/sound/MidiFile.h"
#include "platform/sound/PulseOutput.h"
#include "platform/sound/SoundFontView.h"

namespace platform {

namespace {

// FluidSynth's drivers render in periods of this many frames. Its default
// of 64 wakes the audio thread hundreds of times a second; 2048 frames
// (46 ms at 44.1 kHz) play without a gap at a few percent of one core, and
// the music has no use for a shorter latency.
constexpr int kPeriodFrames = 2048;
// ALSA and OSS buffer this many periods: 186 ms, less than kQuietSeconds, so
// a piece whose end has been rendered has also been heard.
constexpr int kPeriods = 4;
// Below this level (-60 dB of full scale) the end of a piece is not heard.
constexpr float kAudible = 0.001f;
// How long a piece that has reached its last event must have been inaudible
// before it counts as ended. FluidSynth's player itself reports the end two
// seconds after its last voice has died away, which is many seconds after
// the last note was heard.
constexpr double kQuietSeconds = 0.5;
// An output that opens under a piece that was already sounding (a sound
// server back after a crash) would start with a step; the sound is raised
// from silence over this many frames (30 ms) instead.
constexpr int kFadeFrames = 1323;
// A PulseAudio server mixes a new stream into sound it has rendered already
// and rewound; what left for a recording of the sink before that rewind
// misses the stream's first milliseconds. The music is written after 50 ms
// of silence, so that what is missed is silence, not the fade.
constexpr int kLeadFrames = 2205;
// FluidSynth's default is 256 voices.
constexpr int kPolyphony = 128;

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

// How the game's sound shows in the desktop's volume mixer when it reaches
// the sound server through ALSA's PulseAudio plugin rather than the
// player's own stream: libpulse takes a client's properties from the
// environment. What the user has set is kept. A JACK server is used only
// when it runs already: starting one would take the sound card away from
// the desktop's sound server.
void IntroduceToSoundServers() {
  static std::once_flag once;
  std::call_once(once, [] {
    setenv("PULSE_PROP_OVERRIDE_application.name", "Kalmor", 0);
    setenv("PULSE_PROP_application.icon_name", "io.github.kalmor.Kalmor", 0);
    setenv("JACK_NO_START_SERVER", "1", 0);
  });
}

std::string OpenFailureText(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return "файл не найден";
    case EACCES:
    case EPERM:
      return "нет доступа";
    case EISDIR:
      return "это папка";
    case EFBIG:
      return "файл слишком велик";
    default:
      return std::strerror(err);
  }
}

std::string CannotOpenPiece(const std::string& name) { return "Не удаётся открыть музыкальный файл " + name + ": "; }

// Reads a whole piece through the owner's reader, so that a missing or
// foreign file is reported here rather than silently skipped by the player
// on its audio thread.
std::string ReadPiece(const IMediaPlayer& player) {
  const std::string what = CannotOpenPiece(player.FileName);
  if (!player.ReadFile) throw std::logic_error("IMediaPlayer::ReadFile is not set");
  std::string bytes;
  try {
    bytes = player.ReadFile(player.FileName);
  } catch (const core::EInOutError& e) {
    throw core::EMCIDeviceError(what + OpenFailureText(e.ErrorCode));
  }
  // Only the header is judged here: what FluidSynth makes of the tracks is
  // its own affair.
  if (!MidiFile(bytes).Error().empty()) throw core::EMCIDeviceError(what + "это не MIDI-файл");
  return bytes;
}

// Text that the sound server takes as a name: UTF-8 without control characters.
bool ValidUtf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t more;
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7F) return false;
      more = 0;
    } else if ((c & 0xE0) == 0xC0 && c >= 0xC2) {
      more = 1;
    } else if ((c & 0xF0) == 0xE0) {
      more = 2;
    } else if ((c & 0xF8) == 0xF0 && c <= 0xF4) {
      more = 3;
    } else {
      return false;
    }
    if (text.size() - i <= more) return false;
    for (std::size_t k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += more + 1;
  }
  return true;
}

// The sequence or track name of the file's first track, if it has one
// before the file's first fault.
std::string TrackName(const std::string& bytes) {
  MidiFile file(bytes);
  MidiEvent event;
  if (file.NextTrack())
    while (file.NextEvent(event))
      if (event.IsMeta(midimeta::kTrackName)) return std::string(event.Data);
  return {};
}

// What the mixer names a piece by: its title, or the file's name.
std::string PieceTitle(const std::string& bytes, const std::string& fileName) {
  std::string title = TrackName(bytes);
  while (!title.empty() && (title.back() == ' ' || title.back() == '\0')) title.pop_back();
  if (!title.empty() && ValidUtf8(title)) return title;
  const std::size_t slash = fileName.rfind('/');
  return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

FluidMidiPlayer::FluidMidiPlayer(FluidPlayerOptions options)
    : options_(std::move(options)), raiser_(options_.Priority) {
  SilenceLibraryLogs();
  IntroduceToSoundServers();
  settings_ = new_fluid_settings();
  // Only the instruments a piece selects are read from the 148 MB SoundFont,
  // so opening the first piece costs tens of milliseconds, not a second.
  fluid_settings_setint(settings_, "synth.dynamic-sample-loading", 1);
  fluid_settings_setint(settings_, "synth.lock-memory", 0);
  // Each voice costs some 10 kB; the pieces sound at most 96 voices at
  // once, their releases included.
  fluid_settings_setint(settings_, "synth.polyphony", kPolyphony);
  // FluidSynth's default gain of 0.2 leaves the pieces some 16 dB below full
  // scale; 0.5 still keeps their loudest chords clear of clipping.
  fluid_settings_setnum(settings_, "synth.gain", 0.5);
  fluid_settings_setint(settings_, "audio.period-size", kPeriodFrames);
  fluid_settings_setint(settings_, "audio.periods", kPeriods);
  for (const auto& [name, value] : options_.Settings) {
    if (fluid_settings_setstr(settings_, name.c_str(), value.c_str()) != FLUID_OK) {
      delete_fluid_settings(settings_);
      throw std::invalid_argument("Unknown FluidSynth setting " + name);
    }
  }
}

FluidMidiPlayer::~FluidMidiPlayer() {
  ClosePiece();
  pulse_.reset();
  if (synth_) delete_fluid_synth(synth_);
  if (fontIsView_) SoundFontView::Withdraw(fontName_);
  delete_fluid_settings(settings_);
}

void FluidMidiPlayer::EnsureSynth() {
  if (synth_) return;
  const std::string& font = options_.SoundFont;
  const std::string what = "Не удаётся запустить синтезатор MIDI: ";
  if (access(font.c_str(), R_OK) != 0)
    throw core::EMCIDeviceError(what + "нет банка звуков " + font + " (установите пакет fluid-soundfont-gm)");
  if (!fluid_is_soundfont(font.c_str())) throw core::EMCIDeviceError(what + font + " не банк звуков SoundFont");
  synth_ = new_fluid_synth(settings_);
  if (!synth_) throw core::EMCIDeviceError(what + "FluidSynth не запускается");
  // Tried before FluidSynth's own loaders: it reads a piece's view of the
  // font; the font's own path goes on to the others.
  if (fluid_sfloader_t* loader = new_fluid_defsfloader(settings_)) {
    fluid_sfloader_set_callbacks(loader, SoundFontView::Open, SoundFontView::ReadCallback, SoundFontView::Seek,
                                 SoundFontView::Tell, SoundFontView::Close);
    fluid_synth_add_sfloader(synth_, loader);
  }
}

void FluidMidiPlayer::LoadSounds() {
  // Only what the piece plays: the presets it selects, with their zones
  // under the keys it strikes; the whole font for a piece not followed.
  std::shared_ptr<const SoundFontView> view = SoundFontView::Make(options_.SoundFont, SoundsOfPiece(piece_));
  if (view && fontId_ != FLUID_FAILED && fontIsView_ && view->Name() == fontName_) return;
  if (!view && fontId_ != FLUID_FAILED && !fontIsView_) return;
  if (pulse_) pulse_->Lock();
  int id = FLUID_FAILED;
  if (view) {
    SoundFontView::Publish(view);
    id = fluid_synth_sfload(synth_, view->Name().c_str(), 0);
    if (id == FLUID_FAILED) SoundFontView::Withdraw(view->Name());
  }
  const bool isView = id != FLUID_FAILED;
  if (!isView) id = fluid_synth_sfload(synth_, options_.SoundFont.c_str(), 0);
  if (id != FLUID_FAILED && fontId_ != FLUID_FAILED) {
    // The last piece's font goes once its voices have died away.
    fluid_synth_sfunload(synth_, fontId_, 0);
    if (fontIsView_) SoundFontView::Withdraw(fontName_);
  }
  if (pulse_) pulse_->Unlock();
  if (id == FLUID_FAILED) {
    if (fontId_ != FLUID_FAILED) return;  // the last piece's sounds stay
    throw core::EMCIDeviceError("Не удаётся запустить синтезатор MIDI: не удаётся загрузить банк звуков " +
                                options_.SoundFont);
  }
  fontId_ = id;
  fontIsView_ = isView;
  fontName_ = isView ? view->Name() : options_.SoundFont;
}

void FluidMidiPlayer::FadeIn(float* left, float* right, int frames, int step) {
  int left_to_fade = fadeFrames_.load(std::memory_order_relaxed);
  if (left_to_fade <= 0) return;
  const int n = std::min(frames, left_to_fade);
  for (int i = 0; i < n; ++i) {
    const float gain = static_cast<float>(kFadeFrames - left_to_fade + i) / kFadeFrames;
    left[i * step] *= gain;
    right[i * step] *= gain;
  }
  fadeFrames_.store(left_to_fade - n, std::memory_order_relaxed);
}

int FluidMidiPlayer::RenderBlock(void* data, int len, int nfx, float* fx[], int nout, float* out[]) {
  auto* self = static_cast<FluidMidiPlayer*>(data);
  self->NoteRenderThread();
  int result;
  if (nfx == 0) {
    // The drivers hand no buffers of their own for reverb and chorus: they
    // go into the dry output, as FluidSynth's own rendering does.
    float* mix[4] = {out[0], out[1], out[0], out[1]};
    result = fluid_synth_process(self->synth_, len, 4, mix, nout, out);
  } else {
    result = fluid_synth_process(self->synth_, len, nfx, fx, nout, out);
  }
  if (nout >= 2) self->FadeIn(out[0], out[1], len, 1);
  float peak = 0;
  for (int channel = 0; channel < nout; ++channel)
    for (int i = 0; i < len; ++i) peak = std::max(peak, std::fabs(out[channel][i]));
  self->NoteLevel(peak, len);
  return result;
}

void FluidMidiPlayer::RenderInterleaved(void* data, float* samples, int frames) {
  auto* self = static_cast<FluidMidiPlayer*>(data);
  self->NoteRenderThread();
  if (const int lead = self->leadFrames_.load(std::memory_order_relaxed); lead > 0) {
    const int n = std::min(frames, lead);
    std::fill(samples, samples + 2 * n, 0.0f);
    self->leadFrames_.store(lead - n, std::memory_order_relaxed);
    samples += 2 * n;
    frames -= n;
    if (frames == 0) return;
  }
  // Reverb and chorus are mixed into the dry sound.
  fluid_synth_write_float(self->synth_, frames, samples, 0, 2, samples, 1, 2);
  self->FadeIn(samples, samples + 1, frames, 2);
  float peak = 0;
  for (int i = 0; i < 2 * frames; ++i) peak = std::max(peak, std::fabs(samples[i]));
  self->NoteLevel(peak, frames);
}

int FluidMidiPlayer::TickReached(void* data, int tick) {
  auto* self = static_cast<FluidMidiPlayer*>(data);
  // The player reads the piece on this thread when it starts, so its length
  // is only known from here on.
  self->endTick_.store(fluid_player_get_total_ticks(self->player_), std::memory_order_relaxed);
  self->tick_.store(tick, std::memory_order_relaxed);
  return FLUID_OK;
}

void FluidMidiPlayer::NoteRenderThread() {
  if (played_.load(std::memory_order_relaxed) && !heard_.load(std::memory_order_relaxed))
    heard_.store(true, std::memory_order_relaxed);
  if (renderThread_.load(std::memory_order_relaxed) != 0) return;
  const auto tid = static_cast<int>(gettid());
  renderThread_.store(tid, std::memory_order_relaxed);
  raiser_.Ask(tid);
}

void FluidMidiPlayer::NoteLevel(float peak, int frames) {
  if (peak >= kAudible)
    quietFrames_.store(0, std::memory_order_relaxed);
  else
    quietFrames_.fetch_add(frames, std::memory_order_relaxed);
}

bool FluidMidiPlayer::RenderingEnded() const {
  // A driver's thread ends when its device or sound server goes away; the
  // synthesiser, and with it the piece, then stands still.
  const int thread = renderThread_.load(std::memory_order_relaxed);
  return driver_ && thread != 0 && syscall(SYS_tgkill, getpid(), thread, 0) != 0 && errno == ESRCH;
}

bool FluidMidiPlayer::SoundHasDiedAway() const {
  const int end = endTick_.load(std::memory_order_relaxed);
  return end > 0 && tick_.load(std::memory_order_relaxed) >= end &&
         static_cast<double>(quietFrames_.load(std::memory_order_relaxed)) >= kQuietSeconds * SampleRate();
}

void FluidMidiPlayer::StartPlayer() {
  if (pulse_) pulse_->Lock();
  // Back to the General MIDI defaults, so nothing of the last piece carries over.
  fluid_synth_system_reset(synth_);
  tick_ = 0;
  endTick_ = 0;
  quietFrames_ = 0;
  player_ = new_fluid_player(synth_);
  const bool ok = player_ && fluid_player_add_mem(player_, piece_.data(), piece_.size()) == FLUID_OK;
  if (ok) fluid_player_set_tick_callback(player_, TickReached, this);
  if (pulse_) pulse_->Unlock();
  if (!ok) {
    ClosePiece();
    throw core::EMCIDeviceError(CannotOpenPiece(FileName) + "не хватает памяти");
  }
}

void FluidMidiPlayer::DropPlayer() {
  if (!player_) return;
  // A driver of FluidSynth's cannot be held: it goes first.
  CloseDriver();
  if (pulse_) pulse_->Lock();
  delete_fluid_player(player_);
  player_ = nullptr;
  played_ = false;
  // The notes of a piece cut short must not ring on into the next.
  fluid_synth_system_reset(synth_);
  if (pulse_) pulse_->Unlock();
}

bool FluidMidiPlayer::OutputOpen() const { return driver_ || (pulse_ && pulse_->IsOpen()); }

bool FluidMidiPlayer::OutputLost() const { return (pulse_ && pulse_->IsOpen() && pulse_->Lost()) || RenderingEnded(); }

bool FluidMidiPlayer::Connecting() const { return pulse_ && pulse_->Connecting(); }

bool FluidMidiPlayer::OpenOutput(bool afterPulse) {
  // FluidSynth does not fall back by itself: a driver that fails gives nothing.
  bool skip = afterPulse;
  for (const std::string& name : options_.Drivers) {
    renderThread_ = 0;
    fadeFrames_ = kFadeFrames;
    if (name == "pulseaudio") {
      skip = false;
      if (afterPulse) continue;
      leadFrames_ = kLeadFrames;
      if (!pulse_) pulse_ = std::make_unique<PulseOutput>(RenderInterleaved, this, static_cast<int>(SampleRate()),
                                                           options_.SoundServer, options_.ConnectTimeoutMs);
      // Refused at once where no server listens; otherwise the stream is
      // on its way, and the drivers after it wait for its outcome.
      if (pulse_->Open(title_)) {
        driverName_ = name;
        return true;
      }
      continue;
    }
    if (skip) continue;
    fluid_settings_setstr(settings_, "audio.driver", name.c_str());
    // The "file" driver cannot render through a callback; it writes a file
    // and never loses its device anyway.
    driver_ = name == "file" ? new_fluid_audio_driver(settings_, synth_)
                             : new_fluid_audio_driver2(settings_, RenderBlock, this);
    if (driver_) {
      driverName_ = name;
      return true;
    }
  }
  return false;
}

void FluidMidiPlayer::CloseOutput() {
  CloseDriver();
  if (pulse_) pulse_->Close();
  driverName_.clear();
}

void FluidMidiPlayer::CloseDriver() {
  if (driver_) delete_fluid_audio_driver(driver_);
  driver_ = nullptr;
  if (!pulse_ || !(pulse_->IsOpen() || pulse_->Connecting())) driverName_.clear();
}

void FluidMidiPlayer::ClosePiece() {
  // The player may only go once nothing renders.
  CloseOutput();
  if (player_) delete_fluid_player(player_);
  player_ = nullptr;
}

void FluidMidiPlayer::EnsureOutput() {
  if (!NeedsOutput() || (OutputOpen() && !OutputLost()) || Connecting()) return;
  const PulseOutput::State last = pulse_ ? pulse_->GetState() : PulseOutput::State::Closed;
  const std::string server = pulse_ ? pulse_->Server() : std::string();
  CloseOutput();
  if (last == PulseOutput::State::Unanswered) {
    // A server that takes the connection and then hangs is reached again by
    // ALSA's default device on a desktop (its pulse plugin), which would
    // wait for it without any limit, on the thread that asked: the server
    // is asked again instead, and the failure said while it hangs.
    OpenOutput();
    if (heard_) return;
    throw core::EMCIDeviceError("Не удаётся открыть MIDI-секвенсор: сервер звука " +
                                (server.empty() ? std::string("сеанса") : server) + " не отвечает");
  }
  // A server that took the connection and dropped it: the other outputs
  // are tried this time, the server again the next.
  if (OpenOutput(last == PulseOutput::State::Failed) || heard_) return;
  ClosePiece();
  throw core::EMCIDeviceError("Не удаётся открыть MIDI-секвенсор: нет устройства вывода звука (испробованы " +
                        JoinNames(options_.Drivers) + ")");
}

void FluidMidiPlayer::Open() {
  DropPlayer();
  piece_.clear();
  title_.clear();
  EnsureSynth();
  piece_ = ReadPiece(*this);
  title_ = PieceTitle(piece_, FileName);
  LoadSounds();
  StartPlayer();
  if (pulse_ && !pulse_->Lost()) pulse_->SetMediaName(title_);
  EnsureOutput();
}

void FluidMidiPlayer::Play() {
  if (!player_) throw core::EMCIDeviceError("Не удаётся воспроизвести музыку: музыкальный файл не открыт");
  if (fluid_player_get_status(player_) != FLUID_PLAYER_READY) {
    // A player that has started cannot be wound back to its beginning
    // reliably; a fresh one on the same bytes can.
    DropPlayer();
    StartPlayer();
  }
  // Once the music has been heard, an output that is away is tried again by
  // Resume(), not here: a timer step tries once at most.
  if (!heard_) EnsureOutput();
  if (pulse_) pulse_->Lock();
  fluid_player_play(player_);
  played_ = true;
  if (pulse_) pulse_->Unlock();
  if (OutputOpen()) heard_ = true;
}

void FluidMidiPlayer::Resume() {
  if (Mode() != TMPModes::mpPaused || Connecting()) return;
  CloseOutput();
  // With no output yet the piece waits for the next try.
  OpenOutput();
}

TMPModes FluidMidiPlayer::Mode() const {
  if (!player_) return TMPModes::mpNotReady;
  const int status = fluid_player_get_status(player_);
  if (NeedsOutput() && (!OutputOpen() || OutputLost())) {
    if (!heard_) return TMPModes::mpNotReady;
    return status == FLUID_PLAYER_DONE || SoundHasDiedAway() ? TMPModes::mpStopped : TMPModes::mpPaused;
  }
  switch (status) {
    case FLUID_PLAYER_READY:
      return TMPModes::mpOpen;
    case FLUID_PLAYER_DONE:
      return TMPModes::mpStopped;
    default:
      return SoundHasDiedAway() ? TMPModes::mpStopped : TMPModes::mpPlaying;
  }
}

std::vector<std::int16_t> FluidMidiPlayer::Render(int frames) {
  if (NeedsOutput()) throw std::logic_error("Render() is for a player without audio driver");
  EnsureSynth();
  std::vector<std::int16_t> samples(static_cast<std::size_t>(frames) * 2);
  fluid_synth_write_s16(synth_, frames, samples.data(), 0, 2, samples.data(), 1, 2);
  int peak = 0;
  for (std::int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  NoteLevel(static_cast<float>(peak) / 32768.0f, frames);
  return samples;
}

double FluidMidiPlayer::SampleRate() const {
  double rate = 44100.0;
  fluid_settings_getnum(settings_, "synth.sample-rate", &rate);
  return rate;
}

}  // namespace platform
