/*
 * Turns the events of an HTML tokenizer into a flat list of items in document order, linked by
 * parents, depths and closing items, and works out the elements' CSS values on request. Load runs
 * the parser, whose callbacks append items and keep a stack of open elements; opening a tag first
 * closes or adds what the nesting needs, and closing a table moves misplaced content in front of
 * it. Afterwards the open rest is closed, texts are prepared, and empty formatting may be dropped.
 * Style queries go through an index of the sheet's rules, and elements with equal matches share
 * one set. Items refer to those sets and may lie in the document's memory blocks, so items have to
 * go first.
 */
#include "lib/text/htmlDocument.h"

#include <algorithm>
#include <bitset>
#include <initializer_list>
#include <unordered_set>
#include <utility>

#include "lib/common/vdExceptionHooks.h"
#include "lib/common/vdStrUtils.h"
#include "lib/text/vdfReader.h"

namespace vd {

namespace {

const THTMLTagSet& headingTags() {
  static const THTMLTagSet set({htmlTagH1, htmlTagH2, htmlTagH3, htmlTagH4, htmlTagH5, htmlTagH6});
  return set;
}

// Opening one of these closes the inline elements, paragraphs, headings and preformatted blocks on top.
const THTMLTagSet& blockOpeners() {
  static const THTMLTagSet set({htmlTagBLOCKQUOTE, htmlTagDIV, htmlTagH1, htmlTagH2, htmlTagH3, htmlTagH4,
                                    htmlTagH5, htmlTagH6, htmlTagP, htmlTagPRE, htmlTagTABLE, htmlTagXMP,
                                    htmlTagHR});
  return set;
}

// The tokenizer's inline tags, except that for the tree an unknown tag is not inline.
bool isInlineElement(int tag) { return tag != htmlTagUnknown && IsHTMLInlineTag(static_cast<uint8_t>(tag)); }

// What a new block element ends. With DIV, P and B open, a new DIV closes B and P; the outer DIV
// is not in this group, so divisions can nest.
bool closedByBlock(int tag) {
  return isInlineElement(tag) || tag == htmlTagP || tag == htmlTagPRE || tag == htmlTagXMP ||
         headingTags().Has(tag);
}

// Formatting tags that may disappear when they enclose nothing. SPAN and A are not listed, so
// empty ones stay in the tree.
const THTMLTagSet& emptyRemovable() {
  static const THTMLTagSet set({htmlTagABBR, htmlTagACRONYM, htmlTagB, htmlTagBIG, htmlTagCITE, htmlTagCODE,
                                    htmlTagDFN, htmlTagEM, htmlTagFONT, htmlTagI, htmlTagKBD, htmlTagS,
                                    htmlTagSAMP, htmlTagSMALL, htmlTagSTRIKE, htmlTagSTRONG, htmlTagTT, htmlTagU,
                                    htmlTagVAR, htmlTagBASEFONT});
  return set;
}

const THTMLTagSet& rowGroups() {
  static const THTMLTagSet set({htmlTagTBODY, htmlTagTFOOT, htmlTagTHEAD});
  return set;
}

// Gives -1 for nil, text and comments, which the cast below would be invalid for. A closing item
// answers with its tag number too, so callers that want elements also ask isOpeningTag.
int tagOf(const THTMLItem* item) {
  if (item == nullptr || item->Kind() == htmlItemText || item->Kind() == htmlItemComment) return -1;
  return static_cast<const THTMLItemTag*>(item)->Tag().tag;
}

bool isOpeningTag(const THTMLItem* item) {
  return item != nullptr && (item->Kind() == htmlItemTag || item->Kind() == htmlItemScript) &&
         static_cast<const THTMLItemTag*>(item)->IsOpen();
}

// Whether an item standing directly in a table part belongs somewhere else (in front of the table).
bool misplacedInTable(const THTMLItem& item) {
  const THTMLItemTag* parent = item.Parent();
  if (parent == nullptr) return false;
  const int p = parent->Tag().tag;
  if (item.Kind() == htmlItemText) {
    // Text of white space alone does not get this far from the parser, because OnText leaves it
    // out under these parents; what is found here has visible content.
    return p == htmlTagCOLGROUP || p == htmlTagTABLE || p == htmlTagTR || rowGroups().Has(p);
  }
  // The closing item of a table part has that very part as its parent, so without this test the
  // end of a TR would count as a misplaced child of the TR. Comments also stay where they are.
  if (!isOpeningTag(&item)) return false;
  const int t = static_cast<const THTMLItemTag&>(item).Tag().tag;
  switch (p) {
    case htmlTagTABLE:
      return t != htmlTagCAPTION && t != htmlTagCOLGROUP && t != htmlTagTR && !rowGroups().Has(t);
    case htmlTagCOLGROUP:
      return t != htmlTagCOL;
    case htmlTagTBODY:
    case htmlTagTFOOT:
    case htmlTagTHEAD:
      return t != htmlTagTR;
    case htmlTagTR:
      return t != htmlTagTD && t != htmlTagTH;
    // Cells and captions may hold anything, so their children are never moved.
    default:
      return false;
  }
}

// Each UTF-16 unit outside ASCII becomes one '?', so the result has the length of the text: "DIV"
// gives "div".
std::string asciiName(std::u16string_view text) {
  std::string name;
  name.reserve(text.size());
  for (char16_t c : text) {
    name.push_back(c < 0x80 ? static_cast<char>(c >= u'A' && c <= u'Z' ? c + 32 : c) : '?');
  }
  return name;
}

// The name as asciiName gives it, written into the buffer.
std::string_view asciiName(std::u16string_view text, std::string& name) {
  // The view returned points into the caller's buffer and holds only until that buffer is written
  // again.
  name.clear();
  for (char16_t c : text) name.push_back(c < 0x80 ? static_cast<char>(c >= u'A' && c <= u'Z' ? c + 32 : c) : '?');
  return name;
}

std::u16string_view unquotedView(std::u16string_view value) {
  // Only a matching pair is taken off: 'a' in quotes gives a, while a text that opens with one
  // kind and ends with the other stays whole. The size test keeps a lone quote from counting as
  // both ends.
  if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// Calls visit with each part of the text between the separators (empty parts left out) while it answers
// true.
template <class Visit>
void forEachPart(std::u16string_view text, std::u16string_view separators, const Visit& visit) {
  size_t start = 0;
  // Runs one step past the last character so that the final part is visited as well. For "a  b"
  // split at blanks, i=1 visits "a", i=2 finds an empty part and skips it, and i=4 visits "b".
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || separators.find(text[i]) != std::u16string_view::npos) {
      if (i > start && !visit(text.substr(start, i - start))) return;
      start = i + 1;
    }
  }
}

// The owning form of unquotedView, for callers that keep the text.
std::u16string unquoted(std::u16string_view value) {
  if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front()) {
    return std::u16string(value.substr(1, value.size() - 2));
  }
  return std::u16string(value);
}

// The text of the first attribute with the number; nil when there is none.
const std::u16string* attributeTextOf(const THTMLAttributeList* attributes, int number) {
  // The pointer leads into the list itself, so it holds only as long as the list is neither
  // changed nor freed.
  const int index = attributes != nullptr ? attributes->IndexOfNumber(number) : -1;
  return index >= 0 ? &attributes->Get(index).value.text : nullptr;
}

// Copies the value out. When the attribute is missing, text keeps what it held, so the answer has
// to be checked.
bool attributeText(const THTMLAttributeList* attributes, int number, std::u16string& text) {
  THTMLAttributeValue value;
  if (attributes == nullptr || !attributes->GetValueByNumber(number, value)) return false;
  text = value.text;
  return true;
}

}  // namespace

// Parents between whose children white space means nothing. BODY is not among them, so blanks
// directly in the body are kept.
const THTMLTagSet& HTMLNoTextParents() {
  static const THTMLTagSet set({htmlTagCOLGROUP, htmlTagHEAD, htmlTagHTML, htmlTagTABLE, htmlTagTBODY,
                                htmlTagTFOOT, htmlTagTHEAD, htmlTagTR});
  return set;
}

// ---- Items ----------------------------------------------------------------------------------------------

