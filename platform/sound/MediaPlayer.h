#pragma once
// The media player the main window plays its music with: name a file, open
// it, play it, and ask whether it has stopped.
#include <functional>
#include <memory>
#include <string>

namespace platform {

enum class TMPModes { mpNotReady, mpStopped, mpPlaying, mpPaused, mpOpen };

class IMediaPlayer {
 public:
  virtual ~IMediaPlayer() = default;

  // The piece that Open() loads.
  std::string FileName;

  // Reads the piece that a file name names and returns its bytes, or throws
  // core::EInOutError: the player opens no file itself, so its owner
  // decides where the pieces are found and which files may be read (the
  // music cycle reads them from the play folder, as the game's other files).
  std::function<std::string(const std::string& name)> ReadFile;

  // Set by the music cycle once a failure of this player has gone out to be
  // shown; the cycle keeps later failures quiet, so a run shows one box.
  bool FailureReported = false;

  // Closes the piece that is open and opens FileName, read through
  // ReadFile. Throws EMCIDeviceError with a readable text when the piece or
  // the device cannot be used.
  virtual void Open() = 0;
  // Starts the open piece from its beginning and returns at once.
  virtual void Play() = 0;
  // Continues a piece that a lost sound output interrupted, where it
  // stopped, once an output opens; otherwise the piece stays paused. Never
  // throws, and never waits: a sound server that is away, or does not
  // answer, is asked again at the next call. A
  // player whose output cannot go away has nothing to do here.
  virtual void Resume() {}
  // mpOpen once a piece is open, mpPlaying while it plays, mpStopped once it
  // has played to its end, mpPaused while a piece that has been heard waits
  // for a sound output that went away (or one that is still being opened),
  // mpNotReady while no device or no piece is usable, or the first device
  // is still being opened.
  virtual TMPModes Mode() const = 0;
};

// The MIDI sequencer of this system.
std::unique_ptr<IMediaPlayer> CreateMidiPlayer();

}  // namespace platform
