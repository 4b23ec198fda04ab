/*
 * Keeps style rules under their selector texts, builds the default sheet, takes in document
 * declarations one at a time, and resolves an element's values against all of it. New rules gather
 * unsorted in a side list and are sorted in at the next ordered read, so both lists together form
 * the sheet. The cascade merges matching rules into an already inherited element from the most
 * general selector to the most specific, then contextual rules, then the inline style, so that the
 * last value merged wins. It ends by turning the font size into points and recording the element's
 * names. Ancestors must have been through the cascade first, because contextual rules are matched
 * against those recorded names.
 */
#include "lib/richview/html/old_styleList.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace vd::oldhtml {

namespace {

// Folds only A to Z, so other bytes compare by their unsigned value. A text sorts before its own
// extensions, and a blank sorts before "#", ".", ":" and letters: "P", "P 11pre", "P.note", "PRE".
// Sorting and searching must both use this order, or the binary searches fail.
int compareText(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>((a[i] >= 'A' && a[i] <= 'Z') ? a[i] + 32 : a[i]);
    const auto cb = static_cast<unsigned char>((b[i] >= 'A' && b[i] <= 'Z') ? b[i] + 32 : b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Uses the folding of compareText, so the texts with a given prefix form one unbroken run in the
// sorted entries.
bool startsWithText(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && compareText(text.substr(0, prefix.size()), prefix) == 0;
}

// One part of a selector: tag, id, class and pseudo-class ("P.note#x:hover").
struct SelectorPart {
  std::string tag, id, className, pseudo;
};

// Each marker switches the string that receives the following characters. For ".note" the tag
// stays empty, and the matching in Combine takes an empty field as "no condition".
SelectorPart parsePart(std::string_view text) {
  SelectorPart part;
  std::string* target = &part.tag;
  for (char c : text) {
    if (c == ':') target = &part.pseudo;
    else if (c == '#') target = &part.id;
    else if (c == '.') target = &part.className;
    else target->push_back(c);
  }
  return part;
}

// The parts are views into `text` and must not outlive it. Only the blank separates, runs of
// blanks give no empty parts, and whatever follows the first `maxParts` parts is ignored.
std::vector<std::string_view> splitBlanks(std::string_view text, size_t maxParts) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < text.size() && parts.size() < maxParts) {
    while (i < text.size() && text[i] == ' ') ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) parts.push_back(text.substr(start, i - start));
  }
  return parts;
}

// Accepts blanks around an optional sign and digits: " 12 " gives 12, while "12px", "1.5", "-" and
// an empty text are refused. `value` is written only on success.
bool integerText(std::string_view text, int32_t& value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  size_t end = text.size();
  while (end > i && text[end - 1] == ' ') --end;
  text = text.substr(i, end - i);
  if (text.empty()) return false;
  size_t k = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (k == text.size()) return false;
  int64_t v = 0;
  for (; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
    v = v * 10 + (text[k] - '0');
    // Checked after every digit, so the 64-bit sum cannot overflow however long the text is. The
    // limit applies before the sign, so -2147483648 is refused too.
    if (v > 2147483647) return false;
  }
  value = static_cast<int32_t>(text[0] == '-' ? -v : v);
  return true;
}

}  // namespace

// DefaultProperties points into one of the entries destroyed here, so it has to be reset with
// them. Every rule pointer handed out earlier becomes invalid.
void TStyleList::Clear() {
  entries_.clear();
  added_.clear();
  addedByText_.clear();
  DefaultProperties = nullptr;
}

// Called by the ordered reads, hence const on mutable lists. Indexes obtained before a rule was
// added may be wrong afterwards, but rule pointers stay valid, because only the owning pointers
// move and not the property sets.
void TStyleList::settle() const {
  if (added_.empty()) return;
  const auto before = [](const Entry& a, const Entry& b) { return compareText(a.selector, b.selector) < 0; };
  std::stable_sort(added_.begin(), added_.end(), before);
  // Kept as a count, because the insert below may reallocate and would invalidate an iterator.
  const auto middle = static_cast<std::ptrdiff_t>(entries_.size());
  entries_.insert(entries_.end(), std::make_move_iterator(added_.begin()), std::make_move_iterator(added_.end()));
  // Stable: of equal texts, the entries already sorted in were added first.
  std::inplace_merge(entries_.begin(), entries_.begin() + middle, entries_.end(), before);
  added_.clear();
  // The map holds positions in `added_`, so the two must be emptied together.
  addedByText_.clear();
}

