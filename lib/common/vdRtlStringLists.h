// The run time's string lists: TStrings (the abstract list of strings with objects and its text forms:
// Text, CommaText, DelimitedText, Names and Values) and TStringList (the array-backed list with sorting,
// duplicates and change events), in the 8-bit form and the UTF-16 form of the TntUnicodeControls platform
// (TTntStrings, TTntStringList). Every string list of the code base is one of these or derives from one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/common/vdRtlLists.h"
#include "lib/common/vdStreams.h"
#include "lib/common/vdSystem.h"

namespace vd {

// A list of strings, each with an object slot (a pointer or a small integer, see objectFromInt; the list
// never frees what the slot refers to). Index errors raise EStringListError "List index out of bounds (%d)".
// Text joins the items with CR LF after each; setting it splits at CR LF, CR or LF.
template <class Char>
class TStringsT : public TObject {
 public:
  using String = std::basic_string<Char>;
  using StringView = std::basic_string_view<Char>;

  TStringsT() = default;
  TStringsT(const TStringsT&) = delete;
  TStringsT& operator=(const TStringsT&) = delete;

  virtual int Count() const = 0;
  virtual String Get(int index) const = 0;
  // Replaces the string at the index, keeping its object.
  virtual void Put(int index, StringView s);
  // nil in the base, which keeps no objects.
  virtual void* GetObject(int index) const;
  virtual void PutObject(int index, void* object);

  // Appends (or, in a sorted list, inserts in order); answers the index.
  virtual int Add(StringView s);
  virtual int AddObject(StringView s, void* object);
  virtual void Insert(int index, StringView s) = 0;
  virtual void InsertObject(int index, StringView s, void* object);
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;
  virtual void Exchange(int index1, int index2);
  // Takes the item at curIndex out and inserts it at newIndex, with its object.
  virtual void Move(int curIndex, int newIndex);

  // The first index whose string compares equal (CompareStrings), or -1.
  virtual int IndexOf(StringView s) const;
  // The first index of an item "name=value" whose name compares equal, or -1.
  int IndexOfName(StringView name) const;
  int IndexOfObject(const void* object) const;

  // Adds every item of the other list, with its object.
  void AddStrings(const TStringsT& strings);
  // Replaces the items by the other list's and takes over its delimiter, quote character, name/value
  // separator and strict-delimiter setting.
  virtual void Assign(const TStringsT& source);
  // Same count and the same strings, compared exactly, in the same order.
  bool Equals(const TStringsT& other) const;

  // Change notifications wait until the outermost EndUpdate.
  void BeginUpdate();
  void EndUpdate();

  String Text() const { return GetTextStr(); }
  void SetText(StringView text) { SetTextStr(text); }
  // The items joined with the delimiter; an item that holds the quote character, the delimiter or (unless
  // the delimiter is strict) a character up to the space is quoted with doubled inner quotes. A list of
  // one empty string gives two quote characters.
  String DelimitedText() const;
  // Clears and splits; unless strict, characters up to the space separate items as well and surround them.
  void SetDelimitedText(StringView text);
  // DelimitedText with "," and "\"" and without strict delimiting, whatever the list's settings.
  String CommaText() const;
  void SetCommaText(StringView text);

  // The part before the first name/value separator; empty when the item has none.
  String Names(int index) const;
  // The part after the separator of the item named so; empty when there is none.
  String Values(StringView name) const;
  // Replaces the named item's value or adds "name=value"; an empty value deletes the item.
  void SetValue(StringView name, StringView value);
  // The part after the first separator; empty when the item has none.
  String ValueFromIndex(int index) const;
  // Replaces the item's value keeping its name; an empty value deletes the item; a negative index adds
  // an item with an empty name.
  void SetValueFromIndex(int index, StringView value);

  Char Delimiter() const { return delimiter_; }
  void SetDelimiter(Char c) { delimiter_ = c; }
  Char QuoteChar() const { return quoteChar_; }
  void SetQuoteChar(Char c) { quoteChar_ = c; }
  Char NameValueSeparator() const { return nameValueSeparator_; }
  void SetNameValueSeparator(Char c) { nameValueSeparator_ = c; }
  bool StrictDelimiter() const { return strictDelimiter_; }
  void SetStrictDelimiter(bool strict) { strictDelimiter_ = strict; }

  virtual int Capacity() const { return Count(); }
  virtual void SetCapacity(int) {}

  // From the stream's position to its end, replacing the items. The 8-bit list reads the bytes as they
  // are; the UTF-16 list honours a UTF-16 (either byte order) or UTF-8 byte-order mark and otherwise reads
  // the system code page.
  void LoadFromStream(TStream& stream);
  // Writes Text: the 8-bit list as it is, the UTF-16 list as UTF-16 little-endian after its byte-order
  // mark.
  void SaveToStream(TStream& stream) const;
  void LoadFromFile(const std::filesystem::path& fileName);
  void SaveToFile(const std::filesystem::path& fileName) const;

