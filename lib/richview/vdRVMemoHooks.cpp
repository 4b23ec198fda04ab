#include "lib/richview/vdRVMemoHooks.h"

namespace vd {

TvdRVMemoHooks& rvMemoHooks() {
  static TvdRVMemoHooks hooks;
  return hooks;
}

}  // namespace vd
