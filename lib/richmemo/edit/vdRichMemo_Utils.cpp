/*
 * Supplies the clipboard format numbers and descriptions, the character tables and the shared
 * command pictures of the memo. The named formats are looked up by name at each call, while the
 * paste priority list is built from them once and then kept. The picture list is filled from
 * compiled-in resources when first asked for, and richMemoImageIndexes translates a command slot
 * into a place in that list. The functions here that use this table call richMemoImages()
 * beforehand, because the table holds -1 throughout until the list has been built.
 */
#include "lib/richmemo/edit/vdRichMemo_Utils.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <algorithm>
#include <memory>

#include "lib/controls/vdImageList.h"
#include "lib/text/ui/vdClipboard.h"

// The pictures are a resource of a static library: registered before their first use. (The resource macro
// cannot stand inside a namespace.)
static void initRichMemoImageResource() {
  // The initialiser of a function-local static runs once, so repeated calls cost no more than a
  // check.
  static const bool registered = [] {
    Q_INIT_RESOURCE(richmemo_images);
    return true;
  }();
  (void)registered;
}

namespace vd {

namespace {

struct FormatDescription {
  uint32_t format;
  const char16_t* text;
};

}  // namespace

uint32_t CF_RICHMEMO() { return RegisterClipboardFormat(kRichMemoClipboardFormatName); }
uint32_t CF_HTMLTEXT() { return RegisterClipboardFormat(kHtmlTextClipboardFormatName); }
uint32_t CF_HTML() { return RegisterClipboardFormat(kHtmlClipboardFormatName); }
uint32_t CF_RTF() { return RegisterClipboardFormat(kRtfClipboardFormatName); }
uint32_t CF_RICHVIEW() { return RegisterClipboardFormat(kRichViewClipboardFormatName); }
uint32_t CF_URL() { return RegisterClipboardFormat(kUrlClipboardFormatName); }

const TvdClipboardFormats& pasteClipboardFormats() {
  // CF_URL and CF_RICHVIEW are not in the list, so isInClipboardFormats turns them down although
  // they have descriptions. The array type fixes the length at seven, so a further format needs a
  // change of that type too.
  static const TvdClipboardFormats formats = {CF_RICHMEMO(),  CF_RTF(), CF_HTML(), CF_HTMLTEXT(),
                                              CF_UNICODETEXT, CF_TEXT,  CF_BITMAP};
  return formats;
}

// Asking for the list is enough, as its static is built on the first call.
void setupClipboardFormats() { pasteClipboardFormats(); }

bool isInClipboardFormats(uint32_t format) {
  const TvdClipboardFormats& formats = pasteClipboardFormats();
  return std::find(formats.begin(), formats.end(), format) != formats.end();
}

void getClipboardFormatDescription(uint32_t format, std::u16string& description) {
  // The registered numbers are known only at run time, so the table is put together at each call.
  // CF_BITMAP has no row here and therefore gets an empty description although the memo pastes it.
  const FormatDescription table[] = {
      {CF_TEXT, u"Inserts the contents of the Clipboard as text without any formatting."},
      {CF_UNICODETEXT, u"Inserts the contents of the Clipboard as unicode text without any formatting."},
      {CF_RICHMEMO(), u"Inserts the contents of the Clipboard as text with Vendalore format."},
      {CF_HTMLTEXT(), u"Inserts the contents of the Clipboard as text with HTML format."},
      {CF_URL(), u"Inserts the contents of the Clipboard as hyperlink."},
      {CF_HTML(), u"Inserts the contents of the Clipboard as text with HTML format."},
      {CF_RTF(), u"Inserts the contents of the Clipboard as text with microsofts font and table formatting."},
      {CF_RICHVIEW(), u"Inserts the contents of the Clipboard as text with richview font and table formatting."},
  };
  // Clearing first gives an unknown format an empty text instead of whatever the caller's string
  // held before.
  description.clear();
  if (format == 0) return;
  for (const FormatDescription& d : table)
    if (d.format == format) {
      description = d.text;
      return;
    }
}

bool IsFontHebrew(std::u16string_view familyName) {
  if (familyName.empty() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  const std::u16string_view name = familyName.substr(0, 31);
  const QString family = QString::fromUtf16(name.data(), static_cast<qsizetype>(name.size()));
  // The name must match a whole family name, apart from case; an unknown family ends here as
  // false.
  if (!QFontDatabase::families().contains(family, Qt::CaseInsensitive)) return false;
  return QFontDatabase::writingSystems(family).contains(QFontDatabase::Hebrew);
}

const std::array<char16_t, 4> vdListStartChars = {u'-', u'\u2013', u'\u2014', u'*'};
const std::u16string_view vdApostropheChars = u"`'\u2019";
const std::u16string_view vdBracketChars = u"();,:/\\<>[]~+-=\u2013\u2014";
const std::u16string_view vdWordDelimiters =
    u"?#$%^_|&~ .;,:(){}\"/\\<>![]\u2018\u201C\u201D-+*=\u00A0\u201E`\t\u2013\u2014\u2026";
const std::array<std::u16string_view, 4> vdBulletFontNames = {u"Symbol", u"", u"", u""};

// -1 marks a slot without a picture. Real indexes are written by richMemoImages() and
// setRichMemoImage().
std::array<int, kRichMemoImageCount> richMemoImageIndexes = [] {
  std::array<int, kRichMemoImageCount> indexes{};
  indexes.fill(-1);
  return indexes;
}();

std::string_view richMemoImageName(int slot) {
  // The slot is the array index, so the names must keep the order of TvdRichMemoImage: slot 1,
  // rmiBold, gives "bold". A name left out would still compile, shifting the later names and
  // leaving an empty one at the end.
  static constexpr std::array<std::string_view, kRichMemoImageCount> kNames = {
      "template-commands", "bold",          "italic",           "underline",      "font-grow",
      "font-shrink",       "align-left",    "align-center",     "align-right",    "left-to-right",
      "right-to-left",     "decrease-indent", "increase-indent", "numbering",     "bullets",
      "text-color",        "highlight",     "smile",            "format-painter", "templates",
      "clear-formatting",  "change-case",   "tables",           "search-text",    "insert-image",
      "edit-url",          "edit-help-link", "miscellaneous",   "close-search",   "show-replace",
      "paragraph-color",   "document-color", "background-image", "setup-templates", "undo",
      "redo",              "cut",           "copy",             "paste",          "paste-special",
      "select-all",        "insert-table",  "visit-link",       "copy-url",       "open-file",
      "save-file",         "add-to-dictionary"};
  return slot >= 0 && slot < kRichMemoImageCount ? kNames[slot] : std::string_view();
}

TvdImageList* richMemoImages() {
  // Building the list also fills richMemoImageIndexes, a side effect that callers rely on.
  static const std::unique_ptr<TvdImageList> list = [] {
    auto images = std::make_unique<TvdImageList>(16, 16);
    for (int slot = 0; slot < kRichMemoImageCount; ++slot) {
      const QImage picture = richMemoImageResource(slot);
      // The index that Add returns is stored, not the slot number, because a missing picture is
      // skipped and the two can then differ.
      if (!picture.isNull())
        richMemoImageIndexes[slot] = images->Add(picture.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    return images;
  }();
  return list.get();
}

QImage richMemoImageResource(int slot) {
  const std::string_view name = richMemoImageName(slot);
  // An invalid slot has an empty name, so this one test also covers the range check.
  if (name.empty()) return QImage();
  initRichMemoImageResource();
  return QImage(QStringLiteral(":/richmemo/images/%1.png")
                    .arg(QLatin1String(name.data(), static_cast<qsizetype>(name.size()))));
}

QIcon richMemoIcon(int slot) {
  // The list is fetched before the table is read; on a first call the table would otherwise still
  // say -1 for an existing picture.
  TvdImageList* images = richMemoImages();
  if (slot < 0 || slot >= kRichMemoImageCount || !images->HasIndex(richMemoImageIndexes[slot])) return QIcon();
  return QIcon(images->GetPixmap(richMemoImageIndexes[slot]));
}

void setRichMemoImage(int slot, const QImage& picture) {
  if (slot < 0 || slot >= kRichMemoImageCount) return;
  // Building the list first means the compiled-in pictures are already entered and cannot later
  // overwrite the index set here.
  TvdImageList* images = richMemoImages();
  if (images->HasIndex(richMemoImageIndexes[slot]))
    images->Replace(richMemoImageIndexes[slot], picture);
  else
    richMemoImageIndexes[slot] = images->Add(picture);
}

}  // namespace vd
