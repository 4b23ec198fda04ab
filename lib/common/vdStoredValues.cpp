/*
 * Saves and restores named variants through a storage interface, and holds the XOR hexadecimal
 * form used for a value with a key. SaveAll and RestoreAll walk the collection and leave the work
 * to the items, which find the path and the storage through their collection. Save picks a write
 * by the kind of the value, Restore a read by the kind of the current value, so a value needs its
 * kind before it is restored. Without a storage both do nothing.
 */
#include "lib/common/vdStoredValues.h"

#include <charconv>

#include "lib/common/vdRtlLists.h"
#include "lib/common/vdStorage.h"
#include "lib/common/vdStrUtils.h"
#include "platform/CodePage.h"

namespace vd {
namespace {

using platform::fromWide;
using platform::toWide;

constexpr std::u16string_view kWidePrefix = u"Wide:";

// The hexadecimal number of the digits; 32 (a blank) when they are not all hexadecimal.
unsigned hexGroup(std::u16string_view digits) {
  unsigned value = 0;
  for (char16_t c : digits) {
    unsigned digit = 0;
    if (c >= u'0' && c <= u'9') {
      digit = c - u'0';
    } else if (c >= u'a' && c <= u'f') {
      digit = c - u'a' + 10;
    } else if (c >= u'A' && c <= u'F') {
      digit = c - u'A' + 10;
    } else {
      // One bad character discards the digits already read: "1G" gives 32, not 1.
      return 32;
    }
    value = value * 16 + digit;
  }
  return value;
}

// The names are widened first, so letters outside ASCII are compared without case too.
bool sameValueName(std::string_view a, std::string_view b) { return WideSameText(toWide(a), toWide(b)); }

}  // namespace

std::u16string XorEncode(std::u16string_view key, std::u16string_view text) {
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  std::u16string result(kWidePrefix);
  result.reserve(kWidePrefix.size() + 4 * text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // With the key "K" (0x4B), the text "A" (0x41) gives 0x0A and is written as "000a", highest
    // digit first.
    const unsigned unit = key.empty() ? text[i] : static_cast<unsigned>(text[i] ^ key[i % key.size()]);
    for (int shift = 12; shift >= 0; shift -= 4) result += kDigits[(unit >> shift) & 0xF];
  }
  return result;
}

std::u16string XorDecodeW(std::u16string_view key, std::u16string_view hexDigits) {
  std::u16string result;
  result.reserve(hexDigits.size() / 4);
  for (size_t i = 0; 4 * i + 4 <= hexDigits.size(); ++i) {
    unsigned unit = hexGroup(hexDigits.substr(4 * i, 4));
    // The 32 that stands for a bad group is XORed as well, so with a key it comes out as 32 XOR
    // the key's unit.
    if (!key.empty()) unit ^= key[i % key.size()];
    result += static_cast<char16_t>(unit);
  }
  return result;
}

std::u16string XorDecode(std::u16string_view key, std::u16string_view text) {
  // The prefix alone decides the form, and its letter case must match.
  if (text.substr(0, kWidePrefix.size()) == kWidePrefix) return XorDecodeW(key, text.substr(kWidePrefix.size()));
  std::string bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; 2 * i + 2 <= text.size(); ++i) {
    unsigned byte = hexGroup(text.substr(2 * i, 2));
    // Just the low byte of the key's unit takes part, which keeps the result within 8 bits.
    if (!key.empty()) byte ^= key[i % key.size()] & 0xFFu;
    bytes += static_cast<char>(byte);
  }
  // The bytes are converted together at the end because a double-byte character spans two
  // hexadecimal pairs.
  return toWide(bytes);
}

TvdStoredValue::TvdStoredValue(TCollection* collection) : TCollectionItem(collection) {}

void TvdStoredValue::SetName(const std::string& value) {
  // A change of letter case alone skips the search, which would otherwise find this very item and
  // throw.
  if (!sameValueName(value, name_)) {
    if (const auto* values = dynamic_cast<const TvdStoredValues*>(Collection());
        values != nullptr && values->IndexOf(value) >= 0) {
      throw EvdStorageException(SDuplicateString);
    }
  }
  name_ = value;
}

// The caller must have checked the collection and its storage; neither is tested for null here.
std::u16string TvdStoredValue::storagePath() const {
  const auto* values = dynamic_cast<const TvdStoredValues*>(Collection());
  return values->Storage()->JoinPaths({values->StoredValuesPath(), toWide(name_)});
}

