// Named values that a form's code keeps between runs: a collection of TvdStoredValue (a name and a variant)
// that its form storage saves and restores together with the window, each value below the form storage's
// path, optionally scrambled with a per-value key in the "Wide:" hexadecimal XOR form of XorEncode.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/common/vdDateUtils.h"
#include "lib/common/vdPersistent.h"
#include "lib/common/vdVariant.h"

namespace vd {

// What stored values need of the form storage that owns them: its path joining and its named value reads and
// writes (the name joined below the form storage's own path).
class IvdNamedValueStorage {
 public:
  virtual std::u16string JoinPaths(const std::vector<std::u16string>& paths) const = 0;
  virtual std::u16string ReadString(const std::u16string& name, const std::u16string& defaultValue) = 0;
  virtual void WriteString(const std::u16string& name, const std::u16string& value) = 0;
  virtual int32_t ReadInteger(const std::u16string& name, int32_t defaultValue) = 0;
  virtual void WriteInteger(const std::u16string& name, int32_t value) = 0;
  virtual bool ReadBoolean(const std::u16string& name, bool defaultValue) = 0;
  virtual void WriteBoolean(const std::u16string& name, bool value) = 0;
  virtual long double ReadFloat(const std::u16string& name, long double defaultValue) = 0;
  virtual void WriteFloat(const std::u16string& name, long double value) = 0;
  virtual TDateTime ReadDateTime(const std::u16string& name, TDateTime defaultValue) = 0;
  virtual void WriteDateTime(const std::u16string& name, TDateTime value) = 0;

 protected:
  virtual ~IvdNamedValueStorage() = default;
};

class TvdStoredValue;
using TvdStoredValueEvent = std::function<void(TvdStoredValue& sender, Variant& value)>;

class TvdStoredValue : public TCollectionItem {
 public:
  explicit TvdStoredValue(TCollection* collection);

  const std::string& Name() const { return name_; }
  // EvdStorageException "String list does not allow duplicates" when another value of the collection has
  // the name (letter case ignored).
  void SetName(const std::string& value);
  const Variant& Value() const { return value_; }
  void SetValue(const Variant& value) { value_ = value; }
  // The scrambling key; empty: the value is stored plainly.
  const std::u16string& KeyString() const { return keyString_; }
  void SetKeyString(const std::u16string& value) { keyString_ = value; }

  // Called with a copy of the value before it is written, and with the value read before it is taken.
  TvdStoredValueEvent OnSave;
  TvdStoredValueEvent OnRestore;

  // Writes the value below the collection's path by its kind: integers, floats, date-times and booleans as
  // such, anything else as text; with a key, its text scrambled.
  virtual void Save();
  // Reads it back by the kind of the current value, which is the default; the value keeps its kind.
  virtual void Restore();

  // From another stored value: its value, name and key.
  void Assign(const TPersistent* source) override;
  std::string ClassName() const override { return "TvdStoredValue"; }
  const TPropList& PublishedProps() const override;

 protected:
  std::string GetDisplayName() const override;

 private:
  std::u16string storagePath() const;

  std::string name_;
  Variant value_;
  std::u16string keyString_;
};

class TvdStoredValues : public TOwnedCollection {
 public:
  explicit TvdStoredValues(TObject* owner = nullptr);

  // The form storage that keeps the values; none: saving and restoring do nothing.
  IvdNamedValueStorage* Storage() const { return storage_; }
  void SetStorage(IvdNamedValueStorage* storage) { storage_ = storage; }
  // The folder of the values below the form storage's path.
  const std::u16string& StoredValuesPath() const { return path_; }
  void SetStoredValuesPath(const std::u16string& path) { path_ = path; }

  TvdStoredValue* Items(int index) const { return static_cast<TvdStoredValue*>(TCollection::Items(index)); }
  TvdStoredValue* Add() { return static_cast<TvdStoredValue*>(TCollection::Add()); }
  // The index of the value of that name (letter case ignored); -1 when none.
  int IndexOf(std::string_view name) const;

  virtual void SaveAll();
  virtual void RestoreAll();

  std::string ClassName() const override { return "TvdStoredValues"; }

 private:
  IvdNamedValueStorage* storage_ = nullptr;
  std::u16string path_;
};

// "Wide:" and four lower-case hexadecimal digits per UTF-16 unit of the text, each unit XORed with the key's
// unit (index modulo the key's length) when there is a key.
std::u16string XorEncode(std::u16string_view key, std::u16string_view text);
// The text of XorEncode back; a text without "Wide:" is read in the older form of one hexadecimal pair per
// 8-bit character of the system code page. A group that is not hexadecimal reads as a blank; a last partial
// group is ignored.
std::u16string XorDecode(std::u16string_view key, std::u16string_view text);
// The groups of four hexadecimal digits alone.
std::u16string XorDecodeW(std::u16string_view key, std::u16string_view hexDigits);

}  // namespace vd