class THTMLItemBlocks {
 public:
  // Hands out places one after another and takes none back; the memory goes when the whole object
  // goes. When a request does not fit, the rest of the current block is given up and a new one
  // begins, larger than usual if the request itself is larger than a usual block.
  void* Allocate(size_t size) {
    // Rounds up to the next multiple of 16: 40 becomes 55 and, with the low four bits cleared, 48.
    // Places therefore keep the spacing of kAlign inside a block.
    size = (size + kAlign - 1) & ~(kAlign - 1);
    if (size > left_) {
      const size_t blockSize = std::max(kBlockSize, size);
      blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(blockSize));
      next_ = blocks_.back().get();
      left_ = blockSize;
    }
    void* place = next_;
    next_ += size;
    left_ -= size;
    return place;
  }

  // Has to be a power of two, since the rounding above works with a bit mask.
  static constexpr size_t kAlign = 16;

 private:
  static constexpr size_t kBlockSize = 64 * 1024;
  // The vector may move its pointers when it grows, but the blocks stay put, so addresses already
  // handed out remain valid.
  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::byte* next_ = nullptr;
  size_t left_ = 0;
};

namespace {

// The blocks of the document that is loading on this thread, nil outside a load.
thread_local THTMLItemBlocks* t_loadingBlocks = nullptr;

// Before each item, whether it came from the heap.
constexpr size_t kItemHeader = THTMLItemBlocks::kAlign;

}  // namespace

// During a load items come from the document's blocks, otherwise from the heap. The first byte in
// front of the item records which, and the header takes a full kAlign bytes, though one is used,
// so that the item behind it keeps its alignment.
void* THTMLItem::operator new(size_t size) {
  std::byte* place = nullptr;
  if (t_loadingBlocks != nullptr) {
    place = static_cast<std::byte*>(t_loadingBlocks->Allocate(size + kItemHeader));
    place[0] = std::byte{0};
  } else {
    place = static_cast<std::byte*>(::operator new(size + kItemHeader));
    place[0] = std::byte{1};
  }
  return place + kItemHeader;
}

// For an item from a block nothing is given back here; the destructor has run and the memory goes
// with the blocks. The header byte is read in either case, so the blocks must outlive their items.
void THTMLItem::operator delete(void* item, size_t) noexcept {
  if (item == nullptr) return;
  std::byte* place = static_cast<std::byte*>(item) - kItemHeader;
  if (place[0] == std::byte{1}) ::operator delete(place);
}

THTMLItem::~THTMLItem() = default;

THTMLItemTag::THTMLItemTag(THTMLDocument* owner, const THTMLTagStruct& tag,
                           std::unique_ptr<THTMLAttributeList> attributes, THTMLItemKind kind)
    : THTMLItem(owner, kind), tag_(tag), attributes_(std::move(attributes)) {
  // An empty list is dropped, so a new element holds either no list or one with entries.
  if (attributes_ && attributes_->IsEmpty()) attributes_.reset();
}

THTMLItemTag::~THTMLItemTag() = default;

THTMLOwnStyle::THTMLOwnStyle(std::unique_ptr<TCSSPropertySet> values) : values_(std::move(values)) {
  // Notes the known properties as bits once, so the set must not change afterwards. Unknown ones
  // all carry the number cssPropUnknown, lie outside the bits and are left out.
  for (int i = 0; i < values_->Count(); ++i) {
    const int number = values_->Property(i).number;
    if (number < cssPropUnknown) held_.set(static_cast<size_t>(number));
  }
}

// Relies on closeTop, which makes the opening item the parent of its closing item.
THTMLItemTag* THTMLItemTag::styled() {
  // A closing tag stands for its opening tag.
  return !tag_.isOpen && Parent() != nullptr ? Parent() : this;
}

// The full set is built at the first call and then kept with the opening item; from then on
// GetPropertyValue reads it instead of walking the parents.
TCSSPropertySet& THTMLItemTag::GetPropertySet() {
  THTMLItemTag* self = styled();
  if (!self->propertySet_) self->propertySet_ = Owner()->computedSet(*self);
  return *self->propertySet_;
}

// Finds one value without building the full set: the nearest element, from this one upwards, that
// holds the property decides. The walk treats all properties alike, so the value may be an
// ancestor's. The pointer leads into a set owned elsewhere and must not outlive it.
const TCSSPropertyValue* THTMLItemTag::GetPropertyValue(int number) {
  THTMLItemTag* self = styled();
  if (self->propertySet_) {
    const int index = self->propertySet_->Find(number);
    return index >= 0 ? &self->propertySet_->Property(index).value : nullptr;
  }
  Owner()->ensureOwnStyles(*self);
  for (const THTMLItemTag* item = self; item != nullptr; item = item->Parent()) {
    // Not nil for any element on the way up, because ensureOwnStyles fills the ancestors before
    // the element.
    const THTMLOwnStyle& own = *item->ownStyle_;
    if (own.Holds(number)) {
      const TCSSPropertySet& values = own.Values();
      return &values.Property(values.Find(number)).value;
    }
    // A removal recorded here hides whatever the ancestors hold, so the search ends without a
    // value instead of going on.
    if (own.Values().Removed(number)) return nullptr;
  }
  return nullptr;
}

THTMLItemVDF::THTMLItemVDF(THTMLDocument* owner, const THTMLTagStruct& tag, std::unique_ptr<TVDFDocument> document)
    : THTMLItemTag(owner, tag, nullptr), document_(std::move(document)) {}

THTMLItemVDF::~THTMLItemVDF() = default;

THTMLItemText::THTMLItemText(THTMLDocument* owner, THTMLTextData& text) : THTMLItem(owner, htmlItemText) {
  // Swapping takes the content without copying and leaves the caller with the item's fresh text
  // object.
  text_.Swap(text);
}

THTMLItemText::THTMLItemText(THTMLDocument* owner, std::unique_ptr<THTMLTextData> text)
    : THTMLItem(owner, htmlItemText) {
  if (text) text_.Swap(*text);
}

// The stack does not own its elements; they live in the document's item list, so popping only
// forgets the pointer.
THTMLItemTag* THTMLTagStack::Pop() {
  if (items_.empty()) return nullptr;
  THTMLItemTag* item = items_.back();
  items_.pop_back();
  return item;
}

// A keyword found for white-space, the element's own or an inherited one, decides. Only without
// one do the tags count.
THTMLWhiteSpaceMode HTMLTextWhiteSpaceMode(THTMLItemTag* element) {
  if (element == nullptr) return htmlWsNormal;
  const TCSSPropertyValue* value = element->GetPropertyValue(cssPropWhiteSpace);
  if (value != nullptr && value->kind == cssValueKeyword) return HTMLWhiteSpaceModeFromCSSKeyword(value->keyword);
  // Looks at all ancestors, since the text may stand deeper: in a B inside a PRE the mode is still
  // that of the PRE.
  for (const THTMLItemTag* open = element; open != nullptr; open = open->Parent()) {
    if (open->Tag().tag == htmlTagPRE || open->Tag().tag == htmlTagXMP) return htmlWsPre;
  }
  return htmlWsNormal;
}

// ---- Presentational attributes ----------------------------------------------------------------------------

namespace {

void setFromAttribute(TCSSPropertySet& set, int property, const THTMLAttributeValue& value) {
  TCSSPropertyValue css;
  HTMLAttributeValueToCSSPropertyValue(value, css);
  set.SetValueRecord(property, css, false);
}

// Sizes are matched as exact text. Relative steps are known for one step only, so "+2" or "8"
// gives nil and the caller then leaves the font size alone.
const char16_t* fontSizeKeyword(std::u16string_view size) {
  static const struct {
    const char16_t* size;
    const char16_t* keyword;
  } kSizes[] = {{u"1", u"xx-small"}, {u"2", u"x-small"}, {u"3", u"small"},   {u"4", u"medium"},
                {u"5", u"large"},    {u"6", u"x-large"}, {u"7", u"xx-large"}, {u"+1", u"larger"},
                {u"-1", u"smaller"}};
  for (const auto& entry : kSizes) {
    if (size == entry.size) return entry.keyword;
  }
  return nullptr;
}

// Compares with case, because "a" and "A" ask for different numbering.
const char16_t* listTypeKeyword(std::u16string_view type) {
  static const struct {
    const char16_t* type;
    const char16_t* keyword;
  } kTypes[] = {{u"1", u"decimal"},
                {u"a", u"lower-alpha"},
                {u"A", u"upper-alpha"},
                {u"i", u"lower-roman"},
                {u"I", u"upper-roman"}};
  for (const auto& entry : kTypes) {
    if (type == entry.type) return entry.keyword;
  }
  return nullptr;
}

}  // namespace

