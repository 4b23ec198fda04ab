#include "lib/richmemo/vdRichMemoDocuments.h"

#include <QLayout>
#include <QString>

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "lib/common/commonFunctions.h"
#include "lib/common/vdLocaleInfo.h"
#include "lib/common/vdScopeGuard.h"
#include "lib/common/vdStreams.h"
#include "lib/richmemo/vdRichMemo.h"
#include "lib/richmemo/vdRichMemoContext.h"
#include "lib/richmemo/vdRichMemoFormatting.h"
#include "lib/richmemo/vdRichMemoLoading.h"
#include "lib/richmemo/vdSmiles.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVTable.h"
#include "lib/richview/engine/ui/RichViewEdit.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richview/vdRVAfterLoad.h"
#include "lib/richview/vdRVAfterLoadEdit.h"
#include "lib/richview/vdRVExport.h"
#include "lib/richview/vdRVLoaders.h"
#include "platform/CodePage.h"

namespace vd {

namespace {

// The first character of the text that the code page cannot carry, as the character in quotes and its code
// point ("\"ש\" (U+05E9)"); empty when it carries them all.
std::u16string firstMissingCharacter(std::u16string_view text, unsigned codePage) {
  for (size_t i = 0; i < text.size(); ++i) {
    // A high surrogate pairs only with a low one; alone it is named by itself, never joined with the next
    // character into a code point the text does not hold.
    const size_t length =
        QChar::isHighSurrogate(text[i]) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1]) ? 2 : 1;
    bool lost = false;
    platform::fromWide(text.substr(i, length), codePage, &lost);
    if (!lost) {
      i += length - 1;
      continue;
    }
    const char32_t code = length == 2 ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i];
    char number[16];
    std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(code));
    return u"\"" + std::u16string(text.substr(i, length)) + u"\" (" + QString::fromLatin1(number).toStdU16String() +
           u")";
  }
  return u"a character";
}

std::string cannotCarryMessage(const std::u16string& missing, unsigned codePage) {
  return "The text cannot be saved in code page " + std::to_string(codePage) + ": it has no character " +
         QString::fromStdU16String(missing).toStdString() + ". Save it as Unicode text.";
}

// The first line end of a text in the encoding (CR LF for a text without one), and whether every line end of
// the text is like it. A paragraph separator (U+2029) ends a line too, but is never the usual end: a text that
// holds one has mixed line ends, so that the separator is written again where it stood.
void readLineEnds(std::string_view bytes, int encoding, TvdTextForm& form) {
  const bool wide = encoding == kRVEncodingUTF16LE || encoding == kRVEncodingUTF16BE;
  const size_t step = wide ? 2 : 1;
  const auto unit = [&](size_t at) -> unsigned {
    const auto byte = [&](size_t k) { return static_cast<unsigned>(static_cast<uint8_t>(bytes[k])); };
    if (!wide) return byte(at);
    return encoding == kRVEncodingUTF16LE ? byte(at) | byte(at + 1) << 8 : byte(at) << 8 | byte(at + 1);
  };
  form.LineEnds = TvdLineEnds::CRLF;
  form.MixedLineEnds = false;
  bool first = true;
  for (size_t at = 0; at + step <= bytes.size(); at += step) {
    const unsigned c = unit(at);
    if (wide ? c == 0x2029 : encoding == kRVEncodingUTF8 && bytes.substr(at, 3) == "\xE2\x80\xA9") {
      form.MixedLineEnds = true;
      if (!first) return;
      continue;
    }
    if (c != u'\n' && c != u'\r') continue;
    TvdLineEnds end = TvdLineEnds::LF;
    if (c == u'\r') {
      end = at + 2 * step <= bytes.size() && unit(at + step) == u'\n' ? TvdLineEnds::CRLF : TvdLineEnds::CR;
      if (end == TvdLineEnds::CRLF) at += step;
    }
    if (first) {
      form.LineEnds = end;
      first = false;
      if (form.MixedLineEnds) return;
    } else if (end != form.LineEnds) {
      form.MixedLineEnds = true;
      return;
    }
  }
}

// Well-formed UTF-8 with at least one character outside ASCII: text that a program wrote as UTF-8 without a
// byte-order mark. 8-bit text in a Windows code page almost never is: its letters outside ASCII stand alone,
// and a lone byte of 0x80 or more is never well-formed UTF-8.
bool isUnmarkedUTF8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  const int64_t length = static_cast<int64_t>(bytes.size());
  bool beyondASCII = false;
  for (int64_t i = 0; i < length;) {
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
    beyondASCII = true;
  }
  return beyondASCII;
}

bool isASCII(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
}

bool holdsPicture(const TCustomRVData& data) {
  for (int i = 0; i < data.ItemCount(); ++i) {
    const int kind = data.GetItemStyle(i);
    if (kind == rvsPicture || kind == rvsHotPicture) return true;
    if (const TRVTableItemInfo* table = data.GetTable(i)) {
      for (int r = 0; r < table->RowCount(); ++r)
        for (int c = 0; c < table->ColCount(); ++c)
          if (const TRVTableCellData* cell = table->Cells(r, c); cell && holdsPicture(*cell)) return true;
    }
  }
  return false;
}

