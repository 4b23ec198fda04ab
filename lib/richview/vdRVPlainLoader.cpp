#include "lib/richview/vdRVPlainLoader.h"

#include <unicode/uchar.h>

#include <algorithm>

#include <QTextEdit>

#include "lib/common/commonTypes.h"
#include "lib/common/vdStreams.h"
#include "lib/common/vdSysUtils.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/ui/RichViewEdit.h"
#include "lib/text/vdLinksHandler.h"
#include "platform/CodePage.h"

namespace vd {

namespace {

constexpr size_t kWrapLength = 100;
constexpr size_t kWrapAllowance = 20;
// The items a line of ordinary length makes at most, as far as the item list's room is concerned (a longer line
// only makes the list grow one step early).
constexpr size_t kItemsALineMayAdd = 64;

// CR, LF and the paragraph separator, which a paragraph of the document cannot hold as a character.
bool isLineEnd(char16_t c) { return c <= u'\r' ? c == u'\r' || c == u'\n' : c == u'\u2029'; }

// The code point at `i` (a surrogate pair read whole) and its length in units.
char32_t codePointAt(std::u16string_view text, size_t i, size_t& units) {
  const char16_t c = text[i];
  units = 1;
  if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
    units = 2;
    return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
  }
  return c;
}

// -1 strong right to left, 1 strong left to right, 0 neither.
int strongDirection(char32_t c) {
  switch (u_charDirection(static_cast<UChar32>(c))) {
    case U_LEFT_TO_RIGHT:
      return 1;
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
      return -1;
    default:
      return 0;
  }
}

// The lines of a text: one more than its line ends, a CR LF being one.
size_t countLines(std::u16string_view text) {
  size_t lines = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\n' || text[i] == u'\u2029') {
      ++lines;
    } else if (text[i] == u'\r') {
      ++lines;
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    }
  }
  return lines;
}

std::u16string readAll(TStream& stream, int encoding) {
  if (encoding < kRVEncoding8Bit || encoding > kRVEncodingUTF16LE) throw VDException(kInvalidParameters);
  // A text in memory (what the loaders hand their readers) is converted where it lies, not copied first.
  std::string copied;
  std::string_view bytes;
  if (auto* memory = dynamic_cast<TCustomMemoryStream*>(&stream)) {
    const int64_t position = std::clamp<int64_t>(memory->Position(), 0, memory->Size());
    bytes = std::string_view(static_cast<const char*>(memory->Memory()) + position,
                             static_cast<size_t>(memory->Size() - position));
    memory->SetPosition(memory->Size());
  } else {
    copied = readRest(stream);
    bytes = copied;
  }
  std::u16string text;
  switch (encoding) {
    case kRVEncoding8Bit:
      text = platform::toWide(bytes, platform::CP_ACP);
      break;
    case kRVEncodingUTF8:
      text = platform::toWide(bytes, platform::CP_UTF8);
      break;
    default: {
      const bool bigEndian = encoding == kRVEncodingUTF16BE;
      text.resize(bytes.size() / 2);  // an odd last byte is not a character
      for (size_t i = 0; i < text.size(); ++i) {
        const auto b0 = static_cast<unsigned char>(bytes[2 * i]);
        const auto b1 = static_cast<unsigned char>(bytes[2 * i + 1]);
        text[i] = static_cast<char16_t>(bigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0);
      }
    }
  }
  if (!text.empty() && text.front() == u'\uFEFF') text.erase(0, 1);
  // The document's frames are marked with these two noncharacters: a text's own are no characters to keep.
  std::replace_if(text.begin(), text.end(), [](char16_t c) { return c == u'\uFDD0' || c == u'\uFDD1'; }, u'\uFFFD');
  return text;
}

int findParaStyle(TRVStyle& sheet, const TParaInfo& templ, TRVBiDiMode mode, TRVAlignment alignment) {
  std::unique_ptr<TParaInfo> wanted = templ.Clone();
  wanted->BiDiMode = mode;
  wanted->Alignment = alignment;
  auto ignore = TRVParaInfoProperties::range(0, rvpiBaseStyleNo);
  ignore.remove(rvpiAlignment).remove(rvpiBiDiMode);
  int index = sheet.ParaStyles.FindSuchStyle(*wanted, ignore);
  if (index < 0) {
    wanted->Standard = false;
    index = sheet.ParaStyles.AddCopy(*wanted);
  }
  validateRVInfoBidiMode(sheet.ParaStyles[index], rvbdLeftToRight);
  return index;
}

