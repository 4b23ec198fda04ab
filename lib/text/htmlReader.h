// The event-driven HTML tokenizer: walks a UTF-16 HTML text once and reports the document type, tags with
// their attributes, text runs with character references decoded, comments, SCRIPT, STYLE and embedded VDF
// blocks, conditional comments and CDATA sections. It builds no tree: the HTML document, the HTML
// pre-processor and the help-topic reader drive it and keep what they need. Also holds the tag attribute
// list, the text run with its white-space modes, the document-type record and the block skippers that the
// light tag scanner shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/common/vdCharCollections.h"
#include "lib/text/htmlCommons.h"

namespace vd {

// ---- Attributes -------------------------------------------------------------------------------------------

struct THTMLAttribute {
  uint8_t number = htmlAttrUnknown;  // THTMLAttributeNumber
  std::string name;                  // lower case, as read
  THTMLAttributeValue value;
};

// The attributes of one tag in the order read.
class THTMLAttributeList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  bool IsEmpty() const { return items_.empty(); }
  const THTMLAttribute& Get(int index) const { return items_.at(static_cast<size_t>(index)); }
  void Clear() { items_.clear(); }
  void Assign(const THTMLAttributeList& other) { items_ = other.items_; }

  // Classifies the value text as written in a tag (quoted values with their quotes) and adds it.
  void AddParsed(int number, std::string_view name, std::u16string_view valueText);
  void Add(int number, std::string_view name, const THTMLAttributeValue& value);

  // Name compared without regard to case; -1 when absent.
  int IndexOfName(std::string_view name) const;
  int IndexOfNumber(int number) const;
  bool HasName(std::string_view name) const { return IndexOfName(name) >= 0; }
  bool HasAnyOf(std::initializer_list<int> numbers) const;
  // False, and the value untouched, when absent.
  bool GetValue(int index, THTMLAttributeValue& value) const;
  bool GetValueByNumber(int number, THTMLAttributeValue& value) const;

  // For each attribute a space and the name, and, when the value's text is not empty, "=" and the value as
  // written in a tag.
  void WriteTo(TWideCharCollection& builder) const;

 private:
  std::vector<THTMLAttribute> items_;
};

// ---- Text runs --------------------------------------------------------------------------------------------

enum THTMLWhiteSpaceMode : uint8_t {
  htmlWsNormal = 0,
  htmlWsPre,
  htmlWsNowrap,
  htmlWsPreWrap,
  htmlWsPreLine,
};
// The CSS keywords pre, nowrap, pre-wrap and pre-line give their modes; any other keyword number normal.
THTMLWhiteSpaceMode HTMLWhiteSpaceModeFromCSSKeyword(int keyword);

// One line of a prepared text run: characters [start, start + length) of the prepared text.
struct THTMLTextLine {
  int64_t start = 0;
  int64_t length = 0;
};
using THTMLTextLines = std::vector<THTMLTextLine>;

// The characters of one text run, its white-space mode and whether it keeps a leading space. Prepare folds
// the white space as the mode says and, for the modes that keep line breaks, cuts the text into lines.
class THTMLTextData : public TWideCharCollection {
 public:
  THTMLTextData() : TWideCharCollection(32, 320) {}
  // A run whose buffer holds initialCapacity characters at first (none: it is made when needed).
  explicit THTMLTextData(int64_t initialCapacity) : TWideCharCollection(initialCapacity, 320) {}

  THTMLWhiteSpaceMode WhiteSpaceMode() const { return mode_; }
  void SetWhiteSpaceMode(THTMLWhiteSpaceMode mode) { mode_ = mode; }
  bool KeepLeadingSpace() const { return keepLeadingSpace_; }
  void SetKeepLeadingSpace(bool keep) { keepLeadingSpace_ = keep; }
  bool Prepared() const { return prepared_; }
  // Filled by Prepare for the modes pre, pre-wrap and pre-line; empty otherwise.
  const THTMLTextLines& Lines() const { return lines_; }

