// A rich-view document as plain text or as HTML: what the loaders' convertToText and convertToHTML write
// (vdRVConversions.cpp), and what the document tool prints.
//
//   std::u16string text = RVSaveText(document, 80);           // paragraphs end with CR LF
//   TvdRVHTMLSaveOptions options;  options.Unicode = true;      // UTF-8
//   std::string html = RVSaveHTML(document, options);
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vd {

class TCustomRVData;
class TRVDocument;

// The text of the items: paragraphs and line breaks end in `lineEnd`, tabs stay tabs, a list marker is its
// text and a blank, a break is a line of `lineWidth` "-", a smiley its text, a table row by row (cells
// separated by tabs, rows ended by `lineEnd`); pictures and controls give nothing. With `keepLineEnds`, a line
// read from a plain text whose lines ended differently ends as it did there (TCustomRVData::LineEndBefore).
std::u16string RVSaveText(const TCustomRVData& data, int lineWidth = 80, std::u16string_view lineEnd = u"\r\n",
                          bool keepLineEnds = false);

struct TvdRVHTMLSaveOptions {
  bool Unicode = true;  // UTF-8; else 8-bit in the system code page, other characters as references
  std::u16string Title;
  // Where pictures go as PNG files (named after the document's file), referred to by name; empty: each
  // picture is carried in the page as a data URL.
  std::filesystem::path PictureFolder;
  std::string PictureNamePrefix = "img";
  // Names a picture (or a smiley's picture) of the document instead of the writer: true when it did, with
  // the address the page refers to; an empty address writes a smiley's text in its place.
  std::function<bool(const TCustomRVData& data, int item, std::string& source)> PictureSource;
};

// The document as an HTML page: a style sheet with one class for each text and paragraph style (the style's
// name when it is a usable class name, else "rvts" or "rvps" and its number), paragraphs, links, lists as
// nested UL and OL elements, tables, pictures, breaks as HR. Values are escaped everywhere.
std::string RVSaveHTML(const TRVDocument& document, const TvdRVHTMLSaveOptions& options);

}  // namespace vd
