// The four shipped pieces: what the script writes, valid Standard MIDI Files
// of one to three minutes, several General MIDI instruments and percussion,
// and FluidSynth plays each to its end with sound.
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

#include "tst_music_fixtures.h"
#include "tst_pieces.h"

using namespace musictest;

class TestMusicPieces : public QObject {
  Q_OBJECT

 private slots:
  // The committed files are what the script writes today, byte for byte, so
  // a change to a note list cannot ship without its pieces.
  void areWhatTheScriptWrites() {
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty()) QSKIP("python3 is not installed");
    QTemporaryDir dir;
    const QString script = QString::fromLocal8Bit(qgetenv("KALMOR_SOURCE_DIR")) + "/data/music/make_music.py";
    QProcess make;
    make.start(python, {script, dir.path()});
    QVERIFY(make.waitForFinished(60000));
    QVERIFY2(make.exitStatus() == QProcess::NormalExit && make.exitCode() == 0, make.readAllStandardError());
    for (int n = 1; n <= 4; ++n) {
      QFile written(dir.filePath(QString("music%1.mid").arg(n))), committed(PiecePath(n));
      QVERIFY(written.open(QIODevice::ReadOnly) && committed.open(QIODevice::ReadOnly));
      QVERIFY2(written.readAll() == committed.readAll(), qPrintable(committed.fileName()));
    }
  }

  void isValidSmfOfOneToThreeMinutesWithSeveralInstruments_data() { AddPieceRows(); }
  void isValidSmfOfOneToThreeMinutesWithSeveralInstruments() {
    QFETCH(int, number);
    const Smf s = ReadPiece(number);
    QVERIFY2(s.error.isEmpty(), qPrintable(s.error));
    QCOMPARE(s.format, 1);
    const double seconds = s.SecondsAt(s.lastTick);
    QVERIFY2(seconds >= 60 && seconds <= 180, qPrintable(QString::number(seconds)));
    QVERIFY2(s.programs.size() >= 4, qPrintable(QString::number(s.programs.size())));
    QVERIFY(std::count_if(s.notes.begin(), s.notes.end(), [](const SmfNote& n) { return n.channel == 9; }) > 20);
  }

  // The first track's name is the piece's title in Russian, in UTF-8: the
  // player names its sound stream after it.
  void firstTrackNamesThePiece_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("title");
    const char* titles[] = {"Калинка", "Коробейники", "Во поле берёза стояла", "Эй, ухнем!"};
    for (int n = 1; n <= 4; ++n)
      QTest::newRow(qPrintable(QString("music%1.mid").arg(n))) << n << QString::fromUtf8(titles[n - 1]);
  }
  void firstTrackNamesThePiece() {
    QFETCH(int, number);
    QFETCH(QString, title);
    const Smf s = ReadPiece(number);
    QVERIFY2(s.error.isEmpty(), qPrintable(s.error));
    QCOMPARE(s.names.front(), title);
  }

  // Renders the whole piece faster than real time: FluidSynth must read it,
  // sound it and reach its end when the file says it ends (plus the few
  // seconds FluidSynth waits for the last notes and cymbals to die away).
  void playsToItsEndWithSound_data() { AddPieceRows(); }
  void playsToItsEndWithSound() {
    QFETCH(int, number);
    const Smf s = ReadPiece(number);
    QVERIFY2(s.error.isEmpty(), qPrintable(s.error));
    const double length = s.SecondsAt(s.lastTick);
    platform::FluidMidiPlayer player(RenderOnly());
    OpenPiece(player, PiecePath(number).toStdString());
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
