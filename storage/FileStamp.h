#pragma once
// What tells one version of a file from another without reading it: the
// device and inode (a rename over it makes a new one), the size and the
// modification time to the nanosecond. A change that keeps the size and the
// inode within one tick of the kernel's file clock (a few milliseconds), or
// that sets the time back, is not seen; editors and sync clients either
// replace the file or take longer than that.
#include <sys/stat.h>
#include <sys/types.h>

namespace storage {

struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;  // -1: no file was seen
  struct timespec modified {};

  static FileStamp Of(const struct stat& st) {
    FileStamp s;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.modified = st.st_mtim;
    return s;
  }

  bool operator==(const FileStamp& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
  }
};

}  // namespace storage
