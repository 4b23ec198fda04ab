// Form storage: a form placement that also keeps chosen properties of the form's widgets (entries
// "objectName.propertyName", Qt properties) and a collection of named stored values. Create one for a form,
// list the properties, set its storage and call Loaded(); or save and restore explicitly.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/common/ui/vdFormPlacement.h"
#include "lib/common/vdRtlStringLists.h"
#include "lib/common/vdStoredValues.h"

namespace vd {

// The Qt properties of one object, published so that a settings storage reads and writes them: integers,
// booleans, floats, texts, characters, enumerations (by name) and flags, dates and date-times, and string
// lists. Properties of other types, and those that cannot be both read and written, are left out.
class TvdPropInfoList : public TObject, public IvdPublished {
 public:
  explicit TvdPropInfoList(QObject* instance);
  TvdPropInfoList(const TvdPropInfoList&) = delete;
  TvdPropInfoList& operator=(const TvdPropInfoList&) = delete;

  QObject* Instance() const { return instance_; }
  int Count() const { return static_cast<int>(props_.size()); }
  // By name, letter case ignored; nullptr when the object has no such storable property.
  const TPropInfo* Find(std::string_view name) const { return FindPublishedProp(*this, name); }
  const TPropList& PublishedProps() const override { return props_; }
  // String lists are read into stand-in lists; this hands them to the object.
  void CommitLists();

 private:
  struct ListProperty {
    int index;  // of the Qt property
    std::unique_ptr<TTntStringList> list;
    bool handedOut;  // given to a storage since the last commit
  };
  QPointer<QObject> instance_;
  std::deque<TTypeInfo> types_;
  std::deque<ListProperty> lists_;
  TPropList props_;
};

// The working object of saving and restoring stored properties: the storage, the folder and the prefix
// that makes a property's value name.
class TvdPropertyStorage {
 public:
  TvdPropertyStorage(TvdCustomAppStorage* storage, std::u16string path) : storage_(storage), path_(std::move(path)) {}
  virtual ~TvdPropertyStorage() = default;

  TvdCustomAppStorage* Storage() const { return storage_; }
  const std::u16string& Path() const { return path_; }
  QObject* Object() const { return object_; }
  void SetObject(QObject* object) { object_ = object; }
  const std::u16string& Prefix() const { return prefix_; }
  void SetPrefix(const std::u16string& prefix) { prefix_ = prefix; }

  virtual std::u16string ReadString(const std::u16string& path, const std::u16string& item,
                                    const std::u16string& defaultValue);
  virtual void WriteString(const std::u16string& path, const std::u16string& item, const std::u16string& value);
  virtual void EraseFolder(const std::u16string& path);
  // Prefix + name.
  virtual std::u16string ItemName(const std::u16string& name) const { return prefix_ + name; }
  virtual std::unique_ptr<TvdPropertyStorage> CloneStorage() const;

 private:
  TvdCustomAppStorage* storage_;
  std::u16string path_;
  QObject* object_ = nullptr;
  std::u16string prefix_;
};

class TvdFormStorage : public TvdFormPlacement {
 public:
  explicit TvdFormStorage(QWidget* form = nullptr, TComponent* owner = nullptr);
  ~TvdFormStorage() override;

  // Entries "objectName.propertyName"; each entry's object is the form's child it names.
  const TTntStringList& StoredProps() const { return storedProps_; }
  // Copies the entries, finds their objects among the form's children (entries of missing ones go) and
  // follows their destruction.
  void SetStoredProps(const TTntStrings& value);
  TvdStoredValues& StoredValues() { return storedValues_; }
  void SetStoredValues(const TvdStoredValues& value) { storedValues_.Assign(&value); }
  const std::u16string& StoredPropsPath() const { return storedPropsPath_; }
  void SetStoredPropsPath(const std::u16string& value) { storedPropsPath_ = value; }
  const std::u16string& StoredValuesPath() const { return storedValues_.StoredValuesPath(); }
  void SetStoredValuesPath(const std::u16string& value) { storedValues_.SetStoredValuesPath(value); }

  void Loaded() override;
  void SaveWindow() override;
  void RestoreWindow() override;
  virtual void SaveStoredProps();
  virtual void RestoreStoredProps();

 private:
  void followObjects();
  void objectDestroyed(QObject* object);

  TTntStringList storedProps_;
  TvdStoredValues storedValues_;
  std::u16string storedPropsPath_;
  std::vector<QMetaObject::Connection> connections_;
  bool destroying_ = false;
};

// Splits "component.property" at the first "."; both parts trimmed and non-empty, else false.
bool ParseStoredItem(std::u16string_view item, std::u16string& componentName, std::u16string& propName);
std::u16string CreateStoredItem(std::u16string_view componentName, std::u16string_view propName);
// The entry with another component name.
std::u16string ReplaceComponentName(std::u16string_view item, std::u16string_view componentName);
// Reading: each entry's object becomes the owner's child of that name, entries without one go. Writing:
// entries take their object's current name, entries without an object go. Entries that do not split go.
void UpdateStoredList(QObject* owner, TTntStrings& list, bool reading);

}  // namespace vd
