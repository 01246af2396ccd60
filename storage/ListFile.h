#pragma once
// The list files (words.txt, tasks.txt): one entry per line, single-byte text.
//
// Reading: a line ends at CR; an LF right after the CR is skipped; a lone LF
// stays in the entry; a 0x1A byte ends the data; a last line without CR is
// still an entry; an empty line is an entry. Writing: every line ends CR LF.
//
// Each operation opens, works and closes the file itself. Every step is
// checked; a failure throws core::EInOutError with the standard text. A
// file that is not a regular one (a pipe, a device, a socket) is refused with
// "File access denied"; symbolic links are followed as io::Locate follows
// them (never another user's in a folder not the effective user's), and a
// file io::OpenRegular refuses (another user's hard link there) is refused
// too. A relative path is the play folder's (storage/PlayFolder.h). A file
// whose size promises far more than it holds is refused with EFBIG before
// anything is allocated for it (io::RefuseOversized). Appends and rewrites
// hold an advisory lock (flock) on the file while they work, waiting for
// another holder at most kLockPatienceMs (then EWOULDBLOCK, and the file is
// left as it was).
//
// The stamp lets a caller that mirrors a file in memory tell its own changes
// from other programs': LoadList sets it, AppendLine moves it on only when
// the file was as the stamp says, and RewriteList writes only then.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "storage/WordList.h"

#include "storage/FileStamp.h"

namespace storage {

// Appends every entry of the file to target and returns how many were added.
// Entries added before a failing step stay in target. The appends reach the
// list's listener as one reset. Into an empty list, the entries go as one
// store of words (storage/WordList.h), and a file that holds the same data
// as an earlier load's, whose store some list still holds, is read and
// compared with it by a digest and then shares that store. So does a file
// that holds the entries of likely as RewriteList writes them (a list that
// mirrors the file, such as the dictionary window's): target then becomes a
// copy of likely, which shares its store.
int LoadList(const std::string& path, WordList& target, FileStamp* stamp = nullptr, const WordList* likely = nullptr);

// Appends word and CR LF to an existing file, at its true end. A 0x1A
// within the last 128 bytes first cuts the file at the first such byte. A
// first 0x1A further back would hide the new word from every reader: the
// line is then put in just before it by an atomic rewrite, and the bytes from
// the 0x1A on are kept. Data that does not end with a line end (CR, or CR
// LF; a lone LF belongs to the entry) first gets CR LF, so the word never
// fuses with the last one. The line is synced to disk before the call
// returns; a step failing before that leaves the file's old bytes. A stamp
// that matched the file before moves on to the file after.
void AppendLine(const std::string& path, const std::string& word, FileStamp* stamp = nullptr);

// Replaces the file with the entries of list, each followed by CR LF, only
// when the file (or its absence) is still as stamp says; stamp then describes
// the new file. Returns false, and writes nothing, when another program has
// changed the file. The new content is written beside the file and renamed
// over it, so a failure leaves the old file whole.
bool RewriteList(const std::string& path, const WordList& list, FileStamp& stamp);

// Reads list files on a thread of its own while the caller goes on with
// other work (a start-up connecting to the display), each as LoadList reads
// it into an empty list. The first LoadList of such a path into an empty
// list, with likely absent or empty, takes what was read, as it was when
// read: the entries, the stamp, and a failure, thrown after the entries read
// before it. A path named n times is read once and serves its first n such
// loads. A path the thread has not begun to read is read by LoadList itself,
// and so is every later load; a LoadList of another kind, or an AppendLine or
// RewriteList of the path, drops every read of it. Paths are
// matched as written; a relative one is the play folder's, so the folder
// must be held before and stay held while this lives. One read-ahead works
// at a time (a newer one takes the place of an older); the destructor waits
// for a read in progress, and drops what was not taken.
class ListReadAhead {
 public:
  explicit ListReadAhead(std::vector<std::string> paths);
  ~ListReadAhead();
  ListReadAhead(const ListReadAhead&) = delete;
  ListReadAhead& operator=(const ListReadAhead&) = delete;

  // Waits until every path has been read; what was read stays to be taken.
  void Wait();

  struct Reads;

 private:
  std::shared_ptr<Reads> reads_;
  std::thread thread_;
};

}  // namespace storage