int findTextStyle(TRVStyle& sheet, const TFontInfo& templ, TRVBiDiMode mode) {
  std::unique_ptr<TFontInfo> wanted = templ.Clone();
  wanted->BiDiMode = mode;
  auto ignore = TRVFontInfoProperties::range(0, rvfiHoverUnderline);
  ignore.remove(rvfiJump).remove(rvfiBiDiMode);
  int index = sheet.TextStyles.FindSuchStyle(*wanted, ignore);
  if (index < 0) {
    wanted->Standard = false;
    index = sheet.TextStyles.AddCopy(*wanted);
  }
  validateRVInfoBidiMode(sheet.TextStyles[index], rvbdLeftToRight);
  return index;
}

std::unique_ptr<TvdRichViewLoader> createPlainLoader() { return std::make_unique<TvdRichViewPlainLoader>(); }

}  // namespace

const TvdRichViewLoaderClass& TvdRichViewPlainLoader::Class() {
  static const TvdRichViewLoaderClass cls{"TvdRichViewPlainLoader", &createPlainLoader};
  return cls;
}

std::vector<std::pair<int64_t, int64_t>> FindLinkPositions(const std::u16string& text) {
  std::vector<std::pair<int64_t, int64_t>> links;
  const char16_t* const begin = text.c_str();
  const char16_t* position = begin;
  while (*position) {
    int64_t length = 0;
    std::string target;
    FindLink(position, length, target);
    if (length <= 0) break;
    const int64_t first = position - begin + 1;
    links.emplace_back(first, first + length - 1);
    position += length;
  }
  return links;
}

void TvdRichViewPlainLoader::prepareTextStyles(QTextEdit* view, TRVStyle* newSheet, TvdRVLoaderOptions& options,
                                               const TFontInfo* defaultFont, const TRVStyle* oldSheet) {
  TvdRichViewLoader::prepareTextStyles(view, newSheet, options, defaultFont, oldSheet);
  const std::unique_ptr<TParaInfo> para = newSheet->CreateParaStyle();
  LeftToRightParaNo = findParaStyle(*newSheet, *para, rvbdLeftToRight, rvaLeft);
  RightToLeftParaNo = findParaStyle(*newSheet, *para, rvbdRightToLeft, rvaRight);

  std::unique_ptr<TFontInfo> font = newSheet->CreateTextStyle();
  font->Assign(*defaultFont);
  font->Unicode = true;
  LeftToRightTextNo = findTextStyle(*newSheet, *font, rvbdLeftToRight);
  RightToLeftTextNo = findTextStyle(*newSheet, *font, rvbdRightToLeft);
  font->Jump = true;
  font->Color = 0xFF0000;       // blue
  font->HoverColor = 0x0000FF;  // red
  font->Style |= fsUnderline;
  LinkTextNo = findTextStyle(*newSheet, *font, rvbdLeftToRight);

  // An editor would start right to left when the memo manager says so, a view when the locale does; nothing
  // in this program sets either default.
  DefaultParaNo = LeftToRightParaNo;
  DefaultTextNo = LeftToRightTextNo;
  newSheet->ParaStyles[DefaultParaNo].Standard = true;
  options = std::vector<int32_t>{LeftToRightParaNo, RightToLeftParaNo, DefaultParaNo, LeftToRightTextNo,
                                 RightToLeftTextNo, DefaultTextNo,     LinkTextNo};
}

void TvdRichViewPlainLoader::setOptions(const TvdRVLoaderOptions& options) {
  const auto* numbers = std::any_cast<std::vector<int32_t>>(&options);
  if (!numbers || numbers->size() != 7) return;
  LeftToRightParaNo = (*numbers)[0];
  RightToLeftParaNo = (*numbers)[1];
  DefaultParaNo = (*numbers)[2];
  LeftToRightTextNo = (*numbers)[3];
  RightToLeftTextNo = (*numbers)[4];
  DefaultTextNo = (*numbers)[5];
  LinkTextNo = (*numbers)[6];
}

