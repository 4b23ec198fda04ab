/*
 * Turns the tags and text that the HTML parser reports into items of a TFillData tree, and puts
 * that tree into the target document when the page has been read. Fill sets up the styles, the
 * bottom section and the parser's handlers, then parses up to a budget; Resume goes on from the
 * returned state, and both end in finishFill, which materializes the items. An open block or table
 * part is a section on a stack: OpenSection derives its styles from the section below,
 * CloseSections pops it and makes the styles for what follows. Text goes from HandleText through
 * AddText, safelyAddText and writePhrase to AddTextItem, which joins it to the item before it or
 * appends it. CurrentPara ties the two sides together: when it differs from the section's ParaNo,
 * the next text starts a paragraph.
 */
#include "lib/richview/html/filler/old_htmlFillerRVobjects.h"

#include <QImageReader>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "lib/common/vdExceptionHooks.h"
#include "lib/common/vdExceptions.h"
#include "lib/common/vdLocale.h"
#include "lib/common/vdLocaleInfo.h"
#include "lib/common/vdSafePaths.h"
#include "lib/common/vdSymbolFonts.h"
#include "lib/common/vdSysUtils.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVTable.h"
#include "lib/richview/html/filler/HTMLMirroring.h"
#include "lib/richview/html/filler/HTMLTableCells.h"
#include "lib/richview/html/filler/htmlFillerHelpers.h"
#include "lib/richview/html/filler/old_htmlHRtagItem.h"
#include "lib/text/tagUtils.h"
#include "lib/text/vdLinksHandler.h"
#include "platform/CodePage.h"

namespace vd::oldhtml {

namespace {

using fillerhelpers::isBlockSymbol;
using fillerhelpers::trimmed;
using fillerhelpers::utf8;
using fillerhelpers::withoutLineBreaks;

// The elements that live inside a line: MakeParaStyle gives them the paragraph style of the open
// section instead of making one, and ApplyStyles updates their background colour before the text
// style is made.
bool isInline(uint8_t s) {
  switch (s) {
    case tsCITE: case tsLEGEND: case tsCODE: case tsI: case tsU: case tsSUB: case tsSUP: case tsACRONYM:
    case tsSMALL: case tsDEL: case tsBIG: case tsINS: case tsS: case tsQ: case tsDIR: case tsSTRIKE: case tsEM:
    case tsTAG: case tsFONT: case tsNOBR: case tsKBD: case tsSPAN: case tsSTRONG: case tsADDRESS: case tsA:
    case tsB: case tsIMG:
      return true;
    default:
      return false;
  }
}

std::u16string wide(std::string_view s) { return platform::toWide(s); }
std::string narrow(std::u16string_view s) { return platform::fromWide(s); }
std::u16string fromUtf8(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toStdU16String();
}

// Takes off everything up to and including the blank, so tabs, line ends and other control
// characters go too; a no-break space (U+00A0) is above the blank and stays.
std::u16string trimmedW(std::u16string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= ' ') ++b;
  while (e > b && s[e - 1] <= ' ') --e;
  return std::u16string(s.substr(b, e - b));
}
// Leaves the start of the text alone, which the PRE lines in HandleText need: their indentation is
// content, their line end is not.
std::u16string trimRightW(std::u16string_view s) {
  size_t e = s.size();
  while (e > 0 && s[e - 1] <= ' ') --e;
  return std::u16string(s.substr(0, e));
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && sameTextAscii(text.substr(0, prefix.size()), prefix);
}

// The limit holds on both sides: 20000 gives 10000 and -20000 gives -10000.
int clampPixels(int v, int limit = 10000) { return std::clamp(v, -limit, limit); }

// The symbol font an element asks for first (its font-family, or a FONT tag's face), installed or not: its
// bullets are written in the font's own codes and stand for Unicode characters.
TSymbolFont requestedSymbolFont(const TrvTagProperties* element) {
  if (!element) return TSymbolFont::None;
  const TValue family = element->GetProperty(propFontFamily);
  if (family.kind != TValue::Text) return TSymbolFont::None;
  std::string list = family.text;
  return SymbolFontOf(NextFontName(list));
}

}  // namespace

bool isInternalTarget(std::u16string_view target) {
  // Nine characters hold the longer of the two prefixes, "internal:", so a long target is not
  // converted as a whole.
  const std::string t = utf8(target.substr(0, std::min<size_t>(target.size(), 9)));
  return startsWithNoCase(t, "internal:") || startsWithNoCase(t, "file:");
}

uint8_t systemCharset() {
  uint8_t charset = DEFAULT_CHARSET;
  CodePage2CharSet(platform::systemCodePage(), charset);
  return charset;
}

std::u16string trimmedWide(std::u16string_view text) { return trimmedW(text); }

// Three cases: no colour maps to clNone, a system colour keeps its high byte because that byte
// marks it as one, and a plain colour keeps its low 24 bits.
TColor toTColor(uint32_t color) {
  if (color == kColorNone) return clNone;
  if ((color & 0xFF000000u) == kSystemColorBase) return static_cast<TColor>(color);
  return static_cast<TColor>(color & 0x00FFFFFFu);
}

// ---- Sections ---------------------------------------------------------------------------------------------

int TtagSection::OpenLevelCount() const {
  // The size of ListLevels is not the depth: a level closed inside an inner section can stay in
  // the list, marked Ended, until the section that owns it hears of it.
  return static_cast<int>(std::count_if(ListLevels.begin(), ListLevels.end(), [](const auto& l) { return !l.Ended; }));
}

// Answers a pointer into the vector, which is good until ListLevels is next changed; null when no
// list is open.
TContainerIndentType* TtagSection::InnermostLevel() {
  for (auto it = ListLevels.rbegin(); it != ListLevels.rend(); ++it)
    if (!it->Ended) return &*it;
  return nullptr;
}

// Takes over the fields whose bits are set in `mask`. OpenSection passes 0x1FFF, less some look
// bits, to start a section from the one around it; CloseSections passes 0x1F00, the list state
// alone, to give back what changed inside.
void TtagSection::CopyFrom(const TtagSection& source, int mask) {
  if (mask & 0x01) RVData = source.RVData;
  if (mask & 0x02) Table = source.Table;
  if (mask & 0x04) Properties = source.Properties;
  if (mask & 0x08) Kind = source.Kind;
  if (mask & 0x10) StyleNo = source.StyleNo;
  if (mask & 0x20) ParaNo = source.ParaNo;
  if (mask & 0x40) VAlign = source.VAlign;
  if (mask & 0x80) BackColor = source.BackColor;
  if (mask & 0x100) {
    ListNo = source.ListNo;
    // Levels are matched by Name, so one loop serves both directions. Say section A owns list L,
    // and B and C inside it hold copies. L ends in C: closing C marks B's copy Ended, and closing
    // B erases L from A, which holds the original.
    for (const TContainerIndentType& level : source.ListLevels) {
      auto here = std::find_if(ListLevels.begin(), ListLevels.end(),
                               [&](const TContainerIndentType& l) { return l.Name == level.Name; });
      if (here == ListLevels.end()) {
        // A list that is already over is not handed to a section that did not know it.
        if (level.Ended) continue;
        TContainerIndentType copy = level;
        copy.IsCopy = true;
        ListLevels.push_back(copy);
      } else if (level.Ended) {
        if (here->IsCopy)
          here->Ended = true;
        else
          ListLevels.erase(here);
      } else {
        // A level known on both sides takes over the running values, so numbering goes on where
        // the other section stopped; its IsCopy and Ended marks are left as they are.
        here->Counter = level.Counter;
        here->Bullet = level.Bullet;
        here->ListNo = level.ListNo;
        here->OwnLevel = level.OwnLevel;
      }
    }
  }
  if (mask & 0x200) ListType = source.ListType;
  if (mask & 0x400) ListCounter = source.ListCounter;
  if (mask & 0x800) ListStart = source.ListStart;
  if (mask & 0x1000) ListItemPending = source.ListItemPending;
}

