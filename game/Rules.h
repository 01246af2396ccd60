#pragma once
// The rules of a game as plain functions of their inputs, so they can be
// called by the window's handlers and by tests alike.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/WordList.h"

namespace rules {

constexpr int kDictionaryWordPoints = 3;
constexpr int kNewWordPoints = 5;
// A game has at most this many letter buttons; a longer task uses its first letters.
// The bound keeps the used-button table a fixed array; shipped tasks have at most 14.
constexpr int kMaxLetters = 255;

using WordList = storage::WordList;

// How often each byte stands in a task. A word can be composed from the task
// when it needs no letter more often than the task holds it.
class TaskLetters {
 public:
  explicit TaskLetters(std::string_view task = {});
  // True for a non-empty word whose letters the task holds, each as often as
  // the word needs it.
  bool CanCompose(std::string_view word) const;
  // The bits of WordList::ByteMask that no byte of the task has: a word whose
  // mask has one of them cannot be composed.
  uint32_t MissingBytes() const { return missing_; }

 private:
  std::array<uint32_t, 256> counts_{};
  uint32_t missing_;
  size_t length_ = 0;
};

// Blanks every pool entry equal to a non-empty word (through the list's own
// calls, so a view of it follows); returns the positions blanked, in order.
std::vector<size_t> TakeFromPool(WordList& pool, std::string_view word);

// True when no entry of the entered list equals the word.
bool IsNewWord(const WordList& entered, std::string_view word);

// Position of the first pool entry the task's letters can form; npos if none.
// Blanked (empty) entries never pass. Where the pool keeps byte masks, an
// entry that they rule out is passed over without reading its letters.
constexpr size_t npos = static_cast<size_t>(-1);
size_t FindComputerWord(const WordList& pool, const TaskLetters& letters);

// A task number in 0..taskCount-1 drawn uniformly from a generator seeded
// with seed; 0 when there are no tasks.
int ChooseTaskIndex(int taskCount, uint32_t seed);

// The seed for a new game: the time of day in milliseconds.
uint32_t ClockSeed();

// The task as the game plays it: at most kMaxLetters letters.
std::string PlayableTask(std::string task);

}  // namespace rules