  // Also forgets the lines, the mode and the flags.
  void Clear();
  void Assign(const THTMLTextData& other);
  // Exchanges everything with the other run (characters, buffers, lines, mode and flags).
  void Swap(THTMLTextData& other) noexcept;
  // Once: pre and pre-wrap only cut lines; pre-line folds white space but keeps line breaks, then cuts
  // lines; normal and nowrap fold all white space. A leading run goes unless KeepLeadingSpace. Lines end at
  // CR, LF, CR LF or LF CR.
  void Prepare();
  // The prepared text (prepares when needed).
  std::u16string GetText();
  // Room for n characters (and the one place more a full buffer needs) in one allocation of that size;
  // the growth step is for runs built piece by piece. Nothing when there is room already.
  void ReserveExact(int64_t n);
  // Gives back most of the buffer's room beyond the characters held: a document keeps many runs for long.
  void ShrinkToFit();
  // The prepared text with every character that has an entity name written as that entity.
  void WriteTo(TWideCharCollection& builder);

 private:
  THTMLWhiteSpaceMode mode_ = htmlWsNormal;
  bool keepLeadingSpace_ = false;
  bool prepared_ = false;
  THTMLTextLines lines_;
};

// ---- Document type ----------------------------------------------------------------------------------------

struct THTMLDocTypeStruct {
  std::string topElement;    // upper case
  std::string availability;  // upper case: "PUBLIC" or "SYSTEM" as written
  bool registered = false;   // the public identifier begins with "+"
  std::string owner;
  std::string keyword;       // such as DTD
  std::string label;         // such as "HTML 4.01"
  std::string variant;       // "Frameset", "Strict", "Transitional" or empty
  uint8_t variantNumber = 0; // 1 Frameset, 2 Strict, 3 Transitional, 0 none
  std::string language;      // upper case
  std::u16string systemIdentifier;  // as written, quotes included
};

// Reads a document type from just behind "!DOCTYPE" and its white space; `position` stops on the character
// that ended it (normally the ">").
void ParseHTMLDocType(std::u16string_view text, size_t& position, THTMLDocTypeStruct& docType);
void ClearHTMLDocType(THTMLDocTypeStruct& docType);
// The declaration's words as written after "<!DOCTYPE", such as: HTML PUBLIC "-//W3C//DTD HTML 4.01
// Transitional//EN" "http://www.w3.org/TR/html4/loose.dtd"; empty without a top element.
std::u16string HTMLDocTypeToString(const THTMLDocTypeStruct& docType);

// ---- Block skippers ---------------------------------------------------------------------------------------
// Positions are indices into the text, which ends at its first NUL or at the end of the view.

// From the opening quote at `position` to just after the same quote; a doubled quote does not end it. An
// unclosed string runs to the end of the text.
void ParseHTMLQuotedBlock(std::u16string_view text, size_t& position);
void ParseHTMLQuotedBlock(std::string_view text, size_t& position);

// Remembers where earlier searches for the ends of comments in one text stopped, so that a text full of
// unclosed comments is searched once rather than once per comment. Use one per text.
template <class Char>
class THTMLCommentEnds {
 public:
  // The first "-->" (or ">") at or after `from`, npos when none.
  size_t FindDashes(std::basic_string_view<Char> text, size_t from) { return find(text, from, true, dashes_); }
  size_t FindBracket(std::basic_string_view<Char> text, size_t from) { return find(text, from, false, bracket_); }

 private:
  struct Found {
    size_t searchedFrom = std::basic_string_view<Char>::npos;  // no search yet
    size_t at = std::basic_string_view<Char>::npos;
  };
  size_t find(std::basic_string_view<Char> text, size_t from, bool dashes, Found& last);

  Found dashes_;
  Found bracket_;
};
extern template class THTMLCommentEnds<char>;
extern template class THTMLCommentEnds<char16_t>;

