#include "lib/text/vdWordWrap.h"

#include "lib/common/vdStrUtils.h"
#include "lib/text/textCharClasses.h"
#include "lib/text/vdLinksHandler.h"

namespace vd {
namespace {

using textchars::isAsciiDigit;
using textchars::npos;

constexpr char16_t kNoBreakSpace = u'\u00A0';

bool isHardBreak(char16_t c) { return c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029'; }

bool isWrapDelimiter(char16_t c) {
  switch (c) {
    case u'\t': case u' ': case u'!': case u'(': case u')': case u',': case u'-': case u'.': case u';':
    case u'<': case u'>': case u'?': case u'[': case u']': case u'{': case u'}':
    case kNoBreakSpace: case u'\u00AB': case u'\u00BB':
      return true;
    default:
      return false;
  }
}

// Characters that open something: no break is made after them.
bool isOpeningDelimiter(char16_t c) {
  switch (c) {
    case u'(': case u'<': case u'[': case u'{': case u'\u00AB': case kNoBreakSpace:
      return true;
    default:
      return false;
  }
}

bool isWordSpace(char16_t c) { return c == u' ' || c == kNoBreakSpace; }

char16_t directionMark(int direction) {
  return direction == bdRightToLeft ? kRightToLeftMark : kLeftToRightMark;
}

// Finds the break positions of one line (the text between two hard breaks). Positions are indexes into the
// line; `start` is where the part still to be wrapped begins.
class LineWrapper {
 public:
  explicit LineWrapper(std::u16string_view line) : line_(line) {}

  // The index of the character after which the part from `start` is broken, or npos when it fits into
  // `maxColumn` characters or offers no allowed break.
  size_t findWrapPos(size_t start, int64_t maxColumn) {
    const size_t n = line_.size() - start;
    if (maxColumn <= 0 || static_cast<uint64_t>(maxColumn) >= n) return npos;
    const size_t m = static_cast<size_t>(maxColumn);
    // Best: the latest allowed break within the column, searched back from the last delimiter there.
    for (size_t d = m; d-- > 0;) {
      if (!isWrapDelimiter(line_[start + d])) continue;
      for (size_t k = d; k >= 1; --k) {
        if (canWrap(start, start + k)) return start + k;
      }
      break;
    }
    // Otherwise the line runs over the column: the first allowed break from just before the next
    // delimiter on.
    for (size_t e = m; e < n; ++e) {
      if (!isWrapDelimiter(line_[start + e])) continue;
      for (size_t k = e - 1; k < n; ++k) {
        if (canWrap(start, start + k)) return start + k;
      }
      break;
    }
    return npos;
  }

 private:
  // Whether the line may be broken after index k.
  bool canWrap(size_t start, size_t k) {
    if (k + 1 >= line_.size()) return false;
    const char16_t c = line_[k];
    const char16_t next = line_[k + 1];
    if (isOpeningDelimiter(c)) return false;
    // "1,5", "-3" and "2.5" stay together.
    if ((c == u',' || c == u'-' || c == u'.') && isAsciiDigit(next)) return false;
    // No break before punctuation, closing brackets or spaces; a no-break space binds on both sides.
    if (isWrapDelimiter(next) && !isOpeningDelimiter(next)) return false;
    if (next == kNoBreakSpace) return false;
    if (!isWrapDelimiter(c) && !isOpeningDelimiter(next)) return false;
    if (!isWordSpace(c) && wordHasLink(start, k)) return false;
    return true;
  }

  // Whether the word around k (between spaces, within the part from `start`) holds a link. Neighbouring
  // candidates usually lie in the same word, so the last answer is kept. It also holds for the tail of that
  // word that is left after a break inside it: the link finder sees no link in the tail of a word in which
  // it saw none, and so a giant word wraps in linear time.
  bool wordHasLink(size_t start, size_t k) {
    if (k >= wordFrom_ && k < wordTo_ && (wordFrom_ >= start || !wordLink_)) return wordLink_;
    size_t from = k;
    while (from > start && !isWordSpace(line_[from - 1])) --from;
    size_t to = k;
    while (to < line_.size() && !isWordSpace(line_[to])) ++to;
    const std::u16string word(line_.substr(from, to - from));  // the link finder reads up to a NUL
    const char16_t* position = word.c_str();
    int64_t length = 0;
    std::string target;
    FindLink(position, length, target);
    wordFrom_ = from;
    wordTo_ = to;
    wordLink_ = length > 0;
    return wordLink_;
  }

  std::u16string_view line_;
  size_t wordFrom_ = 1;  // the empty range: nothing cached yet
  size_t wordTo_ = 0;
  bool wordLink_ = false;
};

void wrapLine(std::u16string_view line, std::u16string_view lineBreak, int64_t maxColumn, bool directionMarks,
              std::u16string& out) {
  const int paragraph = directionMarks ? GetParBiDi(line) : bdNone;
  int carried = bdNone;
  LineWrapper wrapper(line);
  size_t start = 0;
  for (;;) {
    const size_t k = wrapper.findWrapPos(start, maxColumn);
    if (k == npos) break;
    const std::u16string_view piece = line.substr(start, k + 1 - start);
    out.append(piece);
    out.append(lineBreak);
    if (directionMarks) {
      const int direction = GetTextBiDi(piece);
      if (direction != bdNone) carried = direction;
      if (paragraph != bdNone) out.push_back(directionMark(paragraph));
      if (carried != bdNone) out.push_back(directionMark(carried));
    }
    start = k + 1;
  }
  out.append(line.substr(start));
}

}  // namespace

std::u16string WideWrapTextEx(std::u16string_view text, std::u16string_view lineBreak, int64_t maxColumn,
                              bool directionMarks) {
  std::u16string out;
  // Sized once for the usual growth by inserted breaks, so that long texts are not copied again and again.
  out.reserve(text.size() / 5 * 6 + lineBreak.size() + 16);
  size_t lineStart = 0;
  for (;;) {
    size_t end = lineStart;
    while (end < text.size() && !isHardBreak(text[end])) ++end;
    wrapLine(text.substr(lineStart, end - lineStart), lineBreak, maxColumn, directionMarks, out);
    if (end == text.size()) break;
    size_t breakLength = 1;
    if (end + 1 < text.size() && ((text[end] == u'\r' && text[end + 1] == u'\n') ||
                                  (text[end] == u'\n' && text[end + 1] == u'\r'))) {
      breakLength = 2;
    }
    out.append(lineBreak);
    lineStart = end + breakLength;
  }
  return out;
}

}  // namespace vd
