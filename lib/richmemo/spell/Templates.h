// The template store: the text templates that the memos' template menus offer, each with the context (a
// ":"-separated action path) it applies to, its insert mode and shortcut, and its per-context settings; the
// template commands (placeholders such as "%sender%" that a memo replaces when it inserts a template); and
// the XML file the templates are kept in. One store serves the whole process: a program that offers
// templates opens one at start (setTemplateStore); without one the memos show no templates.
//
//   auto store = std::make_unique<TTemplates>();
//   store->LoadFromFile("templates.xml");             // EReadError for a damaged file; nothing changes then
//   setTemplateStore(std::move(store));
//   for (TTemplate* t : templateStore()->ApplicableTemplates(u"mail:reply")) ...
//   templateStore()->Save();                          // atomic: the old file stays when the write fails
//
// TTemplateCommandsDataList is the other half of the template commands: one per memo, the values its
// placeholders take.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vd {

class TStream;

// The insert modes of a template.
inline constexpr uint16_t kTemplateReplace = 0;
inline constexpr uint16_t kTemplateTop = 1;
inline constexpr uint16_t kTemplateBottom = 2;
inline constexpr uint16_t kTemplateCursor = 3;

// Values of TTemplate::Default.
inline constexpr uint8_t kTemplateDefaultNo = 0;
inline constexpr uint8_t kTemplateDefaultYes = 1;
inline constexpr uint8_t kTemplateDefaultContext = 2;  // the context's default ("D" in the file)

struct TTemplate {
  // ";"-separated pairs "context=state" (the per-context state, TTemplates::ContextState).
  std::string DefaultActions;
  // ";"-separated contexts in which the template is not offered.
  std::string Blacklisted;
  uint8_t Default = kTemplateDefaultNo;
  bool Shared = false;
  std::u16string Name;
  // The context the template belongs to; empty: every context.
  std::u16string Action;
  // VDF, HTML, RTF or plain text.
  std::u16string Body;
  uint16_t InsertMode = kTemplateReplace;
  // The shortcut as the class library packs it: a virtual key in the low byte, 0x2000 Shift, 0x4000 Ctrl,
  // 0x8000 Alt; 0 for none.
  uint16_t HotKey = 0;
};

// A placeholder that a memo replaces when it inserts a template of the command's context.
struct TTemplateCommand {
  // A ":"-separated path; the last part is the command's own name, the others its submenus.
  std::u16string Name;
  // What the template holds, for example "%sender%".
  std::u16string Text;
  std::u16string Action;
  // 0 and 1: the memo's value; 2: a submenu caption only; 3: the previous message body; 4 to 7: the previous
  // body as plain text, quoted without prefix, with "> ", with the kind-1 value and " > ", with two blanks.
  uint8_t Kind = 0;
  std::u16string Caption;
};

// The values of a memo's template commands, by command name.
class TTemplateCommandsDataList {
 public:
  // A value computed when it is needed: (8-bit value, UTF-16 value); an empty 8-bit value means the UTF-16
  // one counts.
  using TValueProvider = std::function<void(std::string& value8, std::u16string& value16)>;
  struct TEntry {
    std::u16string Name;
    std::u16string Value;
    TValueProvider Provider;
  };

  void Add(std::u16string name, std::u16string value);
  void AddProvider(std::u16string name, TValueProvider provider);
  // The first entry whose name equals the name exactly; null when none does.
  const TEntry* FindByName(std::u16string_view name) const;
  int Count() const { return static_cast<int>(entries_.size()); }
  void Clear() { entries_.clear(); }

 private:
  std::vector<TEntry> entries_;
};

class TTemplates {
 public:
  // The store file's size limit; a larger file is refused as damaged.
  static constexpr int64_t kMaxFileSize = 64 * 1024 * 1024;

