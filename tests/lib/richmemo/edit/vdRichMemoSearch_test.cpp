// Search, replace and change case in the memo's editor.
#include "lib/richmemo/edit/vdRichMemoSearch.h"

#include <gtest/gtest.h>

#include "lib/richmemo/edit/vdRichViewEdit.h"

namespace vd {
namespace {

// Builds an editor holding the text as one item in style 0. Style 1 is made bold for tests that
// need a second format. The undo history is cleared last, so that CanUndo afterwards speaks only
// of the operation under test.
std::unique_ptr<TvdRichViewEdit> editorWith(std::u16string_view text) {
  auto edit = std::make_unique<TvdRichViewEdit>();
  while (edit->Style()->TextStyles.Count() < 2) edit->Style()->TextStyles.Add();
  edit->Style()->TextStyles[1].Style = fsBold;
  edit->Document().AddText(text, 0, 0);
  edit->ClearUndo();
  return edit;
}

void setCaret(TRichViewEdit& edit, int position) {
  QTextCursor c = edit.textCursor();
  c.setPosition(position);
  edit.setTextCursor(c);
}

std::u16string textOf(const TRichViewEdit& edit) {
  const QString text = edit.toPlainText();
  return {reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())};
}

struct SearchCase {
  const char16_t* text;
  const char16_t* search;
  TRVESearchOptions options;
  int caret;
  int foundAt;  // -1: not found
};

TEST(VdRichMemoSearch, SearchFromTheCaret) {
  // A match has to lie wholly on the searched side of the caret, and the search does not wrap.
  // Upwards in the first text, caret 19 finds 16 to 19, caret 16 finds 4 to 7, and caret 4 finds
  // nothing although the text holds two matches.
  const SearchCase cases[] = {
      {u"The cat and the CAT", u"cat", rvseoDown, 0, 4},
      {u"The cat and the CAT", u"CAT", rvseoDown | rvseoMatchCase, 0, 16},
      {u"The cat and the CAT", u"cat", rvseoDown, 5, 16},
      {u"The cat and the CAT", u"cat", 0, 19, 16},
      {u"The cat and the CAT", u"cat", 0, 16, 4},
      {u"The cat and the CAT", u"cat", 0, 4, -1},
      {u"concat cat", u"cat", rvseoDown | rvseoWholeWord, 0, 7},
      {u"concat cat", u"cat", rvseoDown, 0, 3},
      {u"concat", u"cat", rvseoDown | rvseoWholeWord, 0, -1},
      {u"anything", u"", rvseoDown, 0, -1},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(std::string(QString::fromUtf16(c.text).toStdString()) + " / " +
                 QString::fromUtf16(c.search).toStdString());
    auto edit = editorWith(c.text);
    setCaret(*edit, c.caret);
    int beeps = 0;
    const bool found =
        MemoSearchBarClick(*edit, kSearchButtonTag, {c.search, u"", c.options}, [&] { ++beeps; });
    EXPECT_EQ(found, c.foundAt >= 0);
    EXPECT_EQ(beeps, found ? 0 : 1);
    if (found) {
      // Shown, not selected: a key cannot type over it.
      int start = -1, end = -1;
      ASSERT_TRUE(MemoShownMatch(*edit, start, end));
      EXPECT_EQ(start, c.foundAt);
      EXPECT_EQ(end - start, int(std::u16string_view(c.search).size()));
      EXPECT_FALSE(edit->textCursor().hasSelection());
      // The caret ends on the far side of the match in the search direction, so repeating the
      // click moves on: after finding 4 to 7 downwards it stands at 7, and the next hit is at 16.
      EXPECT_EQ(edit->textCursor().position(), (c.options & rvseoDown) ? end : start);
    } else {
      EXPECT_EQ(edit->textCursor().position(), c.caret);  // nothing moves
    }
  }
}

struct ReplaceCase {
  const char16_t* text;
  const char16_t* search;
  const char16_t* replace;
  TRVESearchOptions options;
  int caret;
  const char16_t* expected;
  int count;
};

TEST(VdRichMemoSearch, ReplaceAllIsOneUndoStep) {
  const ReplaceCase cases[] = {
      {u"a cat a Cat", u"cat", u"dog", rvseoDown, 0, u"a dog a dog", 2},
      {u"a cat a Cat", u"cat", u"dog", rvseoDown | rvseoMatchCase, 0, u"a dog a Cat", 1},
      {u"cat catalog cat", u"cat", u"dog", rvseoDown | rvseoWholeWord, 0, u"dog catalog dog", 2},
      {u"a a", u"a", u"aa", rvseoDown, 0, u"aa aa", 2},        // the replacement is not found again
      {u"aa", u"a", u"b", 0, 2, u"bb", 2},                     // upwards to the document's start
      {u"aa", u"a", u"ab", 0, 2, u"abab", 2},
      {u"x a y a", u"a", u"b", 0, 3, u"x b y b", 2},           // the whole text, whatever the direction
      {u"x a y a", u"a", u"b", rvseoDown, 3, u"x b y b", 2},   // and wherever the caret stands
      {u"a cat", u"cat", u"", rvseoDown, 0, u"a ", 1},
      {u"nothing here", u"cat", u"dog", rvseoDown, 0, u"nothing here", 0},
  };
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(QString::fromUtf16(c.text).toStdString() + " -> " + QString::fromUtf16(c.expected).toStdString());
    auto edit = editorWith(c.text);
    setCaret(*edit, c.caret);
    int beeps = 0;
    MemoSearchBarClick(*edit, kReplaceAllButtonTag, {c.search, c.replace, c.options}, [&] { ++beeps; });
    EXPECT_EQ(textOf(*edit), c.expected);
    // Replace All beeps once whether it changed anything or not, unlike a search, which beeps only
    // on failure.
    EXPECT_EQ(beeps, 1);
    // With no replacement no undo step may be left; otherwise a single undo has to bring back the
    // whole text and empty the history.
    EXPECT_EQ(edit->CanUndo(), c.count > 0);
    if (c.count > 0) {
      edit->undo();
      EXPECT_EQ(textOf(*edit), c.text);
      EXPECT_FALSE(edit->CanUndo());
    }
    // A fresh editor calls MemoReplaceAll directly, because its return value is the number of
    // replacements and the button path above checks only the text.
    auto again = editorWith(c.text);
    setCaret(*again, c.caret);
    EXPECT_EQ(MemoReplaceAll(*again, {c.search, c.replace, c.options}), c.count);
    EXPECT_FALSE(again->textCursor().hasSelection());
  }
}

