#include "storage/ListFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/Errors.h"
#include "storage/FileSystem.h"
#include "storage/Io.h"
#include "storage/ReplacementFile.h"

namespace storage {
namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';
constexpr char kEOF = '\x1A';

// Big reads keep the system-call count low; a block of this size also stays
// in cache while it is split.
constexpr size_t kBlockSize = size_t{1} << 20;

// How far from the end AppendLine looks for a 0x1A.
constexpr size_t kEofWindow = 128;

// Reads a list file block by block and hands out its entries in order. The
// part of a line that a block cuts off is moved to the front of the buffer
// and completed by the next read; the buffer grows only for lines longer than
// half of it.
class LineReader {
 public:
  explicit LineReader(const std::string& path) {
    struct stat st;
    fd_.Reset(io::OpenRegular(path, O_RDONLY, st));
    io::RefuseOversized(fd_.get(), st.st_size);
    stamp_ = FileStamp::Of(st);
    fileSize_ = static_cast<size_t>(st.st_size);
    // A small file fits in one read (plus the one that sees its end).
    cap_ = fileSize_ > 0 ? std::min(kBlockSize, fileSize_ + 1) : 4096;
    buf_.reset(new char[cap_]);
  }

  const FileStamp& Stamp() const { return stamp_; }

  // Calls onLine(std::string_view) for every entry until it returns false or
  // the data ends, and afterBlock(entries, bytes) after each block read.
  template <class OnLine, class AfterBlock>
  void ForEach(OnLine onLine, AfterBlock afterBlock) {
    size_t len = 0;  // bytes at the front of buf_: a partial line, no CR in it
    bool skipLf = false;
    size_t entries = 0;
    size_t consumed = 0;
    for (;;) {
      if (cap_ - len < cap_ / 2) Grow(len);
      size_t got = io::ReadSome(fd_.get(), buf_.get() + len, cap_ - len);
      bool end = got == 0;
      if (const void* stop = std::memchr(buf_.get() + len, kEOF, got)) {
        got = static_cast<size_t>(static_cast<const char*>(stop) - (buf_.get() + len));
        end = true;
      }
      consumed += got;
      char* data = buf_.get();
      size_t lineStart = 0;
      size_t searchFrom = len;
      len += got;
      if (skipLf && got > 0) {
        // The block before ended with a CR; an LF that opens this one is
        // part of that line end. The carried part is empty after a CR.
        skipLf = false;
        if (data[0] == kLF) lineStart = searchFrom = 1;
      }
      while (searchFrom < len) {
        char* cr = static_cast<char*>(std::memchr(data + searchFrom, kCR, len - searchFrom));
        if (!cr) break;
        size_t crAt = static_cast<size_t>(cr - data);
        ++entries;
        if (!onLine(std::string_view(data + lineStart, crAt - lineStart))) return;
        lineStart = crAt + 1;
        if (lineStart < len) {
          if (data[lineStart] == kLF) ++lineStart;
        } else {
          skipLf = true;
        }
        searchFrom = lineStart;
      }
      if (end) {
        if (lineStart < len) onLine(std::string_view(data + lineStart, len - lineStart));
        return;
      }
      len -= lineStart;
      std::memmove(data, data + lineStart, len);
      afterBlock(entries, consumed);
    }
  }

  void Close() { fd_.Close(); }

 private:
  void Grow(size_t keep) {
    size_t cap = cap_ * 2;
    std::unique_ptr<char[]> bigger(new char[cap]);
    std::memcpy(bigger.get(), buf_.get(), keep);
    buf_ = std::move(bigger);
    cap_ = cap;
  }

  io::Fd fd_{-1};
  FileStamp stamp_;
  size_t fileSize_ = 0;
  std::unique_ptr<char[]> buf_;
  size_t cap_ = 0;
};

}  // namespace

int LoadList(const std::string& path, WordList& target, FileStamp* stamp) {
  LineReader reader(path);
  if (stamp) *stamp = reader.Stamp();
  const size_t before = target.size();
  const WordList::Batch batch(target);
  // Room is reserved from what has been read, never from the size the file
  // claims, so a file that is not what its size says costs only what it
  // really gives: whenever less than another block's worth is left, the
  // buffers grow to four times what the load holds so far, so a large file
  // is moved a few times in all rather than at every doubling.
  reader.ForEach(
      [&](std::string_view line) {
        target.Append(line);
        return true;
      },
      [&](size_t entries, size_t bytes) {
        const size_t perBlock = entries * kBlockSize / std::max<size_t>(bytes, 1) + 16;
        if (target.EntryRoom() >= perBlock && target.ByteRoom() >= kBlockSize) return;
        const size_t have = target.size() - before;
        target.Reserve(std::max(3 * have, perBlock), std::min(std::max(3 * bytes, kBlockSize), WordList::kMaxBytes / 2));
      });
  reader.Close();
  return static_cast<int>(target.size() - before);
}

