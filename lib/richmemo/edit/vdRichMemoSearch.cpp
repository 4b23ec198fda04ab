#include "lib/richmemo/edit/vdRichMemoSearch.h"

#include <QApplication>
#include <QTextCursor>
#include <QTextDocument>
#include <vector>

#include "lib/richmemo/spell/vdWordCharacters.h"
#include "lib/text/vdBiDiString.h"

namespace vd {

namespace {

std::u16string u16(const QString& text) { return {reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())}; }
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

}  // namespace

bool MemoSearch(TRichViewEdit& editor, const TvdMemoSearchRequest& request) {
  if (request.SearchText.empty()) return false;
  return editor.SearchText(request.SearchText, request.Options);
}

bool MemoReplaceWord(TRichViewEdit& editor, const TvdMemoSearchRequest& request) {
  if (request.SearchText.empty()) return false;
  const bool down = (request.Options & rvseoDown) != 0;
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
  int count = 0;
  editor.BeginUndoGroup();
  editor.BeginUpdate();
  while (MemoReplaceWord(editor, request)) ++count;
  editor.EndUpdate();
  editor.EndUndoGroup();
  return count;
}

bool MemoSearchBarClick(TRichViewEdit& editor, int tag, const TvdMemoSearchRequest& request,
                        const std::function<void()>& beep) {
  const auto signal = [&] { beep ? beep() : QApplication::beep(); };
  bool found = false;
  switch (tag) {
    case kSearchButtonTag:
      editor.setFocus();
      found = MemoSearch(editor, request);
      if (!found) signal();
      break;
    case kReplaceButtonTag:
      editor.setFocus();
      found = MemoReplaceWord(editor, request);
      if (!found) signal();
      break;
    case kReplaceAllButtonTag:
      editor.setFocus();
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
