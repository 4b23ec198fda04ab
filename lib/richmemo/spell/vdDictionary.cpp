/*
 * Collects help topics while the HTML parser runs, passing state from tag to tag in the members.
 * An opening OBJECT clears title_ and target_, the PARAM tags inside it fill them, and the closing
 * OBJECT writes the finished line.
 */
#include "lib/richmemo/spell/vdDictionary.h"

#include "lib/text/htmlCommons.h"
#include "lib/text/htmlReader.h"

namespace vd {
namespace {

bool equalsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

TCHMTocRead::TCHMTocRead() : parser_(std::make_unique<THTMLParser>()) {}

TCHMTocRead::~TCHMTocRead() = default;

void TCHMTocRead::Read(std::u16string_view contents, std::vector<std::u16string>& targets) {
  if (contents.empty()) return;
  // The handler reaches the caller's list through this pointer, which is valid during Parse and
  // reset after it.
  targets_ = &targets;
  insideObject_ = false;
  title_.clear();
  target_.clear();
  parser_->OnTag = [this](THTMLParser&, const THTMLTagStruct& tag, std::unique_ptr<THTMLAttributeList>& attributes) {
    if (tag.tag == htmlTagOBJECT) {
      if (tag.isOpen) {
        insideObject_ = true;
        title_.clear();
        target_.clear();
      } else {
        if (!title_.empty() && !target_.empty()) targets_->push_back(target_ + u"=" + title_);
        insideObject_ = false;
      }
      return;
    }
    if (tag.tag != htmlTagPARAM || !insideObject_ || !attributes) return;
    // Both attributes are gathered before they are judged, because "value" may stand before "name"
    // in the tag.
    std::u16string name, value;
    for (int i = 0; i < attributes->Count(); ++i) {
      const THTMLAttribute& attribute = attributes->Get(i);
      if (attribute.name == "name") name = attribute.value.text;
      else if (attribute.name == "value") value = attribute.value.text;
    }
    // The PARAM's name is matched without regard to ASCII case, so "local" works as well as
    // "Local".
    if (equalsIgnoringAsciiCase(name, u"Name")) title_ = value;
    else if (equalsIgnoringAsciiCase(name, u"Local")) target_ = value;
  };
  parser_->Parse(contents, true);
  parser_->OnTag = nullptr;
  targets_ = nullptr;
}

}  // namespace vd
