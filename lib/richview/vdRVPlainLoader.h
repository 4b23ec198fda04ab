// The plain-text loader: every text that is neither VDF, RTF nor HTML. Each line becomes a paragraph that
// reads in the direction of its first strongly directional character; left-to-right runs of a text loaded
// into a read-only view have their web and mail addresses turned into links; with an options record, the long
// lines of a text that is only shown (not read for an editor) are wrapped at about 100 characters without
// cutting a link. A line's characters stay in their order, whatever their directions; read for an editor, a
// text whose lines end in different ways keeps each line's end with the line.
//
//   TvdRichViewLoader::loadA("line one\r\nline two", &view, nullptr, &TvdRichViewPlainLoader::Class());
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/richview/vdRVLoaders.h"

namespace vd {

class TCustomRVData;
class TParaInfo;

class TvdRichViewPlainLoader : public TvdRichViewLoader {
 public:
  static const TvdRichViewLoaderClass& Class();

  // The base text style, then the loader's paragraph and text styles in the new sheet; leaves their numbers
  // in the options variant (a std::vector<int32_t> of seven).
  void prepareTextStyles(QTextEdit* view, TRVStyle* newSheet, TvdRVLoaderOptions& options,
                         const TFontInfo* defaultFont, const TRVStyle* oldSheet) override;
  // Takes the seven style numbers; any other variant leaves them as they are.
  void setOptions(const TvdRVLoaderOptions& options) override;
  // Encodings 1 (system code page), 2 (UTF-8), 3 (UTF-16 big-endian) and 4 (UTF-16 little-endian); a
  // byte-order mark at the start is dropped. "Invalid parameters." for any other.
  bool readStream(TStream& stream, int encoding, TRichViewEdit* editor, TvdRVReadTarget& target, TRVStyle* sheet,
                  TvdRichViewLoaderParameters* options) override;
  // Cuts a long line into pieces of about 100 characters joined by "\r\n" (links are never cut), unless the
  // text is read for an editor (there a line keeps every character on the line the file had it on); puts the
  // line prefix before the first piece, the header before line 0 and the footer after the last line. Nothing
  // without options.
  virtual void wrapLines(std::u16string& text, const TvdRichViewLoaderParameters* options, int& columnCount,
                         bool isLastLine, int lineNumber);

  // The style numbers in the target sheet (all 0 in a fresh loader).
  int LeftToRightParaNo = 0;
  int RightToLeftParaNo = 0;
  int DefaultParaNo = 0;
  int LeftToRightTextNo = 0;
  int RightToLeftTextNo = 0;
  int DefaultTextNo = 0;
  int LinkTextNo = 0;

  // The longest text item the loader makes; a longer run goes on in further items of the same paragraph.
  static constexpr size_t kMaxItemLength = 10000;

 private:
  void addText(std::u16string_view line, int lineParaNo, bool isLastLine);
  // Adds text that may hold line ends: the first piece starts a paragraph of `firstParaNo` (or continues
  // the current one when it is -1), every CR, LF or CR LF starts one of `lineParaNo`.
  void addTextItem(std::u16string_view text, int textStyleNo, int& firstParaNo, int lineParaNo,
                   std::u16string_view tag = {});
  void addPiece(std::u16string_view text, int textStyleNo, int paraNo, std::u16string_view tag);
  // Adds the paragraphs waiting to go in together (TCustomRVData::AddTextParagraphs).
  void addPending();
  // Marks the lines whose end differs from the text's first line end (TCustomRVData::SetLineEndBefore).
  void keepLineEnds(std::u16string_view text);

  TCustomRVData* data_ = nullptr;
  TvdRichViewLoaderParameters* options_ = nullptr;
  bool findLinks_ = false;
  bool wrapLongLines_ = true;  // off while a text for an editor is read
  // Whether the line being added may hold line ends (the file's last line, or a line the wrap broke).
  bool lineMayBreak_ = true;
  int currentTextNo_ = 0;
  int linesAdded_ = 0;
  // Paragraphs of one run each, of one text and paragraph style, read but not added yet: they go into the
  // document together, in one insert, before anything else is added. Each lies where the text was read.
  std::vector<std::u16string_view> pending_;
  int pendingTextNo_ = 0;
  int pendingParaNo_ = 0;
  size_t pendingChars_ = 0;
};

// The links of a text as 1-based inclusive (first, last) positions, in order.
std::vector<std::pair<int64_t, int64_t>> FindLinkPositions(const std::u16string& text);

}  // namespace vd
