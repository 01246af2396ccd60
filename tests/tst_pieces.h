#pragma once
// The four shipped pieces, read back from their Standard MIDI Files
// independently of FluidSynth: notes with their lengths, programs, tempo,
// and what the files say of their arrangement (bars from the time
// signature, the key from the key signature, sections from markers, chords
// from text events, voices from track names).
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtTest>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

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

inline Smf ReadSmf(const QByteArray& f) {
  Smf s;
  auto u8 = [&f](qsizetype i) { return i < f.size() ? static_cast<unsigned char>(f[i]) : 0; };
  auto be = [&](qsizetype i, int n) {
    std::uint32_t v = 0;
    for (int k = 0; k < n; ++k) v = (v << 8) | u8(i + k);
    return v;
  };
  if (f.size() < 14 || !f.startsWith("MThd") || be(4, 4) != 6) return s.error = "bad header", s;
  s.format = static_cast<int>(be(8, 2));
  const int declared = static_cast<int>(be(10, 2));
  s.division = static_cast<int>(be(12, 2));
  if (s.division & 0x8000) return s.error = "SMPTE timing", s;
  qsizetype at = 14;
  int tracks = 0;
  while (at + 8 <= f.size()) {
    if (f.mid(at, 4) != "MTrk") return s.error = "chunk is not MTrk", s;
    const qsizetype end = at + 8 + be(at + 4, 4);
    if (end > f.size()) return s.error = "track runs past the end", s;
    const int track = tracks++;
    s.names.emplace_back();
    at += 8;
    auto number = [&] {  // a variable-length quantity
      std::uint32_t v = 0;
      int b;
      do {
        b = u8(at++);
        v = (v << 7) | (b & 0x7F);
      } while ((b & 0x80) && at < end);
      return v;
    };
    std::map<std::pair<int, int>, std::vector<std::size_t>> sounding;  // (channel, key) -> notes, oldest first
    Tick tick = 0;
    int status = 0;
    bool ended = false;
    while (at < end && !ended) {
      tick += number();
      if (u8(at) & 0x80) status = u8(at++);
      if (status == 0) return s.error = "data byte without status", s;
      if (status == 0xFF) {
        const int type = u8(at++);
        const std::uint32_t len = number();
        if (type == 0x51)
          s.tempo[tick] = be(at, 3);
        else if (type == 0x2F)
          ended = true;
        else
          s.metas.push_back({track, type, tick, f.mid(at, len)});
        if (type == 0x03) s.names.back() = QString::fromUtf8(f.mid(at, len));
        at += len;
      } else if (status == 0xF0 || status == 0xF7) {
        return s.error = "sysex", s;
      } else {
        const int kind = status & 0xF0, channel = status & 0x0F;
        const int key = u8(at), value = u8(at + 1);
        at += (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
        if (kind == 0xC0 && channel != 9) s.programs.insert(key);
        auto& open = sounding[{channel, key}];
        if (kind == 0x90 && value > 0) {
          open.push_back(s.notes.size());
          s.notes.push_back({track, channel, key, value, tick, tick});
        } else if (kind == 0x80 || kind == 0x90) {
          if (open.empty()) return s.error = "note off without its note", s;
          s.notes[open.front()].off = tick;
          open.erase(open.begin());
        }
      }
    }
    if (!ended || at != end) return s.error = "track without end-of-track at its end", s;
    for (const auto& [note, open] : sounding)
      if (!open.empty()) return s.error = "note without its end", s;
    s.lastTick = std::max(s.lastTick, tick);
  }
  if (tracks != declared || at != f.size()) return s.error = "track count or trailing bytes", s;
  return s;
}

// The file with its first track (tempo, metre, markers) and only those of
// the others whose names are in `names`, to hear one voice of a piece alone.
inline QByteArray TracksOnly(const QByteArray& f, const std::set<QString>& names) {
  auto be32 = [&f](qsizetype i) {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(f[i + k]);
    return v;
  };
  const Smf smf = ReadSmf(f);
  if (!smf.error.isEmpty()) return {};
  QByteArray kept;
  int count = 0;
  qsizetype at = 14;
  for (std::size_t track = 0; at + 8 <= f.size(); ++track) {
    const qsizetype size = 8 + be32(at + 4);
    if (track == 0 || names.count(smf.names[track])) kept += f.mid(at, size), ++count;
    at += size;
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