// ---- Filler -----------------------------------------------------------------------------------------------

ThtmlRVFiller::ThtmlRVFiller(TRvHtmlImportSettings* importer) : importer_(importer), Elements(importer->Fonts()) {}

ThtmlRVFiller::~ThtmlRVFiller() = default;

TFillData* ThtmlRVFiller::container() const { return RVData_; }

bool ThtmlRVFiller::ignoreFormatting() const { return (importer_->Options & rvhtmloIgnoreFormatting) != 0; }
bool ThtmlRVFiller::ignoreBackgrounds() const { return (importer_->Options & rvhtmloIgnoreBackgrounds) != 0; }
bool ThtmlRVFiller::lineMode() const { return importer_->LineMode; }
// Two separate causes: the import option, and the counter ignoredTables_, which drops tables while
// it is above zero.
bool ThtmlRVFiller::tablesIgnored() const {
  return (importer_->Options & rvhtmloIgnoreTable) != 0 || ignoredTables_ > 0;
}
// True when the counter alone is the cause, that is, when tables are wanted and would otherwise
// have been built.
bool ThtmlRVFiller::tablesTooDeep() const {
  return ignoredTables_ > 0 && (importer_->Options & rvhtmloIgnoreTable) == 0 && !lineMode();
}

void ThtmlRVFiller::setParagraphMode(bool on) {
  if (TFillData* d = container()) d->ParagraphMode = on;
}

std::unique_ptr<THTMLPartialParser> ThtmlRVFiller::Fill(std::u16string_view text, int budget,
                                                        TCustomRVData* target, int paraStyle, int textStyle) {
  // A null answer means that there is nothing to resume: either the fill is complete, or it could
  // not start for want of a document or its style sheet. A state in the answer has to go to
  // Resume, since the target gets its items only at the end.
  if (!importer_ || !importer_->RichView) return nullptr;
  document_ = importer_->RichView;
  sheet_ = document_->Style();
  if (!sheet_) return nullptr;
  // A style number that the sheet does not have falls back to the first style, so the indexing
  // further down stays in range.
  if (!sheet_->TextStyles.IsValid(textStyle)) textStyle = 0;
  if (!sheet_->ParaStyles.IsValid(paraStyle)) paraStyle = 0;
  TextOutput = true;
  InListItem = false;
  TextStyle = textStyle;
  CurrentPara = paraStyle;
  linkStyleBase_ = textStyle;
  // Both caches hold style numbers, which mean something for one sheet in one state; entries of an
  // earlier fill could name other styles now.
  textStylesMade_.clear();
  directedStyles_.clear();
  Table = nullptr;
  BodySeen = false;

  // A document code page of 0 counts as not given, and the default one is taken.
  unsigned codePage = importer_->DocumentCodePage != 0 ? importer_->DocumentCodePage : importer_->DefaultCodePage;
  uint8_t charset = DEFAULT_CHARSET;
  if (!CodePage2CharSet(codePage, charset)) charset = systemCharset();
  Charset = charset;
  MimeCharset = CPToMimeChar(codePage);

  Elements.StyleList.Initialize(narrow(importer_->DefaultFontName), narrow(importer_->DefaultCFontName), 0, 0,
                                Charset, static_cast<uint32_t>(importer_->DefaultLinkCol),
                                static_cast<uint32_t>(importer_->DefaultBGColor),
                                static_cast<uint32_t>(importer_->DefaultColor),
                                static_cast<uint8_t>(importer_->DefaultFontStyle), importer_->DefaultFontSize);

  // clNone stands for "the page has named no colour yet". A BODY with a background replaces it,
  // and Finish turns what is still clNone into white.
  document_->Color = clNone;
  sheet_->Color = importer_->DefaultBGColor;
  document_->BackgroundBitmap = QImage();
  document_->BackgroundStyle = bsNoBitmap;
  Elements.Clear();
  // The sheet's own first style is changed here, not a copy of it.
  TParaInfo& first = sheet_->ParaStyles[0];
  first.SpaceBefore = 0;
  first.SpaceAfter = 0;
  first.Standard = true;
  // One element has to be on the stack before the page begins, with the default rule or without
  // it: the document's section takes Item(0) as its Properties below.
  if (TProperties* rule = Elements.StyleList.Find("DEFAULT")) {
    rule->CodePage = static_cast<uint16_t>(codePage);
    Elements.PushCopy(*rule);
  } else {
    Elements.PushCopy(TProperties(Elements.StyleList.Fonts()));
  }

  // Without a target the page goes into the importer's document. The bounds are those of the
  // document that owns the target, and lines are counted as the document's own only when the
  // target is that document itself.
  target_ = target != nullptr ? target : document_;
  RVData_ = &root_;
  counts_.Document = &target_->Document();
  root_.Counts = &counts_;
  root_.CountsLines = target_ == document_;
  if (!importer_->RichViewIsEditor) {
    document_->LeftMargin = document_->RightMargin = 10;
    document_->TopMargin = document_->BottomMargin = 0;
  }

  // The two styles of this import: a tiny one and the rules' one.
  for (int size : {1, 5}) {
    // The style is cloned from the text style of this fill and appended without a search for an
    // equal one, so the two numbers belong to this import alone.
    auto style = sheet_->TextStyles[TextStyle].Clone();
    style->Size = size;
    style->Standard = false;
    style->Unicode = true;
    (size == 1 ? smallStyle_ : ruleStyle_) = sheet_->TextStyles.Append(std::move(style));
  }
  BaseTableFontColor = static_cast<uint32_t>(sheet_->TextStyles[0].Color);

  // For the bottom section PushSection finds nothing to inherit from, so the paragraph style, the
  // container and the element are set by hand right after it. It also leaves CurrentPara at -1,
  // which makes the first text start a paragraph.
  PushSection(textStyle, skDocument);
  section().ParaNo = paraStyle;
  section().RVData = RVData_;
  section().Properties = Elements.Item(0);

  // The header goes in as plain lines, not as HTML, and before the parser exists.
  if (!importer_->Params.HeaderText.empty()) AddHtmlLines(importer_->Params.HeaderText);

  parser_ = std::make_unique<THTMLParser>(&Elements.StyleList, true);
  parser_->OnTag = [this](THTMLParser&, const THTMLTagStruct&, const TTagAttributeList& attributes) {
    // The attributes of the latest tag are kept in their wide form; each new tag replaces them.
    wideAttributes_.clear();
    for (int i = 0; i < attributes.Count(); ++i) wideAttributes_.push_back(attributes.Item(i));
  };
  parser_->OnTagAttributes = [this](THTMLParser&, const THTMLTagStruct& tag, TAttributeList& attributes) {
    refusingPastBounds([&] { HandleTag(tag, attributes); });
    // A closed element's record (every property, resolved) is needed only while a section it began is open.
    Elements.ReleaseClosed([this](const TrvTagProperties* element) {
      // Sections point at their element without owning it, and CloseSections still reads that
      // element after the pop, so releasing it earlier would leave a dangling pointer.
      return std::any_of(sections_.begin(), sections_.end(),
                         [element](const std::unique_ptr<TtagSection>& s) { return s->Properties == element; });
    });
  };
  parser_->OnText = [this](THTMLParser&, const std::vector<std::u16string>& lines) {
    refusingPastBounds([&] { HandleText(lines); });
  };
  parser_->OnVdfBlock = [this](THTMLParser&, std::u16string_view block, bool& handled) {
    HandleVdfBlock(block, handled);
  };
  parser_->OnObject = [](THTMLParser&, std::u16string_view) {};
  // With only the document's section open nothing is popped. The call is made for its other
  // effects: it makes the text and paragraph styles of the default element, which the page's first
  // text then uses.
  CloseSections(skDocument);

  // One copy of the page, read by the count of its cells and then by the fill.
  std::u16string page = vdLocale().RightToLeftInterface() ? MirrorHtml(text) : std::u16string(text);
  // Asked before parsing, so a page with too many cells is refused without building them. The
  // parser and the header lines already in the root go first, so no half-begun fill remains.
  if (const std::optional<TRVBound> passed = tablesPassACellBound(page)) {
    parser_.reset();
    root_.Clear();
    const TRVCellLimits& bounds = counts_.Document->CellLimits;
    RVRefuse(*passed, *passed == TRVBound::TableCells ? bounds.PerTable : bounds.PerDocument);
  }
  std::unique_ptr<THTMLPartialParser> state;
  parseRefusingPastBounds([&] { parser_->ParseTakingText(std::move(page), state, budget, true); });
  // A state means that parsing stopped before the end of the page. The parser, the sections and
  // the root container stay as they are for Resume.
  if (state) {
    state->CallerData = this;
    return state;
  }
  finishFill();
  return nullptr;
}

