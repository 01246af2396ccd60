#pragma once
// A private PulseAudio sound server for tests and benchmarks: its own runtime
// folder, one null sink, no other client, and a recording of what reaches
// the sink, taken from the sink's monitor with parec. Every process it
// starts it stops again by its PID.
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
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

class PulseServer {
 public:
  // False, with the reason in Missing(), where the machine has no PulseAudio.
  bool Available() const { return !binary_.isEmpty() && !parec_.isEmpty() && !pactl_.isEmpty(); }
  QString Missing() const { return "pulseaudio and pulseaudio-utils are not installed"; }

  PulseServer()
      : binary_(QStandardPaths::findExecutable("pulseaudio")),
        parec_(QStandardPaths::findExecutable("parec")),
        pactl_(QStandardPaths::findExecutable("pactl")) {
    // libpulse finds the server through PULSE_SERVER and must never start
    // the user's own while this one is away.
    QFile conf(dir_.filePath("client.conf"));
    if (conf.open(QIODevice::WriteOnly)) conf.write("autospawn = no\n");
    qputenv("PULSE_CLIENTCONFIG", dir_.filePath("client.conf").toLocal8Bit());
    qputenv("PULSE_SERVER", ("unix:" + Socket()).toLocal8Bit());
  }
  ~PulseServer() {
    StopRecording();
    Stop();
  }
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  QString Socket() const { return dir_.filePath("pulse/native"); }

  // Starts the server and waits until it answers; false if it did not.
  bool Start() {
    server_.setProgram(binary_);
    // As root PulseAudio wants --system=no said out loud (and warns).
    server_.setArguments({"--system=no", "--daemonize=no", "--exit-idle-time=-1", "-n", "--disallow-exit",
                          "--use-pid-file=no", "--realtime=no", "--high-priority=no", "--log-target=stderr",
                          "--load=module-null-sink sink_name=kalmor_test rate=44100",
                          "--load=module-native-protocol-unix auth-anonymous=1"});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", dir_.path());
    env.insert("HOME", dir_.path());  // its cookie and state stay in the folder
    server_.setProcessEnvironment(env);
    server_.setStandardOutputFile(QProcess::nullDevice());
    server_.setStandardErrorFile(dir_.filePath("server.log"), QIODevice::Append);
    server_.start();
    if (!server_.waitForStarted(5000)) return false;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
      if (server_.state() != QProcess::Running) return false;
      QProcess info;
      info.start(pactl_, {"info"});
      if (info.waitForFinished(2000) && info.exitStatus() == QProcess::NormalExit && info.exitCode() == 0) return true;
      QThread::msleep(50);
    }
    return false;
  }

  // Kills the server outright, as a crash would, and waits until it is gone.
  void Stop() {
    if (server_.state() == QProcess::NotRunning) return;
    server_.kill();
    server_.waitForFinished(5000);
    QFile::remove(Socket());
  }

  // What `pactl list sink-inputs` says about the streams playing now.
  QString SinkInputs() {
    QProcess list;
    list.start(pactl_, {"list", "sink-inputs"});
    list.waitForFinished(5000);
    return QString::fromUtf8(list.readAllStandardOutput());
  }

  bool StartRecording() {
    recorder_.setProgram(parec_);
    recorder_.setArguments({"--device=kalmor_test.monitor", "--format=s16le", "--rate=44100", "--channels=2", "--raw",
                            "--latency-msec=20"});
    recorder_.setStandardOutputFile(dir_.filePath("take.raw"));
    recorder_.start();
    if (!recorder_.waitForStarted(5000)) return false;
    // The first bytes in the file show that the recording runs.
    QElapsedTimer clock;
    clock.start();
    while (QFileInfo(dir_.filePath("take.raw")).size() == 0 && clock.elapsed() < 5000) QThread::msleep(10);
    return QFileInfo(dir_.filePath("take.raw")).size() > 0;
  }

  Recording StopRecording() {
    Recording take;
    if (recorder_.state() == QProcess::NotRunning) return take;
    recorder_.kill();
    recorder_.waitForFinished(5000);
    QFile file(dir_.filePath("take.raw"));
    if (file.open(QIODevice::ReadOnly)) {
      const QByteArray bytes = file.readAll();
      take.samples.resize(static_cast<std::size_t>(bytes.size() / 4) * 2);
      std::copy_n(bytes.constData(), take.samples.size() * 2, reinterpret_cast<char*>(take.samples.data()));
    }
    file.remove();
    return take;
  }

 private:
  QTemporaryDir dir_;
  QString binary_, parec_, pactl_;
  QProcess server_, recorder_;
};

}  // namespace musictest
