/*
 * Decodes a MIDI file in place by moving offsets over the caller's bytes. The constructor checks
 * the header and sets next_ to the first chunk; NextTrack() then frames a track between at_ and
 * end_, and NextEvent() moves at_ through it one event at a time. Faults go through Fail(), which
 * clears inTrack_ and fills error_, so after one neither method gets any further.
 */
#include "platform/sound/MidiFile.h"

namespace platform {

namespace {

constexpr std::size_t kChunkHeader = 8;  // four letters of type, four bytes of length
constexpr std::size_t kHeaderData = 6;   // format, number of tracks, division

// Reads a big-endian number: 00 00 01 E0 gives 1 * 256 + 224 = 480. The caller checks that the
// bytes exist, and the cast keeps a byte of 0x80 or more from turning negative.
std::uint32_t Big(std::string_view bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

}  // namespace

MidiFile::MidiFile(std::string_view bytes) : bytes_(bytes) {
  if (bytes_.size() < kChunkHeader || bytes_.substr(0, 4) != "MThd") {
    Fail(0, "not a MIDI file: it does not start with an MThd header");
    return;
  }
  const std::uint32_t length = Big(bytes_, 4, 4);
  if (length < kHeaderData) {
    Fail(4, "a header of " + std::to_string(length) + " bytes, fewer than 6");
    return;
  }
  // The size is at least 8 here, so the subtraction cannot wrap. With the test for 6 above, this
  // makes bytes 8 to 13 readable.
  if (length > bytes_.size() - kChunkHeader) {
    Fail(4, "the header runs past the end of the file");
    return;
  }
  format_ = static_cast<int>(Big(bytes_, 8, 2));
  trackCount_ = static_cast<int>(Big(bytes_, 10, 2));
  division_ = static_cast<int>(Big(bytes_, 12, 2));
  // A longer header is a later version's: its further bytes are skipped.
  next_ = kChunkHeader + length;
}

bool MidiFile::Fail(std::size_t at, const std::string& what) {
  if (error_.empty())
    error_ = (inTrack_ ? "track " + std::to_string(track_ + 1) + ", " : std::string()) + "byte " +
             std::to_string(at) + ": " + what;
  // Cleared only after the text is built, which needs it to decide whether to name the track.
  inTrack_ = false;
  return false;
}

bool MidiFile::NextTrack() {
  inTrack_ = false;
  if (!error_.empty()) return false;
  for (;;) {
    if (next_ == bytes_.size()) {
      if (track_ + 1 != trackCount_)
        return Fail(next_, "tracks: the header states " + std::to_string(trackCount_) + ", the file holds " +
                               std::to_string(track_ + 1));
      return false;
    }
    if (bytes_.size() - next_ < kChunkHeader)
      return Fail(next_, std::to_string(bytes_.size() - next_) + " bytes after the last chunk");
    const std::size_t start = next_;
    const std::uint32_t length = Big(bytes_, start + 4, 4);
    // In a file of 30 bytes, a track at 14 that states 20 bytes has only 30 - 14 - 8 = 8, so it is
    // cut and next_ becomes 30. The track is still opened, and its fault is noted only as its
    // events are read.
    const bool cut = length > bytes_.size() - start - kChunkHeader;
    next_ = cut ? bytes_.size() : start + kChunkHeader + length;
    // Chunks of other types are for other programs.
    if (bytes_.compare(start, 4, "MTrk") != 0) {
      if (cut) return Fail(start, "a chunk runs past the end of the file");
      continue;
    }
    ++track_;
    chunk_ = start;
    at_ = start + kChunkHeader;
    end_ = next_;
    cut_ = cut;
    tick_ = 0;
    running_ = 0;
    inTrack_ = true;
    return true;
  }
}

bool MidiFile::Short(std::size_t at) {
  return Fail(at, cut_ ? "the track runs past the end of the file" : "an event runs past the end of its track");
}

bool MidiFile::ReadNumber(std::uint32_t& value) {
  const std::size_t start = at_;
  value = 0;
  // Seven bits a byte, highest first, until a byte without the top bit: 81 48 gives 1 * 128 + 72 =
  // 200.
  for (int i = 0; i < 4; ++i) {
    if (at_ == end_) return Short(start);
    const auto byte = static_cast<unsigned char>(bytes_[at_++]);
    value = (value << 7) | (byte & 0x7F);
    if (!(byte & 0x80)) return true;
  }
  return Fail(start, "a variable-length number of more than four bytes");
}

bool MidiFile::NextEvent(MidiEvent& event) {
  if (!inTrack_) return false;
  if (at_ == end_) return Fail(at_, cut_ ? "the track runs past the end of the file" : "the track has no end of track");
  const std::size_t start = at_;
  std::uint32_t delta;
  if (!ReadNumber(delta)) return false;
  if (at_ == end_) return Short(start);
  auto status = static_cast<std::uint8_t>(bytes_[at_]);
  // A byte without the top bit is already data: at_ stays on it and the last channel status is
  // used again. After 90 3C 40, the bytes 00 3E 40 are a delta of 0 and another 0x90 event, with
  // key 0x3E.
  if (status & 0x80) {
    ++at_;
  } else if (running_) {
    status = running_;
  } else {
    return Fail(at_, "a data byte with no status before it");
  }
  event = MidiEvent{};
  tick_ += delta;
  event.Tick = tick_;
  event.Status = status;
  if (event.IsMeta() || event.IsSysEx()) {
    // The standard has these end the running status; a file that sends
    // channel data after one anyway can only mean the status before it,
    // and is read so.
    if (event.IsMeta()) {
      if (at_ == end_) return Short(start);
      event.Type = static_cast<std::uint8_t>(bytes_[at_++]);
    }
    std::uint32_t size;
    if (!ReadNumber(size)) return false;
    if (size > end_ - at_) return Short(start);
    event.Data = bytes_.substr(at_, size);
    at_ += size;
    if (event.IsMeta(midimeta::kEndOfTrack)) {
      // A fault here still lets this last event be returned; it shows in Error() and makes the
      // next NextTrack() return false.
      if (cut_)
        Fail(at_, "the track runs past the end of the file");
      else if (at_ != end_)
        Fail(at_, "bytes after the end of track");
      inTrack_ = false;
    }
    return true;
  }
  if (status >= 0xF0) return Fail(start, "a system message, which a MIDI file does not hold");
  running_ = status;
  const std::size_t count = event.Kind() == 0xC0 || event.Kind() == 0xD0 ? 1 : 2;
  if (end_ - at_ < count) return Short(start);
  event.Data1 = static_cast<std::uint8_t>(bytes_[at_]);
  if (count == 2) event.Data2 = static_cast<std::uint8_t>(bytes_[at_ + 1]);
  if (event.Data1 & 0x80) return Fail(at_, "a status byte among a channel message's data");
  if (event.Data2 & 0x80) return Fail(at_ + 1, "a status byte among a channel message's data");
  at_ += count;
  return true;
}

}  // namespace platform
