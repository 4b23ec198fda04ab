/*
 * Tests the browse-for-folder dialog: its option rules, its mapping to shell flags and special
 * folders, its placement, and its behaviour when run. The first tests call plain functions or set
 * properties and need no dialog on screen. The others queue an action, then call Execute, which
 * blocks until that action accepts or rejects the form. Choices, refusals and filters pass through
 * event handlers set on the dialog, and the result is read from it after Execute returns. A
 * fixture supplies a small folder tree in a sandbox.
 */
#include "lib/controls/vdBrowseFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <set>
#include <string>

#include "lib/common/vdExceptions.h"
#include "lib/controls/HtmlHelp.h"
#include "lib/controls/vdInfoButton.h"
#include "platform/SpecialFolders.h"
#include "tests/lib/controls/DialogTestSupport.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

namespace fs = std::filesystem;

// Must be called before Execute, because Execute doesn't return until the form closes. The action
// therefore has to end the dialog itself.
void whenBrowseFolderShown(const std::function<void(TvdBrowseFolderForm& form)>& act) {
  test::whenShown<TvdBrowseFolderForm>(act);
}

QString qFolderPath(const fs::path& path) { return QString::fromStdString(path.string()); }

// OK, as the dialog's button gives it (the file dialog's accept slot).
void choose(TvdBrowseFolderForm& form) { QMetaObject::invokeMethod(form.Folders, "accept"); }

TEST(BrowseFolderOptions, StayConsistentWhenChanged) {
  struct Case {
    TOptionsDir from;
    TOptionsDir to;
    TOptionsDir expected;
    const char* why;
  };
  // What was newly added or removed decides a conflict. Adding URLs to a set with the usage hint
  // drops the hint, while adding the hint to a set with the edit box drops the edit box,
  // validation and URLs, but keeps the files.
  const Case cases[] = {
      {optionsDir({odStatusAvailable, odUsageHint, odNewDialogStyle}),
       optionsDir({odStatusAvailable, odUsageHint, odNewDialogStyle, odIncludeUrls}),
       optionsDir({odStatusAvailable, odNewDialogStyle, odIncludeUrls, odIncludeFiles, odEditBox}),
       "URLs bring files, the edit box and the new style; the edit box ends the usage hint"},
      {optionsDir({odEditBox, odValidate, odIncludeUrls, odIncludeFiles, odNewDialogStyle}),
       optionsDir({odEditBox, odValidate, odIncludeUrls, odIncludeFiles, odNewDialogStyle, odUsageHint}),
       optionsDir({odIncludeFiles, odNewDialogStyle, odUsageHint}),
       "the usage hint ends the edit box and with it validation and URLs"},
      {optionsDir({}), optionsDir({odValidate}), optionsDir({odValidate, odEditBox}), "validation needs the edit box"},
      {optionsDir({}), optionsDir({odShareable}), optionsDir({odShareable, odNewDialogStyle}),
       "sharing needs the new style"},
      {optionsDir({odNewDialogStyle, odShareable, odUsageHint}), optionsDir({odShareable, odUsageHint}), optionsDir({}),
       "without the new style neither sharing nor the usage hint"},
      {optionsDir({odEditBox, odValidate, odIncludeUrls, odIncludeFiles, odNewDialogStyle}),
       optionsDir({odValidate, odIncludeUrls, odIncludeFiles, odNewDialogStyle}),
       optionsDir({odIncludeFiles, odNewDialogStyle}), "removing the edit box removes validation and URLs"},
      {optionsDir({odEditBox, odIncludeUrls, odIncludeFiles, odNewDialogStyle}),
       optionsDir({odEditBox, odIncludeUrls, odNewDialogStyle}), optionsDir({odEditBox, odNewDialogStyle}),
       "URLs go with the files"},
  };
  for (const Case& c : cases) {
    TvdBrowseForFolderDialog dialog;
    dialog.SetOptions(c.from);
    // The second call is the one under test, since the outcome depends on the step from the old
    // set to the new one and not on the new set alone.
    dialog.SetOptions(c.to);
    EXPECT_EQ(dialog.Options(), c.expected) << c.why;
  }
  TvdBrowseForFolderDialog fresh;
  EXPECT_EQ(fresh.Options(), optionsDir({odStatusAvailable, odNewDialogStyle}));
  EXPECT_EQ(fresh.Position, fpScreenCenter);
  EXPECT_EQ(fresh.RootDirectory(), fdNoSpecialFolder);
}

