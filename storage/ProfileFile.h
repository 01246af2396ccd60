#pragma once
// The record store: an INI file read and written on every call, with the
// behaviour of the Windows profile-file functions, so files written by other
// versions keep working.
//
// Section and key names match without regard to ASCII case; values are
// trimmed of blanks; a missing file, section or key gives the default; the
// file is created on the first write; every other line is kept as it was.
// Values are single-byte strings stored as they are, except that CR and LF
// bytes are written as blanks so that a value stays on its line. A value in
// matching single or double quotes reads without them. A store that is not a
// regular file (a pipe, a device) reads as absent and refuses writes with
// "File access denied", and so does a link that io::Locate does not follow
// or a file that io::OpenRegular refuses; one whose size promises far more
// than it holds (io::RefuseOversized) reads as absent and refuses writes
// with EFBIG. A bare file name is the play folder's (storage/PlayFolder.h).
// Writes hold an advisory lock (flock) on the file, waited for as the list
// files wait for theirs.
#include <string>
#include <utility>
#include <vector>

namespace storage {

class TIniFile {
 public:
  explicit TIniFile(std::string fileName);

  const std::string& FileName() const { return fileName_; }

  std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
  // A value that is not a 32-bit integer gives def: an optional sign, then
  // decimal digits or hex digits after "$" or "0x", and nothing else.
  int ReadInteger(const std::string& section, const std::string& key, int def) const;
  // Throws core::EInOutError when the file cannot be written (or exists
  // but cannot be read); the old file then stays whole. The new content
  // replaces the file in one rename.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int value);
  // Several keys of one section in one replacement: a reader sees all of
  // them changed or none.
  void WriteStrings(const std::string& section, const std::vector<std::pair<std::string, std::string>>& values);
  // A compare-and-set, for a record that must never go down: under the
  // file's lock, key := value and the further values of the same section are
  // written in one replacement only when value is greater than the integer
  // stored under key (def when there is none). Whether it wrote; nothing is
  // written otherwise.
  bool WriteIfGreater(const std::string& section, const std::string& key, int value, int def,
                      const std::vector<std::pair<std::string, std::string>>& more = {});

 private:
  std::string fileName_;
};

}  // namespace storage
