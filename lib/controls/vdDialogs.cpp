/*
 * Shows Qt's file dialog inside a form that can add a panel of favourite folders, and hands the
 * choice to the open or save component. executeDialog creates the form for one modal run; the
 * embedded dialog reports OK or Cancel to the form instead of closing, and fileOk writes the
 * chosen names into the component before the run ends. The favourites live in an XML document:
 * commands go through Perform, change the document, bring the tree in line with it and store its
 * text. Tree items point straight into that document, so no item may be used after its node is
 * gone.
 */
#include "lib/controls/vdDialogs.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <cmath>

#include "lib/common/configuration.h"
#include "lib/common/ui/vdFormStorage.h"
#include "lib/common/vdQuestionHandler.h"
#include "lib/common/vdRegistryStorage.h"
#include "lib/common/vdStrUtils.h"
#include "lib/controls/commonFunctionsVisual.h"
#include "lib/controls/vdScreenFit.h"
#include "platform/CodePage.h"

namespace vd {

// The program's master switch for the favourites panel, off until something sets it. The form
// reads it once, in its constructor, so a change takes effect with the next dialog.
bool DialogsFavouritesEnabled = false;

bool vdAllowDialogsFavourites() { return getConfBool(u"sys:showfavorites", true); }

// value is both the text offered and the answer. It is left untouched when the user cancels, and
// an empty answer counts as accepted, so a caller that needs some text must check for it.
bool InputQuery(const std::u16string& caption, const std::u16string& prompt, std::u16string& value) {
  QInputDialog box(getActiveWindowHandle());
  box.setWindowTitle(QString::fromStdU16String(caption));
  box.setLabelText(QString::fromStdU16String(prompt));
  box.setTextValue(QString::fromStdU16String(value));
  box.setInputMode(QInputDialog::TextInput);
  new TDialogFit(box);
  if (box.exec() != QDialog::Accepted) return false;
  value = box.textValue().toStdU16String();
  return true;
}

namespace {

// The item data under this role is the address of the entry's XML node, stored as a number;
// getXMLNodeByTreeNode turns it back into a node.
constexpr int kNodeRole = Qt::UserRole + 1;
constexpr char16_t kSeparator = u'/';

QString qstr(const std::u16string& text) { return QString::fromStdU16String(text); }

// An empty path stays empty, so that it does not turn into the root folder. "/home/a" becomes
// "/home/a/", while "/" stays as it is.
std::u16string withSeparator(std::u16string path) {
  if (!path.empty() && path.back() != kSeparator) path += kSeparator;
  return path;
}

// The text after the last separator, or the whole text when that is empty.
std::u16string getLastPart(const std::u16string& path) {
  // Both kinds of slash count. "/home/a/docs" gives "docs"; "/home/a/" has nothing after its last
  // slash and comes back whole, as does "/".
  const size_t at = path.find_last_of(u"/\\");
  if (at == std::u16string::npos) return path;
  std::u16string last = path.substr(at + 1);
  return last.empty() ? path : last;
}

// Compares the cleaned text of the paths, so "/a/b/" equals "/a/b". That is needed because
// bookmarks are stored with a closing separator and the dialog's directory comes without one. The
// disk is not asked, so a symbolic link and its target count as different.
bool samePath(const std::u16string& a, const std::u16string& b) {
  return QDir::cleanPath(qstr(a)) == QDir::cleanPath(qstr(b));
}

// Yes is the default answer and No the one for cancelling. Callers compare the result with mrYes,
// so whatever else comes back counts as a refusal.
int askYesNo(const char* id, TQuestionKind kind, const std::u16string& text) {
  TQuestion question;
  question.id = id;
  question.kind = kind;
  question.caption = QApplication::applicationDisplayName().toStdU16String();
  question.text = text;
  question.buttons = {{u"&Yes", mrYes}, {u"&No", mrNo}};
  question.defaultResult = mrYes;
  question.cancelResult = mrNo;
  return askQuestion(question);
}

std::u16string formatPath(const char16_t* format, const std::u16string& path) {
  std::u16string text = format;
  // Only the first %s is replaced and the inserted path is not searched again, so percent signs in
  // a folder name come through unchanged.
  const size_t at = text.find(u"%s");
  if (at != std::u16string::npos) text.replace(at, 2, path);
  return text;
}

// The pictures of the panel, drawn in code: the plus and minus of the toolbar, the category and the star of
// the check button.
QIcon drawnIcon(char kind) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor ink = QApplication::palette().color(QPalette::ButtonText);
  switch (kind) {
    case '+':
      painter.fillRect(7, 3, 2, 10, QColor(0, 128, 0));
      painter.fillRect(3, 7, 10, 2, QColor(0, 128, 0));
      break;
    case '-':
      painter.fillRect(3, 7, 10, 2, QColor(192, 0, 0));
      break;
    case 'c':
      painter.setPen(ink);
      painter.setBrush(QColor(240, 200, 80));
      painter.drawRect(1, 4, 13, 9);
      painter.drawRect(1, 2, 5, 2);
      break;
    default: {
      QPolygonF star;
      for (int i = 0; i < 10; ++i) {
        // Ten corners, 36 degrees apart, alternate between the outer radius 7.5 and the inner 3.2,
        // starting straight up: i = 0 gives (8, 0.5) and i = 5 gives the notch at the bottom, (8,
        // 11.2).
        const double radius = i % 2 == 0 ? 7.5 : 3.2;
        const double angle = -M_PI / 2 + i * M_PI / 5;
        star << QPointF(8 + radius * std::cos(angle), 8 + radius * std::sin(angle));
      }
      painter.setPen(ink);
      painter.setBrush(QColor(250, 200, 0));
      painter.drawPolygon(star);
      break;
    }
  }
  return QIcon(pixmap);
}

QToolButton* toolButton(QWidget* parent, const QIcon& icon, const char16_t* tip, int command,
                        TvdFileDialogForm* form) {
  auto* button = new QToolButton(parent);
  button->setIcon(icon);
  button->setToolTip(QString::fromUtf16(tip));
  button->setAutoRaise(true);
  // The form is the context of the connection, so the lambda is not called once the form is gone.
  QObject::connect(button, &QToolButton::clicked, form, [form, command] { form->Perform(command); });
  return button;
}

// Filter "text|patterns|text|patterns" in Qt's form "text (patterns)"; "*.*" means every file.
QStringList nameFilters(const std::u16string& filter) {
  const QStringList parts = qstr(filter).split(u'|');
  QStringList result;
  // Takes the parts in pairs and drops a last text without patterns. "Text|*.txt; *.md|All|*.*"
  // gives "Text (*.txt *.md)" and "All (*)". An empty filter splits into one empty part and gives
  // an empty list, and the form then sets no filters.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
    for (QString& pattern : patterns) {
      pattern = pattern.trimmed();
      if (pattern == u"*.*") pattern = QStringLiteral("*");
    }
    result << QStringLiteral("%1 (%2)").arg(parts[i], patterns.join(u' '));
  }
  return result;
}

}  // namespace