TEST(BrowseFolderOptions, OlderShellsLoseWhatTheyDoNotKnow) {
  const TOptionsDir all = optionsDir({odUsageHint, odNoNewButtonFolder, odIncludeUrls, odNewDialogStyle, odShareable,
                                      odIncludeFiles, odEditBox, odValidate, odStatusAvailable});
  // Each older version loses more: 5.0 drops the usage hint and the no-button option, 4.71 also
  // URLs, the new style and sharing, and 4.70 also files, the edit box and validation.
  EXPECT_EQ(EffectiveOptions(all, {6, 0}), all);
  EXPECT_EQ(EffectiveOptions(all, {5, 0}),
            optionsDir({odIncludeUrls, odNewDialogStyle, odShareable, odIncludeFiles, odEditBox, odValidate,
                        odStatusAvailable}));
  EXPECT_EQ(EffectiveOptions(all, {4, 71}), optionsDir({odIncludeFiles, odEditBox, odValidate, odStatusAvailable}));
  EXPECT_EQ(EffectiveOptions(all, {4, 70}), optionsDir({odStatusAvailable}));
  EXPECT_EQ(OptionsToShellFlags(optionsDir({odStatusAvailable, odNewDialogStyle, odOnlyDirectory})), 0x44u);
  EXPECT_EQ(OptionsToShellFlags(optionsDir({odBrowseForComputer, odShareable, odValidate})), 0x9020u);
}

TEST(BrowseFolderOptions, EnumerationFlagsMapBothWays) {
  // Object classes are a bit set indexed by the enumerator, unlike the shell's own values: folders
  // are 0x20 and hidden items 0x80, together 0xA0.
  EXPECT_EQ(ObjectClassesToFlags(1u << ocFolders | 1u << ocIncludeHidden), 0xA0u);
  EXPECT_EQ(FlagsToObjectClasses(0x40 | 0x800 | 0x1), 1u << ocNonFolders | 1u << ocStorage) << "other bits drop";
}

TEST(BrowseFolderSpecialFolders, FallBackOnShellsThatDoNotKnowThem) {
  struct Case {
    TFromDirectory kind;
    TShellVersion shell;
    bool nt;
    TFromDirectory found;
    int csidl;
    bool library;
  };
  // An unknown folder can resolve in three ways. My Documents on shell 5.0 becomes the personal
  // folder with its own number; My Pictures on 4.71 keeps its kind but has number -1 and comes
  // from the folder library; common programs without NT end as no special folder.
  const Case cases[] = {
      {fdMyDocuments, {6, 0}, true, fdMyDocuments, 0x0C, false},
      {fdMyDocuments, {5, 0}, true, fdPersonal, 0x05, false},
      {fdCommonMusic, {5, 0}, true, fdCommonDocuments, 0x2E, false},
      {fdMyPictures, {4, 71}, true, fdMyPictures, -1, true},
      {fdProgramFilesCommon, {6, 0}, false, fdProgramFilesCommon, -1, true},
      {fdCommonPrograms, {6, 0}, false, fdNoSpecialFolder, -1, false},
      {fdNetwork, {4, 0}, true, fdNetwork, 0x12, false},
      {fdNoSpecialFolder, {6, 0}, true, fdNoSpecialFolder, -1, false},
  };
  for (const Case& c : cases) {
    const TCSIDLLocation location = GetCSIDLLocation(c.kind, c.shell, c.nt);
    EXPECT_EQ(location.kind, c.found) << int(c.kind);
    EXPECT_EQ(location.csidl, c.csidl) << int(c.kind);
    EXPECT_EQ(location.fromFolderLibrary, c.library) << int(c.kind);
  }
  // Known numbers resolve to the platform's real folders; a place that isn't a directory gives an
  // empty path.
  EXPECT_EQ(CSIDLToPath(0x05), platform::specialFolder(platform::SpecialFolder::documents).u16string());
  EXPECT_EQ(CSIDLToPath(0x1A), platform::specialFolder(platform::SpecialFolder::appData).u16string());
  EXPECT_EQ(CSIDLToPath(0x03), u"") << "the control panel is no folder here";
}

