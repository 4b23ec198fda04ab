/*
 * Recognises and decodes pictures, turns colour text into colours, builds actions and the toolbar
 * or menu items that mirror them, and asks the registry for a Flash player. Pictures go through
 * one path: the leading bytes decide the kind, an empty TGraphic of that kind is made, and it then
 * decodes the stream from the same position. Items are separate QAction objects tied to their
 * action by signals, changes flowing one way and clicks the other. The begin and end handlers for
 * shell starts share a counter of busy cursors, and need the application object to have an effect.
 */
#include "lib/controls/commonFunctionsVisual.h"

#include <QActionGroup>
#include <QApplication>
#include <QByteArray>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "lib/common/commonShellExecute.h"
#include "lib/common/vdPEFile.h"

namespace vd {

namespace {

// Larger picture files cannot be decoded within Qt's own allocation limit anyway.
constexpr int64_t kMaxPictureBytes = int64_t{256} * 1024 * 1024;

// The path is relative to a root key, so flashInstalled can try the same text under the user's
// root and then the machine's.
constexpr std::u16string_view kFlashInprocServer =
    u"Software\\Classes\\CLSID\\{D27CDB6E-AE6D-11CF-96B8-444553540000}\\InprocServer32";

// The value of a hexadecimal digit in either case; -1 for any other character.
int hexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// Each byte is widened before its shift, so the top byte cannot overflow a signed int, and the
// result does not depend on the host's byte order. The bytes 00 00 01 00 give 0x00010000. Four
// bytes must be readable.
uint32_t littleEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// There is no bounds check: the caller must make sure that offset plus the text's length stays
// within the buffer.
bool startsWithAt(const uint8_t* bytes, size_t offset, std::string_view text) {
  return std::memcmp(bytes + offset, text.data(), text.size()) == 0;
}

// Null stands for a kind without a reader here (cursor, metafile, unknown); LoadFromStream turns
// it into an exception.
const char* qtFormatOf(TImageType kind) {
  switch (kind) {
    case itBitmap: return "BMP";
    case itJPEG: return "JPG";
    case itPNG: return "PNG";
    case itGIF: return "GIF";
    case itIcon: return "ICO";
    default: return nullptr;
  }
}

template <class Char>
TColor htmlToColor(std::basic_string_view<Char> text, TColor defaultColor) {
  // The exact length also keeps the indexes below in range, the last one being text[6].
  if (text.size() != 7 || text[0] != '#') return defaultColor;
  int channels[3];
  for (int i = 0; i < 3; ++i) {
    const int high = hexDigit(static_cast<char16_t>(text[1 + 2 * i]));
    const int low = hexDigit(static_cast<char16_t>(text[2 + 2 * i]));
    if (high < 0 || low < 0) return defaultColor;
    // "#FF8000" gives 15 * 16 + 15 = 255, 8 * 16 + 0 = 128 and 0.
    channels[i] = high * 16 + low;
  }
  return RGB(channels[0], channels[1], channels[2]);
}

// The tool tip and the status tip of a hint "short|long"; a hint without "|" is both.
std::pair<QString, QString> splitHint(const std::u16string& hint) {
  const QString text = QString::fromStdU16String(hint);
  const auto bar = text.indexOf(u'|');
  if (bar < 0) return {text, text};
  // Only the first bar splits: "A|B|C" gives the tool tip "A" and the status tip "B|C".
  return {text.left(bar), text.mid(bar + 1)};
}

// The widget that takes the items of a parent item: the toolbar or menu itself, or a sub-menu item's menu.
QWidget* itemContainer(QObject* parentItem) {
  if (auto* widget = qobject_cast<QWidget*>(parentItem)) return widget;
  if (auto* item = qobject_cast<QAction*>(parentItem)) return item->menu<QMenu*>();
  return nullptr;
}

// Copies the whole visible state each time, because QAction::changed does not tell which property
// changed. Checkable goes before checked, since the checked state only counts on a checkable item.
void followAction(QAction* item, QAction* action) {
  item->setText(action->text());
  item->setIcon(action->icon());
  item->setShortcut(action->shortcut());
  item->setToolTip(action->toolTip());
  item->setStatusTip(action->statusTip());
  item->setEnabled(action->isEnabled());
  item->setCheckable(action->isCheckable());
  item->setChecked(action->isChecked());
  item->setVisible(action->isVisible());
}

// Must run after the item has joined the container: a toolbar creates the button for an action
// only when the action is added, and widgetForAction finds nothing before that.
void applyDisplayMode(QWidget* container, QAction* item, TTBItemDisplayMode displayMode) {
  item->setProperty("DisplayMode", static_cast<int>(displayMode));
  item->setIconVisibleInMenu(displayMode != nbdmTextOnly && displayMode != nbdmTextOnlyInMenus);
  auto* toolBar = qobject_cast<QToolBar*>(container);
  if (toolBar == nullptr) return;
  auto* button = qobject_cast<QToolButton*>(toolBar->widgetForAction(item));
  if (button == nullptr) return;
  switch (displayMode) {
    case nbdmTextOnly: button->setToolButtonStyle(Qt::ToolButtonTextOnly); break;
    case nbdmImageAndText: button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon); break;
    // Covers nbdmDefault and nbdmTextOnlyInMenus, which differ only inside menus. An item without
    // an icon falls back to its text, as it would otherwise be a blank button; the icon is looked
    // at once, during this call.
    default: button->setToolButtonStyle(item->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
  }
}

// A new item that shows the action; a sub-menu item gets its menu before it joins the container, so that a
// toolbar makes a menu button for it.
QAction* newLinkedItem(QObject* owner, QWidget* container, QAction* action, bool withMenu) {
  auto* item = new QAction(owner);
  if (withMenu) {
    // The menu has no parent and QAction::setMenu does not take ownership, so the destroyed
    // handler below is what frees it together with the item.
    auto* menu = new QMenu;
    item->setMenu(menu);
    QObject::connect(item, &QObject::destroyed, [menu] { delete menu; });
  }
  // Without an action the item stays blank and unlinked, which still works as a holder for a
  // sub-menu.
  if (action != nullptr) {
    followAction(item, action);
    // The item is the context object here and the action is the receiver in the next connection,
    // so Qt drops each link when either side is destroyed and neither lambda runs with a dangling
    // pointer.
    QObject::connect(action, &QAction::changed, item, [item, action] { followAction(item, action); });
    QObject::connect(item, &QAction::triggered, action, [action] { action->trigger(); });
  }
  // addAction does not take ownership; the item lives until its owner deletes it.
  container->addAction(item);
  return item;
}

// Override cursors set by onShellExecuteBeginCall and not yet restored. It keeps an unmatched end
// call from popping a cursor that other code pushed.
int busyCursors = 0;

}  // namespace

// ---- Pictures -------------------------------------------------------------------------------------------

void TGraphic::LoadFromStream(TStream& stream) {
  const char* format = qtFormatOf(kind_);
  if (format == nullptr) throw EInvalidGraphic("Metafiles cannot be shown");
  // Counts only what is left after the current position, so a picture may start in the middle of a
  // stream, but it must be the last thing in it.
  const int64_t size = stream.Size() - stream.Position();
  if (size <= 0 || size > kMaxPictureBytes) throw EInvalidGraphic("Invalid image");
  QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
  stream.ReadBuffer(bytes.data(), size);
  // Decoding goes into a local image, so a failed load leaves the picture held before untouched.
  QImage image;
  if (!image.loadFromData(bytes, format)) throw EInvalidGraphic("Invalid image");
  image_ = std::move(image);
}

TImageType GetImageTypeFromStream(TStream& stream) {
  const int64_t start = stream.Position();
  std::array<uint8_t, 100> bytes{};
  const int64_t got = stream.Read(bytes.data(), static_cast<int64_t>(bytes.size()));
  // The position goes back before any test, so the caller can hand the same stream straight to
  // LoadFromStream.
  stream.SetPosition(start);
  // The tests below reach at most byte 19 ("JFIF" at offset 16), apart from the last metafile
  // test, which asks for all 100 bytes itself.
  if (got < 20) return itUnknown;
  std::array<uint8_t, 20> upper{};
  // The upper-case copy lets text marks such as "Exif" or "gif" match in either case; binary
  // signatures are compared with the raw bytes.
  std::transform(bytes.begin(), bytes.begin() + 20, upper.begin(),
                 [](uint8_t c) { return static_cast<uint8_t>(std::toupper(c)); });
  const uint8_t* b = bytes.data();
  const uint8_t* u = upper.data();
  if (b[0] == 0xFF && ((startsWithAt(u, 6, "JF") && (startsWithAt(u, 8, "IF") || startsWithAt(u, 8, "XX"))) ||
                       startsWithAt(u, 6, "EXIF") || startsWithAt(u, 16, "JFIF") ||
                       startsWithAt(b, 6, "Photoshop 3.0"))) {
    return itJPEG;
  }
  if (startsWithAt(b, 0, "\x89PNG\r\n\x1A\n")) return itPNG;
  if (startsWithAt(u, 0, "GIF")) return itGIF;
  if (startsWithAt(b, 0, "BM")) return itBitmap;
  if (littleEndian32(b) == 0x00010000) return itIcon;
  if (littleEndian32(b) == 0x00020000) return itCursor;
  if (littleEndian32(b) == 0x9AC6CDD7) return itMetafile;
  // The second metafile form starts with the number 1 and has the bytes 20 45 4D 46 (" EMF") at
  // offset 40. The number alone would be too weak a sign.
  if (got == 100 && littleEndian32(b) == 1 && littleEndian32(b + 40) == 0x464D4520) return itMetafile;
  return itUnknown;
}

std::unique_ptr<TGraphic> CreateImageFromType(TImageType kind) {
  if (!FileTypeIsGraphic(kind)) return nullptr;
  return std::make_unique<TGraphic>(kind);
}

// Relies on the numeric order of the kinds: 0 to 4 are graphics, 5 (cursor) is left out and 6
// (metafile) is let in. A metafile therefore gets a TGraphic, whose LoadFromStream then refuses
// it.
bool FileTypeIsGraphic(TImageType kind) { return kind <= itIcon || kind == itMetafile; }

std::unique_ptr<TGraphic> LoadImageFromFile(const std::u16string& fileName) {
  // The optional lets the stream outlive the try block, so that the handler covers only the
  // opening and read errors later on are not taken for a missing file.
  std::optional<TFileStream> file;
  try {
    file.emplace(std::filesystem::path(fileName), fmOpenRead | fmShareDenyWrite);
  } catch (const EFOpenError&) {
    return nullptr;
  }
  std::unique_ptr<TGraphic> graphic = CreateImageFromType(GetImageTypeFromStream(*file));
  if (graphic == nullptr) return nullptr;
  try {
    graphic->LoadFromStream(*file);
  } catch (const EInvalidGraphic&) {
    return nullptr;
  }
  return graphic;
}

bool HexStringToMemoryStream(std::string_view text, TStream& stream) {
  if (text.empty() || text.size() % 2 != 0) return false;
  // All digits are decoded here before the stream is touched, which is how a bad character near
  // the end still leaves it unchanged. "424D" becomes the two bytes 0x42 and 0x4D.
  std::string bytes(text.size() / 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int high = hexDigit(static_cast<unsigned char>(text[2 * i]));
    const int low = hexDigit(static_cast<unsigned char>(text[2 * i + 1]));
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<char>(high * 16 + low);
  }
  // Setting the size first cuts off older, longer content that would otherwise remain behind the
  // new bytes.
  stream.SetSize(static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  return true;
}

std::unique_ptr<TGraphic> LoadImageFromStringEx(std::string_view text) {
  try {
    TMemoryStream stream;
    if (!HexStringToMemoryStream(text, stream)) return nullptr;
    std::unique_ptr<TGraphic> graphic = CreateImageFromType(GetImageTypeFromStream(stream));
    if (graphic != nullptr) graphic->LoadFromStream(stream);
    return graphic;
  } catch (const Exception&) {
    // Catches the base class, so stream errors end as nil too, unlike in LoadImageFromFile.
    return nullptr;
  }
}

void CaptureScreen(QImage& bitmap) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    bitmap = QImage();
    return;
  }
  const QSize size = screen->size();
  QImage shot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB888);
  // On a scaled display the grab comes in device pixels: at a ratio of 2, a 1920 x 1080 screen
  // gives 3840 x 2160, which is brought back to the screen's logical size.
  if (shot.size() != size) shot = shot.scaled(size);
  bitmap = shot;
}

