/*
 * Moves the initial text in, hands out copies of it and replaces it whole.
 */
#include "lib/common/commonTypes.h"

namespace vd {

TvdUnicodeString::TvdUnicodeString(std::u16string text) : text_(std::move(text)) {}

std::u16string TvdUnicodeString::GetText() const { return text_; }

void TvdUnicodeString::SetText(const std::u16string& text) { text_ = text; }

}  // namespace vd
