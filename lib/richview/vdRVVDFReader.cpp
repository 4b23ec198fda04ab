#include "lib/richview/vdRVVDFReader.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <algorithm>

#include "lib/common/vdExceptions.h"
#include "lib/richview/style/vdRVStyleVDF.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVTable.h"
#include "lib/richview/vdRVSmileItem.h"
#include "lib/text/htmlCommons.h"
#include "lib/text/old_tagParser.h"
#include "lib/text/vdLinksHandler.h"
#include "lib/text/vdfFormat.h"
#include "platform/CodePage.h"

namespace vd {

static_assert(kVDFMaxTableDepth == kRVMostNestedTables, "the writers check the nesting the reader keeps");

// A table being read. It is added to its container at its TABLE tag, with its first row, and its cells are
// filled where they stay: a table built apart would be copied into its container, and a nested one copied
// again at every level around it.
struct TvdVDFReader::TableEntry {
  TRVTableItemInfo* table = nullptr;  // null: the table has no rows or columns, and nothing of it is added
  TCustomRVData* container = nullptr;
  int item = -1;         // the table's item in its container
  int declaredRows = 0;  // rows are made as the text reaches them
  int usedRows = 1;      // the rows the text reached (more may be made ahead, and go when the table ends)
  int row = -1;
  int col = -1;
  size_t containerDepth = 0;  // the containers below the table's cells
  int para = -1;              // the paragraph style at the TABLE tag: the table's own, not its cells'
};

namespace {

int intAttr(const TTagParamList& p, std::string_view name, int defaultValue) {
  int32_t value = defaultValue;
  if (p.IndexOf(name) < 0 || !VDFReadInteger(VDFAttributeAscii(p, name), value)) return defaultValue;
  return value;
}

int tableColor(const TTagParamList& p, std::string_view name) {
  int32_t color = 0;
  VDFReadTableColor(VDFAttributeAscii(p, name), color, 0);
  return color;
}

// Of an attribute written twice in one tag the first counts. The list keeps both, each in front of the equal
// ones that came before it (the names are upper case already), so the last of a run of equal names is the
// first written and the others go.
void keepFirstOfEqualNames(TTagParamList& p) {
  for (int i = p.Count() - 1; i > 0; --i)
    if (p.Param(i).name == p.Param(i - 1).name) p.Delete(i - 1);
}

std::string exportIdOf(const TCustomRVInfo* style) {
  if (auto* f = dynamic_cast<const TvdRVFontInfo*>(style)) return f->ExportId;
  if (auto* p = dynamic_cast<const TvdRVParaInfo*>(style)) return p->ExportId;
  if (auto* l = dynamic_cast<const TvdRVListInfo*>(style)) return l->ExportId;
  return {};
}

// A placeholder's name keeps what is needed to ask for the picture again after the load; its text values are
// quoted, so that the name can never carry markup of its own.
std::u16string placeholderName(const char* tag, std::u16string_view cid, std::u16string_view ext, int width,
                               int height, int style) {
  std::string name = std::string("<") + tag + " cid=" + VDFQuotedValue(cid) + " ext=" + VDFQuotedValue(ext);
  if (width > 0) name += " width=" + std::to_string(width);
  if (height > 0) name += " height=" + std::to_string(height);
  if (style >= 0) name += " style=" + std::to_string(style);
  name += ">";
  return std::u16string(name.begin(), name.end());
}

QImage placeholderBitmap(int width, int height) {
  if (width <= 0 || height <= 0) return {};
  QImage image(width, height, QImage::Format_RGB32);
  if (image.isNull()) return {};  // out of memory: the item keeps its name all the same
  image.fill(Qt::white);         // the window colour
  return image;
}

// The picture of a BODY attribute; null when it is no picture, or one larger than a picture may be (its size
// is read from its header before anything is decoded).
QImage imageFromBody(const TTagParamList& p) {
  std::string bytes;
  if (!VDFReadPictureBody(VDFAttributeAscii(p, "BODY"), bytes)) return {};
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty() || size.width() > kVDFMaxImageSize || size.height() > kVDFMaxImageSize ||
      qint64{size.width()} * size.height() > kVDFMaxImagePixels)
    return {};
  QImage picture;
  if (!reader.read(&picture)) return {};
  return picture;
}

}  // namespace