std::unique_ptr<THTMLPartialParser> ThtmlRVFiller::Resume(std::unique_ptr<THTMLPartialParser> state) {
  // The parser exists only between Fill and the end or refusal of that fill, so a late call does
  // nothing and answers null, as a finished one does.
  if (!parser_ || !state) return nullptr;
  // No text is passed: the page was moved into the parser by Fill, and the state carries the
  // reading on.
  parseRefusingPastBounds([&] { parser_->Parse({}, state, 0, true); });
  if (state) {
    state->CallerData = this;
    return state;
  }
  finishFill();
  return nullptr;
}

// The first half of a refusal: the exception is put aside in refusal_ and an abort is thrown in
// its place, which does get out of the parser. parseRefusingPastBounds, around the parse, turns it
// back into the stored exception.
template <class F>
void ThtmlRVFiller::refusingPastBounds(F&& handle) {
  // The parser goes on after a handler's failure, which would leave the rest of the page out of a document
  // that then reads as complete; it stops for an abort only.
  try {
    handle();
  } catch (const ERVItemLimit&) {
    refusal_ = std::current_exception();
    throw EAbort();
  } catch (const ERVCellLimit&) {
    refusal_ = std::current_exception();
    throw EAbort();
  }
}

// The second half of a refusal: catches the abort outside the parser, drops what was filled and
// throws the stored exception to the caller of Fill or Resume.
template <class F>
void ThtmlRVFiller::parseRefusingPastBounds(F&& parse) {
  try {
    parse();
  } catch (const EAbort&) {
    // An abort with nothing stored did not come from a bound; it goes on unchanged, and the parser
    // and the items are kept.
    if (!refusal_) throw;
    parser_.reset();
    root_.Clear();
    pendingTables_.clear();
    // The exchange empties refusal_ before the throw, so a later abort is not taken for this
    // refusal again.
    std::rethrow_exception(std::exchange(refusal_, nullptr));
  }
}

// Answers the bound that the page's tables would pass, or nothing. Where tables are not built, by
// option, by the counter or in line mode, there is nothing to count.
std::optional<TRVBound> ThtmlRVFiller::tablesPassACellBound(std::u16string& page) const {
  if (tablesIgnored() || lineMode() || !counts_.Document) return std::nullopt;
  const TRVCellLimits& bounds = counts_.Document->CellLimits;
  const int64_t room = bounds.PerDocument - counts_.Cells;
  // A cheap way out for short pages. If one character could account for 4 cells at most and there
  // were room for 1000, a page of up to 250 characters could not pass the bound and would not be
  // scanned.
  if (static_cast<int64_t>(page.size()) <= room / MostCountedCellsPerCharacter(bounds.PerTable)) return std::nullopt;
  bool tablePastBound = false;
  if (LeastTableCellPeak(page, Elements.Count(), room, bounds.PerTable, Elements.StyleList.Fonts(), &tablePastBound) >
      room)
    return TRVBound::DocumentCells;
  // Looked at second, so a page that passes both bounds is reported for the document's.
  if (tablePastBound) return TRVBound::TableCells;
  return std::nullopt;
}

void ThtmlRVFiller::finishFill() {
  // A failure kept by HandleVdfBlock ends the fill here, before the target has received an item of
  // the page.
  if (blockFailure_) {
    parser_.reset();
    root_.Clear();
    std::rethrow_exception(std::exchange(blockFailure_, nullptr));
  }
  // The order matters: the table still being built has to be in the root before the footer is
  // added after it, and both have to be there before Materialize copies the root in one pass.
  FlushTable();
  Finish();
  parser_.reset();
  Materialize(root_, *target_);
  root_.Clear();
}

void ThtmlRVFiller::Finish() {
  if (!importer_->Params.FooterText.empty()) AddHtmlLines(importer_->Params.FooterText);
  if (document_->Color == clNone) document_->Color = 0xFFFFFF;
}

// ---- Text -------------------------------------------------------------------------------------------------

void ThtmlRVFiller::HandleText(const std::vector<std::u16string>& input) {
  if (input.empty() || optionHidden_) return;
  std::vector<std::u16string> lines = input;
  // HTML drops a line end right after the PRE tag. The line is emptied, not removed, so the loop
  // below passes over it and the other lines keep their places.
  if (LastTag == "PRE" && trimmedW(lines[0]).empty()) lines[0].clear();
  // Cleared at once, so the rule above applies to the first text after the tag and not to a later
  // one.
  LastTag.clear();
  TtagSection& s = section();
  // A list item that has had no content yet gets its marker now. Setting CurrentPara to the
  // section's paragraph makes TakeParagraphBreak answer -1, so the text follows the marker on its
  // line.
  if (s.ListItemPending && s.OpenLevelCount() > 0) {
    StartListItem();
    s.ListType = 6;
    CurrentPara = s.ParaNo;
  }
  // 2 for right to left and 1 otherwise; safelyAddText changes it by reference as it writes runs,
  // and the value carries over from line to line.
  int direction = sheet_->ParaStyles[section().ParaNo].BiDiMode == rvbdRightToLeft ? 2 : 1;
  // A long line is written in parts: 45000 characters go as 20000, 20000 and 5000. AddTextItem
  // joins parts of the same style and target again.
  constexpr size_t kPiece = 20000;
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::u16string& line = lines[n];
    if (parser_ && parser_->InPre) {
      // After its first item a PRE block goes on with paragraph mode off, so its lines become
      // lines of one paragraph and take no paragraph spacing between them.
      if (section().ItemCount > 0) setParagraphMode(false);
      const bool endsLine = !line.empty() && line.back() == '\n';
      if (endsLine && trimmedW(line).empty()) {
        AddLineBreak(section().ItemCount == 0);
        continue;
      }
      // The line end and the blanks before it go; the leading blanks stay.
      const std::u16string body = endsLine ? trimRightW(line) : line;
      AddTextAndTabs(body, direction);
      // Leaves an empty item on a new line, which the text of the next line then replaces in
      // AddText.
      if (endsLine) AddLineBreak(false);
      continue;
    }
    // White space between a list marker and its text is dropped; a single blank is let through.
    if (InListItem && n == 0 && line.size() > 1 && trimmedW(line).empty()) continue;
    if (line.size() <= kPiece) {
      AddTextAndTabs(line, direction);
    } else {
      for (size_t at = 0; at < line.size(); at += kPiece)
        AddTextAndTabs(std::u16string_view(line).substr(at, kPiece), direction);
    }
  }
  section().ListItemPending = false;
}

