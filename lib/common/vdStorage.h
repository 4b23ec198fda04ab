// The settings storage: a component that keeps typed values (integers, floats, texts, date-times, booleans,
// enumerations, sets, lists, collections and whole objects through their published properties) under
// "\"-separated paths, whatever the medium. TvdCustomAppStorage does the paths, the value formats and the
// options; a medium (the registry storage of vdRegistryStorage.h) supplies the primitive reads and writes.
// Sub-storages route the paths below a root path to another storage.
//
// Paths: elements separated by "\"; "." is the current level, ".." its parent, n dots climb n - 1 levels;
// empty elements are dropped; a path that begins with "\" counts from the storage's root, any other from its
// current path (SetPath). The last element names the value, those before it its folder. No path climbs above
// the root.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "lib/common/WideRegistry.h"
#include "lib/common/vdComponents.h"
#include "lib/common/vdDateUtils.h"
#include "lib/common/vdPersistent.h"
#include "lib/common/vdRtlStringLists.h"
#include "lib/common/vdTypeInfo.h"

namespace vd {

// Errors of the storages and of the registry routines.
VD_DECLARE_EXCEPTION(EvdStorageException, ERegistryException);
// Errors of paths, types and sub-storages.
VD_DECLARE_EXCEPTION(EvdStorageAppStorageError, EvdStorageException);

inline constexpr const char* SInvalidPath = "Invalid path";
inline constexpr const char* SInvalidType = "Invalid type";
inline constexpr const char* SUnknownBaseType = "Unknown base type for given set";
inline constexpr const char* SNotAUniqueRootPath = "'%s' is not a unique root path";
inline constexpr const char* SCircularReferenceOfStorages = "Circular reference of storages";

// The normalised path of the paths joined in order: the last one (from the second on) that begins with "\"
// starts afresh; "." and dot runs climb; the result never begins or ends with "\" and is empty when blank.
std::u16string OptimizePaths(std::initializer_list<std::u16string_view> paths);
std::u16string OptimizePaths(const std::vector<std::u16string>& paths);

// How a storage writes booleans, enumerations, sets, floats and date-times as text, and what a read gives for
// a missing or unreadable value. Options are copied (Assign), never shared.
class TvdCustomAppStorageOptions : public TPersistent {
 public:
  TvdCustomAppStorageOptions() = default;

  void Assign(const TPersistent* source) override;
  std::string ClassName() const override { return "TvdCustomAppStorageOptions"; }

  // Booleans as the first true or false word; stays off while either first word is empty.
  bool BooleanAsString() const { return booleanAsString_; }
  void SetBooleanAsString(bool value);
  // Comma- or blank-separated words that read as true (false); the first is written. Setting a list checks
  // BooleanAsString again.
  const std::u16string& BooleanStringTrueValues() const { return trueValues_; }
  void SetBooleanStringTrueValues(const std::u16string& value);
  const std::u16string& BooleanStringFalseValues() const { return falseValues_; }
  void SetBooleanStringFalseValues(const std::u16string& value);
  bool EnumerationAsString() const { return enumerationAsString_; }
  void SetEnumerationAsString(bool value) { enumerationAsString_ = value; }
  bool TypedIntegerAsString() const { return typedIntegerAsString_; }
  void SetTypedIntegerAsString(bool value) { typedIntegerAsString_ = value; }
  bool SetAsString() const { return setAsString_; }
  void SetSetAsString(bool value) { setAsString_ = value; }
  bool DateTimeAsString() const { return dateTimeAsString_; }
  void SetDateTimeAsString(bool value) { dateTimeAsString_ = value; }
  bool FloatAsString() const { return floatAsString_; }
  void SetFloatAsString(bool value) { floatAsString_ = value; }
  bool DefaultIfReadConvertError() const { return defaultIfReadConvertError_; }
  void SetDefaultIfReadConvertError(bool value) { defaultIfReadConvertError_ = value; }
  bool DefaultIfValueNotExists() const { return defaultIfValueNotExists_; }
  void SetDefaultIfValueNotExists(bool value) { defaultIfValueNotExists_ = value; }

  // The first word of each list, trimmed.
  std::u16string DefaultTrueString() const;
  std::u16string DefaultFalseString() const;
  // Whether the text is one of the words (ASCII letter case ignored).
  bool IsValueTrueString(std::u16string_view value) const;
  bool IsValueFalseString(std::u16string_view value) const;

