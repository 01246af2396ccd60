#include "storage/ListFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>
#include <string_view>
#include <system_error>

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

// The read buffer has this many bytes beyond its capacity, never read into,
// so that the first 16 bytes of any line in it may be read at once.
constexpr size_t kReadPad = WordStore::Builder::Appender::kPad;

// How far from the end AppendLine looks for a 0x1A.
constexpr size_t kEofWindow = 128;

// Calls f(position) for every CR in data[from, to), in order, until f
// returns false; returns false then. Dictionary lines are short, so the CRs
// are found 64 bytes at a time by a compare that marks each of them in a
// bit mask, rather than by a memchr call per line.
template <class F>
bool EachCr(const char* data, size_t from, size_t to, F f) {
  size_t at = from;
#ifdef __SSE2__
  const __m128i cr = _mm_set1_epi8(kCR);
  const auto marks = [&](size_t p) {
    return static_cast<uint64_t>(static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p)), cr))));
  };
  for (; at + 64 <= to; at += 64) {
    uint64_t mask = marks(at) | marks(at + 16) << 16 | marks(at + 32) << 32 | marks(at + 48) << 48;
    while (mask != 0) {
      if (!f(at + static_cast<size_t>(__builtin_ctzll(mask)))) return false;
      mask &= mask - 1;
    }
  }
