#pragma once
// Checked file steps over the system-call seam: each one retries an
// interrupted call and throws core::EInOutError on any other failure.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <utility>

namespace storage {

// How long a file operation waits for a lock that another program holds
// before it gives up with EWOULDBLOCK and changes nothing.
inline constexpr int kLockPatienceMs = 3000;

// What a file operation does between two tries of a lock held elsewhere:
// wait about that many milliseconds. The default sleeps; a program with a
// window installs a wait that keeps its window drawn meanwhile. nullptr
// restores the default.
using LockWait = void (*)(int milliseconds);
void SetLockWait(LockWait wait);

}  // namespace storage

namespace storage::io {

[[noreturn]] void RaiseLastError();

// Opens path (relative to dir) or throws.
int OpenOrThrow(int dir, const std::string& path, int flags, mode_t mode = 0);

// Where a file is: the directory that holds it, opened once (O_PATH), and
// its name there, one component. Every later step names the file relative
// to that directory, so a rename or a link put in place of a directory
// further up cannot turn it elsewhere.
struct Place {
  int dir = -1;  // owned
  std::string name;
  bool exists = false;
  Place() = default;
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;
  Place(Place&& o) noexcept : dir(o.dir), name(std::move(o.name)), exists(o.exists) { o.dir = -1; }
  Place& operator=(Place&& o) noexcept;
  ~Place();
};

// Finds the file that path names, relative to the directory base (AT_FDCWD:
// the current one), component by component. A symbolic link is followed (its
// text read once, and taken relative to the directory that holds it) unless
// the effective user does not own that directory and the link is another
// user's: such a link, which someone else planted in a folder not the
// player's, is refused with EACCES. A missing last component gives a Place
// with exists false.
Place Locate(int base, const std::string& path);

// Opens the regular file of a place (never through a link: Locate has
// followed those) and fills st. The open does not wait on a pipe; a pipe,
// device or socket is refused with EACCES and a directory with EISDIR, so
// nothing hangs on a FIFO or reads /dev/zero for ever. In a folder that is
// not the effective user's, a file with more than one hard link that
// belongs to someone other than the folder's owner is refused with EACCES,
// as that owner's symbolic link is: they may have linked it from anywhere.
int OpenRegular(const Place& place, int flags, struct stat& st);
// Locate from the play folder (storage/PlayFolder.h), then OpenRegular; a
// missing file is ENOENT.
int OpenRegular(const std::string& path, int flags, struct stat& st);

// A file about to be read whole, of the given size: refused with EFBIG,
// before anything is read or allocated for it, when it claims far more
// than it holds or than the machine could keep: larger than the physical
// memory, or with holes (a sparse file, whose holes read as zero bytes) of
// more than kMaxHoles. The file's offset is left as it was.
inline constexpr off_t kMaxHoles = off_t{64} << 20;
void RefuseOversized(int fd, off_t size);

// Takes an exclusive advisory lock (flock) on fd, held until it is closed,
// waiting at most kLockPatienceMs for another holder; then EWOULDBLOCK. The
// wait is the kernel's, on a thread of its own (so a writer that locks again
// and again cannot starve it), while this thread waits through LockWait.
void LockOrThrow(int fd);

// Locate from the play folder and OpenRegular, then LockOrThrow. A file that another process
// replaced by a rename while this one waited for the lock is opened again, so
// the lock is always on the file that the place names. place receives where
// the file is; -1 when there is no file there.
int OpenLocked(const std::string& path, int flags, struct stat& st, Place& place);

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
