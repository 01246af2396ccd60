#pragma once
// A private sound server for tests and benchmarks, PulseAudio or PipeWire
// with its PulseAudio service: its own runtime folder and session bus, one
// null sink, no other client, and a recording of what reaches the sink,
// taken from the sink's monitor with parec. Every process it starts it stops
// again by its PID. Several may run side by side: its own tools reach it by
// its address, a player by FluidPlayerOptions::SoundServer or, made last,
// by PULSE_SERVER.
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <sys/prctl.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace musictest {

// What a recording holds, in stereo frames of signed 16-bit samples.
struct Recording {
  std::vector<std::int16_t> samples;  // interleaved left/right
  static constexpr int kRate = 44100;

  std::size_t Frames() const { return samples.size() / 2; }
  bool Silent(std::size_t frame) const { return samples[2 * frame] == 0 && samples[2 * frame + 1] == 0; }
  int Peak() const {
    int peak = 0;
    for (std::int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak;
  }
  bool Audible(std::size_t frame) const {
    return std::abs(static_cast<int>(samples[2 * frame])) > 64 || std::abs(static_cast<int>(samples[2 * frame + 1])) > 64;
  }
  // The first frame that is not digital silence; Frames() when all are.
  std::size_t FirstSound() const {
    std::size_t frame = 0;
    while (frame < Frames() && Silent(frame)) ++frame;
    return frame;
  }
  // The loudest sample of `count` frames from `first` on.
  int PeakOf(std::size_t first, std::size_t count) const {
    int peak = 0;
    for (std::size_t i = 2 * first; i < std::min(samples.size(), 2 * (first + count)); ++i)
      peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    return peak;
  }
  // Runs of at least `shortest` frames of exact digital silence between the
  // first and the last frame louder than -54 dB: what the ear hears as
  // dropouts. (A dying note crosses zero ever more often as it sinks into
  // the last bit; that is its end, not a dropout.)
  std::vector<std::size_t> SilentRunsInside(std::size_t shortest = 32) const {
    std::vector<std::size_t> runs;
    std::size_t first = 0, last = Frames();
    while (first < last && !Audible(first)) ++first;
    while (last > first && !Audible(last - 1)) --last;
    for (std::size_t i = first; i < last;) {
      std::size_t j = i;
      while (j < last && Silent(j)) ++j;
      if (j - i >= shortest) runs.push_back(j - i);
      i = j == i ? i + 1 : j;
    }
    return runs;
  }
};

// The sound servers a desktop runs: PulseAudio itself, or PipeWire with
// its session manager and its PulseAudio service, as Debian's GNOME runs it.
enum class ServerKind { PulseAudio, PipeWire };

class PulseServer {
 public:
  // False, with the reason in Missing(), where the machine lacks the server.
  bool Available() const {
    if (parec_.isEmpty() || pactl_.isEmpty()) return false;
    if (kind_ == ServerKind::PulseAudio) return !binary_.isEmpty();
    return !pipewire_.isEmpty() && !wireplumber_.isEmpty() && !pipewirePulse_.isEmpty() && !dbus_.isEmpty();
  }
  QString Missing() const {
    return kind_ == ServerKind::PulseAudio ? "pulseaudio and pulseaudio-utils are not installed"
                                           : "pipewire, pipewire-pulse, wireplumber, dbus or pulseaudio-utils are not installed";
  }
  QString Name() const { return kind_ == ServerKind::PulseAudio ? "PulseAudio" : "PipeWire"; }

  explicit PulseServer(ServerKind kind = ServerKind::PulseAudio)
      : kind_(kind),
        binary_(QStandardPaths::findExecutable("pulseaudio")),
        parec_(QStandardPaths::findExecutable("parec")),
        pactl_(QStandardPaths::findExecutable("pactl")),
        pipewire_(QStandardPaths::findExecutable("pipewire")),
        wireplumber_(QStandardPaths::findExecutable("wireplumber")),
        pipewirePulse_(QStandardPaths::findExecutable("pipewire-pulse")),
        dbus_(QStandardPaths::findExecutable("dbus-daemon")) {
    // libpulse finds the server through PULSE_SERVER and must never start
    // the user's own while this one is away.
    QFile conf(dir_.filePath("client.conf"));
    if (conf.open(QIODevice::WriteOnly)) conf.write("autospawn = no\n");
    qputenv("PULSE_CLIENTCONFIG", dir_.filePath("client.conf").toLocal8Bit());
    qputenv("PULSE_SERVER", Address().toLocal8Bit());
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  ~PulseServer() {
    StopRecording();
    Stop();
    Finish(bus_);
  }
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  QString Socket() const { return dir_.filePath("pulse/native"); }
  // The server's address as libpulse spells it.
  QString Address() const { return "unix:" + Socket(); }
  // Whether it runs (all of its processes, for PipeWire).
  bool Running() const {
    if (server_.state() != QProcess::Running) return false;
    return kind_ == ServerKind::PulseAudio ||
           (sessionManager_.state() == QProcess::Running && pulseService_.state() == QProcess::Running);
  }

  // Starts the server and waits until it answers with its null sink as the
  // default; false if it did not.
  bool Start() {
    if (kind_ == ServerKind::PulseAudio) {
      // As root PulseAudio wants --system=no said out loud (and warns).
      // The null sink does not rewind: a sink that rewinds to mix a new
      // stream in early re-renders sound its monitor has already handed to
      // the recording, which then misses the stream's first tens of
      // milliseconds (a listener hears them). It also renders its first
      // sound for a recording at once, not after its idle block of 2 s.
      Launch(server_, binary_,
             {"--system=no", "--daemonize=no", "--exit-idle-time=-1", "-n", "--disallow-exit", "--use-pid-file=no",
              "--realtime=no", "--high-priority=no", "--log-target=stderr",
              "--load=module-null-sink sink_name=kalmor_test rate=44100 norewinds=1",
              "--load=module-native-protocol-unix auth-anonymous=1"},
             "server.log");
    } else {
      if (!StartBus()) return false;
      WritePipeWireConfig();
      WriteSessionManagerConfig();
      Launch(server_, pipewire_, {"-c", dir_.filePath("pipewire.conf")}, "pipewire.log");
      if (!WaitFor([this] { return QFileInfo::exists(dir_.filePath("pipewire-0")); })) return false;
      Launch(sessionManager_, wireplumber_, {}, "wireplumber.log");
      Launch(pulseService_, pipewirePulse_, {}, "pipewire-pulse.log");
    }
    return WaitFor([this] {
      QProcess info;
      info.start(pactl_, {"--server=" + Address(), "info"});
      return info.waitForFinished(2000) && info.exitStatus() == QProcess::NormalExit && info.exitCode() == 0 &&
             info.readAllStandardOutput().contains("Default Sink: kalmor_test");
    });
  }

  // Kills the server outright, as a crash would, and waits until it is gone.
  void Stop() {
    Finish(pulseService_);
    Finish(sessionManager_);
    Finish(server_);
    QFile::remove(Socket());
  }

  // Stops every process of the server where it stands (SIGSTOP), as a
  // server under a debugger, swapped out or deadlocked: its socket still
  // takes connections, and nothing answers them until Continue().
  void Pause() { Signal(SIGSTOP); }
  void Continue() { Signal(SIGCONT); }

  // What `pactl list sink-inputs` says about the streams playing now.
  QString SinkInputs() {
    QProcess list;
    list.start(pactl_, {"--server=" + Address(), "list", "sink-inputs"});
    list.waitForFinished(5000);
    return QString::fromUtf8(list.readAllStandardOutput());
  }

  // The recorder asks for 100 ms: on PipeWire a shorter latency would set
  // the pace of the whole graph, and a recorder that waits its turn behind
  // busy processes would leave gaps of its own in the recording.
  bool StartRecording() {
    recorder_.setProgram(parec_);
    recorder_.setArguments({"--server=" + Address(), "--device=kalmor_test.monitor", "--format=s16le", "--rate=44100", "--channels=2", "--raw",
                            "--latency-msec=100"});
    recorder_.setStandardOutputFile(dir_.filePath("take.raw"));
    recorder_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    recorder_.start();
    if (!recorder_.waitForStarted(5000)) return false;
    // The first bytes in the file show that the recording runs.
    QElapsedTimer clock;
    clock.start();
    while (QFileInfo(dir_.filePath("take.raw")).size() == 0 && clock.elapsed() < 5000) QThread::msleep(10);
    return QFileInfo(dir_.filePath("take.raw")).size() > 0;
  }

  Recording StopRecording() {
    if (recorder_.state() == QProcess::NotRunning) return {};
    recorder_.kill();
    recorder_.waitForFinished(5000);
    const Recording take = Recorded();
    QFile::remove(dir_.filePath("take.raw"));
    return take;
  }

  // What the recording that runs holds so far.
  Recording Recorded() const {
    Recording take;
    QFile file(dir_.filePath("take.raw"));
    if (file.open(QIODevice::ReadOnly)) {
      const QByteArray bytes = file.readAll();
      take.samples.resize(static_cast<std::size_t>(bytes.size() / 4) * 2);
      std::copy_n(bytes.constData(), take.samples.size() * 2, reinterpret_cast<char*>(take.samples.data()));
    }
    return take;
  }

 private:
  template <typename Done>
  bool WaitFor(Done done) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 15000) {
      if (server_.state() != QProcess::Running) return false;
      if (done()) return true;
      QThread::msleep(50);
    }
    return false;
  }

  // Each process of a server runs in the server's own runtime folder, home
  // and session bus, beside whatever servers the machine runs.
  void Launch(QProcess& process, const QString& program, const QStringList& arguments, const QString& log) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"PULSE_SERVER", "PULSE_CLIENTCONFIG", "PIPEWIRE_REMOTE", "DISPLAY", "WAYLAND_DISPLAY"})
      env.remove(name);
    env.insert("XDG_RUNTIME_DIR", dir_.path());
    env.insert("PIPEWIRE_RUNTIME_DIR", dir_.path());
    env.insert("HOME", dir_.path());  // cookies and state stay in the folder
    env.insert("XDG_CONFIG_HOME", dir_.filePath("config"));
    env.insert("XDG_STATE_HOME", dir_.filePath("state"));
    if (!busAddress_.isEmpty()) env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress_);
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(dir_.filePath(log), QIODevice::Append);
    // Should the test itself die, its servers go with it.
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.start();
    process.waitForStarted(5000);
  }

  void Signal(int signal) {
    for (QProcess* process : {&server_, &sessionManager_, &pulseService_})
      if (process->state() == QProcess::Running) ::kill(static_cast<pid_t>(process->processId()), signal);
  }

  static void Finish(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.kill();
    process.waitForFinished(5000);
  }

  // PipeWire's session manager wants a session bus: one of its own, which
  // lives as long as this object.
  bool StartBus() {
    if (bus_.state() == QProcess::Running) return true;
    const QString socket = dir_.filePath("bus");
    busAddress_.clear();
    Launch(bus_, dbus_, {"--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket}, "dbus.log");
    busAddress_ = "unix:path=" + socket;
    QElapsedTimer clock;
    clock.start();
    while (!QFileInfo::exists(socket) && clock.elapsed() < 5000 && bus_.state() == QProcess::Running) QThread::msleep(20);
    return QFileInfo::exists(socket);
  }

  // A PipeWire of only what a PulseAudio client needs, with one null sink
  // at the rate the recordings are read at and nothing of the machine's own
  // devices, so it starts the same on a desktop and on a server in CI. Its
  // threads get the priority a desktop gives them where the machine allows.
  void WritePipeWireConfig() {
    QFile conf(dir_.filePath("pipewire.conf"));
    if (!conf.open(QIODevice::WriteOnly)) return;
    conf.write(R"(context.properties = {
    core.daemon = true
    core.name = pipewire-0
    default.clock.rate = 44100
    default.clock.allowed-rates = [ 44100 ]
    support.dbus = false
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-rt
        args = { nice.level = -11 }
        flags = [ ifexists nofail ]
    }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
]
context.objects = [
    { factory = spa-node-factory
        args = {
            factory.name = support.node.driver
            node.name = Dummy-Driver
            node.group = pipewire.dummy
            priority.driver = 20000
        }
    }
    { factory = adapter
        args = {
            factory.name = support.null-audio-sink
            node.name = kalmor_test
            node.description = "Kalmor test sink"
            media.class = Audio/Sink
            audio.position = [ FL FR ]
            audio.rate = 44100
            object.linger = true
            monitor.channel-volumes = true
        }
    }
]
)");
  }

  // The session manager leaves the machine's sound cards, cameras and
  // Bluetooth alone: they may be in use by the desktop's own servers. (Its
  // fragments run in the order of their names: after the defaults, before
  // the one that enables the monitors.)
  void WriteSessionManagerConfig() {
    const QString config = dir_.filePath("config/wireplumber");
    QDir().mkpath(config + "/main.lua.d");
    QDir().mkpath(config + "/bluetooth.lua.d");
    QFile main(config + "/main.lua.d/60-private-test.lua");
    if (main.open(QIODevice::WriteOnly))
      main.write("alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = false\n");
    QFile bluetooth(config + "/bluetooth.lua.d/60-private-test.lua");
    if (bluetooth.open(QIODevice::WriteOnly)) bluetooth.write("bluez_monitor.enabled = false\n");
  }

  ServerKind kind_;
  QTemporaryDir dir_;
  QString binary_, parec_, pactl_, pipewire_, wireplumber_, pipewirePulse_, dbus_;
  QString busAddress_;
  QProcess server_, sessionManager_, pulseService_, bus_, recorder_;
};

// One busy loop per core (perCore of them per core), each ended by its PID,
// or by the kernel when the test dies first (or after 30 s of CPU).
class BusyCores {
 public:
  explicit BusyCores(int perCore = 1) {
    for (int i = 0; i < std::max(1, perCore) * QThread::idealThreadCount(); ++i) {
      auto& loop = loops_.emplace_back(std::make_unique<QProcess>());
      loop->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
      loop->start("/bin/sh", {"-c", "ulimit -t 30; while :; do :; done"});
      loop->waitForStarted(5000);
    }
  }
  ~BusyCores() {
    for (auto& loop : loops_) {
      loop->kill();
      loop->waitForFinished(5000);
    }
  }

 private:
  std::vector<std::unique_ptr<QProcess>> loops_;
};

}  // namespace musictest
