// rvdump: loads a file (or standard input) through the rich-view loaders, as a view of the program would, and
// prints the result in one of the output modes.
//
//   rvdump [--mode text|dump|...] [--encoding auto|1|2|3|4] [--format auto|plain|vdf|html|rtf]
//          [--editor] [--codepage N] FILE|-
//
// With --encoding auto (the default) a byte-order mark chooses UTF-8 or UTF-16 (and is skipped); without
// one the bytes are 8-bit text in the system code page (1252 unless --codepage says otherwise). --editor
// loads into an editor instead of a read-only view. Exit code 0 on success, 1 when the load failed, 2 for a
// wrong command line.
#include <QApplication>

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>

#include "lib/common/vdStreams.h"
#include "lib/richview/engine/ui/RichView.h"
#include "lib/richview/engine/ui/RichViewEdit.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richview/vdRVLoaders.h"
#include "platform/CodePage.h"
#include "platform/Sandbox.h"
#include "tools/rvdump/RvDumpOutputs.h"

namespace {

using namespace vd;

// The usage text: asked for with --help, on standard output and exit code 0 (as the other tools do); after a
// wrong command line, on standard error with what was wrong and exit code 2.
int usage(const char* message) {
  std::ostream& out = message ? std::cerr : std::cout;
  if (message) out << "rvdump: " << message << "\n";
  out << "usage: rvdump [--mode MODE] [--encoding auto|1|2|3|4] [--format auto|plain|vdf|html|rtf]\n"
         "              [--editor] [--codepage N] FILE|-\n"
         "encodings: 1 8-bit (system code page), 2 UTF-8, 3 UTF-16 big-endian, 4 UTF-16 little-endian\n"
         "modes:\n";
  for (const auto& mode : rvdump::outputModes()) out << "  " << mode.Name << "  " << mode.Description << "\n";
  return message ? 2 : 0;
}

// The encoding a byte-order mark names (and its length); 8-bit without one.
int sniffEncoding(const std::string& bytes, size_t& bomLength) {
  bomLength = 0;
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    bomLength = 3;
    return kRVEncodingUTF8;
  }
  if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0) {
    bomLength = 2;
    return kRVEncodingUTF16LE;
  }
  if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFE\xFF") == 0) {
    bomLength = 2;
    return kRVEncodingUTF16BE;
  }
  return kRVEncoding8Bit;
}

const TvdRichViewLoaderClass* formatClass(const std::string& name, bool& known) {
  known = true;
  if (name == "auto") return nullptr;
  if (name == "plain") return &loaderClassForFormat(rvlfPlain);
  if (name == "vdf") return &loaderClassForFormat(rvlfVDF);
  if (name == "html") return &loaderClassForFormat(rvlfHTML);
  if (name == "rtf") return &loaderClassForFormat(rvlfRTF);
  known = false;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  std::string modeName = "text", encodingName = "auto", formatName = "auto", file;
  bool editor = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string& target) {
      if (i + 1 >= argc) return false;
      target = argv[++i];
      return true;
    };
    if (arg == "--mode") {
      if (!value(modeName)) return usage("--mode needs a value");
    } else if (arg == "--encoding") {
      if (!value(encodingName)) return usage("--encoding needs a value");
    } else if (arg == "--format") {
      if (!value(formatName)) return usage("--format needs a value");
    } else if (arg == "--codepage") {
      std::string page;
      if (!value(page)) return usage("--codepage needs a value");
      if (!platform::setSystemCodePage(static_cast<unsigned>(std::strtoul(page.c_str(), nullptr, 10))))
        return usage(("unknown code page \"" + page + "\"").c_str());
    } else if (arg == "--editor") {
      editor = true;
    } else if (arg == "--help" || arg == "-h") {
      return usage(nullptr);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage(("unknown option \"" + arg + "\"").c_str());
    } else if (!file.empty()) {
      return usage("only one file");
    } else {
      file = arg;
    }
  }
  if (file.empty()) return usage("no file");
  const rvdump::TOutputMode* mode = nullptr;
  for (const auto& m : rvdump::outputModes())
    if (modeName == m.Name) mode = &m;
  if (!mode) return usage("unknown mode");
  bool knownFormat = false;
  const TvdRichViewLoaderClass* cls = formatClass(formatName, knownFormat);
  if (!knownFormat) return usage("unknown format");

  // Qt's runtime folder, when the session gives none, lies in a folder of the run's own that goes at the end.
  struct TRunFolder {
    std::filesystem::path path;
    ~TRunFolder() {
      std::error_code ec;
      if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
  } runFolder;
  const char* session = std::getenv("XDG_RUNTIME_DIR");
  if (session == nullptr || *session == '\0') {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "rvdump-XXXXXX").string();
    if (!ec && ::mkdtemp(pattern.data()) != nullptr) {
      runFolder.path = pattern;
      platform::provideQtRuntimeFolder(runFolder.path);
    }
  }
  QApplication app(argc, argv);
  try {
    std::string bytes;
    if (file == "-") {
      bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
      TFileStream input(file, fmOpenRead | fmShareDenyWrite);
      bytes.resize(static_cast<size_t>(input.Size()));
      input.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    size_t bomLength = 0;
    int encoding = sniffEncoding(bytes, bomLength);
    if (encodingName != "auto") {
      char* end = nullptr;
      encoding = static_cast<int>(std::strtol(encodingName.c_str(), &end, 10));
      if (*end) return usage("unknown encoding");
      bomLength = 0;  // a named encoding reads the bytes as they are
    }
    TStringStream stream(bytes.substr(bomLength));

    TRichView view;
    TRichViewEdit edit;
    QTextEdit& target = editor ? static_cast<QTextEdit&>(edit) : static_cast<QTextEdit&>(view);
    if (editor) edit.SetStyle(new TvdRichMemoRVStyle(), true);
    else view.SetStyle(new TvdRichMemoRVStyle(), true);
    std::string reason;
    if (!TvdRichViewLoader::loadFromStream(stream, encoding, &target, cls, &reason)) {
      std::cerr << "rvdump: nothing was loaded from " << file;
      if (!reason.empty()) std::cerr << ": " << reason;
      std::cerr << "\n";
      return 1;
    }
    mode->Write(target, std::cout);
  } catch (const std::exception& e) {
    std::cerr << "rvdump: " << file << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
