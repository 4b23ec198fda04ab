// The HTML benchmarks' shared page: the sample pages of the HTML reader's tests, repeated to a size, and
// libxml2's HTML parser as the peer they are measured against.
#pragma once

#include <libxml/HTMLparser.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace vd::bench {

inline std::string makeSamplePage(size_t size) {
  const std::filesystem::path folder =
      std::filesystem::path(__FILE__).parent_path().parent_path() / "tests/lib/text/data/htmlReader";
  std::string samples;
  for (const char* name : {"expat-reference", "fpc-faq", "nodejs-documentation", "python-policy", "underscore",
                           "zlib-how"}) {
    std::ifstream in(folder / (std::string(name) + ".html"), std::ios::binary);
    if (!in) throw std::runtime_error("missing sample page " + std::string(name));
    samples.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string page;
  page.reserve(size + samples.size());
  while (page.size() < size) page += samples;
  return page;
}

inline void silentLibxml2(void*, const char*, ...) {}

inline void parseWithLibxml2(const std::string& bytes) {
  htmlDocPtr document = htmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, "UTF-8",
                                       HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                           HTML_PARSE_NONET);
  if (document == nullptr) throw std::runtime_error("libxml2 read nothing");
  xmlFreeDoc(document);
}

}  // namespace vd::bench
