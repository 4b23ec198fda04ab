/*
 * Stores typed values under paths separated by backslashes and turns each access into calls of a
 * few medium primitives such as ReadStringValue. A public read or write joins its path to the
 * current path, lets a sub-storage take it over, and then runs the Store level of the storage it
 * ended at. That storage's options choose between text and native form and say what a missing or
 * unreadable value gives. Lists, collections and objects are built from these public calls, so
 * redirection and the read-only check reach their items as well. Objects are walked through their
 * published properties, by one walk for both directions.
 */
#include "lib/common/vdStorage.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "lib/common/DateTimeConvert.h"
#include "lib/common/vdExceptionHooks.h"
#include "lib/common/vdFloatText.h"
#include "lib/common/vdStrUtils.h"
#include "platform/CodePage.h"

namespace vd {
namespace {

using platform::fromWide;
using platform::toWide;

// A text that names no enumeration element: what an enumeration read sees for a value that is not a name.
constexpr std::u16string_view kUnknownEnumText = u" #!@not known@!# ";

// Joins the paths into one without leading, trailing or doubled backslashes. The last path that
// begins with a backslash discards those before it: "a\b", "\c" and "d" give "c\d". An element
// made of dots alone goes up by one less than its length, so "a\b\..\c" gives "a\c" and
// "a\b\...\c" gives "c".
std::u16string optimize(const std::u16string_view* paths, size_t count) {
  if (count == 0) return {};
  size_t start = 0;
  // Path 0 needs no test, because it is the start when no later path begins at the root. The loop
  // must stop at 1: an unsigned index is always >= 0, so that condition would never end it.
  for (size_t i = count - 1; i >= 1; --i) {
    if (!paths[i].empty() && paths[i].front() == u'\\') {
      start = i;
      break;
    }
  }
  std::vector<std::u16string_view> parts;
  for (size_t i = start; i < count; ++i) {
    const std::u16string_view path = paths[i];
    size_t begin = 0;
    while (begin <= path.size()) {
      size_t end = path.find(u'\\', begin);
      if (end == std::u16string_view::npos) end = path.size();
      const std::u16string_view part = path.substr(begin, end - begin);
      begin = end + 1;
      if (part.empty()) continue;
      if (part.find_first_not_of(u'.') == std::u16string_view::npos) {
        // A single "." removes nothing (1 - 1 = 0). Going up further than there are elements stops
        // at the root instead of failing, which keeps resize from getting a wrapped, huge size.
        parts.resize(parts.size() - std::min(parts.size(), part.size() - 1));
      } else {
        parts.push_back(part);
      }
    }
  }
  std::u16string result;
  for (const auto& part : parts) {
    if (!result.empty()) result += u'\\';
    result += part;
  }
  // A result of nothing but blanks counts as no path at all.
  if (result.find_first_not_of(u" \t\r\n") == std::u16string::npos) result.clear();
  return result;
}

// A path below the resolved path, as the medium primitives take it.
std::u16string below(std::u16string_view resolved, std::u16string_view name) {
  // The leading backslash keeps the current path from being added a second time, since ResolvePath
  // has already worked it in.
  return u"\\" + OptimizePaths({resolved, name});
}

// The path and a name joined; a path from the root stays one.
std::u16string joinKeepingRoot(std::u16string_view path, std::u16string_view name) {
  std::u16string joined = OptimizePaths({path, name});
  // OptimizePaths strips the leading backslash. Without putting it back, "\Forms" and "Count"
  // would give "Forms\Count", which the next ResolvePath would take as relative to the current
  // path.
  if (!path.empty() && path.front() == u'\\') joined.insert(0, 1, u'\\');
  return joined;
}

// The index follows the name without a separator and counts from 0: "List", "Item" and 2 give
// "List\Item2". Reading and writing lists both build their paths here, so the form is part of the
// stored format.
std::u16string itemPath(std::u16string_view path, std::u16string_view itemName, int index) {
  std::u16string name(itemName);
  name += toWide(std::to_string(index));
  return joinKeepingRoot(path, name);
}

std::u16string trimmedWide(std::u16string_view text) {
  const auto first = text.find_first_not_of(u" \t\r\n");
  if (first == std::u16string_view::npos) return {};
  const auto last = text.find_last_not_of(u" \t\r\n");
  return std::u16string(text.substr(first, last - first + 1));
}

// Changes only a to z, so the result does not depend on the locale; any other letter has to match
// in its exact case.
std::u16string upperAscii(std::u16string_view text) {
  std::u16string result(text);
  for (char16_t& c : result) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return result;
}

// The words of a comma text: items separated by commas or blanks, double quotes grouping.
bool isWordOf(std::u16string_view words, std::u16string_view value) {
  TTntStringList list;
  list.SetCommaText(words);
  // Both sides are folded, so "TRUE" matches a listed "True".
  const std::u16string wanted = upperAscii(value);
  for (int i = 0; i < list.Count(); ++i) {
    if (upperAscii(list.Get(i)) == wanted) return true;
  }
  return false;
}

// Without a comma find gives npos, and substr then takes the whole text, so a list of one word
// works too. An empty result means that there is no word to write, which is what
// SetBooleanAsString tests for.
std::u16string firstWord(std::u16string_view words) { return trimmedWide(words.substr(0, words.find(u','))); }

std::string toUtf8(std::u16string_view text) { return fromWide(text, platform::CP_UTF8); }

// "yyyy-mm-dd hh:nn:ss", and ".zzz" when the time has milliseconds, so that they are not lost.
std::u16string dateTimeToText(TDateTime value) {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int msec = 0;
  DecodeDateTime(value, year, month, day, hour, minute, second, msec);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
  std::string text = buffer;
  // Three digits with leading zeros, so 5 milliseconds become ".005" and the text is 19 + 4 = 23
  // characters long. textToDateTime recognizes the longer form by exactly that length.
  if (msec != 0) {
    std::snprintf(buffer, sizeof buffer, ".%03d", msec);
    text += buffer;
  }
  return toWide(text);
}

// Reads both forms that dateTimeToText writes. In the 23-character form the first 19 characters
// and the three digits after the point are parsed apart and put together again; a text of any
// other shape goes to InternationalStrToDateTime whole.
TDateTime textToDateTime(std::u16string_view text, TDateTime defaultValue) {
  const std::string s = toUtf8(text);
  if (s.size() == 23 && s[19] == '.') {
    int msec = 0;
    auto [ptr, ec] = std::from_chars(s.data() + 20, s.data() + 23, msec);
    // NaN as the default marks a failed parse. The caller's defaultValue could not do that,
    // because the text may validly name the very same time.
    const TDateTime base = InternationalStrToDateTime(s.substr(0, 19), std::numeric_limits<double>::quiet_NaN());
    if (ec != std::errc() || ptr != s.data() + 23 || std::isnan(base)) return defaultValue;
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int ignored = 0;
    // Taken apart so that the time can be encoded anew with the milliseconds of the text; those
    // found in base are ignored.
    DecodeDateTime(base, year, month, day, hour, minute, second, ignored);
    TDateTime result = 0;
    return TryEncodeDateTime(year, month, day, hour, minute, second, msec, result) ? result : defaultValue;
  }
  return InternationalStrToDateTime(s, defaultValue);
}

// The float text of the store with the locale's separator; a text written with the other separator reads too.
std::string floatTextForReading(std::u16string_view text, char separator) {
  std::string s = toUtf8(text);
  // With "," as the separator a stored "1.5" becomes "1,5", and with "." a stored "1,5" becomes
  // "1.5". Each occurrence is swapped, so the text must not carry thousands separators.
  std::replace(s.begin(), s.end(), separator == '.' ? ',' : '.', separator);
  return s;
}

// Does not own the storage. Being atomic, the pointer can be set and read on different threads
// without a data race, but that says nothing about how long the storage behind it lives.
std::atomic<TvdCustomAppStorage*> defaultAppStorage{nullptr};

}  // namespace

std::u16string OptimizePaths(std::initializer_list<std::u16string_view> paths) {
  return optimize(paths.begin(), paths.size());
}

std::u16string OptimizePaths(const std::vector<std::u16string>& paths) {
  // The views point into the strings of paths, which outlive this call; nothing that is returned
  // refers to them.
  std::vector<std::u16string_view> views(paths.begin(), paths.end());
  return optimize(views.data(), views.size());
}

// ---- Options ---------------------------------------------------------------------------------------------

void TvdCustomAppStorageOptions::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TvdCustomAppStorageOptions*>(source);
  if (other == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  trueValues_ = other->trueValues_;
  falseValues_ = other->falseValues_;
  // Needs the new words in place: the setter checks them and would otherwise judge the flag by the
  // old ones.
  SetBooleanAsString(other->booleanAsString_);
  enumerationAsString_ = other->enumerationAsString_;
  typedIntegerAsString_ = other->typedIntegerAsString_;
  setAsString_ = other->setAsString_;
  dateTimeAsString_ = other->dateTimeAsString_;
  floatAsString_ = other->floatAsString_;
  defaultIfReadConvertError_ = other->defaultIfReadConvertError_;
  defaultIfValueNotExists_ = other->defaultIfValueNotExists_;
}

void TvdCustomAppStorageOptions::AssignTo(TPersistent* destination) const {
  if (auto* other = dynamic_cast<TvdCustomAppStorageOptions*>(destination)) {
    other->Assign(this);
    return;
  }
  TPersistent::AssignTo(destination);
}

// The flag can be on only while both word lists have a first word to write; otherwise it stays off
// whatever was asked for. The setters of the word lists call this again with the present flag, so
// emptying a list switches the flag off, and filling the list later does not switch it on again.
void TvdCustomAppStorageOptions::SetBooleanAsString(bool value) {
  booleanAsString_ = value && !DefaultTrueString().empty() && !DefaultFalseString().empty();
}

void TvdCustomAppStorageOptions::SetBooleanStringTrueValues(const std::u16string& value) {
  trueValues_ = value;
  SetBooleanAsString(booleanAsString_);
}

void TvdCustomAppStorageOptions::SetBooleanStringFalseValues(const std::u16string& value) {
  falseValues_ = value;
  SetBooleanAsString(booleanAsString_);
}

std::u16string TvdCustomAppStorageOptions::DefaultTrueString() const { return firstWord(trueValues_); }

std::u16string TvdCustomAppStorageOptions::DefaultFalseString() const { return firstWord(falseValues_); }

bool TvdCustomAppStorageOptions::IsValueTrueString(std::u16string_view value) const {
  return isWordOf(trueValues_, value);
}

bool TvdCustomAppStorageOptions::IsValueFalseString(std::u16string_view value) const {
  return isWordOf(falseValues_, value);
}

const TPropList& TvdAppStorageOptions::PublishedProps() const {
  using C = TvdCustomAppStorageOptions;
  // Built at the first call and shared by all objects of the class. The strings are the names
  // under which visitObject finds the options in a store, unless OnTranslatePropertyName changes
  // them, so renaming one cuts it off from values already stored.
  static const TPropList props = {
      publishedProperty<C>("BooleanAsString", TypeInfoBoolean(), &C::BooleanAsString, &C::SetBooleanAsString),
      publishedProperty<C>("BooleanStringTrueValues", TypeInfoWideString(), &C::BooleanStringTrueValues,
                           &C::SetBooleanStringTrueValues),
      publishedProperty<C>("BooleanStringFalseValues", TypeInfoWideString(), &C::BooleanStringFalseValues,
                           &C::SetBooleanStringFalseValues),
      publishedProperty<C>("EnumerationAsString", TypeInfoBoolean(), &C::EnumerationAsString,
                           &C::SetEnumerationAsString),
      publishedProperty<C>("TypedIntegerAsString", TypeInfoBoolean(), &C::TypedIntegerAsString,
                           &C::SetTypedIntegerAsString),
      publishedProperty<C>("SetAsString", TypeInfoBoolean(), &C::SetAsString, &C::SetSetAsString),
      publishedProperty<C>("DateTimeAsString", TypeInfoBoolean(), &C::DateTimeAsString, &C::SetDateTimeAsString),
      publishedProperty<C>("FloatAsString", TypeInfoBoolean(), &C::FloatAsString, &C::SetFloatAsString),
      publishedProperty<C>("DefaultIfReadConvertError", TypeInfoBoolean(), &C::DefaultIfReadConvertError,
                           &C::SetDefaultIfReadConvertError),
      publishedProperty<C>("DefaultIfValueNotExists", TypeInfoBoolean(), &C::DefaultIfValueNotExists,
                           &C::SetDefaultIfValueNotExists),
  };
  return props;
}

// ---- Sub-storages ----------------------------------------------------------------------------------------

TvdAppSubStorage::TvdAppSubStorage(TCollection* collection) : TCollectionItem(collection) {}

// Going through the setter also ends the owner's free notification when no other entry uses the
// storage.
TvdAppSubStorage::~TvdAppSubStorage() { SetAppStorage(nullptr); }

// Gives nullptr for an item outside a TvdAppSubStorages collection. SetAppStorage then has no
// owner to check for a ring or to register for notifications and just takes the value.
TvdCustomAppStorage* TvdAppSubStorage::OwnerStore() const {
  const auto* collection = dynamic_cast<const TvdAppSubStorages*>(Collection());
  return collection != nullptr ? collection->AppStorage() : nullptr;
}

void TvdAppSubStorage::SetRootPath(const std::u16string& value) {
  const std::u16string path = OptimizePaths({value});
  // Compared after the clean-up, so "\Forms\" equals a present "Forms" and is not checked again.
  if (path == rootPath_) return;
  const auto* collection = dynamic_cast<const TvdAppSubStorages*>(Collection());
  // The entry's own index is left out of the search. Otherwise moving an entry from "A" to "A\B"
  // would be refused because of the entry itself, whose old root lies above the new one.
  if (collection != nullptr && !collection->RootPathIsFree(path, Index())) {
    throw EvdStorageAppStorageError(formatRegMessage(SNotAUniqueRootPath, {path}));
  }
  rootPath_ = path;
}

void TvdAppSubStorage::SetAppStorage(TvdCustomAppStorage* value) {
  if (value == appStorage_) return;
  TvdCustomAppStorage* owner = OwnerStore();
  // Refuses a storage that is the owner or that reaches the owner through its own sub-storages.
  // Such a ring would send the recursion in ContainsStorage round without end.
  if (value != nullptr && owner != nullptr && (value == owner || value->ContainsStorage(owner))) {
    throw EvdStorageAppStorageError(SCircularReferenceOfStorages);
  }
  TvdCustomAppStorage* old = appStorage_;
  // Must be set before the search below, which would otherwise find this very entry still using
  // the old storage and keep the notification alive.
  appStorage_ = value;
  if (owner == nullptr) return;
  // The owner keeps listening while another of its sub-storages still uses the old storage, so that no
  // entry is left pointing at a destroyed storage.
  if (old != nullptr && !old->isDestroying()) {
    bool stillUsed = false;
    const TvdAppSubStorages& all = owner->SubStorages();
    for (int i = 0; i < all.Count(); ++i) stillUsed = stillUsed || all.Items(i)->appStorage_ == old;
    if (!stillUsed) old->RemoveFreeNotification(owner);
  }
  // The owner is the one to be told when the storage is destroyed, because the entry is a
  // collection item and no component. The owner's Notification then removes the entry.
  if (value != nullptr) value->FreeNotification(owner);
}

std::string TvdAppSubStorage::GetDisplayName() const {
  // The text "\Forms=Store" needs both a root path and a named storage; when either is missing the
  // base class's text stands.
  if (rootPath_.empty() || appStorage_ == nullptr || appStorage_->Name().empty()) {
    return TCollectionItem::GetDisplayName();
  }
  return "\\" + toUtf8(rootPath_) + "=" + appStorage_->Name();
}

const TPropList& TvdAppSubStorage::PublishedProps() const {
  using C = TvdAppSubStorage;
  static const TPropList props = {
      publishedProperty<C>("RootPath", TypeInfoWideString(), &C::RootPath, &C::SetRootPath),
      publishedProperty<C>("AppStorage", TypeInfoObject(), &C::AppStorage, &C::SetAppStorage),
  };
  return props;
}

TvdAppSubStorages::TvdAppSubStorages(TvdCustomAppStorage* owner)
    : TOwnedCollection(owner, TCollection::itemClass<TvdAppSubStorage>()), storage_(owner) {}

void TvdAppSubStorages::Delete(const TvdCustomAppStorage* storage) {
  // Runs from the end, so that a removal does not shift entries still to be looked at. The call
  // names TCollection because this class's own Delete, which takes a storage, hides the one that
  // takes an index.
  for (int i = Count() - 1; i >= 0; --i) {
    if (Items(i)->AppStorage() == storage) TCollection::Delete(i);
  }
}

// Finds the entry with the longest root path above the given path, or nullptr. A root must end
// where an element ends, and letter case does not count: "Forms" serves "forms\Main", but neither
// "FormsOld\Main" nor "Forms" itself. With the roots "A" and "A\B" the path "A\B\C" goes to "A\B".
// The entry at ignoreIndex is passed over; a negative index passes over none.
TvdAppSubStorage* TvdAppSubStorages::SubStorageForPath(std::u16string_view path, int ignoreIndex) const {
  const std::u16string wanted = OptimizePaths({path});
  TvdAppSubStorage* best = nullptr;
  for (int i = 0; i < Count(); ++i) {
    if (i == ignoreIndex) continue;
    TvdAppSubStorage* item = Items(i);
    const std::u16string& root = item->RootPath();
    // The length test has to come before the look at wanted[root.size()], which it keeps inside
    // the text. An entry with an empty root path never serves a path.
    if (root.empty() || root.size() >= wanted.size() || wanted[root.size()] != u'\\') continue;
    if (!WideSameText(std::u16string_view(wanted).substr(0, root.size()), root)) continue;
    if (best == nullptr || root.size() > best->RootPath().size()) best = item;
  }
  return best;
}

bool TvdAppSubStorages::RootPathIsFree(std::u16string_view rootPath, int ignoreIndex) const {
  // The "*" stands for any value below the root, because a root does not match its own path. "A\B"
  // is therefore taken when another entry has "A\B" or "A", while an entry at "A\B\C" is no
  // hindrance. So nested roots have to be set from the inside out: "A\B" first, then "A".
  return SubStorageForPath(OptimizePaths({rootPath}) + u"\\*", ignoreIndex) == nullptr;
}

// ---- The storage -------------------------------------------------------------------------------------------

TvdCustomAppStorage::TvdCustomAppStorage(TComponent* owner) : TComponent(owner), subStorages_(this) {}

TvdCustomAppStorage::~TvdCustomAppStorage() {
  // The exchange needs a variable of its own, because it writes the pointer it found there when
  // the two differ. The process-wide pointer is cleared only if it names this storage; another
  // default stays.
  TvdCustomAppStorage* self = this;
  defaultAppStorage.compare_exchange_strong(self, nullptr);
  try {
    // In a destructor, virtual calls no longer reach derived classes. A derived storage that
    // overrides Flush and has something left to write must therefore flush in its own destructor.
    Flush();
  } catch (...) {
    // An exception must not leave a destructor, so a failed flush is reported here and the
    // destruction goes on.
    reportExceptionTakeCurrent();
  }
  // While every storage involved is still whole.
  subStorages_.Clear();
}

void TvdCustomAppStorage::SetRoot(const std::u16string& value) { root_ = OptimizePaths({value}); }

void TvdCustomAppStorage::SetPath(std::u16string_view path) { currentPath_ = OptimizePaths({path}); }

// Puts the root in front only after the rest has been optimized, so neither a leading backslash
// nor dots in the path can leave the root. With the root "App" and the current path "Forms",
// "Main" gives "App\Forms\Main", "\Main" gives "App\Main", and "..\..\Main" gives "App\Main" as
// well.
std::u16string TvdCustomAppStorage::GetAbsolutePath(std::u16string_view path) const {
  std::u16string result = root_ + u"\\" + OptimizePaths({currentPath_, path});
  const auto first = result.find_first_not_of(u'\\');
  return first == std::u16string::npos ? std::u16string() : result.substr(first);
}

void TvdCustomAppStorage::SplitPath(std::u16string_view path, std::u16string& folder,
                                    std::u16string& valueName) const {
  const std::u16string absolute = GetAbsolutePath(path);
  const auto slash = absolute.rfind(u'\\');
  // Without a backslash the value lies directly in the top folder, which is given as an empty
  // folder name.
  if (slash == std::u16string::npos) {
    folder.clear();
    valueName = absolute;
  } else {
    folder = absolute.substr(0, slash);
    valueName = absolute.substr(slash + 1);
  }
}

// Finds the storage responsible for a path and the path inside it. The result starts with a
// backslash, so that the target does not put its own current path in front. With an entry at
// "Forms", the current path "Forms" and the path "Main\Left", the target is the entry's storage
// and its path "\Main\Left". An entry without a storage is passed over and this storage stays the
// target. The redirection is a single step, since callers go on at the target's Store level.
void TvdCustomAppStorage::ResolvePath(std::u16string_view path, TvdCustomAppStorage*& target,
                                      std::u16string& targetPath) {
  targetPath = u"\\" + OptimizePaths({currentPath_, path});
  target = this;
  if (const TvdAppSubStorage* sub = subStorages_.SubStorageForPath(targetPath);
      sub != nullptr && sub->AppStorage() != nullptr) {
    target = sub->AppStorage();
    // Taken without the leading backslash so that the lengths fit: from "Forms\Main\Left" the 5
    // characters of "Forms" and one separator are cut, which leaves "Main\Left".
    const std::u16string rest = OptimizePaths({targetPath});
    targetPath = u"\\" + OptimizePaths({std::u16string_view(rest).substr(sub->RootPath().size() + 1)});
  }
  // A path that comes to nothing names neither a value nor a folder, so the root as a whole cannot
  // be read, written or deleted through a path. An empty path is accepted as long as the current
  // path is not empty.
  if (targetPath == u"\\") throw EvdStorageAppStorageError(SInvalidPath);
}

// Gives nullptr for a read-only target, and the callers then leave out the write without an error.
// What counts is the target, not this storage: a read-only storage still passes writes on to a
// writable sub-storage. An invalid path raises even when nothing would be written.
TvdCustomAppStorage* TvdCustomAppStorage::writeTarget(std::u16string_view path, std::u16string& targetPath) {
  TvdCustomAppStorage* target = nullptr;
  ResolvePath(path, target, targetPath);
  return target->IsReadOnly() ? nullptr : target;
}

bool TvdCustomAppStorage::IsFolder(std::u16string_view path, bool listIsValue) {
  TvdCustomAppStorage* target = nullptr;
  std::u16string targetPath;
  ResolvePath(path, target, targetPath);
  return target->FolderExists(targetPath, listIsValue);
}

bool TvdCustomAppStorage::HasValue(std::u16string_view path) {
  TvdCustomAppStorage* target = nullptr;
  std::u16string targetPath;
  ResolvePath(path, target, targetPath);
  return target->ValueExists(targetPath);
}

bool TvdCustomAppStorage::ListExists(std::u16string_view path) {
  TvdCustomAppStorage* target = nullptr;
  std::u16string targetPath;
  ResolvePath(path, target, targetPath);
  // A list is recognized by its Count value, which WriteList stores for an empty list too. An
  // empty list thus exists, while a folder without Count is no list.
  return target->ValueExists(below(targetPath, u"Count"));
}

void TvdCustomAppStorage::DeleteValue(std::u16string_view path) {
  std::u16string targetPath;
  if (TvdCustomAppStorage* target = writeTarget(path, targetPath)) target->RemoveValue(targetPath);
}

void TvdCustomAppStorage::DeleteSubTree(std::u16string_view path) {
  std::u16string targetPath;
  if (TvdCustomAppStorage* target = writeTarget(path, targetPath)) target->RemoveTree(targetPath);
}

// The public reads and writes: resolve, then the target's store level.
#define VD_STORAGE_READ(call)                      \
  TvdCustomAppStorage* target = nullptr;           \
  std::u16string targetPath;                       \
  ResolvePath(path, target, targetPath);           \
  return target->call
// Both macros expect a parameter called path and declare target and targetPath themselves, so each
// can be used only once in a method and must be its last statement or its only one.
#define VD_STORAGE_WRITE(call)                                          \
  std::u16string targetPath;                                            \
  if (TvdCustomAppStorage* target = writeTarget(path, targetPath)) target->call

int32_t TvdCustomAppStorage::ReadInteger(std::u16string_view path, int32_t defaultValue) {
  VD_STORAGE_READ(StoreReadInteger(targetPath, defaultValue));
}
void TvdCustomAppStorage::WriteInteger(std::u16string_view path, int32_t value) {
  VD_STORAGE_WRITE(StoreWriteInteger(targetPath, value));
}
long double TvdCustomAppStorage::ReadFloat(std::u16string_view path, long double defaultValue) {
  VD_STORAGE_READ(StoreReadFloat(targetPath, defaultValue));
}
void TvdCustomAppStorage::WriteFloat(std::u16string_view path, long double value) {
  VD_STORAGE_WRITE(StoreWriteFloat(targetPath, value));
}
std::u16string TvdCustomAppStorage::ReadString(std::u16string_view path, std::u16string_view defaultValue) {
  VD_STORAGE_READ(StoreReadString(targetPath, defaultValue));
}
void TvdCustomAppStorage::WriteString(std::u16string_view path, std::u16string_view value) {
  VD_STORAGE_WRITE(StoreWriteString(targetPath, value));
}
std::string TvdCustomAppStorage::ReadAnsiString(std::u16string_view path, std::string_view defaultValue) {
  VD_STORAGE_READ(StoreReadAnsiString(targetPath, defaultValue));
}
void TvdCustomAppStorage::WriteAnsiString(std::u16string_view path, std::string_view value) {
  VD_STORAGE_WRITE(StoreWriteAnsiString(targetPath, value));
}
TDateTime TvdCustomAppStorage::ReadDateTime(std::u16string_view path, TDateTime defaultValue) {
  VD_STORAGE_READ(StoreReadDateTime(targetPath, defaultValue));
}
void TvdCustomAppStorage::WriteDateTime(std::u16string_view path, TDateTime value) {
  VD_STORAGE_WRITE(StoreWriteDateTime(targetPath, value));
}
bool TvdCustomAppStorage::ReadBoolean(std::u16string_view path, bool defaultValue) {
  VD_STORAGE_READ(StoreReadBoolean(targetPath, defaultValue));
}
void TvdCustomAppStorage::WriteBoolean(std::u16string_view path, bool value) {
  VD_STORAGE_WRITE(StoreWriteBoolean(targetPath, value));
}
int64_t TvdCustomAppStorage::ReadEnumeration(std::u16string_view path, const TTypeInfo& typeInfo,
                                             int64_t defaultValue) {
  VD_STORAGE_READ(StoreReadEnumeration(targetPath, typeInfo, defaultValue));
}
void TvdCustomAppStorage::WriteEnumeration(std::u16string_view path, const TTypeInfo& typeInfo, int64_t value) {
  VD_STORAGE_WRITE(StoreWriteEnumeration(targetPath, typeInfo, value));
}
TvdSet TvdCustomAppStorage::ReadSet(std::u16string_view path, const TTypeInfo& typeInfo, const TvdSet& defaultValue) {
  VD_STORAGE_READ(StoreReadSet(targetPath, typeInfo, defaultValue));
}
void TvdCustomAppStorage::WriteSet(std::u16string_view path, const TTypeInfo& typeInfo, const TvdSet& value) {
  VD_STORAGE_WRITE(StoreWriteSet(targetPath, typeInfo, value));
}

#undef VD_STORAGE_READ
#undef VD_STORAGE_WRITE

// ---- Lists -------------------------------------------------------------------------------------------------

int TvdCustomAppStorage::ReadList(std::u16string_view path, TObject* list, std::u16string_view itemName,
                                  const TvdAppStorageListItemEvent& onReadItem) {
  // Goes through the public read, so Count is looked for in the same storage as the items when a
  // sub-storage takes over the path.
  const int count = ReadInteger(joinKeepingRoot(path, u"Count"), 0);
  const std::u16string listPath(path);
  const std::u16string name(itemName);
  for (int i = 0; i < count; ++i) {
    if (onReadItem) onReadItem(*this, listPath, list, i, name);
  }
  // This is the stored count, not the number of items the callback really added. A negative count
  // runs no loop and is returned as 0.
  return std::max(count, 0);
}

void TvdCustomAppStorage::WriteList(std::u16string_view path, TObject* list, int itemCount,
                                    std::u16string_view itemName, const TvdAppStorageListItemEvent& onWriteItem,
                                    const TvdAppStorageListDeleteEvent& onDeleteItems) {
  const std::u16string countPath = joinKeepingRoot(path, u"Count");
  std::u16string ignored;
  // Asked for the Count path, which lies beside the items. A read-only target has to end the call
  // here, because the callbacks below would otherwise run for a list that is not stored.
  if (writeTarget(countPath, ignored) == nullptr) return;
  // Has to be read before the subtree is deleted, since Count goes with it. The old number is
  // needed at the end, to tell onDeleteItems what has fallen away.
  const int oldCount = ReadInteger(countPath, 0);
  DeleteSubTree(path);
  WriteInteger(countPath, itemCount);
  const std::u16string listPath(path);
  const std::u16string name(itemName);
  for (int i = 0; i < itemCount; ++i) {
    if (onWriteItem) onWriteItem(*this, listPath, list, i, name);
  }
  // Reports the indexes that are no longer in use, both ends included: when 5 items become 3, the
  // callback gets 3 and 4.
  if (itemCount < oldCount && onDeleteItems) onDeleteItems(*this, listPath, list, itemCount, oldCount - 1, name);
}

namespace {

// Holds a list's BeginUpdate for a scope.
template <class List>
class UpdateGuard {
 public:
  explicit UpdateGuard(List& list) : list_(list) { list_.BeginUpdate(); }
  // Runs also when a read raises halfway through; without it the list would be left with an update
  // that never ends.
  ~UpdateGuard() { list_.EndUpdate(); }
  // A copy would call EndUpdate a second time for a single BeginUpdate.
  UpdateGuard(const UpdateGuard&) = delete;
  UpdateGuard& operator=(const UpdateGuard&) = delete;