void ThtmlRVFiller::AddTextAndTabs(std::u16string_view text, int& direction) {
  // Outside PRE only a written tab ("&#9;") reaches here: white space in the page is collapsed to blanks.
  for (;;) {
    // "a", tab, "b" gives a text, a tab item and a text. A tab at the start makes no empty text
    // before it, and one at the end leaves an empty rest, for which nothing is added.
    const size_t tab = text.find(u'\t');
    if (tab != 0 && !text.empty()) AddText(text.substr(0, tab), direction);
    if (tab == std::u16string_view::npos) break;
    if (TextOutput && container()) {
      const int para = TakeParagraphBreak();
      container()->AddTab(TextStyle, para);
      countItem(1, 0, 0);
    }
    text.remove_prefix(tab + 1);
  }
}

// Answers the paragraph style to start a paragraph with, or -1 to go on with the current line.
// Opening and closing a section set CurrentPara to -1, so the first text after either gets a new
// paragraph even when the style is the same.
int ThtmlRVFiller::TakeParagraphBreak() {
  TtagSection& s = section();
  if (s.ParaNo == CurrentPara) return -1;
  LastParaStyle = CurrentPara;
  CurrentPara = s.ParaNo;
  if (s.ListItemPending && s.OpenLevelCount() > 0) {
    // The marker starts the paragraph; the text follows it.
    StartListItem();
    return -1;
  }
  return s.ParaNo;
}

void ThtmlRVFiller::AddText(std::u16string_view text, int& direction) {
  if (!TextOutput) return;
  std::u16string bullets;
  if (const TSymbolFont symbolFont = requestedSymbolFont(Elements.TopElement()); symbolFont != TSymbolFont::None) {
    // The converted text lives in `bullets`, declared outside this block because `text` is a view
    // that goes on pointing into it until the end of the method.
    bullets.assign(text);
    for (char16_t& c : bullets) c = SymbolFontBullet(symbolFont, c);
    text = bullets;
  }
  std::u16string target = trimmedW(LinkTarget);
  int para = TakeParagraphBreak();
  if (text.empty() && !(parser_ && parser_->InPre)) return;
  TFillData* data = container();
  if (!data) return;
  int styleNo = TextStyle;
  // Blank text inside a link keeps the target as its tag but gets no link style, so the gaps
  // between linked words do not look like links.
  if (!target.empty() && !trimmedW(text).empty()) {
    target = withoutLineBreaks(std::move(target));
    // A target without a colon counts as relative: with the base path "docs/", "page.htm" becomes
    // "docs/page.htm", while "mailto:someone" stays as it is.
    if ((importer_->Options & rvhtmloBasePathLinks) && target.find(u':') == std::u16string::npos)
      target = wide(importer_->BasePath) + target;
    if (!section().NoLinkStyle) styleNo = MakeLinkStyle(styleNo, target);
  }
  // TextStyle itself moves to the right-to-left style, so the next text of the element starts from
  // it and the last condition skips the work.
  if (lineMode() && IsRightToLeftPlainTxt(MimeCharset, text) &&
      sheet_->TextStyles[TextStyle].BiDiMode != rvbdRightToLeft)
    TextStyle = styleNo = MakeStyle(TextStyle, rvbdRightToLeft, -1);
  // An empty item before the text is replaced by it. Its paragraph style is taken over as `para`,
  // so that the text begins on the line the empty item held: after a BR, "next" stands on the new
  // line, not at the end of the old one.
  if (para < 0 && data->ItemCount() > 0 && data->Last()->IsEmptyText()) {
    para = data->Last()->ParaNo;
    data->DeleteLast();
  }
  safelyAddText(text, styleNo, para, target, direction);
  RowEmpty = false;
}

void ThtmlRVFiller::safelyAddText(std::u16string_view text, int styleNo, int para, const std::u16string& target,
                                  int& direction) {
  // Without ByLoader the text is written whole in its own style. Otherwise it is split into runs
  // of one direction, each written in a style of that direction.
  if (!importer_->ByLoader) {
    writePhrase(text, styleNo, para, target, false, false);
    return;
  }
  const vd::TFontInfo& style = sheet_->TextStyles[styleNo];
  const TParaInfo& paragraph = sheet_->ParaStyles[section().ParaNo];
  // An explicit left-to-right text style wins over the paragraph; an unspecified one follows the
  // paragraph.
  const bool rtlParagraph = style.BiDiMode != rvbdLeftToRight &&
                            (paragraph.BiDiMode == rvbdRightToLeft || style.BiDiMode == rvbdRightToLeft);
  TrvTagProperties* top = Elements.TopElement();
  const bool noReorder = top && sameTextAscii(trimmed(top->Values[propReorder].text), "no");
  if (noReorder) {
    // With reordering turned off the text stays one run in the direction of its paragraph.
    writePhrase(text, styleNo, para, target, rtlParagraph, true);
    direction = rtlParagraph ? 2 : 1;
    return;
  }
  const TTextItemArray runs = GetReordered(text, rtlParagraph, 0);
  for (const TTextItem& run : runs) {
    // Runs count characters from 1 and substr from 0, so Start 1 becomes 0; a run that begins past
    // the text is skipped.
    const auto start = static_cast<size_t>(std::max(run.Start - 1, 0));
    if (start >= text.size()) continue;
    writePhrase(text.substr(start, static_cast<size_t>(std::max(run.Length, 0))), styleNo, para, target,
                run.LeftToRight == 0, true);
    // The first run alone may start the paragraph; the others continue its line.
    para = -1;
    direction = run.LeftToRight ? 1 : 2;
  }
}

// Answers a style like `styleNo` with this direction and, unless it is -1, this charset. It looks
// among the styles made before, then in the sheet, and appends one only if neither has it.
int ThtmlRVFiller::MakeStyle(int styleNo, TRVBiDiMode direction, int charset) {
  for (const TDirectedStyle& known : directedStyles_)
    if (known.StyleNo == styleNo && known.Direction == direction && known.Charset == charset &&
        sheet_->TextStyles.IsValid(known.Made))
      return known.Made;
  auto copy = sheet_->TextStyles[styleNo].Clone();
  copy->BiDiMode = direction;
  if (charset != -1) copy->Charset = charset;
  int made = sheet_->TextStyles.FindSuchStyle(*copy, {rvfiBaseStyleNo}, styleNo);
  if (made < 0) {
    copy->Standard = false;
    made = sheet_->TextStyles.Append(std::move(copy));
  }
  // Past 64 entries nothing more is remembered; the sheet is then searched each time, and the scan
  // above stays short.
  constexpr size_t kDirectedStylesKept = 64;
  if (directedStyles_.size() < kDirectedStylesKept)
    directedStyles_.push_back({styleNo, static_cast<int>(direction), charset, made});
  return made;
}

void ThtmlRVFiller::writePhrase(std::u16string_view text, int styleNo, int para, const std::u16string& target,
                                bool rightToLeft, bool directional) {
  if (directional) {
    // The charset changes only where it contradicts the direction. In a Hebrew page a
    // right-to-left run in a Western style gets the Hebrew charset, and a left-to-right run in a
    // Hebrew style gets the system's; in a Western page that second run gets the page's own
    // charset. Otherwise -1 keeps the style's charset.
    const int own = sheet_->TextStyles[styleNo].Charset;
    const bool rtlDocument = Charset == HEBREW_CHARSET || Charset == ARABIC_CHARSET;
    const bool rtlOwn = own == HEBREW_CHARSET || own == ARABIC_CHARSET;
    int charset = -1;
    if (rightToLeft) {
      if (!rtlOwn && rtlDocument) charset = Charset;
    } else if (rtlOwn) {
      charset = rtlDocument ? systemCharset() : Charset;
    }
    styleNo = MakeStyle(styleNo, rightToLeft ? rvbdRightToLeft : rvbdLeftToRight, charset);
  }
  if (!lineMode()) {
    writeBasic(text, styleNo, para, target);
    return;
  }
  // Lines of at most LineWidth characters, cut at the last blank.
  const int width = std::max(LineWidth, 10);
  while (!text.empty()) {
    // LineWidth 80 and LineColumn 71 leave room for 10 characters. The lower bound of 1 makes each
    // turn take at least one character, so the loop ends.
    const size_t room = static_cast<size_t>(std::max(width - LineColumn + 1, 1));
    size_t take = text.size();
    bool endsLine = false;
    if (text.size() > room) {
      // With room for 8, "hello world" is cut after "hello ", the blank staying on the first line.
      // A word with no blank to cut at, or with one at the very start only, is split at the full
      // room.
      const size_t blank = text.substr(0, room).find_last_of(u' ');
      take = blank == std::u16string_view::npos || blank == 0 ? room : blank + 1;
      endsLine = true;
    }
    writeBasic(text.substr(0, take), styleNo, para, target);
    text.remove_prefix(take);
    LineColumn += static_cast<int>(take);
    para = -1;
    // What follows the cut starts at column 1 under the section's paragraph style. CurrentPara is
    // set with it, so the next text does not start yet another paragraph.
    if (endsLine) {
      LineColumn = 1;
      para = section().ParaNo;
      CurrentPara = para;
    }
  }
}

