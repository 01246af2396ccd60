#pragma once
// What tells one version of a file from another without reading it: the
// device and inode (a rename over it makes a new one), the size, and the
// modification and change times to the nanosecond. A program may set the
// modification time back, but not the change time, which every write moves
// on. Only a change that keeps the size and the inode within one tick of the
// kernel's file clock (a few milliseconds) is not seen; editors and sync
// clients either replace the file or take longer than that.
#include <sys/stat.h>
#include <sys/types.h>

namespace storage {

struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;  // -1: no file was seen
  struct timespec modified {};
  struct timespec changed {};

  static FileStamp Of(const struct stat& st) {
    FileStamp s;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.modified = st.st_mtim;
    s.changed = st.st_ctim;
    return s;
  }

  bool operator==(const FileStamp& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
  }
};

}  // namespace storage
