#pragma once
// Every system call that the list files and the record store make goes
// through these wrappers, so that a test can make any single one of them fail
// the way the kernel would. Outside tests a wrapper costs one well-predicted
// branch on top of the call itself.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace storage::sys {

enum class Call {
  Open,
  Read,
  Pread,
  Write,
  Pwrite,
  Fstat,
  Lstat,
  Readlink,
  Fsync,
  Ftruncate,
  Fchmod,
  Close,
  Rename,
  Unlink,
  Flock,
  Fchown,
  Flistxattr,
  Fgetxattr,
  Fsetxattr,
  Linkat,
  ListDir,
};

// "open", "read", ...: for messages in tests.
const char* CallName(Call call);

// Same contracts as the POSIX functions of the same name: -1 and errno on
// failure. The calls on names take the directory they are relative to
// (AT_FDCWD: the current one), as openat and its kin do.
int Open(int dir, const char* path, int flags, mode_t mode = 0);
ssize_t Read(int fd, void* buf, size_t n);
ssize_t Pread(int fd, void* buf, size_t n, off_t offset);
ssize_t Write(int fd, const void* buf, size_t n);
ssize_t Pwrite(int fd, const void* buf, size_t n, off_t offset);
int Fstat(int fd, struct stat* st);
// fstatat; a Lstat in traces.
int Fstatat(int dir, const char* path, struct stat* st, int flags);
// The text of the symbolic link in out; -1 and errno on failure.
int Readlinkat(int dir, const char* path, std::string& out);
int Fsync(int fd);
int Ftruncate(int fd, off_t length);
int Fchmod(int fd, mode_t mode);
int Close(int fd);
int Renameat(int fromDir, const char* from, int toDir, const char* to);
int Unlinkat(int dir, const char* path);
int Flock(int fd, int operation);
int Fchown(int fd, uid_t owner, gid_t group);
ssize_t Flistxattr(int fd, char* list, size_t size);
ssize_t Fgetxattr(int fd, const char* name, void* value, size_t size);
int Fsetxattr(int fd, const char* name, const void* value, size_t size, int flags);
int Linkat(int fromDir, const char* from, int toDir, const char* to, int flags);
// The names in the directory dir (without "." and ".."); -1 and errno on
// failure. dir may be an O_PATH descriptor.
int ListDir(int dir, std::vector<std::string>& names);

}  // namespace storage::sys

// Fault injection for tests. Not thread-safe: arm, run one operation, check.
// Each arming is one-shot and also starts a fresh trace of the calls made.
namespace storage::fault {

// The next call of kind `call`, after `skip` calls of that kind have passed,
// fails with err.
void Arm(sys::Call call, int err, int skip = 0);

// The n-th call from now (1-based, of any kind) fails with err.
void ArmNth(int n, int err);

// Like a disk that fills up: the chosen write (the `skip`+1-th Write or
// Pwrite from now) writes only half of its bytes and reports that count; the
// next write call then fails with err.
void ArmPartialWrite(int err, int skip = 0);

// Traces calls from now on without failing any.
void Record();

// Runs action once, just before the next call of kind `call` is made, and
// traces calls like Record: a test's way to change the files between two
// steps of an operation.
void Before(sys::Call call, std::function<void()> action);

// The calls made since the last Arm/ArmNth/ArmPartialWrite/Record.
const std::vector<sys::Call>& Trace();

// Whether the armed failure has happened.
bool Fired();

// Back to plain calls; the trace is kept for inspection.
void Disarm();

namespace detail {
extern bool active;
// Called by the wrappers while active. Returns true when this call must fail
// (errno is set); may shorten *bytes of a write.
bool Intercept(sys::Call call, size_t* bytes);
}  // namespace detail

}  // namespace storage::fault
