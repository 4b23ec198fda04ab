/*
 * Maps VDF tag names and numeric ids to tag records, and escapes text for VDF output. An id is a
 * one-based position in kVDFTags: lookups by name go through an index built on first use, lookups
 * by id read the array directly. The encoder uses none of this and appends to the builder it is
 * given.
 */
#include "lib/text/vdfCommons.h"

#include <string>

#include "lib/common/vdCharCollections.h"
#include "lib/common/vdFastList.h"
#include "lib/text/vdfFormat.h"

namespace vd {
namespace {

// The first 21 tags of the format's vocabulary are the table; the ones after them are known only to the
// rich-view loader.
struct VDFTagNames {
  VDFTagNames() : names(true, 0) {
    for (int id = 1; id <= vdfLastTag; ++id) {
      names.Add(kVDFTags[static_cast<size_t>(id - 1)].name, static_cast<uint32_t>(id));
    }
  }
  TFastList names;
};

// A function-local static is initialised once even when several threads arrive together, so
// callers need no setup call.
const VDFTagNames& tagNames() {
  static const VDFTagNames instance;
  return instance;
}

// Folds ASCII letters without consulting the locale; other bytes pass through unchanged.
std::string upperVdfName(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

void appendDecimalReferenceToBuilder(TWideCharCollection& out, char32_t code) {
  out.Append(u"&#");
  const std::string digits = std::to_string(code);
  for (const char digit : digits) out.AppendChar(static_cast<char16_t>(digit));
  out.AppendChar(u';');
}

}  // namespace

void CreateVDFTagNamesList() { (void)tagNames(); }

const char* GetVDFTagName(int id) {
  return id >= 1 && id <= vdfLastTag ? kVDFTags[static_cast<size_t>(id - 1)].name : "";
}

bool GetVDFTagStruct(std::string_view name, TVDFTagStruct& tag) {
  tag = TVDFTagStruct();
  tag.IsOpen = !name.starts_with('/');
  // Just one slash is dropped, so "//a" is looked up as "/A".
  if (!tag.IsOpen) name.remove_prefix(1);
  tag.Name = upperVdfName(name);
  uint32_t id = 0;
  const bool known = tagNames().names.Find(tag.Name, id);
  tag.Id = known ? static_cast<uint8_t>(id) : uint8_t(vdfTagUnknown);
  tag.IsContainer = tag.Id >= 1 && tag.Id <= vdfLastContainerTag;
  return known;
}

void MakeVDFTagStruct(int id, bool isOpen, TVDFTagStruct& tag) {
  tag = TVDFTagStruct();
  // The record has already been reset, so a rejected id leaves no stale fields behind.
  if (id < 1 || id > vdfLastTag) return;
  tag.Name = GetVDFTagName(id);
  tag.Id = static_cast<uint8_t>(id);
  tag.IsOpen = isOpen;
  tag.IsContainer = id <= vdfLastContainerTag;
}

bool MakeCloseVDFTagStruct(const TVDFTagStruct& source, TVDFTagStruct& tag) {
  if (!source.IsContainer) return false;
  tag = source;
  tag.IsOpen = false;
  return true;
}

void VDFEncodeText(std::u16string_view text, TWideCharCollection& builder) {
  bool afterBlank = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const bool blank = c == u' ';
    switch (c) {
      case u'"': builder.Append(u"&quot;"); break;
      case u'&': builder.Append(u"&amp;"); break;
      case u'<': builder.Append(u"&lt;"); break;
      case u'>': builder.Append(u"&gt;"); break;
      case u'\xA0': builder.Append(u"&nbsp;"); break;
      case u' ':
        // The flag follows the source character, not the output, so three blanks become one plain
        // blank and two references.
        if (afterBlank) {
          builder.Append(u"&#32;");
        } else {
          builder.AppendChar(c);
        }
        break;
      default:
        if (c <= 0xFE) {
          builder.AppendChar(c);
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                   text[i + 1] <= 0xDFFF) {
          // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as
          // "&#128512;".
          appendDecimalReferenceToBuilder(builder,
                                          0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
          // Skips the low half, which the next pass would otherwise append again as a lone
          // surrogate.
          ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
          // A lone surrogate is no character: its reference would read back as U+FFFD.
          builder.AppendChar(c);
        } else {
          appendDecimalReferenceToBuilder(builder, c);
        }
    }
    afterBlank = blank;
  }
}

}  // namespace vd
