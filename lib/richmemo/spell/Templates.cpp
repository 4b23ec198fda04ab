/*
 * Keeps the memo templates, loads and saves them as XML, and decides which of them a memo context
 * may use. A context is a path of parts joined by colons, and a template's Action is such a path
 * too. Each template carries two packed lists, contexts where it is barred and states per context,
 * which are split, changed and joined again as text. Loading replaces the whole list and remembers
 * the file name that saving needs; the editing calls change only memory until Save runs.
 */
#include "lib/richmemo/spell/Templates.h"

#include <pugixml.hpp>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lib/common/commonFunctions.h"
#include "lib/common/vdExceptions.h"
#include "lib/common/vdStreams.h"
#include "lib/common/vdStrUtils.h"
#include "platform/CodePage.h"

namespace vd {

namespace {

namespace fs = std::filesystem;

// A static inside a function is built at first use, so the slot does not depend on the order in
// which other files' globals are set up.
std::unique_ptr<TTemplates>& storeSlot() {
  static std::unique_ptr<TTemplates> store;
  return store;
}

std::string utf8(std::u16string_view text) { return platform::fromWide(text, platform::CP_UTF8); }
std::u16string fromUtf8(std::string_view text) { return platform::toWide(text, platform::CP_UTF8); }
// The 8-bit lists hold their contexts in the system code page.
std::string narrow(std::u16string_view text) { return platform::fromWide(text); }
std::u16string widen(std::string_view text) { return platform::toWide(text); }

// The parts are views into `list`, which must outlive them unchanged. Empty parts are dropped:
// "a;;b;" gives "a" and "b". Without a further separator `end` becomes the size, and the next
// start of size + 1 ends the loop.
std::vector<std::string_view> splitList(std::string_view list) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= list.size()) {
    const size_t end = std::min(list.find(';', start), list.size());
    if (end > start) parts.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Undoes splitList for parts that are not empty; a list split and joined again loses its stray
// separators.
std::string joinList(const std::vector<std::string>& parts) {
  std::string list;
  for (const std::string& part : parts) {
    if (!list.empty()) list += ';';
    list += part;
  }
  return list;
}

// The stored bytes are widened first, so the comparison is made on Unicode text and not on code
// page bytes.
bool sameContext(std::string_view stored, std::u16string_view context) {
  return WideSameText(widen(stored), context);
}

[[noreturn]] void damaged(const std::string& source, const std::string& what) {
  throw EReadError("The template file \"" + source + "\" is damaged: " + what + ".");
}

// A decimal number from 0 to `limit`; an empty text is 0.
uint16_t numberOf(std::string_view text, unsigned limit, const std::string& source, size_t row, const char* element) {
  // A missing element arrives here as an empty text too.
  if (text.empty()) return 0;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be the number, so "12x" is refused, as is a value too large for
  // `unsigned`. `limit` may not exceed 65535, or the cast below would cut the value; the message
  // quotes at most 40 bytes of the text.
  if (ec != std::errc() || end != text.data() + text.size() || value > limit)
    damaged(source, "row " + std::to_string(row) + " has \"" + std::string(text.substr(0, 40)) + "\" as its " +
                        element + " (a number from 0 to " + std::to_string(limit) + " was expected)");
  return static_cast<uint16_t>(value);
}

// The per-context state of the template (its shared flag when the context has no pair; 1 for a pair whose
// state is no number); `pairs` receives every pair and `found` the index of the context's.
int readContextState(const TTemplate& item, std::u16string_view context, std::vector<std::string>* pairs,
                     int* found) {
  // The first pair for the context decides: "memo=0;memo=1" gives 0. `found` is left untouched
  // when there is no pair, so the caller must preset it.
  int state = item.Shared ? 1 : 0;
  bool seen = false;
  int index = 0;
  for (std::string_view pair : splitList(item.DefaultActions)) {
    // Split at the last "=", so a key that itself holds one stays whole.
    const size_t eq = pair.rfind('=');
    const std::string_view key = eq == std::string_view::npos ? pair : pair.substr(0, eq);
    if (!seen && sameContext(key, context)) {
      seen = true;
      if (found) *found = index;
      // Stands for "memo" and "memo=x" alike; only a complete number replaces it.
      state = 1;
      if (eq != std::string_view::npos) {
        const std::string_view number = pair.substr(eq + 1);
        int parsed = 0;
        const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), parsed);
        if (ec == std::errc() && end == number.data() + number.size()) state = parsed;
      }
    }
    // Every pair is copied, duplicates and malformed ones too, so that `found` is a valid index
    // here and joining them loses none. Being copies, they survive the change of DefaultActions.
    if (pairs) pairs->emplace_back(pair);
    ++index;
  }
  return state;
}