// Searches only the sorted entries and does not settle. That lets exactRule run for every
// declaration without triggering a sort each time.
int TStyleList::sortedLowerBound(std::string_view prefix) const {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), prefix,
                                   [](const Entry& e, std::string_view k) { return compareText(e.selector, k) < 0; });
  return static_cast<int>(it - entries_.begin());
}

int TStyleList::LowerBound(std::string_view prefix) const {
  settle();
  return sortedLowerBound(prefix);
}

// LowerBound settles first, so the entry read here is in its final place. Of several spellings
// such as "P" and "p", the one added first is returned.
int TStyleList::IndexOf(std::string_view selector) const {
  const int i = LowerBound(selector);
  return (i < Count() && compareText(entries_[i].selector, selector) == 0) ? i : -1;
}

TProperties* TStyleList::Find(std::string_view selector) const {
  const int i = IndexOf(selector);
  return i < 0 ? nullptr : entries_[i].rule.get();
}

// The sheet takes ownership; the returned pointer stays good until Clear. The tag structure is
// filled from the selector text and the point size is the sheet's, so defaultPointSize_ must be
// set before the first rule is added.
TProperties* TStyleList::Add(std::string_view selector, std::unique_ptr<TProperties> rule) {
  GetHTMLTagStruct(selector, rule->Tag);
  rule->DefaultPointSize = defaultPointSize_;
  TProperties* raw = rule.get();
  added_.push_back(Entry{std::string(selector), std::move(rule)});
  addedByText_[std::string(selector)].push_back(added_.size() - 1);
  return raw;
}

// Letter case counts here, unlike in Find. It looks through both lists without settling: the last
// match is sought among the added rules first, the first match among the sorted ones first.
TProperties* TStyleList::exactRule(std::string_view selector, bool last) const {
  // The rules added since the last ordered read came after every sorted one.
  const auto added = addedByText_.find(std::string(selector));
  if (last && added != addedByText_.end()) return added_[added->second.back()].rule.get();
  TProperties* found = nullptr;
  for (int k = sortedLowerBound(selector);
       k < static_cast<int>(entries_.size()) && compareText(entries_[k].selector, selector) == 0; ++k) {
    // The run holds all spellings that are equal without case. With "P" and "p" stored, a search
    // for "p" has to step over "P".
    if (entries_[k].selector != selector) continue;
    found = entries_[k].rule.get();
    if (!last) return found;
  }
  // Reached with added rules only when the first match is wanted and no sorted entry has this
  // text; the earliest added one is then the first.
  if (found == nullptr && added != addedByText_.end()) return added_[added->second.front()].rule.get();
  return found;
}

TProperties* TStyleList::FindOrAdd(std::string_view selector) {
  // The exact text: a rule under another spelling of the selector is a rule of its own.
  if (TProperties* rule = exactRule(selector, false)) return rule;
  return Add(selector, std::make_unique<TProperties>(*fonts_));
}