#endif
  for (; at < to; ++at)
    if (data[at] == kCR && !f(at)) return false;
  return true;
}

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
    buf_.reset(new char[cap_ + kReadPad]());
  }

  const FileStamp& Stamp() const { return stamp_; }

  int Fd() const { return fd_.get(); }

  // Calls onLine(std::string_view) for every entry until it returns false or
  // the data ends, onData(bytes, n) with every block's data (up to a 0x1A)
  // before its entries, and afterBlock(entries, bytes) after each block.
  template <class OnLine, class OnData, class AfterBlock>
  void ForEach(OnLine onLine, OnData onData, AfterBlock afterBlock) {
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
      onData(buf_.get() + len, got);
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
      const bool stopped = !EachCr(data, searchFrom, len, [&](size_t crAt) {
        ++entries;
        if (!onLine(std::string_view(data + lineStart, crAt - lineStart))) return false;
        // An LF is never a CR, so the next CR found lies past the line end.
        lineStart = crAt + 1;
        if (lineStart < len) {
          if (data[lineStart] == kLF) ++lineStart;
        } else {
          skipLf = true;
        }
        return true;
      });
      if (stopped) return;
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
    std::unique_ptr<char[]> bigger(new char[cap + kReadPad]());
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

namespace {

// A 64-bit digest of a file's data, taken block by block as it is read:
// four lanes of 8 bytes, mixed as in MurmurHash3's 64-bit finaliser, so that
// it runs at the speed of memory. It tells whether a file still holds the
// data a store was made from; equal data makes equal entries.
class DataHash {
 public:
  void Add(const char* data, size_t n) {
    length_ += n;
    if (pending_ > 0) {
      const size_t take = std::min(n, sizeof block_ - pending_);
      std::memcpy(block_ + pending_, data, take);
      pending_ += take;
      data += take;
      n -= take;
      if (pending_ < sizeof block_) return;
      MixBlock(block_);
      pending_ = 0;
    }
    for (; n >= sizeof block_; data += sizeof block_, n -= sizeof block_) MixBlock(data);
    std::memcpy(block_, data, n);
    pending_ = n;
  }

  uint64_t Value() const {
    unsigned char last[sizeof block_] = {};
    std::memcpy(last, block_, pending_);
    uint64_t lane[4] = {lane_[0], lane_[1], lane_[2], lane_[3]};
    Mix(lane, last);
    uint64_t h = length_;
    for (uint64_t v : lane) h = Final(h ^ Final(v));
    return h;
  }
  uint64_t Length() const { return length_; }

 private:
  static uint64_t Final(uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ULL;
    k ^= k >> 33;
    return k;
  }
  static void Mix(uint64_t lane[4], const void* block) {
    for (int i = 0; i < 4; ++i) {
      uint64_t w;
      std::memcpy(&w, static_cast<const char*>(block) + 8 * i, 8);
      w *= 0x87c37b91114253d5ULL;
      w = (w << 31) | (w >> 33);
      w *= 0x4cf5ad432745937fULL;
      lane[i] ^= w;
      lane[i] = ((lane[i] << 27) | (lane[i] >> 37)) * 5 + 0x52dce729;
    }
  }
  void MixBlock(const void* block) { Mix(lane_, block); }

  uint64_t lane_[4] = {1, 2, 3, 4};
  unsigned char block_[32] = {};
  size_t pending_ = 0;
  uint64_t length_ = 0;
};

// The stores made by recent loads, while some list still holds them, with
// the data they were made from: a later load of data that is the same
// shares the store instead of making another, also when the file was
// written anew with the same words (a rewrite after "No"). A file of the
// size of a known one's is compared with it by the digest of its data,
// which decides; the newest such store is tried.
struct KnownLoad {
  off_t fileSize = -1;
  uint64_t hash = 0;
  uint64_t length = 0;
  std::weak_ptr<const WordStore> store;
};
std::mutex knownMutex;
std::vector<KnownLoad> known;

std::shared_ptr<const WordStore> KnownStore(off_t fileSize, uint64_t& hash, uint64_t& length) {
  const std::lock_guard<std::mutex> lock(knownMutex);
  std::erase_if(known, [](const KnownLoad& k) { return k.store.expired(); });
  for (auto k = known.rbegin(); k != known.rend(); ++k)
    if (k->fileSize == fileSize)
      if (auto store = k->store.lock()) {
        hash = k->hash;
        length = k->length;
        return store;
      }
  return nullptr;
}

void RememberStore(off_t fileSize, const DataHash& data, const std::shared_ptr<const WordStore>& store) {
  const std::lock_guard<std::mutex> lock(knownMutex);
  std::erase_if(known, [](const KnownLoad& k) { return k.store.expired(); });
  constexpr size_t kMostKnown = 8;
  if (known.size() >= kMostKnown) known.erase(known.begin());
  known.push_back({fileSize, data.Value(), data.Length(), store});
}

// The digest of the file's data (up to its first 0x1A). Reads with pread,
// so the file's offset stays at its start for a load that follows.
DataHash FileDigest(int fd) {
  std::unique_ptr<char[]> block(new char[kBlockSize]);
  DataHash data;
  for (off_t at = 0;;) {
    const size_t got = io::PreadFully(fd, block.get(), kBlockSize, at);
    if (got == 0) break;
    const void* eof = std::memchr(block.get(), kEOF, got);
    data.Add(block.get(), eof ? static_cast<size_t>(static_cast<const char*>(eof) - block.get()) : got);
    if (eof) break;
    at += static_cast<off_t>(got);
  }
  return data;
}

// The loads' reserve step: whenever less than another block's worth is left,
// the buffers grow to four times what the load holds so far, so a large file
// is moved a few times in all rather than at every doubling. Room is
// reserved from what has been read, never from the size the file claims, so
// a file that is not what its size says costs only what it really gives.
template <class Target>
void ReserveAhead(Target& target, size_t have, size_t entries, size_t bytes, size_t entryRoom, size_t byteRoom) {
  const size_t perBlock = entries * kBlockSize / std::max<size_t>(bytes, 1) + 16;
  if (entryRoom >= perBlock && byteRoom >= kBlockSize) return;
  target.Reserve(std::max(3 * have, perBlock), std::min(std::max(3 * bytes, kBlockSize), WordList::kMaxBytes / 2));
}

// Writes every entry of the list and CR LF to out, which has a buffer
// (Cursor, Room, Advance), empties it (Flush) and takes what does not fit
// (Append): a ReplacementFile, or a DigestSink.
template <class Out>
void SerializeEntries(Out& out, const WordList& list) {
  // The cursor stays in locals: stores through a char pointer could alias
  // the output object, which would make the compiler reload it for every
  // word.
  char* at = out.Cursor();
  char* limit = at + out.Room();
  list.ForEachEntry([&](std::string_view entry) {
    const size_t n = entry.size();
    if (n + 2 > static_cast<size_t>(limit - at)) {
      out.Advance(static_cast<size_t>(at - out.Cursor()));
      out.Flush();
      if (n + 2 > out.Room()) {
        out.Append(entry);
        out.Append("\r\n");
      } else {
        at = out.Cursor();
        detail::CopyShort(at, entry.data(), n);
        at[n] = kCR;
        at[n + 1] = kLF;
        out.Advance(n + 2);
      }
      at = out.Cursor();
      limit = at + out.Room();
      return;
    }
    detail::CopyShort(at, entry.data(), n);
    at[n] = kCR;
    at[n + 1] = kLF;
    at += n + 2;
  });
  out.Advance(static_cast<size_t>(at - out.Cursor()));
}

// How many bytes of data[0, n) are b.
size_t CountByte(const char* data, size_t n, char b) {
  size_t count = 0;
  size_t at = 0;
#ifdef __SSE2__
  const __m128i want = _mm_set1_epi8(b);
  for (; at + 16 <= n; at += 16)
    count += static_cast<size_t>(__builtin_popcount(static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at)), want)))));
#endif
  for (; at < n; ++at) count += data[at] == b;
  return count;
}

