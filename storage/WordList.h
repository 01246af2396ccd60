#pragma once
// An ordered list of words held compactly.
//
// The words of a load of a file sit in a WordStore: their bytes in one
// buffer, in file order, and where each starts (4 bytes a word). A store
// never changes once built, so every list loaded from the same data shares
// one: the game's pool and the dictionary window's list cost the file's
// words once. A list holds all of its store's words, in store order, and
// keeps its own changes beside them: a bit per store word for the blanked
// ones (made at the first blank), the store words it no longer has (a sorted
// list of their numbers: a deletion costs 4 bytes, not a copy), and the
// words appended after them, in a buffer of its own laid out like a store's.
// A list not loaded from a file holds only such words of its own.
//
// An entry is read as a byte view, valid until the list next changes. A
// blanked entry reads as the empty string and keeps its position. Removing
// or inserting among the list's own words moves the bytes and offsets behind
// the position once (a memmove), which stays in the tens of milliseconds at
// 10,000,000 words. Inserting among the store's words puts back one that was
// removed there when it is the same word (the undoing of a deletion);
// anything else first turns the whole list into words of its own.
//
// A list may also keep a byte mask per entry, so that a scan can reject most
// entries without reading their bytes; a store's masks are made once, for
// every list that shares it.
//
// A listener (the list model of a view) hears of every change, so whoever
// changes the list through its own calls keeps the view in step.
//
// Lists that share a store may live on different threads only if they are
// not used at once: the store's masks are made under a once-flag, the rest
// of it is read-only, and the share count is atomic.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <compare>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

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

namespace detail {

// Copies a short word without a call to memcpy: fixed-size copies that may
// overlap compile to a few loads and stores. Words are mostly under 16 bytes.
inline void CopyShort(char* to, const char* from, size_t n) {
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

}  // namespace detail

// The words of one load, fixed once built.
class WordStore {
 public:
  // The words' bytes may fill at most this much (2 GiB); beyond it a
  // builder's Append throws std::length_error.
  static constexpr size_t kMaxBytes = (size_t{1} << 31) - 1;

  ~WordStore();
  WordStore(const WordStore&) = delete;
  WordStore& operator=(const WordStore&) = delete;

  size_t size() const { return count_; }
  std::string_view operator[](size_t id) const {
    return std::string_view(bytes_ + starts_[id], starts_[id + 1] - starts_[id]);
  }
  size_t ByteCount() const { return starts_[count_]; }
  // ByteMask of every word, made at the first call.
  const uint32_t* Masks() const;

  // Collects words in order; Finish hands them over as a store.
  class Builder {
   public:
    Builder();
    ~Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    size_t size() const { return store_->count_; }
    void Append(std::string_view word) {
      Appender appender(*this);
      appender.Append(word);
    }
    // Room for this many more words and bytes.
    void Reserve(size_t words, size_t bytes);
    size_t WordRoom() const;
    size_t ByteRoom() const;
    // The words collected so far, with the unused room given back. The
    // builder is empty afterwards.
    std::shared_ptr<const WordStore> Finish();

    // Appends many words in a row. It keeps the builder's state in its own
    // members while it lives, so that a loop of appends on a local Appender
    // keeps them in registers: the compiler must assume that a store of
    // word bytes may change anything reached through a pointer, such as
    // the builder's fields. The builder is up to date again once it ends.
    class Appender {
     public:
      static constexpr size_t kPad = 16;

      explicit Appender(Builder& builder) : builder_(builder) { Load(); }
      ~Appender() { Save(); }
      Appender(const Appender&) = delete;
      Appender& operator=(const Appender&) = delete;

