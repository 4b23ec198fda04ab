// Small visual services of the installer, the dialogs and the memo editor: picture-type detection and
// loading, screen capture, colours from HTML text, action and toolbar builders, text measuring, the Flash
// test and the busy cursor during shell starts. Call initCommonFunctionsVisual once after the application
// object exists (and doneCommonFunctionsVisual at the end).
#pragma once

#include <QAction>
#include <QImage>
#include <QPixmap>
#include <qwindowdefs.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/common/WideRegistry.h"
#include "lib/common/vdExceptions.h"
#include "lib/common/vdStreams.h"
#include "lib/controls/vdGraphicsTypes.h"

class QPainter;

namespace vd {

VD_DECLARE_EXCEPTION(EInvalidGraphic, Exception);

// The kinds of picture, as one byte.
using TImageType = uint8_t;
inline constexpr TImageType itBitmap = 0;
inline constexpr TImageType itJPEG = 1;
inline constexpr TImageType itPNG = 2;
inline constexpr TImageType itGIF = 3;
inline constexpr TImageType itIcon = 4;
inline constexpr TImageType itCursor = 5;
inline constexpr TImageType itMetafile = 6;
inline constexpr TImageType itUnknown = 15;

// A picture of one kind. Empty until it reads its bytes; metafiles have no reader here and are refused.
class TGraphic {
 public:
  explicit TGraphic(TImageType kind) : kind_(kind) {}

  TImageType Kind() const { return kind_; }
  const QImage& Image() const { return image_; }
  QPixmap ToPixmap() const { return QPixmap::fromImage(image_); }
  bool Empty() const { return image_.isNull(); }
  int Width() const { return image_.width(); }
  int Height() const { return image_.height(); }

  // Reads the picture from the bytes at the stream's position to its end. Raises EInvalidGraphic when they
  // are no valid picture of this kind (or are over 256 MiB).
  void LoadFromStream(TStream& stream);

 private:
  TImageType kind_;
  QImage image_;
};

// The kind of picture whose bytes start at the stream's position, which is kept; itUnknown for fewer than 20
// bytes or bytes of no known kind.
TImageType GetImageTypeFromStream(TStream& stream);
// An empty picture of the kind; nil for cursors and unknown kinds.
std::unique_ptr<TGraphic> CreateImageFromType(TImageType kind);
// True for bitmaps, JPEG, PNG, GIF, icons and metafiles.
bool FileTypeIsGraphic(TImageType kind);
// The picture in the file, its kind taken from its bytes whatever its name; nil when the file cannot be
// opened, holds no picture of a graphic kind or no valid one. Other failures pass on.
std::unique_ptr<TGraphic> LoadImageFromFile(const std::u16string& fileName);

// Fills the stream (from its start, sized to half the text's length) with the bytes that the pairs of
// hexadecimal digits give, either case; the position is left at the start. False, and the stream left
// alone, for an empty text, an odd length or a character that is no hexadecimal digit.
bool HexStringToMemoryStream(std::string_view text, TStream& stream);
// The picture whose bytes the hexadecimal text holds; nil on any failure.
std::unique_ptr<TGraphic> LoadImageFromStringEx(std::string_view text);

// Makes the bitmap a copy of the whole primary screen, at the screen's size.
void CaptureScreen(QImage& bitmap);

// "#RRGGBB" (exactly seven characters, hexadecimal in either case) as a colour; the default otherwise.
TColor HTMLToColor(std::u16string_view text, TColor defaultColor);
TColor HTMLToColor(std::string_view text, TColor defaultColor);
// True when red, green and blue each differ by at most the tolerance (system colours resolved first).
bool ColorSimilar(TColor a, TColor b, int tolerance);

// Off the standard 96 pixels per inch, gives toolbars the menu font (Qt sizes it for the screen).
void UpdateTBToolbarSystemFont();

// ---- Actions and toolbar items --------------------------------------------------------------------------

// Makes a new action of some class, owned by the given object.
using TActionClass = QAction* (*)(QObject* owner);
template <class T>
QAction* newActionOf(QObject* owner) {
  return new T(owner);
}
using TActionExecuteEvent = std::function<void(QAction* action)>;

// A new action of the class owned by the action list (and added to it when the list is a widget or an
// action group), with the caption, help context, tag, shortcut (parsed from its text when one is given),
// execute handler, image index and hint ("short|long": the tool tip and the status tip). The help context,
// tag and image index are kept as the properties "HelpContext", "Tag" and "ImageIndex". Nil without a class.
QAction* createAction(TActionClass actionClass, QObject* actionList, const std::u16string& caption,
                      int helpContext, int tag, const std::u16string& shortCut,
                      const TActionExecuteEvent& onExecute, int imageIndex, const std::u16string& hint);

// How an item shows itself, as the toolbar pack names it.
enum TTBItemDisplayMode : uint8_t { nbdmDefault, nbdmTextOnly, nbdmTextOnlyInMenus, nbdmImageAndText };

// Toolbar items are actions linked to the action they show (caption, icon, shortcut, tips, enabled,
// checked and visible follow it; triggering the item triggers it). A parent item is a toolbar or menu
// widget, or a sub-menu item, whose menu then takes the new item.

// A new item for the action, owned by the owner, appended to the parent; nil without a parent.
QAction* addToolbarItem(QObject* owner, QObject* parentItem, QAction* action, TTBItemDisplayMode displayMode);
// A new sub-menu item: as addToolbarItem, with a menu of its own for further items; a drop-down combo runs
// its action on a click and opens the menu from its arrow, otherwise a click opens the menu.
QAction* addToolbarSubItem(QObject* owner, QObject* parentItem, QAction* action, bool dropdownCombo,
                           TTBItemDisplayMode displayMode);
// Appends a separator, owned by the owner; nothing without a parent.
void addToolbarSeparator(QObject* owner, QObject* parentItem);

// ---- Windows, text and the registry ---------------------------------------------------------------------

// The active window of the application; nil (no parent) when none is active.
QWidget* getActiveWindowHandle();
// The widget's native window if it has one already (none is made); 0 for nil or none.
WId getSafeControlHandle(QWidget* form);

// The width of the text (widest line) and the height of a line in the painter's font; 0 without a painter.
int GetTextWidthW(QPainter* canvas, std::u16string_view text);
int GetTextHeightW(QPainter* canvas);

// Reads the default value of the key; true when the key could be opened read-only.
bool readRegistryValue(TWideRegistry& registry, platform::RegRoot rootKey, std::u16string_view keyPath,
                       std::u16string& value);

// Whether a Flash player of major version 9 or later is registered (per user, else per machine) and its file
// exists; the folder of the registered file goes to the path when one is registered.
bool flashInstalled(std::u16string* path = nullptr);

// The busy cursor while the shell starts something: remember the cursor and show the busy one; restore it.
void onShellExecuteBeginCall();
void onShellExecuteEndCall(bool ended = true);

// Start-up: toolbar font and the shell-execute hooks; the end clears the hooks.
void initCommonFunctionsVisual();
void doneCommonFunctionsVisual();

}  // namespace vd