// ---- Colours --------------------------------------------------------------------------------------------

TColor HTMLToColor(std::u16string_view text, TColor defaultColor) { return htmlToColor(text, defaultColor); }
TColor HTMLToColor(std::string_view text, TColor defaultColor) { return htmlToColor(text, defaultColor); }

bool ColorSimilar(TColor a, TColor b, int tolerance) {
  const TColor left = ColorToRGB(a);
  const TColor right = ColorToRGB(b);
  // The tolerance is inclusive and applies to each channel alone: with 10, a difference of 10 in
  // all three still matches, while 11 in a single one does not.
  return std::abs(GetRValue(left) - GetRValue(right)) <= tolerance &&
         std::abs(GetGValue(left) - GetGValue(right)) <= tolerance &&
         std::abs(GetBValue(left) - GetBValue(right)) <= tolerance;
}

void UpdateTBToolbarSystemFont() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr || qRound(screen->logicalDotsPerInch()) == 96) return;
  // Naming the class limits the font to toolbars and classes derived from them; other widgets keep
  // theirs.
  QApplication::setFont(QApplication::font("QMenu"), "QToolBar");
}

// ---- Actions and toolbar items --------------------------------------------------------------------------

QAction* createAction(TActionClass actionClass, QObject* actionList, const std::u16string& caption,
                      int helpContext, int tag, const std::u16string& shortCut,
                      const TActionExecuteEvent& onExecute, int imageIndex, const std::u16string& hint) {
  if (actionClass == nullptr) return nullptr;
  QAction* action = actionClass(actionList);
  if (action == nullptr) return nullptr;
  // Being the parent only settles ownership. A widget must also list the action for its shortcut
  // to work there, and a group must list it to manage its checked state.
  if (auto* widget = qobject_cast<QWidget*>(actionList)) widget->addAction(action);
  if (auto* group = qobject_cast<QActionGroup*>(actionList)) group->addAction(action);
  action->setText(QString::fromStdU16String(caption));
  action->setProperty("HelpContext", helpContext);
  action->setProperty("Tag", tag);
  action->setProperty("ImageIndex", imageIndex);
  if (!shortCut.empty()) {
    // Portable text is read the same in every language, for example "Ctrl+S".
    action->setShortcut(QKeySequence(QString::fromStdU16String(shortCut), QKeySequence::PortableText));
  }
  // The handler is copied into the connection, which ends with the action, so the caller's
  // function object need not outlive this call.
  if (onExecute) QObject::connect(action, &QAction::triggered, action, [action, onExecute] { onExecute(action); });
  const auto [toolTip, statusTip] = splitHint(hint);
  action->setToolTip(toolTip);
  action->setStatusTip(statusTip);
  return action;
}

