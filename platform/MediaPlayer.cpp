/*
 * Makes FluidMidiPlayer the player behind IMediaPlayer, owned by the caller.
 */
#include "platform/MediaPlayer.h"

#include "platform/FluidMidiPlayer.h"

namespace platform {

std::unique_ptr<IMediaPlayer> CreateMidiPlayer() { return std::make_unique<FluidMidiPlayer>(); }

}  // namespace platform
