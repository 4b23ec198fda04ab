/*
 * Translates the program's windows at run time from a text file with one table per locale. setup
 * decodes and parses the file into the tables; switchTo then picks the current locale and walks
 * the open windows, and an application-wide event filter does the same for windows shown later.
 * Each widget keeps its English text in a dynamic property, which serves as the lookup key for
 * every later language and as the text to restore for English. Until setup has succeeded, only
 * English is offered.
 */
#include "installer/ui/InstallerLocalizer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QStringDecoder>
#include <QVariant>
#include <QWidget>

#include <charconv>
#include <fstream>
#include <string>

#include "installer/ui/VendaloreUpdater.h"

namespace vd {

namespace {

// A language file is a table of texts; anything larger is no language file.
constexpr std::uintmax_t kMaxLanguageFileSize = 16 * 1024 * 1024;

// Never returns, so callers need no return or break after it.
[[noreturn]] void malformed(int line, const std::string& what) {
  throw ELocalizerError("Language file line " + std::to_string(line) + ": " + what);
}

// Strips spaces and tabs only. It runs before the escapes are resolved, so a tab written as "\t"
// at either end of a text survives.
std::u16string trimmed(std::u16string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && (text[begin] == u' ' || text[begin] == u'\t')) ++begin;
  while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
  return std::u16string(text.substr(begin, end - begin));
}

// Resolves the escapes of one side of an entry.
std::u16string unescape(std::u16string_view text, int line) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\\') {
      out += text[i];
      continue;
    }
    // Steps onto the character after the backslash, so that in "\\n" the second backslash is used
    // up and the "n" stays a plain letter.
    if (++i == text.size()) malformed(line, "a backslash ends the line");
    switch (text[i]) {
      case u'n': out += u'\n'; break;
      case u'r': out += u'\r'; break;
      case u't': out += u'\t'; break;
      case u'=': out += u'='; break;
      case u'\\': out += u'\\'; break;
      default: malformed(line, "unknown escape");
    }
  }
  return out;
}

// The position of the first "=" that no backslash escapes; npos when there is none.
size_t separatorOf(std::u16string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == u'\\') {
      // Skips the escaped character, whatever it is. In "a\=b=c" the result is 4, not 2; in
      // "a\\=b" the backslash escapes the other backslash and the result is 3.
      ++i;
    } else if (line[i] == u'=') {
      return i;
    }
  }
  return std::u16string_view::npos;
}

// Takes the whole text as a positive decimal number or nothing: "1031" gives 1031, while an empty
// text, "0", "-5", "1031x" and a number too large for an int all give no value.
std::optional<int> localeFromText(std::u16string_view text) {
  const std::string digits = QString::fromStdU16String(std::u16string(text)).toStdString();
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || value <= 0) return std::nullopt;
  return value;
}

std::u16string decodeLanguageFile(const std::string& bytes) {
  auto starts = [&](std::string_view mark) { return bytes.compare(0, mark.size(), mark) == 0; };
  // UTF-8 is the assumption for a file without a byte-order mark; the marks tested below can
  // change it, and they are cut off before decoding.
  QStringDecoder decoder(QStringDecoder::Utf8);
  std::string_view body = bytes;
  if (starts("\xFF\xFE")) {
    decoder = QStringDecoder(QStringDecoder::Utf16LE);
    body.remove_prefix(2);
  } else if (starts("\xFE\xFF")) {
    decoder = QStringDecoder(QStringDecoder::Utf16BE);
    body.remove_prefix(2);
  } else if (starts("\xEF\xBB\xBF")) {
    body.remove_prefix(3);
  }
  const QString text = decoder.decode(QByteArrayView(body.data(), static_cast<qsizetype>(body.size())));
  if (decoder.hasError()) throw ELocalizerError("The language file is not valid UTF-8 or UTF-16 text");
  return text.toStdU16String();
}

// The properties that carry a window's visible texts, and the widgets whose "text" is a caption rather than
// something the user typed.
constexpr const char* kTextProperties[] = {"windowTitle", "text", "title", "toolTip", "placeholderText"};

