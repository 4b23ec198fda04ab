/*
 * Implements string lists that own one heap blob per entry through the entry's object pointer, a
 * null pointer standing for the NUL string. Second values enter through insertEntry and setSecond,
 * and a blob is freed only once no entry points to it. The 8-bit list on top converts text by
 * encoding_ when setParam or setParamW stores it and again when getValue or getValueW reads it, so
 * the encoding belongs set before values go in. The text forms are cut into views by pieces and
 * stored through those same setters.
 */
#include "qern/src/QERNDoubleStringLists.h"

#include <charconv>
#include <memory>
#include <utility>
#include <vector>

#include "lib/common/vdExceptions.h"
#include "lib/common/vdStrUtils.h"
#include "platform/CodePage.h"
#include "qern/src/QERNFieldValues.h"
#include "qern/src/QERNValues.h"

namespace vd {

namespace {

constexpr const char* SObjectSlotTaken = "The objects of a double string list hold its second values";

// The pieces of the text between separators.
template <class Char>
std::vector<std::basic_string_view<Char>> pieces(std::basic_string_view<Char> text, Char separator) {
  std::vector<std::basic_string_view<Char>> result;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    result.push_back(text.substr(start, end == text.npos ? text.npos : end - start));
    if (end == text.npos) break;
    start = end + 1;
  }
  return result;
}

// Blobs of each kind of string.
TQERNBlob* newBlob(std::string_view value) { return new TQERNBlob(QERNWideToPointer(value)); }
TQERNBlob* newBlob(std::u16string_view value) { return new TQERNBlob(WideStringToPointer(value)); }

template <class Char>
std::basic_string<Char> blobValue(const TQERNBlob& blob);
template <>
std::string blobValue<char>(const TQERNBlob& blob) {
  return PointerToQERNWide(blob);
}
template <>
std::u16string blobValue<char16_t>(const TQERNBlob& blob) {
  return PointerToWideString(blob);
}

// The NUL string is one character of value 0, not an empty string: an empty value gets a blob of
// its own, the NUL string gets none.
template <class Char>
bool isNul(std::basic_string_view<Char> value) {
  return value.size() == 1 && value[0] == Char(0);
}

template <class Char>
std::basic_string<Char> nulString() {
  return std::basic_string<Char>(1, Char(0));
}

TQERNBlob* blobAt(void* object) { return static_cast<TQERNBlob*>(object); }

}  // namespace

// ---- TDoubleStringListT ---------------------------------------------------------------------------------

template <class Char>
TDoubleStringListT<Char>::TDoubleStringListT(bool sorted) {
  this->SetDuplicates(dupIgnore);
  if (sorted) this->SetSorted(true);
}

// The blobs have to go here: once the base destructor runs, a virtual call no longer reaches this
// class's Clear, and the blobs would leak.
template <class Char>
TDoubleStringListT<Char>::~TDoubleStringListT() {
  Clear();
}

// The pointers are gathered first and freed last, so the base list never holds an entry whose blob
// is already gone.
template <class Char>
void TDoubleStringListT<Char>::Clear() {
  std::vector<TQERNBlob*> blobs;
  blobs.reserve(static_cast<size_t>(this->Count()));
  for (int i = 0; i < this->Count(); ++i) blobs.push_back(blobAt(this->GetObject(i)));
  Base::Clear();
  for (TQERNBlob* blob : blobs) delete blob;
}

template <class Char>
void TDoubleStringListT<Char>::Delete(int index) {
  TQERNBlob* blob = blobAt(this->GetObject(index));
  Base::Delete(index);
  delete blob;
}

// Any object in the slot is later read and deleted as a TQERNBlob, so a caller's own pointer is
// refused before the list changes. Null passes and gives an entry without second value.
template <class Char>
int TDoubleStringListT<Char>::AddObject(StringView s, void* object) {
  if (object != nullptr) throw EInvalidOperation(SObjectSlotTaken);
  return Base::AddObject(s, nullptr);
}

template <class Char>
void TDoubleStringListT<Char>::InsertObject(int index, StringView s, void* object) {
  if (object != nullptr) throw EInvalidOperation(SObjectSlotTaken);
  Base::InsertObject(index, s, nullptr);
}

