// Links in the memo: a link is a run of neighbouring jump text items with the same target in their tag
// (pictures may carry a target too). This module finds links, creates, edits and removes them (the
// hyperlink dialog, or a registered link-edit handler such as the help-topic one), turns typed and loaded
// addresses into links, and shows a link's target as its hint. Opening a link goes through the link
// handlers, which open only web and mail addresses.
//
//   memoEditLink(memo, kCmdEditURL);            // "Create or change URL" and Shift+click
//   memoApplyLink(memo, u"our site", u"https://example.com/");  memoApplyLink(memo, u"", u"");  // remove
//   convertTextLinksToHyperlinks(*memo.Editor());
#pragma once

#include <string>

#include "lib/richmemo/vdRichMemoContext.h"

namespace vd {

class TvdRichMemoContext;
class TRichViewEdit;
class TCustomRVData;
class TRVStyle;

// The command value of the link style conversion (tag 462862; data 0 makes links, 1 removes them).
inline constexpr int kLinkConversionTag = 462862;

// Whether the item is part of a link: a picture always; a text item when its style is a jump style.
bool CheckRVbpJump(const TCustomRVData& data, int item, const TRVStyle& sheet);
// The run of jump items with the same tag around `index` that does not cross a line start; false when the
// item is not a jump.
bool LinkRange(const TCustomRVData& data, const TRVStyle& sheet, int index, int& first, int& last);
// True when the caret's item is a link item with a target.
bool memoCaretOnLink(const TvdRichMemoContext& context);
// The selection's link: its text ("<Selection>", not editable, when the selection holds more than text),
// and, when the caret is on a link, its target; then an editable link's whole run is selected first.
void GetLinkInfo(TvdRichMemoContext& context, std::u16string& text, std::u16string& url, bool& textEditable);
// Makes the selection a link to url with the text (empty: the selection's own text); without url the
// selection's links are removed. One undo step.
void memoApplyLink(TvdRichMemoContext& context, const std::u16string& text, const std::u16string& url);
// The link command (kCmdEditURL or kCmdEditHelpLink): a link-edit handler, else the hyperlink dialog.
void memoEditLink(TvdRichMemoContext& context, int kind);
// The style a link (or, with remove, plain text) made from the given text style takes: found in the sheet,
// else added; -1 for a style the conversion leaves alone (protected when applying).
int LinkStyleConversion(TRVStyle& sheet, int styleNo, bool remove, const std::u16string& target);
// Every address in the editor's top-level text becomes a link (from the last to the first).
void convertTextLinksToHyperlinks(TRichViewEdit& editor);
// After a typed white space: the address that ends before the caret becomes a link, and a link whose text
// was edited into another address follows it. True when a link was made or changed.
bool CheckTypedLink(TvdRichMemoContext& context);
// After an edit inside a link whose whole text is one web address: the link's items take that address as their
// target, so editing the visible address edits the link. Answers whether the target changed.
bool RetargetEditedLink(TvdRichMemoContext& context);
// The hint over an item: the link's target (decoded) when it differs from the link's text; else empty.
std::u16string linkItemHint(const TCustomRVData& data, const TRVStyle& sheet, int item);
// Percent-encodes what a link target must not hold as it stands (blanks, characters outside ASCII);
// a target that needs nothing is given back unchanged.
std::u16string encodeLinkTarget(const std::u16string& url);
std::u16string decodeLinkTarget(const std::u16string& url);

// The memo's link feature: Shift+click edits a link, hints show targets; the help-link edit dialog and the
// after-load link step are installed once per process.
// "Create or change URL" and the help-link command are its commands.
class TvdRichMemoLinks final : public IvdRichMemoFeature {
 public:
  void Install(TvdRichMemoContext& context) override;
  bool ExecuteCommand(TvdRichMemoContext& context, TvdRichMemoAction& action) override;
};

}  // namespace vd
