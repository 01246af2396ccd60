#pragma once
// The list files (words.txt, tasks.txt): one entry per line, single-byte text.
//
// Reading: a line ends at CR; an LF right after the CR is skipped; a lone LF
// stays in the entry; a 0x1A byte ends the data; a last line without CR is
// still an entry; an empty line is an entry. Writing: every line ends CR LF.
//
// Each operation opens, works and closes the file itself. Every step is
// checked; a failure throws platform::EInOutError with the standard text.
#include <string>

#include "storage/WordList.h"

namespace storage {

// Appends every entry of the file to target and returns how many were added.
// Entries added before a failing step stay in target. The appends reach the
// list's listener as one reset.
int LoadList(const std::string& path, WordList& target);

// The n-th line (1-based) of the file; the empty string past its end and
// for n < 1. Reads no further than that line.
std::string ReadLine(const std::string& path, int n);

// Appends word and CR LF to an existing file. A 0x1A first cuts the file at
// the first such byte (one within the last 128 bytes, or one anywhere else,
// which would hide the new word from every reader); data that does not end
// with a line end (CR, or CR LF; a lone LF belongs to the entry) first gets
// CR LF, so the word never fuses with the last one. The line is synced to
// disk before the call returns; a step failing before that leaves the file's
// old bytes.
void AppendLine(const std::string& path, const std::string& word);

// Replaces the file with the entries of list, each followed by CR LF. The new
// content is written beside the file and renamed over it, so a failure leaves
// the old file whole.
void RewriteList(const std::string& path, const WordList& list);

}  // namespace storage