// From "<!--" at `position`: the comment ends at "-->", or, when there is none, after the next ">"; with no
// ">" either nothing is skipped. Answers whether the position moved. `ends` (optional) speeds up many
// comments in one text.
bool ParseHTMLCommentBlock(std::u16string_view text, size_t& position, THTMLCommentEnds<char16_t>* ends = nullptr);
bool ParseHTMLCommentBlock(std::string_view text, size_t& position, THTMLCommentEnds<char>* ends = nullptr);

// From `position`, finds "<", `lead`, the tag name (any case) and then ">" or white space, passing over
// comments and quoted strings. Found: true, `tagStart` is the index of the "<" and `position` moves behind
// the tag's ">". Not found: false, and both are the end of the text.
bool SearchTag(std::u16string_view text, size_t& position, char16_t lead, std::string_view tagName,
               size_t& tagStart, THTMLCommentEnds<char16_t>* ends = nullptr);
// SearchTag with "/".
bool SearchCloseTag(std::u16string_view text, size_t& position, std::string_view tagName, size_t& tagStart,
                    THTMLCommentEnds<char16_t>* ends = nullptr);

// A tag or attribute name as the readers keep it: ASCII letters upper-cased, characters outside ASCII in
// UTF-8.
std::string UpperCaseTagName(std::u16string_view name);
// Such a name (or any UTF-8 text) back in UTF-16.
std::u16string TagNameToWide(std::string_view name);

// ---- Tokenizer --------------------------------------------------------------------------------------------

enum THTMLParserOption : uint8_t {
  hpoAcceptUnknownTags = 0x01,
  hpoAcceptUnknownAttributes = 0x02,
  hpoComments = 0x04,              // report comments
  hpoScripts = 0x08,               // report SCRIPT blocks
  hpoConditionalComments = 0x10,   // report and keep the content of conditional comments
  hpoCDATA = 0x20,                 // report CDATA sections
  hpoDetachData = 0x40,            // attribute lists and text runs passed to events are given away
  hpoIgnoreConditionalIf = 0x80,   // IF in a bracketed section is no conditional comment
};
inline constexpr uint8_t kHTMLParserDefaultOptions = 0x2F;

// The tags after which a text run may keep its leading space (A, B, SPAN, BR, IMG, ... and any unknown
// tag); the document model and its writer follow the same list.
bool IsHTMLInlineTag(uint8_t tag);

enum THTMLTokenKind : uint8_t {
  htmlTokenNone = 0,
  htmlTokenTag = 1,
  htmlTokenText = 2,
  htmlTokenComment = 3,
  htmlTokenScript = 4,
  htmlTokenStyle = 5,
  htmlTokenSpecial = 6,  // document type, conditional comment or CDATA
  htmlTokenVDF = 7,
};

class THTMLParser {
 public:
  // Content views point into the text being read (or the tokenizer's copy of it, when characters had to be
  // removed) and are valid while the event runs.
  using TDocTypeEvent = std::function<void(THTMLParser& sender, THTMLDocTypeStruct& docType)>;
  // `attributes` is nil when the tag has none. Under hpoDetachData the handler may take the list; whatever
  // it leaves is freed. Otherwise the list is reused for the next tag (a list taken anyway is replaced).
  using TTagEvent = std::function<void(THTMLParser& sender, const THTMLTagStruct& tag,
                                       std::unique_ptr<THTMLAttributeList>& attributes)>;
  // The same ownership rule for the text run.
  using TTextEvent = std::function<void(THTMLParser& sender, std::unique_ptr<THTMLTextData>& text)>;
  using TContentEvent = std::function<void(THTMLParser& sender, std::u16string_view content)>;
  // SCRIPT blocks also carry the tag's attributes (nil when none), under the same rule as TTagEvent.
  using TScriptEvent = std::function<void(THTMLParser& sender, std::u16string_view content,
                                          std::unique_ptr<THTMLAttributeList>& attributes)>;
  using TConditionalCommentEvent =
      std::function<void(THTMLParser& sender, std::u16string_view condition, bool& process, bool commentForm)>;
  using TEndIfEvent = std::function<void(THTMLParser& sender)>;
  using TCDATAEvent = std::function<void(THTMLParser& sender, bool commentForm, std::u16string_view content)>;
  // `block` runs from the VDF start tag through its closing tag (or to the end of the text).
  using TVDFEvent = std::function<void(THTMLParser& sender, std::u16string_view block, bool& handled)>;
  // `name` as read, upper case, with a leading "/" for a closing tag.
  using TUnknownTagEvent = std::function<void(THTMLParser& sender, const std::string& name, bool& handled)>;
  using TUnknownAttributeEvent =
      std::function<void(THTMLParser& sender, const THTMLTagStruct& tag, bool& handled, const std::string& name)>;

