#include "game/Rules.h"

#include <chrono>
#include <random>

namespace rules {

TaskLetters::TaskLetters(std::string_view task) : missing_(~WordList::ByteMask(task)), length_(task.size()) {
  for (unsigned char c : task) ++counts_[c];
}

bool TaskLetters::CanCompose(std::string_view word) const {
  if (word.empty() || word.size() > length_) return false;
  // Count down a copy only for the letters the word uses; most words fail on
  // their first letters, so the common case touches a few bytes.
  uint32_t used[256];
  size_t i = 0;
  bool ok = true;
  // This pass zeroes exactly the entries of used that the next one reads, the rest staying
  // uninitialised. With task "abca", "aab" passes, while "abb" fails at its second b, 2 > 1.
  for (; i < word.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(word[i]);
    if (counts_[c] == 0) {
      ok = false;
      break;
    }
    used[c] = 0;
  }
  if (!ok) return false;
  for (unsigned char c : word)
    if (++used[c] > counts_[c]) return false;
  return true;
}

std::vector<size_t> TakeFromPool(WordList& pool, std::string_view word) {
  std::vector<size_t> taken;
  // Blanked entries are empty, so an empty word would match them.
  if (word.empty()) return taken;
  for (size_t j = pool.Find(word); j != WordList::npos; j = pool.Find(word, j + 1)) {
    pool.Blank(j);
    taken.push_back(j);
  }
  return taken;
}

bool IsNewWord(const WordList& entered, std::string_view word) { return entered.Find(word) == WordList::npos; }

size_t FindComputerWord(const WordList& pool, const TaskLetters& letters) {
  // Where the pool keeps byte masks, reading one mask per entry instead of
  // its letters makes the scan of a pool where nothing fits several times
  // faster; the few entries that pass are checked in full, in the same order.
  return pool.FindFirst(letters.MissingBytes(), [&](std::string_view word) { return letters.CanCompose(word); });
}

int ChooseTaskIndex(int taskCount, uint32_t seed) {
  // Without tasks the range below would be 0 to -1, which the distribution does not allow.
  if (taskCount <= 0) return 0;
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> dist(0, taskCount - 1);
  return dist(gen);
}

uint32_t ClockSeed() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
  // The remainder is below 86,400,000, so the cast loses nothing.
  return static_cast<uint32_t>(ms % (24LL * 60 * 60 * 1000));
}

std::string PlayableTask(std::string task) {
  if (task.size() > static_cast<size_t>(kMaxLetters)) task.resize(kMaxLetters);
  return task;
}

}  // namespace rules