QAction* addToolbarItem(QObject* owner, QObject* parentItem, QAction* action, TTBItemDisplayMode displayMode) {
  // The container is resolved before anything is created, so a parent that can take no items
  // leaves no stray item with the owner.
  QWidget* container = itemContainer(parentItem);
  if (container == nullptr) return nullptr;
  QAction* item = newLinkedItem(owner, container, action, false);
  applyDisplayMode(container, item, displayMode);
  return item;
}

QAction* addToolbarSubItem(QObject* owner, QObject* parentItem, QAction* action, bool dropdownCombo,
                           TTBItemDisplayMode displayMode) {
  QWidget* container = itemContainer(parentItem);
  if (container == nullptr) return nullptr;
  QAction* item = newLinkedItem(owner, container, action, true);
  item->setProperty("DropdownCombo", dropdownCombo);
  applyDisplayMode(container, item, displayMode);
  if (auto* toolBar = qobject_cast<QToolBar*>(container)) {
    if (auto* button = qobject_cast<QToolButton*>(toolBar->widgetForAction(item))) {
      // The popup mode belongs to the toolbar's button, so inside a menu the choice survives only
      // as the "DropdownCombo" property.
      button->setPopupMode(dropdownCombo ? QToolButton::MenuButtonPopup : QToolButton::InstantPopup);
    }
  }
  return item;
}

