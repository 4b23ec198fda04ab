/*
 * Exercises picture detection and loading, hexadecimal and colour text, screen capture, toolbar
 * actions, window handles, text measuring, a registry lookup for an installed player and the busy
 * cursor. Small helpers build the input bytes, either encoded by Qt or put together by hand, and
 * the tests hand them over as streams, files or hexadecimal text. Tests that touch files or the
 * registry use a fixture with its own sandbox. The widget, screen and cursor tests need a running
 * QApplication.
 */
#include "lib/controls/commonFunctionsVisual.h"

#include <QApplication>
#include <QBuffer>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/lib/common/PEImageBuilder.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

// Qt writes the picture into a memory buffer, so the tests work on genuine file bytes of the
// format without keeping sample files.
std::string encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}

// Width and height differ so that a swap would show, and the single flat colour lets one pixel
// stand for the whole picture.
QImage sampleImage() {
  QImage image(3, 2, QImage::Format_RGB32);
  image.fill(QColor(255, 128, 0));
  return image;
}

// A 1 x 1 GIF with one red pixel (Qt reads GIF but does not write it).
const std::string kGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xFF\x00\x00\x00\x00\x00"
                       ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                       35);

// The first six bytes of a JPEG file: start of image and a marker segment's head.
const std::string kJpegStart("\xFF\xD8\xFF\xE1\x00\x10", 6);

// Fills up with zero bytes to 20, the shortest input the detection accepts in the cases below. A
// longer head is kept whole: the 24 characters of "plain text, nothing else" stay 24.
std::string padded(std::string head, size_t size = 20) {
  head.resize(std::max(size, head.size()), '\0');
  return head;
}

// Holds just what marks an enhanced metafile: a first record type of 1 in little-endian order and
// " EMF" at offset 40. The length is exactly 100, so cutting off one byte gives the case that must
// fail.
std::string emfHeader() {
  std::string bytes(100, '\0');
  bytes[0] = 1;
  bytes.replace(40, 4, " EMF");
  return bytes;
}

// Writes the high half of a byte first, so 'J' (0x4A) becomes "4A" or "4a".
std::string hexOf(const std::string& bytes, bool lowerCase) {
  static const char* upper = "0123456789ABCDEF";
  static const char* lower = "0123456789abcdef";
  const char* digits = lowerCase ? lower : upper;
  std::string text;
  // The loop variable must be unsigned: with a signed char a byte such as 0xFF would be negative,
  // and the shift would index before the digit table.
  for (unsigned char c : bytes) {
    text += digits[c >> 4];
    text += digits[c & 15];
  }
  return text;
}