void ThtmlRVFiller::writeBasic(std::u16string_view text, int styleNo, int para, const std::u16string& target) {
  if (!target.empty())
    AddTextItem(text, styleNo, target, para);
  else
    AddTextWithLinks(text, styleNo, para);
}

// Splits the text at the links found in it: "see LINK now" gives three items, the middle one with
// a link style and a target. The first item written takes `para`, the rest continue its line.
void ThtmlRVFiller::AddTextWithLinks(std::u16string_view text, int styleNo, int para) {
  if (!importer_->AutoLinks) {
    AddTextItem(text, styleNo, {}, para);
    return;
  }
  // FindLink gets a bare pointer with no length, so it needs text that ends in a zero; the view
  // promises none.
  const std::u16string buffer(text);
  const char16_t* p = buffer.c_str();
  const char16_t* end = p + buffer.size();
  bool added = false;
  while (p < end) {
    const char16_t* at = p;
    int64_t length = 0;
    std::string url;
    FindLink(at, length, url);
    if (length <= 0 || at >= end) break;
    if (at > p) {
      AddTextItem(std::u16string_view(p, static_cast<size_t>(at - p)), styleNo, {}, para);
      para = -1;
      added = true;
    }
    // Called before `url` is made into the target, an order that matters if the handler changes
    // it.
    if (importer_->OnLink) importer_->OnLink(url);
    const std::u16string target = fromUtf8(url);
    const int linkStyle = MakeLinkStyle(styleNo, target);
    AddTextItem(std::u16string_view(at, static_cast<size_t>(length)), linkStyle, target, para);
    para = -1;
    added = true;
    p = at + length;
  }
  // Writes what is left after the last link. When no item was added this is the whole text,
  // written even if it is empty.
  if (p < end || !added) AddTextItem(std::u16string_view(p, static_cast<size_t>(end - p)), styleNo, {}, para);
}

// The counters rise in every open section, not in the top one alone, so a block whose content sits
// in nested blocks is not taken for an empty one when it closes.
void ThtmlRVFiller::countItem(int items, int breaks, int rules) {
  for (auto& s : sections_) {
    s->ItemCount += items;
    s->BreakCount += breaks;
    s->RuleCount += rules;
  }
}

void ThtmlRVFiller::AddTextItem(std::u16string_view text, int styleNo, std::u16string_view target, int para) {
  TFillData* data = container();
  if (!data) return;
  // Counted before it is known whether the text joins another item, so ItemCount is a count of
  // writes, not of items; the test for 1 further down relies on this order.
  countItem(1, 0, 0);
  if (!text.empty() && para < 0 && data->ItemCount() > 0) {
    TFillItem& last = *data->Last();
    // Text joins the item before it when style and target are the same and no paragraph was asked
    // for; TextGrew then brings the bounds up to date, since nothing is appended.
    if (last.IsText() && last.StyleNo == styleNo && last.Tag == target && !last.Text.empty()) {
      last.Text.append(text);
      data->TextGrew(text.size());
      return;
    }
    // An empty item in the middle of a line takes the text in place. One that begins a line or
    // paragraph is not used here, as AddText has replaced it already.
    if (last.IsEmptyText() && !last.LineBreak && !last.ParaStart) {
      last.Text = text;
      last.StyleNo = styleNo;
      last.Tag = target;
      data->TextGrew(text.size());
      return;
    }
  }
  TFillItem& item = data->AddText(text, styleNo, para, target);
  // With paragraph mode off the container would give a new line only. The first text of a section
  // outside lists must begin a paragraph, or it would run on in the block before it.
  if (para >= 0 && !item.ParaStart && section().ItemCount == 1 && section().ListLevels.empty()) {
    item.ParaStart = true;
    item.LineBreak = false;
    item.ParaNo = para;
  }
}

// Adds an empty text on a new line. With `asParagraph`, inside a block, it adds two: an empty
// paragraph for the BR itself and the line after it, which TrimTrailingEmpty removes again if
// nothing else comes.
void ThtmlRVFiller::AddLineBreak(bool asParagraph) {
  TFillData* data = container();
  if (!data) return;
  const TtagSection& s = section();
  TFillItem* item = &data->AddText(u"", TextStyle, s.ParaNo);
  if (asParagraph && s.Kind != skDocument && s.Kind != skBody) {
    item->ParaStart = true;
    item->LineBreak = false;
    item->ParaNo = s.ParaNo;
    if (s.Kind == skParagraph) setParagraphMode(false);
    if (CurrentPara == -1) CurrentPara = s.ParaNo;
    // The pointer is taken anew because adding an item may move the others in memory.
    item = &data->AddText(u"", TextStyle, s.ParaNo);
  }
  // The container's first item, and one after a rule or table, cannot continue a paragraph, so
  // those keep the start that the container gave them.
  if (data->ItemCount() > 1 && !data->Items[data->Items.size() - 2].FullWidth()) {
    item->ParaStart = false;
    item->LineBreak = true;
  }
  if (s.Kind == skParagraph) setParagraphMode(false);
  // One item and one break are counted even where two items were added; TrimTrailingEmpty
  // recognises a block with a lone BR by exactly these counts.
  countItem(1, 1, 0);
}

// Adds each line as a paragraph of its own. A CR LF pair is one line end, and a line end at the
// very end adds no empty paragraph: "a", CR, LF, "b", LF gives two paragraphs.
void ThtmlRVFiller::AddHtmlLines(std::u16string_view text) {
  TFillData* data = container();
  if (!data) return;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(u"\r\n", start);
    if (end == std::u16string_view::npos) end = text.size();
    TFillItem& item = data->AddText(text.substr(start, end - start), section().StyleNo, section().ParaNo);
    // Set after adding, because with paragraph mode off the container would have made it a line of
    // the last paragraph.
    item.ParaStart = true;
    item.LineBreak = false;
    countItem(1, 0, 0);
    if (end == text.size()) break;
    start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    if (start == text.size()) break;
  }
}

