// What the music costs the program: the first Open() (SoundFont and first
// piece) runs during start-up on the GUI thread; later Open()s run in the
// timer; rendering runs on the audio thread, and playing on a sound server
// costs a share of a core for as long as the game runs, on PulseAudio and
// on PipeWire, idle and with every core busy.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QThread>

#include <QProcess>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "PulseServer.h"
#include "music/Music.h"
#include "platform/sound/FluidMidiPlayer.h"

namespace {

const std::string kPiece = std::string(KALMOR_SOURCE_DIR) + "/data/music1.mid";

platform::FluidPlayerOptions RenderOnly() {
  platform::FluidPlayerOptions options;
  options.Drivers.clear();
  return options;
}

// A new player each time: creating the synthesiser, reading the SoundFont's
// directory and the first piece, as StartMusic does.
void BM_FirstOpen(benchmark::State& state) {
  for (auto _ : state) {
    platform::FluidMidiPlayer player(RenderOnly());
    player.FileName = kPiece;
    player.ReadFile = music::ReadPiece;
    player.Open();
    player.Play();
    player.Render(64);  // the piece's program changes load their samples here
    benchmark::DoNotOptimize(player.Mode());
  }
}
BENCHMARK(BM_FirstOpen)->Unit(benchmark::kMillisecond)->Iterations(10);

// Opening the next piece on a synthesiser that is already loaded.
void BM_NextOpen(benchmark::State& state) {
  platform::FluidMidiPlayer player(RenderOnly());
  player.FileName = kPiece;
  player.ReadFile = music::ReadPiece;
  player.Open();
  for (auto _ : state) {
    player.Open();
    player.Play();
    player.Render(64);
  }
}
BENCHMARK(BM_NextOpen)->Unit(benchmark::kMillisecond);

// One second of music1.mid; real time would be 1000 ms.
void BM_RenderOneSecond(benchmark::State& state) {
  platform::FluidMidiPlayer player(RenderOnly());
  player.FileName = kPiece;
  player.ReadFile = music::ReadPiece;
  player.Open();
  player.Play();
  for (auto _ : state) {
    benchmark::DoNotOptimize(player.Render(44100));
    if (player.Mode() != platform::TMPModes::mpPlaying) player.Play();
  }
}
BENCHMARK(BM_RenderOneSecond)->Unit(benchmark::kMillisecond);

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// What the playing music costs the program on a sound server: 15 s
// (KALMOR_BENCH_PLAY_SECONDS) of music1.mid, played again from its start
// whenever it ends, on a private PulseAudio or PipeWire, idle or beside one busy
// process per core (a build running while one plays): the CPU of every
// thread of the player (synthesis and libpulse) as a share of one core,
// and the dropouts heard on the server (runs of 32 or more zero frames
// mid-piece, shorter than a quarter of a second).
void BM_Playing(benchmark::State& state) {
  const auto kind = state.range(0) ? musictest::ServerKind::PipeWire : musictest::ServerKind::PulseAudio;
  const bool busy = state.range(1) != 0;
  musictest::PulseServer server(kind);
  if (!server.Available()) return state.SkipWithError(server.Missing().toUtf8().constData());
  if (!server.Start()) return state.SkipWithError("the private sound server did not start");
  for (auto _ : state) {
    // Recording from the start also keeps the null sink running with a
    // short latency, as a sound card's sink would.
    if (!server.StartRecording()) return state.SkipWithError("parec did not start");
    platform::FluidMidiPlayer player;
    player.FileName = kPiece;
    player.ReadFile = music::ReadPiece;
    player.Open();
    if (player.DriverName() != "pulseaudio") return state.SkipWithError("the player did not reach the server");
    std::unique_ptr<musictest::BusyCores> loops;
    if (busy) loops = std::make_unique<musictest::BusyCores>(qEnvironmentVariableIntValue("KALMOR_BENCH_BUSY_PER_CORE"));
    const double cpu = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    player.Play();
    const int seconds = qEnvironmentVariableIntValue("KALMOR_BENCH_PLAY_SECONDS");
    const auto until = start + std::chrono::seconds(seconds > 0 ? seconds : 15);
    while (std::chrono::steady_clock::now() < until) {
      QThread::msleep(200);
      if (player.Mode() == platform::TMPModes::mpStopped) player.Play();
    }
    const double used = CpuSeconds() - cpu;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    loops.reset();
    const musictest::Recording take = server.StopRecording();
    state.SetIterationTime(wall);
    state.counters["cpu_percent_of_a_core"] = 100 * used / wall;
    // The pause between one play of the piece and the next is no dropout.
    const std::vector<std::size_t> runs = take.SilentRunsInside();
    state.counters["dropouts"] = static_cast<double>(
        std::count_if(runs.begin(), runs.end(), [](std::size_t run) { return run < musictest::Recording::kRate / 4; }));
    // 0 normal, 1 a raised nice level, 2 real-time: what the render thread got.
    state.counters["render_priority"] = static_cast<double>(player.RenderPriority());
    state.counters["seconds_heard"] = static_cast<double>(take.Frames()) / musictest::Recording::kRate;
  }
}
BENCHMARK(BM_Playing)
    ->ArgNames({"pipewire", "busy"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // for the processes of the private sound server
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
