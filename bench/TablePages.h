// A generated HTML page of formatted paragraphs and small tables, shared by the benchmarks that load pages of
// tables (the rich-view loaders and the HTML importer).
#pragma once

#include <string>

namespace vd::bench {

// An HTML page of about `bytes` bytes: paragraphs with bold, italic and links, and a 3 x 4 table of short
// cells after every four paragraphs (about 264 tables per MB).
inline std::string tablePage(size_t bytes) {
  std::string page = "<html><head><title>Orders</title></head><body>\n";
  page.reserve(bytes + 4096);
  unsigned seed = 777;
  int paragraph = 0;
  while (page.size() < bytes) {
    seed = seed * 1103515245u + 12345u;
    page += "<p>Order <b>" + std::to_string(seed % 100000) + "</b> for <i>client " + std::to_string(seed % 977) +
            "</i> is due on " + std::to_string(1 + seed % 28) +
            " March; see <a href=\"http://vendalore.example/order?id=" + std::to_string(seed % 4099) +
            "\">the order</a> and the delivery plan of the week, the invoice and the notes that came with it "
            "from the warehouse, which lists every parcel with its weight and its place on the shelf.</p>\n";
    if (++paragraph % 4 != 0) continue;
    page += "<table border=1 cellpadding=2>";
    for (int r = 0; r < 3; ++r) {
      page += "<tr>";
      for (int c = 0; c < 4; ++c)
        page += "<td>" + std::string(r == 0 ? "<b>Column</b> " : "cell ") + std::to_string(r * 4 + c) + "</td>";
      page += "</tr>";
    }
    page += "</table>\n";
  }
  page += "</body></html>\n";
  return page;
}

// An HTML page of about `bytes` bytes made of small tables, as a catalogue or a report exports them: a heading
// paragraph and a 3 x 4 table of short entries, about 1.5 KB a table (a 20 MB page holds 14,000 tables and
// 168,000 cells).
inline std::string smallTablesPage(size_t bytes) {
  std::string page = "<html><head><title>Catalogue</title></head><body>\n";
  page.reserve(bytes + 4096);
  unsigned seed = 4242;
  for (int table = 0; page.size() < bytes; ++table) {
    seed = seed * 1103515245u + 12345u;
    page += "<p>Section " + std::to_string(table) + ": <b>stock of warehouse " + std::to_string(seed % 97) +
            "</b>, counted on " + std::to_string(1 + seed % 28) +
            " March by the night shift, with the notes that came with each delivery and the place of each "
            "shelf in the hall. The list below gives the items that were found, the shelf each one stands on "
            "and how many pieces of it were counted; items that were missing or damaged are in the report of "
            "the day, which also says who counted them, when the count began and when it ended, and which of "
            "the shelves are to be counted again next week because their labels could not be read. Questions "
            "about the count go to the head of the shift, who keeps the sheets of the last three counts and "
            "the orders they were checked against, so that a count that does not agree with its order can be "
            "traced to the sheet and the hour it was written.</p>\n"
            "<table border=1 cellpadding=2>";
    for (int r = 0; r < 3; ++r) {
      page += "<tr>";
      for (int c = 0; c < 4; ++c) {
        seed = seed * 1103515245u + 12345u;
        page += r == 0 ? "<th>Column " + std::to_string(c) + " of the list</th>"
                       : "<td>Item " + std::to_string(seed % 100000) + " of the spring order, shelf " +
                             std::to_string(seed % 300) + ", " + std::to_string(seed % 50) + " pieces</td>";
      }
      page += "</tr>\n";
    }
    page += "</table>\n";
  }
  page += "</body></html>\n";
  return page;
}

}  // namespace vd::bench
