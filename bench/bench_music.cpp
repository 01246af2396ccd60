// What the music costs the program: the first Open() (SoundFont and first
// piece) runs during start-up on the GUI thread; later Open()s run in the
// timer; rendering runs on the audio thread.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/FluidMidiPlayer.h"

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
  player.Open();
  player.Play();
  for (auto _ : state) {
    benchmark::DoNotOptimize(player.Render(44100));
    if (player.Mode() != platform::TMPModes::mpPlaying) player.Play();
  }
}
BENCHMARK(BM_RenderOneSecond)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
