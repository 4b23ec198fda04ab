// The after-load steps that shape a text loaded into an editor with options: the reduction to the default
// font, the separator cut, the prefix and suffix of every paragraph, the header and the footer.
#pragma once

#include <string_view>

namespace vd {

class IvdRVReadContext;
class TRichViewEdit;
class TRVDocument;
class TRVDocumentCaret;
struct TvdRichViewLoaderParameters;

// The context, when the caller gives one, is the editor's memo: its typing style and style conversion.
void rvAfterLoadEdit(TRichViewEdit& editor, TvdRichViewLoaderParameters& options, const IvdRVReadContext* context);
// The same steps on a document that no view shows (the read of an insert), edited through a caret of its own.
void rvAfterLoadEditDocument(TRVDocument& document, const TvdRichViewLoaderParameters& options,
                             const IvdRVReadContext* context);
// A text of any format inserted at the caret as TvdRichViewLoader::insertW inserts it into an editor (no
// options, no context); the caret ends after it with `keepCaretAtEnd`. False when nothing was read.
bool rvInsertAtCaret(TRVDocumentCaret& caret, std::u16string_view text, bool keepCaretAtEnd);
// The same in an editor, as one editing step (TvdRichViewLoader::insertW with no options or context), and
// the text appended at the end of the editor's document as TvdRichViewLoader::appendW appends it. These and
// rvInsertAtCaret are the loaders' (vdRVLoadersInsert.cpp): the steps here declare what they need of them.
bool rvInsertIntoEditor(TRichViewEdit& editor, std::u16string_view text, bool keepCaretAtEnd);
bool rvAppendToEditor(TRichViewEdit& editor, std::u16string_view text, bool onNewLine);

}  // namespace vd