// ---- TvdOpenDialog --------------------------------------------------------------------------------------

TvdOpenDialog::TvdOpenDialog(QObject* owner)
    : QObject(owner),
      registryStorage_(std::make_unique<TvdAppRegistryStorage>()),
      formStorage_(std::make_unique<TvdFormStorage>()) {
  registryStorage_->SetRoot(u"Software\\Vendalore\\Dialogs");
  // Passes a plain pointer: registryStorage_ keeps the ownership and has to stay alive for as long
  // as the form storage works through it.
  formStorage_->SetAppStorage(registryStorage_.get());
  formStorage_->SetAppStoragePath(u"OpenDialog");
  favourites_.LoadFromText(readFavFolders());
}

TvdOpenDialog::~TvdOpenDialog() = default;

// Fills an empty store with the text of an empty favourites document and reads it back, so the
// caller gets what the storage really holds. The form calls this again on each run with the panel,
// which picks up changes that another dialog stored in the meantime.
std::u16string TvdOpenDialog::readFavFolders() {
  std::u16string text = formStorage_->ReadString(u"FavFolders", u"");
  if (text.empty()) {
    formStorage_->WriteString(u"FavFolders", platform::toWide(kEmptyFavourites, platform::CP_UTF8));
    text = formStorage_->ReadString(u"FavFolders", u"");
  }
  return text;
}

bool TvdOpenDialog::Execute() { return executeDialog(nullptr, false); }
bool TvdOpenDialog::Execute(QWidget* parentWindow) { return executeDialog(parentWindow, false); }

// Runs one dialog from creation to release. form_ points to the form only while ShowModal runs and
// is reset before the form is freed. The chosen names need no copying here, because fileOk has
// already put them into the component by the time mrOk comes back.
bool TvdOpenDialog::executeDialog(QWidget* parentWindow, bool save) {
  QWidget* owner = parentWindow != nullptr ? parentWindow : getActiveWindowHandle();
  auto* form = vdCreateForm<TvdFileDialogForm>(*this, save, owner);
  form_ = form;
  const bool chosen = form->ShowModal() == mrOk;
  form_ = nullptr;
  TvdCustomForm::Free(form);
  return chosen;
}

bool TvdSaveDialog::Execute() { return executeDialog(nullptr, true); }
bool TvdSaveDialog::Execute(QWidget* parentWindow) { return executeDialog(parentWindow, true); }

// ---- The embedded file dialog ---------------------------------------------------------------------------

TvdEmbeddedFileDialog::TvdEmbeddedFileDialog(QWidget* parent) : QFileDialog(parent) {
  // Takes away the window flags of a dialog, so that it can sit in the form's layout as an
  // ordinary child.
  setWindowFlags(Qt::Widget);
  // The platform's own dialog could not be embedded, and it has none of the child widgets that the
  // form looks up by name.
  setOption(QFileDialog::DontUseNativeDialog, true);
  // The overwrite question goes through the question handler, at file-OK.
  setOption(QFileDialog::DontConfirmOverwrite, true);
  setSizeGripEnabled(false);
}

void TvdEmbeddedFileDialog::accept() {
  // Files that must exist are checked here, so that a missing one is asked about through the question
  // handler before Qt would show a message box of its own.
  if (fileMode() == QFileDialog::ExistingFiles && OnCheckFiles && !OnCheckFiles(selectedFiles())) return;
  // Qt goes into the folder if one was named, and otherwise ends in done(Accepted), where OnFileOk
  // has the last word.
  QFileDialog::accept();
}

void TvdEmbeddedFileDialog::done(int result) {
  // The dialog lives inside the form: it never closes itself, the form does.
  QWidget* form = window();
  if (result == QDialog::Accepted) {
    // A refusal leaves both the embedded dialog and the form open, so the user can correct the
    // choice.
    if (OnFileOk && !OnFileOk()) return;
    if (auto* dialog = qobject_cast<TvdCustomForm*>(form)) dialog->SetModalResult(mrOk);
    return;
  }
  if (auto* dialog = qobject_cast<TvdCustomForm*>(form)) dialog->SetModalResult(mrCancel);
}

// ---- The tree -------------------------------------------------------------------------------------------

