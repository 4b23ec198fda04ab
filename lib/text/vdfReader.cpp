#include "lib/text/vdfReader.h"

#include <algorithm>
#include <initializer_list>

#include "lib/common/vdCharCollections.h"
#include "lib/common/vdScopeGuard.h"
#include "lib/text/htmlCommons.h"
#include "lib/text/htmlReader.h"
#include "lib/text/textCharClasses.h"

namespace vd {
namespace {

using textchars::asciiEqualNoCase;
using textchars::digitValue;
using textchars::isAsciiAlnum;
using textchars::isAsciiWhitespace;
using textchars::isQuoteChar;

// White space of the format; character classes only hold for characters up to 255.
bool startsVdfMarkup(char16_t c) {
  return c == u'!' || c == u'/' || c == u'?' || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

int compareNames(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool nameBefore(const TVDFAttribute& item, std::string_view key) { return compareNames(item.Name, key) < 0; }

// A value reads back bare only when it is not empty, does not begin with a quote and holds nothing that
// ends an unquoted value.
bool needsQuotes(std::u16string_view value) {
  if (value.empty() || isQuoteChar(value.front())) return true;
  return std::any_of(value.begin(), value.end(),
                     [](char16_t c) { return isAsciiWhitespace(c) || c == u'/' || c == u'<' || c == u'>'; });
}

void writeValue(std::u16string_view value, TWideCharCollection& builder) {
  if (!needsQuotes(value)) {
    builder.Append(value);
    return;
  }
  builder.AppendChar(u'"');
  for (const char16_t c : value) {
    builder.AppendChar(c);
    if (c == u'"') builder.AppendChar(c);
  }
  builder.AppendChar(u'"');
}

}  // namespace

// ---- Attributes -------------------------------------------------------------------------------------------

bool TVDFAttributes::Add(std::string_view name, std::u16string_view value) {
  const auto at = std::lower_bound(items_.begin(), items_.end(), name, nameBefore);
  if (at != items_.end() && compareNames(at->Name, name) == 0) return false;
  items_.insert(at, {std::string(name), std::u16string(value)});
  return true;
}

int TVDFAttributes::IndexOf(std::string_view name) const {
  const auto at = std::lower_bound(items_.begin(), items_.end(), name, nameBefore);
  if (at == items_.end() || compareNames(at->Name, name) != 0) return -1;
  return static_cast<int>(at - items_.begin());
}

// ---- Tokenizer --------------------------------------------------------------------------------------------

class TVDFParser::Scanner {
 public:
  Scanner(TVDFParser& parser, std::u16string_view text) : p_(parser), text_(text), n_(text.size()) {}

  void run() {
    while (i_ < n_) {
      p_.itemStart_ = i_;
      p_.itemLength_ = 0;
      if (text_[i_] == u'<' && i_ + 1 < n_ && startsVdfMarkup(text_[i_ + 1])) {
        tag();
      } else {
        textRun();
      }
    }
  }

 private:
  void skipSpace() {
    while (i_ < n_ && isAsciiWhitespace(text_[i_])) ++i_;
  }

  void tag() {
    const size_t nameStart = i_ + 1;
    size_t k = i_ + 2;
    while (k < n_ && !isAsciiWhitespace(text_[k]) && text_[k] != u'/' && text_[k] != u'>') ++k;
    const std::string name = UpperCaseTagName(text_.substr(nameStart, k - nameStart));
    i_ = k;
    if (!GetVDFTagStruct(name, p_.tag_) && p_.OnUnknownTag) {
      bool accept = true;
      p_.OnUnknownTag(p_, name, accept);
      if (!accept) {
        while (i_ < n_ && text_[i_] != u'>' && text_[i_] != u'<') ++i_;
        if (i_ < n_ && text_[i_] == u'>') ++i_;
        return;
      }
    }
    p_.attributes_.Clear();
    if (i_ < n_ && isAsciiWhitespace(text_[i_])) readAttributes();
    if (i_ < n_ && text_[i_] == u'/') ++i_;
    if (i_ < n_ && text_[i_] == u'>') ++i_;
    p_.itemLength_ = i_ - p_.itemStart_;
    if (p_.OnTag) p_.OnTag(p_, p_.tag_, p_.attributes_);
  }

  void readAttributes() {
    for (;;) {
      skipSpace();
      if (i_ >= n_ || text_[i_] == u'/' || text_[i_] == u'<' || text_[i_] == u'>') return;
      const size_t nameStart = i_;
      while (i_ < n_ && !isAsciiWhitespace(text_[i_]) && text_[i_] != u'/' && text_[i_] != u'=' && text_[i_] != u'>') {
        ++i_;
      }
      const std::string name = UpperCaseTagName(text_.substr(nameStart, i_ - nameStart));
      skipSpace();
      value_.clear();
      if (i_ < n_ && text_[i_] == u'=') {
        ++i_;
        skipSpace();
        if (i_ < n_ && isQuoteChar(text_[i_])) {
          quotedValue();
        } else {
          const size_t valueStart = i_;
          while (i_ < n_ && !isAsciiWhitespace(text_[i_]) && text_[i_] != u'/' && text_[i_] != u'<' &&
                 text_[i_] != u'>') {
            ++i_;
          }
          value_.assign(text_.substr(valueStart, i_ - valueStart));
        }
      }
      skipSpace();
      if (!name.empty()) p_.attributes_.Add(name, value_);
    }
  }

  // A quote ends the value only before white space, "/", ">" or the end of the text; any other quote of the
  // same kind is part of the value, and a doubled one stands for one. A line break reads as one blank.
  void quotedValue() {
    const char16_t quote = text_[i_++];
    while (i_ < n_) {
      const char16_t c = text_[i_];
      if (c == u'\n' || c == u'\r') {
        value_ += u' ';
        ++i_;
        skipSpace();
        continue;
      }
      if (c == quote) {
        if (i_ + 1 >= n_ || isAsciiWhitespace(text_[i_ + 1]) || text_[i_ + 1] == u'/' || text_[i_ + 1] == u'>') break;
        value_ += quote;
        ++i_;
        if (i_ < n_ && text_[i_] == quote) ++i_;
        continue;
      }
      value_ += c;
      ++i_;
    }
    if (i_ < n_ && text_[i_] == quote) ++i_;
  }

  void textRun() {
    std::u16string& run = p_.textRun_;
    run.clear();
    while (i_ < n_) {
      const char16_t c = text_[i_];
      if (c == u'<' && i_ + 1 < n_ && startsVdfMarkup(text_[i_ + 1])) break;
      if (isAsciiWhitespace(c)) {
        run += u' ';
        skipSpace();
      } else if (c == u'&') {
        reference(run);
      } else {
        run += c;
        ++i_;
      }
    }
    if (run.empty()) return;
    p_.itemLength_ = i_ - p_.itemStart_;
    if (p_.OnText) p_.OnText(p_, run);
  }

  // "&#" and decimal digits, or "&#x" and hexadecimal digits, give their character; "&" and up to 11
  // letters and digits give the entity's character, or stay as written when the name is unknown. One ";"
  // after a reference is dropped.
  void reference(std::u16string& run) {
    if (i_ + 1 < n_ && text_[i_ + 1] == u'#') {
      size_t j = i_ + 2;
      const bool hex = j < n_ && (text_[j] == u'x' || text_[j] == u'X');
      if (hex) ++j;
      const size_t digitsStart = j;
      while (j < n_ && digitValue(text_[j], hex) >= 0) ++j;
      if (j > digitsStart) {
        // The HTML decoder gives numeric references their characters (tab to CR a blank, what is no
        // character U+FFFD).
        run += HTMLEntityToString(text_.substr(i_, j - i_));
        i_ = j < n_ && text_[j] == u';' ? j + 1 : j;
        return;
      }
    }
    size_t j = i_ + 1;
    while (j < n_ && j - (i_ + 1) < 11 && isAsciiAlnum(text_[j])) ++j;
    const std::u16string_view name = text_.substr(i_ + 1, j - (i_ + 1));
    char32_t code = 0;
    if (!name.empty() && GetHTMLEntityCode(std::string(name.begin(), name.end()), code)) {
      run += static_cast<char16_t>(code);  // every entity of the table lies in the first plane
    } else {
      run += u'&';
      run += name;
    }
    i_ = j < n_ && text_[j] == u';' ? j + 1 : j;
  }

  TVDFParser& p_;
  const std::u16string_view text_;
  const size_t n_;
  size_t i_ = 0;
  std::u16string value_;
};

void TVDFParser::Parse(std::u16string_view text) {
  text = text.substr(0, text.find(u'\0'));
  itemStart_ = 0;
  itemLength_ = 0;
  Scanner(*this, text).run();
}

// ---- Items and stack --------------------------------------------------------------------------------------

TVDFItemTag::TVDFItemTag(const TVDFTagStruct& tag, const TVDFAttributes* attributes, int level, TVDFItemTag* parent)
    : TVDFItem(vdfItemTag, level, parent), tag_(tag) {
  if (attributes != nullptr) attributes_.Assign(*attributes);
}

TVDFItemTag* TVDFTagStack::Pop() {
  if (items_.empty()) return nullptr;
  TVDFItemTag* top = items_.back();
  items_.pop_back();
  return top;
}

int TVDFTagStack::FindName(std::string_view name) const {
  for (int i = Count() - 1; i >= 0; --i) {
    if (asciiEqualNoCase(items_[static_cast<size_t>(i)]->Tag().Name, name)) return i;
  }
  return -1;
}

// ---- Document ---------------------------------------------------------------------------------------------

TVDFDocument::TVDFDocument() {
  CreateVDFTagNamesList();
  parser_.OnTag = [this](TVDFParser&, const TVDFTagStruct& tag, const TVDFAttributes& attributes) {
    handleTag(tag, &attributes);
  };
  parser_.OnText = [this](TVDFParser&, const std::u16string& text) { handleText(text); };
}

TVDFDocument::~TVDFDocument() = default;

void TVDFDocument::Clear() {
  stack_.Clear();
  items_.clear();
  level_ = 0;
  current_ = -1;
  currentItem_ = nullptr;
  currentLevel_ = -1;
  state_ = vdfIdle;
}

void TVDFDocument::Load(std::u16string_view text) {
  Clear();
  state_ = vdfLoading;
  TScopeGuard closeAllOnExit([&] {
    closeAll();
    state_ = vdfLoaded;
  });
  parser_.Parse(text);
}

TVDFItem* TVDFDocument::Get(int index) const {
  return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)].get() : nullptr;
}

void TVDFDocument::GoTo(int index) {
  currentItem_ = Get(index);
  current_ = currentItem_ != nullptr ? index : -1;
  currentLevel_ = currentItem_ != nullptr ? currentItem_->Level() : -1;
}

void TVDFDocument::append(std::unique_ptr<TVDFItem> item) { items_.push_back(std::move(item)); }

void TVDFDocument::handleText(const std::u16string& text) {
  append(std::make_unique<TVDFItemText>(text, level_, stack_.Last()));
}

void TVDFDocument::handleTag(const TVDFTagStruct& tag, const TVDFAttributes* attributes) {
  if (items_.empty() && tag.Id != vdfTagVDF) {
    TVDFTagStruct root;
    MakeVDFTagStruct(vdfTagVDF, true, root);
    openContainer(root, nullptr);
  }
  if (!tag.IsContainer) {
    append(std::make_unique<TVDFItemTag>(tag, attributes, level_, stack_.Last()));
  } else if (tag.IsOpen) {
    openContainer(tag, attributes);
  } else {
    closeContainer(tag, attributes);
  }
}

// Table parts get the containers they need: a row its table, a cell its row. Only the innermost open
// container is looked at.
void TVDFDocument::openContainer(const TVDFTagStruct& tag, const TVDFAttributes* attributes) {
  const auto innermostIs = [this](std::initializer_list<uint8_t> ids) {
    const TVDFItemTag* last = stack_.Last();
    return last != nullptr && std::find(ids.begin(), ids.end(), last->Tag().Id) != ids.end();
  };
  const auto madeUp = [this](uint8_t id) {
    TVDFTagStruct made;
    MakeVDFTagStruct(id, true, made);
    openContainer(made, nullptr);
  };
  switch (tag.Id) {
    case vdfTagTABLE:
      if (innermostIs({vdfTagTABLE, vdfTagA})) closeInnermost(nullptr, nullptr);
      break;
    case vdfTagTR:
      if (innermostIs({vdfTagTR, vdfTagTD, vdfTagA})) closeInnermost(nullptr, nullptr);
      if (!innermostIs({vdfTagTABLE})) madeUp(vdfTagTABLE);
      break;
    case vdfTagTD:
      if (innermostIs({vdfTagTD, vdfTagA})) closeInnermost(nullptr, nullptr);
      if (!innermostIs({vdfTagTR})) madeUp(vdfTagTR);
      break;
    default:
      break;
  }
  if (stack_.Count() >= kMaxDepth) return;
  auto item = std::make_unique<TVDFItemTag>(tag, attributes, level_, stack_.Last());
  stack_.Push(item.get());
  append(std::move(item));
  ++level_;
}

void TVDFDocument::closeContainer(const TVDFTagStruct& tag, const TVDFAttributes* attributes) {
  const int match = stack_.FindName(tag.Name);
  if (match < 0) return;
  while (stack_.Count() - 1 > match) closeInnermost(nullptr, nullptr);
  closeInnermost(&tag, attributes);
}

// Pops the innermost container and appends its closing tag (made up when none is given); a closed table is
// cleaned.
void TVDFDocument::closeInnermost(const TVDFTagStruct* tag, const TVDFAttributes* attributes) {
  TVDFItemTag* container = stack_.Pop();
  if (container == nullptr) return;
  --level_;
  TVDFTagStruct closing;
  if (tag != nullptr) {
    closing = *tag;
  } else {
    MakeCloseVDFTagStruct(container->Tag(), closing);
  }
  append(std::make_unique<TVDFItemTag>(closing, attributes, level_, container));
  if (container->Tag().Id == vdfTagTABLE) cleanTable(container);
}

void TVDFDocument::closeAll() {
  while (stack_.Count() > 0) closeInnermost(nullptr, nullptr);
}

// Text and tags that stand directly in the table or in one of its rows, other than rows and cells, move in
// front of the table, each with the items it takes along (those nested deeper and its own closing tags).
void TVDFDocument::cleanTable(TVDFItemTag* table) {
  const size_t closeIndex = items_.size() - 1;
  size_t openIndex = closeIndex;
  while (openIndex > 0 && items_[openIndex].get() != table) --openIndex;
  if (items_[openIndex].get() != table) return;

  const auto misplaced = [](const TVDFItem& item) {
    const TVDFItemTag* parent = item.Parent();
    if (parent == nullptr) return false;
    const uint8_t parentId = parent->Tag().Id;
    if (parentId != vdfTagTABLE && parentId != vdfTagTR) return false;
    if (item.Kind() == vdfItemText) return true;
    const TVDFTagStruct& tag = static_cast<const TVDFItemTag&>(item).Tag();
    return tag.IsOpen && tag.Id != (parentId == vdfTagTABLE ? vdfTagTR : vdfTagTD);
  };

  std::vector<std::unique_ptr<TVDFItem>> moved;
  std::vector<std::unique_ptr<TVDFItem>> kept;
  size_t i = openIndex + 1;
  while (i < closeIndex) {
    TVDFItem& item = *items_[i];
    if (!misplaced(item)) {
      kept.push_back(std::move(items_[i++]));
      continue;
    }
    const int level = item.Level();
    const TVDFItemTag* itemTag = item.Kind() == vdfItemTag ? static_cast<const TVDFItemTag*>(&item) : nullptr;
    size_t end = i + 1;
    while (end < closeIndex) {
      const TVDFItem& next = *items_[end];
      const bool deeper = next.Level() > level;
      const bool ownClosing = itemTag != nullptr && next.Kind() == vdfItemTag && next.Level() == level &&
                              !static_cast<const TVDFItemTag&>(next).Tag().IsOpen &&
                              asciiEqualNoCase(static_cast<const TVDFItemTag&>(next).Tag().Name, itemTag->Tag().Name);
      if (!deeper && !ownClosing) break;
      ++end;
    }
    // Items taken along at the moved item's own level (its closing tags) move to the same new parent.
    const int shift = table->Level() - level;
    const TVDFItemTag* oldParent = item.Parent();
    for (; i < end; ++i) {
      TVDFItem& movedItem = *items_[i];
      movedItem.level_ += shift;
      if (movedItem.parent_ == oldParent) movedItem.parent_ = table->Parent();
      moved.push_back(std::move(items_[i]));
    }
  }
  if (moved.empty()) {
    for (size_t k = 0; k < kept.size(); ++k) items_[openIndex + 1 + k] = std::move(kept[k]);
    return;
  }
  std::unique_ptr<TVDFItem> opening = std::move(items_[openIndex]);
  size_t at = openIndex;
  for (auto& item : moved) items_[at++] = std::move(item);
  items_[at++] = std::move(opening);
  for (auto& item : kept) items_[at++] = std::move(item);
}

void TVDFDocument::WriteTo(TWideCharCollection& builder) const {
  // Texts that follow each other (the repair can bring two together) read back as one; they are escaped as
  // one, so that a blank at the end of one and a blank at the start of the next do not fold into one.
  std::u16string texts;
  for (const auto& item : items_) {
    if (item->Kind() == vdfItemText) {
      texts += static_cast<const TVDFItemText&>(*item).Text();
      continue;
    }
    VDFEncodeText(texts, builder);
    texts.clear();
    const auto& tagItem = static_cast<const TVDFItemTag&>(*item);
    const TVDFTagStruct& tag = tagItem.Tag();
    // A closing tag keeps its slash also for a flat tag: "</p>" read back as "<p>" would start a paragraph.
    builder.Append(tag.IsOpen ? u"<" : u"</");
    builder.Append(TagNameToWide(tag.Name));
    const TVDFAttributes& attributes = tagItem.Attributes();
    for (int k = 0; k < attributes.Count(); ++k) {
      const TVDFAttribute& attribute = attributes.Get(k);
      builder.AppendChar(u' ');
      builder.Append(TagNameToWide(attribute.Name));
      if (attribute.Value.empty()) continue;
      builder.AppendChar(u'=');
      writeValue(attribute.Value, builder);
    }
    builder.AppendChar(u'>');
  }
  VDFEncodeText(texts, builder);
}

}  // namespace vd
