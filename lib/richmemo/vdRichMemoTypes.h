// The memo's small shared vocabulary: its type and options, the record of a word, the save formats, the
// entry of the memo's picture list, the memo's exception and the command packing of a tag and a data byte.
#pragma once

#include <QImage>

#include <cstdint>
#include <string>

#include "lib/common/commonTypes.h"
#include "lib/richmemo/edit/vdRichMemoException.h"

namespace vd {

class TRVGraphicItemInfo;


inline constexpr char kNotImplemented[] = "Not implemented.";
inline constexpr char kInvalidTagValue[] = "Invalid tag value.";
inline constexpr char kInvalidStreamEncoding[] = "Invalid stream character encoding.";

enum TvdRichMemoType : uint8_t { rmtRichViewEdit = 0, rmtRichViewPlainEdit = 1, rmtMicrosoftWord = 2 };

enum TvdRichMemoOption : uint8_t {
  rmoEnableTables = 0,
  rmoEnableImages = 1,
  rmoEnableBackground = 2,
  rmoHighliteReplies = 3,
  rmoEnableSmiles = 4,
  rmoEnableSmileAnimation = 5,
  rmoAutoReplaceSmilesOnPaste = 6,
  rmoAutoReplaceSmilesFromWMFOnPaste = 7,
  rmoEnableBodyBackgroundOptions = 8
};
// Bit n: option n.
using TvdRichMemoOptions = uint16_t;
constexpr TvdRichMemoOptions rmo(TvdRichMemoOption option) { return static_cast<TvdRichMemoOptions>(1u << option); }

// The formats the memo saves.
enum TvdRichMemoSaveFormat : uint8_t { kSaveVDF = 0, kSaveHTML = 1, kSaveRTF = 2, kSavePlainText = 3 };

// How a plain text file is written: its encoding (the codes of the text readers: 1 the system code page,
// 2 UTF-8, 3 UTF-16 big-endian, 4 UTF-16 little-endian), whether a byte-order mark opens it, and the line
// ends between its lines. A memo remembers the form of a text it read, so that saving writes the file as it was.
enum class TvdLineEnds : uint8_t { CRLF, LF, CR };
struct TvdTextForm {
  int Encoding = 0;  // 0: the document was not read from plain text
  bool ByteOrderMark = false;
  TvdLineEnds LineEnds = TvdLineEnds::CRLF;  // the first line's end, which lines made since end with
  // The text's lines did not all end alike: each line read keeps its own end (the document marks those that
  // differ from LineEnds).
  bool MixedLineEnds = false;
  bool operator==(const TvdTextForm&) const = default;
};

// One entry of the memo's picture list: a picture of the document with the content id it goes out with
// (pictures of HTML mail are "cid:" references).
struct TPicInfo {
  QImage Graphic;
  int Number = 0;                           // process-wide sequence number, from 1
  std::string ContentId;                    // "cid:..."
  const TRVGraphicItemInfo* Item = nullptr;  // the picture item it came from; null for the background
  bool BackgroundPicture = false;
};

// What a copy of the memo's document carries (the document format's save options).
struct TvdRichMemoCopyOptions {
  bool SaveTextStyles = true;
  bool SaveParaStyles = true;
  bool SaveControlsBody = false;
  bool SavePicturesBody = false;
  bool SaveSmiles = false;
};

// A command value: the tag shifted left by 8 with a data byte in the low byte. Tags from 8388607 up do not
// fit and raise VDRichMemoException "Invalid tag value.".
int createValueFromTagAndData(int tag, uint8_t data);
// The tag of a command value; its data byte into `data`.
int getTagAndDataFromValue(int value, uint8_t& data);

// The editor switches of the configuration table (for example "editor:Smiles:EnableSmiles"): the table's
// value when it has one, else the default.
bool getConfBoolEx(std::u16string_view key, bool defaultValue);

}  // namespace vd
