/*
 * Checks how the text of an address field is taken apart, split into name and address, repaired
 * and validated. GetContactInfoItemsW cuts the field into words, quoted texts and addresses, and
 * the results expected of TranslateContactInfoW and GetJustAddressW follow the same codes and
 * items. FixEmailAddress cleans one address, and the repair cases of the translation show the same
 * effects. validEmailAddress is a separate yes or no on the whole text and is stricter about what
 * surrounds the address.
 */
#include "lib/common/vdEmailAddress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vd {
namespace {

struct ItemsCase {
  std::u16string input;
  // As the cases show, 0 means no address was recognised, 1 that it is the first item, 2 that it
  // comes after another item, 3 a local name or an X.400 address, and 4 a bracketed word that is
  // not an address.
  int expectedResult;
  std::vector<TContactInfoItem> expectedItems;
  // Index of the first quoted item, or -1. It is expected only where the quotes are closed and
  // stand at the start of the field in these cases.
  int expectedQuoted;
  // Index of the first item that stood in brackets, or -1. A local name such as "postmaster@" and
  // an X.400 address report 0 as well, although they have no brackets.
  int expectedBracketed;
  const char* why;
};

TEST(GetContactInfoItemsW, CutsAFieldIntoItems) {
  // Short names for the three kinds of item, to keep the table below readable.
  const int W = contactItemWord, Q = contactItemQuoted, A = contactItemAddress;
  // Item texts keep their quotes and carry one leading space when a blank came before them, so
  // "John" and " Smith" can be put together again as "John Smith". Brackets are dropped from an
  // address, and no space is put before it.
  const ItemsCase cases[] = {
      {u"\"Doe, John\" <john@example.com>", 2, {{u"\"Doe, John\"", Q}, {u"john@example.com", A}}, 0, 1,
       "quoted name with a comma, address in brackets"},
      {u"john@example.com", 1, {{u"john@example.com", A}}, -1, -1, "a bare address"},
      {u"mailto:  john@example.com", 1, {{u"john@example.com", A}}, -1, -1, "mailto: and blanks are skipped"},
      {u"MAILTO:a@b.cc", 0, {{u"MAILTO:a@b.cc", W}}, -1, -1, "mailto: is matched in its case only"},
      {u"John Smith <js@x.org>", 2, {{u"John", W}, {u" Smith", W}, {u"js@x.org", A}}, -1, 2,
       "words after blanks get one leading space"},
      {u"<js@x.org> John", 1, {{u"js@x.org", A}, {u" John", W}}, -1, 0, "the address first"},
      {u"postmaster@", 3, {{u"postmaster@", A}}, -1, 0, "a local name"},
      {u"/C=US/O=Org/CN=Smith", 3, {{u"/C=US/O=Org/CN=Smith", A}}, -1, 0, "an X.400 address"},
      {u"/notx400", 0, {{u"/notx400", W}}, -1, -1, "a leading slash alone is not X.400"},
      {u"[server]", 4, {{u"server", A}}, -1, 0, "a bracketed word"},
      {u"[a@b.com]", 1, {{u"a@b.com", A}}, -1, 0, "an address in square brackets"},
      {u"[server] a@b.cc", 2, {{u"server", A}, {u"a@b.cc", A}}, -1, 0, "the last item that sets a result wins"},
      {u"x <a@b.cc> <c@d.ee>", 2, {{u"x", W}, {u"a@b.cc", A}, {u"c@d.ee", A}}, -1, 1,
       "the first bracketed item is reported"},
      {u"John <unclosed", 0, {{u"John", W}, {u" <", W}, {u"unclosed", W}}, -1, -1,
       "an unclosed bracket is a word of its own"},
      {u"\"unclosed <a@b.cc>", 2, {{u"\"", W}, {u"unclosed", W}, {u"a@b.cc", A}}, -1, 2,
       "an unclosed quote is a word of its own"},
      {u"\"A\" \"B\" <a@b.cc>", 2, {{u"\"A\"", Q}, {u" \"B\"", Q}, {u"a@b.cc", A}}, 0, 2,
       "a quoted item after a blank gets a leading space too"},
      {u"<<a@b.cc>>", 0, {{u"<a@b.cc>", A}}, -1, 0, "brackets nest"},
      {u"  \t a@b.cc \r\n", 1, {{u"a@b.cc", A}}, -1, -1, "blanks and line breaks around the field"},
      {u"a@b", 0, {{u"a@b", W}}, -1, -1, "no dot in the domain"},
      {u"a@b.cc/", 0, {{u"a@b.cc/", W}}, -1, -1, "trailing junk"},
      {u"", 0, {}, -1, -1, "empty"},
  };
  for (const auto& c : cases) {
    // All outputs start with values that must not survive. The call has to clear the list and set
    // both indices even for an empty field, where nothing is found.
    std::vector<TContactInfoItem> items = {{u"left over", W}};
    int quoted = 99, bracketed = 99;
    EXPECT_EQ(GetContactInfoItemsW(c.input, items, quoted, bracketed), c.expectedResult) << c.why;
    // An assertion and not an expectation, because the loop below uses the same index in both
    // lists.
    ASSERT_EQ(items.size(), c.expectedItems.size()) << c.why;
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].text, c.expectedItems[i].text) << c.why;
      EXPECT_EQ(items[i].kind, c.expectedItems[i].kind) << c.why;
    }
    EXPECT_EQ(quoted, c.expectedQuoted) << c.why;
    EXPECT_EQ(bracketed, c.expectedBracketed) << c.why;
  }
}

