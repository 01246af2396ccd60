#include "storage/Io.h"

#include <fcntl.h>
#include <sys/file.h>

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/Errors.h"
#include "storage/FileSystem.h"
#include "storage/PlayFolder.h"

namespace storage {
namespace {

void Sleep(int milliseconds) {
  struct timespec t {
    milliseconds / 1000, (milliseconds % 1000) * 1'000'000L
  };
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

LockWait g_wait = Sleep;

}  // namespace

void SetLockWait(LockWait wait) { g_wait = wait ? wait : Sleep; }

}  // namespace storage

namespace storage::io {
namespace {

// Links followed in one lookup before it is taken for a loop, as the kernel does.
constexpr int kMaxLinks = 40;

// A directory held for lookups only (O_PATH): closing it cannot fail in a
// way that matters, so it is no step of an operation.
void CloseDir(int fd) {
  const int saved = errno;
  ::close(fd);
  errno = saved;
}

int OpenDir(int base, const char* path, int extra = 0) {
  for (;;) {
    const int fd = sys::Open(base, path, O_PATH | O_DIRECTORY | O_CLOEXEC | extra);
    if (fd >= 0) return fd;
    if (errno != EINTR) RaiseLastError();
  }
}

// The components of a path, last first, so that the next one is back().
void PushComponents(const std::string& path, std::vector<std::string>& todo) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (;;) {
    const size_t slash = path.find('/', at);
    parts.push_back(path.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) todo.push_back(std::move(*it));
}

}  // namespace

void RaiseLastError() { core::RaiseInOutError(errno); }

int OpenOrThrow(int dir, const std::string& path, int flags, mode_t mode) {
  for (;;) {
    int fd = sys::Open(dir, path.c_str(), flags, mode);
    if (fd >= 0) return fd;
    if (errno != EINTR) RaiseLastError();
  }
}

Place& Place::operator=(Place&& o) noexcept {
  if (this != &o) {
    if (dir >= 0) CloseDir(dir);
    dir = o.dir;
    name = std::move(o.name);
    exists = o.exists;
    o.dir = -1;
  }
  return *this;
}

Place::~Place() {
  if (dir >= 0) CloseDir(dir);
}

Place Locate(int base, const std::string& path) {
  if (path.empty()) core::RaiseInOutError(ENOENT);
  Place place;
  place.dir = OpenDir(base, path[0] == '/' ? "/" : ".");
  std::vector<std::string> todo;
  PushComponents(path[0] == '/' ? path.substr(1) : path, todo);
  int links = 0;
  while (!todo.empty()) {
    std::string name = std::move(todo.back());
    todo.pop_back();
    const bool last = todo.empty();
    // "a/" and "a/." name a directory, which is not a file of the game.
    if (name.empty() || name == ".") {
      if (last) core::RaiseInOutError(EISDIR);
      continue;
    }
    if (name == "..") {
      if (last) core::RaiseInOutError(EISDIR);
      const int up = OpenDir(place.dir, "..");
      CloseDir(place.dir);
      place.dir = up;
      continue;
    }
    struct stat st;
    if (sys::Fstatat(place.dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT && last) {
        place.name = std::move(name);
        return place;
      }
      RaiseLastError();
    }
    if (S_ISLNK(st.st_mode)) {
      // In a folder that is not the effective user's, only that user's own
      // links are followed: another user could have pointed one anywhere.
      const uid_t me = ::geteuid();
      if (st.st_uid != me) {
        struct stat folder;
        if (sys::Fstat(place.dir, &folder) != 0) RaiseLastError();
        if (folder.st_uid != me) core::RaiseInOutError(EACCES);
      }
      if (++links > kMaxLinks) core::RaiseInOutError(ELOOP);
      std::string target;
      if (sys::Readlinkat(place.dir, name.c_str(), target) != 0) RaiseLastError();
      if (target.empty()) core::RaiseInOutError(ENOENT);
      if (target[0] == '/') {
        const int root = OpenDir(AT_FDCWD, "/");
        CloseDir(place.dir);
        place.dir = root;
        target.erase(0, 1);
      }
      PushComponents(target, todo);
      continue;
    }
    if (last) {
      place.name = std::move(name);
      place.exists = true;
      return place;
    }
    if (!S_ISDIR(st.st_mode)) core::RaiseInOutError(ENOTDIR);
    // A directory swapped for a link since the look is not followed.
    const int down = OpenDir(place.dir, name.c_str(), O_NOFOLLOW);
    CloseDir(place.dir);
    place.dir = down;
  }
  core::RaiseInOutError(EISDIR);
}

int OpenRegular(const Place& place, int flags, struct stat& st) {
  int fd = -1;
  for (;;) {
    fd = sys::Open(place.dir, place.name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) break;
    if (errno == EINTR) continue;
    // A socket cannot be opened at all (ENXIO), nor a FIFO for writing
    // without a reader: neither is a file the game can use. A link put in
    // the file's place since it was looked up (ELOOP) is not followed.
    if (errno == ENXIO || errno == ELOOP) core::RaiseInOutError(EACCES);
    RaiseLastError();
  }
  Fd owner(fd);
  if (sys::Fstat(fd, &st) != 0) RaiseLastError();
  if (S_ISDIR(st.st_mode)) core::RaiseInOutError(EISDIR);
  if (!S_ISREG(st.st_mode)) core::RaiseInOutError(EACCES);
  // A hard link, unlike a symbolic one, does not say who made it: the owner
  // of a folder not the effective user's may have linked any file there
  // that the kernel let them link (everywhere, where protected_hardlinks is
  // off). A file of someone other than the folder's owner with more than one
  // name is refused there, as that owner's symbolic link would be.
  if (st.st_nlink > 1) {
    struct stat folder;
    if (sys::Fstat(place.dir, &folder) != 0) RaiseLastError();
    if (folder.st_uid != ::geteuid() && st.st_uid != folder.st_uid) core::RaiseInOutError(EACCES);
  }
  owner.Release();
  return fd;
}

int OpenRegular(const std::string& path, int flags, struct stat& st) {
  const Place place = Locate(PlayFolder(), path);
  if (!place.exists) core::RaiseInOutError(ENOENT);
  return OpenRegular(place, flags, st);
}

void RefuseOversized(int fd, off_t size) {
  if (size <= kMaxHoles) return;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0 && size / pageSize >= pages) core::RaiseInOutError(EFBIG);
  // The looks below are plain calls, no steps of the operation: one that
  // fails only means that the file cannot be looked at more closely, and it
  // is read as it is.
  struct stat st;
  if (::fstat(fd, &st) != 0 || static_cast<off_t>(st.st_blocks) * 512 >= size) return;
  const off_t was = ::lseek(fd, 0, SEEK_CUR);
  if (was < 0) return;
  // A file system that knows no holes reports all of the file as data.
  off_t holes = 0;
  bool tooMany = false;
  for (off_t at = 0; at < size;) {
    off_t data = ::lseek(fd, at, SEEK_DATA);
    if (data < 0 && errno != ENXIO) break;
    if (data < 0 || data > size) data = size;  // ENXIO: a hole up to the end
    holes += data - at;
    if (holes > kMaxHoles) {
      tooMany = true;
      break;
    }
    if (data == size) break;
    const off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole <= data) break;
    at = hole;
  }
  ::lseek(fd, was, SEEK_SET);
  if (tooMany) core::RaiseInOutError(EFBIG);
}

