// Lists and indentation of the memo: list styles built and reused, lists applied and removed, and the indent
// and list-level command behind the indent actions, Tab and Backspace.
#include "lib/richmemo/vdRichMemoLists.h"

#include <QFont>
#include <QFontMetricsF>
#include <QTextCursor>
#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "lib/richview/style/vdRVStyle.h"
#include "lib/richmemo/edit/vdRichViewEdit.h"
#include "lib/richmemo/vdRichMemoContext.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/ui/RichViewEdit.h"

namespace vd {

namespace {

// The selection (or the caret) in the innermost container that holds it.
struct Sel {
  // The item numbers and offsets below count inside this container and mean nothing in another
  // one. After selectionOf it is not null, because the editor's document serves as the fallback.
  TCustomRVData* data = nullptr;
  int startItem = 0, startOffset = 0, endItem = 0, endOffset = 0;
  bool selected = false;
};

// Tries to place both ends of the selection in the caret's container. When one end lies outside
// it, as with a selection that runs out of a table cell, the whole document becomes the container
// and GetSelectionBounds supplies the ends.
Sel selectionOf(TRichViewEdit& editor) {
  Sel s;
  int item = 0, offset = 0;
  s.data = editor.GetCaretData(item, offset);
  const QTextCursor c = editor.textCursor();
  s.selected = c.hasSelection();
  if (!s.data || !s.data->FindPosition(c.selectionStart(), s.startItem, s.startOffset) ||
      !s.data->FindPosition(c.selectionEnd(), s.endItem, s.endOffset)) {
    s.data = &editor.Document();
    editor.GetSelectionBounds(s.startItem, s.startOffset, s.endItem, s.endOffset, true);
  }
  return s;
}

// Setting the position without keeping the anchor collapses the selection, so the list or style
// command that follows acts on this one paragraph. The user's own selection comes back when the
// surrounding EditSection ends.
void placeCaret(TRichViewEdit& editor, const TCustomRVData& data, int item, int offset) {
  QTextCursor c = editor.textCursor();
  c.setPosition(data.PositionOf(item, offset));
  editor.setTextCursor(c);
}

// The first items of the paragraphs the selection touches, in document order.
std::vector<int> paragraphsOf(const Sel& s) {
  std::vector<int> out;
  if (!s.data || s.data->ItemCount() == 0) return out;
  const int last = std::clamp(s.endItem, 0, s.data->ItemCount() - 1);
  // A selection that starts inside a paragraph still takes in that paragraph. With paragraphs
  // starting at items 0, 3 and 5, a selection from item 4 to item 6 gives 3 and 5.
  int first = getFirstParaItemNo(s.data, std::clamp(s.startItem, 0, last));
  for (int i = std::max(first, 0); i <= last; ++i)
    if (i == first || s.data->IsParaStart(i)) out.push_back(i);
  return out;
}

// An item number outside the container counts as having no marker, so callers may ask about an
// empty container or a neighbour that does not exist. A true result does not say that the item is
// the marker itself; code that needs this also compares the item style with rvsListMarker.
bool markerOf(const TCustomRVData& data, int item, int& listNo, int& level, int& startFrom, bool& reset) {
  if (item < 0 || item >= data.ItemCount()) return false;
  return data.GetListMarkerInfo(item, listNo, level, startFrom, reset);
}

bool allListItems(const TCustomRVData& data, const std::vector<int>& paras) {
  int listNo = -1, level = 0, startFrom = 1;
  bool reset = false;
  // The explicit test for an empty vector is needed because all_of is true for an empty range, and
  // no paragraphs must not count as a list.
  return !paras.empty() && std::all_of(paras.begin(), paras.end(), [&](int p) {
    return markerOf(data, p, listNo, level, startFrom, reset) && data.GetItemStyle(p) == rvsListMarker;
  });
}

// Decides whether the search for a neighbouring list may pass over this paragraph. Its marker and
// checkpoints do not count and neither do empty text items, but any other item with a negative
// style makes the paragraph count as filled.
bool hasText(const TCustomRVData& data, int paraStart) {
  const int last = data.GetLastParaItem(paraStart);
  for (int i = paraStart; i <= last; ++i) {
    const int kind = data.GetItemStyle(i);
    if (kind == rvsListMarker) continue;
    if (kind >= 0 ? !data.GetItemText(i).empty() : kind != rvsCheckpoint) return true;
  }
  return false;
}

TRVBiDiMode paraDirection(const TRVStyle& sheet, const TCustomRVData& data, int item) {
  const TParaInfo* para = sheet.ParaStyles.Item(data.GetItemPara(item));
  return para ? para->BiDiMode : rvbdUnspecified;
}

// Compares what the lists look like. The style name is left out on purpose: FindOrAddListStyle
// compares it separately, and does not ask for it when a list is checked against its own entry.
bool levelsEqual(const TRVListInfo& a, const TRVListInfo& b) {
  return a.Levels == b.Levels && a.OneLevelPreview == b.OneLevelPreview;
}

// One level with numbers is enough, so a list that mixes bullets and numbers follows the rules for
// numbered lists.
bool numbered(const TRVListInfo& list) {
  return std::any_of(list.Levels.begin(), list.Levels.end(), [](const TRVListLevel& l) { return l.HasNumbers(); });
}

void collectListsInUse(const TCustomRVData& data, std::set<int>& used) {
  for (int i = 0; i < data.ItemCount(); ++i)
    if (auto* marker = data.GetItemAs<TRVMarkerItemInfo>(i)) used.insert(marker->ListNo);
}

// Table cells hold their own items, so the document's items alone would miss the lists used inside
// tables.
std::set<int> listsInUse(TRichViewEdit& editor) {
  std::set<int> used;
  collectListsInUse(editor.Document(), used);
  for (TCustomRVData* cell : editor.Document().CellContainers()) collectListsInUse(*cell, used);
  return used;
}

// The marker of one paragraph (its first item), set again or for the first time.
void setMarker(TRichViewEdit& editor, const TCustomRVData& data, int paraStart, int listNo, int level, int startFrom,
               bool reset) {
  placeCaret(editor, data, paraStart, 0);
  editor.ApplyListStyle(listNo, level, startFrom, reset);
}

void removeMarker(TRichViewEdit& editor, const TCustomRVData& data, int paraStart) {
  placeCaret(editor, data, paraStart, 0);
  editor.RemoveLists();
}

int levelCount(const TRVStyle& sheet, int listNo) {
  const TRVListInfo* list = sheet.ListStyles.Item(listNo);
  return list ? static_cast<int>(list->Levels.size()) : 0;
}

// Undo step, redrawing suspended and the selection kept (a cursor follows the edits).
class EditSection {
 public:
  // The cursor is copied before the first edit because setMarker, removeMarker and
  // applyParaStyleAt all move the editor's caret. Sections may nest: ApplyMemoList holds one open
  // while ChangeMemoList opens another.
  explicit EditSection(TRichViewEdit& editor) : editor_(editor), saved_(editor.textCursor()) {
    editor_.BeginUpdate();
    editor_.BeginUndoGroup();
  }
  ~EditSection() {
    // The cursor goes back while the undo group and the update are still open, and these then
    // close in the reverse order of their opening.
    if (restore) editor_.setTextCursor(saved_);
    editor_.EndUndoGroup();
    editor_.EndUpdate();
  }
  // Set to false by a caller that places the caret itself; otherwise the destructor would
  // overwrite that position.
  bool restore = true;

