// String lists whose entries carry a second value next to the name: the server hello and login answers,
// request parameters, stored connection parameters, plugin settings and dynamic values. TDoubleStringList
// keeps 8-bit second values, TTNTDoubleStringList UTF-16 ones; TQERNDoubleStringList adds typed getters
// and setters and the framework's text forms. Names are looked up without regard to case.
//
// Each entry's object slot holds its second value as a blob owned by the list; an entry without one has the
// NUL string (the framework's null) as its second value. The slot is the list's own: AddObject,
// InsertObject and PutObject with an object raise EInvalidOperation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/common/vdDateUtils.h"
#include "lib/common/vdRtlStringLists.h"
#include "qern/src/QERNValues.h"

namespace vd {

// The list over either kind of string: TDoubleStringList keeps 8-bit names and second values (8-bit blobs),
// TTNTDoubleStringList UTF-16 ones (UTF-16 blobs).
template <class Char>
class TDoubleStringListT : public TStringListT<Char> {
 public:
  using Base = TStringListT<Char>;
  using String = std::basic_string<Char>;
  using StringView = std::basic_string_view<Char>;

  // A sorted list ignores duplicate names.
  explicit TDoubleStringListT(bool sorted = false);
  ~TDoubleStringListT() override;

  void Clear() override;
  void Delete(int index) override;
  int AddObject(StringView s, void* object) override;
  void InsertObject(int index, StringView s, void* object) override;
  void PutObject(int index, void* object) override;
  // Copies the names, and the second values when the source is a double string list of the same kind (each
  // entry gets its own copy).
  void Assign(const TStringsT<Char>& source) override;

  // Adding a name that is present replaces its second value (otherwise a second entry is added, or, in a
  // sorted list, the name is ignored). On after creation.
  bool replaceExisting() const { return replaceExisting_; }
  void setReplaceExisting(bool replace) { replaceExisting_ = replace; }

  // Answers the entry's index. The NUL string as value stores no second value.
  int add(StringView name, StringView value);
  // No separator: a name without value; else the name before and the value after the first separator,
  // both trimmed when trim is set.
  void addSplit(StringView text, Char separator, bool trim);
  // The second value; the NUL string for an entry without one.
  String getSecond(int index) const;
  // The second value of the name; the default when the name is absent.
  String getValue(StringView name, StringView defaultValue) const;
  // The NUL string removes the second value.
  void setSecond(int index, StringView value);
  // Sets the name's second value, adding the entry when the name is absent.
  void setValue(StringView name, StringView value);
  // Deletes every entry with exactly that name, last first; answers whether something was deleted.
  bool remove(StringView name);
  // The first entry whose second value is the value (an entry without one matches the NUL string), or -1.
  int indexOfSecond(StringView value) const;
  bool hasSecond(int index) const { return this->GetObject(index) != nullptr; }

 protected:
  // Adds the entry (a sorted list keeps an existing name as it is); answers its index.
  int insertEntry(StringView name, StringView value);

 private:
  bool replaceExisting_ = true;
};

extern template class TDoubleStringListT<char>;
extern template class TDoubleStringListT<char16_t>;

using TDoubleStringList = TDoubleStringListT<char>;
using TTNTDoubleStringList = TDoubleStringListT<char16_t>;

// Created sorted (duplicate names ignored), with replace existing on. Values are 8-bit strings that may be
// in the framework's wide form (QERNValues.h). The list keeps and gives back non-ASCII text in the text
// encoding of the server its values come from or go to (a list read from a connection takes that
// connection's); the code page unless told.
class TQERNDoubleStringList : public TDoubleStringList {
 public:
  explicit TQERNDoubleStringList(TQERNTextEncoding encoding = kQERNCodePageText)
      : TDoubleStringList(true), encoding_(encoding) {}

  TQERNTextEncoding textEncoding() const { return encoding_; }
  // Values stored before keep the form they were stored in.
  void setTextEncoding(TQERNTextEncoding encoding) { encoding_ = encoding; }
  // The names and values, and the encoding of a source that is a TQERNDoubleStringList, whose values keep
  // their form.
  void Assign(const TStrings& source) override;

