// The music cycle: which piece comes next, when the timer step acts, and how
// failures are reported (once, not at every tick of the timer).
#include <QTemporaryDir>
#include <QtTest>

#include <vector>

#include "music/Music.h"
#include "core/Exceptions.h"
#include "tst_music_fixtures.h"

using platform::TMPModes;
using namespace musictest;

namespace {

// Stands in for the player where only the step's decisions are under test.
class ScriptedPlayer : public platform::IMediaPlayer {
 public:
  void Open() override { calls.push_back("Open " + FileName); }
  void Play() override {
    calls.push_back("Play");
    mode = TMPModes::mpPlaying;
  }
  TMPModes Mode() const override { return mode; }

  TMPModes mode = TMPModes::mpNotReady;
  std::vector<std::string> calls;
};

}  // namespace

Q_DECLARE_METATYPE(TMPModes)

class TestMusicCycle : public QObject {
  Q_OBJECT

 private slots:
  void nextNumberAndFileName_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("next");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("1") << 1 << 2 << "music1.mid";
    QTest::newRow("2") << 2 << 3 << "music2.mid";
    QTest::newRow("3") << 3 << 4 << "music3.mid";
    QTest::newRow("4 wraps to 1") << 4 << 1 << "music4.mid";
  }
  void nextNumberAndFileName() {
    QFETCH(int, number);
    QFETCH(int, next);
    QFETCH(QString, fileName);
    QCOMPARE(music::NextMusicNumber(number), next);
    QCOMPARE(QString::fromStdString(music::MusicFileName(number)), fileName);
  }

  void startOpensAndPlaysPieceOne() {
    ScriptedPlayer player;
    int number = 3;
    music::StartMusic(player, number);
    QCOMPARE(number, 1);
    QCOMPARE(player.calls, (std::vector<std::string>{"Open music1.mid", "Play"}));
  }

  void stepsCycleThroughTwoRoundsInOrder() {
    ScriptedPlayer player;
    int number = 0;
    music::StartMusic(player, number);
    std::vector<int> order{number};
    for (int i = 0; i < 8; ++i) {
      player.mode = TMPModes::mpStopped;  // the piece has played to its end
      player.calls.clear();
      music::MusicTimerStep(player, number);
      QCOMPARE(player.calls, (std::vector<std::string>{"Open " + music::MusicFileName(number), "Play"}));
      order.push_back(number);
    }
    QCOMPARE(order, (std::vector<int>{1, 2, 3, 4, 1, 2, 3, 4, 1}));
  }

  void stepDoesNothingUnlessStopped_data() {
    QTest::addColumn<TMPModes>("mode");
    QTest::newRow("playing") << TMPModes::mpPlaying;
    QTest::newRow("not ready") << TMPModes::mpNotReady;
    QTest::newRow("open") << TMPModes::mpOpen;
    QTest::newRow("paused") << TMPModes::mpPaused;
    QTest::newRow("seeking") << TMPModes::mpSeeking;
  }
  void stepDoesNothingUnlessStopped() {
    QFETCH(TMPModes, mode);
    ScriptedPlayer player;
    player.mode = mode;
    player.FileName = "music3.mid";
    int number = 3;
    music::MusicTimerStep(player, number);
    QCOMPARE(number, 3);
    QCOMPARE(player.FileName, std::string("music3.mid"));
    QVERIFY(player.calls.empty());
  }

  // The same cycle on the real player, with four pieces of a fraction of a
  // second each, rendered without sound card.
  void realPlayerCyclesAndNeverInterruptsAPiece() {
    const int kPrograms[] = {0, 24, 32, 45};  // piano, guitar, bass, pizzicato
    QTemporaryDir dir;
    for (int n = 1; n <= 4; ++n) WriteFile(dir.filePath(QString("music%1.mid").arg(n)), TinyPiece(n + 1, kPrograms[n - 1]));
    CurrentDir here(dir.path());
    platform::FluidMidiPlayer player(RenderOnly());
    int number = 0;
    music::StartMusic(player, number);
    std::vector<int> order{number};
    for (int i = 0; i < 8; ++i) {
      player.Render(static_cast<int>(player.SampleRate() / 10));
      QCOMPARE(player.Mode(), TMPModes::mpPlaying);
      music::MusicTimerStep(player, number);  // mid-piece: nothing happens
      QCOMPARE(number, order.back());
      QCOMPARE(player.Mode(), TMPModes::mpPlaying);
      QVERIFY2(RenderToEnd(player, 10).stopped, qPrintable(QString("piece %1").arg(number)));
      music::MusicTimerStep(player, number);
      QCOMPARE(player.Mode(), TMPModes::mpPlaying);
      order.push_back(number);
    }
    QCOMPARE(order, (std::vector<int>{1, 2, 3, 4, 1, 2, 3, 4, 1}));
  }

  // Each way the music can fail at start-up: one exception naming the
  // cause, then a player that is not ready, so later steps stay silent.
  void startFailureIsReportedOnce_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("expected");
    QTest::newRow("missing piece") << "no music1" << "Cannot open music file music1.mid: file not found";
    QTest::newRow("missing SoundFont") << "no SoundFont" << "SoundFont";
    QTest::newRow("no audio device") << "no device" << "no audio output device (tried oss)";
  }
  void startFailureIsReportedOnce() {
    QFETCH(QString, setup);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    if (setup != "no music1")
      for (int n = 1; n <= 4; ++n) WriteFile(dir.filePath(QString("music%1.mid").arg(n)), TinyPiece(2));
    CurrentDir here(dir.path());
    platform::FluidPlayerOptions options = RenderOnly();
    if (setup == "no SoundFont") options.SoundFont = dir.filePath("absent.sf2").toStdString();
    if (setup == "no device") {
      // A device path that exists nowhere fails the same on every machine.
      options.Drivers = {"oss"};
      options.Settings = {{"audio.oss.device", dir.filePath("no-dsp").toStdString()}};
    }
    platform::FluidMidiPlayer player(options);
    int number = 0;
    try {
      music::StartMusic(player, number);
      QFAIL("StartMusic did not fail");
    } catch (const platform::EMCIDeviceError& e) {
      QVERIFY2(QString(e.what()).contains(expected), e.what());
    }
    QCOMPARE(player.Mode(), TMPModes::mpNotReady);
    for (int tick = 0; tick < 3; ++tick) music::MusicTimerStep(player, number);
    QCOMPARE(number, 1);
  }

  // music2.mid missing: one error when the step comes to it, then silence
  // (the player is not ready, so the step neither retries nor moves on).
  void missingPieceInCycleIsReportedOnceThenSilence() {
    QTemporaryDir dir;
    for (int n : {1, 3, 4}) WriteFile(dir.filePath(QString("music%1.mid").arg(n)), TinyPiece(2));
    CurrentDir here(dir.path());
    platform::FluidMidiPlayer player(RenderOnly());
    int number = 0;
    music::StartMusic(player, number);
    QVERIFY(RenderToEnd(player, 10).stopped);
    QVERIFY_THROWS_EXCEPTION(platform::EMCIDeviceError, music::MusicTimerStep(player, number));
    QCOMPARE(number, 2);
    QCOMPARE(player.Mode(), TMPModes::mpNotReady);
    for (int tick = 0; tick < 3; ++tick) music::MusicTimerStep(player, number);
    QCOMPARE(number, 2);
    QCOMPARE(player.Mode(), TMPModes::mpNotReady);
  }
};

QTEST_GUILESS_MAIN(TestMusicCycle)
#include "tst_music_cycle.moc"