TvdFavouritesTree::TvdFavouritesTree(TvdFileDialogForm* form) : QTreeWidget(form), form_(form) {
  setObjectName(QStringLiteral("FavouritesTree"));
  setHeaderHidden(true);
  setRootIsDecorated(false);
  setItemsExpandable(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Qt's own drag and drop stays off; the mouse handlers below move entries themselves.
  setDragEnabled(false);
  setMouseTracking(true);
  setIconSize(QSize(16, 16));
  setStyleSheet(QStringLiteral("QTreeWidget { border: 1px solid palette(highlight); }"));
}

// Moves the highlight from the old target to the new one; null just removes it. The item under the
// pointer is remembered even when it may not take the entry, so this test runs once per item and
// not on each mouse move. The highlight is only a hint: on release intDrop is called for any
// target, and the favourites decide.
void TvdFavouritesTree::setDropTarget(QTreeWidgetItem* item) {
  if (dropTarget_ == item) return;
  if (dropTarget_ != nullptr) dropTarget_->setBackground(0, QBrush());
  dropTarget_ = item;
  if (item == nullptr) return;
  const pugi::xml_node target = TvdFileDialogForm::getXMLNodeByTreeNode(item);
  const pugi::xml_node dragged = TvdFileDialogForm::getXMLNodeByTreeNode(pressed_);
  // The dragged entry and what lies below it are no place to drop on.
  if (target != dragged && !HasAsParent(target, dragged)) {
    item->setBackground(0, palette().color(QPalette::Highlight).lighter(160));
  }
}

void TvdFavouritesTree::stopDrag() {
  setDropTarget(nullptr);
  dragging_ = false;
  pressed_ = nullptr;
}

void TvdFavouritesTree::mousePressEvent(QMouseEvent* event) {
  QTreeWidgetItem* hit = itemAt(event->position().toPoint());
  if (event->button() == Qt::RightButton) {
    // This goes through selectionChanged as well, so a right click on another bookmark also opens
    // its folder before the menu appears.
    if (hit != nullptr) setCurrentItem(hit);
    if (form_->PopupMenu != nullptr) form_->PopupMenu->popup(event->globalPosition().toPoint());
    return;
  }
  if (event->button() != Qt::LeftButton) {
    QTreeWidget::mousePressEvent(event);
    return;
  }
  QTreeWidgetItem* selected = currentItem();
  if (selected == nullptr) {
    // With nothing selected yet, a click only marks the entry: the flag keeps selectionChanged
    // from opening the folder. It is set before setFocus because an item view that takes the focus
    // can make an item current by itself.
    form_->clickInProgress_ = true;
    setFocus();
    if (hit != nullptr) setCurrentItem(hit);
    form_->clickInProgress_ = false;
    return;
  }
  if (hit == selected) {
    const std::u16string path = TvdFavouriteFolders::Path(TvdFileDialogForm::getXMLNodeByTreeNode(hit));
    // A click on the selected bookmark goes back to its folder if the file list has moved
    // elsewhere. The return is needed: setCurrentPath may delete a dead bookmark and rebuild the
    // tree, after which hit points to a deleted item.
    if (!path.empty() && !samePath(path, form_->getCurrentPath())) {
      form_->setCurrentPath(TvdFileDialogForm::getXMLNodeByTreeNode(hit));
      return;
    }
    // Only from here can a drag start.
    pressed_ = hit;
    pressPos_ = event->position().toPoint();
    QTreeWidget::mousePressEvent(event);
    return;
  }
  // Selecting another entry opens its folder through selectionChanged. pressed_ is not set on this
  // way, so an entry can be dragged only by a second press, once it is the selected one.
  if (hit != nullptr) setCurrentItem(hit);
  setFocus();
}

void TvdFavouritesTree::mouseMoveEvent(QMouseEvent* event) {
  // The pointer has to travel Qt's drag distance first, so that a slightly shaky click does not
  // move an entry.
  if (pressed_ != nullptr && (event->buttons() & Qt::LeftButton) != 0 && !dragging_ &&
      (event->position().toPoint() - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
    dragging_ = true;
  }
  if (dragging_) {
    setDropTarget(itemAt(event->position().toPoint()));
    return;
  }
  QTreeWidget::mouseMoveEvent(event);
}

void TvdFavouritesTree::mouseReleaseEvent(QMouseEvent* event) {
  if (dragging_ && event->button() == Qt::LeftButton) {
    QTreeWidgetItem* dragged = pressed_;
    QTreeWidgetItem* target = itemAt(event->position().toPoint());
    const bool alt = (event->modifiers() & Qt::AltModifier) != 0;
    // Has to come before intDrop: a drop rebuilds the tree and deletes its items, and pressed_ and
    // dropTarget_ would be left pointing to them. The two items needed for the drop are copied
    // just above, because stopDrag clears pressed_.
    stopDrag();
    if (target != nullptr && dragged != nullptr) {
      form_->clickInProgress_ = true;
      form_->intDrop(dragged, target, alt);
      form_->clickInProgress_ = false;
    }
    return;
  }
  pressed_ = nullptr;
  QTreeWidget::mouseReleaseEvent(event);
}

void TvdFavouritesTree::mouseDoubleClickEvent(QMouseEvent* event) {
  QTreeWidgetItem* hit = itemAt(event->position().toPoint());
  // A bookmark's double click is swallowed; categories open and close as usual.
  if (hit != nullptr && !TvdFavouriteFolders::IsCategory(TvdFileDialogForm::getXMLNodeByTreeNode(hit))) return;
  QTreeWidget::mouseDoubleClickEvent(event);
}

void TvdFavouritesTree::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete) form_->Perform(cmdDelete);
  if (event->key() == Qt::Key_Insert) form_->Perform(cmdAddFolder);
  QTreeWidget::keyPressEvent(event);
}

void TvdFavouritesTree::leaveEvent(QEvent* event) {
  // A drag that ends this way drops nothing; the highlight goes and the entry stays where it was.
  stopDrag();
  QTreeWidget::leaveEvent(event);
}

// ---- The form -------------------------------------------------------------------------------------------

