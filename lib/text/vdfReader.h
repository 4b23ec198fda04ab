// The VDF tokenizer (TVDFParser) and the VDF document (TVDFDocument): a VDF text kept as a flat list of tag
// and text items whose nesting of VDF, TABLE, TR, TD and A is repaired while it is read, walked by index and
// written back as VDF. The HTML document keeps the VDF fragments of a page in such documents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/text/vdfCommons.h"

namespace vd {

class TWideCharCollection;

struct TVDFAttribute {
  std::string Name;      // upper case
  std::u16string Value;  // as written, without its quotes
};

// The attributes of one tag, sorted by name (compared without regard to case); a second attribute of the
// same name is ignored.
class TVDFAttributes {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  const TVDFAttribute& Get(int index) const { return items_.at(static_cast<size_t>(index)); }
  // False when the name is there already (the first one stays).
  bool Add(std::string_view name, std::u16string_view value);
  // -1 when absent.
  int IndexOf(std::string_view name) const;
  void Clear() { items_.clear(); }
  void Assign(const TVDFAttributes& other) { items_ = other.items_; }

 private:
  std::vector<TVDFAttribute> items_;
};

// Splits a VDF text into tags and text runs and reports them through its events. Text runs have their
// white space folded and their character references decoded; attribute values stay as written.
class TVDFParser {
 public:
  using TTagEvent = std::function<void(TVDFParser& sender, const TVDFTagStruct& tag, const TVDFAttributes& attributes)>;
  using TTextEvent = std::function<void(TVDFParser& sender, const std::u16string& text)>;
  // Asked for a name outside the table (upper case, with a leading "/" for a closing tag); `accept` starts
  // true. A refused tag is skipped.
  using TUnknownTagEvent = std::function<void(TVDFParser& sender, const std::string& name, bool& accept)>;

  // Tokenizes the text up to its first NUL or the end of the view, whichever comes first.
  void Parse(std::u16string_view text);

  // Readable while an event runs: the item's start (index into the text) and length in characters.
  size_t ItemStart() const { return itemStart_; }
  size_t ItemLength() const { return itemLength_; }

  TTagEvent OnTag;
  TTextEvent OnText;
  TUnknownTagEvent OnUnknownTag;

 private:
  class Scanner;

  TVDFTagStruct tag_;
  TVDFAttributes attributes_;
  std::u16string textRun_;
  size_t itemStart_ = 0;
  size_t itemLength_ = 0;
};

enum TVDFItemKind : uint8_t { vdfItemTag = 0, vdfItemText = 1 };

class TVDFItemTag;

class TVDFItem {
 public:
  virtual ~TVDFItem() = default;
  TVDFItemKind Kind() const { return kind_; }
  // Nesting depth: 0 for the root and its closing tag.
  int Level() const { return level_; }
  // The innermost open container when the item was made (for a closing tag, the container it closes); nil
  // for the root.
  TVDFItemTag* Parent() const { return parent_; }

 protected:
  TVDFItem(TVDFItemKind kind, int level, TVDFItemTag* parent) : kind_(kind), level_(level), parent_(parent) {}

 private:
  friend class TVDFDocument;
  TVDFItemKind kind_;
  int level_;
  TVDFItemTag* parent_;
};

class TVDFItemTag : public TVDFItem {
 public:
  TVDFItemTag(const TVDFTagStruct& tag, const TVDFAttributes* attributes, int level, TVDFItemTag* parent);
  const TVDFTagStruct& Tag() const { return tag_; }
  const TVDFAttributes& Attributes() const { return attributes_; }

 private:
  TVDFTagStruct tag_;
  TVDFAttributes attributes_;
};

class TVDFItemText : public TVDFItem {
 public:
  TVDFItemText(std::u16string text, int level, TVDFItemTag* parent)
      : TVDFItem(vdfItemText, level, parent), text_(std::move(text)) {}
  const std::u16string& Text() const { return text_; }

 private:
  std::u16string text_;
};

// The open containers of a document being read, innermost on top.
class TVDFTagStack {
 public:
  void Push(TVDFItemTag* item) { items_.push_back(item); }
  // Nil when empty.
  TVDFItemTag* Pop();
  // The innermost open container, nil when none.
  TVDFItemTag* Last() const { return items_.empty() ? nullptr : items_.back(); }
  int Count() const { return static_cast<int>(items_.size()); }
  // From the top down: the index of the innermost container of that name (any case), -1 when none.
  int FindName(std::string_view name) const;
  void Clear() { items_.clear(); }

 private:
  std::vector<TVDFItemTag*> items_;
};

enum TVDFDocumentState : uint8_t { vdfIdle = 0, vdfLoading = 1, vdfLoaded = 2 };

// A VDF text as a flat list of items. Reading repairs the nesting: every document begins with the root,
// misplaced table rows and cells get the containers they need, stray closing tags are dropped, whatever stands
// directly in a table or row moves in front of the table, and open containers are closed at the end.
class TVDFDocument {
 public:
  // Containers nested deeper than this are not opened: their tags are dropped and their content flows into
  // the container around them, so that no input makes the repair work grow with the square of its size.
  static constexpr int kMaxDepth = 100;

  TVDFDocument();
  TVDFDocument(const TVDFDocument&) = delete;
  TVDFDocument& operator=(const TVDFDocument&) = delete;
  ~TVDFDocument();

  // Clears, then reads the text (up to its first NUL or the end of the view); every container still open
  // at the end is closed, also when an event handler raised.
  void Load(std::u16string_view text);
  void Clear();

  int Count() const { return static_cast<int>(items_.size()); }
  TVDFItem* Get(int index) const;
  TVDFDocumentState State() const { return state_; }

  // Walking: GoTo sets the current index, item and level (the item's), or -1, nil and -1 outside the list.
  void GoTo(int index);
  void First() { GoTo(items_.empty() ? -1 : 0); }
  void Next() { GoTo(current_ < 0 || current_ + 1 >= Count() ? -1 : current_ + 1); }
  int CurrentIndex() const { return current_; }
  TVDFItem* CurrentItem() const { return currentItem_; }
  int CurrentLevel() const { return currentLevel_; }

  // Appends the document as VDF text: tags in upper case with their attributes in sorted order (a value
  // that would not read back bare is written in double quotes, a quote inside doubled) and texts escaped,
  // so that reading the result gives the same items.
  void WriteTo(TWideCharCollection& builder) const;

  TVDFParser& Parser() { return parser_; }

 private:
  void handleTag(const TVDFTagStruct& tag, const TVDFAttributes* attributes);
  void handleText(const std::u16string& text);
  void openContainer(const TVDFTagStruct& tag, const TVDFAttributes* attributes);
  void closeContainer(const TVDFTagStruct& tag, const TVDFAttributes* attributes);
  void closeInnermost(const TVDFTagStruct* tag, const TVDFAttributes* attributes);
  void append(std::unique_ptr<TVDFItem> item);
  void cleanTable(TVDFItemTag* table);
  void closeAll();

  std::vector<std::unique_ptr<TVDFItem>> items_;
  TVDFParser parser_;
  TVDFTagStack stack_;
  int level_ = 0;
  int current_ = -1;
  TVDFItem* currentItem_ = nullptr;
  int currentLevel_ = -1;
  TVDFDocumentState state_ = vdfIdle;
};

}  // namespace vd
