#include "lib/richview/vdRVAfterLoad.h"

#include <QFontDatabase>
#include <QSet>
#include <QTextEdit>
#include <charconv>
#include <climits>

#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVItem.h"
#include "lib/richview/engine/RVTable.h"
#include "lib/richview/engine/ui/RichViewEdit.h"
#include "lib/richview/vdRVAfterLoadEdit.h"
#include "lib/richview/vdRVReadContext.h"
#include "lib/richview/vdRVViews.h"
#include "platform/Fonts.h"

namespace vd {

namespace {

std::string narrow(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// Accepts a number only if it fills the whole text. "12px", an empty text and a value too large
// for int all give the fallback.
int toIntOr(std::string_view text, int fallback) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() ? value : fallback;
}

template <typename Fn>
void forEachCell(TCustomRVData& data, int item, Fn&& fn) {
  // Does nothing for an item that is no table, and passes over positions where the table returns
  // no cell, so `fn` gets an existing cell in every call.
  TRVTableItemInfo* table = data.GetTable(item);
  if (!table) return;
  for (int r = 0; r < table->RowCount(); ++r)
    for (int c = 0; c < table->ColCount(); ++c)
      if (TRVTableCellData* cell = table->Cells(r, c)) fn(*cell);
}

}  // namespace

// "<cid=a1 width=40 height=x>" gives the content id "a1", width 40 and, as "x" is no number,
// height 10. The output is reset only once the brackets are found, so on false it keeps its
// content.
bool parsePicturePlaceholder(const std::u16string& name, TvdRVPlaceholder& placeholder) {
  if (name.size() < 2 || name.front() != u'<' || name.back() != u'>') return false;
  placeholder = {};
  const std::string inner = narrow(std::u16string_view(name).substr(1, name.size() - 2));
  size_t pos = 0;
  while (pos < inner.size()) {
    size_t end = inner.find(' ', pos);
    if (end == std::string::npos) end = inner.size();
    const std::string_view part = std::string_view(inner).substr(pos, end - pos);
    pos = end + 1;
    if (part.empty()) continue;
    // Splits at the first "=", so a value may hold further ones but no space. A part without "="
    // is all key, which is how a bare "imgbg" is recognised; unknown keys are ignored.
    const size_t eq = part.find('=');
    const std::string_view key = part.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1);
    if (key == "imgbg") placeholder.Background = true;
    else if (key == "cid") placeholder.ContentId = std::string(value);
    else if (key == "width") placeholder.Width = toIntOr(value, 10);
    else if (key == "height") placeholder.Height = toIntOr(value, 10);
    else if (key == "style") placeholder.Style = toIntOr(value, 0);
  }
  return true;
}

namespace {

// The picture step: backgrounds go to `background` (none: dropped); `clearBackground` empties it first when
// the text names a background picture, as an editor's load does.
bool applyPictures(TCustomRVData& data, const TvdLoadPictureEvent& request, TRVDocument* background,
                   bool clearBackground) {
  bool metPicture = false;
  // Runs backwards because items are deleted on the way: removing item i moves only those already
  // visited.
  for (int i = data.ItemCount() - 1; i >= 0; --i) {
    const int kind = data.GetItemStyle(i);
    if (kind == rvsTable) {
      forEachCell(data, i, [&](TCustomRVData& cell) {
        if (cell.ItemCount() > 0 && applyPictures(cell, request, background, clearBackground)) metPicture = true;
      });
      continue;
    }
    if (kind != rvsPicture && kind != rvsHotPicture) continue;
    metPicture = true;
    TvdRVPlaceholder placeholder;
    if (!parsePicturePlaceholder(data.GetItemName(i), placeholder)) continue;
    if (!placeholder.ContentId.empty()) {
      // Clears before the picture is asked for, so if none arrives the editor does not keep
      // showing the background of its former text.
      if (placeholder.Background && clearBackground && background) {
        background->BackgroundBitmap = QImage();
        background->BackgroundStyle = static_cast<TBackgroundStyle>(placeholder.Style);
      }
      QImage picture;
      if (request) {
        std::u16string message;
        request(placeholder.ContentId, message, picture);
      }
      if (picture.isNull()) {
        // With no handler or no picture, an inline placeholder is deleted at once. A background
        // one goes on to the deletion below, which must not happen twice for the same index.
        if (!placeholder.Background) {
          data.DeleteItems(i, 1);
          continue;
        }
      } else if (placeholder.Background) {
        if (background) {
          background->BackgroundBitmap = picture;
          background->BackgroundStyle = static_cast<TBackgroundStyle>(placeholder.Style);
        }
      } else if (auto* graphic = data.GetItemAs<TRVGraphicItemInfo>(i)) {
        graphic->Image = picture;
        // Each side falls back by itself: a 100 by 50 picture with width 40 and height 0 in the
        // placeholder is shown at 40 by 50.
        graphic->ImageWidth = placeholder.Width > 0 ? placeholder.Width : picture.width();
        graphic->ImageHeight = placeholder.Height > 0 ? placeholder.Height : picture.height();
        data.ItemChanged(i);
      }
    }
    // A background placeholder is only a carrier for the id and style, so its item goes whether or
    // not a picture was set.
    if (placeholder.Background) data.DeleteItems(i, 1);
  }
  return metPicture;
}

}  // namespace