 private:
  List& list_;
};

}  // namespace

int TvdCustomAppStorage::ReadStringList(std::u16string_view path, TStrings& list, bool clearFirst) {
  // With this option a missing list leaves the given one untouched, even when clearFirst is set,
  // because its present content is the default. Without the option the call goes on, and
  // clearFirst empties the list although nothing is stored. This storage's option decides here,
  // not that of the storage the path leads to.
  if (options_.DefaultIfValueNotExists() && !ListExists(path)) return list.Count();
  UpdateGuard guard(list);
  if (clearFirst) list.Clear();
  return ReadList(path, &list, u"Item", [&list](TvdCustomAppStorage& sender, const std::u16string& listPath,
                                                TObject*, int index, const std::u16string& itemName) {
    list.Add(sender.ReadAnsiString(itemPath(listPath, itemName, index)));
  });
}

int TvdCustomAppStorage::ReadStringList(std::u16string_view path, TTntStrings& list, bool clearFirst) {
  // The same rule as for the 8-bit list: a missing list keeps the present strings and returns
  // their number. The two methods differ in how an item is read, here as wide text with no step
  // through 8-bit text.
  if (options_.DefaultIfValueNotExists() && !ListExists(path)) return list.Count();
  UpdateGuard guard(list);
  if (clearFirst) list.Clear();
  return ReadList(path, &list, u"Item", [&list](TvdCustomAppStorage& sender, const std::u16string& listPath,
                                                TObject*, int index, const std::u16string& itemName) {
    list.Add(sender.ReadString(itemPath(listPath, itemName, index)));
  });
}

void TvdCustomAppStorage::WriteStringList(std::u16string_view path, const TStrings& list) {
  // WriteList wants a changeable object, which a const list is not, so nullptr is passed and the
  // callback reaches the list through its capture.
  WriteList(path, nullptr, list.Count(), u"Item",
            [&list](TvdCustomAppStorage& sender, const std::u16string& listPath, TObject*, int index,
                    const std::u16string& itemName) {
              sender.WriteAnsiString(itemPath(listPath, itemName, index), list.Get(index));
            });
}

void TvdCustomAppStorage::WriteStringList(std::u16string_view path, const TTntStrings& list) {
  WriteList(path, nullptr, list.Count(), u"Item",
            [&list](TvdCustomAppStorage& sender, const std::u16string& listPath, TObject*, int index,
                    const std::u16string& itemName) {
              sender.WriteString(itemPath(listPath, itemName, index), list.Get(index));
            });
}

int TvdCustomAppStorage::ReadCollection(std::u16string_view path, TCollection& collection, bool clearFirst,
                                        std::u16string_view itemName) {
  // Must come before the clearing, or the items set up in the program would be lost when nothing
  // has been stored yet.
  if (options_.DefaultIfValueNotExists() && !ListExists(path)) return collection.Count();
  UpdateGuard guard(collection);
  if (clearFirst) collection.Clear();
  return ReadList(path, &collection, itemName,
                  [&collection](TvdCustomAppStorage& sender, const std::u16string& listPath, TObject*, int index,
                                const std::u16string& name) {
                    TCollectionItem* item = collection.Add();
                    try {
                      // The item is new, so its nested lists are cleared and its nested objects
                      // read whatever the caller chose for the collection itself.
                      sender.ReadObject(itemPath(listPath, name, index), item, true, true);
                    } catch (const std::exception&) {
                      // An item whose reading fails is dropped and the reading goes on with the
                      // next one, so the collection can gain fewer items than the returned count
                      // says.
                      delete item;
                    }
                  });
}

void TvdCustomAppStorage::WriteCollection(std::u16string_view path, TCollection& collection,
                                          std::u16string_view itemName) {
  WriteList(path, &collection, collection.Count(), itemName,
            [&collection](TvdCustomAppStorage& sender, const std::u16string& listPath, TObject*, int index,
                          const std::u16string& name) {
              sender.WriteObject(itemPath(listPath, name, index), collection.Items(index), true);
            });
}

// ---- Objects -----------------------------------------------------------------------------------------------

namespace {

// The object's published property of that name with its type; nullptr when there is none.
const TPropInfo* typedProperty(TObject* instance, std::string_view propName, IvdPublished*& published) {
  // A null instance gives a null pointer here as well. published may be set even though no
  // property is found, so callers have to test the returned property, not this pointer.
  published = dynamic_cast<IvdPublished*>(instance);
  if (published == nullptr) return nullptr;
  const TPropInfo* prop = FindPublishedProp(*published, propName);
  return prop != nullptr && prop->PropType != nullptr ? prop : nullptr;
}

}  // namespace

// Reads one published property by the kind of its type. The present value is handed down as the
// default, so a missing value normally leaves the property as it was, though its setter still
// runs. An unknown property or a kind without a case is passed over without an error.
void TvdCustomAppStorage::ReadProperty(std::u16string_view path, TObject* instance, bool clearFirst,
                                       bool recursive, std::string_view propName) {
  IvdPublished* published = nullptr;
  const TPropInfo* prop = typedProperty(instance, propName, published);
  if (prop == nullptr) return;
  const TTypeInfo& type = *prop->PropType;
  switch (type.Kind) {
    case tkInteger:
    case tkChar:
    case tkWChar:
    case tkEnumeration:
      // Takes names as well as numbers, so integers read back in whichever form WriteProperty
      // chose, even after TypedIntegerAsString has been changed.
      SetPropValue(*published, *prop, ReadEnumeration(path, type, GetOrdProp(*published, *prop)));
      break;
    case tkFloat:
      // A date has the kind of a float, and only its type tells the two apart. The test is needed
      // because dates have an option and a text form of their own.
      if (isDateTimeType(type)) {
        const auto current = static_cast<TDateTime>(GetFloatProp(*published, *prop));
        SetPropValue(*published, *prop, static_cast<long double>(ReadDateTime(path, current)));
      } else {
        SetPropValue(*published, *prop, ReadFloat(path, GetFloatProp(*published, *prop)));
      }
      break;
    case tkString:
    case tkLString:
      SetPropValue(*published, *prop, ReadAnsiString(path, GetStrProp(*published, *prop)));
      break;
    case tkWString:
    case tkUString:
      SetPropValue(*published, *prop, ReadString(path, GetWideStrProp(*published, *prop)));
      break;
    case tkSet:
      SetPropValue(*published, *prop, ReadSet(path, type, GetSetProp(*published, *prop)));
      break;
    case tkInt64: {
      const int64_t current = GetOrdProp(*published, *prop);
      // ReadInteger carries only 32 bits, so a 64-bit value travels as decimal text, and the
      // present value is turned into such a text to serve as the default.
      const std::string text = toUtf8(ReadString(path, toWide(std::to_string(current))));
      int64_t value = 0;
      auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      // The whole text has to be a number that fits: "12x" stops at the "x" and is refused, and so
      // is a number beyond 64 bits. With DefaultIfReadConvertError the property then keeps its
      // value without a call of its setter.
      if (ec != std::errc() || ptr != text.data() + text.size()) {
        if (options_.DefaultIfReadConvertError()) break;
        throw EConvertError("'" + text + "' is not a valid integer value");
      }
      SetPropValue(*published, *prop, value);
      break;
    }
    case tkClass: {
      // The object is filled in place and never replaced, so a property that holds no object is
      // skipped.
      TObject* object = GetObjectProp(*published, *prop);
      if (object == nullptr) break;
      // String lists come before the test of recursive, so they are read even when nested objects
      // are not wanted.
      if (auto* strings = dynamic_cast<TStrings*>(object)) {
        ReadStringList(path, *strings, clearFirst);
      } else if (auto* wideStrings = dynamic_cast<TTntStrings*>(object)) {
        ReadStringList(path, *wideStrings, clearFirst);
      } else if (!recursive || dynamic_cast<TComponent*>(object) != nullptr) {
        // A component held by a property is taken as a reference to something that lives on its
        // own, not as a part of this object, so its content is left alone even when recursive is
        // set.
        break;
      } else if (auto* collection = dynamic_cast<TCollection*>(object)) {
        ReadCollection(path, *collection, clearFirst, u"Item");
      } else {
        ReadObject(path, object, recursive, clearFirst);
      }
      break;
    }
    default:
      break;
  }
}

// The counterpart of ReadProperty, with the same choice by kind; the two have to be changed
// together, or a value is written in a form that is not read back.
void TvdCustomAppStorage::WriteProperty(std::u16string_view path, TObject* instance, bool recursive,
                                        std::string_view propName) {
  IvdPublished* published = nullptr;
  const TPropInfo* prop = typedProperty(instance, propName, published);
  if (prop == nullptr) return;
  const TTypeInfo& type = *prop->PropType;
  switch (type.Kind) {
    case tkInteger:
    case tkChar:
    case tkWChar:
      if (options_.TypedIntegerAsString()) {
        // This storage's option leads here, but the target looks at its own option again and
        // writes the number when that is off or when the value has no name.
        WriteEnumeration(path, type, GetOrdProp(*published, *prop));
      } else {
        WriteInteger(path, static_cast<int32_t>(GetOrdProp(*published, *prop)));
      }
      break;
    case tkEnumeration:
      WriteEnumeration(path, type, GetOrdProp(*published, *prop));
      break;
    case tkFloat:
      if (isDateTimeType(type)) {
        WriteDateTime(path, static_cast<TDateTime>(GetFloatProp(*published, *prop)));
      } else {
        WriteFloat(path, GetFloatProp(*published, *prop));
      }
      break;
    case tkString:
    case tkLString:
      WriteAnsiString(path, GetStrProp(*published, *prop));
      break;
    case tkWString:
    case tkUString:
      WriteString(path, GetWideStrProp(*published, *prop));
      break;
    case tkSet:
      WriteSet(path, type, GetSetProp(*published, *prop));
      break;
    case tkInt64:
      // Written as text because WriteInteger would cut the value to 32 bits; ReadProperty parses
      // the same decimal form.
      WriteString(path, toWide(std::to_string(GetOrdProp(*published, *prop))));
      break;
    case tkClass: {
      TObject* object = GetObjectProp(*published, *prop);
      if (object == nullptr) break;
      if (const auto* strings = dynamic_cast<const TStrings*>(object)) {
        WriteStringList(path, *strings);
      } else if (const auto* wideStrings = dynamic_cast<const TTntStrings*>(object)) {
        WriteStringList(path, *wideStrings);
      } else if (!recursive || dynamic_cast<TComponent*>(object) != nullptr) {
        // The same limits as in reading: no nested objects without recursive, and no components at
        // all.
        break;
      } else if (auto* collection = dynamic_cast<TCollection*>(object)) {
        WriteCollection(path, *collection, u"Item");
      } else {
        WriteObject(path, object, recursive);
      }
      break;
    }
    default:
      break;
  }
}

// The walk that ReadObject and WriteObject share. An object that implements IvdAppStorageHandler
// stores itself first, and its published properties follow only if it also implements
// IvdAppStoragePublishedProps. For other objects the published properties are visited in the order
// of their list. A null instance, or one that publishes nothing, is passed over.
void TvdCustomAppStorage::visitObject(std::u16string_view path, TObject* instance, bool reading,
                                      const TStrings* ignoreProperties,
                                      const std::function<void(const std::u16string&, const std::string&)>& visit) {
  if (instance == nullptr) return;
  if (auto* handler = dynamic_cast<IvdAppStorageHandler*>(instance)) {
    if (reading) {
      handler->ReadFromStorage(*this, std::u16string(path));
    } else {
      handler->WriteToStorage(*this, std::u16string(path));
    }
    if (dynamic_cast<IvdAppStoragePublishedProps*>(instance) == nullptr) return;
  }
  const auto* published = dynamic_cast<const IvdPublished*>(instance);
  if (published == nullptr) return;
  for (const TPropInfo& prop : published->PublishedProps()) {
    // Compared with the property's own name, before any translation.
    if (ignoreProperties != nullptr && ignoreProperties->IndexOf(prop.Name) >= 0) continue;
    // The path gets the translated name while the second argument keeps the real one, because
    // ReadProperty and WriteProperty look the property up by it.
    visit(joinKeepingRoot(path, TranslateName(instance, toWide(prop.Name), reading)), prop.Name);
  }
}

void TvdCustomAppStorage::ReadObject(std::u16string_view path, TObject* instance, bool recursive, bool clearFirst,
                                     const TStrings* ignoreProperties) {
  visitObject(path, instance, true, ignoreProperties, [&](const std::u16string& propPath, const std::string& name) {
    ReadProperty(propPath, instance, clearFirst, recursive, name);
  });
}

void TvdCustomAppStorage::WriteObject(std::u16string_view path, TObject* instance, bool recursive,
                                      const TStrings* ignoreProperties) {
  visitObject(path, instance, false, ignoreProperties, [&](const std::u16string& propPath, const std::string& name) {
    WriteProperty(propPath, instance, recursive, name);
  });
}

std::u16string TvdCustomAppStorage::TranslateName(TObject* instance, std::u16string_view name, bool reading) {
  std::u16string result(name);
  // The handler changes result in place. It has to give the same name for reading as for writing,
  // or a stored value is not found again.
  if (OnTranslatePropertyName) OnTranslatePropertyName(*this, instance, result, reading);
  return result;
}

// Searches the sub-storages at any depth. The storage itself is not counted, which is why
// SetAppStorage compares it with the owner separately. The recursion relies on SetAppStorage
// having refused rings.
bool TvdCustomAppStorage::ContainsStorage(const TvdCustomAppStorage* storage) const {
  for (int i = 0; i < subStorages_.Count(); ++i) {
    const TvdCustomAppStorage* sub = subStorages_.Items(i)->AppStorage();
    if (sub != nullptr && (sub == storage || sub->ContainsStorage(storage))) return true;
  }
  return false;
}

int TvdCustomAppStorage::PublishedCount(const TObject* instance) {
  const auto* published = dynamic_cast<const IvdPublished*>(instance);
  return published != nullptr ? static_cast<int>(published->PublishedProps().size()) : 0;
}

std::string TvdCustomAppStorage::PublishedName(const TObject* instance, int index) {
  const auto* published = dynamic_cast<const IvdPublished*>(instance);
  // An index outside the list, or an object that publishes nothing, gives an empty name instead of
  // an error.
  if (published == nullptr || index < 0 || index >= static_cast<int>(published->PublishedProps().size())) return {};
  return published->PublishedProps()[index].Name;
}

void TvdCustomAppStorage::Loaded() {
  if (updateCount_ == 0) Reload();
}

void TvdCustomAppStorage::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != opRemove || component == nullptr) return;
  for (int i = subStorages_.Count() - 1; i >= 0; --i) {
    TvdAppSubStorage* item = subStorages_.Items(i);
    // Only addresses are compared. The component may be partly destroyed by now, and a
    // dynamic_cast to a storage could then fail to recognize it.
    if (item->AppStorage() != nullptr && static_cast<TComponent*>(item->AppStorage()) == component) {
      // The storage is going away: the entry must not ask it for anything on the way out.
      item->appStorage_ = nullptr;
      // Deleting during the walk works because it runs from the end. The qualified name picks the
      // Delete that takes an index.
      subStorages_.TCollection::Delete(i);
    }
  }
}

