/*
 * Checks how the second SharedSection number is raised to 8192, first as a pure text change and
 * then through the registry. The table test gives raisedSharedSection one text at a time. The
 * other two put a value under kSubSystemsKey in a sandbox and let adjustDesktopHeap read it and
 * write it back. Its result is true when the value was rewritten and false when nothing changed,
 * whatever the reason.
 */
#include "installer/update/DesktopHeap.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/common/WideRegistry.h"
#include "platform/CodePage.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

constexpr char16_t kWindowsValue[] =
    u"%SystemRoot%\\system32\\csrss.exe ObjectDirectory=\\Windows SharedSection=1024,3072,512 Windows=On "
    u"SubSystemType=Windows";

TEST(DesktopHeap, RaisesTheSecondPartOfSharedSection) {
  struct {
    std::u16string text;
    std::u16string expected;  // empty: unchanged
    const char* why;
  } const cases[] = {
      {u"SharedSection=1024,3072,512", u"SharedSection=1024,8192,512", "the usual setting of older systems"},
      {u"SharedSection=1024,8191,512", u"SharedSection=1024,8192,512", "just below the new size"},
      {u"x sharedsection=1024,4096,512,77 y", u"x sharedsection=1024,8192,512,77 y", "case and a fourth part kept"},
      {u"SharedSection=1024,8192,512", u"", "already large enough"},
      {u"SharedSection=1024,20480,768", u"", "larger stays larger"},
      {u"SharedSection=1024,2048,512", u"", "too small to be the desktop heap of this rule"},
      {u"SharedSection=1024,3072", u"", "only two parts"},
      {u"SharedSection=0,3072,512", u"", "the first part must be positive"},
      {u"SharedSection=1024,3072,x", u"", "the third part must be a number"},
      {u"SharedSection=1024,3072 ,512", u"", "the setting ends at the blank"},
      {u"Windows=On", u"", "no setting"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::optional<std::u16string> raised = raisedSharedSection(c.text);
    if (c.expected.empty()) {
      // The streamed text is evaluated only when the expectation fails, so an empty optional is
      // not dereferenced here.
      EXPECT_FALSE(raised.has_value()) << platform::fromWide(*raised);
    } else {
      ASSERT_TRUE(raised.has_value());
      EXPECT_EQ(*raised, c.expected);
    }
  }
}

TEST(DesktopHeap, WritesTheValueBackWithItsType) {
  test::TestSandbox sandbox;
  // Both passes share one sandbox, so each writes the value anew: the first leaves 8192 behind,
  // which would give the second nothing to raise.
  for (bool expandable : {false, true}) {
    TWideRegistry registry;
    registry.SetRootKey(platform::RegRoot::LocalMachine);
    ASSERT_TRUE(registry.OpenKey(kSubSystemsKey, true));
    if (expandable) {
      registry.WriteExpandString(kSubSystemsValue, kWindowsValue);
    } else {
      registry.WriteString(kSubSystemsValue, kWindowsValue);
    }
    EXPECT_TRUE(adjustDesktopHeap());
    // A REG_EXPAND_SZ written back as a plain string would no longer have its %SystemRoot%
    // expanded by readers that go by the type.
    EXPECT_EQ(registry.GetDataType(kSubSystemsValue), expandable ? rdExpandString : rdString);
    std::u16string expected(kWindowsValue);
    expected.replace(expected.find(u"3072"), 4, u"8192");
    EXPECT_EQ(registry.ReadString(kSubSystemsValue), expected);
    EXPECT_FALSE(adjustDesktopHeap());  // nothing more to raise
  }
}

TEST(DesktopHeap, RegistryTroubleIsSwallowed) {
  test::TestSandbox sandbox;
  EXPECT_FALSE(adjustDesktopHeap());  // no key

  TWideRegistry registry;
  registry.SetRootKey(platform::RegRoot::LocalMachine);
  ASSERT_TRUE(registry.OpenKey(kSubSystemsKey, true));
  const uint32_t number = 1;
  registry.WriteBinaryData(kSubSystemsValue, &number, sizeof number);
  EXPECT_FALSE(adjustDesktopHeap());  // not a text

  // This value could be raised, so the false below comes from the refused write and not from the
  // content.
  registry.WriteString(kSubSystemsValue, kWindowsValue);
  // EXPECT rather than ASSERT follows, so a failure still reaches the line that makes the hive
  // writable again.
  platform::setMachineHiveReadOnly(true);
  EXPECT_FALSE(adjustDesktopHeap());  // a standard user may not write it
  platform::setMachineHiveReadOnly(false);
  EXPECT_EQ(registry.ReadString(kSubSystemsValue), kWindowsValue);
}

}  // namespace
}  // namespace vd