namespace {

// Whether data of the given length whose last two bytes are before (zeros
// where it is shorter) ends with a line end: a CR, or CR LF. A lone LF
// belongs to the entry.
bool EndsLine(const char before[2], off_t length) {
  if (length == 0) return true;
  const char last = before[1];
  return last == kCR || (last == kLF && length >= 2 && before[0] == kCR);
}

// Keeps the last two bytes of the data seen so far in before.
void KeepLastTwo(char before[2], const char* data, size_t n) {
  if (n >= 2) {
    before[0] = data[n - 2];
    before[1] = data[n - 1];
  } else if (n == 1) {
    before[0] = before[1];
    before[1] = data[0];
  }
}

// Appending to a file whose first 0x1A stands before its last 128 bytes: the
// line goes in just before that byte, so that readers see it, and every byte
// from the 0x1A on stays as it was. The file is written anew by the atomic
// replace. The content is taken as found once the file is locked again, so a
// 0x1A that has meanwhile gone or moved into the last 128 bytes is treated as
// an in-place append would treat it.
void InsertBeforeEof(const std::string& path, const std::string& word, FileStamp* stamp, off_t sizeHint) {
  ReplacementFile file(path, static_cast<size_t>(sizeHint) + word.size() + 4);
  const int from = file.TargetFd();
  if (from < 0) core::RaiseInOutError(ENOENT);  // removed meanwhile: appending needs the file
  const bool seen = stamp && file.TargetStamp() == *stamp;
  const off_t size = file.TargetStamp().size;
  const auto putLine = [&](const char before[2], off_t at) {
    if (!EndsLine(before, at)) file.Append("\r\n");
    file.Append(word);
    file.Append("\r\n");
  };
  std::unique_ptr<char[]> block(new char[kBlockSize]);
  char before[2] = {0, 0};
  bool inserted = false;
  for (off_t at = 0; at < size;) {
    const size_t want = static_cast<size_t>(std::min<off_t>(size - at, static_cast<off_t>(kBlockSize)));
    const size_t got = io::PreadFully(from, block.get(), want, at);
    if (got == 0) break;
    if (inserted) {
      file.Append(std::string_view(block.get(), got));
    } else {
      const void* eof = std::memchr(block.get(), kEOF, got);
      const size_t head = eof ? static_cast<size_t>(static_cast<const char*>(eof) - block.get()) : got;
      file.Append(std::string_view(block.get(), head));
      KeepLastTwo(before, block.get(), head);
      if (eof) {
        const off_t eofAt = at + static_cast<off_t>(head);
        putLine(before, eofAt);
        inserted = true;
        // Within the last 128 bytes the 0x1A is the old end-of-file mark,
        // and it goes with what follows it.
        if (size - eofAt <= static_cast<off_t>(kEofWindow)) break;
        file.Append(std::string_view(block.get() + head, got - head));
      }
    }
    at += static_cast<off_t>(got);
  }
  if (!inserted) putLine(before, size);
  file.Commit();
  if (seen) *stamp = file.WrittenStamp();
}

}  // namespace

