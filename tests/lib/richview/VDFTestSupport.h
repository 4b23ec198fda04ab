// Helpers of the VDF tests: a document read from VDF text with a fresh memo style sheet, the writer's text
// of a document, the VDF samples of the text-format tests and a document with every kind of item.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lib/richview/style/vdRVStyle.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/vdRVVDFReader.h"
#include "lib/richview/vdRVVDFWriter.h"

namespace vd::test {

struct TLoadedVDF {
  TLoadedVDF();
  std::unique_ptr<TvdRichMemoRVStyle> sheet = std::make_unique<TvdRichMemoRVStyle>();
  std::unique_ptr<TRVDocument> doc = std::make_unique<TRVDocument>(sheet.get());
};

TLoadedVDF readVDF(std::u16string_view text, const TvdVDFReadSettings& settings = {});
TLoadedVDF readVDFBytes(std::string_view bytes, int encoding);
// The writer's text with pictures embedded.
std::u16string writeVDF(const TRVDocument& doc, bool unicode = true);
std::string utf8(std::u16string_view text);
std::u16string wide(std::string_view utf8Text);

// The VDF samples under tests/lib/text/data/sniff and the fuzz seeds of the VDF reader, with their names.
std::vector<std::pair<std::string, std::string>> vdfSampleFiles();

// A document with every kind of item the writer knows: text styles with bases and names, a link, a line
// break, a tab with a leader, pictures (plain and hot), two lists (one with a start value), an empty
// paragraph, a smiley and a table with a merged cell, an empty cell, a coloured cell and a nested table.
void fillEveryItemDocument(TRVDocument& doc, TvdRichMemoRVStyle& sheet);

}  // namespace vd::test
