// The music on real sound servers, a private PulseAudio and a private
// PipeWire with its PulseAudio service: what it records from the player,
// the stream the desktop's mixer shows, the music going on after the server
// went away (without a box, and while any box is open), and no dropout with
// every core of the machine busy, a server that hangs never holding the
// window's thread, and the render thread's priority. Both servers run for the whole test, each
// in its own folder; what takes long by its nature (a piece played to its
// end, the busy cores) runs on both at once.
#include <QMessageBox>
#include <QtTest>

#include "core/Errors.h"
#include "game/Unit1.h"
#include "music/Music.h"
#include "platform/desktop/Boxes.h"
#include "tests/support/ScriptedBoxes.h"
#include "PulseServer.h"
#include "tst_music_fixtures.h"

#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

using platform::TMPModes;
using namespace musictest;

Q_DECLARE_METATYPE(musictest::ServerKind)

namespace {

// The game's timer step, shortened so that a test waits fractions of a
// second, not minutes; what a step does is the same.
constexpr int kStepMs = 100;
// A piece is heard this long after the step that starts it: the stream's
// buffer fills first, and the recording takes its own time to start.
constexpr double kStartSlackSeconds = 0.8;

const char* const kTitles[] = {"Калинка", "Коробейники", "Во поле берёза стояла", "Эй, ухнем"};

// The player the game uses, held to PulseAudio on `server`, so that a
// failure cannot fall back on a sound card of the machine the test runs on.
platform::FluidPlayerOptions PulseOnly(const PulseServer& server) {
  platform::FluidPlayerOptions options;
  options.Drivers = {"pulseaudio"};
  options.SoundServer = server.Address().toStdString();
  return options;
}

// Runs timer steps, as the 5-second timer would (only faster), until the
// player plays or `steps` have passed; counts the failures let out and
// keeps the text of the last.
int StepUntilPlaying(platform::IMediaPlayer& player, int& number, int steps, int& failures, QString* text = nullptr) {
  for (int step = 1; step <= steps; ++step) {
    try {
      music::MusicTimerStep(player, number);
    } catch (const core::EMCIDeviceError& e) {
      ++failures;
      if (text) *text = QString::fromUtf8(e.what());
    }
    if (player.Mode() == TMPModes::mpPlaying) return step;
    QTest::qWait(50);
  }
  return 0;
}

// Runs timer steps until one lets a failure out, `steps` at most; its text.
QString StepUntilFailure(platform::IMediaPlayer& player, int& number, int steps) {
  for (int step = 1; step <= steps; ++step) {
    try {
      music::MusicTimerStep(player, number);
    } catch (const core::EMCIDeviceError& e) {
      return QString::fromUtf8(e.what());
    }
    QTest::qWait(50);
  }
  return {};
}

// How late a 10-ms timer on the window's thread fires at most: how long the
// thread was kept from its events. Reported, not judged: a loaded machine
// makes any thread late.
class Lateness : public QObject {
 public:
  Lateness() {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
      worst_ = std::max(worst_, clock_.restart() - kTickMs);
    });
    clock_.start();
    timer_.start(kTickMs);
  }
  qint64 WorstMs() const { return worst_; }

 private:
  static constexpr qint64 kTickMs = 10;
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 worst_ = 0;
};

QString Dropouts(const Recording& take) {
  const std::vector<std::size_t> gaps = take.SilentRunsInside();
  return QString("%1 dropouts, the longest %2 frames")
      .arg(gaps.size())
      .arg(gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end()));
}

// The stream's buffer as the server reports it: PulseAudio gives its
// latency, PipeWire the target length it granted, in bytes of float frames.
double BufferMs(const QString& streams) {
  const QRegularExpressionMatch latency = QRegularExpression("Buffer Latency: (\\d+) usec").match(streams);
  if (latency.hasMatch() && latency.captured(1).toInt() > 0) return latency.captured(1).toInt() / 1000.0;
  const QRegularExpressionMatch target = QRegularExpression("pulse.attr.tlength = \"(\\d+)\"").match(streams);
  return target.hasMatch() ? target.captured(1).toDouble() / (2 * sizeof(float)) / Recording::kRate * 1000 : 0;
}

