// Inserts arbitrary content (RTF, HTML, VDF or plain text, as the loaders tell them apart) at a caret in a
// document that holds a heading, a numbered list of two items and a plain paragraph, as a paste into the memo
// does. The first byte picks the caret's place (in a heading, before, inside or after a list item's text, at the
// end), the second whether the caret stays after the inserted content; the rest is the content, widened from
// Latin-1. Whatever comes in, the insert must keep the document whole (lists, markers, paragraphs), not crash
// and not leak.
#include <QTextCursor>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzGuiApplication.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVDump.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richview/vdRVAfterLoadEdit.h"
#include "lib/richview/vdRVDocumentCaret.h"

namespace {

constexpr char16_t kListedDocument[] =
    u"{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}{\\f1 Courier New;}}"
    u"{\\*\\listtable{\\list{\\listlevel\\levelnfc0\\levelstartat1{\\leveltext\\'02\\'00.;}\\fi-360\\li720}"
    u"\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}"
    u"\\pard\\qc\\f0\\fs32{\\b Licence} terms\\par"
    u"\\pard\\ls1{\\listtext 1.\\tab}\\f1\\fs20 first\\par"
    u"\\pard\\ls1{\\listtext 2.\\tab}\\f1\\fs20 second\\par"
    u"\\pard\\f0 closing words\\par}";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  startFuzzGuiApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 16 * 1024) return 0;
  vd::TvdRichMemoRVStyle sheet;
  vd::TRVDocument document(&sheet);
  // Small cell bounds, which the insert's read takes too: the tables an input asks for stay small enough to
  // fuzz quickly.
  document.CellLimits = vd::TRVCellLimits{2000, 4000, 400};
  vd::TRVDocumentCaret caret(document);
  if (!vd::rvInsertAtCaret(caret, kListedDocument, true)) __builtin_trap();

  QTextCursor place = caret.textCursor();
  place.movePosition(QTextCursor::End);
  place.setPosition(data[0] % (place.position() + 1));
  caret.setTextCursor(place);
  std::u16string content;
  content.reserve(size - 2);
  for (size_t i = 2; i < size; ++i) content.push_back(data[i]);
  vd::rvInsertAtCaret(caret, content, (data[1] & 1) != 0);
  const std::string dump = vd::DumpDocument(document);
  if (dump.empty()) __builtin_trap();
  return 0;
}
