// Reads arbitrary bytes as plain text (the loader of every text that is neither VDF, RTF nor HTML) into a new
// document, as a load into a view or an editor does. The first byte picks the encoding (its two low bits: the
// system code page, UTF-8, UTF-16 big- or little-endian), whether the text is read for an editor (bit 2) and
// whether the load has an options record (bit 3), with which a view wraps long lines. Nothing may crash or
// leak, and no character may be lost: read for an editor, the text written again with the line ends it kept is
// the text that was read; in a view, whose paragraphs all end alike, it is that text with its line ends made
// alike (and, where the view wrapped its lines, with breaks of its own between the same characters). The
// paragraph separator U+2029 ends a line as CR and LF do; the noncharacters U+FDD0 and U+FDD1, which mark the
// document's frames, are read as U+FFFD.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/FuzzGuiApplication.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVDump.h"
#include "lib/richview/vdRVExport.h"
#include "lib/richview/vdRVLoaders.h"
#include "lib/richview/vdRVPlainLoader.h"
#include "platform/CodePage.h"

namespace {

bool isLineEnd(char16_t c) { return c == u'\r' || c == u'\n' || c == u'\u2029'; }

// The characters the loader reads from the bytes: the bytes decoded, an odd last byte of UTF-16 dropped, a
// byte-order mark at the start dropped, and the two noncharacters that mark the document's frames replaced.
std::u16string decoded(std::string_view bytes, int encoding) {
  std::u16string text;
  if (encoding == vd::kRVEncoding8Bit) {
    text = vd::platform::toWide(bytes, vd::platform::CP_ACP);
  } else if (encoding == vd::kRVEncodingUTF8) {
    text = vd::platform::toWide(bytes, vd::platform::CP_UTF8);
  } else {
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      const auto b0 = static_cast<unsigned char>(bytes[i]);
      const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
      text.push_back(static_cast<char16_t>(encoding == vd::kRVEncodingUTF16BE ? (b0 << 8) | b1 : (b1 << 8) | b0));
    }
  }
  if (!text.empty() && text.front() == u'\uFEFF') text.erase(0, 1);
  for (char16_t& c : text) {
    if (c == u'\uFDD0' || c == u'\uFDD1') c = u'\uFFFD';
  }
  return text;
}

// The text with every line end (CR LF, CR alone, LF alone, the paragraph separator) made `end`.
std::u16string withLineEnds(std::u16string_view text, std::u16string_view end) {
  std::u16string out;
  out.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size(); ++i) {
    if (!isLineEnd(text[i])) {
      out.push_back(text[i]);
      continue;
    }
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    out += end;
  }
  return out;
}

// The first line end of the text, which an editor writes the text with again; CR LF in a text of one line. A
// paragraph separator is kept where it stands, never the usual end.
std::u16string_view firstLineEnd(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\n') return u"\n";
    if (text[i] == u'\r') return i + 1 < text.size() && text[i + 1] == u'\n' ? u"\r\n" : u"\r";
  }
  return u"\r\n";
}

void expectSame(const std::u16string& written, const std::u16string& expected, const char* what) {
  if (written == expected) return;
  size_t at = 0;
  while (at < written.size() && at < expected.size() && written[at] == expected[at]) ++at;
  std::fprintf(stderr, "%s: the text written again differs at character %zu of %zu (%zu expected)\n", what, at,
               written.size(), expected.size());
  auto around = [at](const std::u16string& text) {
    std::string shown;
    for (size_t i = at >= 16 ? at - 16 : 0; i < text.size() && i < at + 16; ++i) {
      char code[8];
      std::snprintf(code, sizeof code, "%04X ", static_cast<unsigned>(text[i]));
      shown += code;
    }
    return shown;
  };
  std::fprintf(stderr, "  written:  %s\n  expected: %s\n", around(written).c_str(), around(expected).c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  startFuzzGuiApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 64 * 1024) return 0;
  static const int encodings[] = {vd::kRVEncoding8Bit, vd::kRVEncodingUTF8, vd::kRVEncodingUTF16BE,
                                  vd::kRVEncodingUTF16LE};
  const int encoding = encodings[data[0] & 3];
  const bool forEditor = (data[0] & 4) != 0;
  const bool withOptions = (data[0] & 8) != 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  vd::TvdRichViewLoaderParameters parameters;
  vd::TvdRVReadOptions options;
  options.Encoding = encoding;
  options.Class = &vd::TvdRichViewPlainLoader::Class();
  options.ForEditor = forEditor;
  if (withOptions) options.Parameters = &parameters;
  const vd::TvdRVReadResult result = vd::rvRead(bytes, options);
  if (!result || !result.Loaded.Document) {
    std::fprintf(stderr, "the plain text was refused: %s\n", result.Refusal.c_str());
    std::abort();
  }
  const vd::TRVDocument& document = *result.Loaded.Document;
  if (vd::DumpDocument(document).empty()) std::abort();

  const std::u16string text = decoded(bytes, encoding);
  if (forEditor) {
    const std::u16string_view usual = firstLineEnd(text);
    expectSame(vd::RVSaveText(document, 80, usual, true), text, "read for an editor");
  } else if (!withOptions) {
    expectSame(vd::RVSaveText(document), withLineEnds(text, u"\r\n"), "read for a view");
  } else {
    expectSame(withLineEnds(vd::RVSaveText(document), u""), withLineEnds(text, u""), "read for a view, wrapped");
  }
  return 0;
}
