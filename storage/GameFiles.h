#pragma once
// The names of the game's data files and of the record store's entries,
// each written here once.
namespace storage {

// Opened by these bare names in the play folder (storage/PlayFolder.h).
inline constexpr char kWordsFile[] = "words.txt";
inline constexpr char kTasksFile[] = "tasks.txt";

// The record store, in the play folder too: one section with the record and
// its holder's name.
inline constexpr char kScoresFile[] = "scores.ini";
inline constexpr char kScoreSection[] = "Score";
inline constexpr char kHiScoreKey[] = "HiScore";
inline constexpr char kNameKey[] = "Name";

// Held by the running game in its play folder, so that a second start there
// shows that game instead of opening another.
inline constexpr char kLockFile[] = ".kalmor.lock";

}  // namespace storage
