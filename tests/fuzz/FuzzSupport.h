#pragma once
// What the fuzz targets share: a scratch directory (under
// $KALMOR_FUZZ_SCRATCH, else /dev/shm when there is one, so that the syncs of
// every write cost nothing), raw file writes and reads, and a check that stops the run
// with a message.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzsupport {

inline const std::string& ScratchDir() {
  // Never destroyed, so that the exit handler that removes it can still read it.
  static const std::string* const dir = [] {
    std::string base = "/tmp";
    if (const char* env = std::getenv("KALMOR_FUZZ_SCRATCH"))
      base = env;
    else if (std::filesystem::is_directory("/dev/shm"))
      base = "/dev/shm";
    std::string tmpl = base + "/kalmor-fuzz-XXXXXX";
    if (!::mkdtemp(tmpl.data())) std::abort();
    return new std::string(tmpl);
  }();
  static const bool cleanup = std::atexit([] { std::filesystem::remove_all(*dir); }) == 0;
  (void)cleanup;
  return *dir;
}

inline void WriteFile(const std::string& path, const void* data, size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) std::abort();
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n <= 0) std::abort();
    p += n;
    size -= static_cast<size_t>(n);
  }
  ::close(fd);
}

inline std::string ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) std::abort();
  std::string out;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  if (n < 0) std::abort();
  return out;
}

#define FUZZ_CHECK(cond)                                                      \
  do {                                                                        \
    if (!(cond)) {                                                            \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                           \
    }                                                                         \
  } while (0)

}  // namespace fuzzsupport
