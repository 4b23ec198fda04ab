// The installer's XML files in the encodings their declarations name.
#include "installer/InstallerXml.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/CodePage.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

namespace fs = std::filesystem;

TEST(InstallerXml, ElementTextsArriveInTheSystemCodePage) {
  struct Case {
    // A std::string is needed because the UTF-16 case contains zero bytes, at which a C string
    // would end. Its length is given by hand for the same reason: 2 bytes of mark plus 18
    // characters of 2 bytes each make 38.
    std::string bytes;
    const char* why;
  };
  // "Caf" + e-acute in every case; the system code page is 1252, where it is the byte E9.
  const Case cases[] = {
      {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><r><n>Caf\xE9</n></r>", "windows-1252"},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><n>Caf\xE9</n></r>", "latin1"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><n>Caf\xC3\xA9</n></r>", "UTF-8 declared"},
      {"\xEF\xBB\xBF<r><n>Caf\xC3\xA9</n></r>", "UTF-8 mark"},
      {"<r><n>Caf\xC3\xA9</n></r>", "no declaration, UTF-8 bytes"},
      {"<r><n>Caf\xE9</n></r>", "no declaration, bytes that are no UTF-8: the system code page"},
      {"<?xml version=\"1.0\" encoding=\"windows-1250\"?><r><n>Caf\xE9</n></r>", "another Windows code page"},
      {"<r><n>Caf&#233;</n></r>", "a character reference"},
      {std::string("\xFF\xFE<\0r\0>\0<\0n\0>\0C\0a\0f\0\xE9\0<\0/\0n\0>\0<\0/\0r\0>\0", 38), "UTF-16"},
  };
  test::TestSandbox sandbox;
  const fs::path file = sandbox.root() / "x.xml";
  for (const Case& c : cases) {
    // The stream is a temporary that closes at the end of the statement, so the bytes are written
    // out before loadXmlFile opens the file. Truncating drops those of the previous case.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
    pugi::xml_document document;
    std::string error;
    ASSERT_TRUE(loadXmlFile(file, document, &error)) << c.why << ": " << error;
    EXPECT_EQ(childText(document.document_element(), "n"), "Caf\xE9") << c.why;
  }
}

TEST(InstallerXml, FilesThatAreNotLoaded) {
  test::TestSandbox sandbox;
  const fs::path file = sandbox.root() / "x.xml";
  pugi::xml_document document;
  EXPECT_FALSE(loadXmlFile(file, document)) << "missing";
  EXPECT_FALSE(loadXmlFile(sandbox.root(), document)) << "a folder";
  std::ofstream(file, std::ios::binary) << "<r><unclosed></r>";
  EXPECT_FALSE(loadXmlFile(file, document));
  // The same document object goes through the failing loads of this test, so a failed load has to
  // leave it empty.
  EXPECT_FALSE(document.document_element()) << "nothing half-read stays";
  {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "<r/>";
  }
  // One byte above the limit. The message checked below shows that the size is the reason for the
  // refusal, not the zero bytes that now follow the root element.
  fs::resize_file(file, kMaxInstallerXmlSize + 1);  // sparse: no memory is spent on it
  std::string error;
  EXPECT_FALSE(loadXmlFile(file, document, &error));
  EXPECT_EQ(error, "file too large");
}

// Comments, processing instructions and white space may stand beside the root element; a second
// element may not, whether or not it repeats the first one's name. A refusal empties the document
// too, so that no caller goes on with the first root alone.
TEST(InstallerXml, OnlyOneRootElementMakesADocument) {
  struct Case {
    const char* bytes;
    bool loaded;
    const char* error;
  };
  const Case cases[] = {
      {"<versions><package/></versions>\r\n", true, ""},
      {"<?xml version=\"1.0\"?><!-- before --><versions/><!-- after --><?pi x?>\r\n", true, ""},
      {"<versions><package/></versions><versions/>", false, "more than one root element"},
      {"<versions/>\r\n<package id=\"x\"/>\r\n", false, "more than one root element"},
  };
  test::TestSandbox sandbox;
  const fs::path file = sandbox.root() / "x.xml";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
    pugi::xml_document document;
    std::string error;
    EXPECT_EQ(loadXmlFile(file, document, &error), c.loaded);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(static_cast<bool>(document.document_element()), c.loaded);
  }
}

TEST(InstallerXml, SavingReplacesTheFileWhole) {
  test::TestSandbox sandbox;
  const fs::path file = sandbox.root() / "x.xml";
  pugi::xml_document document;
  pugi::xml_node root = document.append_child("data");
  // E9 is the same character in windows-1252 and Latin-1, but 80 is the euro sign only in
  // windows-1252, so the pair also notices a mix-up of the two.
  setChildText(root, "name", "Caf\xE9 \x80");
  ASSERT_TRUE(saveXmlFile(document, TConfinedFolder::openNamed(sandbox.root()), "x.xml"));
  pugi::xml_document loaded;
  ASSERT_TRUE(loadXmlFile(file, loaded));
  EXPECT_EQ(childText(loaded.document_element(), "name"), "Caf\xE9 \x80");
  EXPECT_EQ(childText(loaded.document_element(), "missing", "default"), "default");
  // The folder "no" was not created, so this save has to report failure. The loop below runs after
  // both saves and would show a temporary file that either left in the sandbox root.
  EXPECT_FALSE(saveXmlFile(document, TConfinedFolder::openNamed(sandbox.root() / "no"), "x.xml"));
  for (const auto& entry : fs::directory_iterator(sandbox.root())) {
    EXPECT_TRUE(entry.path().filename() == "x.xml" || entry.is_directory()) << "left behind: " << entry.path();
  }
}

}  // namespace
}  // namespace vd
