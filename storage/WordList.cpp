#include "storage/WordList.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace storage {
namespace {

// The offsets of a list or store without a buffer of its own: its end is at
// 0. Never written: a list allocates before it stores an offset.
uint32_t noStarts[1] = {0};

// The buffers grow with realloc: a large block is moved by remapping its
// pages rather than copied, and capacity that is never written never becomes
// resident.
// A block of many megabytes asks for huge pages where the system gives them
// on request: a load of ten million words then takes a few hundred page
// faults instead of tens of thousands.
void PreferHugePages(void* block, size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (bytes < 4 * kHuge) return;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHuge - 1);
  // Only a hint: without it the pages are the usual ones.
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

template <class T>
T* Resize(T* block, size_t count) {
  const size_t bytes = std::max<size_t>(count, 1) * sizeof(T);
  void* grown = std::realloc(block, bytes);
  if (!grown) throw std::bad_alloc();
  PreferHugePages(grown, bytes);
  return static_cast<T*>(grown);
}

void CheckRoom(size_t used, size_t more) {
  if (more > WordStore::kMaxBytes - used) throw std::length_error("Word list too long");
}

size_t BlankWords(size_t ids) { return (ids + 63) / 64; }

}  // namespace

// ---- WordStore -------------------------------------------------------------

WordStore::WordStore() : starts_(noStarts) {}

WordStore::~WordStore() {
  if (starts_ != noStarts) std::free(starts_);
  std::free(bytes_);
}

const uint32_t* WordStore::Masks() const {
  std::call_once(masksMade_, [this] {
    masks_.reset(new uint32_t[std::max<size_t>(count_, 1)]);
    for (size_t id = 0; id < count_; ++id) masks_[id] = WordList::ByteMask((*this)[id]);
  });
  return masks_.get();
}

WordStore::Builder::Builder() : store_(new WordStore) {}
WordStore::Builder::~Builder() = default;

size_t WordStore::Builder::WordRoom() const {
  return wordCapacity_ > store_->count_ + 1 ? wordCapacity_ - store_->count_ - 1 : 0;
}
size_t WordStore::Builder::ByteRoom() const { return byteCapacity_ - store_->ByteCount(); }

void WordStore::Builder::Reserve(size_t words, size_t bytes) {
  WordStore& s = *store_;
  const size_t needStarts = s.count_ + 1 + words;
  if (needStarts > wordCapacity_) {
    const bool fresh = wordCapacity_ == 0;
    s.starts_ = Resize(fresh ? nullptr : s.starts_, needStarts);
    if (fresh) s.starts_[0] = 0;
    wordCapacity_ = needStarts;
  }
  // The capacity stays within kMaxBytes (Append relies on it); a reserve
  // beyond it gets what fits.
  const size_t needBytes = std::min(s.ByteCount() + std::min(bytes, kMaxBytes), kMaxBytes);
  if (needBytes > byteCapacity_) {
    s.bytes_ = Resize(s.bytes_, needBytes);
    byteCapacity_ = needBytes;
  }
}

void WordStore::Builder::Grow(size_t bytes) {
  const WordStore& s = *store_;
  CheckRoom(s.ByteCount(), bytes);
  Reserve(std::max<size_t>(wordCapacity_, 16), std::max(bytes, std::max<size_t>(byteCapacity_, 64)));
}

std::shared_ptr<const WordStore> WordStore::Builder::Finish() {
  WordStore& s = *store_;
  // Unused capacity is given back: realloc shrinks a large block in place.
  if (wordCapacity_ > s.count_ + 1) s.starts_ = Resize(s.starts_, s.count_ + 1);
  if (byteCapacity_ > s.ByteCount()) s.bytes_ = Resize(s.bytes_, s.ByteCount());
  std::shared_ptr<const WordStore> done(store_.release());
  store_.reset(new WordStore);
  wordCapacity_ = byteCapacity_ = 0;
  return done;
}

// ---- WordList: copies and moves ---------------------------------------------

WordList::WordList() : starts_(noStarts) {}

WordList::WordList(std::initializer_list<std::string_view> words) : WordList() {
  size_t bytes = 0;
  for (std::string_view w : words) bytes += w.size();
  Reserve(words.size(), bytes);
  for (std::string_view w : words) Append(w);
}

