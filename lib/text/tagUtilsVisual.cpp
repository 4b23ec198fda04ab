#include "lib/text/tagUtilsVisual.h"

#include "lib/common/vdCharCollections.h"
#include "lib/text/htmlReader.h"

namespace vd {

std::u16string ConvertTextToHTMLW(std::u16string_view, std::u16string_view, std::u16string_view, const TCssFont*,
                                  int64_t, int, bool) {
  return {};
}

int64_t FastFindWideCRLF(std::u16string_view, int64_t) { return 0; }

void ReplaceWhiteSpace(std::u16string_view, TWideCharCollection&) {}

THTMLPreProcessor::THTMLPreProcessor()
    : parser_(std::make_unique<THTMLParser>()), output_(std::make_unique<TWideCharCollection>(512, 128)),
      objectOutput_(std::make_unique<TWideCharCollection>(512, 128)) {}

THTMLPreProcessor::~THTMLPreProcessor() = default;

void THTMLPreProcessor::SetActiveXWhiteList(const std::vector<std::u16string>* whiteList) {
  if (whiteList == nullptr) {
    whiteList_.reset();
  } else {
    whiteList_ = std::make_unique<std::vector<std::u16string>>(*whiteList);
  }
}

void THTMLPreProcessor::SetCharsetUCS2() { charset_ = u"UCS2"; }

std::u16string THTMLPreProcessor::Process(std::u16string_view html) { return std::u16string(html); }

}  // namespace vd