TvdVDFReader::TvdVDFReader(TCustomRVData& data, TRVStyle* sheet, TvdVDFReadSettings settings)
    : sheet_(sheet), settings_(std::move(settings)) {
  if (!sheet_) throw EArgumentException("Invalid parameters.");
  workFont_ = std::make_unique<TvdRVFontInfo>();
  if (sheet_->TextStyles.Count() > 0) {
    workFont_->Assign(sheet_->TextStyles[0]);
  } else {
    workFont_->BiDiMode = rvbdLeftToRight;
  }
  workPara_ = std::make_unique<TvdRVParaInfo>();
  if (sheet_->ParaStyles.Count() > 0) {
    workPara_->Assign(sheet_->ParaStyles[0]);
  } else if (settings_.RightToLeftDefault) {
    workPara_->Alignment = rvaRight;
    workPara_->BiDiMode = rvbdRightToLeft;
  } else {
    workPara_->BiDiMode = rvbdLeftToRight;
  }
  containers_.push_back({&data, -1});
}

TvdVDFReader::~TvdVDFReader() {
  try {
    Finish();
  } catch (...) {
    // The document keeps what was read; the caller that wants the failure calls Finish itself.
  }
}

TRVDocument& TvdVDFReader::colorTarget() const {
  return settings_.ColorTarget ? *settings_.ColorTarget : containers_.front().data->Document();
}

void TvdVDFReader::ReadW(std::u16string_view text) {
  if (!text.empty() && text.front() == u'\xFEFF') text.remove_prefix(1);
  if (text.empty()) return;
  TTagParser parser;
  parser.OnTagParams = [this](TTagParser&, const std::string& name, TTagParamList& params) { onTag(name, params); };
  parser.OnPlainText = [this](TTagParser&, TTagText text, int) { onText(text.W()); };
  // Everything up to Finish goes in as one bulk edit: Qt reads every fragment of the document again after each
  // edit that adds a table, which made reading a long document with tables quadratic, and an undo step kept
  // for every addition would hold more than the document itself.
  if (!bulk_) bulk_ = std::make_unique<TRVBulkEdit>(containers_.front().data->Document());
  parser.ParseStringW(text);
}

void TvdVDFReader::ReadBytes(std::string_view bytes, int encoding) {
  switch (encoding) {
    case 1:
      ReadW(platform::toWide(bytes));
      return;
    case 2:
      if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
      ReadW(platform::toWide(bytes, platform::CP_UTF8));
      return;
    case 4: {
      std::u16string text(bytes.size() / 2, u'\0');
      for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
      ReadW(text);
      return;
    }
    default:
      throw EArgumentException("Invalid parameters.");
  }
}

void TvdVDFReader::Finish() {
  if (finished_) return;
  finished_ = true;
  while (!tables_.empty()) closeTable();
  closeParagraph(true);
  flushText();
  containers_.resize(1);
  TCustomRVData& data = current();
  if (data.ItemCount() == 0) {
    ensureStyles();
    data.AddText(u"", curText_, curPara_);
  }
  clearRVStyleExportIds(sheet_);
  bulk_.reset();
}

// --- styles ---

void TvdVDFReader::ensureStyles() {
  if (curText_ < 0 || curText_ >= sheet_->TextStyles.Count()) {
    curText_ = sheet_->TextStyles.FindSuchStyle(*workFont_, TRVFontInfoProperties{rvfiBaseStyleNo});
    if (curText_ < 0) {
      curText_ = sheet_->TextStyles.AddCopy(*workFont_);
      TFontInfo& added = sheet_->TextStyles[curText_];
      added.Unicode = true;
      added.Standard = false;
      validateRVInfoBidiMode(added, rvbdLeftToRight);
    }
  }
  if (curPara_ < 0 || curPara_ >= sheet_->ParaStyles.Count()) {
    curPara_ = sheet_->ParaStyles.FindSuchStyle(*workPara_, TRVParaInfoProperties{rvpiBaseStyleNo});
    if (curPara_ < 0) {
      curPara_ = sheet_->ParaStyles.AddCopy(*workPara_);
      TParaInfo& added = sheet_->ParaStyles[curPara_];
      added.Standard = false;
      validateRVInfoBidiMode(added, rvbdLeftToRight);
    }
  }
}

int TvdVDFReader::linkStyle() {
  ensureStyles();
  TvdRVFontInfo link;
  link.Assign(*workFont_);
  link.Jump = true;
  link.JumpCursor = 101;
  link.Style = fsUnderline;
  link.Color = 0xFF0000;
  link.Unicode = true;
  int index = sheet_->TextStyles.FindSuchStyle(link);
  if (index < 0) {
    index = sheet_->TextStyles.AddCopy(link);
    sheet_->TextStyles[index].Standard = false;
    validateRVInfoBidiMode(sheet_->TextStyles[index], rvbdLeftToRight);
  }
  return index;
}

// --- items ---