bool ApplyPicturesInRVData(TCustomRVData& data, const TvdRichViewLoaderParameters* options, TRichViewEdit* editor,
                           QTextEdit* view, const IvdRVReadContext* context) {
  // Saves the walk through all items and cells when the document holds no pictures.
  if (!data.Document().HoldsPictureObjects()) return false;
  TRVDocument* background = view ? rvViewDocument(view) : &data.Document();
  // An editor's document takes precedence over the view's as the place for the background, and
  // only with an editor is an old background cleared first.
  return applyPictures(data, rvPictureRequest(options, context),
                       editor ? &editor->Document() : background, editor != nullptr);
}

void CheckRVData(TCustomRVData& data) {
  for (int i = 0; i < data.ItemCount(); ++i) {
    const int kind = data.GetItemStyle(i);
    // INT_MAX marks text whose style was never set; it becomes text style 0. Tables are entered,
    // so text in nested cells is covered as well.
    if (kind == INT_MAX) data.SetItemTextStyle(i, 0);
    else if (kind == rvsTable) forEachCell(data, i, [](TCustomRVData& cell) { CheckRVData(cell); });
  }
}

void MakeIndentsSane(TRVStyle& sheet) {
  // The left indent is corrected first, as the second test relies on it. Left 20 with first -30
  // would start 10 pixels outside the margin, so first becomes -20; left -5 with first -3 becomes
  // 0 and 0.
  auto fix = [](int& left, int& first) {
    if (left < 0) left = 0;
    if (left + first < 0) first = -left;
  };
  for (int i = 0; i < sheet.ParaStyles.Count(); ++i) {
    TParaInfo& para = sheet.ParaStyles[i];
    fix(para.LeftIndent, para.FirstIndent);
  }
  for (int i = 0; i < sheet.ListStyles.Count(); ++i)
    for (TRVListLevel& level : sheet.ListStyles[i].Levels) fix(level.LeftIndent, level.FirstIndent);
}

void ReplaceMissingFonts(TRVStyle& sheet) {
  QSet<QString> installed;
  // Both sides are case-folded, so a document's "ARIAL" finds "Arial". Each family enters the set
  // with and without its foundry, and either form counts as installed.
  for (const QString& family : QFontDatabase::families()) {
    installed.insert(family.toCaseFolded());
    // "Z003 [urw]": a family several foundries make, which documents name without the foundry.
    installed.insert(QString::fromUtf8(platform::familyWithoutFoundry(family.toStdString())).toCaseFolded());
  }
  for (int i = 0; i < sheet.TextStyles.Count(); ++i) {
    TFontInfo& style = sheet.TextStyles[i];
    // Shown in Tahoma, but the style keeps the document's name, so that saving does not rename the font. A
    // fallback the reader found (the generic family an RTF font table names) stays.
    if (style.FallbackFontName.empty() && !installed.contains(QString::fromStdU16String(style.FontName).toCaseFolded()))
      style.FallbackFontName = u"Tahoma";
  }
}

namespace {
// The check of unset text styles, left out (with its read of every cell) when no item can have one.
void checkLoadedStyles(TRVDocument& document) {
  if (document.MayHoldKind(INT_MAX)) CheckRVData(document);
}
}  // namespace

void rvAfterLoadDocument(TRVDocument& document, const TvdRichViewLoaderParameters* options) {
  // There is no view or editor here, so a background picture goes to the document itself and an
  // existing one is not cleared first.
  if (rvAllowedImages(options, nullptr)) ApplyPicturesInRVData(document, options, nullptr, nullptr);
  checkLoadedStyles(document);
  if (TRVStyle* sheet = document.Style()) {
    MakeIndentsSane(*sheet);
    ReplaceMissingFonts(*sheet);
  }
}

void rvAfterLoadBeforeView(TRVDocument& document, const TvdRichViewLoaderParameters* options,
                           const IvdRVReadContext* context, bool forEditor) {
  // Lives until the function returns, so the item, style and margin changes below all fall within
  // one bulk edit.
  TRVBulkEdit bulk(document);
  // A page without pictures is not read through for them (with its tables' cells, each a read of its own).
  if (rvAllowedImages(options, context) && document.HoldsPictureObjects())
    applyPictures(document, rvPictureRequest(options, context), &document, forEditor);
  checkLoadedStyles(document);
  if (TRVStyle* sheet = document.Style()) {
    MakeIndentsSane(*sheet);
    ReplaceMissingFonts(*sheet);
  }
  // Margins and formats come last because they have to reflect the indents and fallback fonts set
  // just above.
  document.ApplyMargins();
  document.RefreshFormats();
}

void rvAfterLoad(QTextEdit* view, TvdRichViewLoaderParameters* options, IvdRVReadContext* context) {
  TRichViewEdit* editor = rvViewEditor(view);
  if (!rvViewDocument(view) || !editor) {
    rvViewFormat(view);
    return;
  }
  // The steps that shape a text for an editor apply to editors only, never to a read-only view.
  const bool wasReadOnly = editor->ReadOnly();
  editor->SetReadOnly(false);
  // Its destructor puts the read-only state back on every way out, an exception included. It runs
  // after rvViewFormat, so the formatting still happens with the editor writable.
  struct TRestoreReadOnly {
    TRichViewEdit* editor;
    bool readOnly;
    ~TRestoreReadOnly() { editor->SetReadOnly(readOnly); }
  } restore{editor, wasReadOnly};
  if (options) rvAfterLoadEdit(*editor, *options, context);
  rvViewFormat(view);
}

}  // namespace vd
