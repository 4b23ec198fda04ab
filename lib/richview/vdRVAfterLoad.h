// What every load does once the new document and style sheet are in the view: named pictures resolved
// through the picture request, impossible style numbers and negative indents made sane, fonts that are not
// installed replaced by Tahoma; for an editor with options also the separator cut, the prefix and suffix of
// every paragraph, the header and the footer, and the reduction to the default font. Steps that belong to
// a memo (its templates, smileys and style conversion) are the memo's, which runs them after the load.
#pragma once

#include <QImage>
#include <string>

class QTextEdit;

namespace vd {

class TCustomRVData;
class TRVDocument;
class TRichViewEdit;
class TRVStyle;
class IvdRVReadContext;
struct TvdRichViewLoaderParameters;

// The steps of a load into a view that need no view, run on the loaded document before the view takes it, so
// that the view lays the text out once, as it will stay: pictures resolved through the request (a background
// goes to the document; `forEditor` empties it first when the text names one), impossible style numbers,
// indents, missing fonts, and the document's margins and formats.
void rvAfterLoadBeforeView(TRVDocument& document, const TvdRichViewLoaderParameters* options,
                           const IvdRVReadContext* context, bool forEditor);
// The rest, once the view shows the document (the base loader's afterLoad): for an editor the steps that shape
// its text (options); then the view formats what changed.
void rvAfterLoad(QTextEdit* view, TvdRichViewLoaderParameters* options, IvdRVReadContext* context = nullptr);
// The steps that need no view or editor, on a document that no view shows: pictures resolved through the
// options' request, impossible style numbers, indents, missing fonts.
void rvAfterLoadDocument(TRVDocument& document, const TvdRichViewLoaderParameters* options);

// Resolves picture items named "<img cid=... width=.. height=..>" or "<imgbg cid=... style=..>" (placeholders
// of the readers) through the picture request, from the last item to the first, table cells included: a
// picture that comes back replaces the placeholder (a background one becomes the view's background); a
// placeholder without a picture is deleted. Answers whether any picture item was met. Without a view the
// background goes to the container's document. The request is the options', else the context's.
bool ApplyPicturesInRVData(TCustomRVData& data, const TvdRichViewLoaderParameters* options, TRichViewEdit* editor,
                           QTextEdit* view, const IvdRVReadContext* context = nullptr);
// Every item whose text style number is 2147483647 gets 0, table cells included.
void CheckRVData(TCustomRVData& data);
// Paragraph styles and list levels: a negative left indent becomes 0; a first-line indent that would reach
// left of the margin is cut to minus the left indent.
void MakeIndentsSane(TRVStyle& sheet);
// Every text style in a font that is not installed shows in Tahoma; it keeps the font's name (a save
// writes the document's font).
void ReplaceMissingFonts(TRVStyle& sheet);

// The parts of a placeholder picture's name; false for a name that is not one.
struct TvdRVPlaceholder {
  bool Background = false;
  std::string ContentId;
  int Width = 0;
  int Height = 0;
  int Style = 0;
};
bool parsePicturePlaceholder(const std::u16string& name, TvdRVPlaceholder& placeholder);

}  // namespace vd