// Attributes are applied in list order. Whatever is read here must also be listed in
// styleAttributes, or elements that differ only in that attribute would share one set of values.
void HTMLAttributesToCSSPropertySet(const THTMLTagStruct& tag, const THTMLAttributeList* attributes,
                                    TCSSPropertySet& set) {
  if (attributes == nullptr) return;
  // On other elements face, point-size and size do not describe a font; the size of an input
  // field, for instance, must not change its text.
  const bool isFont = tag.tag == htmlTagFONT || tag.tag == htmlTagBASEFONT;
  for (int i = 0; i < attributes->Count(); ++i) {
    const THTMLAttribute& attribute = attributes->Get(i);
    const THTMLAttributeValue& value = attribute.value;
    switch (attribute.number) {
      case htmlAttrDir: setFromAttribute(set, cssPropDirection, value); break;
      case htmlAttrAlign:
        if (value.kind == htmlValueKeyword) setFromAttribute(set, cssPropTextAlign, value);
        break;
      case htmlAttrBackground: setFromAttribute(set, cssPropBackgroundImage, value); break;
      case htmlAttrBgcolor: setFromAttribute(set, cssPropBackgroundColor, value); break;
      case htmlAttrBorder:
        // Counts on the four side properties having consecutive numbers starting at the top; the
        // colors below depend on the same.
        for (int side = 0; side < 4; ++side) setFromAttribute(set, cssPropBorderTopWidth + side, value);
        break;
      case htmlAttrBordercolor:
        for (int side = 0; side < 4; ++side) setFromAttribute(set, cssPropBorderTopColor + side, value);
        break;
      case htmlAttrColor: setFromAttribute(set, cssPropColor, value); break;
      case htmlAttrHeight: setFromAttribute(set, cssPropHeight, value); break;
      case htmlAttrLeft: setFromAttribute(set, cssPropLeft, value); break;
      case htmlAttrTop: setFromAttribute(set, cssPropTop, value); break;
      case htmlAttrValign:
        if (value.kind == htmlValueKeyword) setFromAttribute(set, cssPropVerticalAlign, value);
        break;
      case htmlAttrVisibility: setFromAttribute(set, cssPropVisibility, value); break;
      case htmlAttrWidth: setFromAttribute(set, cssPropWidth, value); break;
      case htmlAttrFace:
        if (isFont) setFromAttribute(set, cssPropFontFamily, value);
        break;
      case htmlAttrPointSize:
        if (isFont) setFromAttribute(set, cssPropFontSize, value);
        break;
      case htmlAttrSize:
        if (isFont) {
          if (const char16_t* keyword = fontSizeKeyword(value.text)) set.SetByNumber(cssPropFontSize, keyword, false);
        }
        break;
      case htmlAttrType:
        // The type attribute means numbering only on lists: OL goes through the table of letters,
        // UL hands its word on as it is, and other tags, such as input fields, are skipped.
        if (tag.tag == htmlTagOL) {
          if (const char16_t* keyword = listTypeKeyword(value.text)) {
            set.SetByNumber(cssPropListStyleType, keyword, false);
          }
        } else if (tag.tag == htmlTagUL) {
          setFromAttribute(set, cssPropListStyleType, value);
        }
        break;
      default:
        break;
    }
  }
}

// A missing or empty style attribute leaves the set as it was.
void HTMLInlineStyleToCSSPropertySet(const THTMLAttributeList* attributes, TCSSPropertySet& set) {
  std::u16string style;
  if (!attributeText(attributes, htmlAttrStyle, style) || style.empty()) return;
  const char16_t* position = style.data();
  set.Parse(position, style.data() + style.size(), true);
}

// ---- Rule index and the elements' own values ---------------------------------------------------------------

namespace {

// The key an id or a class name is filed under: its ASCII letters in lower case. False for a name that
// holds characters outside ASCII, which case folding may match with ASCII letters (the Kelvin sign and k).
bool asciiKey(std::u16string_view text, std::u16string& key) {
  // On a false answer the key is only partly filled and must not be used; the callers then fall
  // back to a wider list of rules.
  key.resize(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0x80) return false;
    key[i] = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
  }
  return true;
}

template <class T>
void appendBytes(std::string& key, const T& value) {
  // Takes the raw bytes, so T has to be a plain value without padding, or equal values could yield
  // different keys. Such keys make sense only within the running process.
  key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void appendText(std::string& key, std::u16string_view text) {
  // The length goes first so that neighboring texts cannot run together: "ab" followed by "c"
  // would otherwise give the same key as "a" followed by "bc".
  appendBytes(key, text.size());
  key.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
}

// Everything of a selector that matching looks at.
void appendSelector(std::string& key, const TCSSSelector& selector) {
  // Names go in as written, so ".Note" and ".note" get different keys. That merely keeps a
  // declaration that could have been left out, whereas merging unequal selectors would lose a
  // rule.
  appendBytes(key, selector.Count());
  for (int i = 0; i < selector.Count(); ++i) {
    const TCSSSelectorItem& item = selector.Item(i);
    appendBytes(key, item.combinator);
    appendBytes(key, item.tag);
    appendText(key, item.tagName);
    appendText(key, item.id);
    appendBytes(key, item.pseudo.code);
    appendText(key, item.lang);
    appendBytes(key, item.attributes.Count());
    for (int k = 0; k < item.attributes.Count(); ++k) {
      const TCSSSelectorAttribute& attribute = item.attributes.Attribute(k);
      appendBytes(key, attribute.op);
      appendText(key, attribute.name);
      appendText(key, attribute.value);
    }
  }
}

void appendValue(std::string& key, const TCSSPropertyValue& value) {
  appendText(key, value.text);
  appendBytes(key, value.kind);
  appendBytes(key, value.keyword);
  appendBytes(key, value.color);
  appendBytes(key, value.number);
  appendBytes(key, value.unit);
  appendBytes(key, value.number2);
  appendBytes(key, value.unit2);
}

// Every property of a rule's set; false when it holds unknown properties, whose order in a set depends on
// which rule brought them first.
bool appendRuleSet(std::string& key, const TCSSPropertySet& set) {
  for (int i = 0; i < set.Count(); ++i) {
    const TCSSProperty& property = set.Property(i);
    // The key is left half written here, so after a false answer it must not be compared.
    if (property.number == cssPropUnknown) return false;
    appendBytes(key, property.number);
    appendBytes(key, property.important);
    appendValue(key, property.value);
  }
  return true;
}

// The attributes that give an element's own values (presentational attributes and the style attribute).
const std::bitset<256>& styleAttributes() {
  // Has to cover each attribute that HTMLAttributesToCSSPropertySet reads, plus style, since
  // computeOwnStyle builds the sharing key from these alone. An attribute missing here would let
  // two elements with different values share one set.
  static const std::bitset<256> set = [] {
    std::bitset<256> bits;
    for (int number : {htmlAttrDir, htmlAttrAlign, htmlAttrBackground, htmlAttrBgcolor, htmlAttrBorder,
                       htmlAttrBordercolor, htmlAttrColor, htmlAttrHeight, htmlAttrLeft, htmlAttrTop, htmlAttrValign,
                       htmlAttrVisibility, htmlAttrWidth, htmlAttrFace, htmlAttrPointSize, htmlAttrSize, htmlAttrType,
                       htmlAttrStyle}) {
      bits.set(static_cast<size_t>(number));
    }
    return bits;
  }();
  return set;
}

}  // namespace

// The declarations of the style sheet filed by what the last compound selector asks for (an id, a class,
// a tag, or nothing of these), so that an element is matched against the rules that can apply to it only.
// A declaration that a later one with the same selector and the same properties repeats is left out: the
// later one sets every value again (page after page with the same style block stays linear). The elements'
// own values are kept once per set of matched rules and attributes.
class THTMLDocument::StyleIndex {
 public:
  // The default sheet and the page's sheet have a phase each. A declaration filed in all stands in
  // exactly one of the other lists as well, so those lists together cover the phase.
  struct Phase {
    std::vector<int> all;        // every declaration filed, in order
    std::vector<int> universal;  // those asking for none of the below
    std::vector<std::vector<int>> byTag = std::vector<std::vector<int>>(256);
    std::unordered_map<std::string, std::vector<int>> byUnknownTag;  // by asciiName
    std::unordered_map<std::u16string, std::vector<int>> byId;       // by asciiKey
    std::unordered_map<std::u16string, std::vector<int>> byClass;    // by asciiKey
  };

