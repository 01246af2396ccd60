// The computer's reply over a pool of $KALMOR_BENCH_WORDS words (1,000,000
// unless set) in the worst case: no word can be composed, so every entry is
// tested, over a pool that keeps a byte mask per word (as the game's does)
// and over one that does not. Beside them, a baseline that only reads every
// byte of the pool once.
#include "bench/WordGen.h"
#include "game/Rules.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace {

const std::string kTask = "\xCA\xC0\xD0\xD2\xCE\xD4\xC5\xCB\xDC\xC8\xD1\xCD\xDB\xC9";  // 14 letters

// A pool of count words that the task cannot form, so the search never
// stops early, held as a load holds them: one store of words.
rules::WordList UnfitPool(size_t count) {
  const rules::TaskLetters letters(kTask);
  storage::WordStore::Builder words;
  std::mt19937 gen(7);
  while (words.size() < count) {
    std::string w = bench::RandomWord(gen);
    if (!letters.CanCompose(w)) words.Append(w);
  }
  rules::WordList pool;
  pool.Assign(words.Finish());
  return pool;
}

// The pool without byte masks.
const rules::WordList& PlainPool() {
  static const rules::WordList pool = UnfitPool(bench::WordCount());
  return pool;
}

const rules::WordList& Pool() {
  static const rules::WordList pool = [] {
    rules::WordList words = PlainPool();
    words.KeepByteMasks();
    return words;
  }();
  return pool;
}

void ComputerMoveWorstCase(benchmark::State& state) {
  const rules::WordList& pool = Pool();
  for (auto _ : state) {
    const rules::TaskLetters letters(kTask);
    benchmark::DoNotOptimize(rules::FindComputerWord(pool, letters));
  }
}

void ComputerMoveWorstCaseWithoutMasks(benchmark::State& state) {
  const rules::WordList& pool = PlainPool();
  for (auto _ : state) {
    const rules::TaskLetters letters(kTask);
    benchmark::DoNotOptimize(rules::FindComputerWord(pool, letters));
  }
}

void ReadEveryByteOnce(benchmark::State& state) {
  const rules::WordList& pool = Pool();
  for (auto _ : state) {
    unsigned sum = 0;
    for (std::string_view w : pool)
      for (unsigned char c : w) sum += c;
    benchmark::DoNotOptimize(sum);
  }
}

BENCHMARK(ComputerMoveWorstCase)->Unit(benchmark::kMillisecond);
BENCHMARK(ComputerMoveWorstCaseWithoutMasks)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadEveryByteOnce)->Unit(benchmark::kMillisecond);

template <typename F>
double BestMs(F f) {
  double best = 1e9;
  for (int i = 0; i < 15; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const rules::WordList& pool = Pool();
  const double move = BestMs([&] { benchmark::DoNotOptimize(rules::FindComputerWord(pool, rules::TaskLetters(kTask))); });
  const double plain = BestMs([&] { benchmark::DoNotOptimize(rules::FindComputerWord(PlainPool(), rules::TaskLetters(kTask))); });
  const double read = BestMs([&] {
    unsigned sum = 0;
    for (std::string_view w : pool)
      for (unsigned char c : w) sum += c;
    benchmark::DoNotOptimize(sum);
  });
  rules::WordList small = UnfitPool(10);
  small.KeepByteMasks();
  const double smallMove = BestMs([&] { benchmark::DoNotOptimize(rules::FindComputerWord(small, rules::TaskLetters(kTask))); });
  std::printf("computer's reply over %zu words: %.2f ms, +%.2f ms over 10 words (aim: at most +100 ms); "
              "reading every byte once: %.2f ms; ratio %.2f\n",
              pool.size(), move, move - smallMove, read, move / read);
  std::printf("without the byte masks: %.2f ms (%.2f x with them); the masks cost %zu kB\n", plain, plain / move,
              pool.size() * sizeof(uint32_t) / 1024);
  return 0;
}
