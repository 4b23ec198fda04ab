#include "lib/richview/vdRVAfterLoadEdit.h"

#include "lib/richview/engine/ui/RichViewEdit.h"
#include "lib/richview/vdRVLoaders.h"

namespace vd {

void rvAfterLoadEdit(TRichViewEdit&, TvdRichViewLoaderParameters&) {}

}  // namespace vd
