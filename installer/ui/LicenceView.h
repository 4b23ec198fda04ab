// The licence agreement on the welcome page: "licenses/VendaloreLicense.<language>.rtf" beside the program,
// shown read-only: RTF formatted through the rich-view loaders (the RTF loader), an HTML file as a page. The
// view follows no link and loads nothing a document names, near or remote.
#pragma once

#include "lib/richview/engine/ui/RichView.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace vd {

class TLicenceView : public TRichView {
  Q_OBJECT

 public:
  explicit TLicenceView(QWidget* parent = nullptr);

  // Shows the licence for the language code ("ENU"); "VendaloreLicense.EN.rtf" when the language has none,
  // and the text "License file "<path>" not available..." when neither exists. An RTF file the reader refuses
  // (damaged, or beyond the reader's bounds) shows "License file "<path>" could not be read." rather than an
  // empty page. Answers the file shown.
  std::filesystem::path showLicence(const std::filesystem::path& programFolder, std::string_view languageCode);

  // The licence file for the language: the language's file when it exists, else the English one.
  static std::filesystem::path licenceFile(const std::filesystem::path& programFolder, std::string_view languageCode);

  // Shows a document told by its content: RTF through the RTF loader, HTML as a page, anything else as text
  // in the system code page. False for RTF the reader refuses, which leaves the view as it was.
  bool showDocument(std::string_view bytes);
  // Shows the text as it is (line feeds separate paragraphs).
  void showMessage(const std::u16string& text);

  // Pictures, style sheets and every other resource a document names stay unloaded.
  QVariant loadResource(int type, const QUrl& name) override;
};

}  // namespace vd
