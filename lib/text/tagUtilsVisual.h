// Plain text into HTML and HTML made safe to show. ConvertTextToHTMLW turns pasted plain text into one DIV per
// line, each in its own reading direction; THTMLPreProcessor rewrites a page before the embedded web browser
// shows it (scripts, ActiveX objects, the META charset, image sources) and copies everything else through
// character for character. Create a new pre-processor for every page, set it up, call Process once.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/common/vdSystem.h"

namespace vd {

class TWideCharCollection;
class THTMLParser;
class THTMLAttributeList;
struct THTMLAttributeValue;
struct THTMLTagStruct;
struct TCssFont;

// ---- Text to HTML -----------------------------------------------------------------------------------------

// Paragraph alignments, numbered as the rich views number them.
enum TvdTextAlignment : int {
  vdAlignLeft = 0,
  vdAlignRight = 1,
  vdAlignCenter = 2,
  vdAlignJustify = 3,
};

// "<html><body style=...>", the header, then one "<div ... dir=...>" per line of the text, "</body></html>".
// The header and the line prefix are HTML fragments (their links become anchors); the text is encoded with
// character references and its links become anchors. `font` (or nil) gives the body's font declarations;
// `wrapWidth` counts characters (0: no wrapping). A line takes the direction of its first strongly
// directional character, else the interface's default direction.
std::u16string ConvertTextToHTMLW(std::u16string_view text, std::u16string_view header,
                                  std::u16string_view linePrefix, const TCssFont* font, int64_t wrapWidth,
                                  int alignment, bool rightToLeft);

// The 1-based position of the first CR LF or LF CR pair that begins at or after the 1-based `start` (below 1
// counts as 1); 0 when there is none or `start` is not below the text's length.
int64_t FastFindWideCRLF(std::u16string_view text, int64_t start);

// Writes one line (up to its end or a NUL): the pieces between spaces are encoded with character references
// and their links made anchors; a space becomes "&nbsp;" when only spaces stand before it in the line or the
// next character is a space too, else it stays a plain space.
void ReplaceWhiteSpace(std::u16string_view line, TWideCharCollection& builder);

// ---- HTML pre-processor -----------------------------------------------------------------------------------

// A picture handed back by an image request. The pre-processor does not use it; the browser's own handler
// may fill it with a picture class of its toolkit.
class TvdGraphic {
 public:
  virtual ~TvdGraphic() = default;
};

// Asked for an image source of the page: `location` is the file name (system code page) the page names.
// The handler may answer a local file name in `fileName`, which then replaces the source. The answer and
// `img` are not used by the pre-processor.
using TvdLoadImageEvent = std::function<bool(TObject* sender, const std::string& location,
                                             std::unique_ptr<TvdGraphic>& img, std::u16string& fileName)>;

class THTMLPreProcessor : public TObject {
 public:
  THTMLPreProcessor();
  ~THTMLPreProcessor() override;
  THTMLPreProcessor(const THTMLPreProcessor&) = delete;
  THTMLPreProcessor& operator=(const THTMLPreProcessor&) = delete;

  // Nil drops the white list (then no OBJECT with an embedded address survives); a list is copied. An
  // entry allows its host and the host's sub-domains.
  void SetActiveXWhiteList(const std::vector<std::u16string>* whiteList);
  // META content types are rewritten to "text/html; charset=UCS2" (the browser is given UTF-16 text).
  void SetCharsetUCS2();

  // Removes SCRIPT elements, every on... handler attribute, every attribute whose value is a javascript:
  // address, and FORM actions; the result then passes RemoveHTMLScripts (htmlScriptGuard.h), which reads it
  // as a browser would.
  bool RemoveScripts = false;
  // Image sources that are plain file names (or "fakeurl:" names) are offered here.
  TvdLoadImageEvent OnLoadImage;

  // The rewritten page. Exceptions raised by OnLoadImage leave here. An empty text gives an empty result.
  std::u16string Process(std::u16string_view html);

 private:
  void tagEvent(const THTMLTagStruct& tag, std::unique_ptr<THTMLAttributeList>& attributes);
  void scriptEvent();
  bool correctImage(THTMLAttributeList& attributes, int index);
  bool removeScriptAttributes(THTMLAttributeList& attributes);
  TWideCharCollection& target();
  void writeUpTo(size_t position);
  void dropUpTo(size_t position);
  void rewriteTag(const THTMLTagStruct& tag, const THTMLAttributeList& attributes);
  void endObjectBlock(bool keep);

  std::unique_ptr<THTMLParser> parser_;
  std::unique_ptr<TWideCharCollection> output_;
  // The content of the OBJECT block being judged, rewritten as the rest of the page is; it reaches the
  // output only when the block is allowed.
  std::unique_ptr<TWideCharCollection> objectOutput_;
  std::unique_ptr<std::vector<std::u16string>> whiteList_;
  std::u16string charset_;
  size_t copyPoint_ = 0;
  int objectDepth_ = 0;
  bool objectAllowed_ = false;
  bool baseSet_ = false;
  std::exception_ptr handlerFailure_;
};

}  // namespace vd
