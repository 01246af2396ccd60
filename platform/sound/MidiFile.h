#pragma once
// A reader of Standard MIDI Files: the header, then each track's events in
// order, with their times. Made for files from anywhere: it reads no byte
// outside the file, copies nothing of it, allocates nothing but the text of
// a fault, and stops at the first fault, which Error() names; what it
// returned before the fault stands, so a file cut short still gives its
// first events.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Meta event types that the game and its tests read.
namespace midimeta {
constexpr std::uint8_t kTrackName = 0x03;
constexpr std::uint8_t kEndOfTrack = 0x2F;
constexpr std::uint8_t kTempo = 0x51;
}  // namespace midimeta

struct MidiEvent {
  std::uint64_t Tick = 0;   // from the start of its track
  std::uint8_t Status = 0;  // 0x80-0xEF a channel message, 0xF0 or 0xF7 system exclusive, 0xFF a meta event
  std::uint8_t Type = 0;    // a meta event's type
  std::uint8_t Data1 = 0;   // a channel message's data bytes; Data2 is 0 for
  std::uint8_t Data2 = 0;   // a program change and a channel pressure
  std::string_view Data;    // a meta event's or system exclusive message's bytes, inside the file

  bool IsChannel() const { return Status >= 0x80 && Status < 0xF0; }
  bool IsSysEx() const { return Status == 0xF0 || Status == 0xF7; }
  bool IsMeta() const { return Status == 0xFF; }
  bool IsMeta(std::uint8_t type) const { return IsMeta() && Type == type; }
  // A channel message's kind (0x80 note off ... 0xE0 pitch bend) and channel, 0-15.
  int Kind() const { return Status & 0xF0; }
  int Channel() const { return Status & 0x0F; }
};

class MidiFile {
 public:
  // Reads the header of `bytes`, which must outlive the reader. A file
  // without a whole header has its fault named at once.
  explicit MidiFile(std::string_view bytes);

  // Empty while the file is well formed as far as it has been read; else
  // its first fault, and where it is.
  const std::string& Error() const { return error_; }
  // As the header states them: 0, 1 or 2; the number of tracks; ticks per
  // quarter note, or with the top bit set an SMPTE time division.
  int Format() const { return format_; }
  int TrackCount() const { return trackCount_; }
  int Division() const { return division_; }

  // Moves to the next track, past any chunk of another type, leaving the
  // rest of the current one unread. False after the last track, and on a
  // fault: there, a number of tracks other than the header's and bytes
  // after the last chunk are faults too.
  bool NextTrack();
  // The current track's chunk, its type and length included, as far as the
  // file holds it.
  std::string_view TrackChunk() const { return bytes_.substr(chunk_, end_ - chunk_); }
  // The current track's next event. False after its end of track, which is
  // the last event it returns, and on a fault.
  bool NextEvent(MidiEvent& event);

 private:
  // Notes the first fault, at byte `at` of the file; false.
  bool Fail(std::size_t at, const std::string& what);
  // An event that starts at `at` and does not end before the track does.
  bool Short(std::size_t at);
  // A variable-length quantity: at most four bytes of seven bits each.
  bool ReadNumber(std::uint32_t& value);

  std::string_view bytes_;
  std::string error_;
  int format_ = 0;
  int trackCount_ = 0;
  int division_ = 0;
  int track_ = -1;           // the current track, from 0
  std::size_t next_ = 0;     // where the next chunk starts
  std::size_t chunk_ = 0;    // the current track's chunk
  std::size_t at_ = 0;       // the current track's next byte
  std::size_t end_ = 0;      // the end of the current track, or of the file if that is sooner
  bool cut_ = false;         // the track's chunk states an end past the file's
  std::uint64_t tick_ = 0;
  std::uint8_t running_ = 0; // the running status, 0 when there is none
  bool inTrack_ = false;     // events of the current track remain
};

}  // namespace platform
