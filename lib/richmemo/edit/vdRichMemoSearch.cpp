#include "lib/richmemo/edit/vdRichMemoSearch.h"

#include <QApplication>
#include <QPalette>
#include <QTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <vector>

#include "lib/richmemo/spell/vdWordCharacters.h"
#include "lib/text/vdBiDiString.h"

namespace vd {

namespace {

std::u16string u16(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())};
}
QString qs(std::u16string_view text) { return QString::fromUtf16(text.data(), qsizetype(text.size())); }

// A character that ends a word: a word delimiter, a paragraph or line separator, an object or a cell edge.
bool isWordEnd(const QTextDocument& doc, int position) {
  if (position < 0 || position >= doc.characterCount() - 1) return true;
  const char16_t c = doc.characterAt(position).unicode();
  return c == 0x2029 || c == 0x2028 || c == 0xFFFC || c == 0xFDD0 || c == 0xFDD1 || c == u'\n' ||
         IsWordDelimiterWChar(c);
}

struct TWordSpan {
  int Start = 0;
  int End = 0;
};

// The whole words the range [start, end) touches; with an empty range the word at that position.
std::vector<TWordSpan> wordsOf(const QTextDocument& doc, int start, int end) {
  std::vector<TWordSpan> words;
  if (start == end) {
    if (isWordEnd(doc, start)) {
      if (isWordEnd(doc, start - 1)) return words;
      --start;
    }
    end = start + 1;
  }
  while (!isWordEnd(doc, start - 1)) --start;
  for (int i = start; i < end;) {
    while (i < end && isWordEnd(doc, i)) ++i;
    if (i >= end) break;
    TWordSpan word{i, i};
    while (!isWordEnd(doc, word.End)) ++word.End;
    words.push_back(word);
    i = word.End;
  }
  return words;
}

QString wordText(const QTextDocument& doc, const TWordSpan& word) {
  QString text;
  for (int i = word.Start; i < word.End; ++i) text += doc.characterAt(i);
  return text;
}

// The cycle's target from the words' texts.
int cycleTarget(const std::vector<QString>& words) {
  for (const QString& word : words)
    if (word.size() >= 2) {
      const bool first = word[0].isUpper(), second = word[1].isUpper();
      const bool firstLower = word[0].isLower(), secondLower = word[1].isLower();
      if (first && second) return kChangeCaseLower;
      if (firstLower && secondLower) return kChangeCaseCapitalize;
      return kChangeCaseUpper;
    }
  return !words.empty() && words.front().size() == 1 && words.front()[0].isUpper() ? kChangeCaseLower
                                                                                 : kChangeCaseUpper;
}

QString converted(const QString& unit, int indexInWord, int mode, int fromLayout, int toLayout) {
  switch (mode) {
    case kChangeCaseUpper: return unit.toUpper();
    case kChangeCaseLower: return unit.toLower();
    case kChangeCaseCapitalize: return indexInWord == 0 ? unit.toUpper() : unit.toLower();
    case kChangeCaseLayout: {
      std::u16string output;
      convertTypedTextW(u16(unit.toLower()), fromLayout, toLayout, output, false);
      return qs(output);
    }
    default: return unit;
  }
}

// The shown match of an editor: a cursor on it (it follows edits before it) and its highlight. It lives as
// the editor's child and forgets the match at the first caret move or change.
class TMemoSearchMatch : public QObject {
 public:
  explicit TMemoSearchMatch(TRichViewEdit& editor) : QObject(&editor), editor_(editor) {
    setObjectName(QStringLiteral("memoSearchMatch"));
    connect(&editor, &QTextEdit::cursorPositionChanged, this, [this] {
      if (!showing_) clear();
    });
    connect(&editor, &QTextEdit::textChanged, this, [this] {
      if (!showing_) clear();
    });
  }

  static TMemoSearchMatch* of(const TRichViewEdit& editor) {
    return editor.findChild<TMemoSearchMatch*>(QStringLiteral("memoSearchMatch"), Qt::FindDirectChildrenOnly);
  }

  void show(int start, int end, bool caretAtEnd) {
    showing_ = true;
    QTextCursor caret = editor_.textCursor();
    caret.setPosition(caretAtEnd ? end : start);
    editor_.setTextCursor(caret);
    editor_.ensureCursorVisible();
    match_ = QTextCursor(editor_.document());
    match_.setPosition(start);
    match_.setPosition(end, QTextCursor::KeepAnchor);
    QList<QTextEdit::ExtraSelection> selections = withoutMark(editor_.extraSelections());
    QTextEdit::ExtraSelection mark;
    mark.cursor = match_;
    mark.format.setProperty(kMatchMark, true);
    mark.format.setBackground(editor_.palette().brush(QPalette::Active, QPalette::Highlight));
    mark.format.setForeground(editor_.palette().brush(QPalette::Active, QPalette::HighlightedText));
    selections.append(mark);
    editor_.setExtraSelections(selections);
    showing_ = false;
  }

  bool shown(int& start, int& end) const {
    if (match_.isNull() || !match_.hasSelection()) return false;
    start = match_.selectionStart();
    end = match_.selectionEnd();
    return true;
  }