WordList::WordList(const WordList& other) : WordList() {
  store_ = other.store_;
  storeRows_ = other.storeRows_;
  removed_ = other.removed_;
  if (other.blanks_) {
    const size_t n = BlankWords(store_->size());
    blanks_.reset(new uint64_t[n]);
    std::memcpy(blanks_.get(), other.blanks_.get(), n * sizeof(uint64_t));
  }
  keepMasks_ = other.keepMasks_;
  if (other.count_ == 0) return;
  Reserve(other.count_, other.OwnByteCount());
  std::memcpy(starts_, other.starts_, (other.count_ + 1) * sizeof *starts_);
  if (other.OwnByteCount() > 0) std::memcpy(bytes_, other.bytes_, other.OwnByteCount());
  if (keepMasks_) std::memcpy(masks_, other.masks_, other.count_ * sizeof *masks_);
  count_ = other.count_;
}

WordList& WordList::operator=(const WordList& other) {
  // The copy is complete before the move assignment touches this list, so running out of memory
  // leaves the old words in place and the listener untold.
  if (this != &other) *this = WordList(other);
  return *this;
}

WordList::WordList(WordList&& other) noexcept
    : store_(std::move(other.store_)),
      storeRows_(std::exchange(other.storeRows_, 0)),
      removed_(std::move(other.removed_)),
      blanks_(std::move(other.blanks_)),
      starts_(std::exchange(other.starts_, noStarts)),
      bytes_(std::exchange(other.bytes_, nullptr)),
      masks_(std::exchange(other.masks_, nullptr)),
      keepMasks_(std::exchange(other.keepMasks_, false)),
      count_(std::exchange(other.count_, 0)),
      startsCapacity_(std::exchange(other.startsCapacity_, 0)),
      bytesCapacity_(std::exchange(other.bytesCapacity_, 0)) {
  other.removed_.clear();
}

WordList& WordList::operator=(WordList&& other) noexcept {
  if (this == &other) return *this;
  const bool tell = listener_ && !batching_;
  if (tell) listener_->WordsResetting();
  ReleaseStore();
  ReleaseOwn();
  store_ = std::move(other.store_);
  storeRows_ = std::exchange(other.storeRows_, 0);
  removed_ = std::move(other.removed_);
  other.removed_.clear();
  blanks_ = std::move(other.blanks_);
  starts_ = std::exchange(other.starts_, noStarts);
  bytes_ = std::exchange(other.bytes_, nullptr);
  masks_ = std::exchange(other.masks_, nullptr);
  keepMasks_ = std::exchange(other.keepMasks_, false);
  count_ = std::exchange(other.count_, 0);
  startsCapacity_ = std::exchange(other.startsCapacity_, 0);
  bytesCapacity_ = std::exchange(other.bytesCapacity_, 0);
  if (tell) listener_->WordsReset();
  return *this;
}

WordList::~WordList() {
  ReleaseStore();
  ReleaseOwn();
}

void WordList::ReleaseStore() noexcept {
  store_.reset();
  storeRows_ = 0;
  removed_.clear();
  removed_.shrink_to_fit();
  blanks_.reset();
}

void WordList::ReleaseOwn() noexcept {
  if (startsCapacity_ > 0) std::free(starts_);
  std::free(bytes_);
  std::free(masks_);
  starts_ = noStarts;
  bytes_ = nullptr;
  masks_ = nullptr;
  count_ = 0;
  startsCapacity_ = 0;
  bytesCapacity_ = 0;
}

// ---- WordList: the store's part --------------------------------------------

size_t WordList::StoreId(size_t row) const {
  // removed_[j] - j, the rows before the j-th removed word, never falls as
  // j grows; the words removed before the one at row are those where it is
  // at most row.
  size_t lo = 0, hi = removed_.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (removed_[mid] - mid <= row)
      lo = mid + 1;
    else
      hi = mid;
  }
  return row + lo;
}

void WordList::Assign(std::shared_ptr<const WordStore> store) {
  const bool tell = listener_ && !batching_;
  if (tell) listener_->WordsResetting();
  ReleaseStore();
  ReleaseOwn();
  if (store && store->size() > 0) {
    store_ = std::move(store);
    storeRows_ = store_->size();
  }
  if (tell) listener_->WordsReset();
}

bool WordList::ShareWordsOf(const WordList& other) {
  if (this == &other || !(*this == other)) return false;
  WordListListener* listener = listener_;
  const bool batching = batching_;
  const bool keep = keepMasks_;
  WordList copy(other);
  listener_ = nullptr;
  *this = std::move(copy);
  listener_ = listener;
  batching_ = batching;
  if (keep) KeepByteMasks();
  return true;
}