const TPropList& TvdCustomAppStorage::PublishedProps() const {
  static const TPropList none;
  return none;
}

// ---- Medium defaults -----------------------------------------------------------------------------------------

std::string TvdCustomAppStorage::ReadAnsiStringValue(std::u16string_view path, std::string_view defaultValue) {
  // For a medium without 8-bit strings of its own: the default is widened, read as wide text and
  // narrowed again on the way back.
  return fromWide(ReadStringValue(path, toWide(defaultValue)));
}

void TvdCustomAppStorage::WriteAnsiStringValue(std::u16string_view path, std::string_view value) {
  WriteStringValue(path, toWide(value));
}

TDateTime TvdCustomAppStorage::ReadDateTimeValue(std::u16string_view path, TDateTime defaultValue) {
  // A TDateTime is a floating-point count of days, so the medium's float value can carry it.
  return static_cast<TDateTime>(ReadFloatValue(path, defaultValue));
}

void TvdCustomAppStorage::WriteDateTimeValue(std::u16string_view path, TDateTime value) {
  WriteFloatValue(path, value);
}

bool TvdCustomAppStorage::ReadBooleanValue(std::u16string_view path, bool defaultValue) {
  // Any number other than 0 counts as true, not just the 1 that WriteBooleanValue stores.
  return ReadIntegerValue(path, defaultValue ? 1 : 0) != 0;
}