// Null is the one object accepted, which makes this call drop the entry's second value.
template <class Char>
void TDoubleStringListT<Char>::PutObject(int index, void* object) {
  if (object != nullptr) throw EInvalidOperation(SObjectSlotTaken);
  TQERNBlob* blob = blobAt(this->GetObject(index));
  Base::PutObject(index, nullptr);
  delete blob;
}

template <class Char>
void TDoubleStringListT<Char>::Assign(const TStringsT<Char>& source) {
  // Without this test Clear would empty the source before it is copied.
  if (&source == this) return;
  typename Base::UpdateScope scope(*this);
  Clear();
  this->SetDelimiter(source.Delimiter());
  this->SetQuoteChar(source.QuoteChar());
  this->SetNameValueSeparator(source.NameValueSeparator());
  this->SetStrictDelimiter(source.StrictDelimiter());
  const auto* other = dynamic_cast<const TDoubleStringListT*>(&source);
  for (int i = 0; i < source.Count(); ++i) {
    // This uses insertEntry and not add, so an unsorted list keeps repeated names as separate
    // entries whatever replaceExisting_ says. The strings made here live until the call ends, so
    // the views passed stay valid.
    insertEntry(source.Get(i), other != nullptr ? StringView(other->getSecond(i)) : StringView(nulString<Char>()));
  }
}

// The base AddObject is called by its qualified name because the override refuses objects. A
// sorted list that ignores a duplicate leaves the count as it was; the blob then stays with the
// unique_ptr and is freed, and the index is that of the older entry.
template <class Char>
int TDoubleStringListT<Char>::insertEntry(StringView name, StringView value) {
  std::unique_ptr<TQERNBlob> blob(isNul(value) ? nullptr : newBlob(value));
  const int before = this->Count();
  const int index = Base::AddObject(name, blob.get());
  if (this->Count() > before) blob.release();
  return index;
}

// Replacing with the NUL string strips the present entry of its second value but keeps its name.
// With replaceExisting_ off, the outcome depends on the base list's sorting, as insertEntry
// handles it.
template <class Char>
int TDoubleStringListT<Char>::add(StringView name, StringView value) {
  if (replaceExisting_) {
    const int index = this->IndexOf(name);
    if (index >= 0) {
      setSecond(index, value);
      return index;
    }
  }
  return insertEntry(name, value);
}

// Only the first separator counts: with '=', "a=b=c" gives the name "a" and the value "b=c". "a="
// stores an empty value, while "a" alone stores none.
template <class Char>
void TDoubleStringListT<Char>::addSplit(StringView text, Char separator, bool trim) {
  const size_t at = text.find(separator);
  if (at == text.npos) {
    add(trim ? trimmedBlanks(text) : text, nulString<Char>());
    return;
  }
  StringView name = text.substr(0, at);
  StringView value = text.substr(at + 1);
  add(trim ? trimmedBlanks(name) : name, trim ? trimmedBlanks(value) : value);
}

template <class Char>
typename TDoubleStringListT<Char>::String TDoubleStringListT<Char>::getSecond(int index) const {
  const TQERNBlob* blob = blobAt(this->GetObject(index));
  return blob != nullptr ? blobValue<Char>(*blob) : nulString<Char>();
}

template <class Char>
typename TDoubleStringListT<Char>::String TDoubleStringListT<Char>::getValue(StringView name,
                                                                           StringView defaultValue) const {
  const int index = this->IndexOf(name);
  return index >= 0 ? getSecond(index) : String(defaultValue);
}

// The new blob is built before the entry is touched, so a failed allocation leaves the old value
// in place. The old blob is deleted once the entry points elsewhere.
template <class Char>
void TDoubleStringListT<Char>::setSecond(int index, StringView value) {
  TQERNBlob* old = blobAt(this->GetObject(index));
  std::unique_ptr<TQERNBlob> blob(isNul(value) ? nullptr : newBlob(value));
  Base::PutObject(index, blob.release());
  delete old;
}

