#pragma once
// The MIDI sequencer of this system: FluidSynth's MIDI file player on a
// General MIDI SoundFont, heard through the first sound output that opens:
// our own PulseAudio stream, or one of FluidSynth's audio drivers.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/sound/MediaPlayer.h"
#include "platform/sound/ThreadPriority.h"

struct _fluid_hashtable_t;
struct _fluid_synth_t;
struct _fluid_player_t;
struct _fluid_audio_driver_t;

namespace platform {

class PulseOutput;

struct FluidPlayerOptions {
  // The General MIDI SoundFont the pieces are played with.
  std::string SoundFont = "/usr/share/sounds/sf2/default-GM.sf2";
  // Sound outputs tried in this order until one opens: "pulseaudio" is the
  // player's own stream on a PulseAudio server (PipeWire's included), the
  // others FluidSynth's audio drivers. Empty: no audio output at all; the
  // caller renders the sound with Render().
  std::vector<std::string> Drivers = {"pulseaudio", "alsa", "jack", "oss"};
  // Further string settings handed to FluidSynth before the driver opens,
  // e.g. {"audio.file.name", "take.wav"} for the "file" driver.
  std::vector<std::pair<std::string, std::string>> Settings;
  // The PulseAudio server the player's own stream reaches, as libpulse
  // spells it ("unix:/run/user/1000/pulse/native"); empty: the one the
  // desktop's session names.
  std::string SoundServer;
  // How long a server may take to accept the connection and the stream
  // before the open gives up on it. The open does not wait for it: the
  // calls that follow see the outcome.
  int ConnectTimeoutMs = 3000;
  // How the thread that renders the sound asks for its priority.
  ThreadPriorityOptions Priority;
};

// Used from one thread, the GUI's; the sound is rendered on the output's
// thread. A piece's player is only ever replaced or freed while nothing
// renders: under the PulseAudio stream's lock (the stream stays open from
// piece to piece and takes each piece's title), or after one of
// FluidSynth's drivers has been closed (a driver is opened anew for each
// piece). What the audio thread tells the GUI's (how far the piece is,
// whether it still sounds, which thread renders) goes through atomics.
//
// Once a piece has been heard, a sound output that goes away is not a
// failure: the piece stands where it stopped (mpPaused) and Resume() picks
// it up again, with a short fade-in, once an output opens.
//
// No call waits for a sound server: the player's own PulseAudio stream is
// only asked for, and connects on libpulse's thread; until it plays, Mode()
// reports the piece not ready (paused, once the music has been heard), and
// a later call reads how the open went. A server that takes the connection
// and then hangs is a failure only after FluidPlayerOptions::ConnectTimeoutMs.
class FluidMidiPlayer : public IMediaPlayer {
 public:
  explicit FluidMidiPlayer(FluidPlayerOptions options = {});
  ~FluidMidiPlayer() override;
  FluidMidiPlayer(const FluidMidiPlayer&) = delete;
  FluidMidiPlayer& operator=(const FluidMidiPlayer&) = delete;

  void Open() override;
  void Play() override;
  void Resume() override;
  TMPModes Mode() const override;

  // Without an audio driver only: synthesises the next `frames` stereo
  // frames (interleaved left/right) and advances the piece by that much time.
  std::vector<std::int16_t> Render(int frames);
  // How far the open piece has played, in MIDI ticks.
  int Tick() const { return tick_.load(std::memory_order_relaxed); }
  // The sample rate of the synthesiser, in frames per second.
  double SampleRate() const;
  // The sound output that is playing or being opened, empty when none is.
  const std::string& DriverName() const { return driverName_; }
  // An output has been asked for and its server has not answered yet.
  bool Connecting() const;
  // The kernel's id of the thread that renders the sound, 0 before it has.
  int RenderThread() const { return renderThread_.load(std::memory_order_relaxed); }
  // The thread that rendered last whose priority has been asked for, and what it got.
  int RaisedThread() const { return raiser_.Raised(); }
  ThreadPriority RenderPriority() const { return raiser_.Got(); }
  // What the desktop's mixer shows for the open piece: the title its first
  // track carries, else the file's name.
  const std::string& Title() const { return title_; }

 private:
  // The audio driver's callback: renders one block and notes how loud it was.
  static int RenderBlock(void* self, int len, int nfx, float* fx[], int nout, float* out[]);
  // The PulseAudio stream's: the same, interleaved.
  static void RenderInterleaved(void* self, float* samples, int frames);
  // Raises the first frames after an output opened from silence.
  void FadeIn(float* left, float* right, int frames, int step);
  // The MIDI player's callback whenever its position moves on.
  static int TickReached(void* self, int tick);
  void NoteLevel(float peak, int frames);
  // Notes the thread that renders, and has its priority raised when it is new.
  void NoteRenderThread();
  bool RenderingEnded() const;
  bool SoundHasDiedAway() const;

  void EnsureSynth();
  // Loads the SoundFont's part that the open piece plays, in place of the last piece's.
  void LoadSounds();
  void StartPlayer();
  // Frees the piece's player while nothing renders; the output stays.
  void DropPlayer();
  bool NeedsOutput() const { return !options_.Drivers.empty(); }
  bool OutputOpen() const;
  bool OutputLost() const;
  // Tries the outputs in turn, from the first or from the one after the
  // player's own stream; true when one opened or the stream is on its way.
  bool OpenOutput(bool afterPulse = false);
  void CloseOutput();
  void CloseDriver();
  void ClosePiece();
  // Opens an output where none plays; with none to be had, a failure before
  // the music has ever been heard, a held piece after.
  void EnsureOutput();

  FluidPlayerOptions options_;
  _fluid_hashtable_t* settings_ = nullptr;
  _fluid_synth_t* synth_ = nullptr;
  _fluid_player_t* player_ = nullptr;
  _fluid_audio_driver_t* driver_ = nullptr;
  int fontId_ = -1;           // the font loaded, FLUID_FAILED before the first piece
  bool fontIsView_ = false;   // it is a piece's view of the SoundFont, not the whole file
  std::string fontName_;      // what it was loaded by
  std::unique_ptr<PulseOutput> pulse_;
  std::string driverName_;
  std::string piece_;  // the bytes of the open piece, so Play() can restart it
  std::string title_;
  ThreadPriorityRaiser raiser_;

  std::atomic<int> tick_{0};                // the player's position in the piece
  std::atomic<int> endTick_{0};             // the piece's last event, once it has loaded
  std::atomic<std::int64_t> quietFrames_{0};  // frames rendered since the last audible one
  std::atomic<int> renderThread_{0};        // kernel id of the thread that renders, once it has
  std::atomic<int> fadeFrames_{0};          // frames of the fade-in still to come
  std::atomic<int> leadFrames_{0};          // frames of silence to write before it
  std::atomic<bool> played_{false};         // the open piece has been told to play
  std::atomic<bool> heard_{false};          // an output has played a piece since the player was made
};

}  // namespace platform
