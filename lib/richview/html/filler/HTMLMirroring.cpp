#include "lib/richview/html/filler/HTMLMirroring.h"

#include <vector>

namespace vd::oldhtml {

namespace {

constexpr char16_t lowerAsciiUnit(char16_t c) { return c >= 'A' && c <= 'Z' ? static_cast<char16_t>(c + 32) : c; }

// A row with more cells than this is left as it is: the walk over cells that have no end tag would cost
// the square of the row's length.
constexpr size_t kMaxCellsPerRow = 2000;

}  // namespace

size_t WidePosText(std::u16string_view pattern, std::u16string_view text, size_t start, size_t end) {
  if (pattern.empty() || text.empty() || pattern.size() > text.size() || start < 1 || start > text.size()) return 0;
  const size_t limit = end == 0 ? text.size() : std::min(end - 1, text.size());
  const char16_t first = lowerAsciiUnit(pattern[0]);
  for (size_t i = start - 1; i + pattern.size() <= limit; ++i) {
    if (lowerAsciiUnit(text[i]) != first) continue;
    size_t k = 1;
    while (k < pattern.size() && lowerAsciiUnit(text[i + k]) == lowerAsciiUnit(pattern[k])) ++k;
    if (k == pattern.size()) return i + 1;
  }
  return 0;
}

bool ReplaceString(std::u16string& text, long long position, long long length, std::u16string_view replacement) {
  if (text.empty() || replacement.empty() || length < 1) return false;
  if (position < 1) position = 1;
  const long long size = static_cast<long long>(text.size());
  if (position > size + 1) return false;
  if (position == size + 1) {
    text.append(replacement);
    return true;
  }
  if (position + length - 1 > size) length = size - position + 1;
  text.replace(static_cast<size_t>(position - 1), static_cast<size_t>(length), replacement);
  return true;
}

size_t GetTagPos(std::u16string_view text, size_t start, std::u16string_view openTag, int kind,
                 std::u16string_view closeTag) {
  if (kind != 1 && kind != 2) return 0;
  int depth = 0;
  size_t position = start;
  size_t nextOpen = 0, nextClose = 0;
  bool openKnown = false, closeKnown = false;
  while (position >= 1 && position <= text.size()) {
    // Each search result is kept until the walk passes it, so a walk is linear in the text it covers.
    if (!openKnown || (nextOpen != 0 && nextOpen < position)) {
      nextOpen = WidePosText(openTag, text, position);
      openKnown = true;
    }
    if (!closeKnown || (nextClose != 0 && nextClose < position)) {
      nextClose = WidePosText(closeTag, text, position);
      closeKnown = true;
    }
    if (nextClose == 0) return 0;
    if (nextOpen != 0 && nextOpen < nextClose) {
      ++depth;
      if (kind == 1 && depth == 1) return nextOpen;
      position = nextOpen + openTag.size();
      openKnown = false;
    } else {
      --depth;
      if (kind == 2 && depth == 0) return nextClose;
      position = nextClose + closeTag.size();
      closeKnown = false;
    }
  }
  return 0;
}

namespace {

// The ">" that ends the start tag at `tagStart`, with "<" and ">" counted as open and close.
size_t startTagEnd(std::u16string_view text, size_t tagStart) { return GetTagPos(text, tagStart, u"<", 2, u">"); }

thread_local bool bodyIsLeftToRight = false;

void setGlobalAlign(std::u16string& text) {
  bodyIsLeftToRight = false;
  const size_t body = GetTagPos(text, 1, u"<body", 1, u"</body>");
  if (body == 0) return;
  const size_t end = startTagEnd(text, body);
  if (end == 0) return;
  const size_t dir = WidePosText(u"dir=", text, body, end);
  if (dir != 0) {
    size_t value = dir + 4;  // 1-based position of the value
    if (value <= text.size() && (text[value - 1] == '"' || text[value - 1] == '\'')) ++value;
    bodyIsLeftToRight = WidePosText(u"ltr", text, value, value + 3) == value;
  } else {
    text.insert(body - 1 + 5, u" dir=rtl");
  }
}

std::u16string mirrorRows(std::u16string text) {
  size_t search = 1;
  for (;;) {
    const size_t row = WidePosText(u"<tr", text, search);
    if (row == 0) break;
    const size_t close = GetTagPos(text, row, u"<tr", 2, u"</tr>");
    const size_t tagEnd = startTagEnd(text, row);
    if (close == 0 || tagEnd == 0 || tagEnd >= close) {
      search = row + 3;
      continue;
    }
    const size_t innerStart = tagEnd + 1;  // 1-based
    const std::u16string mirrored =
        MirrorHtmlColumns(std::u16string_view(text).substr(innerStart - 1, close - innerStart));
    text.replace(innerStart - 1, close - innerStart, mirrored);
    search = innerStart + mirrored.size() + 5;
  }
  return text;
}

}  // namespace

std::u16string MirrorHtmlColumns(std::u16string_view row) {
  struct Column {
    size_t position, length;
  };
  std::vector<Column> columns;
  size_t search = 1;
  while (columns.size() < kMaxCellsPerRow) {
    const size_t open = GetTagPos(row, search, u"<td", 1, u"</td>");
    if (open == 0) break;
    const size_t close = GetTagPos(row, open, u"<td", 2, u"</td>");
    if (close == 0) {
      search = open + 1;
      continue;
    }
    columns.push_back({open, close + 5 - open});
    search = close + 5;
  }
  if (columns.size() < 2 || columns.size() >= kMaxCellsPerRow) return std::u16string(row);
  // The stretches are replaced from the last to the first, so the recorded positions stay valid.
  std::u16string result(row);
  const size_t n = columns.size();
  for (size_t i = 0; i < n; ++i) {
    const Column& target = columns[n - 1 - i];
    const Column& source = columns[i];
    result.replace(target.position - 1, target.length, row.substr(source.position - 1, source.length));
  }
  return result;
}

namespace {

// The tables of `text`, nested ones included. Each table's rows are mirrored, then the tables inside it;
// a stack of frames stands in for the recursion, so deep nesting costs heap, not stack.
std::u16string mirrorTables(std::u16string text) {
  struct Frame {
    std::u16string text;
    size_t search = 1;
    // Where this frame's text goes in its parent: the inner range of the parent's table.
    size_t innerStart = 0, innerLength = 0;
  };
  std::vector<Frame> frames;
  frames.push_back({std::move(text)});
  for (;;) {
    Frame& frame = frames.back();
    const size_t table = WidePosText(u"<table", frame.text, frame.search);
    size_t close = 0, tagEnd = 0;
    if (table != 0) {
      close = GetTagPos(frame.text, table, u"<table", 2, u"</table>");
      tagEnd = startTagEnd(frame.text, table);
    }
    if (table == 0 || close == 0 || tagEnd == 0 || tagEnd >= close) {
      if (table != 0) {
        frame.search = table + 6;
        continue;
      }
      if (frames.size() == 1) return std::move(frame.text);
      Frame done = std::move(frame);
      frames.pop_back();
      Frame& parent = frames.back();
      parent.text.replace(done.innerStart - 1, done.innerLength, done.text);
      parent.search = done.innerStart + done.text.size() + 8;
      continue;
    }
    bool mirror = true;
    if (bodyIsLeftToRight) {
      if (WidePosText(u"dir=", frame.text, table, tagEnd) != 0) {
        mirror = false;
      } else {
        frame.text.insert(table - 1 + 6, u" dir=rtl");
        close += 8;
        tagEnd += 8;
      }
    }
    if (!mirror) {
      frame.search = close + 8;
      continue;
    }
    const size_t innerStart = tagEnd + 1;
    const size_t innerLength = close - innerStart;
    std::u16string inner = mirrorRows(frame.text.substr(innerStart - 1, innerLength));
    if (WidePosText(u"<table", inner, 1) != 0) {
      frames.push_back({std::move(inner), 1, innerStart, innerLength});
      continue;
    }
    frame.text.replace(innerStart - 1, innerLength, inner);
    frame.search = innerStart + inner.size() + 8;
  }
}

}  // namespace

std::u16string MirrorHtml(std::u16string_view text) {
  std::u16string result(text);
  setGlobalAlign(result);
  return mirrorTables(std::move(result));
}

}  // namespace vd::oldhtml
