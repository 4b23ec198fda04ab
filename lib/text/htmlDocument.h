// The HTML document: the tokenizer's events turned into a flat, ordered list of items (opening and closing
// tags, text, comments, scripts, embedded VDF blocks) that describes a properly nested tree, with missing
// structure supplied and misplaced table content moved in front of its table. Each opening tag computes its
// CSS properties from its parent, its presentational attributes, the document's style sheet and its style
// attribute. The document writes itself back as indented HTML; HTML normalisation for pasting uses it.
#pragma once

#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/text/cssReader.h"
#include "lib/text/htmlReader.h"

namespace vd {

class TVDFDocument;
class THTMLDocument;

// A set of tag numbers: the tables of tags that the document and its writer look tags up in.
class THTMLTagSet {
 public:
  THTMLTagSet(std::initializer_list<int> tags) {
    for (int tag : tags) bits_.set(static_cast<size_t>(tag & 0xFF));
  }
  bool Has(int tag) const { return tag >= 0 && tag < 256 && bits_.test(static_cast<size_t>(tag)); }

 private:
  std::bitset<256> bits_;
};

// Where one of these is the open element (HEAD, HTML and the table parts), text of white space alone is
// dropped while reading.
const THTMLTagSet& HTMLNoTextParents();
class THTMLItemTag;

enum THTMLItemKind : uint8_t {
  htmlItemTag = 0,
  htmlItemText = 1,
  htmlItemComment = 2,
  htmlItemScript = 3,
};

// The blocks of memory a document places the items it makes while loading in.
class THTMLItemBlocks;

class THTMLItem {
 public:
  THTMLItem(const THTMLItem&) = delete;
  THTMLItem& operator=(const THTMLItem&) = delete;
  virtual ~THTMLItem();

  // Items made while their document loads live in its blocks of memory, which go with the document (a page
  // has hundreds of thousands of items); others come from the heap. Deleting an item frees only those.
  static void* operator new(size_t size);
  static void operator delete(void* item, size_t size) noexcept;

  THTMLDocument* Owner() const { return owner_; }
  THTMLItemKind Kind() const { return kind_; }
  // The nesting level when the item was added (a closing tag has its opening tag's level).
  int Depth() const { return depth_; }
  // The enclosing opening tag; for a closing tag the opening tag it closes. Nil at the top.
  THTMLItemTag* Parent() const { return parent_; }
  // The item's place in its document.
  int Index() const { return index_; }

 protected:
  THTMLItem(THTMLDocument* owner, THTMLItemKind kind) : owner_(owner), kind_(kind) {}

 private:
  friend class THTMLDocument;
  THTMLDocument* owner_;
  THTMLItemKind kind_;
  int depth_ = 0;
  int index_ = -1;
  THTMLItemTag* parent_ = nullptr;
};

// What an element's rules, presentational attributes and style attribute give, laid over what it inherits
// (the properties it hides marked as removed). Shared between elements with the same rules and attributes;
// the document owns it.
class THTMLOwnStyle {
 public:
  explicit THTMLOwnStyle(std::unique_ptr<TCSSPropertySet> values);
  const TCSSPropertySet& Values() const { return *values_; }
  // Whether the values hold the property (of the tables, not cssPropUnknown).
  bool Holds(int number) const {
    return number >= 0 && number < cssPropUnknown && held_.test(static_cast<size_t>(number));
  }

 private:
  std::unique_ptr<TCSSPropertySet> values_;
  std::bitset<cssPropUnknown> held_;
};

class THTMLItemTag : public THTMLItem {
 public:
  THTMLItemTag(THTMLDocument* owner, const THTMLTagStruct& tag, std::unique_ptr<THTMLAttributeList> attributes,
               THTMLItemKind kind = htmlItemTag);
  ~THTMLItemTag() override;

  const THTMLTagStruct& Tag() const { return tag_; }
  bool IsOpen() const { return tag_.isOpen; }
  // Nil when the tag has no attributes.
  const THTMLAttributeList* Attributes() const { return attributes_.get(); }
  // The closing item of an opening container once it is closed; nil otherwise.
  THTMLItemTag* CloseItem() const { return closeItem_; }
  // The computed CSS properties, made on the first request; a closing tag answers with its opening tag's.
  TCSSPropertySet& GetPropertySet();
  // The value one property of the tables (not cssPropUnknown) has in the computed set, without making the
  // set: the element's own value, else the one it inherits; nil when the set has none.
  const TCSSPropertyValue* GetPropertyValue(int number);

 private:
  friend class THTMLDocument;
  THTMLItemTag* styled();

