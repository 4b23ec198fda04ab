/*
 * Holds the storage handling and the slower operations of the 8-bit and UTF-16 character buffers.
 * A buffer is one allocation with count_ used characters at its start; what lies behind them is
 * uninitialized or left over and must not be read. Additions make room through EnsureCapacity
 * first, which may replace the allocation, so a pointer into data_ has to be fetched again
 * afterwards. Trimming and collapsing only shorten the used part and never allocate.
 */
#include "lib/common/vdCharCollections.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <functional>

namespace vd {
namespace {

bool isWhiteSpaceChar(char16_t c) { return c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r' || c == u' '; }

}  // namespace

// ---- TCharCollectionT -------------------------------------------------------------------------------------

template <class Char>
TCharCollectionT<Char>::TCharCollectionT(int64_t initialCapacity, int64_t growthStep)
    : growthStep_(std::max<int64_t>(growthStep, 0)), lastGrowth_(growthStep_) {
  capacity_ = std::max<int64_t>(initialCapacity, 0);
  if (capacity_ > 0) data_ = std::make_unique_for_overwrite<Char[]>(static_cast<size_t>(capacity_));
}

template <class Char>
void TCharCollectionT<Char>::grow(int64_t n) {
  // The spare room is the larger of a quarter of the request and the growth step: with a step of
  // 16, a request for 100 gives 125 characters and one for 10 gives 26.
  lastGrowth_ = std::max(n / 4, growthStep_);
  const int64_t newCapacity = n + lastGrowth_;
  auto grown = std::make_unique_for_overwrite<Char[]>(static_cast<size_t>(newCapacity));
  if (count_ > 0) std::memcpy(grown.get(), data_.get(), static_cast<size_t>(count_) * sizeof(Char));
  data_ = std::move(grown);
  capacity_ = newCapacity;
}

template <class Char>
void TCharCollectionT<Char>::appendSlow(const Char* source, int64_t length) {
  // The source may be this very buffer, which growing replaces.
  const Char* const begin = data_.get();
  const bool inside = begin != nullptr && !std::less<const Char*>()(source, begin) &&
                      std::less<const Char*>()(source, begin + capacity_);
  const int64_t offset = inside ? source - begin : 0;
  EnsureCapacity(count_ + length);
  if (inside) source = data_.get() + offset;
  // A source inside the buffer ends at or before count_, so the ranges do not overlap and memcpy
  // is allowed.
  std::memcpy(data_.get() + count_, source, static_cast<size_t>(length) * sizeof(Char));
  count_ += length;
}

template <class Char>
typename TCharCollectionT<Char>::String TCharCollectionT<Char>::GetText(bool whole) const {
  if (count_ == 0 || capacity_ == 0) return String();
  int64_t length = count_;
  // Without a NUL, std::find answers the end and the length stays count_.
  if (!whole) length = std::find(data_.get(), data_.get() + count_, Char(0)) - data_.get();
  return String(data_.get(), static_cast<size_t>(length));
}

// The header declares both instances extern, so the members defined above are emitted here for
// other files to link to.
template class TCharCollectionT<char>;
template class TCharCollectionT<char16_t>;

// ---- TWideCharCollection ----------------------------------------------------------------------------------

void TWideCharCollection::AppendCollection(const TWideCharCollection& other) {
  if (other.count_ > 0) appendRange(other.data_.get(), other.count_);
}

void TWideCharCollection::Assign(const TWideCharCollection* other) {
  // Without this check the reset below would empty the collection before it is copied onto itself.
  if (other == this) return;
  count_ = 0;
  if (other != nullptr) AppendCollection(*other);
}

void TWideCharCollection::PrependChar(char16_t c) {
  EnsureCapacity(count_ + 1);
  // The two ranges overlap, which memmove allows and memcpy does not.
  std::memmove(data_.get() + 1, data_.get(), static_cast<size_t>(count_) * sizeof(char16_t));
  data_[0] = c;
  ++count_;
}

void TWideCharCollection::Prepend(std::u16string_view s) {
  if (s.empty()) return;
  // A copy first: the text may lie in this buffer, which the move below overwrites.
  const std::u16string copy(s);
  const auto length = static_cast<int64_t>(copy.size());
  EnsureCapacity(count_ + length);
  std::memmove(data_.get() + length, data_.get(), static_cast<size_t>(count_) * sizeof(char16_t));
  std::memcpy(data_.get(), copy.data(), copy.size() * sizeof(char16_t));
  count_ += length;
}

bool TWideCharCollection::IsWhiteSpace() const {
  return std::all_of(data_.get(), data_.get() + count_, isWhiteSpaceChar);
}

void TWideCharCollection::TrimRightChars(std::u16string_view members) {
  std::bitset<256> set;
  for (char16_t c : members) {
    if (c < 256) set.set(c);
  }
  while (count_ > 0 && data_[count_ - 1] < 256 && set.test(data_[count_ - 1])) --count_;
}

void TWideCharCollection::CollapseWhiteSpace(bool trimLeading, bool dropTrailing, bool keepLineBreaks) {
  if (count_ == 0) return;
  // With keepLineBreaks, CR and LF count as ordinary text: "a", space, LF, two spaces, "b" becomes
  // "a", space, LF, "b", so the space before the break stays.
  const auto isSpace = [keepLineBreaks](char16_t c) {
    return keepLineBreaks ? (c == u'\t' || c == u' ') : isWhiteSpaceChar(c);
  };
  // Writing never overtakes reading, so the text collapses in place.
  char16_t* text = data_.get();
  int64_t read = 0;
  int64_t write = 0;
  while (read < count_ && isSpace(text[read])) ++read;
  if (read > 0 && !trimLeading) text[write++] = u' ';
  bool previousIsSpace = read > 0;
  bool previousIsLineBreak = false;
  for (; read < count_; ++read) {
    const char16_t c = text[read];
    const bool space = isSpace(c);
    if (!space) {
      text[write++] = c;
    } else if (!previousIsSpace && !(keepLineBreaks && previousIsLineBreak)) {
      text[write++] = u' ';
    }
    previousIsSpace = space;
    previousIsLineBreak = c == u'\r' || c == u'\n';
  }
  count_ = write;
  // One step is enough, as the loop leaves at most one space at the end; text of spaces alone ends
  // up empty here even without trimLeading.
  if (dropTrailing && count_ > 0 && isSpace(text[count_ - 1])) --count_;
}

}  // namespace vd
