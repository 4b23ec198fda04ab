// A small, fast scanner for tag-shaped text (the product's VDF markup): splits 8-bit or UTF-16 text into
// plain-text runs and tags with named parameters and reports them through events, knowing no vocabulary.
// The VDF loader and the memo style sheet's readers of FONTDEF, PARADEF and LISTDEF use it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/common/vdLists.h"

namespace vd {

class TStream;

// One parameter of a tag: its name in upper case and its value as UTF-16 (in a wide list) or 8-bit text.
struct TTagParam {
  bool wide = false;
  std::string name;
  std::u16string valueW;
  std::string valueA;
};

// The parameters of one tag, kept sorted by name without regard to case; duplicate names are kept. The list
// owns its parameters. A wide list holds UTF-16 values; the other 8-bit values in the system code page.
class TTagParamList : public TSortedList {
 public:
  explicit TTagParamList(bool wide);
  ~TTagParamList() override;

  bool Wide() const { return wide_; }
  const TTagParam& Param(int index) const;

  // The value is converted through the system code page when it is not of the list's kind.
  void AddParam(std::string_view name, std::u16string_view value);
  void AddParam(std::string_view name, std::string_view value);
  // Binary search without regard to case; -1 when absent.
  int IndexOf(std::string_view name) const;
  // The value at the index as it is stored; false and an empty value for a bad index.
  bool GetValueW(int index, std::u16string& value) const;
  bool GetValueA(int index, std::string& value) const;
  // The value with one pair of surrounding single or double quotes removed (a doubled quote inside stands
  // for one); empty when absent.
  std::u16string GetParamW(std::string_view name) const;
  std::string GetParamA(std::string_view name) const;
  // The value as a decimal 32-bit integer; the default when absent or not a number.
  int32_t GetParamInt(std::string_view name, int32_t defaultValue) const;
  bool TryGetParamInt(std::string_view name, int32_t& value) const;

 protected:
  int Compare(int index, const void* item) const override;
  void Notify(void* element, TListNotification action) override;

 private:
  void insert(std::string_view name, std::u16string valueW, std::string valueA);

  bool wide_;
};

// A piece of the text being parsed, in the parser's current kind: 8-bit by ParseA, UTF-16 by ParseW.
struct TTagText {
  const char* a = nullptr;
  const char16_t* w = nullptr;
  int64_t length = 0;

  bool Wide() const { return w != nullptr; }
  std::string_view A() const {
    return a ? std::string_view(a, static_cast<size_t>(length)) : std::string_view();
  }
  std::u16string_view W() const {
    return w ? std::u16string_view(w, static_cast<size_t>(length)) : std::u16string_view();
  }
};

class TTagParser {
 public:
  // A tag with its upper-case name (a closing tag's name begins with "/") and its parameters.
  using TTagParamsEvent =
      std::function<void(TTagParser& sender, const std::string& tagName, TTagParamList& params)>;
  // The same with the tag's source text; when assigned it is called in place of OnTagParams.
  using TTagSourceEvent = std::function<void(TTagParser& sender, const std::string& tagName, int reserved,
                                             TTagParamList& params, TTagText source)>;
  using TPlainTextEvent = std::function<void(TTagParser& sender, TTagText text, int reserved)>;
  // Whether the parameters of the tag are read; when refused the tag is skipped to its end.
  using TAcceptAttributesEvent =
      std::function<void(TTagParser& sender, const std::string& tagName, bool& accept)>;

  TTagParamsEvent OnTagParams;
  TTagSourceEvent OnTagSource;
  TPlainTextEvent OnPlainText;
  TAcceptAttributesEvent OnAcceptAttributes;

  // Scans length characters, stopping early at a NUL. In the UTF-16 form characters above U+00FF never
  // delimit anything and the parameter list is wide.
  void ParseA(const char* text, int64_t length);
  void ParseW(const char16_t* text, int64_t length);
  void ParseStringA(std::string_view text) { ParseA(text.data(), static_cast<int64_t>(text.size())); }
  void ParseStringW(std::u16string_view text) { ParseW(text.data(), static_cast<int64_t>(text.size())); }
  // Reads the rest of the stream as UTF-16 (wide) or 8-bit text and parses it when it is not empty.
  void LoadFromStream(TStream* stream, bool wide);

  // OnAcceptAttributes' answer, or true when it is not assigned.
  bool AcceptTagAttributes(const std::string& tagName);

  // While an event runs: whether the text is UTF-16, and the current token's start (in characters from the
  // start of the text) and length.
  bool Wide() const { return wide_; }
  int64_t TokenStart() const { return tokenStart_; }
  int64_t TokenLength() const { return tokenLength_; }

 private:
  template <class Char>
  void parse(const Char* text, int64_t length);
  template <class Char>
  void readParams(const Char*& p, const Char* end, TTagParamList& params);

  bool wide_ = false;
  int64_t tokenStart_ = 0;
  int64_t tokenLength_ = 0;
};

}  // namespace vd
