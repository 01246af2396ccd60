#pragma once
// Realistic dictionary words for benchmarks: upper-case Windows-1251
// Cyrillic, 3 to 14 letters, drawn with a fixed seed.
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace bench {

// How many words a benchmark works on: $KALMOR_BENCH_WORDS, or 1,000,000.
inline size_t WordCount() {
  const char* n = std::getenv("KALMOR_BENCH_WORDS");
  const unsigned long long count = n ? std::strtoull(n, nullptr, 10) : 0;
  return count > 0 ? static_cast<size_t>(count) : 1000000;
}

inline std::string RandomWord(std::mt19937& gen) {
  // Letter frequencies roughly as in Russian nouns: vowels and common consonants first.
  static const char* const letters = "\xCE\xC5\xC0\xC8\xCD\xD2\xD1\xD0\xC2\xCB\xCA\xCC\xC4\xCF\xD3\xDF\xDB\xDC\xC3\xC7\xC1\xD7\xC9\xD5\xC6\xD8\xDE\xD6\xD9\xDD\xD4\xDA";
  static const int weights[] = {110, 85, 80, 74, 67, 63, 55, 47, 45, 44, 35, 32, 30, 28, 26, 20, 19, 17, 17, 16, 16, 14, 12, 10, 9, 7, 6, 5, 4, 3, 3, 1};
  static std::discrete_distribution<int> pick(std::begin(weights), std::end(weights));
  std::uniform_int_distribution<int> length(3, 14);
  std::string w(static_cast<size_t>(length(gen)), ' ');
  for (char& c : w) c = letters[pick(gen)];
  return w;
}

inline std::vector<std::string> RandomWords(size_t n, uint32_t seed = 1) {
  std::mt19937 gen(seed);
  std::vector<std::string> words;
  words.reserve(n);
  for (size_t i = 0; i < n; ++i) words.push_back(RandomWord(gen));
  return words;
}

}  // namespace bench
