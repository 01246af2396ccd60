// The reader of Standard MIDI Files: every kind of event with its time, the
// faults of a broken file, named where they are, with what came before them
// kept, and a file cut anywhere read without a byte past its end.
#include <QByteArray>
#include <QStringList>
#include <QtTest>

#include <cstring>
#include <memory>
#include <string_view>

#include "platform/sound/MidiFile.h"

using platform::MidiEvent;
using platform::MidiFile;

namespace {

QByteArray Hex(const char* hex) { return QByteArray::fromHex(hex); }

// A chunk of `type` holding `body`; its length field says `stated` bytes
// when that is given.
QByteArray Chunk(const char* type, const QByteArray& body, qsizetype stated = -1) {
  const auto length = static_cast<quint32>(stated < 0 ? body.size() : stated);
  QByteArray size(4, 0);
  for (int i = 0; i < 4; ++i) size[i] = static_cast<char>((length >> (24 - 8 * i)) & 0xFF);
  return type + size + body;
}
QByteArray Track(const QByteArray& body, qsizetype stated = -1) { return Chunk("MTrk", body, stated); }

// A format-1 file of 480 ticks per quarter whose header states `tracks`.
QByteArray File(int tracks, const QByteArray& chunks) {
  return "MThd" + Hex("00000006 0001") + static_cast<char>(tracks >> 8) + static_cast<char>(tracks & 0xFF) +
         Hex("01e0") + chunks;
}

const QByteArray kEnd = Hex("00 ff2f 00");
// A track of one note, 16 ticks long.
const QByteArray kNote = Track(Hex("00 903c64 10 803c00") + kEnd);

std::string_view Bytes(const QByteArray& f) { return {f.constData(), static_cast<std::size_t>(f.size())}; }

// "track: tick status [meta type] data", in hex.
QString Show(int track, const MidiEvent& e) {
  auto hex = [](int byte) { return QString("%1").arg(byte, 2, 16, QChar('0')); };
  QString text = QString("%1: %2 %3").arg(track).arg(e.Tick).arg(hex(e.Status));
  if (e.IsMeta()) text += " " + hex(e.Type);
  if (e.IsChannel()) {
    text += " " + hex(e.Data1);
    if (e.Kind() != 0xC0 && e.Kind() != 0xD0) text += " " + hex(e.Data2);
  } else {
    const QByteArray data(e.Data.data(), static_cast<qsizetype>(e.Data.size()));
    text += " [" + QString::fromLatin1(data.toHex(' ')) + "]";
  }
  return text;
}

struct Reading {
  QStringList events;
  QString error;
};

Reading ReadAll(std::string_view bytes) {
  Reading r;
  MidiFile file(bytes);
  MidiEvent e;
  for (int track = 0; file.NextTrack(); ++track)
    while (file.NextEvent(e)) r.events << Show(track, e);
  r.error = QString::fromStdString(file.Error());
  return r;
}

// Two tracks, a chunk of another type between them, and every kind of
// event: meta events, channel messages of one and two data bytes, running
// status (after a meta event too), system exclusive messages and their
// escapes, and delta times of one and two bytes.
QByteArray EveryKindOfEvent() {
  const QByteArray tempo = Track(Hex("00 ff03 04") + "Song" + Hex("00 ff51 03 07a120  8360 ff06 01 41") + kEnd);
  const QByteArray other = Chunk("XFIH", "abc");
  const QByteArray voice = Track(Hex("00 c005  00 903c64  00 4064  8170 803c00  00 f0 03 7e09f7  00 ff01 01 41"
                                     "10 4000  00 f7 02 0102  00 e00040  00 d020") +
                                 kEnd);
  return File(2, tempo + other + voice);
}

const QStringList kEveryKindOfEvent = {
    "0: 0 ff 03 [53 6f 6e 67]", "0: 0 ff 51 [07 a1 20]", "0: 480 ff 06 [41]", "0: 480 ff 2f []",
    "1: 0 c0 05",               "1: 0 90 3c 64",         "1: 0 90 40 64",     "1: 240 80 3c 00",
    "1: 240 f0 [7e 09 f7]",     "1: 240 ff 01 [41]",     "1: 256 80 40 00",   "1: 256 f7 [01 02]",
    "1: 256 e0 00 40",          "1: 256 d0 20",          "1: 256 ff 2f []",
};

}  // namespace

