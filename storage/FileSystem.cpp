/*
 * Wraps POSIX file calls so that a chosen one can be made to fail. Each wrapper first asks
 * Fails(); with nothing armed that is a test of one flag, and the system call goes ahead. Once
 * armed, Intercept() records the call in a trace and decides from one shared State whether to fail
 * it with the given errno, shorten a write or run a hook. Starting a mode replaces the plan before
 * it, so one plan is in force at a time. Disarm() ends the plan but leaves the trace and the fired
 * flag to be read.
 */
#include "storage/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace storage::fault {
namespace {

// Record only traces. Nth counts calls of every kind together, Kind only those of one kind, and
// Partial both sorts of write as one.
enum class Mode { Off, Record, Nth, Kind, Partial };

struct State {
  Mode mode = Mode::Off;
  sys::Call kind = sys::Call::Open;
  int countdown = 0;  // calls (Nth) or calls of `kind` (Kind, Partial) still to pass
  int err = 0;
  // Set once the planned fault has struck; later calls then pass, apart from the write that
  // follows a shortened one.
  bool fired = false;
  bool failNextWrite = false;  // after a partial write
  std::vector<sys::Call> trace;
  sys::Call hookCall = sys::Call::Open;
  std::function<void()> hook;
};

State& S() {
  static State state;
  return state;
}

bool IsWrite(sys::Call call) { return call == sys::Call::Write || call == sys::Call::Pwrite; }

void Start(Mode mode, sys::Call kind, int countdown, int err) {
  State& s = S();
  s.mode = mode;
  s.kind = kind;
  s.countdown = countdown;
  s.err = err;
  s.fired = false;
  s.failNextWrite = false;
  s.trace.clear();
  s.hook = nullptr;
  detail::active = true;
}

}  // namespace

namespace detail {

bool active = false;

// True means the wrapper must return failure without making the system call, errno being set
// already. False lets the call go ahead, possibly with *bytes made smaller.
bool Intercept(sys::Call call, size_t* bytes) {
  State& s = S();
  s.trace.push_back(call);
  if (s.hook && call == s.hookCall) {
    // Taken out of the state before it runs, so it runs once, and file calls made by the hook
    // itself come back here without starting it again.
    const std::function<void()> hook = std::move(s.hook);
    s.hook = nullptr;
    hook();
  }
  // Must come before the test of fired, which the partial write has already set.
  if (s.failNextWrite && IsWrite(call)) {
    s.failNextWrite = false;
    errno = s.err;
    return true;
  }
  if (s.fired) return false;
  switch (s.mode) {
    case Mode::Off:
    case Mode::Record:
      return false;
    case Mode::Nth:
      // Counts from 1: with n = 3 the countdown goes to 2 and 1 as two calls pass, then to 0, and
      // the third fails.
      if (--s.countdown > 0) return false;
      break;
    case Mode::Kind:
      // Counts from 0: with skip = 2 two matching calls pass and the third fails. Calls of other
      // kinds leave the countdown alone, as the first test ends the condition.
      if (call != s.kind || s.countdown-- > 0) return false;
      break;
    case Mode::Partial:
      if (!IsWrite(call) || s.countdown-- > 0) return false;
      s.fired = true;
      // A write of 100 bytes goes out as 50 and the next write fails, like a disk that fills up
      // midway. A write of one byte or none cannot be shortened to something useful, so it fails
      // at once.
      if (bytes && *bytes > 1) {
        *bytes /= 2;
        s.failNextWrite = true;
        return false;
      }
      errno = s.err;
      return true;
  }
  s.fired = true;
  errno = s.err;
  return true;
}

}  // namespace detail

void Arm(sys::Call call, int err, int skip) { Start(Mode::Kind, call, skip, err); }
void ArmNth(int n, int err) { Start(Mode::Nth, sys::Call::Open, n, err); }
void ArmPartialWrite(int err, int skip) { Start(Mode::Partial, sys::Call::Write, skip, err); }
void Record() { Start(Mode::Record, sys::Call::Open, 0, 0); }
void Before(sys::Call call, std::function<void()> action) {
  // Start() clears the hook, so it has to run before the new one is set. Record mode lets the
  // hooked call itself go ahead.
  Start(Mode::Record, sys::Call::Open, 0, 0);
  S().hookCall = call;
  S().hook = std::move(action);
}
const std::vector<sys::Call>& Trace() { return S().trace; }
bool Fired() { return S().fired; }

void Disarm() {
  S().mode = Mode::Off;
  S().failNextWrite = false;
  S().hook = nullptr;
  detail::active = false;
}

}  // namespace storage::fault

