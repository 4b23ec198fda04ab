// The memo benchmarks' document of pages as a person writes one, as an HTML file: on each page a heading, two
// subheadings, paragraphs of about 400 characters of dictionary words (every third with a name the dictionary
// does not know), a bulleted and a numbered list and a table of four rows.
#pragma once

#include <QFont>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <string>

namespace vd::bench {

inline std::string pagesOf(int pages) {
  static const char* const words[] = {"order", "customer", "delivery", "the",     "invoice", "of",   "price",
                                      "and",   "account",  "warehouse", "a",      "payment", "to",   "stock"};
  const auto words_ = [](int index, size_t length, bool marked) {
    std::string text = marked ? "Vendalor " : "";
    for (int w = index; text.size() < length; ++w) {
      text += words[w % (sizeof words / sizeof *words)];
      text += (w % 11 == 10) ? ". " : " ";
    }
    return text;
  };
  std::string html = "<html><head><title>Report</title></head><body>\n";
  int line = 0;
  const auto paragraph = [&](size_t length) {
    const bool marked = line % 3 == 0;
    return "<p>" + words_(line++, length, marked) + "</p>\n";
  };
  for (int page = 0; page < pages; ++page) {
    html += "<h1>Chapter " + std::to_string(page + 1) + ": the " + words_(page, 20, false) + "</h1>\n";
    for (int section = 0; section < 2; ++section) {
      html += "<h2>Section " + std::to_string(page + 1) + "." + std::to_string(section + 1) + "</h2>\n";
      for (int p = 0; p < 3; ++p) html += paragraph(400);
    }
    html += "<ul>\n";
    for (int i = 0; i < 5; ++i) html += "<li>" + words_(line++, 60, false) + "</li>\n";
    html += "</ul>\n<ol>\n";
    for (int i = 0; i < 4; ++i) html += "<li>" + words_(line++, 80, false) + "</li>\n";
    html += "</ol>\n<table border=\"1\">\n";
    for (int r = 0; r < 4; ++r) {
      html += "<tr>";
      const char* cell = r == 0 ? "th" : "td";
      for (int c = 0; c < 3; ++c)
        html += std::string("<") + cell + ">" + words_(line++, 24, false) + "</" + cell + ">";
      html += "</tr>\n";
    }
    html += "</table>\n" + paragraph(300);
  }
  return html + "</body></html>\n";
}

// The font the memo shows body text in (its default font, Tahoma 10, or what the system shows for it): the
// QTextEdit shows the text in it too, so that both lay out and draw the same glyphs. The body text is the
// paragraph under the middle chapter's first heading in the document of pages, else the text's start.
inline QFont bodyFontOf(QTextEdit& memoEditor) {
  QTextCursor body = memoEditor.document()->find(QStringLiteral("Section 26.1"));
  if (body.isNull()) {
    body = QTextCursor(memoEditor.document());
  } else {
    body.movePosition(QTextCursor::NextBlock);
  }
  body.movePosition(QTextCursor::NextCharacter);
  return body.charFormat().font();
}

}  // namespace vd::bench
