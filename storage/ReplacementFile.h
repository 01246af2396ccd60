#pragma once
// The new content of a file, written beside it and put in place with one
// rename: a reader, a failure or a crash sees either the old file or the
// whole new one, never a mix.
//
// A target that exists keeps its permission bits; a new one gets 0644 less
// the umask. A symbolic link is followed, so the file it names is replaced
// and the link stays. A target that is a device or a pipe cannot be renamed
// over; it is written in place instead.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace storage {

class ReplacementFile {
 public:
  // Large enough that writing a big list costs few system calls.
  static constexpr size_t kBufferSize = size_t{1} << 20;

  // Creates the temporary file; throws platform::EInOutError. expectedSize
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

  // Writes what is buffered, makes it durable and renames it over the target.
  void Commit();

 private:
  void Abandon() noexcept;

  std::string target_;
  std::string temp_;  // empty once renamed or removed
  std::string dir_;
  int fd_ = -1;
  bool inPlace_ = false;
  size_t bufSize_;
  std::unique_ptr<char[]> buf_;
  size_t used_ = 0;
};

}  // namespace storage
