#include "lib/richmemo/vdSmiles.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>
#include <QWidgetAction>

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "lib/richmemo/vdRichMemoContext.h"
#include "lib/richmemo/vdRichMemoGlobals.h"
#include "lib/richmemo/vdSmilePalette.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/ui/RichViewEdit.h"

namespace vd {

namespace {

bool isSpaceOrNbsp(char16_t c) { return c == u' ' || c == u'\u00A0'; }

// The character before position `offset` (1-based) of the text item, or before the item: true when the text
// there ends a word (a blank, the start of a paragraph or line, or no text item before it).
bool delimiterBefore(const TCustomRVData& data, int item, int offset) {
  if (offset > 1) return isSpaceOrNbsp(data.GetItemText(item)[offset - 2]);
  if (item == 0 || data.IsFromNewLine(item)) return true;
  if (!data.IsTextItem(item - 1)) return true;
  const std::u16string previous = data.GetItemText(item - 1);
  return previous.empty() || isSpaceOrNbsp(previous.back());
}

// A decimal number read from a blank-padded field; false when the field holds none.
bool readPaddedNumber(std::string_view field, int& value) {
  size_t end = field.find(' ');
  if (end == std::string_view::npos) end = field.size();
  if (end == 0) return false;
  const auto result = std::from_chars(field.data(), field.data() + end, value);
  return result.ec == std::errc() && result.ptr == field.data() + end;
}

std::string padded(int value, size_t width) {
  std::string text = std::to_string(value);
  // A number that does not fit its field would overflow into the next one: it is written as 0 instead.
  if (text.size() > width) text = "0";
  text.resize(width, ' ');
  return text;
}

}  // namespace

int smileAnimatorDelay(int listDelay) { return std::max(listDelay, 100); }

bool IsSmileExists(const std::string& name) {
  const TGifImageList* list = smileList();
  return list && list->Contains(name);
}

int GetSmileIDByUrl(const std::u16string& url) {
  const TGifImageList* list = smileList();
  if (!list) return -1;
  const std::u16string prefix = smileyImageServer();
  if (url.find(prefix) == std::u16string::npos) return -1;
  for (int i = 0; i < list->GetCount(); ++i) {
    if (prefix + QString::fromStdString(list->GetFileName(i)).toStdU16String() == url) return i;
  }
  return -1;
}

// ---- TvdSmile ----------------------------------------------------------------------------------------------

TvdSmile::TvdSmile(int index, std::string name) : index_(index), name_(std::move(name)) {}

void TvdSmile::SetText(const std::string& name) {
  name_ = name;
  if (const TGifImageList* list = smileList()) index_ = list->IndexOf(name);
}

int TvdSmile::Width() const {
  const TGifImageList* list = smileList();
  return list && index_ >= 0 && index_ < list->GetCount() ? list->FirstFrame(index_).width() : 0;
}

int TvdSmile::Height() const {
  const TGifImageList* list = smileList();
  return list && index_ >= 0 && index_ < list->GetCount() ? list->FirstFrame(index_).height() : 0;
}

std::string TvdSmile::FileName() const {
  const TGifImageList* list = smileList();
  if (!list || index_ < 0 || index_ >= list->GetCount()) return "nil.gif";
  return list->GetFileName(index_);
}

QImage TvdSmile::Picture() const {
  const TGifImageList* list = smileList();
  return list ? list->FirstFrame(index_) : QImage();
}

std::string TvdSmile::SaveToStream() const {
  // The index field holds three characters: an index that does not fit is written as 0 rather than
  // spilling into the length field. A name of 100 characters or more is written with length 0 and no name.
  std::string data = padded(index_ >= -99 && index_ <= 999 ? index_ : 0, 3);
  if (name_.size() >= 100) return data + padded(0, 2);
  return data + padded(static_cast<int>(name_.size()), 2) + name_;
}

bool TvdSmile::LoadFromStream(std::string_view data) {
  if (data.size() < 5) return false;
  int index = -1, length = 0;
  if (!readPaddedNumber(data.substr(0, 3), index) || !readPaddedNumber(data.substr(3, 2), length)) return false;
  if (length < 0 || static_cast<size_t>(length) > data.size() - 5) return false;
  index_ = index;
  name_ = std::string(data.substr(5, static_cast<size_t>(length)));
  return true;
}

// ---- TvdSmileGraphicItemInfo ---------------------------------------------------------------------------

TvdSmileGraphicItemInfo::TvdSmileGraphicItemInfo() : TRVGraphicItemInfo(rvsSmiley, false) {}

TvdSmileGraphicItemInfo::TvdSmileGraphicItemInfo(TvdSmile smile)
    : TRVGraphicItemInfo(rvsSmiley, false), smile_(std::move(smile)) {
  Image = smile_.Picture();
  Name = QString::fromStdString(smile_.Name()).toStdU16String();
}

std::u16string TvdSmileGraphicItemInfo::SmileyText() const {
  return QString::fromStdString(GetSmileText()).toStdU16String();
}

void TvdSmileGraphicItemInfo::SetSmileText(const std::string& text) {
  smile_.SetText(text);
  Image = smile_.Picture();
  Name = QString::fromStdString(text).toStdU16String();
}

std::unique_ptr<TCustomRVItemInfo> TvdSmileGraphicItemInfo::Clone() const {
  auto copy = std::make_unique<TvdSmileGraphicItemInfo>(smile_);
  copy->Spacing = Spacing;
  copy->VAlign = VAlign;
  return copy;
}

QSizeF TvdSmileGraphicItemInfo::Measure(const TRVDocument&, double) const {
  return QSizeF(smile_.Width() + 2 * Spacing, smile_.Height() + 2 * Spacing);
}

void TvdSmileGraphicItemInfo::Draw(QPainter& painter, const QRectF& rect, const TRVDocument&) const {
  const TGifImageList* list = smileList();
  if (!list) return;
  const int frames = list->FrameCount(smile_.Index());
  if (frames == 0) return;
  const QImage frame = list->Frame(smile_.Index(), CurrentFrame % frames);
  painter.drawImage(rect.topLeft() + QPointF(Spacing, Spacing), frame);
}

std::string TvdSmileGraphicItemInfo::DumpProperties() const {
  return " smile=" + smile_.SaveToStream();
}

// ---- The memo's smileys ----------------------------------------------------------------------------------

void InsertGifPicture(TRichViewEdit& editor, const TvdSmile& smile) {
  try {
    auto item = std::make_unique<TvdSmileGraphicItemInfo>(smile);
    editor.InsertItem(std::move(item), {}, QString::fromStdString(smile.Name()).toStdU16String());
  } catch (...) {
    // A smiley that cannot be inserted leaves the document as it was.
  }
}

void insertSmileyAtCaret(TvdRichMemoContext& context, int index) {
  const TGifImageList* list = smileList();
  TRichViewEdit* editor = context.Editor();
  if (!list || !editor || !context.CanEdit() || index < 0 || index >= list->GetCount()) return;
  context.BeginUpdate();
  editor->BeginUndoGroup();
  editor->InsertText(u" ");
  InsertGifPicture(*editor, TvdSmile(index, list->GetName(index)));
  editor->InsertText(u" ");
  editor->EndUndoGroup();
  context.EndUpdate();
}

void buildSmileyMenu(TvdRichMemoContext& context, QMenu& menu) {
  menu.clear();
  const TGifImageList* list = smileList();
  if (!list || list->GetCount() == 0) return;
  auto* palette = new TvdTBXImgPalette(&menu, list);
  palette->setObjectName(QStringLiteral("smileyPalette"));
  palette->OnCellClick = [&context, &menu](int index) {
    menu.close();
    insertSmileyAtCaret(context, index);
  };
  auto* item = new QWidgetAction(&menu);
  item->setDefaultWidget(palette);
  menu.addAction(item);
}

TvdRichMemoSmileys::~TvdRichMemoSmileys() { delete animator_; }

void TvdRichMemoSmileys::Install(TvdRichMemoContext& context) {
  if (context.SmileysMenu) buildSmileyMenu(context, *context.SmileysMenu);
  OptionsChanged(context);
}

void TvdRichMemoSmileys::OptionsChanged(TvdRichMemoContext& context) {
  if (QMenu* menu = context.SmileysMenu)
    menu->menuAction()->setVisible(!menu->isEmpty() && context.HasOption(rmoEnableImages) &&
                                   context.HasOption(rmoEnableSmiles));
  if (!context.HasOption(rmoEnableSmileAnimation)) {
    delete animator_;
    return;
  }
  if (animator_) {
    if (!animator_->isActive()) animator_->start();
    return;
  }
  TvdRichMemoContext* memo = &context;
  auto* timer = new QTimer(&context.Widget());
  animator_ = timer;
  timer->setInterval(100);
  auto clock = std::make_shared<QElapsedTimer>();
  auto due = std::make_shared<std::unordered_map<const void*, qint64>>();
  clock->start();
  QObject::connect(timer, &QTimer::timeout, timer, [memo, clock, due, timer] {
    const TGifImageList* list = smileList();
    TRichViewEdit* editor = memo->Editor();
    if (!editor) return;
    TRVDocument& doc = editor->Document();
    // A document without smileys (most of them) is not looked at ten times a second: the animation stops until
    // the document or the memo's options change, so that a shown document that does not change costs nothing.
    if (!list || !doc.MayHoldKind(rvsSmiley)) {
      timer->stop();
      return;
    }
    if (!editor->isVisible()) return;
    bool changed = false;
    const qint64 now = clock->elapsed();
    for (int i = 0; i < doc.ItemCount(); ++i) {
      if (doc.GetItemStyle(i) != rvsSmiley) continue;
      auto* smile = doc.GetItemAs<TvdSmileGraphicItemInfo>(i);
      if (!smile) continue;
      const int frames = list->FrameCount(smile->GetSmileIndex());
      if (frames < 2) continue;
      qint64& next = (*due)[smile];
      if (next == 0) next = now + smileAnimatorDelay(list->FrameDelay(smile->GetSmileIndex(), smile->CurrentFrame));
      if (now < next) continue;
      smile->CurrentFrame = (smile->CurrentFrame + 1) % frames;
      next = now + smileAnimatorDelay(list->FrameDelay(smile->GetSmileIndex(), smile->CurrentFrame));
      changed = true;
    }
    if (changed) editor->viewport()->update();
  });
  if (TRichViewEdit* editor = context.Editor()) {
    const auto wake = [timer] {
      if (!timer->isActive()) timer->start();
    };
    QObject::connect(editor, &TRichViewEdit::changed, timer, wake);
    QObject::connect(editor, &TRichViewEdit::documentReplaced, timer, wake);
  }
  timer->start();
}

void applyMemoSmileys(TvdRichMemoContext& context) {
  TRichViewEdit* editor = context.Editor();
  if (!editor) return;
  TRVDocument& doc = editor->Document();
  const TGifImageList* list = smileList();
  const bool smileys = context.HasOption(rmoEnableSmiles);
  const bool fromPictures = list && context.HasOption(rmoAutoReplaceSmilesFromWMFOnPaste);

  // From the last item to the first, so that replacing one keeps the numbers of those before it.
  for (int i = doc.ItemCount() - 1; i >= 0; --i) {
    const int kind = doc.GetItemStyle(i);
    std::string name;
    int index = -1;
    bool isSmiley = false;
    if (kind == rvsSmiley) {
      std::u16string text;
      if (!rvSmileyOf(doc, i, index, text)) continue;
      name = QString::fromStdU16String(text).toStdString();
      isSmiley = true;
      // The memo's own smiley item stays as it is while smileys are allowed.
      if (smileys && doc.GetItemAs<TvdSmileGraphicItemInfo>(i)) continue;
    } else if ((kind == rvsPicture || kind == rvsHotPicture) && fromPictures) {
      // A picture that is one of the smileys (a pasted or imported copy of its picture).
      const auto* picture = doc.GetItemAs<TRVGraphicItemInfo>(i);
      if (!picture || picture->Image.width() != list->Width() || picture->Image.height() != list->Height() ||
          !list->FindByPicture(picture->Image, index))
        continue;
      name = list->GetName(index);
    } else {
      continue;
    }
    editor->SetSelectionBounds(i, 0, i, 1);
    if (smileys) {
      TvdSmile smile(index, name);
      if (list) smile.SetText(name);
      InsertGifPicture(*editor, smile);
    } else if (isSmiley || fromPictures) {
      editor->InsertText(QString::fromStdString(name).toStdU16String());
    }
  }
  if (!smileys || !list || !context.HasOption(rmoAutoReplaceSmilesOnPaste)) return;

  // The smileys' texts, longest first, so that ":-))" wins over ":-)".
  std::vector<std::pair<std::u16string, int>> texts;
  for (int i = 0; i < list->GetCount(); ++i) {
    const std::u16string text = QString::fromStdString(list->GetName(i)).toStdU16String();
    if (!text.empty()) texts.emplace_back(text, i);
  }
  std::sort(texts.begin(), texts.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  for (int item = doc.ItemCount() - 1; item >= 0; --item) {
    if (!doc.IsTextItem(item)) continue;
    const std::u16string text = doc.GetItemText(item);
    // From the end, so that earlier offsets stay valid while smileys go in.
    for (int pos = static_cast<int>(text.size()) - 1; pos >= 0; --pos) {
      for (const auto& [name, index] : texts) {
        if (text.compare(pos, name.size(), name) != 0) continue;
        if (!delimiterBefore(doc, item, pos + 1)) continue;
        editor->SetSelectionBounds(item, pos + 1, item, pos + 1 + static_cast<int>(name.size()));
        InsertGifPicture(*editor, TvdSmile(index, list->GetName(index)));
        break;
      }
    }
  }
}

}  // namespace vd
