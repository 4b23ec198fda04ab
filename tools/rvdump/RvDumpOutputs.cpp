#include "tools/rvdump/RvDumpOutputs.h"

#include <QString>

#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVDump.h"
#include "lib/richview/vdRVLoaders.h"

namespace vd::rvdump {

namespace {

void writeText(QTextEdit& view, std::ostream& out) {
  const std::u16string text = rvViewDocument(&view)->GetPlainText();
  out << QString::fromStdU16String(text).toStdString() << "\n";
}

void writeDump(QTextEdit& view, std::ostream& out) { out << DumpDocument(*rvViewDocument(&view)); }

void writeItems(QTextEdit& view, std::ostream& out) { out << DumpItems(*rvViewDocument(&view)); }

void writeStyles(QTextEdit& view, std::ostream& out) { out << DumpStyles(*rvViewStyle(&view)); }

}  // namespace

const std::vector<TOutputMode>& outputModes() {
  static const std::vector<TOutputMode> modes = {
      {"text", "the document's text, paragraphs on lines of their own (UTF-8)", &writeText},
      {"dump", "items and styles, as the tests compare documents", &writeDump},
      {"items", "the items only", &writeItems},
      {"styles", "the style sheet only", &writeStyles},
      // The VDF, HTML and RTF writers add their modes here ("vdf", "html", "rtf").
  };
  return modes;
}

}  // namespace vd::rvdump