double Seconds(std::size_t frames) { return static_cast<double>(frames) / Recording::kRate; }

// Whether the recording that runs on `server` holds `seconds` from its
// first sound on.
bool HeardFor(const PulseServer& server, double seconds) {
  const Recording take = server.Recorded();
  const std::size_t first = take.FirstSound();
  return first < take.Frames() && take.Frames() - first >= static_cast<std::size_t>(seconds * Recording::kRate);
}

// A message that names the server it is about.
QString On(const PulseServer& server, const QString& what) { return server.Name() + ": " + what; }

// A sound server that hangs: it takes every connection on `socket` and
// never answers, until it is let go (or `holdMs` have passed); then it
// closes them all.
class HungServer {
 public:
  HungServer(const QString& socket, int holdMs) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path_ = socket.toLocal8Bit();
    std::strncpy(address.sun_path, path_.constData(), sizeof(address.sun_path) - 1);
    ::unlink(path_.constData());
    listening_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::listen(listener_, 16) == 0;
    thread_ = std::thread([this, holdMs] {
      QElapsedTimer clock;
      clock.start();
      std::vector<int> held;
      while (!release_ && clock.elapsed() < holdMs) {
        pollfd wait{listener_, POLLIN, 0};
        if (::poll(&wait, 1, 20) == 1) {
          const int connection = ::accept(listener_, nullptr, nullptr);
          if (connection >= 0) held.push_back(connection), ++accepted_;
        }
      }
      holding_ = false;
      for (int connection : held) ::close(connection);
    });
  }
  ~HungServer() {
    release_ = true;
    thread_.join();
    ::close(listener_);
    ::unlink(path_.constData());
  }
  bool Listening() const { return listening_; }
  int Accepted() const { return accepted_; }
  // Whether it still hangs: it has not let its connections go.
  bool Holding() const { return holding_; }

 private:
  QByteArray path_;
  int listener_ = -1;
  bool listening_ = false;
  std::atomic<int> accepted_{0};
  std::atomic<bool> holding_{true};
  std::atomic<bool> release_{false};
  std::thread thread_;
};

}  // namespace

class TestMusicPulse : public QObject {
  Q_OBJECT

 private:
  // Both kinds, made once; the ones the machine has run from one test to
  // the next, and a test that stops one has it started again before the next.
  std::unique_ptr<PulseServer> servers_[2];
  QTemporaryDir folder_;

  PulseServer& Server(ServerKind kind) { return *servers_[kind == ServerKind::PipeWire]; }
  // The servers the machine has.
  std::vector<PulseServer*> Available() {
    std::vector<PulseServer*> found;
    for (const auto& server : servers_)
      if (server->Available()) found.push_back(server.get());
    return found;
  }
  // A row for each kind of server, in a column "kind".
  static void AddKinds() {
    QTest::addColumn<ServerKind>("kind");
    QTest::newRow("PulseAudio") << ServerKind::PulseAudio;
    QTest::newRow("PipeWire") << ServerKind::PipeWire;
  }

  // The main window over the play folder, its music on `player` on
  // `server`, with the timer's step shortened.
  std::unique_ptr<TMainForm> Window(platform::FluidMidiPlayer*& player, const PulseServer& server, int connectMs = 3000) {
    platform::FluidPlayerOptions options = PulseOnly(server);
    options.ConnectTimeoutMs = connectMs;
    auto owned = std::make_unique<platform::FluidMidiPlayer>(options);
    player = owned.get();
    auto window = std::make_unique<TMainForm>(std::move(owned));
    window->MusicTimer->setInterval(kStepMs);
    window->show();
    return window;
  }