  void clear() {
    if (match_.isNull()) return;
    match_ = QTextCursor();
    editor_.setExtraSelections(withoutMark(editor_.extraSelections()));
  }

 private:
  static constexpr int kMatchMark = QTextFormat::UserProperty + 0x5E4;
  static QList<QTextEdit::ExtraSelection> withoutMark(QList<QTextEdit::ExtraSelection> selections) {
    selections.removeIf([](const QTextEdit::ExtraSelection& s) { return s.format.boolProperty(kMatchMark); });
    return selections;
  }

  TRichViewEdit& editor_;
  QTextCursor match_;
  bool showing_ = false;
};

// Makes the shown match the editor's selection again, so that the search and replace steps that work on a
// selection take it as the user saw it.
void selectShownMatch(TRichViewEdit& editor) {
  int start = 0, end = 0;
  if (!MemoShownMatch(editor, start, end)) return;
  QTextCursor cursor = editor.textCursor();
  cursor.setPosition(start);
  cursor.setPosition(end, QTextCursor::KeepAnchor);
  editor.setTextCursor(cursor);
}

}  // namespace

void MemoShowMatch(TRichViewEdit& editor, int start, int end, bool caretAtEnd) {
  TMemoSearchMatch* match = TMemoSearchMatch::of(editor);
  if (!match) match = new TMemoSearchMatch(editor);
  match->show(start, end, caretAtEnd);
}

bool MemoShownMatch(const TRichViewEdit& editor, int& start, int& end) {
  const TMemoSearchMatch* match = TMemoSearchMatch::of(editor);
  return match && match->shown(start, end);
}

void MemoClearMatch(TRichViewEdit& editor) {
  if (TMemoSearchMatch* match = TMemoSearchMatch::of(editor)) match->clear();
}

bool MemoSearch(TRichViewEdit& editor, const TvdMemoSearchRequest& request) {
  if (request.SearchText.empty()) return false;
  const QTextCursor before = editor.textCursor();
  int shownStart = 0, shownEnd = 0;
  const bool shown = MemoShownMatch(editor, shownStart, shownEnd);
  // A shown match counts as selected: the search goes on behind it (or before it, upwards).
  selectShownMatch(editor);
  if (editor.SearchText(request.SearchText, request.Options)) return true;
  editor.setTextCursor(before);
  if (shown) MemoShowMatch(editor, shownStart, shownEnd, before.position() == shownEnd);
  return false;
}

bool MemoFindNext(TRichViewEdit& editor, const TvdMemoSearchRequest& request) {
  if (!MemoSearch(editor, request)) return false;
  const QTextCursor found = editor.textCursor();
  MemoShowMatch(editor, found.selectionStart(), found.selectionEnd(), (request.Options & rvseoDown) != 0);
  return true;
}

bool MemoReplaceWord(TRichViewEdit& editor, const TvdMemoSearchRequest& request) {
  if (request.SearchText.empty()) return false;
  const bool down = (request.Options & rvseoDown) != 0;
  selectShownMatch(editor);
  QTextCursor cursor = editor.textCursor();
  if (cursor.hasSelection()) {
    // The selected occurrence is found again.
    const int position = down ? cursor.selectionStart() : cursor.selectionEnd();
    cursor.setPosition(position);
    editor.setTextCursor(cursor);
  }
  if (!MemoSearch(editor, request)) return false;
  const int start = editor.textCursor().selectionStart();
  editor.BeginUndoGroup();
  if (request.ReplaceText.empty())
    editor.DeleteSelection();
  else
    editor.InsertText(request.ReplaceText);
  editor.EndUndoGroup();
  if (!down) {
    // The next upward search begins before the replacement, also at the document's start.
    cursor = editor.textCursor();
    cursor.setPosition(start);
    editor.setTextCursor(cursor);
  }
  return true;
}

int MemoReplaceAll(TRichViewEdit& editor, const TvdMemoSearchRequest& request) {
  if (request.SearchText.empty()) return 0;
  QTextDocument& doc = *editor.document();
  QTextDocument::FindFlags flags;
  if (request.Options & rvseoMatchCase) flags |= QTextDocument::FindCaseSensitively;
  if (request.Options & rvseoWholeWord) flags |= QTextDocument::FindWholeWords;
  const QString text = qs(request.SearchText);
  const QTextCursor before = editor.textCursor();
  // The range: the selection the person made, unless it is just one occurrence (a match that was found, or
  // the word that filled the search box), which says nothing about where to replace; else the whole text.
  // Cursors on its ends, the caret and the anchor follow the replacements.
  QTextCursor start(&doc), end(&doc);
  end.movePosition(QTextCursor::End);
  if (before.hasSelection()) {
    QTextCursor from(&doc);
    from.setPosition(before.selectionStart());
    const QTextCursor only = doc.find(text, from, flags);
    if (only.isNull() || only.selectionStart() != before.selectionStart() ||
        only.selectionEnd() != before.selectionEnd()) {
      start.setPosition(before.selectionStart());
      end.setPosition(before.selectionEnd());
    }
  }
  // The selection's first end stays before a replacement that begins there, its last end goes after one
  // that ends there: the selection holds the replaced text. A caret goes after it.
  QTextCursor anchor(&doc), caret(&doc);
  anchor.setPosition(before.anchor());
  caret.setPosition(before.position());
  if (before.hasSelection()) (before.anchor() < before.position() ? anchor : caret).setKeepPositionOnInsert(true);
  int count = 0;
  editor.BeginUpdate();
  editor.BeginUndoGroup();
  QTextCursor from = start;
  for (;;) {
    const QTextCursor found = doc.find(text, from, flags);
    if (found.isNull() || found.selectionEnd() > end.position()) break;
    editor.setTextCursor(found);
    if (request.ReplaceText.empty())
      editor.DeleteSelection();
    else
      editor.InsertText(request.ReplaceText);
    ++count;
    // On after the replacement, which is never searched again.
    from = editor.textCursor();
    from.clearSelection();
  }
  // The selection (or the caret) stays where it was in the changed text.
  QTextCursor restored = editor.textCursor();
  restored.setPosition(anchor.position());
  restored.setPosition(caret.position(), QTextCursor::KeepAnchor);
  editor.setTextCursor(restored);
  editor.EndUndoGroup();
  editor.EndUpdate();
  return count;
}

