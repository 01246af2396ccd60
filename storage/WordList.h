#pragma once
// An ordered list of words held compactly: the bytes of every entry in one
// buffer, in list order, and for each entry the offset where it starts
// (4 bytes), so a million words cost their bytes plus 4 MB, not a heap
// string each.
//
// An entry is read as a byte view, valid until the list next changes. A
// blanked entry reads as the empty string and keeps its position; its bytes
// stay in the buffer until it is removed. Removing or inserting moves the
// bytes and offsets behind the position once (a memmove), which stays in the
// tens of milliseconds at 10,000,000 words.
//
// A list may also keep a byte mask per entry (4 bytes more per word), so that
// a scan can reject most entries without reading their bytes.
//
// A listener (the list model of a view) hears of every change, so whoever
// changes the list through its own calls keeps the view in step.
#include <cstddef>
#include <cstdint>
#include <compare>
#include <initializer_list>
#include <iterator>
#include <string_view>

namespace storage {

// Told of each change of a WordList, before and after it where a view needs
// both.
class WordListListener {
 public:
  virtual void WordsInserting(size_t row) = 0;
  virtual void WordsInserted() = 0;
  virtual void WordsRemoving(size_t row) = 0;
  virtual void WordsRemoved() = 0;
  virtual void WordChanged(size_t row) = 0;
  // Around a change of the whole list: Clear, and a batch of appends.
  virtual void WordsResetting() = 0;
  virtual void WordsReset() = 0;

 protected:
  ~WordListListener() = default;
};

class WordList {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);
  // The words' bytes may fill at most this much (2 GiB); beyond it Append
  // and Insert throw std::length_error.
  static constexpr size_t kMaxBytes = (size_t{1} << 31) - 1;

  WordList();
  WordList(std::initializer_list<std::string_view> words);
  // A copy has the same entries (blanks included) and no listener.
  WordList(const WordList& other);
  WordList& operator=(const WordList& other);
  WordList(WordList&& other) noexcept;
  WordList& operator=(WordList&& other) noexcept;
  ~WordList();

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::string_view operator[](size_t i) const {
    const uint32_t at = starts_[i];
    if (at & kBlank) return {};
    return std::string_view(bytes_ + at, (starts_[i + 1] & kOffset) - at);
  }
  std::string_view back() const { return (*this)[count_ - 1]; }

  // The position of the first entry at or after from that equals word; npos if none.
  size_t Find(std::string_view word, size_t from = 0) const;

  void Append(std::string_view word);
  // The entry becomes the empty string and keeps its position.
  void Blank(size_t i);
  void Remove(size_t i);
  void Insert(size_t i, std::string_view word);
  void Clear();
  // Room for this many more entries and bytes, so that a load of a known
  // size does not grow the buffers step by step.
  void Reserve(size_t entries, size_t bytes);
  // How many more entries and bytes fit before the buffers must grow.
  size_t EntryRoom() const { return startsCapacity_ > count_ + 1 ? startsCapacity_ - count_ - 1 : 0; }
  size_t ByteRoom() const { return bytesCapacity_ - ByteCount(); }

  // Appends made while a Batch lives reach the listener as one reset when it
  // ends (also when it ends by an exception), not as one insertion each.
  class Batch {
   public:
    explicit Batch(WordList& list);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    WordList& list_;
    WordListListener* listener_;
  };

  void SetListener(WordListListener* listener) { listener_ = listener; }

  // Bit (b mod 32) set for every byte b of the word. An entry whose mask has
  // a bit that another mask lacks holds a byte that the other word does not;
  // the converse need not hold (in Windows-1251 a lower-case letter shares its
  // upper-case letter's bit, and so does every byte 32 apart).
  static uint32_t ByteMask(std::string_view word) {
    uint32_t mask = 0;
    for (unsigned char c : word) mask |= uint32_t{1} << (c & 31);
    return mask;
  }
  // From now on the list keeps ByteMask of every entry, through every change
  // and copy (a list moved or move-assigned from another takes that one's
  // masks, or none). A blanked entry keeps the mask of its old
  // word, so a scan still reads the entry itself for what passes.
  void KeepByteMasks();
  // One mask per entry, in list order; nullptr when the list keeps none.
  const uint32_t* ByteMasks() const { return keepMasks_ ? masks_ : nullptr; }

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    const_iterator() = default;
    const_iterator(const WordList* list, size_t i) : list_(list), i_(i) {}
    std::string_view operator*() const { return (*list_)[i_]; }
    std::string_view operator[](difference_type n) const { return (*list_)[i_ + static_cast<size_t>(n)]; }
    const_iterator& operator+=(difference_type n) {
      i_ += static_cast<size_t>(n);
      return *this;
    }
    const_iterator& operator-=(difference_type n) { return *this += -n; }
    const_iterator& operator++() { return *this += 1; }
    const_iterator& operator--() { return *this -= 1; }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    const_iterator operator--(int) {
      const_iterator before = *this;
      --*this;
      return before;
    }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
    }
    bool operator==(const const_iterator& other) const { return i_ == other.i_; }
    auto operator<=>(const const_iterator& other) const { return i_ <=> other.i_; }

   private:
    const WordList* list_ = nullptr;
    size_t i_ = 0;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, count_}; }

  friend bool operator==(const WordList& a, const WordList& b);

 private:
  // An offset's top bit marks its entry blank; the rest is the offset.
  static constexpr uint32_t kBlank = uint32_t{1} << 31;
  static constexpr uint32_t kOffset = kBlank - 1;

  size_t ByteCount() const { return starts_[count_] & kOffset; }
  size_t EntryLength(size_t i) const { return (starts_[i + 1] & kOffset) - (starts_[i] & kOffset); }
  void RoomFor(size_t entries, size_t bytes);
  void Release() noexcept;

  // starts_ holds count_ + 1 offsets: the last one is where the bytes end.
  uint32_t* starts_;
  char* bytes_ = nullptr;
  uint32_t* masks_ = nullptr;  // startsCapacity_ of them when keepMasks_
  bool keepMasks_ = false;
  size_t count_ = 0;
  size_t startsCapacity_ = 0;  // offsets, the end offset included
  size_t bytesCapacity_ = 0;
  WordListListener* listener_ = nullptr;
  bool batching_ = false;
};

}  // namespace storage
