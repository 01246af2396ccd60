// The FluidSynth MIDI player: its modes through a piece, the sound it makes,
// the files it refuses, and a recording through a real audio driver.
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/Errors.h"
#include "tst_music_fixtures.h"

using platform::FluidMidiPlayer;
using platform::TMPModes;
using namespace musictest;

class TestMusicPlayer : public QObject {
  Q_OBJECT

 private slots:
  void modesThroughAPieceAndItsSound() {
    QTemporaryDir dir;
    WriteFile(dir.filePath("tune.mid"), TinyPiece(4));  // 1 s of notes
    CurrentDir here(dir.path());
    FluidMidiPlayer player(RenderOnly());
    QCOMPARE(player.Mode(), TMPModes::mpNotReady);
    OpenPiece(player, "tune.mid");  // a bare name: the current directory
    QCOMPARE(player.Mode(), TMPModes::mpOpen);
    QVERIFY(Peak(player.Render(4410)) <= 2);  // opened, not started: silence (dither aside)
    player.Play();
    QCOMPARE(player.Mode(), TMPModes::mpPlaying);
    const RenderResult played = RenderToEnd(player, 10);
    QVERIFY(played.stopped);
    QVERIFY2(played.seconds >= 1 && played.seconds <= 5, qPrintable(QString::number(played.seconds)));
    QVERIFY2(played.peak > 1000, qPrintable(QString::number(played.peak)));
    QCOMPARE(player.Mode(), TMPModes::mpStopped);
  }

  // The end is reported soon after the piece has gone quiet once it has
  // played to its last event, not seconds later when the last voice has
  // faded from -60 dB into nothing; a rest written at the end is kept.
  void endIsReportedOnceThePieceHasDiedAway_data() {
    QTest::addColumn<int>("program");
    QTest::addColumn<int>("restBeats");
    QTest::addColumn<double>("length");  // seconds up to the end of the track
    QTest::newRow("piano") << 0 << 0 << 1.0;
    QTest::newRow("strings, slow release") << 48 << 0 << 1.0;
    QTest::newRow("choir") << 52 << 0 << 1.0;
    QTest::newRow("piano, then a rest of 3 s") << 0 << 6 << 4.0;
  }
  void endIsReportedOnceThePieceHasDiedAway() {
    QFETCH(int, program);
    QFETCH(int, restBeats);
    QFETCH(double, length);
    QTemporaryDir dir;
    WriteFile(dir.filePath("tune.mid"), TinyPiece(4, program, restBeats));
    FluidMidiPlayer player(RenderOnly());
    OpenPiece(player, dir.filePath("tune.mid").toStdString());
    player.Play();
    const RenderResult played = RenderToEnd(player, 20);
    QVERIFY(played.stopped);
    const QString times = QString("stopped at %1 s, last heard at %2 s").arg(played.seconds).arg(played.lastAudible);
    QVERIFY2(played.seconds >= length, qPrintable(times));
    QVERIFY2(played.seconds <= std::max(length, played.lastAudible) + 0.7, qPrintable(times));
  }

  void playAfterTheEndStartsFromTheBeginning() {
    QTemporaryDir dir;
    WriteFile(dir.filePath("tune.mid"), TinyPiece(4));
    FluidMidiPlayer player(RenderOnly());
    OpenPiece(player, dir.filePath("tune.mid").toStdString());
    player.Play();
    QVERIFY(RenderToEnd(player, 10).stopped);
    player.Play();
    QCOMPARE(player.Mode(), TMPModes::mpPlaying);
    const RenderResult again = RenderToEnd(player, 10);
    QVERIFY(again.stopped);
    QVERIFY(again.seconds >= 0.9);  // the whole piece, not its last moment
    QVERIFY(again.peak > 1000);
  }

