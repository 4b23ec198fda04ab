/*
 * Finds suggestions for the word at the caret, offers them as menu actions and carries out the
 * chosen one. UpdateSuggestions runs the lookup in GetSuggestionsAt, keeps its list and rebuilds
 * the actions, whose data is the tag that SuggestionClick expects. The lookup also leaves the
 * word's range and whether it begins a sentence in members that a later click relies on, so
 * UpdateSuggestions must come before SuggestionClick.
 */
#include "lib/richmemo/edit/vdRichMemoSuggestions.h"

#include <QAction>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "lib/richmemo/edit/vdRichMemoSpellingItems.h"
#include "lib/richmemo/edit/vdRichViewEditSpelling.h"
#include "lib/richmemo/spell/vdSpellingHooks.h"
#include "lib/richmemo/spell/vdWordCharacters.h"
#include "lib/richview/engine/ui/RichViewEdit.h"

namespace vd {

namespace {

std::u16string u16Of(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())};
}
QString qstr(std::u16string_view text) { return QString::fromUtf16(text.data(), qsizetype(text.size())); }

// A character of the block's text that ends a word (objects and separators included).
bool endsSuggestedWord(QChar c) {
  return c.unicode() == 0xFFFC || c.unicode() == 0x2028 || charIsDelimiter(c.unicode());
}

}  // namespace

// Whether the word at the caret lies in a web or mail address of its item (no word of the split covers it).
bool TvdMemoSuggestions::inAddress() const {
  int item = 0, offset = 0;
  TCustomRVData* data = editor_->GetCaretData(item, offset);
  if (!data || item < 0 || item >= data->ItemCount() || !data->IsTextItem(item)) return false;
  TvdRichMemoSpellingItemList items;
  bool found = false;
  if (!CollectWordItems(data, item, found, &items, nullptr)) return false;
  // The parse leaves out words in addresses, which the test below relies on; it also erases the
  // spelling marks at their starts, so this const query can change the document's data.
  parseTextItems(items);
  for (const auto& spelling : items) {
    if (spelling->ItemNo != item) continue;
    const std::u16string& text = spelling->Text;
    // The character at the caret, or the one before it.
    int at = offset;
    // Characters count from 1 here. With an offset of 4 in "cat" this steps back to 3, the t, so a
    // caret right behind a word still belongs to it.
    if (at > int(text.size()) || at < 1 || charIsDelimiter(text[size_t(at - 1)])) --at;
    if (at < 1 || at > int(text.size()) || charIsDelimiter(text[size_t(at - 1)])) return false;
    const TvdRichMemoSpellingWordList& words = spelling->Words();
    for (int i = 0; i < words.Count(); ++i)
      if (words[i].Start <= at && at < words[i].Start + words[i].Length) return false;
    return true;
  }
  return false;
}

TvdMemoSuggestions::TvdMemoSuggestions(TRichViewEdit* editor, TvdRichViewEditSpellingThread* spelling)
    : editor_(editor), spelling_(spelling) {}

TvdMemoSuggestions::~TvdMemoSuggestions() = default;

int TvdMemoSuggestions::GetSuggestionsAt(TSuggestionsStringList& list, bool& marked, TvdMenuWordRange& range,
                                         QPoint& point) {
  list.Items.clear();
  list.Word.clear();
  marked = false;
  range = {};
  point = {};
  if (!editor_) return 0;
  const QTextCursor cursor = editor_->textCursor();
  if (cursor.hasSelection()) return 0;
  const QTextBlock block = cursor.block();
  const QString text = block.text();
  const int at = cursor.position() - block.position();
  // With the block at position 10 and the text "a cat", a caret behind the t gives start 2 and end
  // 5, so the range is 12 to 15. A caret between two delimiters leaves both equal: no word.
  int start = at, end = at;
  while (start > 0 && !endsSuggestedWord(text[start - 1])) --start;
  while (end < text.size() && !endsSuggestedWord(text[end])) ++end;
  if (start == end) return 0;
  if (inAddress()) return 0;
  const std::u16string word = u16Of(text.mid(start, end - start));
  range = {block.position() + start, block.position() + end};
  MenuWordRange = range;
  // The word begins a sentence when only blanks stand between it and a sentence end or the paragraph's start.
  int before = start - 1;
  while (before >= 0 && text[before].isSpace()) --before;
  // In "Hi. teh" the word starts at 4 and the walk back over the blank stops at the full stop, so
  // this is true; in "a teh" it stops at the a.
  beginsSentence_ = before < 0 || text[before] == u'.' || text[before] == u'!' || text[before] == u'?';
  if (spelling_) {
    TvdRichViewEditSpellingThread::TMark mark;
    marked = spelling_->MarkAt(range.Start, mark) && mark.End >= range.Start;
  }
  getRichMemoManager().GetSuggestions(word, list);
  if (list.Count() > kMaxMemoSuggestions) list.Items.resize(kMaxMemoSuggestions);
  // Set even when there are no suggestions, as rebuildMenu needs the word to offer "Add to
  // Dictionary".
  list.Word = word;
  QTextCursor last(editor_->document());
  last.setPosition(range.End);
  point = editor_->viewport()->mapToGlobal(editor_->cursorRect(last).bottomRight());
  return list.Count();
}

