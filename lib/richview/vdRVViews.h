// The parts of a view, whichever of the two view classes (TRichView, TRichViewEdit) it is, for the loaders
// and the after-load steps that take a view as a QTextEdit.
#pragma once

class QFont;
class QTextEdit;

namespace vd {

class TFontInfo;
class TRVDocument;
class TRVStyle;
class TRichViewEdit;

// The view's parts, whichever of the two view classes it is (TRichView or TRichViewEdit); null or false for
// anything else.
TRVDocument* rvViewDocument(QTextEdit* view);
TRVStyle* rvViewStyle(QTextEdit* view);
// The editor when the view is an editor, else null.
TRichViewEdit* rvViewEditor(QTextEdit* view);
bool rvIsView(QTextEdit* view);
void rvViewFormat(QTextEdit* view);

// A text style with the look of a widget font (colour: the window text).
void fontInfoFromQFont(const QFont& font, TFontInfo& style);

}  // namespace vd
