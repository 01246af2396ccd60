#include "storage/ReplacementFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "core/Exceptions.h"
#include "storage/FileSystem.h"
#include "storage/Io.h"

namespace storage {
namespace {

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RandomSuffix() {
  static std::mt19937_64 gen(std::random_device{}() ^
                             static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                             static_cast<uint64_t>(::getpid()));
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string s(8, 'x');
  for (char& c : s) c = kChars[gen() % (sizeof kChars - 1)];
  return s;
}

}  // namespace

ReplacementFile::ReplacementFile(const std::string& path, size_t expectedSize)
    : target_(path),
      bufSize_(std::clamp(expectedSize, size_t{4096}, kBufferSize)),
      buf_(new char[bufSize_]) {
  bool keepMode = false;
  mode_t mode = 0;
  struct stat st;
  if (sys::Lstat(target_.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      std::string resolved;
      if (sys::Realpath(path.c_str(), resolved) != 0 || sys::Lstat(resolved.c_str(), &st) != 0)
        io::RaiseLastError();
      target_ = resolved;
    }
    if (S_ISDIR(st.st_mode)) platform::RaiseInOutError(EISDIR);
    if (!S_ISREG(st.st_mode)) {
      inPlace_ = true;
      fd_ = io::OpenOrThrow(target_, O_WRONLY | O_TRUNC | O_CLOEXEC);
      return;
    }
    // Renaming needs only the directory's permission; replacing the content
    // of a read-only file must still be refused.
    if (sys::Access(target_.c_str(), W_OK) != 0) io::RaiseLastError();
    keepMode = true;
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    io::RaiseLastError();
  }

  dir_ = DirectoryOf(target_);
  const std::string prefix = dir_ + "/." + BaseOf(target_) + ".";
  for (int attempt = 0;; ++attempt) {
    std::string name = prefix + RandomSuffix();
    int fd = sys::Open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      fd_ = fd;
      temp_ = std::move(name);
      break;
    }
    if ((errno != EEXIST && errno != EINTR) || attempt >= 100) io::RaiseLastError();
  }
  if (keepMode && sys::Fchmod(fd_, mode) != 0) {
    int err = errno;
    Abandon();
    platform::RaiseInOutError(err);
  }
}

ReplacementFile::~ReplacementFile() { Abandon(); }

void ReplacementFile::Abandon() noexcept {
  int saved = errno;
  if (fd_ >= 0) io::CloseQuietly(fd_);
  fd_ = -1;
  if (!temp_.empty()) sys::Unlink(temp_.c_str());
  temp_.clear();
  errno = saved;
}

void ReplacementFile::Append(std::string_view bytes) {
  if (bytes.size() > bufSize_ - used_) {
    Flush();
    if (bytes.size() >= bufSize_) {
      io::WriteAll(fd_, bytes.data(), bytes.size());
      return;
    }
  }
  std::memcpy(buf_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

void ReplacementFile::Flush() {
  if (used_ == 0) return;
  io::WriteAll(fd_, buf_.get(), used_);
  used_ = 0;
}

void ReplacementFile::Commit() {
  Flush();
  if (inPlace_) {
    int fd = fd_;
    fd_ = -1;
    io::CloseOrThrow(fd);
    return;
  }
  if (sys::Fsync(fd_) != 0) io::RaiseLastError();
  int fd = fd_;
  fd_ = -1;
  io::CloseOrThrow(fd);
  // The directory is opened before the rename, so that every step that can
  // still fail comes before the target changes.
  io::Fd dir(io::OpenOrThrow(dir_, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (sys::Rename(temp_.c_str(), target_.c_str()) != 0) io::RaiseLastError();
  temp_.clear();

  // The rename is the commit: the target now holds the whole new content and
  // every later read sees it. Syncing the directory only makes the rename
  // survive a power cut; if that fails there is nothing to undo, and
  // reporting the operation as failed would be untrue, so it is not reported.
  sys::Fsync(dir.get());
  io::CloseQuietly(dir.get());
  dir.Release();
}

}  // namespace storage