// Decides by the widget's class, so that text typed into an edit field is left alone while its
// placeholder is translated. Window titles count only for top-level widgets.
bool carriesProperty(const QWidget* widget, const char* property) {
  const std::string_view name = property;
  if (name == "windowTitle") return widget->isWindow();
  if (name == "text") return qobject_cast<const QAbstractButton*>(widget) != nullptr ||
                             qobject_cast<const QLabel*>(widget) != nullptr;
  if (name == "title") return qobject_cast<const QGroupBox*>(widget) != nullptr;
  if (name == "placeholderText") return qobject_cast<const QLineEdit*>(widget) != nullptr;
  // Of the listed properties only toolTip arrives here, and every widget has one.
  return true;
}

}  // namespace

// Reads line by line, with the latest section header deciding where an entry goes. The maps are
// filled as the lines are read, so an error leaves them partly filled; setup therefore passes in
// local ones.
void parseLanguageFile(std::u16string_view text, std::map<int, std::u16string>& names,
                       std::map<int, std::map<std::u16string, std::u16string>>& tables) {
  enum class Section { none, languages, table };
  Section section = Section::none;
  int locale = 0;
  int number = 0;
  size_t start = 0;
  // The bound includes the end so that a last line without a line feed is read as well. For "a=b"
  // the end is 3 and the next start 4, which stops the loop. A final line feed merely yields one
  // more empty line.
  while (start <= text.size()) {
    size_t end = text.find(u'\n', start);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view raw = text.substr(start, end - start);
    start = end + 1;
    ++number;
    // Files with Windows line ends leave a carriage return here, which trimmed would not remove
    // and which would hide a closing "]".
    if (!raw.empty() && raw.back() == u'\r') raw.remove_suffix(1);
    const std::u16string line = trimmed(raw);
    if (line.empty() || line.front() == u';') continue;
    if (line.front() == u'[') {
      if (line.back() != u']') malformed(number, "a section name without \"]\"");
      const std::u16string name = trimmed(std::u16string_view(line).substr(1, line.size() - 2));
      if (QString::fromStdU16String(name).compare(QStringLiteral("Languages"), Qt::CaseInsensitive) == 0) {
        section = Section::languages;
      } else if (const auto id = localeFromText(name)) {
        section = Section::table;
        locale = *id;
        // Creates the table even if no entry follows, so that offers() knows the language. A
        // section that appears twice goes on filling the same table.
        tables[locale];
      } else {
        malformed(number, "a section that is neither [Languages] nor a locale id");
      }
      continue;
    }
    const size_t separator = separatorOf(line);
    if (separator == std::u16string::npos) malformed(number, "no \"=\"");
    // The line is split before its escapes are resolved; afterwards an escaped "=" could not be
    // told from the separator.
    const std::u16string key = unescape(trimmed(std::u16string_view(line).substr(0, separator)), number);
    const std::u16string value = unescape(trimmed(std::u16string_view(line).substr(separator + 1)), number);
    switch (section) {
      case Section::none:
        malformed(number, "an entry before the first section");
      case Section::languages: {
        const auto id = localeFromText(key);
        if (!id) malformed(number, "a language that is no locale id");
        names[*id] = value;
        break;
      }
      case Section::table:
        if (key.empty()) malformed(number, "an empty English text");
        // A text listed twice keeps its last translation.
        tables[locale][key] = value;
        break;
    }
  }
}

TInstallerLocalizer::TInstallerLocalizer() = default;