  explicit StyleIndex(const TCSSStyleList& sheet) : sheet_(sheet) {}

  // Files the declarations again when the style sheet has changed since.
  void Update() {
    // Makes the call cheap enough to run before each query. The starting count of -1 matches no
    // sheet, so the first call files everything.
    if (generation_ == sheet_.Generation() && count_ == sheet_.Count()) return;
    generation_ = sheet_.Generation();
    count_ = sheet_.Count();
    // Only the lookup is emptied. The sets in ownSets_ stay, because elements styled before the
    // change still point to them.
    ownByKey_.clear();  // the keys name declarations by their place
    for (Phase& phase : phases_) phase = Phase();
    ruleSets_.assign(static_cast<size_t>(count_), nullptr);
    std::unordered_set<std::string> later;
    std::string key;
    std::u16string name;
    // Goes from last to first, so that of several equal declarations the last one is met first and
    // kept. With the same ten rules loaded three times, 29 down to 20 are filed and 19 down to 0
    // are skipped.
    for (int d = count_ - 1; d >= 0; --d) {
      const TCSSDeclaration& declaration = sheet_.Declaration(d);
      const TCSSSelector& selector = declaration.Selector();
      const TCSSPropertySet* set = sheet_.GetPropertySet(declaration);
      if (selector.Count() == 0 || set == nullptr) continue;  // applies nothing
      key.clear();
      // Keeps a page rule apart from an equal default rule: the two are applied at different
      // stages, with the presentational attributes between them.
      appendBytes(key, declaration.FromDefaultSheet());
      appendSelector(key, selector);
      // The order of the two tests matters: a rule with unknown properties fails the first, is not
      // looked up, and is filed even if it repeats another.
      if (appendRuleSet(key, *set) && !later.insert(key).second) continue;
      ruleSets_[static_cast<size_t>(d)] = set;
      // Filed by the last compound because that one has to match the element itself; the ones
      // before it concern its surroundings.
      file(PhaseOf(declaration.FromDefaultSheet()), selector.Item(selector.Count() - 1), d, name);
    }
    for (Phase& phase : phases_) {
      // The backward pass filled the lists in falling order. Candidates returns a single list
      // unsorted and so needs them rising.
      const auto restore = [](std::vector<int>& list) { std::reverse(list.begin(), list.end()); };
      restore(phase.all);
      restore(phase.universal);
      for (auto& list : phase.byTag) restore(list);
      for (auto& entry : phase.byUnknownTag) restore(entry.second);
      for (auto& entry : phase.byId) restore(entry.second);
      for (auto& entry : phase.byClass) restore(entry.second);
    }
  }

  Phase& PhaseOf(bool defaultSheet) { return phases_[defaultSheet ? 1 : 0]; }
  // Valid only for declarations that were filed; for the others the entry is nil.
  const TCSSPropertySet& RuleSet(int d) const { return *ruleSets_[static_cast<size_t>(d)]; }

  // The declarations of the phase that may apply to the element, in sheet order.
  const std::vector<int>& Candidates(const THTMLItemTag& item, bool defaultSheet) {
    // Gives a superset that matchesDeclaration still has to check. The result refers to a shared
    // list that the next call overwrites, so a loop over it must not ask for candidates again.
    const Phase& phase = PhaseOf(defaultSheet);
    candidates_.clear();
    int sources = 0;
    const auto add = [&](const std::vector<int>& list) {
      if (list.empty()) return;
      candidates_.insert(candidates_.end(), list.begin(), list.end());
      // Counts the lists that gave something: one alone is already in order and without repeats.
      ++sources;
    };
    add(phase.universal);
    const THTMLTagStruct& tag = item.Tag();
    if (tag.tag != htmlTagUnknown) {
      add(phase.byTag[tag.tag]);
    } else if (!phase.byUnknownTag.empty()) {
      const auto found = phase.byUnknownTag.find(asciiName(TagNameToWide(tag.name)));
      if (found != phase.byUnknownTag.end()) add(found->second);
    }
    const THTMLAttributeList* attributes = item.Attributes();
    if (attributes != nullptr && !attributes->IsEmpty() && (!phase.byId.empty() || !phase.byClass.empty())) {
      bool everything = false;
      if (const std::u16string* id = attributeTextOf(attributes, htmlAttrId); id != nullptr && !phase.byId.empty()) {
        if (!asciiKey(*id, key_)) {
          // Case folding may match such an id with a rule filed under an ASCII key, so a lookup
          // could miss it and the whole phase is returned instead.
          everything = true;
        } else if (const auto found = phase.byId.find(key_); found != phase.byId.end()) {
          add(found->second);
        }
      }
      const int classIndex = attributes->IndexOfName("class");
      if (!everything && classIndex >= 0 && !phase.byClass.empty()) {
        // The separators must be the ones matchesItem uses for the same test, or a class could
        // match there without its rule being found here.
        forEachPart(attributes->Get(classIndex).value.text, u"\t ,;", [&](std::u16string_view part) {
          if (!asciiKey(part, key_)) {
            everything = true;
            return false;
          }
          if (const auto found = phase.byClass.find(key_); found != phase.byClass.end()) add(found->second);
          return true;
        });
      }
      if (everything) return phase.all;
    }
    if (sources > 1) {
      // Lists {2, 7} and {3} arrive as 2, 7, 3 and become 2, 3, 7, which is the order the cascade
      // needs. A class attribute that names the same class twice adds its list twice, hence the
      // removal of repeats.
      std::sort(candidates_.begin(), candidates_.end());
      candidates_.erase(std::unique(candidates_.begin(), candidates_.end()), candidates_.end());
    }
    return candidates_;
  }

  // The own values made from the same matched declarations and attributes, nil when none were made yet.
  const THTMLOwnStyle* FindOwn(const std::string& key) const {
    const auto found = ownByKey_.find(key);
    return found != ownByKey_.end() ? found->second : nullptr;
  }
  const THTMLOwnStyle* AddOwn(const std::string& key, std::unique_ptr<TCSSPropertySet> set) {
    // Each set is allocated separately, so the pointers given to the elements and the map hold
    // when the vector grows.
    ownSets_.push_back(std::make_unique<THTMLOwnStyle>(std::move(set)));
    const THTMLOwnStyle* own = ownSets_.back().get();
    ownByKey_.emplace(key, own);
    return own;
  }
  // Once the elements are gone.
  void ForgetOwn() {
    // Cleared together, since the map points into the sets. The filed rules are kept and serve the
    // next load if the sheet stays the same.
    ownByKey_.clear();
    ownSets_.clear();
  }

  std::vector<int> matched;  // scratch for the document
  std::string key;

 private:
  // Chooses one list by the narrowest condition: id, then class, then tag. A rule for "p.note#x"
  // goes under the id x only, and matchesDeclaration later checks the tag and the class.
  void file(Phase& phase, const TCSSSelectorItem& last, int d, std::u16string& name) {
    phase.all.push_back(d);
    if (!last.id.empty()) {
      if (asciiKey(last.id, name)) {
        phase.byId[name].push_back(d);
      } else {
        // Folding could match this id with an ASCII one, so the rule has to be offered to each
        // element.
        phase.universal.push_back(d);
      }
      return;
    }
    for (int k = 0; k < last.attributes.Count(); ++k) {
      const TCSSSelectorAttribute& condition = last.attributes.Attribute(k);
      if (condition.op != cssAttrIncludes || asciiName(condition.name) != "class") continue;
      const std::u16string wanted = unquoted(condition.value);
      // A value that is empty, holds a separator or goes beyond ASCII cannot serve as a key. The
      // next condition is tried, and failing that the rule is filed by its tag.
      if (!wanted.empty() && wanted.find_first_of(u"\t ,;") == std::u16string::npos && asciiKey(wanted, name)) {
        phase.byClass[name].push_back(d);
        return;
      }
    }
    if (last.tag == htmlTagAny) {
      phase.universal.push_back(d);
    } else if (last.tag == htmlTagUnknown) {
      phase.byUnknownTag[asciiName(last.tagName)].push_back(d);
    } else {
      phase.byTag[last.tag].push_back(d);
    }
  }

  // Only referred to, so the sheet has to outlive the index.
  const TCSSStyleList& sheet_;
  uint64_t generation_ = ~uint64_t{0};
  int count_ = -1;
  Phase phases_[2];
  std::vector<const TCSSPropertySet*> ruleSets_;  // by declaration; nil for those not filed
  std::vector<int> candidates_;
  std::u16string key_;
  std::unordered_map<std::string, const THTMLOwnStyle*> ownByKey_;
  std::vector<std::unique_ptr<THTMLOwnStyle>> ownSets_;
};

