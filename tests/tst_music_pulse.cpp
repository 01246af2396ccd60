// The music on a real sound server, a private PulseAudio: what it records
// from the player, the stream the desktop's mixer shows, and the music
// coming back after the server went away or came up after the game.
#include <QtTest>

#include "core/Errors.h"
#include "music/Music.h"
#include "PulseServer.h"
#include "tst_music_fixtures.h"

using platform::TMPModes;
using namespace musictest;

namespace {

// The player the game uses, held to PulseAudio, so that a failure cannot
// fall back on a sound card of the machine the test runs on.
platform::FluidPlayerOptions PulseOnly() {
  platform::FluidPlayerOptions options;
  options.Drivers = {"pulseaudio"};
  return options;
}

// Runs timer steps, as the 5-second timer would (only faster), until the
// player plays or `steps` have passed; counts the failures let out.
int StepUntilPlaying(platform::IMediaPlayer& player, int& number, int steps, int& failures) {
  for (int step = 1; step <= steps; ++step) {
    try {
      music::MusicTimerStep(player, number);
    } catch (const platform::EMCIDeviceError&) {
      ++failures;
    }
    if (player.Mode() == TMPModes::mpPlaying) return step;
    QTest::qWait(50);
  }
  return 0;
}

}  // namespace

class TestMusicPulse : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<PulseServer> server_;
  QTemporaryDir pieces_;

 private slots:
  void init() {
    server_ = std::make_unique<PulseServer>();
    if (!server_->Available()) QSKIP(qPrintable(server_->Missing()));
    // Four pieces of 10 s, so none ends while a test looks at it.
    for (int n = 1; n <= 4; ++n) WriteFile(pieces_.filePath(QString("music%1.mid").arg(n)), TinyPiece(40, 24 * (n - 1)));
  }
  void cleanup() { server_.reset(); }

  // A short piece, start to end: heard, without a dropout, under the game's
  // own name in the mixer.
  void playsWithoutDropoutsUnderTheGamesName() {
    QVERIFY(server_->Start());
    QTemporaryDir dir;
    WriteFile(dir.filePath("tune.mid"), TinyPiece(12));  // 3 s of notes that overlap as they die away
    QVERIFY(server_->StartRecording());
    platform::FluidMidiPlayer player(PulseOnly());
    player.FileName = dir.filePath("tune.mid").toStdString();
    player.Open();
    QCOMPARE(player.DriverName(), std::string("pulseaudio"));
    player.Play();
    QTRY_COMPARE_WITH_TIMEOUT(player.Mode(), TMPModes::mpPlaying, 2000);
    const QString streams = server_->SinkInputs();
    for (const char* property :
         {"application.name = \"Kalmor\"", "application.icon_name = \"io.github.kalmor.Kalmor\"", "media.role = \"game\""})
      QVERIFY2(streams.contains(property), qPrintable(property + QString(" not in:\n") + streams));
    QTRY_COMPARE_WITH_TIMEOUT(player.Mode(), TMPModes::mpStopped, 10000);
    QTest::qWait(300);
    const Recording take = server_->StopRecording();
    QVERIFY2(take.Frames() >= 3 * Recording::kRate, qPrintable(QString::number(take.Frames())));
    QVERIFY2(take.Peak() > 1000, qPrintable(QString::number(take.Peak())));
    const std::vector<std::size_t> gaps = take.SilentRunsInside();
    QVERIFY2(gaps.empty(), qPrintable(QString("%1 dropouts, the longest %2 frames")
                                          .arg(gaps.size())
                                          .arg(gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end()))));
  }

  // The server dies under a piece: the player notices that nothing renders
  // any more, the step moves on, and the next piece is heard as soon as the
  // server is back. One failure is let out in all.
  void serverThatRestartsBringsTheMusicBack() {
    CurrentDir here(pieces_.path());
    QVERIFY(server_->Start());
    platform::FluidMidiPlayer player(PulseOnly());
    int number = 0;
    int failures = 0;
    music::StartMusic(player, number);
    QTest::qWait(500);
    QCOMPARE(player.Mode(), TMPModes::mpPlaying);
    server_->Stop();
    QTRY_COMPARE_WITH_TIMEOUT(player.Mode(), TMPModes::mpStopped, 3000);
    QCOMPARE(StepUntilPlaying(player, number, 3, failures), 0);  // no server: no music
    QCOMPARE(number, 2);
    QCOMPARE(player.Mode(), TMPModes::mpNotReady);
    QVERIFY(server_->Start());
    QVERIFY(server_->StartRecording());
    QCOMPARE(StepUntilPlaying(player, number, 3, failures), 1);  // back at the first step
    QCOMPARE(number, 2);
    QTest::qWait(1000);
    QVERIFY(server_->StopRecording().Peak() > 1000);
    QCOMPARE(failures, 1);
  }

  // The game came up before the desktop's sound: one failure, quiet
  // retries, then the music.
  void serverThatStartsLateIsHeard() {
    CurrentDir here(pieces_.path());
    platform::FluidMidiPlayer player(PulseOnly());
    int number = 0;
    int failures = 0;
    QVERIFY_THROWS_EXCEPTION(platform::EMCIDeviceError, music::StartMusic(player, number));
    QCOMPARE(StepUntilPlaying(player, number, 3, failures), 0);
    QCOMPARE(failures, 0);
    QVERIFY(server_->Start());
    QVERIFY(server_->StartRecording());
    QCOMPARE(StepUntilPlaying(player, number, 3, failures), 1);
    QCOMPARE(number, 1);
    QTest::qWait(1000);
    QVERIFY(server_->StopRecording().Peak() > 1000);
    QCOMPARE(failures, 0);
  }
};

QTEST_GUILESS_MAIN(TestMusicPulse)
#include "tst_music_pulse.moc"