namespace {

// A wait for a lock in the kernel's queue, on a thread of its own, so that
// the caller can wait its own way (its window drawn) and give up in time,
// and a writer that takes the lock again and again cannot starve it as it
// would starve polling. A waiter given up on lets go of the lock as soon as
// it gets it.
struct LockWaiter {
  enum State { Waiting, Locked, Failed, Abandoned };
  std::mutex mutex;
  std::condition_variable done;
  State state = Waiting;
  int fd = -1;  // a duplicate: the lock belongs to the open file, shared by both
  int err = 0;
};

void WaitInQueue(const std::shared_ptr<LockWaiter>& w) {
  int r;
  do r = ::flock(w->fd, LOCK_EX);
  while (r != 0 && errno == EINTR);
  const int err = errno;
  bool abandoned;
  {
    const std::lock_guard<std::mutex> hold(w->mutex);
    abandoned = w->state == LockWaiter::Abandoned;
    if (!abandoned) {
      w->state = r == 0 ? LockWaiter::Locked : LockWaiter::Failed;
      w->err = r == 0 ? 0 : err;
    }
  }
  w->done.notify_all();
  if (abandoned && r == 0) ::flock(w->fd, LOCK_UN);
  ::close(w->fd);
}

}  // namespace

void LockOrThrow(int fd) {
  for (;;) {
    if (sys::Flock(fd, LOCK_EX | LOCK_NB) == 0) return;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) RaiseLastError();
    break;
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kLockPatienceMs);
  auto waiter = std::make_shared<LockWaiter>();
  waiter->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (waiter->fd < 0) RaiseLastError();
  try {
    std::thread(WaitInQueue, waiter).detach();
  } catch (const std::system_error&) {
    ::close(waiter->fd);
    core::RaiseInOutError(EAGAIN);
  }
  // Short waits first: most holders are done within a few milliseconds.
  int pause = 2;
  for (;;) {
    std::unique_lock<std::mutex> hold(waiter->mutex);
    // Without a wait of the caller's own, the thread's answer ends the wait
    // at once.
    if (g_wait == Sleep)
      waiter->done.wait_until(hold, deadline, [&] { return waiter->state != LockWaiter::Waiting; });
    if (waiter->state == LockWaiter::Locked) return;
    if (waiter->state == LockWaiter::Failed) core::RaiseInOutError(waiter->err);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      waiter->state = LockWaiter::Abandoned;
      core::RaiseInOutError(EWOULDBLOCK);
    }
    hold.unlock();
    g_wait(static_cast<int>(std::min<long long>(pause, left)));
    pause = std::min(pause * 2, 20);
  }
}

int OpenLocked(const std::string& path, int flags, struct stat& st, Place& place) {
  for (int attempt = 0;; ++attempt) {
    place = Locate(PlayFolder(), path);
    if (!place.exists) return -1;
    Fd fd(OpenRegular(place, flags, st));
    LockOrThrow(fd.get());
    struct stat now;
    bool same = false;
    if (sys::Fstatat(place.dir, place.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0)
      same = now.st_dev == st.st_dev && now.st_ino == st.st_ino;
    else if (errno != ENOENT)
      RaiseLastError();
    // Another writer may keep replacing the file; after many rounds the
    // locked file is used as it is.
    if (same || attempt >= 100) {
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
    if (put == 0) core::RaiseInOutError(ENOSPC);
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
    if (put == 0) core::RaiseInOutError(ENOSPC);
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
