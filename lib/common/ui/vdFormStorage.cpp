/*
 * Keeps chosen widget properties and named values in a settings storage alongside the window
 * placement. TvdPropInfoList wraps a QObject's Qt properties as getters and setters, the form in
 * which the storage's ReadProperty and WriteProperty take them. A stored entry is text with the
 * resolved QObject pointer attached; UpdateStoredList brings the two into step, and followObjects
 * has entries dropped when their object dies. SaveWindow and RestoreWindow go through the same
 * sequence: window, the form's own handler, stored properties, stored values. SetStoredProps or
 * Loaded must have resolved the entries first, because an entry without an object is discarded.
 */
#include "lib/common/ui/vdFormStorage.h"

#include <QDate>
#include <QDateTime>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QStringList>
#include <QTime>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <map>

namespace vd {

namespace {

// The length is passed explicitly in both conversions, so a text with embedded zero characters is
// not cut short.
std::u16string textFromQt(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}
QString qtFromText(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

const QDate& dayZero() {
  static const QDate date(1899, 12, 30);
  return date;
}

constexpr double kMsecsPerDay = 86400000.0;

// Days since 30 December 1899, with the time of day as the fraction: 1 January 1900 06:00 is 2
// days and 6/24, so 2.25. The fraction is added even before day zero, so 29 December 1899 06:00 is
// -1 + 0.25 = -0.75. An invalid value gives 0.
long double toDateTime(const QDateTime& value) {
  if (!value.isValid()) return 0;
  return static_cast<long double>(dayZero().daysTo(value.date())) +
         value.time().msecsSinceStartOfDay() / kMsecsPerDay;
}

QDateTime fromDateTime(long double days) {
  // Rounding down rather than towards zero mirrors toDateTime: -0.75 splits into day -1 and 0.25,
  // which is 06:00 on 29 December 1899.
  const double whole = std::floor(static_cast<double>(days));
  const auto msecs = static_cast<int>(std::lround((static_cast<double>(days) - whole) * kMsecsPerDay));
  QDateTime result(dayZero().addDays(static_cast<qint64>(whole)), QTime(0, 0));
  // Adding to midnight, instead of building a QTime, lets a fraction that rounds up to the full
  // 86400000 ms carry into the next day.
  return result.addMSecs(msecs);
}

TPropValue ordinal(qint64 value) { return static_cast<int64_t>(value); }

}  // namespace

// ---- TvdPropInfoList ----------------------------------------------------------------------------------------

TvdPropInfoList::TvdPropInfoList(QObject* instance) : instance_(instance) {
  if (instance == nullptr) return;
  const QMetaObject* meta = instance->metaObject();
  for (int i = 0; i < meta->propertyCount(); ++i) {
    const QMetaProperty property = meta->property(i);
    if (!property.isReadable() || !property.isWritable()) continue;
    TPropInfo info{property.name(), nullptr, {}, {}};
    auto read = [this, i]() {
      return instance_ != nullptr ? instance_->metaObject()->property(i).read(instance_) : QVariant();
    };
    auto write = [this, i](const QVariant& value) {
      if (instance_ != nullptr) instance_->metaObject()->property(i).write(instance_, value);
    };
    if (property.isEnumType()) {
      const QMetaEnum metaEnum = property.enumerator();
      // A flags value can combine several keys and so has no single name; it is kept as a plain
      // integer.
      if (metaEnum.isFlag()) {
        info.PropType = &TypeInfoInteger();
      } else {
        std::vector<TIdentMapEntry> idents;
        for (int k = 0; k < metaEnum.keyCount(); ++k) idents.push_back({metaEnum.value(k), metaEnum.key(k)});
        types_.push_back(makeIdentTypeInfo(metaEnum.enumName(), TypeInfoInteger(), std::move(idents)));
        // The pointer stays valid as further enumerations are added because types_ is a deque,
        // whose push_back does not move existing elements.
        info.PropType = &types_.back();
      }
      info.Get = [read](const IvdPublished&) { return ordinal(read().toInt()); };
      info.Set = [write](IvdPublished&, const TPropValue& value) {
        // The setters test which alternative the value holds and ignore a wrong one, so a
        // mismatched type leaves the property unchanged.
        if (const auto* number = std::get_if<int64_t>(&value)) write(QVariant(static_cast<int>(*number)));
      };
      props_.push_back(std::move(info));
      continue;
    }
    switch (property.metaType().id()) {
      case QMetaType::Bool:
        info.PropType = &TypeInfoBoolean();
        info.Get = [read](const IvdPublished&) { return ordinal(read().toBool() ? 1 : 0); };
        info.Set = [write](IvdPublished&, const TPropValue& value) {
          if (const auto* number = std::get_if<int64_t>(&value)) write(QVariant(*number != 0));
        };
        break;
      case QMetaType::Int:
      case QMetaType::Short:
      case QMetaType::UShort:
      case QMetaType::SChar:
      case QMetaType::UChar:
      case QMetaType::UInt:
      case QMetaType::LongLong:
      case QMetaType::ULongLong: {
        const int id = property.metaType().id();
        // Types narrower than 32 bits share the integer type, while unsigned int and the 64-bit
        // types get their own so that their range is described properly.
        info.PropType = id == QMetaType::UInt ? &TypeInfoCardinal()
                        : (id == QMetaType::LongLong || id == QMetaType::ULongLong) ? &TypeInfoInt64()
                                                                                     : &TypeInfoInteger();
        info.Get = [read](const IvdPublished&) { return ordinal(read().toLongLong()); };
        info.Set = [write](IvdPublished&, const TPropValue& value) {
          if (const auto* number = std::get_if<int64_t>(&value)) write(QVariant(static_cast<qlonglong>(*number)));
        };
        break;
      }
      case QMetaType::Double:
      case QMetaType::Float:
        info.PropType = property.metaType().id() == QMetaType::Float ? &TypeInfoSingle() : &TypeInfoDouble();
        info.Get = [read](const IvdPublished&) -> TPropValue { return static_cast<long double>(read().toDouble()); };
        info.Set = [write](IvdPublished&, const TPropValue& value) {
          if (const auto* number = std::get_if<long double>(&value)) write(QVariant(static_cast<double>(*number)));
        };
        break;
      case QMetaType::QString:
        info.PropType = &TypeInfoUnicodeString();
        info.Get = [read](const IvdPublished&) -> TPropValue { return textFromQt(read().toString()); };
        info.Set = [write](IvdPublished&, const TPropValue& value) {
          if (const auto* text = std::get_if<std::u16string>(&value)) write(QVariant(qtFromText(*text)));
        };
        break;
      case QMetaType::QByteArray:
        info.PropType = &TypeInfoAnsiString();
        info.Get = [read](const IvdPublished&) -> TPropValue { return read().toByteArray().toStdString(); };
        info.Set = [write](IvdPublished&, const TPropValue& value) {
          if (const auto* text = std::get_if<std::string>(&value)) write(QVariant(QByteArray::fromStdString(*text)));
        };
        break;
      case QMetaType::QChar:
        info.PropType = &TypeInfoWideChar();
        info.Get = [read](const IvdPublished&) { return ordinal(read().toChar().unicode()); };
        info.Set = [write](IvdPublished&, const TPropValue& value) {
          if (const auto* number = std::get_if<int64_t>(&value)) write(QVariant(QChar(static_cast<char16_t>(*number))));
        };
        break;
      case QMetaType::QDateTime:
      case QMetaType::QDate: {
        const bool dateOnly = property.metaType().id() == QMetaType::QDate;
        info.PropType = &TypeInfoDateTime();
        // A QDate is treated as midnight of its day, so it becomes a whole number of days; the
        // setter drops the time part again.
        info.Get = [read, dateOnly](const IvdPublished&) -> TPropValue {
          const QVariant value = read();
          return toDateTime(dateOnly ? QDateTime(value.toDate(), QTime(0, 0)) : value.toDateTime());
        };
        info.Set = [write, dateOnly](IvdPublished&, const TPropValue& value) {
          const auto* days = std::get_if<long double>(&value);
          if (days == nullptr) return;
          const QDateTime dateTime = fromDateTime(*days);
          write(dateOnly ? QVariant(dateTime.date()) : QVariant(dateTime));
        };
        break;
      }
      case QMetaType::QStringList: {
        lists_.push_back({i, std::make_unique<TTntStringList>(), false});
        // The getter keeps this pointer, which relies on lists_ being a deque: push_back leaves
        // earlier entries where they are.
        ListProperty* entry = &lists_.back();
        info.PropType = &TypeInfoObject();
        // The stand-in list shows the object's current items whenever it is asked for.
        info.Get = [read, entry](const IvdPublished&) -> TPropValue {
          entry->list->Clear();
          for (const QString& item : read().toStringList()) entry->list->Add(textFromQt(item));
          // Marks the list for CommitLists, as the caller may now change it and the object would
          // not notice.
          entry->handedOut = true;
          return static_cast<TObject*>(entry->list.get());
        };
        break;
      }
      default:
        // Continues the property loop, not just the switch, so an unsupported type never reaches
        // the push_back below.
        continue;
    }
    props_.push_back(std::move(info));
  }
}

// Only lists handed out since the last commit are written, so string lists that nobody asked for
// are not overwritten with the contents of an unfilled list. The mark is cleared before the write.
void TvdPropInfoList::CommitLists() {
  if (instance_ == nullptr) return;
  for (ListProperty& entry : lists_) {
    if (!entry.handedOut) continue;
    entry.handedOut = false;
    QStringList items;
    for (int k = 0; k < entry.list->Count(); ++k) items.append(qtFromText(entry.list->Get(k)));
    instance_->metaObject()->property(entry.index).write(instance_, items);
  }
}

// ---- TvdPropertyStorage -------------------------------------------------------------------------------------

std::u16string TvdPropertyStorage::ReadString(const std::u16string& path, const std::u16string& item,
                                              const std::u16string& defaultValue) {
  return storage_->ReadString(storage_->JoinPaths({path_, path, item}), defaultValue);
}

void TvdPropertyStorage::WriteString(const std::u16string& path, const std::u16string& item,
                                     const std::u16string& value) {
  storage_->WriteString(storage_->JoinPaths({path_, path, item}), value);
}

void TvdPropertyStorage::EraseFolder(const std::u16string& path) {
  storage_->DeleteSubTree(storage_->JoinPaths({path_, path}));
}

// The clone uses the same storage object through the same pointer; only the path, object and
// prefix are its own.
std::unique_ptr<TvdPropertyStorage> TvdPropertyStorage::CloneStorage() const {
  auto clone = std::make_unique<TvdPropertyStorage>(storage_, path_);
  clone->object_ = object_;
  clone->prefix_ = prefix_;
  return clone;
}

// ---- Stored-item routines ---------------------------------------------------------------------------------

bool ParseStoredItem(std::u16string_view item, std::u16string& componentName, std::u16string& propName) {
  const size_t dot = item.find(u'.');
  if (dot == std::u16string_view::npos) return false;
  componentName = textFromQt(qtFromText(item.substr(0, dot)).trimmed());
  propName = textFromQt(qtFromText(item.substr(dot + 1)).trimmed());
  return !componentName.empty() && !propName.empty();
}

std::u16string CreateStoredItem(std::u16string_view componentName, std::u16string_view propName) {
  std::u16string item(componentName);
  item += u'.';
  item += propName;
  return item;
}

// An entry that does not split is returned unchanged.
std::u16string ReplaceComponentName(std::u16string_view item, std::u16string_view componentName) {
  std::u16string component;
  std::u16string prop;
  if (!ParseStoredItem(item, component, prop)) return std::u16string(item);
  return CreateStoredItem(componentName, prop);
}

void UpdateStoredList(QObject* owner, TTntStrings& list, bool reading) {
  // Runs backwards so that deleting an entry does not shift those still to be visited.
  for (int i = list.Count() - 1; i >= 0; --i) {
    std::u16string component;
    std::u16string prop;
    if (!ParseStoredItem(list.Get(i), component, prop)) {
      list.Delete(i);
      continue;
    }
    if (reading) {
      // findChild searches the whole tree below the owner, not just direct children. Without an
      // owner nothing is found, so the list ends up empty.
      QObject* object = owner != nullptr ? owner->findChild<QObject*>(qtFromText(component)) : nullptr;
      if (object == nullptr) {
        list.Delete(i);
      } else {
        list.PutObject(i, object);
      }
    } else {
      auto* object = static_cast<QObject*>(list.GetObject(i));
      if (object == nullptr) {
        list.Delete(i);
      } else {
        // The attached pointer decides here, not the text: if the widget was renamed from "Edit1"
        // to "NameEdit", "Edit1.text" becomes "NameEdit.text".
        list.Put(i, CreateStoredItem(textFromQt(object->objectName()), prop));
      }
    }
  }
}

// ---- TvdFormStorage -----------------------------------------------------------------------------------------

TvdFormStorage::TvdFormStorage(QWidget* form, TComponent* owner)
    : TvdFormPlacement(form, owner), storedValues_(this) {
  // The stored values use this placement as their named-value storage, so they go through its
  // ReadString, WriteString and the like, below AppStoragePath.
  storedValues_.SetStorage(this);
}

TvdFormStorage::~TvdFormStorage() {
  // The form's destruction saves the stored properties too, so it happens while this is still whole.
  FormDestroying();
  destroying_ = true;
  // The connections have no receiver object, so Qt would not end them with this one; a widget
  // destroyed later would call into a dead placement.
  for (const auto& connection : connections_) QObject::disconnect(connection);
}

// The widgets must already exist and have their object names, as entries that cannot be resolved
// are removed at once.
void TvdFormStorage::SetStoredProps(const TTntStrings& value) {
  storedProps_.Assign(value);
  UpdateStoredList(Form(), storedProps_, true);
  followObjects();
}

void TvdFormStorage::followObjects() {
  for (const auto& connection : connections_) QObject::disconnect(connection);
  connections_.clear();
  std::vector<QObject*> seen;
  for (int i = 0; i < storedProps_.Count(); ++i) {
    auto* object = static_cast<QObject*>(storedProps_.GetObject(i));
    // One connection per object is enough, however many of its properties are listed, since
    // objectDestroyed removes all its entries.
    if (object == nullptr || std::find(seen.begin(), seen.end(), object) != seen.end()) continue;
    seen.push_back(object);
    connections_.push_back(
        QObject::connect(object, &QObject::destroyed, [this](QObject* gone) { objectDestroyed(gone); }));
  }
}

// The object is already being destroyed, so its pointer is only compared and not used to reach it.
void TvdFormStorage::objectDestroyed(QObject* object) {
  if (destroying_) return;
  for (int i = storedProps_.Count() - 1; i >= 0; --i) {
    if (storedProps_.GetObject(i) == object) storedProps_.Delete(i);
  }
}

// Resolves the entries before the base class hooks the form, so they are ready when the first show
// triggers a restore.
void TvdFormStorage::Loaded() {
  UpdateStoredList(Form(), storedProps_, true);
  followObjects();
  TvdFormPlacement::Loaded();
}

void TvdFormStorage::SaveWindow() {
  TvdFormPlacement::SaveWindow();
  // A form class takes part by also deriving from IvdAppStorageHandler. The cast gives null for
  // other widgets and for a missing form.
  if (auto* handler = dynamic_cast<IvdAppStorageHandler*>(Form()); handler != nullptr && AppStorage() != nullptr) {
    handler->WriteToStorage(*AppStorage(), AppStoragePath());
  }
  SaveStoredProps();
  storedValues_.SaveAll();
}

void TvdFormStorage::RestoreWindow() {
  TvdFormPlacement::RestoreWindow();
  // Set before the handler and the properties are restored, so code that runs because of them
  // already sees IsRestored() as true.
  setRestored();
  if (auto* handler = dynamic_cast<IvdAppStorageHandler*>(Form()); handler != nullptr && AppStorage() != nullptr) {
    handler->ReadFromStorage(*AppStorage(), AppStoragePath());
  }
  try {
    RestoreStoredProps();
  } catch (...) {
    // A property that no longer takes its stored value must not keep the form from showing.
  }
  // Outside the try block: the stored values are restored even if the properties failed, but their
  // own exceptions reach the caller.
  storedValues_.RestoreAll();
}

namespace {

// Runs the step for every entry of the list with its object's published properties and the value path.
template <class Step>
void forEachStoredProp(TvdFormStorage& formStorage, TTntStringList& list, const std::u16string& propsPath,
                       bool reading, Step step) {
  TvdCustomAppStorage* storage = formStorage.AppStorage();
  if (storage == nullptr) return;
  // Uses the writing direction for restoring as well, so that a widget renamed since it was
  // resolved is looked up under its current name.
  UpdateStoredList(formStorage.Form(), list, false);
  TvdPropertyStorage propertyStorage(storage, storage->JoinPaths({formStorage.AppStoragePath(), propsPath}));
  // One wrapper per object is shared by all its entries and lives until the loop ends.
  std::map<QObject*, std::unique_ptr<TvdPropInfoList>> infos;
  for (int i = 0; i < list.Count(); ++i) {
    auto* object = static_cast<QObject*>(list.GetObject(i));
    std::u16string component;
    std::u16string propName;
    if (object == nullptr || !ParseStoredItem(list.Get(i), component, propName)) continue;
    auto& info = infos[object];
    if (!info) info = std::make_unique<TvdPropInfoList>(object);
    const TPropInfo* prop = info->Find(QString(qtFromText(propName)).toStdString());
    if (prop == nullptr) continue;
    propertyStorage.SetObject(object);
    // With the prefix, an entry "NameEdit.TEXT" gives the item name "NameEdit_text". The property
    // part comes from prop->Name, the declared spelling, because Find ignores letter case and the
    // entry's own spelling could lead to a different value name. TranslateName then has the last
    // word.
    propertyStorage.SetPrefix(component + u'_');
    const std::u16string item = storage->TranslateName(
        info.get(), propertyStorage.ItemName(textFromQt(QString::fromStdString(prop->Name))), reading);
    step(*storage, *info, *prop, storage->JoinPaths({propertyStorage.Path(), item}));
  }
}

}  // namespace

// Unlike the restore, nothing is caught here: an exception from one property ends the loop and
// reaches the caller.
void TvdFormStorage::SaveStoredProps() {
  forEachStoredProp(*this, storedProps_, storedPropsPath_, false,
                    [](TvdCustomAppStorage& storage, TvdPropInfoList& info, const TPropInfo& prop,
                       const std::u16string& path) { storage.WriteProperty(path, &info, true, prop.Name); });
}

void TvdFormStorage::RestoreStoredProps() {
  forEachStoredProp(*this, storedProps_, storedPropsPath_, true,
                    [](TvdCustomAppStorage& storage, TvdPropInfoList& info, const TPropInfo& prop,
                       const std::u16string& path) {
                      try {
                        // A property with nothing stored keeps its current value. The folder test
                        // covers properties stored as a folder rather than as a single value.
                        if (!storage.HasValue(path) && !storage.IsFolder(path, false)) return;
                        storage.ReadProperty(path, &info, true, true, prop.Name);
                        // ReadProperty has only filled the intermediate list of a string-list
                        // property; this writes it to the widget.
                        info.CommitLists();
                      } catch (...) {
                        // One property that cannot be restored leaves the others to be restored.
                      }
                    });
}

}  // namespace vd
