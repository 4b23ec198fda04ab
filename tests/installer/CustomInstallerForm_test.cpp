// Every installer window is a top-level window with a taskbar button and the product's icon when the
// program has one.
#include "installer/CustomInstallerForm.h"

#include <gtest/gtest.h>

namespace vd {
namespace {

// Stands in for a base form that sets a style bit of its own, so that the test can see whether
// CreateParams keeps it.
class TFormWithOwnParams : public TfrmCustomInstallerForm {
 protected:
  void inheritedCreateParams(TInstallerWindowParams& params) override {
    params.exStyle |= 0x8;  // WS_EX_TOPMOST, set by the base form
  }
};

TEST(CustomInstallerForm, ParamsWithAndWithoutTheIconResource) {
  struct Case {
    std::optional<std::vector<uint8_t>> resource;
    std::vector<uint8_t> icon;
    const char* why;
  };
  const Case cases[] = {
      {std::nullopt, {9}, "a missing resource keeps the form's icon"},
      {std::vector<uint8_t>{}, {9}, "an empty resource counts as missing"},
      {std::vector<uint8_t>{1, 2, 3}, {1, 2, 3}, "the resource's icon"},
  };
  for (const Case& c : cases) {
    std::string asked;
    // The loader refers to locals of this loop pass, so the previous one must be put back before
    // they go out of scope.
    const TProgramResourceLoader previous = setProgramResourceLoader([&](std::string_view name) {
      asked = name;
      return c.resource;
    });
    TfrmCustomInstallerForm form;
    TInstallerWindowParams params;
    // A marker icon: the first two cases expect it unchanged, the third expects it replaced by 1,
    // 2, 3.
    params.icon = {9};
    form.CreateParams(params);
    setProgramResourceLoader(previous);
    EXPECT_EQ(asked, "FORM_ICO") << c.why;
    EXPECT_EQ(params.icon, c.icon) << c.why;
    EXPECT_TRUE(params.exStyle & WS_EX_APPWINDOW) << c.why;
    EXPECT_TRUE(params.parentIsDesktop) << c.why;
  }
}

TEST(CustomInstallerForm, TheTaskbarButtonIsAddedAfterTheInheritedParams) {
  TFormWithOwnParams form;
  TInstallerWindowParams params;
  form.CreateParams(params);
  // Compares the whole value: assigning the taskbar style instead of adding it would lose the
  // inherited 0x8.
  EXPECT_EQ(params.exStyle, WS_EX_APPWINDOW | 0x8);
  EXPECT_TRUE(params.parentIsDesktop);
}

}  // namespace
}  // namespace vd
