/*
 * Implements the string lists for 8-bit and UTF-16 characters from one set of templates. The base
 * class builds text, delimited text, name/value access and linear searches on the virtual Get,
 * Add, Put, Insert and Delete, so these work over whatever storage a descendant has. The
 * array-backed class keeps strings and objects together in one vector, and searches by halves
 * while it is marked sorted. Its edits run between Changing and Changed, which stay silent while
 * the base's update count is above zero. Loading decodes bytes and passes them to SetTextStr;
 * saving encodes what GetTextStr returns.
 */
#include "lib/common/vdRtlStringLists.h"

#include <algorithm>
#include <iterator>
#include <numeric>
#include <type_traits>
#include <utility>

#include "lib/common/vdLocaleCompare.h"
#include "platform/CodePage.h"

namespace vd {
namespace {

template <class Char>
constexpr Char kCR = Char('\r');
template <class Char>
constexpr Char kLF = Char('\n');

// Characters that separate and surround items of delimited text unless the delimiter is strict.
template <class Char>
bool isBlank(Char c) {
  // The lower bound matters where char is signed: bytes from 0x80 up are negative there and would
  // otherwise pass as blanks, splitting items at accented letters.
  return c >= Char(0) && c <= Char(' ');
}

template <class Char>
Char asciiUpper(Char c) {
  // Folding upwards also settles the order against the characters between the two cases: ignoring
  // case, "a" compares as 65 and so comes before "_" (95), though its own code is 97.
  return (c >= Char('a') && c <= Char('z')) ? Char(c - Char('a') + Char('A')) : c;
}

// The run time's CompareStr and CompareText: by code units, CompareText folding the ASCII letters only.
template <class Char>
int ordinalCompare(std::basic_string_view<Char> a, std::basic_string_view<Char> b, bool ignoreCase) {
  using Unit = std::make_unsigned_t<Char>;
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    Char ca = a[i];
    Char cb = b[i];
    if (ignoreCase) {
      ca = asciiUpper(ca);
      cb = asciiUpper(cb);
    }
    // Compared as unsigned units, so that a byte such as 0xE9 sorts after the ASCII characters
    // even where char is signed.
    if (ca != cb) return static_cast<Unit>(ca) < static_cast<Unit>(cb) ? -1 : 1;
  }
  // With the common part equal the shorter string comes first: "ab" before "abc".
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Two overloads under one name let the templates reach the 8-bit or the wide comparison through
// their view type alone.
int localeCompare(std::string_view a, std::string_view b, bool ignoreCase) { return localeCompareA(a, b, ignoreCase); }
int localeCompare(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
  return localeCompareW(a, b, ignoreCase);
}

// The text of a file or stream as the list reads it.
std::string decodeText(std::string bytes, const char*) { return bytes; }

// The unused pointer parameter only selects the overload by character type. Byte-order marks are
// tested first and are not part of the result; bytes without one go to the single-argument toWide.
std::u16string decodeText(const std::string& bytes, const char16_t*) {
  const auto byteAt = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const size_t n = bytes.size();
  if (n >= 2 && ((byteAt(0) == 0xFF && byteAt(1) == 0xFE) || (byteAt(0) == 0xFE && byteAt(1) == 0xFF))) {
    const bool littleEndian = byteAt(0) == 0xFF;
    // The two mark bytes are left out and an odd last byte is dropped: 7 bytes give (7 - 2) / 2 =
    // 2 characters.
    std::u16string text((n - 2) / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
      const unsigned first = byteAt(2 + 2 * i);
      const unsigned second = byteAt(3 + 2 * i);
      // The shift binds tighter than the or. After FF FE the bytes 41 00 give 0x0041; after FE FF
      // the same character is stored as 00 41.
      text[i] = static_cast<char16_t>(littleEndian ? (first | second << 8) : (first << 8 | second));
    }
    return text;
  }
  if (n >= 3 && byteAt(0) == 0xEF && byteAt(1) == 0xBB && byteAt(2) == 0xBF) {
    return platform::toWide(std::string_view(bytes).substr(3), platform::CP_UTF8);
  }
  return platform::toWide(bytes);
}

std::string encodeText(const std::string& text) { return text; }

// Writes the mark FF FE and then each unit low byte first, the layout that decodeText recognises
// when the text is loaded again. An empty text still yields the two mark bytes.
std::string encodeText(const std::u16string& text) {
  std::string bytes;
  bytes.reserve(2 + 2 * text.size());
  bytes += "\xFF\xFE";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

}  // namespace

// ---- TStringsT --------------------------------------------------------------------------------------------

template <class Char>
void TStringsT<Char>::Error(const char* format, int64_t value) const {
  // Messages without "%d" pass through formatListMessage unchanged, which is why callers give 0 as
  // the value for them.
  throw EStringListError(formatListMessage(format, value));
}

// The object is fetched before Delete takes the item away, then inserted again with the new
// string. The update scope makes the two steps one change to listeners.
template <class Char>
void TStringsT<Char>::Put(int index, StringView s) {
  void* object = GetObject(index);
  UpdateScope scope(*this);
  Delete(index);
  InsertObject(index, s, object);
}

template <class Char>
void* TStringsT<Char>::GetObject(int) const {
  return nullptr;
}

// Does nothing, so AddObject and InsertObject also work for descendants that store no objects.
template <class Char>
void TStringsT<Char>::PutObject(int, void*) {}

template <class Char>
int TStringsT<Char>::Add(StringView s) {
  const int index = Count();
  Insert(index, s);
  return index;
}

// Uses the index that Add answers, not the old count, because an override of Add may place the
// string elsewhere.
template <class Char>
int TStringsT<Char>::AddObject(StringView s, void* object) {
  const int index = Add(s);
  PutObject(index, object);
  return index;
}

template <class Char>
void TStringsT<Char>::InsertObject(int index, StringView s, void* object) {
  Insert(index, s);
  PutObject(index, object);
}

// Item 1 is saved first because the first Put overwrites it. Put keeps the object already at its
// index, so both objects have to be set separately.
template <class Char>
void TStringsT<Char>::Exchange(int index1, int index2) {
  UpdateScope scope(*this);
  const String string1 = Get(index1);
  void* object1 = GetObject(index1);
  Put(index1, Get(index2));
  PutObject(index1, GetObject(index2));
  Put(index2, string1);
  PutObject(index2, object1);
}

template <class Char>
void TStringsT<Char>::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  // Both indexes are checked first, so that a refused move loses nothing.
  if (curIndex < 0 || curIndex >= Count()) Error(SListIndexError, curIndex);
  if (newIndex < 0 || newIndex >= Count()) Error(SListIndexError, newIndex);
  UpdateScope scope(*this);
  // A copy, since Delete destroys the stored string before it is inserted again. After the removal
  // newIndex counts in the shortened list, so the item ends up exactly at newIndex.
  const String s = Get(curIndex);
  void* object = GetObject(curIndex);
  Delete(curIndex);
  InsertObject(newIndex, s, object);
}

template <class Char>
int TStringsT<Char>::IndexOf(StringView s) const {
  for (int i = 0; i < Count(); ++i) {
    if (CompareStrings(Get(i), s) == 0) return i;
  }
  return -1;
}

template <class Char>
int TStringsT<Char>::IndexOfName(StringView name) const {
  for (int i = 0; i < Count(); ++i) {
    const String s = Get(i);
    const size_t separator = s.find(nameValueSeparator_);
    // Only the part before the first separator is compared, by the list's own CompareStrings. An
    // item without a separator never matches, while "=x" matches the empty name.
    if (separator != String::npos && CompareStrings(StringView(s).substr(0, separator), name) == 0) return i;
  }
  return -1;
}

template <class Char>
int TStringsT<Char>::IndexOfObject(const void* object) const {
  for (int i = 0; i < Count(); ++i) {
    if (GetObject(i) == object) return i;
  }
  return -1;
}

// The count is taken before the loop, so adding a list to itself ends instead of chasing its own
// growth.
template <class Char>
void TStringsT<Char>::AddStrings(const TStringsT& strings) {
  UpdateScope scope(*this);
  const int count = strings.Count();
  for (int i = 0; i < count; ++i) AddObject(strings.Get(i), strings.GetObject(i));
}

template <class Char>
void TStringsT<Char>::Assign(const TStringsT& source) {
  // Without this check Clear would empty the source before it is read.
  if (&source == this) return;
  UpdateScope scope(*this);
  Clear();
  delimiter_ = source.delimiter_;
  quoteChar_ = source.quoteChar_;
  nameValueSeparator_ = source.nameValueSeparator_;
  strictDelimiter_ = source.strictDelimiter_;
  // Items enter through AddObject, so a sorted destination orders them and applies its own
  // duplicates rule; the sorted flag and the comparison settings are not taken over.
  AddStrings(source);
}

template <class Char>
bool TStringsT<Char>::Equals(const TStringsT& other) const {
  const int count = Count();
  if (count != other.Count()) return false;
  for (int i = 0; i < count; ++i) {
    // Uses exact string equality, not CompareStrings, so "A" and "a" differ even in a list that
    // ignores case. Objects are not compared.
    if (Get(i) != other.Get(i)) return false;
  }
  return true;
}

template <class Char>
void TStringsT<Char>::BeginUpdate() {
  // Called before the count rises: TStringListT answers with Changing, which fires only while the
  // count is 0.
  if (updateCount_ == 0) SetUpdateState(true);
  ++updateCount_;
}

template <class Char>
void TStringsT<Char>::EndUpdate() {
  // A surplus EndUpdate is ignored, which keeps the count from going negative.
  if (updateCount_ == 0) return;
  // Lowered before SetUpdateState for the mirrored reason: Changed has to see a count of 0 to
  // fire.
  --updateCount_;
  if (updateCount_ == 0) SetUpdateState(false);
}

template <class Char>
void TStringsT<Char>::SetUpdateState(bool) {}

template <class Char>
int TStringsT<Char>::CompareStrings(StringView a, StringView b) const {
  return localeCompare(a, b, true);
}

// Collects the strings first to learn the total size, so the text is allocated once and Get, which
// returns a copy, runs once per item. The last item gets its CR LF too: "a" and "b" give 6
// characters.
template <class Char>
typename TStringsT<Char>::String TStringsT<Char>::GetTextStr() const {
  const int count = Count();
  std::vector<String> lines;
  lines.reserve(static_cast<size_t>(count));
  size_t size = 0;
  for (int i = 0; i < count; ++i) {
    lines.push_back(Get(i));
    size += lines.back().size() + 2;
  }
  String text;
  text.reserve(size);
  for (const String& line : lines) {
    text += line;
    text += kCR<Char>;
    text += kLF<Char>;
  }
  return text;
}

template <class Char>
void TStringsT<Char>::SetTextStr(StringView text) {
  UpdateScope scope(*this);
  Clear();
  size_t p = 0;
  while (p < text.size()) {
    const size_t start = p;
    while (p < text.size() && text[p] != kCR<Char> && text[p] != kLF<Char>) ++p;
    Add(text.substr(start, p - start));
    // Skipping one CR and then one LF treats CR LF as a single break, and either alone as one too.
    // "a", CR LF, CR LF, "b" gives "a", "" and "b"; a break at the very end adds no empty item.
    if (p < text.size() && text[p] == kCR<Char>) ++p;
    if (p < text.size() && text[p] == kLF<Char>) ++p;
  }
}

template <class Char>
typename TStringsT<Char>::String TStringsT<Char>::delimitedText(Char delimiter, Char quote, bool strict) const {
  const int count = Count();
  // Joined plainly, a single empty string would give the same empty text as an empty list; the
  // pair of quotes keeps the two apart when the text is split again.
  if (count == 1 && Get(0).empty()) return String(2, quote);
  String result;
  for (int i = 0; i < count; ++i) {
    const String s = Get(i);
    const bool needsQuotes = std::any_of(s.begin(), s.end(), [&](Char c) {
      return c == quote || c == delimiter || (!strict && isBlank(c));
    });
    if (i > 0) result += delimiter;
    if (!needsQuotes) {
      result += s;
      continue;
    }
    // An inner quote is written twice, so with the default characters the item a"b becomes "a""b",
    // which setDelimitedText turns back into a"b.
    result += quote;
    for (Char c : s) {
      if (c == quote) result += quote;
      result += c;
    }
    result += quote;
  }
  return result;
}

// Each pass reads one item, then the blanks and at most one delimiter after it. Two delimiters in
// a row therefore give an empty item: "a,,b" yields "a", "" and "b". Unless strict, blanks alone
// also separate, so "a b" yields two items.
template <class Char>
void TStringsT<Char>::setDelimitedText(StringView text, Char delimiter, Char quote, bool strict) {
  UpdateScope scope(*this);
  Clear();
  const size_t n = text.size();
  size_t p = 0;
  const auto skipBlanks = [&] {
    if (!strict) {
      while (p < n && isBlank(text[p])) ++p;
    }
  };
  skipBlanks();
  while (p < n) {
    String s;
    if (text[p] == quote) {
      // A doubled quote stands for one; an unterminated quoted item runs to the end.
      ++p;
      while (p < n) {
        if (text[p] == quote) {
          ++p;
          // p is already past one quote. If another follows, the loop goes on and appends that
          // second one; otherwise the first was the closing quote.
          if (p >= n || text[p] != quote) break;
        }
        s += text[p++];
      }
    } else {
      const size_t start = p;
      while (p < n && text[p] != delimiter && (strict || !isBlank(text[p]))) ++p;
      s.assign(text.substr(start, p - start));
    }
    Add(s);
    skipBlanks();
    if (p < n && text[p] == delimiter) {
      // A delimiter at the very end stands before one more, empty item.
      if (p + 1 == n) Add(String());
      ++p;
      skipBlanks();
    }
  }
}

template <class Char>
typename TStringsT<Char>::String TStringsT<Char>::DelimitedText() const {
  return delimitedText(delimiter_, quoteChar_, strictDelimiter_);
}

template <class Char>
void TStringsT<Char>::SetDelimitedText(StringView text) {
  setDelimitedText(text, delimiter_, quoteChar_, strictDelimiter_);
}

template <class Char>
typename TStringsT<Char>::String TStringsT<Char>::CommaText() const {
  return delimitedText(Char(','), Char('"'), false);
}

template <class Char>
void TStringsT<Char>::SetCommaText(StringView text) {
  setDelimitedText(text, Char(','), Char('"'), false);
}

template <class Char>
typename TStringsT<Char>::String TStringsT<Char>::Names(int index) const {
  String s = Get(index);
  const size_t separator = s.find(nameValueSeparator_);
  if (separator == String::npos) return String();
  s.resize(separator);
  return s;
}

template <class Char>
typename TStringsT<Char>::String TStringsT<Char>::Values(StringView name) const {
  const int index = IndexOfName(name);
  return index < 0 ? String() : ValueFromIndex(index);
}

// An empty value for a negative index changes nothing, so clearing a name that is not in the list
// is harmless.
template <class Char>
void TStringsT<Char>::putNameValue(int index, StringView name, StringView value) {
  if (value.empty()) {
    if (index >= 0) Delete(index);
    return;
  }
  String item(name);
  item += nameValueSeparator_;
  item += value;
  // Adding the whole item at once lets a sorted list put it in its place.
  if (index < 0) {
    Add(item);
  } else {
    Put(index, item);
  }
}

template <class Char>
void TStringsT<Char>::SetValue(StringView name, StringView value) {
  putNameValue(IndexOfName(name), name, value);
}

template <class Char>
typename TStringsT<Char>::String TStringsT<Char>::ValueFromIndex(int index) const {
  const String s = Get(index);
  const size_t separator = s.find(nameValueSeparator_);
  // Cuts at the first separator only, so "a=b=c" has the value "b=c".
  return separator == String::npos ? String() : s.substr(separator + 1);
}

template <class Char>
void TStringsT<Char>::SetValueFromIndex(int index, StringView value) {
  // The test keeps a negative index away from Names, whose Get would raise an index error.
  putNameValue(index, index < 0 ? String() : Names(index), value);
}

template <class Char>
void TStringsT<Char>::LoadFromStream(TStream& stream) {
  const int64_t size = stream.Size() - stream.Position();
  std::string bytes;
  if (size > 0) {
    bytes.resize(static_cast<size_t>(size));
    stream.ReadBuffer(bytes.data(), size);
  }
  // All bytes are read before SetTextStr clears the list. The typed null pointer picks the
  // decodeText overload for this character type; with nothing left in the stream the list simply
  // ends up empty.
  SetTextStr(decodeText(bytes, static_cast<const Char*>(nullptr)));
}

template <class Char>
void TStringsT<Char>::SaveToStream(TStream& stream) const {
  const std::string bytes = encodeText(GetTextStr());
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

template <class Char>
void TStringsT<Char>::LoadFromFile(const std::filesystem::path& fileName) {
  // The share mode lets others read the file while it is being loaded but not write to it.
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

template <class Char>
void TStringsT<Char>::SaveToFile(const std::filesystem::path& fileName) const {
  TFileStream file(fileName, fmCreate);
  SaveToStream(file);
}

// ---- TStringListT -----------------------------------------------------------------------------------------

template <class Char>
void TStringListT<Char>::checkIndex(int index) const {
  // Error is reached through this-> because the base class depends on the template parameter, and
  // unqualified names are not looked up there.
  if (index < 0 || index >= Count()) this->Error(SListIndexError, index);
}

template <class Char>
const typename TStringListT<Char>::String& TStringListT<Char>::StringAt(int index) const {
  checkIndex(index);
  return items_[static_cast<size_t>(index)].string;
}

template <class Char>
typename TStringListT<Char>::String TStringListT<Char>::Get(int index) const {
  return StringAt(index);
}

template <class Char>
void TStringListT<Char>::Put(int index, StringView s) {
  if (sorted_) this->Error(SSortedListError, 0);
  checkIndex(index);
  Changing();
  items_[static_cast<size_t>(index)].string.assign(s);
  Changed();
}

template <class Char>
void* TStringListT<Char>::GetObject(int index) const {
  checkIndex(index);
  return items_[static_cast<size_t>(index)].object;
}

template <class Char>
void TStringListT<Char>::PutObject(int index, void* object) {
  checkIndex(index);
  Changing();
  items_[static_cast<size_t>(index)].object = object;
  Changed();
}

// Add leads to AddObject here, the reverse of the base class, where AddObject calls Add. The two
// overrides belong together: with AddObject's removed, the calls would go round without end.
// Insert and InsertObject are paired in the same way.
template <class Char>
int TStringListT<Char>::Add(StringView s) {
  return AddObject(s, nullptr);
}

template <class Char>
int TStringListT<Char>::AddObject(StringView s, void* object) {
  int index = Count();
  // Find sets index even when it fails, so it doubles as the insertion point: adding "b" to "a",
  // "c" gives 1. Unsorted, index stays at the count and the item is appended. With dupAccept the
  // new item goes in front of its equals.
  if (sorted_ && Find(s, index)) {
    if (duplicates_ == dupIgnore) return index;
    if (duplicates_ == dupError) this->Error(SDuplicateString, 0);
  }
  InsertItem(index, s, object);
  return index;
}

template <class Char>
void TStringListT<Char>::Insert(int index, StringView s) {
  InsertObject(index, s, nullptr);
}

template <class Char>
void TStringListT<Char>::InsertObject(int index, StringView s, void* object) {
  if (sorted_) this->Error(SSortedListError, 0);
  // An index equal to the count is allowed and appends.
  if (index < 0 || index > Count()) this->Error(SListIndexError, index);
  InsertItem(index, s, object);
}

template <class Char>
void TStringListT<Char>::grow() {
  SetCapacity(capacity_ + listGrowDelta(capacity_));
}

// The one place where items enter the array. It does not check the index or the order; AddObject
// and InsertObject do that before calling.
template <class Char>
void TStringListT<Char>::InsertItem(int index, StringView s, void* object) {
  Changing();
  // capacity_ is the list's own figure, kept apart from the vector's. By listGrowDelta an empty
  // list grows to 4, 8, 12, 28, 44, 60, 76 and then 95.
  if (Count() == capacity_) grow();
  items_.insert(items_.begin() + index, Item{String(s), object});
  Changed();
}

template <class Char>
void TStringListT<Char>::Delete(int index) {
  checkIndex(index);
  Changing();
  items_.erase(items_.begin() + index);
  Changed();
}

template <class Char>
void TStringListT<Char>::Clear() {
  // An empty list only gives back its spare capacity; nothing changes for listeners, so no event
  // is raised.
  if (items_.empty()) {
    SetCapacity(0);
    return;
  }
  Changing();
  // Must come before SetCapacity(0), which refuses a capacity below the count.
  items_.clear();
  SetCapacity(0);
  Changed();
}

template <class Char>
void TStringListT<Char>::Exchange(int index1, int index2) {
  checkIndex(index1);
  checkIndex(index2);
  Changing();
  std::swap(items_[static_cast<size_t>(index1)], items_[static_cast<size_t>(index2)]);
  Changed();
}

template <class Char>
void TStringListT<Char>::Move(int curIndex, int newIndex) {
  // Equal indexes return before any check, so such a call does nothing even when the index is out
  // of range or the list is sorted.
  if (curIndex == newIndex) return;
  checkIndex(curIndex);
  checkIndex(newIndex);
  if (sorted_) this->Error(SSortedListError, 0);
  Changing();
  const auto from = items_.begin() + curIndex;
  const auto to = items_.begin() + newIndex;
  // Rotating shifts the items in between by one place without removing any. In A B C D, moving 0
  // to 2 gives B C A D, and moving 3 to 1 gives A D B C.
  if (curIndex < newIndex) {
    std::rotate(from, from + 1, to + 1);
  } else {
    std::rotate(to, from, from + 1);
  }
  Changed();
}

template <class Char>
int TStringListT<Char>::IndexOf(StringView s) const {
  if (!sorted_) return Base::IndexOf(s);
  int index = 0;
  return Find(s, index) ? index : -1;
}

// Relies on the items being in the order of CompareStrings, hence sortAgain whenever the
// comparison changes. Passing duplicates_ makes the search go on to the first of several equal
// strings under dupAccept and stop at any match otherwise.
template <class Char>
bool TStringListT<Char>::Find(StringView s, int& index) const {
  return listBinarySearch(
      Count(), duplicates_, [&](int at) { return CompareStrings(items_[static_cast<size_t>(at)].string, s); }, index);
}

// order must name each index exactly once, because the strings are moved out of items_. Reserving
// capacity_ keeps the swapped-in array as roomy as the list claims to be.
template <class Char>
void TStringListT<Char>::applyOrder(const std::vector<int>& order) {
  std::vector<Item> reordered;
  reordered.reserve(static_cast<size_t>(capacity_));
  for (int from : order) reordered.push_back(std::move(items_[static_cast<size_t>(from)]));
  items_.swap(reordered);
}

template <class Char>
void TStringListT<Char>::sortBy(const std::function<bool(int, int)>& less) {
  // The items stay where they are while the comparison runs, so a comparison that raises or reads the list
  // sees it whole; a merge sort never strays outside the order array.
  std::vector<int> order(items_.size());
  std::iota(order.begin(), order.end(), 0);
  // less receives indexes into items_, not positions in order. For "c", "a", "b" the result is 1,
  // 2, 0, and applyOrder then builds "a", "b", "c". Being stable, the sort leaves equal items in
  // their former order.
  std::stable_sort(order.begin(), order.end(), less);
  applyOrder(order);
}

template <class Char>
void TStringListT<Char>::Sort() {
  if (sorted_ || Count() < 2) return;
  Changing();
  sortBy([this](int a, int b) {
    return CompareStrings(items_[static_cast<size_t>(a)].string, items_[static_cast<size_t>(b)].string) < 0;
  });
  Changed();
}

template <class Char>
void TStringListT<Char>::CustomSort(const TStringListSortCompare& compare) {
  // A sorted list is left alone, since another order would mislead Find. The last test covers an
  // empty std::function, which would throw when called.
  if (sorted_ || Count() < 2 || !compare) return;
  Changing();
  sortBy([&](int a, int b) { return compare(*this, a, b) < 0; });
  Changed();
}

template <class Char>
void TStringListT<Char>::SetSorted(bool sorted) {
  if (sorted == sorted_) return;
  // Sorting comes before the flag is set, because Sort returns at once on a list marked sorted.
  // Turning the flag off leaves the items as they are.
  if (sorted) Sort();
  sorted_ = sorted;
}

template <class Char>
void TStringListT<Char>::sortAgain() {
  if (!sorted_) return;
  // Cleared first, as otherwise SetSorted would see no change and Sort would refuse to run.
  sorted_ = false;
  SetSorted(true);
}

template <class Char>
void TStringListT<Char>::SetCaseSensitive(bool caseSensitive) {
  if (caseSensitive == caseSensitive_) return;
  caseSensitive_ = caseSensitive;
  sortAgain();
}

template <class Char>
void TStringListT<Char>::SetUseLocale(bool useLocale) {
  if (useLocale == useLocale_) return;
  useLocale_ = useLocale;
  sortAgain();
}

template <class Char>
void TStringListT<Char>::SetCapacity(int newCapacity) {
  // Guards growth as well as direct calls, since grow comes through here; the count can therefore
  // never exceed MaxListSize.
  if (newCapacity < Count() || newCapacity > MaxListSize) this->Error(SListCapacityError, newCapacity);
  if (newCapacity == capacity_) return;
  if (newCapacity > capacity_) {
    items_.reserve(static_cast<size_t>(newCapacity));
  } else {
    // reserve never shrinks a vector, so the items are moved into a smaller one that takes its
    // place.
    std::vector<Item> smaller;
    smaller.reserve(static_cast<size_t>(newCapacity));
    std::move(items_.begin(), items_.end(), std::back_inserter(smaller));
    items_.swap(smaller);
  }
  capacity_ = newCapacity;
}

template <class Char>
void TStringListT<Char>::Changed() {
  // Silent inside an update; the outermost EndUpdate then raises a single event through
  // SetUpdateState. The handler is tested because calling an empty std::function throws.
  if (this->UpdateCount() == 0 && OnChange) OnChange(*this);
}

template <class Char>
void TStringListT<Char>::Changing() {
  if (this->UpdateCount() == 0 && OnChanging) OnChanging(*this);
}

template <class Char>
void TStringListT<Char>::SetUpdateState(bool updating) {
  if (updating) {
    Changing();
  } else {
    Changed();
  }
}

// Sorting, Find and the base's IndexOf and IndexOfName all compare through here, so the two
// settings affect them alike.
template <class Char>
int TStringListT<Char>::CompareStrings(StringView a, StringView b) const {
  if (useLocale_) return localeCompare(a, b, !caseSensitive_);
  return ordinalCompare(a, b, !caseSensitive_);
}

// The header declares these four instantiations extern, so the member bodies are generated here,
// after their definitions. A further character type would need its own lines in both places.
template class TStringsT<char>;
template class TStringsT<char16_t>;
template class TStringListT<char>;
template class TStringListT<char16_t>;

}  // namespace vd
