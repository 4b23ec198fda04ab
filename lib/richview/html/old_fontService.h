// What the legacy HTML import asks of the system's fonts: which families are installed, the metrics and the
// reported character set of a font, text widths and the screen's pixels per inch. Whoever starts an import
// passes the service it measures with: a program the Qt implementation (lib/richview/html/qt/QtFontService.h),
// tests and tools without a screen the fixed font list at 96 pixels per inch (TFixedFontService), with which
// every conversion is the same on every machine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vd::oldhtml {

// Windows character sets named by the import.
inline constexpr uint8_t kAnsiCharset = 0;
inline constexpr uint8_t kDefaultCharset = 1;
inline constexpr uint8_t kSymbolCharset = 2;

// A font as the style model asks for it. `height` follows the Windows rule: negative is the character height
// (em) in pixels, positive the cell height.
struct TFontRequest {
  std::string family;
  int height = -16;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  uint8_t charset = kDefaultCharset;
};

// The text metrics of a font, in pixels, and the character set the system gives it.
struct TFontMetrics {
  int height = 0;  // cell height
  int ascent = 0;
  int descent = 0;
  int internalLeading = 0;
  int externalLeading = 0;
  int aveCharWidth = 0;
  int maxCharWidth = 0;
  uint8_t charset = kAnsiCharset;
};

class IFontService {
 public:
  virtual ~IFontService() = default;
  virtual int pixelsPerInch() const = 0;
  // Compared without regard to case.
  virtual bool isFamilyInstalled(std::string_view family) const = 0;
  // The family a page's font name shows text in: the name itself when the family is installed; for a generic
  // family (IsGenericFontFamily: "monospace", "serif", ...) an installed family of that kind; empty for a name
  // the service has no face for, so that a page's list of names goes on to the next.
  virtual std::string familyFor(std::string_view family) const;
  // True for a family whose characters are symbols (the system reports the symbol charset for it).
  virtual bool isSymbolFamily(std::string_view family) const = 0;
  virtual TFontMetrics metrics(const TFontRequest& font) const = 0;
  virtual int textWidth(std::u16string_view text, const TFontRequest& font) const = 0;
};

// The charset the system gives a font created with `asked`: the symbol charset for a symbol family, the
// charset of the system code page for the default charset, the asked one when it is a known Windows charset,
// else ANSI. Both services answer through it (the charset is a table look-up, not a property of a face).
uint8_t reportedCharset(const IFontService& service, std::string_view family, uint8_t asked);

// True for the generic families of CSS font lists: "serif", "sans-serif", "monospace", "cursive", "fantasy"
// (in any case).
bool IsGenericFontFamily(std::string_view family);

// A fixed font list at a fixed resolution: "Arial", "Arial Unicode MS", "Courier New", "Symbol", "Tahoma",
// "Times New Roman", "Verdana", "Wingdings". The em is the asked character height; the cell adds 15 per
// cent internal leading; characters are half an em wide on average (bold a tenth more).
class TFixedFontService : public IFontService {
 public:
  explicit TFixedFontService(int ppi = 96, std::vector<std::string> families = {});
  int pixelsPerInch() const override { return ppi_; }
  bool isFamilyInstalled(std::string_view family) const override;
  // A generic family is the first listed family of its kind: "Courier New" for monospace, "Times New Roman"
  // for serif, "Arial" for sans-serif.
  std::string familyFor(std::string_view family) const override;
  bool isSymbolFamily(std::string_view family) const override;
  TFontMetrics metrics(const TFontRequest& font) const override;
  int textWidth(std::u16string_view text, const TFontRequest& font) const override;

 private:
  int ppi_;
  std::vector<std::string> families_;
};

}  // namespace vd::oldhtml
