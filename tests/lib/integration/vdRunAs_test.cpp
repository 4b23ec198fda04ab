#include "lib/integration/vdRunAs.h"

#include <gtest/gtest.h>

#include "platform/NotDoneRequests.h"
#include "tests/lib/integration/IntegrationSandbox.h"

namespace vd {
namespace {

class RunAsTest : public test::IntegrationSandbox {};

TEST_F(RunAsTest, ElevationIsRecordedAndRefused) {
  const std::u16string program = programFolder().u16string() + u"/VendaloreInstall.exe";
  writeFile(std::filesystem::path(program), "#!/bin/sh\n");
  std::filesystem::permissions(std::filesystem::path(program), std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  // The installer's own arguments, in order, each whole: a blank or a quote inside one stays inside it.
  const std::vector<std::u16string> arguments = {u"update", u"host=a b", u"param=\"x\"", u""};
  EXPECT_EQ(RunAs(program, programFolder().u16string(), arguments), runAsRefused);

  auto requests = platform::notDoneRequests(u"Elevation");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].action, u"runas");
  const platform::NotDoneDetails expected = {{u"Program", program},          {u"Folder", programFolder().u16string()},
                                             {u"Argument1", u"update"},      {u"Argument2", u"host=a b"},
                                             {u"Argument3", u"param=\"x\""}, {u"Argument4", u""}};
  EXPECT_EQ(requests[0].details, expected);
}

}  // namespace
}  // namespace vd
