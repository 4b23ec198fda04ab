/*
 * Checks how a file ending is turned into icons, descriptions and an opening program. The tests
 * set up the possible sources themselves, namely an icon theme, registry classes and small icon
 * files, and then call ReadExtensionInfo. Most pictures are of a single colour, so the colour in
 * the middle of the resulting icon tells which source answered. Passing true lets the image
 * viewer's icons go first; after them come the registered icon, the opener's icon and at last a
 * generic one.
 */
#include "lib/integration/ui/ShellExt.h"

#include <QCoreApplication>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "lib/integration/MiniReg.h"
#include "tests/lib/integration/IntegrationSandbox.h"

namespace vd {
namespace {

using platform::RegRoot;
using test::narrow;

QString qpath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// The colour in the middle of the icon's picture of that size.
QColor colourOf(const QIcon& icon, int size) {
  // The pixmap can be smaller than asked for, so the middle is taken from the picture's real size
  // and not from the size argument.
  const QImage picture = icon.pixmap(QSize(size, size)).toImage();
  // An invalid colour equals none of the expected ones, so a missing icon fails the comparison
  // instead of passing by chance.
  if (picture.isNull()) return {};
  return picture.pixelColor(picture.width() / 2, picture.height() / 2);
}

// Brings both sides of a comparison to one pixel format, so that only the pixels decide and not
// how they are stored.
QImage pictureOf(const QIcon& icon, int size) {
  return icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
}

void writePng(const std::filesystem::path& file, int size, QColor colour) {
  std::filesystem::create_directories(file.parent_path());
  QImage picture(size, size, QImage::Format_ARGB32);
  picture.fill(colour);
  // A failing ASSERT leaves only this helper. The test is marked as failed, but its caller runs
  // on.
  ASSERT_TRUE(picture.save(qpath(file), "PNG")) << file;
}

// An icon file with one 32-bit picture per size, as Windows writes them (BMP data with an AND mask).
void writeIco(const std::filesystem::path& file, const std::vector<std::pair<int, QColor>>& pictures) {
  // Icon files store numbers with the low byte first: 40 written by put32 becomes 28 00 00 00.
  auto put16 = [](std::string& out, uint16_t v) { out += char(v & 0xFF), out += char(v >> 8); };
  auto put32 = [&](std::string& out, uint32_t v) { put16(out, v & 0xFFFF), put16(out, v >> 16); };
  std::string header, data;
  put16(header, 0), put16(header, 1), put16(header, static_cast<uint16_t>(pictures.size()));
  // The first picture follows the 6-byte header and one 16-byte entry per picture. With three
  // pictures that is 6 + 48 = 54. A 16-pixel picture takes 40 + 1024 + 64 = 1128 bytes, so the
  // second one starts at 1182.
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(pictures.size());
  for (const auto& [size, colour] : pictures) {
    std::string bitmap;
    // The mask has one bit per pixel, and its rows are padded to 4 bytes: widths 16 and 32 give 4
    // bytes, width 48 gives (79 / 32) * 4 = 8.
    const uint32_t maskRow = ((size + 31) / 32) * 4;
    // The height is doubled because the colour rows and the mask rows are counted together.
    put32(bitmap, 40), put32(bitmap, size), put32(bitmap, size * 2), put16(bitmap, 1), put16(bitmap, 32);
    put32(bitmap, 0), put32(bitmap, size * size * 4 + maskRow * size), put32(bitmap, 0), put32(bitmap, 0);
    put32(bitmap, 0), put32(bitmap, 0);
    // Pixels go out as blue, green, red, alpha. Rows of a bitmap run from the bottom up, which
    // makes no difference with a single colour.
    for (int n = 0; n < size * size; ++n)
      bitmap += char(colour.blue()), bitmap += char(colour.green()), bitmap += char(colour.red()), bitmap += char(0xFF);
    // A mask of zeros hides nothing.
    bitmap.append(maskRow * size, '\0');
    // Width and height have one byte each, so the sizes passed in have to stay below 256.
    header += char(size), header += char(size), header += char(0), header += char(0);
    put16(header, 1), put16(header, 32), put32(header, static_cast<uint32_t>(bitmap.size())), put32(header, offset);
    offset += static_cast<uint32_t>(bitmap.size());
    data += bitmap;
  }
  std::filesystem::create_directories(file.parent_path());
  // All the entries come before all the pictures; the offsets computed above count on that order.
  std::ofstream(file, std::ios::binary) << header << data;
}

// A small icon theme of our own, so that what the theme answers does not depend on the machine.
class ShellExtTest : public test::IntegrationSandbox {
 protected:
  void SetUp() override {
    IntegrationSandbox::SetUp();
    // The theme settings belong to the whole process, so they are saved here and put back in
    // TearDown for the tests that follow.
    savedPaths_ = QIcon::themeSearchPaths();
    savedTheme_ = QIcon::themeName();
    const auto theme = root() / "icons" / "vdtest";
    writeFile(theme / "index.theme",
              "[Icon Theme]\nName=vdtest\nDirectories=16x16/mimetypes,32x32/mimetypes\n\n"
              "[16x16/mimetypes]\nSize=16\nType=Fixed\n\n[32x32/mimetypes]\nSize=32\nType=Fixed\n");
    // Gives files such as 16x16/mimetypes/image-bmp.png. The folder names have to match the
    // Directories line of the index above.
    for (const auto& [name, colour] : themeIcons())
      for (int size : {16, 32})
        writePng(theme / (std::to_string(size) + "x" + std::to_string(size)) / "mimetypes" / (name + ".png"), size,
                 colour);
    // The search paths are replaced, not extended, and only after the theme's files exist.
    QIcon::setThemeSearchPaths({qpath(root() / "icons")});
    QIcon::setThemeName(QStringLiteral("vdtest"));
  }
  void TearDown() override {
    // Put back before the sandbox that holds the theme is torn down.
    QIcon::setThemeSearchPaths(savedPaths_);
    QIcon::setThemeName(savedTheme_);
    IntegrationSandbox::TearDown();
  }
  // Each type has a colour of its own, because the tests tell the types apart by colour alone.
  static std::vector<std::pair<std::string, QColor>> themeIcons() {
    return {{"image-bmp", Qt::red},
            {"image-png", Qt::darkRed},
            {"image-jpeg", Qt::darkGreen},
            {"image-tiff", Qt::darkBlue},
            {"text-plain", Qt::yellow},
            {"application-x-shellscript", Qt::magenta}};
  }
  // Writes the two steps of a lookup: the ending leads to a class name, and the class holds the
  // description, icon and command. For example, .vdx leads to Vendalore.Doc, and that to
  // "Vendalore Document".
  static void registerClass(std::u16string_view ending, std::u16string_view className, std::u16string_view description,
                            std::u16string_view icon, std::u16string_view command) {
    const std::u16string classes = u"Software\\Classes\\";
    ASSERT_TRUE(regWriteString(RegRoot::CurrentUser, regPath({classes, ending, u"\\"}), className));
    ASSERT_TRUE(regWriteString(RegRoot::CurrentUser, regPath({classes, className, u"\\"}), description));
    // An empty icon or command writes no key at all, which stands for a class that registers none.
    if (!icon.empty()) {
      ASSERT_TRUE(regWriteString(RegRoot::CurrentUser, regPath({classes, className, u"\\DefaultIcon\\"}), icon));
    }
    if (!command.empty()) {
      ASSERT_TRUE(
          regWriteString(RegRoot::CurrentUser, regPath({classes, className, u"\\Shell\\Open\\Command\\"}), command));
    }
  }
  std::u16string file(const std::filesystem::path& path) const { return path.u16string(); }