// pugixml's own line-end normalisation would turn the "\r\n" of a body into "\n"; bodies keep their bytes.
constexpr unsigned kParseOptions = (pugi::parse_default & ~pugi::parse_eol) | pugi::parse_ws_pcdata_single;

}  // namespace

// ---- TTemplateCommandsDataList ----------------------------------------------------------------------------

void TTemplateCommandsDataList::Add(std::u16string name, std::u16string value) {
  // The provider stays empty; an entry has either a fixed value or a provider.
  entries_.push_back(TEntry{std::move(name), std::move(value), {}});
}

void TTemplateCommandsDataList::AddProvider(std::u16string name, TValueProvider provider) {
  entries_.push_back(TEntry{std::move(name), {}, std::move(provider)});
}

// Compares exactly, letter case included; of several entries with one name the first added is
// found. The result points into the list, so don't keep it across a later Add.
const TTemplateCommandsDataList::TEntry* TTemplateCommandsDataList::FindByName(std::u16string_view name) const {
  for (const TEntry& entry : entries_)
    if (entry.Name == name) return &entry;
  return nullptr;
}

// ---- The store ----------------------------------------------------------------------------------------------

TTemplate& TTemplates::Add(TTemplate value) {
  // Each template is allocated by itself, so the returned reference holds while the vector grows.
  // It ends when the template is removed or LoadFromFile replaces the list.
  Templates.push_back(std::make_unique<TTemplate>(std::move(value)));
  return *Templates.back();
}

// Asks for this very object: an equal copy is not contained. `item` is compared but not
// dereferenced.
bool TTemplates::Contains(const TTemplate* item) const {
  if (!item) return false;
  for (const auto& t : Templates)
    if (t.get() == item) return true;
  return false;
}

// Writes what ParseXML reads: the element names and the letters for the flags must stay the same
// in both.
std::string TTemplates::ToXML() const {
  pugi::xml_document document;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  pugi::xml_node root = document.append_child("templates");
  for (const auto& t : Templates) {
    pugi::xml_node row = root.append_child("row");
    row.append_child("name").text().set(utf8(t->Name).c_str());
    row.append_child("action").text().set(utf8(t->Action).c_str());
    // The two packed lists are kept in the system code page, so they go through UTF-16 on their
    // way to UTF-8.
    row.append_child("blacklisted").text().set(utf8(widen(t->Blacklisted)).c_str());
    row.append_child("defaultactions").text().set(utf8(widen(t->DefaultActions)).c_str());
    // Written empty: no field of the template fills it, and ParseXML passes over it.
    row.append_child("enabled");
    row.append_child("default").text().set(t->Default == kTemplateDefaultContext ? "D"
                                           : t->Default == kTemplateDefaultYes   ? "T"
                                                                                 : "F");
    row.append_child("shared").text().set(t->Shared ? "T" : "F");
    row.append_child("body").text().set(utf8(t->Body).c_str());
    row.append_child("insertmode").text().set(std::to_string(t->InsertMode).c_str());
    row.append_child("hotkey").text().set(std::to_string(t->HotKey).c_str());
  }
  std::ostringstream out;
  document.save(out, "\t", pugi::format_indent, pugi::encoding_utf8);
  return out.str();
}

// Builds a separate list and throws at the first bad row, so a caller gets all rows or none.
// `source` serves only the messages. The root's name is not tested, and a root without rows gives
// an empty list.
std::vector<std::unique_ptr<TTemplate>> TTemplates::ParseXML(std::string_view xml, const std::string& source) {
  pugi::xml_document document;
  // The text is read as UTF-8 whatever encoding its declaration names.
  const pugi::xml_parse_result parsed =
      document.load_buffer(xml.data(), xml.size(), kParseOptions, pugi::encoding_utf8);
  if (!parsed)
    damaged(source, std::string(parsed.description()) + " at offset " + std::to_string(parsed.offset));
  const pugi::xml_node root = document.document_element();
  if (!root) damaged(source, "it holds no element");
  std::vector<std::unique_ptr<TTemplate>> result;
  size_t number = 0;
  for (pugi::xml_node row = root.child("row"); row; row = row.next_sibling("row")) {
    // Counts from 1, for the messages.
    ++number;
    auto t = std::make_unique<TTemplate>();
    // A missing element gives an empty text, which the lines below take as an empty string, 0 or
    // "F". The view leads into `document` and is used before that goes.
    auto text = [&row](const char* name) -> std::string_view { return row.child(name).text().get(); };
    t->Name = fromUtf8(text("name"));
    t->Action = fromUtf8(text("action"));
    t->Blacklisted = narrow(fromUtf8(text("blacklisted")));
    t->DefaultActions = narrow(fromUtf8(text("defaultactions")));
    // The letters are matched exactly, so a lower-case "t" counts as damage.
    const std::string_view isDefault = text("default");
    if (isDefault.empty() || isDefault == "F") t->Default = kTemplateDefaultNo;
    else if (isDefault == "T") t->Default = kTemplateDefaultYes;
    else if (isDefault == "D") t->Default = kTemplateDefaultContext;
    else damaged(source, "row " + std::to_string(number) + " has an unknown default flag");
    const std::string_view shared = text("shared");
    if (shared.empty() || shared == "F") t->Shared = false;
    else if (shared == "T") t->Shared = true;
    else damaged(source, "row " + std::to_string(number) + " has an unknown shared flag");
    t->Body = fromUtf8(text("body"));
    t->InsertMode = numberOf(text("insertmode"), kTemplateCursor, source, number, "insert mode");
    t->HotKey = numberOf(text("hotkey"), 0xFFFF, source, number, "hot key");
    result.push_back(std::move(t));
  }
  return result;
}