int TvdVDFReader::beginItem(bool& lineBreak) {
  ensureStyles();
  TCustomRVData& data = current();
  const bool newParagraph = lastPara_ < 0 || data.ItemCount() == 0;
  lineBreak = !newParagraph && lineBreak_;
  lineBreak_ = false;
  paragraphAsked_ = false;
  int paraNo = newParagraph ? curPara_ : -1;
  if (marker_) {
    // The list marker opens the paragraph of the item that follows it; in the middle of a paragraph it has
    // no place and is dropped.
    if (newParagraph) {
      data.AddListMarker(marker_->list, marker_->level, marker_->useStart ? marker_->start : 1, marker_->useStart,
                         curPara_);
      paraNo = -1;
    }
    marker_.reset();
  }
  lastPara_ = curPara_;
  return paraNo;
}

void TvdVDFReader::endItem(int index, bool lineBreak) {
  if (lineBreak && index > 0) current().SetItemBreaks(index, false, true);
}

void TvdVDFReader::flushText() {
  if (!pending_.active) return;
  pending_.active = false;
  TCustomRVData& data = current();
  if (pending_.lineBreak) {
    data.AddLineBreak(pending_.text, pending_.style, pending_.tag);
  } else {
    data.AddText(pending_.text, pending_.style, pending_.paraNo, pending_.tag);
  }
}

void TvdVDFReader::addTextIn(std::u16string_view text, const std::u16string& tag, int style) {
  ensureStyles();
  if (style < 0) style = curText_;
  const bool continues = lastPara_ >= 0 && !lineBreak_ && pending_.active;
  if (continues && pending_.text.empty()) {
    // An empty text item gives its place to the item that follows it in its paragraph.
    pending_.text = text;
    pending_.style = style;
    pending_.tag = tag;
    return;
  }
  // Runs of one style and one link make one item (a different link is another item).
  if (continues && !text.empty() && pending_.style == style && pending_.tag == tag) {
    pending_.text += text;
    return;
  }
  flushText();
  bool lineBreak = false;
  const int paraNo = beginItem(lineBreak);
  pending_ = PendingText{true, std::u16string(text), style, tag, paraNo, lineBreak};
}

void TvdVDFReader::addText(std::u16string_view text, const std::u16string& tag) { addTextIn(text, tag, -1); }

void TvdVDFReader::addEmptyText() { addTextIn(u"", link_, -1); }

void TvdVDFReader::addObject(std::unique_ptr<TCustomRVItemInfo> item, std::u16string_view name) {
  flushText();
  bool lineBreak = false;
  const int paraNo = beginItem(lineBreak);
  const int index = current().AddItem(std::move(item), paraNo, link_, name);
  endItem(index, lineBreak);
}

void TvdVDFReader::addTab(const std::u16string& leader) {
  flushText();
  bool lineBreak = false;
  const int paraNo = beginItem(lineBreak);
  const int index = current().AddTab(curText_, paraNo, leader);
  endItem(index, lineBreak);
}

void TvdVDFReader::closeParagraph(bool ending) {
  if (marker_ && (marker_->owned || ending)) {
    // A list paragraph without text: the marker alone.
    if (lastPara_ < 0) {
      flushText();
      ensureStyles();
      current().AddListMarker(marker_->list, marker_->level, marker_->useStart ? marker_->start : 1,
                              marker_->useStart, curPara_);
      lastPara_ = curPara_;
      paragraphAsked_ = false;
    }
    marker_.reset();
  }
  if (paragraphAsked_ && lastPara_ < 0) {
    flushText();
    ensureStyles();
    current().AddText(u"", curText_, curPara_);
    lastPara_ = curPara_;
  }
  paragraphAsked_ = false;
}

// --- text ---

void TvdVDFReader::onText(std::u16string_view raw) {
  if (raw.empty()) return;
  std::u16string text = HTMLEntityToString(raw);
  // A line break in the text starts a new line, as the BR tag does; the engine's own marks never come from
  // the text.
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    const char16_t c = i < text.size() ? text[i] : u'\n';
    if (c == u'\uFFFC') text[i] = u'\uFFFD';
    if (c != u'\r' && c != u'\n' && c != u'\u2028' && c != u'\u2029') continue;
    if (i > start) addLine(std::u16string_view(text).substr(start, i - start));
    if (i == text.size()) break;
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    lineBreak_ = true;
    start = i + 1;
  }
}

void TvdVDFReader::addLine(std::u16string_view text) {
  if (!settings_.LinkDetection || !link_.empty()) {
    addText(text, link_);
    return;
  }
  const std::u16string line(text);  // FindLink reads up to a NUL
  const char16_t* p = line.c_str();
  const char16_t* const end = p + line.size();
  while (p < end) {
    const char16_t* found = p;
    int64_t length = 0;
    std::string target;
    FindLink(found, length, target);
    if (length <= 0 || found >= end) {
      addText(std::u16string_view(p, static_cast<size_t>(end - p)), {});
      break;
    }
    if (found > p) addText(std::u16string_view(p, static_cast<size_t>(found - p)), {});
    const std::u16string url(target.begin(), target.end());
    addTextIn(std::u16string_view(found, static_cast<size_t>(length)), url, linkStyle());
    p = found + length;
  }
}