void TvdCustomAppStorage::WriteBooleanValue(std::u16string_view path, bool value) {
  WriteIntegerValue(path, value ? 1 : 0);
}

// ---- Store level -------------------------------------------------------------------------------------------

bool TvdCustomAppStorage::missingGivesDefault(std::u16string_view path) {
  // The medium is asked whether the value exists only when the option is on. With the option off
  // the primitives get the default themselves and deal with a missing value in their own way.
  return options_.DefaultIfValueNotExists() && !ValueExists(path);
}

// Runs a read and turns a failed conversion into the default when the option allows it. Only
// EConvertError is treated so; any other exception passes through whatever the option says.
template <class T, class Read>
T TvdCustomAppStorage::convertOrDefault(T defaultValue, Read read) {
  try {
    return read();
  } catch (const EConvertError&) {
    if (options_.DefaultIfReadConvertError()) return defaultValue;
    throw;
  }
}

int32_t TvdCustomAppStorage::StoreReadInteger(std::u16string_view path, int32_t defaultValue) {
  if (missingGivesDefault(path)) return defaultValue;
  return convertOrDefault(defaultValue, [&] { return ReadIntegerValue(path, defaultValue); });
}

void TvdCustomAppStorage::StoreWriteInteger(std::u16string_view path, int32_t value) {
  WriteIntegerValue(path, value);
}