// Binary mode matters because a PNG signature contains line-end bytes that text mode may
// translate. The temporary stream closes at the end of the statement, so the file is complete
// before a caller reads it.
void writeFile(const std::filesystem::path& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(PictureTypes, TakenFromTheFirstBytesAndThePositionKept) {
  struct Case {
    std::string bytes;
    TImageType expected;
    const char* why;
  };
  // Literals containing zero bytes carry an explicit length, since a plain C string would end at
  // the first zero. In the "JFIF at 16" row four head bytes and twelve fillers put the name at
  // offset 16 instead of 6.
  const Case cases[] = {
      {encoded(sampleImage(), "PNG"), itPNG, "PNG signature"},
      {encoded(sampleImage(), "JPG"), itJPEG, "JFIF marker at 6"},
      {padded(kJpegStart + "Exif"), itJPEG, "EXIF at 6, either case"},
      {padded(kJpegStart + "exif"), itJPEG, "EXIF at 6, either case"},
      {padded(kJpegStart + "JFXX"), itJPEG, "JFXX at 6"},
      {padded(kJpegStart + "Photoshop 3.0"), itJPEG, "Photoshop marker"},
      {padded(kJpegStart + "Photoshop 2.0"), itUnknown, "another marker"},
      {padded("\xFF\xD8\xFF\xE0" + std::string(12, 'x') + "JFIF"), itJPEG, "JFIF at 16"},
      {padded("\xFE" + kJpegStart.substr(1) + "JFIF"), itUnknown, "JFIF without the leading $FF"},
      {kGif, itGIF, "GIF"},
      {padded("gif89a"), itGIF, "gif in lower case"},
      {encoded(sampleImage(), "BMP"), itBitmap, "BM"},
      {encoded(sampleImage(), "ICO"), itIcon, "00 00 01 00"},
      {padded(std::string("\x00\x00\x02\x00", 4)), itCursor, "00 00 02 00"},
      {padded("\xD7\xCD\xC6\x9A"), itMetafile, "placeable metafile key"},
      {emfHeader(), itMetafile, "enhanced metafile header"},
      {emfHeader().substr(0, 99), itUnknown, "an EMF header needs 100 bytes"},
      {std::string(encoded(sampleImage(), "PNG").substr(0, 19)), itUnknown, "fewer than 20 bytes"},
      {padded("plain text, nothing else"), itUnknown, "no known signature"},
  };
  for (const Case& c : cases) {
    // Three foreign bytes come first, so the detection has to read from the current position, not
    // from the start of the stream, and must return to position 3 afterwards.
    TMemoryStream stream;
    stream.WriteBuffer("pre", 3);
    stream.WriteBuffer(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
    stream.SetPosition(3);
    EXPECT_EQ(GetImageTypeFromStream(stream), c.expected) << c.why;
    EXPECT_EQ(stream.Position(), 3) << c.why;
  }
}

// The two functions have to agree: a kind that counts as graphic gives an empty picture object of
// that same kind, and a kind that does not gives null. Metafiles belong to the first group
// although their content cannot be loaded.
TEST(PictureTypes, WhichKindsAreGraphicAndWhatTheyMake) {
  for (TImageType kind : {itBitmap, itJPEG, itPNG, itGIF, itIcon, itMetafile}) {
    EXPECT_TRUE(FileTypeIsGraphic(kind)) << int(kind);
    ASSERT_NE(CreateImageFromType(kind), nullptr) << int(kind);
    EXPECT_EQ(CreateImageFromType(kind)->Kind(), kind);
    EXPECT_TRUE(CreateImageFromType(kind)->Empty());
  }
  for (TImageType kind : {itCursor, itUnknown, TImageType{7}}) {
    EXPECT_FALSE(FileTypeIsGraphic(kind)) << int(kind);
    EXPECT_EQ(CreateImageFromType(kind), nullptr) << int(kind);
  }
}

class PictureFiles : public ::testing::Test {
 protected:
  // Returns the full path inside the sandbox, ready to be passed to the loader.
  std::filesystem::path file(const char* name, const std::string& bytes) {
    const auto path = sandbox.root() / name;
    writeFile(path, bytes);
    return path;
  }
  test::TestSandbox sandbox;
};

// The extensions are wrong on purpose: PNG bytes are called .jpg and GIF bytes .png, so a loader
// that went by the name would report the wrong kind. PNG is lossless, which allows an exact
// comparison of the pixel.
TEST_F(PictureFiles, TheKindComesFromTheBytesNotTheName) {
  const auto picture = LoadImageFromFile(file("photo.jpg", encoded(sampleImage(), "PNG")).u16string());
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->Kind(), itPNG);
  EXPECT_EQ(picture->Width(), 3);
  EXPECT_EQ(picture->Height(), 2);
  EXPECT_EQ(picture->Image().pixelColor(1, 1), QColor(255, 128, 0));

  const auto gif = LoadImageFromFile(file("red.png", kGif).u16string());
  ASSERT_NE(gif, nullptr);
  EXPECT_EQ(gif->Kind(), itGIF);
  EXPECT_EQ(gif->Image().pixelColor(0, 0).rgb(), QColor(255, 0, 0).rgb());
}

TEST_F(PictureFiles, NothingForWhatCannotBeOpenedOrIsNoValidPicture) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* why;
  };
  // Thirty bytes are enough to be recognised as PNG, but the header chunk ends at byte 33 (8
  // signature, 8 length and type, 13 data, 4 checksum). The failure therefore comes from decoding,
  // not from detection.
  std::string truncatedPng = encoded(sampleImage(), "PNG");
  truncatedPng.resize(30);
  // The rows fail at different stages: no signature, a signature without a picture, a recognised
  // kind that is not graphic, a graphic kind that cannot be read, and no bytes at all. Each ends
  // in null, not in an exception.
  const Case cases[] = {
      {"notes.png", "just some words, no picture here", "no known kind"},
      {"broken.png", truncatedPng, "a PNG signature with no picture behind it"},
      {"pointer.cur", padded(std::string("\x00\x00\x02\x00", 4)), "cursors are no graphic kind"},
      {"drawing.emf", emfHeader(), "metafiles cannot be read here"},
      {"empty.bmp", "", "an empty file"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoadImageFromFile(file(c.name, c.bytes).u16string()), nullptr) << c.why;
  }
  EXPECT_EQ(LoadImageFromFile((sandbox.root() / "missing.png").u16string()), nullptr);
  EXPECT_EQ(LoadImageFromFile(sandbox.root().u16string()), nullptr) << "a folder";
}