      void Append(std::string_view word) {
        const size_t n = word.size();
        // The byte capacity never passes kMaxBytes, so room for the word is
        // also within the bound.
        if (count_ + 2 > wordCapacity_ || n > byteCapacity_ - end_) {
          Save();
          builder_.Grow(n);
          Load();
        }
        detail::CopyShort(bytes_ + end_, word.data(), n);
        end_ += n;
        starts_[++count_] = static_cast<uint32_t>(end_);
      }
      // Append for a word whose 16 first bytes may all be read, even where
      // it is shorter: those words are copied as one block of 16, without a
      // branch on their length, which a list of words of mixed lengths
      // would mispredict at every word.
      void AppendPadded(const char* word, size_t n) {
        if (count_ + 2 > wordCapacity_ || n + kPad > byteCapacity_ - end_) {
          Save();
          builder_.Grow(n + kPad);
          Load();
        }
        if (n <= kPad)
          std::memcpy(bytes_ + end_, word, kPad);
        else
          std::memcpy(bytes_ + end_, word, n);
        end_ += n;
        starts_[++count_] = static_cast<uint32_t>(end_);
      }
      // Hands the builder over for a call of its own (a Reserve, say) and
      // takes it back afterwards.
      template <class F>
      void WithBuilder(F f) {
        Save();
        f(builder_);
        Load();
      }

     private:
      void Load() {
        WordStore& s = *builder_.store_;
        bytes_ = s.bytes_;
        starts_ = s.starts_;
        count_ = s.count_;
        end_ = s.starts_[s.count_];
        wordCapacity_ = builder_.wordCapacity_;
        byteCapacity_ = builder_.byteCapacity_;
      }
      void Save() { builder_.store_->count_ = count_; }

      Builder& builder_;
      char* bytes_;
      uint32_t* starts_;
      size_t count_, end_, wordCapacity_, byteCapacity_;
    };

   private:
    void Grow(size_t bytes);

    std::unique_ptr<WordStore> store_;
    size_t wordCapacity_ = 0;
    size_t byteCapacity_ = 0;
  };

 private:
  WordStore();

  char* bytes_ = nullptr;
  uint32_t* starts_;  // count_ + 1 offsets: the last one is where the bytes end
  size_t count_ = 0;
  mutable std::once_flag masksMade_;
  mutable std::unique_ptr<uint32_t[]> masks_;
};

class WordList {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);
  // The bytes of the list's own words may fill at most this much (2 GiB);
  // beyond it Append and Insert throw std::length_error.
  static constexpr size_t kMaxBytes = WordStore::kMaxBytes;

  WordList();
  WordList(std::initializer_list<std::string_view> words);
  // A copy has the same entries (blanks included), shares the store, and
  // has no listener.
  WordList(const WordList& other);
  WordList& operator=(const WordList& other);
  WordList(WordList&& other) noexcept;
  WordList& operator=(WordList&& other) noexcept;
  ~WordList();

  size_t size() const { return storeRows_ + count_; }
  bool empty() const { return size() == 0; }
  std::string_view operator[](size_t i) const {
    if (i < storeRows_) {
      const size_t id = removed_.empty() ? i : StoreId(i);
      if (IsBlankId(id)) return {};
      return (*store_)[id];
    }
    return Own(i - storeRows_);
  }
  std::string_view back() const { return (*this)[size() - 1]; }

  // The position of the first entry at or after from that equals word; npos if none.
  size_t Find(std::string_view word, size_t from = 0) const;

  void Append(std::string_view word);
  // The entry becomes the empty string and keeps its position.
  void Blank(size_t i);
  void Remove(size_t i);
  void Insert(size_t i, std::string_view word);
  void Clear();
  // The list becomes the store's words, all of them, in order. The listener
  // hears of it as one reset.
  void Assign(std::shared_ptr<const WordStore> store);
  // When other holds the same entries as this list (blanks reading as empty
  // entries), this list takes other's representation, sharing its store, and
  // returns true; the listener hears nothing, as no entry changes. Otherwise
  // nothing happens.
  bool ShareWordsOf(const WordList& other);
  // Whether both lists hold words of the same store.
  bool SharesStoreWith(const WordList& other) const { return store_ && store_ == other.store_; }

  // Room for this many more entries and bytes of the list's own, so that a
  // load of a known size does not grow the buffers step by step.
  void Reserve(size_t entries, size_t bytes);
  // How many more entries and bytes fit before the buffers must grow.
  size_t EntryRoom() const { return startsCapacity_ > count_ + 1 ? startsCapacity_ - count_ - 1 : 0; }
  size_t ByteRoom() const { return bytesCapacity_ - OwnByteCount(); }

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
  // masks, or none). A blanked entry keeps the mask of its old word, so a
  // scan still reads the entry itself for what passes.
  void KeepByteMasks();
  bool KeepsByteMasks() const { return keepMasks_; }
  // The mask a scan uses for entry i; only while the list keeps masks.
  uint32_t MaskOf(size_t i) const;