// Unlike add, this replaces a present name's value even when replaceExisting_ is off.
template <class Char>
void TDoubleStringListT<Char>::setValue(StringView name, StringView value) {
  const int index = this->IndexOf(name);
  if (index >= 0) {
    setSecond(index, value);
  } else {
    insertEntry(name, value);
  }
}

// The comparison is exact, so "Name" stays when "name" is removed although IndexOf would find it.
// Going backwards keeps the indexes still to be visited unchanged by a deletion.
template <class Char>
bool TDoubleStringListT<Char>::remove(StringView name) {
  bool deleted = false;
  for (int i = this->Count() - 1; i >= 0; --i) {
    if (this->StringAt(i) == name) {
      Delete(i);
      deleted = true;
    }
  }
  return deleted;
}

template <class Char>
int TDoubleStringListT<Char>::indexOfSecond(StringView value) const {
  for (int i = 0; i < this->Count(); ++i) {
    if (getSecond(i) == value) return i;
  }
  return -1;
}

// The member templates are defined in this source file only, so these two instantiations are what
// other sources link against; another character type would need its own line here.
template class TDoubleStringListT<char>;
template class TDoubleStringListT<char16_t>;

// ---- TQERNDoubleStringList ------------------------------------------------------------------------------

void TQERNDoubleStringList::Assign(const TStrings& source) {
  TDoubleStringList::Assign(source);
  if (const auto* list = dynamic_cast<const TQERNDoubleStringList*>(&source)) encoding_ = list->encoding_;
}

void TQERNDoubleStringList::setParamU(std::string_view name, std::string_view value) { add(name, value); }

void TQERNDoubleStringList::setParam(std::string_view name, std::string_view value) {
  add(name, QERNValueToAnsi(encoding_, value));
}

void TQERNDoubleStringList::setParamW(std::string_view name, std::u16string_view value) {
  add(name, hasWideStringChar(encoding_, value) ? encodeQERNWide(value) : platform::fromWide(value));
}

void TQERNDoubleStringList::setParamInt(std::string_view name, std::int64_t value) {
  add(name, std::to_string(value));
}

void TQERNDoubleStringList::setParamBoolean(std::string_view name, bool value) { add(name, value ? "T" : ""); }

void TQERNDoubleStringList::setParamDateTime(std::string_view name, TDateTime value) {
  add(name, IntDateTimeClientToSrv(value));
}

// The forbidden characters are replaced after joining, so the separators are tested too: one that
// is itself forbidden turns into a blank and the line ends can't be recovered.
void TQERNDoubleStringList::setParamWNewLineEncoded(std::string_view name, std::u16string_view text,
                                                    std::u16string_view forbidden, char16_t separator) {
  TTntStringList lines;
  lines.SetText(text);
  std::u16string joined;
  for (int i = 0; i < lines.Count(); ++i) {
    if (i > 0) joined += separator;
    joined += lines.Get(i);
  }
  for (char16_t& c : joined) {
    if (forbidden.find(c) != forbidden.npos) c = u' ';
  }
  setParamW(name, joined);
}

std::string TQERNDoubleStringList::getParamU(std::string_view name, std::string_view defaultValue) const {
  return TDoubleStringList::getValue(name, defaultValue);
}

// Only a stored value is converted; the default is handed back exactly as the caller gave it.
std::string TQERNDoubleStringList::getParam(std::string_view name, std::string_view defaultValue) const {
  const int index = IndexOf(name);
  return index >= 0 ? getValue(index) : std::string(defaultValue);
}

std::u16string TQERNDoubleStringList::getParamW(std::string_view name, std::u16string_view defaultValue) const {
  const int index = IndexOf(name);
  return index >= 0 ? getValueW(index) : std::u16string(defaultValue);
}

void TQERNDoubleStringList::getParamWNewLineDecoded(std::string_view name, char16_t separator, std::u16string& text,
                                                    std::u16string_view defaultValue) const {
  // The value is copied before text is cleared, so the default may be a view of text itself. With
  // separator '|', "a|b" becomes two lines, each ended by CR LF; an empty value still gives one
  // empty line.
  const std::u16string value = getParamW(name, defaultValue);
  text.clear();
  for (const std::u16string_view line : pieces<char16_t>(value, separator)) {
    text += line;
    text += u"\r\n";
  }
}