 protected:
  int UpdateCount() const { return updateCount_; }
  // Called with true by the outermost BeginUpdate and with false by the outermost EndUpdate.
  virtual void SetUpdateState(bool updating);
  // Negative, 0 or positive; the base compares by the locale, ignoring case.
  virtual int CompareStrings(StringView a, StringView b) const;
  [[noreturn]] virtual void Error(const char* format, int64_t value) const;
  virtual String GetTextStr() const;
  virtual void SetTextStr(StringView text);

  // Holds BeginUpdate for a scope.
  class UpdateScope {
   public:
    explicit UpdateScope(TStringsT& list) : list_(list) { list_.BeginUpdate(); }
    ~UpdateScope() { list_.EndUpdate(); }
    UpdateScope(const UpdateScope&) = delete;
    UpdateScope& operator=(const UpdateScope&) = delete;

   private:
    TStringsT& list_;
  };

 private:
  String delimitedText(Char delimiter, Char quote, bool strict) const;
  void setDelimitedText(StringView text, Char delimiter, Char quote, bool strict);
  // Deletes the item for an empty value, else puts "name=value" at the index or adds it for a negative one.
  void putNameValue(int index, StringView name, StringView value);

  int updateCount_ = 0;
  Char delimiter_ = Char(',');
  Char quoteChar_ = Char('"');
  Char nameValueSeparator_ = Char('=');
  bool strictDelimiter_ = false;
};

// The array-backed string list. Unsorted it keeps the order of insertion; Sorted keeps it in the order of
// CompareStrings (the locale's, case-insensitive unless CaseSensitive; by code units with UseLocale off),
// finds by halves and applies Duplicates to equal strings. Changes call OnChanging before and OnChange after.
template <class Char>
class TStringListT : public TStringsT<Char> {
 public:
  using Base = TStringsT<Char>;
  using typename Base::String;
  using typename Base::StringView;
  // Compares the items at two indexes: negative, 0 or positive.
  using TStringListSortCompare = std::function<int(TStringListT& list, int index1, int index2)>;
  using TNotifyEvent = std::function<void(TStringListT& sender)>;

  TStringListT() = default;

  int Count() const override { return static_cast<int>(items_.size()); }
  String Get(int index) const override;
  // Raises "Operation not allowed on sorted list" when sorted.
  void Put(int index, StringView s) override;
  void* GetObject(int index) const override;
  void PutObject(int index, void* object) override;

  int Add(StringView s) override;
  // Sorted: an equal string already held is kept (dupIgnore: its index is answered, the new object is
  // dropped), accepted beside it (dupAccept) or refused with "String list does not allow duplicates".
  int AddObject(StringView s, void* object) override;
  // Both raise "Operation not allowed on sorted list" when sorted.
  void Insert(int index, StringView s) override;
  void InsertObject(int index, StringView s, void* object) override;
  void Delete(int index) override;
  void Clear() override;
  void Exchange(int index1, int index2) override;
  // Checks both indexes and the sorted flag before anything moves.
  void Move(int curIndex, int newIndex) override;

  int IndexOf(StringView s) const override;
  // Binary search, meaningful on a sorted list: true when found, with index at the match (the first of
  // equal strings with dupAccept); otherwise false, with index at the place that keeps the order.
  virtual bool Find(StringView s, int& index) const;
  // Sorts by CompareStrings unless the list is already marked sorted.
  virtual void Sort();
  virtual void CustomSort(const TStringListSortCompare& compare);

  bool Sorted() const { return sorted_; }
  // Turning it on sorts the list first.
  void SetSorted(bool sorted);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates duplicates) { duplicates_ = duplicates; }
  bool CaseSensitive() const { return caseSensitive_; }
  // A sorted list is sorted again by the new comparison.
  void SetCaseSensitive(bool caseSensitive);
  bool UseLocale() const { return useLocale_; }
  void SetUseLocale(bool useLocale);

  int Capacity() const override { return capacity_; }
  // Raises "List capacity out of bounds (%d)" below the count or above MaxListSize.
  void SetCapacity(int newCapacity) override;

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  virtual void Changed();
  virtual void Changing();
  void SetUpdateState(bool updating) override;
  int CompareStrings(StringView a, StringView b) const override;
  virtual void InsertItem(int index, StringView s, void* object);
  // The string at a checked index, without a copy.
  const String& StringAt(int index) const;

 private:
  struct Item {
    String string;
    void* object = nullptr;
  };

  void checkIndex(int index) const;
  void grow();
  // Reorders the items so that position i holds the item that was at order[i].
  void applyOrder(const std::vector<int>& order);
  void sortBy(const std::function<bool(int, int)>& less);
  // After a change of the comparison, a sorted list takes its new order.
  void sortAgain();

  std::vector<Item> items_;
  int capacity_ = 0;
  bool sorted_ = false;
  TDuplicates duplicates_ = dupIgnore;
  bool caseSensitive_ = false;
  bool useLocale_ = true;
};

extern template class TStringsT<char>;
extern template class TStringsT<char16_t>;
extern template class TStringListT<char>;
extern template class TStringListT<char16_t>;

using TStrings = TStringsT<char>;
using TStringList = TStringListT<char>;
using TTntStrings = TStringsT<char16_t>;
using TTntStringList = TStringListT<char16_t>;

}  // namespace vd