// --- tags ---

namespace {
template <class Info, class Collection, class Index>
int findStyleById(Collection& styles, Index& index, const std::string& id);
}  // namespace

void TvdVDFReader::onTag(const std::string& name, TTagParamList& p) {
  if (name.empty()) return;
  keepFirstOfEqualNames(p);
  if (!readingOn_ && name != "VDF" && name != "BGCOLOR") return;
  const bool tables = settings_.AllowTables;
  const bool images = settings_.AllowImages;
  if (name == "VDF") {
    readingOn_ = true;
  } else if (name == "/VDF") {
    closeParagraph(true);
    flushText();
    lastPara_ = -1;
    curText_ = curPara_ = -1;
    readingOn_ = false;
  } else if (name == "BGCOLOR") {
    TColor color = clNone;
    restoreVDFColorValue(VDFAttributeAscii(p, "VALUE"), color, clNone);
    colorTarget().Color = color;
  } else if (name == "FONTDEF") {
    tagFontDef(p);
  } else if (name == "PARADEF") {
    tagParaDef(p);
  } else if (name == "LISTDEF") {
    tagListDef(p);
  } else if (name == "F") {
    tagF(p);
  } else if (name == "P") {
    tagP(p);
  } else if (name == "LM") {
    Marker m;
    const std::string id = VDFAttributeAscii(p, "ID");
    m.list = findStyleById<TvdRVListInfo>(sheet_->ListStyles, listIds_, id);
    if (id.empty()) m.list = -1;
    m.level = intAttr(p, "LEV", -1);
    int32_t start = -1;
    m.useStart = p.IndexOf("SF") >= 0 && VDFReadInteger(VDFAttributeAscii(p, "SF"), start);
    m.start = start;
    m.owned = paragraphAsked_ && lastPara_ < 0;
    marker_.reset();
    if (m.list >= 0 && m.list < sheet_->ListStyles.Count() && m.level >= 0 && m.level <= 8 &&
        (!m.useStart || m.start >= 0))
      marker_ = m;
  } else if (name == "TABLE") {
    if (tables) tagTable(p);
  } else if (name == "/TABLE") {
    if (!tables) return;
    if (ignoredTables_ > 0) {
      --ignoredTables_;
    } else if (!tables_.empty()) {
      closeTable();
    }
  } else if (name == "TR") {
    if (tables && ignoredTables_ == 0 && !tables_.empty()) {
      TableEntry& t = *tables_.back();
      t.row = std::min(t.row + 1, t.declaredRows);
    }
  } else if (name == "/TR") {
    if (tables && ignoredTables_ == 0 && !tables_.empty()) tables_.back()->col = -1;
  } else if (name == "TD") {
    if (tables && ignoredTables_ == 0) tagTD(p);
  } else if (name == "/TD") {
    if (tables && ignoredTables_ == 0 && containers_.size() > 1 &&
        containers_.back().table == static_cast<int>(tables_.size()) - 1) {
      closeParagraph(true);
      flushText();
      containers_.pop_back();
      lastPara_ = -1;
    }
  } else if (name == "TAB") {
    addTab(VDFAttributeText(p, "LDR"));
  } else if (name == "BR") {
    lineBreak_ = true;
  } else if (name == "DUMMY") {
    addEmptyText();
  } else if (name == "IMG") {
    if (images) tagImg(p);
  } else if (name == "IMGEMB") {
    if (images) tagImgEmb(p);
  } else if (name == "IMGBG") {
    if (images) tagImgBg(p, false);
  } else if (name == "IMGBGEMB") {
    if (images) tagImgBg(p, true);
  } else if (name == "SMILE") {
    const int id = intAttr(p, "ID", -1);
    const std::u16string text = VDFAttributeText(p, "SMILESTR");
    if (settings_.AllowSmiles) {
      addObject(std::make_unique<TvdRVSmileItemInfo>(id, text));
    } else if (!text.empty()) {
      addText(text, link_);
    }
  } else if (name == "A") {
    link_ = VDFAttributeText(p, "URL");
  } else if (name == "/A") {
    link_.clear();
  } else if (name == "HR") {
    tagHR(p);
  } else if (name == "ANCHOR") {
    addObject(std::make_unique<TRVCheckpointItemInfo>(), VDFAttributeText(p, "NAME"));
  } else if (name == "SHOWMEBUTTON") {
    auto button = std::make_unique<TRVControlItemInfo>();
    button->Caption = p.IndexOf("CAPTION") >= 0 ? VDFAttributeText(p, "CAPTION") : u"ShowMe";
    const int w = intAttr(p, "W", 0);
    const int h = intAttr(p, "H", 0);
    button->Width = w > 0 ? std::min(w, kVDFMaxImageSize) : 75;
    button->Height = h > 0 ? std::min(h, kVDFMaxImageSize) : 25;
    button->Id = intAttr(p, "ID", 0);
    addObject(std::move(button), u"ShowMe");
  }
  // ID (the platform's comment ids) and names outside the vocabulary change nothing.
}