  // A builder given here is used for decoding attribute values and stays the caller's.
  explicit THTMLParser(TWideCharCollection* builder = nullptr);
  THTMLParser(const THTMLParser&) = delete;
  THTMLParser& operator=(const THTMLParser&) = delete;
  ~THTMLParser();

  // Tokenizes the whole text (up to its first NUL), after removing the characters HTML text may not hold
  // when asked. True when the end was reached; false for an empty text, or when an event handler raised:
  // the exception is reported and not passed on.
  bool Parse(std::u16string_view text, bool cutUnallowedChars = false);
  // Forgets the text of the last Parse and frees the copy made of it, if any. Text() is empty after it.
  void ReleaseText();

  uint8_t Options() const { return options_; }
  void SetOptions(uint8_t options) { options_ = options; }

  // Readable while an event runs.
  std::u16string_view Text() const { return text_; }
  size_t Position() const { return position_; }
  size_t TextEnd() const { return text_.size(); }
  size_t TokenStart() const { return tokenStart_; }
  size_t TokenLength() const { return tokenLength_; }
  THTMLTokenKind TokenKind() const { return tokenKind_; }
  const THTMLTagStruct& CurrentTag() const { return tag_; }
  bool Preformatted() const { return preformatted_; }
  // The document type read last.
  const THTMLDocTypeStruct& DocType() const { return docType_; }

  TDocTypeEvent OnDocType;
  TTagEvent OnTag;
  TTextEvent OnText;
  TContentEvent OnComment;
  TContentEvent OnStyle;
  TScriptEvent OnScript;
  TConditionalCommentEvent OnConditionalComment;
  TEndIfEvent OnEndIf;
  TCDATAEvent OnCDATA;
  TVDFEvent OnVDF;
  TUnknownTagEvent OnUnknownTag;
  TUnknownAttributeEvent OnUnknownAttribute;

 private:
  class Scanner;
  friend class Scanner;

  void afterTagEvent();
  void afterTextEvent();

  std::unique_ptr<TWideCharCollection> ownBuilder_;
  TWideCharCollection* builder_;
  // The text being read: the caller's, or ownText_ when characters had to be removed from it.
  std::u16string_view text_;
  std::u16string ownText_;
  size_t position_ = 0;
  size_t tokenStart_ = 0;
  size_t tokenLength_ = 0;
  THTMLTokenKind tokenKind_ = htmlTokenNone;
  THTMLTagStruct tag_;
  std::unique_ptr<THTMLAttributeList> attributes_;
  std::unique_ptr<THTMLTextData> textData_;
  bool preformatted_ = false;
  THTMLDocTypeStruct docType_;
  uint8_t options_ = kHTMLParserDefaultOptions;
  // White-space state between text runs.
  bool lastTextEndedInSpace_ = false;
  bool textSeen_ = false;
  bool afterHR_ = false;
  bool keepLeadingSpace_ = false;
};

}  // namespace vd
