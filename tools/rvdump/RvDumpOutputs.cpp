/*
 * Turns the document of a loaded view into one of several text forms on a stream. Each writer
 * fetches the document or its style sheet from the view and passes it to a library function; the
 * table at the end ties the writers to the mode names that the command line looks up and the usage
 * text lists.
 */
#include "tools/rvdump/RvDumpOutputs.h"

#include <QString>

#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVDump.h"
#include "lib/richview/engine/rtf/RVRTFWriter.h"
#include "lib/richview/vdRVExport.h"
#include "lib/richview/vdRVLoaders.h"
#include "lib/richview/vdRVVDFWriter.h"

namespace vd::rvdump {

namespace {

// The library gives UTF-16, so the text goes through QString to become UTF-8, as in the other
// writers that convert.
void writeText(QTextEdit& view, std::ostream& out) {
  const std::u16string text = rvViewDocument(&view)->GetPlainText();
  out << QString::fromStdU16String(text).toStdString() << "\n";
}

void writeDump(QTextEdit& view, std::ostream& out) { out << DumpDocument(*rvViewDocument(&view)); }

void writeItems(QTextEdit& view, std::ostream& out) { out << DumpItems(*rvViewDocument(&view)); }

void writeStyles(QTextEdit& view, std::ostream& out) { out << DumpStyles(*rvViewStyle(&view)); }

// The pictures go into the output itself, so the dump needs no files beside it.
void writeVDF(QTextEdit& view, std::ostream& out) {
  TvdVDFWriteSettings settings;
  settings.Unicode = true;
  settings.Images = true;
  settings.EmbedImages = true;
  out << QString::fromStdU16String(TvdVDFWriter::Write(*rvViewDocument(&view), settings)).toStdString() << "\n";
}

// Unlike writeText, this runs the export function, with 80 as its line width.
void writeExportedText(QTextEdit& view, std::ostream& out) {
  out << QString::fromStdU16String(RVSaveText(*rvViewDocument(&view), 80)).toStdString() << "\n";
}

void writeHTML(QTextEdit& view, std::ostream& out) { out << RVSaveHTML(*rvViewDocument(&view), {}); }

void writeRTF(QTextEdit& view, std::ostream& out) { out << SaveRTF(*rvViewDocument(&view)); }

}  // namespace

// The table is static because main keeps a pointer to the chosen entry until the document is
// written. Its order is the order in the usage text, and "text" must stay, being the default mode.
const std::vector<TOutputMode>& outputModes() {
  static const std::vector<TOutputMode> modes = {
      {"text", "the document's text, paragraphs on lines of their own (UTF-8)", &writeText},
      {"dump", "items and styles, as the tests compare documents", &writeDump},
      {"items", "the items only", &writeItems},
      {"styles", "the style sheet only", &writeStyles},
      {"vdf", "the document as VDF (UTF-8, pictures embedded)", &writeVDF},
      {"plaintext", "the document's plain-text export, line width 80 (UTF-8)", &writeExportedText},
      {"html", "the document as an HTML page (UTF-8, pictures inline)", &writeHTML},
      {"rtf", "the document as RTF (pictures embedded)", &writeRTF},
  };
  return modes;
}

}  // namespace vd::rvdump
