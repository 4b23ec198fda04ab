/*
 * Keeps plugin records in step with a secret store, in a name-sorted list that owns them.
 * updateFromServer takes a hello's values, writes to the store only what differs and reports any
 * change; loadFromStore goes the other way and reads the same keys. The list holds raw pointers as
 * string objects, so each record is freed by hand before its entry goes.
 */
#include "qern/src/QERNPlugins.h"

namespace vd {

// ---- TQERNPlugin ----------------------------------------------------------------------------------------

std::string TQERNPlugin::storeKey(std::string_view database, std::string_view what) const {
  std::string key(database);
  key += ".plugin.";
  key += name_;
  key += '.';
  key += what;
  return key;
}

// The raw text is kept beside the parsed list because updateFromServer compares and stores the
// text.
void TQERNPlugin::setParametersText(std::string text) {
  parametersText_ = std::move(text);
  parameters_.Clear();
  parameters_.loadFromString(parametersText_, ',', false, '=');
}

bool TQERNPlugin::updateFromServer(const TQERNParams& hello, TQERNSecretStorage& store, std::string_view database) {
  const std::string prefix = "plugin." + name_;
  address_ = hello.getParamU(prefix + ".url");
  setParametersText(hello.getParamU(prefix + ".params"));
  const std::string digest = hello.getParamU(prefix + ".sha1");
  // loadFromStore leaves the digest alone, so in a new object the first non-empty digest counts as
  // a change.
  bool changed = digest != digest_;
  digest_ = digest;
  const std::string urlKey = storeKey(database, "url");
  if (store.getValue(urlKey) != address_) {
    store.setValue(urlKey, address_);
    changed = true;
  }
  const std::string paramsKey = storeKey(database, "params");
  if (store.getValue(paramsKey) != parametersText_) {
    store.setValue(paramsKey, parametersText_);
    changed = true;
  }
  changed_ = changed;
  return changed;
}

void TQERNPlugin::loadFromStore(const TQERNSecretStorage& store, std::string_view database) {
  address_ = store.getValue(storeKey(database, "url"));
  setParametersText(store.getValue(storeKey(database, "params")));
}

// ---- TQERNPluginList ------------------------------------------------------------------------------------

TQERNPluginList::TQERNPluginList() {
  names_.SetDuplicates(dupIgnore);
  names_.SetSorted(true);
}

TQERNPluginList::~TQERNPluginList() { clear(); }

TQERNPlugin* TQERNPluginList::find(std::string_view name) const {
  int index = 0;
  return names_.Find(name, index) ? item(index) : nullptr;
}

TQERNPlugin* TQERNPluginList::obtain(std::string_view name) {
  if (TQERNPlugin* plugin = find(name)) return plugin;
  // The unique_ptr frees the record if AddObject throws; release hands it over only once the list
  // holds the pointer.
  auto plugin = std::make_unique<TQERNPlugin>(std::string(name));
  names_.AddObject(name, plugin.get());
  return plugin.release();
}

bool TQERNPluginList::remove(std::string_view name) {
  int index = 0;
  if (!names_.Find(name, index)) return false;
  // item reads the pointer through the index, so this must precede Delete.
  delete item(index);
  names_.Delete(index);
  return true;
}

void TQERNPluginList::clear() {
  for (int i = 0; i < names_.Count(); ++i) delete item(i);
  names_.Clear();
}

}  // namespace vd
