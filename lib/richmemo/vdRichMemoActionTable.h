// The memo's commands as actions. Every command of a rich memo is a TvdRichMemoCommandAction made from the table
// below when the memo is created (the spelling-language and template-command actions are made later by the
// memo itself). An action's tag names its command: a command group shifted left by 8, or'ed with the number
// inside the group (0x71001 is group 0x710, command 1); -1 marks an action that only carries a caption for a
// submenu. The handler kind says which of the memo's handlers runs the command.
//
//   for (const TvdRichMemoCommandDef& def : richMemoActionTable()) ...
//   TvdRichMemoCommandList list;  auto* bold = list.FindByTag(kCmdBold);
#pragma once

#include <QAction>
#include <QKeySequence>
#include <QObject>

#include "lib/richmemo/edit/vdRichMemoActions.h"

#include <cstdint>
#include <span>
#include <vector>

namespace vd {

// Which of the memo's handlers runs an action.
enum class TvdRichMemoHandler : uint8_t {
  None,           // a submenu's caption only
  Font,           // ExecuteFontCommand
  Paragraph,      // ExecuteParagraphCommand
  List,           // ExecuteListCommand
  Dispatcher,     // ExecuteCommand
  ChangeCase,     // the change-case command of the search tools
  Search,         // shows the search panel
  ConvertLayout,  // converts typed text to the keyboard's actual language
  Spelling        // the spelling menu's "Add to Dictionary"
};

struct TvdRichMemoCommandDef {
  const char16_t* Caption;
  const char16_t* Hint;
  const char* ShortCut;        // Qt's portable form ("Ctrl+B"); empty for none
  const char* MoreShortCuts;   // further shortcuts, ";"-separated; empty for none
  int Tag;
  int HelpContext;
  TvdRichMemoHandler Handler;
  bool DebugOnly;              // made only in debug mode
  bool Checkable;
};

// The command tags.
inline constexpr int kCmdBold = 0x71001;
inline constexpr int kCmdItalic = 0x71002;
inline constexpr int kCmdUnderline = 0x71003;
inline constexpr int kCmdFontGrow = 0x71004;
inline constexpr int kCmdFontShrink = 0x71005;
inline constexpr int kCmdTextColor = 0x71009;
inline constexpr int kCmdTextColorDefault = 0x7100B;
inline constexpr int kCmdHighlight = 0x71010;
inline constexpr int kCmdHighlightNone = 0x71012;
inline constexpr int kCmdClearFormatting = 0x71013;
inline constexpr int kCmdTypingDefaultFont = 0x71014;
inline constexpr int kCmdPastingDefaultFont = 0x71015;
inline constexpr int kCmdFormatPainterApply = 0x71016;
inline constexpr int kCmdFormatPainter = 0x71017;
inline constexpr int kCmdChangeCase = 0x71100;
inline constexpr int kCmdSearchText = 0x71101;
inline constexpr int kCmdConvertToTemplate = 0x71102;
inline constexpr int kCmdConvertLayout = 0x71103;
inline constexpr int kCmdTables = 0x71201;
inline constexpr int kCmdTableInsertMenu = 0x71202;
inline constexpr int kCmdInsertTable = 0x71203;
inline constexpr int kCmdRowAbove = 0x71204;
inline constexpr int kCmdRowBelow = 0x71205;
inline constexpr int kCmdColumnLeft = 0x71206;
inline constexpr int kCmdColumnRight = 0x71207;
inline constexpr int kCmdTableDeleteMenu = 0x71208;
inline constexpr int kCmdDeleteRows = 0x71209;
inline constexpr int kCmdDeleteColumns = 0x7120A;
inline constexpr int kCmdMergeCells = 0x7120B;
inline constexpr int kCmdSplitCellsMenu = 0x7120C;
inline constexpr int kCmdSplitVertically = 0x7120D;
inline constexpr int kCmdSplitHorizontally = 0x7120E;
inline constexpr int kCmdCellProperties = 0x7120F;
inline constexpr int kCmdAlignLeft = 0x72001;
inline constexpr int kCmdAlignCenter = 0x72002;
inline constexpr int kCmdAlignRight = 0x72003;
inline constexpr int kCmdLeftToRight = 0x72004;
inline constexpr int kCmdRightToLeft = 0x72005;
inline constexpr int kCmdBullets = 0x72006;
inline constexpr int kCmdNumbering = 0x72007;
inline constexpr int kCmdParaColor = 0x72009;
inline constexpr int kCmdParaColorNone = 0x72010;
inline constexpr int kCmdIncreaseIndent = 0x72011;
inline constexpr int kCmdDecreaseIndent = 0x72012;
inline constexpr int kCmdFontDialog = 0x73001;
inline constexpr int kCmdParagraphDialog = 0x73002;
inline constexpr int kCmdBulletsAndNumbering = 0x73003;
inline constexpr int kCmdSetupTemplates = 0x73004;
inline constexpr int kCmdInsertBackgroundImage = 0x73005;
inline constexpr int kCmdInsertImage = 0x73006;
inline constexpr int kCmdEditURL = 0x73007;
inline constexpr int kCmdVisitLink = 0x73008;
inline constexpr int kCmdDocumentColor = 0x73009;
inline constexpr int kCmdEditHelpLink = 0x7300A;
inline constexpr int kCmdCopyURL = 0x7300B;
inline constexpr int kCmdTemplatesMenu = 0x730E5;
inline constexpr int kCmdUndo = 0x74001;
inline constexpr int kCmdRedo = 0x74002;
inline constexpr int kCmdSelectAll = 0x74003;
inline constexpr int kCmdCopy = 0x74004;
inline constexpr int kCmdCut = 0x74005;
inline constexpr int kCmdPaste = 0x74006;
inline constexpr int kCmdTemplateCommand = 0x74007;
inline constexpr int kCmdOpenFile = 0x74008;
inline constexpr int kCmdInsertFile = 0x74009;
inline constexpr int kCmdContextMenu = 0x7400A;
inline constexpr int kCmdShowConfiguration = 0x7400B;
inline constexpr int kCmdPasteSpecial = 0x7400C;
inline constexpr int kCmdPasteAs = 0x7400D;
inline constexpr int kCmdPasteQuoted = 0x7400E;
inline constexpr int kCmdPasteQuotedName = 0x7400F;
inline constexpr int kCmdPastePlainText = 0x74010;
inline constexpr int kCmdSpellLanguage = 0x74011;
inline constexpr int kCmdSaveVDF = 0x76001;
inline constexpr int kCmdSaveHTML = 0x76002;
inline constexpr int kCmdSaveRVF = 0x76003;
inline constexpr int kCmdLoadVDF = 0x76004;
inline constexpr int kCmdLoadHTMLRTF = 0x76005;
inline constexpr int kCmdLoadRVF = 0x76006;
inline constexpr int kCmdSpellingMode = 0x76007;
inline constexpr int kCmdSaveRTF = 0x76008;
inline constexpr int kCmdSaveText = 0x76009;
inline constexpr int kCmdAddToDictionary = 0x7FFFFFFF;
inline constexpr int kCmdSubmenu = -1;

// The table of the memo's actions, in the order the memo makes them.
std::span<const TvdRichMemoCommandDef> richMemoActionTable();
// The slot of the shared image list (TvdRichMemoImage) whose picture the command shows; -1 for none.
int richMemoImageOfCommand(int tag);

// One command of a memo: an action of the memo's action list (which owns it) made from a row of the table,
// with the handler that runs it and its help context.
class TvdRichMemoCommandAction : public TvdRichMemoAction {
  Q_OBJECT

 public:
  explicit TvdRichMemoCommandAction(TvdRichMemoActionList* list);
  // An action from a row of the table (shortcuts and check state included).
  TvdRichMemoCommandAction(const TvdRichMemoCommandDef& def, TvdRichMemoActionList* list);

  int HelpContext = 0;
  TvdRichMemoHandler Handler = TvdRichMemoHandler::None;
};

// The memo's command actions of an action list, in the list's order.
class TvdRichMemoCommandList {
 public:
  explicit TvdRichMemoCommandList(TvdRichMemoActionList* list = nullptr) : list_(list) {}
  TvdRichMemoActionList* List() const { return list_; }
  std::vector<TvdRichMemoCommandAction*> Actions() const;
  QList<QAction*> QActions() const;
  // The first action with the tag; null when none has it.
  TvdRichMemoCommandAction* FindByTag(int tag) const;
  // The first action whose caption (without "&") is the text; null when none.
  TvdRichMemoCommandAction* FindByCaption(const QString& caption) const;

 private:
  TvdRichMemoActionList* list_;
};

}  // namespace vd