// An empty value is also what setParamBoolean stores for false, so it reads as false only with a
// default of false. An entry without second value holds the NUL string, which is not empty, and
// reads as false whatever the default.
bool TQERNDoubleStringList::getParamBoolean(std::string_view name, bool defaultValue) const {
  const int index = IndexOf(name);
  if (index < 0) return defaultValue;
  const std::string value = getSecond(index);
  if (value.empty()) return defaultValue;
  return value == "T" || value == "Y" || value == "1";
}

std::int64_t TQERNDoubleStringList::getParamInt(std::string_view name, std::int64_t defaultValue) const {
  const int index = IndexOf(name);
  if (index < 0) return defaultValue;
  const std::string value = getSecond(index);
  std::string_view digits = trimmedBlanks(value);
  // from_chars takes a minus sign but no plus sign, so a leading plus is removed first.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // The whole text has to be used up: " +42 " gives 42, while "42x" and a number beyond 64 bits
  // give the default.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return defaultValue;
  return number;
}

TDateTime TQERNDoubleStringList::getParamDateTime(std::string_view name, TDateTime defaultValue) const {
  const int index = IndexOf(name);
  if (index < 0) return defaultValue;
  const std::string value = getValue(index);
  // Here 0 means that the server's form did not yield a date-time, so a value that really converts
  // to 0 also goes on to the local reading.
  const TDateTime server = IntDateTimeSrvToClient(value, 0);
  if (server != 0) return server;
  TDateTime local = 0;
  return tryLocalStrToDateTime(value, local) ? local : defaultValue;
}

std::string TQERNDoubleStringList::getValue(int index) const { return QERNValueToAnsi(encoding_, getSecond(index)); }

std::u16string TQERNDoubleStringList::getValueW(int index) const {
  return QERNValueToWide(encoding_, getSecond(index));
}

// Entries are compared after conversion to UTF-16, so the search does not depend on whether a
// value was stored in the wide form or in the code page.
int TQERNDoubleStringList::indexOfValue(std::u16string_view value) const {
  for (int i = 0; i < Count(); ++i) {
    if (getValueW(i) == value) return i;
  }
  return -1;
}

std::string TQERNDoubleStringList::getNameByValue(std::u16string_view value, std::string_view defaultValue) const {
  const int index = indexOfValue(value);
  return index >= 0 ? Get(index) : std::string(defaultValue);
}

namespace {

// The pieces of the text between separators, trimmed, empty ones dropped: the first to `first` when there
// is a first name, every other to `entry`.
template <class Char, class First, class Entry>
void forEachPiece(std::basic_string_view<Char> text, Char separator, bool hasFirst, First first, Entry entry) {
  for (const std::basic_string_view<Char> raw : pieces<Char>(text, separator)) {
    const std::basic_string_view<Char> piece = trimmedBlanks(raw);
    if (piece.empty()) continue;
    if (hasFirst) {
      hasFirst = false;
      first(piece);
    } else {
      entry(piece);
    }
  }
}

}  // namespace

// The pieces are trimmed in any case; trim only decides about blanks around the name separator.
// With it off, "a = 1" gives the name "a " and the value " 1". The first piece passes through
// setParam's conversion, the others are stored as read.
void TQERNDoubleStringList::loadFromString(std::string_view text, char separator, bool trim, char nameSeparator,
                                           std::string_view firstName) {
  Clear();
  forEachPiece<char>(
      text, separator, !firstName.empty(), [&](std::string_view piece) { setParam(firstName, piece); },
      [&](std::string_view piece) { addSplit(piece, nameSeparator, trim); });
}

