// The reader of MIDI files on arbitrary bytes. What must hold: it ends, it
// reads nothing outside the file (the sanitisers watch), every event's
// bytes and every track's chunk lie inside the file, times never go back
// within a track, an event takes at least two bytes of the file, a fault
// once found stays and stops all reading, and a file read to its end
// without a fault holds the tracks its header states.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "platform/sound/MidiFile.h"

namespace {

bool Inside(std::string_view part, std::string_view whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  platform::MidiFile file(bytes);
  platform::MidiEvent event;
  std::size_t events = 0;
  int tracks = 0;
  const char* lastChunk = nullptr;
  while (file.NextTrack()) {
    ++tracks;
    const std::string_view chunk = file.TrackChunk();
    FUZZ_CHECK(Inside(chunk, bytes) && chunk.substr(0, 4) == "MTrk");
    FUZZ_CHECK(lastChunk == nullptr || chunk.data() > lastChunk);
    lastChunk = chunk.data();
    std::uint64_t tick = 0;
    while (file.NextEvent(event)) {
      ++events;
      FUZZ_CHECK(Inside(event.Data, chunk));
      FUZZ_CHECK(event.Tick >= tick);
      tick = event.Tick;
    }
  }
  FUZZ_CHECK(events * 2 <= size);
  const std::string error = file.Error();
  if (error.empty()) {
    FUZZ_CHECK(tracks == file.TrackCount());
  } else {
    FUZZ_CHECK(!file.NextTrack() && !file.NextEvent(event) && file.Error() == error);
  }
  return 0;
}