  THTMLTagStruct tag_;
  std::unique_ptr<THTMLAttributeList> attributes_;
  const THTMLOwnStyle* ownStyle_ = nullptr;
  std::unique_ptr<TCSSPropertySet> propertySet_;
  THTMLItemTag* closeItem_ = nullptr;
  bool bodyAsDiv_ = false;  // a second BODY kept as a division
};

// A VDF block of the page, kept as a VDF document.
class THTMLItemVDF : public THTMLItemTag {
 public:
  THTMLItemVDF(THTMLDocument* owner, const THTMLTagStruct& tag, std::unique_ptr<TVDFDocument> document);
  ~THTMLItemVDF() override;
  TVDFDocument& Document() const { return *document_; }

 private:
  std::unique_ptr<TVDFDocument> document_;
};

class THTMLItemText : public THTMLItem {
 public:
  // Takes the run's characters over, leaving it empty.
  THTMLItemText(THTMLDocument* owner, THTMLTextData& text);
  THTMLItemText(THTMLDocument* owner, std::unique_ptr<THTMLTextData> text);
  THTMLTextData& Text() const { return text_; }

 private:
  // In the item, not beside it: a page has many runs.
  mutable THTMLTextData text_{0};
};

class THTMLItemComment : public THTMLItem {
 public:
  THTMLItemComment(THTMLDocument* owner, std::u16string text)
      : THTMLItem(owner, htmlItemComment), text_(std::move(text)) {}
  const std::u16string& Text() const { return text_; }

 private:
  std::u16string text_;
};

// A SCRIPT tag with its content.
class THTMLItemScript : public THTMLItemTag {
 public:
  THTMLItemScript(THTMLDocument* owner, const THTMLTagStruct& tag, std::unique_ptr<THTMLAttributeList> attributes,
                  std::u16string content)
      : THTMLItemTag(owner, tag, std::move(attributes), htmlItemScript), content_(std::move(content)) {}
  const std::u16string& Content() const { return content_; }

 private:
  std::u16string content_;
};

// The open containers while a document is read, innermost on top.
class THTMLTagStack {
 public:
  void Push(THTMLItemTag* item) { items_.push_back(item); }
  THTMLItemTag* Pop();
  THTMLItemTag* Last() const { return items_.empty() ? nullptr : items_.back(); }
  int Count() const { return static_cast<int>(items_.size()); }
  THTMLItemTag* Get(int index) const { return items_.at(static_cast<size_t>(index)); }
  void Clear() { items_.clear(); }

 private:
  std::vector<THTMLItemTag*> items_;
};

enum THTMLDocumentState : uint8_t { htmlDocIdle = 0, htmlDocLoading = 1, htmlDocLoaded = 2 };

class THTMLDocument {
 public:
  // Containers nested deeper than this are not opened: their tags are dropped and their content flows into
  // the container around them, so that no page makes the repair or the cascade grow with its depth squared.
  static constexpr int kMaxDepth = 256;

  // A style sheet given here stays the caller's; without one the document makes its own with the default
  // style sheet loaded.
  explicit THTMLDocument(TCSSStyleList* styleSheet = nullptr);
  THTMLDocument(const THTMLDocument&) = delete;
  THTMLDocument& operator=(const THTMLDocument&) = delete;
  ~THTMLDocument();

  // Removes the items, the open tags, the document type, the walk position and the style sheet's rules
  // that do not come from the default sheet.
  void Clear();
  // Reads the HTML text; with clearFirst the items go first, and with clearRules as well the style sheet's
  // own rules. Malformed HTML is repaired; nothing is raised.
  void Load(std::u16string_view text, bool clearFirst = true, bool clearRules = true);
  // The same, keeping the text given rather than a copy of it (pages are large).
  void Load(std::u16string&& text, bool clearFirst = true, bool clearRules = true);
  void Load(const char16_t* text, bool clearFirst = true, bool clearRules = true) {
    Load(std::u16string_view(text), clearFirst, clearRules);
  }

  uint8_t GetOptions() const { return parser_.Options(); }
  void SetOptions(uint8_t options) { parser_.SetOptions(options); }

  int Count() const { return static_cast<int>(items_.size()); }
  THTMLItem* Get(int index) const { return items_.at(static_cast<size_t>(index)).get(); }
  THTMLDocumentState State() const { return state_; }
  TCSSStyleList& StyleSheet() const { return *styleSheet_; }
  const THTMLDocTypeStruct& DocType() const { return docType_; }
  THTMLItemTag* HeadItem() const { return head_; }
  THTMLItemTag* BodyItem() const { return body_; }
  const std::u16string& Source() const { return source_; }
  TWideCharCollection& Builder() { return builder_; }
  bool RemoveEmptyElements() const { return removeEmptyElements_; }
  void SetRemoveEmptyElements(bool remove) { removeEmptyElements_ = remove; }