void TvdStoredValue::Save() {
  const auto* values = dynamic_cast<const TvdStoredValues*>(Collection());
  if (values == nullptr || values->Storage() == nullptr) return;
  IvdNamedValueStorage& storage = *values->Storage();
  const std::u16string path = storagePath();
  // OnSave may change what is written, even its kind, while value_ stays as it is.
  Variant copy = value_;
  if (OnSave) OnSave(*this, copy);
  // A key goes before the kind: a number with a key is written as scrambled text.
  if (!keyString_.empty()) {
    storage.WriteString(path, XorEncode(keyString_, copy.AsWideString()));
  } else if (VarIsInt(copy)) {
    storage.WriteInteger(path, static_cast<int32_t>(copy.AsInt64()));
  } else if (VarIsFloat(copy)) {
    storage.WriteFloat(path, copy.AsDouble());
  } else if (copy.VarType() == varDate) {
    storage.WriteDateTime(path, copy.AsDouble());
  } else if (copy.VarType() == varBoolean) {
    storage.WriteBoolean(path, copy.AsBoolean());
  } else {
    storage.WriteString(path, copy.AsWideString());
  }
}

void TvdStoredValue::Restore() {
  const auto* values = dynamic_cast<const TvdStoredValues*>(Collection());
  if (values == nullptr || values->Storage() == nullptr) return;
  IvdNamedValueStorage& storage = *values->Storage();
  const std::u16string path = storagePath();
  const TVarType type = value_.VarType();
  Variant result;
  if (!keyString_.empty()) {
    // The default is encoded first because the result is decoded in either case; a missing entry
    // thus yields the current text again.
    result = XorDecode(keyString_, storage.ReadString(path, XorEncode(keyString_, value_.AsWideString())));
  } else if (VarIsInt(value_)) {
    result = Variant::OfInteger(type, storage.ReadInteger(path, static_cast<int32_t>(value_.AsInt64())));
  } else if (VarIsFloat(value_)) {
    result = Variant::OfFloat(type, static_cast<double>(storage.ReadFloat(path, value_.AsDouble())));
  } else if (type == varDate) {
    result = Variant::OfFloat(varDate, storage.ReadDateTime(path, value_.AsDouble()));
  } else if (type == varBoolean) {
    result = Variant(storage.ReadBoolean(path, value_.AsBoolean()));
  } else if (type == varInt64) {
    // Written as text; read back as the 64-bit number it was.
    const std::string text = fromWide(storage.ReadString(path, value_.AsWideString()), platform::CP_UTF8);
    int64_t number = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be a number that fits 64 bits; "12x" leaves the current value in place.
    result = ec == std::errc() && ptr == text.data() + text.size() ? Variant(number) : value_;
  } else if (type == varString) {
    result = Variant(fromWide(storage.ReadString(path, value_.AsWideString())));
  } else {
    result = Variant(storage.ReadString(path, value_.AsWideString()));
  }
  // During the event the sender still holds its old value; the handler may alter the new one.
  if (OnRestore) OnRestore(*this, result);
  value_ = result;
}

void TvdStoredValue::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TvdStoredValue*>(source);
  if (other == nullptr) {
    TCollectionItem::Assign(source);
    return;
  }
  value_ = other->value_.IsEmpty() ? Variant() : other->value_;
  // The name passes the duplicate check of this item's own collection, so it can throw.
  SetName(other->name_);
  keyString_ = other->keyString_;
}

std::string TvdStoredValue::GetDisplayName() const {
  return name_.empty() ? TCollectionItem::GetDisplayName() : name_;
}

const TPropList& TvdStoredValue::PublishedProps() const {
  using C = TvdStoredValue;
  static const TPropList props = {
      publishedProperty<C>("Name", TypeInfoAnsiString(), &C::Name, &C::SetName),
      TPropInfo{"Value", &TypeInfoVariant(), {}, {}},
      publishedProperty<C>("KeyString", TypeInfoWideString(), &C::KeyString, &C::SetKeyString),
  };
  return props;
}

TvdStoredValues::TvdStoredValues(TObject* owner) : TOwnedCollection(owner, TCollection::itemClass<TvdStoredValue>()) {}

int TvdStoredValues::IndexOf(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    if (sameValueName(Items(i)->Name(), name)) return i;
  }
  return -1;
}

// Items are saved in index order; an exception from one ends the loop before the later ones.
void TvdStoredValues::SaveAll() {
  for (int i = 0; i < Count(); ++i) Items(i)->Save();
}

void TvdStoredValues::RestoreAll() {
  for (int i = 0; i < Count(); ++i) Items(i)->Restore();
}

}  // namespace vd
