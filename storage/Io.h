#pragma once
// Checked file steps over the system-call seam: each one retries an
// interrupted call and throws platform::EInOutError on any other failure.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace storage::io {

[[noreturn]] void RaiseLastError();

// Opens path or throws.
int OpenOrThrow(const std::string& path, int flags, mode_t mode = 0);

// Opens a file that must be a regular one (symbolic links are followed) and
// fills st. The open does not wait on a pipe; a pipe, device or socket is
// refused with EACCES and a directory with EISDIR, so nothing hangs on a FIFO
// or reads /dev/zero for ever.
int OpenRegular(const std::string& path, int flags, struct stat& st);

// OpenRegular, then an exclusive advisory lock (flock) on the file, held
// until the descriptor is closed. A file that another process replaced by a
// rename while this one waited for the lock is opened again, so the lock is
// always on the file that the path names.
int OpenLocked(const std::string& path, int flags, struct stat& st);

// Reads up to n bytes; 0 only at the end of the file.
size_t ReadSome(int fd, char* buf, size_t n);

// Reads n bytes at offset, fewer only when the file ends first.
size_t PreadFully(int fd, char* buf, size_t n, off_t offset);

void WriteAll(int fd, const char* data, size_t n);
void PwriteAll(int fd, const char* data, size_t n, off_t offset);

// Closes fd and throws when the close reports a failure.
void CloseOrThrow(int fd);

// Closes fd on paths that are already failing; keeps errno as it was.
void CloseQuietly(int fd) noexcept;

// Owns a descriptor; closes it quietly unless Close() was called.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) CloseQuietly(fd_);
  }
  int get() const { return fd_; }
  // Takes fd over, closing the one held before.
  void Reset(int fd) {
    if (fd_ >= 0) CloseQuietly(fd_);
    fd_ = fd;
  }
  // Gives up ownership without closing.
  void Release() { fd_ = -1; }
  // The checked close that ends a successful operation.
  void Close() {
    int fd = fd_;
    fd_ = -1;
    CloseOrThrow(fd);
  }

 private:
  int fd_;
};

}  // namespace storage::io