namespace storage::sys {

namespace {
// The one branch a production call pays.
inline bool Fails(Call call, size_t* bytes = nullptr) {
  if (fault::detail::active) [[unlikely]]
    return fault::detail::Intercept(call, bytes);
  return false;
}
}  // namespace

const char* CallName(Call call) {
  switch (call) {
    case Call::Open: return "open";
    case Call::Read: return "read";
    case Call::Pread: return "pread";
    case Call::Write: return "write";
    case Call::Pwrite: return "pwrite";
    case Call::Fstat: return "fstat";
    case Call::Lstat: return "lstat";
    case Call::Readlink: return "readlink";
    case Call::Fsync: return "fsync";
    case Call::Ftruncate: return "ftruncate";
    case Call::Fchmod: return "fchmod";
    case Call::Close: return "close";
    case Call::Rename: return "rename";
    case Call::Unlink: return "unlink";
    case Call::Flock: return "flock";
    case Call::Fchown: return "fchown";
    case Call::Flistxattr: return "flistxattr";
    case Call::Fgetxattr: return "fgetxattr";
    case Call::Fsetxattr: return "fsetxattr";
    case Call::Linkat: return "linkat";
    case Call::ListDir: return "listdir";
  }
  return "?";
}

int Open(int dir, const char* path, int flags, mode_t mode) {
  if (Fails(Call::Open)) return -1;
  return ::openat(dir, path, flags, mode);
}

ssize_t Read(int fd, void* buf, size_t n) {
  if (Fails(Call::Read)) return -1;
  return ::read(fd, buf, n);
}

ssize_t Pread(int fd, void* buf, size_t n, off_t offset) {
  if (Fails(Call::Pread)) return -1;
  return ::pread(fd, buf, n, offset);
}

ssize_t Write(int fd, const void* buf, size_t n) {
  // Passing n by address lets an injected partial write shrink the real one, so the caller sees a
  // genuine short count.
  if (Fails(Call::Write, &n)) return -1;
  return ::write(fd, buf, n);
}

ssize_t Pwrite(int fd, const void* buf, size_t n, off_t offset) {
  if (Fails(Call::Pwrite, &n)) return -1;
  return ::pwrite(fd, buf, n, offset);
}

int Fstat(int fd, struct stat* st) {
  if (Fails(Call::Fstat)) return -1;
  return ::fstat(fd, st);
}

int Fstatat(int dir, const char* path, struct stat* st, int flags) {
  // Traced and failed as Lstat whatever the flags say.
  if (Fails(Call::Lstat)) return -1;
  return ::fstatat(dir, path, st, flags);
}

int Readlinkat(int dir, const char* path, std::string& out) {
  if (Fails(Call::Readlink)) return -1;
  std::string text(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(dir, path, text.data(), text.size());
    if (n < 0) return -1;
    // readlinkat() cuts a long target without saying so, so a result that fills the buffer may be
    // incomplete: the buffer doubles, 256 to 512 and so on, and the link is read again. The
    // caller's string changes only on success.
    if (static_cast<size_t>(n) < text.size()) {
      text.resize(static_cast<size_t>(n));
      out = std::move(text);
      return 0;
    }
    text.resize(text.size() * 2);
  }
}

int Fsync(int fd) {
  if (Fails(Call::Fsync)) return -1;
  return ::fsync(fd);
}

int Ftruncate(int fd, off_t length) {
  if (Fails(Call::Ftruncate)) return -1;
  return ::ftruncate(fd, length);
}

int Fchmod(int fd, mode_t mode) {
  if (Fails(Call::Fchmod)) return -1;
  return ::fchmod(fd, mode);
}

int Close(int fd) {
  if (Fails(Call::Close)) {
    // A failed close still releases the descriptor on Linux; do the same so
    // an injected failure leaks nothing.
    int err = errno;
    ::close(fd);
    // The real close may have set errno itself, so the injected value is put back.
    errno = err;
    return -1;
  }
  return ::close(fd);
}

int Renameat(int fromDir, const char* from, int toDir, const char* to) {
  if (Fails(Call::Rename)) return -1;
  return ::renameat(fromDir, from, toDir, to);
}

int Unlinkat(int dir, const char* path) {
  // With flags 0 this removes files and links, not directories.
  if (Fails(Call::Unlink)) return -1;
  return ::unlinkat(dir, path, 0);
}

int Flock(int fd, int operation) {
  if (Fails(Call::Flock)) return -1;
  return ::flock(fd, operation);
}

int Fchown(int fd, uid_t owner, gid_t group) {
  if (Fails(Call::Fchown)) return -1;
  return ::fchown(fd, owner, group);
}

ssize_t Flistxattr(int fd, char* list, size_t size) {
  if (Fails(Call::Flistxattr)) return -1;
  return ::flistxattr(fd, list, size);
}

ssize_t Fgetxattr(int fd, const char* name, void* value, size_t size) {
  if (Fails(Call::Fgetxattr)) return -1;
  return ::fgetxattr(fd, name, value, size);
}

int Fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  if (Fails(Call::Fsetxattr)) return -1;
  return ::fsetxattr(fd, name, value, size, flags);
}

int Linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  if (Fails(Call::Linkat)) return -1;
  return ::linkat(fromDir, from, toDir, to, flags);
}

int ListDir(int dirFd, std::vector<std::string>& names) {
  if (Fails(Call::ListDir)) return -1;
  // Opening "." gives a descriptor with its own read position, which closedir() can close while
  // dirFd stays open for the caller.
  const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  // Cleared only once the directory is open, so an earlier failure leaves the caller's names as
  // they were. A read error further on leaves those read so far.
  names.clear();
  // readdir() returns null both at the end and on an error, and only errno tells them apart, so it
  // is zeroed before each call.
  errno = 0;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
    errno = 0;
  }
  // Saved because closedir() may change errno before the result is judged.
  const int err = errno;
  ::closedir(dir);
  errno = err;
  return err == 0 ? 0 : -1;
}

}  // namespace storage::sys