namespace {

// Takes into the index the styles added to the collection since it last looked (all of them again when
// the collection shrank).
template <class Info, class Collection, class Index>
void syncStyleIds(Collection& styles, Index& index) {
  const size_t count = static_cast<size_t>(styles.Count());
  if (count < index.indexed) {
    index.byId.clear();
    index.indexed = 0;
  }
  for (size_t i = index.indexed; i < count; ++i) {
    const auto* style = dynamic_cast<const Info*>(&styles[static_cast<int>(i)]);
    index.byId[style ? style->ExportId : std::string()].push_back(static_cast<int>(i));
  }
  index.indexed = count;
}

// The first style whose export id is `id`, or -1.
template <class Info, class Collection, class Index>
int findStyleById(Collection& styles, Index& index, const std::string& id) {
  syncStyleIds<Info>(styles, index);
  const auto found = index.byId.find(id);
  if (found == index.byId.end()) return -1;
  for (const int i : found->second) {
    const auto* style = dynamic_cast<const Info*>(&styles[i]);
    if (style && style->ExportId == id) return i;
  }
  return -1;
}

// The style a definition stands for: the first one equal to it in every property whose export id is its id or
// still empty (a style of the sheet the loader prepared, which the definition then claims); -1 for none.
template <class Info, class Collection, class Index>
int findDefinedStyle(Collection& styles, Index& index, Info& fresh) {
  syncStyleIds<Info>(styles, index);
  static const std::vector<int> kNone;
  const auto named = index.byId.find(fresh.ExportId);
  const auto unnamed = index.byId.find(std::string());
  const std::vector<int>& withId = named != index.byId.end() ? named->second : kNone;
  const std::vector<int>& withoutId =
      fresh.ExportId.empty() || unnamed == index.byId.end() ? kNone : unnamed->second;
  // Both lists in increasing order, merged: the first match wins, as in the order of the sheet.
  size_t a = 0, b = 0;
  while (a < withId.size() || b < withoutId.size()) {
    const bool fromNamed = b >= withoutId.size() || (a < withId.size() && withId[a] < withoutId[b]);
    const int i = fromNamed ? withId[a++] : withoutId[b++];
    auto* candidate = dynamic_cast<Info*>(&styles[i]);
    if (!candidate || candidate->StyleName != fresh.StyleName) continue;
    if (!candidate->ExportId.empty() && candidate->ExportId != fresh.ExportId) continue;
    const std::string saved = candidate->ExportId;
    candidate->ExportId = fresh.ExportId;
    if (candidate->IsEqual(fresh)) {
      if (saved != fresh.ExportId) {
        // The definition claimed a style without an id: it is found by its new id from now on.
        std::vector<int>& from = index.byId[saved];
        from.erase(std::find(from.begin(), from.end(), i));
        std::vector<int>& to = index.byId[fresh.ExportId];
        to.insert(std::lower_bound(to.begin(), to.end(), i), i);
      }
      return i;
    }
    candidate->ExportId = saved;
  }
  return -1;
}

}  // namespace

void TvdVDFReader::tagFontDef(TTagParamList& p) {
  TvdRVFontInfo fresh;
  fresh.RestoreFromVDF(sheet_, &p, [this](const std::string& id) {
    return findStyleById<TvdRVFontInfo>(sheet_->TextStyles, textIds_, id);
  });
  validateRVInfoBidiMode(fresh, rvbdLeftToRight);
  fresh.Unicode = true;
  fresh.Standard = false;
  int index = findDefinedStyle(sheet_->TextStyles, textIds_, fresh);
  if (index < 0) {
    index = sheet_->TextStyles.AddCopy(fresh);
    sheet_->TextStyles[index].Standard = false;
    if (auto* added = dynamic_cast<TvdRVFontInfo*>(&sheet_->TextStyles[index])) added->StyleName = fresh.StyleName;
  }
  curText_ = index;
  workFont_->Assign(fresh);
  workFont_->BaseStyleNo = fresh.BaseStyleNo;
}

