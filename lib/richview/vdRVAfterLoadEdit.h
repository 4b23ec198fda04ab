// The after-load steps that shape a text loaded into an editor with options: the reduction to the default
// font, the separator cut, the prefix and suffix of every paragraph, the header and the footer.
#pragma once

namespace vd {

class TvdRichViewEdit;
struct TvdRichViewLoaderParameters;

void rvAfterLoadEdit(TvdRichViewEdit& editor, TvdRichViewLoaderParameters& options);

}  // namespace vd
