#include "lib/richview/engine/RVData.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <algorithm>

#include "lib/common/vdExceptions.h"
#include "lib/richview/engine/RVFormats.h"
#include "lib/richview/engine/RVProps.h"
#include "lib/richview/engine/RVTable.h"

namespace vd {

namespace {

constexpr char16_t kLineSeparator = 0x2028;
constexpr char16_t kObject = 0xFFFC;

QString qs(std::u16string_view s) {
  return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}
std::u16string us(const QString& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), s.size()); }

// The format of the character at `position` (the one after it).
QTextCharFormat formatAt(QTextDocument* doc, int position) {
  QTextBlock block = doc->findBlock(position);
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    QTextFragment f = it.fragment();
    if (position >= f.position() && position < f.position() + f.length()) return f.charFormat();
  }
  return block.charFormat();
}

bool isVoid(const QTextBlock& block) {
  return block.length() <= 1 && block.blockFormat().boolProperty(rvprop::Void);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Reading

TCustomRVData::~TCustomRVData() = default;

TRVStyle* TCustomRVData::GetRVStyle() const { return Document().Style(); }

QTextDocument* TCustomRVData::TextDocument() const { return Document().Qt(); }

const std::vector<TCustomRVData::ItemRec>& TCustomRVData::Items() const {
  if (cacheRevision_ != Document().Revision()) rebuild();
  return items_;
}

void TCustomRVData::rebuild() const {
  items_.clear();
  TRVDocument& owner = Document();
  QTextDocument* doc = owner.Qt();

  auto visitBlock = [&](const QTextBlock& block) {
    if (block.length() <= 1) {
      if (block.blockFormat().boolProperty(rvprop::Void)) return;
      QTextCharFormat cf = block.charFormat();
      ItemRec r;
      r.kind = cf.hasProperty(rvprop::StyleNo) ? cf.intProperty(rvprop::StyleNo) : 0;
      r.start = r.textStart = block.position();
      r.id = cf.property(rvprop::ItemId).toLongLong();
      r.paraStart = true;
      items_.push_back(r);
      return;
    }
    size_t firstInBlock = items_.size();
    bool open = false;  // the last record may still grow
    bool lineOnly = false;
    QString lastTag;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      QTextFragment frag = it.fragment();
      QTextCharFormat cf = frag.charFormat();
      const QString text = frag.text();
      const int pos = frag.position();
      const int64_t id = cf.property(rvprop::ItemId).toLongLong();
      const bool isObject = cf.objectType() == rvprop::ObjectType;
      const bool isTab = cf.boolProperty(rvprop::Tab);
      const int styleNo = cf.hasProperty(rvprop::StyleNo) ? cf.intProperty(rvprop::StyleNo) : 0;
      const QString tag = id == 0 ? cf.stringProperty(rvprop::Tag) : QString();
      for (qsizetype k = 0; k < text.size(); ++k) {
        const char16_t ch = text[k].unicode();
        const int p = pos + static_cast<int>(k);
        if (ch == kLineSeparator) {
          ItemRec r;
          r.kind = isObject ? 0 : std::max(0, styleNo);
          r.start = p;
          r.length = 1;
          r.textStart = p + 1;
          r.id = id;
          r.lineBreak = true;
          items_.push_back(r);
          open = true;
          lineOnly = true;
          lastTag = tag;
          continue;
        }
        if ((isObject && ch == kObject) || (isTab && ch == u'\t')) {
          int kind = rvsTab;
          bool placeholder = false;
          if (isObject) {
            placeholder = cf.boolProperty(rvprop::Placeholder);
            if (placeholder) {
              kind = styleNo;
            } else {
              TCustomRVItemInfo* object = owner.Object(id);
              kind = object ? object->StyleNo : rvsPicture;
            }
          }
          if (open && lineOnly && id != 0 && items_.back().id == id) {
            ItemRec& r = items_.back();
            r.kind = kind;
            r.length = 2;
            r.placeholder = placeholder;
          } else {
            ItemRec r;
            r.kind = kind;
            r.start = r.textStart = p;
            r.length = 1;
            r.id = id;
            r.placeholder = placeholder;
            items_.push_back(r);
          }
          open = false;
          lineOnly = false;
          continue;
        }
        // A text character (one typed after an object takes that object's format: it is text of style 0).
        const int textStyle = isObject || styleNo < 0 ? (cf.boolProperty(rvprop::Placeholder) ? styleNo : 0) : styleNo;
        if (!open && !items_.empty() && items_.back().placeholder && id != 0 && items_.back().id == id &&
            items_.back().start + items_.back().length == p) {
          // Text typed into an empty item's placeholder fills that item.
          ItemRec& r = items_.back();
          r.placeholder = false;
          r.kind = std::max(0, textStyle);
          r.textStart = p;
          ++r.length;
          open = true;
          lineOnly = false;
          lastTag = tag;
          continue;
        }
        if (open && items_.back().kind >= 0 && !items_.back().placeholder && items_.back().id == id &&
            (id != 0 || (items_.back().kind == textStyle && lastTag == tag))) {
          ++items_.back().length;
          lineOnly = false;
          continue;
        }
        ItemRec r;
        r.kind = std::max(0, textStyle);
        r.start = r.textStart = p;
        r.length = 1;
        r.id = id;
        items_.push_back(r);
        open = true;
        lineOnly = false;
        lastTag = tag;
      }
    }
    if (items_.size() > firstInBlock) {
      ItemRec& first = items_[firstInBlock];
      first.paraStart = true;
      first.lineBreak = false;
    }
  };

  std::function<void(QTextFrame::iterator)> visit = [&](QTextFrame::iterator it) {
    for (; !it.atEnd(); ++it) {
      if (QTextFrame* frame = it.currentFrame()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        const QTextFrameFormat ff = frame->frameFormat();
        if (table && ff.hasProperty(rvprop::ItemId)) {
          ItemRec r;
          r.kind = rvsTable;
          r.start = r.textStart = frame->firstPosition() - 1;
          r.length = frame->lastPosition() + 1 - r.start;
          r.id = owner.ResolveTable(table, ff.property(rvprop::ItemId).toLongLong());
          r.paraStart = true;
          r.table = table;
          items_.push_back(r);
        } else {
          visit(frame->begin());
        }
      } else {
        visitBlock(it.currentBlock());
      }
    }
  };

  if (IsRootContainer()) {
    visit(doc->rootFrame()->begin());
  } else {
    QTextTableCell cell = Cell();
    if (cell.isValid()) visit(cell.begin());
  }
  cacheRevision_ = owner.Revision();
}