void addToolbarSeparator(QObject* owner, QObject* parentItem) {
  QWidget* container = itemContainer(parentItem);
  if (container == nullptr) return;
  auto* separator = new QAction(owner);
  separator->setSeparator(true);
  container->addAction(separator);
}

// ---- Windows, text and the registry ---------------------------------------------------------------------

QWidget* getActiveWindowHandle() { return QApplication::activeWindow(); }

// Asking winId() would create a native window as a side effect; testing the created state and
// reading internalWinId() avoids that.
WId getSafeControlHandle(QWidget* form) {
  if (form == nullptr || !form->testAttribute(Qt::WA_WState_Created)) return 0;
  return form->internalWinId();
}

int GetTextWidthW(QPainter* canvas, std::u16string_view text) {
  if (canvas == nullptr || text.empty()) return 0;
  // The metrics are taken for the painter's own device, so that widths fit a printer or an image
  // as well as the screen.
  const QFontMetrics metrics(canvas->font(), canvas->device());
  int width = 0;
  for (const QString& line : QString::fromStdU16String(std::u16string(text)).split(u'\n')) {
    width = std::max(width, metrics.horizontalAdvance(line));
  }
  return width;
}

int GetTextHeightW(QPainter* canvas) {
  if (canvas == nullptr) return 0;
  return QFontMetrics(canvas->font(), canvas->device()).height();
}

