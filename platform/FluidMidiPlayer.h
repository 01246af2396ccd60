#pragma once
// The MIDI sequencer of this system: FluidSynth's MIDI file player on a
// General MIDI SoundFont, heard through the first audio driver that opens.
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/MediaPlayer.h"

struct _fluid_hashtable_t;
struct _fluid_synth_t;
struct _fluid_player_t;
struct _fluid_audio_driver_t;

namespace platform {

struct FluidPlayerOptions {
  // The General MIDI SoundFont the pieces are played with.
  std::string SoundFont = "/usr/share/sounds/sf2/default-GM.sf2";
  // Audio drivers tried in this order until one opens. Empty: no audio
  // output at all; the caller renders the sound with Render().
  std::vector<std::string> Drivers = {"pulseaudio", "alsa", "jack", "oss"};
  // Further string settings handed to FluidSynth before the driver opens,
  // e.g. {"audio.file.name", "take.wav"} for the "file" driver.
  std::vector<std::pair<std::string, std::string>> Settings;
};

// Used from one thread, the GUI's. FluidSynth plays on its own audio thread;
// a piece's player is only ever replaced or freed after the audio driver has
// been closed, and the driver is opened anew for each piece (a few ms). What
// the audio thread tells the GUI's (how far the piece is, whether it still
// sounds, which thread renders) goes through atomics.
class FluidMidiPlayer : public IMediaPlayer {
 public:
  explicit FluidMidiPlayer(FluidPlayerOptions options = {});
  ~FluidMidiPlayer() override;
  FluidMidiPlayer(const FluidMidiPlayer&) = delete;
  FluidMidiPlayer& operator=(const FluidMidiPlayer&) = delete;

  void Open() override;
  void Play() override;
  TMPModes Mode() const override;

  // Without an audio driver only: synthesises the next `frames` stereo
  // frames (interleaved left/right) and advances the piece by that much time.
  std::vector<std::int16_t> Render(int frames);
  // The sample rate of the synthesiser, in frames per second.
  double SampleRate() const;
  // The audio driver that is playing, empty when none is open.
  const std::string& DriverName() const { return driverName_; }

 private:
  // The audio driver's callback: renders one block and notes how loud it was.
  static int RenderBlock(void* self, int len, int nfx, float* fx[], int nout, float* out[]);
  // The MIDI player's callback whenever its position moves on.
  static int TickReached(void* self, int tick);
  void NoteLevel(float peak, int frames);
  bool RenderingEnded() const;
  bool SoundHasDiedAway() const;

  void EnsureSynth();
  void StartPlayer();
  void OpenDriver();
  void CloseDriver();
  void ClosePiece();

  FluidPlayerOptions options_;
  _fluid_hashtable_t* settings_ = nullptr;
  _fluid_synth_t* synth_ = nullptr;
  _fluid_player_t* player_ = nullptr;
  _fluid_audio_driver_t* driver_ = nullptr;
  std::string driverName_;
  std::string piece_;  // the bytes of the open piece, so Play() can restart it

  std::atomic<int> tick_{0};                // the player's position in the piece
  std::atomic<int> endTick_{0};             // the piece's last event, once it has loaded
  std::atomic<std::int64_t> quietFrames_{0};  // frames rendered since the last audible one
  std::atomic<int> renderThread_{0};        // kernel id of the thread that renders, once it has
};

}  // namespace platform
