#include "storage/WordList.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace storage {
namespace {

// The offsets of a list without a buffer of its own: its end is at 0. Never
// written: a list allocates before it stores an offset.
uint32_t noStarts[1] = {0};

// The buffers grow with realloc: a large block is moved by remapping its
// pages rather than copied, and capacity that is never written never becomes
// resident.
template <class T>
T* Resize(T* block, size_t count) {
  void* grown = std::realloc(block, std::max<size_t>(count, 1) * sizeof(T));
  if (!grown) throw std::bad_alloc();
  return static_cast<T*>(grown);
}

void CheckRoom(size_t used, size_t more) {
  if (more > WordList::kMaxBytes - used) throw std::length_error("Word list too long");
}

}  // namespace

WordList::WordList() : starts_(noStarts) {}

WordList::WordList(std::initializer_list<std::string_view> words) : WordList() {
  size_t bytes = 0;
  for (std::string_view w : words) bytes += w.size();
  Reserve(words.size(), bytes);
  for (std::string_view w : words) Append(w);
}

WordList::WordList(const WordList& other) : WordList() {
  keepMasks_ = other.keepMasks_;
  if (other.count_ == 0) return;
  Reserve(other.count_, other.ByteCount());
  std::memcpy(starts_, other.starts_, (other.count_ + 1) * sizeof *starts_);
  if (other.ByteCount() > 0) std::memcpy(bytes_, other.bytes_, other.ByteCount());
  if (keepMasks_) std::memcpy(masks_, other.masks_, other.count_ * sizeof *masks_);
  count_ = other.count_;
}

WordList& WordList::operator=(const WordList& other) {
  if (this != &other) *this = WordList(other);
  return *this;
}

WordList::WordList(WordList&& other) noexcept
    : starts_(std::exchange(other.starts_, noStarts)),
      bytes_(std::exchange(other.bytes_, nullptr)),
      masks_(std::exchange(other.masks_, nullptr)),
      keepMasks_(std::exchange(other.keepMasks_, false)),
      count_(std::exchange(other.count_, 0)),
      startsCapacity_(std::exchange(other.startsCapacity_, 0)),
      bytesCapacity_(std::exchange(other.bytesCapacity_, 0)) {}

WordList& WordList::operator=(WordList&& other) noexcept {
  if (this == &other) return *this;
  const bool tell = listener_ && !batching_;
  if (tell) listener_->WordsResetting();
  Release();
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

WordList::~WordList() { Release(); }

void WordList::Release() noexcept {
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

void WordList::Reserve(size_t entries, size_t bytes) {
  const size_t needStarts = count_ + 1 + entries;
  if (needStarts > startsCapacity_) {
    const bool fresh = startsCapacity_ == 0;
    starts_ = Resize(fresh ? nullptr : starts_, needStarts);
    if (fresh) starts_[0] = 0;
    if (keepMasks_) masks_ = Resize(masks_, needStarts);
    startsCapacity_ = needStarts;
  }
  const size_t needBytes = ByteCount() + bytes;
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
  const size_t moreBytes =
      ByteCount() + bytes > bytesCapacity_ ? std::max(ByteCount() + bytes, 2 * bytesCapacity_) - ByteCount() : 0;
  if (moreStarts > 0 || moreBytes > 0) Reserve(moreStarts, moreBytes);
}

void WordList::KeepByteMasks() {
  if (keepMasks_) return;
  if (startsCapacity_ > 0) masks_ = Resize(masks_, startsCapacity_);
  keepMasks_ = true;
  // A blanked entry's bytes are still in the buffer: its mask is its old word's.
  for (size_t i = 0; i < count_; ++i)
    masks_[i] = ByteMask(std::string_view(bytes_ + (starts_[i] & kOffset), EntryLength(i)));
}

size_t WordList::Find(std::string_view word, size_t from) const {
  const size_t n = word.size();
  for (size_t i = from; i < count_; ++i) {
    const uint32_t at = starts_[i];
    const size_t length = (at & kBlank) ? 0 : (starts_[i + 1] & kOffset) - at;
    if (length == n && (n == 0 || std::memcmp(bytes_ + at, word.data(), n) == 0)) return i;
  }
  return npos;
}

void WordList::Append(std::string_view word) {
  const size_t end = ByteCount();
  CheckRoom(end, word.size());
  RoomFor(1, word.size());
  const bool tell = listener_ && !batching_;
  if (tell) listener_->WordsInserting(count_);
  if (!word.empty()) std::memcpy(bytes_ + end, word.data(), word.size());
  starts_[count_ + 1] = static_cast<uint32_t>(end + word.size());
  if (keepMasks_) masks_[count_] = ByteMask(word);
  ++count_;
  if (tell) listener_->WordsInserted();
}

void WordList::Blank(size_t i) {
  starts_[i] |= kBlank;
  if (listener_ && !batching_) listener_->WordChanged(i);
}

void WordList::Remove(size_t i) {
  const bool tell = listener_ && !batching_;
  if (tell) listener_->WordsRemoving(i);
  const size_t from = starts_[i] & kOffset;
  const size_t to = starts_[i + 1] & kOffset;
  const uint32_t gap = static_cast<uint32_t>(to - from);
  if (ByteCount() > to) std::memmove(bytes_ + from, bytes_ + to, ByteCount() - to);
  // Every later offset moves down one place and back by the entry's length;
  // the blank marks move with them.
  for (size_t k = i + 1; k <= count_; ++k) starts_[k - 1] = starts_[k] - gap;
  if (keepMasks_ && count_ > i + 1) std::memmove(masks_ + i, masks_ + i + 1, (count_ - i - 1) * sizeof *masks_);
  --count_;
  if (tell) listener_->WordsRemoved();
}

void WordList::Insert(size_t i, std::string_view word) {
  const size_t end = ByteCount();
  CheckRoom(end, word.size());
  RoomFor(1, word.size());
  const bool tell = listener_ && !batching_;
  if (tell) listener_->WordsInserting(i);
  const size_t at = starts_[i] & kOffset;
  const uint32_t n = static_cast<uint32_t>(word.size());
  if (end > at) std::memmove(bytes_ + at + n, bytes_ + at, end - at);
  if (n > 0) std::memcpy(bytes_ + at, word.data(), n);
  for (size_t k = count_ + 1; k > i; --k) starts_[k] = starts_[k - 1] + n;
  starts_[i] = static_cast<uint32_t>(at);
  if (keepMasks_) {
    if (count_ > i) std::memmove(masks_ + i + 1, masks_ + i, (count_ - i) * sizeof *masks_);
    masks_[i] = ByteMask(word);
  }
  ++count_;
  if (tell) listener_->WordsInserted();
}

void WordList::Clear() {
  const bool tell = listener_ && !batching_;
  if (tell) listener_->WordsResetting();
  Release();
  if (tell) listener_->WordsReset();
}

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
  if (a.count_ != b.count_) return false;
  for (size_t i = 0; i < a.count_; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace storage
