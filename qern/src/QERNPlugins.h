// The server's plugins as the pool remembers them: each login's hello names the plugins ("plugins") and
// gives each one's address, parameters and digest ("plugin.<name>.url", ".params", ".sha1"); the pool keeps
// address and parameters in the host's secret store, so that the list is known before the next login.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "lib/common/vdRtlStringLists.h"
#include "qern/src/QERNParams.h"
#include "qern/src/QERNSecretStorage.h"

namespace vd {

class TQERNPlugin : public TObject {
 public:
  explicit TQERNPlugin(std::string name) : name_(std::move(name)) {}

  // Takes address, parameters and digest from the hello; writes the address and parameters to the store
  // (keys database + ".plugin." + name + ".url" / ".params") when they differ from what it holds. True,
  // and changed set, when the digest or a stored value changed.
  bool updateFromServer(const TQERNParams& hello, TQERNSecretStorage& store, std::string_view database);
  // Address and parameters from the store.
  void loadFromStore(const TQERNSecretStorage& store, std::string_view database);

  const std::string& name() const { return name_; }
  const std::string& address() const { return address_; }
  const std::string& digest() const { return digest_; }
  const std::string& parametersText() const { return parametersText_; }
  const TQERNParams& parameters() const { return parameters_; }
  bool changed() const { return changed_; }
  void setChanged(bool on) { changed_ = on; }

 private:
  void setParametersText(std::string text);
  std::string storeKey(std::string_view database, std::string_view what) const;

  std::string name_;
  std::string address_;
  std::string digest_;
  bool changed_ = true;
  TQERNParams parameters_;
  std::string parametersText_;
};

// The plugins sorted by name (ignoring case), owned by the list.
class TQERNPluginList {
 public:
  TQERNPluginList();
  ~TQERNPluginList();
  TQERNPluginList(const TQERNPluginList&) = delete;
  TQERNPluginList& operator=(const TQERNPluginList&) = delete;

  int count() const { return names_.Count(); }
  TQERNPlugin* item(int index) const { return static_cast<TQERNPlugin*>(names_.GetObject(index)); }
  // Nil when there is none of that name.
  TQERNPlugin* find(std::string_view name) const;
  // The plugin of that name, created when new.
  TQERNPlugin* obtain(std::string_view name);
  // Frees and removes it; false when there is none.
  bool remove(std::string_view name);
  void clear();

 private:
  TStringList names_;
};

}  // namespace vd
