// The tokenizer of the legacy HTML import: walks an HTML text once and reports what it meets through
// events: tags with their attributes, runs of text already decoded (character references) and with white
// space collapsed as a browser would (PRE keeps its lines), comments, marked sections, DOCTYPE words, whole
// OBJECT elements and embedded VDF blocks. STYLE elements go to the CSS parser (old_cssParser.h), which
// fills the style sheet given to the constructor; SCRIPT elements are dropped.
//
// How the filler uses it: create one THTMLParser per import with the import's style sheet, set the
// handlers it needs (OnTag or OnTagAttributes, OnText, OnVdfBlock, OnObject), then call Parse with the text
// and an empty state. With a budget (10 bytes or more, two per character) Parse stops after the item that
// spends it and hands back a state; call Parse again with that state (the text argument is then ignored)
// until the state comes back empty. Between such calls the parser and its text must stay as they are.
// Bad input never raises: unknown tags and attributes are skipped or reported, a cut-off tag ends at the
// end of the text, numeric references outside Unicode read as U+FFFD.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/richview/html/old_htmlCommons.h"
#include "lib/richview/html/old_htmlObjects.h"

namespace vd::oldhtml {

class TStyleList;

struct TTagAttribute {
  uint8_t symbol = atUnknown;
  std::string name;  // as written
  std::u16string value;
};

// The attributes of the current tag, sorted by name without regard to case; a second attribute of the
// same name is not added.
class TTagAttributeList {
 public:
  bool AddAttribute(uint8_t symbol, std::string_view name, std::u16string_view value);
  int Count() const { return static_cast<int>(items_.size()); }
  const TTagAttribute& Item(int index) const { return items_[index]; }
  const TTagAttribute* Find(std::string_view name) const;
  const TTagAttribute* FindSymbol(uint8_t symbol) const;
  void Clear() { items_.clear(); }

 private:
  std::vector<TTagAttribute> items_;
};

// What an interrupted parse needs to go on; only the parser that made it can resume it.
struct THTMLPartialParser {
  size_t TokenStart = 0;
  size_t TokenEnd = 0;
  bool RuleSinceText = false;
  int Budget = 0;
  void* CallerData = nullptr;  // the caller's; the parser never touches it
};

class THTMLParser {
 public:
  enum TItemKind : uint8_t { ikNone = 0, ikTag = 1, ikText = 2, ikComment = 3, ikOther = 4 };

  THTMLParser(TStyleList* styleList, bool keepAttributeObjects);
  ~THTMLParser();
  THTMLParser(const THTMLParser&) = delete;
  THTMLParser& operator=(const THTMLParser&) = delete;

  // False for an empty text without state, and for an error that was reported (in debug mode it is raised
  // again). See the header comment for budgets and states.
  bool Parse(std::u16string_view text, std::unique_ptr<THTMLPartialParser>& state, int budget = 0,
             bool removeDisallowedChars = false);
  // Parse with a text the parser takes over instead of copying it (a large page read twice is handed on:
  // the text stays in Text, from which the next reader may take it again).
  bool ParseTakingText(std::u16string&& text, std::unique_ptr<THTMLPartialParser>& state, int budget = 0,
                       bool removeDisallowedChars = false);
  // Reads one text run at the cursor into Lines; true when it produced lines.
  bool ReadText();

  // Events; each fires only when set.
  std::function<void(THTMLParser&, const THTMLTagStruct&, const TTagAttributeList&)> OnTag;
  std::function<void(THTMLParser&, const std::vector<std::u16string>&)> OnText;
  std::function<void(THTMLParser&, std::u16string_view)> OnComment;
  std::function<void(THTMLParser&, std::u16string_view)> OnMarkedSection;
  std::function<void(THTMLParser&, std::u16string_view)> OnObject;
  std::function<void(THTMLParser&, const std::vector<std::u16string>&)> OnDocType;
  std::function<void(THTMLParser&)> OnStyle;
  std::function<void(THTMLParser&, std::u16string_view, bool& handled)> OnVdfBlock;
  std::function<void(THTMLParser&, const std::string& upperName, bool& handled)> OnUnknownTag;
  std::function<void(THTMLParser&, const THTMLTagStruct&, bool& handled, const std::string& name)>
      OnUnknownAttribute;
  std::function<void(THTMLParser&, const THTMLTagStruct&, TAttributeList&)> OnTagAttributes;

  TStyleList* StyleList;
  std::u16string Text;
  uint8_t ItemKind = ikNone;
  THTMLTagStruct Tag;
  TTagAttributeList Attributes;
  std::vector<std::u16string> Lines;
  size_t Cursor = 0;
  size_t TokenStart = 0;
  size_t TokenLength = 0;
  bool InTitle = false;
  bool PendingSpace = false;
  bool EndsWithSpace = false;
  bool HasContent = false;
  bool InPre = false;
  bool RuleSinceText = false;
  bool AcceptUnknownTags = false;
  bool AcceptUnknownAttributes = true;
  const bool KeepAttributeObjects;
  std::unique_ptr<TAttributeList> AttributeObjects;

 private:
  // Parse's work once `take` has put a new text into Text (not called when resuming a state).
  template <class Take>
  bool parse(Take&& take, bool emptyText, std::unique_ptr<THTMLPartialParser>& state, int budget,
             bool removeDisallowedChars);
  void parseItem();
  void parseMarkup(const char16_t*& p);
  void readAttributes(const char16_t*& p);
  void updateWhiteSpaceState();
  void readDocType(const char16_t*& p);

  std::u16string buffer_;
  std::u16string value_;
};

}  // namespace vd::oldhtml