// The memo's after-load step for a load into its editor, in order: the template (when the options carry
// one), the picture flag, the smileys, the style conversion, the links; the smileys and what follows them
// inside the memo's update bracket.
void richMemoAfterLoad(TvdRichMemo& memo, const TvdRichViewLoaderParameters& options) {
  TRichViewEdit* editor = memo.Editor();
  if (!editor) return;
  TvdRichMemoContext& context = memo.Context();
  const TvdRichMemoAfterLoadSteps& steps = context.AfterLoad;
  if (!options.TemplateText.empty() && steps.InsertTemplate)
    steps.InsertTemplate(context, options.TemplateText, options.TemplateInsertMode);
  memo.HasPictures = holdsPicture(editor->Document());

  memo.BeginUpdate();
  struct TEndUpdate {
    TvdRichMemo& memo;
    ~TEndUpdate() { memo.EndUpdate(); }
  } endUpdate{memo};
  applyMemoSmileys(context);
  RunStyleConversionAfterLoad(context);
  if (memo.AutoTextToLink && steps.ConvertTextLinksToHyperlinks) steps.ConvertTextLinksToHyperlinks(context);
}

[[noreturn]] void refuse(const std::string& reason) {
  // A refused text leaves the document as it was; saying so keeps a caller from taking the unchanged (or
  // empty) document for the file's content and saving it over the file.
  throw VDRichMemoException("The document could not be read" + (reason.empty() ? "." : ": " + reason));
}

}  // namespace

void loadIntoMemo(TvdRichMemo& memo, std::string_view bytes, int encoding, const TvdRichViewLoaderClass* format,
                  const TvdRichViewLoaderParameters& options) {
  const TvdRichViewLoaderClass& cls = loaderClassForBytes(bytes, encoding, format);
  TRichViewEdit* editor = memo.Editor();
  if (!editor) return;
  TRVStyle* sheet = editor->Style();
  if (!sheet || editor->Document().UsesOwnStyle()) throw VDException(kInvalidParameters);
  TvdRichMemoReadContext context(memo);
  TFontInfo editorFont;
  fontInfoFromQFont(editor->font(), editorFont);
  const TFontInfo* memoStyle = memo.DefaultTextStyle();
  // The editor's current text style stays the base style of a text reduced to the default font.
  std::unique_ptr<TFontInfo> typingStyle;
  if (memoStyle && sheet->TextStyles.IsValid(editor->CurTextStyleNo()))
    typingStyle = sheet->TextStyles[editor->CurTextStyleNo()].Clone();

  TvdRVReadOptions read;
  read.Encoding = encoding;
  read.Class = &cls;
  read.Parameters = &options;
  read.SheetModel = sheet;
  read.DefaultFont = memoStyle ? memoStyle : &editorFont;
  read.BaseFont = typingStyle ? typingStyle.get() : &editorFont;
  read.ForEditor = true;
  read.MakeDocument = [editor](TRVStyle* made) { return editor->NewDocument(made); };
  read.SourceEditor = editor;
  read.Context = &context;
  TvdRVReadResult result = rvRead(bytes, read);
  if (!result) refuse(result.Refusal);

  TRVDocument& document = *result.Loaded.Document;
  try {
    rvAfterLoadBeforeView(document, &options, &context, true);
  } catch (const std::bad_alloc&) {
    refuse(kNotEnoughMemory);
  }
  rvAfterLoadEditDocument(document, options, &context);
  result.Class->Create()->afterReadDocument(document, &options);
  // A memo not shown yet has not placed its editor, whose text would be laid out at the width of a new child
  // widget (a hundred pixels: a long paragraph gets a line every few characters) and again when shown.
  if (!memo.isVisible())
    if (QLayout* layout = memo.layout()) layout->activate();
  rvShowLoaded(editor, std::move(result.Loaded), [&] {
    // The memo's steps shape the text as the user's edits would, so a read-only editor takes them too.
    const bool wasReadOnly = editor->ReadOnly();
    editor->SetReadOnly(false);
    TScopeGuard restoreReadOnly([editor, wasReadOnly] { editor->SetReadOnly(wasReadOnly); });
    // The document comes formatted (its formats derived from its sheet before the view took it); the memo's
    // steps are formatted once they are done.
    richMemoAfterLoad(memo, options);
    // The memo's steps add text of their own (a template, smileys that became text): the format's step shapes
    // it as it shaped the read text.
    result.Class->Create()->afterReadDocument(editor->Document(), &options);
    editor->Format();
  });
}

TvdRichMemoDocuments& richMemoDocuments() {
  static TvdRichMemoDocuments documents;
  return documents;
}