// Tries the form the option names first and the other form second, so numbers stored before the
// option was changed still read. DefaultIfReadConvertError is not consulted here: any standard
// exception, also one from the test for existence, ends in the default.
long double TvdCustomAppStorage::StoreReadFloat(std::u16string_view path, long double defaultValue) {
  try {
    if (missingGivesDefault(path)) return defaultValue;
    const char separator = LocaleDecimalSeparator();
    // The default is passed on as text with the same separator that TextToFloat expects, so that
    // it survives the way through the string read.
    const std::u16string defaultText = toWide(FloatToText(defaultValue, separator));
    long double value = 0;
    if (options_.FloatAsString()) {
      if (TextToFloat(floatTextForReading(ReadStringValue(path, defaultText), separator), value, separator)) {
        return value;
      }
      return ReadFloatValue(path, defaultValue);
    }
    try {
      return ReadFloatValue(path, defaultValue);
    } catch (const EConvertError&) {
      // Reached only when the medium refused the value as a number; a text such as "1.5" may still
      // be stored there.
      if (TextToFloat(floatTextForReading(ReadStringValue(path, defaultText), separator), value, separator)) {
        return value;
      }
    }
  } catch (const std::exception&) {
  }
  return defaultValue;
}

void TvdCustomAppStorage::StoreWriteFloat(std::u16string_view path, long double value) {
  if (options_.FloatAsString()) {
    // Written with the separator of the current locale. A store that is later read under another
    // locale still works, because floatTextForReading accepts both separators.
    WriteStringValue(path, toWide(FloatToText(value, LocaleDecimalSeparator())));
  } else {
    WriteFloatValue(path, value);
  }
}

