#pragma once
// The four shipped pieces, read back from their Standard MIDI Files
// independently of FluidSynth, through the game's own reader: notes with
// their lengths, programs, tempo, and what the files say of their
// arrangement (bars from the time signature, the key from the key
// signature, sections from markers, chords from text events, voices from
// track names).
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtTest>

#include <cstdint>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "platform/sound/MidiFile.h"

namespace musictest {

inline QString PiecePath(int n) {
  const QString root = QString::fromLocal8Bit(qgetenv("KALMOR_SOURCE_DIR"));
  if (root.isEmpty()) qFatal("KALMOR_SOURCE_DIR is not set; run the test through ctest");
  return root + QString("/data/music%1.mid").arg(n);
}

inline void AddPieceRows() {
  QTest::addColumn<int>("number");
  for (int n = 1; n <= 4; ++n) QTest::newRow(qPrintable(QString("music%1.mid").arg(n))) << n;
}

using Tick = std::uint64_t;

struct SmfNote {
  int track, channel, key, velocity;
  Tick on, off;
};

struct SmfText {  // a meta event carrying text or a few bytes
  int track, type;
  Tick tick;
  QByteArray data;
};

struct Smf {
  QString error;  // empty when the file parsed
  int format = -1;
  int division = 0;            // ticks per quarter note
  std::vector<QString> names;  // each track's name, empty when it has none
  std::vector<SmfNote> notes;
  std::vector<SmfText> metas;                        // all meta events but tempo and end of track
  std::map<Tick, std::uint32_t> tempo{{0, 500000}};  // tick -> us per quarter
  std::set<int> programs;                            // programs selected, on any melodic channel
  Tick lastTick = 0;

  double SecondsAt(Tick tick) const {
    double seconds = 0;
    for (auto it = tempo.begin(); it != tempo.end() && it->first < tick; ++it) {
      const auto next = std::next(it);
      const Tick until = next == tempo.end() ? tick : std::min(next->first, tick);
      seconds += static_cast<double>(until - it->first) / division * it->second / 1e6;
    }
    return seconds;
  }
  double BpmAt(Tick tick) const { return 60e6 / std::prev(tempo.upper_bound(tick))->second; }
};

inline std::string_view Bytes(const QByteArray& f) { return {f.constData(), static_cast<std::size_t>(f.size())}; }

// The file, which must be well formed and hold its header and its tracks
// alone, with every note ended and no system exclusive message.
inline Smf ReadSmf(const QByteArray& f) {
  Smf s;
  const std::string_view bytes = Bytes(f);
  platform::MidiFile file(bytes);
  auto fault = [&file, &s] { return s.error = QString::fromStdString(file.Error()), s; };
  if (!file.Error().empty()) return fault();
  s.format = file.Format();
  s.division = file.Division();
  if (s.division & 0x8000) return s.error = "SMPTE timing", s;
  std::size_t filled = 14;  // the header, of 6 bytes, then track after track
  platform::MidiEvent e;
  for (int track = 0; file.NextTrack(); ++track) {
    const std::string_view chunk = file.TrackChunk();
    if (chunk.data() != bytes.data() + filled) return s.error = "a chunk that is not a track", s;
    filled += chunk.size();
    s.names.emplace_back();
    std::map<std::pair<int, int>, std::vector<std::size_t>> sounding;  // (channel, key) -> notes, oldest first
    while (file.NextEvent(e)) {
      const QByteArray data(e.Data.data(), static_cast<qsizetype>(e.Data.size()));
      if (e.IsSysEx()) return s.error = "sysex", s;
      if (e.IsMeta(platform::midimeta::kEndOfTrack)) {
        s.lastTick = std::max(s.lastTick, e.Tick);
      } else if (e.IsMeta(platform::midimeta::kTempo)) {
        if (data.size() != 3) return s.error = "a tempo not of 3 bytes", s;
        std::uint32_t usPerQuarter = 0;
        for (char byte : e.Data) usPerQuarter = (usPerQuarter << 8) | static_cast<unsigned char>(byte);
        s.tempo[e.Tick] = usPerQuarter;
      } else if (e.IsMeta()) {
        s.metas.push_back({track, e.Type, e.Tick, data});
        if (e.Type == platform::midimeta::kTrackName) s.names.back() = QString::fromUtf8(data);
      } else {
        const int kind = e.Kind(), channel = e.Channel(), key = e.Data1, value = e.Data2;
        if (kind == 0xC0 && channel != 9) s.programs.insert(key);
        auto& open = sounding[{channel, key}];
        if (kind == 0x90 && value > 0) {
          open.push_back(s.notes.size());
          s.notes.push_back({track, channel, key, value, e.Tick, e.Tick});
        } else if (kind == 0x80 || kind == 0x90) {
          if (open.empty()) return s.error = "note off without its note", s;
          s.notes[open.front()].off = e.Tick;
          open.erase(open.begin());
        }
      }
    }
    if (!file.Error().empty()) return fault();
    for (const auto& [note, open] : sounding)
      if (!open.empty()) return s.error = "note without its end", s;
  }
  if (!file.Error().empty()) return fault();
  if (filled != bytes.size()) return s.error = "a chunk that is not a track", s;
  return s;
}

// The file with its first track (tempo, metre, markers) and only those of
// the others whose names are in `names`, to hear one voice of a piece alone.
inline QByteArray TracksOnly(const QByteArray& f, const std::set<QString>& names) {
  const Smf smf = ReadSmf(f);
  if (!smf.error.isEmpty()) return {};
  platform::MidiFile file(Bytes(f));
  QByteArray kept;
  int count = 0;
  for (std::size_t track = 0; file.NextTrack(); ++track) {
    if (track == 0 || names.count(smf.names[track])) {
      const std::string_view chunk = file.TrackChunk();
      kept.append(chunk.data(), static_cast<qsizetype>(chunk.size()));
      ++count;
    }
  }
  QByteArray head = f.left(14);
  head[10] = static_cast<char>(count >> 8);
  head[11] = static_cast<char>(count & 0xFF);
  return head + kept;
}

inline Smf ReadPiece(int n) {
  QFile file(PiecePath(n));
  if (!file.open(QIODevice::ReadOnly)) {
    Smf s;
    s.error = "cannot open " + file.fileName();
    return s;
  }
  return ReadSmf(file.readAll());
}

}  // namespace musictest