// With a selection, Replace All stays inside it, unless the selection is only the one occurrence itself; the
// selection then holds the replaced text.
TEST(VdRichMemoSearch, ReplaceAllInTheSelection) {
  struct Case {
    const char16_t* text;
    int anchor, position;
    const char16_t* replace;
    const char16_t* expected;
    int count;
    const char16_t* selected;
  };
  // In the third case the selection 3 to 11 holds "at a cat": the occurrence at 2 starts outside
  // it and stays, the one at 8 is replaced. In the fourth, 2 to 5 is exactly one occurrence, so
  // the whole text is covered and three are replaced. The selection follows a change in length: in
  // the last case 0 to 8 shrinks to the five characters "a  b ".
  const Case cases[] = {
      {u"a cat a cat a cat", 2, 11, u"dog", u"a dog a dog a cat", 2, u"dog a dog"},
      {u"a cat a cat a cat", 11, 2, u"dog", u"a dog a dog a cat", 2, u"dog a dog"},    // selected backwards
      {u"a cat a cat a cat", 3, 11, u"dog", u"a cat a dog a cat", 1, u"at a dog"},      // a cut occurrence stays
      {u"a cat a cat a cat", 2, 5, u"dog", u"a dog a dog a dog", 3, u"dog"},            // just one occurrence
      {u"cat cat", 0, 7, u"catcat", u"catcat catcat", 2, u"catcat catcat"},
      {u"a cat b cat c", 0, 8, u"", u"a  b cat c", 1, u"a  b "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QString::fromUtf16(c.expected).toStdString());
    auto edit = editorWith(c.text);
    QTextCursor selection = edit->textCursor();
    selection.setPosition(c.anchor);
    selection.setPosition(c.position, QTextCursor::KeepAnchor);
    edit->setTextCursor(selection);
    EXPECT_EQ(MemoReplaceAll(*edit, {u"cat", c.replace, 0}), c.count);
    EXPECT_EQ(textOf(*edit), c.expected);
    EXPECT_EQ(edit->textCursor().selectedText(), QString::fromUtf16(c.selected));
    edit->undo();
    EXPECT_EQ(textOf(*edit), c.text);
    EXPECT_FALSE(edit->CanUndo());
  }
}

