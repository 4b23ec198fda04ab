// Runs the link finder over arbitrary UTF-16 text, link after link, and checks that every link lies inside
// the text, that both forms of the finder agree, that no link that begins with a letter starts inside a word,
// and that the scan always ends on the terminating NUL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/text/vdLinksHandler.h"

namespace {

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isAsciiLetterOrDigit(char16_t c) { return isAsciiLetter(c) || (c >= u'0' && c <= u'9'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy with its NUL, so that a read past the end is caught.
  std::vector<char16_t> text(size / 2 + 1, u'\0');
  std::memcpy(text.data(), data, size / 2 * 2);
  const char16_t* end = text.data() + std::char_traits<char16_t>::length(text.data());

  const char16_t* position = text.data();
  std::u16string display;
  std::string target;
  for (;;) {
    const char16_t* before = position;
    int64_t length = -1;
    vd::FindLinkEx(position, length, display, target);

    const char16_t* plainPosition = before;
    int64_t plainLength = -1;
    std::string plainTarget;
    vd::FindLink(plainPosition, plainLength, plainTarget);
    if (plainPosition != position || plainLength != length || plainTarget != target) std::abort();

    if (position < before || position > end) std::abort();
    if (length == 0) {
      if (position != end || !display.empty() || !target.empty()) std::abort();
      break;
    }
    if (length < 0 || length > end - position || display.empty() || target.empty()) std::abort();
    if (position > before && isAsciiLetter(*position) && isAsciiLetterOrDigit(position[-1])) std::abort();
    position += length;
  }
  return 0;
}
