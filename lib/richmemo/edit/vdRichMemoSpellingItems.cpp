/*
 * Gathers the text items over which one word is spread and cuts each item's text into words for
 * spelling suggestions. CollectWordItems walks left and right from one item and fills an owning
 * list in document order; parseTextItems then goes through that list and stores 1-based word
 * positions in its items. Words that overlap an address are left out, and there the parse also
 * changes the document's own data, since it erases the spelling mark at such a word's start.
 */
#include "lib/richmemo/edit/vdRichMemoSpellingItems.h"

#include <algorithm>

#include "lib/richmemo/edit/vdRichMemoException.h"
#include "lib/richmemo/edit/vdRichViewEditRVData.h"
#include "lib/richmemo/spell/vdWordCharacters.h"
#include "lib/richview/engine/RVData.h"
#include "lib/text/vdLinksHandler.h"

namespace vd {

namespace {

const char kInvalidParameters[] = "Invalid parameters.";

bool beginsWithDelimiter(const std::u16string& text) { return !text.empty() && charIsDelimiter(text.front()); }
bool endsWithDelimiter(const std::u16string& text) { return !text.empty() && charIsDelimiter(text.back()); }
bool holdsDelimiter(const std::u16string& text) {
  return std::any_of(text.begin(), text.end(), [](char16_t c) { return charIsDelimiter(c); });
}

std::unique_ptr<TvdRichMemoSpellingItem> spellingItem(TCustomRVData& data, int itemNo) {
  return std::make_unique<TvdRichMemoSpellingItem>(&data, itemNo, data.GetItem(itemNo), data.GetItemText(itemNo));
}

// The address ranges [start, end) of the text, as the link finder sees them.
std::vector<std::pair<int, int>> linksOf(const std::u16string& text) {
  std::vector<std::pair<int, int>> links;
  const char16_t* begin = text.c_str();
  const char16_t* position = begin;
  // The scan stops at a null character, so an address behind one is not found. A round that yields
  // no positive length ends the loop, so the position moves on whenever it repeats.
  while (*position) {
    int64_t length = 0;
    std::string target;
    FindLink(position, length, target);
    if (length <= 0) break;
    links.emplace_back(int(position - begin), int(position - begin + length));
    position += length;
  }
  return links;
}

// Removes the item's spelling mark that begins at the word's start (0-based).
void removeMarkAt(const TvdRichMemoSpellingItem& item, int start) {
  auto* document = item.Data ? dynamic_cast<TvdRichViewEditRVData*>(&item.Data->Document()) : nullptr;
  TvdRVTextItemInfo* info = document ? document->GetTextItemInfo(*item.Data, item.ItemNo) : nullptr;
  if (!info || !info->Ranges) return;
  std::erase_if(*info->Ranges, [start](const TvdRVTextRange& range) { return range.Start == start; });
}

}  // namespace

std::u16string TvdRichMemoSpellingWord::Text() const {
  // Start counts from 1, so a word with Start 4 and Length 2 in "go on" reads substr(3, 2), which
  // is "on". A Length that runs past the text's end is cut there by substr.
  if (!Item || Start < 1 || Length <= 0 || size_t(Start - 1) >= Item->Text.size()) return {};
  return Item->Text.substr(size_t(Start - 1), size_t(Length));
}

TvdRichMemoSpellingWordList::TvdRichMemoSpellingWordList(TvdRichMemoSpellingItem* item) : item_(item) {
  if (!item) throw VDRichMemoException(kInvalidParameters);
}

// The reference stays valid while more words are added, as each word is allocated by itself; Clear
// ends it.
TvdRichMemoSpellingWord& TvdRichMemoSpellingWordList::Add(int start, int length, TvdRichMemoSpellingItem* item) {
  words_.push_back(std::make_unique<TvdRichMemoSpellingWord>(item ? item : item_, start, length));
  return *words_.back();
}

TvdRichMemoSpellingItem::TvdRichMemoSpellingItem(TCustomRVData* data, int itemNo, TCustomRVItemInfo* item,
                                                 std::u16string text)
    : TvdRichMemoNonspelledItem(data, itemNo, item), Text(std::move(text)), words_(this) {}

bool CollectWordItems(TCustomRVData* data, int itemNo, bool& found, TvdRichMemoSpellingItemList* list,
                      TCustomRVItemInfo* item) {
  found = false;
  if (!data || !list || (itemNo < 0 && !item)) throw VDRichMemoException(kInvalidParameters);
  if (itemNo < 0)
    for (int i = 0; i < data->ItemCount(); ++i)
      if (data->GetItem(i) == item) {
        itemNo = i;
        break;
      }
  list->clear();
  // An item object that the loop did not find leaves itemNo negative and ends here too, with found
  // false and the list empty.
  if (itemNo < 0 || itemNo >= data->ItemCount() || !data->IsTextItem(itemNo)) return false;
  found = true;
  const std::u16string text = data->GetItemText(itemNo);
  // A neighbour continues the word while it is a text item of the same line.
  const auto neighbour = [&](int i) { return i >= 0 && i < data->ItemCount() && data->IsTextItem(i); };
  // Filled from the nearest item outwards and then moved over in reverse, so the list keeps
  // document order.
  TvdRichMemoSpellingItemList before;
  if (!beginsWithDelimiter(text) && !data->IsFromNewLine(itemNo))
    for (int i = itemNo - 1; neighbour(i); --i) {
      const std::u16string previous = data->GetItemText(i);
      if (previous.empty() || endsWithDelimiter(previous)) break;
      before.push_back(spellingItem(*data, i));
      // This item still joins, but a delimiter inside it means the word starts within it, and an
      // item that opens a line has no neighbour before it on that line.
      if (holdsDelimiter(previous) || data->IsFromNewLine(i)) break;
    }
  for (auto it = before.rbegin(); it != before.rend(); ++it) list->push_back(std::move(*it));
  list->push_back(spellingItem(*data, itemNo));
  if (!endsWithDelimiter(text))
    for (int i = itemNo + 1; neighbour(i) && !data->IsFromNewLine(i); ++i) {
      const std::u16string next = data->GetItemText(i);
      if (next.empty() || beginsWithDelimiter(next)) break;
      list->push_back(spellingItem(*data, i));
      if (holdsDelimiter(next)) break;
    }
  return !list->empty();
}

int parseTextItems(TvdRichMemoSpellingItemList& list) {
  int added = 0;
  for (const auto& item : list) {
    TvdRichMemoSpellingWordList& words = item->Words();
    words.Clear();
    words.HasDelimiter = false;
    const std::u16string& text = item->Text;
    if (text.empty()) continue;
    const std::vector<std::pair<int, int>> links = linksOf(text);
    const auto addWord = [&](int start, int end) {  // 0-based [start, end)
      const bool inLink = std::any_of(links.begin(), links.end(), [&](const std::pair<int, int>& link) {
        return end > link.first && start < link.second;
      });
      // One shared character is enough: with a link at [4, 13) a word at [10, 13) is dropped,
      // while one at [0, 4) stays because the ends are exclusive.
      if (inLink) {
        removeMarkAt(*item, start);
        return;
      }
      words.Add(start + 1, end - start);
      ++added;
    };
    int start = -1;
    for (int i = 0; i < int(text.size()); ++i) {
      if (charIsDelimiter(text[size_t(i)])) {
        words.HasDelimiter = true;
        if (start >= 0) addWord(start, i);
        start = -1;
      } else if (start < 0) {
        start = i;
      }
    }
    // A word that reaches the text's end meets no delimiter that would close it.
    if (start >= 0) addWord(start, int(text.size()));
  }
  return added;
}

}  // namespace vd
