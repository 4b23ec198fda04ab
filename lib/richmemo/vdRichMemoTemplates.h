// The memo's templates feature: the templates menu (one action per template that the store offers in the
// memo's template context, each with a submenu of the four insert modes), inserting a template and replacing
// its placeholders, and the "Commands" menu that inserts placeholders while templates are written. The memo
// installs it with its features; its template fields are the context's Templates, and the memo's template
// members reach it through the context's Templates.Feature.
//
//   InsertTemplate(context, nullptr, u"Dear %cursor%,", kTemplateTop);
//   RebuildTemplateMenu(context);
#pragma once

#include <string>
#include <string_view>

#include "lib/richmemo/vdRichMemoContext.h"

namespace vd {

struct TvdRichViewLoaderClass;

// Wires the templates menu and the "Commands" menu and fills them; runs the template actions and
// "Convert selection to template"; answers the memo's template members through the context.
class TvdRichMemoTemplates final : public IvdRichMemoFeature, public IvdRichMemoTemplates {
 public:
  ~TvdRichMemoTemplates() override;
  void Install(TvdRichMemoContext& context) override;
  bool ExecuteCommand(TvdRichMemoContext& context, TvdRichMemoAction& action) override;

  void RebuildTemplateMenu(TvdRichMemoContext& context) override;
  void UpdateTemplateCaptions(TvdRichMemoContext& context) override;
  bool InsertStoreTemplate(TvdRichMemoContext& context, TTemplate* item, int mode, bool useTemplateMode) override;
  void InsertTemplate(TvdRichMemoContext& context, const TvdRichViewLoaderClass* loaderClass, std::u16string_view text,
                      int mode) override;
  void InsertDefaultTemplate(TvdRichMemoContext& context) override;
  void SaveSelectionAsTemplate(TvdRichMemoContext& context) override;
  void BuildCommandsMenu(TvdRichMemoContext& context) override;
  void InsertCommandPlaceholder(TvdRichMemoContext& context, int tag, const std::u16string& name) override;

 private:
  TvdRichMemoContext* context_ = nullptr;
};

// One action (tag kCmdTemplateCommand) per template the store offers in the memo's context (the context's
// Templates.Actions), and their items in the templates menu, each with a submenu of the four insert modes; an
// item is shown while its action is visible.
void RebuildTemplateMenu(TvdRichMemoContext& context);
// Captions of the templates menu's items: name, "(Default)" for the context's default, the insert mode.
void UpdateTemplateCaptions(TvdRichMemoContext& context);
// Inserts a template of the store (nothing for another, an empty body or a read-only memo), by its own mode
// or the one given; a mode chosen in the menu is kept in the template when SaveTemplateInsertMethod.
bool InsertStoreTemplate(TvdRichMemoContext& context, TTemplate* item, int mode, bool useTemplateMode);
// Inserts the text as a template (0 replace, 1 top, 2 bottom, 3 at the caret) and replaces its
// placeholders; the user's own text is never searched for placeholders.
void InsertTemplate(TvdRichMemoContext& context, const TvdRichViewLoaderClass* loaderClass, std::u16string_view text,
                    int mode);
// Inserts the store's default template of the memo's context with DefaultInsertMode.
void InsertDefaultTemplate(TvdRichMemoContext& context);
// Hands the document as VDF to the store's new-template dialog.
void SaveSelectionAsTemplate(TvdRichMemoContext& context);
// Fills the "Commands" menu: date, time, user name, the store's commands of the memo's context, cursor.
void BuildCommandsMenu(TvdRichMemoContext& context);
// Inserts the placeholder of a "Commands" item at the caret.
void InsertCommandPlaceholder(TvdRichMemoContext& context, int tag, const std::u16string& name);

}  // namespace vd