bool TvdRichViewPlainLoader::readStream(TStream& stream, int encoding, TRichViewEdit*, TvdRVReadTarget& target,
                                        TRVStyle* sheet, TvdRichViewLoaderParameters* options) {
  if (!sheet) return false;
  const std::u16string text = readAll(stream, encoding);
  data_ = &target.Ensure(sheet);
  options_ = options;
  findLinks_ = !target.ForEditor;
  // Wrapping is for a text that is only shown: in a document the person edits and saves, a break the file did
  // not have would change the file.
  wrapLongLines_ = !target.ForEditor;
  linesAdded_ = 0;
  pending_.clear();
  pendingChars_ = 0;
  sheet->UseSound = false;
  data_->Clear();
  if (text.empty()) return true;

  int currentParaNo = DefaultParaNo;
  currentTextNo_ = DefaultParaNo == RightToLeftParaNo  ? RightToLeftTextNo
                   : DefaultParaNo == LeftToRightParaNo ? LeftToRightTextNo
                                                         : 0;
  const size_t length = text.size();
  // A CR or LF among the last two characters stays in the last line's text (its add breaks it there), but
  // one before a last character that is no line end ends a line: that character is a line of its own, with
  // its own direction.
  const size_t searchEnd = length >= 2 && !isLineEnd(text[length - 1]) ? length - 1 : length > 2 ? length - 2 : 0;
  size_t lineStart = 0;
  // Every line makes one item at least (an empty one a line break): the item list takes room for that many at
  // once. When the items pass it, the list takes room for what the text read so far says the whole text makes,
  // but at most twice what it had: it grows with the items (a guess from a head of short lines before long
  // ones once asked for many times the room the text needed, address space a process under a limit does not
  // have), in a step or two where the text is alike throughout rather than in many.
  size_t room = countLines(text);
  data_->ReserveItemList(room);
  while (lineStart < length) {
    const size_t items = static_cast<size_t>(data_->ItemCount()) + pending_.size();
    if (items + kItemsALineMayAdd > room) {
      const double read = static_cast<double>(std::max<size_t>(lineStart, 1));
      const auto guess = static_cast<size_t>(static_cast<double>(items) / read * static_cast<double>(length) * 1.05);
      room = std::clamp(guess, room + room / 4 + kItemsALineMayAdd, 2 * room + kItemsALineMayAdd);
      data_->ReserveItemList(room);
    }
    size_t lineEnd = lineStart;
    int lineParaNo = -1;
    while (lineEnd < searchEnd && !isLineEnd(text[lineEnd])) {
      if (lineParaNo < 0) {
        size_t units = 1;
        const int dir = strongDirection(codePointAt(text, lineEnd, units));
        if (dir != 0) {
          lineParaNo = dir > 0 ? LeftToRightParaNo : RightToLeftParaNo;
          currentParaNo = lineParaNo;
        }
        lineEnd += units;
        continue;
      }
      ++lineEnd;
    }
    if (lineEnd >= searchEnd) lineEnd = length;  // no line end left: the rest is the last line
    if (lineEnd > length) lineEnd = length;
    if (lineParaNo < 0) {
      // The last line was not scanned to its end above; its first strong character decides all the same.
      for (size_t i = lineStart; i < lineEnd && lineParaNo < 0;) {
        size_t units = 1;
        const int dir = strongDirection(codePointAt(text, i, units));
        if (dir != 0) {
          lineParaNo = dir > 0 ? LeftToRightParaNo : RightToLeftParaNo;
          currentParaNo = lineParaNo;
        }
        i += units;
      }
    }
    if (lineParaNo < 0) lineParaNo = currentParaNo;

    if (lineEnd == lineStart) {
      // An empty line: a new line of the paragraph, not a paragraph of its own.
      addPending();
      if (data_->ItemCount() == 0) data_->AddText(u"", currentTextNo_, currentParaNo);
      else data_->AddLineBreak(u"", currentTextNo_);
    } else {
      addText(std::u16string_view(text).substr(lineStart, lineEnd - lineStart), lineParaNo, lineEnd >= length);
    }
    if (lineEnd >= length) break;
    // CR LF is one line end; LF LF, CR CR and LF CR are two.
    lineStart = lineEnd + (text[lineEnd] == u'\r' && lineEnd + 1 < length && text[lineEnd + 1] == u'\n' ? 2 : 1);
  }
  addPending();
  // A text for an editor may be written again: where its lines do not all end alike, each keeps its own end.
  if (!wrapLongLines_) keepLineEnds(text);
  return true;
}

