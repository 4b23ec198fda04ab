// The legacy HTML import's font service on Qt's font database and font metrics: installed families, the
// metrics of a font at a pixel height, text widths and the primary screen's logical pixels per inch. A program
// makes one once its QGuiApplication exists and passes it to what lays out HTML on the screen:
//   const vd::oldhtml::TQtFontService fonts;
//   options.Fonts = &fonts;  // TvdRichViewLoaderParameters
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/richview/html/old_fontService.h"

namespace vd::oldhtml {

class TQtFontService : public IFontService {
 public:
  // Reads the installed families once; call it after the QGuiApplication is made.
  TQtFontService();
  int pixelsPerInch() const override { return ppi_; }
  // Installed: listed by Qt (a family several foundries make listed without its foundry), or a name the
  // system shows in a face of its own, as Qt shows it ("Courier New" in its metric-compatible substitute).
  bool isFamilyInstalled(std::string_view family) const override;
  // A generic family ("monospace") is the installed family the system shows for it.
  std::string familyFor(std::string_view family) const override;
  bool isSymbolFamily(std::string_view family) const override;
  TFontMetrics metrics(const TFontRequest& font) const override;
  int textWidth(std::u16string_view text, const TFontRequest& font) const override;

 private:
  // The system's face for a name Qt does not list, by lower-case name: asked once per name.
  const std::string& systemFamily(std::string_view family) const;

  std::vector<std::string> families_;  // lower case, sorted
  mutable std::mutex systemLock_;
  mutable std::unordered_map<std::string, std::string> systemFamilies_;
  std::vector<std::string> symbolFamilies_;
  int ppi_ = 96;
};

}  // namespace vd::oldhtml