void TvdMemoSuggestions::UpdateSuggestions(bool& marked, QPoint& point) {
  TSuggestionsStringList list;
  TvdMenuWordRange range;
  if (GetSuggestionsAt(list, marked, range, point) > 0) {
    Suggestions = list;
  } else {
    Suggestions.Items.clear();
    Suggestions.Word = list.Word;
  }
  rebuildMenu();
}

void TvdMemoSuggestions::rebuildMenu() {
  // Destroys the actions that MenuItems handed out before, so callers must fetch them again after
  // each UpdateSuggestions.
  items_.clear();
  if (Suggestions.Items.empty()) {
    auto none = std::make_unique<QAction>(QStringLiteral("<no suggestions>"));
    QFont font = none->font();
    font.setItalic(true);
    none->setFont(font);
    none->setEnabled(false);
    none->setData(-1);
    items_.push_back(std::move(none));
  } else {
    for (int i = 0; i < Suggestions.Count(); ++i) {
      auto item = std::make_unique<QAction>(qstr(Suggestions.Items[i]));
      QFont font = item->font();
      font.setBold(true);
      item->setFont(font);
      item->setData(i);
      items_.push_back(std::move(item));
    }
  }
  if (!Suggestions.Word.empty() && !getRichMemoManager().CheckWord(Suggestions.Word, 0, true)) {
    auto separator = std::make_unique<QAction>();
    separator->setSeparator(true);
    items_.push_back(std::move(separator));
    auto add = std::make_unique<QAction>(QStringLiteral("Add to Dictionary"));
    // This tag must lie outside the suggestion indexes, since SuggestionClick tests for an index
    // first.
    add->setData(kAddToDictionaryTag);
    items_.push_back(std::move(add));
  }
}

QList<QAction*> TvdMemoSuggestions::MenuItems() const {
  QList<QAction*> items;
  for (const auto& item : items_) items.append(item.get());
  return items;
}

bool TvdMemoSuggestions::ReplaceWithSuggestion(const std::u16string& text) {
  // Only a text on offer is accepted, so an emptied list also blocks a replacement at a range left
  // from an earlier word.
  if (!editor_ || editor_->isReadOnly() || text.empty() || MenuWordRange.Start < 0 ||
      std::find(Suggestions.Items.begin(), Suggestions.Items.end(), text) == Suggestions.Items.end())
    return false;
  QTextDocument& doc = *editor_->document();
  if (MenuWordRange.End > doc.characterCount() - 1) return false;
  QTextCursor cursor(&doc);
  // charFormat tells the format of the character before the cursor, so the cursor has to stand
  // behind the first one.
  cursor.setPosition(MenuWordRange.Start + 1);
  const QTextCharFormat format = cursor.charFormat();  // the word's first character
  cursor.setPosition(MenuWordRange.Start);
  cursor.setPosition(MenuWordRange.End, QTextCursor::KeepAnchor);
  QString replacement = qstr(text);
  const QString selected = cursor.selectedText();
  // "Teh" with the suggestion "the" becomes "The". A lower-case word leaves the suggestion as it
  // is, so "london" can become "London".
  if (!selected.isEmpty() && selected[0].isUpper()) replacement[0] = replacement[0].toUpper();
  editor_->BeginUpdate();
  editor_->BeginUndoGroup();
  cursor.insertText(replacement, format);
  editor_->setTextCursor(cursor);  // after the replacement
  editor_->EndUndoGroup();
  editor_->EndUpdate();
  // Keeps the range on the new text: 12 to 15 becomes 12 to 17 after five letters go in, and a
  // second choice then replaces the first.
  MenuWordRange.End = MenuWordRange.Start + int(replacement.size());
  editor_->setFocus();
  return true;
}

void TvdMemoSuggestions::SuggestionClick(int tag) {
  if (tag >= 0 && tag < Suggestions.Count()) {
    const std::u16string chosen = Suggestions.Items[tag];
    // At a sentence's start the capital may come from the position alone, so "Teh" is registered
    // as "teh" with "the"; elsewhere the pair keeps its case.
    if (beginsSentence_)
      TryRegMisspelledWordCorrection(u16Of(qstr(Suggestions.Word).toLower()), u16Of(qstr(chosen).toLower()));
    else
      TryRegMisspelledWordCorrection(Suggestions.Word, chosen);
    ReplaceWithSuggestion(chosen);
  } else if (tag == kAddToDictionaryTag && !Suggestions.Word.empty()) {
    getRichMemoManager().AddCustomWord(Suggestions.Word);
    if (spelling_) spelling_->ClearAllMarks();
  }
}

}  // namespace vd
