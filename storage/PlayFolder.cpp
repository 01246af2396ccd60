#include "storage/PlayFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "storage/Io.h"

namespace storage {
namespace {

// Read by the file operations of any thread; set only by the one that
// starts and ends the game.
std::atomic<int> g_folder{-1};

}  // namespace

void HoldPlayFolder() {
  // O_PATH: a folder the player may search but not list is still a play
  // folder; opening a file in it needs no more than that.
  const int fd = io::OpenOrThrow(AT_FDCWD, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  const int old = g_folder.exchange(fd);
  if (old >= 0) ::close(old);
}

void ReleasePlayFolder() {
  const int old = g_folder.exchange(-1);
  if (old >= 0) ::close(old);
}

bool PlayFolderHeld() { return g_folder.load() >= 0; }

int PlayFolder() {
  const int fd = g_folder.load();
  return fd >= 0 ? fd : AT_FDCWD;
}

}  // namespace storage