TvdFileDialogForm::TvdFileDialogForm(TvdOpenDialog& dialog, bool save, QWidget* owner)
    : TvdForm(owner), dialog_(dialog), save_(save) {
  setObjectName(QStringLiteral("TvdFileDialogForm"));
  setWindowTitle(dialog.Title.empty() ? (save ? tr("Save As") : tr("Open")) : qstr(dialog.Title));
  setSizeGripEnabled(true);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 4, 4);
  layout->setSpacing(6);
  rootLayout_ = layout;

  FileDialog = new TvdEmbeddedFileDialog(this);
  FileDialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // ExistingFiles is used only for opening several files. In the other cases AnyFile lets a
  // missing name through to fileOk, which asks about it through the question handler if the
  // options want that.
  FileDialog->setFileMode(hasOption(dialog.Options, ofAllowMultiSelect) && !save ? QFileDialog::ExistingFiles
                                                                                 : QFileDialog::AnyFile);
  const QStringList filters = nameFilters(dialog.Filter);
  if (!filters.isEmpty()) {
    FileDialog->setNameFilters(filters);
    // FilterIndex counts from 1 and the list from 0. Values out of range go to the nearest end:
    // with three filters, 0 selects the first and 9 the third. The list is not empty here, so the
    // bounds of the clamp are in order.
    FileDialog->selectNameFilter(filters.value(std::clamp<qsizetype>(dialog.FilterIndex - 1, 0, filters.size() - 1)));
  }
  if (!dialog.DefaultExt.empty()) FileDialog->setDefaultSuffix(qstr(dialog.DefaultExt));
  if (!dialog.InitialDir.empty()) FileDialog->setDirectory(qstr(dialog.InitialDir));
  // Comes after setDirectory because a full path in FileName takes the dialog to that file's
  // folder and so wins over InitialDir.
  if (!dialog.FileName.empty()) FileDialog->selectFile(qstr(dialog.FileName));
  if (hasOption(dialog.Options, ofForceShowHidden)) FileDialog->setFilter(FileDialog->filter() | QDir::Hidden);
  FileDialog->OnFileOk = [this] { return fileOk(); };
  FileDialog->OnCheckFiles = [this](const QStringList& files) { return filesExist(files); };
  layout->addWidget(FileDialog, 1);

  // All three conditions must hold for the panel. Without them the form is just the file dialog:
  // no extra buttons, no menu, and no position or view style is read or stored.
  active_ = DialogsFavouritesEnabled && !hasOption(dialog.Options, ofOldStyleDialog) && vdAllowDialogsFavourites();
  connect(FileDialog, &QFileDialog::directoryEntered, this, [this] { validateButtons(); });
  connect(FileDialog, &QFileDialog::currentChanged, this, [this] { validateButtons(); });
  // The names searched for here and below belong to Qt's own dialog. Should one not be found, only
  // the reaction tied to it is lost, so the result is always checked.
  if (auto* name = FileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
    connect(name, &QLineEdit::textChanged, this, [this] { validateButtons(); });
  }
  // The view-mode commands that reach the file list.
  if (auto* list = FileDialog->findChild<QToolButton*>(QStringLiteral("listModeButton"))) {
    connect(list, &QToolButton::clicked, this, [this] { lastViewCommand_ = kViewList; });
  }
  if (auto* details = FileDialog->findChild<QToolButton*>(QStringLiteral("detailModeButton"))) {
    connect(details, &QToolButton::clicked, this, [this] { lastViewCommand_ = kViewDetails; });
  }
  resize(760, 460);
  if (active_) initialize();
}

TvdFileDialogForm::~TvdFileDialogForm() {
  // A focused push button of the file dialog would tell its half-destroyed dialog that it lost the focus.
  if (QWidget* focused = QApplication::focusWidget(); focused != nullptr && isAncestorOf(focused)) {
    focused->clearFocus();
  }
}

void TvdFileDialogForm::initialize() {
  addToolbarButtons();
  buildMenu();
  TvdFormStorage& storage = dialog_.FormStorage();
  // Stays set until loadFavorites ends the set-up; meanwhile selectionChanged opens no folder.
  loading_ = true;
  panelWidth_ = 150;
  // Replaces the whole document, which is possible here because no tree exists yet whose items
  // could point into the old one.
  dialog_.Favourites().LoadFromText(dialog_.readFavFolders());
  rootLoaded_ = false;
  // Has no effect while there is no tree. The entries are read when showFavorites creates it, as
  // rootLoaded_ is still false then.
  Perform(cmdLoad);
  lastViewCommand_ = kViewList;
  const int left = storage.ReadInteger(u"Left", 0);
  const int top = storage.ReadInteger(u"Top", 0);
  // 0 stands for a position that was never stored. The panel is restored only together with a
  // stored position, so a first run opens without it.
  if (left > 0 && top > 0) {
    const int right = storage.ReadInteger(u"Right", 0);
    const int bottom = storage.ReadInteger(u"Bottom", 0);
    if (right > left && bottom > top) setGeometry(left, top, right - left, bottom - top);
    if (storage.ReadBoolean(u"Favorites", false)) Perform(cmdShowFavorites);
  }
  // A value that is neither of the two leaves Qt's view as it is, and lastViewCommand_ stays at
  // the list set above.
  switch (storage.ReadInteger(u"ViewStyle", 0)) {
    case kViewList:
      FileDialog->setViewMode(QFileDialog::List);
      lastViewCommand_ = kViewList;
      break;
    case kViewDetails:
      FileDialog->setViewMode(QFileDialog::Detail);
      lastViewCommand_ = kViewDetails;
      break;
    default:
      break;
  }
  checkWidthPopupMenuItem(storage.ReadInteger(u"WidthStyle", cmdWidthAuto));
  // From here on moves and resizes are stored.
  initialised_ = true;
  updateTreeWidth();
  if (Tree != nullptr) Tree->scrollToTop();
  validateButtons();
}

void TvdFileDialogForm::addToolbarButtons() {
  // Beside the navigation buttons of Qt's dialog when its row can be found; in a row of their own otherwise.
  QBoxLayout* row = nullptr;
  if (auto* details = FileDialog->findChild<QToolButton*>(QStringLiteral("detailModeButton"))) {
    // A layout does not tell which widgets it holds by name, so the row is found by asking each
    // box layout whether the details button is in it.
    for (QBoxLayout* candidate : FileDialog->findChildren<QBoxLayout*>()) {
      if (candidate->indexOf(details) >= 0) {
        row = candidate;
        break;
      }
    }
  }
  QWidget* host = FileDialog;
  if (row == nullptr) {
    auto* bar = new QWidget(this);
    row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    rootLayout_->insertWidget(0, bar);
    host = bar;
  }
  FavoritesButton = toolButton(host, drawnIcon('*'), u"Vendalore Favorite folders", cmdShowFavorites, this);
  FavoritesButton->setObjectName(QStringLiteral("FavoritesButton"));
  FavoritesButton->setCheckable(true);
  FavoritesButton->setChecked(dialog_.FormStorage().ReadBoolean(u"Favorites", false));
  auto* separator = new QFrame(host);
  separator->setFrameShape(QFrame::VLine);
  separator->setFrameShadow(QFrame::Sunken);
  toolbarSeparator_ = separator;
  AddCategoryButton = toolButton(host, drawnIcon('c'), u"Add Favorites category", cmdNewCategory, this);
  AddFolderButton = toolButton(host, drawnIcon('+'), u"Add current folder to Vendalore favorites", cmdAddFolder, this);
  RemoveButton = toolButton(host, drawnIcon('-'), u"Remove selected from favorites", cmdDelete, this);
  AddCategoryButton->setObjectName(QStringLiteral("AddCategoryButton"));
  AddFolderButton->setObjectName(QStringLiteral("AddFolderButton"));
  RemoveButton->setObjectName(QStringLiteral("RemoveButton"));
  for (QWidget* widget : {static_cast<QWidget*>(FavoritesButton), static_cast<QWidget*>(separator),
                          static_cast<QWidget*>(AddCategoryButton), static_cast<QWidget*>(AddFolderButton),
                          static_cast<QWidget*>(RemoveButton)}) {
    row->addWidget(widget);
  }
  // At first only the star button shows; these widgets come and go with the panel in
  // showFavorites.
  for (QWidget* widget : {toolbarSeparator_, static_cast<QWidget*>(AddCategoryButton),
                          static_cast<QWidget*>(AddFolderButton), static_cast<QWidget*>(RemoveButton)}) {
    widget->hide();
  }
}