// ---- Document ---------------------------------------------------------------------------------------------

THTMLDocument::THTMLDocument(TCSSStyleList* styleSheet)
    : styleSheet_(styleSheet), builder_(1024, 128) {
  // From here on styleSheet_ is not nil, which the other methods take for granted. A sheet passed
  // in stays the caller's and has to live as long as the document uses it.
  if (styleSheet_ == nullptr) {
    ownStyleSheet_ = std::make_unique<TCSSStyleList>(&builder_, true);
    styleSheet_ = ownStyleSheet_.get();
  }
  parser_.SetOptions(0x7F);
  bindParser();
}

THTMLDocument::~THTMLDocument() = default;

void THTMLDocument::bindParser() {
  parser_.OnDocType = [this](THTMLParser&, THTMLDocTypeStruct& docType) { docType_ = docType; };
  parser_.OnComment = [this](THTMLParser&, std::u16string_view content) {
    // Empty comments leave no item.
    if (!content.empty()) {
      append(std::make_unique<THTMLItemComment>(this, std::u16string(content)), stack_.Last(), depth_);
    }
  };
  parser_.OnStyle = [this](THTMLParser&, std::u16string_view content) {
    // Style text goes straight into the sheet and leaves no item, so the sheet grows in the order
    // of the page's style blocks.
    styleSheet_->Parse(content.data(), static_cast<int64_t>(content.size()), false);
  };
  parser_.OnScript = [this](THTMLParser& sender, std::u16string_view content,
                            std::unique_ptr<THTMLAttributeList>& attributes) {
    if (content.empty() && !attributes) return;
    std::unique_ptr<THTMLAttributeList> own;
    if (attributes) {
      // With this option the tokenizer's list is taken over; without it the tokenizer keeps its
      // own and the item gets a copy.
      if ((GetOptions() & hpoDetachData) != 0) {
        own = std::move(attributes);
      } else {
        own = std::make_unique<THTMLAttributeList>();
        own->Assign(*attributes);
      }
    }
    // Appended but not put on the stack: the content lies in the item itself, so a script has no
    // children and no closing item.
    append(std::make_unique<THTMLItemScript>(this, sender.CurrentTag(), std::move(own), std::u16string(content)),
           stack_.Last(), depth_);
  };
  parser_.OnVDF = [this](THTMLParser&, std::u16string_view block, bool& handled) {
    auto document = std::make_unique<TVDFDocument>();
    try {
      document->Load(block);
    } catch (...) {
      reportExceptionTakeCurrent();
      return;  // read as HTML instead
    }
    THTMLTagStruct tag;
    MakeHTMLTagStruct(htmlTagVDF, true, tag);
    append(std::make_unique<THTMLItemVDF>(this, tag, std::move(document)), stack_.Last(), depth_);
    // Set only once the item is in the list. After a failed load it stays untouched, which hands
    // the block back to the HTML reading.
    handled = true;
  };
  parser_.OnText = [this](THTMLParser&, std::unique_ptr<THTMLTextData>& text) {
    const THTMLItemTag* top = stack_.Last();
    // Drops the line breaks and indentation between table parts. Other text is kept even here, and
    // in a table it is moved out when the table closes.
    if (top != nullptr && HTMLNoTextParents().Has(top->Tag().tag) && text->IsWhiteSpace()) return;
    if ((GetOptions() & hpoDetachData) != 0) {
      // Taken over: the tokenizer's run is left empty and used again.
      append(std::make_unique<THTMLItemText>(this, *text), stack_.Last(), depth_);
    } else {
      // The item's constructor swaps with what it is given, so passing the tokenizer's own run
      // would empty it; the copy takes that part.
      THTMLTextData copy;
      copy.Assign(*text);
      append(std::make_unique<THTMLItemText>(this, copy), stack_.Last(), depth_);
    }
  };
  parser_.OnTag = [this](THTMLParser&, const THTMLTagStruct& tag, std::unique_ptr<THTMLAttributeList>& attributes) {
    std::unique_ptr<THTMLAttributeList> own;
    if (attributes && !attributes->IsEmpty()) {
      if ((GetOptions() & hpoDetachData) != 0) {
        own = std::move(attributes);
      } else {
        own = std::make_unique<THTMLAttributeList>();
        own->Assign(*attributes);
      }
    }
    handleTag(tag, std::move(own));
  };
}

void THTMLDocument::resetItems() {
  // The order matters: deleting an item reads its header inside the blocks and an element may
  // point to shared values, so the items go before both.
  items_.clear();
  itemBlocks_.reset();
  if (styles_) styles_->ForgetOwn();
  stack_.Clear();
  droppedOpen_.clear();
  depth_ = 0;
  htmlCount_ = 0;
  bodyCount_ = 0;
  head_ = nullptr;
  body_ = nullptr;
  ClearHTMLDocType(docType_);
  // The current item has just been destroyed, so the position must not keep pointing to it.
  GoTo(-1);
}

void THTMLDocument::Clear() {
  resetItems();
  // Empties the sheet in use, which also holds for one that the caller supplied.
  styleSheet_->Clear(false);
  state_ = htmlDocIdle;
}

void THTMLDocument::Load(std::u16string_view text, bool clearFirst, bool clearRules) {
  Load(std::u16string(text), clearFirst, clearRules);
}

void THTMLDocument::Load(std::u16string&& text, bool clearFirst, bool clearRules) {
  // Without clearFirst the new items follow the existing ones, and clearRules has no effect.
  if (clearFirst) {
    resetItems();
    if (clearRules) styleSheet_->Clear(false);
  }
  source_ = std::move(text);
  state_ = htmlDocLoading;
  if (!itemBlocks_) itemBlocks_ = std::make_unique<THTMLItemBlocks>();
  // Puts the thread's former blocks back on leaving, by exception too. Otherwise items created
  // later on this thread would land in this document's blocks, and a load started during another
  // one would cut the outer one off from its own.
  struct Blocks {
    THTMLItemBlocks* saved = std::exchange(t_loadingBlocks, nullptr);
    ~Blocks() { t_loadingBlocks = saved; }
  } blocks;
  t_loadingBlocks = itemBlocks_.get();
  parser_.Parse(source_, true);
  parser_.ReleaseText();
  // Still runs with the blocks in place, because closing the elements left open creates further
  // items.
  afterLoad();
  state_ = htmlDocLoaded;
}

// An index out of range clears the position, so GoTo(-1) is the way to stand nowhere.
void THTMLDocument::GoTo(int index) {
  if (index >= 0 && index < Count()) {
    currentIndex_ = index;
    currentItem_ = items_[static_cast<size_t>(index)].get();
    currentDepth_ = currentItem_->Depth();
  } else {
    currentIndex_ = -1;
    currentItem_ = nullptr;
    currentDepth_ = -1;
  }
}

// The index has to equal the place in the list, since sibling tests and table repair find
// neighbors through it. Whatever reorders the list must call renumber from the first changed place
// on.
void THTMLDocument::append(std::unique_ptr<THTMLItem> item, THTMLItemTag* parent, int depth) {
  item->parent_ = parent;
  item->depth_ = depth;
  item->index_ = Count();
  items_.push_back(std::move(item));
}

void THTMLDocument::renumber(int from) {
  for (int i = std::max(from, 0); i < Count(); ++i) items_[static_cast<size_t>(i)]->index_ = i;
}

void THTMLDocument::handleTag(const THTMLTagStruct& tag, std::unique_ptr<THTMLAttributeList> attributes) {
  if (tag.isOpen) {
    openTag(tag, std::move(attributes));
  } else {
    closeTagEvent(tag);
  }
}

// Goes through openTag so that an implied element gets its own repairs. A TD directly in a DIV
// asks for a TR, which in turn asks for a TABLE, and the result is DIV, TABLE, TR, TD.
void THTMLDocument::openNumber(int number) {
  THTMLTagStruct tag;
  MakeHTMLTagStruct(number, true, tag);
  openTag(tag, nullptr);
}

void THTMLDocument::closeInlineAndBlocks() {
  while (stack_.Count() > 0 && closedByBlock(stack_.Last()->Tag().tag)) closeTop();
}