void TQERNDoubleStringList::loadFromStringW(std::u16string_view text, char16_t separator, bool trim,
                                            char16_t nameSeparator, std::string_view firstName) {
  Clear();
  forEachPiece<char16_t>(
      text, separator, !firstName.empty(), [&](std::u16string_view piece) { setParamW(firstName, piece); },
      [&](std::u16string_view piece) {
        const size_t at = piece.find(nameSeparator);
        if (at == piece.npos) {
          // Names are kept in the system code page even where values may take the wide form. Here
          // add is called directly with the NUL string, so that the entry gets no second value.
          add(platform::fromWide(trim ? trimmedBlanks(piece) : piece), kQERNNulString);
          return;
        }
        const std::u16string_view name = piece.substr(0, at);
        const std::u16string_view value = piece.substr(at + 1);
        setParamW(platform::fromWide(trim ? trimmedBlanks(name) : name), trim ? trimmedBlanks(value) : value);
      });
}

template <class Char>
std::basic_string<Char> TQERNDoubleStringList::joinEntries(Char separator, std::string_view firstName,
                                                           std::basic_string<Char> (*convert)(std::string_view)) const {
  std::basic_string<Char> text;
  if (!firstName.empty()) {
    const int index = IndexOf(firstName);
    if (index >= 0) text = convert(getSecond(index));
  }
  // With a first name the text already has its opening part, even an empty one, so every entry
  // that follows gets a separator. With ';', the entries a=1 and cmd=x give "x;a=1" for the first
  // name "cmd", and "a=1;cmd=x" without one.
  bool leading = firstName.empty();
  for (int i = 0; i < Count(); ++i) {
    const std::string& name = StringAt(i);
    if (!firstName.empty() && CompareStrings(name, firstName) == 0) continue;
    if (!leading) text += separator;
    leading = false;
    text += convert(name);
    text += Char('=');
    text += convert(getSecond(i));
  }
  return text;
}

// An entry without second value is written with its NUL character after the '=', so the result may
// contain zero bytes and has to be handled by length.
std::string TQERNDoubleStringList::saveToString(char separator, std::string_view firstName) const {
  return joinEntries<char>(separator, firstName, [](std::string_view s) { return std::string(s); });
}

std::u16string TQERNDoubleStringList::saveToStringW(char16_t separator, std::string_view firstName) const {
  return joinEntries<char16_t>(separator, firstName, [](std::string_view s) { return QERNWideToWide(s); });
}

namespace {

// The pairs of a dynamic-values text: the pieces between characters 30, trimmed. Empty values keep their
// place (the text after the last character 30 is no piece), so that one empty value does not shift every
// later name onto a value.
template <class Char>
std::vector<std::pair<std::basic_string_view<Char>, std::basic_string_view<Char>>> dynamicPairs(
    std::basic_string_view<Char> text) {
  std::vector<std::basic_string_view<Char>> parts = pieces<Char>(text, Char(kQERNDynamicSeparator));
  // The last character 30 ends a value and opens no new piece. Writing it as '|', "a|1|b||c|3|"
  // leaves the pieces a, 1, b, empty, c, 3 and so the pairs a=1, b empty, c=3. An empty last value
  // needs its own ending character: in "a|1|b|" the b stays unpaired and is dropped.
  if (trimmedBlanks(parts.back()).empty()) parts.pop_back();
  std::vector<std::pair<std::basic_string_view<Char>, std::basic_string_view<Char>>> pairs;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    const std::basic_string_view<Char> name = trimmedBlanks(parts[i]);
    if (!name.empty()) pairs.emplace_back(name, trimmedBlanks(parts[i + 1]));
  }
  return pairs;
}

}  // namespace

void TQERNDoubleStringList::setFromDynamicValuesStringA(std::string_view text) {
  Clear();
  for (const auto& [name, value] : dynamicPairs<char>(text)) setParam(name, value);
}

void TQERNDoubleStringList::setFromDynamicValuesStringW(std::u16string_view text) {
  Clear();
  for (const auto& [name, value] : dynamicPairs<char16_t>(text)) setParamW(platform::fromWide(name), value);
}

// The wide form covers the text as a whole, so it is decoded before the split into pairs. When
// decoding fails, the bytes are split as they are and setParam converts each value.
void TQERNDoubleStringList::setFromDynamicValuesStringU(std::string_view text) {
  std::u16string wide;
  if (encoding_.utf8 && decodeQERNWide(text, wide)) {
    setFromDynamicValuesStringW(wide);
  } else {
    setFromDynamicValuesStringA(text);
  }
}

}  // namespace vd