void TCustomRVData::checkIndex(int item) const {
  if (item < 0 || item >= static_cast<int>(Items().size()))
    throw EListError("List index out of bounds (" + std::to_string(item) + ")");
}

int TCustomRVData::ItemCount() const { return static_cast<int>(Items().size()); }

int TCustomRVData::GetItemStyle(int item) const {
  checkIndex(item);
  return items_[item].kind;
}

int TCustomRVData::GetItemPara(int item) const {
  checkIndex(item);
  const ItemRec& r = items_[item];
  if (r.table) return r.table->format().intProperty(rvprop::ParaNo);
  QTextBlockFormat bf = TextDocument()->findBlock(r.start).blockFormat();
  return bf.hasProperty(rvprop::ParaNo) ? bf.intProperty(rvprop::ParaNo) : 0;
}

std::u16string TCustomRVData::GetItemText(int item) const {
  checkIndex(item);
  const ItemRec& r = items_[item];
  if (r.kind == rvsTab) return u"\t";
  if (r.kind < 0 || r.placeholder) return {};
  const int end = r.start + r.length;
  if (end <= r.textStart) return {};
  QTextBlock block = TextDocument()->findBlock(r.textStart);
  return us(block.text().mid(r.textStart - block.position(), end - r.textStart));
}

namespace {
QTextFormat recFormat(QTextDocument* doc, const TCustomRVData::ItemRec& r) {
  if (r.table) return r.table->format();
  if (r.length == 0) return doc->findBlock(r.start).charFormat();
  int p = r.start;
  if (r.lineBreak && r.length > 1) p = r.textStart;
  return formatAt(doc, p);
}
}  // namespace

std::u16string TCustomRVData::GetItemTag(int item) const {
  checkIndex(item);
  return us(recFormat(TextDocument(), items_[item]).stringProperty(rvprop::Tag));
}

std::u16string TCustomRVData::GetItemName(int item) const {
  checkIndex(item);
  return us(recFormat(TextDocument(), items_[item]).stringProperty(rvprop::Name));
}

std::u16string TCustomRVData::GetTabLeader(int item) const {
  checkIndex(item);
  if (items_[item].kind != rvsTab) return {};
  return us(recFormat(TextDocument(), items_[item]).stringProperty(rvprop::Leader));
}

int TCustomRVData::GetItemTextStyle(int item) const {
  checkIndex(item);
  const ItemRec& r = items_[item];
  if (r.kind >= 0) return r.kind;
  if (r.kind == rvsTab) {
    QTextFormat f = recFormat(TextDocument(), r);
    return f.hasProperty(rvprop::StyleNo) ? f.intProperty(rvprop::StyleNo) : 0;
  }
  return -1;
}

bool TCustomRVData::IsParaStart(int item) const {
  checkIndex(item);
  return items_[item].paraStart;
}

bool TCustomRVData::IsLineBreak(int item) const {
  checkIndex(item);
  return items_[item].lineBreak;
}

TCustomRVItemInfo* TCustomRVData::GetItem(int item) const {
  checkIndex(item);
  const ItemRec& r = items_[item];
  if (r.kind >= 0 || r.kind == rvsTab) return nullptr;
  return Document().Object(r.id);
}

TRVTableItemInfo* TCustomRVData::GetTable(int item) const { return GetItemAs<TRVTableItemInfo>(item); }

int64_t TCustomRVData::GetItemId(int item) const {
  checkIndex(item);
  return items_[item].id;
}

int TCustomRVData::GetOffsAfterItem(int item) const {
  checkIndex(item);
  const ItemRec& r = items_[item];
  if (r.kind < 0) return 1;
  if (r.placeholder) return 1;
  return std::max(0, r.start + r.length - r.textStart) + 1;
}

