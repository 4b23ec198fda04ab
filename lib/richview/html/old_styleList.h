// The style sheet of one legacy HTML import: selector texts ("P", ".note", "TD#total", "P 11pre") with
// their rules. The filler builds the default sheet with Initialize at the start of every import, the
// tokenizer adds the document's STYLE rules through the CSS parser (AddModifyProp), and every opened element
// is resolved against the sheet with TProperties::Combine (old_htmlStyle.h). Look-ups ignore letter case;
// entries with the same text keep the order in which they were added.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/richview/html/old_htmlStyle.h"

namespace vd::oldhtml {

class TrvTagStack;

class TStyleList {
 public:
  // Every rule measures with `fonts`, which outlives the sheet.
  explicit TStyleList(const IFontService& fonts, TrvTagStack* owner = nullptr) : Owner(owner), fonts_(&fonts) {}
  ~TStyleList() { Clear(); }
  TStyleList(const TStyleList&) = delete;
  TStyleList& operator=(const TStyleList&) = delete;

  void Clear();
  int Count() const {
    settle();
    return static_cast<int>(entries_.size());
  }
  const std::string& Selector(int index) const {
    settle();
    return entries_[index].selector;
  }
  TProperties* Rule(int index) const {
    settle();
    return entries_[index].rule.get();
  }
  // The first entry whose text equals the selector without regard to case; -1 when none.
  int IndexOf(std::string_view selector) const;
  TProperties* Find(std::string_view selector) const;
  // The first entry at or after the place where `prefix` sorts.
  int LowerBound(std::string_view prefix) const;

  // Stores one declaration of a STYLE rule (see the forms in the .cpp); creates the rule when absent.
  void AddModifyProp(std::string_view selector, int number, std::string_view value);
  // Sets the colour of the rules "TD" and "TH".
  void SetTableCellColor(uint32_t color);
  // A new rule under `selector` holding a copy of the rule's values (not of its assigned flags).
  TProperties* AddDuplicate(std::string_view selector, const TProperties& rule);
  void SetCharsetAll(int charset, int mimeCharset);
  // Clears the sheet and builds the default sheet; the point size (10 when it is none) becomes the sheet's
  // DefaultPointSize, which its rules and the elements resolved against it take.
  void Initialize(std::string_view fontName, std::string_view monoFontName, int leftRightMargin,
                  int topBottomMargin, int charset, uint32_t linkColor, uint32_t backgroundColor,
                  uint32_t textColor, uint8_t fontStyle, double pointSize);

  // Merges every entry of the selector (any letter case) in the order they were added.
  void MergeItems(std::string_view selector, TProperties& target) const;

  const IFontService& Fonts() const { return *fonts_; }
  double DefaultPointSize() const { return defaultPointSize_; }

  TrvTagStack* Owner;
  TProperties* DefaultProperties = nullptr;

 private:
  struct Entry {
    std::string selector;
    std::unique_ptr<TProperties> rule;
  };
  TProperties* Add(std::string_view selector, std::unique_ptr<TProperties> rule);
  TProperties* FindOrAdd(std::string_view selector);
  // The rule stored under exactly this text (the first or the last of them); null when none.
  TProperties* exactRule(std::string_view selector, bool last) const;
  // Puts the rules added since the last ordered read into the sorted entries.
  void settle() const;
  int sortedLowerBound(std::string_view prefix) const;

  const IFontService* fonts_;
  double defaultPointSize_ = 10;
  // Sorted by text, letter case ignored; equal texts in the order added.
  mutable std::vector<Entry> entries_;
  // Rules added since the sheet was last read in order, in the order added, with their positions by exact
  // text: a page's thousands of rules are gathered here and sorted in once, not each inserted into the
  // sorted entries (which made a page of many rules quadratic).
  mutable std::vector<Entry> added_;
  mutable std::unordered_map<std::string, std::vector<size_t>> addedByText_;
};

}  // namespace vd::oldhtml