void AppendLine(const std::string& path, const std::string& word, FileStamp* stamp) {
  struct stat st;
  io::Place place;
  io::Fd fd(io::OpenLocked(path, O_RDWR | O_APPEND, st, place));
  if (fd.get() < 0) core::RaiseInOutError(ENOENT);
  // The append looks through the whole file for a 0x1A: one whose holes
  // would read as gigabytes of zero bytes is refused as a load refuses it.
  io::RefuseOversized(fd.get(), st.st_size);
  const bool seen = stamp && FileStamp::Of(st) == *stamp;
  off_t size = st.st_size;

  // The 128-byte window plus the two bytes before it, which tell whether the
  // data left after a cut ends with a line end.
  char tail[kEofWindow + 2];
  const size_t tailWant = static_cast<size_t>(std::min<off_t>(size, sizeof tail));
  const off_t tailAt = size - static_cast<off_t>(tailWant);
  const size_t tailLen = io::PreadFully(fd.get(), tail, tailWant, tailAt);
  size = tailAt + static_cast<off_t>(tailLen);  // the file may have shrunk meanwhile

  // The data ends at its first 0x1A. Within the last 128 bytes that is the
  // old end-of-file mark: the file is cut there and the line appended. One
  // further back would hide an appended line from every reader; the line is
  // then put in before it, keeping the bytes that follow.
  const size_t window = std::min(tailLen, kEofWindow);
  const off_t windowAt = size - static_cast<off_t>(window);
  if (windowAt > 0) {
    std::unique_ptr<char[]> block(new char[kBlockSize]);
    for (off_t at = 0; at < windowAt;) {
      const size_t want = static_cast<size_t>(std::min<off_t>(windowAt - at, static_cast<off_t>(kBlockSize)));
      const size_t got = io::PreadFully(fd.get(), block.get(), want, at);
      if (got == 0) break;
      if (std::memchr(block.get(), kEOF, got)) {
        // The replace takes the file's lock itself.
        fd.Close();
        InsertBeforeEof(path, word, stamp, size);
        return;
      }
      at += static_cast<off_t>(got);
    }
  }
  off_t cut = size;
  if (const void* eof = std::memchr(tail + tailLen - window, kEOF, window))
    cut = tailAt + (static_cast<const char*>(eof) - tail);

  // What the new line covers, to be put back if the append fails, and the
  // two bytes before the cut; both lie within the tail.
  const std::string covered(tail + (cut - tailAt), static_cast<size_t>(size - cut));
  char before[2] = {0, 0};
  const off_t lead = std::min<off_t>(cut, 2);
  if (lead > 0) std::memcpy(before + 2 - lead, tail + (cut - lead - tailAt), static_cast<size_t>(lead));

  std::string out;
  out.reserve(word.size() + 4);
  if (!EndsLine(before, cut)) out += "\r\n";
  out += word;
  out += "\r\n";

  // The file is cut where the data ends and the new bytes are written at its
  // true end (O_APPEND); on a failure, the final close included, the bytes
  // they covered are put back, so a failed append leaves the old content and
  // a successful one the old content plus the whole new line.
  const auto restore = [&](int into) noexcept {
    const int saved = errno;
    // Best effort: the error that matters is the one being reported.
    if (sys::Ftruncate(into, cut) == 0) {
      try {
        io::WriteAll(into, covered.data(), covered.size());
      } catch (const core::EInOutError&) {
      }
      sys::Fsync(into);
    }
    errno = saved;
  };
  FileStamp after;
  try {
    if (cut < size && sys::Ftruncate(fd.get(), cut) != 0) io::RaiseLastError();
    io::WriteAll(fd.get(), out.data(), out.size());
    if (sys::Fsync(fd.get()) != 0) io::RaiseLastError();
    if (seen) {
      if (sys::Fstat(fd.get(), &st) != 0) io::RaiseLastError();
      after = FileStamp::Of(st);
    }
  } catch (const core::EInOutError&) {
    restore(fd.get());
    throw;
  }
  try {
    fd.Close();
  } catch (const core::EInOutError&) {
    // The descriptor is gone; undo the append through a new one.
    const int saved = errno;
    const int again =
        sys::Open(place.dir, place.name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (again >= 0) {
      restore(again);
      io::CloseQuietly(again);
    }
    errno = saved;
    throw;
  }
  if (seen) *stamp = after;
}
namespace {

// Copies a short word without a call to memcpy: fixed-size copies that may
// overlap compile to a few loads and stores. Words are mostly under 16 bytes.
inline void CopyBytes(char* to, const char* from, size_t n) {
  if (n >= 8) {
    if (n > 16) {
      std::memcpy(to, from, n);
      return;
    }
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

}  // namespace

namespace {

void WriteEntries(ReplacementFile& file, const WordList& list) {
  // The cursor stays in locals: stores through a char pointer could alias
  // the file object, which would make the compiler reload it for every word.
  char* out = file.Cursor();
  char* limit = out + file.Room();
  for (const std::string_view entry : list) {
    const size_t n = entry.size();
    if (n + 2 > static_cast<size_t>(limit - out)) {
      file.Advance(static_cast<size_t>(out - file.Cursor()));
      file.Flush();
      if (n + 2 > file.Room()) {
        file.Append(entry);
        file.Append("\r\n");
      } else {
        out = file.Cursor();
        CopyBytes(out, entry.data(), n);
        out[n] = kCR;
        out[n + 1] = kLF;
        file.Advance(n + 2);
      }
      out = file.Cursor();
      limit = out + file.Room();
      continue;
    }
    CopyBytes(out, entry.data(), n);
    out[n] = kCR;
    out[n + 1] = kLF;
    out += n + 2;
  }
  file.Advance(static_cast<size_t>(out - file.Cursor()));
  file.Commit();
}

}  // namespace

bool RewriteList(const std::string& path, const WordList& list, FileStamp& stamp) {
  ReplacementFile file(path);
  if (!(file.TargetStamp() == stamp)) return false;
  WriteEntries(file, list);
  stamp = file.WrittenStamp();
  return true;
}

}  // namespace storage