void TvdFileDialogForm::buildMenu() {
  PopupMenu = new QMenu(this);
  auto add = [this](const char16_t* text, int command, bool checkable) {
    QAction* action = PopupMenu->addAction(QString::fromUtf16(text));
    // checkWidthPopupMenuItem finds the entry to tick by this number. It looks only at checkable
    // entries, so any new checkable entry would be treated as a width.
    action->setData(command);
    action->setCheckable(checkable);
    connect(action, &QAction::triggered, this, [this, command] { Perform(command); });
  };
  add(u"New category", cmdNewCategory, false);
  add(u"New subcategory", cmdNewSubcategory, false);
  PopupMenu->addSeparator();
  add(u"Rename", cmdRename, false);
  add(u"Delete", cmdDelete, false);
  PopupMenu->addSeparator();
  add(u"Adjust width automatically", cmdWidthAuto, true);
  add(u"  Tiny", cmdWidthTiny, true);
  add(u"  Normal", cmdWidthNormal, true);
  add(u"  Medium", cmdWidthMedium, true);
  add(u"  Big", cmdWidthBig, true);
  add(u"  Large", cmdWidthLarge, true);
}

// Asks isHidden and not isVisible, because the panel has to count as shown even before the form
// itself is on the screen, as during initialize.
bool TvdFileDialogForm::PanelVisible() const { return Tree != nullptr && !Tree->isHidden(); }

// The single way in for buttons, menu, keys and the form's own steps. Switching the panel also
// stores the new state, and an unknown command is ignored.
void TvdFileDialogForm::Perform(int command) {
  switch (command) {
    case cmdShowFavorites:
      showFavorites();
      saveFavorites();
      break;
    case cmdAddFolder:
      add2Favorites();
      break;
    case cmdDelete:
      delFromFavorites();
      break;
    case cmdSave:
      saveFavorites();
      break;
    case cmdLoad:
      loadFavorites();
      break;
    case cmdNewCategory:
      newFavCategory(false);
      break;
    case cmdNewSubcategory:
      newFavCategory(true);
      break;
    case cmdRename:
      editSelectedLabel();
      break;
    case cmdWidthAuto:
    case cmdWidthTiny:
    case cmdWidthNormal:
    case cmdWidthMedium:
    case cmdWidthBig:
    case cmdWidthLarge:
      checkWidthPopupMenuItem(command);
      break;
    case cmdSaveWidthStyle:
      dialog_.FormStorage().WriteInteger(u"WidthStyle", widthCommand_);
      break;
    case cmdSaveWindowRect:
      saveWindowRect();
      break;
    default:
      break;
  }
}

void TvdFileDialogForm::saveFavorites() {
  TvdFormStorage& storage = dialog_.FormStorage();
  storage.WriteBoolean(u"Favorites", PanelVisible());
  storage.WriteString(u"FavFolders", dialog_.Favourites().SaveToText());
}

void TvdFileDialogForm::saveWindowRect() {
  // Nothing is stored before the old geometry has been restored, or a size change during set-up
  // could write over the rectangle that initialize is about to read.
  if (!initialised_ || !active_) return;
  TvdFormStorage& storage = dialog_.FormStorage();
  const QRect rect = geometry();
  storage.WriteInteger(u"Top", rect.top());
  // Stores top plus height and not QRect::bottom(), which is one less. initialize subtracts again:
  // a top of 100 and a height of 460 give 560, and 560 - 100 is 460.
  storage.WriteInteger(u"Bottom", rect.top() + rect.height());
  storage.WriteInteger(u"Left", rect.left());
  storage.WriteInteger(u"Right", rect.left() + rect.width());
}

void TvdFileDialogForm::moveEvent(QMoveEvent* event) {
  TvdForm::moveEvent(event);
  Perform(cmdSaveWindowRect);
}

void TvdFileDialogForm::resizeEvent(QResizeEvent* event) {
  TvdForm::resizeEvent(event);
  Perform(cmdSaveWindowRect);
}

void TvdFileDialogForm::createTree() {
  Tree = new TvdFavouritesTree(this);
  // Hidden at first, so that the empty tree does not flash up; loadFavorites shows it once it is
  // filled.
  Tree->hide();
  rootLayout_->addWidget(Tree);
  connect(Tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { itemExpandedChanged(item, true); });
  connect(Tree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) { itemExpandedChanged(item, false); });
  connect(Tree, &QTreeWidget::currentItemChanged, this, [this] { selectionChanged(); });
}

// Switches the panel over. The tree is created on the first showing and only hidden later, so its
// selection and scroll position last as long as the form. The star button is set from the real
// state at the end, since a click has already toggled it.
void TvdFileDialogForm::showFavorites() {
  if (!active_) return;
  const QList<QWidget*> added = {toolbarSeparator_, AddCategoryButton, AddFolderButton, RemoveButton};
  if (PanelVisible()) {
    Tree->hide();
    for (QWidget* widget : added) widget->hide();
  } else {
    for (QWidget* widget : added) widget->show();
    validateButtons();
    if (Tree == nullptr) {
      createTree();
      if (!rootLoaded_) Perform(cmdLoad);
      resizeFavorites();
    } else {
      Tree->show();
    }
  }
  FavoritesButton->setChecked(PanelVisible());
  updateTreeWidth();
  if (Tree != nullptr) Tree->scrollToTop();
}