void TvdVDFReader::tagParaDef(TTagParamList& p) {
  closeParagraph();
  TvdRVParaInfo fresh;
  fresh.RestoreFromVDF(
      sheet_, &p,
      [this](const std::string& id) { return findStyleById<TvdRVParaInfo>(sheet_->ParaStyles, paraIds_, id); },
      settings_.InsertingTemplate);
  validateRVInfoBidiMode(fresh, rvbdLeftToRight);
  fresh.Standard = false;
  int index = findDefinedStyle(sheet_->ParaStyles, paraIds_, fresh);
  if (index < 0) {
    index = sheet_->ParaStyles.AddCopy(fresh);
    sheet_->ParaStyles[index].Standard = false;
    if (auto* added = dynamic_cast<TvdRVParaInfo*>(&sheet_->ParaStyles[index])) added->StyleName = fresh.StyleName;
  }
  curPara_ = index;
  workPara_->Assign(fresh);
  lastPara_ = -1;
}

void TvdVDFReader::tagListDef(TTagParamList& p) {
  // Read before it joins the sheet: the index of export ids takes it in with the id it was given.
  std::unique_ptr<TRVListInfo> list = sheet_->CreateListStyle();
  if (auto* memoList = dynamic_cast<TvdRVListInfo*>(list.get())) {
    memoList->RestoreFromVDF(sheet_, &p, [this](const std::string& id) {
      return findStyleById<TvdRVListInfo>(sheet_->ListStyles, listIds_, id);
    });
  }
  list->Standard = false;
  sheet_->ListStyles.Append(std::move(list));
}

void TvdVDFReader::tagF(TTagParamList& p) {
  const std::string id = VDFAttributeAscii(p, "ID");
  if (id.empty()) return;
  if (curText_ >= 0 && curText_ < sheet_->TextStyles.Count() && exportIdOf(&sheet_->TextStyles[curText_]) == id)
    return;
  const int index = findStyleById<TvdRVFontInfo>(sheet_->TextStyles, textIds_, id);
  if (index < 0) return;
  curText_ = index;
  workFont_->Assign(sheet_->TextStyles[index]);
  workFont_->BaseStyleNo = sheet_->TextStyles[index].BaseStyleNo;
  validateRVInfoBidiMode(*workFont_, rvbdLeftToRight);
}

void TvdVDFReader::tagHR(TTagParamList& p) {
  // A rule is a paragraph of its own; the P written before it opened that paragraph.
  if (!(paragraphAsked_ && lastPara_ < 0)) closeParagraph();
  marker_.reset();
  flushText();
  ensureStyles();
  TColor color = clNone;
  restoreVDFColorValue(VDFAttributeAscii(p, "COLOR"), color, clNone);
  const int style = intAttr(p, "STYLE", rvbsLine);
  current().AddBreak(std::clamp(intAttr(p, "WIDTH", 1), 0, 255),
                     style >= rvbsLine && style <= rvbsDashed ? static_cast<TRVBreakStyle>(style) : rvbsLine, color,
                     curPara_);
  lastPara_ = -1;
  lineBreak_ = false;
  paragraphAsked_ = false;
}

void TvdVDFReader::tagP(TTagParamList& p) {
  closeParagraph();
  if (marker_) marker_->owned = true;  // a marker read before the P opens this paragraph
  const std::string id = VDFAttributeAscii(p, "ID");
  if (!id.empty() &&
      !(curPara_ >= 0 && curPara_ < sheet_->ParaStyles.Count() && exportIdOf(&sheet_->ParaStyles[curPara_]) == id)) {
    const int index = findStyleById<TvdRVParaInfo>(sheet_->ParaStyles, paraIds_, id);
    if (index >= 0) {
      curPara_ = index;
      workPara_->Assign(sheet_->ParaStyles[index]);
      workPara_->BaseStyleNo = sheet_->ParaStyles[index].BaseStyleNo;
    }
  }
  flushText();
  lastPara_ = -1;
  lineBreak_ = false;
  paragraphAsked_ = true;
}

// --- tables ---