TEST(BrowseFolderSpecialFolders, RootDirectoryAndItsPath) {
  TvdBrowseForFolderDialog dialog;
  const std::u16string documents = platform::specialFolder(platform::SpecialFolder::documents).u16string();
  dialog.SetRootDirectory(fdMyDocuments);
  EXPECT_EQ(dialog.RootDirectoryPath(), documents);
  // Only the shell version changes here, yet the path must still be found, now by way of the
  // fallback.
  dialog.ShellVersion = {5, 0};
  EXPECT_EQ(dialog.RootDirectoryPath(), documents) << "falls back to the personal folder";
  dialog.SetRootDirectory(fdNoSpecialFolder);
  EXPECT_EQ(dialog.RootDirectoryPath(), documents) << "leaving the special folder keeps its path";
  dialog.SetRootDirectory(fdPrinters);
  // An explicit path takes over from the special folder, so the kind goes back to none.
  dialog.SetRootDirectoryPath(u"/srv");
  EXPECT_EQ(dialog.RootDirectory(), fdNoSpecialFolder);
  EXPECT_EQ(dialog.RootDirectoryPath(), u"/srv");
}

TEST(BrowseFolderPlacement, PutsTheDialogOnTheWorkArea) {
  const QRect work(0, 0, 1000, 700);
  const QRect owner(100, 50, 400, 300);
  const QSize size(300, 200);
  struct Case {
    TvdFolderPos position;
    QPoint expected;
  };
  // Centring on the work area gives (1000 - 300) / 2 = 350 and (700 - 200) / 2 = 250. Centring on
  // the owner gives 100 + (400 - 300) / 2 = 150 and 50 + (300 - 200) / 2 = 100. The bottom right
  // corner is 1000 - 300 - 4 = 696 and 700 - 200 - 4 - 20 = 476. The default position returns the
  // point passed in.
  const Case cases[] = {
      {fpDefault, {7, 9}},           {fpScreenCenter, {350, 250}}, {fpFormCenter, {150, 100}},
      {fpTopLeft, {0, 0}},           {fpTopRight, {696, 0}},       {fpBottomLeft, {0, 484}},
      {fpBottomRight, {696, 476}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetDialogPos(c.position, size, work, owner, {7, 9}, 4, 4, 20), c.expected) << int(c.position);
  }
}

TEST(BrowseFolderTitle, TheNewStyleShowsTheStatusInTheTitle) {
  TvdBrowseForFolderDialog dialog;
  dialog.Title = u"Pick";
  dialog.StatusText = u"Working";
  whenBrowseFolderShown([&](TvdBrowseFolderForm& form) {
    // The text joins title and status with a carriage return, which the label shows as a line
    // feed.
    EXPECT_EQ(dialog.TitleText(), u"Pick\rWorking");
    EXPECT_EQ(form.TitleLabel->text(), QStringLiteral("Pick\nWorking"));
    EXPECT_EQ(form.StatusLabel, nullptr) << "the new style has no status line";
    form.Folders->reject();
  });
  dialog.Execute();
  dialog.Title.clear();
  // Without the new style the status gets its own label, so an empty title stays empty instead of
  // taking the status in.
  dialog.SetOptions(optionsDir({odStatusAvailable}));
  whenBrowseFolderShown([&](TvdBrowseFolderForm& form) {
    EXPECT_EQ(dialog.TitleText(), u"");
    ASSERT_NE(form.StatusLabel, nullptr);
    EXPECT_EQ(form.StatusLabel->text(), QStringLiteral("Working"));
    form.Folders->reject();
  });
  dialog.Execute();
}