void TvdFileDialogForm::resizeFavorites() {
  // The tree is 8 pixels narrower than panelWidth_: a panel of 150 has a tree of 142.
  // updateTreeWidth reckons with the same 8, so the two have to change together.
  if (Tree != nullptr) Tree->setFixedWidth(std::max(1, panelWidth_ - 8));
  Perform(cmdSaveWindowRect);
}

// Measures the widest entry that can be seen: one below a closed category does not count. A text
// of 100 pixels at depth 2 with an indentation of 20 gives 100 + 8 + 40 = 148; a frame of 1 on
// both sides, a 16-pixel icon and the last 7 pixels make it 173.
int TvdFileDialogForm::getTreeViewMaxNodeWidth() const {
  if (Tree == nullptr) return 0;
  const QFontMetrics metrics(Tree->font());
  int widest = 0;
  for (QTreeWidgetItemIterator it(Tree); *it != nullptr; ++it) {
    const QTreeWidgetItem* item = *it;
    bool visible = true;
    int depth = 0;
    for (const QTreeWidgetItem* up = item->parent(); up != nullptr; up = up->parent()) {
      visible = visible && up->isExpanded();
      ++depth;
    }
    if (!visible) continue;
    widest = std::max(widest, metrics.horizontalAdvance(item->text(0)) + 8 + Tree->indentation() * depth);
  }
  return widest + 2 * Tree->frameWidth() + Tree->iconSize().width() + 2 + 5;
}

void TvdFileDialogForm::updateTreeWidth() {
  if (Tree == nullptr) return;
  int target = 0;
  switch (widthCommand_) {
    case cmdWidthTiny:
      target = 100;
      break;
    case cmdWidthNormal:
      target = 150;
      break;
    case cmdWidthMedium:
      target = 200;
      break;
    case cmdWidthBig:
      target = 250;
      break;
    case cmdWidthLarge:
      target = 300;
      break;
    default:
      target = getTreeViewMaxNodeWidth();
      break;
  }
  // target is the width of the tree without the 8 extra pixels. From a panel of 150, "Big" gives
  // 250 - 142 = 108, so the panel becomes 258 and the tree 250.
  const int change = target - (panelWidth_ - 8);
  // A panel width outside 100 to 500 is not cut to the limit; the old width stays. An automatic
  // target of 520 would need 528 and so changes nothing.
  if (change == 0 || panelWidth_ + change < 100 || panelWidth_ + change > 500) return;
  panelWidth_ += change;
  resizeFavorites();
}

void TvdFileDialogForm::checkWidthPopupMenuItem(int command) {
  static constexpr int kWidthCommands[] = {cmdWidthAuto, cmdWidthTiny, cmdWidthNormal,
                                           cmdWidthMedium, cmdWidthBig, cmdWidthLarge};
  // The number may come from storage; one that is no width command falls back to the automatic
  // width.
  if (std::find(std::begin(kWidthCommands), std::end(kWidthCommands), command) == std::end(kWidthCommands)) {
    command = cmdWidthAuto;
  }
  if (PopupMenu != nullptr) {
    for (QAction* action : PopupMenu->actions()) {
      if (action->isCheckable()) action->setChecked(action->data().toInt() == command);
    }
  }
  // Has to be set before the two calls below, since both work from widthCommand_ and not from
  // command.
  widthCommand_ = command;
  Perform(cmdSaveWidthStyle);
  updateTreeWidth();
}

// An item without stored data gives the address 0 and so an empty node, which callers can test.
// The address is good only while the node is in the document, so a removal must be followed by a
// rebuild.
pugi::xml_node TvdFileDialogForm::getXMLNodeByTreeNode(const QTreeWidgetItem* item) {
  if (item == nullptr) return {};
  return pugi::xml_node(reinterpret_cast<pugi::xml_node_struct*>(item->data(0, kNodeRole).value<quintptr>()));
}

QTreeWidgetItem* TvdFileDialogForm::getTreeNodeByXMLNode(pugi::xml_node node) const {
  if (Tree == nullptr || !node) return nullptr;
  for (QTreeWidgetItemIterator it(Tree); *it != nullptr; ++it) {
    if (getXMLNodeByTreeNode(*it) == node) return *it;
  }
  return nullptr;
}

pugi::xml_node TvdFileDialogForm::SelectedNode() const {
  return Tree != nullptr ? getXMLNodeByTreeNode(Tree->currentItem()) : pugi::xml_node();
}

void TvdFileDialogForm::parseFolders(pugi::xml_node element, QTreeWidgetItem* parent) {
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    // Anything that is not an element named "node" is passed over together with what lies below
    // it.
    if (child.type() != pugi::node_element || std::string_view(child.name()) != "node") continue;
    auto* item = new QTreeWidgetItem(parent, QStringList(qstr(TvdFavouriteFolders::Title(child))));
    item->setData(0, kNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(child.internal_object())));
    setFavNodeImage(item);
    parseFolders(child, item);
  }
  // The invisible root stands for the document itself and is no entry, so it has no open or closed
  // state.
  if (parent != Tree->invisibleRootItem() && TvdFavouriteFolders::IsExpanded(element)) parent->setExpanded(true);
}

// Builds all items anew from the document. The entry for select becomes the current one; with an
// empty or unknown node nothing is selected and the tree scrolls back to where it was.
void TvdFileDialogForm::rebuildTree(pugi::xml_node select) {
  if (Tree == nullptr) return;
  const bool wasLoading = loading_;
  loading_ = true;
  // Clearing, opening and selecting items would otherwise report back through the tree's signals,
  // store the favourites in the middle of the rebuild and open a folder.
  const QSignalBlocker block(Tree);
  const int scroll = Tree->verticalScrollBar() != nullptr ? Tree->verticalScrollBar()->value() : 0;
  Tree->clear();
  parseFolders(dialog_.Favourites().Root(), Tree->invisibleRootItem());
  if (QTreeWidgetItem* item = getTreeNodeByXMLNode(select)) {
    Tree->setCurrentItem(item);
    Tree->scrollToItem(item);
  } else if (Tree->verticalScrollBar() != nullptr) {
    Tree->verticalScrollBar()->setValue(scroll);
  }
  // The open-folder picture depends on the current item, which was not yet known when parseFolders
  // set the icons.
  for (QTreeWidgetItemIterator it(Tree); *it != nullptr; ++it) setFavNodeImage(*it);
  loading_ = wasLoading;
}