class TestMidiFile : public QObject {
  Q_OBJECT

 private slots:
  void readsEveryKindOfEventWithItsTime() {
    const QByteArray f = EveryKindOfEvent();
    const Reading r = ReadAll(Bytes(f));
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(r.events, kEveryKindOfEvent);

    MidiFile file(Bytes(f));
    QCOMPARE(file.Format(), 1);
    QCOMPARE(file.TrackCount(), 2);
    QCOMPARE(file.Division(), 480);
    // Each track's chunk, whole, as a writer of a file of some tracks copies it.
    QVERIFY(file.NextTrack());
    QVERIFY(file.NextTrack());
    const QByteArray voice = f.right(f.size() - f.lastIndexOf("MTrk"));
    QCOMPARE(QByteArray(file.TrackChunk().data(), static_cast<qsizetype>(file.TrackChunk().size())), voice);
    QVERIFY(!file.NextTrack());
    QVERIFY(file.Error().empty());
  }

  // A header longer than six bytes is a later version's: what it adds is
  // skipped.
  void readsPastALongerHeader() {
    const QByteArray f = "MThd" + Hex("00000008 0000 0001 0060 abcd") + kNote;
    const Reading r = ReadAll(Bytes(f));
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(r.events, QStringList({"0: 0 90 3c 64", "0: 16 80 3c 00", "0: 16 ff 2f []"}));
    QCOMPARE(MidiFile(Bytes(f)).Division(), 96);
  }