// Parses first and replaces after, so a failed load leaves the earlier templates and the file name
// as they were.
void TTemplates::LoadFromFile(const std::string& fileName) {
  const fs::path path(fileName);
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) throw EReadError("The template file \"" + fileName + "\" cannot be read: " + ec.message() + ".");
  // Tested before the buffer of that size is allocated.
  if (size > static_cast<uintmax_t>(kMaxFileSize))
    damaged(fileName, "it is " + std::to_string(size) + " bytes long (at most " + std::to_string(kMaxFileSize) +
                          " are read)");
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<size_t>(size), '\0');
  // A file that has become shorter since its size was taken fails here, as fewer bytes arrive than
  // were asked for.
  if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
    throw EReadError("The template file \"" + fileName + "\" cannot be read.");
  auto templates = ParseXML(bytes, fileName);
  // Destroys the earlier templates; pointers and references to them are dangling from here on.
  Templates = std::move(templates);
  FileName = fileName;
}

// Needs a file name, which LoadFromFile sets. OnChange is called only after the file has been
// written, so a listener can read the new contents.
void TTemplates::Save() {
  if (FileName.empty()) throw EFCreateError("The templates cannot be saved: the store has no file name.");
  if (!saveStringToFile(ToXML(), fs::path(FileName), false))
    throw EFCreateError("Cannot create file \"" + FileName + "\".");
  if (OnChange) OnChange(*this, FileName);
}

// ---- Rules per context --------------------------------------------------------------------------------------

bool TTemplates::CanBeLimitationForAction(std::u16string_view memoContext, std::u16string_view templateContext) {
  // An empty template context covers every memo context.
  if (templateContext.empty() || WideSameText(memoContext, templateContext)) return true;
  // The template's path must end where a part of the memo's ends: "a:b" covers "a:b:c" but not
  // "a:bc", whose character at index 3 is no colon. The size is compared first so that this index
  // exists.
  return memoContext.size() > templateContext.size() && memoContext[templateContext.size()] == u':' &&
         WideStartsText(templateContext, memoContext);
}

// "a:b:c" becomes "a:b", then "a", then the empty context, which stays empty.
std::u16string TTemplates::cutLastPart(std::u16string_view context) {
  const size_t colon = context.rfind(u':');
  return colon == std::u16string_view::npos ? std::u16string() : std::u16string(context.substr(0, colon));
}

// `op` 1 sets the state, 0 removes the pair, anything else only reads. From "a=1;b=0", setting b
// to 2 gives "a=1;b=2", and removing a gives "b=0". A change rewrites the list in memory; saving
// it is the caller's task.
int TTemplates::ContextState(int op, TTemplate& item, std::u16string_view context, int value) {
  std::vector<std::string> pairs;
  int found = -1;
  const int state = readContextState(item, context, &pairs, &found);
  if (op == 1) {
    // These characters separate the stored pairs; a context holding one would be read back as
    // something else.
    if (context.find_first_of(u";=") != std::u16string_view::npos)
      throw EArgumentException("A template context cannot hold \";\" or \"=\".");
    const std::string pair = narrow(context) + "=" + std::to_string(value);
    // Replaced in place, so the order of the pairs is kept; a new context goes to the end.
    if (found >= 0) pairs[static_cast<size_t>(found)] = pair;
    else pairs.push_back(pair);
    item.DefaultActions = joinList(pairs);
    return value;
  }
  if (op == 0) {
    if (found >= 0) pairs.erase(pairs.begin() + found);
    item.DefaultActions = joinList(pairs);
    // With its pair gone, the context falls back to the shared flag, as in readContextState.
    return item.Shared ? 1 : 0;
  }
  return state;
}