void TvdFileDialogForm::loadFavorites() {
  if (Tree == nullptr) return;
  rebuildTree(pugi::xml_node());
  rootLoaded_ = true;
  validateButtons();
  // Comes after rebuildTree, which puts back the value it found; initialize leaves the flag set,
  // and this ends the set-up.
  loading_ = false;
  Tree->show();
}

void TvdFileDialogForm::setFavNodeImage(QTreeWidgetItem* item) {
  if (item == nullptr) return;
  const pugi::xml_node node = getXMLNodeByTreeNode(item);
  if (TvdFavouriteFolders::IsCategory(node)) {
    item->setIcon(0, drawnIcon('c'));
    return;
  }
  // Only the selected bookmark gets the open folder, and only while the file list shows its path.
  // The icon therefore has to be set again when the selection or the folder changes.
  const bool open = Tree != nullptr && Tree->currentItem() == item &&
                    samePath(TvdFavouriteFolders::Path(node), getCurrentPath());
  item->setIcon(0, style()->standardIcon(open ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon));
}

void TvdFileDialogForm::itemExpandedChanged(QTreeWidgetItem* item, bool expanded) {
  const pugi::xml_node node = getXMLNodeByTreeNode(item);
  if (!TvdFavouriteFolders::IsCategory(node)) return;
  TvdFavouriteFolders::SetExpanded(node, expanded);
  // Stored at once, so a category keeps its state even if the dialog is cancelled.
  Perform(cmdSave);
  if (!loading_) updateTreeWidth();
}

void TvdFileDialogForm::selectionChanged() {
  if (Tree == nullptr) return;
  // All icons are refreshed and not just the new item's, because the entry left behind has to lose
  // its open folder. This also happens when the guard below stops the rest.
  for (QTreeWidgetItemIterator it(Tree); *it != nullptr; ++it) setFavNodeImage(*it);
  if (Tree->Dragging() || clickInProgress_ || loading_) return;
  const pugi::xml_node node = SelectedNode();
  // An entry without a path opens nothing.
  if (!TvdFavouriteFolders::Path(node).empty()) setCurrentPath(node);
}

std::u16string TvdFileDialogForm::getCurrentPath() const {
  return FileDialog->directory().absolutePath().toStdU16String();
}

std::u16string TvdFileDialogForm::getCurrentFilePath() const {
  const QStringList files = FileDialog->selectedFiles();
  return files.isEmpty() ? std::u16string() : files.first().toStdU16String();
}

void TvdFileDialogForm::validateButtons() {
  // The signals of the file dialog are connected before the extra buttons exist, and without the
  // panel they are never created.
  if (!active_ || RemoveButton == nullptr) return;
  // Only asks whether there are entries at all; with none selected, delFromFavorites removes
  // nothing.
  RemoveButton->setEnabled(Tree != nullptr && Tree->topLevelItemCount() > 0);
  AddFolderButton->setEnabled(!getCurrentPath().empty());
  if (Tree != nullptr) setFavNodeImage(Tree->currentItem());
}

// Opens a bookmark's folder, or offers to delete the bookmark if the folder is missing, is not a
// folder or may not be entered and read. In those cases the file list stays where it is, whatever
// the answer.
void TvdFileDialogForm::setCurrentPath(pugi::xml_node bookmark) {
  const std::u16string path = TvdFavouriteFolders::Path(bookmark);
  if (path.empty()) return;
  const QFileInfo folder(qstr(path));
  const char* id = nullptr;
  const char16_t* format = nullptr;
  if (!folder.exists() || !folder.isDir()) {
    id = "dialogs.favouriteFolderMissing";
    format = u"Path \"%s\" no longer exists,\r\nDelete bookmark?";
  } else if (!folder.isExecutable() || !folder.isReadable()) {
    id = "dialogs.favouriteFolderUnreachable";
    format = u"Path \"%s\" couldn't be opened,\r\nDelete bookmark?";
  }
  if (id != nullptr) {
    if (askYesNo(id, TQuestionKind::warning, formatPath(format, path)) == mrYes) {
      if (QTreeWidgetItem* item = getTreeNodeByXMLNode(bookmark)) {
        // cmdDelete works on the current item, so the bookmark has to be selected first. Without
        // the block, selecting it would run this method again and ask the same question twice.
        const QSignalBlocker block(Tree);
        Tree->setCurrentItem(item);
      }
      Perform(cmdDelete);
    }
    return;
  }
  // The file-name box keeps what the user typed.
  auto* name = FileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  const QString typed = name != nullptr ? name->text() : QString();
  FileDialog->setDirectory(qstr(path));
  if (name != nullptr) name->setText(typed);
  validateButtons();
}

void TvdFileDialogForm::add2Favorites() {
  const std::u16string folder = getCurrentPath();
  const std::u16string filePath = getCurrentFilePath();
  if (!folder.empty()) {
    std::u16string path = withSeparator(folder);
    std::u16string title = getLastPart(folder);
    // A folder chosen in the file list is the one meant.
    if (!filePath.empty() && !samePath(filePath, folder)) {
      // With the folder "/home/a" and "docs" selected in it, sub is "/home/a/docs". If that is a
      // folder, the path becomes "/home/a/docs/" and the title offered "docs"; if it is a file,
      // the current folder stays the one to add.
      const std::u16string sub = path + getLastPart(filePath);
      if (QFileInfo(qstr(sub)).isDir()) {
        path = withSeparator(sub);
        title = getLastPart(sub);
      }
    }
    if (InputQuery(u"Add folder", u"Enter title for this path:\r\n\r\n" + path, title)) {
      TvdFavouriteFolders& favourites = dialog_.Favourites();
      const pugi::xml_node added = favourites.AddBookmark(favourites.ParentFor(SelectedNode()), title, path);
      // The old selection is kept and the new bookmark is only scrolled into view, unlike a new
      // category, which becomes the selected entry.
      const pugi::xml_node selected = SelectedNode();
      rebuildTree(selected);
      if (QTreeWidgetItem* item = getTreeNodeByXMLNode(added)) Tree->scrollToItem(item);
      Perform(cmdSave);
    }
  }
  validateButtons();
  updateTreeWidth();
}

