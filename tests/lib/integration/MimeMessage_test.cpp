/*
 * Checks the text building blocks of an outgoing mail as pure functions, without a queue or a
 * server. Expected values are written out in full, and the whole message is searched for header
 * lines that a value could have smuggled in.
 */
#include "lib/integration/MimeMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vd {
namespace {

TEST(base64Encode, StandardVectorsAndLineBreaks) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},         {"f", "Zg=="},        {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) EXPECT_EQ(base64Encode(plain, 0), encoded) << plain;
  // Without a second argument lines are wrapped and the last one is ended; 0 turns both off.
  EXPECT_EQ(base64Encode("foobar"), "Zm9vYmFy\r\n");
  EXPECT_EQ(base64Encode("foobar", 4), "Zm9v\r\nYmFy\r\n") << "a full last line gets one line end";
  // The length is given because the zero byte would end a C string. The bits of FF 00 80 regroup
  // to 63, 48, 2 and 0, which are "/wCA".
  EXPECT_EQ(base64Encode(std::string("\xFF\x00\x80", 3), 0), "/wCA");
}

TEST(splitAddressList, CommasInsideQuotesDoNotSplit) {
  struct Case {
    const char* field;
    std::vector<std::string> addresses;
  };
  const Case cases[] = {
      {"", {}},
      {" , ,", {}},
      {"a@example.com", {"a@example.com"}},
      {" a@example.com ,b@example.com", {"a@example.com", "b@example.com"}},
      {"\"Doe, John\" <john@example.com>, x@example.com", {"\"Doe, John\" <john@example.com>", "x@example.com"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitAddressList(c.field), c.addresses) << c.field;
}

TEST(encodeMimeMessage, HeaderValuesCannotStartHeadersOfTheirOwn) {
  TMimeMessage message;
  message.from = "me@example.com";
  message.to = "you@example.com\r\nBcc: someone@example.com";
  message.subject = "Hello\r\nBcc: other@example.com";
  message.mailer = "Vendalore EMail Client v 0.1";
  message.body = "text";
  message.attachments.push_back({"a\"b\r\n.txt", "x"});
  const std::string text = encodeMimeMessage(message);
  EXPECT_EQ(text.find("\r\nBcc:"), std::string::npos) << text;
  // CR and LF become one space each, hence the two spaces before "Bcc".
  EXPECT_NE(text.find("\r\nSubject: Hello  Bcc: other@example.com\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nX-Mailer: Vendalore EMail Client v 0.1\r\n"), std::string::npos);
  EXPECT_NE(text.find("filename*=UTF-8''a%22b%20%20.txt"), std::string::npos) << "a quote cannot end the name";
  // Every line ends in CR LF and none is longer than the 998 characters SMTP allows.
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "the text ends with a line end";
    EXPECT_EQ(text.substr(start, end - start).find('\n'), std::string::npos);
    EXPECT_LE(end - start, 998u);
    start = end + 2;
  }
}

TEST(encodeMimeMessage, NonAsciiSubjectsAreEncodedWords) {
  TMimeMessage message;
  // The literal is split because "e" would otherwise be read as a further digit of the hex escape.
  message.subject = "Gr\xC3\xBC\xC3\x9F" "e";
  const std::string text = encodeMimeMessage(message);
  EXPECT_NE(text.find("\r\nSubject: =?UTF-8?B?R3LDvMOfZQ==?=\r\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace vd