TvdTextForm TvdRichMemoDocuments::Read(TvdRichMemo& memo, TStream& stream, int encoding, bool insert) {
  TRichViewEdit* editor = memo.Editor();
  TvdRichViewLoaderParameters options;
  options.AllowTables = memo.HasOption(rmoEnableTables);
  options.AllowImages = memo.HasOption(rmoEnableImages);
  options.AllowSmiles = memo.HasOption(rmoEnableSmiles);
  options.Fonts = memo.Context().Fonts;
  // The stream is read once and its format sniffed once; the loader is told the format.
  std::string bytes = readRest(stream);
  const TvdRichViewLoaderClass& cls = loaderClassForBytes(bytes, encoding);
  // Plain text read from a file has no mark when a Linux program wrote it, and there it is UTF-8: such a text
  // is read as UTF-8 when it is well-formed UTF-8. Other formats say their own encoding.
  const bool plain = &cls == &loaderClassForFormat(rvlfPlain);
  if (encoding == kRVEncoding8Bit && plain && isUnmarkedUTF8(bytes)) encoding = kRVEncodingUTF8;
  // An RTF file saved as UTF-16 is read as a view reads it.
  (void)rvNarrowRTFText(bytes, encoding, cls);
  if (!insert) {
    TvdTextForm form;
    if (plain) {
      // Text of ASCII alone reads the same in the code page and in UTF-8; it is kept as UTF-8 without a mark,
      // the form of text files here, so that a letter typed beyond ASCII is written as other programs of the
      // system read it.
      form.Encoding = encoding == kRVEncoding8Bit && isASCII(bytes) ? kRVEncodingUTF8 : encoding;
      readLineEnds(bytes, encoding, form);
    }
    loadIntoMemo(memo, bytes, encoding, &cls, options);
    return form;
  }
  TStringStream text(std::move(bytes));
  TvdRichMemoReadContext context(memo);
  std::string reason;
  if (!TvdRichViewLoader::insert(text, encoding, true, &options, editor, &cls, &context, &reason)) refuse(reason);
  return {};
}

void TvdRichMemoDocuments::Write(TvdRichMemo& memo, TStream& stream, TvdRichMemoSaveFormat format,
                                 bool byteOrderMark, bool unicode) {
  TRichViewEdit* editor = memo.Editor();
  const TvdRichMemoReadContext context(memo);
  switch (format) {
    case kSaveVDF:
      TvdRichViewLoader::convertEditToVDF(editor, &stream, nullptr, unicode, false, byteOrderMark, &context);
      return;
    case kSaveHTML:
      // The memo's own style names stay; pictures go by the memo's naming, else into the page.
      TvdRichViewLoader::convertToHTML(editor, nullptr, nullptr, &stream, false, false, unicode, true, nullptr,
                                       &context);
      return;
    case kSaveRTF: {
      if (unicode) throw VDRichMemoException(kInvalidStreamEncoding);
      TvdRichViewLoader::saveRTF(editor, &stream);
      return;
    }
    case kSavePlainText:
      break;
    default:
      throw VDRichMemoException(kNotImplemented);
  }
  TvdTextForm form;
  form.Encoding = unicode ? kRVEncodingUTF16LE : kRVEncoding8Bit;
  form.ByteOrderMark = unicode && byteOrderMark;
  std::u16string missing;
  if (!WriteText(memo, stream, form, &missing))
    throw VDRichMemoException(cannotCarryMessage(missing, CodePageFromLocale(userDefaultLCID())));
}

bool TvdRichMemoDocuments::WriteText(TvdRichMemo& memo, TStream& stream, const TvdTextForm& form,
                                     std::u16string* missing) {
  const std::u16string_view lineEnd = form.LineEnds == TvdLineEnds::LF   ? u"\n"
                                      : form.LineEnds == TvdLineEnds::CR ? u"\r"
                                                                         : u"\r\n";
  // The text as the plain-text conversion writes it, with the form's line ends (and, for a text whose lines
  // ended in different ways, each line read with its own).
  const std::u16string text = RVSaveText(memo.Editor()->Document(), 80, lineEnd, form.MixedLineEnds);
  std::string bytes;
  switch (form.Encoding) {
    case kRVEncodingUTF8:
      if (form.ByteOrderMark) bytes = "\xEF\xBB\xBF";
      bytes += QString::fromStdU16String(text).toStdString();
      break;
    case kRVEncodingUTF16LE:
    case kRVEncodingUTF16BE: {
      const bool little = form.Encoding == kRVEncodingUTF16LE;
      if (form.ByteOrderMark) bytes = little ? "\xFF\xFE" : "\xFE\xFF";
      bytes.reserve(bytes.size() + text.size() * 2);
      for (char16_t c : text) {
        const char low = static_cast<char>(c & 0xFF), high = static_cast<char>(c >> 8);
        bytes += little ? low : high;
        bytes += little ? high : low;
      }
      break;
    }
    case kRVEncoding8Bit: {
      const unsigned codePage = CodePageFromLocale(userDefaultLCID());
      bool lost = false;
      bytes = platform::fromWide(text, codePage, &lost);
      // A character the code page lacks would be written as "?", and the file would silently hold another text.
      if (lost) {
        if (missing) *missing = firstMissingCharacter(text, codePage);
        return false;
      }
      break;
    }
    default:
      throw VDRichMemoException(kInvalidStreamEncoding);
  }
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return true;
}

}  // namespace vd