void WordList::MakeOwn() {
  if (!store_) return;
  WordList own;
  own.keepMasks_ = keepMasks_;
  own.Reserve(size(), store_->ByteCount() + OwnByteCount());
  for (size_t i = 0; i < size(); ++i) {
    const bool blank = i < storeRows_ ? IsBlankId(removed_.empty() ? i : StoreId(i)) : (starts_[i - storeRows_] & kBlank);
    if (!blank) {
      own.Append((*this)[i]);
    } else {
      // A blanked entry keeps its old word's bytes, as its mask does.
      own.Append(i < storeRows_ ? (*store_)[StoreId(i)]
                                : std::string_view(bytes_ + (starts_[i - storeRows_] & kOffset), OwnLength(i - storeRows_)));
      own.starts_[own.count_ - 1] |= kBlank;
    }
  }
  WordListListener* listener = listener_;
  const bool batching = batching_;
  listener_ = nullptr;
  *this = std::move(own);
  listener_ = listener;
  batching_ = batching;
}

// ---- WordList: changes -----------------------------------------------------

void WordList::Reserve(size_t entries, size_t bytes) {
  const size_t needStarts = count_ + 1 + entries;
  if (needStarts > startsCapacity_) {
    const bool fresh = startsCapacity_ == 0;
    starts_ = Resize(fresh ? nullptr : starts_, needStarts);
    if (fresh) starts_[0] = 0;
    if (keepMasks_) masks_ = Resize(masks_, needStarts);
    startsCapacity_ = needStarts;
  }
  const size_t needBytes = OwnByteCount() + bytes;
  if (needBytes > bytesCapacity_) {
    bytes_ = Resize(bytes_, needBytes);
    bytesCapacity_ = needBytes;
  }
}

void WordList::RoomFor(size_t entries, size_t bytes) {
  // Doubling keeps a long run of appends linear.
  const size_t moreStarts = count_ + 1 + entries > startsCapacity_
                                ? std::max(count_ + 1 + entries, 2 * startsCapacity_) - count_ - 1
                                : 0;
  const size_t moreBytes = OwnByteCount() + bytes > bytesCapacity_
                               ? std::max(OwnByteCount() + bytes, 2 * bytesCapacity_) - OwnByteCount()
                               : 0;
  if (moreStarts > 0 || moreBytes > 0) Reserve(moreStarts, moreBytes);
}

void WordList::KeepByteMasks() {
  if (keepMasks_) return;
  if (startsCapacity_ > 0) masks_ = Resize(masks_, startsCapacity_);
  keepMasks_ = true;
  // A blanked entry's bytes are still in the buffer: its mask is its old word's.
  for (size_t k = 0; k < count_; ++k)
    masks_[k] = ByteMask(std::string_view(bytes_ + (starts_[k] & kOffset), OwnLength(k)));
  if (store_) store_->Masks();
}

uint32_t WordList::MaskOf(size_t i) const {
  if (i < storeRows_) return store_->Masks()[StoreId(i)];
  return masks_[i - storeRows_];
}

size_t WordList::Find(std::string_view word, size_t from) const {
  const size_t n = word.size();
  const auto same = [&](const char* at, size_t length) {
    return length == n && (n == 0 || std::memcmp(at, word.data(), n) == 0);
  };
  const size_t row = WalkStore(from, [&](size_t id) {
    const std::string_view w = IsBlankId(id) ? std::string_view() : (*store_)[id];
    return same(w.data(), w.size());
  });
  if (row != npos) return row;
  from = std::max(from, storeRows_);
  for (size_t k = from - storeRows_; k < count_; ++k) {
    const uint32_t at = starts_[k];
    const size_t length = (at & kBlank) ? 0 : (starts_[k + 1] & kOffset) - at;
    if (same(bytes_ + (at & kOffset), length)) return storeRows_ + k;
  }
  return npos;
}

void WordList::Append(std::string_view word) {
  const bool tell = listener_ && !batching_;
  const size_t end = OwnByteCount();
  CheckRoom(end, word.size());
  RoomFor(1, word.size());
  if (tell) listener_->WordsInserting(size());
  if (!word.empty()) std::memcpy(bytes_ + end, word.data(), word.size());
  starts_[count_ + 1] = static_cast<uint32_t>(end + word.size());
  if (keepMasks_) masks_[count_] = ByteMask(word);
  ++count_;
  if (tell) listener_->WordsInserted();
}

void WordList::Blank(size_t i) {
  if (i < storeRows_) {
    const size_t id = StoreId(i);
    if (!blanks_) {
      const size_t n = BlankWords(store_->size());
      blanks_.reset(new uint64_t[n]);
      std::memset(blanks_.get(), 0, n * sizeof(uint64_t));
    }
    blanks_[id >> 6] |= uint64_t{1} << (id & 63);
  } else {
    starts_[i - storeRows_] |= kBlank;
  }
  if (listener_ && !batching_) listener_->WordChanged(i);
}

