// The four shipped pieces: valid Standard MIDI Files of one to three minutes,
// several General MIDI instruments and percussion, and FluidSynth plays each
// to its end with sound.
#include <QFile>
#include <QtTest>

#include <map>
#include <set>

#include "tst_music_fixtures.h"

using namespace musictest;

namespace {

// What the test needs to know of a Standard MIDI File, read independently of
// FluidSynth so that a file FluidSynth tolerates but others would not is caught.
struct SmfSummary {
  QString error;  // empty when the file parsed
  int format = -1;
  int tracks = 0;
  double seconds = 0;
  std::set<int> programs;  // programs selected, on any melodic channel
  int drumNotes = 0;       // note-ons on channel 10
};

SmfSummary Summarise(const QByteArray& f) {
  SmfSummary s;
  auto u8 = [&f](qsizetype i) { return static_cast<unsigned char>(f[i]); };
  auto be = [&](qsizetype i, int n) {
    std::uint32_t v = 0;
    for (int k = 0; k < n; ++k) v = (v << 8) | u8(i + k);
    return v;
  };
  if (f.size() < 14 || !f.startsWith("MThd") || be(4, 4) != 6) return s.error = "bad header", s;
  s.format = static_cast<int>(be(8, 2));
  const int declared = static_cast<int>(be(10, 2));
  const int division = static_cast<int>(be(12, 2));
  if (division & 0x8000) return s.error = "SMPTE timing", s;
  std::map<std::uint64_t, std::uint32_t> tempo{{0, 500000}};  // tick -> us per quarter
  std::uint64_t lastTick = 0;
  qsizetype at = 14;
  while (at + 8 <= f.size()) {
    if (f.mid(at, 4) != "MTrk") return s.error = "chunk is not MTrk", s;
    const qsizetype end = at + 8 + be(at + 4, 4);
    if (end > f.size()) return s.error = "track runs past the end", s;
    ++s.tracks;
    at += 8;
    std::uint64_t tick = 0;
    int status = 0;
    bool ended = false;
    while (at < end && !ended) {
      std::uint32_t delta = 0;
      int b;
      do {
        b = u8(at++);
        delta = (delta << 7) | (b & 0x7F);
      } while ((b & 0x80) && at < end);
      tick += delta;
      if (u8(at) & 0x80) status = u8(at++);
      if (status == 0) return s.error = "data byte without status", s;
      if (status == 0xFF) {
        const int type = u8(at++);
        const int len = u8(at++);  // our files never need a longer length
        if (type == 0x51) tempo[tick] = be(at, 3);
        if (type == 0x2F) ended = true;
        at += len;
      } else if (status == 0xF0 || status == 0xF7) {
        return s.error = "sysex", s;
      } else {
        const int kind = status & 0xF0, channel = status & 0x0F;
        const int size = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
        if (kind == 0xC0 && channel != 9) s.programs.insert(u8(at));
        if (kind == 0x90 && channel == 9 && u8(at + 1) > 0) ++s.drumNotes;
        at += size;
      }
    }
    if (!ended || at != end) return s.error = "track without end-of-track at its end", s;
    lastTick = std::max(lastTick, tick);
  }
  if (s.tracks != declared || at != f.size()) return s.error = "track count or trailing bytes", s;
  // Integrate the tempo map up to the last tick.
  for (auto it = tempo.begin(); it != tempo.end() && it->first < lastTick; ++it) {
    const auto next = std::next(it);
    const std::uint64_t until = next == tempo.end() ? lastTick : std::min<std::uint64_t>(next->first, lastTick);
    s.seconds += static_cast<double>(until - it->first) / division * it->second / 1e6;
  }
  return s;
}

QString PiecePath(int n) {
  const QString root = QString::fromLocal8Bit(qgetenv("KALMOR_SOURCE_DIR"));
  if (root.isEmpty()) qFatal("KALMOR_SOURCE_DIR is not set; run the test through ctest");
  return root + QString("/data/music%1.mid").arg(n);
}

void AddPieceRows() {
  QTest::addColumn<int>("number");
  for (int n = 1; n <= 4; ++n) QTest::newRow(qPrintable(QString("music%1.mid").arg(n))) << n;
}

}  // namespace

class TestMusicPieces : public QObject {
  Q_OBJECT

 private slots:
  void isValidSmfOfOneToThreeMinutesWithSeveralInstruments_data() { AddPieceRows(); }
  void isValidSmfOfOneToThreeMinutesWithSeveralInstruments() {
    QFETCH(int, number);
    QFile file(PiecePath(number));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const SmfSummary s = Summarise(file.readAll());
    QVERIFY2(s.error.isEmpty(), qPrintable(s.error));
    QCOMPARE(s.format, 1);
    QVERIFY2(s.seconds >= 60 && s.seconds <= 180, qPrintable(QString::number(s.seconds)));
    QVERIFY2(s.programs.size() >= 4, qPrintable(QString::number(s.programs.size())));
    QVERIFY(s.drumNotes > 20);
  }

  // Renders the whole piece faster than real time: FluidSynth must read it,
  // sound it and reach its end when the file says it ends (plus the few
  // seconds FluidSynth waits for the last notes and cymbals to die away).
  void playsToItsEndWithSound_data() { AddPieceRows(); }
  void playsToItsEndWithSound() {
    QFETCH(int, number);
    QFile file(PiecePath(number));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const double length = Summarise(file.readAll()).seconds;
    platform::FluidMidiPlayer player(RenderOnly());
    player.FileName = PiecePath(number).toStdString();
    player.Open();
    player.Play();
    const RenderResult played = RenderToEnd(player, 200);
    QVERIFY(played.stopped);
    QVERIFY2(played.seconds >= length - 0.5 && played.seconds <= length + 10,
             qPrintable(QString("%1 s rendered, file says %2 s").arg(played.seconds).arg(length)));
    QVERIFY2(played.peak > 3000, qPrintable(QString::number(played.peak)));
  }
};

QTEST_GUILESS_MAIN(TestMusicPieces)
#include "tst_music_pieces.moc"