 protected:
  void AssignTo(TPersistent* destination) const override;

 private:
  bool booleanAsString_ = true;
  std::u16string trueValues_ = u"TRUE, YES, Y";
  std::u16string falseValues_ = u"FALSE, NO, N";
  bool enumerationAsString_ = true;
  bool typedIntegerAsString_ = true;
  bool setAsString_ = false;
  bool dateTimeAsString_ = true;
  bool floatAsString_ = false;
  bool defaultIfReadConvertError_ = false;
  bool defaultIfValueNotExists_ = true;
};

// The options with every property published.
class TvdAppStorageOptions : public TvdCustomAppStorageOptions {
 public:
  std::string ClassName() const override { return "TvdAppStorageOptions"; }
  const TPropList& PublishedProps() const override;
};

class TvdCustomAppStorage;

// An object that saves and restores itself below a path of a storage.
class IvdAppStorageHandler {
 public:
  virtual void ReadFromStorage(TvdCustomAppStorage& storage, const std::u16string& basePath) = 0;
  virtual void WriteToStorage(TvdCustomAppStorage& storage, const std::u16string& basePath) = 0;

 protected:
  virtual ~IvdAppStorageHandler() = default;
};

// A marker: an object that implements the handler and this also has its published properties stored.
class IvdAppStoragePublishedProps {
 protected:
  virtual ~IvdAppStoragePublishedProps() = default;
};

// One sub-storage: the paths below RootPath go to AppStorage (not owned; the entry goes away when that
// storage is destroyed).
class TvdAppSubStorage : public TCollectionItem {
 public:
  explicit TvdAppSubStorage(TCollection* collection);
  ~TvdAppSubStorage() override;

  const std::u16string& RootPath() const { return rootPath_; }
  // Normalised; EvdStorageAppStorageError "'%s' is not a unique root path" when it equals or lies below the
  // root path of another sub-storage of the collection.
  void SetRootPath(const std::u16string& value);
  TvdCustomAppStorage* AppStorage() const { return appStorage_; }
  // EvdStorageAppStorageError "Circular reference of storages" for the owning storage itself or a storage
  // that has the owning storage among its sub-storages.
  void SetAppStorage(TvdCustomAppStorage* value);
  // The storage that owns the collection; nullptr outside one.
  TvdCustomAppStorage* OwnerStore() const;

  std::string ClassName() const override { return "TvdAppSubStorage"; }
  const TPropList& PublishedProps() const override;

 protected:
  // "\" root path "=" the storage's name; the class name while either is missing.
  std::string GetDisplayName() const override;

 private:
  friend class TvdCustomAppStorage;
  std::u16string rootPath_;
  TvdCustomAppStorage* appStorage_ = nullptr;
};

class TvdAppSubStorages : public TOwnedCollection {
 public:
  explicit TvdAppSubStorages(TvdCustomAppStorage* owner);

  TvdCustomAppStorage* AppStorage() const { return storage_; }
  TvdAppSubStorage* Items(int index) const { return static_cast<TvdAppSubStorage*>(TCollection::Items(index)); }
  TvdAppSubStorage* Add() { return static_cast<TvdAppSubStorage*>(TCollection::Add()); }
  using TCollection::Delete;
  // Removes every sub-storage that uses the storage.
  void Delete(const TvdCustomAppStorage* storage);

  // The sub-storage whose root path is the longest one that the path continues below (letter case ignored;
  // a path equal to a root path is not below it), skipping the index given; nullptr when none.
  TvdAppSubStorage* SubStorageForPath(std::u16string_view path, int ignoreIndex = -1) const;
  // Whether the root path equals or lies below no other root path.
  bool RootPathIsFree(std::u16string_view rootPath, int ignoreIndex = -1) const;

  std::string ClassName() const override { return "TvdAppSubStorages"; }

