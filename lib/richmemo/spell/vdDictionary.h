// TCHMTocRead: reads the contents file of a compiled help file (its "toc.hhc", HTML with one OBJECT element
// per topic) into lines "target=title", the list the help-topic link dialog offers.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vd {

class THTMLParser;

class TCHMTocRead {
 public:
  TCHMTocRead();
  ~TCHMTocRead();
  TCHMTocRead(const TCHMTocRead&) = delete;
  TCHMTocRead& operator=(const TCHMTocRead&) = delete;

  // Appends one line "target=title" to `targets` for every OBJECT element whose PARAM elements give both a
  // "Local" (the target inside the help file) and a "Name" (the title); the last PARAM of each kind wins, and
  // a topic that lacks either (a book heading) adds nothing. Characters that HTML text may not hold are
  // removed first. An empty text does nothing.
  void Read(std::u16string_view contents, std::vector<std::u16string>& targets);

 private:
  std::unique_ptr<THTMLParser> parser_;
  std::vector<std::u16string>* targets_ = nullptr;
  bool insideObject_ = false;
  std::u16string title_;
  std::u16string target_;
};

}  // namespace vd
