// The HTML that the registration wizard puts into its rich labels, as the wizard builds it: every text goes
// into the template <html><div style="font-size:12pt">...</div></html> with CR LF as <br>; paragraphs are
// <p style="margin:10px;..."> with an optional small line break (<font size=1><br></font>).
#pragma once

#include <string>

namespace vd::test {

inline std::string wizardLabel(const std::string& text) {
  std::string body;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\r\n") == 0) {
      body += "<br>";
      ++i;
    } else {
      body += text[i];
    }
  }
  return "<html><div style=\"font-size:12pt\">" + body + "</div></html>";
}

inline std::string wizardParagraph(const std::string& text, const std::string& style = "", bool smallBreak = false) {
  return "<p style=\"margin:10px;" + style + "\">" + (smallBreak ? "<font size=1><br></font>" : "") + text + "</p>";
}

// The welcome page.
inline std::string wizardWelcomePage() {
  return wizardLabel(
      "<div style=\"font-size:16pt;text-align:center;color:navy\"><b>Welcome to the Vendalore installation "
      "program</b></div>" +
      wizardParagraph("This wizard will download all necessary components and will help you create an account "
                      "which you will need to login to the Vendalore.",
                      "font-size:12pt") +
      wizardParagraph("Please press <b>Continue</b> to go to the next screen.", "font-size:12pt") +
      wizardParagraph("If you are not sure what to do, you can press the <b>Get Help</b> button at any time. <b>Get "
                      "Help</b> will direct you to Vendalore Online Support Specialist through your internet browser.",
                      "font-size:12pt"));
}

// The result page of a new account whose user name was generated (flags 0x1, 0x4000 and 0x400).
inline std::string wizardResultPage() {
  const std::string table =
      "<table border=0 cellpadding=0 cellspacing=0><tr><td width=25%>Email Address:</td><td><b>anna@example.com</b>"
      "</td></tr><tr><td>Database:</td><td><b>vendalore</b></td></tr><tr><td>User Name:</td><td><b><font "
      "color=red>anna</font></b></td></tr></table>";
  return wizardLabel(
      wizardParagraph("We have created a Vendalore account for you. The <b><font color=red>User Name</font></b> was "
                      "empty and it has been automatically generated according to your email address.",
                      "", true) +
      wizardParagraph(table) +
      wizardParagraph("Before you can use it to login into the Vendalore application, the account must be activated. "
                      "To assist you with the activation, we\xE2\x80\x99ve sent an email to your email address "
                      "<b>anna@example.com</b>.") +
      "<ol><li>Open your email application and locate the email from <nobr><b>Vendalore Registration "
      "Server</b></nobr> with a subject <nobr><b>Vendalore Account Information</b></nobr>.</li>"
      "<li>Open the email and click on the activation link. Your internet browser will start and you will be "
      "redirected to our <nobr><b>Vendalore Registration Server</b></nobr>.</li>"
      "<li>You will be notified of the successful activation of your Vendalore account when the activation process "
      "is complete.</li></ol>" +
      wizardParagraph("To finish installation of Vendalore, click on the <b>Continue</b>.<br>You can print this page "
                      "by clicking here <a href=\"printbutton\"><img src=\"printbutton\"></a> or you can save this "
                      "page by clicking here <a href=\"savebutton\"><img src=\"savebutton\"></a>.") +
      wizardParagraph("We are almost done..."));
}

// The registration page's overall message in red, as a field state of kind 2 shows it.
inline std::string wizardWarning() {
  return wizardLabel("<div style=\"font-size:13pt;text-align:center\">Incorrect server response. Please contact "
                     "our support.</div>");
}

}  // namespace vd::test
