// The Qt font service answers from the machine's fonts: what it reports must hang together.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QStringList>

#include <memory>

#include "lib/richview/html/old_htmlStyle.h"
#include "lib/richview/html/qt/QtFontService.h"
#include "platform/Fonts.h"

namespace vd::oldhtml {
namespace {

TEST(QtFontService, ReportsInstalledFamiliesAndConsistentMetrics) {
  auto service = std::make_shared<TQtFontService>();
  EXPECT_GT(service->pixelsPerInch(), 0);
  const QStringList families = QFontDatabase::families();
  ASSERT_FALSE(families.isEmpty());
  const std::string first = families.first().toStdString();
  EXPECT_TRUE(service->isFamilyInstalled(first));
  EXPECT_TRUE(service->isFamilyInstalled(upperAscii(first)));
  EXPECT_FALSE(service->isFamilyInstalled("No Such Family 123"));

  TFontRequest request;
  request.family = first;
  request.height = -20;
  const TFontMetrics m = service->metrics(request);
  EXPECT_EQ(m.height, m.ascent + m.descent);
  EXPECT_EQ(m.height - m.internalLeading, std::min(20, m.height));
  EXPECT_GT(m.aveCharWidth, 0);
  EXPECT_GE(m.maxCharWidth, m.aveCharWidth);
  request.height = 30;  // a cell height
  EXPECT_LE(std::abs(service->metrics(request).height - 30), 3);
  request.height = -20;
  EXPECT_GT(service->textWidth(u"wide text", request), service->textWidth(u"w", request));
  EXPECT_EQ(service->textWidth(u"", request), 0);

  // The style model measures through the service it is given.
  TProperties p(*service);
  p.SetPropertyValue(propFontFamily, first);
  p.SetProperty(propFontSize, TValue::ofReal(12));
  EXPECT_EQ(p.GetFont().family, first);
  EXPECT_GT(p.EmSize, 0);
}

// A page's font names are found as Qt and fontconfig find them (the build installs the DejaVu and URW fonts:
// tools/deps.sh): a family Qt lists with its foundry, a name the system shows in a substitute, and a generic
// family, which turns into the system's family of that kind; the first name of a list that shows goes.
TEST(QtFontService, FindsFamiliesAsTheSystemDoes) {
  const TQtFontService service;
  const struct {
    const char* name;
    int installed;       // -1: as Qt has it (it may list a generic name itself)
    const char* family;  // what familyFor gives; null: the name itself
    const char* why;
  } cases[] = {
      {"Z003", 1, nullptr, "Qt lists it as \"Z003 [urw]\""},
      {"z003 [URW]", 1, nullptr, "as Qt lists it, in another case"},
      {"Courier New", 1, nullptr, "shown in its metric-compatible substitute"},
      {"Times New Roman", 1, nullptr, "shown in its metric-compatible substitute"},
      {"No Such Family 123", 0, "", "unknown"},
      {"monospace", -1, "=monospace", "a generic family: the system's face of it"},
      {"Serif", -1, "=serif", "in any case"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.installed >= 0) {
      EXPECT_EQ(service.isFamilyInstalled(c.name), c.installed == 1) << c.why;
    }
    std::string expected = c.family == nullptr ? c.name : c.family;
    if (expected.rfind('=', 0) == 0) expected = lowerAscii(platform::systemFontFamily(expected.substr(1)));
    EXPECT_EQ(lowerAscii(service.familyFor(c.name)), lowerAscii(expected)) << c.why;
  }
  EXPECT_FALSE(service.familyFor("monospace").empty());

  const struct {
    const char* list;
    std::string family;
    const char* why;
  } lists[] = {
      {"No Such Family 123, monospace, Z003", "Courier New", "a generic family is its Windows family where it shows"},
      {"No Such Family 123, cursive, Z003", platform::systemFontFamily("cursive"),
       "else the system's family of that kind (\"Lucida Handwriting\" is nowhere)"},
      {"No Such Family 123, 'Z003', Arial", "Z003", "the first name that shows"},
  };
  for (const auto& l : lists) {
    TProperties p(service);
    p.SetPropertyValue(propFontFamily, l.list);
    p.SetProperty(propFontSize, TValue::ofReal(12));
    EXPECT_EQ(lowerAscii(p.GetFont().family), lowerAscii(l.family)) << l.list << ": " << l.why;
  }
}

}  // namespace
}  // namespace vd::oldhtml