  // Walking: the current item, its index and the current depth (the item's); none (nil, -1, -1) outside
  // the list.
  void First() { GoTo(0); }
  void Next() { GoTo(currentIndex_ < 0 ? -1 : currentIndex_ + 1); }
  void GoTo(int index);
  THTMLItem* CurrentItem() const { return currentItem_; }
  int CurrentIndex() const { return currentIndex_; }
  int CurrentDepth() const { return currentDepth_; }

  // Merges the property sets of every style-sheet rule that matches the element: the default sheet's
  // first, then the page's own, each in ascending specificity; then a style attribute written as a braced
  // block.
  void ApplyStyleSheet(const THTMLItemTag& item, TCSSPropertySet& set) const;

  // Appends the document as indented HTML; the flag chooses what a META charset declaration says ("utf-8"
  // or "ucs2"). Layout white space is only written where reading the text back ignores it, so that the
  // output reads back into the same document.
  void WriteTo(TWideCharCollection& builder, bool utf8);
  std::u16string SaveToString(bool utf8);

 private:
  class Writer;
  friend class THTMLItemTag;

  class StyleIndex;

  StyleIndex& styleIndex() const;
  bool matchesDeclaration(const THTMLItemTag& item, const TCSSDeclaration& declaration) const;
  void applyRules(const THTMLItemTag& item, TCSSPropertySet& set, bool defaultSheet) const;
  void ensureOwnStyles(THTMLItemTag& item);
  const THTMLOwnStyle* computeOwnStyle(const THTMLItemTag& item);
  std::unique_ptr<TCSSPropertySet> computedSet(THTMLItemTag& item);
  void applyBracedStyle(const THTMLItemTag& item, TCSSPropertySet& set) const;
  void bindParser();
  void append(std::unique_ptr<THTMLItem> item, THTMLItemTag* parent, int depth);
  void handleTag(const THTMLTagStruct& tag, std::unique_ptr<THTMLAttributeList> attributes);
  void openTag(const THTMLTagStruct& tag, std::unique_ptr<THTMLAttributeList> attributes);
  void openNumber(int number);
  void closeTagEvent(const THTMLTagStruct& tag);
  void closeTop(const THTMLTagStruct* tag = nullptr);
  void closeAbove(std::initializer_list<int> closable);
  void closeInlineAndBlocks();
  void moveMisplacedTableContent(THTMLItemTag* table);
  void afterLoad();
  void removeEmptyFormatting();
  void renumber(int from);
  void resetItems();

  // Before the items, so that they go first.
  std::unique_ptr<THTMLItemBlocks> itemBlocks_;
  std::vector<std::unique_ptr<THTMLItem>> items_;
  // The style sheet's declarations by the tag, id and class they ask for, and the elements' own values.
  mutable std::unique_ptr<StyleIndex> styles_;
  std::unique_ptr<TCSSStyleList> ownStyleSheet_;
  TCSSStyleList* styleSheet_;
  TWideCharCollection builder_;
  THTMLParser parser_;
  THTMLDocTypeStruct docType_;
  THTMLTagStack stack_;
  // Containers dropped beyond kMaxDepth, by tag name, so that their closing tags are dropped too.
  std::unordered_map<std::string, int> droppedOpen_;
  int depth_ = 0;
  int htmlCount_ = 0;
  int bodyCount_ = 0;
  THTMLItemTag* head_ = nullptr;
  THTMLItemTag* body_ = nullptr;
  THTMLItem* currentItem_ = nullptr;
  int currentIndex_ = -1;
  int currentDepth_ = -1;
  std::u16string source_;
  THTMLDocumentState state_ = htmlDocIdle;
  bool removeEmptyElements_ = true;
};

// The white-space mode of text directly inside the element: its computed white-space when that is a
// keyword; otherwise pre inside PRE or XMP, normal elsewhere (also for nil, the top of the document).
THTMLWhiteSpaceMode HTMLTextWhiteSpaceMode(THTMLItemTag* element);

// Presentational attributes (dir, align, bgcolor, border, FONT size, OL type, ...) as CSS properties.
void HTMLAttributesToCSSPropertySet(const THTMLTagStruct& tag, const THTMLAttributeList* attributes,
                                    TCSSPropertySet& set);
// The style attribute read as a declaration block without braces into the set.
void HTMLInlineStyleToCSSPropertySet(const THTMLAttributeList* attributes, TCSSPropertySet& set);

}  // namespace vd