// Changes the last rule stored under exactly this text, or makes a new one. After the default
// sheet's "P", a first declaration for "p" therefore creates a separate rule, and the following
// ones for "p" go into that same rule. Property numbers out of range are ignored.
void TStyleList::AddModifyProp(std::string_view selector, int number, std::string_view value) {
  if (number < 0 || number >= kPropCount) return;
  const std::string lower = lowerAscii(value);
  std::unique_ptr<TProperties> fresh;
  TProperties* rule = exactRule(selector, true);
  if (rule == nullptr) {
    fresh = std::make_unique<TProperties>(*fonts_);
    rule = fresh.get();
  }
  uint32_t color = 0;
  switch (number) {
    case propBorderStyle:
      for (int i : {propBorderStyle, propBorderTopStyle, propBorderRightStyle, propBorderBottomStyle,
                    propBorderLeftStyle})
        rule->SetProperty(i, TValue::ofText(std::string(value)));
      break;
    case propColor:
      if (ColorFromString(value, false, color)) {
        rule->SetProperty(number, TValue::ofInt(int32_t(color)));
        // Finding the cell rules settles the sheet and moves entries. `rule` survives this because
        // it points at the property set itself, and a fresh rule is not in the lists yet.
        if (selector == "body") SetTableCellColor(color);
      }
      break;
    case propBackgroundColor:
      // Unreadable text stores kColorNone and so replaces an earlier background of this rule,
      // whereas the other colour properties keep their earlier value.
      rule->SetProperty(number, TValue::ofInt(int32_t(ColorFromString(value, false, color) ? color : kColorNone)));
      break;
    case propBorderColor:
      if (ColorFromString(value, false, color))
        for (int i : {propBorderColor, propBorderLeftColor, propBorderTopColor, propBorderRightColor,
                      propBorderBottomColor})
          rule->SetProperty(i, TValue::ofInt(int32_t(color)));
      break;
    case propBorderTopColor: case propBorderRightColor: case propBorderBottomColor: case propBorderLeftColor:
      if (ColorFromString(value, false, color)) rule->SetProperty(number, TValue::ofInt(int32_t(color)));
      break;
    case propBorderTopStyle: case propBorderRightStyle: case propBorderBottomStyle: case propBorderLeftStyle:
      // A side with a style also sets the general style, but "none" on a side leaves it alone: a
      // solid top followed by a left of "none" keeps the general style solid.
      if (lower != "none") rule->SetProperty(propBorderStyle, TValue::ofText(std::string(value)));
      rule->SetProperty(number, TValue::ofText(std::string(value)));
      break;
    case propVisibility:
      if (lower == "visible") rule->SetProperty(number, TValue::ofInt(2));
      else if (lower == "hidden") rule->SetProperty(number, TValue::ofInt(1));
      break;
    case propLineHeight:
      // Stays text even for a whole number: the default case would turn "2" into an integer and
      // "0" into the unset integer.
      rule->SetProperty(number, TValue::ofText(std::string(value)));
      break;
    case propTextTransform:
      rule->SetProperty(number, TValue::ofInt(lower == "uppercase" ? 1 : lower == "lowercase" ? 2 : 0));
      break;
    case propWordWrap:
      rule->SetProperty(number, TValue::ofText(lower == "break-word" ? std::string(value) : std::string("normal")));
      break;
    case propFontVariant:
      if (lower == "small-caps" || lower == "normal") rule->SetProperty(number, TValue::ofText(std::string(value)));
      break;
    default: {
      // A whole number is kept as a number (0 as the unset integer, so that it clears a default).
      int32_t n = 0;
      // "12" becomes the integer 12, "0" becomes IntNull, and "12px" stays text to be converted
      // later, when the element's font sizes are known.
      if (integerText(value, n))
        rule->SetProperty(number, TValue::ofInt(n == 0 ? IntNull : n));
      else
        rule->SetProperty(number, TValue::ofText(std::string(value)));
      break;
    }
  }
  // The rule is added even if its value was refused above, so an empty rule can enter the sheet.
  if (fresh) Add(selector, std::move(fresh));
}

// Find returns the earliest entry, which after Initialize is the default sheet's rule. A
// document's own "td" colour is merged after it and still wins.
void TStyleList::SetTableCellColor(uint32_t color) {
  for (const char* name : {"TD", "TH"})
    if (TProperties* rule = Find(name)) rule->SetProperty(propColor, TValue::ofInt(int32_t(color)));
}

TProperties* TStyleList::AddDuplicate(std::string_view selector, const TProperties& rule) {
  auto copy = std::make_unique<TProperties>(*fonts_);
  copy->CopyValues(rule);
  return Add(selector, std::move(copy));
}