TEST(TranslateContactInfoW, SplitsNameAndAddress) {
  struct Case {
    std::u16string input;
    // Decides where words go when the field has no address: to the name by default, to the address
    // when true.
    bool plainWordsToAddress;
    // Left empty, the address is returned as it was found; a value is the mode of the repair.
    std::optional<int> repairMode;
    int expectedResult;
    std::u16string expectedName;
    std::u16string expectedAddress;
    const char* why;
  };
  const Case cases[] = {
      {u"\"Doe, John\" <john@example.com>", false, {}, 2, u"Doe, John", u"john@example.com", "quoted name"},
      {u"John Smith <js@x.org>", false, {}, 2, u"John Smith", u"js@x.org", "plain name"},
      {u"john@example.com", false, {}, 1, u"", u"john@example.com", "bare address"},
      {u"John Smith", false, {}, 0, u"John Smith", u"", "words go to the name"},
      {u"John Smith", true, {}, 0, u"", u"John Smith", "words go to the address when asked"},
      {u"\"Sales\" sales@x.org", false, {}, 2, u"Sales", u"sales@x.org", "quoted name, address without brackets"},
      {u"\"A\" \"B\" <a@b.cc>", false, {}, 2, u"\"A\" \"B\"", u"a@b.cc", "quotes stay unless the field has two items"},
      {u"\"He said \"\"hi\"\"\" <a@b.cc>", false, {}, 2, u"He said \"hi\"", u"a@b.cc", "doubled quotes are undone"},
      {u"<john..doe@example.com>", false, fixEmailClean, 1, u"", u"john.doe@example.com", "repaired"},
      {u"<john..doe@example.com>", false, {}, 1, u"", u"john..doe@example.com", "not repaired unless asked"},
      {u"a@b.cc c@d.ee", false, {}, 2, u"", u"a@b.cc c@d.ee", "several addresses are joined"},
      {u"a@b.cc c@d.ee", false, fixEmailFromLastWord, 2, u"", u"c@d.ee", "repair from the last word"},
      {u"[server]", false, fixEmailClean, 4, u"", u"server", "repair only for recognised addresses"},
      {u"postmaster@", false, {}, 3, u"", u"postmaster@", "a local name is the address"},
  };
  for (const auto& c : cases) {
    // Both outputs start as "old", so a case that expects an empty text shows that the call clears
    // what it does not fill.
    std::u16string name = u"old", address = u"old";
    EXPECT_EQ(TranslateContactInfoW(c.input, name, address, c.plainWordsToAddress, c.repairMode),
              c.expectedResult)
        << c.why;
    EXPECT_EQ(name, c.expectedName) << c.why;
    EXPECT_EQ(address, c.expectedAddress) << c.why;
  }
}

TEST(GetJustAddressW, GivesTheAddressOfANamedField) {
  std::u16string address;
  EXPECT_EQ(GetJustAddressW(u"\"Doe, John\" <john@example.com>", address), 2);
  EXPECT_EQ(address, u"john@example.com");
  // The result is 0, yet the bracketed text is still handed back as the address. Callers have to
  // look at the result and not only at whether the text is empty.
  EXPECT_EQ(GetJustAddressW(u"  <Jo\u00EB..Doe@example.com> ", address, fixEmailClean), 0)
      << "a non-ASCII local part is no address";
  EXPECT_EQ(address, u"Jo\u00EB..Doe@example.com") << "and is not repaired";
}

TEST(FixEmailAddress, CleansLocalPartAndDomain) {
  struct Case {
    std::string input;
    int mode;
    std::string expected;
    const char* why;
  };
  const Case cases[] = {
      {"  \"john..doe\"@example.com.; ", fixEmailClean, "john.doe@example.com",
       "spaces, quotes, trailing dot and semicolon; two dots become one"},
      {"a@@b.com", fixEmailClean, "a@@b.com", "only the first @ separates the parts"},
      {"no at sign .", fixEmailClean, "noatsign", "no @: the whole text cleaned"},
      {"John Smith john@x.org", fixEmailFromLastWord, "john@x.org", "mode 2: the last word before the @"},
      {"John Smith john@x.org", fixEmailClean, "JohnSmithjohn@x.org", "mode 0 keeps every word"},
      {"a b@c d@e", fixEmailFromLastWord, "d@e", "mode 2: the last space before the last @"},
      {"a . b@c . d", fixEmailClean, "a.b@c.d", "blanks inside go"},
      {",john@x.org;", fixEmailClean, "john@x.org", "list separators at the ends"},
      {". , ;", fixEmailClean, "", "nothing left"},
      {"", fixEmailClean, "", "empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(FixEmailAddress(c.input, c.mode), c.expected) << c.why;
}

TEST(validEmailAddress, AcceptsBareAndNamedAddresses) {
  struct Case {
    std::u16string input;
    bool expected;
    const char* why;
  };
  // The whole text has to match, so a line break or a blank after the address is enough to fail.
  // GetContactInfoItemsW above is more lenient and skips blanks and line breaks around the field,
  // so a text it can read is not always valid here.
  const Case cases[] = {
      {u"john@example.com", true, "bare"},
      {u"john.doe+tag@sub.example.co.uk", true, "tags and sub-domains"},
      {u"John Doe <john@example.com>", true, "named"},
      {u"\"Doe, John\" <john@example.com>", true, "quoted name"},
      {u"J\u00F6hn <john@example.com>", true, "any characters in the name"},
      {u"<john@example.com>", true, "brackets without a name"},
      {u"@example.com", true, "the pattern allows an empty local part"},
      {u"john@localhost", false, "no dot in the domain"},
      {u"john@example.c0m", false, "the top-level domain is letters"},
      {u"john@exa mple.com", false, "a space in the domain"},
      {u"john@example.com\n", false, "a line break after the address"},
      {u"John Doe <john@example.com> ", false, "text after the brackets"},
      {u"", false, "empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(validEmailAddress(c.input), c.expected) << c.why;
}

}  // namespace
}  // namespace vd
