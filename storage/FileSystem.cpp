/*
 * Wraps file system calls of the operating system one by one, with a switch that lets a chosen
 * call fail on purpose. Each wrapper first asks Fails, which goes on to Intercept only while the
 * active flag is set; if that reports a failure, the wrapper returns -1 with errno already set
 * and, except in Close, does not touch the system. Start fills the one shared State and raises the
 * flag, so arming comes before the operation under test and Disarm after it. The flag stays up
 * once a failure has fired, so later calls still reach the trace.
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

// Nth counts calls of every kind, Kind and Partial only the matching ones; Off and Record let
// everything pass.
enum class Mode { Off, Record, Nth, Kind, Partial };

struct State {
  Mode mode = Mode::Off;
  // Consulted only in Mode::Kind; the other modes get a filler value from their starters.
  sys::Call kind = sys::Call::Open;
  int countdown = 0;  // calls (Nth) or calls of `kind` (Kind, Partial) still to pass
  int err = 0;
  bool fired = false;
  // Outlives fired, which is already true by the time this is set.
  bool failNextWrite = false;  // after a partial write
  std::vector<sys::Call> trace;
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
  detail::active = true;
}

}  // namespace

namespace detail {

bool active = false;

// Traces the call first, so a call that is made to fail appears in the trace too.
bool Intercept(sys::Call call, size_t* bytes) {
  State& s = S();
  s.trace.push_back(call);
  // Has to come before the test of fired: the shortened write has set fired already, and its
  // follow-up failure would otherwise never happen. Calls other than writes pass in between and
  // leave the flag pending.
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
      // Counts down before comparing, so n is 1-based: with n = 3 the counter goes to 2 and 1,
      // which pass, then to 0, which fails.
      if (--s.countdown > 0) return false;
      break;
    case Mode::Kind:
      // Compares before counting down, so skip is the number of calls let through: with 2, two
      // matching calls pass and the third fails. A call of another kind returns before the counter
      // is touched.
      if (call != s.kind || s.countdown-- > 0) return false;
      break;
    case Mode::Partial:
      if (!IsWrite(call) || s.countdown-- > 0) return false;
      s.fired = true;
      // A write of 7 bytes is cut to 3 and goes ahead. One of 0 or 1 bytes cannot be usefully
      // halved, so it fails at once and no second failure is left pending.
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
// A reference to the live vector: it grows while the flag is up, and the next arming empties it.
const std::vector<sys::Call>& Trace() { return S().trace; }
bool Fired() { return S().fired; }

// Drops a write failure still pending; fired and the trace keep their values until the next Start.
void Disarm() {
  S().mode = Mode::Off;
  S().failNextWrite = false;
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
    case Call::Access: return "access";
    case Call::Fsync: return "fsync";
    case Call::Ftruncate: return "ftruncate";
    case Call::Fchmod: return "fchmod";
    case Call::Close: return "close";
    case Call::Rename: return "rename";
    case Call::Unlink: return "unlink";
    case Call::Realpath: return "realpath";
    case Call::Stat: return "stat";
    case Call::Flock: return "flock";
    case Call::Fchown: return "fchown";
    case Call::Flistxattr: return "flistxattr";
    case Call::Fgetxattr: return "fgetxattr";
    case Call::Fsetxattr: return "fsetxattr";
    case Call::Linkat: return "linkat";
    case Call::ListDir: return "listdir";
  }
  // Reached only by a value that is none of the enumerators.
  return "?";
}

int Open(const char* path, int flags, mode_t mode) {
  if (Fails(Call::Open)) return -1;
  return ::open(path, flags, mode);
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
  // Passes the address of the local n, so a shortened count reaches the kernel and the caller gets
  // back the number of bytes really written.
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

int Lstat(const char* path, struct stat* st) {
  if (Fails(Call::Lstat)) return -1;
  return ::lstat(path, st);
}

int Access(const char* path, int mode) {
  if (Fails(Call::Access)) return -1;
  return ::access(path, mode);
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
    // The real close may overwrite errno, and the caller must see the injected error.
    errno = err;
    return -1;
  }
  return ::close(fd);
}

int Rename(const char* from, const char* to) {
  if (Fails(Call::Rename)) return -1;
  return ::rename(from, to);
}

int Unlink(const char* path) {
  if (Fails(Call::Unlink)) return -1;
  return ::unlink(path);
}

int Realpath(const char* path, std::string& out) {
  if (Fails(Call::Realpath)) return -1;
  // Given a null buffer, realpath allocates the result itself, hence the free below. On failure
  // out is left as it was.
  char* resolved = ::realpath(path, nullptr);
  if (!resolved) return -1;
  out = resolved;
  std::free(resolved);
  return 0;
}

int Stat(const char* path, struct stat* st) {
  if (Fails(Call::Stat)) return -1;
  return ::stat(path, st);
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

// Counts as a single call in the trace, however many entries are read. If the directory cannot be
// opened, names is untouched; if reading breaks off midway, it holds the entries found so far.
int ListDir(const char* path, std::vector<std::string>& names) {
  if (Fails(Call::ListDir)) return -1;
  DIR* dir = ::opendir(path);
  if (!dir) return -1;
  names.clear();
  // readdir returns null both at the end and on an error, and only errno tells them apart, so it
  // must be zero before each call.
  errno = 0;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
    // Storing the name may have changed errno, which would make the normal end look like an error.
    errno = 0;
  }
  const int err = errno;
  ::closedir(dir);
  // closedir may change errno, so the outcome of the reading is put back; after a success errno is
  // 0.
  errno = err;
  return err == 0 ? 0 : -1;
}

}  // namespace storage::sys