TEST(HexText, DecodesPairsOfEitherCaseAndRefusesAnythingElse) {
  struct Case {
    std::string text;
    bool ok;
    std::string bytes;
    const char* why;
  };
  const Case cases[] = {
      {"4A4B00FF", true, std::string("JK\x00\xFF", 4), "upper case"},
      {"4a4bff", true, "JK\xFF", "lower-case letters are digits too, not zeros"},
      {"", false, "", "empty text"},
      {"4A4", false, "", "odd length"},
      {"4G", false, "", "G is no hexadecimal digit"},
      {"4 ", false, "", "a blank is no hexadecimal digit"},
  };
  for (const Case& c : cases) {
    TMemoryStream stream;
    // The old content shows both outcomes: on success it is replaced, so "4A4B00FF" leaves 4 bytes
    // and not 7, and on refusal its 3 bytes remain. After success the position is 0, so a reader
    // can start at once.
    stream.WriteBuffer("old", 3);
    EXPECT_EQ(HexStringToMemoryStream(c.text, stream), c.ok) << c.why;
    if (c.ok) {
      EXPECT_EQ(stream.Position(), 0) << c.why;
      ASSERT_EQ(stream.Size(), static_cast<int64_t>(c.bytes.size())) << c.why;
      EXPECT_EQ(std::string(static_cast<const char*>(stream.Memory()), c.bytes.size()), c.bytes) << c.why;
    } else {
      EXPECT_EQ(stream.Size(), 3) << "left alone: " << c.why;
    }
  }
}

TEST(HexText, PicturesFromHexadecimalText) {
  for (const bool lowerCase : {false, true}) {
    const auto picture = LoadImageFromStringEx(hexOf(encoded(sampleImage(), "PNG"), lowerCase));
    ASSERT_NE(picture, nullptr) << lowerCase;
    EXPECT_EQ(picture->Kind(), itPNG);
    EXPECT_EQ(picture->Width(), 3);
  }
  // This text decodes without trouble, but the resulting bytes match no picture kind. The next one
  // has five digits and already fails as hexadecimal text.
  EXPECT_EQ(LoadImageFromStringEx(hexOf("no picture at all, only text", false)), nullptr);
  EXPECT_EQ(LoadImageFromStringEx("89504"), nullptr);
  EXPECT_EQ(LoadImageFromStringEx(""), nullptr);
  std::string broken = encoded(sampleImage(), "PNG");
  // Forty bytes keep the signature and the header chunk but no pixel data, so the kind is
  // recognised and decoding fails.
  broken.resize(40);
  EXPECT_EQ(LoadImageFromStringEx(hexOf(broken, false)), nullptr);
}

