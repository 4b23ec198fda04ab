// The bullet character dialog run as the customize-list dialog runs it: opened on a font and a character,
// driven with keys, clicks and the font box, answering the chosen character and font; with a screenshot.
#include "lib/richmemo/dialogs/vdRichMemo_frmCharactersGrid.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "lib/richmemo/dialogs/vdRVGrids.h"
#include "tests/lib/controls/ScreenFitChecks.h"
#include "tests/lib/richmemo/DialogTestSupport.h"

namespace vd {
namespace {

using GridForm = TfrmRichMemoCharactersGrid;

// Runs the dialog on (font, character) with `steps` done on it; answers whether it was confirmed.
bool runGrid(QFont& font, char16_t& character, std::function<void(GridForm&)> steps) {
  // The handler is set up before the dialog runs, because the call below returns only after the
  // dialog has closed. The steps must therefore close the form themselves, with OK, Cancel, Return
  // or Escape. They are captured by value, so the handler keeps its own copy.
  test::whenModal<GridForm>([steps](GridForm& form) { steps(form); });
  // Both arguments are references that carry the opening state in and the answer out, so tests
  // read them again after the return.
  return executeRichMemoCharactersGrid(font, character);
}

// Values are copied out while the form is open and checked after it has closed. The starting
// values (-1, an empty text, true) all differ from the expected ones, so the test fails if the
// steps never run.
TEST(frmCharactersGrid, OpensOnTheCharactersCell) {
  QFont font(QStringLiteral("DejaVu Sans"));
  char16_t character = u'A';
  int col = -1, row = -1;
  QString shown;
  bool scrollBar = true;
  const bool ok = runGrid(font, character, [&](GridForm& form) {
    col = form.vdRVCharGrid->Col();
    row = form.vdRVCharGrid->Row();
    shown = form.lbCharCode->text();
    scrollBar = form.vdRVCharGrid->HasScrollBar();
    form.btnOK->click();
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(row, 1);  // 65 = 32 + 20 + 13
  EXPECT_EQ(col, 13);
  EXPECT_EQ(shown, QStringLiteral("65"));
  EXPECT_FALSE(scrollBar);  // ten rows, all visible: codes 32 to 231
  EXPECT_EQ(character, u'A');
  EXPECT_EQ(font.family(), QStringLiteral("DejaVu Sans"));
}

// Each case starts afresh from 'A' at row 1, column 13, so the wanted codes follow from the 20 by
// 10 layout: right gives 66, down gives 65 + 20 = 85, and the last cell is 32 + 200 - 1 = 231.
TEST(frmCharactersGrid, KeysAndClicksChooseTheCharacter) {
  const struct {
    const char* why;
    std::function<void(GridForm&)> steps;
    char16_t want;
  } cases[] = {
      {"right arrow", [](GridForm& f) { QTest::keyClick(f.vdRVCharGrid, Qt::Key_Right); }, u'B'},
      {"down arrow: one row of 20", [](GridForm& f) { QTest::keyClick(f.vdRVCharGrid, Qt::Key_Down); }, u'A' + 20},
      {"Ctrl+End: the last cell",
       [](GridForm& f) { QTest::keyClick(f.vdRVCharGrid, Qt::Key_End, Qt::ControlModifier); }, 231},
      {"Ctrl+Home: the first cell",
       [](GridForm& f) { QTest::keyClick(f.vdRVCharGrid, Qt::Key_Home, Qt::ControlModifier); }, 32},
      {"a click on row 0, column 1",
       [](GridForm& f) {
         // CellRect takes the column first, then the row: (1, 0) is code 32 + 1 = 33, the
         // exclamation mark. Its result is in the grid's own coordinates, which is what mouseClick
         // expects for that widget.
         QTest::mouseClick(f.vdRVCharGrid, Qt::LeftButton, Qt::NoModifier, f.vdRVCharGrid->CellRect(1, 0).center());
       },
       u'!'},
  };
  for (const auto& c : cases) {
    QFont font(QStringLiteral("DejaVu Sans"));
    char16_t character = u'A';
    QString label;
    const bool ok = runGrid(font, character, [&](GridForm& form) {
      form.vdRVCharGrid->setFocus();
      c.steps(form);
      // The label has to be read before Return, which closes the form.
      label = form.lbCharCode->text();
      QTest::keyClick(&form, Qt::Key_Return);  // OK is the default button
    });
    EXPECT_TRUE(ok) << c.why;
    EXPECT_EQ(character, c.want) << c.why;
    // The label shows the code in decimal, so 'B' must read "66".
    EXPECT_EQ(label, QString::number(c.want)) << c.why;
  }
}

// 'Z' is code 90, at row 2, column 18 (32 + 40 + 18). One step left is column 17, code 89, so the
// panel must show 'Y'.
TEST(frmCharactersGrid, TheZoomPanelFollowsTheSelection) {
  QFont font(QStringLiteral("DejaVu Sans"));
  char16_t character = u'Z';
  QRect cell, panel;
  bool visible = false;
  char16_t zoomed = 0;
  runGrid(font, character, [&](GridForm& form) {
    form.vdRVCharGrid->setFocus();
    QTest::keyClick(form.vdRVCharGrid, Qt::Key_Left);
    const QRect local = form.vdRVCharGrid->CellRect(form.vdRVCharGrid->Col(), form.vdRVCharGrid->Row());
    // The cell's rectangle is relative to the grid, while the panel's geometry is relative to its
    // parent. Mapping the cell to the form makes the two comparable, as long as the panel is a
    // direct child of the form.
    cell = QRect(form.vdRVCharGrid->mapTo(&form, local.topLeft()), local.size());
    panel = form.ZoomPanel->geometry();
    visible = form.ZoomPanel->isVisible();
    zoomed = form.ZoomPanel->Character();
    test::writeDialogScreenshot(form, QStringLiteral("dialog-bullet-character"));
    form.btnCancel->click();
  });
  EXPECT_TRUE(visible);
  EXPECT_EQ(zoomed, u'Y');
  EXPECT_TRUE(panel.contains(cell)) << "the panel lies over the cell, 10 pixels wider on every side";
  // Ten pixels above and ten below: a cell of 32 gives a panel of 52.
  EXPECT_EQ(panel.height(), cell.height() + 20);
  // The panel lets clicks through to the grid.
  EXPECT_EQ(character, u'Z');  // cancelled
}

TEST(frmCharactersGrid, AFontTheBoxDoesNotListKeepsItsName) {
  QFont font(QStringLiteral("No Such Font Family"));
  char16_t character = u'o';
  // Starts at -2 because -1 is Qt's own index for "no current item" and would not show whether the
  // steps ran.
  int shownIndex = -2;
  const bool ok = runGrid(font, character, [&](GridForm& form) {
    shownIndex = form.cbxFonts->currentIndex();
    form.btnOK->click();
  });
  EXPECT_TRUE(ok);
  // The box stands on its first entry although the font is not in it. That index must not count as
  // a choice, or OK would overwrite the unlisted name.
  EXPECT_EQ(shownIndex, 0);
  EXPECT_EQ(font.family(), QStringLiteral("No Such Font Family"));
}

TEST(frmCharactersGrid, ChoosingAFontInTheBoxChangesTheFont) {
  QFont font(QStringLiteral("No Such Font Family"));
  char16_t character = u'o';
  QString chosen;
  runGrid(font, character, [&](GridForm& form) {
    ASSERT_GT(form.cbxFonts->count(), 1);
    form.cbxFonts->setFocus();
    // The unlisted font leaves the box at index 0, so one Down reaches index 1; hence the need for
    // at least two families.
    QTest::keyClick(form.cbxFonts, Qt::Key_Down);  // the second family
    chosen = form.cbxFonts->currentText();
    // The zoom panel takes the new font at once, before OK is pressed.
    EXPECT_EQ(form.ZoomPanel->FontName(), chosen);
    form.btnOK->click();
  });
  EXPECT_EQ(font.family(), chosen);
}

// A bullet that the grid does not offer (U+2022, below code 32) stays the choice until a cell is picked.
TEST(frmCharactersGrid, ACharacterOutsideTheGridIsKept) {
  // One code lies above the grid's last cell (0x2022 is 8226, the last is 231) and one below its
  // first (9 against 32).
  for (char16_t given : {char16_t{0x2022}, char16_t{9}}) {
    QFont font(QStringLiteral("DejaVu Sans"));
    char16_t character = given;
    QString label;
    // Starts at a valid column, so the -1 expected below can only come from the grid.
    int col = 0;
    const bool ok = runGrid(font, character, [&](GridForm& form) {
      label = form.lbCharCode->text();
      col = form.vdRVCharGrid->Col();
      EXPECT_TRUE(form.btnOK->isEnabled());
      form.btnOK->click();
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(character, given);
    EXPECT_EQ(label, QString::number(given));
    EXPECT_EQ(col, -1);
  }
}

TEST(frmCharactersGrid, CancelLeavesFontAndCharacter) {
  QFont font(QStringLiteral("DejaVu Sans"));
  char16_t character = u'A';
  const bool ok = runGrid(font, character, [](GridForm& form) {
    // A key goes to the grid first, so that Escape is tried after input and not on an untouched
    // dialog.
    QTest::keyClick(form.vdRVCharGrid, Qt::Key_End);
    QTest::keyClick(&form, Qt::Key_Escape);
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(character, u'A');
}

// On a small or scaled screen (640 by 480; 1280 by 1024 and 1280 by 800 at scale 2) the dialog lies whole on
// the screen without scrolling: its cells shrink, every cell, the code and both buttons show whole, and the
// keys still choose a character. Where the screen has room it keeps its design: 679 by 411, cells of 32.
TEST(frmCharactersGrid, ItFitsASmallOrScaledScreenWithEveryCellAndButtonWhole) {
  struct Screen {
    QRect area;
    const char* name;
  };
  std::vector<Screen> screens;
  for (const test::TSmallScreen& small : test::kSmallScreens) screens.push_back({small.area, small.name});
  // The roomy screen: its width of 1280 passes the "> 1000" test below, which turns on the check
  // of the design size.
  screens.push_back({QRect(0, 0, 1280, 1024), "1280x1024"});
  for (const Screen& screen : screens) {
    SCOPED_TRACE(screen.name);
    QFont font(QStringLiteral("DejaVu Sans"));
    char16_t character = u'A';
    const bool ok = runGrid(font, character, [&](GridForm& form) {
      TDialogFit* fit = test::dialogFit(form);
      ASSERT_NE(fit, nullptr);
      // The area stands in for a real screen. Events are processed afterwards so that the new
      // layout is in place before anything is measured.
      fit->fitInto(screen.area);
      QApplication::processEvents();
      EXPECT_EQ(fit->Scroller(), nullptr) << "nothing to scroll to";
      EXPECT_TRUE(screen.area.contains(test::outerRect(form))) << "the frame, title bar included, lies on the screen";
      for (QWidget* control : std::initializer_list<QWidget*>{form.cbxFonts, form.vdRVCharGrid, form.lbCharCode,
                                                              form.btnOK, form.btnCancel}) {
        EXPECT_TRUE(test::reachable(*control, screen.area)) << control->objectName().toStdString();
        EXPECT_TRUE(form.rect().contains(control->geometry())) << control->objectName().toStdString();
      }
      EXPECT_GE(form.btnCancel->width(), form.btnCancel->sizeHint().width()) << "\"Cancel\" shows whole";
      const QRect client = form.vdRVCharGrid->ClientRect();
      // Only the four corner cells are measured; in a regular grid, the cells between them lie
      // inside when the corners do.
      for (int col : {0, 19})
        for (int row : {0, 9}) {
          const QRect cell = form.vdRVCharGrid->CellRect(col, row);
          EXPECT_TRUE(client.contains(cell)) << col << "," << row;
          EXPECT_GE(cell.width(), 16);
          EXPECT_GE(cell.height(), 16);
        }
      if (screen.area.width() > 1000) {
        EXPECT_EQ(form.size(), QSize(679, 411));
        // At full size the cells take 20 * 32 = 640 of the 679 pixels across and 10 * 32 = 320 of
        // the 411 down.
        EXPECT_EQ(form.vdRVCharGrid->CellRect(0, 0).size(), QSize(32, 32));
      }
      test::saveScreen(form, screen.area, std::string("dialog-bullet-character-") + screen.name);
      form.vdRVCharGrid->setFocus();
      QTest::keyClick(form.vdRVCharGrid, Qt::Key_Right);
      QTest::keyClick(&form, Qt::Key_Return);
    });
    EXPECT_TRUE(ok);
    // One step right from 'A', confirmed with Return, shows that keys still work after the cells
    // were resized.
    EXPECT_EQ(character, u'B');
  }
}

}  // namespace
}  // namespace vd