std::u16string TvdCustomAppStorage::StoreReadString(std::u16string_view path, std::u16string_view defaultValue) {
  if (missingGivesDefault(path)) return std::u16string(defaultValue);
  return convertOrDefault(std::u16string(defaultValue), [&] { return ReadStringValue(path, defaultValue); });
}

void TvdCustomAppStorage::StoreWriteString(std::u16string_view path, std::u16string_view value) {
  WriteStringValue(path, value);
}

std::string TvdCustomAppStorage::StoreReadAnsiString(std::u16string_view path, std::string_view defaultValue) {
  if (missingGivesDefault(path)) return std::string(defaultValue);
  return convertOrDefault(std::string(defaultValue), [&] { return ReadAnsiStringValue(path, defaultValue); });
}

void TvdCustomAppStorage::StoreWriteAnsiString(std::u16string_view path, std::string_view value) {
  WriteAnsiStringValue(path, value);
}

int64_t TvdCustomAppStorage::StoreReadBinary(std::u16string_view path, void* buffer, int64_t bufSize) {
  // Has neither a default nor a test for existence; the medium's own return value goes straight to
  // the caller.
  return ReadBinaryValue(path, buffer, bufSize);
}

void TvdCustomAppStorage::StoreWriteBinary(std::u16string_view path, const void* buffer, int64_t bufSize) {
  WriteBinaryValue(path, buffer, bufSize);
}