void TStyleList::SetCharsetAll(int charset, int /*mimeCharset*/) {
  // Without this, rules still waiting in the added list would be missed by the loop.
  settle();
  for (Entry& e : entries_) e.rule->SetCharset(charset);
}

void TStyleList::Initialize(std::string_view fontName, std::string_view monoFontName, int leftRightMargin,
                            int topBottomMargin, int charset, uint32_t linkColor, uint32_t backgroundColor,
                            uint32_t textColor, uint8_t fontStyle, double pointSize) {
  Clear();
  if (!std::isfinite(pointSize) || pointSize <= 0) pointSize = 10;
  // Set before any rule is made, because Add copies it into each of them.
  defaultPointSize_ = pointSize;
  const auto text = [](std::string_view t) { return TValue::ofText(std::string(t)); };
  const auto integer = [](int64_t v) { return TValue::ofInt(static_cast<int32_t>(v)); };
  const TValue italic = text((fontStyle & fsItalic) ? "italic" : "none");
  const TValue bold = text((fontStyle & fsBold) ? "bold" : "normal");

  TProperties* d = FindOrAdd("DEFAULT");
  d->SetProperty(propFontFamily, text(fontName));
  d->SetProperty(propFontSize, TValue::ofReal(pointSize));
  d->SetProperty(propFontStyle, italic);
  d->SetProperty(propFontWeight, bold);
  d->SetProperty(propTextAlign, text("left"));
  d->SetProperty(propTextDecoration, text((fontStyle & fsUnderline) ? "underline" : "none"));
  d->SetProperty(propTextTransform, integer(0));
  d->SetProperty(propWordWrap, text("normal"));
  d->SetProperty(propFontVariant, text("normal"));
  d->SetProperty(propColor, integer(textColor));
  d->SetProperty(propBackgroundColor, integer(backgroundColor));
  d->SetProperty(propMarginTop, integer(topBottomMargin));
  d->SetProperty(propMarginBottom, integer(topBottomMargin));
  d->SetProperty(propMarginLeft, integer(leftRightMargin));
  d->SetProperty(propMarginRight, integer(leftRightMargin));
  d->SetProperty(propVisibility, integer(2));
  d->SetProperty(propLetterSpacing, integer(IntNull));
  d->SetCharset(charset);
  DefaultProperties = d;

  TProperties* body = AddDuplicate("BODY", *d);
  body->SetProperty(propMarginLeft, integer(10));
  body->SetProperty(propMarginTop, integer(AutoParagraph));
  body->SetProperty(propMarginRight, integer(10));
  // The copy carries the values of DEFAULT but not its assigned flags, so the background has to be
  // marked as assigned by hand.
  body->SetAssigned(propBackgroundColor, true);

  TProperties* td = FindOrAdd("TD");
  td->SetProperty(propFontFamily, text(fontName));
  td->SetProperty(propFontSize, TValue::ofReal(pointSize));
  td->SetProperty(propFontStyle, italic);
  td->SetProperty(propFontWeight, bold);
  td->SetProperty(propColor, integer(textColor));
  // These copies hold the cell font as set but unassigned values. Merge still takes them over,
  // since it skips only an unassigned IntNull.
  AddDuplicate("TABLE", *td);
  AddDuplicate("TR", *td);
  AddDuplicate("TH", *td)->SetProperty(propFontWeight, text("bold"));

  FindOrAdd("A")->SetProperty(propColor, integer(linkColor));
  FindOrAdd("null");

  // Where the monospaced font is missing, the system's monospaced family.
  const std::string monoFamilies = std::string(monoFontName) + ", monospace";
  TProperties* pre = FindOrAdd("PRE");
  pre->SetProperty(propFontFamily, text(monoFamilies));
  pre->SetProperty(propFontStyle, text("none"));
  pre->SetProperty(propFontWeight, text("normal"));
  pre->SetProperty(propMarginTop, integer(AutoParagraph));
  pre->SetProperty(propMarginBottom, integer(AutoParagraph));
  pre->SetProperty(propTextDecoration, text("none"));
  pre->SetProperty(propWordWrap, text("nowrap"));

  TProperties* p = FindOrAdd("P");
  p->SetProperty(propMarginTop, integer(AutoParagraph));
  p->SetProperty(propMarginBottom, integer(AutoParagraph));
  // For a P inside a PRE, the "P" rule first gives the automatic top margin; this contextual rule
  // is merged later and its IntNull takes that margin away again.
  FindOrAdd("P 11pre")->SetProperty(propMarginTop, integer(IntNull));

  for (const auto& [name, bullet] : {std::pair{"UL", "disc"}, std::pair{"OL", "decimal"},
                                     std::pair{"MENU", "none"}, std::pair{"DIR", "none"}}) {
    TProperties* list = FindOrAdd(name);
    list->SetProperty(propMarginLeft, integer(0));
    list->SetProperty(propMarginTop, integer(AutoParagraph));
    list->SetProperty(propMarginBottom, integer(AutoParagraph));
    list->SetProperty(propListStyleType, text(bullet));
  }
  TProperties* dl = FindOrAdd("DL");
  dl->SetProperty(propMarginLeft, integer(IntNull));
  dl->SetProperty(propMarginTop, integer(IntNull));
  dl->SetProperty(propMarginBottom, integer(IntNull));
  dl->SetProperty(propListStyleType, text("none"));
  TProperties* dd = FindOrAdd("DD");
  dd->SetProperty(propMarginLeft, integer(40));
  dd->SetProperty(propMarginTop, integer(IntNull));
  dd->SetProperty(propMarginBottom, integer(IntNull));
  TProperties* quote = FindOrAdd("BLOCKQUOTE");
  quote->SetProperty(propMarginTop, integer(AutoParagraph));
  quote->SetProperty(propMarginLeft, integer(40));
  quote->SetProperty(propMarginRight, integer(40));
  quote->SetProperty(propMarginBottom, integer(AutoParagraph));
  for (const char* name : {"CODE", "TT", "KBD", "SAMP"}) {
    TProperties* r = FindOrAdd(name);
    r->SetProperty(propFontFamily, text(monoFamilies));
    // Relative sizes stay text in the sheet. Combine converts them for each element against the
    // size it inherited, so one rule serves any surrounding size.
    r->SetProperty(propFontSize, text("0.833em"));
  }
  for (const char* name : {"B", "STRONG"}) FindOrAdd(name)->SetProperty(propFontWeight, text("bold"));
  TProperties* sup = FindOrAdd("SUP");
  sup->SetProperty(propFontSize, text("75%"));
  sup->SetProperty(propVerticalAlign, text("super"));
  TProperties* sub = FindOrAdd("SUB");
  sub->SetProperty(propFontSize, text("75%"));
  sub->SetProperty(propVerticalAlign, text("sub"));
  FindOrAdd("BIG")->SetProperty(propFontSize, text("1.25em"));
  FindOrAdd("SMALL")->SetProperty(propFontSize, text("0.75em"));
  for (const char* name : {"I", "EM", "CITE", "VAR", "address"})
    FindOrAdd(name)->SetProperty(propFontStyle, text("ITALIC"));
  FindOrAdd("U")->SetProperty(propTextDecoration, text("underline"));
  for (const char* name : {"S", "STRIKE", "DEL"})
    FindOrAdd(name)->SetProperty(propTextDecoration, text("line-through"));
  for (const char* name : {"CENTER", "CAPTION"}) FindOrAdd(name)->SetProperty(propTextAlign, text("center"));
  for (const char* name : {"INPUT", "SELECT", "TEXTAREA"}) {
    TProperties* r = FindOrAdd(name);
    r->SetProperty(propFontFamily, text("Arial Unicode MS, Arial"));
    r->SetProperty(propFontSize, text("10pt"));
    r->SetProperty(propFontStyle, text("none"));
    r->SetProperty(propFontWeight, text("normal"));
    r->SetProperty(propTextAlign, text("left"));
    r->SetProperty(propTextDecoration, text("none"));
    r->SetProperty(propColor, integer(textColor));
  }
  const double headings[6] = {24, 18, 14, 12, 10, 8};
  for (int h = 0; h < 6; ++h) {
    TProperties* r = FindOrAdd(std::string("H") + char('1' + h));
    // The table is meant for a 12 point base and is scaled: with a point size of 10, H1 gets 10 /
    // 12 * 24 = 20 and H4 gets 10.
    r->SetProperty(propFontSize, TValue::ofReal(pointSize / 12 * headings[h]));
    r->SetProperty(propMarginTop, integer(19));
    r->SetProperty(propMarginBottom, integer(19));
    r->SetProperty(propFontWeight, text("bold"));
  }
}