 private slots:
  void initTestCase() {
    // Four pieces of 16 s under their titles, so none ends while a test
    // looks at it, and the files of a play folder.
    for (int n = 1; n <= 4; ++n)
      WriteFile(folder_.filePath(QString("music%1.mid").arg(n)), TinyPiece(64, 24 * (n - 1), 0, kTitles[n - 1]));
    WriteFile(folder_.filePath("tasks.txt"), "ABC\r\n");
    WriteFile(folder_.filePath("words.txt"), "AB\r\n");
    servers_[0] = std::make_unique<PulseServer>(ServerKind::PulseAudio);
    servers_[1] = std::make_unique<PulseServer>(ServerKind::PipeWire);
    if (Available().empty()) QSKIP(qPrintable(servers_[0]->Missing() + "; " + servers_[1]->Missing()));
  }
  void init() {
    for (PulseServer* server : Available())
      if (!server->Running()) QVERIFY2(server->Start(), qPrintable(On(*server, "did not start")));
    // A test of one kind the machine lacks is skipped.
    if (QTest::currentDataTag() && QTest::currentDataTag()[0] != '\0') {
      QFETCH(ServerKind, kind);
      if (!Server(kind).Available()) QSKIP(qPrintable(Server(kind).Missing()));
    }
  }
  void cleanup() {
    for (const auto& server : servers_) {
      server->Continue();  // after a test that failed with its server stopped
      server->StopRecording();
    }
  }
  void cleanupTestCase() {
    for (auto& server : servers_) server.reset();
  }

  // A short piece, start to end, on each server at once: heard, without a
  // dropout, under the game's name and the piece's title in the mixer, with
  // a buffer of about 200 ms; the next piece renames the stream.
  void playsWithoutDropoutsUnderTheGamesNameAndThePiecesTitle() {
    QTemporaryDir dir;
    WriteFile(dir.filePath("tune.mid"), TinyPiece(12, 0, 0, kTitles[0]));  // 3 s of notes that overlap as they die away
    WriteFile(dir.filePath("untitled.mid"), TinyPiece(4));
    const std::vector<PulseServer*> servers = Available();
    std::vector<std::unique_ptr<platform::FluidMidiPlayer>> players;
    for (PulseServer* server : servers) {
      QVERIFY2(server->StartRecording(), qPrintable(On(*server, "parec did not start")));
      auto& player = players.emplace_back(std::make_unique<platform::FluidMidiPlayer>(PulseOnly(*server)));
      OpenPiece(*player, dir.filePath("tune.mid").toStdString());
      QCOMPARE(player->DriverName(), std::string("pulseaudio"));
    }
    for (auto& player : players) player->Play();
    for (std::size_t i = 0; i < servers.size(); ++i)
      QTRY_VERIFY2_WITH_TIMEOUT(players[i]->Mode() == TMPModes::mpPlaying, qPrintable(On(*servers[i], "not playing")), 2000);
    QTest::qWait(500);
    for (PulseServer* server : servers) {
      const QString streams = server->SinkInputs();
      for (const QString property :
           {"application.name = \"Kalmor\"", "application.icon_name = \"io.github.kalmor.Kalmor\"", "media.role = \"game\"",
            "media.name = \"Калинка\""})
        QVERIFY2(streams.contains(property), qPrintable(On(*server, property + " not in:\n" + streams)));
      const double buffer = BufferMs(streams);
      QVERIFY2(buffer >= 150 && buffer <= 250, qPrintable(On(*server, QString("%1 ms in:\n%2").arg(buffer).arg(streams))));
    }
    for (std::size_t i = 0; i < servers.size(); ++i)
      QTRY_VERIFY2_WITH_TIMEOUT(players[i]->Mode() == TMPModes::mpStopped, qPrintable(On(*servers[i], "not stopped")), 10000);
    QTest::qWait(300);
    for (PulseServer* server : servers) {
      const Recording take = server->StopRecording();
      QVERIFY2(take.Frames() >= 3 * Recording::kRate, qPrintable(On(*server, QString::number(take.Frames()))));
      QVERIFY2(take.Peak() > 1000, qPrintable(On(*server, QString::number(take.Peak()))));
      QVERIFY2(take.SilentRunsInside().empty(), qPrintable(On(*server, Dropouts(take))));
    }

    // A piece without a title goes by its file's name.
    for (auto& player : players) {
      OpenPiece(*player, dir.filePath("untitled.mid").toStdString());
      player->Play();
    }
    for (PulseServer* server : servers) {
      QTRY_VERIFY2_WITH_TIMEOUT(server->SinkInputs().contains("media.name = \"untitled.mid\""),
                                qPrintable(On(*server, server->SinkInputs())), 3000);
      QVERIFY2(server->SinkInputs().count("Sink Input #") == 1, qPrintable(On(*server, server->SinkInputs())));
    }
  }