// Ends an unfinished row or cell before the next one. With TABLE, TR, TD, B open and a new TR, B
// is passed over, TD and TR are in the set, and TABLE stops the search, so everything down to the
// TR is closed and the TABLE stays.
void THTMLDocument::closeAbove(std::initializer_list<int> closable) {
  // The lowest element of the set that has only inline elements or other elements of the set above it.
  int lowest = -1;
  for (int i = stack_.Count() - 1; i >= 0; --i) {
    const int tag = stack_.Get(i)->Tag().tag;
    if (std::find(closable.begin(), closable.end(), tag) != closable.end()) {
      lowest = i;
    } else if (!isInlineElement(tag)) {
      // Keeps outer tables whole: a row in a table nested in a cell meets the inner TABLE first
      // and leaves the outer cell open.
      break;
    }
  }
  if (lowest < 0) return;
  while (stack_.Count() > lowest) closeTop();
}

void THTMLDocument::openTag(const THTMLTagStruct& given, std::unique_ptr<THTMLAttributeList> attributes) {
  // A copy, because a second BODY is rewritten below.
  THTMLTagStruct tag = given;
  bool bodyAsDiv = false;
  auto topTag = [this] { return stack_.Last() == nullptr ? -1 : stack_.Last()->Tag().tag; };

  // Done before the switch, whose cases judge by the element that is on top after this closing.
  if (blockOpeners().Has(tag.tag)) closeInlineAndBlocks();
  switch (tag.tag) {
    case htmlTagBODY:
      if (topTag() == htmlTagHEAD || topTag() == htmlTagSTYLE) closeTop();
      if (topTag() != htmlTagHTML) openNumber(htmlTagHTML);
      // Gives the document a HEAD, empty and closed at once, before its BODY. At the depth limit
      // the HEAD may not have been created, so the test below prevents closing some other element.
      if (head_ == nullptr) {
        openNumber(htmlTagHEAD);
        if (head_ != nullptr && stack_.Last() == head_) closeTop();
      }
      if (bodyCount_ > 0) {
        // A second BODY inside the first is kept as a division.
        MakeHTMLTagStruct(htmlTagDIV, true, tag);
        bodyAsDiv = true;
      }
      break;
    case htmlTagHTML:
      // An HTML tag inside an open one is ignored along with its attributes.
      if (htmlCount_ > 0) return;
      break;
    case htmlTagLI:
      // Ends the previous list item if only inline elements are open above it. With UL, LI, B open
      // a new LI closes B and LI; with UL, LI, UL open the inner UL stops the search and the item
      // begins a nested list.
      for (int i = stack_.Count() - 1; i >= 0; --i) {
        const int open = stack_.Get(i)->Tag().tag;
        if (open == htmlTagLI) {
          while (stack_.Count() > i) closeTop();
          break;
        }
        if (!isInlineElement(open)) break;
      }
      break;
    case htmlTagTBODY:
      closeAbove({htmlTagH1, htmlTagH2, htmlTagH3, htmlTagH4, htmlTagH5, htmlTagH6, htmlTagP, htmlTagPRE,
                  htmlTagSPAN, htmlTagTD, htmlTagTH, htmlTagTR, htmlTagXMP});
      // With nothing open the part is kept as it stands, so a fragment that starts with table
      // parts gets no table around it.
      if (stack_.Count() > 0 && topTag() != htmlTagTABLE) openNumber(htmlTagTABLE);
      break;
    case htmlTagTR:
      closeAbove({htmlTagH1, htmlTagH2, htmlTagH3, htmlTagH4, htmlTagH5, htmlTagH6, htmlTagP, htmlTagPRE,
                  htmlTagSPAN, htmlTagTD, htmlTagTH, htmlTagTR, htmlTagXMP});
      // A row belongs in a table or in any of its row groups (head and foot as well as body).
      if (stack_.Count() > 0 && topTag() != htmlTagTABLE && !rowGroups().Has(topTag())) {
        openNumber(htmlTagTABLE);
      }
      break;
    case htmlTagTD:
    case htmlTagTH:
      closeAbove({htmlTagH1, htmlTagH2, htmlTagH3, htmlTagH4, htmlTagH5, htmlTagH6, htmlTagP, htmlTagPRE,
                  htmlTagSPAN, htmlTagTD, htmlTagTH, htmlTagXMP});
      if (stack_.Count() > 0 && topTag() != htmlTagTR) openNumber(htmlTagTR);
      break;
    case htmlTagTITLE:
      if (topTag() == htmlTagTITLE) closeTop();
      break;
    default:
      break;
  }

  // A tag without a closing form becomes a single item: it is not put on the stack and leaves the
  // depth alone, so what follows is its sibling.
  if (!tag.hasClose) {
    append(std::make_unique<THTMLItemTag>(this, tag, std::move(attributes)), stack_.Last(), depth_);
    return;
  }
  // Past the limit the element is dropped and its content goes to the element on top. The count by
  // name lets closeTagEvent skip the matching closing tag, which would otherwise close an outer
  // element of that name.
  if (stack_.Count() >= kMaxDepth) {
    ++droppedOpen_[tag.name];
    return;
  }
  auto item = std::make_unique<THTMLItemTag>(this, tag, std::move(attributes));
  THTMLItemTag* container = item.get();
  container->bodyAsDiv_ = bodyAsDiv;
  // Appended before the depth grows, so the opening item has the depth of its siblings and its
  // content one more.
  append(std::move(item), stack_.Last(), depth_);
  stack_.Push(container);
  ++depth_;
  if (tag.tag == htmlTagHTML) ++htmlCount_;
  // Counts real and rewritten bodies alike; closeTop lowers the count by the same condition, and
  // the two have to agree.
  if (tag.tag == htmlTagBODY || bodyAsDiv) ++bodyCount_;
  if (tag.tag == htmlTagBODY && body_ == nullptr) body_ = container;
  if (tag.tag == htmlTagHEAD && head_ == nullptr) head_ = container;
}

void THTMLDocument::closeTagEvent(const THTMLTagStruct& tag) {
  if (!tag.hasClose) return;
  if (auto dropped = droppedOpen_.find(tag.name); dropped != droppedOpen_.end() && dropped->second > 0) {
    --dropped->second;
    return;
  }
  int found = -1;
  if (tag.tag == htmlTagBODY && bodyCount_ > 1) {
    // Closes the innermost BODY that was kept as a division.
    for (int i = stack_.Count() - 1; i >= 0 && found < 0; --i) {
      if (stack_.Get(i)->bodyAsDiv_) found = i;
    }
  } else if (tag.tag == htmlTagHTML && htmlCount_ > 1) {
    return;
  } else {
    for (int i = stack_.Count() - 1; i >= 0 && found < 0; --i) {
      const THTMLTagStruct& open = stack_.Get(i)->Tag();
      // Unknown tags share one number, so only their names tell them apart.
      if (open.tag == tag.tag && (tag.tag != htmlTagUnknown || open.name == tag.name)) found = i;
    }
  }
  // A closing tag with no open partner is ignored. Otherwise everything above the partner is
  // closed first, so elements always end from the inside out.
  if (found < 0) return;
  while (stack_.Count() - 1 > found) closeTop();
  // The opening item was rewritten as a DIV, so its closing item is derived from it and not from
  // the tag in the text.
  if (stack_.Last()->bodyAsDiv_) {
    closeTop();
  } else {
    closeTop(&tag);
  }
}

void THTMLDocument::closeTop(const THTMLTagStruct* tag) {
  THTMLItemTag* open = stack_.Pop();
  if (open == nullptr) return;
  THTMLTagStruct close;
  if (tag != nullptr) {
    close = *tag;
  } else {
    MakeCloseHTMLTagStruct(open->Tag(), close);
  }
  // Lowered before the closing item is appended, which gives it the same depth as its opening
  // item.
  --depth_;
  auto item = std::make_unique<THTMLItemTag>(this, close, nullptr);
  open->closeItem_ = item.get();
  append(std::move(item), open, depth_);
  if (open->Tag().tag == htmlTagHTML) --htmlCount_;
  if (open->Tag().tag == htmlTagBODY || open->bodyAsDiv_) --bodyCount_;
  // Comes last because the move needs the closing item's index. Inner tables close earlier, so
  // they are already in order when an outer one is handled.
  if (open->Tag().tag == htmlTagTABLE) moveMisplacedTableContent(open);
}

