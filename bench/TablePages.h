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

}  // namespace vd::bench
