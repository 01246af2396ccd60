// The music cycle: which piece comes next, when the timer step acts, and how
// failures are reported (once, not at every tick of the timer).
#include <QTemporaryDir>
#include <QtTest>

#include <vector>

#include "core/Errors.h"
#include "music/Music.h"
#include "tst_music_fixtures.h"

using platform::TMPModes;
using namespace musictest;

namespace {

// Stands in for the player where only the step's decisions are under test.
// While `broken`, Open() fails as it does without a sound output, and
// Resume() leaves a paused piece paused.
class ScriptedPlayer : public platform::IMediaPlayer {
 public:
  void Open() override {
    calls.push_back("Open " + FileName);
    if (broken) {
      mode = TMPModes::mpNotReady;
      throw core::EMCIDeviceError("нет звука");
    }
    mode = TMPModes::mpOpen;
  }
  void Play() override {
    calls.push_back("Play");
    mode = TMPModes::mpPlaying;
  }
  void Resume() override {
    calls.push_back("Resume");
    if (!broken) mode = TMPModes::mpPlaying;
  }
  TMPModes Mode() const override { return mode; }

  TMPModes mode = TMPModes::mpNotReady;
  bool broken = false;
  std::vector<std::string> calls;
};

// Runs one timer step; true when it let a failure out.
bool StepFails(platform::IMediaPlayer& player, int& number) {
  try {
    music::MusicTimerStep(player, number);
    return false;
  } catch (const core::EMCIDeviceError&) {
    return true;
  }
}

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

  void stepLeavesAPlayingOrOpenPieceAlone_data() {
    QTest::addColumn<TMPModes>("mode");
    QTest::newRow("playing") << TMPModes::mpPlaying;
    QTest::newRow("open") << TMPModes::mpOpen;
  }
  void stepLeavesAPlayingOrOpenPieceAlone() {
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

  // No sound at start-up, sound a little later, then the sound server goes
  // away under a piece and comes back: one failure is let out in all (the
  // start's), each step tries at most once, and the interrupted piece goes
  // on as soon as it can, neither opened again nor skipped.
  void failuresAreLetOutOnceARunAndEveryStepRetriesOnce() {
    ScriptedPlayer player;
    player.broken = true;
    int number = 0;
    QVERIFY_THROWS_EXCEPTION(core::EMCIDeviceError, music::StartMusic(player, number));
    for (int tick = 0; tick < 3; ++tick) {
      player.calls.clear();
      QVERIFY(!StepFails(player, number));
      QCOMPARE(player.calls, std::vector<std::string>{"Open music1.mid"});
    }
    player.broken = false;
    QVERIFY(!StepFails(player, number));
    QCOMPARE(player.Mode(), TMPModes::mpPlaying);
    QCOMPARE(number, 1);  // piece 1, from its beginning, the first time it is heard

    player.mode = TMPModes::mpPaused;  // the output went away under piece 1
    player.broken = true;
    for (int tick = 0; tick < 3; ++tick) {
      player.calls.clear();
      QVERIFY(!StepFails(player, number));
      QCOMPARE(player.calls, std::vector<std::string>{"Resume"});
      QCOMPARE(number, 1);
    }
    player.broken = false;
    player.calls.clear();
    QVERIFY(!StepFails(player, number));
    QCOMPARE(player.calls, std::vector<std::string>{"Resume"});
    QCOMPARE(player.Mode(), TMPModes::mpPlaying);
    QCOMPARE(number, 1);
  }

  // A failure that comes only after the music has played (a piece that
  // cannot be read) is let out too, when it is the run's first.
  void firstFailureLaterInTheRunIsLetOut() {
    ScriptedPlayer player;
    int number = 0;
    music::StartMusic(player, number);
    player.mode = TMPModes::mpStopped;
    player.broken = true;
    QVERIFY(StepFails(player, number));
    QVERIFY(!StepFails(player, number));
    QCOMPARE(number, 2);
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
  // cause, then a player that is not ready, which later steps retry quietly.
  void startFailureIsReportedOnce_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("expected");
    QTest::newRow("missing piece") << "no music1" << "Не удаётся открыть музыкальный файл music1.mid: файл не найден";
    QTest::newRow("missing SoundFont") << "no SoundFont"
                                       << "Не удаётся запустить синтезатор MIDI: нет банка звуков";
    QTest::newRow("no audio device") << "no device"
                                     << "Не удаётся открыть MIDI-секвенсор: нет устройства вывода звука (испробованы oss)";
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
    } catch (const core::EMCIDeviceError& e) {
      QVERIFY2(QString::fromUtf8(e.what()).startsWith(expected), e.what());
    }
    QCOMPARE(player.Mode(), TMPModes::mpNotReady);
    for (int tick = 0; tick < 3; ++tick) QVERIFY(!StepFails(player, number));
    QCOMPARE(number, 1);
    QCOMPARE(player.Mode(), TMPModes::mpNotReady);
  }

  // music2.mid missing: one error when the step comes to it, then quiet
  // retries of the same piece, which plays once it is there.
  void missingPieceInCycleIsReportedOnceThenRetried() {
    QTemporaryDir dir;
    for (int n : {1, 3, 4}) WriteFile(dir.filePath(QString("music%1.mid").arg(n)), TinyPiece(2));
    CurrentDir here(dir.path());
    platform::FluidMidiPlayer player(RenderOnly());
    int number = 0;
    music::StartMusic(player, number);
    QVERIFY(RenderToEnd(player, 10).stopped);
    QVERIFY(StepFails(player, number));
    QCOMPARE(number, 2);
    QCOMPARE(player.Mode(), TMPModes::mpNotReady);
    for (int tick = 0; tick < 3; ++tick) QVERIFY(!StepFails(player, number));
    QCOMPARE(number, 2);
    QCOMPARE(player.Mode(), TMPModes::mpNotReady);
    WriteFile(dir.filePath("music2.mid"), TinyPiece(2));
    QVERIFY(!StepFails(player, number));
    QCOMPARE(number, 2);
    QCOMPARE(player.Mode(), TMPModes::mpPlaying);
  }
};

QTEST_GUILESS_MAIN(TestMusicCycle)
#include "tst_music_cycle.moc"