TInstallerLocalizer::~TInstallerLocalizer() {
  // The filter is there only once switchTo has installed it, and the application object may
  // already be gone when the localizer is destroyed.
  if (watching_ && QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeEventFilter(this);
}

// Everything that can fail works on local variables, and the members are assigned only at the end.
// Calling it again replaces the tables but does not retranslate open windows; that takes a
// switchTo.
void TInstallerLocalizer::setup(const std::filesystem::path& languageFile, const std::filesystem::path& languagesFolder,
                                const std::filesystem::path& buildFolder) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(languageFile, ec);
  if (ec) throw ELocalizerError("The language file " + languageFile.string() + " cannot be read: " + ec.message());
  // Tested before the buffer is allocated, so that an oversized file costs no memory.
  if (size > kMaxLanguageFileSize)
    throw ELocalizerError("The language file " + languageFile.string() + " is too large");
  std::ifstream in(languageFile, std::ios::binary);
  std::string bytes(static_cast<size_t>(size), '\0');
  // Asks for exactly the size found above, so a file that has become shorter since then counts as
  // unreadable. An empty file passes and simply offers no further language.
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    throw ELocalizerError("The language file " + languageFile.string() + " cannot be read");
  }
  std::map<int, std::u16string> names;
  std::map<int, Table> tables;
  parseLanguageFile(decodeLanguageFile(bytes), names, tables);
  tables_ = std::move(tables);
  names_ = std::move(names);
  languagesFolder_ = languagesFolder;
  buildFolder_ = buildFolder;
  initialized_ = true;
}

bool TInstallerLocalizer::offers(int locale) const {
  return locale == kEnglishLocale || (initialized_ && tables_.count(locale) != 0);
}

void TInstallerLocalizer::switchTo(int locale) {
  if (!offers(locale)) return;
  // Set before the windows are walked, because translate and translateWindow read the language
  // from here.
  current_ = locale;
  // The filter is installed once, at the first switch away from English, and stays on after a
  // switch back; eventFilter then does nothing while English is current.
  if (!watching_ && locale != kEnglishLocale && QCoreApplication::instance() != nullptr) {
    QCoreApplication::instance()->installEventFilter(this);
    watching_ = true;
  }
  for (QWidget* window : QApplication::topLevelWidgets()) translateWindow(window);
}

// The lookup needs an exact match, case and punctuation included.
std::u16string TInstallerLocalizer::translate(std::u16string_view english) const {
  const auto table = tables_.find(current_);
  if (current_ == kEnglishLocale || table == tables_.end()) return std::u16string(english);
  const auto found = table->second.find(std::u16string(english));
  return found != table->second.end() ? found->second : std::u16string(english);
}

void TInstallerLocalizer::translateWindow(QWidget* window) const {
  if (window == nullptr) return;
  QList<QWidget*> widgets = window->findChildren<QWidget*>();
  // findChildren reaches every level below the window but leaves out the window itself.
  widgets.prepend(window);
  for (QWidget* widget : widgets) {
    for (const char* property : kTextProperties) {
      if (!carriesProperty(widget, property)) continue;
      // The English text is kept beside the property the first time it is translated.
      const QByteArray keep = QByteArray("vdEnglish_") + property;
      // Translation always starts from the kept English text, never from what is showing. A label
      // "Next" that went to German is looked up as "Next" again for Czech, since the tables know
      // English keys only.
      QVariant english = widget->property(keep.constData());
      if (!english.isValid()) {
        const QVariant current = widget->property(property);
        // Nothing is kept for an empty text, so one that is filled in later can still be picked
        // up.
        if (!current.isValid() || current.toString().isEmpty()) continue;
        if (current_ == kEnglishLocale) continue;
        english = current;
        widget->setProperty(keep.constData(), english);
      }
      const QString text = QString::fromStdU16String(translate(english.toString().toStdU16String()));
      // Setting only real differences avoids needless repaints and change signals.
      if (widget->property(property).toString() != text) widget->setProperty(property, text);
    }
  }
}

// The functions capture this, so the hooks must not be used after the localizer is destroyed. The
// flag and the build folder are taken as they are now; a later setup does not reach hooks already
// handed out.
TUpdaterLocalizer TInstallerLocalizer::hooks() {
  TUpdaterLocalizer hooks;
  hooks.initialized = initialized_;
  hooks.buildFolder = buildFolder_;
  hooks.offers = [this](int locale) { return offers(locale); };
  hooks.defaultLanguage = [this] { return defaultLanguage(); };
  hooks.switchTo = [this](int locale) { switchTo(locale); };
  return hooks;
}

// Sees the events of every object in the application, so the cheap tests come first. Child widgets
// are passed over because translating their window covers them. The base class returns false,
// which lets the event go on to its receiver.
bool TInstallerLocalizer::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && current_ != kEnglishLocale && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->isWindow()) translateWindow(widget);
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace vd
