// The MIME text of an outgoing e-mail (RFC 5322 headers, a multipart/mixed body with one text part and one
// part per attachment, Base64 throughout, CR LF line ends) as the mail queue hands it to the SMTP server,
// and the splitting of a receiver field into its addresses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vd {

struct TMimeAttachment {
  std::string name;   // UTF-8
  std::string bytes;
};

// Texts in UTF-8. Header values lose their CR and LF characters (a value cannot start a header of its own);
// the subject and attachment names are encoded when they are not plain ASCII.
struct TMimeMessage {
  std::string from;
  std::string to;
  std::string subject;
  std::string mailer;  // the X-Mailer header; left out when empty
  std::string body;    // the text part
  std::vector<TMimeAttachment> attachments;
};

// The whole message: Date, From, To, Subject, Message-ID, MIME-Version, X-Mailer and Content-Type headers,
// then the parts.
std::string encodeMimeMessage(const TMimeMessage& message);

// Base64 with lines of lineLength characters, each ended by CR LF; with 0, one line without an end.
std::string base64Encode(std::string_view bytes, size_t lineLength = 76);

// The addresses of a receiver field: split at commas outside double quotes, trimmed, empty ones left out.
std::vector<std::string> splitAddressList(std::string_view receivers);

}  // namespace vd