  // ---- Contents ----------------------------------------------------------------------------------------
  std::vector<TTemplateCommand> Commands;
  // In store order; the templates stay where they are while they are in the list (menus hold them).
  std::vector<std::unique_ptr<TTemplate>> Templates;
  // The image indexes of the four insert modes (-1: none).
  int ImageReplace = -1;
  int ImageTop = -1;
  int ImageBottom = -1;
  int ImageCursor = -1;
  // The file the store is read from and saved to (UTF-8 path).
  std::string FileName;
  // Raised after every save: (store, file name).
  std::function<void(TTemplates& store, const std::string& fileName)> OnChange;
  // The new-template dialog, run on a document (VDF) with a proposed name; it adds to Templates what the
  // user creates and answers a modal result: 6 (yes) runs it once more.
  std::function<int(TTemplates& store, const std::u16string& proposedName, const std::string& document)>
      OnNewTemplateDialog;

  TTemplate& Add(TTemplate value);
  // Whether the template is one of the store's.
  bool Contains(const TTemplate* item) const;

  // ---- Files -------------------------------------------------------------------------------------------
  // Replaces the templates by those of the file and keeps its name. A file that is missing, too large, not
  // well-formed XML or holds a value out of range raises EReadError (naming the file, and the row or the
  // offset); the store then keeps what it held.
  void LoadFromFile(const std::string& fileName);
  // Writes every template to FileName, through a temporary file in the same folder that then replaces the
  // file, and raises OnChange. EFCreateError when it cannot be written (the old file stays as it was).
  void Save();
  // The XML text of the store's templates (UTF-8, tab-indented).
  std::string ToXML() const;
  // Reads templates from XML text; EReadError (with `source` in the message) for a damaged text.
  static std::vector<std::unique_ptr<TTemplate>> ParseXML(std::string_view xml, const std::string& source);

  // ---- Rules per context -------------------------------------------------------------------------------
  // True when the template context is empty, equals the memo context, or the memo context begins with it and
  // ":" (letter case ignored).
  static bool CanBeLimitationForAction(std::u16string_view memoContext, std::u16string_view templateContext);
  // The context without its last ":" part; empty when it has none.
  static std::u16string cutLastPart(std::u16string_view context);
  // Per-context state. op 2 reads the context's pair, op 1 sets it to `value` (adding it when absent), op 0
  // deletes it. Answers the stored state, or the template's shared flag (0 or 1) when the context has no
  // pair; a state that is no number counts as 1. A context holding ";" or "=" cannot be stored: op 1 raises
  // EArgumentException for it.
  static int ContextState(int op, TTemplate& item, std::u16string_view context, int value = 0);
  // Blacklist: whether the context is in it (op 2), adding it when absent (op 1), removing it (op 0). op 1
  // raises EArgumentException for a context holding ";".
  static bool Blacklist(int op, TTemplate& item, std::u16string_view context);
  static bool IsAllowed(const TTemplate& item, std::u16string_view context);
  // Visible in the context: state 0 hides, states other than 0 and 1 show, state 1 asks the parent context;
  // at the empty context the template's Default decides (yes or the context's default).
  static bool isVisible(const TTemplate& item, std::u16string_view context);
  // Whether the template is offered to a memo of the context: allowed there, and shared with a context
  // that CanBeLimitationForAction accepts, or of the memo's very context.
  static bool AppliesTo(const TTemplate& item, std::u16string_view memoContext);
  // The applicable templates in store order.
  std::vector<TTemplate*> ApplicableTemplates(std::u16string_view memoContext) const;
  // The context's default template: of the templates that CanBeLimitationForAction accepts, that are allowed
  // and visible there, the one with the longest context (the first of equals); null when none.
  TTemplate* DefaultTemplate(std::u16string_view memoContext) const;
  // Its body, or an empty text.
  std::u16string DefaultTemplateBody(std::u16string_view memoContext) const;
  // The image index of insert modes 0 to 3; -1 for others.
  int ModeImage(int mode) const;

  // ---- New templates -----------------------------------------------------------------------------------
  // Runs the new-template dialog on the document (read whole from the stream) as long as it answers yes,
  // then saves the store. Nothing without a dialog.
  void NewTemplate(const std::u16string& proposedName, TStream& document);
};

// The process-wide store; null when the program opened none.
TTemplates* templateStore();
// Replaces the process-wide store (null closes it).
void setTemplateStore(std::unique_ptr<TTemplates> store);

}  // namespace vd