TDateTime TvdCustomAppStorage::StoreReadDateTime(std::u16string_view path, TDateTime defaultValue) {
  if (missingGivesDefault(path)) return defaultValue;
  return convertOrDefault(defaultValue, [&] {
    if (options_.DateTimeAsString()) return textToDateTime(ReadStringValue(path, u""), defaultValue);
    return ReadDateTimeValue(path, defaultValue);
  });
}

void TvdCustomAppStorage::StoreWriteDateTime(std::u16string_view path, TDateTime value) {
  if (options_.DateTimeAsString()) {
    WriteStringValue(path, dateTimeToText(value));
  } else {
    WriteFloatValue(path, value);
  }
}

bool TvdCustomAppStorage::StoreReadBoolean(std::u16string_view path, bool defaultValue) {
  if (missingGivesDefault(path)) return defaultValue;
  return convertOrDefault(defaultValue, [&] {
    // With the option off the words are not looked at and the medium alone decides.
    if (!options_.BooleanAsString()) return ReadBooleanValue(path, defaultValue);
    std::u16string text;
    try {
      // No word as the default: a value that has no text (a number) is read as a number, not as the default.
      text = ReadStringValue(path, u"");
    } catch (const EConvertError&) {
      return ReadBooleanValue(path, defaultValue);
    }
    // The true words are asked first, so a word that stands in both lists reads as true. A text in
    // neither list is left to the medium's Boolean read, which by default goes by the number;
    // values stored while the option was off are found that way.
    if (options_.IsValueTrueString(text)) return true;
    if (options_.IsValueFalseString(text)) return false;
    return ReadBooleanValue(path, defaultValue);
  });
}