// The digest of a list as RewriteList writes it, and whether reading that
// back gives the same entries: it does unless an entry holds a CR (which
// would end it early) or a 0x1A (which would end the data).
class DigestSink {
 public:
  char* Cursor() { return buffer_.get() + used_; }
  size_t Room() const { return kBuffer - used_; }
  void Advance(size_t n) { used_ += n; }
  void Flush() {
    Take(buffer_.get(), used_);
    used_ = 0;
  }
  void Append(std::string_view bytes) {
    Flush();
    Take(bytes.data(), bytes.size());
  }
  // The digest of all that was written, once the last bytes are flushed.
  const DataHash& Digest() {
    Flush();
    return hash_;
  }
  bool ReadsBackAs(const WordList& list) {
    Flush();
    return !endMark_ && lineEnds_ == list.size();
  }

 private:
  static constexpr size_t kBuffer = size_t{1} << 16;
  void Take(const char* data, size_t n) {
    hash_.Add(data, n);
    lineEnds_ += CountByte(data, n, kCR);
    endMark_ = endMark_ || std::memchr(data, kEOF, n) != nullptr;
  }

  std::unique_ptr<char[]> buffer_{new char[kBuffer]};
  size_t used_ = 0;
  DataHash hash_;
  size_t lineEnds_ = 0;
  bool endMark_ = false;
};

// LoadList's own read of the file, without a read-ahead.
int LoadInto(const std::string& path, WordList& target, FileStamp* stamp, const WordList* likely) {
  LineReader reader(path);
  if (stamp) *stamp = reader.Stamp();
  if (!target.empty()) {
    // Entries already in the list stay; the file's are appended as its own.
    const size_t before = target.size();
    const WordList::Batch batch(target);
    reader.ForEach(
        [&](std::string_view line) {
          target.Append(line);
          return true;
        },
        [](const char*, size_t) {},
        [&](size_t entries, size_t bytes) {
          ReserveAhead(target, target.size() - before, entries, bytes, target.EntryRoom(), target.ByteRoom());
        });
    reader.Close();
    return static_cast<int>(target.size() - before);
  }

  // The file's data is first compared with words already in memory: a
  // store of an earlier load of a file of this size, then the list the
  // caller names as likely to hold what the file does. A read that fails
  // while comparing is reported like any failing read, after the load below
  // has read what it can.
  std::exception_ptr compareFailure;
  uint64_t hash = 0, length = 0;
  const std::shared_ptr<const WordStore> known = KnownStore(reader.Stamp().size, hash, length);
  if (known || (likely && !likely->empty())) {
    bool sameAsKnown = false, sameAsLikely = false;
    try {
      const DataHash file = FileDigest(reader.Fd());
      sameAsKnown = known && file.Length() == length && file.Value() == hash;
      if (!sameAsKnown && likely) {
        DigestSink written;
        SerializeEntries(written, *likely);
        sameAsLikely = written.ReadsBackAs(*likely) && written.Digest().Length() == file.Length() &&
                       written.Digest().Value() == file.Value();
      }
    } catch (const core::EInOutError&) {
      compareFailure = std::current_exception();
    }
    if (sameAsKnown || sameAsLikely) {
      if (sameAsKnown)
        target.Assign(known);
      else
        target = *likely;  // shares its store, and copies its few changes
      reader.Close();
      return static_cast<int>(target.size());
    }
  }
  WordStore::Builder words;
  DataHash data;
  try {
    {
      WordStore::Builder::Appender appender(words);
      reader.ForEach(
          [&](std::string_view line) {
            appender.AppendPadded(line.data(), line.size());
            return true;
          },
          [&](const char* bytes, size_t n) { data.Add(bytes, n); },
          [&](size_t entries, size_t bytes) {
            appender.WithBuilder([&](WordStore::Builder& b) {
              ReserveAhead(b, b.size(), entries, bytes, b.WordRoom(), b.ByteRoom());
            });
          });
    }
    reader.Close();
  } catch (...) {
    // Entries read before a failing step stay in the list.
    target.Assign(words.Finish());
    throw;
  }
  std::shared_ptr<const WordStore> store = words.Finish();
  RememberStore(reader.Stamp().size, data, store);
  target.Assign(store);
  if (compareFailure) std::rethrow_exception(compareFailure);
  return static_cast<int>(store->size());
}

}  // namespace

// ---- Read-ahead -------------------------------------------------------------

struct ListReadAhead::Reads {
  struct Read {
    // Claimed: taken or dropped. Wanted: a load waits for the read.
    enum State { Waiting, Reading, Wanted, Done, Claimed };
    std::string path;
    State state = Waiting;
    WordList words;
    FileStamp stamp;  // size -1 when the file did not open
    std::exception_ptr failure;
  };
  std::mutex mutex;
  std::condition_variable done;
  std::vector<Read> reads;  // never resized once the thread runs
};

