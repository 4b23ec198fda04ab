/*
 * Draws UTF-16 texts through QPainter, connects widgets to the reading-order functions of the
 * string library, and copies and pastes texts through the shared clipboard object. The vdBiDi
 * drawing functions split off the reading-order prefix, learn the direction from the string
 * library and hand Qt the bare characters. The widget functions wrap a QObject in a short-lived
 * adapter and pass it to the overloads that take an IvdInputOrderControl. The clipboard functions
 * hold one Open and Close around their work, so that several formats are published as one content.
 */
#include "lib/text/ui/vdBiDiText.h"

#include <QObject>
#include <QPainter>
#include <QVariant>

#include "lib/common/vdStreams.h"
#include "lib/text/ui/vdClipboard.h"
#include "platform/CodePage.h"

namespace vd {
namespace {

// Copies the characters, so the result does not depend on the view's storage; the length is passed
// because a view need not end in a NUL.
QString toQString(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

// The Qt form of DrawText flags; the reading direction is left to the caller (forced, or the painter's).
int qtFlags(uint32_t flags) {
  int result = 0;
  // DT_CENTER is tested first and wins over DT_RIGHT when both are set; DT_LEFT is zero, so it can
  // only be the fallback.
  if (flags & DT_CENTER)
    result |= Qt::AlignHCenter;
  else if (flags & DT_RIGHT)
    result |= Qt::AlignRight;
  else
    result |= Qt::AlignLeft;
  // Vertical placement counts only for a single line: DT_VCENTER without DT_SINGLELINE still ends
  // at the top. DT_CENTER | DT_VCENTER | DT_SINGLELINE gives AlignHCenter, AlignVCenter and
  // TextSingleLine, with TextShowMnemonic added because DT_NOPREFIX is absent.
  if (flags & DT_SINGLELINE) {
    result |= Qt::TextSingleLine;
    if (flags & DT_VCENTER)
      result |= Qt::AlignVCenter;
    else if (flags & DT_BOTTOM)
      result |= Qt::AlignBottom;
    else
      result |= Qt::AlignTop;
  } else {
    result |= Qt::AlignTop;
  }
  if (flags & DT_WORDBREAK) result |= Qt::TextWordWrap;
  if (flags & DT_EXPANDTABS) result |= Qt::TextExpandTabs;
  if (flags & DT_NOCLIP) result |= Qt::TextDontClip;
  if (!(flags & DT_NOPREFIX)) result |= Qt::TextShowMnemonic;
  // DT_LEFT and DT_RIGHT are sides of the rectangle, whatever the reading direction.
  result |= Qt::AlignAbsolute;
  return result;
}

// The text after its reading-order prefix, and whether it reads right to left.
std::u16string_view withoutPrefix(std::u16string_view text, bool& rightToLeft, TvdBiDiPrefix* found = nullptr) {
  TvdBiDiPrefix prefix = bpNone;
  // Gets the text with its prefix still on, because this call also reports which prefix there is.
  rightToLeft = vdBiDiStringIsRTL(text.data(), static_cast<int64_t>(text.size()), &prefix);
  if (found) *found = prefix;
  if (prefix != bpNone) {
    const std::u16string_view prefixText = prefix == bpLeftToRight   ? kBiDiPrefixLeftToRight
                                           : prefix == bpRightToLeft ? kBiDiPrefixRightToLeft
                                                                     : kBiDiPrefixMarker;
    // The bound keeps remove_prefix within the text; removing more than its size is undefined.
    text.remove_prefix(std::min(text.size(), prefixText.size()));
  }
  return text;
}

// TextOut's and TextRect's layout: one line from (x, y) as its top left corner, '&' drawn as it is.
const int kCanvasFlags = qtFlags(DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);

// Draws the text from (x, y) with the painter's own reading direction, clipped to `clip` when given and
// over that rectangle filled with the brush unless the brush is clear. Answers x plus the text's width.
int canvasText(QPainter& canvas, const QRect* clip, int x, int y, std::u16string_view text) {
  const QString qtext = toQString(text);
  const QFontMetrics metrics = canvas.fontMetrics();
  const int width = metrics.horizontalAdvance(qtext);
  canvas.save();
  if (clip) {
    if (canvas.brush().style() != Qt::NoBrush) canvas.fillRect(*clip, canvas.brush());
    // Intersecting keeps a clip the caller has set in force; without one, the rectangle becomes
    // the clip. The restore below undoes either.
    canvas.setClipRect(*clip, canvas.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
  }
  // The rectangle is as wide as the text's advance, so the line starts at x and fills it in either
  // reading direction.
  canvas.drawText(QRect(x, y, width, metrics.height()), kCanvasFlags, qtext);
  canvas.restore();
  return x + width;
}

// Canvas output with the text's reading direction; the painter's own direction is restored afterwards.
int vdBiDiCanvasTextInternal(QPainter& canvas, const QRect* clip, int x, int y, std::u16string_view text) {
  if (text.empty()) return x;
  bool rightToLeft = false;
  const std::u16string_view bare = withoutPrefix(text, rightToLeft);
  const Qt::LayoutDirection previous = canvas.layoutDirection();
  canvas.setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
  const int end = canvasText(canvas, clip, x, y, bare);
  canvas.setLayoutDirection(previous);
  return end;
}

// A widget seen through its "inputOrder" property, else its IvdInputOrderControl; without either it reads
// as the interface's default and ignores writes.
class WidgetInputOrder : public IvdInputOrderControl {
 public:
  explicit WidgetInputOrder(QObject* object) : object_(object) {}

  TvdInputOrder GetInputOrder() const override {
    const QVariant value = object_->property("inputOrder");
    // A valid property decides alone and hides the interface. The name is tried before the number;
    // a value that is neither, such as "abc", fails toInt and reads as left to right.
    if (value.isValid()) {
      if (value.toString() == QStringLiteral("eioRightToLeft")) return eioRightToLeft;
      bool isNumber = false;
      const int number = value.toInt(&isNumber);
      return isNumber && number == eioRightToLeft ? eioRightToLeft : eioLeftToRight;
    }
    // A cross cast: QObject and the interface are unrelated types, so the object's run-time type
    // has to tell whether it has both.
    if (const auto* control = dynamic_cast<const IvdInputOrderControl*>(object_)) return control->GetInputOrder();
    return vdBiDiStringIsRTL() ? eioRightToLeft : eioLeftToRight;
  }

  void SetInputOrder(TvdInputOrder order) override {
    // Writes follow the same precedence as reads, so GetInputOrder looks where the value was put.
    // It is stored as a number, one of the forms accepted there.
    if (object_->property("inputOrder").isValid()) {
      object_->setProperty("inputOrder", static_cast<int>(order));
      return;
    }
    if (auto* control = dynamic_cast<IvdInputOrderControl*>(object_)) control->SetInputOrder(order);
  }

 private:
  // Not owned; it must outlive the adapter, which the functions below create on the stack for a
  // single call.
  QObject* object_;
};

}  // namespace

int vdBiDiDrawTextEx(QPainter& painter, const char16_t* buffer, int64_t length, uint32_t flags, QRect& rect) {
  if (!buffer || length == 0 || length < -1) return 0;
  // The guard above leaves -1 as the one negative length; the buffer must then hold a NUL, which
  // ends the scan.
  if (length == -1) {
    length = 0;
    while (buffer[length] != 0) ++length;
  }
  bool rightToLeft = false;
  TvdBiDiPrefix prefix = bpNone;
  const std::u16string_view text =
      withoutPrefix(std::u16string_view(buffer, static_cast<size_t>(length)), rightToLeft, &prefix);
  if (text.empty()) return 0;

  std::u16string shown(text);
  bool drawRTL = rightToLeft;
  int64_t rtlLetters = 0;
  vdBiDiStringCountCharactersLTRandRTL(text, nullptr, nullptr, &rtlLetters);
  if (!vdBiDiSupport() && rtlLetters > 0) {
    // The system cannot lay out right-to-left text: order it here and draw it as it stands.
    TvdBiDiReadingOrder order = vdBiDiStringGetReadingOrder(shown);
    // The prefix was cut from `shown`, so the order computed from it cannot take the prefix into
    // account; an explicit direction found earlier therefore overrides it. A marker prefix leaves
    // the computed order.
    if (prefix == bpLeftToRight) order = roLeftToRight;
    if (prefix == bpRightToLeft) order = roRightToLeft;
    vdBiDiStringSetReadingOrder(shown, order);
    std::u16string ordered;
    vdBiDiStringGetDeviceOrdered(shown, order, vdBiDiNoPrefixInOutput, ordered);
    shown = std::move(ordered);
    // The characters already stand in display order; forcing a right-to-left layout on them would
    // order them a second time.
    drawRTL = false;
  }
  // One of the two force flags is set in each case, so the painter's own layout direction does not
  // decide here.
  const int qflags = qtFlags(flags) | (drawRTL ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight);
  const QString qtext = toQString(shown);
  if (flags & DT_CALCRECT) {
    // Measures with the same flags and string as the drawing below. Setting width and height
    // leaves the rectangle's top left corner in place, wherever the alignment put the bounds.
    const QRect bounds = painter.boundingRect(rect, qflags, qtext);
    rect.setWidth(bounds.width());
    rect.setHeight(bounds.height());
    return bounds.height();
  }
  QRect drawn;
  painter.drawText(rect, qflags, qtext, &drawn);
  return drawn.height();
}

void vdBiDiDrawText(QPainter& painter, std::u16string_view text, const QRect& rect, uint32_t flags) {
  QRect r = rect;
  // With DT_CALCRECT nothing would be drawn and the measured size would be lost in the local copy,
  // so the flag is masked out.
  vdBiDiDrawTextEx(painter, text.data(), static_cast<int64_t>(text.size()), flags & ~DT_CALCRECT, r);
}

int vdBiDiCanvasTextOut(QPainter& canvas, int x, int y, std::u16string_view text) {
  return vdBiDiCanvasTextInternal(canvas, nullptr, x, y, text);
}

int vdCanvasTextOut(QPainter& canvas, int x, int y, std::u16string_view text) {
  return canvasText(canvas, nullptr, x, y, text);
}

void vdCanvasTextRect(QPainter& canvas, const QRect& rect, int x, int y, std::u16string_view text) {
  canvasText(canvas, &rect, x, y, text);
}

TvdBiDiReadingOrder vdBiDiGetComponentReadingOrder(const QObject* control) {
  if (!control) return roLeftToRightNatural;
  // The adapter keeps a mutable pointer because it also serves writing; the cast is for that
  // alone, as reading the order goes through GetInputOrder.
  WidgetInputOrder adapter(const_cast<QObject*>(control));
  return vdBiDiGetComponentReadingOrder(&adapter);
}

void vdBiDiSetComponentReadingOrder(QObject* control, TvdBiDiReadingOrder order) {
  if (!control) return;
  WidgetInputOrder adapter(control);
  vdBiDiSetComponentReadingOrder(&adapter, order);
}

std::u16string vdBiDiStringWithReadingOrder(std::u16string_view text, const QObject* control) {
  return vdBiDiStringWithReadingOrder(text, vdBiDiGetComponentReadingOrder(control));
}

TvdBiDiReadingOrder vdBiDiStringSetToControl(std::u16string_view text, QObject* control, std::u16string& shown) {
  // The cast selects the interface overload; a null QObject pointer would lead straight back into
  // this function.
  if (!control) return vdBiDiStringSetToControl(text, static_cast<IvdInputOrderControl*>(nullptr), shown);
  WidgetInputOrder adapter(control);
  return vdBiDiStringSetToControl(text, &adapter, shown);
}

bool vdBiDiStringSetClipboardText(std::u16string_view text) {
  TvdClipboard& clipboard = Clipboard();
  if (!clipboard.Open()) return false;
  bool ok = clipboard.Clear();
  if (ok) {
    const std::u16string whole(text);
    const std::u16string bare = vdBiDiStringWithoutDirectionPrefix(text);
    // The code page text goes first: both text formats share one plain text slot, and the wide
    // write after it leaves the Unicode text without prefix there.
    ok = clipboard.SetAsText(platform::fromWide(whole));
    // The call stands before `&& ok` so that it runs even when the previous write failed.
    ok = clipboard.SetAsWideText(bare) && ok;
    // A difference in length shows that a prefix was removed. The byte count leaves out the
    // terminating NUL; 5 characters are stored as 10 bytes.
    if (!whole.empty() && bare.size() != whole.size())
      ok = clipboard.SetBuffer(RegisterClipboardFormat(u"Vendalore BiDi Text"), whole.data(),
                               2 * static_cast<int64_t>(whole.size())) &&
           ok;
  }
  clipboard.Close();
  return ok;
}

bool vdBiDiStringGetClipboardText(std::u16string& text) {
  text.clear();
  TvdClipboard& clipboard = Clipboard();
  if (!clipboard.Open()) return false;
  const uint32_t bidiFormat = RegisterClipboardFormat(u"Vendalore BiDi Text");
  uint32_t format = 0;
  // The order is a preference: the format that keeps the prefix comes before plain text, which is
  // written without it.
  for (uint32_t candidate : {bidiFormat, CF_UNICODETEXT, CF_TEXT})
    if (clipboard.HasFormat(candidate)) {
      format = candidate;
      break;
    }
  TMemoryStream stream;
  int64_t size = -1;
  // A missing format still answers true, with size -1, so the size has to be tested too. Clearing
  // the stream first makes the data begin at the start of Memory().
  if (format != 0 && clipboard.GetAsStream(format, &stream, true, size) && size > 0) {
    const auto* bytes = static_cast<const char*>(stream.Memory());
    if (format == CF_TEXT) {
      std::string_view raw(bytes, static_cast<size_t>(size));
      while (!raw.empty() && raw.back() == '\0') raw.remove_suffix(1);
      text = platform::toWide(raw);
    } else {
      // Halving drops an odd last byte: 7 bytes give 3 characters.
      text.resize(static_cast<size_t>(size / 2));
      std::memcpy(text.data(), bytes, text.size() * 2);
      while (!text.empty() && text.back() == u'\0') text.pop_back();
    }
  }
  clipboard.Close();
  return !text.empty();
}

}  // namespace vd