TEST(Colours, HtmlColourText) {
  // The fallback differs from the valid colours in the table, so a failed conversion cannot be
  // mistaken for a result, not even for black.
  const TColor fallback = RGB(1, 2, 3);
  struct Case {
    const char* text;
    TColor expected;
    const char* why;
  };
  const Case cases[] = {
      {"#FF8000", RGB(255, 128, 0), "orange"},
      {"#ff8000", RGB(255, 128, 0), "lower case"},
      {"#000000", RGB(0, 0, 0), "black is no failure"},
      {"#FF80", fallback, "too short"},
      {"FF8000", fallback, "no number sign"},
      {"#FF80000", fallback, "too long"},
      {"#GG8000", fallback, "not hexadecimal"},
      {"", fallback, "empty"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HTMLToColor(std::string_view(c.text), fallback), c.expected) << c.why;
    // Widens the text character by character, which is enough because the cases are plain ASCII.
    // Both overloads then have to give the same answer.
    const std::u16string wide(c.text, c.text + std::char_traits<char>::length(c.text));
    EXPECT_EQ(HTMLToColor(std::u16string_view(wide), fallback), c.expected) << c.why;
  }
}

TEST(Colours, SimilarWithinTheTolerance) {
  // The tolerance is inclusive and applies to each channel separately: 110 and 90 lie exactly 10
  // from 100 and pass, while 111 or 89 in a single channel is enough to fail.
  EXPECT_TRUE(ColorSimilar(RGB(100, 100, 100), RGB(110, 90, 105), 10));
  EXPECT_FALSE(ColorSimilar(RGB(100, 100, 100), RGB(111, 100, 100), 10)) << "red";
  EXPECT_FALSE(ColorSimilar(RGB(100, 100, 100), RGB(100, 89, 100), 10)) << "green";
  EXPECT_FALSE(ColorSimilar(RGB(100, 100, 100), RGB(100, 100, 111), 10)) << "blue";
  EXPECT_TRUE(ColorSimilar(RGB(7, 8, 9), RGB(7, 8, 9), 0));
  EXPECT_TRUE(ColorSimilar(clWindow, ColorToRGB(clWindow), 0)) << "system colours are resolved";
}

TEST(Screen, CaptureHasTheScreensSize) {
  QImage shot;
  CaptureScreen(shot);
  ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
  // QScreen::size() counts device-independent pixels, so on a scaled screen the capture is
  // expected at that size and not at the physical resolution.
  EXPECT_EQ(shot.size(), QGuiApplication::primaryScreen()->size());
}

TEST(Actions, CreateActionSetsEverythingItIsGiven) {
  QWidget list;
  int executed = 0;
  // The last argument is split at the bar: the part before it becomes the tool tip, the part after
  // it the status tip. Help context, tag and image index are kept as dynamic properties of the
  // action.
  QAction* action = createAction(&newActionOf<QAction>, &list, u"&Bold", 120, 7, u"Ctrl+B",
                                 [&executed](QAction*) { ++executed; }, 4, u"Bold|Makes the text bold");
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->parent(), &list);
  EXPECT_TRUE(list.actions().contains(action));
  EXPECT_EQ(action->text(), "&Bold");
  EXPECT_EQ(action->property("HelpContext").toInt(), 120);
  EXPECT_EQ(action->property("Tag").toInt(), 7);
  EXPECT_EQ(action->property("ImageIndex").toInt(), 4);
  EXPECT_EQ(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_B));
  EXPECT_EQ(action->toolTip(), "Bold");
  EXPECT_EQ(action->statusTip(), "Makes the text bold");
  action->trigger();
  EXPECT_EQ(executed, 1);

  // Without a bar the whole text serves as the status tip. Empty shortcut text sets no shortcut,
  // and a null handler is accepted.
  QAction* plain = createAction(&newActionOf<QAction>, &list, u"Plain", 0, 0, u"", nullptr, -1, u"Plain");
  EXPECT_TRUE(plain->shortcut().isEmpty());
  EXPECT_EQ(plain->statusTip(), "Plain");
  // Without a function to make the action there is nothing to set up, and the result is null.
  EXPECT_EQ(createAction(nullptr, &list, u"x", 0, 0, u"", nullptr, -1, u""), nullptr);
}