bool readRegistryValue(TWideRegistry& registry, platform::RegRoot rootKey, std::u16string_view keyPath,
                       std::u16string& value) {
  registry.SetRootKey(rootKey);
  // When the key does not open, the value keeps what it held, but the registry object is left on
  // the new root key.
  if (!registry.OpenKeyReadOnly(keyPath)) return false;
  try {
    value = registry.ReadString(u"");
  } catch (const ERegistryException&) {
    // A key whose default value cannot be read still counts as opened: the result is true with an
    // empty value.
    value.clear();
  }
  registry.CloseKey();
  return true;
}

bool flashInstalled(std::u16string* path) {
  TWideRegistry registry(KEY_READ);
  std::u16string file;
  // The machine's key is tried only when the user's key cannot be opened. A user key with an empty
  // value still wins, and the test then fails on the empty file name.
  if (!readRegistryValue(registry, platform::RegRoot::CurrentUser, kFlashInprocServer, file) &&
      !readRegistryValue(registry, platform::RegRoot::LocalMachine, kFlashInprocServer, file)) {
    return false;
  }
  const std::filesystem::path fileName(file);
  if (path != nullptr) {
    // The folder is handed out before the file is checked, so it can be filled in although the
    // result is false. "/opt/flash/player.ocx" gives "/opt/flash/"; a name without a folder gives
    // an empty text.
    std::u16string folder = fileName.parent_path().u16string();
    if (!folder.empty()) folder += static_cast<char16_t>(std::filesystem::path::preferred_separator);
    *path = folder;
  }
  // With an error code, is_regular_file reports an unreadable path as false instead of throwing.
  std::error_code error;
  if (file.empty() || !std::filesystem::is_regular_file(fileName, error)) return false;
  const std::optional<TFileVersion> version = readPEFileVersion(fileName);
  return version.has_value() && version->Major > 8;
}

void onShellExecuteBeginCall() {
  if (QGuiApplication::instance() == nullptr) return;
  // Qt stacks override cursors, so nested starts each need their own end call before the earlier
  // cursor returns.
  QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
  ++busyCursors;
}

void onShellExecuteEndCall(bool) {
  if (busyCursors == 0 || QGuiApplication::instance() == nullptr) return;
  --busyCursors;
  QGuiApplication::restoreOverrideCursor();
}

void initCommonFunctionsVisual() {
  // Reads the screen and the application's fonts, so the application object must exist by now.
  UpdateTBToolbarSystemFont();
  setShellExecuteCallHooks(onShellExecuteBeginCall, onShellExecuteEndCall);
}

// Removes only the hooks; the toolbar font stays as set.
void doneCommonFunctionsVisual() { setShellExecuteCallHooks(nullptr, nullptr); }

}  // namespace vd