void TvdVDFReader::tagTable(TTagParamList& p) {
  if (static_cast<int>(tables_.size()) >= kVDFMaxTableDepth) {
    ++ignoredTables_;
    return;
  }
  closeParagraph(true);
  flushText();
  const int rows = std::max(intAttr(p, "ROW", 0), 0);
  const int cols = std::max(intAttr(p, "COL", 0), 0);
  // The writer gives every table its true size: one beyond the document's bound is refused whole, before a
  // cell of it is made, rather than read in part (the document's bound on all its tables together holds as
  // the rows come).
  const int64_t perTable = current().Document().CellLimits.PerTable;
  if (static_cast<int64_t>(rows) * cols > perTable) RVRefuse(TRVBound::TableCells, perTable);
  auto entry = std::make_unique<TableEntry>();
  entry->containerDepth = containers_.size();
  entry->para = curPara_;
  // The first row gives the table its columns; the others come as the text reaches them.
  if (rows == 0 || cols == 0) {
    tables_.push_back(std::move(entry));
    return;
  }
  entry->declaredRows = rows;
  auto table = std::make_unique<TRVTableItemInfo>(1, cols, sheet_);
  TRVTableItemInfo& t = *table;
  auto border = [](int value) { return static_cast<TRVBorderStyle>(std::clamp(value, 0, 5)); };
  auto length = [&](std::string_view name) { return std::clamp(intAttr(p, name, 0), 0, 1000); };
  t.BorderWidth = length("BORDERWIDTH");
  t.BorderStyle = border(intAttr(p, "BORDERSTYLE", 0));
  t.BorderLightColor = tableColor(p, "BORDERLIGHTCOLOR");
  t.BorderColor = tableColor(p, "BORDERCOLOR");
  t.BorderVSpacing = length("BORDERVSPACING");
  t.BorderHSpacing = length("BORDERHSPACING");
  t.CellBorderStyle = border(intAttr(p, "CELLBORDERSTYLE", 0));
  t.CellBorderLightColor = tableColor(p, "CELLBORDERLIGHTCOLOR");
  t.CellBorderColor = tableColor(p, "CELLBORDERCOLOR");
  t.CellBorderWidth = length("CELLBORDERWIDTH");
  t.CellPadding = length("CELLPADDING");
  t.CellVSpacing = length("CELLVSPACING");
  t.CellHSpacing = length("CELLHSPACING");
  // The paragraph style is settled when the table ends (closeTable).
  const bool ownPara = curPara_ >= 0 && curPara_ < sheet_->ParaStyles.Count();
  entry->container = &current();
  entry->table = current().AddTable(std::move(table), ownPara ? curPara_ : 0);
  entry->item = current().ItemCount() - 1;
  lastPara_ = -1;
  tables_.push_back(std::move(entry));
}

void TvdVDFReader::tagTD(TTagParamList& p) {
  if (tables_.empty()) return;
  const int tableIndex = static_cast<int>(tables_.size()) - 1;
  TableEntry& entry = *tables_.back();
  closeParagraph(true);
  flushText();
  // A cell left open ends here.
  if (containers_.size() > entry.containerDepth) {
    containers_.resize(entry.containerDepth);
    lastPara_ = -1;
  }
  if (!entry.table || entry.row >= entry.declaredRows) return;
  TRVTableItemInfo& table = *entry.table;
  TRVTableCellData* cell = nullptr;
  while (!cell) {
    ++entry.col;
    if (entry.col >= table.ColCount()) {
      ++entry.row;
      entry.col = 0;
      if (entry.row >= entry.declaredRows) return;
    }
    if (entry.row >= 0 && !ensureRows(entry, entry.row + 1)) return;
    cell = table.Cells(entry.row, entry.col);
  }
  const int valign = intAttr(p, "VALIGN", 0);  // 3, the default alignment, is the top
  cell->VAlign = valign >= 0 && valign <= 2 ? static_cast<TRVVAlign>(valign) : rvvaTop;
  cell->BestWidth = VDFReadCellSize(VDFAttributeAscii(p, "W"));
  cell->BestHeight = VDFReadCellSize(VDFAttributeAscii(p, "H"));
  TColor color = clNone;
  restoreVDFColorValue(VDFAttributeAscii(p, "COLOR"), color, clNone);
  cell->Color = color;
  const int colSpan = std::clamp(intAttr(p, "COLSPAN", 1), 1, table.ColCount() - entry.col);
  int rowSpan = std::clamp(intAttr(p, "ROWSPAN", 1), 1, entry.declaredRows - entry.row);
  if (rowSpan > 1 && !ensureRows(entry, entry.row + rowSpan)) rowSpan = table.RowCount() - entry.row;
  if (colSpan + rowSpan > 2) (void)table.MergeCells(entry.row, entry.col, colSpan, rowSpan);
  containers_.push_back({cell, tableIndex});
  lastPara_ = -1;
  lineBreak_ = false;
}

bool TvdVDFReader::ensureRows(TableEntry& entry, int rows) {
  if (!entry.table) return false;
  TRVTableItemInfo& table = *entry.table;
  rows = std::min(rows, entry.declaredRows);
  if (rows <= 0 || table.ColCount() == 0) return false;
  entry.usedRows = std::max(entry.usedRows, rows);
  if (rows <= table.RowCount()) return true;
  // Rows are made ahead, twice as many as there are, within the declared ones: Qt works out a table's grid
  // anew after each change of its rows, so a table grown a row at a time took time with the square of its rows.
  const int64_t ahead = std::min<int64_t>(entry.declaredRows, std::max<int64_t>(rows, 2 * int64_t{table.RowCount()}));
  table.InsertRows(table.RowCount(), static_cast<int>(ahead) - table.RowCount());
  return true;
}

