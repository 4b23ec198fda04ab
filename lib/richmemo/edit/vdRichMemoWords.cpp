/*
 * Finds the word around a caret and reads or measures stretches of text, in two coordinate
 * systems. One search scans the plain characters of a single QTextBlock and returns document
 * positions; the other walks text items and returns item numbers with 1-based offsets, crossing
 * into neighbouring items of the paragraph. Both first choose an anchor character, preferring the
 * one after the caret to the one before it, and then widen it in both directions until something
 * ends the word. The item search takes its final text from the range function, whose end offset is
 * exclusive.
 */
#include "lib/richmemo/edit/vdRichMemoWords.h"

#include <algorithm>
#include <cstdint>

#include "lib/richmemo/spell/vdWordCharacters.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVProps.h"
#include "lib/richview/engine/ui/RichViewEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>

namespace vd {

namespace {

// The style number is checked against the sheet before it indexes TextStyles, so a negative or
// outdated number counts as no link.
bool isLink(const TCustomRVData& data, int item) {
  const TRVStyle* style = data.GetRVStyle();
  const int styleNo = data.GetItemTextStyle(item);
  return style && styleNo >= 0 && styleNo < style->TextStyles.Count() && style->TextStyles[styleNo].Jump;
}

// The text item that continues the paragraph before or after `item`; -1 when none does.
int previousInParagraph(const TCustomRVData& data, int item) {
  // The item's own start flag decides here, while in the forward direction it is the neighbour's
  // flag, because the flag belongs to the item that opens a paragraph.
  if (item <= 0 || data.IsParaStart(item) || !data.IsTextItem(item - 1)) return -1;
  return item - 1;
}
int nextInParagraph(const TCustomRVData& data, int item) {
  if (item + 1 >= data.ItemCount() || data.IsParaStart(item + 1) || !data.IsTextItem(item + 1)) return -1;
  return item + 1;
}

// A character no word goes across: a word delimiter, a tab, a line break or an object (picture, marker,
// empty item).
bool endsWordAtPosition(QChar c) {
  const char16_t u = c.unicode();
  return u == u'\t' || u == QChar::LineSeparator || u == QChar::ObjectReplacementCharacter ||
         u == QChar::ParagraphSeparator || IsWordDelimiterWChar(u);
}

bool isLinkFormat(const TRVStyle* sheet, const QTextCharFormat& format) {
  if (!sheet || !format.hasProperty(rvprop::StyleNo)) return false;
  const int styleNo = format.intProperty(rvprop::StyleNo);
  // An object may carry a style number as well, so its format is ruled out before the style's Jump
  // flag counts.
  return format.objectType() != rvprop::ObjectType && sheet->TextStyles.IsValid(styleNo) &&
         sheet->TextStyles[styleNo].Jump;
}

}  // namespace

TWordInfo WordAtPosition(const TRichViewEdit& editor, int position) {
  TWordInfo word;
  word.StartPos = word.EndPos = position;
  const QTextBlock block = editor.document()->findBlock(position);
  if (!block.isValid()) return word;
  const QString text = block.text();
  const int at = position - block.position();
  const auto inWord = [&text](int i) { return i >= 0 && i < text.size() && !endsWordAtPosition(text[i]); };
  // In "ab cd" a caret at 2 stands before the space, so character 1, the "b", becomes the anchor;
  // at 3 the "c" is taken directly. A caret between two delimiters finds neither and the word
  // stays empty.
  const int anchor = inWord(at) ? at : inWord(at - 1) ? at - 1 : -1;
  if (anchor < 0) return word;
  int start = anchor, end = anchor + 1;
  while (inWord(start - 1)) --start;
  while (inWord(end)) ++end;
  word.StartPos = block.position() + start;
  word.EndPos = block.position() + end;
  word.Text = text.mid(start, end - start).toStdU16String();
  const TRVStyle* sheet = editor.Style();
  for (auto it = block.begin(); !it.atEnd() && !word.InLink; ++it) {
    const QTextFragment fragment = it.fragment();
    // Both ranges are half-open, so a fragment that merely touches the word at either end is
    // passed over. One overlapping link fragment is enough, and the loop then stops.
    if (fragment.position() + fragment.length() <= word.StartPos || fragment.position() >= word.EndPos) continue;
    word.InLink = isLinkFormat(sheet, fragment.charFormat());
  }
  return word;
}

TWordInfo WordAt(const TCustomRVData& data, int item, int offset) {
  TWordInfo word;
  if (item < 0 || item >= data.ItemCount() || !data.IsTextItem(item)) return word;
  const std::u16string text = data.GetItemText(item);
  word.StartItem = word.EndItem = item;
  word.StartOffset = word.EndOffset = text.empty() ? 1 : offset;
  if (text.empty()) return word;
  const int length = static_cast<int>(text.size());
  int anchor = -1;  // 1-based character of the word in `item`
  // Offset n stands before character n, which is text[n - 1]. In "ab cd" offset 3 meets the space
  // and falls back to character 2, and offset 6, past the end, takes character 5.
  if (offset >= 1 && offset <= length && !IsWordDelimiterWChar(text[offset - 1]))
    anchor = offset;
  else if (offset - 1 >= 1 && offset - 1 <= length && !IsWordDelimiterWChar(text[offset - 2]))
    anchor = offset - 1;
  if (anchor < 0) return word;

  // Leftwards, into the preceding items of the paragraph.
  int startItem = item, start = anchor;
  std::u16string startText = text;
  word.InLink = isLink(data, item);
  for (;;) {
    while (start > 1 && !IsWordDelimiterWChar(startText[start - 2])) --start;
    // A start above 1 means that a delimiter stopped the scan inside this item, so earlier items
    // cannot belong to the word.
    if (start > 1) break;
    const int previous = previousInParagraph(data, startItem);
    if (previous < 0) break;
    const std::u16string previousText = data.GetItemText(previous);
    // An empty neighbour ends the word too; testing for it first also keeps back() from being
    // called on an empty string.
    if (previousText.empty() || IsWordDelimiterWChar(previousText.back())) break;
    startItem = previous;
    startText = previousText;
    start = static_cast<int>(previousText.size());
    word.InLink = word.InLink || isLink(data, previous);
  }
  // Rightwards, into the following items.
  int endItem = item, end = anchor;
  std::u16string endText = text;
  for (;;) {
    while (end < static_cast<int>(endText.size()) && !IsWordDelimiterWChar(endText[end])) ++end;
    // As on the left side, the next item is tried only when the scan has reached the end of this
    // one.
    if (end < static_cast<int>(endText.size())) break;
    const int next = nextInParagraph(data, endItem);
    if (next < 0) break;
    const std::u16string nextText = data.GetItemText(next);
    if (nextText.empty() || IsWordDelimiterWChar(nextText.front())) break;
    endItem = next;
    endText = nextText;
    end = 1;
    word.InLink = word.InLink || isLink(data, next);
  }
  word.StartItem = startItem;
  word.StartOffset = start;
  word.EndItem = endItem;
  word.EndOffset = end;
  // end is the offset of the last character itself, so the exclusive bound is one more. With "foo"
  // in item 4 and "bar" in item 5 the word runs from (4, 1) to (5, 3), and the text is read up to
  // offset 4 of item 5.
  word.Text = GetTextInBounds(data, startItem, start, end + 1, endItem);
  return word;
}

std::u16string GetTextInBounds(const TCustomRVData& data, int item1, int offset1, int offset2, int item2) {
  if (item1 < 0 || item2 < 0 || item1 >= data.ItemCount() || item2 >= data.ItemCount()) return {};
  if (item2 < item1 || (item2 == item1 && offset2 < offset1)) {
    std::swap(item1, item2);
    std::swap(offset1, offset2);
  }
  const auto part = [](const std::u16string& text, int from, int to) {  // 1-based, [from, to)
    const int size = static_cast<int>(text.size());
    // from may become size + 1, the place after the last character, which gives an empty part.
    // Since to is never below from, the length cannot turn negative.
    from = std::clamp(from, 1, size + 1);
    to = std::clamp(to, from, size + 1);
    return text.substr(from - 1, to - from);
  };
  if (item1 == item2) return part(data.GetItemText(item1), offset1, offset2);
  // INT32_MAX is clamped to the item's end, so this takes the rest of the first item.
  std::u16string result = part(data.GetItemText(item1), offset1, INT32_MAX);
  for (int i = item1 + 1; i < item2; ++i) result += data.GetItemText(i);
  result += part(data.GetItemText(item2), 1, offset2);
  return result;
}

QRect getRVWordRect(const TRichViewEdit* editor, const TCustomRVData* data, int offset, int item, int length) {
  if (!editor || !data || item < 0 || item >= data->ItemCount() || !data->IsTextItem(item)) return {};
  QTextDocument* doc = editor->document();
  const int start = data->PositionOf(item, std::max(1, offset));
  const QTextBlock block = doc->findBlock(start);
  QTextLayout* layout = block.layout();
  if (!block.isValid() || !layout) return {};
  const int first = start - block.position();
  // The drawing line that holds the offset.
  const QTextLine line = layout->lineForTextPosition(std::min(first, std::max(0, block.length() - 1)));
  if (!line.isValid()) return {};
  // A range that wraps is cut where its first drawing line ends. On a line that starts at 10 and
  // holds 20 characters, 5 characters from 28 end at 30.
  const int last = std::min(first + std::max(0, length), line.textStart() + line.textLength());
  const QRectF blockRect = doc->documentLayout()->blockBoundingRect(block);
  const qreal left = blockRect.left() + line.cursorToX(first);
  const qreal right = blockRect.left() + line.cursorToX(last);
  const qreal top = blockRect.top() + line.y();
  // In right-to-left text the later character lies further left, so the two edges are put in order
  // before the rectangle is made.
  return QRectF(QPointF(std::min(left, right), top), QPointF(std::max(left, right), top + line.height()))
      .toAlignedRect();
}

}  // namespace vd