  void faultsAreNamedWhereTheyAreAndWhatCameBeforeIsKept_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("error");
    const QString header = "byte 0: not a MIDI file: it does not start with an MThd header";
    const QString runsPast = "the track runs past the end of the file";
    const QString pastItsTrack = "an event runs past the end of its track";
    QTest::newRow("empty") << QByteArray() << QStringList() << header;
    QTest::newRow("a RIFF file") << QByteArray("RIFF\0\0\0\x04RMID", 12) << QStringList() << header;
    QTest::newRow("header of 5 bytes") << "MThd" + Hex("00000005 0000 0001 01") << QStringList()
                                       << "byte 4: a header of 5 bytes, fewer than 6";
    QTest::newRow("header cut short") << "MThd" + Hex("00000006 0001") << QStringList()
                                      << "byte 4: the header runs past the end of the file";
    QTest::newRow("track cut between events") << File(1, Track(Hex("00 ff03 02 4b61  00 903c64"), 100))
                                              << QStringList({"0: 0 ff 03 [4b 61]", "0: 0 90 3c 64"})
                                              << "track 1, byte 32: " + runsPast;
    QTest::newRow("track cut inside an event") << File(1, Track(Hex("00 903c64  00 ff03 05 4b61"), 100))
                                               << QStringList({"0: 0 90 3c 64"}) << "track 1, byte 26: " + runsPast;
    QTest::newRow("track cut after its end of track") << File(1, Track(Hex("00 903c64") + kEnd, 100))
                                                      << QStringList({"0: 0 90 3c 64", "0: 0 ff 2f []"})
                                                      << "track 1, byte 30: " + runsPast;
    QTest::newRow("no end of track") << File(1, Track(Hex("00 903c64"))) << QStringList({"0: 0 90 3c 64"})
                                     << "track 1, byte 26: the track has no end of track";
    QTest::newRow("bytes after the end of track")
        << File(1, Track(kEnd + Hex("00 903c64"))) << QStringList({"0: 0 ff 2f []"})
        << "track 1, byte 26: bytes after the end of track";
    QTest::newRow("data byte first") << File(1, Track(Hex("00 3c64") + kEnd)) << QStringList()
                                     << "track 1, byte 23: a data byte with no status before it";
    QTest::newRow("delta time of five bytes")
        << File(1, Track(Hex("ffffffff7f 903c64") + kEnd)) << QStringList()
        << "track 1, byte 22: a variable-length number of more than four bytes";
    QTest::newRow("name longer than its track") << File(1, Track(Hex("00 ff03 40 4b616c") + kEnd)) << QStringList()
                                                << "track 1, byte 22: " + pastItsTrack;
    QTest::newRow("system exclusive longer than its track")
        << File(1, Track(Hex("00 903c64  00 f0 10 7e") + kEnd)) << QStringList({"0: 0 90 3c 64"})
        << "track 1, byte 26: " + pastItsTrack;
    QTest::newRow("note cut by its track's end") << File(1, Track(Hex("00 903c"))) << QStringList()
                                                 << "track 1, byte 22: " + pastItsTrack;
    QTest::newRow("status among a note's data") << File(1, Track(Hex("00 903c90") + kEnd)) << QStringList()
                                                << "track 1, byte 25: a status byte among a channel message's data";
    QTest::newRow("system common message") << File(1, Track(Hex("00 f4") + kEnd)) << QStringList()
                                           << "track 1, byte 22: a system message, which a MIDI file does not hold";
    const QStringList note = {"0: 0 90 3c 64", "0: 16 80 3c 00", "0: 16 ff 2f []"};
    QTest::newRow("fewer tracks than the header states") << File(2, kNote) << note
                                                         << "byte 34: tracks: the header states 2, the file holds 1";
    QTest::newRow("more tracks than the header states")
        << File(1, kNote + kNote) << note + QStringList({"1: 0 90 3c 64", "1: 16 80 3c 00", "1: 16 ff 2f []"})
        << "byte 54: tracks: the header states 1, the file holds 2";
    QTest::newRow("bytes after the last chunk") << File(1, kNote + "abc") << note
                                                << "byte 34: 3 bytes after the last chunk";
    QTest::newRow("chunk of another type cut short") << File(1, kNote + Chunk("XFIH", "ab", 10)) << note
                                                     << "byte 34: a chunk runs past the end of the file";
    QTest::newRow("no track read after a broken one")
        << File(2, Track(Hex("00 903c64")) + kNote) << QStringList({"0: 0 90 3c 64"})
        << "track 1, byte 26: the track has no end of track";
  }
  void faultsAreNamedWhereTheyAreAndWhatCameBeforeIsKept() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, events);
    QFETCH(QString, error);
    const Reading r = ReadAll(Bytes(file));
    QCOMPARE(r.error, error);
    QCOMPARE(r.events, events);
  }

  // Cut anywhere, the file is a fault, never a read past its end (which the
  // sanitiser builds catch), and what is read of it is what the whole file
  // begins with.
  void aFileCutAnywhereIsAFaultAndAPrefixOfItsEvents() {
    const QByteArray f = EveryKindOfEvent();
    for (qsizetype size = 0; size < f.size(); ++size) {
      // A buffer of exactly that size, so that a read past the cut is
      // outside it.
      const std::unique_ptr<char[]> cut(new char[static_cast<std::size_t>(size)]);
      std::memcpy(cut.get(), f.constData(), static_cast<std::size_t>(size));
      const Reading r = ReadAll(std::string_view(cut.get(), static_cast<std::size_t>(size)));
      QVERIFY2(!r.error.isEmpty(), qPrintable(QString("cut at %1").arg(size)));
      QVERIFY2(r.events == kEveryKindOfEvent.mid(0, r.events.size()),
               qPrintable(QString("cut at %1: %2").arg(size).arg(r.events.join("; "))));
    }
  }
};

QTEST_GUILESS_MAIN(TestMidiFile)
#include "tst_midifile.moc"