void TvdVDFReader::closeTable() {
  closeParagraph(true);
  flushText();
  TableEntry& entry = *tables_.back();
  // Rows that the text announced with TR are there even when no cell of them came; those made ahead go.
  ensureRows(entry, entry.row + 1);
  if (entry.table && entry.table->RowCount() > entry.usedRows)
    entry.table->DeleteRows(entry.usedRows, entry.table->RowCount() - entry.usedRows);
  if (containers_.size() > entry.containerDepth) containers_.resize(entry.containerDepth);
  const bool ownPara = entry.para >= 0 && entry.para < sheet_->ParaStyles.Count();
  if (ownPara) curPara_ = entry.para;
  ensureStyles();
  marker_.reset();
  lineBreak_ = false;
  if (entry.table) {
    // The cells' looks were set as they came.
    entry.table->Changed();
    // Without a paragraph style of its own at its start, the table takes the one its text ended with.
    if (!ownPara && entry.container->GetItemPara(entry.item) != curPara_)
      entry.container->SetItemPara(entry.item, curPara_);
    lastPara_ = -1;
  }
  tables_.pop_back();
}

// --- pictures ---

void TvdVDFReader::tagImg(TTagParamList& p) {
  const std::u16string cid = VDFAttributeText(p, "CID");
  const std::u16string ext = VDFAttributeText(p, "EXT");
  const int width = std::clamp(intAttr(p, "WIDTH", 0), 0, kVDFMaxImageSize);
  const int height = std::clamp(intAttr(p, "HEIGHT", 0), 0, kVDFMaxImageSize);
  QImage picture;
  if (settings_.LoadPicture) {
    std::u16string message;
    settings_.LoadPicture(platform::fromWide(cid), message, picture);
  }
  if (!picture.isNull()) {
    auto item = std::make_unique<TRVGraphicItemInfo>();
    item->Image = picture;
    if (width > 0) item->ImageWidth = width;
    if (height > 0) item->ImageHeight = height;
    if (width > 0 || height > 0) item->Spacing = 0;
    addObject(std::move(item));
    return;
  }
  const int w = std::min(width, kVDFMaxPlaceholderSize);
  const int h = std::min(height, kVDFMaxPlaceholderSize);
  auto item = std::make_unique<TRVGraphicItemInfo>();
  item->Image = placeholderBitmap(w, h);
  addObject(std::move(item), placeholderName("img", cid, ext, w, h, -1));
}

void TvdVDFReader::tagImgEmb(TTagParamList& p) {
  const QImage picture = imageFromBody(p);
  if (picture.isNull()) return;
  auto item = std::make_unique<TRVGraphicItemInfo>();
  item->Image = picture;
  item->ImageWidth = std::clamp(intAttr(p, "WIDTH", 0), 0, kVDFMaxImageSize);
  item->ImageHeight = std::clamp(intAttr(p, "HEIGHT", 0), 0, kVDFMaxImageSize);
  addObject(std::move(item));
}

void TvdVDFReader::tagImgBg(TTagParamList& p, bool embedded) {
  const int style = std::clamp(intAttr(p, "STYLE", 0) % 128, 0, static_cast<int>(bsBottomRight));
  if (embedded) {
    const QImage picture = imageFromBody(p);
    if (picture.isNull()) return;
    TRVDocument& target = colorTarget();
    target.BackgroundBitmap = picture;
    target.BackgroundStyle = static_cast<TBackgroundStyle>(style);
    return;
  }
  const std::u16string cid = VDFAttributeText(p, "CID");
  if (!cid.empty() && settings_.LoadPicture) {
    QImage picture;
    std::u16string message;
    settings_.LoadPicture(NormalizeCID(platform::fromWide(cid)), message, picture);
    if (!picture.isNull() && settings_.BackgroundTarget) {
      settings_.BackgroundTarget->BackgroundBitmap = picture;
      settings_.BackgroundTarget->BackgroundStyle = static_cast<TBackgroundStyle>(style);
    }
    return;
  }
  const std::string normalized = NormalizeCID(platform::fromWide(cid));
  auto item = std::make_unique<TRVGraphicItemInfo>();
  item->Image = placeholderBitmap(10, 10);
  addObject(std::move(item), placeholderName("imgbg", platform::toWide(normalized), u"bmp", 0, 0, style));
}

}  // namespace vd