// Tidies the end of a block. CloseSections calls it before popping, while section() is still the
// closing block and its counts describe that block.
void ThtmlRVFiller::TrimTrailingEmpty() {
  TFillData* data = container();
  TtagSection& s = section();
  if (!data || s.ItemCount == 0 || data->ItemCount() < 2) return;
  int n = data->ItemCount();
  TFillItem& last = data->Item(n - 1);
  TFillItem& before = data->Item(n - 2);
  // Of two empty texts at the end, where the first merely continues a line, one is enough.
  if (last.IsEmptyText() && before.IsEmptyText() && !before.ParaStart && !before.LineBreak) {
    data->Delete(n - 1);
    n -= 1;
  } else if (s.ItemCount == 1 && s.BreakCount == 1 && last.IsEmptyText() && last.LineBreak &&
             before.IsEmptyText() && before.ParaStart) {
    // A block that holds one BR and nothing else ("<p><br></p>") is one empty line, as browsers show it: the
    // empty paragraph the BR began, without the line after it.
    data->Delete(n - 1);
    return;
  }
  // From here the last item is read by its index again: `last` named an item that may have been
  // deleted above.
  if (n < 2) return;
  if (s.ContentCount() == 0 && s.BreakCount > 1 && s.RuleCount == 0 && data->Item(n - 1).ParaNo == BlockParaStyle) {
    auto copy = sheet_->ParaStyles[BlockParaStyle].Clone();
    copy->Standard = false;
    data->Item(n - 1).ParaNo = sheet_->ParaStyles.Append(std::move(copy));
  } else if (s.ContentCount() > 0 && data->Item(n - 1).IsEmptyText() && data->Item(n - 1).LineBreak) {
    // An empty line left by a BR after content becomes an empty paragraph of its own.
    data->Item(n - 1).ParaStart = true;
    data->Item(n - 1).LineBreak = false;
  }
}

void ThtmlRVFiller::HandleVdfBlock(std::u16string_view text, bool& handled) {
  handled = false;
  TFillData* data = container();
  if (text.size() <= 1 || !data || !importer_->OnVdfBlock) return;
  // The block is read into a document of its own with this document's styles and then taken over.
  TRVDocument scratch(sheet_);
  bool loaded = false;
  try {
    loaded = importer_->OnVdfBlock(text, scratch);
  } catch (const std::exception&) {
    // The page's reading goes on to its end, which the tokenizer expects; the fill then fails as a whole.
    if (!blockFailure_) blockFailure_ = std::current_exception();
    loaded = false;
  }
  if (!loaded) return;
  handled = true;
  for (int i = 0; i < scratch.ItemCount(); ++i) {
    TFillItem item;
    item.StyleNo = scratch.GetItemStyle(i);
    item.Tag = scratch.GetItemTag(i);
    item.Name = scratch.GetItemName(i);
    if (item.StyleNo == rvsTab) {
      // A tab item is stored under its text style with a flag; the style is held at 0 or more
      // because the container reads it as a text style number.
      item.StyleNo = std::max(scratch.GetItemTextStyle(i), 0);
      item.Tab = true;
    } else if (item.StyleNo >= 0) {
      item.Text = scratch.GetItemText(i);
    } else if (TCustomRVItemInfo* object = scratch.GetItem(i)) {
      // Cloned, since the original belongs to the scratch document and goes with it.
      item.Object = object->Clone();
    } else {
      continue;
    }
    const int para = scratch.IsParaStart(i) ? scratch.GetItemPara(i) : -1;
    if (scratch.IsLineBreak(i)) {
      // Paragraph mode is off for this one append, so the item begins a line and not a paragraph;
      // the old mode is put back at once.
      const bool saved = data->ParagraphMode;
      data->ParagraphMode = false;
      data->Append(std::move(item), scratch.GetItemPara(i));
      data->ParagraphMode = saved;
    } else {
      data->Append(std::move(item), para, para >= 0);
    }
    countItem(1, 0, 0);
  }
  // Text after the block starts a new paragraph.
  CurrentPara = -1;
  LastTag = "VDF";
}

// ---- Styles -----------------------------------------------------------------------------------------------

int ThtmlRVFiller::FindOrAddParaStyle(const TParaInfo* style) {
  std::unique_ptr<TParaInfo> copy;
  if (style == nullptr) {
    copy = CurrentPara >= 0 && sheet_->ParaStyles.IsValid(CurrentPara) ? sheet_->ParaStyles[CurrentPara].Clone()
                                                                        : sheet_->CreateParaStyle();
    style = copy.get();
  }
  const int found = sheet_->ParaStyles.FindSuchStyle(*style);
  if (found >= 0) return found;
  auto added = style->Clone();
  added->Standard = false;
  return sheet_->ParaStyles.Append(std::move(added));
}

int ThtmlRVFiller::FindOrAddTextStyle(const vd::TFontInfo& style, bool link) {
  auto copy = style.Clone();
  // Set before the search, so that a link is not given an equal-looking style that is not a link.
  copy->Jump = link;
  copy->Unicode = true;
  copy->Standard = true;
  const int found = sheet_->TextStyles.FindSuchStyle(*copy);
  if (found >= 0) return found;
  return sheet_->TextStyles.Append(std::move(copy));
}

// Answers whatever number the importer leaves in `styleNo`.
int ThtmlRVFiller::MakeLinkStyle(int styleNo, const std::u16string& target) {
  importer_->MakeLinkStyle(utf8(target), styleNo);
  return styleNo;
}

// Compares what a style is made from and leaves out StyleNo, which is the result. A new value used
// in makeTextStyle has to be added here too, or two different styles would pass for one.
bool ThtmlRVFiller::TTextStyleMade::SameValues(const TTextStyleMade& other) const {
  return Size == other.Size && Style == other.Style && Charset == other.Charset && CharSpacing == other.CharSpacing &&
         VShift == other.VShift && BiDi == other.BiDi && PlainBase == other.PlainBase && Color == other.Color &&
         BackColor == other.BackColor && Link == other.Link && FontName == other.FontName;
}

void ThtmlRVFiller::makeTextStyle(TrvTagProperties* element) {
  if (!element) return;
  // The values the style is made of, as the branches below read them.
  TTextStyleMade made;
  {
    const TFontInfo& info = element->GetFontInfo();
    made.Charset = info.charset;
    made.BiDi = info.bidiMode;
    made.Link = !LinkTarget.empty();
    if (ignoreFormatting()) {
      // When formatting is ignored, the plain style, charset, direction and link flag alone
      // decide, so elements of different fonts and colours share a style.
      made.PlainBase = std::clamp(linkStyleBase_, 0, sheet_->TextStyles.Count() - 1);
    } else {
      made.FontName = info.fontName;
      // Rounded to whole points, 11.5 becoming 12; a size that is not a finite number counts as
      // 10, and the rest is kept from 1 to 1638.
      made.Size = std::clamp(static_cast<int>(std::lround(std::isfinite(info.size) ? info.size : 10.0)), 1, 1638);
      made.Style = info.style & (fsBold | fsItalic | fsUnderline | fsStrikeOut);
      made.Color = static_cast<uint32_t>(toTColor(info.color));
      made.BackColor = static_cast<uint32_t>(toTColor(info.backColor));
      made.CharSpacing = std::clamp(info.charSpacing, -100, 100);
      made.VShift = std::clamp(info.vShift, -100, 100);
    }
  }
  for (const TTextStyleMade& known : textStylesMade_)
    if (known.SameValues(made) && sheet_->TextStyles.IsValid(known.StyleNo)) {
      TextStyle = known.StyleNo;
      section().StyleNo = TextStyle;
      return;
    }
  auto style = sheet_->CreateTextStyle();
  if (ignoreFormatting()) {
    // The style the caller passed in is kept, and only what the text needs to be readable comes
    // from the page: charset, direction and the symbol font.
    const vd::TFontInfo& plain = sheet_->TextStyles[std::clamp(linkStyleBase_, 0, sheet_->TextStyles.Count() - 1)];
    style->Assign(plain);
    const TFontInfo& info = element->GetFontInfo();
    style->Charset = info.charset;
    style->BiDiMode = info.bidiMode == 2 ? rvbdRightToLeft : rvbdUnspecified;
    if (info.charset == kSymbolCharset) style->FontName = u"Symbol";
  } else {
    const TFontInfo& info = element->GetFontInfo();
    style->FontName = wide(info.fontName);
    if (style->FontName.empty()) style->FontName = importer_->DefaultFontName;
    // These conversions repeat the ones made for the key. A change to one of the two places alone
    // would let the cache answer a style with other values.
    style->Size = std::clamp(static_cast<int>(std::lround(std::isfinite(info.size) ? info.size : 10.0)), 1, 1638);
    style->Style = info.style & (fsBold | fsItalic | fsUnderline | fsStrikeOut);
    style->Color = toTColor(info.color);
    style->BackColor = toTColor(info.backColor);
    style->Charset = info.charset;
    style->CharSpacing = std::clamp(info.charSpacing, -100, 100);
    style->VShift = std::clamp(info.vShift, -100, 100);
    style->BiDiMode = info.bidiMode == 2 ? rvbdRightToLeft : rvbdUnspecified;
  }
  style->Unicode = true;
  TextStyle = FindOrAddTextStyle(*style, !LinkTarget.empty());
  section().StyleNo = TextStyle;
  // A page of many fonts and colours keeps only its first ones here; the others are looked up each time.
  constexpr size_t kTextStylesKept = 64;
  if (textStylesMade_.size() < kTextStylesKept) {
    made.StyleNo = TextStyle;
    textStylesMade_.push_back(std::move(made));
  }
}

