#include "platform/CodePage.h"

#include <iterator>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <atomic>
#include <memory>
#include <string>

namespace vd::platform {
namespace {

std::atomic<unsigned> g_systemCodePage{1252};

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// ICU knows the Windows pages as "windows-NNNN" (1250-1258, 874, 932, 936, 949, 950 ...) and the OEM and
// other IBM pages as "ibm-NNNN"/"cpNNNN".
Converter openConverter(unsigned codePage) {
  if (codePage == CP_ACP) codePage = g_systemCodePage.load();
  std::string names[4];
  if (codePage == CP_UTF8) {
    names[0] = "UTF-8";
  } else if (codePage == CP_UTF16) {
    names[0] = "UTF-16LE";
  } else {
    names[0] = "windows-" + std::to_string(codePage);
    names[1] = "cp" + std::to_string(codePage);
    names[2] = "ibm-" + std::to_string(codePage);
  }
  for (const auto& name : names) {
    if (name.empty()) break;
    UErrorCode status = U_ZERO_ERROR;
    UConverter* c = ucnv_open(name.c_str(), &status);
    if (U_SUCCESS(status) && c != nullptr) return Converter(c);
  }
  return nullptr;
}

}  // namespace

unsigned systemCodePage() { return g_systemCodePage.load(); }

bool setSystemCodePage(unsigned codePage) {
  if (codePage == CP_ACP || !isValidCodePage(codePage)) return false;
  g_systemCodePage.store(codePage);
  return true;
}

bool isValidCodePage(unsigned codePage) { return openConverter(codePage) != nullptr; }

std::u16string toWide(std::string_view bytes, unsigned codePage) {
  auto conv = openConverter(codePage);
  if (!conv || bytes.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
  // Streamed in pieces, so that texts of any length convert (ICU's one-call forms count in 32 bits).
  std::u16string out;
  out.reserve(bytes.size());
  const char* source = bytes.data();
  const char* const sourceEnd = source + bytes.size();
  UChar piece[16384];
  for (;;) {
    UChar* target = piece;
    status = U_ZERO_ERROR;
    ucnv_toUnicode(conv.get(), &target, piece + std::size(piece), &source, sourceEnd, nullptr, true, &status);
    out.append(piece, static_cast<size_t>(target - piece));
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_FAILURE(status)) return {};
    return out;
  }
}

std::string fromWide(std::u16string_view text, unsigned codePage, bool* usedDefault) {
  if (usedDefault != nullptr) *usedDefault = false;
  auto conv = openConverter(codePage);
  if (!conv || text.empty()) return {};
  // Unmappable characters are replaced by '?', as WideCharToMultiByte does with its default character.
  // The substitution callback is told to use '?' and counts its calls through the context.
  struct Context {
    bool used = false;
  } context;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setSubstChars(conv.get(), "?", 1, &status);
  status = U_ZERO_ERROR;
  UConverterFromUCallback oldAction = nullptr;
  const void* oldContext = nullptr;
  ucnv_setFromUCallBack(
      conv.get(),
      [](const void* ctx, UConverterFromUnicodeArgs* args, const UChar* units, int32_t length, UChar32 cp,
         UConverterCallbackReason reason, UErrorCode* err) {
        if (reason <= UCNV_IRREGULAR) const_cast<Context*>(static_cast<const Context*>(ctx))->used = true;
        UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, units, length, cp, reason, err);
      },
      &context, &oldAction, &oldContext, &status);
  std::string out;
  out.reserve(text.size());
  const UChar* source = text.data();
  const UChar* const sourceEnd = source + text.size();
  char piece[16384];
  for (;;) {
    char* target = piece;
    status = U_ZERO_ERROR;
    ucnv_fromUnicode(conv.get(), &target, piece + sizeof piece, &source, sourceEnd, nullptr, true, &status);
    out.append(piece, static_cast<size_t>(target - piece));
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_FAILURE(status)) return {};
    break;
  }
  if (usedDefault != nullptr) *usedDefault = context.used;
  return out;
}

}  // namespace vd::platform
