// The memo's formatting toolbar, its spelling-language submenu and its search and replace panel.
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>
#include <QWidgetAction>

#include <algorithm>

#include "lib/common/tools.h"
#include "lib/common/ui/vdFormStorage.h"
#include "lib/common/vdDebugMode.h"
#include "lib/common/vdLocale.h"
#include "lib/common/vdLocaleInfo.h"
#include "lib/controls/vdColorComboBoxPicker.h"
#include "lib/controls/vdFontPicker.h"
#include "lib/controls/vdGraphicsTypes.h"
#include "lib/richmemo/edit/vdRichMemoSearch.h"
#include "lib/richmemo/edit/vdRichMemo_Utils.h"
#include "lib/richmemo/spell/vdSpellDictionary.h"
#include "lib/richmemo/vdRichMemo.h"
#include "lib/richmemo/vdRichMemoGlobals.h"
#include "lib/richview/engine/ui/RichViewEdit.h"

namespace vd {

namespace {

QString captionText(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The width of a toolbar button that shows a 16 by 16 picture, and of one with a menu arrow beside it: just
// wider than what they show, so that every command of the memo with all its options fits 800 pixels.
constexpr int kToolbarButtonWidth = 21;
constexpr int kToolbarSplitButtonWidth = 32;

// A toolbar button that shows a menu: a split button (the action runs on the button, the arrow opens the
// menu) or a plain drop-down, which shows the menu's own title and picture.
QToolButton* addMenuButton(QToolBar* toolbar, QMenu* menu, QAction* action, bool split) {
  auto* button = new QToolButton(toolbar);
  button->setFocusPolicy(Qt::NoFocus);
  button->setAutoRaise(true);
  if (action) {
    button->setDefaultAction(action);
    button->setMenu(menu);
    menu->menuAction()->setText(action->text());
    menu->menuAction()->setIcon(action->icon());
  } else {
    button->setDefaultAction(menu->menuAction());
  }
  button->setPopupMode(split ? QToolButton::MenuButtonPopup : QToolButton::InstantPopup);
  button->setToolButtonStyle(button->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
  QAction* item = toolbar->addWidget(button);
  // The menu's own action stands for the button (visibility, enabled state, picture); it is also what the
  // overflow menu shows when the button does not fit.
  item->setData(QVariant::fromValue(static_cast<QObject*>(menu)));
  auto follow = [item, menu, button, split] {
    item->setVisible(menu->menuAction()->isVisible());
    item->setEnabled(menu->menuAction()->isEnabled());
    button->setToolButtonStyle(button->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
    // A drop-down that has its picture (the spelling languages get theirs later) is as narrow as a command.
    if (!split && !button->icon().isNull()) button->setFixedWidth(kToolbarButtonWidth);
  };
  QObject::connect(menu->menuAction(), &QAction::changed, button, follow);
  if (action) {
    QObject::connect(action, &QAction::changed, button, [menu, action] {
      menu->menuAction()->setIcon(action->icon());
    });
  }
  return button;
}

// The colour picker as a split button whose drop-down shows the picker's menu, followed by `last`.
QToolButton* addColorButton(QToolBar* toolbar, TSpTBXColorPickerSubMenuItem* picker, QAction* action,
                            QAction* last) {
  // The item stays below the picker's own when the picker builds its menu again (at every colour chosen).
  picker->AddTrailingItem(last);
  return addMenuButton(toolbar, picker->RootItem(), action, true);
}

// The picture of a spelling language: its text on the highlight colour, 18 by 16.
QImage languagePicture(const QString& text, bool third) {
  QImage image(18, 16, QImage::Format_RGB32);
  image.fill(toQColor(clHighlight));
  QPainter painter(&image);
  painter.setPen(toQColor(clHighlightText));
  QFont font = painter.font();
  font.setPixelSize(10);
  painter.setFont(font);
  const int width = painter.fontMetrics().horizontalAdvance(text);
  const int x = third ? (18 - width) / 3 : (18 - width) / 2;
  const int y = (16 - painter.fontMetrics().height()) / 2 + painter.fontMetrics().ascent();
  painter.drawText(x, y, text);
  return image;
}

bool isRightToLeftDefault() { return vdLocale().RightToLeftInterface(); }

// The first two letters of the language's name ("EN" for English), "??" when the language is not known.
QString languageAbbreviation(LCID language) {
  if ((language & 0x3FF) == 0) return QStringLiteral("??");
  const std::string name = icuLocaleName(language);
  if (name.size() < 2) return QStringLiteral("??");
  return QString::fromLatin1(name.substr(0, 2)).toUpper();
}

}  // namespace

void TvdRichMemo::CreateToolbar() {
  toolbar_ = new QToolBar(this);
  toolbar_->setMovable(false);
  toolbar_->setFloatable(false);
  toolbar_->setFocusPolicy(Qt::NoFocus);
  toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  toolbar_->setIconSize(QSize(16, 16));
  toolbar_->installEventFilter(this);
  const bool rightToLeft = isRightToLeftDefault();
  auto action = [this](int tag) -> QAction* { return ActionByTag(tag); };
  auto add = [this](QAction* item) {
    if (item) toolbar_->addAction(item);
  };

  // 1. Template commands.
  auto* commandsMenu = new QMenu(QStringLiteral("Template commands"), this);
  commandsMenu->menuAction()->setIcon(richMemoIcon(rmiTemplateCommands));
  addMenuButton(toolbar_, commandsMenu, nullptr, false);
  context_->CommandsMenu = commandsMenu;
  toolbar_->addSeparator();

  // 2. Font size.
  fontSizeCombo_ = new QComboBox(toolbar_);
  fontSizeCombo_->setEditable(true);
  for (int size : {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72})
    fontSizeCombo_->addItem(QString::number(size));
  fontSizeCombo_->lineEdit()->setAlignment(Qt::AlignRight);
  fontSizeCombo_->setFixedWidth(50);  // the box with its arrow, as wide as the sizes need
  fontSizeCombo_->setToolTip(QStringLiteral("Font Size"));
  fontSizeCombo_->setInsertPolicy(QComboBox::NoInsert);
  fontSizeCombo_->setCompleter(nullptr);  // "3" stays 3, never completed to 36
  // A size chosen from the list (or typed as one of its entries), or another size typed and accepted with Enter.
  // One Enter may reach both handlers; the size is applied once.
  auto applyOnce = [this](const QString& text) {
    if (!fontSizePending_) {
      fontSizePending_ = true;
      QTimer::singleShot(0, this, [this] { fontSizePending_ = false; });
      ApplyFontSizeText(text);
    }
    ReturnFromFontBox(fontSizeCombo_);
  };
  connect(fontSizeCombo_, &QComboBox::textActivated, this, applyOnce);
  connect(fontSizeCombo_->lineEdit(), &QLineEdit::returnPressed, this,
          [this, applyOnce] { applyOnce(fontSizeCombo_->lineEdit()->text()); });
  toolbar_->addWidget(fontSizeCombo_);

  // 3. Font name.
  context_->FontNameCombo = new TvdSpTBXFontPicker(this);
  // Narrower than the 150 pixels of the original layout, which with pictures beside it would not fit an
  // 800-pixel window; the drop-down shows the names whole.
  context_->FontNameCombo->SetEditWidth(96);
  context_->FontNameCombo->SetHint(QStringLiteral("Font Name"));
  context_->FontNameCombo->SetMaxVisibleItems(12);
  const auto returnFromFontNames = [this](TvdSpTBXFontPicker& picker) {
    ReturnFromFontBox(qobject_cast<QComboBox*>(toolbar_->widgetForAction(&picker)));
  };
  context_->FontNameCombo->OnItemClick = [this, returnFromFontNames](TvdSpTBXFontPicker& picker) {
    ApplyFontNameText(picker.Text());
    returnFromFontNames(picker);
  };
  context_->FontNameCombo->OnAcceptText = [this, returnFromFontNames](TvdSpTBXFontPicker& picker, QString& text,
                                                                      bool& accept) {
    accept = true;
    ApplyFontNameText(text);
    returnFromFontNames(picker);
  };
  context_->FontNameCombo->OnTextChange = [](TvdSpTBXFontPicker&, const QString&) {};
  toolbar_->addAction(context_->FontNameCombo);

  // 4. Spelling languages.
  languagesMenu_ = new QMenu(QStringLiteral("Spelling languages"), this);
  languagesMenuAction_ = languagesMenu_->menuAction();
  languagesMenuAction_->setToolTip(QStringLiteral("Spelling languages"));
  addMenuButton(toolbar_, languagesMenu_, nullptr, false);

  // 5. A narrow space.
  auto* space = new QWidget(toolbar_);
  space->setFixedWidth(2);
  toolbar_->addWidget(space);
  toolbar_->addSeparator();

  // 6. Character styles and sizes.
  add(action(kCmdBold));
  add(action(kCmdItalic));
  add(action(kCmdUnderline));
  toolbar_->addSeparator();
  add(action(kCmdFontGrow));
  add(action(kCmdFontShrink));
  toolbar_->addSeparator();

  // 7. Alignment; 8. direction (reversed when the interface reads right to left).
  if (rightToLeft) {
    add(action(kCmdAlignRight));
    add(action(kCmdAlignCenter));
    add(action(kCmdAlignLeft));
  } else {
    add(action(kCmdAlignLeft));
    add(action(kCmdAlignCenter));
    add(action(kCmdAlignRight));
  }
  toolbar_->addSeparator();
  if (rightToLeft) {
    add(action(kCmdRightToLeft));
    add(action(kCmdLeftToRight));
  } else {
    add(action(kCmdLeftToRight));
    add(action(kCmdRightToLeft));
  }
  toolbar_->addSeparator();

  // 9. Indents and lists.
  add(action(kCmdDecreaseIndent));
  add(action(kCmdIncreaseIndent));
  toolbar_->addSeparator();
  add(action(kCmdNumbering));
  add(action(kCmdBullets));

  // 10. Text colour.
  textColorPicker_ = new TSpTBXColorPickerSubMenuItem(this);
  textColorPicker_->SetSelectedColor(context_->Colours().Text);
  textColorPicker_->OnChange = [this](TSpTBXColorPickerSubMenuItem& picker) {
    context_->SetCurrentTextColor(picker.SelectedColor());
    if (TvdRichMemoCommandAction* textColor = ActionByTag(kCmdTextColor)) ExecuteFontCommand(textColor);
  };
  addColorButton(toolbar_, textColorPicker_, action(kCmdTextColor), action(kCmdTextColorDefault));

  // 11. Highlight.
  highlightPicker_ = new TSpTBXColorPickerSubMenuItem(this);
  highlightPicker_->SetDefaultColor(clDefault);
  highlightPicker_->SetDefaultCaption(u"None");
  highlightPicker_->SetSelectedColor(context_->Colours().Highlight);
  highlightPicker_->OnChange = [this](TSpTBXColorPickerSubMenuItem& picker) {
    SetHighlightColor(picker.SelectedColor());
  };
  addColorButton(toolbar_, highlightPicker_, action(kCmdHighlight), action(kCmdHighlightNone));
  toolbar_->addSeparator();

  // 12. Smileys: shown only once the smiley feature filled the menu from a smiley list (none is registered in
  // this program).
  context_->SmileysMenu = new QMenu(QStringLiteral("Insert smile..."), this);
  context_->SmileysMenu->menuAction()->setIcon(richMemoIcon(rmiSmile));
  addMenuButton(toolbar_, context_->SmileysMenu, nullptr, false);
  context_->SmileysMenu->menuAction()->setVisible(false);

  // 13. Format Painter.
  toolbar_->addSeparator();
  toolbar_->addSeparator();
  context_->PainterItem = action(kCmdFormatPainter);
  add(context_->PainterItem);

  // 14. Templates.
  context_->TemplatesMenu = new QMenu(QStringLiteral("Templates"), this);
  context_->TemplatesMenu->setToolTip(QStringLiteral("Insert Existing Template or Create a New One..."));
  context_->TemplatesMenu->addSeparator();
  context_->TemplatesMenu->addAction(action(kCmdSetupTemplates));
  context_->TemplatesMenu->menuAction()->setIcon(richMemoIcon(rmiTemplates));
  context_->TemplatesMenu->menuAction()->setToolTip(QStringLiteral("Insert Existing Template or Create a New One..."));
  templatesButton_ = addMenuButton(toolbar_, context_->TemplatesMenu, nullptr, false);

  // 15. Default font and clear formatting.
  defaultFontMenu_ = new QMenu(QStringLiteral("Clear formatting"), this);
  // The resource texts begin with ":"; the items show them without it.
  typingDefaultItem_ = defaultFontMenu_->addAction(QStringLiteral(":Typing using default font").mid(1));
  typingDefaultItem_->setCheckable(true);
  typingDefaultItem_->setData(kCmdTypingDefaultFont);
  connect(typingDefaultItem_, &QAction::triggered, this, [this](bool on) {
    SetTypingUseDefFont(on);
    setConfBool(kTypingUseDefFontKey, on);
  });
  pastingDefaultItem_ = defaultFontMenu_->addAction(QStringLiteral(":Pasting using default font").mid(1));
  pastingDefaultItem_->setCheckable(true);
  pastingDefaultItem_->setData(kCmdPastingDefaultFont);
  connect(pastingDefaultItem_, &QAction::triggered, this, [this](bool on) {
    SetPastingUseDefFont(on);
    setConfBool(kPastingUseDefFontKey, on);
  });
  defaultFontMenu_->addSeparator();
  defaultFontMenu_->addAction(action(kCmdClearFormatting));
  addMenuButton(toolbar_, defaultFontMenu_, action(kCmdClearFormatting), true);

  // 16. Change case.
  add(action(kCmdChangeCase));

  // 17. Tables (debug mode only).
  tableMenu_ = new QMenu(QStringLiteral("Tables"), this);
  tableMenu_->menuAction()->setIcon(richMemoIcon(rmiTables));
  QMenu* insertMenu = tableMenu_->addMenu(QStringLiteral("Insert..."));
  insertMenu->addAction(action(kCmdInsertTable));
  if (isDebugMode()) {
    addMenuButton(toolbar_, tableMenu_, nullptr, false);
    toolbar_->addSeparator();
  }

  // 18. Search.
  add(action(kCmdSearchText));
  toolbar_->addSeparator();

  // 19. Insert image.
  insertImageItem_ = action(kCmdInsertImage);
  add(insertImageItem_);
  toolbar_->addSeparator();

  // 20. Links.
  add(action(kCmdEditURL));
  add(action(kCmdEditHelpLink));
  toolbar_->addSeparator();
  toolbar_->addSeparator();

  // 21. Miscellaneous.
  miscMenu_ = new QMenu(QStringLiteral("Miscellaneous..."), this);
  context_->ParaColorPicker = new TSpTBXColorPickerSubMenuItem(this);
  context_->ParaColorPicker->SetDefaultColor(clDefault);
  context_->ParaColorPicker->SetDefaultCaption(u"None");
  context_->ParaColorPicker->SetSelectedColor(context_->Colours().Para);
  QMenu* paraMenu = context_->ParaColorPicker->RootItem();
  paraMenu->setTitle(QStringLiteral("Paragraph background color"));
  paraMenu->menuAction()->setIcon(richMemoIcon(rmiParaColor));
  context_->ParaColorPicker->AddTrailingItem(action(kCmdParaColorNone));
  miscMenu_->addMenu(paraMenu);

  pageColorPicker_ = new TSpTBXColorPickerSubMenuItem(this);
  pageColorPicker_->SetDefaultColor(clDefault);
  pageColorPicker_->SetDefaultCaption(u"None");
  pageColorPicker_->OnChange = [this](TSpTBXColorPickerSubMenuItem& picker) {
    SetDocumentColor(picker.SelectedColor());
  };
  QMenu* pageMenu = pageColorPicker_->RootItem();
  pageMenu->setTitle(QStringLiteral("Document background color"));
  pageMenu->menuAction()->setIcon(richMemoIcon(rmiDocumentColor));
  pageMenu->addSeparator();
  pageMenu->addAction(action(kCmdDocumentColor));
  documentColorItem_ = miscMenu_->addMenu(pageMenu);

  backgroundMenu_ = new QMenu(QStringLiteral("Insert background image..."), this);
  backgroundMenu_->menuAction()->setIcon(richMemoIcon(rmiBackgroundImage));
  backgroundMenu_->addAction(action(kCmdInsertBackgroundImage));
  backgroundMenu_->addSeparator();
  auto* modes = new QActionGroup(this);
  modes->setExclusive(true);
  const std::pair<const char16_t*, int> kModes[] = {{u"No background image", bsNoBitmap},
                                                    {u"TopLeft", bsTopLeft},
                                                    {u"Tiled", bsTiled},
                                                    {u"Tiled and scrolled", bsTiledAndScrolled},
                                                    {u"Centered", bsCentered}};
  for (const auto& [caption, style] : kModes) {
    QAction* item = backgroundMenu_->addAction(captionText(caption));
    item->setCheckable(true);
    item->setData(style);
    modes->addAction(item);
    const int mode = style;
    connect(item, &QAction::triggered, this, [this, mode] { SetBackgroundStyle(mode); });
    backgroundModeItems_.push_back(item);
  }
  backgroundModeItems_[0]->setChecked(true);
  connect(backgroundMenu_, &QMenu::aboutToShow, this, [this] {
    if (!editor_) return;
    const int style = editor_->Document().BackgroundStyle;
    for (QAction* item : backgroundModeItems_) {
      if (item->data().toInt() == style) item->setChecked(true);
    }
  });
  backgroundMenuAction_ = miscMenu_->addMenu(backgroundMenu_);
  miscMenu_->addAction(action(kCmdConvertToTemplate));
  miscMenu_->addSeparator();
  // The saves and loads of the formats the memo writes and reads. "Save To RVF..." and "Load From RVF..." are not
  // offered: they stand for the rich-view component pack's own file format, which this memo has no writer or
  // reader for (its own format is VDF).
  for (int tag : {kCmdShowConfiguration, kCmdSaveVDF, kCmdSaveHTML, kCmdSaveRTF, kCmdSaveText})
    miscMenu_->addAction(action(tag));
  miscMenu_->addSeparator();
  for (int tag : {kCmdLoadVDF, kCmdLoadHTMLRTF}) miscMenu_->addAction(action(tag));
  miscMenu_->addSeparator();
  miscMenu_->addAction(action(kCmdConvertLayout));
  miscMenu_->menuAction()->setIcon(richMemoIcon(rmiMiscellaneous));
  miscMenu_->menuAction()->setToolTip(QStringLiteral("Miscellaneous..."));
  addMenuButton(toolbar_, miscMenu_, nullptr, false);

  // 22. The spelling modes (debug mode only).
  if (isDebugMode()) {
    auto* debugMenu = new QMenu(QStringLiteral("DEBUG"), this);
    debugMenu->addSeparator();
    for (TvdRichMemoCommandAction* item : actions_.Actions()) {
      if (item->Tag == kCmdSpellingMode) debugMenu->addAction(item);
    }
    addMenuButton(toolbar_, debugMenu, nullptr, false);
  }

  CompactToolbar();
  CreateToolbarOverflow();
}

void TvdRichMemo::CompactToolbar() {
  // The buttons sit side by side, each just wider than its picture, so that the whole toolbar fits an
  // ordinary window. A separator that follows another (around an item that is not shown) is not drawn twice.
  toolbar_->layout()->setSpacing(0);
  toolbar_->layout()->setContentsMargins(1, 1, 1, 1);
  for (QAction* item : toolbar_->actions()) {
    auto* button = qobject_cast<QToolButton*>(toolbar_->widgetForAction(item));
    if (!button || button->icon().isNull()) continue;
    // Buttons without an arrow: plain commands and the drop-downs that open on a click.
    if (button->popupMode() == QToolButton::DelayedPopup || button->popupMode() == QToolButton::InstantPopup)
      button->setFixedWidth(kToolbarButtonWidth);
    else
      button->setFixedWidth(kToolbarSplitButtonWidth);
  }
  HideDoubleToolbarSeparators();
}

void TvdRichMemo::HideDoubleToolbarSeparators() {
  bool afterSeparator = true;  // none at the start either
  for (QAction* item : toolbar_->actions()) {
    if (item->isSeparator()) {
      item->setVisible(!afterSeparator);
      afterSeparator = true;
    } else if (item->isVisible()) {
      afterSeparator = false;
    }
  }
}

void TvdRichMemo::CreateToolbarOverflow() {
  // The toolbar's own extension button would list only the plain commands of what does not fit; the memo
  // fills its menu itself, with the menus and boxes too, whenever it opens.
  overflowButton_ = toolbar_->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
  if (overflowButton_) overflowButton_->installEventFilter(this);

  fontSizeMenu_ = new QMenu(QStringLiteral("Font Size"), this);
  for (int index = 0; index < fontSizeCombo_->count(); ++index) {
    const QString size = fontSizeCombo_->itemText(index);
    fontSizeMenu_->addAction(size, this, [this, size] { ApplyFontSizeText(size); });
  }
  fontNameMenu_ = new QMenu(QStringLiteral("Font Name"), this);
  connect(fontNameMenu_, &QMenu::aboutToShow, this, [this] {
    fontNameMenu_->clear();
    QStringList names = context_->FontNameCombo->Strings().stringList();
    if (names.isEmpty()) names = QFontDatabase::families();
    for (const QString& name : names) {
      if (TvdSpTBXStringList::IsSeparator(name)) {
        fontNameMenu_->addSeparator();
        continue;
      }
      QAction* item = fontNameMenu_->addAction(name, this, [this, name] { ApplyFontNameText(name); });
      item->setCheckable(true);
      item->setChecked(name.compare(context_->FontNameCombo->Text(), Qt::CaseInsensitive) == 0);
    }
  });
  HookToolbarOverflow();
}

void TvdRichMemo::HookToolbarOverflow() {
  if (!overflowButton_) return;
  QMenu* menu = overflowButton_->menu();
  if (!menu || menu == overflowMenu_) return;
  overflowMenu_ = menu;
  connect(menu, &QMenu::aboutToShow, this, [this, menu] { FillToolbarOverflow(*menu); });
}

void TvdRichMemo::FillToolbarOverflow(QMenu& menu) {
  menu.clear();
  for (QAction* item : toolbar_->actions()) {
    // An item the toolbar had no room for: visible, but its button hidden.
    if (!item->isVisible()) continue;
    QWidget* widget = toolbar_->widgetForAction(item);
    if (!widget || !widget->isHidden()) continue;
    if (item->isSeparator()) {
      menu.addSeparator();
    } else if (auto* submenu = qobject_cast<QMenu*>(item->data().value<QObject*>())) {
      menu.addMenu(submenu);
    } else if (widget == fontSizeCombo_) {
      menu.addMenu(fontSizeMenu_);
    } else if (item == context_->FontNameCombo) {
      menu.addMenu(fontNameMenu_);
    } else if (!qobject_cast<QWidgetAction*>(item)) {
      menu.addAction(item);
    }
  }
}

void TvdRichMemo::UpdateColorImages() {
  const TvdRichMemoColours& colours = context_->Colours();
  const auto icon = [](int slot, TColor color) { return QIcon(QPixmap::fromImage(colorButtonImage(slot, color))); };
  const std::pair<int, TColor> buttons[] = {
      {kCmdTextColor, colours.Text}, {kCmdHighlight, colours.Highlight}, {kCmdParaColor, colours.Para}};
  for (const auto& [tag, color] : buttons) {
    if (TvdRichMemoCommandAction* item = ActionByTag(tag)) item->setIcon(icon(richMemoImageOfCommand(tag), color));
  }
  if (context_->ParaColorPicker)
    context_->ParaColorPicker->RootItem()->menuAction()->setIcon(icon(rmiParaColor, colours.Para));
  if (toolbar_) toolbar_->update();
}

void TvdRichMemo::AddSearchToolBar() {
  searchPanel_ = new QWidget(this);
  searchPanel_->setObjectName(QStringLiteral("SearchPanel"));
  searchPanel_->setFixedHeight(32);
  searchPanel_->setAutoFillBackground(true);

  auto addEdit = [this](int left, int top, int width) {
    auto* edit = new QLineEdit(searchPanel_);
    edit->setGeometry(left, top, width, 21);
    return edit;
  };
  auto addBtn = [this](const QString& caption, int tag, int left, int top, int width) {
    auto* button = new QPushButton(caption, searchPanel_);
    button->setFocusPolicy(Qt::NoFocus);
    button->move(left, top);
    if (width > 0) button->setFixedWidth(width);
    button->setFixedHeight(24);
    button->setProperty("tag", tag);
    connect(button, &QPushButton::clicked, this, [this, tag] { SearchButtonClick(tag); });
    return button;
  };
  auto addChkb = [this](const QString& caption, int left, int top) {
    auto* box = new QCheckBox(caption, searchPanel_);
    box->move(left, top);
    box->adjustSize();
    return box;
  };

  searchEdit_ = addEdit(8, 6, 225);
  searchEdit_->installEventFilter(this);
  searchButton_ = addBtn(QStringLiteral("Search"), 1, 243, 4, 75);
  directionCombo_ = new QComboBox(searchPanel_);
  directionCombo_->setGeometry(323, 6, 75, 21);
  directionCombo_->addItem(QStringLiteral("Backward"));
  directionCombo_->addItem(QStringLiteral("Forward"));
  directionCombo_->setCurrentIndex(1);
  caseSensitiveBox_ = addChkb(QStringLiteral("Case sensitive"), 410, 9);
  wholeWordBox_ = addChkb(QStringLiteral("Whole word only"), 510, 9);
  showReplaceButton_ = addBtn(QStringLiteral("Replace..."), 255, 0, 4, 0);
  showReplaceButton_->setIcon(richMemoIcon(rmiShowReplace));
  showReplaceButton_->setFixedWidth(std::max(75, showReplaceButton_->sizeHint().width()));
  closeSearchButton_ = addBtn(QString(), 192, 0, 4, 24);
  closeSearchButton_->setIcon(richMemoIcon(rmiCloseSearch));
  if (closeSearchButton_->icon().isNull()) closeSearchButton_->setText(QStringLiteral("x"));
  closeSearchButton_->setToolTip(QStringLiteral("Close"));
  replaceEdit_ = addEdit(8, 34, 225);
  replaceEdit_->installEventFilter(this);
  replaceButton_ = addBtn(QStringLiteral("Replace"), 16, 243, 32, 75);
  replaceAllButton_ = addBtn(QStringLiteral("Replace All"), 17, 323, 32, 75);
  // Where the font makes a caption longer than its place, the button grows rather than cut it.
  for (QPushButton* button : {searchButton_, replaceButton_, replaceAllButton_})
    button->setFixedWidth(std::max(75, button->sizeHint().width()));
  // The replace row shows while "Replace..." is checked.
  showReplaceButton_->setCheckable(true);
  replaceEdit_->hide();
  replaceButton_->hide();
  replaceAllButton_->hide();
  if (TvdRichMemoCommandAction* find = ActionByTag(kCmdSearchText)) find->setCheckable(true);
  // The panel's parts keep their places at any width the memo allows: the memo is never narrower than the
  // panel needs with its edit boxes at their narrowest.
  searchPanel_->installEventFilter(this);
  setMinimumWidth(std::max(minimumWidth(), SearchPanelMinimumWidth()));
  placeSearchPanelButtons();
}

namespace {

// The search panel's spacing: the edit box's left margin and the gaps after the edit box, the search button,
// the direction box and each check box; the gap between "Replace..." and the close button and the right
// margin; the height of one row.
constexpr int kPanelLeft = 8, kGapAfterEdit = 10, kGapAfterSearch = 5, kGapAfterDirection = 12, kGapAfterBox = 8;
constexpr int kGapBeforeClose = 3, kPanelRight = 6, kPanelRowHeight = 32;
constexpr int kSearchEditWidth = 225, kSearchEditMinWidth = 60;

struct SearchPanelParts {
  const QWidget& search;
  const QWidget& direction;
  const QWidget& replaceAll;
  const QWidget& caseBox;
  const QWidget& wholeBox;
  const QWidget& showReplace;
  const QWidget& close;

  // From the edit box's right edge to the end of the direction box (or "Replace All" under it).
  int buttonsWidth() const {
    return kGapAfterEdit + search.width() + kGapAfterSearch + std::max(direction.width(), replaceAll.width());
  }
  // The two check boxes: "Whole word only" stands 100 pixels after "Case sensitive", or further when that
  // box is longer.
  int boxesWidth() const { return std::max(100, caseBox.width() + kGapAfterBox) + wholeBox.width(); }
  // "Replace..." and the close button at the right edge.
  int rightWidth() const { return showReplace.width() + kGapBeforeClose + close.width() + kPanelRight; }
  // The narrowest panel that shows every part in one row.
  int oneRowWidth() const {
    return kPanelLeft + kSearchEditMinWidth + buttonsWidth() + kGapAfterDirection + boxesWidth() + kGapAfterBox +
           rightWidth();
  }
  // The narrowest panel at all: the check boxes in a row of their own.
  int minimumWidth() const {
    return std::max(kPanelLeft + kSearchEditMinWidth + buttonsWidth() + kGapAfterBox + rightWidth(),
                    kPanelLeft + boxesWidth() + kPanelRight);
  }
};

}  // namespace

int TvdRichMemo::SearchPanelMinimumWidth() const {
  if (!searchPanel_) return 0;
  const SearchPanelParts parts{*searchButton_,       *directionCombo_,    *replaceAllButton_, *caseSensitiveBox_,
                               *wholeWordBox_,       *showReplaceButton_, *closeSearchButton_};
  return parts.minimumWidth();
}

void TvdRichMemo::placeSearchPanelButtons() {
  if (!searchPanel_) return;
  const SearchPanelParts parts{*searchButton_,       *directionCombo_,    *replaceAllButton_, *caseSensitiveBox_,
                               *wholeWordBox_,       *showReplaceButton_, *closeSearchButton_};
  // From the right: the close button and "Replace..."; from the left: the edit box, as wide as the rest
  // leaves room for (225 at most), the search button, the direction and the two check boxes. Where the
  // panel is too narrow for one row, the check boxes take a row of their own under it; the replace row
  // comes last.
  const int width = std::max(searchPanel_->width(), parts.minimumWidth());
  const bool wrapped = width < parts.oneRowWidth();
  const bool replacing = !replaceEdit_->isHidden();
  const int closeLeft = width - kPanelRight - closeSearchButton_->width();
  const int replaceLeft = closeLeft - kGapBeforeClose - showReplaceButton_->width();
  closeSearchButton_->move(closeLeft, 4);
  showReplaceButton_->move(replaceLeft, 4);
  const int beside =
      parts.buttonsWidth() + (wrapped ? kGapAfterBox : kGapAfterDirection + parts.boxesWidth() + kGapAfterBox);
  const int editWidth = std::clamp(replaceLeft - kPanelLeft - beside, kSearchEditMinWidth, kSearchEditWidth);
  const int boxesTop = wrapped ? kPanelRowHeight : 0;
  const int replaceTop = boxesTop + kPanelRowHeight;
  searchEdit_->setGeometry(kPanelLeft, 6, editWidth, 21);
  replaceEdit_->setGeometry(kPanelLeft, replaceTop + 2, editWidth, 21);
  int x = kPanelLeft + editWidth + kGapAfterEdit;
  searchButton_->move(x, 4);
  replaceButton_->move(x, replaceTop);
  x += searchButton_->width() + kGapAfterSearch;
  directionCombo_->move(x, 6);
  replaceAllButton_->move(x, replaceTop);
  x = wrapped ? kPanelLeft : x + std::max(directionCombo_->width(), replaceAllButton_->width()) + kGapAfterDirection;
  caseSensitiveBox_->move(x, boxesTop + 9);
  wholeWordBox_->move(x + std::max(100, caseSensitiveBox_->width() + kGapAfterBox), boxesTop + 9);
  const int height = replaceTop + (replacing ? kPanelRowHeight : 0);
  if (searchPanel_->height() != height) searchPanel_->setFixedHeight(height);
}

void TvdRichMemo::ShowSearchPanel() {
  if (!searchPanel_) return;
  const std::u16string selected = GetSelectedText();
  if (!selected.empty() && selected.find(u'\n') == std::u16string::npos &&
      selected.find(u'\u2029') == std::u16string::npos)
    searchEdit_->setText(QString::fromStdU16String(selected));
  searchPanel_->show();
  placeSearchPanelButtons();
  searchEdit_->setFocus(Qt::OtherFocusReason);
  searchEdit_->selectAll();
  RequestStateUpdate();
}

void TvdRichMemo::HideSearchPanel() {
  if (!searchPanel_) return;
  searchPanel_->hide();
  if (TvdRichMemoCommandAction* find = ActionByTag(kCmdSearchText)) find->setChecked(false);
  FocusEditor();
}

void TvdRichMemo::ToggleSearchBar() {
  if (!searchPanel_) return;
  if (searchPanel_->isHidden())
    ShowSearchPanel();
  else
    searchPanel_->hide();
  if (TvdRichMemoCommandAction* find = ActionByTag(kCmdSearchText)) find->setChecked(!searchPanel_->isHidden());
  if (searchPanel_->isHidden())
    FocusEditor();
  else
    searchEdit_->setFocus(Qt::OtherFocusReason);
}

void TvdRichMemo::SearchButtonClick(int tag) {
  const auto beep = [this] { OnBeep ? OnBeep(*this) : QApplication::beep(); };
  switch (tag) {
    case 192:
      HideSearchPanel();
      return;
    case 255: {
      // The replace row: the bar doubles its height to show it, or shrinks again. The row's own state
      // decides, not the button's: a click has already toggled a checkable button when this runs.
      const bool replacing = replaceEdit_->isHidden();
      showReplaceButton_->setChecked(replacing);
      replaceEdit_->setVisible(replacing);
      replaceButton_->setVisible(replacing);
      replaceAllButton_->setVisible(replacing);
      placeSearchPanelButtons();
      // What the person types next is the replacement (the button takes no focus, so without this it would go
      // into the search box or the text); with the row gone, the search box has it again.
      QLineEdit* edit = replacing ? replaceEdit_ : searchEdit_;
      edit->setFocus(Qt::OtherFocusReason);
      edit->selectAll();
      return;
    }
    case 1:
    case 16:
    case 17: {
      // The focus stays in the bar (its buttons take none): the next key is meant for the bar, and a match
      // is shown rather than selected, so that no key can type over it.
      const std::u16string text = searchEdit_->text().toStdU16String();
      const bool down = directionCombo_->currentIndex() == 1;
      const bool matchCase = caseSensitiveBox_->isChecked();
      const bool wholeWord = wholeWordBox_->isChecked();
      int found = 0;
      if (!text.empty()) {
        TvdRichMemoContext& context = *context_;
        if (tag == 1)
          found = context.OnSearch && context.OnSearch(context, text, down, matchCase, wholeWord) ? 1 : 0;
        else if (context.OnReplace)
          found = context.OnReplace(context, text, replaceEdit_->text().toStdU16String(), tag == 17, down,
                                    matchCase, wholeWord);
      }
      // Nothing found, and the end of Replace All, are signalled; Replace All says how many it replaced.
      if (found == 0 || tag == 17) beep();
      if (found > 0 && tag == 17) say("richmemo.replacedAll", MemoReplacedAllText(text, found));
      return;
    }
    default:
      return;
  }
}

void TvdRichMemo::SearchBarKeyPress(QKeyEvent& key) {
  const bool ctrl = (key.modifiers() & Qt::ControlModifier) && !(key.modifiers() & Qt::AltModifier);
  if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) {
    SearchButtonClick(1);
    key.accept();
  } else if (ctrl && key.key() == Qt::Key_F) {
    SearchButtonClick(192);
    key.accept();
  } else if (ctrl && key.key() == Qt::Key_R) {
    // From the keyboard the search box takes the focus, whichever row shows: the person types what to look
    // for first.
    SearchButtonClick(255);
    searchEdit_->setFocus(Qt::OtherFocusReason);
    key.accept();
  } else if (key.key() == Qt::Key_Escape) {
    HideSearchPanel();
    key.accept();
  }
}

void TvdRichMemo::ReturnFromFontBox(QComboBox* box) {
  // A box that lost the focus (Tab along the toolbar, a click elsewhere) takes what it shows as chosen too;
  // the focus then stays where it went.
  if (box == nullptr) return;
  const QWidget* focus = QApplication::focusWidget();
  const bool inBox =
      focus == box || box->isAncestorOf(focus) || focus == box->view() || box->view()->isAncestorOf(focus);
  if (inBox) FocusEditor();
}

void TvdRichMemo::ApplyFontSizeText(const QString& text) {
  bool ok = false;
  const int size = text.trimmed().toInt(&ok);
  if (!ok) return;
  ApplyFontSize(size);
}

void TvdRichMemo::ApplyFontNameText(const QString& text) {
  if (text.trimmed().isEmpty()) return;
  ApplyFontName(text.trimmed().toStdU16String());
}

// ---- Spelling languages -----------------------------------------------------------------------------------

void TvdRichMemo::BuildLanguagesMenu() {
  if (!languagesMenu_) return;
  for (TvdRichMemoCommandAction* old : actions_.Actions()) {
    if (old->Tag == kCmdSpellLanguage) delete old;
  }
  languageImages_.clear();
  languagesMenu_->clear();

  TvdRichMemoManager& manager = getRichMemoManager();
  std::vector<TvdRichMemoDictionary*> usable;
  for (int i = 0; i < manager.DictionaryCount(); ++i) {
    TvdRichMemoDictionary* dictionary = manager.Dictionary(i);
    if (dictionary && dictionary->Enabled && !dictionary->Title().empty()) usable.push_back(dictionary);
  }
  TvdRichMemoDictionary* current = SelectedSpellDictionary();
  if (current && std::find(usable.begin(), usable.end(), current) == usable.end()) current = nullptr;
  if (usable.size() <= 1) {
    languagesMenuAction_->setVisible(false);
    SetSelectedSpellDictionary(usable.empty() ? nullptr : usable[0]);
    return;
  }
  languagesMenuAction_->setVisible(true);
  SetSelectedSpellDictionary(current);

  auto addLanguage = [this](const QString& caption, TvdRichMemoDictionary* dictionary, int number,
                            const QImage& picture) {
    auto* item = new TvdRichMemoCommandAction(actionList_);
    item->setText(caption);
    item->Tag = kCmdSpellLanguage;
    item->Handler = TvdRichMemoHandler::Dispatcher;
    item->Data = QVariant::fromValue(static_cast<void*>(dictionary));
    if (number >= 0 && number <= 9)
      item->setShortcut(QKeySequence(QStringLiteral("Ctrl+%1").arg(number), QKeySequence::PortableText));
    item->setIcon(QIcon(QPixmap::fromImage(picture)));
    connect(item, &QAction::triggered, this, [this, item] { ExecuteCommand(item); });
    languageImages_.push_back(picture);
    languagesMenu_->addAction(item);
  };
  addLanguage(QStringLiteral("ALL"), nullptr, 0, languagePicture(QStringLiteral("All"), true));
  int number = 1;
  for (TvdRichMemoDictionary* dictionary : usable) {
    QString abbreviation = languageAbbreviation(dictionary->Language());
    addLanguage(QString::fromStdU16String(dictionary->Title()), dictionary, number <= 9 ? number : -1,
                languagePicture(abbreviation.left(2), false));
    ++number;
  }
  for (TvdRichMemoCommandAction* item : actions_.Actions()) {
    if (item->Tag != kCmdSpellLanguage) continue;
    if (item->Data.value<void*>() == SelectedSpellDictionary()) languagesMenuAction_->setIcon(item->icon());
  }
}

void TvdRichMemo::StoreDefaultSpellLang() {
  if (!formStorage_) return;
  TvdRichMemoDictionary* dictionary = SelectedSpellDictionary();
  formStorage_->WriteString(u"DefaultSpellLang", dictionary ? dictionary->Title() : std::u16string());
}

void TvdRichMemo::RestoreDefaultSpellLang() {
  if (!formStorage_) return;
  const QString title = QString::fromStdU16String(formStorage_->ReadString(u"DefaultSpellLang", u""));
  if (title.isEmpty()) return;
  TvdRichMemoManager& manager = getRichMemoManager();
  for (int i = 0; i < manager.DictionaryCount(); ++i) {
    TvdRichMemoDictionary* dictionary = manager.Dictionary(i);
    if (!dictionary || !dictionary->Enabled || dictionary->Title().empty()) continue;
    if (QString::fromStdU16String(dictionary->Title()).compare(title, Qt::CaseInsensitive) == 0) {
      SetSelectedSpellDictionary(dictionary);
      return;
    }
  }
}

// ---- Templates --------------------------------------------------------------------------------------------

void TvdRichMemo::RebuildTemplateMenu() {
  if (IvdRichMemoTemplates* templates = context_->Templates.Feature) templates->RebuildTemplateMenu(*context_);
}
void TvdRichMemo::UpdateTemplateCaptions() {
  if (IvdRichMemoTemplates* templates = context_->Templates.Feature) templates->UpdateTemplateCaptions(*context_);
}
bool TvdRichMemo::InsertStoreTemplate(TTemplate* item, int mode, bool useTemplateMode) {
  IvdRichMemoTemplates* templates = context_->Templates.Feature;
  return templates && templates->InsertStoreTemplate(*context_, item, mode, useTemplateMode);
}
void TvdRichMemo::InsertTemplate(const TvdRichViewLoaderClass* loaderClass, std::u16string_view text, int mode) {
  if (IvdRichMemoTemplates* templates = context_->Templates.Feature)
    templates->InsertTemplate(*context_, loaderClass, text, mode);
}
void TvdRichMemo::InsertDefaultTemplate() {
  if (IvdRichMemoTemplates* templates = context_->Templates.Feature) templates->InsertDefaultTemplate(*context_);
}
void TvdRichMemo::SaveSelectionAsTemplate() {
  if (IvdRichMemoTemplates* templates = context_->Templates.Feature) templates->SaveSelectionAsTemplate(*context_);
}
void TvdRichMemo::BuildCommandsMenu() {
  if (IvdRichMemoTemplates* templates = context_->Templates.Feature) templates->BuildCommandsMenu(*context_);
}
void TvdRichMemo::InsertCommandPlaceholder(int tag, const std::u16string& name) {
  if (IvdRichMemoTemplates* templates = context_->Templates.Feature)
    templates->InsertCommandPlaceholder(*context_, tag, name);
}

}  // namespace vd

// ---- The keyboard's road through the toolbar ---------------------------------------------------------------

namespace vd {

QList<QWidget*> TvdRichMemo::ToolbarRoad() const {
  QList<QWidget*> road;
  if (!toolbar_) return road;
  for (QAction* item : toolbar_->actions()) {
    if (item->isSeparator() || !item->isVisible()) continue;
    QWidget* widget = toolbar_->widgetForAction(item);
    if (widget && widget->isVisible() && widget->isEnabled()) road << widget;
  }
  if (overflowButton_ && overflowButton_->isVisible() && overflowButton_->isEnabled()) road << overflowButton_;
  return road;
}

void TvdRichMemo::FocusToolbar() {
  const QList<QWidget*> road = ToolbarRoad();
  if (road.isEmpty()) return;
  // The items take the focus from the keyboard only: a click on a button leaves it in the text.
  for (QWidget* item : road) {
    if (item->focusPolicy() == Qt::NoFocus) item->setFocusPolicy(Qt::TabFocus);
    item->installEventFilter(this);
    if (auto* box = qobject_cast<QComboBox*>(item); box && box->lineEdit()) box->lineEdit()->installEventFilter(this);
  }
  road.front()->setFocus(Qt::ShortcutFocusReason);
}

bool TvdRichMemo::ToolbarKeyPress(QWidget* item, QKeyEvent& key) {
  const QList<QWidget*> road = ToolbarRoad();
  const auto box = qobject_cast<QComboBox*>(item);
  const qsizetype at = road.indexOf(item);
  if (at < 0) return false;
  const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
  auto moveBy = [&](qsizetype step) {
    QWidget* next = road[(at + step + road.size()) % road.size()];
    next->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    if (auto* nextBox = qobject_cast<QComboBox*>(next); nextBox && nextBox->lineEdit())
      nextBox->lineEdit()->selectAll();
    return true;
  };
  switch (key.key()) {
    case Qt::Key_Escape:
    case Qt::Key_F10:
      if (mods != Qt::NoModifier) return false;
      FocusEditor();
      return true;
    case Qt::Key_Tab:
      return mods == Qt::NoModifier && moveBy(1);
    case Qt::Key_Backtab:
      return moveBy(-1);
    case Qt::Key_Left:
    case Qt::Key_Right: {
      if (box || mods != Qt::NoModifier) return false;  // the arrows move in a box's text
      const bool forward = (key.key() == Qt::Key_Right) != (toolbar_->layoutDirection() == Qt::RightToLeft);
      return moveBy(forward ? 1 : -1);
    }
    default:
      break;
  }
  auto* button = qobject_cast<QToolButton*>(item);
  if (!button || mods != Qt::NoModifier) return false;
  QMenu* menu = button->menu() != nullptr ? button->menu()
                : button->defaultAction() != nullptr ? button->defaultAction()->menu() : nullptr;
  // A command chosen from the menu goes back to the text; a menu closed without one leaves the focus on its
  // button.
  auto openMenu = [&] {
    bool chosen = false;
    QPointer<QToolButton> from(button);
    const QMetaObject::Connection heard = connect(menu, &QMenu::triggered, this, [&chosen] { chosen = true; });
    button->showMenu();
    disconnect(heard);
    if (chosen) {
      FocusEditor();
    } else if (from) {
      from->setFocus(Qt::PopupFocusReason);
    }
    return true;
  };
  switch (key.key()) {
    case Qt::Key_Down:
      return menu != nullptr && openMenu();
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (menu != nullptr) {
        openMenu();
      } else {
        button->click();
        FocusEditor();
      }
      return true;
    default:
      return false;
  }
}

}  // namespace vd