void ThtmlRVFiller::MakeParaStyle(TrvTagProperties* element, bool opening) {
  // Gives the open section the paragraph style that `element` asks for. With `opening` it is the
  // element's own paragraph; without it the element has just been closed, section() is the one
  // around it, and the style is for what follows there.
  if (!element) return;
  TtagSection& s = section();
  const uint8_t symbol = element->Tag.symbol;
  if (isInline(symbol)) {
    element->ParaStyleNo = s.ParaNo;
    return;
  }
  const TParaInfo& current = sheet_->ParaStyles[s.ParaNo];
  auto p = current.Clone();
  // Starting from the current style also brings its protection flags, which the page's text must
  // not inherit.
  p->Options &= static_cast<TRVParagraphOptions>(~(rvpaoReadOnly | rvpaoStyleProtect | rvpaoDoNotWantReturns));
  if (element->IsNoWrap())
    p->Options |= rvpaoNoWrap;
  else
    p->Options &= static_cast<TRVParagraphOptions>(~rvpaoNoWrap);

  bool alignAssigned = false;
  if (lineMode()) {
    p->Alignment = vdLocale().RightToLeftInterface() ? rvaRight : rvaLeft;
  } else {
    int align = 0;
    alignAssigned = element->GetTextAlign(align);
    // With no alignment given, an opening block keeps that of the paragraph around it, while text
    // after a closed one goes back to the left.
    p->Alignment =
        alignAssigned ? static_cast<TRVAlignment>(std::clamp(align, 0, 3)) : (opening ? current.Alignment : rvaLeft);
  }
  const bool rtl = element->GetDirection() == 2;
  p->BiDiMode = rtl ? rvbdRightToLeft : rvbdLeftToRight;
  // Right-to-left text turns justified into right, and an alignment nobody assigned follows the
  // direction. It is written back to the element too, so later reads of it agree with the
  // paragraph.
  if (rtl && p->Alignment == rvaJustify) p->Alignment = rvaRight;
  if (!alignAssigned && (p->Alignment == rvaLeft || p->Alignment == rvaRight)) {
    p->Alignment = rtl ? rvaRight : rvaLeft;
    element->Values[propTextAlign] = TValue::ofText(rtl ? "right" : "left");
  }

  if (!ignoreFormatting() && !(importer_->Options & rvhtmloIgnoreIndentsAndSpaces)) {
    int left = 0, right = 0;
    if (!opening && symbol == tsLI) {
      // After a closed list item the text still belongs to the list, so the list's margins are
      // added to those of the item.
      TrvTagProperties* list = nullptr;
      if (const TContainerIndentType* level = s.InnermostLevel())
        list = Elements.FindByName(level->Ordered ? "OL" : "UL");
      left = element->GetLength(propMarginLeft);
      right = element->GetLength(propMarginRight);
      if (list && list != element) {
        left += list->GetLength(propMarginLeft);
        right += list->GetLength(propMarginRight);
      }
    } else {
      left = element->GetLength(propMarginLeft);
      right = element->GetLength(propMarginRight);
      // For the section's own element OpenSection has already added the outer indents: a margin of
      // 20 inside an indent of 40 arrives here as 60, and adding the 40 again would give 100.
      if (element != s.Properties) {
        if (opening) {
          left += current.LeftIndent;
          right += current.RightIndent;
        } else if (s.Properties) {
          left += s.Properties->GetLength(propMarginLeft);
          right += s.Properties->GetLength(propMarginRight);
        }
      }
    }
    p->LeftIndent = std::clamp(left, 0, 5000);
    p->RightIndent = std::clamp(right, 0, 5000);
    // Spacing is taken from the element only between two blocks; elsewhere the spacing of the
    // current style stays. An automatic top margin after an element that had a margin counts as 0,
    // so the two do not add up, and inside lists both spacings are 0.
    if (opening && isBlockSymbol(Symbol) && isBlockSymbol(PrevSymbol)) {
      const TValue& top = element->Values[propMarginTop];
      const bool autoTop = top.isNumeric() && top.integer == AutoParagraph;
      const bool inList = !s.ListLevels.empty();
      p->SpaceBefore = ((autoTop && PrevHadMargin) || inList) ? 0 : element->GetLength(propMarginTop);
      p->SpaceAfter = inList ? 0 : element->GetLength(propMarginBottom);
    }
    p->SpaceBefore = std::clamp(p->SpaceBefore, 0, 5000);
    p->SpaceAfter = std::clamp(p->SpaceAfter, 0, 5000);
    // Unlike the side indents this one may be negative, which makes a hanging first line.
    if (opening) p->FirstIndent = std::clamp(element->GetTextIndent(), -5000, 5000);
  }

  if (symbol == tsTABLE || symbol == tsTD || symbol == tsTH || symbol == tsTR)
    p->Background.Color = toTColor(element->BackgroundColor);
  else if (element->IsAssigned(propBackgroundColor) && element->Values[propBackgroundColor].isNumeric())
    p->Background.Color = toTColor(static_cast<uint32_t>(element->Values[propBackgroundColor].integer));

  // The clone brought the border of the paragraph around it, so it is cleared before the element's
  // own is read.
  p->Border = TRVBorder{};
  p->Border.Style = rvbNone;
  if (element->HasBorder()) {
    const int top = element->GetLength(propBorderTopWidth), rightW = element->GetLength(propBorderRightWidth);
    const int bottom = element->GetLength(propBorderBottomWidth), leftW = element->GetLength(propBorderLeftWidth);
    // A paragraph has one border width, so the widest side decides: top 1 and bottom 3 with no
    // sides give width 3, visible at the top and bottom alone.
    p->Border.Width = std::clamp(std::max({top, rightW, bottom, leftW}), 0, 100);
    p->Border.VisibleBorders = {leftW > 0, top > 0, rightW > 0, bottom > 0};
    p->Border.BorderOffsets = {std::clamp(element->GetLength(propPaddingLeft), 0, 1000),
                               std::clamp(element->GetLength(propPaddingTop), 0, 1000),
                               std::clamp(element->GetLength(propPaddingRight), 0, 1000),
                               std::clamp(element->GetLength(propPaddingBottom), 0, 1000)};
    const uint32_t color = element->GetBorderColor();
    if (color != kColorNone) p->Border.Color = toTColor(color);
    if (p->Border.Width > 0) p->Border.Style = rvbSingle;
  }

  // If the compared properties are equal the section keeps its style, so no further style is added
  // to the sheet for a difference outside them.
  if (ignoreFormatting() && current.IsEqual(*p, TRVParaInfoProperties::range(10, 14))) {
    element->ParaStyleNo = s.ParaNo;
    return;
  }
  s.ParaNo = FindOrAddParaStyle(p.get());
  element->ParaStyleNo = s.ParaNo;
}

