#include "lib/richview/html/qt/QtFontService.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QString>

#include <algorithm>
#include <cstdlib>

#include "lib/richview/html/old_htmlCommons.h"
#include "platform/Fonts.h"

namespace vd::oldhtml {

namespace {

constexpr int kLargestPixelSize = 4000;

QFont makeFont(const TFontRequest& request) {
  QFont font(QString::fromStdString(request.family));
  font.setPixelSize(std::clamp(std::abs(request.height == 0 ? 16 : request.height), 1, kLargestPixelSize));
  font.setBold(request.bold);
  font.setItalic(request.italic);
  font.setUnderline(request.underline);
  font.setStrikeOut(request.strikeOut);
  if (request.height > 0) {
    // A positive height is the cell height: scale the em so that the cell fits it.
    const QFontMetrics probe(font);
    if (probe.height() > 0)
      font.setPixelSize(std::clamp(request.height * font.pixelSize() / probe.height(), 1, kLargestPixelSize));
  }
  return font;
}

}  // namespace

TQtFontService::TQtFontService() {
  for (const QString& family : QFontDatabase::families()) {
    // Qt lists a family several foundries make as "Z003 [urw]", a page names it "Z003".
    const std::string name = lowerAscii(platform::familyWithoutFoundry(family.toStdString()));
    families_.push_back(name);
    if (QFontDatabase::writingSystems(family).contains(QFontDatabase::Symbol)) symbolFamilies_.push_back(name);
  }
  std::sort(families_.begin(), families_.end());
  families_.erase(std::unique(families_.begin(), families_.end()), families_.end());
  std::sort(symbolFamilies_.begin(), symbolFamilies_.end());
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const int dpi = static_cast<int>(screen->logicalDotsPerInch() + 0.5);
    if (dpi > 0) ppi_ = dpi;
  }
}

const std::string& TQtFontService::systemFamily(std::string_view family) const {
  std::lock_guard<std::mutex> hold(systemLock_);
  auto [known, fresh] = systemFamilies_.try_emplace(lowerAscii(family));
  if (fresh) known->second = platform::systemFontFamily(family);
  return known->second;
}

bool TQtFontService::isFamilyInstalled(std::string_view family) const {
  const std::string name = lowerAscii(platform::familyWithoutFoundry(family));
  if (std::binary_search(families_.begin(), families_.end(), name)) return true;
  return !IsGenericFontFamily(name) && !systemFamily(name).empty();
}

std::string TQtFontService::familyFor(std::string_view family) const {
  if (IsGenericFontFamily(family)) return systemFamily(family);
  return isFamilyInstalled(family) ? std::string(family) : std::string();
}

bool TQtFontService::isSymbolFamily(std::string_view family) const {
  const std::string name = lowerAscii(family);
  return std::binary_search(symbolFamilies_.begin(), symbolFamilies_.end(), name) || name == "symbol" ||
         name == "wingdings" || name == "webdings";
}

TFontMetrics TQtFontService::metrics(const TFontRequest& request) const {
  const QFont font = makeFont(request);
  const QFontMetrics fm(font);
  TFontMetrics m;
  m.ascent = fm.ascent();
  m.descent = fm.descent();
  m.height = m.ascent + m.descent;
  // Qt has no internal leading: the part of the cell above the em.
  m.internalLeading = std::max(0, m.height - font.pixelSize());
  m.externalLeading = std::max(0, fm.leading());
  m.aveCharWidth = fm.averageCharWidth();
  m.maxCharWidth = fm.maxWidth();
  m.charset = reportedCharset(*this, request.family, request.charset);
  return m;
}

int TQtFontService::textWidth(std::u16string_view text, const TFontRequest& request) const {
  const QFontMetrics fm(makeFont(request));
  return fm.horizontalAdvance(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace vd::oldhtml