void TvdCustomAppStorage::StoreWriteBoolean(std::u16string_view path, bool value) {
  if (options_.BooleanAsString()) {
    // SetBooleanAsString keeps the option off while either list lacks a first word, so there is a
    // word to write here.
    WriteStringValue(path, value ? options_.DefaultTrueString() : options_.DefaultFalseString());
  } else {
    WriteBooleanValue(path, value);
  }
}

int64_t TvdCustomAppStorage::StoreReadEnumeration(std::u16string_view path, const TTypeInfo& typeInfo,
                                                  int64_t defaultValue) {
  if (typeInfo.Kind != tkInteger && typeInfo.Kind != tkChar && typeInfo.Kind != tkWChar &&
      typeInfo.Kind != tkEnumeration) {
    // Checked before the test for existence, so a wrong type shows up at once and not only when a
    // value has been stored.
    throw EvdStorageAppStorageError(SInvalidType);
  }
  if (missingGivesDefault(path)) return defaultValue;
  return convertOrDefault(defaultValue, [&]() -> int64_t {
    // A Boolean type is an enumeration by kind. Caught here, it follows the configured words
    // instead of the names of its elements, just as StoreWriteEnumeration does.
    if (isBooleanType(typeInfo)) return StoreReadBoolean(path, defaultValue != 0) ? 1 : 0;
    if (typeInfo.Kind == tkInteger && !typeInfo.Idents.empty()) {
      std::u16string text;
      try {
        text = ReadStringValue(path, u"");
      } catch (const EConvertError&) {
        // A value that cannot be given as text cannot be a name either; the empty text leads on to
        // the number below.
        text.clear();
      }
      int64_t value = 0;
      // The name is tried first. A text that names no constant of the type is not an error yet,
      // since the number is still to be tried.
      if (!text.empty() && IdentToInt(typeInfo, toUtf8(text), value)) return ordinalFit(typeInfo, value);
    }
    if (typeInfo.Kind != tkEnumeration) {
      return ordinalFit(typeInfo, StoreReadInteger(path, static_cast<int32_t>(defaultValue)));
    }
    // Any negative result means that the text is no element's name, and the value is then tried as
    // a number.
    const int64_t named = GetEnumValue(typeInfo, toUtf8(StoreReadString(path, kUnknownEnumText)));
    if (named >= 0) return named;
    // A number that is no element of the type would be an invalid value: the default stands instead.
    const int64_t number = StoreReadInteger(path, -1);
    // For elements 0 to 3 a stored 2 is accepted, while 7 gives the default, and so does the -1
    // that stands for a missing number.
    return number >= typeInfo.MinValue && number <= typeInfo.MaxValue ? number : defaultValue;
  });
}

void TvdCustomAppStorage::StoreWriteEnumeration(std::u16string_view path, const TTypeInfo& typeInfo, int64_t value) {
  switch (typeInfo.Kind) {
    case tkEnumeration:
      if (isBooleanType(typeInfo)) {
        StoreWriteBoolean(path, value != 0);
      } else if (options_.EnumerationAsString() && value >= typeInfo.MinValue && value <= typeInfo.MaxValue) {
        // Only a value inside the type's range has a name; one outside it is stored as its number
        // in the branch below.
        StoreWriteString(path, toWide(GetEnumName(typeInfo, value)));
      } else {
        StoreWriteInteger(path, static_cast<int32_t>(value));
      }
      break;
    case tkInteger: {
      std::string name;
      // Without a name for the value the number is written, and the read accepts either.
      if (options_.TypedIntegerAsString() && IntToIdent(typeInfo, value, name)) {
        StoreWriteString(path, toWide(name));
      } else {
        StoreWriteInteger(path, static_cast<int32_t>(value));
      }
      break;
    }
    case tkChar:
    case tkWChar:
      StoreWriteInteger(path, static_cast<int32_t>(value));
      break;
    default:
      throw EvdStorageAppStorageError(SInvalidType);
  }
}

std::u16string TvdCustomAppStorage::CharElementName(int value) const {
  // Small letters take the numbered form: value names ignore letter case, and "Char_a" would be "Char_A".
  const bool smallLetter = value >= 'a' && value <= 'z';
  // For example 'A' becomes "Char_A", 'a' becomes "Char#97" and a blank "Char#32". The names
  // belong to the stored format, so changing them makes sets already stored unreadable.
  if (value >= '!' && value <= 'z' && !smallLetter) return std::u16string(u"Char_") + static_cast<char16_t>(value);
  return u"Char#" + toWide(std::to_string(value));
}

std::u16string TvdCustomAppStorage::IntElementName(int value) const { return u"Int_" + toWide(std::to_string(value)); }

// Names the value that holds one element of a set. Reading and writing both use it, which keeps
// the names in step. Kinds other than enumerations and tkChar are named by their number, so 5
// becomes "Int_5".
std::u16string TvdCustomAppStorage::setElementName(const TTypeInfo& element, int value) const {
  if (element.Kind == tkEnumeration) return toWide(GetEnumName(element, value));
  if (element.Kind == tkChar) return CharElementName(value);
  return IntElementName(value);
}

TvdSet TvdCustomAppStorage::StoreReadSet(std::u16string_view path, const TTypeInfo& typeInfo,
                                         const TvdSet& defaultValue) {
  int low = 0;
  int high = -1;
  if (!SetElementRange(typeInfo, low, high)) throw EvdStorageAppStorageError(SUnknownBaseType);
  // A folder with one Boolean for each element is looked for first, whatever SetAsString says.
  // Here an element without a stored value counts as not in the set; defaultValue is not consulted
  // for it.
  if (FolderExists(path, true)) {
    TvdSet result;
    for (int i = low; i <= high; ++i) {
      if (StoreReadBoolean(below(path, setElementName(*typeInfo.BaseType, i)), false)) result.set(i);
    }
    return result;
  }
  // Asked only after the folder, because a set stored as a folder need not have a value at the
  // path itself and would be taken for missing.
  if (missingGivesDefault(path)) return defaultValue;
  return convertOrDefault(defaultValue, [&] {
    // The default is turned into text and parsed back like a stored value, so both take the same
    // road through StringToSet.
    const std::u16string text = StoreReadString(path, toWide(SetToString(typeInfo, defaultValue)));
    return StringToSet(typeInfo, toUtf8(text));
  });
}

void TvdCustomAppStorage::StoreWriteSet(std::u16string_view path, const TTypeInfo& typeInfo, const TvdSet& value) {
  int low = 0;
  int high = -1;
  if (!SetElementRange(typeInfo, low, high)) throw EvdStorageAppStorageError(SUnknownBaseType);
  if (options_.SetAsString()) {
    StoreWriteString(path, toWide(SetToString(typeInfo, value)));
    return;
  }
  // Elements that are not in the set are written too, as false; leaving them out would let a true
  // from an earlier write stand.
  for (int i = low; i <= high; ++i) {
    StoreWriteBoolean(below(path, setElementName(*typeInfo.BaseType, i)), value.test(i));
  }
}

// ---- The process-wide storage ------------------------------------------------------------------------------

TvdCustomAppStorage* DefaultAppStorage() { return defaultAppStorage.load(); }

// Takes no ownership and leaves the earlier storage as it is; nullptr clears the default.
void SetDefaultAppStorage(TvdCustomAppStorage* storage) { defaultAppStorage.store(storage); }

}  // namespace vd