TEST(Actions, ToolbarItemsFollowTheirAction) {
  QWidget owner;
  QToolBar toolBar;
  QAction action(QString("Save"));
  int triggered = 0;
  QObject::connect(&action, &QAction::triggered, [&triggered] { ++triggered; });

  // The toolbar gets an action of its own, owned by the first argument, which mirrors the text and
  // enabled state of the source action and passes its own trigger back to it.
  QAction* item = addToolbarItem(&owner, &toolBar, &action, nbdmImageAndText);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->parent(), &owner);
  EXPECT_TRUE(toolBar.actions().contains(item));
  auto* button = qobject_cast<QToolButton*>(toolBar.widgetForAction(item));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
  action.setText("Save all");
  action.setEnabled(false);
  EXPECT_EQ(item->text(), "Save all");
  EXPECT_FALSE(item->isEnabled());
  // An explicitly disabled QAction ignores trigger(), so the source has to be enabled again before
  // the trigger can be counted.
  action.setEnabled(true);
  item->trigger();
  EXPECT_EQ(triggered, 1);
  EXPECT_EQ(addToolbarItem(&owner, nullptr, &action, nbdmDefault), nullptr);
}

TEST(Actions, SubItemsSeparatorsAndMenus) {
  QWidget owner;
  QToolBar toolBar;
  QAction colour(QString("Colour"));
  QAction red(QString("Red"));
  // Both passes use the same toolbar and source action. The count of 2 below, one item and one
  // separator, therefore also shows that the second sub-item has its own menu; a shared one would
  // hold 4.
  for (const bool combo : {true, false}) {
    QAction* sub = addToolbarSubItem(&owner, &toolBar, &colour, combo, nbdmDefault);
    ASSERT_NE(sub, nullptr);
    ASSERT_NE(sub->menu<QMenu*>(), nullptr);
    auto* button = qobject_cast<QToolButton*>(toolBar.widgetForAction(sub));
    ASSERT_NE(button, nullptr);
    // A combo item is split, with a separate arrow for the menu; otherwise a click anywhere on the
    // button opens it.
    EXPECT_EQ(button->popupMode(), combo ? QToolButton::MenuButtonPopup : QToolButton::InstantPopup);
    QAction* inner = addToolbarItem(&owner, sub, &red, nbdmTextOnly);
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(sub->menu<QMenu*>()->actions().contains(inner));
    EXPECT_FALSE(inner->isIconVisibleInMenu());
    addToolbarSeparator(&owner, sub);
    ASSERT_EQ(sub->menu<QMenu*>()->actions().size(), 2);
    EXPECT_TRUE(sub->menu<QMenu*>()->actions().last()->isSeparator());
  }
  // A separator without a parent has no result to check; the call just has to return without
  // failing.
  addToolbarSeparator(&owner, nullptr);
  EXPECT_EQ(addToolbarSubItem(&owner, nullptr, &colour, true, nbdmDefault), nullptr);
}

TEST(Windows, SafeHandleCreatesNoWindow) {
  EXPECT_EQ(getSafeControlHandle(nullptr), 0u);
  QWidget form;
  EXPECT_EQ(getSafeControlHandle(&form), 0u);
  // QWidget::winId() would create the native window as a side effect. This checks that asking for
  // the handle did not, so 0 really means that no window exists yet.
  EXPECT_FALSE(form.testAttribute(Qt::WA_WState_Created));
  form.show();
  EXPECT_NE(getSafeControlHandle(&form), 0u);
}

TEST(Windows, ActiveWindowOrNone) {
  QWidget form;
  form.show();
  // Set by hand, because a window system may activate a shown window later or not at all.
  QApplication::setActiveWindow(&form);
  EXPECT_EQ(getActiveWindowHandle(), &form);
  form.hide();
  QApplication::setActiveWindow(nullptr);
  EXPECT_EQ(getActiveWindowHandle(), nullptr);
}