 private:
  TRichViewEdit& editor_;
  QTextCursor saved_;
};

// Gives every paragraph of the selection the list; list paragraphs keep their level when keepLevels.
void applyToParagraphs(TRichViewEdit& editor, const Sel& s, int listNo, int level, bool keepLevels, int startFrom,
                       bool reset) {
  const TRVStyle& sheet = *editor.Style();
  const int levels = levelCount(sheet, listNo);
  // An unknown list or one without levels has no valid level to give, and the clamp below needs an
  // upper bound of at least 0.
  if (levels == 0) return;
  const std::vector<int> paras = paragraphsOf(s);
  // From the last to the first: a new marker shifts the items after it.
  for (size_t k = paras.size(); k-- > 0;) {
    int oldList = -1, oldLevel = 0, oldStart = 1;
    bool oldReset = false;
    int lv = level;
    if (keepLevels && markerOf(*s.data, paras[k], oldList, oldLevel, oldStart, oldReset)) lv = oldLevel;
    lv = std::clamp(lv, 0, levels - 1);
    // Only the first paragraph carries the restart, so the others count on from it. Three
    // paragraphs restarted at 5 become 5, 6 and 7; with the flag on each of them they would all
    // show 5.
    setMarker(editor, *s.data, paras[k], listNo, lv, startFrom, reset && k == 0);
  }
}

// The name belongs to TvdRVListInfo, not to the base type, so it is carried over separately after
// Assign. Nothing happens unless both objects are of that type.
void copyStyleName(TRVListInfo& target, const TRVListInfo& source) {
  auto* t = dynamic_cast<TvdRVListInfo*>(&target);
  auto* s = dynamic_cast<const TvdRVListInfo*>(&source);
  if (t && s) t->StyleName = s->StyleName;
}

std::u16string styleNameOf(const TRVListInfo& list) {
  auto* l = dynamic_cast<const TvdRVListInfo*>(&list);
  return l ? l->StyleName : std::u16string();
}

// Appends a new entry even when an equal one exists, which is what keeps a new numbered list apart
// from the others. Callers that want to share an entry go through FindOrAddListStyle.
int addListCopy(TRVStyle& sheet, const TRVListInfo& list) {
  auto copy = sheet.CreateListStyle();
  copy->Assign(list);
  copyStyleName(*copy, list);
  copy->Standard = false;
  return sheet.ListStyles.Append(std::move(copy));
}

// Every marker of list `from` in the container moves to list `to`.
void repointList(TRichViewEdit& editor, const TCustomRVData& data, int from, int to) {
  for (int i = data.ItemCount(); i-- > 0;) {
    auto* marker = data.GetItemAs<TRVMarkerItemInfo>(i);
    if (!marker || marker->ListNo != from) continue;
    // The target may have fewer levels than the old list: a marker at level 8 moved to a list of
    // three levels lands at level 2. The inner max keeps the range valid when the target has no
    // levels.
    const int level = std::clamp(marker->Level, 0, std::max(0, levelCount(*editor.Style(), to) - 1));
    setMarker(editor, data, i, to, level, marker->StartFrom, marker->Reset);
  }
}

void repointListEverywhere(TRichViewEdit& editor, int from, int to) {
  repointList(editor, editor.Document(), from, to);
  for (TCustomRVData* cell : editor.Document().CellContainers()) repointList(editor, *cell, from, to);
}

// The plain paragraph's style with its indent one tab width further in (or out).
int shiftedParaStyle(TRVStyle& sheet, int paraNo, bool increase) {
  // Returns -1 for an unknown style, and callers then leave the paragraph as it is. The style in
  // the sheet is not changed, since other paragraphs may use it; a changed copy is looked up or
  // added instead.
  const TParaInfo* para = sheet.ParaStyles.Item(paraNo);
  if (!para) return -1;
  auto copy = sheet.CreateParaStyle();
  copy->Assign(*para);
  copy->Standard = false;
  int indent = GetBiDiIndent(*copy) + (increase ? sheet.DefTabWidth : -sheet.DefTabWidth);
  // Neither the indent nor the first line may pass the margin. With a tab width of 48 and an
  // indent of 30, decreasing gives -18, which becomes 0; a first-line indent of -20 is then raised
  // to 0 as well.
  indent = std::max(indent, 0);
  SetBiDiIndent(*copy, indent);
  if (copy->FirstIndent + indent < 0) copy->FirstIndent = -indent;
  validateRVInfoBidiMode(*copy, rvbdUnspecified);
  // An equal style already in the sheet is used again, so repeated indenting does not keep adding
  // entries.
  const int found = sheet.ParaStyles.FindSuchStyle(*copy, {}, paraNo);
  return found >= 0 ? found : sheet.ParaStyles.Append(std::move(copy));
}

void applyParaStyleAt(TRichViewEdit& editor, const TCustomRVData& data, int paraStart, int paraNo) {
  placeCaret(editor, data, paraStart, data.GetOffsBeforeItem(paraStart));
  editor.ApplyParaStyle(paraNo);
}

// The list style with every level one tab width further in (or out).
std::unique_ptr<TRVListInfo> shiftedList(const TRVStyle& sheet, const TRVListInfo& list, bool increase) {
  // Works on a copy that the caller owns. The levels themselves stay, so markers can keep their
  // level numbers when they are moved to the shifted list.
  auto copy = sheet.CreateListStyle();
  copy->Assign(list);
  copyStyleName(*copy, list);
  const int step = increase ? sheet.DefTabWidth : -sheet.DefTabWidth;
  for (TRVListLevel& level : copy->Levels) {
    level.LeftIndent += step;
    level.MarkerIndent += step;
    // Moving out stops each level at the margin by itself. With a tab width of 48, a marker at 24
    // and text at 72 become 0 and 24, so the gap between marker and text can shrink.
    if (!increase) {
      level.LeftIndent = std::max(level.LeftIndent, 0);
      level.MarkerIndent = std::max(level.MarkerIndent, 0);
      if (level.FirstIndent + level.LeftIndent < 0) level.FirstIndent = -level.LeftIndent;
    }
  }
  return copy;
}

TvdRichViewEdit* memoEditor(TvdRichMemoContext& context) { return context.Editor(); }

}  // namespace

// ---- Paragraphs ---------------------------------------------------------------------------------------------

int getFirstParaItemNo(const TCustomRVData* data, int item) {
  // Returns -1 for a null container or an item out of range. Item 0 counts as a paragraph start
  // even if it is not flagged as one, so the walk back always ends on a valid item.
  if (!data || item < 0 || item >= data->ItemCount()) return -1;
  while (item > 0 && !data->IsParaStart(item)) --item;
  return data->IsParaStart(item) || item == 0 ? item : -1;
}

int getLastParaItemNo(const TCustomRVData* data, int item) {
  // Stops before the next item that begins a new line, which need not begin a new paragraph. Code
  // here that needs the end of the paragraph calls the container's GetLastParaItem instead.
  if (!data || item < 0 || item >= data->ItemCount()) return -1;
  while (item + 1 < data->ItemCount() && !data->IsFromNewLine(item + 1)) ++item;
  return item;
}

bool OnlyWholeParagraphsInSelection(const TRichViewEdit& editor) {
  Sel s = selectionOf(const_cast<TRichViewEdit&>(editor));
  const TCustomRVData& data = *s.data;
  if (data.ItemCount() == 0) return false;
  const int first = getFirstParaItemNo(&data, s.startItem);
  // In a list paragraph the text starts after the marker, so three starts are accepted: the very
  // beginning, any place on the marker, and the beginning of the item that follows it. The end
  // must reach the end of the last item of its line.
  const bool startOk = (s.startItem == first && s.startOffset <= data.GetOffsBeforeItem(first)) ||
                       (data.GetItemStyle(first) == rvsListMarker &&
                        ((s.startItem == first && s.startOffset >= 1) ||
                         (s.startItem == first + 1 && s.startOffset <= data.GetOffsBeforeItem(first + 1))));
  const int last = getLastParaItemNo(&data, s.endItem);
  const bool endOk = s.endItem == last && s.endOffset >= data.GetOffsAfterItem(last);
  return startOk && endOk;
}

// The indent on the side where reading begins. A paragraph with no stated direction is treated as
// left to right. SetBiDiIndent picks the side by the same test, so the two can be used as a pair.
int GetBiDiIndent(const TParaInfo& para) {
  return para.BiDiMode == rvbdRightToLeft ? para.RightIndent : para.LeftIndent;
}

void SetBiDiIndent(TParaInfo& para, int value) {
  if (para.BiDiMode == rvbdRightToLeft)
    para.RightIndent = value;
  else
    para.LeftIndent = value;
}

// ---- List styles --------------------------------------------------------------------------------------------

bool IsBulletListType(TRVListType type) {
  return type == rvlstBullet || type == rvlstPicture || type == rvlstImageList || type == rvlstUnicodeBullet;
}

// Builds nine levels from the look of the given text and returns null when either style is
// missing. The bullet character matters only for bullets; the suffix and type matter only for
// numbering. The result is not in the sheet yet; the caller adds it or finds an equal one.
std::unique_ptr<TRVListInfo> BuildListStyle(const TRVStyle& sheet, const TFontInfo* textStyle,
                                            const TParaInfo* paraStyle, char16_t bullet, char16_t suffix,
                                            TRVListType type, bool numbering) {
  if (!textStyle || !paraStyle) return nullptr;
  QFont font(QString::fromStdU16String(textStyle->FontName));
  font.setPointSize(std::max(1, textStyle->Size));
  font.setBold(textStyle->Style & fsBold);
  font.setItalic(textStyle->Style & fsItalic);
  const QFontMetricsF metrics(font);
  // The lower bound of 2 keeps half a tab at 1 or more, which the division in the rounding of the
  // left indent relies on.
  const int tab = std::max(2, sheet.DefTabWidth);
  const int half = tab / 2;
  const int step = numbering ? half : tab;
  const QString sample = numbering ? QStringLiteral("8") + QChar(suffix) : QString(QChar(bullet ? bullet : u'\u2022'));
  const int markerWidth = static_cast<int>(std::lround(metrics.horizontalAdvance(sample)));

  auto list = sheet.CreateListStyle();
  for (int n = 0; n < 9; ++n) {
    TRVListLevel& level = list->AddLevel();
    level.Options = rvloContinuous | rvloLevelReset;
    level.Font.Size = textStyle->Size;
    level.Font.Color = textStyle->Color;
    level.StartFrom = 1;
    level.FirstIndent = 0;
    level.MarkerIndent = (n + 1) * step;
    // The text starts at the first multiple of half a tab beyond the marker. With a tab of 48 and
    // a numbering sample 12 wide, level 0 has its marker at 24 and ends at 36, giving 48. Level 1
    // allows for two numbers: 48 + 24 = 72, which already is a multiple and still moves on to 96.
    int left = level.MarkerIndent + markerWidth + (numbering ? n * markerWidth : 0);
    left = left < 0 ? 0 : (left / half + 1) * half;
    level.LeftIndent = left;
    if (!numbering) {
      level.MarkerAlignment = rvmaCenter;
      level.ListType = rvlstUnicodeBullet;
      level.Font.Style = 0;
      // Three bullets take turns, so levels 0, 3 and 6 look alike, as do 1, 4, 7 and 2, 5, 8. A
      // character passed by the caller replaces just the first of the three.
      switch (n % 3) {
        case 1:
          level.Font.Name = u"Courier New";
          level.Font.Charset = ANSI_CHARSET;
          level.FormatString = "o";
          level.FormatStringW = u"o";
          break;
        case 2:
          level.Font.Name = u"Wingdings";
          level.Font.Charset = SYMBOL_CHARSET;
          level.FormatString = "\xA7";
          level.FormatStringW = u"\u00A7";
          break;
        default:
          if (bullet) {
            level.Font.Name = textStyle->FontName;
            level.Font.Charset = textStyle->Charset;
            level.FormatStringW = std::u16string(1, bullet);
            // The narrow string cannot hold a character of 0x100 or above in one byte and gets a
            // question mark; the wide string keeps the real character.
            level.FormatString = bullet < 0x100 ? std::string(1, static_cast<char>(bullet)) : std::string("?");
          } else {
            level.Font.Name = u"Symbol";
            level.Font.Charset = SYMBOL_CHARSET;
            level.FormatString = "\xB7";
            level.FormatStringW = u"\u00B7";
          }
          break;
      }
    } else {
      level.ListType = rvlstDecimal;
      if (n == 0 && (type == rvlstDecimal || type == rvlstLowerAlpha || type == rvlstUpperAlpha ||
                     type == rvlstLowerRoman || type == rvlstUpperRoman))
        level.ListType = type;
      level.MarkerAlignment = rvmaLeft;
      level.Font.Name = textStyle->FontName;
      level.Font.Charset = textStyle->Charset;
      level.Font.Style = textStyle->Style;
      std::u16string format;
      // Each level shows the numbers of the levels above it too, and the suffix replaces the last
      // period. Level 2 with a closing parenthesis becomes %s.%s.%s) and a zero suffix leaves the
      // period.
      for (int k = 0; k <= n; ++k) format += u"%s.";
      format.back() = suffix ? suffix : u'.';
      level.FormatStringW = format;
      level.FormatString = std::string(format.begin(), format.end());
    }
    // Numbered levels take over the style of the text, but underlining and strikeout are not meant
    // for the marker. Bold and italic stay.
    level.Font.Style &= ~(fsUnderline | fsStrikeOut);
  }
  return list;
}

// Returns the first match. A style that is not a TvdRVListInfo counts as having an empty name, so
// callers should test for an empty name before searching.
int FindListStyleByName(const TRVStyle& sheet, const std::u16string& name) {
  for (int i = 0; i < sheet.ListStyles.Count(); ++i)
    if (styleNameOf(sheet.ListStyles[i]) == name) return i;
  return -1;
}

// The kind is judged at the marker's own level, and a command other than bullets or numbering
// accepts both kinds. The output arguments are written only on success, so a caller can try
// several paragraphs in turn with the same variables. The list comes back as a copy that the
// caller owns.
bool getListInfo(const TCustomRVData& data, int item, int command, int& listNo, std::unique_ptr<TRVListInfo>& copy,
                 bool& useStart, int& startFrom, int& level) {
  int no = -1, lv = 0, start = 1;
  bool reset = false;
  if (!markerOf(data, item, no, lv, start, reset)) return false;
  const TRVStyle* sheet = data.GetRVStyle();
  const TRVListInfo* list = sheet ? sheet->ListStyles.Item(no) : nullptr;
  if (!list || lv < 0 || lv >= static_cast<int>(list->Levels.size())) return false;
  const TRVListType type = list->Levels[lv].ListType;
  if (command == kCmdBullets && !IsBulletListType(type)) return false;
  if (command == kCmdNumbering && !IsNumberedListType(type)) return false;
  listNo = no;
  level = lv;
  startFrom = start;
  useStart = reset;
  copy = sheet->CreateListStyle();
  copy->Assign(*list);
  copyStyleName(*copy, *list);
  return true;
}

int FindOrAddListStyle(TRichViewEdit& editor, const TRVListInfo& list, int own) {
  TRVStyle& sheet = *editor.Style();
  // The list that the caller is editing or continuing is kept when its levels are unchanged, even
  // if it is numbered and in use. This is how ExecuteListCommand continues a neighbouring list.
  if (sheet.ListStyles.IsValid(own) && levelsEqual(sheet.ListStyles[own], list)) return own;
  const bool counts = numbered(list);
  std::set<int> used;
  if (counts) used = listsInUse(editor);
  for (int i = 0; i < sheet.ListStyles.Count(); ++i) {
    if (i == own || !levelsEqual(sheet.ListStyles[i], list)) continue;
    if (styleNameOf(sheet.ListStyles[i]) != styleNameOf(list)) continue;
    // Paragraphs that share a numbered list share its count. If list 2 already numbers a passage,
    // an equal numbered list gets its own entry instead of counting on from there; bullets have no
    // count and can share.
    if (counts && used.count(i)) continue;
    return i;
  }
  return addListCopy(sheet, list);
}

// The reference points into the context, so writing through it changes the remembered style, and
// it must not outlive the context.
std::u16string& LastBulletStyle(TvdRichMemoContext& context) { return context.Format.LastBulletStyle; }

// ---- Applying lists -----------------------------------------------------------------------------------------

int ApplyMemoList(TvdRichMemoContext& context, const TRVListInfo& list, bool newList, bool useStart, int startFrom,
                  int level) {
  TvdRichViewEdit* editor = memoEditor(context);
  if (!editor || !context.CanEdit()) return -1;
  // An empty list is the request to remove lists. The result is then -1, as it is on failure, so
  // callers cannot tell the two apart by the return value.
  if (list.Levels.empty()) {
    RemoveMemoLists(context);
    return -1;
  }
  TRVStyle& sheet = *editor->Style();
  const Sel s = selectionOf(*editor);
  EditSection section(*editor);
  int listNo = -1;
  int current = -1, curLevel = 0, curStart = 1;
  bool curReset = false;
  const bool inList = markerOf(*s.data, s.startItem, current, curLevel, curStart, curReset) &&
                      sheet.ListStyles.IsValid(current);
  // A new list always gets its own entry. In an existing list, the change goes to every paragraph
  // that uses that list, not just the selected ones; outside a list, an equal style may be shared.
  if (newList) {
    listNo = addListCopy(sheet, list);
  } else if (inList) {
    listNo = ChangeMemoList(context, current, list);
  } else {
    listNo = FindOrAddListStyle(*editor, list);
  }
  if (listNo < 0) return -1;
  // Changing a list keeps the level of paragraphs that already have one, while a new list puts
  // them all at the given level.
  applyToParagraphs(*editor, s, listNo, level, !newList, startFrom, useStart);
  return listNo;
}

// The style at listNo is not rewritten: the markers that use it, in the text and in table cells,
// move to an entry that matches. The return value is the list number to use from then on, equal to
// listNo when the levels did not change, or -1 on failure.
int ChangeMemoList(TvdRichMemoContext& context, int listNo, const TRVListInfo& list) {
  TvdRichViewEdit* editor = memoEditor(context);
  if (!editor || !context.CanEdit() || list.Levels.empty() || !editor->Style()->ListStyles.IsValid(listNo)) return -1;
  EditSection section(*editor);
  const int target = FindOrAddListStyle(*editor, list, listNo);
  if (target != listNo) repointListEverywhere(*editor, listNo, target);
  return target;
}

// Acts on the editor's current selection, so it has to be called before anything moves the caret.
// Both callers here do so before they open a section of their own.
void RemoveMemoLists(TvdRichMemoContext& context) {
  TvdRichViewEdit* editor = memoEditor(context);
  if (!editor || !context.CanEdit()) return;
  EditSection section(*editor);
  editor->RemoveLists();
}

bool RestartMemoList(TvdRichMemoContext& context, int startFrom) {
  TvdRichViewEdit* editor = memoEditor(context);
  if (!editor || !context.CanEdit()) return false;
  const Sel s = selectionOf(*editor);
  int listNo = -1, level = 0, start = 1;
  bool reset = false;
  if (!markerOf(*s.data, s.startItem, listNo, level, start, reset)) return false;
  EditSection section(*editor);
  // The selection may start in any item of the paragraph, but the marker is set at its first one.
  // List and level stay; restarting an item numbered 4 at 1 makes it 1 and the next item of the
  // list at that level 2.
  setMarker(*editor, *s.data, getFirstParaItemNo(s.data, s.startItem), listNo, level, startFrom, true);
  return true;
}

// ---- Commands -----------------------------------------------------------------------------------------------

void ExecuteListCommand(TvdRichMemoContext& context, int command) {
  TvdRichViewEdit* editor = memoEditor(context);
  if (!editor || !context.CanEdit()) return;
  TRVStyle& sheet = *editor->Style();
  const TFontInfo* text = sheet.TextStyles.Item(editor->CurTextStyleNo());
  const TParaInfo* para = sheet.ParaStyles.Item(editor->CurParaStyleNo());
  if (!text || !para) return;
  const bool bullets = command == kCmdBullets;
  const Sel s = selectionOf(*editor);
  const TCustomRVData& data = *s.data;
  if (data.ItemCount() == 0) {
    // A new, empty text has no paragraph item to take the marker yet: its one empty paragraph starts a list,
    // which the text typed next fills.
    const std::unique_ptr<TRVListInfo> list = BuildListStyle(sheet, text, para, 0, u'.', rvlstDecimal, !bullets);
    if (!list) return;
    EditSection section(*editor);
    section.restore = false;
    // A numbered list gets its own entry so that it starts a separate count, while a bullet list
    // may share an equal one.
    const int listNo = bullets ? FindOrAddListStyle(*editor, *list) : addListCopy(sheet, *list);
    editor->ApplyListStyle(listNo, 0, 1, true);
    QTextCursor caret = editor->textCursor();
    // One position past the start of the block is just after the marker, where typing continues
    // the item. The section's saved cursor is switched off above so that this position remains.
    caret.setPosition(caret.block().position() + 1);
    editor->setTextCursor(caret);
    if (bullets) context.Format.LastBulletStyle = styleNameOf(sheet.ListStyles[listNo]);
    return;
  }
  int caretItem = 0, caretOffset = 0;
  editor->GetCaretData(caretItem, caretOffset);
  // When the selection was widened to the whole document, the caret's item number belongs to a
  // different container, and the end of the selection takes its place.
  if (&data != editor->GetCaretData(caretItem, caretOffset)) caretItem = s.endItem;
  caretItem = std::clamp(caretItem, 0, data.ItemCount() - 1);

  // 1. The caret paragraph is a list of that kind: the lists go.
  {
    int no = -1, lv = 0, start = 1;
    bool use = false;
    std::unique_ptr<TRVListInfo> copy;
    if (getListInfo(data, caretItem, command, no, copy, use, start, lv)) {
      RemoveMemoLists(context);
      return;
    }
  }

  // 2. A list of the same kind before the caret paragraph (empty paragraphs passed over).
  std::unique_ptr<TRVListInfo> taken;
  int takenNo = -1, takenLevel = 0, takenStart = 1, takenFrom = -1;
  bool takenUse = false, takenAhead = false;
  const int caretPara = getFirstParaItemNo(&data, caretItem);
  // Each round jumps to the start of a paragraph, and the loop's decrement then lands on the last
  // item of the one before. A paragraph with text that is not in a list of the wanted kind ends
  // the search.
  for (int p = caretPara - 1; p >= 0; --p) {
    p = data.GetFirstParaItem(p);
    if (getListInfo(data, p, command, takenNo, taken, takenUse, takenStart, takenLevel)) {
      takenFrom = p;
      break;
    }
    if (hasText(data, p)) break;
  }
  // 3. Else a list of the same kind right after it, when nothing but empty text follows the caret.
  if (!taken) {
    bool textSeen = false;
    const int paraEnd = data.GetLastParaItem(caretItem);
    for (int i = caretItem + 1; i <= paraEnd; ++i)
      if (data.GetItemStyle(i) >= 0 ? !data.GetItemText(i).empty() : data.GetItemStyle(i) != rvsCheckpoint)
        textSeen = true;
    const int next = paraEnd + 1;
    if (!textSeen && next < data.ItemCount() &&
        getListInfo(data, next, command, takenNo, taken, takenUse, takenStart, takenLevel)) {
      takenFrom = next;
      takenAhead = true;
    }
  }
  // 4. Not across reading directions.
  if (taken && paraDirection(sheet, data, takenFrom) != paraDirection(sheet, data, caretItem)) {
    taken.reset();
    takenAhead = false;
    // Clearing the number also brings the level back to 0 further down, so nothing of the rejected
    // list remains in use.
    takenNo = -1;
    takenFrom = -1;
  }
  // 5.
  const bool useStart = !(taken && !bullets);
  // 6.
  std::unique_ptr<TRVListInfo> list;
  if (taken) {
    list = std::move(taken);
  } else if (bullets) {
    const std::u16string& last = context.Format.LastBulletStyle;
    // The empty name is excluded first, because styles without a name would match it.
    const int named = last.empty() ? -1 : FindListStyleByName(sheet, last);
    if (named >= 0) {
      const TRVListInfo& candidate = sheet.ListStyles[named];
      // The remembered style is used again only if its first level is a character bullet in the
      // font of the current text; otherwise a new bullet list is built from that text.
      if (!candidate.Levels.empty() &&
          (candidate.Levels[0].ListType == rvlstBullet || candidate.Levels[0].ListType == rvlstUnicodeBullet) &&
          candidate.Levels[0].Font.Name == text->FontName) {
        list = sheet.CreateListStyle();
        list->Assign(candidate);
        copyStyleName(*list, candidate);
      }
    }
    if (!list) list = BuildListStyle(sheet, text, para, 0, u'.', rvlstDecimal, false);
  } else {
    list = BuildListStyle(sheet, text, para, 0, u'.', rvlstDecimal, true);
  }
  if (!list) return;

  // 7.-10. One undo step.
  QTextCursor takenCursor(editor->document());
  // New markers shift the item numbers of the paragraph after the selection, but a text cursor
  // follows the edits. The position is therefore taken before the first edit and turned back into
  // an item afterwards.
  if (takenAhead) takenCursor.setPosition(data.PositionOf(takenFrom, 0));
  EditSection section(*editor);
  int listNo;
  // Here useStart is false just when an existing numbered list is continued. A fresh numbered list
  // always gets its own entry, so it cannot join an equal one; a continued list is found again
  // through takenNo.
  if (useStart && !bullets)
    listNo = addListCopy(sheet, *list);
  else
    listNo = FindOrAddListStyle(*editor, *list, takenNo);
  const int level = takenNo >= 0 ? takenLevel : 0;
  int start = 1;
  bool reset = useStart;
  if (takenAhead) {
    // The list now begins at the changed paragraphs: they take its start, the paragraph after them follows.
    start = takenStart;
    reset = takenUse;
  }
  applyToParagraphs(*editor, s, listNo, level, false, start, reset);
  if (bullets) context.Format.LastBulletStyle = styleNameOf(sheet.ListStyles[listNo]);
  if (takenAhead && takenCursor.position() >= 0) {
    int at = -1, offset = 0, no = -1, lv = 0, st = 1;
    bool rs = false;
    if (data.FindPosition(takenCursor.position(), at, offset)) {
      at = getFirstParaItemNo(&data, at);
      // The former first item gives up its restart, otherwise the list would begin twice. If it
      // began at 3, the one paragraph put before it now takes 3 and the old first item becomes 4.
      if (markerOf(data, at, no, lv, st, rs)) setMarker(*editor, data, at, no, lv, st, false);
    }
  }
}

// A key that was used up is set to 0 and KeyPressHandled is set; a return before that leaves both
// alone, so the key can keep its usual effect. Selections and whole lists are handled first, then
// the caret standing alone.
void IncreaseDecreaseParaIndentOrListLevel(TvdRichMemoContext& context, int command, bool byKey, int& key) {
  TvdRichViewEdit* editor = memoEditor(context);
  if (!editor || !context.CanEdit()) return;
  TRVStyle& sheet = *editor->Style();
  const bool increase = command == kCmdIncreaseIndent;
  const Sel s = selectionOf(*editor);
  const TCustomRVData& data = *s.data;
  if (data.ItemCount() == 0) return;
  const int caretItem = std::clamp(s.endItem, 0, data.ItemCount() - 1);
  const int caretOffset = s.endOffset;
  int listNo = -1, level = 0, startFrom = 1;
  bool reset = false;
  const bool caretInList = markerOf(data, caretItem, listNo, level, startFrom, reset);
  const int caretPara = getFirstParaItemNo(&data, caretItem);
  const bool hasMarker = caretInList && data.GetItemStyle(caretPara) == rvsListMarker;
  // The caret right after the marker: at the start of the item that follows it, or at the marker's end.
  const bool caretAfterMarker =
      hasMarker && ((caretItem == caretPara && caretOffset >= 1) ||
                    (caretItem == caretPara + 1 && caretOffset <= data.GetOffsBeforeItem(caretItem)));
  // Tab and Shift+Tab act on a list item's level wherever the caret stands in it; Backspace only right after
  // its marker (elsewhere it deletes a character).
  const bool tabKey = byKey && (key == Qt::Key_Tab || key == Qt::Key_Backtab);
  const bool caretAtItem = caretAfterMarker || (tabKey && hasMarker);
  const TRVListInfo* caretList = caretInList ? sheet.ListStyles.Item(listNo) : nullptr;
  // Null when the marker names a list or a level that the sheet does not have. The steps for a
  // list paragraph below test it before using the level.
  const TRVListLevel* caretLevel = caretList && level >= 0 && level < static_cast<int>(caretList->Levels.size())
                                       ? &caretList->Levels[level]
                                       : nullptr;

  // 1. Whole-list mode: the caret in a list's first item (from Tab anywhere in it, else right after its
  // marker). The first item is the one that restarts the numbering, or the one that follows no item of its
  // list: an HTML list's first item carries no start value, and must move as a VDF one does.
  bool beginsList = reset;
  if (!beginsList && caretInList) {
    int previousNo = -1, previousLevel = 0, previousStart = 1;
    bool previousReset = false;
    // The item before the paragraph start is the last one of the previous paragraph. If list 5
    // directly follows list 2, the first paragraph of list 5 begins its list although the
    // paragraph before it is a list item too.
    beginsList = caretPara == 0 ||
                 !markerOf(data, caretPara - 1, previousNo, previousLevel, previousStart, previousReset) ||
                 previousNo != listNo;
  }
  // Moving a whole list out needs more than one tab width of text indent at the caret's level.
  // With a tab of 48, an indent of 72 moves the list; at 48 the command falls through to the
  // caret-alone case, which lowers the level if it can.
  const bool wholeList = !s.selected && caretAtItem && beginsList && caretLevel &&
                         (increase || caretLevel->LeftIndent > sheet.DefTabWidth);
  auto* edit = editor;
  bool handled = false;

  if (s.selected || wholeList) {
    // 2.1 The selection ends at the end of its line.
    const int lineEnd = getLastParaItemNo(&data, std::clamp(s.endItem, 0, data.ItemCount() - 1));
    const bool endsAtLineEnd = s.endItem == lineEnd && s.endOffset >= data.GetOffsAfterItem(lineEnd);
    // Tab over a selection inside list items moves their levels, as it does for whole lines.
    const bool inListItems = tabKey && s.selected && allListItems(data, paragraphsOf(s));
    if (!endsAtLineEnd && byKey && !wholeList && !inListItems) return;
    // 2.2 From a key, the selection starts at its paragraph's start (Tab in a list's first item acts on the
    // whole list wherever the caret stands in it, as it acts on a later item's level).
    if (byKey && !inListItems && !(wholeList && tabKey)) {
      const int first = getFirstParaItemNo(&data, s.startItem);
      bool atStart;
      if (data.GetItemStyle(first) == rvsListMarker)
        atStart = (s.startItem == first) || (s.startItem == first + 1 && s.startOffset <= 1);
      else
        atStart = s.startItem == first && s.startOffset <= 1;
      if (!atStart) return;
    }
    const std::vector<int> paras = paragraphsOf(s);
    // 2.3 Nothing to take away from one of them: nothing happens.
    if (!increase) {
      // All paragraphs are tested before any is changed, so a decrease is done completely or not
      // at all. Two plain paragraphs with indents of 48 and 0 both stay where they are.
      for (int p : paras) {
        int no = -1, lv = 0, st = 1;
        bool rs = false;
        if (markerOf(data, p, no, lv, st, rs)) {
          const TRVListInfo* l = sheet.ListStyles.Item(no);
          if (!l || lv < 0 || lv >= static_cast<int>(l->Levels.size()) || l->Levels[lv].MarkerIndent < 1) return;
        } else {
          const TParaInfo* pi = sheet.ParaStyles.Item(data.GetItemPara(p));
          if (!pi || GetBiDiIndent(*pi) < 1) return;
        }
      }
    }
    // 2.4 From the last paragraph to the first.
    {
      EditSection section(*edit);
      std::set<int> handledLists;
      const int firstPara = paras.front();
      const int afterLast = data.GetLastParaItem(paras.back()) + 1;
      int no = -1, lv = 0, st = 1;
      bool rs = false;
      // A list paragraph next to the selection means that the selected items are probably part of
      // a longer run, so their levels change. With no such neighbour, the indents of the list
      // itself move and the levels stay.
      const bool listGoesOn = (afterLast < data.ItemCount() && markerOf(data, afterLast, no, lv, st, rs)) ||
                              (firstPara > 0 && markerOf(data, firstPara - 1, no, lv, st, rs));
      for (size_t k = paras.size(); k-- > 0;) {
        const int p = paras[k];
        int pList = -1, pLevel = 0, pStart = 1;
        bool pReset = false;
        if (!markerOf(data, p, pList, pLevel, pStart, pReset)) {
          const int shifted = shiftedParaStyle(sheet, data.GetItemPara(p), increase);
          if (shifted < 0) continue;
          applyParaStyleAt(*edit, data, p, shifted);
          handled = handled || byKey;
          continue;
        }
        // The code below treats all selected paragraphs of a list at once, so a list met again
        // must be skipped, or its items would move once per paragraph.
        if (handledLists.count(pList)) continue;
        handledLists.insert(pList);
        const TRVListInfo* list = sheet.ListStyles.Item(pList);
        if (!list) continue;
        if (listGoesOn && !wholeList) {
          const int levels = static_cast<int>(list->Levels.size());
          for (size_t j = paras.size(); j-- > 0;) {
            int jl = -1, jlv = 0, jst = 1;
            bool jrs = false;
            if (!markerOf(data, paras[j], jl, jlv, jst, jrs) || jl != pList) continue;
            if (increase) {
              if (jlv + 1 < levels) setMarker(*edit, data, paras[j], jl, jlv + 1, jst, jrs);
            } else if (jlv > 0) {
              setMarker(*edit, data, paras[j], jl, jlv - 1, jst, jrs);
            } else if (byKey && !inListItems) {
              removeMarker(*edit, data, paras[j]);
            }
            handled = handled || byKey;
          }
        } else {
          const auto moved = shiftedList(sheet, *list, increase);
          // The shifted look goes to a matching or new entry, and the markers in the range below
          // are moved to it. Items of the same list outside that range keep the old entry and
          // their place.
          const int target = FindOrAddListStyle(*edit, *moved, pList);
          // In whole-list mode the range runs from the caret's paragraph to the end of the
          // container, because the list may go on after other text. For a selection it ends with
          // the last selected paragraph.
          const int end = wholeList ? data.ItemCount() - 1 : data.GetLastParaItem(paras.back());
          for (int i = end; i >= paras.front(); --i) {
            if (!data.IsParaStart(i) && i != 0) continue;
            int jl = -1, jlv = 0, jst = 1;
            bool jrs = false;
            if (!markerOf(data, i, jl, jlv, jst, jrs) || jl != pList || data.GetItemStyle(i) != rvsListMarker) continue;
            setMarker(*edit, data, i, target, jlv, jst, jrs);
            handled = handled || byKey;
          }
        }
      }
      // The looks that follow the moved lists belong to the same undo step: one Ctrl+Z takes back the whole
      // command, and the caret goes back where it stood.
      edit->Format();
    }
    if (handled) {
      edit->KeyPressHandled = true;
      key = 0;
    }
    return;
  }

  // 3. The caret alone.
  if (!caretInList) {
    // Outside a list, a key without a selection keeps its normal effect; only the indent action
    // shifts the paragraph.
    if (byKey) return;
    const int shifted = shiftedParaStyle(sheet, data.GetItemPara(caretPara), increase);
    if (shifted < 0) return;
    EditSection section(*edit);
    applyParaStyleAt(*edit, data, caretPara, shifted);
    return;
  }
  if (!hasMarker || !caretLevel) return;
  const int levels = static_cast<int>(caretList->Levels.size());
  if (increase) {
    if (byKey && !caretAtItem) return;
    if (level + 1 < levels) {
      EditSection section(*edit);
      setMarker(*edit, data, caretPara, listNo, level + 1, startFrom, reset);
    }
    // The key is used up even at the deepest level, so Tab there does not go on to put a tab
    // character into the item.
    key = 0;
    if (byKey) edit->KeyPressHandled = true;
    return;
  }
  if (level > 0) {
    const int firstAfter = caretPara + 1;
    const bool tabItem = firstAfter < data.ItemCount() && data.GetItemStyle(firstAfter) == rvsTab;
    // When a tab follows the marker, Backspace is left to the editor and the level stays;
    // Shift+Tab still lowers the level. At level 0 this branch is not entered and the key is left
    // alone.
    if (byKey && (!caretAtItem || (tabItem && !tabKey))) return;
    EditSection section(*edit);
    setMarker(*edit, data, caretPara, listNo, level - 1, startFrom, reset);
    key = 0;
    edit->KeyPressHandled = true;
  }
}

// ---- The feature --------------------------------------------------------------------------------------------

void TvdRichMemoLists::Install(TvdRichMemoContext& context) {
  context.OnListCommand = [](TvdRichMemoContext& c, TvdRichMemoCommandAction& a) {
    // The command is tested again when it runs, and the state update afterwards lets the buttons
    // show the list that the caret is in now.
    if (!c.CanApplyCommand(&a)) return;
    ExecuteListCommand(c, a.Tag);
    c.RequestStateUpdate();
  };
}

void TvdRichMemoLists::RefreshState(TvdRichMemoContext& context) {
  TvdRichViewEdit* editor = context.Editor();
  const TRVStyle* sheet = editor ? editor->Style() : nullptr;
  if (!sheet) return;
  int listNo = -1, level = 0, startFrom = 1;
  bool reset = false;
  const TRVListInfo* list = nullptr;
  if (editor->GetCurrentListInfo(listNo, level, startFrom, reset)) list = sheet->ListStyles.Item(listNo);
  // The buttons go by the kind of the list's first level, whatever level the caret is at. Outside
  // a list both are unchecked.
  const bool hasLevel = list && !list->Levels.empty();
  auto check = [&context](int tag, bool on) {
    if (TvdRichMemoCommandAction* action = context.ActionByTag(tag)) action->setChecked(on);
  };
  check(kCmdNumbering, hasLevel && IsNumberedListType(list->Levels[0].ListType));
  check(kCmdBullets, hasLevel && IsBulletListType(list->Levels[0].ListType));
}

bool TvdRichMemoLists::ExecuteCommand(TvdRichMemoContext& context, TvdRichMemoAction& action) {
  // False tells the caller that the action belongs elsewhere. From here on the result is true even
  // when nothing is done or the dialog is declined, since the action has been dealt with.
  if (action.Tag != kCmdBulletsAndNumbering) return false;
  TvdRichViewEdit* editor = context.Editor();
  if (!context.CanApplyCommand(&action) || !context.OnBulletsDialog) return true;
  TRVStyle* sheet = editor->Style();
  // The dialog works on a separate object, so declining it leaves the style sheet untouched.
  // Changes reach the text through ApplyMemoList.
  std::unique_ptr<TRVListInfo> working = sheet->CreateListStyle();
  int listNo = -1, level = 0, startFrom = 1;
  bool reset = false;
  const bool inList = editor->GetCurrentListInfo(listNo, level, startFrom, reset) && sheet->ListStyles.IsValid(listNo);
  if (inList) working->Assign(sheet->ListStyles[listNo]);
  bool newList = false, useStart = false;
  int start = 1;
  if (!context.OnBulletsDialog(context, *working, editor->CurTextStyleNo(), editor->CurParaStyleNo(), newList, start,
                               useStart))
    return true;
  // An empty list removes the lists; a new list, a continued one or one restarted at `start`.
  ApplyMemoList(context, *working, newList, useStart, start);
  return true;
}

}  // namespace vd