std::u16string MemoReplacedAllText(std::u16string_view searchText, int count) {
  return u"Replaced " + u16(QString::number(count)) + (count == 1 ? u" occurrence of \"" : u" occurrences of \"") +
         std::u16string(searchText) + u"\".";
}

bool MemoSearchBarClick(TRichViewEdit& editor, int tag, const TvdMemoSearchRequest& request,
                        const std::function<void()>& beep) {
  const auto signal = [&] { beep ? beep() : QApplication::beep(); };
  bool found = false;
  switch (tag) {
    case kSearchButtonTag:
      found = MemoFindNext(editor, request);
      if (!found) signal();
      break;
    case kReplaceButtonTag:
      found = MemoReplaceWord(editor, request);
      if (!found) signal();
      break;
    case kReplaceAllButtonTag:
      found = MemoReplaceAll(editor, request) > 0;
      signal();
      break;
    default: break;
  }
  return found;
}

bool MemoChangeCase(TRichViewEdit& editor, int mode, int fromLayout, int toLayout) {
  QTextDocument& doc = *editor.document();
  const QTextCursor selection = editor.textCursor();
  const std::vector<TWordSpan> words = wordsOf(doc, selection.selectionStart(), selection.selectionEnd());
  if (words.empty()) return false;
  if (mode == kChangeCaseCycle) {
    std::vector<QString> texts;
    for (const TWordSpan& word : words) texts.push_back(wordText(doc, word));
    mode = cycleTarget(texts);
  }
  int anchor = selection.anchor(), position = selection.position();
  editor.BeginUpdate();
  editor.BeginUndoGroup();
  int shift = 0;  // length change of the words done so far
  for (const TWordSpan& word : words) {
    int index = 0;
    for (int i = word.Start + shift; i < word.End + shift; ++index) {
      QString unit = doc.characterAt(i);
      if (unit[0].isHighSurrogate() && i + 1 < word.End + shift) unit += doc.characterAt(i + 1);
      const QString changed = converted(unit, index, mode, fromLayout, toLayout);
      const int delta = int(changed.size() - unit.size());
      if (changed != unit && !changed.isEmpty()) {
        // Character by character, so that each keeps its own format.
        QTextCursor c(&doc);
        c.setPosition(i);
        c.setPosition(i + int(unit.size()), QTextCursor::KeepAnchor);
        const QTextCharFormat format = c.charFormat();
        c.insertText(changed, format);
        if (anchor > i) anchor += delta;
        if (position > i) position += delta;
        shift += delta;
        i += int(changed.size());
      } else {
        i += int(unit.size());
      }
    }
  }
  QTextCursor restored = editor.textCursor();
  restored.setPosition(anchor);
  restored.setPosition(position, QTextCursor::KeepAnchor);
  editor.setTextCursor(restored);
  editor.EndUndoGroup();
  editor.EndUpdate();
  return true;
}

bool MemoConvertTypedText(TRichViewEdit& editor, int fromLayout, int toLayout) {
  QTextDocument& doc = *editor.document();
  QTextCursor cursor = editor.textCursor();
  if (!cursor.hasSelection()) {
    const std::vector<TWordSpan> words = wordsOf(doc, cursor.position(), cursor.position());
    if (words.empty()) return false;
    cursor.setPosition(words.front().Start);
    cursor.setPosition(words.front().End, QTextCursor::KeepAnchor);
  }
  const std::u16string text = u16(cursor.selectedText());
  std::u16string output;
  convertTypedTextW(text, fromLayout, toLayout, output, false);
  output = u16(qs(output).toLower().replace(QChar(0x2029), u'\n'));
  if (output == u16(QString(qs(text)).replace(QChar(0x2029), u'\n'))) return false;
  editor.BeginUndoGroup();
  editor.setTextCursor(cursor);
  editor.InsertText(output);
  editor.EndUndoGroup();
  return true;
}

}  // namespace vd
