// Reads arbitrary text as a style sheet, as a declaration block, as every shorthand's value and as a selector,
// and checks what must hold whatever the input: declarations in order of specificity and then reading order,
// each with items and with its rule's property set, sets that are not empty and ordered by property number
// with each property once; the written style sheet reads back with as many rules, and writing that gives the
// same text again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "lib/common/vdCharCollections.h"
#include "lib/text/cssReader.h"

namespace {

void check(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "cssreader_fuzz: check at line %d failed\n", line);
  std::abort();
}

void checkSet(const vd::TCSSPropertySet& set) {
  std::set<std::string> unknown;
  for (int i = 0; i < set.Count(); ++i) {
    const vd::TCSSProperty& p = set.Property(i);
    if (i > 0) check(set.Property(i - 1).number <= p.number);
    if (i > 0 && p.number != vd::cssPropUnknown) check(set.Property(i - 1).number < p.number);
    check(!p.name.empty());
    if (p.number == vd::cssPropUnknown) {
      std::string lower = p.name;
      for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
      check(unknown.insert(lower).second);
      check(set.FindByName(p.name) == i);
    } else {
      check(set.Find(p.number) == i);
    }
  }
}

size_t checkSheet(const vd::TCSSStyleList& list) {
  std::set<uint64_t> rules;
  for (int i = 0; i < list.Count(); ++i) {
    const vd::TCSSDeclaration& d = list.Declaration(i);
    if (i > 0) {
      const vd::TCSSDeclaration& before = list.Declaration(i - 1);
      const int32_t a = before.Selector().Specificity(), b = d.Selector().Specificity();
      check(a < b || (a == b && before.Order() < d.Order()));
    }
    check(d.Selector().Specificity() >= 0);
    check(d.Selector().Count() > 0);
    const vd::TCSSPropertySet* set = d.PropertySet();
    check(set != nullptr && set->Count() > 0);
    checkSet(*set);
    rules.insert(d.RuleId());
  }
  check(rules.size() == static_cast<size_t>(list.PropertySets().Count()));
  return rules.size();
}

std::u16string writeSheet(const vd::TCSSStyleList& list) {
  list.WriteTo(nullptr, false);
  return list.Builder().GetText(true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses how the rest is taken: as UTF-16 or as 8-bit text widened byte by byte.
  const bool wide = data[0] & 1;
  std::u16string text;
  if (wide) {
    text.resize((size - 1) / 2);
    if (!text.empty()) std::memcpy(text.data(), data + 1, text.size() * 2);
  } else {
    for (size_t i = 1; i < size; ++i) text += static_cast<char16_t>(data[i]);
  }
  // An exact-size copy, so that a read past the given length is caught.
  std::vector<char16_t> exact(text.begin(), text.end());

  vd::TCSSStyleList list;
  list.Parse(exact.data(), static_cast<int64_t>(exact.size()), false);
  const size_t ruleCount = checkSheet(list);
  const std::u16string once = writeSheet(list);
  check(once.empty() == (ruleCount == 0));

  vd::TCSSStyleList again;
  again.Parse(once.data(), static_cast<int64_t>(once.size()), false);
  check(checkSheet(again) == ruleCount);
  const std::u16string twice = writeSheet(again);
  vd::TCSSStyleList third;
  third.Parse(twice.data(), static_cast<int64_t>(twice.size()), false);
  check(writeSheet(third) == twice);

  // The same text as a block without braces, and as the value of every shorthand.
  const std::u16string terminated(text);
  vd::TCSSPropertySet set;
  const char16_t* position = terminated.c_str();
  set.Parse(position, false);
  check(position >= terminated.c_str() && position <= terminated.c_str() + terminated.size());
  position = terminated.c_str();
  set.Parse(position, true);
  checkSet(set);
  set.WriteTo(nullptr, true, false);
  for (int shorthand = 0; shorthand < vd::cssShortUnknown; ++shorthand) {
    vd::TCSSPropertySet expanded;
    expanded.SetShorthand(shorthand, text, shorthand & 1);
    checkSet(expanded);
  }
  std::vector<std::u16string> parts;
  check(vd::TCSSPropertySet::SplitValue(text, parts, 6) <= 7);
  for (const auto& part : parts) check(!part.empty());

  vd::TCSSSelector selector;
  position = terminated.c_str();
  if (selector.Parse(position)) selector.WriteTo(nullptr);
  return 0;
}