void TvdFileDialogForm::newFavCategory(bool subcategory) {
  TvdFavouriteFolders& favourites = dialog_.Favourites();
  const pugi::xml_node selected = SelectedNode();
  pugi::xml_node parent = favourites.Root();
  std::u16string title = u"New category";
  if (!subcategory) {
    // A new category goes beside the selected entry, inside the same category; at the top level,
    // or with nothing selected, it goes under the root.
    if (selected && TvdFavouriteFolders::IsCategory(selected.parent())) parent = selected.parent();
  } else if (TvdFavouriteFolders::IsCategory(selected)) {
    // Without a selected category the subcategory command makes a top-level category, under the
    // ordinary title.
    parent = selected;
    title = u"New subcategory";
  }
  if (InputQuery(u"New favorites category", u"Category name", title)) {
    const pugi::xml_node added = favourites.AddCategory(parent, title);
    rebuildTree(added);
    Perform(cmdSave);
  }
  validateButtons();
  updateTreeWidth();
}

void TvdFileDialogForm::editSelectedLabel() {
  const pugi::xml_node selected = SelectedNode();
  if (selected) {
    std::u16string title = TvdFavouriteFolders::Title(selected);
    if (InputQuery(u"Edit title", u"Enter new title", title)) {
      TvdFavouriteFolders::SetTitle(selected, title);
      // The node stays in its place, so changing the item's text is enough and no rebuild is
      // needed.
      if (QTreeWidgetItem* item = Tree->currentItem()) item->setText(0, qstr(title));
      Perform(cmdSave);
      updateTreeWidth();
    }
  }
  validateButtons();
  updateTreeWidth();
}

void TvdFileDialogForm::delFromFavorites() {
  const pugi::xml_node selected = SelectedNode();
  if (selected) {
    // A category that holds entries goes only when the user says so: everything below it goes with it.
    const bool confirmed =
        !TvdFavouriteFolders::IsCategory(selected) || TvdFavouriteFolders::EntriesBelow(selected) == 0 ||
        askYesNo("dialogs.deleteFavouritesCategory", TQuestionKind::question,
                 formatPath(u"The category \"%s\" holds bookmarks.\r\nDelete it with everything in it?",
                            TvdFavouriteFolders::Title(selected))) == mrYes;
    if (confirmed && dialog_.Favourites().Remove(selected)) {
      // Must follow a removal at once, since items still point to the removed nodes. Nothing is
      // selected afterwards.
      rebuildTree(pugi::xml_node());
      Perform(cmdSave);
    }
  }
  validateButtons();
  updateTreeWidth();
}

bool TvdFileDialogForm::intDrop(QTreeWidgetItem* dragged, QTreeWidgetItem* target, bool alt) {
  const pugi::xml_node node = getXMLNodeByTreeNode(dragged);
  // A move that the favourites refuse changes nothing, so there is nothing to rebuild or store.
  if (!dialog_.Favourites().Drop(node, getXMLNodeByTreeNode(target), alt)) return false;
  // The moved entry is selected again in its new place.
  rebuildTree(node);
  Perform(cmdSave);
  updateTreeWidth();
  return true;
}

// Stops at the first missing file, so a choice with several missing ones brings one message per
// attempt. An empty list passes.
bool TvdFileDialogForm::filesExist(const QStringList& files) {
  for (const QString& file : files) {
    if (QFileInfo::exists(file)) continue;
    TQuestion question;
    question.id = "dialogs.fileNotFound";
    question.kind = TQuestionKind::warning;
    question.caption = windowTitle().toStdU16String();
    question.text = QFileInfo(file).fileName().toStdU16String() +
                    u"\r\nFile not found.\r\nPlease verify the correct file name was given.";
    question.buttons = {{u"OK", mrOk}};
    question.defaultResult = mrOk;
    question.cancelResult = mrOk;
    askQuestion(question);
    return false;
  }
  return true;
}

// Decides whether the choice stands; false keeps the dialog open. The checks run from the plain
// ones to OnCanClose, so the handler is asked only about names that have passed the others.
bool TvdFileDialogForm::fileOk() {
  const QStringList chosen = FileDialog->selectedFiles();
  if (chosen.isEmpty()) return false;
  // Stored before the checks, so the layout and the favourites are kept even if the choice is then
  // refused.
  if (active_) {
    TvdFormStorage& storage = dialog_.FormStorage();
    storage.WriteInteger(u"ViewStyle", lastViewCommand_);
    const bool wasInitialised = initialised_;
    // Set for the moment of the call to get past the guard in saveWindowRect.
    initialised_ = true;
    saveWindowRect();
    initialised_ = wasInitialised;
    saveFavorites();
  }
  // Files and FileName are filled before the checks because OnCanClose receives the component and
  // can read them there. After a refusal they therefore hold the refused names.
  dialog_.Files.clear();
  for (const QString& file : chosen) dialog_.Files.push_back(QDir::toNativeSeparators(file).toStdU16String());
  dialog_.FileName = dialog_.Files.front();
  if (!save_ && hasOption(dialog_.Options, ofFileMustExist) && !filesExist(chosen)) return false;
  if (save_ && hasOption(dialog_.Options, ofOverwritePrompt) && QFileInfo::exists(qstr(dialog_.FileName))) {
    if (askYesNo("dialogs.confirmOverwrite", TQuestionKind::warning,
                 formatPath(u"%s already exists.\r\nDo you want to replace it?", getLastPart(dialog_.FileName))) !=
        mrYes) {
      return false;
    }
  }
  // A handler that leaves the flag alone agrees.
  bool canClose = true;
  if (dialog_.OnCanClose) dialog_.OnCanClose(dialog_, canClose);
  if (!canClose) return false;
  const int index = static_cast<int>(FileDialog->nameFilters().indexOf(FileDialog->selectedNameFilter()));
  // Back to counting from 1: the second filter has index 1 and is stored as 2, which the
  // constructor turns into 1 again. When the filter is not found, the index is -1 and FilterIndex
  // keeps its value.
  if (index >= 0) dialog_.FilterIndex = index + 1;
  return true;
}

}  // namespace vd
