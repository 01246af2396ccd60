#pragma once
// The new content of a file, written beside it and put in place with one
// rename: a reader, a failure or a crash sees either the old file or the
// whole new one, never a mix.
//
// A target that exists keeps its permission bits, its extended attributes
// (ACLs among them) and its owner and group, as far as the process may set
// them and the file system can hold them (as cp -p does); a new one gets 0644
// less the umask. The new content is created with the target's permission
// bits (less the umask) from the start, so where the file system cannot
// change them it is never more open than the old file. A symbolic link is followed as io::Locate follows it, so the
// file it names is replaced and the link stays; a hard link to the old file
// keeps the old content. A target that is not a regular file (a pipe, a
// device, a socket) is refused with EACCES.
//
// Every step works in the directory that holds the target, opened once: the
// temporary is made there and renamed there, so a directory of the path
// renamed or swapped for a link meanwhile cannot send the new file elsewhere.
// The new file, which carries the old one's owner, takes the name only while
// that name still holds the file that was locked: a file that another
// program put there meanwhile stays, and Commit fails with EBUSY.
//
// The target stays locked (flock) from the constructor until the replacement
// is done, so careful writers do not interleave. The new content is an
// unnamed file that gets a name only just before the rename where the file
// system allows it; temporaries that a killed rewrite left behind are removed
// by the next one.
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "storage/FileStamp.h"
#include "storage/Io.h"

namespace storage {

class ReplacementFile {
 public:
  // Large enough that writing a big list costs few system calls.
  static constexpr size_t kBufferSize = size_t{1} << 20;

  // Creates the temporary file; throws core::EInOutError. expectedSize
  // sizes the write buffer (up to 1 MiB); it is no limit.
  explicit ReplacementFile(const std::string& path, size_t expectedSize = kBufferSize);
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  // Without a successful Commit the temporary file is removed and the target
  // is left as it was.
  ~ReplacementFile();

  void Append(std::string_view bytes);

  // Direct use of the write buffer, for callers that lay out many small
  // pieces: Room() bytes may be written at Cursor(), then Advance(n) keeps n
  // of them. Flush() empties the buffer, so that Room() is its whole size.
  char* Cursor() { return buf_.get() + used_; }
  size_t Room() const { return bufSize_ - used_; }
  void Advance(size_t n) { used_ += n; }
  void Flush();

  // The file being replaced, open for reading and locked; -1 when there is
  // none.
  int TargetFd() const { return lock_.get(); }
  // The target as it was when it was locked; size -1 when there is none.
  const FileStamp& TargetStamp() const { return targetStamp_; }

  // Writes what is buffered, makes it durable and renames it over the target.
  void Commit();
  // The stamp of the new file, after Commit.
  const FileStamp& WrittenStamp() const { return written_; }

 private:
  void Create(const std::string& path);
  void CreateTemp(mode_t mode);
  void SweepStale() const;
  void CopyMetadata(const struct stat& st);
  void NameTemp();
  void Abandon() noexcept;

  io::Place place_;   // the target's directory and name
  std::string temp_;  // the temporary's name there; empty while unnamed, and once renamed or removed
  std::string prefix_;  // "." + the target's name + "."
  io::Fd lock_{-1};
  FileStamp targetStamp_;
  FileStamp written_;
  int fd_ = -1;
  bool unnamed_ = false;
  size_t bufSize_;
  std::unique_ptr<char[]> buf_;
  size_t used_ = 0;
};

}  // namespace storage