// Does nothing when the selector is absent. The entries are walked by index, so a merge must not
// add rules to the sheet.
void TStyleList::MergeItems(std::string_view selector, TProperties& target) const {
  const int i = IndexOf(selector);
  if (i < 0) return;
  // Every entry of that selector, in the order the rules were added: a document's "p" rule applies to P
  // elements after the default sheet's "P".
  for (int k = i; k < Count() && compareText(entries_[k].selector, selector) == 0; ++k)
    target.Merge(*entries_[k].rule);
}

// ---- the cascade ---------------------------------------------------------------------------------------

void TProperties::Merge(const TProperties& rule) {
  for (int i = 0; i < kPropCount; ++i) {
    const TValue& v = rule.Values[i];
    if (!v.isSet()) continue;
    if (i == propBorderRightWidth || i == propBorderLeftWidth) {
      if (v.isNumeric()) SetProperty(i, TValue::ofInt(0));
      continue;
    }
    if (v.isNumeric()) {
      // The unset integer of a fresh rule is no value; one that the rule set on purpose (a length of 0,
      // the P-inside-PRE rule) clears what earlier rules gave.
      if (v.kind != TValue::Real && v.integer == IntNull && !rule.Assigned[i]) continue;
    } else if (v.kind != TValue::Text) {
      continue;
    }
    Values[i] = v;
    // The flag travels with the value, so an unassigned value from a copied rule also clears a
    // flag the element had before.
    Assigned[i] = rule.Assigned[i];
  }
}

