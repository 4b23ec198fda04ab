/*
 * Turns a key's root and path into one or two places in the hive files and carries each registry
 * call out there. A root and path first become a list of layers, the user's before the machine's
 * for HKEY_CLASSES_ROOT, and that order decides which hive answers a read and which takes a write.
 * Reads walk the layers or merge them into one tree, while writes pick a single layer and leave
 * the change to its hive. RegKey itself stores only names and an access mode, so the layers are
 * worked out anew in each call and a key deleted meanwhile shows up as KeyDeleted. Enumeration
 * works from a cached listing that is checked against the hives' change stamps before each use.
 */
#include "platform/Registry.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <set>
#include <utility>

#include "platform/RegistryHive.h"
#include "platform/Sandbox.h"

namespace vd::platform {
namespace {

using Path = RegistryHive::Path;

// One hive's key standing for a key of a root; HKEY_CLASSES_ROOT has two.
struct Layer {
  std::shared_ptr<RegistryHive> hive;
  // Already the full path inside the hive, with Software\Classes in front when the root is
  // HKEY_CLASSES_ROOT.
  Path path;
};

std::filesystem::path registryFolder() { return sandboxFolder("registry"); }

// Only the presence of this file counts; it is created empty and its content is not read here.
std::filesystem::path readOnlyMarker() { return registryFolder() / "HKEY_LOCAL_MACHINE.readonly"; }

RegResult openHive(bool machine, std::shared_ptr<RegistryHive>& hive) {
  auto folder = registryFolder();
  if (machine) return RegistryHive::shared(folder / "HKEY_LOCAL_MACHINE.db", readOnlyMarker(), hive);
  // The empty marker path means that the user's hive has no read-only marker.
  return RegistryHive::shared(folder / "HKEY_CURRENT_USER.db", {}, hive);
}

// A RegRoot can be cast from any number, so root() tests it here before it hands out an open key.
bool isKnownRoot(RegRoot root) {
  return root == RegRoot::ClassesRoot || root == RegRoot::CurrentUser || root == RegRoot::LocalMachine;
}

// The hive keys that stand for root\path, in the order reads prefer them.
RegResult layersOf(RegRoot root, const Path& path, std::vector<Layer>& layers) {
  // Callers such as openKey pass the same vector twice, so what an earlier path left there has to
  // go.
  layers.clear();
  auto add = [&](bool machine, bool classes) {
    Layer layer;
    if (RegResult r = openHive(machine, layer.hive); r != RegResult::Success) return r;
    // In the merged view .txt becomes Software\Classes\.txt, in the user's hive and in the
    // machine's alike.
    if (classes) layer.path = {u"Software", u"Classes"};
    layer.path.insert(layer.path.end(), path.begin(), path.end());
    layers.push_back(std::move(layer));
    return RegResult::Success;
  };
  switch (root) {
    case RegRoot::CurrentUser:
      return add(false, false);
    case RegRoot::LocalMachine:
      return add(true, false);
    case RegRoot::ClassesRoot:
      // The user's layer has to come first: firstExisting and queryValue take the earliest match,
      // mergeTree lets the earlier layer win, and openKey creates new keys in layer 0.
      if (RegResult r = add(false, true); r != RegResult::Success) return r;
      return add(true, true);
  }
  return RegResult::InvalidHandle;
}

// Splits text at backslashes and appends the non-empty parts to path. With \Software\\Vendalore
// the empty pieces at 0 and 10 are skipped, and the parts 1 to 9 and 11 to 20 are added. On
// InvalidParameter the parts before the overlong one are already in path, which is why callers
// pass a copy of their own.
RegResult appendPath(std::u16string_view text, Path& path) {
  std::size_t start = 0;
  while (start <= text.size()) {
    // find gives npos after the last separator; min turns that into the end of the text, so that
    // start then passes size() and the loop ends.
    std::size_t end = std::min(text.find(u'\\', start), text.size());
    if (end > start) {
      if (end - start > kMaxKeyNameLength) return RegResult::InvalidParameter;
      path.emplace_back(text.substr(start, end - start));
    }
    start = end + 1;
  }
  return RegResult::Success;
}

// The first layer whose key exists; FileNotFound when none does.
RegResult firstExisting(const std::vector<Layer>& layers, std::size_t& index) {
  for (std::size_t i = 0; i < layers.size(); ++i) {
    RegResult r = layers[i].hive->keyExists(layers[i].path);
    if (r == RegResult::Success) index = i;
    // Only a missing key moves the search on. Any other failure ends it, so a user's hive that
    // cannot be read is not quietly replaced by the machine's answer. index is set on success
    // only.
    if (r != RegResult::FileNotFound) return r;
  }
  return RegResult::FileNotFound;
}

// Where writes to an open key go: the user's key in the merged view unless only the machine has it.
RegResult writeTarget(RegRoot root, const Path& path, Layer& target) {
  std::vector<Layer> layers;
  if (RegResult r = layersOf(root, path, layers); r != RegResult::Success) return r;
  std::size_t index = 0;
  // With a single layer there is no choice to make, and whether the key still exists is left to
  // the hive call that follows.
  if (layers.size() > 1) {
    RegResult r = firstExisting(layers, index);
    // The path belongs to a key that was opened earlier, so not finding it in either hive means
    // that it has been deleted since.
    if (r != RegResult::Success) return r == RegResult::FileNotFound ? RegResult::KeyDeleted : r;
  }
  target = std::move(layers[index]);
  return RegResult::Success;
}

// Adds what `from` holds and `into` lacks; on equal names `into` wins. Subkeys stay sorted by folded name.
void mergeTree(RegTree& into, RegTree&& from) {
  into.lastWriteTime = std::max(into.lastWriteTime, from.lastWriteTime);
  // Holds the folded names taken so far; the insert below fails for a name that is already there,
  // and the value from the later layer is dropped.
  std::set<std::u16string> names;
  for (const auto& value : into.values) names.insert(foldRegistryName(value.name));
  for (auto& value : from.values) {
    if (names.insert(foldRegistryName(value.name)).second) into.values.push_back(std::move(value));
  }
  std::vector<RegTree> merged;
  auto a = into.subKeys.begin();
  auto b = from.subKeys.begin();
  // A merge of two sorted lists, which relies on both being ordered by folded name. Alpha, beta
  // merged with Beta, gamma gives Alpha, beta, gamma, where beta keeps its own spelling and also
  // receives what Beta holds. A list that has run out counts as the greater side, so the rest of
  // the other one is taken over.
  while (a != into.subKeys.end() || b != from.subKeys.end()) {
    int order = a == into.subKeys.end()   ? 1
                : b == from.subKeys.end() ? -1
                                          : foldRegistryName(a->name).compare(foldRegistryName(b->name));
    if (order < 0) {
      merged.push_back(std::move(*a++));
    } else if (order > 0) {
      merged.push_back(std::move(*b++));
    } else {
      mergeTree(*a, std::move(*b++));
      merged.push_back(std::move(*a++));
    }
  }
  into.subKeys = std::move(merged);
}

// The key as the root shows it, all layers merged; KeyDeleted when no layer holds it.
RegResult readMerged(const std::vector<Layer>& layers, bool wholeTree, RegTree& tree) {
  bool found = false;
  for (const auto& layer : layers) {
    RegTree part;
    RegResult r = layer.hive->read(layer.path, wholeTree, part);
    // A layer without the key is normal in the merged view; only when all of them lack it is the
    // key gone.
    if (r == RegResult::KeyDeleted) continue;
    if (r != RegResult::Success) return r;
    if (found) {
      mergeTree(tree, std::move(part));
    } else {
      tree = std::move(part);
      found = true;
    }
  }
  return found ? RegResult::Success : RegResult::KeyDeleted;
}

using Bytes = std::vector<std::uint8_t>;

// A typed read: UnsupportedType for a value of another type, InvalidData when decode finds no value in it.
template <class T, class Decode>
RegResult readAs(const RegKey& key, std::u16string_view name, std::initializer_list<RegType> accepted,
                 Decode decode, T& result) {
  RegValue value;
  if (RegResult r = key.queryValue(name, value); r != RegResult::Success) return r;
  if (std::find(accepted.begin(), accepted.end(), value.type) == accepted.end()) return RegResult::UnsupportedType;
  std::optional<T> decoded = decode(value.data);
  if (!decoded) return RegResult::InvalidData;
  result = std::move(*decoded);
  return RegResult::Success;
}

}  // namespace

// A snapshot of one key's merged names and values. It is filled before it is stored in listing_
// and not changed afterwards, so copies of a RegKey can share it.
struct RegKey::Listing {
  std::vector<std::uint64_t> stamps;  // per layer: which hive, and its change stamp
  RegTree tree;                       // shallow
};

bool setMachineHiveReadOnly(bool readOnly) {
  auto marker = readOnlyMarker();
  std::error_code ec;
  if (readOnly) {
    std::ofstream(marker).close();
  } else {
    std::filesystem::remove(marker, ec);
  }
  // The outcome is judged by looking for the marker again, which covers a failed creation and a
  // failed removal alike. Removing a marker that is not there counts as success.
  return machineHiveReadOnly() == readOnly;
}

// The error_code form keeps exists() from throwing; a check that fails counts as no marker.
bool machineHiveReadOnly() {
  std::error_code ec;
  return std::filesystem::exists(readOnlyMarker(), ec);
}

// No hive is opened here, so a hive that cannot be opened is reported by the first call that uses
// the key.
RegKey RegKey::root(RegRoot root) {
  RegKey key;
  key.open_ = isKnownRoot(root);
  key.root_ = root;
  key.access_ = RegAccess::ReadWrite;
  return key;
}

// root_ and access_ keep their last values, so isOpen() has to be asked before rootKey() or
// access() means anything.
void RegKey::close() {
  open_ = false;
  path_.clear();
  listing_.reset();
}

std::u16string RegKey::path() const {
  std::u16string text;
  for (const auto& name : path_) {
    if (!text.empty()) text += u'\\';
    text += name;
  }
  return text;
}

// Judges only the handle's own access mode. Whether the hive accepts the write is decided later,
// by the hive that the write lands in.
RegResult RegKey::checkWrite() const {
  if (!open_) return RegResult::InvalidHandle;
  return access_ == RegAccess::ReadWrite ? RegResult::Success : RegResult::AccessDenied;
}

RegResult RegKey::openKey(std::u16string_view subKey, RegAccess access, bool create, RegKey& key,
                          bool* created) const {
  if (created != nullptr) *created = false;
  if (!open_) return RegResult::InvalidHandle;
  Path full = path_;
  if (RegResult r = appendPath(subKey, full); r != RegResult::Success) return r;
  std::vector<Layer> layers;
  std::size_t index = 0;
  // Without this check, create would bring a deleted key back as a missing parent of the new one:
  // with A deleted, creating B through the old handle of A would make A\B.
  if (!path_.empty()) {
    // Below a key that is gone nothing opens (roots are never gone).
    if (RegResult r = layersOf(root_, path_, layers); r != RegResult::Success) return r;
    RegResult r = firstExisting(layers, index);
    if (r != RegResult::Success) return r == RegResult::FileNotFound ? RegResult::KeyDeleted : r;
  }
  if (RegResult r = layersOf(root_, full, layers); r != RegResult::Success) return r;
  RegResult r = firstExisting(layers, index);
  if (r == RegResult::FileNotFound && create) {
    index = 0;  // a new key goes to the first layer: the user's hive in the merged view
    r = layers[0].hive->createKey(layers[0].path, created);
  }
  if (r != RegResult::Success) return r;
  // Asks the hive that holds the key, so a class found only in the machine's hive is refused for
  // writing when that hive is read-only, while one in the user's hive opens.
  if (access == RegAccess::ReadWrite) {
    if (RegResult w = layers[index].hive->writable(); w != RegResult::Success) return w;
  }
  RegKey result;
  result.open_ = true;
  result.root_ = root_;
  result.access_ = access;
  result.path_ = std::move(full);
  // Assigned last, from a finished object, so failures leave key alone and key may even be the
  // object this is called on.
  key = std::move(result);
  return RegResult::Success;
}

RegResult RegKey::open(std::u16string_view subKey, RegAccess access, RegKey& key) const {
  return openKey(subKey, access, false, key, nullptr);
}

RegResult RegKey::create(std::u16string_view subKey, RegAccess access, RegKey& key, bool* created) const {
  return openKey(subKey, access, true, key, created);
}

// The order of the tests matters: appendPath completes full before layersOf uses it. A closed key,
// a bad name and a hive failure all answer false.
bool RegKey::exists(std::u16string_view subKey) const {
  Path full = path_;
  std::vector<Layer> layers;
  std::size_t index = 0;
  return open_ && appendPath(subKey, full) == RegResult::Success &&
         layersOf(root_, full, layers) == RegResult::Success && firstExisting(layers, index) == RegResult::Success;
}

RegResult RegKey::deleteAt(std::u16string_view subKey, bool tree) const {
  if (RegResult r = checkWrite(); r != RegResult::Success) return r;
  Path full = path_;
  if (RegResult r = appendPath(subKey, full); r != RegResult::Success) return r;
  // Equal lengths mean that subKey named nothing, being empty or only backslashes. The key itself
  // then stays and just its contents go, which is also how a root can be emptied. In the merged
  // view this empties one hive's key, and what the machine's holds may still show.
  if (tree && full.size() == path_.size()) {
    Layer target;
    if (RegResult r = writeTarget(root_, path_, target); r != RegResult::Success) return r;
    return target.hive->deleteContents(target.path);
  }
  // Reached only by deleteKey on a root with an empty subKey, since the tree case has returned
  // above.
  if (full.empty()) return RegResult::AccessDenied;  // a root key cannot be deleted
  std::vector<Layer> layers;
  std::size_t index = 0;
  if (RegResult r = layersOf(root_, full, layers); r != RegResult::Success) return r;
  if (RegResult r = firstExisting(layers, index); r != RegResult::Success) return r;
  // Only the first layer that holds the key is touched, so in the merged view a second call can
  // delete the machine's key of the same name.
  return layers[index].hive->deleteKey(layers[index].path, tree);
}

RegResult RegKey::deleteKey(std::u16string_view subKey) const { return deleteAt(subKey, false); }

RegResult RegKey::deleteTree(std::u16string_view subKey) const { return deleteAt(subKey, true); }

RegResult RegKey::copyTree(std::u16string_view subKey, const RegKey& destination) const {
  if (!open_) return RegResult::InvalidHandle;
  if (RegResult r = destination.checkWrite(); r != RegResult::Success) return r;
  Path full = path_;
  if (RegResult r = appendPath(subKey, full); r != RegResult::Success) return r;
  std::vector<Layer> layers;
  if (RegResult r = layersOf(root_, full, layers); r != RegResult::Success) return r;
  // The whole source is read before anything is written, so a destination inside it is no trap.
  RegTree tree;
  RegResult r = readMerged(layers, true, tree);
  // A named subkey that is missing is reported as not found; KeyDeleted is kept for the case where
  // this key itself is gone.
  if (r == RegResult::KeyDeleted && full.size() > path_.size()) return RegResult::FileNotFound;
  if (r != RegResult::Success) return r;
  Layer target;
  if (RegResult w = writeTarget(destination.root_, destination.path_, target); w != RegResult::Success) return w;
  // A source in the merged view arrives here as one tree, so the entries of both hives end up
  // together in the destination's single hive.
  return target.hive->writeTree(target.path, tree);
}

RegResult RegKey::listing(const Listing*& list) const {
  if (!open_) return RegResult::InvalidHandle;
  std::vector<Layer> layers;
  if (RegResult r = layersOf(root_, path_, layers); r != RegResult::Success) return r;
  // Two entries per layer, so a key of HKEY_CLASSES_ROOT has four. The stamps are taken before the
  // tree is read: a change that falls in between leaves an older stamp with the listing, and the
  // next call reads again.
  std::vector<std::uint64_t> stamps;
  for (const auto& layer : layers) {
    stamps.push_back(reinterpret_cast<std::uintptr_t>(layer.hive.get()));
    stamps.push_back(layer.hive->changeStamp());
  }
  if (!listing_ || listing_->stamps != stamps) {
    auto fresh = std::make_shared<Listing>();
    fresh->stamps = std::move(stamps);
    // Dropped before the read, so that a failure leaves no outdated listing behind.
    listing_.reset();
    if (RegResult r = readMerged(layers, false, fresh->tree); r != RegResult::Success) return r;
    listing_ = std::move(fresh);
  }
  // The pointer belongs to listing_ and holds only until a later call replaces the listing or the
  // key is closed; callers here copy out what they need at once.
  list = listing_.get();
  return RegResult::Success;
}

RegResult RegKey::queryInfo(RegKeyInfo& info) const {
  const Listing* list = nullptr;
  if (RegResult r = listing(list); r != RegResult::Success) return r;
  // Starts afresh so that the maxima below are not mixed with numbers the caller left in info.
  // Name lengths count UTF-16 units, without a terminating NUL.
  info = RegKeyInfo{};
  info.subKeys = static_cast<std::uint32_t>(list->tree.subKeys.size());
  for (const auto& sub : list->tree.subKeys) {
    info.maxSubKeyLength = std::max(info.maxSubKeyLength, static_cast<std::uint32_t>(sub.name.size()));
  }
  info.values = static_cast<std::uint32_t>(list->tree.values.size());
  for (const auto& value : list->tree.values) {
    info.maxValueNameLength = std::max(info.maxValueNameLength, static_cast<std::uint32_t>(value.name.size()));
    info.maxValueLength = std::max(info.maxValueLength, value.size);
  }
  info.lastWriteTime = list->tree.lastWriteTime;
  return RegResult::Success;
}

RegResult RegKey::subKeyNames(std::vector<std::u16string>& names) const {
  names.clear();
  const Listing* list = nullptr;
  if (RegResult r = listing(list); r != RegResult::Success) return r;
  for (const auto& sub : list->tree.subKeys) names.push_back(sub.name);
  return RegResult::Success;
}

RegResult RegKey::values(std::vector<RegValueInfo>& values) const {
  values.clear();
  const Listing* list = nullptr;
  if (RegResult r = listing(list); r != RegResult::Success) return r;
  values.assign(list->tree.values.begin(), list->tree.values.end());
  return RegResult::Success;
}

// The index counts in the merged, sorted list as it is now. Deleting subkeys while counting
// upwards can skip some: once entry 0 is gone, the former entry 1 is at 0. Collect the names with
// subKeyNames first, or count down.
RegResult RegKey::enumKey(std::uint32_t index, std::u16string& name) const {
  const Listing* list = nullptr;
  if (RegResult r = listing(list); r != RegResult::Success) return r;
  if (index >= list->tree.subKeys.size()) return RegResult::NoMoreItems;
  name = list->tree.subKeys[index].name;
  return RegResult::Success;
}

RegResult RegKey::enumValue(std::uint32_t index, RegValueInfo& value) const {
  const Listing* list = nullptr;
  if (RegResult r = listing(list); r != RegResult::Success) return r;
  if (index >= list->tree.values.size()) return RegResult::NoMoreItems;
  value = list->tree.values[index];
  return RegResult::Success;
}

// Falls back value by value, not key by key: when the user's key exists but lacks the name, the
// machine's key is still asked. FileNotFound from a hive means that the key is there without the
// value, KeyDeleted that the key is missing, and one key found is enough to answer FileNotFound at
// the end.
RegResult RegKey::queryValue(std::u16string_view name, RegValue& value) const {
  if (!open_) return RegResult::InvalidHandle;
  std::vector<Layer> layers;
  if (RegResult r = layersOf(root_, path_, layers); r != RegResult::Success) return r;
  bool keyFound = false;
  for (const auto& layer : layers) {
    RegResult r = layer.hive->getValue(layer.path, name, value);
    if (r == RegResult::FileNotFound) {
      keyFound = true;
    } else if (r != RegResult::KeyDeleted) {
      return r;
    }
  }
  return keyFound ? RegResult::FileNotFound : RegResult::KeyDeleted;
}

RegResult RegKey::queryValue(std::u16string_view name, RegType& type, std::span<std::uint8_t> buffer,
                             std::uint64_t& size) const {
  RegValue value;
  if (RegResult r = queryValue(name, value); r != RegResult::Success) return r;
  type = value.type;
  size = value.data.size();
  // type and size are already set at this point, so a caller can learn the size and try again. For
  // 10 bytes of data and a buffer of 4, size becomes 10 and the buffer stays untouched.
  if (value.data.size() > buffer.size()) return RegResult::MoreData;
  std::copy(value.data.begin(), value.data.end(), buffer.begin());
  return RegResult::Success;
}

RegResult RegKey::setValue(std::u16string_view name, RegType type, std::span<const std::uint8_t> data) const {
  if (RegResult r = checkWrite(); r != RegResult::Success) return r;
  if (name.size() > kMaxValueNameLength) return RegResult::InvalidParameter;
  Layer target;
  // The target is chosen by where the key exists, not the value. Setting a value that only the
  // machine's key holds writes it to the user's key when there is one, where it then hides the
  // machine's.
  if (RegResult r = writeTarget(root_, path_, target); r != RegResult::Success) return r;
  return target.hive->setValue(target.path, name, type, data);
}

// Works on the one key that writeTarget picks; after the user's value is deleted, the machine's
// value of the same name is what queryValue finds.
RegResult RegKey::deleteValue(std::u16string_view name) const {
  if (RegResult r = checkWrite(); r != RegResult::Success) return r;
  Layer target;
  if (RegResult r = writeTarget(root_, path_, target); r != RegResult::Success) return r;
  return target.hive->deleteValue(target.path, name);
}

// Reads the value with its data and answers false for any failure, not only for a missing value.
bool RegKey::valueExists(std::u16string_view name) const {
  RegValue value;
  return queryValue(name, value) == RegResult::Success;
}

RegResult RegKey::readString(std::u16string_view name, std::u16string& text) const {
  return readAs(*this, name, {RegType::Sz, RegType::ExpandSz},
                [](const Bytes& data) { return std::optional(decodeRegString(data)); }, text);
}

RegResult RegKey::readMultiString(std::u16string_view name, std::vector<std::u16string>& strings) const {
  return readAs(*this, name, {RegType::MultiSz},
                [](const Bytes& data) { return std::optional(decodeRegMultiString(data)); }, strings);
}

RegResult RegKey::readDword(std::u16string_view name, std::uint32_t& value) const {
  // The type has to match exactly: a REG_QWORD is refused even when its number would fit in 32
  // bits.
  return readAs(*this, name, {RegType::Dword}, [](const Bytes& data) { return decodeRegDword(data); }, value);
}

RegResult RegKey::readQword(std::u16string_view name, std::uint64_t& value) const {
  return readAs(*this, name, {RegType::Qword}, [](const Bytes& data) { return decodeRegQword(data); }, value);
}

RegResult RegKey::readBinary(std::u16string_view name, std::vector<std::uint8_t>& data) const {
  // The bytes are taken as they are, so InvalidData cannot occur and a value without data gives an
  // empty vector.
  return readAs(*this, name, {RegType::Binary}, [](const Bytes& bytes) { return std::optional(bytes); }, data);
}

RegResult RegKey::writeString(std::u16string_view name, std::u16string_view text) const {
  return setValue(name, RegType::Sz, encodeRegString(text));
}

RegResult RegKey::writeExpandString(std::u16string_view name, std::u16string_view text) const {
  // Encoded just as writeString does, with only the stored type differing; variables in the text
  // are not expanded here.
  return setValue(name, RegType::ExpandSz, encodeRegString(text));
}

RegResult RegKey::writeMultiString(std::u16string_view name, const std::vector<std::u16string>& strings) const {
  // The strings are encoded before setValue checks the key, so an unusable list answers
  // InvalidParameter even on a closed or read-only key.
  auto data = encodeRegMultiString(strings);
  if (!data) return RegResult::InvalidParameter;
  return setValue(name, RegType::MultiSz, *data);
}

RegResult RegKey::writeDword(std::u16string_view name, std::uint32_t value) const {
  return setValue(name, RegType::Dword, encodeRegDword(value));
}

RegResult RegKey::writeQword(std::u16string_view name, std::uint64_t value) const {
  return setValue(name, RegType::Qword, encodeRegQword(value));
}

RegResult RegKey::writeBinary(std::u16string_view name, std::span<const std::uint8_t> data) const {
  return setValue(name, RegType::Binary, data);
}

}  // namespace vd::platform
