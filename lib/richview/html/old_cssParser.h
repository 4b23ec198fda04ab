// The CSS reader of the legacy HTML import. DoStyle reads the content of a STYLE element into the style
// sheet rule by rule (the tokenizer calls it with its cursor just behind the STYLE tag); ParsePropertyStr
// reads a "style" attribute into one property set. Thirteen shorthands (margin, padding, border, font,
// background, list-style, ...) are expanded into the longhands the style model knows; values are stored
// through the style model (TStyleList::AddModifyProp, TProperties::SetPropertyValue), never interpreted
// here. Bad input never raises: what cannot be read is skipped. Block nesting is walked without recursion.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vd::oldhtml {

class TStyleList;
class TProperties;

// Reads rules from `position` (inside a NUL-terminated UTF-16 text) up to the closing STYLE tag or the
// NUL, and leaves `position` behind that tag's ">". True when at least one rule was read; false for a null
// position.
bool DoStyle(const char16_t*& position, TStyleList& styles);
// Reads the declarations of a style attribute (lower-cased first) into the property set.
void ParsePropertyStr(std::u16string_view style, TProperties& properties);

// The steps, open for tests and for the tokenizer.
void SkipSpacesAndComments(const char16_t*& position);
// Splits a shorthand value into at most max + 1 parts (see the .cpp for the rules).
void SplitValue(std::u16string_view value, std::vector<std::u16string>& parts, int max, int& count);
// The index of a shorthand name ("margin" 0 ... "border-style" 12), any case.
bool FindShortHand(std::string_view name, int& index);

}  // namespace vd::oldhtml
