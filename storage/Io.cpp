#include "storage/Io.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "core/Errors.h"
#include "storage/FileSystem.h"

namespace storage::io {

void RaiseLastError() { platform::RaiseInOutError(errno); }

int OpenOrThrow(const std::string& path, int flags, mode_t mode) {
  for (;;) {
    int fd = sys::Open(path.c_str(), flags, mode);
    if (fd >= 0) return fd;
    if (errno != EINTR) RaiseLastError();
  }
}

int OpenRegular(const std::string& path, int flags, struct stat& st) {
  int fd = -1;
  for (;;) {
    fd = sys::Open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) break;
    if (errno == EINTR) continue;
    // A socket cannot be opened at all (ENXIO), nor a FIFO for writing
    // without a reader: neither is a file the game can use.
    if (errno == ENXIO) platform::RaiseInOutError(EACCES);
    RaiseLastError();
  }
  Fd owner(fd);
  if (sys::Fstat(fd, &st) != 0) RaiseLastError();
  if (S_ISDIR(st.st_mode)) platform::RaiseInOutError(EISDIR);
  if (!S_ISREG(st.st_mode)) platform::RaiseInOutError(EACCES);
  owner.Release();
  return fd;
}

int OpenLocked(const std::string& path, int flags, struct stat& st) {
  for (int attempt = 0;; ++attempt) {
    Fd fd(OpenRegular(path, flags, st));
    while (sys::Flock(fd.get(), LOCK_EX) != 0)
      if (errno != EINTR) RaiseLastError();
    struct stat now;
    if (sys::Stat(path.c_str(), &now) != 0) RaiseLastError();
    // Another writer may keep replacing the file; after many rounds the
    // locked file is used as it is.
    if ((now.st_dev == st.st_dev && now.st_ino == st.st_ino) || attempt >= 100) {
      // The file may have changed while this process waited for the lock.
      if (sys::Fstat(fd.get(), &st) != 0) RaiseLastError();
      const int result = fd.get();
      fd.Release();
      return result;
    }
  }
}

size_t ReadSome(int fd, char* buf, size_t n) {
  for (;;) {
    ssize_t got = sys::Read(fd, buf, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) RaiseLastError();
  }
}

size_t PreadFully(int fd, char* buf, size_t n, off_t offset) {
  size_t done = 0;
  while (done < n) {
    ssize_t got = sys::Pread(fd, buf + done, n - done, offset + static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      RaiseLastError();
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

void WriteAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t put = sys::Write(fd, data, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      RaiseLastError();
    }
    // A write that makes no progress would loop for ever; the kernel only
    // does that when the device has no room.
    if (put == 0) platform::RaiseInOutError(ENOSPC);
    data += put;
    n -= static_cast<size_t>(put);
  }
}

void PwriteAll(int fd, const char* data, size_t n, off_t offset) {
  while (n > 0) {
    ssize_t put = sys::Pwrite(fd, data, n, offset);
    if (put < 0) {
      if (errno == EINTR) continue;
      RaiseLastError();
    }
    if (put == 0) platform::RaiseInOutError(ENOSPC);
    data += put;
    offset += put;
    n -= static_cast<size_t>(put);
  }
}

void CloseOrThrow(int fd) {
  // Linux releases the descriptor even when close reports EINTR, so retrying
  // could close someone else's file; an interrupted close counts as done.
  if (sys::Close(fd) != 0 && errno != EINTR) RaiseLastError();
}

void CloseQuietly(int fd) noexcept {
  int saved = errno;
  sys::Close(fd);
  errno = saved;
}

}  // namespace storage::io