// Works in two passes: first it marks misplaced children with their whole subtrees and corrects
// depths and parents, then it reorders the range. TABLE, "x", TR, /TR, /TABLE becomes "x", TABLE,
// TR, /TR, /TABLE.
void THTMLDocument::moveMisplacedTableContent(THTMLItemTag* table) {
  const int first = table->Index();
  const int last = table->CloseItem()->Index();
  std::vector<char> moved(static_cast<size_t>(last - first + 1), 0);
  bool any = false;
  for (int i = first + 1; i < last; ++i) {
    THTMLItem* item = items_[static_cast<size_t>(i)].get();
    int end = i;
    if (isOpeningTag(item)) {
      // An opening item with a closing one takes along all that lies between them; text and tags
      // without a closing form move alone.
      if (const THTMLItemTag* close = static_cast<THTMLItemTag*>(item)->CloseItem()) end = close->Index();
    }
    if (misplacedInTable(*item)) {
      any = true;
      // Lifts the subtree to the table's own level. For a table at depth 3 and text in its row at
      // depth 5, the shift is 2 and the text ends at depth 3.
      const int shift = item->Depth() - table->Depth();
      for (int k = i; k <= end; ++k) {
        moved[static_cast<size_t>(k - first)] = 1;
        items_[static_cast<size_t>(k)]->depth_ -= shift;
      }
      // Only the top of the subtree gets a new parent; the items inside keep theirs.
      item->parent_ = table->Parent();
      i = end;
    } else if (tagOf(item) == htmlTagTABLE && isOpeningTag(item)) {
      i = end;  // a nested table was put right when it closed
    }
  }
  if (!any) return;
  std::vector<std::unique_ptr<THTMLItem>> kept;
  std::vector<std::unique_ptr<THTMLItem>> front;
  for (int i = first; i <= last; ++i) {
    auto& item = items_[static_cast<size_t>(i)];
    (moved[static_cast<size_t>(i - first)] ? front : kept).push_back(std::move(item));
  }
  // The moved items go first and the table follows, each group in its old order, so the two
  // together fill the same range again.
  int at = first;
  for (auto& item : front) items_[static_cast<size_t>(at++)] = std::move(item);
  for (auto& item : kept) items_[static_cast<size_t>(at++)] = std::move(item);
  renumber(first);
}

void THTMLDocument::afterLoad() {
  while (stack_.Count() > 0) closeTop();
  // Waits until the tree is complete: only now have all style blocks been read and misplaced texts
  // been given their final parents, and both influence the mode.
  for (auto& item : items_) {
    if (item->Kind() != htmlItemText) continue;
    // The tree decides, not the tokenizer's flag: that one stays set after a PRE that the repair closed.
    THTMLTextData& text = static_cast<THTMLItemText&>(*item).Text();
    text.SetWhiteSpaceMode(HTMLTextWhiteSpaceMode(item->Parent()));
    text.Prepare();
    text.ShrinkToFit();
  }
  // Follows the preparation of the texts, because it asks for their counts.
  if (removeEmptyElements_) removeEmptyFormatting();
}

void THTMLDocument::removeEmptyFormatting() {
  const int count = Count();
  std::vector<char> removed(static_cast<size_t>(count), 0);
  bool any = false;
  auto emptyBetween = [&](int k) {
    if (removed[static_cast<size_t>(k)]) return true;
    const THTMLItem* item = items_[static_cast<size_t>(k)].get();
    // A text without content does not keep an element alive; a comment or any other item does.
    return item->Kind() == htmlItemText && static_cast<const THTMLItemText*>(item)->Text().Count() == 0;
  };
  for (int i = count - 1; i >= 0; --i) {
    THTMLItem* item = items_[static_cast<size_t>(i)].get();
    if (item->Kind() != htmlItemTag) continue;
    auto* tag = static_cast<THTMLItemTag*>(item);
    if (!tag->IsOpen() || !emptyRemovable().Has(tag->Tag().tag)) continue;
    // These attributes keep an empty element, as style rules or references may depend on it.
    if (tag->Attributes() != nullptr &&
        tag->Attributes()->HasAnyOf({htmlAttrClass, htmlAttrDir, htmlAttrId, htmlAttrStyle})) {
      continue;
    }
    int j = i + 1;
    while (j < count && emptyBetween(j)) ++j;
    // The first item that is not empty has to be the element's own closing item; then the whole
    // range goes, including the empty texts in it.
    if (j < count && items_[static_cast<size_t>(j)].get() == tag->CloseItem()) {
      for (int k = i; k <= j; ++k) removed[static_cast<size_t>(k)] = 1;
      any = true;
    }
  }
  if (!any) return;
  int at = 0;
  for (int i = 0; i < count; ++i) {
    // Closes the gaps in place. Before the first gap a pointer is moved onto itself, which for
    // unique_ptr amounts to reset(release()) and leaves it intact.
    if (!removed[static_cast<size_t>(i)]) items_[static_cast<size_t>(at++)] = std::move(items_[static_cast<size_t>(i)]);
  }
  items_.resize(static_cast<size_t>(at));
  renumber(0);
  // The current item may have been removed, and indexes behind it have changed.
  GoTo(-1);
}

// ---- Cascade ----------------------------------------------------------------------------------------------

