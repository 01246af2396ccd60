// Measures one start of a program that prints "first-frame-ms <ms>" once its
// first frame is on the screen, and writes the dictionaries it is measured on.
//
//   bench_startup_measure run DIR PROGRAM [ARGS...]
//     starts PROGRAM in DIR with its stdout on a pipe and prints
//     "wall-ms <ms> self-ms <ms> maxrss-kb <kB>": wall-ms from just before the
//     fork to the moment the first-frame line arrives, self-ms as the program
//     reported it, maxrss-kb the program's peak resident set (getrusage of
//     the child, so the whole process and not this one).
//   bench_startup_measure dictionary COUNT FILE
//     writes COUNT distinct upper-case Russian-looking words, Windows-1251,
//     CR LF, with a fixed seed.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

double MonotonicMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

pid_t child = -1;

void KillChild(int) {
  if (child > 0) kill(child, SIGKILL);
}

int Run(const char* dir, char** argv) {
  int out[2];
  if (pipe(out) != 0) {
    std::perror("pipe");
    return 2;
  }
  const double start = MonotonicMs();
  child = fork();
  if (child < 0) {
    std::perror("fork");
    return 2;
  }
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    if (chdir(dir) != 0) {
      std::perror(dir);
      _exit(127);
    }
    execv(argv[0], argv);
    std::perror(argv[0]);
    _exit(127);
  }
  close(out[1]);
  // A program that never paints is killed rather than waited for forever.
  std::signal(SIGALRM, KillChild);
  alarm(120);

  std::string pending, selfMs;
  double frameAt = -1;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(buffer, static_cast<size_t>(got));
    std::size_t eol;
    while (frameAt < 0 && (eol = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, eol);
      pending.erase(0, eol + 1);
      if (line.rfind("first-frame-ms ", 0) == 0) {
        frameAt = MonotonicMs();
        selfMs = line.substr(15);
      }
    }
  }
  close(out[0]);
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  alarm(0);
  if (frameAt < 0) {
    std::fprintf(stderr, "%s painted no frame (wait status %d)\n", argv[0], status);
    return 1;
  }
  std::printf("wall-ms %.1f self-ms %s maxrss-kb %ld\n", frameAt - start, selfMs.c_str(), usage.ru_maxrss);
  return 0;
}

// Letters with roughly the frequencies of Russian text; consonants and
// vowels mostly alternate, and no word starts with Ь, Ъ, Ы or Й.
int Dictionary(long count, const char* path) {
  const std::string vowels = "\xCE\xC5\xC0\xC8\xD3\xDF\xDB\xDE\xDD\xA8";  // ОЕАИУЯЫЮЭЁ
  const std::vector<int> vowelWeights = {1097, 845, 801, 735, 262, 201, 190, 64, 32, 4};
  const std::string consonants =
      "\xCD\xD2\xD1\xD0\xC2\xCB\xCA\xCC\xC4\xCF\xDC\xC3\xC7\xC1\xD7\xC9\xD5\xC6\xD8\xD6\xD9\xD4\xDA";  // НТСРВЛКМДПЬГЗБЧЙХЖШЦЩФЪ
  const std::vector<int> consonantWeights = {670, 626, 547, 473, 454, 440, 349, 321, 298, 281, 174, 170, 165,
                                             159, 144, 121, 97,  94,  73,  48,  36,  26,  4};
  const std::string noStart = "\xDC\xDA\xDB\xC9";
  const std::vector<int> lengthWeights = {0, 0, 0, 3, 6, 9, 12, 14, 14, 12, 10, 8, 6, 4, 3, 2, 1};  // by length 0..16
  std::mt19937 gen(20240601);
  std::discrete_distribution<int> vowel(vowelWeights.begin(), vowelWeights.end());
  std::discrete_distribution<int> consonant(consonantWeights.begin(), consonantWeights.end());
  std::discrete_distribution<int> length(lengthWeights.begin(), lengthWeights.end());
  std::bernoulli_distribution vowelAfterConsonant(0.55), vowelAfterVowel(0.12), vowelFirst(0.25);

  std::FILE* file = std::fopen(path, "wb");
  if (!file) {
    std::perror(path);
    return 2;
  }
  std::unordered_set<std::string> seen;
  seen.reserve(static_cast<size_t>(count) * 2);
  std::string word;
  while (static_cast<long>(seen.size()) < count) {
    const int n = length(gen);
    word.clear();
    bool lastVowel = false;
    for (int i = 0; i < n; ++i) {
      const bool v = i == 0 ? vowelFirst(gen) : lastVowel ? vowelAfterVowel(gen) : vowelAfterConsonant(gen);
      char c = v ? vowels[vowel(gen)] : consonants[consonant(gen)];
      if (i == 0 && noStart.find(c) != std::string::npos) c = '\xCA';  // К
      word += c;
      lastVowel = v;
    }
    if (!seen.insert(word).second) continue;
    word += "\r\n";
    std::fwrite(word.data(), 1, word.size(), file);
  }
  if (std::fclose(file) != 0) {
    std::perror(path);
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "run") == 0) return Run(argv[2], argv + 3);
  if (argc == 4 && std::strcmp(argv[1], "dictionary") == 0) return Dictionary(std::atol(argv[2]), argv[3]);
  std::fprintf(stderr, "usage: %s run DIR PROGRAM [ARGS...] | dictionary COUNT FILE\n", argv[0]);
  return 2;
}
