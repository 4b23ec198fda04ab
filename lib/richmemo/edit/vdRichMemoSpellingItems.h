// The memo's word model for spelling suggestions: the text items that make up one word (a word that
// formatting splits over neighbouring items), each item's words, and the word split that leaves out words
// reaching into a web or mail address.
//
//   TvdRichMemoSpellingItemList items;
//   bool found = false;
//   CollectWordItems(&data, itemNo, found, &items, nullptr);   // the caret's item and its word neighbours
//   parseTextItems(items);                                      // items[i]->Words()
//   for (const auto& word : items[0]->Words().Words()) word->Text();
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vd {

class TCustomRVData;
class TCustomRVItemInfo;
class TvdRichMemoSpellingItem;

// One text item of a document.
class TvdRichMemoNonspelledItem {
 public:
  TvdRichMemoNonspelledItem(TCustomRVData* data, int itemNo, TCustomRVItemInfo* item)
      : Data(data), ItemNo(itemNo), Item(item) {}
  virtual ~TvdRichMemoNonspelledItem() = default;
  TCustomRVData* Data;
  int ItemNo;
  TCustomRVItemInfo* Item;
};

// One word of a spelling item: its start (1-based) and length in the item's text.
class TvdRichMemoSpellingWord {
 public:
  TvdRichMemoSpellingWord(TvdRichMemoSpellingItem* item, int start, int length)
      : Item(item), Start(start), Length(length) {}
  TvdRichMemoSpellingItem* Item;
  int Start;
  int Length;
  bool Flag = false;
  std::u16string Text() const;
};

// The words of one spelling item, which owns the list.
class TvdRichMemoSpellingWordList {
 public:
  // Raises VDRichMemoException "Invalid parameters." without an item.
  explicit TvdRichMemoSpellingWordList(TvdRichMemoSpellingItem* item);
  // A word given without an item belongs to the list's item.
  TvdRichMemoSpellingWord& Add(int start, int length, TvdRichMemoSpellingItem* item = nullptr);
  void Clear() { words_.clear(); }
  int Count() const { return static_cast<int>(words_.size()); }
  TvdRichMemoSpellingWord& operator[](int index) const { return *words_[static_cast<size_t>(index)]; }
  TvdRichMemoSpellingItem* Item() const { return item_; }
  // The item's text holds a word delimiter.
  bool HasDelimiter = false;

 private:
  TvdRichMemoSpellingItem* item_;
  std::vector<std::unique_ptr<TvdRichMemoSpellingWord>> words_;
};

// A text item with its text and words.
class TvdRichMemoSpellingItem : public TvdRichMemoNonspelledItem {
 public:
  TvdRichMemoSpellingItem(TCustomRVData* data, int itemNo, TCustomRVItemInfo* item, std::u16string text);
  std::u16string Text;
  TvdRichMemoSpellingWordList& Words() { return words_; }
  const TvdRichMemoSpellingWordList& Words() const { return words_; }

 private:
  TvdRichMemoSpellingWordList words_;
};

// The spelling items of a word, in document order (owning).
using TvdRichMemoSpellingItemList = std::vector<std::unique_ptr<TvdRichMemoSpellingItem>>;

// Fills the list with the text item at itemNo (or, with itemNo -1, the item object) and the neighbouring
// text items of its line that continue the same word: before it while its text does not begin with a
// delimiter and theirs do not end with one, after it while its text does not end with one and theirs do not
// begin with one; a neighbour that is no text item, is empty or holds a delimiter ends the walk (it is
// added when it joins the word and holds a delimiter). found tells whether the item was found; the answer
// is whether the list is not empty. Raises "Invalid parameters." without data or list, or without both an
// index and an item.
bool CollectWordItems(TCustomRVData* data, int itemNo, bool& found, TvdRichMemoSpellingItemList* list,
                      TCustomRVItemInfo* item);

// Splits the text of every item into words (runs of characters that are no spelling delimiters). A word
// that reaches into a web or mail address of the text is left out, and the spelling mark at its start is
// removed. Answers the number of words added.
int parseTextItems(TvdRichMemoSpellingItemList& list);

}  // namespace vd