// The folder named hidden is an ordinary directory; it disappears from the list only when a
// handler refuses it.
class BrowseFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(sandbox.root() / "top" / "a");
    fs::create_directories(sandbox.root() / "top" / "b");
    fs::create_directories(sandbox.root() / "top" / "hidden");
    top = sandbox.root() / "top";
  }
  test::TestSandbox sandbox;
  fs::path top;
};

TEST_F(BrowseFolder, ExecuteAnswersTheChosenFolder) {
  TvdBrowseForFolderDialog dialog;
  dialog.Directory = top.u16string();
  int initialised = 0;
  std::vector<std::u16string> changes;
  // The handlers refer to locals of the test, which outlive both calls of Execute.
  dialog.OnInitialized = [&](TvdBrowseForFolderDialog&) { ++initialised; };
  dialog.OnChange = [&](TvdBrowseForFolderDialog&, const std::u16string& folder) { changes.push_back(folder); };
  whenBrowseFolderShown([&](TvdBrowseFolderForm& form) {
    EXPECT_EQ(form.Selection(), top.u16string()) << "the start folder is selected";
    // Reports a selection directly, as if the user had picked the folder, so the test doesn't
    // depend on the list being filled.
    form.SelectionChanged((top / "b").u16string());
    choose(form);
  });
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.Directory, (top / "b").u16string());
  // The display name is the last part of the chosen path.
  EXPECT_EQ(dialog.DisplayName, u"b");
  EXPECT_EQ(initialised, 1);
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back(), (top / "b").u16string());

  // A second run on the same dialog is cancelled; the earlier result must survive it.
  whenBrowseFolderShown([](TvdBrowseFolderForm& form) { form.Folders->reject(); });
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(dialog.Directory, (top / "b").u16string()) << "cancelled: Directory unchanged";
}

TEST_F(BrowseFolder, OnAcceptChangeDecidesWhetherOkWorks) {
  TvdBrowseForFolderDialog dialog;
  dialog.Directory = top.u16string();
  // The handler answers through its reference parameter, and the answer governs both the button
  // and the acceptance.
  dialog.OnAcceptChange = [](TvdBrowseForFolderDialog&, const std::u16string& folder, bool& accept) {
    accept = folder.ends_with(u"/a");
  };
  whenBrowseFolderShown([&](TvdBrowseFolderForm& form) {
    form.SelectionChanged((top / "b").u16string());
    ASSERT_NE(form.OkButton, nullptr);
    EXPECT_FALSE(form.OkButton->isEnabled());
    // This calls the accept slot directly and so gets past the disabled button. The form must
    // refuse the folder there as well, because other ways of accepting, such as a key press, don't
    // need the button.
    choose(form);
    EXPECT_TRUE(form.isVisible()) << "a refused folder cannot be chosen";
    form.SelectionChanged((top / "a").u16string());
    choose(form);
  });
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.Directory, (top / "a").u16string());
}

TEST_F(BrowseFolder, ATypedNameThatIsNoFolderAsksOnValidateFailed) {
  TvdBrowseForFolderDialog dialog;
  dialog.Directory = top.u16string();
  // Only validation is asked for; the option rules bring the edit box, without which nothing could
  // be typed.
  dialog.SetOptions(optionsDir({odNewDialogStyle, odValidate}));
  EXPECT_TRUE(hasOptionDir(dialog.Options(), odEditBox));
  std::vector<std::u16string> typed;
  bool letClose = false;
  // Leaving canClose false keeps the dialog open after a wrong name, so the same run can go on to
  // a valid one.
  dialog.OnValidateFailed = [&](TvdBrowseForFolderDialog&, const std::u16string& text, bool& canClose) {
    typed.push_back(text);
    canClose = letClose;
  };
  whenBrowseFolderShown([&](TvdBrowseFolderForm& form) {
    // This is the object name of the line edit inside Qt's own file dialog; a native dialog
    // wouldn't have it.
    auto* edit = form.Folders->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("nowhere"));
    choose(form);
    EXPECT_TRUE(form.isVisible());
    // The relative name is resolved against the folder shown, so it means the folder a below top.
    // It exists, so the handler isn't asked again and the list keeps its single entry.
    edit->setText(QStringLiteral("a"));
    choose(form);
  });
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(typed, std::vector<std::u16string>{u"nowhere"});
  EXPECT_EQ(dialog.Directory, (top / "a").u16string()) << "a typed folder is taken";
}