  // The 8-bit value as it is.
  void setParamU(std::string_view name, std::string_view value);
  // With UTF-8, a value in the wide form is counted as an incorrect conversion and stored in the system
  // code page.
  void setParam(std::string_view name, std::string_view value);
  // With UTF-8 and a character above 127: the wide form; else the system code page.
  void setParamW(std::string_view name, std::u16string_view value);
  void setParamInt(std::string_view name, std::int64_t value);
  // "T" for true, an empty value for false.
  void setParamBoolean(std::string_view name, bool value);
  // The server's "ddmmyyyyhhnn00".
  void setParamDateTime(std::string_view name, TDateTime value);
  // The text's lines joined with the separator, every forbidden character made a blank, then setParamW.
  void setParamWNewLineEncoded(std::string_view name, std::u16string_view text, std::u16string_view forbidden,
                               char16_t separator);

  std::string getParamU(std::string_view name, std::string_view defaultValue = {}) const;
  std::string getParam(std::string_view name, std::string_view defaultValue = {}) const;
  std::u16string getParamW(std::string_view name, std::u16string_view defaultValue = {}) const;
  // getParamW split at the separator, each line followed by CR LF.
  void getParamWNewLineDecoded(std::string_view name, char16_t separator, std::u16string& text,
                               std::u16string_view defaultValue = {}) const;
  // Absent or empty: the default; "T", "Y" or "1": true; anything else false.
  bool getParamBoolean(std::string_view name, bool defaultValue) const;
  // Absent, empty or not a number: the default.
  std::int64_t getParamInt(std::string_view name, std::int64_t defaultValue) const;
  // The server's date-time form, else a local date-time text, else the default.
  TDateTime getParamDateTime(std::string_view name, TDateTime defaultValue) const;
  bool hasParam(std::string_view name) const { return IndexOf(name) >= 0; }

  // The second value at the index with the conversions of getParam, getParamU and getParamW.
  std::string getValue(int index) const;
  std::string getValueU(int index) const { return getSecond(index); }
  std::u16string getValueW(int index) const;
  using TDoubleStringList::getValue;

  // The first entry whose getValueW is the value, or -1; its name, or the default.
  int indexOfValue(std::u16string_view value) const;
  std::string getNameByValue(std::u16string_view value, std::string_view defaultValue) const;

  // Clears, splits the text at the separator (pieces trimmed, empty ones dropped); with a first name the
  // first piece is its value; every other piece is split at the first name separator (no separator: a name
  // without value), both parts trimmed when trim is set.
  void loadFromString(std::string_view text, char separator, bool trim, char nameSeparator,
                      std::string_view firstName = {});
  void loadFromStringW(std::u16string_view text, char16_t separator, bool trim, char16_t nameSeparator,
                       std::string_view firstName = {});
  // With a first name the text begins with that name's value; then name + "=" + second value for every
  // other entry, separated by the separator.
  std::string saveToString(char separator, std::string_view firstName = {}) const;
  std::u16string saveToStringW(char16_t separator, std::string_view firstName = {}) const;

  // Clears and reads the dynamic-values text: the pieces between characters 30, trimmed, taken in pairs of
  // name and value (a trailing unpaired piece is ignored, as is a pair without name).
  void setFromDynamicValuesStringA(std::string_view text);
  void setFromDynamicValuesStringW(std::u16string_view text);
  // The W form for a text in the wide form with UTF-8, else the A form.
  void setFromDynamicValuesStringU(std::string_view text);

 private:
  // The first name's value, then name "=" value for every other entry, each value (and name) converted.
  template <class Char>
  std::basic_string<Char> joinEntries(Char separator, std::string_view firstName,
                                      std::basic_string<Char> (*convert)(std::string_view)) const;

  TQERNTextEncoding encoding_;
};

}  // namespace vd