  void openWhilePlayingClosesTheCurrentPiece() {
    QTemporaryDir dir;
    WriteFile(dir.filePath("long.mid"), TinyPiece(40));  // 10 s
    WriteFile(dir.filePath("short.mid"), TinyPiece(2));  // 0.5 s
    FluidMidiPlayer player(RenderOnly());
    OpenPiece(player, dir.filePath("long.mid").toStdString());
    player.Play();
    player.Render(44100);
    OpenPiece(player, dir.filePath("short.mid").toStdString());
    QCOMPARE(player.Mode(), TMPModes::mpOpen);
    player.Play();
    const RenderResult played = RenderToEnd(player, 10);
    QVERIFY(played.stopped);
    QVERIFY2(played.seconds < 6, qPrintable(QString::number(played.seconds)));  // not the 9 s left of long.mid
  }

  void unusableFilesAreRefusedWithTheirCause_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");  // empty: no such file
    QTest::addColumn<QString>("expected");
    QTest::newRow("missing") << "music2.mid" << QByteArray() << "Не удаётся открыть музыкальный файл music2.mid: файл не найден";
    QTest::newRow("text file") << "notes.mid" << QByteArray("MIDI? no, just text\r\n")
                               << "Не удаётся открыть музыкальный файл notes.mid: это не MIDI-файл";
    QTest::newRow("truncated header") << "short.mid" << QByteArray("MThd\0\0\0", 7)
                                      << "Не удаётся открыть музыкальный файл short.mid: это не MIDI-файл";
    QTest::newRow("folder") << "folder.mid" << QByteArray("dir") << "Не удаётся открыть музыкальный файл folder.mid: это папка";
    // None of these may hold the open up: a pipe nobody writes to would
    // block a plain open for ever.
    QTest::newRow("named pipe") << "music1.mid" << QByteArray("fifo") << "Не удаётся открыть музыкальный файл music1.mid: нет доступа";
    QTest::newRow("link to a device") << "music1.mid" << QByteArray("link:/dev/zero")
                                      << "Не удаётся открыть музыкальный файл music1.mid: нет доступа";
    QTest::newRow("over 16 MiB") << "music1.mid" << QByteArray("big") << "Не удаётся открыть музыкальный файл music1.mid: файл слишком велик";
    QTest::newRow("another user's link in their folder")
        << "music1.mid" << QByteArray("foreign link") << "Не удаётся открыть музыкальный файл music1.mid: нет доступа";
  }
  void unusableFilesAreRefusedWithTheirCause() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const std::string path = QFile::encodeName(dir.filePath(name)).toStdString();
    if (content == "dir") {
      QDir(dir.path()).mkdir(name);
    } else if (content == "fifo") {
      QCOMPARE(::mkfifo(path.c_str(), 0644), 0);
    } else if (content.startsWith("link:")) {
      QCOMPARE(::symlink(content.mid(5).constData(), path.c_str()), 0);
    } else if (content == "big") {
      // A piece's header, and then more than any piece holds.
      WriteFile(dir.filePath(name), TinyPiece(2));
      QCOMPARE(::truncate(path.c_str(), static_cast<off_t>(music::kMaxPieceBytes) + 1), 0);
    } else if (content == "foreign link") {
      if (::geteuid() != 0) QSKIP("giving a folder and a link to another user needs root");
      WriteFile(dir.filePath("secret.mid"), TinyPiece(2));
      QCOMPARE(::chmod(QFile::encodeName(dir.filePath("secret.mid")).constData(), 0600), 0);
      QCOMPARE(::symlink("secret.mid", path.c_str()), 0);
      QCOMPARE(::lchown(path.c_str(), 4321, 4321), 0);
      QCOMPARE(::chown(QFile::encodeName(dir.path()).constData(), 4321, 4321), 0);
    } else if (!content.isEmpty()) {
      WriteFile(dir.filePath(name), content.toStdString());
    }
    CurrentDir here(dir.path());
    FluidMidiPlayer player(RenderOnly());
    // A piece that opened before must be gone after the failed open.
    WriteFile(dir.filePath("good.mid"), TinyPiece(2));
    OpenPiece(player, "good.mid");
    try {
      OpenPiece(player, name.toStdString());
      QFAIL("Open did not fail");
    } catch (const core::EMCIDeviceError& e) {
      QVERIFY2(QString::fromUtf8(e.what()).startsWith(expected), e.what());
    }
    QCOMPARE(player.Mode(), TMPModes::mpNotReady);
    QVERIFY_THROWS_EXCEPTION(core::EMCIDeviceError, player.Play());
  }

  // What the mixer names the piece by: the name of its first track when it
  // is readable text, else the file's name.
  void titleIsTheFirstTracksName_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("title");
    // A track of `events` ending the piece, in a format-0 file.
    const auto file = [](const QByteArray& events) {
      const QByteArray track = events + QByteArray("\x00\xFF\x2F\x00", 4);
      QByteArray size(4, 0);
      for (int i = 0; i < 4; ++i) size[i] = static_cast<char>((track.size() >> (24 - 8 * i)) & 0xFF);
      return QByteArray("MThd\0\0\0\x06\0\0\0\x01\x01\xE0", 14) + "MTrk" + size + track;
    };
    QTest::newRow("Russian title") << QByteArray::fromStdString(TinyPiece(4, 0, 0, "Калинка")) << "Калинка";
    QTest::newRow("no title") << QByteArray::fromStdString(TinyPiece(4)) << "piece.mid";
    QTest::newRow("after a tempo, a program and a running-status note")
        << file(QByteArray("\x00\xFF\x51\x03\x07\xA1\x20\x00\xC0\x05\x00\x90\x3C\x64\x10\x3C\x00", 17) +
                QByteArray("\x00\xFF\x03\x0BKorobeiniki", 15))
        << "Korobeiniki";
    QTest::newRow("Windows-1251 bytes") << file(QByteArray("\x00\xFF\x03\x03\xCA\xE0\xEB", 7)) << "piece.mid";
    QTest::newRow("name longer than the track") << file(QByteArray("\x00\xFF\x03\x40Kal", 7)) << "piece.mid";
  }
  void titleIsTheFirstTracksName() {
    QFETCH(QByteArray, content);
    QFETCH(QString, title);
    QTemporaryDir dir;
    WriteFile(dir.filePath("piece.mid"), content.toStdString());
    FluidMidiPlayer player(RenderOnly());
    OpenPiece(player, dir.filePath("piece.mid").toStdString());
    QCOMPARE(QString::fromStdString(player.Title()), title);
  }

  // With the "file" audio driver the player runs as it does on a sound card:
  // in real time, on FluidSynth's audio thread. The recording must hold sound.
  void fileDriverRecordsWhatIsPlayed() {
    QTemporaryDir dir;
    WriteFile(dir.filePath("tune.mid"), TinyPiece(3, 21));
    const QString wav = dir.filePath("take.wav");
    {
      platform::FluidPlayerOptions options;
      options.Drivers = {"file"};
      options.Settings = {{"audio.file.name", wav.toStdString()}};
      FluidMidiPlayer player(options);
      OpenPiece(player, dir.filePath("tune.mid").toStdString());
      QCOMPARE(player.DriverName(), std::string("file"));
      player.Play();
      QCOMPARE(player.Mode(), TMPModes::mpPlaying);
      QTRY_COMPARE_WITH_TIMEOUT(player.Mode(), TMPModes::mpStopped, 10000);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the last note's release
    }
    QFile file(wav);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WAVE");
    const qsizetype data = bytes.indexOf("data");
    QVERIFY(data > 0);
    std::vector<std::int16_t> samples(static_cast<std::size_t>((bytes.size() - data - 8) / 2));
    std::memcpy(samples.data(), bytes.constData() + data + 8, samples.size() * 2);
    QVERIFY2(samples.size() >= 44100 * 2 * 3 / 4, qPrintable(QString::number(samples.size())));  // >= 0.75 s
    QVERIFY2(Peak(samples) > 1000, qPrintable(QString::number(Peak(samples))));
  }
};

QTEST_GUILESS_MAIN(TestMusicPlayer)
#include "tst_music_player.moc"
