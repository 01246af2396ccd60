// The player loads only the part of the SoundFont a piece plays. Each piece
// here is rendered twice, sample for sample: as the player plays it, and as
// it plays the same piece with the whole font.
#include <QtTest>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tst_music_fixtures.h"
#include "tst_pieces.h"

using platform::FluidMidiPlayer;
using namespace musictest;

namespace {

struct Event {
  int tick;
  std::vector<int> bytes;
};
using Track = std::vector<Event>;
using Tracks = std::vector<Track>;

void PutNumber(std::string& out, std::uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// A format-1 file, 480 ticks a quarter note at 120 beats a minute, of
// tracks whose events are given by their time from the start.
std::string Midi(const std::vector<Track>& tracks) {
  std::string file = "MThd";
  PutNumber(file, 6, 4);
  PutNumber(file, 1, 2);
  PutNumber(file, static_cast<std::uint32_t>(tracks.size() + 1), 2);
  PutNumber(file, 480, 2);
  auto chunk = [&file](const std::string& body) {
    file += "MTrk";
    PutNumber(file, static_cast<std::uint32_t>(body.size()), 4);
    file += body;
  };
  chunk(std::string("\x00\xFF\x51\x03\x07\xA1\x20\x00\xFF\x2F\x00", 11));
  for (const Track& track : tracks) {
    std::string body;
    int last = 0;
    for (const Event& e : track) {
      const auto delta = static_cast<std::uint32_t>(e.tick - last);
      last = e.tick;
      for (int shift = 21; shift > 0; shift -= 7)
        if (delta >> shift) body.push_back(static_cast<char>(((delta >> shift) & 0x7F) | 0x80));
      body.push_back(static_cast<char>(delta & 0x7F));
      for (int b : e.bytes) body.push_back(static_cast<char>(b));
    }
    body += std::string("\x00\xFF\x2F\x00", 4);
    chunk(body);
  }
  return file;
}

// A quarter note of `key` on `channel` at `tick`.
Track Note(int channel, int key, int tick, Track track = {}) {
  track.push_back({tick, {0x90 | channel, key, 100}});
  track.push_back({tick + 480, {0x80 | channel, key, 0}});
  return track;
}

Event Program(int channel, int program, int tick) { return {tick, {0xC0 | channel, program}}; }

// The same piece as the player takes it with the whole font: with a track
// more, a bank select on channel 16, which plays nothing, and bytes after
// its last chunk, which the synthesiser's reader never reaches (either
// alone has the whole font loaded).
std::string WithWholeFont(std::string smf) {
  const std::string extra("MTrk\x00\x00\x00\x08\x00\xBF\x00\x00\x00\xFF\x2F\x00", 16);
  const int tracks = (static_cast<unsigned char>(smf[10]) << 8 | static_cast<unsigned char>(smf[11])) + 1;
  smf[10] = static_cast<char>(tracks >> 8);
  smf[11] = static_cast<char>(tracks & 0xFF);
  return smf + extra + std::string(3, '\0');
}

// Plays the pieces one after the other on one player, each for `seconds`.
std::vector<std::int16_t> Render(const std::vector<std::string>& pieces, int seconds) {
  FluidMidiPlayer player(RenderOnly());
  std::vector<std::int16_t> sound;
  for (const std::string& piece : pieces) {
    player.FileName = "piece.mid";
    player.ReadFile = [piece](const std::string&) { return piece; };
    player.Open();
    player.Play();
    for (int i = 0; i < seconds * 10; ++i) {
      const std::vector<std::int16_t> step = player.Render(4410);
      sound.insert(sound.end(), step.begin(), step.end());
    }
  }
  return sound;
}

std::string ReadShipped(int n) {
  QFile file(PiecePath(n));
  if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(PiecePath(n)));
  const QByteArray bytes = file.readAll();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

using PieceList = std::vector<std::string>;
Q_DECLARE_METATYPE(PieceList)

class TestMusicSoundFont : public QObject {
  Q_OBJECT

 private slots:
  void soundsAsWithTheWholeFont_data() {
    QTest::addColumn<PieceList>("pieces");
    QTest::addColumn<int>("seconds");
    // A channel that plays before any program change plays the reset's
    // piano; the drum channel its standard kit.
    QTest::newRow("no program change: piano, and the kit on channel 10")
        << PieceList{Midi(Tracks{Note(0, 84, 480, Note(0, 60, 0)), Note(9, 42, 480, Note(9, 36, 0))})} << 2;
    // The change and the note at one time in two tracks reach the
    // synthesiser in the player's order of tracks, in either order.
    QTest::newRow("a change in another track at the note's time")
        << PieceList{Midi(Tracks{Note(0, 67, 960, Note(0, 62, 0)), Track{Program(0, 40, 960)}}),
                     Midi(Tracks{Track{Program(0, 40, 960)}, Note(0, 67, 960, Note(0, 62, 0))})}
        << 3;
    QTest::newRow("a change after the note in its own track")
        << PieceList{Midi(
               Tracks{Note(0, 60, 960, Track{{0, {0x90, 48, 100}}, Program(0, 73, 0), {480, {0x80, 48, 0}}})})}
        << 3;
    // The flute's layers split at velocities 64/65, 72/73, ... 120/121.
    QTest::newRow("velocity layers, at their bounds")
        << PieceList{Midi(Tracks{Track{Program(0, 73, 0),
                                       {0, {0x90, 72, 64}},
                                       {480, {0x80, 72, 0}},
                                       {480, {0x90, 72, 65}},
                                       {960, {0x80, 72, 0}},
                                       {960, {0x90, 72, 121}},
                                       {1440, {0x80, 72, 0}}}})}
        << 3;
    // Kit 20 is not in the font: the synthesiser takes kit 0.
    QTest::newRow("a kit the font lacks") << PieceList{Midi(Tracks{Note(9, 38, 0, Track{Program(9, 20, 0)})})} << 2;
    // Followed only in the whole font: a bank select, a system exclusive message.
    QTest::newRow("bank 8") << PieceList{Midi(Tracks{Note(0, 60, 0, Track{{0, {0xB0, 0, 8}}, Program(0, 28, 0)})})}
                            << 2;
    // General MIDI System On: a reset that gives the channel the piano again.
    QTest::newRow("system exclusive")
        << PieceList{Midi(
               Tracks{Note(0, 60, 960, Track{Program(0, 40, 0), {480, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}}})})}
        << 3;
    // The next piece's part of the font replaces the last's under notes
    // still ringing.
    QTest::newRow("one piece after another") << PieceList{Midi(Tracks{Note(0, 60, 0, Track{Program(0, 48, 0)})}),
                                                          Midi(Tracks{Note(0, 72, 0, Track{Program(0, 56, 0)})}),
                                                          Midi(Tracks{Note(0, 60, 0, Track{Program(0, 48, 0)})})}
                                             << 1;
    QTest::newRow("the shipped pieces, in their cycle")
        << PieceList{ReadShipped(1), ReadShipped(2), ReadShipped(3), ReadShipped(4), ReadShipped(1)} << 20;
  }
  void soundsAsWithTheWholeFont() {
    QFETCH(PieceList, pieces);
    QFETCH(int, seconds);
    PieceList whole;
    for (const std::string& piece : pieces) whole.push_back(WithWholeFont(piece));
    const std::vector<std::int16_t> heard = Render(pieces, seconds);
    const std::vector<std::int16_t> reference = Render(whole, seconds);
    QVERIFY2(Peak(reference) > 1000, "the reference is silent");
    QCOMPARE(heard.size(), reference.size());
    std::size_t differ = 0, first = heard.size();
    for (std::size_t i = 0; i < heard.size(); ++i)
      if (heard[i] != reference[i]) {
        ++differ;
        first = std::min(first, i);
      }
    QVERIFY2(differ == 0, qPrintable(QString("%1 samples differ, the first at %2 s")
                                         .arg(differ)
                                         .arg(static_cast<double>(first / 2) / 44100.0, 0, 'f', 3)));
  }
};

QTEST_GUILESS_MAIN(TestMusicSoundFont)
#include "tst_music_soundfont.moc"