void WordList::Remove(size_t i) {
  const bool tell = listener_ && !batching_;
  if (tell) listener_->WordsRemoving(i);
  if (i < storeRows_) {
    const uint32_t id = static_cast<uint32_t>(StoreId(i));
    removed_.insert(std::upper_bound(removed_.begin(), removed_.end(), id), id);
    --storeRows_;
  } else {
    OwnRemove(i - storeRows_);
  }
  if (tell) listener_->WordsRemoved();
}

void WordList::OwnRemove(size_t k) {
  const size_t from = starts_[k] & kOffset;
  const size_t to = starts_[k + 1] & kOffset;
  const uint32_t gap = static_cast<uint32_t>(to - from);
  if (OwnByteCount() > to) std::memmove(bytes_ + from, bytes_ + to, OwnByteCount() - to);
  // Every later offset moves down one place and back by the entry's length;
  // the blank marks move with them.
  for (size_t m = k + 1; m <= count_; ++m) starts_[m - 1] = starts_[m] - gap;
  if (keepMasks_ && count_ > k + 1) std::memmove(masks_ + k, masks_ + k + 1, (count_ - k - 1) * sizeof *masks_);
  --count_;
}

void WordList::Insert(size_t i, std::string_view word) {
  const bool tell = listener_ && !batching_;
  if (store_ && i <= storeRows_) {
    // A store word removed at position i stands there again when it is the
    // one coming back, as when a deletion is undone: the j-th removed word
    // was at position removed_[j] - j.
    for (size_t j = 0; j < removed_.size(); ++j) {
      const size_t row = removed_[j] - j;
      if (row < i) continue;
      if (row > i) break;
      const std::string_view old = IsBlankId(removed_[j]) ? std::string_view() : (*store_)[removed_[j]];
      if (old == word) {
        if (tell) listener_->WordsInserting(i);
        removed_.erase(removed_.begin() + static_cast<std::ptrdiff_t>(j));
        ++storeRows_;
        if (tell) listener_->WordsInserted();
        return;
      }
    }
    if (i < storeRows_) {
      // Any other word among the store's: the list takes its words as its own.
      CheckRoom(store_->ByteCount() + OwnByteCount(), word.size());
      if (tell) listener_->WordsInserting(i);
      MakeOwn();
      OwnInsert(i, word);
      if (tell) listener_->WordsInserted();
      return;
    }
  }
  if (tell) listener_->WordsInserting(i);
  OwnInsert(i - storeRows_, word);
  if (tell) listener_->WordsInserted();
}

void WordList::OwnInsert(size_t k, std::string_view word) {
  const size_t end = OwnByteCount();
  CheckRoom(end, word.size());
  RoomFor(1, word.size());
  const size_t at = starts_[k] & kOffset;
  const uint32_t n = static_cast<uint32_t>(word.size());
  if (end > at) std::memmove(bytes_ + at + n, bytes_ + at, end - at);
  if (n > 0) std::memcpy(bytes_ + at, word.data(), n);
  for (size_t m = count_ + 1; m > k; --m) starts_[m] = starts_[m - 1] + n;
  starts_[k] = static_cast<uint32_t>(at);
  if (keepMasks_) {
    if (count_ > k) std::memmove(masks_ + k + 1, masks_ + k, (count_ - k) * sizeof *masks_);
    masks_[k] = ByteMask(word);
  }
  ++count_;
}

void WordList::Clear() {
  const bool tell = listener_ && !batching_;
  if (tell) listener_->WordsResetting();
  ReleaseStore();
  ReleaseOwn();
  if (tell) listener_->WordsReset();
}

// A batch inside another gets no listener, so only the outermost one sends the reset and ends the
// silence.
WordList::Batch::Batch(WordList& list) : list_(list), listener_(list.batching_ ? nullptr : list.listener_) {
  if (!listener_) return;
  listener_->WordsResetting();
  list_.batching_ = true;
}

WordList::Batch::~Batch() {
  if (!listener_) return;
  list_.batching_ = false;
  listener_->WordsReset();
}

bool operator==(const WordList& a, const WordList& b) {
  if (a.size() != b.size()) return false;
  size_t from = 0;
  // Lists of one store with the same removals and no blanks hold the same
  // store entries: only their own words are left to compare.
  if (a.store_ == b.store_ && a.removed_ == b.removed_ && !a.blanks_ && !b.blanks_) from = a.storeRows_;
  for (size_t i = from; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace storage