// `op` 1 bars the template from the context, 0 lifts the bar, anything else only asks. The result
// says whether the context is barred afterwards.
bool TTemplates::Blacklist(int op, TTemplate& item, std::u16string_view context) {
  const bool listed = !IsAllowed(item, context);
  if (op == 1) {
    if (context.find(u';') != std::u16string_view::npos)
      throw EArgumentException("A template context cannot hold \";\".");
    // An entry already there is not added a second time.
    if (!listed) item.Blacklisted += (item.Blacklisted.empty() ? "" : ";") + narrow(context);
    return true;
  }
  if (op == 0) {
    std::vector<std::string> kept;
    // Drops every matching entry, not just the first, so duplicates in a loaded file cannot keep
    // the bar in place.
    for (std::string_view entry : splitList(item.Blacklisted))
      if (!sameContext(entry, context)) kept.emplace_back(entry);
    item.Blacklisted = joinList(kept);
    return false;
  }
  return listed;
}

// Only the context itself counts, not its parents: a bar on "a" leaves "a:b" allowed.
bool TTemplates::IsAllowed(const TTemplate& item, std::u16string_view context) {
  for (std::string_view entry : splitList(item.Blacklisted))
    if (sameContext(entry, context)) return false;
  return true;
}

// State 0 hides, 1 passes the question to the parent context, any other shows. With "a:b=1;a=2"
// the context "a:b" passes to "a", which shows it. A context without a pair takes the shared flag,
// so an unshared template is hidden there, while a shared one goes on to the parent.
bool TTemplates::isVisible(const TTemplate& item, std::u16string_view context) {
  // Iterative: the context gets one part shorter each round.
  std::u16string current(context);
  while (true) {
    const int state = readContextState(item, current, nullptr, nullptr);
    if (state == 0) return false;
    if (state != 1) return true;
    // The empty context is the last one asked; if it too gives 1, the template's own default flag
    // decides.
    if (current.empty()) return item.Default == kTemplateDefaultYes || item.Default == kTemplateDefaultContext;
    current = cutLastPart(current);
  }
}

// A shared template serves its Action's context and all below it, an unshared one just that
// context: with Action "a" only a shared one applies to "a:b".
bool TTemplates::AppliesTo(const TTemplate& item, std::u16string_view memoContext) {
  if (!IsAllowed(item, memoContext)) return false;
  if (item.Shared) return CanBeLimitationForAction(memoContext, item.Action);
  return WideSameText(item.Action, memoContext);
}

// In the order of the store. The store keeps ownership, so the pointers must not outlive a reload.
std::vector<TTemplate*> TTemplates::ApplicableTemplates(std::u16string_view memoContext) const {
  std::vector<TTemplate*> result;
  for (const auto& t : Templates)
    if (AppliesTo(*t, memoContext)) result.push_back(t.get());
  return result;
}

// The most specific template wins: each candidate's Action is empty, the memo's path or a leading
// part of it, so the longer one names more parts. For "a:b", Action "a:b" beats "a".
TTemplate* TTemplates::DefaultTemplate(std::u16string_view memoContext) const {
  TTemplate* best = nullptr;
  for (const auto& t : Templates) {
    // AppliesTo is not used here: an unshared template may also serve a context below its Action,
    // provided isVisible finds a pair that shows it.
    if (!CanBeLimitationForAction(memoContext, t->Action) || !IsAllowed(*t, memoContext) ||
        !isVisible(*t, memoContext))
      continue;
    // Strictly longer, so of two equally long the earlier in the store stays.
    if (!best || t->Action.size() > best->Action.size()) best = t.get();
  }
  return best;
}

// An empty result means either that no template was found or that its body is empty.
std::u16string TTemplates::DefaultTemplateBody(std::u16string_view memoContext) const {
  const TTemplate* t = DefaultTemplate(memoContext);
  return t ? t->Body : std::u16string();
}

int TTemplates::ModeImage(int mode) const {
  switch (mode) {
    case kTemplateReplace: return ImageReplace;
    case kTemplateTop: return ImageTop;
    case kTemplateBottom: return ImageBottom;
    case kTemplateCursor: return ImageCursor;
    // No image for a mode outside the four.
    default: return -1;
  }
}

// Does nothing without a dialog handler; the stream is not read then either.
void TTemplates::NewTemplate(const std::u16string& proposedName, TStream& document) {
  if (!OnNewTemplateDialog) return;
  std::string text;
  loadStringFromStream(&document, text);
  // The handler is called again with the same name and text as long as it answers 6. Any other
  // answer leads on to Save, which throws if the store has no file name.
  while (OnNewTemplateDialog(*this, proposedName, text) == 6) {
  }
  Save();
}

// Null until a store has been set. The slot keeps ownership, so don't delete the result.
TTemplates* templateStore() { return storeSlot().get(); }

// Destroys the store set before, with its templates; pointers to either must be dropped first. A
// null pointer empties the slot.
void setTemplateStore(std::unique_ptr<TTemplates> store) { storeSlot() = std::move(store); }

}  // namespace vd