  // The game plays, its sound server is gone for eight steps, then back:
  // no box at any time, the same piece goes on where it stopped at the
  // first step after the server's return, and it comes in with a fade, not
  // a click.
  void outageIsBridgedWithoutABoxAndThePieceResumes_data() { AddKinds(); }
  void outageIsBridgedWithoutABoxAndThePieceResumes() {
    QFETCH(ServerKind, kind);
    PulseServer& server = Server(kind);
    CurrentDir here(folder_.path());
    platform::ScriptedBoxes boxes;
    platform::FluidMidiPlayer* player = nullptr;
    const auto window = Window(player, server);
    QTRY_COMPARE_WITH_TIMEOUT(player->Mode(), TMPModes::mpPlaying, 5000);
    // A second into the piece, its notes sounding on.
    QTRY_VERIFY_WITH_TIMEOUT(player->Tick() >= 960, 5000);
    server.Stop();
    QTRY_COMPARE_WITH_TIMEOUT(player->Mode(), TMPModes::mpPaused, 3000);
    const int stoppedAt = player->Tick();
    QVERIFY(stoppedAt > 0);
    int steps = 0;
    connect(window->MusicTimer, &QTimer::timeout, window.get(), [&steps] { ++steps; });
    QTRY_VERIFY_WITH_TIMEOUT(steps >= 8, 8 * kStepMs + 10000);  // eight steps without a server
    QCOMPARE(player->Mode(), TMPModes::mpPaused);
    QCOMPARE(player->Tick(), stoppedAt);
    QVERIFY(server.Start());
    QVERIFY(server.StartRecording());
    // The seam comes a full step later, inside the recording.
    window->MusicTimer->start();
    QTRY_COMPARE_WITH_TIMEOUT(player->Mode(), TMPModes::mpPlaying, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(HeardFor(server, 0.7), 10000);
    const Recording take = server.StopRecording();
    QCOMPARE(window->MusicNumber, 1);
    QCOMPARE(player->Title(), std::string(kTitles[0]));
    QVERIFY2(player->Tick() > stoppedAt && player->Tick() < stoppedAt + 3 * 960,
             qPrintable(QString("%1 after %2").arg(player->Tick()).arg(stoppedAt)));
    const std::size_t first = take.FirstSound();
    QVERIFY2(Seconds(first) <= kStepMs / 1000.0 + kStartSlackSeconds, qPrintable(QString::number(Seconds(first))));
    QVERIFY2(take.PeakOf(first + 4410, 22050) > 1000, qPrintable(QString::number(take.PeakOf(first + 4410, 22050))));
    // The sound comes in faded, not with a step out of silence: its first
    // frames are far below the level it has reached 30 ms later.
    const int entry = take.PeakOf(first, 4), reached = take.PeakOf(first + 1323, 441);
    QVERIFY2(entry * 5 < reached, qPrintable(QString("%1 at the seam, %2 after 30 ms").arg(entry).arg(reached)));
    QVERIFY2(boxes.shown.empty(), qPrintable(boxes.shown.empty() ? QString() : boxes.shown.front().text));
  }

  // A box that is open when the sound server comes up, the music's own at a
  // start without sound or any box of the game, does not hold the music
  // back: it is heard within a step, the box still open.
  void openBoxDoesNotHoldTheMusicBack_data() {
    QTest::addColumn<ServerKind>("kind");
    QTest::addColumn<bool>("atStart");
    for (const ServerKind kind : {ServerKind::PulseAudio, ServerKind::PipeWire}) {
      const char* name = kind == ServerKind::PulseAudio ? "PulseAudio" : "PipeWire";
      QTest::addRow("%s: the music's box at a start without sound", name) << kind << true;
      QTest::addRow("%s: a box of the game after an outage", name) << kind << false;
    }
  }
  void openBoxDoesNotHoldTheMusicBack() {
    QFETCH(ServerKind, kind);
    QFETCH(bool, atStart);
    PulseServer& server = Server(kind);
    CurrentDir here(folder_.path());
    platform::FluidMidiPlayer* player = nullptr;
    std::unique_ptr<TMainForm> window;
    if (atStart) {
      server.Stop();
    } else {
      window = Window(player, server);
      QTRY_COMPARE_WITH_TIMEOUT(player->Mode(), TMPModes::mpPlaying, 5000);
      server.Stop();
      QTRY_COMPARE_WITH_TIMEOUT(player->Mode(), TMPModes::mpPaused, 3000);
      QTimer::singleShot(0, window.get(), [] { platform::Boxes().Information(QStringLiteral("Это слово было!")); });
    }
    // Runs inside the box's own event loop once the box is open (or after
    // 10 s without one): starts the server, waits there until the music has
    // been heard for half a second (or 15 s have passed), and closes the box.
    bool done = false, boxOpen = false, started = false;
    TMPModes mode = TMPModes::mpNotReady;
    Recording take;
    QElapsedTimer waited;
    waited.start();
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
      if (!qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) && waited.elapsed() < 10000) return;
      watch.stop();
      boxOpen = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
      started = server.Start() && server.StartRecording();
      QElapsedTimer clock;
      clock.start();
      while (started && !HeardFor(server, 0.5) && clock.elapsed() < 15000) QTest::qWait(20);
      take = server.StopRecording();
      mode = player->Mode();
      if (QWidget* box = QApplication::activeModalWidget()) box->close();
      done = true;
    });
    watch.start(20);
    if (atStart) window = Window(player, server);
    QTRY_VERIFY_WITH_TIMEOUT(done, 40000);
    QVERIFY(boxOpen);
    QVERIFY(started);
    QCOMPARE(mode, TMPModes::mpPlaying);
    QVERIFY2(take.Peak() > 1000, qPrintable(QString::number(take.Peak())));
    QVERIFY2(Seconds(take.FirstSound()) <= kStepMs / 1000.0 + kStartSlackSeconds,
             qPrintable(QString::number(Seconds(take.FirstSound()))));
  }

  // One busy process per core for 15 s beside the game, on each server at
  // once: not one dropout.
  void everyCoreBusyCausesNoDropout() {
    const std::vector<PulseServer*> servers = Available();
    std::vector<std::unique_ptr<platform::FluidMidiPlayer>> players;
    for (PulseServer* server : servers) {
      QVERIFY2(server->StartRecording(), qPrintable(On(*server, "parec did not start")));
      auto& player = players.emplace_back(std::make_unique<platform::FluidMidiPlayer>(PulseOnly(*server)));
      OpenPiece(*player, folder_.filePath("music1.mid").toStdString());
      player->Play();
    }
    QTest::qWait(500);
    {
      BusyCores busy;
      QTest::qWait(15000);
    }
    for (std::size_t i = 0; i < servers.size(); ++i)
      QTRY_VERIFY2_WITH_TIMEOUT(players[i]->Mode() == TMPModes::mpStopped, qPrintable(On(*servers[i], "not stopped")), 5000);
    for (PulseServer* server : servers) {
      const Recording take = server->StopRecording();
      QVERIFY2(take.Frames() >= 15 * Recording::kRate, qPrintable(On(*server, QString::number(take.Frames()))));
      QVERIFY2(take.SilentRunsInside().empty(), qPrintable(On(*server, Dropouts(take))));
    }
  }

  // A server that takes the connection and answers nothing, at the start or
  // when it comes back after an outage: the window's thread never waits for
  // it. Ten steps pass with the stream still on its way (a step that waited
  // for the server would sit out the minute the open allows it), without a
  // box; once the server answers, the music is heard.
  void hungServerNeverHoldsTheWindowsThread_data() {
    QTest::addColumn<ServerKind>("kind");
    QTest::addColumn<bool>("atStart");
    for (const ServerKind kind : {ServerKind::PulseAudio, ServerKind::PipeWire}) {
      const char* name = kind == ServerKind::PulseAudio ? "PulseAudio" : "PipeWire";
      QTest::addRow("%s: at the start", name) << kind << true;
      QTest::addRow("%s: back after an outage", name) << kind << false;
    }
  }
  void hungServerNeverHoldsTheWindowsThread() {
    QFETCH(ServerKind, kind);
    QFETCH(bool, atStart);
    PulseServer& server = Server(kind);
    CurrentDir here(folder_.path());
    platform::ScriptedBoxes boxes;
    constexpr int kConnectMs = 60000;
    platform::FluidMidiPlayer* player = nullptr;
    std::unique_ptr<TMainForm> window;
    if (!atStart) {
      window = Window(player, server, kConnectMs);
      QTRY_COMPARE_WITH_TIMEOUT(player->Mode(), TMPModes::mpPlaying, 5000);
      server.Stop();
      QTRY_COMPARE_WITH_TIMEOUT(player->Mode(), TMPModes::mpPaused, 3000);
      QVERIFY(server.Start());
    }
    server.Pause();
    const Lateness lateness;
    if (atStart) window = Window(player, server, kConnectMs);
    int steps = 0;
    connect(window->MusicTimer, &QTimer::timeout, window.get(), [&steps] { ++steps; });
    QTRY_VERIFY_WITH_TIMEOUT(steps >= 10, 20000);
    QVERIFY2(player->Connecting(), "the open is no longer on its way");
    QCOMPARE(player->Mode(), atStart ? TMPModes::mpNotReady : TMPModes::mpPaused);
    QVERIFY2(boxes.shown.empty(), qPrintable(boxes.shown.empty() ? QString() : boxes.shown.front().text));
    const qint64 hungLateness = lateness.WorstMs();

    server.Continue();
    QVERIFY(server.StartRecording());
    QTRY_COMPARE_WITH_TIMEOUT(player->Mode(), TMPModes::mpPlaying, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(HeardFor(server, 0.5), 10000);
    QCOMPARE(window->MusicNumber, 1);
    QVERIFY(boxes.shown.empty());
    qInfo("%s: the window's thread was late by %lld ms at most while the server hung", QTest::currentDataTag(),
          hungLateness);
  }

  // A start against a server that never answers: quiet until the open's
  // deadline, then one failure naming the server, then the music once it
  // answers.
  void startAgainstAServerThatNeverAnswersNamesIt_data() { AddKinds(); }
  void startAgainstAServerThatNeverAnswersNamesIt() {
    QFETCH(ServerKind, kind);
    PulseServer& server = Server(kind);
    CurrentDir here(folder_.path());
    server.Pause();
    platform::FluidPlayerOptions options = PulseOnly(server);
    options.ConnectTimeoutMs = 300;
    platform::FluidMidiPlayer player(options);
    int number = 0;
    music::StartMusic(player, number);  // the stream is only asked for
    const QString text = StepUntilFailure(player, number, 200);
    QCOMPARE(text, "Не удаётся открыть MIDI-секвенсор: сервер звука " + server.Address() + " не отвечает");
    int failures = 0;
    QCOMPARE(StepUntilPlaying(player, number, 20, failures), 0);
    server.Continue();
    QVERIFY(StepUntilPlaying(player, number, 200, failures) > 0);
    QCOMPARE(failures, 0);
  }

  // The session's server hangs and every driver is there to be tried: ALSA's
  // default device reaches the same server through its pulse plugin, which
  // would wait for it without a limit; the failure comes while the server
  // still hangs, and names it. (The hung server is a socket of the test's
  // own: one kind is enough.)
  void hungSessionServerIsNotReachedThroughAlsa() {
    PulseServer& server = Server(ServerKind::PulseAudio);
    if (!server.Available()) QSKIP(qPrintable(server.Missing()));
    server.Stop();
    CurrentDir here(folder_.path());
    QVERIFY(QDir().mkpath(QFileInfo(server.Socket()).path()));
    HungServer hung(server.Socket(), 30000);
    QVERIFY(hung.Listening());
    qputenv("PULSE_SERVER", server.Address().toLocal8Bit());
    platform::FluidPlayerOptions options;
    options.ConnectTimeoutMs = 500;
    platform::FluidMidiPlayer player(options);
    int number = 0;
    music::StartMusic(player, number);
    const QString text = StepUntilFailure(player, number, 200);
    QVERIFY2(text.contains(server.Socket()) && text.endsWith("не отвечает"), qPrintable(text));
    QVERIFY(hung.Accepted() >= 1);
    QVERIFY2(hung.Holding(), "a step waited until the server let its connections go");
  }

  // The thread that renders asks for real-time priority: granted where the
  // process may set it (root, or an RLIMIT_RTPRIO), refused quietly where
  // neither the kernel nor RealtimeKit grants it, the music playing either way.
  void renderThreadAsksForTheSoundClientsPriority_data() {
    QTest::addColumn<ServerKind>("kind");
    QTest::addColumn<bool>("refused");
    QTest::newRow("granted by the kernel") << ServerKind::PulseAudio << false;
    QTest::newRow("refused by the kernel and RealtimeKit") << ServerKind::PulseAudio << true;
  }
  void renderThreadAsksForTheSoundClientsPriority() {
    QFETCH(ServerKind, kind);
    QFETCH(bool, refused);
    PulseServer& server = Server(kind);
    rlimit rtprio{};
    getrlimit(RLIMIT_RTPRIO, &rtprio);
    if (!refused && geteuid() != 0 && rtprio.rlim_cur < 4) QSKIP("this process may not run a thread real-time");
    platform::FluidPlayerOptions options = PulseOnly(server);
    if (refused) options.Priority = {false, "unix:path=" + QDir(folder_.path()).filePath("no-bus").toStdString()};
    platform::FluidMidiPlayer player(options);
    OpenPiece(player, folder_.filePath("music1.mid").toStdString());
    player.Play();
    QTRY_COMPARE_WITH_TIMEOUT(player.Mode(), TMPModes::mpPlaying, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(player.RenderThread() != 0 && player.RaisedThread() == player.RenderThread(), 5000);
    const int policy = sched_getscheduler(player.RenderThread()) & ~SCHED_RESET_ON_FORK;
    if (refused) {
      QCOMPARE(player.RenderPriority(), platform::ThreadPriority::Normal);
      QCOMPARE(policy, SCHED_OTHER);
      QCOMPARE(getpriority(PRIO_PROCESS, static_cast<id_t>(player.RenderThread())), getpriority(PRIO_PROCESS, 0));
    } else {
      QCOMPARE(player.RenderPriority(), platform::ThreadPriority::RealTime);
      QCOMPARE(policy, SCHED_RR);
    }
    QCOMPARE(player.Mode(), TMPModes::mpPlaying);
  }

  // The game came up before the desktop's sound: one failure, quiet
  // retries, then the music.
  void serverThatStartsLateIsHeard_data() { AddKinds(); }
  void serverThatStartsLateIsHeard() {
    QFETCH(ServerKind, kind);
    PulseServer& server = Server(kind);
    server.Stop();
    CurrentDir here(folder_.path());
    platform::FluidMidiPlayer player(PulseOnly(server));
    int number = 0;
    int failures = 0;
    QVERIFY_THROWS_EXCEPTION(core::EMCIDeviceError, music::StartMusic(player, number));
    QCOMPARE(StepUntilPlaying(player, number, 3, failures), 0);
    QCOMPARE(failures, 0);
    QVERIFY(server.Start());
    QVERIFY(server.StartRecording());
    // A step asks for the stream; the steps after it find it playing.
    QVERIFY(StepUntilPlaying(player, number, 100, failures) > 0);
    QCOMPARE(number, 1);
    QTRY_VERIFY_WITH_TIMEOUT(server.Recorded().Peak() > 1000, 10000);
    QCOMPARE(failures, 0);
  }
};

QTEST_MAIN(TestMusicPulse)
#include "tst_music_pulse.moc"
