// The after-load steps that shape a text loaded into an editor with options: the reduction to the default
// font, the separator cut, the prefix and suffix of every paragraph, the header and the footer.
#pragma once

namespace vd {

class TRichViewEdit;
struct TvdRichViewLoaderParameters;

void rvAfterLoadEdit(TRichViewEdit& editor, TvdRichViewLoaderParameters& options);

}  // namespace vd
