// For the criteria tests: a chain of criteria items owned by a smart pointer, freed the way the engine frees
// it, and a where item built in one call.
#pragma once

#include <memory>
#include <string_view>

#include "qern/src/QERNCriteria.h"

namespace vd::test {

struct FreeChain {
  void operator()(TChainItem* chain) const { freeChain(chain); }
};
using Chain = std::unique_ptr<TChainItem, FreeChain>;

inline TWhereItem* where(std::string_view name, std::string_view value, std::string_view op,
                         TChainItem* next = nullptr) {
  return new TWhereItem(name, next, value, op);
}

}  // namespace vd::test