TEST(Text, MeasuredInThePaintersFont) {
  EXPECT_EQ(GetTextWidthW(nullptr, u"abc"), 0);
  EXPECT_EQ(GetTextHeightW(nullptr), 0);
  QImage image(100, 100, QImage::Format_RGB32);
  QPainter painter(&image);
  QFont font = painter.font();
  font.setPixelSize(20);
  painter.setFont(font);
  // The metrics are built for the same image the painter draws on, so both sides measure at the
  // same resolution.
  const QFontMetrics metrics(font, &image);
  EXPECT_EQ(GetTextHeightW(&painter), metrics.height());
  EXPECT_EQ(GetTextWidthW(&painter, u"Width"), metrics.horizontalAdvance("Width"));
  EXPECT_EQ(GetTextWidthW(&painter, u""), 0);
  EXPECT_EQ(GetTextWidthW(&painter, u"ab\nabcdef"), metrics.horizontalAdvance("abcdef")) << "the widest line";
}

class FlashTest : public ::testing::Test {
 protected:
  // Writes the default value of the class's server key, where the lookup finds the player's path.
  // The root selects a user or a machine registration. An ASSERT that fails here leaves this
  // helper but not the calling test.
  void registerFlash(platform::RegRoot root, const std::filesystem::path& file) {
    TWideRegistry registry;
    registry.SetRootKey(root);
    ASSERT_TRUE(registry.OpenKey(
        u"Software\\Classes\\CLSID\\{D27CDB6E-AE6D-11CF-96B8-444553540000}\\InprocServer32", true));
    registry.WriteString(u"", file.u16string());
  }
  // Builds an executable image with the wanted major version and puts it into a folder of its own,
  // such as flash10 for version 10.
  std::filesystem::path player(uint16_t major) {
    test::PEImageOptions options;
    options.major = major;
    const std::vector<uint8_t> image = test::buildPEImage(options);
    const auto folder = sandbox.root() / ("flash" + std::to_string(major));
    std::filesystem::create_directories(folder);
    const auto file = folder / "Flash.ocx";
    writeFile(file, std::string(image.begin(), image.end()));
    return file;
  }
  // The lookup reports the folder with a trailing slash, which parent_path() leaves out.
  static std::u16string folderOf(const std::filesystem::path& file) {
    return file.parent_path().u16string() + u"/";
  }
  test::TestSandbox sandbox;
};

TEST_F(FlashTest, NothingRegisteredIsNoPlayer) {
  // With no registration the output must stay as the caller set it, hence the starting text.
  std::u16string path = u"unchanged";
  EXPECT_FALSE(flashInstalled(&path));
  EXPECT_EQ(path, u"unchanged");
}

TEST_F(FlashTest, VersionNineOrLaterCounts) {
  const auto file = player(10);
  registerFlash(platform::RegRoot::CurrentUser, file);
  std::u16string path;
  EXPECT_TRUE(flashInstalled(&path));
  EXPECT_EQ(path, folderOf(file));
  EXPECT_TRUE(flashInstalled());
}

TEST_F(FlashTest, AnOldPlayerOrAMissingFileDoesNot) {
  const auto old = player(8);
  registerFlash(platform::RegRoot::CurrentUser, old);
  std::u16string path;
  EXPECT_FALSE(flashInstalled(&path));
  // A player that is too old is refused, yet its folder is still reported, so a filled path does
  // not mean success.
  EXPECT_EQ(path, folderOf(old));
  std::filesystem::remove(old);
  EXPECT_FALSE(flashInstalled(&path));
}

TEST_F(FlashTest, TheMachineRegistrationServesWhenTheUserHasNone) {
  const auto file = player(9);
  registerFlash(platform::RegRoot::LocalMachine, file);
  std::u16string path;
  EXPECT_TRUE(flashInstalled(&path));
  EXPECT_EQ(path, folderOf(file));
}

TEST(ShellCursor, BusyWhileTheShellStartsSomething) {
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  // Qt keeps override cursors on an application-wide stack. An end without a begin must not take
  // one off, as it could belong to other code.
  onShellExecuteEndCall(true);  // without a begin: nothing to restore
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  onShellExecuteBeginCall();
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
  onShellExecuteEndCall(false);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace vd