 private:
  TvdCustomAppStorage* storage_;
};

using TvdAppStorageListItemEvent = std::function<void(TvdCustomAppStorage& sender, const std::u16string& path,
                                                      TObject* list, int index, const std::u16string& itemName)>;
using TvdAppStorageListDeleteEvent = std::function<void(TvdCustomAppStorage& sender, const std::u16string& path,
                                                        TObject* list, int first, int last,
                                                        const std::u16string& itemName)>;
using TvdAppStoragePropTranslateEvent =
    std::function<void(TvdCustomAppStorage& sender, TObject* instance, std::u16string& name, bool reading)>;

class TvdCustomAppStorage : public TComponent, public IvdPublished {
 public:
  explicit TvdCustomAppStorage(TComponent* owner = nullptr);
  ~TvdCustomAppStorage() override;

  // ---- Paths ----------------------------------------------------------------------------------------------
  const std::u16string& Root() const { return root_; }
  // Kept normalised.
  virtual void SetRoot(const std::u16string& value);
  const std::u16string& GetPath() const { return currentPath_; }
  void SetPath(std::u16string_view path);
  std::u16string JoinPaths(std::initializer_list<std::u16string_view> paths) const { return OptimizePaths(paths); }
  // Root, "\" and the path made absolute against the current path, without a leading "\".
  std::u16string GetAbsolutePath(std::u16string_view path) const;
  // The storage that serves the path (this one or a sub-storage's) and the path there, beginning with "\";
  // EvdStorageAppStorageError "Invalid path" when it names no value.
  void ResolvePath(std::u16string_view path, TvdCustomAppStorage*& target, std::u16string& targetPath);

  // ---- Values ---------------------------------------------------------------------------------------------
  // Writes and deletions of a read-only target are skipped without notice.
  bool IsFolder(std::u16string_view path, bool listIsValue = true);
  bool HasValue(std::u16string_view path);
  // Whether the folder of the path holds a list ("Count").
  bool ListExists(std::u16string_view path);
  void DeleteValue(std::u16string_view path);
  void DeleteSubTree(std::u16string_view path);

  int32_t ReadInteger(std::u16string_view path, int32_t defaultValue = 0);
  void WriteInteger(std::u16string_view path, int32_t value);
  long double ReadFloat(std::u16string_view path, long double defaultValue = 0);
  void WriteFloat(std::u16string_view path, long double value);
  std::u16string ReadString(std::u16string_view path, std::u16string_view defaultValue = {});
  void WriteString(std::u16string_view path, std::u16string_view value);
  // 8-bit text in the system code page, given back byte for byte.
  std::string ReadAnsiString(std::u16string_view path, std::string_view defaultValue = {});
  void WriteAnsiString(std::u16string_view path, std::string_view value);
  TDateTime ReadDateTime(std::u16string_view path, TDateTime defaultValue);
  void WriteDateTime(std::u16string_view path, TDateTime value);
  bool ReadBoolean(std::u16string_view path, bool defaultValue);
  void WriteBoolean(std::u16string_view path, bool value);
  // Ordinals of the type (enumerations, booleans, integers with named constants, characters); the value is
  // cut to the type's width. EvdStorageAppStorageError "Invalid type" for any other type.
  int64_t ReadEnumeration(std::u16string_view path, const TTypeInfo& typeInfo, int64_t defaultValue);
  void WriteEnumeration(std::u16string_view path, const TTypeInfo& typeInfo, int64_t value);
  // Sets of the set type; EvdStorageAppStorageError "Unknown base type for given set" for elements that are
  // not an integer range, characters or an enumeration.
  TvdSet ReadSet(std::u16string_view path, const TTypeInfo& typeInfo, const TvdSet& defaultValue);
  void WriteSet(std::u16string_view path, const TTypeInfo& typeInfo, const TvdSet& value);

  // A list at a path is the integer "Count" and one entry per item named itemName and the index from 0.
  int ReadList(std::u16string_view path, TObject* list, std::u16string_view itemName,
               const TvdAppStorageListItemEvent& onReadItem);
  // Replaces what the path held; the deleter (optional) is called for the indexes the list no longer has.
  void WriteList(std::u16string_view path, TObject* list, int itemCount, std::u16string_view itemName,
                 const TvdAppStorageListItemEvent& onWriteItem, const TvdAppStorageListDeleteEvent& onDeleteItems = {});
  // String lists, items "Item0", "Item1", ... (empty items included). Reading leaves the list alone and
  // answers its count when no list is stored and missing values read as defaults.
  int ReadStringList(std::u16string_view path, TStrings& list, bool clearFirst = false);
  int ReadStringList(std::u16string_view path, TTntStrings& list, bool clearFirst = false);
  void WriteStringList(std::u16string_view path, const TStrings& list);
  void WriteStringList(std::u16string_view path, const TTntStrings& list);
  // Each item a folder of its published properties; an item that fails to read is dropped.
  int ReadCollection(std::u16string_view path, TCollection& collection, bool clearFirst = false,
                     std::u16string_view itemName = u"Item");
  void WriteCollection(std::u16string_view path, TCollection& collection, std::u16string_view itemName = u"Item");

