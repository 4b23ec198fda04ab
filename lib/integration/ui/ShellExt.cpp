#include "lib/integration/ui/ShellExt.h"

#include <QCoreApplication>
#include <QFileIconProvider>
#include <QImage>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPixmap>

#include <filesystem>
#include <vector>

#include "lib/common/vdExceptionHooks.h"
#include "lib/common/vdStrUtils.h"
#include "lib/integration/ShellExtInfo.h"

namespace vd {

namespace {

constexpr std::u16string_view kSelf = u"[Self]";
// An icon file holds a handful of sizes; more pictures than this are not an icon.
constexpr int kMaxIconPictures = 64;

QString toQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
std::u16string fromQString(const QString& text) { return text.toStdU16String(); }

std::filesystem::path toPath(std::u16string_view file) { return std::filesystem::path(std::u16string(file)); }

bool isFile(std::u16string_view file) {
  std::error_code error;
  return !file.empty() && std::filesystem::is_regular_file(toPath(file), error);
}

// The icon as one picture of exactly that size; empty for an empty icon.
QIcon iconAtSize(const QIcon& icon, int size) {
  if (icon.isNull()) return {};
  const QPixmap pixmap = icon.pixmap(QSize(size, size));
  if (pixmap.isNull()) return {};
  return QIcon(pixmap.width() == size && pixmap.height() == size
                   ? pixmap
                   : pixmap.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// The picture that suits a size best: the smallest one at least that large, else the largest.
QIcon pictureForSize(const std::vector<QImage>& pictures, int size) {
  const QImage* best = nullptr;
  for (const QImage& picture : pictures) {
    const int side = std::max(picture.width(), picture.height());
    const int bestSide = best ? std::max(best->width(), best->height()) : 0;
    if (!best || (side >= size && (bestSide < size || side < bestSide)) || (bestSide < size && side > bestSide))
      best = &picture;
  }
  if (!best) return {};
  return iconAtSize(QIcon(QPixmap::fromImage(*best)), size);
}

void setBoth(const QIcon& icon, QIcon& large, QIcon& small) {
  large = iconAtSize(icon, LargeIconSize);
  small = iconAtSize(icon, SmallIconSize);
}

// The icon theme's icon of a MIME type, its generic icon when the theme has no icon of its own for it.
QIcon themeIconOf(const QMimeType& type) {
  if (!type.isValid()) return {};
  QIcon icon = QIcon::fromTheme(type.iconName());
  if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
  return icon;
}

}  // namespace

bool ExtractShellIcons(const std::u16string& file, int index, QIcon& large, QIcon& small) {
  large = QIcon();
  small = QIcon();
  // Only icon 0 exists in a picture or a file without icons of its own; negative indexes name resources.
  if (index != 0 || !isFile(file)) return false;
  QImageReader reader(toQString(file));
  if (reader.canRead()) {
    std::vector<QImage> pictures;
    const int count = std::clamp(reader.imageCount(), 1, kMaxIconPictures);
    for (int n = 0; n < count; ++n) {
      if (n > 0 && !reader.jumpToNextImage()) break;
      QImage picture;
      if (reader.read(&picture) && !picture.isNull()) pictures.push_back(std::move(picture));
    }
    large = pictureForSize(pictures, LargeIconSize);
    small = pictureForSize(pictures, SmallIconSize);
  } else {
    setBoth(themeIconOf(QMimeDatabase().mimeTypeForFile(toQString(file))), large, small);
  }
  if (large.isNull() || small.isNull()) {
    large = QIcon();
    small = QIcon();
    return false;
  }
  return true;
}

void ShellGenericIcons(int index, QIcon& large, QIcon& small) {
  QIcon icon;
  if (index == 2) icon = QIcon::fromTheme(QStringLiteral("application-x-executable"));
  // The file icon provider falls back on the widget style's own file icon when no theme has one.
  if (icon.isNull()) icon = QFileIconProvider().icon(QFileIconProvider::File);
  setBoth(icon, large, small);
}

TShellExt::TShellExt(QObject* owner) : QObject(owner), openWith_(kSelf) {}

void TShellExt::SetLargeIcon(const QIcon& icon) { largeIcon_ = iconAtSize(icon, LargeIconSize); }
void TShellExt::SetSmallIcon(const QIcon& icon) { smallIcon_ = iconAtSize(icon, SmallIconSize); }

void TShellExt::SetExtension(std::u16string_view extension) {
  if (extension_ != extension) extension_ = extension;
}

void TShellExt::SetOpenWith(std::u16string_view program) {
  if (!openWithMe_ && openWith_ != program) openWith_ = program;
}

void TShellExt::SetOpenWithMe(bool value) {
  openWithMe_ = value;
  if (!value) return;
  const QString self = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
  openWith_ = self.isEmpty() ? std::u16string(kSelf) : fromQString(self);
}

bool TShellExt::ReadImageViewerIcons(std::u16string_view fileName, QIcon& large, QIcon& small) {
  large = QIcon();
  small = QIcon();
  const size_t dot = fileName.rfind(u'.');
  const std::u16string ending =
      dot == std::u16string_view::npos ? std::u16string() : WideUpperCase(fileName.substr(dot));
  // The viewer's icon numbers, each standing for the picture kind that the icon theme draws.
  const char* type = nullptr;
  if (ending == u".BMP") type = "image/bmp";                                               // icon 1
  else if (ending == u".PNG" || ending == u".GIF") type = "image/png";                     // icon 2
  else if (ending == u".JPG" || ending == u".JPEG") type = "image/jpeg";                   // icon 3
  else if (ending == u".TAG" || ending == u".TIFF" || ending == u".TIF") type = "image/tiff";  // icon 4
  if (!type) return false;
  setBoth(themeIconOf(QMimeDatabase().mimeTypeForName(QString::fromLatin1(type))), large, small);
  if (large.isNull() || small.isNull()) {
    large = QIcon();
    small = QIcon();
    return false;
  }
  return true;
}

bool TShellExt::ReadRegisteredIcons(std::u16string_view ending, QIcon& large, QIcon& small) {
  const TShellIconLocation location = ParseIconLocation(ReadRegisteredIconEntry(ending));
  return ExtractShellIcons(location.file, location.index, large, small);
}

bool TShellExt::readDesktopTypeInfo() {
  const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(QStringLiteral("file") + toQString(extension_));
  QIcon large, small;
  if (!types.isEmpty()) {
    extDescription_ = fromQString(types.front().name());
    fileDescription_ = fromQString(types.front().comment());
    setBoth(themeIconOf(types.front()), large, small);
  }
  if (large.isNull() || small.isNull()) ShellGenericIcons(0, large, small);
  largeIcon_ = large;
  smallIcon_ = small;
  return true;
}

bool TShellExt::ReadExtensionInfo(bool imageViewerFirst) {
  if (extension_.empty()) return false;
  QIcon large, small;
  if (imageViewerFirst &&
      (ReadImageViewerIcons(u"*" + extension_, large, small) || ReadRegisteredIcons(extension_, large, small))) {
    largeIcon_ = large;
    smallIcon_ = small;
    return true;
  }

  TShellClassInfo info;
  try {
    info = ReadShellClassInfo(extension_);
  } catch (...) {
    reportExceptionTakeCurrent();
    return false;
  }
  extDescription_ = info.className;
  fileDescription_ = info.description;
  // An ending that the registry does not know: the desktop's own file types.
  if (info.className.empty()) return readDesktopTypeInfo();

  const int genericIndex = WideSameText(extension_, u".exe") ? 2 : 0;
  const TShellIconLocation iconLocation = ParseIconLocation(info.iconEntry);
  // A class without an icon of its own shows the generic one rather than the last ending's icons.
  if (info.iconEntry.empty() || !ExtractShellIcons(iconLocation.file, iconLocation.index, large, small))
    ShellGenericIcons(genericIndex, large, small);

  if (info.hasOpenCommand) {
    openWithMe_ = false;
    const TShellOpenCommand command = SplitOpenCommand(info.openCommand);
    openWith_ = command.program;
    paramString_ = command.parameters;
  }

  // No icon file of its own: the icon of the program that opens the type.
  if (!isFile(iconLocation.file) && info.hasOpenCommand && isFile(openWith_)) {
    std::u16string program = openWith_, rest;
    SplitStr(u",", program, rest);
    SplitStr(u" -", program, rest);
    QIcon programLarge, programSmall;
    if (ExtractShellIcons(program, 0, programLarge, programSmall)) {
      large = programLarge;
      small = programSmall;
    }
  }
  largeIcon_ = large;
  smallIcon_ = small;
  return true;
}

}  // namespace vd
