// The entry of the MIDI player module: the program loads it when the first
// piece opens and creates its player through this function.
#include "platform/sound/FluidMidiPlayer.h"

extern "C" __attribute__((visibility("default"))) platform::IMediaPlayer* kalmor_create_midi_player() {
  return new platform::FluidMidiPlayer();
}