void TvdRichViewPlainLoader::keepLineEnds(std::u16string_view text) {
  // The line ends in order; the first CR, LF or CR LF is the text's usual end (as the memo writes the text
  // again). A paragraph separator is never the usual end: each one is kept.
  std::vector<std::pair<size_t, TRVLineEnd>> differing;
  size_t count = 0;
  TRVLineEnd usual = TRVLineEnd::Usual;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!isLineEnd(text[i])) continue;
    TRVLineEnd end = TRVLineEnd::LF;
    if (text[i] == u'\r') {
      end = i + 1 < text.size() && text[i + 1] == u'\n' ? TRVLineEnd::CRLF : TRVLineEnd::CR;
      if (end == TRVLineEnd::CRLF) ++i;
    } else if (text[i] == u'\u2029') {
      end = TRVLineEnd::PS;
    }
    ++count;
    if (usual == TRVLineEnd::Usual && end != TRVLineEnd::PS) usual = end;
    if (end != usual) differing.emplace_back(count - 1, end);
  }
  if (differing.empty()) return;
  // Every line end of the text started a paragraph or a line: the k-th item that does, after the first item,
  // follows the k-th line end. A text that read otherwise (a line separator of its own) keeps none.
  std::vector<int> lineStarts;
  lineStarts.reserve(count);
  for (int i = 1; i < data_->ItemCount(); ++i)
    if (data_->IsFromNewLine(i)) lineStarts.push_back(i);
  if (lineStarts.size() != count) return;
  for (const auto& [k, end] : differing) data_->SetLineEndBefore(lineStarts[k], end);
}

void TvdRichViewPlainLoader::addText(std::u16string_view lineText, int lineParaNo, bool isLastLine) {
  // A line is read where it lies in the text, copied only for the options to change it.
  std::u16string wrapped;
  std::u16string_view line = lineText;
  if (options_) {
    int columns = 0;
    wrapped = lineText;
    wrapLines(wrapped, options_, columns, isLastLine, linesAdded_);
    line = wrapped;
  }
  // The lines before the last end where the file's line ends are, so only the last and wrapped ones may hold
  // one.
  lineMayBreak_ = isLastLine || (options_ && wrapLongLines_);
  int firstParaNo = lineParaNo;
  bool addedAny = false;
  // The runs go into the paragraph in the order of the text, whatever order the run splitter lists them in:
  // the characters stay in their logical order, and the layout shows them by the bidirectional algorithm.
  TTextItemArray runs = GetTextItems(line, lineParaNo == LeftToRightParaNo, false);
  const auto byStart = [](const TTextItem& a, const TTextItem& b) { return a.Start < b.Start; };
  if (!std::is_sorted(runs.begin(), runs.end(), byStart)) std::sort(runs.begin(), runs.end(), byStart);
  for (const TTextItem& run : runs) {
    if (run.Length <= 0) continue;
    addedAny = true;
    const std::u16string_view piece = line.substr(static_cast<size_t>(run.Start - 1),
                                                                       static_cast<size_t>(run.Length));
    if (!run.LeftToRight) {
      addTextItem(piece, RightToLeftTextNo, firstParaNo, lineParaNo);
      currentTextNo_ = RightToLeftTextNo;
      continue;
    }
    currentTextNo_ = LeftToRightTextNo;
    if (!findLinks_) {
      addTextItem(piece, LeftToRightTextNo, firstParaNo, lineParaNo);
      continue;
    }
    // The links are looked for in a copy that ends the run; the items are the run's characters where they lie.
    const std::u16string runText(piece);
    const char16_t* const begin = runText.c_str();
    const char16_t* position = begin;
    size_t done = 0;
    while (*position) {
      int64_t length = 0;
      std::string target;
      FindLink(position, length, target);
      if (length <= 0) break;
      const auto at = static_cast<size_t>(position - begin);
      if (at > done) addTextItem(piece.substr(done, at - done), LeftToRightTextNo, firstParaNo, lineParaNo);
      const std::u16string tag(target.begin(), target.end());
      addTextItem(piece.substr(at, static_cast<size_t>(length)), LinkTextNo, firstParaNo, lineParaNo, tag);
      position += length;
      done = at + static_cast<size_t>(length);
    }
    if (done < piece.size()) addTextItem(piece.substr(done), LeftToRightTextNo, firstParaNo, lineParaNo);
  }
  // A line end that closed the last run opens an empty paragraph.
  if (firstParaNo >= 0 && firstParaNo == lineParaNo && addedAny) addPiece(u"", currentTextNo_, firstParaNo, {});
  // A line the options changed lies in a copy of its own.
  if (options_) addPending();
  ++linesAdded_;
}