 private:
  QStringList savedPaths_;
  QString savedTheme_;
};

TEST_F(ShellExtTest, StartsAsItsOwnOpener) {
  TShellExt ext;
  EXPECT_TRUE(ext.OpenWithMe());
  EXPECT_EQ(narrow(ext.OpenWith()), "[Self]");
  // The flag was true already, yet setting it has an effect: the "[Self]" marker gives way to the
  // program's own path.
  ext.SetOpenWithMe(true);
  EXPECT_EQ(narrow(ext.OpenWith()), QCoreApplication::applicationFilePath().toStdString());
  ext.SetOpenWith(u"/usr/bin/other");
  EXPECT_EQ(narrow(ext.OpenWith()), QCoreApplication::applicationFilePath().toStdString())
      << "ignored while the component opens the files itself";
  // The flag has to be cleared first, or the next SetOpenWith would be ignored like the one above.
  ext.SetOpenWithMe(false);
  ext.SetOpenWith(u"/usr/bin/other");
  EXPECT_EQ(narrow(ext.OpenWith()), "/usr/bin/other");
  EXPECT_TRUE(ext.LargeIcon().isNull());
  EXPECT_TRUE(ext.SmallIcon().isNull());
  EXPECT_FALSE(ext.ReadExtensionInfo(true)) << "no extension";
}

TEST_F(ShellExtTest, ImageViewerIconsGoBeforeTheRegistry) {
  // A registered picture class must not be read when the viewer has an icon.
  writePng(root() / "registered.png", 32, Qt::green);
  registerClass(u".bmp", u"Paint.Picture", u"Bitmap", file(root() / "registered.png"), u"");
  // Endings are matched without regard to case, and several share one picture: .gif takes the PNG
  // icon and .tag the TIFF icon.
  struct Case {
    std::u16string extension;
    QColor colour;
  } cases[] = {{u".bmp", Qt::red},        {u".BMP", Qt::red},        {u".png", Qt::darkRed},
               {u".gif", Qt::darkRed},    {u".jpg", Qt::darkGreen},  {u".jpeg", Qt::darkGreen},
               {u".tif", Qt::darkBlue},   {u".tiff", Qt::darkBlue},  {u".tag", Qt::darkBlue}};
  for (const auto& c : cases) {
    TShellExt ext;
    // A marker: reading the registry would overwrite it with the class name.
    ext.SetExtDescription(u"before");
    ext.SetExtension(c.extension);
    ASSERT_TRUE(ext.ReadExtensionInfo(true)) << narrow(c.extension);
    EXPECT_EQ(colourOf(ext.LargeIcon(), LargeIconSize), c.colour) << narrow(c.extension);
    EXPECT_EQ(colourOf(ext.SmallIcon(), SmallIconSize), c.colour) << narrow(c.extension);
    EXPECT_EQ(narrow(ext.ExtDescription()), "before") << "the registry is not read";
  }
  QIcon large, small;
  // The theme does have a text icon, so the refusal shows that text files are not the viewer's
  // business.
  EXPECT_FALSE(TShellExt::ReadImageViewerIcons(u"*.txt", large, small));
  EXPECT_TRUE(large.isNull() && small.isNull());
}

TEST_F(ShellExtTest, RegisteredIconsWhenTheViewerHasNone) {
  // Larger than both icon sizes, so the large and the small icon both have to be scaled down from
  // it.
  writePng(root() / "doc.png", 48, Qt::blue);
  registerClass(u".vdx", u"Vendalore.Doc", u"Vendalore Document", file(root() / "doc.png"), u"");
  TShellExt ext;
  ext.SetExtension(u".vdx");
  // True lets the viewer go first; it has nothing for .vdx, so the registry is read after all.
  ASSERT_TRUE(ext.ReadExtensionInfo(true));
  EXPECT_EQ(colourOf(ext.LargeIcon(), LargeIconSize), QColor(Qt::blue));
  EXPECT_EQ(ext.LargeIcon().pixmap(QSize(64, 64)).size(), QSize(32, 32)) << "a large icon is 32 pixels";
  EXPECT_EQ(ext.SmallIcon().pixmap(QSize(64, 64)).size(), QSize(16, 16));
}

TEST_F(ShellExtTest, ClassTextsIconAndOpenCommand) {
  // One colour per size shows which picture was taken: a scaled 48-pixel one would be black.
  writeIco(root() / "types" / "doc.ico", {{16, Qt::cyan}, {32, Qt::blue}, {48, Qt::black}});
  // The space in the folder name makes the quotes of the open command matter when program and
  // parameters are parted.
  const std::u16string program = file(root() / "My Client" / "client");
  writeFile(program, "#!/bin/sh\n");
  registerClass(u".vdx", u"Vendalore.Doc", u"Vendalore Document", u"\"" + file(root() / "types" / "doc.ico") + u"\",0",
                u"\"" + program + u"\" \"%1\"");
  TShellExt ext;
  ext.SetExtension(u".vdx");
  ASSERT_TRUE(ext.ReadExtensionInfo(false));
  // The extension's description is the class name; the readable text of the class goes into the
  // file description.
  EXPECT_EQ(narrow(ext.ExtDescription()), "Vendalore.Doc");
  EXPECT_EQ(narrow(ext.FileDescription()), "Vendalore Document");
  EXPECT_FALSE(ext.OpenWithMe());
  EXPECT_EQ(ext.OpenWith(), program) << "without its quotes";
  EXPECT_EQ(narrow(ext.ParamString()), "%1");
  EXPECT_EQ(colourOf(ext.LargeIcon(), LargeIconSize), QColor(Qt::blue)) << "the icon file's 32-pixel picture";
  EXPECT_EQ(colourOf(ext.SmallIcon(), SmallIconSize), QColor(Qt::cyan)) << "the icon file's 16-pixel picture";
}

TEST_F(ShellExtTest, MissingIconFileTakesTheOpenersIcon) {
  const std::u16string program = file(root() / "bin" / "viewer");
  // The file has no ending, so its type has to come from the first line, which marks a shell
  // script.
  writeFile(program, "#!/bin/sh\nexit 0\n");
  // The icon file is never created, and the command carries no quotes this time.
  registerClass(u".vdv", u"Vendalore.View", u"View", file(root() / "gone.ico"), program + u" -open %1");
  TShellExt ext;
  ext.SetExtension(u".vdv");
  ASSERT_TRUE(ext.ReadExtensionInfo(false));
  EXPECT_EQ(ext.OpenWith(), program);
  EXPECT_EQ(narrow(ext.ParamString()), "-open %1") << "the parameters stay the open command's";
  EXPECT_EQ(colourOf(ext.LargeIcon(), LargeIconSize), QColor(Qt::magenta)) << "the theme's icon of the program's type";
}

TEST_F(ShellExtTest, GenericIconsStandInForMissingOnes) {
  QIcon documentLarge, documentSmall, programLarge, programSmall;
  ShellGenericIcons(0, documentLarge, documentSmall);
  ShellGenericIcons(2, programLarge, programSmall);
  ASSERT_FALSE(documentLarge.isNull() || documentSmall.isNull() || programLarge.isNull() || programSmall.isNull());

  writePng(root() / "one.png", 32, Qt::green);
  registerClass(u".exe", u"exefile", u"Application", file(root() / "gone.ico"), u"");
  registerClass(u".vdn", u"Vendalore.NoIcon", u"No icon", u"", u"");
  registerClass(u".vdi", u"Vendalore.Index", u"Index", file(root() / "one.png") + u",1",
                u"");  // no icon 1 in a picture
  // The three ways to end up with a generic icon: a missing icon file, no icon entry, and an index
  // the file does not have. Only .exe gets the program's icon. The icons are held by reference, so
  // they have to outlive the table.
  struct Case {
    std::u16string extension;
    const QIcon& expected;
  } cases[] = {{u".exe", programLarge}, {u".vdn", documentLarge}, {u".vdi", documentLarge}};
  TShellExt ext;
  for (const auto& c : cases) {
    // Icons of an earlier ending must not stay behind.
    ext.SetLargeIcon(QIcon(QPixmap(qpath(root() / "one.png"))));
    ext.SetExtension(c.extension);
    ASSERT_TRUE(ext.ReadExtensionInfo(false)) << narrow(c.extension);
    // Compared as whole pictures, since a generic icon has no colour known beforehand.
    EXPECT_EQ(pictureOf(ext.LargeIcon(), LargeIconSize), pictureOf(c.expected, LargeIconSize)) << narrow(c.extension);
  }
}

TEST_F(ShellExtTest, EndingsTheRegistryDoesNotKnow) {
  QIcon documentLarge, documentSmall;
  ShellGenericIcons(0, documentLarge, documentSmall);
  TShellExt ext;
  // Needed for the next line to take effect; the test then checks that this opener survives both
  // lookups.
  ext.SetOpenWithMe(false);
  ext.SetOpenWith(u"/usr/bin/earlier");

  // Neither the registry nor the desktop's MIME database knows it.
  ext.SetExtension(u".zzqqvd");
  // An unknown ending still counts as success: the texts are empty and the generic document icon
  // stands in.
  ASSERT_TRUE(ext.ReadExtensionInfo(true));
  EXPECT_TRUE(ext.ExtDescription().empty());
  EXPECT_TRUE(ext.FileDescription().empty());
  EXPECT_EQ(narrow(ext.OpenWith()), "/usr/bin/earlier") << "kept";
  EXPECT_EQ(pictureOf(ext.LargeIcon(), LargeIconSize), pictureOf(documentLarge, LargeIconSize));

  // The MIME database knows plain text.
  ext.SetExtension(u".txt");
  ASSERT_TRUE(ext.ReadExtensionInfo(true));
  // The MIME type's name takes the place that a registered class name would have.
  EXPECT_EQ(narrow(ext.ExtDescription()), "text/plain");
  EXPECT_FALSE(ext.FileDescription().empty());
  EXPECT_EQ(colourOf(ext.LargeIcon(), LargeIconSize), QColor(Qt::yellow));
  EXPECT_EQ(narrow(ext.OpenWith()), "/usr/bin/earlier");
}

TEST_F(ShellExtTest, ExtractsOnlyIconsThatExist) {
  writePng(root() / "pic.png", 20, Qt::green);
  QIcon large, small;
  EXPECT_TRUE(ExtractShellIcons(file(root() / "pic.png"), 0, large, small));
  EXPECT_EQ(colourOf(large, LargeIconSize), QColor(Qt::green));
  // Both icons still hold the picture extracted above, so finding them null shows that a failure
  // clears them. Index 1 lies past the only picture, and -3 is negative.
  for (int index : {1, -3}) {
    EXPECT_FALSE(ExtractShellIcons(file(root() / "pic.png"), index, large, small)) << index;
    EXPECT_TRUE(large.isNull() && small.isNull());
  }
  EXPECT_FALSE(ExtractShellIcons(file(root() / "missing.png"), 0, large, small));
  EXPECT_FALSE(ExtractShellIcons(file(root()), 0, large, small)) << "a folder";
  EXPECT_FALSE(ExtractShellIcons(u"", 0, large, small));
  // The length is given because the text starts with zero bytes; without it the string would be
  // empty.
  writeFile(root() / "broken.ico", std::string("\0\0\1\0\xFF\xFF", 6));  // claims 65535 pictures, holds none
  EXPECT_FALSE(ExtractShellIcons(file(root() / "broken.ico"), 0, large, small));
}

}  // namespace
}  // namespace vd