namespace {

std::mutex aheadMutex;
std::shared_ptr<ListReadAhead::Reads> ahead;  // the read-ahead at work, if any

// For a load that may use it (use), the path's first read that is left,
// claimed: waits for it while it is in progress, and returns nullptr for one
// not yet begun, which the load then does itself. Otherwise every read of the
// path is dropped.
std::unique_ptr<ListReadAhead::Reads::Read> ClaimAhead(const std::string& path, bool use) {
  std::shared_ptr<ListReadAhead::Reads> reads;
  {
    const std::lock_guard<std::mutex> lock(aheadMutex);
    reads = ahead;
  }
  if (!reads) return nullptr;
  using Read = ListReadAhead::Reads::Read;
  std::unique_lock<std::mutex> lock(reads->mutex);
  if (!use) {
    // Every read of the path is dropped (one in progress finishes unused).
    for (Read& r : reads->reads)
      if (r.path == path && r.state != Read::Wanted) {
        r.state = Read::Claimed;
        r.words = WordList();
      }
    return nullptr;
  }
  for (Read& r : reads->reads) {
    if (r.path != path || r.state == Read::Claimed || r.state == Read::Wanted) continue;
    if (r.state == Read::Waiting) {
      r.state = Read::Claimed;
      return nullptr;
    }
    if (r.state == Read::Reading) {
      r.state = Read::Wanted;
      reads->done.wait(lock, [&r] { return r.state == Read::Done; });
    }
    auto taken = std::make_unique<Read>(std::move(r));
    r.state = Read::Claimed;
    return taken;
  }
  return nullptr;
}

void ReadAhead(const std::shared_ptr<ListReadAhead::Reads>& reads) {
  using Read = ListReadAhead::Reads::Read;
  for (Read& r : reads->reads) {
    {
      const std::lock_guard<std::mutex> lock(reads->mutex);
      if (r.state != Read::Waiting) continue;
      r.state = Read::Reading;
    }
    WordList words;
    FileStamp stamp;
    std::exception_ptr failure;
    try {
      LoadInto(r.path, words, &stamp, nullptr);
    } catch (...) {
      failure = std::current_exception();
    }
    {
      const std::lock_guard<std::mutex> lock(reads->mutex);
      // A read dropped while it ran is let go here.
      if (r.state == Read::Claimed) continue;
      // The path's later reads are this one's: a copy shares the store.
      for (Read* later = &r + 1; later != reads->reads.data() + reads->reads.size(); ++later)
        if (later->path == r.path && later->state == Read::Waiting) {
          later->words = words;
          later->stamp = stamp;
          later->failure = failure;
          later->state = Read::Done;
        }
      r.words = std::move(words);
      r.stamp = stamp;
      r.failure = failure;
      r.state = Read::Done;
    }
    reads->done.notify_all();
  }
}

}  // namespace

ListReadAhead::ListReadAhead(std::vector<std::string> paths) : reads_(std::make_shared<Reads>()) {
  for (std::string& path : paths) {
    Reads::Read read;
    read.path = std::move(path);
    reads_->reads.push_back(std::move(read));
  }
  {
    const std::lock_guard<std::mutex> lock(aheadMutex);
    ahead = reads_;
  }
  try {
    thread_ = std::thread(ReadAhead, reads_);
  } catch (const std::system_error&) {
    // Without a thread every load reads its file itself.
    const std::lock_guard<std::mutex> lock(aheadMutex);
    ahead.reset();
  }
}

ListReadAhead::~ListReadAhead() {
  {
    const std::lock_guard<std::mutex> lock(aheadMutex);
    if (ahead == reads_) ahead.reset();
  }
  Wait();
}

void ListReadAhead::Wait() {
  if (thread_.joinable()) thread_.join();
}

int LoadList(const std::string& path, WordList& target, FileStamp* stamp, const WordList* likely) {
  const bool fresh = target.empty() && (!likely || likely->empty());
  if (const auto read = ClaimAhead(path, fresh)) {
    // The entries as the load into an empty list leaves them: one store,
    // shared with the read's list, heard as one reset.
    const bool keep = target.KeepsByteMasks();
    target = read->words;
    if (keep) target.KeepByteMasks();
    if (stamp && read->stamp.size >= 0) *stamp = read->stamp;
    if (read->failure) std::rethrow_exception(read->failure);
    return static_cast<int>(target.size());
  }
  return LoadInto(path, target, stamp, likely);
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
  ClaimAhead(path, false);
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

void WriteEntries(ReplacementFile& file, const WordList& list) {
  SerializeEntries(file, list);
  file.Commit();
}

}  // namespace

bool RewriteList(const std::string& path, const WordList& list, FileStamp& stamp) {
  ClaimAhead(path, false);
  ReplacementFile file(path);
  if (!(file.TargetStamp() == stamp)) return false;
  WriteEntries(file, list);
  stamp = file.WrittenStamp();
  return true;
}

}  // namespace storage