  // One published property of the object, stored at the path; nothing for an object without it.
  void ReadProperty(std::u16string_view path, TObject* instance, bool clearFirst, bool recursive,
                    std::string_view propName);
  void WriteProperty(std::u16string_view path, TObject* instance, bool recursive, std::string_view propName);
  // The object's handler, and/or its published properties one below the path each (except the names to
  // skip). Properties that hold other components are references and are not followed.
  void ReadObject(std::u16string_view path, TObject* instance, bool recursive = true, bool clearFirst = true,
                  const TStrings* ignoreProperties = nullptr);
  void WriteObject(std::u16string_view path, TObject* instance, bool recursive = true,
                   const TStrings* ignoreProperties = nullptr);

  // The path element for a property name: the name unless OnTranslatePropertyName changes it.
  std::u16string TranslateName(TObject* instance, std::u16string_view name, bool reading);
  // Whether the storage serves below this one, directly or through further sub-storages.
  bool ContainsStorage(const TvdCustomAppStorage* storage) const;
  static int PublishedCount(const TObject* instance);
  static std::string PublishedName(const TObject* instance, int index);

  // ---- Settings -------------------------------------------------------------------------------------------
  TvdAppStorageOptions& StorageOptions() { return options_; }
  const TvdAppStorageOptions& StorageOptions() const { return options_; }
  void SetStorageOptions(const TvdCustomAppStorageOptions& value) { options_.Assign(&value); }
  TvdAppSubStorages& SubStorages() { return subStorages_; }
  const TvdAppSubStorages& SubStorages() const { return subStorages_; }
  void SetSubStorages(const TvdAppSubStorages& value) { subStorages_.Assign(&value); }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value) { readOnly_ = value; }
  // The flag, or a medium that cannot be written.
  bool IsReadOnly() const { return readOnly_ || PhysicalReadOnly(); }

  TvdAppStoragePropTranslateEvent OnTranslatePropertyName;

  // After the storage's properties were set from a form resource: Reload unless an update is in progress.
  virtual void Loaded();
  virtual void Flush() {}
  virtual void Reload() {}
  bool FlushDue() const { return flushDue_ && updateCount_ == 0; }
  bool ReloadDue() const { return reloadDue_ && updateCount_ == 0; }

  void Notification(TComponent* component, TOperation operation) override;
  const TPropList& PublishedProps() const override;

 protected:
  // The folder path and value name of the path's absolute form.
  virtual void SplitPath(std::u16string_view path, std::u16string& folder, std::u16string& valueName) const;

  // ---- Medium primitives: paths as ResolvePath gives them --------------------------------------------------
  virtual void ListFolders(std::u16string_view path, TTntStrings& list, bool listsAsValues) = 0;
  virtual void ListValues(std::u16string_view path, TTntStrings& list, bool listsAsValues) = 0;
  virtual bool FolderExists(std::u16string_view path, bool listIsValue) = 0;
  virtual bool KeyPathExists(std::u16string_view path) = 0;
  virtual bool ValueExists(std::u16string_view path) = 0;
  virtual void RemoveValue(std::u16string_view path) = 0;
  virtual void RemoveTree(std::u16string_view path) = 0;
  virtual int32_t ReadIntegerValue(std::u16string_view path, int32_t defaultValue) = 0;
  virtual void WriteIntegerValue(std::u16string_view path, int32_t value) = 0;
  virtual long double ReadFloatValue(std::u16string_view path, long double defaultValue) = 0;
  virtual void WriteFloatValue(std::u16string_view path, long double value) = 0;
  virtual std::u16string ReadStringValue(std::u16string_view path, std::u16string_view defaultValue) = 0;
  virtual void WriteStringValue(std::u16string_view path, std::u16string_view value) = 0;
  virtual int64_t ReadBinaryValue(std::u16string_view path, void* buffer, int64_t bufSize) = 0;
  virtual void WriteBinaryValue(std::u16string_view path, const void* buffer, int64_t bufSize) = 0;
  // Through the text forms: a text the system code page cannot carry through UTF-16 unchanged is a medium's
  // to keep some other way.
  virtual std::string ReadAnsiStringValue(std::u16string_view path, std::string_view defaultValue);
  virtual void WriteAnsiStringValue(std::u16string_view path, std::string_view value);
  // As floats.
  virtual TDateTime ReadDateTimeValue(std::u16string_view path, TDateTime defaultValue);
  virtual void WriteDateTimeValue(std::u16string_view path, TDateTime value);
  // As integers: non-zero is true; written as 1 or 0.
  virtual bool ReadBooleanValue(std::u16string_view path, bool defaultValue);
  virtual void WriteBooleanValue(std::u16string_view path, bool value);