TEST(VdRichMemoSearch, ReplaceOnceFindsTheSelectedOccurrenceAndKeepsItsStyle) {
  auto edit = editorWith(u"one ");
  edit->Document().AddText(u"cat", 1);
  edit->Document().AddText(u" cat", 0);
  // Positions are an item index and an offset counted from 1, so offsets 1 to 4 of item 1 cover
  // its three letters.
  edit->SetSelectionBounds(1, 1, 1, 4);  // the bold "cat" is selected
  ASSERT_EQ(edit->GetSelText(), u"cat");
  // The selected occurrence itself is replaced, not the next one after it, and the new text takes
  // the style of the old.
  EXPECT_TRUE(MemoReplaceWord(*edit, {u"cat", u"dog", rvseoDown}));
  EXPECT_EQ(textOf(*edit), u"one dog cat");
  EXPECT_EQ(edit->Document().GetItemText(1), u"dog");
  EXPECT_EQ(edit->Document().GetItemStyle(1), 1);
  int beeps = 0;
  // The first click finds and replaces the remaining "cat" in silence; the second finds none,
  // answers false and gives the one beep.
  EXPECT_TRUE(MemoSearchBarClick(*edit, kReplaceButtonTag, {u"cat", u"dog", rvseoDown}, [&] { ++beeps; }));
  EXPECT_FALSE(MemoSearchBarClick(*edit, kReplaceButtonTag, {u"cat", u"dog", rvseoDown}, [&] { ++beeps; }));
  EXPECT_EQ(textOf(*edit), u"one dog dog");
  EXPECT_EQ(beeps, 1);
}

struct CaseCase {
  const char16_t* text;
  int selStart, selEnd;
  int mode;
  const char16_t* expected;
};

TEST(VdRichMemoChangeCase, ModesAndTheCycle) {
  // The cycle reads its next step from the present text: lower case goes to capitalized, then to
  // upper, then back to lower. One-letter words look the same capitalized and in upper case; "A B"
  // is treated as upper and goes straight to "a b". The last case grows from six characters to
  // seven, and one undo must still restore it.
  const CaseCase cases[] = {
      {u"two words", 0, 9, kChangeCaseCycle, u"Two Words"},
      {u"Two Words", 0, 9, kChangeCaseCycle, u"TWO WORDS"},
      {u"TWO WORDS", 0, 9, kChangeCaseCycle, u"two words"},
      {u"a b", 0, 3, kChangeCaseCycle, u"A B"},
      {u"A B", 0, 3, kChangeCaseCycle, u"a b"},
      {u"hello world", 2, 7, kChangeCaseUpper, u"HELLO WORLD"},  // whole words from a selection's middle
      {u"hello world", 2, 2, kChangeCaseUpper, u"HELLO world"},  // no selection: the word at the caret
      {u"hello world", 5, 5, kChangeCaseCapitalize, u"Hello world"},
      {u"hello, world", 0, 12, kChangeCaseCapitalize, u"Hello, World"},
      {u"ÉCOLE straße", 0, 12, kChangeCaseLower, u"école straße"},
      {u"straße", 0, 6, kChangeCaseUpper, u"STRASSE"},
  };
  for (const CaseCase& c : cases) {
    SCOPED_TRACE(QString::fromUtf16(c.text).toStdString() + " -> " + QString::fromUtf16(c.expected).toStdString());
    auto edit = editorWith(c.text);
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(c.selStart);
    cursor.setPosition(c.selEnd, QTextCursor::KeepAnchor);
    edit->setTextCursor(cursor);
    EXPECT_TRUE(MemoChangeCase(*edit, c.mode));
    EXPECT_EQ(textOf(*edit), c.expected);
    edit->undo();
    EXPECT_EQ(textOf(*edit), c.text);
  }
}

TEST(VdRichMemoChangeCase, KeepsEveryCharactersFormatAndTheSelection) {
  auto edit = editorWith(u"he");
  // Puts "he" in the bold style, so that the word "hello" runs across two items.
  edit->Document().SetItemTextStyle(0, 1);
  edit->Document().AddText(u"llo there", 0);
  edit->ClearUndo();
  edit->SetSelectionBounds(0, 1, 1, 10);
  // The "l" that opens the second item continues a word and must stay small, which shows that word
  // starts are judged across items.
  EXPECT_TRUE(MemoChangeCase(*edit, kChangeCaseCycle));
  EXPECT_EQ(textOf(*edit), u"Hello There");
  EXPECT_EQ(edit->Document().GetItemText(0), u"He");
  EXPECT_EQ(edit->Document().GetItemStyle(0), 1);
  EXPECT_EQ(edit->Document().GetItemText(1), u"llo There");
  EXPECT_EQ(edit->GetSelText(), u"Hello There");
  EXPECT_TRUE(MemoChangeCase(*edit, kChangeCaseCycle));
  EXPECT_EQ(textOf(*edit), u"HELLO THERE");
  // Without a letter in the text there is nothing to change, and the answer is false.
  EXPECT_FALSE(MemoChangeCase(*editorWith(u" , "), kChangeCaseUpper));
}

}  // namespace
}  // namespace vd
