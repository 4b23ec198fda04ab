// The run-time translation of the installer's windows. English is built in (the texts in the code); other
// languages come from the program's language file in the "languages" folder beside it ("VendaloreInstall.NTV",
// or "VendaloreInstall.NTV.lng"). The start-up sets it up (setup) when that file exists; the main form then
// switches languages through it, which translates the texts, titles and tips of every window, and of every
// window shown later, from the file's table for the language.
//
// The language file is text (UTF-8, or UTF-16 with its byte-order mark). Lines starting with ";" are
// comments. "[Languages]" lists the languages as "<locale id>=<name>"; each "[<locale id>]" section holds
// "<English text>=<translation>" lines. In both texts "\n", "\r", "\t", "\=" and "\\" stand for a line
// feed, a carriage return, a tab, an equals sign and a backslash.
#pragma once

#include <QObject>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "lib/common/vdExceptions.h"

class QWidget;

namespace vd {

struct TUpdaterLocalizer;

// The localizer's own error: a language file that cannot be read or is malformed.
VD_DECLARE_EXCEPTION(ELocalizerError, Exception);

inline constexpr int kEnglishLocale = 1033;

class TInstallerLocalizer : public QObject {
  Q_OBJECT

 public:
  TInstallerLocalizer();
  ~TInstallerLocalizer() override;

  // Reads the language file and keeps the two folders (the build folder for the compiled language files
  // that the main form checks against the program's version). Raises ELocalizerError for a file that cannot
  // be read or holds a malformed line; the localizer then stays as it was.
  void setup(const std::filesystem::path& languageFile, const std::filesystem::path& languagesFolder,
             const std::filesystem::path& buildFolder);
  bool initialized() const { return initialized_; }
  const std::filesystem::path& languagesFolder() const { return languagesFolder_; }
  const std::filesystem::path& buildFolder() const { return buildFolder_; }

  // Whether the language can be shown: English always, others when the file has a section for them.
  bool offers(int locale) const;
  int defaultLanguage() const { return kEnglishLocale; }
  // The languages of the file's "[Languages]" list, by locale id.
  const std::map<int, std::u16string>& languageNames() const { return names_; }
  int currentLanguage() const { return current_; }

  // Makes the language current and translates every window; English puts the built-in texts back. A
  // language the localizer does not offer changes nothing.
  void switchTo(int locale);
  // The text in the current language (the English text when the table has none).
  std::u16string translate(std::u16string_view english) const;
  // Translates the widget and its children into the current language.
  void translateWindow(QWidget* window) const;

  // The hooks the main form uses for its language switch.
  TUpdaterLocalizer hooks();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using Table = std::map<std::u16string, std::u16string>;

  bool initialized_ = false;
  std::filesystem::path languagesFolder_;
  std::filesystem::path buildFolder_;
  std::map<int, Table> tables_;
  std::map<int, std::u16string> names_;
  int current_ = kEnglishLocale;
  bool watching_ = false;
};

// Reads a language file's text into its language names and tables; raises ELocalizerError for a malformed
// line (naming its number).
void parseLanguageFile(std::u16string_view text, std::map<int, std::u16string>& names,
                       std::map<int, std::map<std::u16string, std::u16string>>& tables);

}  // namespace vd
