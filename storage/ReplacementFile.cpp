#include "storage/ReplacementFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "core/Errors.h"
#include "storage/FileSystem.h"

namespace storage {
namespace {

constexpr size_t kSuffixLength = 8;
constexpr char kSuffixChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

std::string RandomSuffix() {
  static std::mt19937_64 gen(std::random_device{}() ^
                             static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                             static_cast<uint64_t>(::getpid()));
  std::string s(kSuffixLength, 'x');
  for (char& c : s) c = kSuffixChars[gen() % (sizeof kSuffixChars - 1)];
  return s;
}

// Whether name is one of the temporaries of the target whose dot-prefixed
// name is lead (".words.txt.").
bool IsTempName(const std::string& name, const std::string& lead) {
  if (name.size() != lead.size() + kSuffixLength || name.compare(0, lead.size(), lead) != 0) return false;
  return name.find_first_not_of(kSuffixChars, lead.size()) == std::string::npos;
}

// The open file systems that have no unnamed temporary files answer with one
// of these.
bool NoUnnamedFiles(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

[[noreturn]] void Raise() { io::RaiseLastError(); }

// A file system that cannot hold a mode, an owner or an attribute, or a
// process that may not set it: the copy goes on without it, as cp -p does.
bool CannotKeep(int err) { return err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP || err == EPERM; }

// Copies every extended attribute of from to to. ACLs are the attributes
// system.posix_acl_access and system.posix_acl_default. One that the process
// may not set (trusted.*, another owner's security.*) or that the file system
// cannot hold is left out.
void CopyAttributes(int from, int to) {
  std::string names;
  for (;;) {
    const ssize_t need = sys::Flistxattr(from, nullptr, 0);
    if (need < 0) {
      if (CannotKeep(errno)) return;
      Raise();
    }
    if (need == 0) return;
    names.resize(static_cast<size_t>(need));
    const ssize_t got = sys::Flistxattr(from, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<size_t>(got));
      break;
    }
    if (errno != ERANGE) Raise();  // ERANGE: the list grew meanwhile
  }
  std::string value;
  for (size_t at = 0; at < names.size();) {
    const char* name = names.c_str() + at;
    at += std::strlen(name) + 1;
    bool gone = false;
    for (;;) {
      const ssize_t need = sys::Fgetxattr(from, name, nullptr, 0);
      if (need < 0) {
        if (errno != ENODATA && !CannotKeep(errno)) Raise();
        gone = true;  // removed since the list was read
        break;
      }
      value.resize(static_cast<size_t>(need));
      const ssize_t got = sys::Fgetxattr(from, name, value.data(), value.size());
      if (got >= 0) {
        value.resize(static_cast<size_t>(got));
        break;
      }
      if (errno != ERANGE) Raise();
    }
    if (gone) continue;
    if (sys::Fsetxattr(to, name, value.data(), value.size(), 0) != 0 && !CannotKeep(errno)) Raise();
  }
}

}  // namespace

ReplacementFile::ReplacementFile(const std::string& path, size_t expectedSize)
    : bufSize_(std::clamp(expectedSize, size_t{4096}, kBufferSize)),
      buf_(new char[bufSize_]) {
  try {
    Create(path);
  } catch (...) {
    Abandon();
    throw;
  }
}

void ReplacementFile::Create(const std::string& path) {
  struct stat st;
  // The lock needs a descriptor; one open for reading also lets the caller
  // read the content it is replacing. Opening it for writing too refuses a
  // read-only file, whose content must not be replaced although renaming
  // needs only the directory's permission.
  lock_.Reset(io::OpenLocked(path, O_RDWR, st, place_));
  const bool exists = lock_.get() >= 0;
  if (exists) targetStamp_ = FileStamp::Of(st);
  prefix_ = "." + place_.name + ".";
  SweepStale();
  // The temporary starts with the target's permission bits (the set-id bits
  // come with the rest of its metadata), so a file system that cannot
  // change a mode afterwards never leaves the new file more open than the
  // old one.
  CreateTemp(exists ? st.st_mode & 0777 : 0644);
  if (exists) CopyMetadata(st);
}

void ReplacementFile::CreateTemp(mode_t mode) {
  for (;;) {
    const int fd = sys::Open(place_.dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd >= 0) {
      fd_ = fd;
      unnamed_ = true;
      break;
    }
    if (errno == EINTR) continue;
    if (!NoUnnamedFiles(errno)) Raise();
    // A named temporary, removed by the next rewrite if this one is killed.
    for (int attempt = 0;; ++attempt) {
      std::string name = prefix_ + RandomSuffix();
      const int named =
          sys::Open(place_.dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (named >= 0) {
        fd_ = named;
        temp_ = std::move(name);
        break;
      }
      if ((errno != EEXIST && errno != EINTR) || attempt >= 100) Raise();
    }
    break;
  }
  // Held until the temporary is renamed, so another rewrite's sweep passes it by.
  io::LockOrThrow(fd_);
}

void ReplacementFile::SweepStale() const {
  const int saved = errno;
  std::vector<std::string> names;
  // Best effort: a directory that cannot be listed can still be written to.
  if (sys::ListDir(place_.dir, names) == 0) {
    for (const std::string& name : names) {
      if (!IsTempName(name, prefix_)) continue;
      const int fd = sys::Open(place_.dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) continue;
      // A running rewrite holds its temporary locked; a killed one's is free.
      struct stat st;
      if (sys::Fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && sys::Flock(fd, LOCK_EX | LOCK_NB) == 0)
        sys::Unlinkat(place_.dir, name.c_str());
      io::CloseQuietly(fd);
    }
  }
  errno = saved;
}

void ReplacementFile::CopyMetadata(const struct stat& st) {
  struct stat mine;
  if (sys::Fstat(fd_, &mine) != 0) Raise();
  if (mine.st_uid != st.st_uid || mine.st_gid != st.st_gid) {
    if (sys::Fchown(fd_, st.st_uid, st.st_gid) != 0) {
      if (!CannotKeep(errno)) Raise();
      // Only root gives a file away; a member of the file's group can still
      // keep the group, so the others of a shared folder keep their access.
      if (errno == EPERM && mine.st_gid != st.st_gid &&
          sys::Fchown(fd_, static_cast<uid_t>(-1), st.st_gid) != 0 && !CannotKeep(errno))
        Raise();
    }
  }
  CopyAttributes(lock_.get(), fd_);
  // Last: a change of owner clears the set-id bits, and an ACL sets the group bits.
  if (sys::Fchmod(fd_, st.st_mode & 07777) != 0 && !CannotKeep(errno)) Raise();
}

ReplacementFile::~ReplacementFile() { Abandon(); }

void ReplacementFile::Abandon() noexcept {
  int saved = errno;
  if (fd_ >= 0) io::CloseQuietly(fd_);
  fd_ = -1;
  if (!temp_.empty()) sys::Unlinkat(place_.dir, temp_.c_str());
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

void ReplacementFile::NameTemp() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  for (int attempt = 0;; ++attempt) {
    std::string name = prefix_ + RandomSuffix();
    if (sys::Linkat(AT_FDCWD, self.c_str(), place_.dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temp_ = std::move(name);
      return;
    }
    if ((errno != EEXIST && errno != EINTR) || attempt >= 100) Raise();
  }
}

void ReplacementFile::Commit() {
  Flush();
  if (sys::Fsync(fd_) != 0) Raise();
  struct stat st;
  if (sys::Fstat(fd_, &st) != 0) Raise();
  written_ = FileStamp::Of(st);
  if (unnamed_) NameTemp();
  // The directory is opened for its sync before the rename, so that every
  // step that can still fail comes before the target changes.
  io::Fd dir(io::OpenOrThrow(place_.dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (lock_.get() >= 0) {
    // The new file carries the locked file's owner: it may only take the
    // place of that file, not of one put under its name since.
    struct stat now;
    if (sys::Fstatat(place_.dir, place_.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) Raise();
    if (now.st_dev != targetStamp_.device || now.st_ino != targetStamp_.inode) core::RaiseInOutError(EBUSY);
  }
  if (sys::Renameat(place_.dir, temp_.c_str(), place_.dir, place_.name.c_str()) != 0) Raise();
  temp_.clear();

  // The rename is the commit: the target now holds the whole new content and
  // every later read sees it. The content was synced before it, so closing
  // cannot lose it; syncing the directory only makes the rename survive a
  // power cut. If either fails there is nothing to undo, and reporting the
  // operation as failed would be untrue, so neither is reported. The
  // temporary stays open (and locked) until it has its final name.
  // Naming and renaming the file moved its change time on: the stamp is the
  // one it has now. Past the commit nothing may fail the operation, so this
  // look bypasses the fault seam; should it fail, the stamp only makes the
  // caller read the file again.
  if (::fstat(fd_, &st) == 0) written_ = FileStamp::Of(st);
  io::CloseQuietly(fd_);
  fd_ = -1;
  sys::Fsync(dir.get());
  io::CloseQuietly(dir.get());
  dir.Release();
  lock_.Reset(-1);
}

}  // namespace storage
