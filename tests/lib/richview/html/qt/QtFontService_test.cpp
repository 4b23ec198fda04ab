// The Qt font service answers from the machine's fonts: what it reports must hang together.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QStringList>

#include <memory>

#include "lib/richview/html/old_htmlStyle.h"
#include "lib/richview/html/qt/QtFontService.h"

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

}  // namespace
}  // namespace vd::oldhtml
