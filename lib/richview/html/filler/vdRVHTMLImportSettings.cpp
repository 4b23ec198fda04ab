/*
 * Holds the import's defaults and derives link styles from existing text styles. A link style is
 * cloned, restyled, offered to the hook and only then compared, so whatever the hook changes
 * decides whether an equal style is reused.
 */
#include "lib/richview/html/filler/vdRVHTMLImportSettings.h"

#include "lib/richview/engine/RVData.h"
#include "platform/CodePage.h"

namespace vd::oldhtml {

TRvHtmlImportSettings::TRvHtmlImportSettings(const IFontService& fonts, unsigned codePage)
    : DefaultCodePage(platform::systemCodePage()), fonts_(&fonts) {
  // A code page that is 0 or not valid leaves the system code page in place.
  if (codePage != 0 && platform::isValidCodePage(codePage)) DefaultCodePage = codePage;
}

void TRvHtmlImportSettings::MakeLinkStyle(const std::string& target, int& styleNo) {
  if (!RichView || !RichView->Style()) return;
  TRVStyle& sheet = *RichView->Style();
  if (styleNo < 0 || styleNo >= sheet.TextStyles.Count()) styleNo = DefaultLinkFontNo;
  // DefaultLinkFontNo starts at -1, so the second check then falls back to style 0.
  if (styleNo < 0 || styleNo >= sheet.TextStyles.Count()) styleNo = 0;
  auto copy = sheet.TextStyles[styleNo].Clone();
  copy->Style |= fsUnderline;
  copy->Color = DefaultLinkCol;
  copy->HoverColor = 0x0000FF;
  copy->Jump = true;
  copy->JumpCursor = 101;
  if (OnLinkStyle) OnLinkStyle(*this, target, *copy);
  for (int i = styleNo; i < sheet.TextStyles.Count(); ++i)
    if (sheet.TextStyles[i].IsEqual(*copy)) {
      styleNo = i;
      return;
    }
  copy->Standard = false;
  styleNo = sheet.TextStyles.Append(std::move(copy));
}

}  // namespace vd::oldhtml