int TCustomRVData::GetFirstParaItem(int item) const {
  checkIndex(item);
  while (item > 0 && !items_[item].paraStart) --item;
  return item;
}

int TCustomRVData::GetLastParaItem(int item) const {
  checkIndex(item);
  const int count = static_cast<int>(items_.size());
  while (item + 1 < count && !items_[item + 1].paraStart) ++item;
  return item;
}

bool TCustomRVData::GetListMarkerInfo(int item, int& listNo, int& level, int& startFrom, bool& reset) const {
  int first = GetFirstParaItem(item);
  if (items_[first].kind != rvsListMarker) return false;
  auto* marker = dynamic_cast<TRVMarkerItemInfo*>(GetItem(first));
  if (!marker) return false;
  listNo = marker->ListNo;
  level = marker->Level;
  startFrom = marker->StartFrom;
  reset = marker->Reset;
  return true;
}

std::u16string TCustomRVData::GetPlainText() const {
  std::u16string out;
  const int count = ItemCount();
  for (int i = 0; i < count; ++i) {
    if (i > 0 && IsFromNewLine(i)) out += u"\r\n";
    const int kind = items_[i].kind;
    if (kind == rvsTable) {
      TRVTableItemInfo* table = GetTable(i);
      for (int r = 0; table && r < table->RowCount(); ++r)
        for (int c = 0; c < table->ColCount(); ++c)
          if (TRVTableCellData* cell = table->Cells(r, c)) {
            out += cell->GetPlainText();
            out += c + cell->ColSpan() < table->ColCount() ? u"\t" : u"\r\n";
          }
    } else {
      out += GetItemText(i);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// Positions

TRVItemSpan TCustomRVData::ItemSpan(int item) const {
  checkIndex(item);
  return {items_[item].start, items_[item].start + items_[item].length};
}

int TCustomRVData::PositionOf(int item, int offset) const {
  checkIndex(item);
  const ItemRec& r = items_[item];
  const int end = r.start + r.length;
  if (r.kind >= 0 && !r.placeholder) return std::clamp(r.textStart + offset - 1, r.textStart, std::max(end, r.textStart));
  return offset <= 0 ? r.textStart : end;
}

bool TCustomRVData::FindPosition(int position, int& item, int& offset) const {
  const auto& items = Items();
  if (items.empty()) return false;
  // The last item starting at or before the position.
  auto it = std::upper_bound(items.begin(), items.end(), position,
                             [](int p, const ItemRec& r) { return p < r.textStart; });
  if (it == items.begin()) {
    if (position < items.front().start) return false;
    it = items.begin() + 1;
  }
  int i = static_cast<int>(it - items.begin()) - 1;
  const ItemRec& r = items[i];
  const int end = r.start + r.length;
  if (position > end) {
    // Between items: only a block separator or a table's inside can be there.
    if (r.table && position < end) {
      item = i;
      offset = 0;
      return true;
    }
    return false;
  }
  item = i;
  if (r.kind >= 0 && !r.placeholder)
    offset = position - r.textStart + 1;
  else
    offset = position <= r.textStart ? 0 : 1;
  return true;
}

// ---------------------------------------------------------------------------------------------------------
// Adding

QTextCursor TCustomRVData::endCursor() const {
  QTextDocument* doc = TextDocument();
  if (IsRootContainer()) {
    QTextCursor c(doc);
    c.movePosition(QTextCursor::End);
    return c;
  }
  return Cell().lastCursorPosition();
}

namespace {
bool lastIsFullWidth(const TCustomRVData& data) {
  const auto& items = data.Items();
  if (items.empty()) return false;
  const auto& r = items.back();
  if (r.table) return true;
  if (r.kind >= 0 || r.kind == rvsTab) return false;
  TCustomRVItemInfo* object = data.Document().Object(r.id);
  return object && object->FullWidth();
}
}  // namespace

int TCustomRVData::appendChars(std::u16string_view text, const QTextCharFormat& format, int paraNo,
                               bool fullWidth, bool lineBreak) {
  TRVDocument& owner = Document();
  const auto& items = Items();
  const bool empty = items.empty();
  const bool afterFullWidth = lastIsFullWidth(*this);
  QTextCursor cursor = endCursor();
  QTextBlock block = cursor.block();
  const bool blockVoid = isVoid(block);
  const uint64_t cachedBefore = cacheRevision_;

  bool newParagraph = empty || afterFullWidth || fullWidth;
  if (paraNo >= 0 && !newParagraph) {
    if (paragraphMode_)
      newParagraph = true;
    else
      lineBreak = true;
  }
  if (newParagraph) lineBreak = false;
  if (paraNo < 0) {
    if (empty) {
      paraNo = 0;
    } else {
      const ItemRec& last = items.back();
      paraNo = last.table ? last.table->format().intProperty(rvprop::ParaNo)
                          : block.blockFormat().intProperty(rvprop::ParaNo);
      if (!last.table && !block.blockFormat().hasProperty(rvprop::ParaNo)) paraNo = 0;
    }
  }

  // An empty paragraph's item lives in its block's format; once the paragraph gets more characters it
  // needs a character of its own.
  if (!newParagraph && !empty && items.back().length == 0 && !items.back().table) {
    QTextCharFormat keep = block.charFormat();
    keep.setObjectType(rvprop::ObjectType);
    keep.setProperty(rvprop::Placeholder, true);
    cursor.insertText(QString(QChar(kObject)), keep);
  }

  QTextBlockFormat blockFormat = owner.ParaFormat(paraNo);
  QTextCharFormat plain = format;
  if (plain.objectType() == rvprop::ObjectType) plain.setObjectType(0);
  plain.clearProperty(rvprop::Placeholder);
  bool cellStart = false;
  if (newParagraph) {
    if (blockVoid) {
      cursor.setBlockFormat(blockFormat);
      cellStart = rvprop::IsCellStart(cursor.block());
      if (!cellStart) cursor.setBlockCharFormat(plain);
    } else {
      cursor.insertBlock(blockFormat, plain);
    }
  }
  const int start = cursor.position();
  if (lineBreak) {
    QTextCharFormat separator = plain;
    cursor.insertText(QString(QChar(kLineSeparator)), separator);
  }
  if (!text.empty()) {
    cursor.insertText(qs(text), format);
  } else if ((!newParagraph && !lineBreak) || cellStart) {
    QTextCharFormat keep = format;
    keep.setObjectType(rvprop::ObjectType);
    keep.setProperty(rvprop::Placeholder, true);
    cursor.insertText(QString(QChar(kObject)), keep);
  }
  const int end = cursor.position();

  if (cacheRevision_ != cachedBefore) {
    // The layout read the items while the characters went in (a list marker numbers its list when it is
    // measured), so the list already holds the new item or is half right: read it again when asked.
    InvalidateItems();
  } else {
    // Keep the item list current without reading the document again.
    ItemRec r;
    r.start = start;
    r.length = end - start;
    r.textStart = lineBreak ? start + 1 : start;
    r.id = format.property(rvprop::ItemId).toLongLong();
    r.paraStart = newParagraph;
    r.lineBreak = lineBreak;
    if (format.objectType() == rvprop::ObjectType && !text.empty()) {
      r.placeholder = format.boolProperty(rvprop::Placeholder);
      TCustomRVItemInfo* object = owner.Object(r.id);
      r.kind = r.placeholder ? format.intProperty(rvprop::StyleNo) : (object ? object->StyleNo : rvsPicture);
    } else if (format.boolProperty(rvprop::Tab)) {
      r.kind = rvsTab;
    } else {
      r.kind = format.intProperty(rvprop::StyleNo);
      r.placeholder = text.empty() && ((!newParagraph && !lineBreak) || cellStart);
    }
    if (!newParagraph && !items_.empty() && items_.back().length == 0 && !items_.back().table) {
      ItemRec& previous = items_.back();
      previous.length = 1;
      previous.placeholder = true;
    }
    items_.push_back(r);
    // Nothing of this container lies after its end, so the other records stay right.
    cacheRevision_ = owner.Revision();
  }
  return ItemCount() - 1;
}

int TCustomRVData::AddText(std::u16string_view text, int styleNo, int paraNo, std::u16string_view tag) {
  TRVDocument& owner = Document();
  QTextCharFormat f = rvformat::TextCharFormat(owner, styleNo, owner.NewId(), tag, {});
  return appendChars(text, f, paraNo, false, false);
}

int TCustomRVData::AddLineBreak(std::u16string_view text, int styleNo, std::u16string_view tag) {
  TRVDocument& owner = Document();
  QTextCharFormat f = rvformat::TextCharFormat(owner, styleNo, owner.NewId(), tag, {});
  const bool empty = Items().empty();
  return appendChars(text, f, empty ? 0 : -1, false, !empty);
}

int TCustomRVData::AddTab(int textStyleNo, int paraNo, std::u16string_view leader) {
  TRVDocument& owner = Document();
  QTextCharFormat f = rvformat::TextCharFormat(owner, textStyleNo, owner.NewId(), {}, {});
  f.setProperty(rvprop::Tab, true);
  if (!leader.empty()) f.setProperty(rvprop::Leader, qs(leader));
  return appendChars(u"\t", f, paraNo, false, false);
}

int TCustomRVData::appendObject(std::unique_ptr<TCustomRVItemInfo> item, int paraNo, std::u16string_view tag,
                                std::u16string_view name, bool forceParagraph, bool lineBreak) {
  TRVDocument& owner = Document();
  const bool fullWidth = item->FullWidth();
  const int kind = item->StyleNo;
  if (auto* graphic = dynamic_cast<TRVGraphicItemInfo*>(item.get())) graphic->Name = std::u16string(name);
  const int64_t id = owner.Register(std::move(item));
  QTextCharFormat f = rvformat::ObjectCharFormat(owner, kind, id, tag, name);
  if (forceParagraph && paraNo < 0) {
    const auto& items = Items();
    paraNo = items.empty() ? 0 : GetItemPara(static_cast<int>(items.size()) - 1);
  }
  const bool savedMode = paragraphMode_;
  if (forceParagraph) paragraphMode_ = true;
  int index = appendChars(u"\uFFFC", f, paraNo, fullWidth, lineBreak);
  paragraphMode_ = savedMode;
  return index;
}

void TCustomRVData::setMarkerBlockFormat(int index) {
  // The marker's level decides the paragraph's indents. A block format leaves the items as they are, so the
  // item list stays current (reading the whole container again after every marker made adding lists
  // quadratic); a layout that read the items meanwhile has brought the list up to date itself.
  TRVDocument& owner = Document();
  const bool current = cacheRevision_ == owner.Revision();
  QTextCursor c(TextDocument());
  c.setPosition(ItemSpan(index).Start);
  c.setBlockFormat(owner.ParaFormat(GetItemPara(index), GetItemAs<TRVMarkerItemInfo>(index)));
  if (current) cacheRevision_ = owner.Revision();
}

int TCustomRVData::AddItem(std::unique_ptr<TCustomRVItemInfo> item, int paraNo, std::u16string_view tag,
                           std::u16string_view name) {
  if (!item) throw EArgumentException("Invalid parameters.");
  if (auto* table = dynamic_cast<TRVTableItemInfo*>(item.get())) {
    item.release();
    AddTable(std::unique_ptr<TRVTableItemInfo>(table), paraNo < 0 ? 0 : paraNo);
    return ItemCount() - 1;
  }
  const bool marker = item->StyleNo == rvsListMarker;
  const int index = appendObject(std::move(item), paraNo, tag, name, marker);
  if (marker) setMarkerBlockFormat(index);
  return index;
}

int TCustomRVData::AddBreak(int width, TRVBreakStyle style, TColor color, int paraNo) {
  auto item = std::make_unique<TRVBreakItemInfo>();
  item->LineWidth = static_cast<uint8_t>(std::clamp(width, 0, 255));
  item->Style = style;
  item->Color = color;
  return AddItem(std::move(item), paraNo);
}

int TCustomRVData::AddPicture(std::u16string_view name, const QImage& image, int paraNo, std::u16string_view tag,
                              bool hot) {
  auto item = std::make_unique<TRVGraphicItemInfo>(hot);
  item->Image = image;
  return AddItem(std::move(item), paraNo, tag, name);
}

int TCustomRVData::AddListMarker(int listNo, int level, int startFrom, bool reset, int paraNo) {
  auto item = std::make_unique<TRVMarkerItemInfo>();
  item->ListNo = listNo;
  item->Level = level;
  item->StartFrom = startFrom;
  item->Reset = reset;
  return AddItem(std::move(item), paraNo);
}

int TCustomRVData::AddCheckpoint(std::u16string_view name) {
  return AddItem(std::make_unique<TRVCheckpointItemInfo>(), -1, {}, name);
}

void TCustomRVData::ItemChanged(int item) {
  checkIndex(item);
  QTextDocument* doc = TextDocument();
  // Re-applying the character format makes the layout measure the object again.
  const ItemRec& r = items_[item];
  if (r.kind >= 0 || r.kind == rvsTab || r.table) return;
  QTextCursor c(doc);
  c.setPosition(r.start + r.length - 1);
  c.setPosition(r.start + r.length, QTextCursor::KeepAnchor);
  QTextCharFormat f = c.charFormat();
  c.setCharFormat(f);
  doc->markContentsDirty(r.start, r.length);
}

}  // namespace vd

// ---------------------------------------------------------------------------------------------------------
// Changing

namespace vd {

namespace {

// Calls `change` for the format of every fragment in [from, to) and writes the changed formats back.
void editFormats(QTextDocument* doc, int from, int to, const std::function<void(QTextCharFormat&)>& change) {
  struct Piece {
    int start, end;
    QTextCharFormat format;
  };
  std::vector<Piece> pieces;
  for (QTextBlock block = doc->findBlock(from); block.isValid() && block.position() < to; block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      QTextFragment f = it.fragment();
      int s = std::max(from, f.position());
      int e = std::min(to, f.position() + f.length());
      if (s >= e) continue;
      QTextCharFormat format = f.charFormat();
      change(format);
      pieces.push_back({s, e, format});
    }
  }
  QTextCursor c(doc);
  for (const Piece& p : pieces) {
    c.setPosition(p.start);
    c.setPosition(p.end, QTextCursor::KeepAnchor);
    c.setCharFormat(p.format);
  }
}

}  // namespace

void TCustomRVData::SetItemText(int item, std::u16string_view text) {
  checkIndex(item);
  const ItemRec r = items_[item];
  if (r.kind < 0) return;
  TRVDocument& owner = Document();
  QTextDocument* doc = owner.Qt();
  QTextCharFormat f = QTextCharFormat(recFormat(doc, r).toCharFormat());
  f.setObjectType(0);
  f.clearProperty(rvprop::Placeholder);
  QTextCursor c(doc);
  const int end = r.start + r.length;
  const bool aloneInParagraph =
      r.paraStart && (item + 1 >= static_cast<int>(items_.size()) || items_[item + 1].paraStart);
  if (r.length == 0) {
    if (text.empty()) return;
    c.setPosition(r.start);
    c.insertText(qs(text), f);
  } else {
    c.setPosition(r.textStart);
    c.setPosition(end, QTextCursor::KeepAnchor);
    if (!text.empty()) {
      c.insertText(qs(text), f);
    } else if (r.lineBreak) {
      c.removeSelectedText();
    } else if (aloneInParagraph && !rvprop::IsCellStart(c.block())) {
      c.removeSelectedText();
      c.setBlockCharFormat(f);
    } else if (!r.placeholder) {
      QTextCharFormat keep = f;
      keep.setObjectType(rvprop::ObjectType);
      keep.setProperty(rvprop::Placeholder, true);
      c.insertText(QString(QChar(kObject)), keep);
    }
  }
  InvalidateItems();
}

namespace {
void editItemFormats(TCustomRVData& data, int item, const std::function<void(QTextCharFormat&)>& change) {
  const auto& r = data.Items()[item];
  QTextDocument* doc = data.TextDocument();
  if (r.table) return;
  if (r.length == 0) {
    QTextCursor c(doc);
    c.setPosition(r.start);
    QTextCharFormat f = c.blockCharFormat();
    change(f);
    c.setBlockCharFormat(f);
    return;
  }
  editFormats(doc, r.start, r.start + r.length, change);
}
}  // namespace

void TCustomRVData::SetItemTextStyle(int item, int styleNo) {
  checkIndex(item);
  const ItemRec r = items_[item];
  if (r.kind < 0 && r.kind != rvsTab) return;
  TRVDocument& owner = Document();
  editItemFormats(*this, item, [&](QTextCharFormat& f) {
    f.setProperty(rvprop::StyleNo, styleNo);
    f = rvformat::Rederive(owner, f);
  });
  InvalidateItems();
}

void TCustomRVData::SetItemTag(int item, std::u16string_view tag) {
  checkIndex(item);
  TRVDocument& owner = Document();
  if (QTextTable* table = items_[item].table) {
    QTextTableFormat tf = table->format();
    tf.setProperty(rvprop::Tag, qs(tag));
    table->setFormat(tf);
  } else {
    editItemFormats(*this, item, [&](QTextCharFormat& f) {
      f.setProperty(rvprop::Tag, qs(tag));
      f = rvformat::Rederive(owner, f);
    });
  }
  InvalidateItems();
}

void TCustomRVData::SetItemName(int item, std::u16string_view name) {
  checkIndex(item);
  if (QTextTable* table = items_[item].table) {
    QTextTableFormat tf = table->format();
    tf.setProperty(rvprop::Name, qs(name));
    table->setFormat(tf);
  } else {
    editItemFormats(*this, item, [&](QTextCharFormat& f) { f.setProperty(rvprop::Name, qs(name)); });
    if (auto* graphic = dynamic_cast<TRVGraphicItemInfo*>(GetItem(item))) graphic->Name = std::u16string(name);
  }
  InvalidateItems();
}

void TCustomRVData::SetItemPara(int item, int paraNo) {
  checkIndex(item);
  const ItemRec& r = items_[item];
  TRVDocument& owner = Document();
  if (r.table) {
    QTextTableFormat tf = r.table->format();
    tf.setProperty(rvprop::ParaNo, paraNo);
    r.table->setFormat(tf);
  } else {
    const int first = GetFirstParaItem(item);
    QTextCursor c(owner.Qt());
    c.setPosition(items_[first].start);
    c.setBlockFormat(owner.ParaFormat(paraNo, GetItemAs<TRVMarkerItemInfo>(first)));
  }
  InvalidateItems();
}

void TCustomRVData::SetItemBreaks(int item, bool paraStart, bool lineBreak) {
  checkIndex(item);
  if (item == 0) return;  // the first item always starts a paragraph
  ItemRec r = items_[item];
  if (r.table) return;
  TRVDocument& owner = Document();
  QTextDocument* doc = owner.Qt();
  QTextCursor c(doc);
  if (paraStart) lineBreak = false;
  const bool previousIsTable = items_[item - 1].table != nullptr;
  if (!paraStart && previousIsTable) return;  // nothing to join after a table

  if (paraStart && !r.paraStart) {
    int at = r.start;
    QTextBlockFormat bf = doc->findBlock(r.start).blockFormat();
    if (r.lineBreak) {
      c.setPosition(r.start);
      c.setPosition(r.start + 1, QTextCursor::KeepAnchor);
      c.removeSelectedText();
    }
    c.setPosition(at);
    c.insertBlock(bf, c.charFormat());
    InvalidateItems();
    return;
  }
  if (!paraStart && r.paraStart) {
    // Join with the paragraph before; an empty paragraph's item needs a character of its own first.
    if (r.length == 0) {
      QTextCharFormat f = doc->findBlock(r.start).charFormat();
      c.setPosition(r.start);
      if (lineBreak) {
        c.insertText(QString(QChar(kLineSeparator)), f);
        lineBreak = false;
      } else {
        f.setObjectType(rvprop::ObjectType);
        f.setProperty(rvprop::Placeholder, true);
        c.insertText(QString(QChar(kObject)), f);
      }
      InvalidateItems();
      r = Items()[item];
    }
    c.setPosition(r.start - 1);
    c.setPosition(r.start, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    InvalidateItems();
    r = Items()[item];
    if (lineBreak) {
      QTextCharFormat f = formatAt(doc, r.start);
      f.setObjectType(0);
      f.clearProperty(rvprop::Placeholder);
      c.setPosition(r.start);
      c.insertText(QString(QChar(kLineSeparator)), f);
      InvalidateItems();
    }
    return;
  }
  if (!paraStart && lineBreak != r.lineBreak) {
    if (lineBreak) {
      QTextCharFormat f = formatAt(doc, r.start);
      f.setObjectType(0);
      f.clearProperty(rvprop::Placeholder);
      c.setPosition(r.start);
      c.insertText(QString(QChar(kLineSeparator)), f);
    } else {
      c.setPosition(r.start);
      c.setPosition(r.start + 1, QTextCursor::KeepAnchor);
      QTextCharFormat f = c.charFormat();
      c.removeSelectedText();
      if (r.length == 1) {
        // An empty item that was only its line break keeps a character.
        f.setObjectType(rvprop::ObjectType);
        f.setProperty(rvprop::Placeholder, true);
        c.insertText(QString(QChar(kObject)), f);
      }
    }
    InvalidateItems();
  }
}

namespace {

// Removes a table and keeps the paragraphs around it apart (Qt joins them when a table goes).
void removeTable(QTextTable* table) {
  QTextDocument* doc = table->document();
  const int start = table->firstPosition() - 1;
  const int end = table->lastPosition() + 1;
  // The table's start marker ends the block before it; the block after it starts at its end.
  const QTextBlock before = doc->findBlock(start);
  const QTextBlock after = doc->findBlock(end);
  const bool beforeHolds = before.isValid() && !isVoid(before) && before.position() + before.length() - 1 == start;
  const bool afterHolds = after.isValid() && after.position() == end && !isVoid(after);
  const QTextBlockFormat afterFormat = after.isValid() ? after.blockFormat() : QTextBlockFormat();
  const QTextCharFormat afterChars = after.isValid() ? after.charFormat() : QTextCharFormat();
  QTextCursor c(doc);
  c.setPosition(start);
  c.setPosition(end, QTextCursor::KeepAnchor);
  c.removeSelectedText();
  if (!afterHolds) return;
  if (beforeHolds) {
    c.insertBlock(afterFormat, afterChars);
  } else {
    c.setBlockFormat(afterFormat);
    if (!rvprop::IsCellStart(c.block())) c.setBlockCharFormat(afterChars);
  }
}

}  // namespace

void TCustomRVData::DeleteItems(int first, int count) {
  if (count <= 0) return;
  checkIndex(first);
  const int total = static_cast<int>(items_.size());
  const int last = std::min(total, first + count) - 1;
  TRVDocument& owner = Document();
  QTextDocument* doc = owner.Qt();
  QTextCursor c(doc);
  c.beginEditBlock();
  // Tables go on their own, from the last, so that positions before them stay right.
  for (int i = last; i >= first; --i) {
    if (QTextTable* table = Items()[i].table) {
      removeTable(table);
      InvalidateItems();
    }
  }
  const auto& items = Items();
  // Tables are gone, so the range is counted again from the same first item.
  const int newTotal = static_cast<int>(items.size());
  const int removedTables = total - newTotal;
  const int newLast = last - removedTables;
  if (newLast < first || first >= newTotal) {
    c.endEditBlock();
    InvalidateItems();
    return;
  }
  const ItemRec a = items[first];
  const ItemRec b = items[newLast];
  const bool endsParagraph = newLast + 1 >= newTotal || items[newLast + 1].paraStart;
  const int to = b.start + b.length;
  if (a.paraStart && endsParagraph) {
    // Whole paragraphs go, with one paragraph separator.
    if (first > 0) {
      c.setPosition(a.start - 1);
      c.setPosition(to, QTextCursor::KeepAnchor);
      c.removeSelectedText();
    } else if (newLast + 1 < newTotal) {
      c.setPosition(a.start);
      c.setPosition(items[newLast + 1].start, QTextCursor::KeepAnchor);
      c.removeSelectedText();
    } else {
      c.setPosition(a.start);
      c.setPosition(to, QTextCursor::KeepAnchor);
      c.removeSelectedText();
      QTextBlockFormat bf = c.blockFormat();
      bf.setProperty(rvprop::Void, true);
      c.setBlockFormat(bf);
      if (!rvprop::IsCellStart(c.block())) c.setBlockCharFormat(QTextCharFormat());
    }
    // A void block left before a table stays void; one left at a table's end as well.
  } else {
    c.setPosition(a.start);
    c.setPosition(to, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    if (a.paraStart) {
      // The next item now opens the paragraph: it loses its line-break character.
      const QTextBlock block = c.block();
      if (block.length() > 1 && block.text().front() == QChar(kLineSeparator)) {
        const int start = block.position();
        c.setPosition(start);
        c.setPosition(start + 1, QTextCursor::KeepAnchor);
        QTextCharFormat f = c.charFormat();
        if (block.length() == 2 && !rvprop::IsCellStart(block)) {
          c.removeSelectedText();
          c.setBlockCharFormat(f);
        } else if (block.length() == 2) {
          // Alone at a cell's start: the empty item keeps a placeholder.
          f.setObjectType(rvprop::ObjectType);
          f.setProperty(rvprop::Placeholder, true);
          c.insertText(QString(QChar(kObject)), f);
        } else {
          c.removeSelectedText();
        }
      }
    }
  }
  c.endEditBlock();
  InvalidateItems();
}

void TCustomRVData::Clear() {
  const auto& items = Items();
  if (items.empty()) return;
  DeleteItems(0, static_cast<int>(items.size()));
}

void TCustomRVData::AppendFrom(const TCustomRVData& source) {
  const bool savedMode = paragraphMode_;
  paragraphMode_ = true;
  TRVDocument& owner = Document();
  const int count = source.ItemCount();
  for (int i = 0; i < count; ++i) {
    const int kind = source.GetItemStyle(i);
    const int paraNo = source.IsParaStart(i) ? source.GetItemPara(i) : -1;
    const bool lineBreak = source.IsLineBreak(i);
    const std::u16string tag = source.GetItemTag(i);
    const std::u16string name = source.GetItemName(i);
    if (kind >= 0 || kind == rvsTab) {
      QTextCharFormat f =
          rvformat::TextCharFormat(owner, kind >= 0 ? kind : source.GetItemTextStyle(i), owner.NewId(), tag, name);
      if (kind == rvsTab) {
        f.setProperty(rvprop::Tab, true);
        const std::u16string leader = source.GetTabLeader(i);
        if (!leader.empty()) f.setProperty(rvprop::Leader, qs(leader));
      }
      appendChars(source.GetItemText(i), f, paraNo, false, lineBreak && paraNo < 0);
    } else if (kind == rvsTable) {
      TRVTableItemInfo* table = source.GetTable(i);
      if (!table) continue;
      std::unique_ptr<TCustomRVItemInfo> copy = table->Clone();
      auto* raw = static_cast<TRVTableItemInfo*>(copy.release());
      TRVTableItemInfo* added = AddTable(std::unique_ptr<TRVTableItemInfo>(raw), paraNo < 0 ? 0 : paraNo);
      const int index = ItemCount() - 1;
      if (!tag.empty()) SetItemTag(index, tag);
      if (!name.empty()) SetItemName(index, name);
      (void)added;
    } else if (TCustomRVItemInfo* object = source.GetItem(i)) {
      const bool marker = kind == rvsListMarker;
      const int index = appendObject(object->Clone(), paraNo, tag, name, marker, lineBreak && paraNo < 0);
      if (marker) setMarkerBlockFormat(index);
    }
  }
  paragraphMode_ = savedMode;
}

TRVTableItemInfo* TCustomRVData::AddTable(std::unique_ptr<TRVTableItemInfo> table, int paraNo) {
  Items();
  TRVDocument& owner = Document();
  const uint64_t cachedBefore = cacheRevision_;
  QTextCursor cursor = endCursor();
  TRVTableItemInfo* raw = owner.InsertTableAt(cursor, std::move(table), paraNo);
  QTextTable* qtable = raw->TextTable();
  if (cacheRevision_ != cachedBefore || !qtable) {
    InvalidateItems();
    return raw;
  }
  // The table is the container's last item (the block after it holds none): add its record as a reading of
  // the document would, rather than reading the whole container again after every table.
  ItemRec r;
  r.kind = rvsTable;
  r.start = r.textStart = qtable->firstPosition() - 1;
  r.length = qtable->lastPosition() + 1 - r.start;
  r.id = owner.ResolveTable(qtable, qtable->format().property(rvprop::ItemId).toLongLong());
  r.paraStart = true;
  r.table = qtable;
  items_.push_back(r);
  cacheRevision_ = owner.Revision();
  return raw;
}

TRVTableItemInfo* TRVDocument::InsertTableAt(QTextCursor& cursor, std::unique_ptr<TRVTableItemInfo> table,
                                             int paraNo) {
  if (!table || table->RowCount() == 0 || table->ColCount() == 0) throw EArgumentException("Invalid parameters.");
  if (paraNo < 0) paraNo = 0;
  TRVTableItemInfo* raw = table.get();
  const int rows = raw->RowCount();
  const int cols = raw->ColCount();
  const int64_t id = Register(std::move(table));
  QTextTableFormat tf = rvformat::TableFormat(*this, *raw);
  tf.setProperty(rvprop::ItemId, rvprop::IdValue(id));
  tf.setProperty(rvprop::ParaNo, paraNo);
  cursor.beginEditBlock();
  QTextTable* qtable = cursor.insertTable(rows, cols, tf);
  // The block after the table holds no item until something is put there.
  QTextCursor after = qtable->lastCursorPosition();
  after.movePosition(QTextCursor::NextBlock);
  QTextBlockFormat voidFormat;
  voidFormat.setProperty(rvprop::Void, true);
  if (after.block().length() <= 1) {
    after.setBlockFormat(voidFormat);
    after.setBlockCharFormat(QTextCharFormat());
  }
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      QTextCursor cell = qtable->cellAt(r, c).firstCursorPosition();
      cell.setBlockFormat(voidFormat);
    }
  raw->attach(this, qtable);
  cursor.endEditBlock();
  return raw;
}

}  // namespace vd