void TProperties::Combine(TStyleList& sheet, const THTMLTagStruct& tag, const std::vector<TProperties*>* stack,
                          int position, const TProperties* inlineStyle, std::string_view title,
                          std::string_view pseudo, std::string_view id, std::string_view className) {
  DefaultPointSize = sheet.DefaultPointSize();
  // The inherited size must be read before the first merge overwrites it. Table cells ignore it
  // and take the sheet's default size as the base for relative sizes.
  double parentSize = DefaultPointSize;
  if (!sameTextAscii(tag.name, "TD") && !sameTextAscii(tag.name, "TH")) {
    const TValue& size = Values[propFontSize];
    if (size.kind == TValue::Real && size.real > 0) parentSize = size.real;
  }

  const std::string name = tag.name;
  const std::string cls(className);
  const std::string ident(id);
  // For a TD with class "note" and id "total" the order is "td", ".note", "td.note", "#total",
  // "td#total", ".note#total", "td.note#total". Reordering these calls changes which rule wins.
  sheet.MergeItems(name, *this);
  if (!cls.empty()) {
    sheet.MergeItems("." + cls, *this);
    sheet.MergeItems(name + "." + cls, *this);
  }
  if (!ident.empty()) {
    sheet.MergeItems("#" + ident, *this);
    sheet.MergeItems(name + "#" + ident, *this);
    if (!cls.empty()) {
      sheet.MergeItems("." + cls + "#" + ident, *this);
      sheet.MergeItems(name + "." + cls + "#" + ident, *this);
    }
  }

  // Contextual rules ("P 11pre": a P inside a PRE): the first part names this element, the further parts
  // its open ancestors, nearest first.
  const auto matchesAncestor = [](const SelectorPart& part, const TProperties& element) {
    // Letter case counts here, unlike in the sheet look-ups: the part "pre" matches only an
    // ancestor whose recorded tag name is "pre". A condition left empty in the part accepts any
    // element.
    return (part.tag.empty() || part.tag == element.Tag.name) &&
           (part.className.empty() || part.className == element.ClassName) &&
           (part.id.empty() || part.id == element.Id) && (part.pseudo.empty() || part.pseudo == element.Pseudo);
  };
  const auto visit = [&](const std::string& prefix) {
    if (prefix.empty()) return;
    for (int i = sheet.LowerBound(prefix); i < sheet.Count(); ++i) {
      const std::string& selector = sheet.Selector(i);
      // The entries with this prefix are contiguous, so the first one without it ends the scan.
      if (!startsWithText(selector, prefix)) break;
      const std::vector<std::string_view> parts = splitBlanks(selector, 10);
      if (parts.empty()) break;
      const SelectorPart first = parsePart(parts[0]);
      const bool names = (first.tag.empty() || sameTextAscii(first.tag, name)) &&
                         (first.className.empty() || first.className == cls) &&
                         (first.id.empty() || first.id == ident) &&
                         !(first.tag.empty() && first.className.empty() && first.id.empty());
      if (!names) break;
      // Selectors of a single part have no ancestor condition; MergeItems has already dealt with
      // the plain ones.
      if (parts.size() < 2) continue;
      if (stack == nullptr) continue;
      // Starts at the parent. At position 0 this gives -1, so no contextual rule can match.
      int k = std::min(position, static_cast<int>(stack->size())) - 1;
      bool all = true;
      for (size_t j = 1; j < parts.size() && all; ++j) {
        std::string_view text = parts[j];
        if (j == 1 && !text.empty()) {
          // The second part is expected to begin with a number, as in "11pre". Its first character
          // is dropped unconditionally and then any further digits, leaving "pre"; a part without
          // the number would lose its first letter.
          text.remove_prefix(1);
          while (!text.empty() && text.front() >= '0' && text.front() <= '9') text.remove_prefix(1);
        }
        const SelectorPart part = parsePart(text);
        while (k >= 0 && !matchesAncestor(part, *(*stack)[k])) --k;
        if (k < 0) all = false;
        // The next part must match further out, so one ancestor cannot satisfy two parts. Elements
        // between the matches are skipped: with body, div, pre and p open, "P 11pre body" matches
        // the p.
        --k;
      }
      if (all) Merge(*sheet.Rule(i));
    }
  };
  visit(name);
  if (!cls.empty()) visit("." + cls);

  // Merged after every sheet rule, so the element's own style wins.
  if (inlineStyle != nullptr) Merge(*inlineStyle);

  TValue& size = Values[propFontSize];
  // From here on the size always becomes a real number of points. An integer counts as points, so
  // "12" gives 12, while "0", stored as IntNull, gives the parent's size.
  if (size.kind == TValue::Integer || size.kind == TValue::Byte) {
    size = TValue::ofReal(size.integer == IntNull ? parentSize : size.integer);
  } else if (size.kind != TValue::Real) {
    // Text is converted only if it was assigned; any other kind, and a result that is not finite,
    // falls back to the parent's size.
    const double points = (Assigned[propFontSize] && size.kind == TValue::Text)
                              ? FontSizeConv(size.text, parentSize, ppi(), DefaultPointSize)
                              : parentSize;
    size = TValue::ofReal(std::isfinite(points) ? points : parentSize);
  }

  // Recorded for the elements opened inside this one, whose contextual rules compare against these
  // fields.
  Tag = tag;
  ClassName = cls;
  Id = ident;
  Pseudo = std::string(pseudo);
  // Only the pointer is kept, so the inline style must live as long as this element uses it.
  InlineStyle = inlineStyle;
  // An empty title leaves the one the element already has.
  if (!title.empty()) Title = std::string(title);
}

}  // namespace vd::oldhtml
