/*
 * Checks the connector that keeps the wire form in a file, directly and through the functions that
 * save and load parameter files. Saving creates missing folders and replaces the target only once
 * the write is committed, so an abandoned write leaves the old content in place. Loading replaces
 * the list and accepts a file that ends without the closing empty name.
 */
#include "qern/src/QERNFileConnector.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "qern/src/QERNDatabaseConnectors.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

using vd::test::readFile;

TEST(QERNFileConnectorTest, ParameterFilesHoldTheWireForm) {
  // The parameters of a UTF-8 server: values are written as UTF-8 and read as UTF-8, as its hello is.
  const auto folder = test::makeTempFolder();
  const auto file = folder / "a" / "b" / "params.dat";
  TQERNParams params(kQERNUTF8Text);
  params.setParam("host", "srv.example");
  params.setParamW("greeting", u"gr\u00FC\u00DF \u03B1");
  QERNParamsSaveToFile(params, file);

  TQERNStringConnector wire;
  // The encoding must match that of the parameters, or the greeting would be written in other
  // bytes than in the file.
  wire.setTextEncoding(kQERNUTF8Text);
  params.saveToStream(wire);
  EXPECT_EQ(readFile(file), wire.getDataString()) << "the same bytes as on the line, folders made";

  TQERNParams read(kQERNUTF8Text);
  read.setParam("stale", "x");
  QERNParamsLoadFromFile(read, file);
  // A count of 2 shows that loading dropped the "stale" entry.
  EXPECT_EQ(read.Count(), 2);
  EXPECT_EQ(read.getParam("host"), "srv.example");
  EXPECT_EQ(read.getParamW("greeting"), u"gr\u00FC\u00DF \u03B1");
  std::filesystem::remove_all(folder);
}

TEST(QERNFileConnectorTest, TheEndOfTheFileEndsTheList) {
  const auto folder = test::makeTempFolder();
  const auto file = folder / "cut.dat";
  // The bytes 4 and 3 are the lengths of "host" and "srv".
  std::ofstream(file, std::ios::binary) << "\x04host\x03srv";  // no closing empty name
  TQERNParams read;
  QERNParamsLoadFromFile(read, file);
  EXPECT_EQ(read.getParam("host"), "srv");

  TQERNFileConnector connector(file, true);
  EXPECT_TRUE(connector.hasIncomingData());
  EXPECT_EQ(connector.readString(), "host");
  EXPECT_EQ(connector.readString(), "srv");
  EXPECT_FALSE(connector.hasIncomingData());
  EXPECT_EQ(connector.readString(), "") << "reading at the end gives a zero byte";
  EXPECT_EQ(connector.clone(), nullptr);
  std::filesystem::remove_all(folder);
}

TEST(QERNFileConnectorTest, AFileIsReplacedWholeOrNotAtAll) {
  const auto folder = test::makeTempFolder();
  const auto file = folder / "params.dat";
  std::ofstream(file, std::ios::binary) << "old";
  {
    // False opens the file for writing. The connector is destroyed at the end of the block without
    // a commit, which discards what was written.
    TQERNFileConnector connector(file, false);
    connector.writeString("never committed");
  }
  EXPECT_EQ(readFile(file), "old") << "what was not committed leaves the file alone";

  // A plain file stands where a folder is needed, so creating the path fails.
  std::ofstream(folder / "plain") << "x";
  TQERNParams params;
  params.setParam("a", "b");
  EXPECT_THROW(QERNParamsSaveToFile(params, folder / "plain" / "params.dat"), EFCreateError)
      << "a folder that cannot be made is reported";
  EXPECT_THROW(QERNParamsLoadFromFile(params, folder / "missing.dat"), EFOpenError);
  // The two entries are "params.dat" and "plain".
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2) << "no temporary file is left";
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vd