  // ---- Store level: the options applied -------------------------------------------------------------------
  virtual int32_t StoreReadInteger(std::u16string_view path, int32_t defaultValue);
  virtual void StoreWriteInteger(std::u16string_view path, int32_t value);
  virtual long double StoreReadFloat(std::u16string_view path, long double defaultValue);
  virtual void StoreWriteFloat(std::u16string_view path, long double value);
  virtual std::u16string StoreReadString(std::u16string_view path, std::u16string_view defaultValue);
  virtual void StoreWriteString(std::u16string_view path, std::u16string_view value);
  virtual std::string StoreReadAnsiString(std::u16string_view path, std::string_view defaultValue);
  virtual void StoreWriteAnsiString(std::u16string_view path, std::string_view value);
  virtual int64_t StoreReadBinary(std::u16string_view path, void* buffer, int64_t bufSize);
  virtual void StoreWriteBinary(std::u16string_view path, const void* buffer, int64_t bufSize);
  virtual TDateTime StoreReadDateTime(std::u16string_view path, TDateTime defaultValue);
  virtual void StoreWriteDateTime(std::u16string_view path, TDateTime value);
  virtual bool StoreReadBoolean(std::u16string_view path, bool defaultValue);
  virtual void StoreWriteBoolean(std::u16string_view path, bool value);
  virtual int64_t StoreReadEnumeration(std::u16string_view path, const TTypeInfo& typeInfo, int64_t defaultValue);
  virtual void StoreWriteEnumeration(std::u16string_view path, const TTypeInfo& typeInfo, int64_t value);
  virtual TvdSet StoreReadSet(std::u16string_view path, const TTypeInfo& typeInfo, const TvdSet& defaultValue);
  virtual void StoreWriteSet(std::u16string_view path, const TTypeInfo& typeInfo, const TvdSet& value);

  virtual bool PhysicalReadOnly() const { return false; }
  // Value names of set elements: "Char_" and the character from "!" to "z" except the small letters, else
  // "Char#" and its code; "Int_" and the number.
  virtual std::u16string CharElementName(int value) const;
  virtual std::u16string IntElementName(int value) const;

 private:
  friend class TvdAppSubStorage;

  // The target storage for a write, nullptr when it is read-only.
  TvdCustomAppStorage* writeTarget(std::u16string_view path, std::u16string& targetPath);
  // The value's default when the value is missing and the options say so.
  bool missingGivesDefault(std::u16string_view path);
  // Runs the read; a conversion error gives the default when the options say so.
  template <class T, class Read>
  T convertOrDefault(T defaultValue, Read read);
  std::u16string setElementName(const TTypeInfo& element, int value) const;
  // The object's handler (reading or writing), then each stored published property: its path and name.
  void visitObject(std::u16string_view path, TObject* instance, bool reading, const TStrings* ignoreProperties,
                   const std::function<void(const std::u16string& propPath, const std::string& name)>& visit);

  std::u16string root_;
  std::u16string currentPath_;
  TvdAppStorageOptions options_;
  TvdAppSubStorages subStorages_;
  bool readOnly_ = false;
  bool reloadDue_ = false;
  bool flushDue_ = false;
  int updateCount_ = 0;
};

// The process-wide settings storage (not owned), which modules without a storage of their own use; none
// until the program sets one, and none again once that storage is destroyed.
TvdCustomAppStorage* DefaultAppStorage();
void SetDefaultAppStorage(TvdCustomAppStorage* storage);

}  // namespace vd