void TvdRichViewPlainLoader::addTextItem(std::u16string_view text, int textStyleNo, int& firstParaNo,
                                         int lineParaNo, std::u16string_view tag) {
  if (!lineMayBreak_) {
    if (!text.empty() || firstParaNo >= 0) addPiece(text, textStyleNo, firstParaNo, tag);
    firstParaNo = -1;
    return;
  }
  size_t start = 0;
  bool first = true;
  while (true) {
    size_t end = start;
    while (end < text.size() && !isLineEnd(text[end])) ++end;
    const int paraNo = first ? firstParaNo : lineParaNo;
    const std::u16string_view piece = text.substr(start, end - start);
    if (end >= text.size() && !first && piece.empty()) {
      // The text ends with a line end: what follows starts the new paragraph (addText adds an empty one
      // when nothing follows), so no empty item stands before the next run of the line.
      firstParaNo = lineParaNo;
      return;
    }
    if (!piece.empty() || !first || firstParaNo >= 0) addPiece(piece, textStyleNo, paraNo, tag);
    first = false;
    if (end >= text.size()) break;
    start = end + (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n' ? 2 : 1);
  }
  firstParaNo = -1;
}

void TvdRichViewPlainLoader::addPiece(std::u16string_view text, int textStyleNo, int paraNo,
                                      std::u16string_view tag) {
  // A piece that starts a paragraph waits for the next one: paragraphs of one run each (most lines of most
  // texts) then go in together. The text of a waiting piece lies in the text read (or the line's copy).
  constexpr size_t kPendingChars = 1 << 16;
  if (paraNo >= 0 && tag.empty() && !text.empty() && text.size() <= kMaxItemLength) {
    if (!pending_.empty() && (textStyleNo != pendingTextNo_ || paraNo != pendingParaNo_)) addPending();
    pending_.push_back(text);
    pendingTextNo_ = textStyleNo;
    pendingParaNo_ = paraNo;
    pendingChars_ += text.size();
    if (pendingChars_ >= kPendingChars) addPending();
    return;
  }
  addPending();
  if (text.size() <= kMaxItemLength) {
    data_->AddText(text, textStyleNo, paraNo, tag);
    return;
  }
  // A long run goes on in further items of the same paragraph, never cutting a surrogate pair.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = std::min(text.size(), start + kMaxItemLength);
    if (end < text.size() && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) --end;
    data_->AddText(text.substr(start, end - start), textStyleNo, start == 0 ? paraNo : -1, tag);
    start = end;
  }
}

void TvdRichViewPlainLoader::addPending() {
  if (pending_.empty()) return;
  data_->AddTextParagraphs(pending_, pendingTextNo_, pendingParaNo_);
  pending_.clear();
  pendingChars_ = 0;
}

void TvdRichViewPlainLoader::wrapLines(std::u16string& text, const TvdRichViewLoaderParameters* options, int&,
                                       bool isLastLine, int lineNumber) {
  if (!options) return;
  const auto links = wrapLongLines_ ? FindLinkPositions(text) : std::vector<std::pair<int64_t, int64_t>>{};
  std::u16string out;
  out.reserve(text.size() + text.size() / kWrapLength * 2 + options->LinePrefix.size() + 8);
  out += options->LinePrefix;
  const size_t length = text.size();
  size_t start = 0;
  if (!wrapLongLines_) {
    out += text;
    start = length;
  }
  while (start < length) {
    if (length - start <= kWrapLength) {
      out.append(text, start, std::u16string::npos);
      break;
    }
    // A link that starts before the piece's 120th character and ends beyond it stretches the allowance so
    // that the piece runs one character past the link.
    size_t allowance = kWrapAllowance;
    const auto pieceFirst = static_cast<int64_t>(start) + 1;
    const int64_t limit = static_cast<int64_t>(start + kWrapLength + kWrapAllowance);
    for (const auto& [first, last] : links) {
      if (first >= pieceFirst && first < limit && last > limit) {
        allowance = std::max<size_t>(allowance, static_cast<size_t>(last - static_cast<int64_t>(start + kWrapLength)));
      }
    }
    size_t count = kWrapLength;
    while (start + count < length && text[start + count] != u' ' && count < kWrapLength + allowance) ++count;
    if (start + count < length) ++count;  // the character that ended the piece (normally the blank)
    out.append(text, start, count);
    start += count;
    if (start < length) out += u"\r\n";
  }
  if (lineNumber == 0 && !options->HeaderText.empty()) out = options->HeaderText + u"\r\n" + out;
  if (isLastLine && !options->FooterText.empty()) out += u"\r\n" + options->FooterText;
  text = std::move(out);
}

}  // namespace vd
