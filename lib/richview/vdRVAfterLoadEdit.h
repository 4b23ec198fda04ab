// The after-load steps that shape a text loaded into an editor with options: the reduction to the default
// font, the separator cut, the prefix and suffix of every paragraph, the header and the footer.
#pragma once

namespace vd {

class IvdRVReadContext;
class TRichViewEdit;
class TRVDocument;
struct TvdRichViewLoaderParameters;

// The context, when the caller gives one, is the editor's memo: its typing style and style conversion.
void rvAfterLoadEdit(TRichViewEdit& editor, TvdRichViewLoaderParameters& options, const IvdRVReadContext* context);
// Whether the options ask for steps that edit through an editor (line prefix or suffix, header, footer).
bool rvAfterLoadEditNeedsEditor(const TvdRichViewLoaderParameters& options);
// The same steps on a document that no editor shows, for options that need no editor.
void rvAfterLoadEditDocument(TRVDocument& document, const TvdRichViewLoaderParameters& options,
                             const IvdRVReadContext* context);

}  // namespace vd
