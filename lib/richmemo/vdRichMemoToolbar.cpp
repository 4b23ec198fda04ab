// The memo's formatting toolbar, its spelling-language submenu and its search and replace panel.
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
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

#include "lib/common/ui/vdFormStorage.h"
#include "lib/common/vdDebugMode.h"
#include "lib/common/vdLocale.h"
#include "lib/common/vdLocaleInfo.h"
#include "lib/richmemo/vdSmiles.h"
#include "lib/controls/vdColorComboBoxPicker.h"
#include "lib/controls/vdFontPicker.h"
#include "lib/controls/vdGraphicsTypes.h"
#include "lib/richmemo/spell/vdSpellDictionary.h"
#include "lib/richmemo/vdRichMemo.h"
#include "lib/richmemo/vdRichMemoGlobals.h"
#include "lib/richview/engine/ui/RichViewEdit.h"

namespace vd {

namespace {

QString qs(std::u16string_view text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

// A toolbar button that shows a menu: a split button (the action runs on the button, the arrow opens the
// menu) or a plain drop-down.
QToolButton* addMenuButton(QToolBar* toolbar, QMenu* menu, QAction* action, bool split) {
  auto* button = new QToolButton(toolbar);
  button->setFocusPolicy(Qt::NoFocus);
  button->setMenu(menu);
  if (action) {
    button->setDefaultAction(action);
    menu->menuAction()->setText(action->text());
  } else {
    button->setText(menu->title());
  }
  button->setPopupMode(split ? QToolButton::MenuButtonPopup : QToolButton::InstantPopup);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  QAction* item = toolbar->addWidget(button);
  // The menu's own action stands for the button (visibility, enabled state).
  QObject::connect(menu->menuAction(), &QAction::changed, button, [item, menu] {
    item->setVisible(menu->menuAction()->isVisible());
    item->setEnabled(menu->menuAction()->isEnabled());
  });
  return button;
}

// The colour picker as a split button whose drop-down shows the picker's menu, followed by `last`.
QToolButton* addColorButton(QToolBar* toolbar, TSpTBXColorPickerSubMenuItem* picker, QAction* action,
                            QAction* last) {
  QMenu* menu = picker->RootItem();
  if (last) {
    menu->addSeparator();
    menu->addAction(last);
  }
  return addMenuButton(toolbar, menu, action, true);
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
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  toolbar_->setIconSize(QSize(16, 16));
  toolbar_->installEventFilter(this);
  const bool rightToLeft = isRightToLeftDefault();
  auto action = [this](int tag) -> QAction* { return ActionByTag(tag); };
  auto add = [this](QAction* item) {
    if (item) toolbar_->addAction(item);
  };

  // 1. Template commands.
  auto* commandsMenu = new QMenu(QStringLiteral("Template commands"), this);
  addMenuButton(toolbar_, commandsMenu, actions_.FindByCaption(QStringLiteral("Template commands")), false);
  commandsMenu_ = commandsMenu;
  toolbar_->addSeparator();

  // 2. Font size.
  fontSizeCombo_ = new QComboBox(toolbar_);
  fontSizeCombo_->setEditable(true);
  for (int size : {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72})
    fontSizeCombo_->addItem(QString::number(size));
  fontSizeCombo_->lineEdit()->setAlignment(Qt::AlignRight);
  fontSizeCombo_->setFixedWidth(50 + 20);
  fontSizeCombo_->setToolTip(QStringLiteral("Font Size"));
  fontSizeCombo_->setInsertPolicy(QComboBox::NoInsert);
  fontSizeCombo_->setCompleter(nullptr);  // "3" stays 3, never completed to 36
  // A size chosen from the list (or typed as one of its entries), or another size typed and accepted with Enter.
  // One Enter may reach both handlers; the size is applied once.
  auto applyOnce = [this](const QString& text) {
    if (fontSizePending_) return;
    fontSizePending_ = true;
    QTimer::singleShot(0, this, [this] { fontSizePending_ = false; });
    ApplyFontSizeText(text);
  };
  connect(fontSizeCombo_, &QComboBox::textActivated, this, applyOnce);
  connect(fontSizeCombo_->lineEdit(), &QLineEdit::returnPressed, this,
          [this, applyOnce] { applyOnce(fontSizeCombo_->lineEdit()->text()); });
  toolbar_->addWidget(fontSizeCombo_);

  // 3. Font name.
  fontNameCombo_ = new TvdSpTBXFontPicker(this);
  fontNameCombo_->SetEditWidth(150);
  fontNameCombo_->SetHint(QStringLiteral("Font Name"));
  fontNameCombo_->SetMaxVisibleItems(12);
  fontNameCombo_->OnItemClick = [this](TvdSpTBXFontPicker& picker) { ApplyFontNameText(picker.Text()); };
  fontNameCombo_->OnAcceptText = [this](TvdSpTBXFontPicker&, QString& text, bool& accept) {
    accept = true;
    ApplyFontNameText(text);
  };
  fontNameCombo_->OnTextChange = [](TvdSpTBXFontPicker&, const QString&) {};
  toolbar_->addAction(fontNameCombo_);

  // 4. Spelling languages.
  languagesMenu_ = new QMenu(QStringLiteral("Spelling languages"), this);
  auto* languagesButton = addMenuButton(toolbar_, languagesMenu_, nullptr, false);
  languagesButton->setToolTip(QStringLiteral("Spelling languages"));
  languagesMenuAction_ = languagesMenu_->menuAction();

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
  textColorPicker_->SetSelectedColor(currentTextColor());
  textColorPicker_->OnChange = [this](TSpTBXColorPickerSubMenuItem& picker) {
    setCurrentTextColor(picker.SelectedColor());
    if (TvdRichMemoCommandAction* textColor = ActionByTag(kCmdTextColor)) ExecuteFontCommand(textColor);
  };
  addColorButton(toolbar_, textColorPicker_, action(kCmdTextColor), action(kCmdTextColorDefault));

  // 11. Highlight.
  highlightPicker_ = new TSpTBXColorPickerSubMenuItem(this);
  highlightPicker_->SetDefaultColor(clDefault);
  highlightPicker_->SetDefaultCaption(u"None");
  highlightPicker_->SetSelectedColor(currentHighlightColor());
  highlightPicker_->OnChange = [this](TSpTBXColorPickerSubMenuItem& picker) {
    SetHighlightColor(picker.SelectedColor());
  };
  addColorButton(toolbar_, highlightPicker_, action(kCmdHighlight), action(kCmdHighlightNone));
  toolbar_->addSeparator();

  // 12. Smileys: only with a smiley list (none is registered in this program).
  smileysMenu_ = new QMenu(QStringLiteral("Insert smile..."), this);
  buildSmileyMenu(*this, *smileysMenu_);
  if (!smileysMenu_->isEmpty()) {
    addMenuButton(toolbar_, smileysMenu_, actions_.FindByCaption(QStringLiteral("Insert smile...")), false);
    smileysMenu_->menuAction()->setVisible(HasOption(rmoEnableImages) || isDebugMode());
  }

  // 13. Format Painter.
  toolbar_->addSeparator();
  toolbar_->addSeparator();
  painterItem_ = action(kCmdFormatPainter);
  add(painterItem_);

  // 14. Templates.
  templatesMenu_ = new QMenu(QStringLiteral("Templates"), this);
  templatesMenu_->setToolTip(QStringLiteral("Insert Existing Template or Create a New One..."));
  templatesMenu_->addSeparator();
  templatesMenu_->addAction(action(kCmdSetupTemplates));
  templatesButton_ = addMenuButton(toolbar_, templatesMenu_, nullptr, false);
  templatesButton_->setText(QStringLiteral("Templates"));
  templatesButton_->setToolTip(QStringLiteral("Insert Existing Template or Create a New One..."));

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
  paraColorPicker_ = new TSpTBXColorPickerSubMenuItem(this);
  paraColorPicker_->SetDefaultColor(clDefault);
  paraColorPicker_->SetDefaultCaption(u"None");
  paraColorPicker_->SetSelectedColor(currentParaColor());
  paraColorPicker_->OnChange = [this](TSpTBXColorPickerSubMenuItem&) { SetParagraphColor(); };
  QMenu* paraMenu = paraColorPicker_->RootItem();
  paraMenu->setTitle(QStringLiteral("Paragraph background color"));
  paraMenu->addSeparator();
  paraMenu->addAction(action(kCmdParaColorNone));
  miscMenu_->addMenu(paraMenu);

  pageColorPicker_ = new TSpTBXColorPickerSubMenuItem(this);
  pageColorPicker_->SetDefaultColor(clDefault);
  pageColorPicker_->SetDefaultCaption(u"None");
  pageColorPicker_->OnChange = [this](TSpTBXColorPickerSubMenuItem& picker) {
    SetDocumentColor(picker.SelectedColor());
  };
  QMenu* pageMenu = pageColorPicker_->RootItem();
  pageMenu->setTitle(QStringLiteral("Document background color"));
  pageMenu->addSeparator();
  pageMenu->addAction(action(kCmdDocumentColor));
  documentColorItem_ = miscMenu_->addMenu(pageMenu);

  backgroundMenu_ = new QMenu(QStringLiteral("Insert background image..."), this);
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
    QAction* item = backgroundMenu_->addAction(qs(caption));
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
  for (int tag : {kCmdShowConfiguration, kCmdSaveVDF, kCmdSaveHTML, kCmdSaveRVF}) miscMenu_->addAction(action(tag));
  miscMenu_->addSeparator();
  for (int tag : {kCmdLoadVDF, kCmdLoadHTMLRTF, kCmdLoadRVF}) miscMenu_->addAction(action(tag));
  miscMenu_->addSeparator();
  miscMenu_->addAction(action(kCmdConvertLayout));
  auto* miscButton = addMenuButton(toolbar_, miscMenu_, nullptr, false);
  miscButton->setText(QStringLiteral("..."));
  miscButton->setToolTip(QStringLiteral("Miscellaneous..."));

  // 22. The spelling modes (debug mode only).
  if (isDebugMode()) {
    auto* debugMenu = new QMenu(QStringLiteral("DEBUG"), this);
    debugMenu->addSeparator();
    for (TvdRichMemoCommandAction* item : actions_.Actions()) {
      if (item->Tag == kCmdSpellingMode) debugMenu->addAction(item);
    }
    addMenuButton(toolbar_, debugMenu, nullptr, false);
  }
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
  // Where the font makes "Case sensitive" longer than its place, the next box moves rather than cover it.
  wholeWordBox_ = addChkb(QStringLiteral("Whole word only"),
                          std::max(510, caseSensitiveBox_->geometry().right() + 8), 9);
  showReplaceButton_ = addBtn(QStringLiteral("Replace..."), 255, 0, 4, 0);
  closeSearchButton_ = addBtn(QString(), 192, 0, 4, 24);
  closeSearchButton_->setText(QStringLiteral("x"));
  closeSearchButton_->setToolTip(QStringLiteral("Close"));
  replaceEdit_ = addEdit(8, 34, 225);
  replaceButton_ = addBtn(QStringLiteral("Replace"), 16, 243, 32, 75);
  replaceAllButton_ = addBtn(QStringLiteral("Replace All"), 17, 323, 32, 75);
  // The replace row shows while "Replace..." is checked.
  showReplaceButton_->setCheckable(true);
  replaceEdit_->hide();
  replaceButton_->hide();
  replaceAllButton_->hide();
  if (TvdRichMemoCommandAction* find = ActionByTag(kCmdSearchText)) find->setCheckable(true);
  // The "Replace..." and close buttons keep their distance from the panel's right edge.
  searchPanel_->installEventFilter(this);
  placeSearchPanelButtons();
}

void TvdRichMemo::placeSearchPanelButtons() {
  if (!searchPanel_) return;
  const int width = searchPanel_->width();
  showReplaceButton_->move(width - 108, 4);
  closeSearchButton_->move(width - 30, 4);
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
      searchPanel_->setFixedHeight(replacing ? 64 : 32);
      showReplaceButton_->setChecked(replacing);
      replaceEdit_->setVisible(replacing);
      replaceButton_->setVisible(replacing);
      replaceAllButton_->setVisible(replacing);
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
      bool found = false;
      if (!text.empty()) {
        if (tag == 1)
          found = OnSearch && OnSearch(*this, text, down, matchCase, wholeWord);
        else
          found = OnReplace &&
                  OnReplace(*this, text, replaceEdit_->text().toStdU16String(), tag == 17, down, matchCase, wholeWord);
      }
      // Nothing found, and the end of Replace All, are signalled.
      if (!found || tag == 17) beep();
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
    SearchButtonClick(255);
    searchEdit_->setFocus(Qt::OtherFocusReason);
    key.accept();
  } else if (key.key() == Qt::Key_Escape) {
    HideSearchPanel();
    key.accept();
  }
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

}  // namespace vd
