// The program's own window for a topic of a compiled help file (".chm"), where the desktop has no viewer that
// opens a help file at a topic. It shows the topic's page as Qt's text browser renders it (HTML 4, CSS 2 in
// part, no scripts), its pictures and style sheets read out of the help file, and follows a link to another
// topic of the help file in the same window; a web address opens in the desktop's browser, and nothing else is
// loaded. Back and Forward (Alt+Left, Alt+Right) walk the topics seen. The help system (HtmlHelp.h) shows its
// topics here; call ShowHelpTopic.
#pragma once

#include <QTextBrowser>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/controls/commonObjectsVisual.h"

namespace vd {

// Reads one inner file of a compiled help file ("/html/intro.htm"; "\" counts as "/", letter case is ignored);
// nothing when the help file or the inner file cannot be read.
using TCompiledHelpReader =
    std::function<std::optional<std::vector<uint8_t>>(const std::u16string& helpFile, const std::u16string& innerPath)>;

// The scheme of the pages inside the help file, "vdhelp:/html/intro.htm": relative links and pictures resolve
// against it as against any address.
inline constexpr char kHelpPageScheme[] = "vdhelp";

// The browser of the viewer: every page, picture and style sheet comes from the help file through the reader.
class TvdHelpBrowser : public QTextBrowser {
  Q_OBJECT

 public:
  explicit TvdHelpBrowser(QWidget* parent = nullptr);
  void SetHelpFile(std::u16string helpFile, TCompiledHelpReader reader);
  QVariant loadResource(int type, const QUrl& name) override;

 private:
  std::u16string helpFile_;
  TCompiledHelpReader reader_;
};

class TvdHelpViewer : public TvdForm {
  Q_OBJECT

 public:
  explicit TvdHelpViewer(QWidget* owner = nullptr);

  // Shows the topic ("intro.htm", "/html/a.htm#part"; a "::/" form is read too) of the help file; false, with a
  // page that says so, when the help file holds no such topic.
  bool ShowTopic(const std::u16string& helpFile, const std::u16string& topic, TCompiledHelpReader reader);
  // Shows a page that tells that the help file has no topic for the context number.
  void ShowMissingContext(const std::u16string& helpFile, unsigned context);

  TvdHelpBrowser* Browser() const { return browser_; }
  const std::u16string& HelpFile() const { return helpFile_; }
  // The topic shown, as a path inside the help file ("/intro.htm"); empty when none is.
  std::u16string CurrentTopic() const;

 private:
  void linkClicked(const QUrl& link);
  void showNotFound(const QString& text);

  TvdHelpBrowser* browser_ = nullptr;
  std::u16string helpFile_;
  TCompiledHelpReader reader_;
  bool pageShown_ = false;  // a page of the help file shows (not a note that something is missing)
};

// The topic part of a link inside a help page or of a help address: "intro.htm" of "mk:@MSITStore:x.chm::/intro.htm",
// "ms-its:x.chm::/intro.htm" and "its:x.chm::/intro.htm"; nothing for other addresses.
std::optional<std::u16string> HelpTopicOfAddress(std::u16string_view address);

// The topic that a context number stands for in the help file's context map ("/#IVB": pairs of a context number
// and an offset into "/#STRINGS", where the topic's path ends with a NUL); nothing when the map has none.
std::optional<std::u16string> HelpTopicOfContext(const TCompiledHelpReader& reader, const std::u16string& helpFile,
                                                 unsigned context);

// The process's help viewer, made on first use, shown and brought to the front.
TvdHelpViewer* OpenHelpViewer();
// Shows the topic in the process's help viewer (OpenHelpViewer); the viewer.
TvdHelpViewer* ShowHelpTopic(const std::u16string& helpFile, const std::u16string& topic,
                             const TCompiledHelpReader& reader);
// The process's help viewer, when one is open.
TvdHelpViewer* HelpViewer();
// Closes the process's help viewer.
void CloseHelpViewer();

}  // namespace vd