namespace {

// Tests one compound selector against one element; the combinators are left to matchesDeclaration.
bool matchesItem(const THTMLDocument& document, const TCSSSelectorItem& selector, const THTMLItemTag& element) {
  thread_local std::string name;
  const THTMLTagStruct& tag = element.Tag();
  if (selector.tag != htmlTagAny) {
    if (selector.tag != tag.tag) return false;
    // Unknown tags match by name, not all of them at once.
    if (selector.tag == htmlTagUnknown && asciiName(selector.tagName) != asciiName(TagNameToWide(tag.name))) {
      return false;
    }
  }
  const THTMLAttributeList* attributes = element.Attributes();
  const bool hasAttributes = attributes != nullptr && !attributes->IsEmpty();
  // Besides saving work, this ensures that the list is not nil in the loop over the conditions
  // below.
  if ((!selector.id.empty() || selector.attributes.Count() > 0) && !hasAttributes) return false;

  switch (selector.pseudo.code) {
    case cssPseudoNone:
      break;
    case cssPseudoFirstChild: {
      const int from = element.Parent() != nullptr ? element.Parent()->Index() : -1;
      // Any element or script between the parent's opening and this one means an earlier sibling;
      // text and comments do not count. An element without a parent is compared from the start of
      // the document.
      for (int i = from + 1; i < element.Index(); ++i) {
        const THTMLItemKind kind = document.Get(i)->Kind();
        if (kind == htmlItemTag || kind == htmlItemScript) return false;
      }
      break;
    }
    case cssPseudoLang: {
      std::u16string lang;
      if (!attributeText(attributes, htmlAttrLang, lang)) return false;
      std::u16string_view wanted = selector.lang;
      if (lang.find(u'-') == std::u16string::npos) wanted = wanted.substr(0, wanted.find(u'-'));
      if (!WideSameText(lang, selector.lang) && !WideSameText(lang, wanted)) return false;
      break;
    }
    // Other pseudo-classes and pseudo-elements match nothing, so their rules do not apply.
    default:
      return false;
  }

  if (!selector.id.empty()) {
    const std::u16string* id = attributeTextOf(attributes, htmlAttrId);
    if (id == nullptr || !WideSameText(*id, selector.id)) return false;
  }
  for (int i = 0; i < selector.attributes.Count(); ++i) {
    const TCSSSelectorAttribute& condition = selector.attributes.Attribute(i);
    const int index = attributes->IndexOfName(asciiName(condition.name, name));
    if (index < 0) return false;
    const std::u16string& value = attributes->Get(index).value.text;
    const std::u16string_view wanted = unquotedView(condition.value);
    switch (condition.op) {
      case cssAttrExists:
        break;
      case cssAttrEquals:
        if (!WideSameText(value, wanted)) return false;
        break;
      case cssAttrIncludes: {
        bool found = false;
        forEachPart(value, u"\t ,;", [&](std::u16string_view part) {
          found = found || WideSameText(part, wanted);
          // Ends the walk at the first hit.
          return !found;
        });
        if (!found) return false;
        break;
      }
      case cssAttrDashMatch: {
        bool first = false;
        forEachPart(value, u"\t ,-;", [&](std::u16string_view part) {
          first = WideSameText(part, wanted);
          return false;
        });
        if (!first) return false;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

}  // namespace

// ---- Cascade (continued) ----------------------------------------------------------------------------------

THTMLDocument::StyleIndex& THTMLDocument::styleIndex() const {
  // Created at the first query; the Update that follows notices changes of the sheet between
  // queries.
  if (!styles_) styles_ = std::make_unique<StyleIndex>(*styleSheet_);
  styles_->Update();
  return *styles_;
}

// Lays only the rules and a braced style attribute over the set, later over earlier.
// Presentational attributes and a plain style attribute are added by computeOwnStyle.
void THTMLDocument::ApplyStyleSheet(const THTMLItemTag& item, TCSSPropertySet& set) const {
  applyRules(item, set, true);
  applyRules(item, set, false);
  applyBracedStyle(item, set);
}

// Compares from right to left, starting with the element. For "ul > li b" the element must match
// b, then the nearest li is sought among its ancestors, and that li's direct parent must match ul.
bool THTMLDocument::matchesDeclaration(const THTMLItemTag& item, const TCSSDeclaration& declaration) const {
  const TCSSSelector& selector = declaration.Selector();
  const int last = selector.Count() - 1;
  if (last < 0 || !matchesItem(*this, selector.Item(last), item)) return false;
  const THTMLItemTag* reached = &item;
  for (int k = last - 1; k >= 0; --k) {
    const TCSSSelectorItem& wanted = selector.Item(k);
    // A combinator is stored with the compound on its right, so the link between k and k + 1 is
    // read from k + 1.
    switch (selector.Item(k + 1).combinator) {
      case cssCombChild: {
        const THTMLItemTag* parent = reached->Parent();
        if (parent == nullptr || !matchesItem(*this, wanted, *parent)) return false;
        reached = parent;
        break;
      }
      case cssCombAdjacent: {
        const int from = reached->Parent() != nullptr ? reached->Parent()->Index() : -1;
        const THTMLItemTag* sibling = nullptr;
        for (int i = reached->Index() - 1; i > from && sibling == nullptr; --i) {
          const THTMLItem* candidate = items_[static_cast<size_t>(i)].get();
          if (isOpeningTag(candidate) && matchesItem(*this, wanted, *static_cast<const THTMLItemTag*>(candidate))) {
            sibling = static_cast<const THTMLItemTag*>(candidate);
          }
        }
        if (sibling == nullptr) return false;
        reached = sibling;
        break;
      }
      default: {
        const THTMLItemTag* ancestor = reached->Parent();
        while (ancestor != nullptr && !matchesItem(*this, wanted, *ancestor)) ancestor = ancestor->Parent();
        if (ancestor == nullptr) return false;
        reached = ancestor;
        break;
      }
    }
  }
  return true;
}

void THTMLDocument::applyRules(const THTMLItemTag& item, TCSSPropertySet& set, bool defaultSheet) const {
  StyleIndex& index = styleIndex();
  // The candidates come in sheet order, so later rules are merged over earlier ones.
  for (int d : index.Candidates(item, defaultSheet)) {
    if (matchesDeclaration(item, styleSheet_->Declaration(d))) set.Merge(index.RuleSet(d));
  }
}

void THTMLDocument::ensureOwnStyles(THTMLItemTag& item) {
  if (item.ownStyle_ != nullptr) return;
  // An element is given its values only after all its ancestors, so a parent with values proves
  // that the whole line above has them. GetPropertyValue and computedSet rely on this.
  if (item.Parent() == nullptr || item.Parent()->ownStyle_ != nullptr) {
    item.ownStyle_ = computeOwnStyle(item);
    return;
  }
  // Parents first, walking up without recursion so that the nesting depth never reaches the stack.
  std::vector<THTMLItemTag*> chain;
  for (THTMLItemTag* open = &item; open != nullptr && open->ownStyle_ == nullptr; open = open->Parent()) {
    chain.push_back(open);
  }
  // From the outermost element inwards, so the rule about ancestors holds even if the work stops
  // halfway.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->ownStyle_ = computeOwnStyle(**it);
}

// The element's own values: the default style sheet stands for the browser's own rules, presentational
// attributes override it, and the page's style sheet, a braced style attribute and the style attribute
// override them in turn. Elements that match the same rules and carry the same such attributes share them.
const THTMLOwnStyle* THTMLDocument::computeOwnStyle(const THTMLItemTag& item) {
  StyleIndex& index = styleIndex();
  // This list and the key are scratch space in the index, reused from element to element to spare
  // allocations.
  std::vector<int>& matched = index.matched;
  matched.clear();
  for (const bool defaultSheet : {true, false}) {
    for (int d : index.Candidates(item, defaultSheet)) {
      if (matchesDeclaration(item, styleSheet_->Declaration(d))) matched.push_back(d);
    }
    // Marks the border between default and page rules, where the presentational attributes belong;
    // no declaration has this number. Default rules 3 and 8 with page rule 20 give 3, 8, -1, 20.
    if (defaultSheet) matched.push_back(-1);
  }
  std::string& key = index.key;
  key.clear();
  key.append(reinterpret_cast<const char*>(matched.data()), matched.size() * sizeof(int));
  const THTMLAttributeList* attributes = item.Attributes();
  for (int i = 0; attributes != nullptr && i < attributes->Count(); ++i) {
    const THTMLAttribute& attribute = attributes->Get(i);
    if (!styleAttributes().test(attribute.number)) continue;
    // True until the first style attribute is added. The tag goes in only then, since the same
    // attribute can mean different things on different tags, such as type on OL and UL; elements
    // without such attributes share across tags.
    if (key.size() == matched.size() * sizeof(int)) {
      key.push_back('\0');
      appendBytes(key, item.Tag().tag);
    }
    const THTMLAttributeValue& value = attribute.value;
    appendBytes(key, attribute.number);
    appendText(key, value.text);
    appendBytes(key, value.kind);
    appendBytes(key, value.keyword);
    appendBytes(key, value.color);
    appendBytes(key, value.number);
    appendBytes(key, value.unit);
  }
  if (const THTMLOwnStyle* own = index.FindOwn(key)) return own;

  auto set = std::make_unique<TCSSPropertySet>(&builder_);
  size_t m = 0;
  // Stops at the -1, which is present even when no rule matched.
  for (; matched[m] >= 0; ++m) set->Merge(index.RuleSet(matched[m]));
  HTMLAttributesToCSSPropertySet(item.Tag(), attributes, *set);
  // Steps over the marker and goes on with the page's rules.
  for (++m; m < matched.size(); ++m) set->Merge(index.RuleSet(matched[m]));
  applyBracedStyle(item, *set);
  HTMLInlineStyleToCSSPropertySet(attributes, *set);
  return index.AddOwn(key, std::move(set));
}

// The whole computed set: what the element inherits (every property, none of them important any more, so
// that the element's own rules can still replace them) with its own values laid over it.
std::unique_ptr<TCSSPropertySet> THTMLDocument::computedSet(THTMLItemTag& item) {
  ensureOwnStyles(item);
  std::vector<const THTMLItemTag*> chain;
  // Collected from the element up to the root and used in reverse, so nearer elements replace what
  // farther ones set.
  for (const THTMLItemTag* open = &item; open != nullptr; open = open->Parent()) chain.push_back(open);
  auto set = std::make_unique<TCSSPropertySet>(&builder_);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const TCSSPropertySet& own = (*it)->ownStyle_->Values();
    const bool inherited = *it != &item;
    // Removals come before the element's own values, so they clear only what was inherited and not
    // what the same element sets.
    for (int number = 0; number < cssPropUnknown; ++number) {
      if (own.Removed(number)) set->Remove(number);
    }
    for (int i = 0; i < own.Count(); ++i) {
      if (!inherited) {
        set->AddCopy(own.Property(i));
        continue;
      }
      TCSSProperty copy = own.Property(i);
      // An ancestor's important color would otherwise resist a plain color on the element itself.
      // The element's own properties, copied above, keep their mark.
      copy.important = false;
      set->AddCopy(copy);
    }
  }
  return set;
}

void THTMLDocument::applyBracedStyle(const THTMLItemTag& item, TCSSPropertySet& set) const {
  std::u16string style;
  // The brace has to be the very first character; any other style text is left to
  // HTMLInlineStyleToCSSPropertySet.
  if (attributeText(item.Attributes(), htmlAttrStyle, style) && !style.empty() && style.front() == u'{') {
    const char16_t* position = style.data();
    set.Parse(position, style.data() + style.size(), false);
  }
}

}  // namespace vd