  // The position of the first entry, in order, that is not blank, whose
  // mask (where the list keeps masks) has no bit of reject, and for which
  // accept(word) is true; npos if none.
  template <class Accept>
  size_t FindFirst(uint32_t reject, Accept accept) const;
  // Calls f(word) for every entry in order (a blank as the empty string):
  // one pass, without the search for each store word that reading by
  // position needs once words were removed.
  template <class F>
  void ForEachEntry(F f) const;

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
  const_iterator end() const { return {this, size()}; }

  friend bool operator==(const WordList& a, const WordList& b);

 private:
  // An own offset's top bit marks its entry blank; the rest is the offset.
  static constexpr uint32_t kBlank = uint32_t{1} << 31;
  static constexpr uint32_t kOffset = kBlank - 1;

  std::string_view Own(size_t k) const {
    const uint32_t at = starts_[k];
    if (at & kBlank) return {};
    return std::string_view(bytes_ + at, (starts_[k + 1] & kOffset) - at);
  }
  bool IsBlankId(size_t id) const { return blanks_ && ((blanks_[id >> 6] >> (id & 63)) & 1); }
  // The store word at list position row (row < storeRows_).
  size_t StoreId(size_t row) const;
  // Calls visit(id) for the store words the list holds from position from
  // on, in order, until it returns true; returns that position, or npos.
  template <class Visit>
  size_t WalkStore(size_t from, Visit visit) const;
  size_t OwnByteCount() const { return starts_[count_] & kOffset; }
  size_t OwnLength(size_t k) const { return (starts_[k + 1] & kOffset) - (starts_[k] & kOffset); }
  void RoomFor(size_t entries, size_t bytes);
  void OwnRemove(size_t k);
  void OwnInsert(size_t k, std::string_view word);
  // Turns every store entry into one of the list's own, in place, unheard.
  void MakeOwn();
  void ReleaseStore() noexcept;
  void ReleaseOwn() noexcept;

  // The store's words: all of them but the removed ones, in store order.
  std::shared_ptr<const WordStore> store_;
  size_t storeRows_ = 0;                // store words the list still has
  std::vector<uint32_t> removed_;       // store words removed, ascending
  std::unique_ptr<uint64_t[]> blanks_;  // a bit per store word, once one is blanked

  // The list's own words, after the store's. starts_ holds count_ + 1
  // offsets: the last one is where the bytes end.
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

template <class Visit>
size_t WordList::WalkStore(size_t from, Visit visit) const {
  if (from >= storeRows_) return npos;
  size_t id = removed_.empty() ? from : StoreId(from);
  // The removed words after the first one visited, met on the way.
  const uint32_t* goneEnd = removed_.data() + removed_.size();
  const uint32_t* gone = std::upper_bound(removed_.data(), goneEnd, static_cast<uint32_t>(id));
  for (size_t row = from; row < storeRows_; ++id) {
    if (gone != goneEnd && *gone == id) {
      ++gone;
      continue;
    }
    if (visit(id)) return row;
    ++row;
  }
  return npos;
}

template <class Accept>
size_t WordList::FindFirst(uint32_t reject, Accept accept) const {
  if (store_) {
    const WordStore& store = *store_;
    const uint32_t* masks = keepMasks_ ? store.Masks() : nullptr;
    // The mask rules out most words without a look at their bytes.
    const size_t row = WalkStore(0, [&](size_t id) {
      return (!masks || (masks[id] & reject) == 0) && !IsBlankId(id) && accept(store[id]);
    });
    if (row != npos) return row;
  }
  for (size_t k = 0; k < count_; ++k) {
    if (keepMasks_ && (masks_[k] & reject) != 0) continue;
    if (starts_[k] & kBlank) continue;
    if (accept(Own(k))) return storeRows_ + k;
  }
  return npos;
}

template <class F>
void WordList::ForEachEntry(F f) const {
  WalkStore(0, [&](size_t id) {
    f(IsBlankId(id) ? std::string_view() : (*store_)[id]);
    return false;
  });
  for (size_t k = 0; k < count_; ++k) f(Own(k));
}

}  // namespace storage
