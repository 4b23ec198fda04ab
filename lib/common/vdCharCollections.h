// Growable character buffers that parsers and writers append to one character at a time:
// TAnsiCharCollection for 8-bit text and TWideCharCollection for UTF-16 text (which can also prepend, trim
// and collapse white space). The buffer grows by at least a quarter of the size asked for, is reused after
// Clear, and GetText makes the only copy. An instance belongs to one owner; none is thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vd {

template <class Char>
class TCharCollectionT {
 public:
  using String = std::basic_string<Char>;
  using StringView = std::basic_string_view<Char>;

  // A buffer of initialCapacity characters; every growth adds at least growthStep characters.
  TCharCollectionT(int64_t initialCapacity, int64_t growthStep);
  TCharCollectionT(const TCharCollectionT&) = delete;
  TCharCollectionT& operator=(const TCharCollectionT&) = delete;

  // Grows the buffer to n + max(n / 4, growth step) characters unless n is below its length (a request for
  // exactly the length grows it).
  void EnsureCapacity(int64_t n) {
    if (n >= capacity_) grow(n);
  }

  void AppendChar(Char c) {
    EnsureCapacity(count_ + 1);
    data_[count_++] = c;
  }

  void Append(StringView s) {
    if (!s.empty()) appendRange(s.data(), static_cast<int64_t>(s.size()));
  }

  // Appends length characters from the buffer, or up to its terminating NUL when length is negative;
  // nothing for a length of 0 or a null buffer.
  void AppendBuffer(const Char* buffer, int64_t length) {
    if (buffer == nullptr || length == 0) return;
    if (length < 0) length = static_cast<int64_t>(std::char_traits<Char>::length(buffer));
    if (length > 0) appendRange(buffer, length);
  }

  // The used characters: all of them when whole, otherwise those before the first NUL.
  String GetText(bool whole) const;

  // Forgets the content; the buffer keeps its capacity.
  void Clear() { count_ = 0; }

  int64_t Count() const { return count_; }
  int64_t Capacity() const { return capacity_; }
  // The used characters (Count of them); valid until the next change.
  const Char* Data() const { return data_.get(); }

 protected:
  // Copies the characters behind the used ones; they may be used characters of this very buffer (which
  // then never overlap the place they are copied to). Short copies without growth stay inline as plain
  // character stores, which cost less than a call and, unlike memcpy, cannot touch the count.
  void appendRange(const Char* source, int64_t length) {
    if (length > kShortCopy || count_ + length >= capacity_) {
      appendSlow(source, length);
      return;
    }
    Char* const dest = data_.get() + count_;
    for (int64_t i = 0; i < length; ++i) dest[i] = source[i];
    count_ += length;
  }
  // Grows when needed, then copies in one block.
  void appendSlow(const Char* source, int64_t length);
  void grow(int64_t n);

  static constexpr int64_t kShortCopy = 16;

  std::unique_ptr<Char[]> data_;
  int64_t capacity_ = 0;
  int64_t count_ = 0;
  int64_t growthStep_;
  int64_t lastGrowth_;
};

extern template class TCharCollectionT<char>;
extern template class TCharCollectionT<char16_t>;

class TAnsiCharCollection : public TCharCollectionT<char> {
 public:
  using TCharCollectionT::TCharCollectionT;
};

class TWideCharCollection : public TCharCollectionT<char16_t> {
 public:
  using TCharCollectionT::TCharCollectionT;

  // Appends the other builder's used characters.
  void AppendCollection(const TWideCharCollection& other);
  // Replaces the content by the other's; empty for nil.
  void Assign(const TWideCharCollection* other);
  void PrependChar(char16_t c);
  void Prepend(std::u16string_view s);

  bool IsEmpty() const { return count_ == 0; }
  // True when empty or holding only tab, LF, FF, CR and space.
  bool IsWhiteSpace() const;
  // Drops characters from the end while they are in the set (given as the string of its members; only
  // characters below U+0100 can be members).
  void TrimRightChars(std::u16string_view members);
  // In place: each run of white space (tab and space, and also LF, FF and CR unless keepLineBreaks) becomes
  // one space; with keepLineBreaks the white space right after a CR or LF goes as well. A leading run is
  // removed when trimLeading, otherwise it becomes one space; with dropTrailing a final white-space
  // character is removed.
  void CollapseWhiteSpace(bool trimLeading, bool dropTrailing, bool keepLineBreaks);
};

}  // namespace vd