TEST_F(BrowseFolder, FilterEventsAndTheRootDecideWhatIsListed) {
  TvdBrowseForFolderDialog dialog;
  dialog.SetRootDirectoryPath(top.u16string());
  // A help context other than zero brings the help button, checked below.
  dialog.HelpContext = 12;
  std::set<std::u16string> asked;
  // Records each item it is asked about, so the test can tell that the filter was consulted for
  // shown and refused folders alike.
  dialog.OnShouldShow = [&](TvdBrowseForFolderDialog&, const std::u16string& item, bool& show) {
    asked.insert(item);
    show = !item.ends_with(u"hidden");
  };
  whenBrowseFolderShown([&](TvdBrowseFolderForm& form) {
    ASSERT_NE(form.HelpButton, nullptr);
    EXPECT_EQ(form.HelpButton->text(), QStringLiteral("&Help"));
    EXPECT_EQ(form.Folders->directory().absolutePath(), qFolderPath(top)) << "without a start folder the root is shown";
    // The listing is filled in the background; wait for it.
    static_cast<void>(QTest::qWaitFor([&] { return asked.contains((top / "hidden").u16string()); }, 10000));
    ASSERT_NE(form.Folders->proxyModel(), nullptr);
    // Tries to leave the root for its parent. The form must return to the root, and the events are
    // processed so that it can.
    form.Folders->setDirectory(qFolderPath(sandbox.root()));
    QApplication::processEvents();
    EXPECT_EQ(form.Folders->directory().absolutePath(), qFolderPath(top)) << "nothing above the root";
    form.Folders->reject();
  });
  dialog.Execute();
  EXPECT_TRUE(asked.contains((top / "hidden").u16string()));
  EXPECT_TRUE(asked.contains((top / "a").u16string()));
}

// The "&Help" button that a help context brings opens the quick help at that context.
TEST_F(BrowseFolder, TheHelpButtonOpensTheQuickHelpAtTheDialogsContext) {
  std::vector<std::pair<unsigned, std::uintptr_t>> asked;
  // The help entry is global. The previous one is kept and put back after the run, because the
  // replacement writes into a local list.
  const THtmlHelpEntry previous =
      setHtmlHelpEntry([&](WId, std::u16string_view file, unsigned command, std::uintptr_t data) {
        EXPECT_EQ(std::filesystem::path(std::u16string(file)), QuickHelpFileName());
        asked.emplace_back(command, data);
        return std::intptr_t{1};
      });
  TvdBrowseForFolderDialog dialog;
  dialog.SetRootDirectoryPath(top.u16string());
  dialog.HelpContext = 12;
  whenBrowseFolderShown([&](TvdBrowseFolderForm& form) {
    ASSERT_NE(form.HelpButton, nullptr);
    // A real click tests the button's connection; the context 12 should arrive as the data of the
    // help command, exactly once.
    QTest::mouseClick(form.HelpButton, Qt::LeftButton);
    EXPECT_TRUE(form.isVisible()) << "the dialog stays";
    form.Folders->reject();
  });
  dialog.Execute();
  setHtmlHelpEntry(previous);
  EXPECT_EQ(asked, (std::vector<std::pair<unsigned, std::uintptr_t>>{{HH_HELP_CONTEXT, 12}}));
}

TEST_F(BrowseFolder, AnOldShellIsRefused) {
  TvdBrowseForFolderDialog dialog;
  dialog.ShellVersion = {3, 51};
  try {
    // No action is queued to close a form, so the refusal has to come before a dialog opens, or
    // this call would block.
    dialog.Execute();
    FAIL() << "no exception";
  } catch (const Exception& error) {
    EXPECT_STREQ(error.what(), "Shell not compatible with BrowseForFolder");
  }
}

}  // namespace
}  // namespace vd
