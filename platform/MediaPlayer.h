#pragma once
// The media player the main window plays its music with: name a file, open
// it, play it, and ask whether it has stopped.
#include <memory>
#include <string>

namespace platform {

enum class TMPModes { mpNotReady, mpStopped, mpPlaying, mpOpen };

class IMediaPlayer {
 public:
  virtual ~IMediaPlayer() = default;

  // The piece that Open() loads; a bare name is looked up in the current directory.
  std::string FileName;

  // Set by the music cycle once a failure of this player has gone out to be
  // shown; the cycle keeps later failures quiet, so a run shows one box.
  bool FailureReported = false;

  // Closes the piece that is open and opens FileName. Throws EMCIDeviceError
  // with a readable text when the piece or the device cannot be used.
  virtual void Open() = 0;
  // Starts the open piece from its beginning and returns at once.
  virtual void Play() = 0;
  // mpOpen once a piece is open, mpPlaying while it plays, mpStopped once it
  // has played to its end or can play no further (the sound output went
  // away), mpNotReady while no device or no piece is usable.
  virtual TMPModes Mode() const = 0;
};

// The MIDI sequencer of this system.
std::unique_ptr<IMediaPlayer> CreateMidiPlayer();

}  // namespace platform
