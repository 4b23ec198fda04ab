// Finds hyperlinks in plain UTF-16 text (web addresses with or without a scheme, e-mail addresses, UNC paths
// and "#" references to client views) and keeps the process-wide chains of link handlers that open, edit and
// colour a link. Call FindLink/FindLinkEx to locate links, linkHandlerProceedURL when the user opens one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vd {

// The prefix of the target of a "#" view reference; the client's own open handler takes these.
inline constexpr char kViewLinkPrefix[] = "internal:vendalore:view:";

// Scans the NUL-terminated text from `position` for the first link. On success `position` points at the
// link's first character, `length` is its length in UTF-16 units, `displayURL` its readable form and
// `targetURL` its percent-encoded form. When there is no link `position` rests on the terminating NUL,
// `length` is 0 and both strings are empty. Nothing before the starting position is ever read.
void FindLinkEx(const char16_t*& position, int64_t& length, std::u16string& displayURL,
                std::string& targetURL);
// FindLinkEx without the readable form.
void FindLink(const char16_t*& position, int64_t& length, std::string& targetURL);

// What an edit handler receives and may change; it sets Changed when the caller is to write the record back.
struct TEditUrlRec {
  std::u16string URL;   // the link target
  std::u16string Text;  // the link's visible text
  bool Changed = false;
};

// Handlers end with `handled`, false on entry; the first handler of a chain that sets it wins. The control,
// memo and owner are whatever the caller passes (a widget of the UI layer, or nothing).
using TLinkOpenHandler = void (*)(void* control, const std::u16string& url, bool& handled);
using TLinkEditHandler = void (*)(void* memo, TEditUrlRec& rec, bool& handled);
// Colours are Windows colour values (blue, green, red bytes from high to low).
using TLinkPaintHandler = void (*)(void* owner, const std::u16string& url, uint32_t& linkColor,
                                   uint32_t& hoverColor, bool& handled);

// Appends each handler to the chain of its kind; a null handler is not added.
void linkHandlerAdvise(TLinkOpenHandler open, TLinkEditHandler edit, TLinkPaintHandler paint);
// Removes the first occurrence of the open handler; the edit and paint chains are not touched.
void linkHandlerUnAdvise(TLinkOpenHandler open);

// Opens a link: decodes its HTML character entities, then offers it to the open handlers in registration
// order; when none takes it the default handler opens http, https and mailto targets through the shell and
// refuses every other target (files, network paths, scripts). Returns whether a handler or the shell took
// the link.
bool linkHandlerProceedURL(void* control, const std::u16string& url);
// Lets a handler edit a link; false means no handler took it and the editor's own link dialog is to be used.
bool linkHandlerEditURL(void* memo, TEditUrlRec& rec);
// Asks for the colours of a link; without a handler that sets them, blue (link) and red (hover) are given.
bool linkHandlerPaintURL(void* owner, const std::u16string& url, uint32_t& linkColor, uint32_t& hoverColor);

// True when `prefix` is not empty and `linkText` starts with it (ignoring case). Then `topic` is the text
// between the prefix and the first "=" and `anchor` the text after it; without "=" the topic is empty and the
// anchor is the whole link text. The out-parameters are untouched when the result is false.
bool ParseHelpLink(const std::u16string& linkText, const std::u16string& prefix, std::u16string& topic,
                   std::u16string& anchor);

// The shell call behind the default open handler; true when the target was opened. Tests replace it to see
// what would be opened; the previous one is returned. An empty function restores the platform's shell open.
using TLinkShellOpen = std::function<bool(const std::u16string& url)>;
TLinkShellOpen setLinkShellOpen(TLinkShellOpen open);

}  // namespace vd