void ThtmlRVFiller::ApplyStyles(uint8_t symbol, TrvTagProperties* element, bool opening) {
  if (!element) return;
  if (symbol == tsBODY && element->IsAssigned(propBackgroundColor))
    document_->Color = toTColor(element->GetBackgroundColor());
  if (!ignoreBackgrounds() && isInline(symbol)) element->UpdateBackgroundColor();
  if (ignoreFormatting()) element->SetProperty(propTextIndent, TValue::ofInt(0));
  makeTextStyle(element);
  MakeParaStyle(element, opening);
  if (symbol == tsTABLE || symbol == tsTD || symbol == tsTH || symbol == tsTR) ApplyTableBorders(element);
  if (!ignoreFormatting()) UpdateMarkerFont();
}

// ---- Sections ---------------------------------------------------------------------------------------------

void ThtmlRVFiller::OpenSection(uint8_t kind, TrvTagProperties* element) {
  // Puts a section for `element` on the stack. What a nested block must show of the block around
  // it, its indents and borders, is first written into the element's own properties, because in
  // the document the two are separate paragraphs and nothing nests.
  if (!element) return;
  element->SetAssigned(propMarginLeft, true);
  element->SetAssigned(propMarginRight, true);
  auto s = std::make_unique<TtagSection>();
  int para = 0;
  uint8_t valign = 1;
  TFillData* data = nullptr;
  const bool tableKind = kind == skTable || kind == skRow || kind == skCell;
  if (!sections_.empty()) {
    TtagSection& cur = section();
    // A BR or PRE may have left paragraph mode off; a new block needs real paragraphs again. Table
    // parts leave the mode alone.
    if (!tableKind && container() && !container()->ParagraphMode) setParagraphMode(true);
    const TParaInfo& curPara = sheet_->ParaStyles[cur.ParaNo];
    // Rows and cells pass nothing on: what is in a cell is measured from the cell.
    if (cur.Properties && cur.Kind != skRow && cur.Kind != skCell) {
      element->SetProperty(propMarginLeft,
                           TValue::ofInt(clampPixels(element->GetLength(propMarginLeft) + curPara.LeftIndent)));
      element->SetProperty(propMarginRight,
                           TValue::ofInt(clampPixels(element->GetLength(propMarginRight) + curPara.RightIndent)));
      // The first block inside another shares its top margin: 10 outside and 16 inside give 16,
      // not 26.
      if (cur.ItemCount == 0)
        element->SetProperty(propMarginTop,
                             TValue::ofInt(std::max(element->GetLength(propMarginTop), curPara.SpaceBefore)));
      if (curPara.Border.Style != rvbNone) {
        const TRVBorder& b = curPara.Border;
        // The sides run top, right, bottom, left in both arrays, the order that the properties
        // reached by `+ i` have to follow as well.
        const bool sides[4] = {b.VisibleBorders.Top, b.VisibleBorders.Right, b.VisibleBorders.Bottom,
                               b.VisibleBorders.Left};
        const int paddings[4] = {b.BorderOffsets.Top, b.BorderOffsets.Right, b.BorderOffsets.Bottom,
                                 b.BorderOffsets.Left};
        for (int i = 0; i < 4; ++i) {
          if (!sides[i]) continue;
          element->SetProperty(propBorderTopStyle + i, TValue::ofText("solid"));
          element->SetProperty(propBorderTopWidth + i, TValue::ofInt(b.Width));
          element->SetProperty(propPaddingTop + i, TValue::ofInt(paddings[i]));
          element->SetProperty(propBorderTopColor + i, TValue::ofInt(static_cast<int32_t>(b.Color)));
        }
      }
    }
    if (kind == skBlock && (cur.Kind == skTable || cur.Kind == skRow || cur.Kind == skCell))
      element->SetProperty(propWordWrap, TValue::ofText("wrap"));
    auto copy = curPara.Clone();
    // The outer background is not carried over in the paragraph; the element's own is set further
    // down.
    copy->Background.Color = clNone;
    para = FindOrAddParaStyle(copy.get());
    valign = (cur.Kind == skTable || cur.Kind == skRow) ? cur.VAlign : 1;
    data = container();
  }
  CurrentPara = -1;
  if (!sections_.empty()) {
    // When formatting is ignored, text style, vertical alignment and background are not inherited;
    // the list state is in both cases.
    int mask = 0x1FFF;
    if (ignoreFormatting()) mask &= ~(0x10 | 0x40 | 0x80);
    if (ignoreBackgrounds()) mask &= ~0x80;
    s->CopyFrom(section(), mask);
  }
  // These come after CopyFrom because it has just filled them with the outer section's values.
  s->ParaNo = para;
  s->VAlign = valign;
  s->Kind = kind;
  s->RVData = data;
  s->Table = nullptr;
  sections_.push_back(std::move(s));

  uint32_t background = static_cast<uint32_t>(importer_->DefaultBGColor);
  if (!ignoreFormatting() && !ignoreBackgrounds() && element->GetBackgroundColor() != kColorNone)
    background = element->GetBackgroundColor();
  // A cell without a background of its own gets "no colour" as its property, while the section
  // still remembers the colour in force.
  element->Values[propBackgroundColor] = TValue::ofInt(
      static_cast<int32_t>(kind == skCell && !element->IsAssigned(propBackgroundColor) ? kColorNone : background));
  section().BackColor = background;
  // Has to be set before ApplyStyles: MakeParaStyle compares the element with it to see whether
  // the outer indents are already in.
  section().Properties = element;
  ApplyStyles(element->Tag.symbol, element, true);
}

void ThtmlRVFiller::CloseSections(uint8_t kind) {
  // Trims first, then pops the sections of a higher kind and one of this kind; the bottom section
  // stays.
  if (kind == skBlock || kind == skParagraph) TrimTrailingEmpty();
  // Taken before the pops, from the innermost section, since the styles after the close are
  // derived from this element.
  TrvTagProperties* began = section().Properties;
  while (sections_.size() > 1 && section().Kind > kind) sections_.pop_back();
  if (sections_.size() > 1 && section().Kind == kind) {
    std::unique_ptr<TtagSection> top = std::move(sections_.back());
    sections_.pop_back();
    // The list state alone goes back to the outer section, so an item number or an ended list
    // inside the block counts outside it.
    section().CopyFrom(*top, 0x1F00);
  }
  if (section().Kind != skDocument && container() && !container()->ParagraphMode) setParagraphMode(true);
  makeTextStyle(Elements.TopElement());
  if (began) {
    if (began->Tag.symbol == tsBODY && began->IsAssigned(propBackgroundColor))
      document_->Color = toTColor(began->GetBackgroundColor());
    // Makes the paragraph style for text that follows in the outer section; dropping CurrentPara
    // below then starts a new paragraph for it.
    MakeParaStyle(began, false);
  }
  CurrentPara = -1;
}

// A plainer OpenSection for a section without an element: it inherits colour, container and
// paragraph but neither Properties nor list state, and makes no styles.
void ThtmlRVFiller::PushSection(int textStyle, uint8_t kind) {
  auto s = std::make_unique<TtagSection>();
  const bool tableKind = kind == skTable || kind == skRow || kind == skCell;
  if (!sections_.empty()) {
    TtagSection& cur = section();
    if (!tableKind && container() && !container()->ParagraphMode) setParagraphMode(true);
    // Remembers the text style in use in the section that is being covered, before TextStyle is
    // replaced.
    cur.StyleNo = TextStyle;
    s->BackColor = cur.BackColor;
    s->RVData = cur.RVData;
    s->ParaNo = cur.ParaNo;
    s->VAlign = (cur.Kind == skTable || cur.Kind == skRow) ? cur.VAlign : 1;
  } else {
    s->BackColor = static_cast<uint32_t>(importer_->DefaultBGColor);
  }
  s->Kind = kind;
  s->StyleNo = textStyle;
  TextStyle = textStyle;
  CurrentPara = -1;
  sections_.push_back(std::move(s));
}

}  // namespace vd::oldhtml
