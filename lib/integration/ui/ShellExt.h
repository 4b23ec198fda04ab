// What the desktop shows for files of one ending: the large and small icon, the file type's name and the
// program that opens them. The file-transfer window keeps one, sets Extension for each listed file and calls
// ReadExtensionInfo(true). The registry store's classes view answers first (as the product's own
// registrations write it); for an ending it does not know, the desktop's MIME database and icon theme do.
#pragma once

#include <QIcon>
#include <QObject>

#include <string>
#include <string_view>

namespace vd {

// The image viewer's library, whose icons Windows gives image files; here the icon theme's image icons
// stand in for it.
inline constexpr std::u16string_view ImageViewerLibrary = u"shimgvw.dll";

// The sizes of a large and a small icon, in pixels.
inline constexpr int LargeIconSize = 32;
inline constexpr int SmallIconSize = 16;

// The icons of a file at an icon index, as the shell extracts them: a picture file (".ico", ".png", ...)
// gives the picture at that index (an icon file's sizes count as one icon), any other existing file its
// type's icon from the icon theme at index 0. False, with both icons empty, when there is no such icon.
bool ExtractShellIcons(const std::u16string& file, int index, QIcon& large, QIcon& small);
// The shell's generic icons: index 2 a program's, any other a document's. Never empty.
void ShellGenericIcons(int index, QIcon& large, QIcon& small);

class TShellExt : public QObject {
  Q_OBJECT

 public:
  explicit TShellExt(QObject* owner = nullptr);

  const QIcon& LargeIcon() const { return largeIcon_; }
  void SetLargeIcon(const QIcon& icon);  // copies the icon's image
  const QIcon& SmallIcon() const { return smallIcon_; }
  void SetSmallIcon(const QIcon& icon);
  int IconIndex() const { return iconIndex_; }
  void SetIconIndex(int index) { iconIndex_ = index; }
  // The file type's class name (default value of the ending's key; here also a MIME type's name).
  const std::u16string& ExtDescription() const { return extDescription_; }
  void SetExtDescription(std::u16string text) { extDescription_ = std::move(text); }
  // The class's description, the name people read ("Text Document").
  const std::u16string& FileDescription() const { return fileDescription_; }
  void SetFileDescription(std::u16string text) { fileDescription_ = std::move(text); }
  // The file ending with its dot.
  const std::u16string& Extension() const { return extension_; }
  void SetExtension(std::u16string_view extension);
  // The program of the class's open command. A new component says "[Self]"; setting OpenWithMe puts this
  // program's file there.
  const std::u16string& OpenWith() const { return openWith_; }
  void SetOpenWith(std::u16string_view program);  // ignored while OpenWithMe is set
  bool OpenWithMe() const { return openWithMe_; }
  void SetOpenWithMe(bool value);
  const std::u16string& ParamString() const { return paramString_; }
  void SetParamString(std::u16string text) { paramString_ = std::move(text); }

  // Fills the icons and texts for Extension: with imageViewerFirst the image viewer's icons, then the
  // registered ones, are tried before anything else. False for an empty Extension or when reading the
  // registry failed; otherwise the generic icons stand in for what was not found.
  bool ReadExtensionInfo(bool imageViewerFirst);
  // The image viewer's icons for an image file name (".bmp", ".png", ".gif", ".jpg", ".jpeg", ".tag",
  // ".tiff", ".tif"); false with both icons empty for other names or when the icon theme has none.
  static bool ReadImageViewerIcons(std::u16string_view fileName, QIcon& large, QIcon& small);
  // The icons that the registry names for the ending; true only when both were found.
  static bool ReadRegisteredIcons(std::u16string_view ending, QIcon& large, QIcon& small);

 private:
  bool readDesktopTypeInfo();

  QIcon largeIcon_;
  QIcon smallIcon_;
  int iconIndex_ = 0;
  std::u16string extDescription_;
  std::u16string fileDescription_;
  std::u16string extension_;
  std::u16string openWith_;
  bool openWithMe_ = true;
  std::u16string paramString_;
};

}  // namespace vd
