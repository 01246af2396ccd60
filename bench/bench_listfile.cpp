// LoadList and RewriteList on a dictionary of $KALMOR_BENCH_WORDS words
// (1,000,000 unless set), and the list's removal and insertion in its
// middle; the first two each beside a
// baseline: one fread of the file split on CR with memchr, and one raw write
// of the same bytes. The ratios are printed at the end.
//
// The files go to $KALMOR_BENCH_DIR, or a fresh directory under /tmp.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/WordGen.h"
#include "storage/ListFile.h"

namespace {

const int kWords = static_cast<int>(bench::WordCount());

struct Fixture {
  std::string dir;
  std::string listPath;
  std::string rewritePath;
  std::string rawPath;
  std::string bytes;
  storage::WordList words;
};

Fixture& F() {
  static Fixture f = [] {
    Fixture f;
    if (const char* d = std::getenv("KALMOR_BENCH_DIR")) {
      f.dir = d;
    } else {
      char tmpl[] = "/tmp/kalmor-bench-XXXXXX";
      if (!::mkdtemp(tmpl)) std::abort();
      f.dir = tmpl;
    }
    f.listPath = f.dir + "/words.txt";
    f.rewritePath = f.dir + "/rewritten.txt";
    f.rawPath = f.dir + "/raw.txt";
    // Upper-case Cyrillic in cp1251: 0xC0..0xDF, and 0xA8 for the letter Yo.
    std::mt19937 gen(2024);
    std::uniform_int_distribution<int> length(3, 14), letter(0, 32);
    for (int i = 0; i < kWords; ++i) {
      std::string w(static_cast<size_t>(length(gen)), ' ');
      for (char& c : w) {
        int l = letter(gen);
        c = static_cast<char>(l == 32 ? 0xA8 : 0xC0 + l);
      }
      f.bytes += w;
      f.bytes += "\r\n";
      f.words.Append(w);
    }
    std::FILE* out = std::fopen(f.listPath.c_str(), "wb");
    if (!out || std::fwrite(f.bytes.data(), 1, f.bytes.size(), out) != f.bytes.size() || std::fclose(out) != 0)
      std::abort();
    return f;
  }();
  return f;
}

void BM_LoadList(benchmark::State& state) {
  const Fixture& f = F();
  for (auto _ : state) {
    storage::WordList list;
    int n = storage::LoadList(f.listPath, list);
    if (n != kWords) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(list.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}

void BM_LoadBaseline_FreadMemchr(benchmark::State& state) {
  const Fixture& f = F();
  for (auto _ : state) {
    std::FILE* in = std::fopen(f.listPath.c_str(), "rb");
    struct stat st;
    ::fstat(::fileno(in), &st);
    std::string data(static_cast<size_t>(st.st_size), '\0');
    if (std::fread(data.data(), 1, data.size(), in) != data.size()) state.SkipWithError("short read");
    std::fclose(in);
    std::vector<std::string> list;
    const char* p = data.data();
    const char* end = p + data.size();
    while (p < end) {
      const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(end - p)));
      if (!cr) cr = end;
      list.emplace_back(p, cr);
      p = cr + 1;
      if (p < end && *p == '\n') ++p;
    }
    if (list.size() != static_cast<size_t>(kWords)) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(list.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}

void BM_RewriteList(benchmark::State& state) {
  const Fixture& f = F();
  storage::FileStamp stamp;
  struct stat st;
  if (::stat(f.rewritePath.c_str(), &st) == 0) stamp = storage::FileStamp::Of(st);
  for (auto _ : state)
    if (!storage::RewriteList(f.rewritePath, f.words, stamp)) state.SkipWithError("the file changed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}

// The same bytes, already laid out, in one write. With sync: made durable as
// RewriteList makes its file (fsync of the file); without: left in the cache.
void RawWrite(benchmark::State& state, bool sync) {
  const Fixture& f = F();
  for (auto _ : state) {
    int fd = ::open(f.rawPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, f.bytes.data(), f.bytes.size()) != static_cast<ssize_t>(f.bytes.size()))
      state.SkipWithError("write failed");
    if (sync) ::fsync(fd);
    ::close(fd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}
void BM_RawWrite_Fsync(benchmark::State& state) { RawWrite(state, true); }
void BM_RawWrite_NoSync(benchmark::State& state) { RawWrite(state, false); }

// Deleting a word in the middle of the list and putting it back: what the
// dictionary window does to its list on a deletion and on a failed rewrite.
void BM_RemoveAndInsertBack(benchmark::State& state) {
  storage::WordList list = F().words;
  const size_t middle = list.size() / 2;
  const std::string word(list[middle]);
  for (auto _ : state) {
    list.Remove(middle);
    list.Insert(middle, word);
  }
}

BENCHMARK(BM_LoadList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RemoveAndInsertBack)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadBaseline_FreadMemchr)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RewriteList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawWrite_Fsync)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawWrite_NoSync)->Unit(benchmark::kMillisecond)->UseRealTime();

// Remembers the real time per iteration of each run for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
        seconds[r.run_name.function_name] = r.GetAdjustedRealTime();
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  F();  // build the fixture before any timing
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* a, const char* b) {
    auto x = reporter.seconds.find(a), y = reporter.seconds.find(b);
    if (x == reporter.seconds.end() || y == reporter.seconds.end() || y->second <= 0) return;
    std::printf("%-14s / %-28s = %.2f\n", a + 3, b + 3, x->second / y->second);
  };
  std::printf("\nRatios (lower is better; the goal is at most 2.00):\n");
  ratio("BM_LoadList", "BM_LoadBaseline_FreadMemchr");
  ratio("BM_RewriteList", "BM_RawWrite_Fsync");
  ratio("BM_RewriteList", "BM_RawWrite_NoSync");
  if (!std::getenv("KALMOR_BENCH_DIR")) std::filesystem::remove_all(F().dir);
  benchmark::Shutdown();
  return 0;
}
