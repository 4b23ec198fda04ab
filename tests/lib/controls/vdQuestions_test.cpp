/*
 * Opens real question dialogs and checks their buttons, keys, layout, pictures and painting. A
 * dialog call blocks until it is answered, so a test first hands whenShown a callback, which
 * inspects the open form and ends it by a click, a key or a close; the call then returns the modal
 * result that is compared. Buttons come from a linked chain in which each link owns the next. The
 * last tests open no dialog: they render the bubble panel, check the picture lists and free a very
 * long chain.
 */
#include "lib/controls/vdQuestions.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "lib/controls/vdDialogPictures.h"
#include "lib/controls/vdGraphicsTypes.h"
#include "tests/lib/controls/DialogTestSupport.h"

namespace vd {
namespace {

using test::pictureFile;
using test::buttonWithResult;
using test::pressKey;
using test::whenShown;

void press(TvdCustomForm& form, TModalResult result) {
  // The fatal assertion leaves only this helper, so on a missing button nothing is clicked and the
  // caller's callback runs on.
  TvdDialogButton* button = buttonWithResult(form, result);
  ASSERT_NE(button, nullptr) << "no button answers " << result;
  button->click();
}

// The chain is built from the inside out: the No link is made first and handed to the Yes link,
// which then owns it and heads the chain.
std::unique_ptr<TvdQuestionButton> yesNo() {
  return TvdQuestionButtonDefault::Create(u"&Yes", mrYes, TvdQuestionButtonDefault::Create(u"&No", mrNo));
}

TEST(QuestionDialog, WritesScreenshots) {
  // The same question is shown without flags and with the mascot, each look saved under its own
  // file name. The Yes press ends the dialog, so the grab has to come before it.
  for (const int flags : {0, vdqMascot}) {
    whenShown([flags](TvdCustomForm& form) {
      const QImage shot = form.grab().toImage();
      EXPECT_TRUE(shot.save(pictureFile(flags != 0 ? "question_mascot.png" : "question_plain.png")));
      press(form, mrYes);
    });
    EXPECT_EQ(vdAsk(u"The client is still running. Shall the installer close it now, so that the update "
                    u"can go on?",
                    TvdQuestionButtonDefault::Create(
                        u"&Yes", mrYes,
                        TvdQuestionButtonDefault::Create(u"&No", mrNo,
                                                         TvdQuestionButtonDefault::Create(u"Cancel", mrCancel))),
                    nullptr, flags),
              mrYes);
  }
}


// With a null chain the dialog supplies its own button. That button is also the cancel button, so
// Escape answers mrOk here and not mrCancel.
TEST(QuestionDialog, AnEmptyChainGivesOneOKThatIsDefaultAndCancel) {
  whenShown([](TvdCustomForm& form) {
    const auto buttons = form.findChildren<TvdDialogButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->Caption(), u"OK");
    EXPECT_EQ(buttons[0]->ModalResult(), mrOk);
    EXPECT_TRUE(buttons[0]->Default());
    EXPECT_TRUE(buttons[0]->Cancel());
    pressKey(form, Qt::Key_Escape);
  });
  EXPECT_EQ(vdInformation(u"Done.", nullptr, nullptr, 0), mrOk);
}

TEST(QuestionDialog, YesIsTheDefaultAndNoIsNoCancelButton) {
  whenShown([](TvdCustomForm& form) {
    TvdDialogButton* yes = buttonWithResult(form, mrYes);
    TvdDialogButton* no = buttonWithResult(form, mrNo);
    ASSERT_TRUE(yes != nullptr && no != nullptr);
    EXPECT_TRUE(yes->Default());
    EXPECT_EQ(form.focusWidget(), yes);
    EXPECT_FALSE(yes->Cancel());
    EXPECT_FALSE(no->Cancel()) << "mrNo is no cancel result";
    // Neither link has a cancel result, so Escape must leave the form open. The Return that
    // follows is what ends the call, and it answers mrYes through the focused default button.
    pressKey(form, Qt::Key_Escape);
    EXPECT_TRUE(form.isVisible()) << "Escape does nothing without a cancel button";
    pressKey(form, Qt::Key_Return);
  });
  EXPECT_EQ(vdAsk(u"Go on?", yesNo(), nullptr, 0), mrYes);
}

TEST(QuestionDialog, EveryButtonAnswersItsModalResultWithItsPicture) {
  // The two arrays run in parallel: pictures[i] belongs to results[i]. mrCancel, mrAbort and mrNo
  // share one picture, so a new result needs an entry in both arrays at the same position.
  const TModalResult results[] = {mrOk,    mrCancel, mrAbort, mrRetry,   mrIgnore,
                                  mrYes,   mrNo,     mrAll,   mrNoToAll, mrYesToAll};
  getDialogImages16();
  const int pictures[] = {imgDialogMrOk,  imgDialogMrCancelNoAbort, imgDialogMrCancelNoAbort, imgDialogMrRetry,
                          imgDialogMrIgnore, imgDialogMrYes, imgDialogMrCancelNoAbort, imgDialogMrAll,
                          imgDialogMrNoToAll, imgDialogMrYesToAll};
  for (size_t i = 0; i < std::size(results); ++i) {
    // The chain is built anew in each round because the call below takes it over. Walking the
    // results backwards puts the first result at the head, since each new link goes in front of
    // the former ones.
    std::unique_ptr<TvdQuestionButton> chain;
    for (auto r = std::rbegin(results); r != std::rend(results); ++r) {
      chain = TvdQuestionButtonDefault::Create(u"Button " + std::u16string(1, char16_t(u'0' + *r)), *r,
                                               std::move(chain));
    }
    const TModalResult wanted = results[i];
    // Capturing by reference works because vdQuestion returns only after the callback has
    // answered, while wanted, pictures and i are still in scope.
    whenShown([&](TvdCustomForm& form) {
      TvdDialogButton* button = buttonWithResult(form, wanted);
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->Images(), getDialogImages16());
      EXPECT_EQ(button->ImageIndex(), pictures[i]);
      press(form, wanted);
    });
    EXPECT_EQ(vdQuestion(u"All buttons", u"Press one.", std::move(chain), nullptr, 0), wanted);
  }
  // Results without a picture of their own give the index -1.
  EXPECT_EQ(TvdQuestionButtonDefault::ImageIndexFor(mrNone), -1);
  EXPECT_EQ(TvdQuestionButtonDefault::ImageIndexFor(mrClose), -1);
}

TEST(QuestionDialog, EscapeAndTheCloseBox) {
  // Each case lists its modal results from the head of the chain to its end. The answer is
  // expected from Escape, or from closing the window when closeBox is set; that second way needs
  // no cancel button in the chain.
  struct Case {
    const char* why;
    std::vector<TModalResult> chain;
    bool closeBox;
    TModalResult answer;
  };
  const Case cases[] = {
      {"Escape presses Cancel", {mrRetry, mrCancel}, false, mrCancel},
      {"Escape presses Abort", {mrAbort, mrRetry, mrIgnore}, false, mrAbort},
      {"the first cancel link wins", {mrCancel, mrAbort}, false, mrCancel},
      {"the close box answers mrCancel even without such a button", {mrYes, mrNo}, true, mrCancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::unique_ptr<TvdQuestionButton> chain;
    for (auto r = c.chain.rbegin(); r != c.chain.rend(); ++r) {
      // These are plain links with nothing but a caption, a result and the next link. All captions
      // are alike, so only the modal result can tell which button Escape has pressed.
      chain = std::make_unique<TvdQuestionButton>(u"Button", *r, std::move(chain));
    }
    const bool closeBox = c.closeBox;
    whenShown([closeBox](TvdCustomForm& form) {
      if (closeBox) {
        form.close();
      } else {
        pressKey(form, Qt::Key_Escape);
      }
    });
    EXPECT_EQ(vdError(u"It failed.", std::move(chain), nullptr, 0), c.answer);
  }
}

TEST(QuestionDialog, DefaultAndFocusFollowTheLinks) {
  // OK may not be the default here, so Yes, the next OK or Yes link, becomes it and takes the focus.
  auto chain = TvdQuestionButtonDefault::CreateEx(
      u"OK", mrOk, false, false,
      TvdQuestionButtonDefault::Create(u"&Yes", mrYes, TvdQuestionButtonDefault::Create(u"Also OK", mrOk)));
  whenShown([](TvdCustomForm& form) {
    // The buttons are found in chain order: 0 is OK, 1 is Yes and 2 is Also OK. Return therefore
    // has to answer mrYes, although an OK stands on either side.
    const auto buttons = form.findChildren<TvdDialogButton*>();
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_FALSE(buttons[0]->Default());
    EXPECT_TRUE(buttons[1]->Default());
    EXPECT_FALSE(buttons[2]->Default()) << "only the first OK or Yes link";
    EXPECT_EQ(form.focusWidget(), buttons[1]);
    pressKey(form, Qt::Key_Return);
  });
  EXPECT_EQ(vdAsk(u"Which?", std::move(chain), nullptr, 0), mrYes);

  // A focused link after the default takes the focus, and Enter presses the focused button.
  whenShown([](TvdCustomForm& form) {
    EXPECT_EQ(form.focusWidget(), buttonWithResult(form, mrNo));
    pressKey(form, Qt::Key_Return);
  });
  EXPECT_EQ(vdAsk(u"Which?",
                  TvdQuestionButtonDefault::Create(u"&Yes", mrYes,
                                                   TvdQuestionButtonDefault::CreateEx(u"&No", mrNo, true, true)),
                  nullptr, 0),
            mrNo);
}

TEST(QuestionDialog, ButtonsStandInARowOrInAStack) {
  // The least button width is 90 pixels at 96 dpi and grows with the screen's scale: at 144 dpi it
  // is 90 * 144 / 96 = 135.
  const int minimum = MulDiv(90, static_cast<int>(QGuiApplication::primaryScreen()->logicalDotsPerInch()), 96);
  const int halfMonitor = QGuiApplication::primaryScreen()->geometry().width() / 2;
  // One and two buttons are to stand in a row and eleven in a stack, which depends on the screen.
  // With buttons 90 wide, eleven need 11 * 95 - 5 = 1040 pixels, so half the screen must be
  // narrower than that, while two need only 185.
  for (const int count : {1, 2, 11}) {
    SCOPED_TRACE(count);
    std::unique_ptr<TvdQuestionButton> chain;
    for (int i = count; i > 0; --i) chain = std::make_unique<TvdQuestionButton>(u"B", mrOk, std::move(chain));
    TvdQuestion question;
    question.SetText(u"Buttons");
    whenShown([&](TvdCustomForm& form) {
      const auto& buttons = question.Buttons();
      ASSERT_EQ(static_cast<int>(buttons.size()), count);
      const int width = buttons[0]->width();
      // Each button brings a gap of 5 except the last, hence the final - 5. A row that just fills
      // half the monitor is still a row; only a wider one is stacked.
      const bool stacked = count * (width + 5) - 5 > halfMonitor;
      EXPECT_EQ(stacked, count == 11);
      EXPECT_GE(width, minimum);
      EXPECT_GE(form.width(), 420);
      for (int i = 1; i < count; ++i) {
        if (stacked) {
          EXPECT_EQ(buttons[i]->x(), buttons[0]->x());
          EXPECT_EQ(buttons[i]->y(), buttons[i - 1]->y() + buttons[i - 1]->height() + 5);
        } else {
          EXPECT_EQ(buttons[i]->y(), buttons[0]->y());
          EXPECT_EQ(buttons[i]->x(), buttons[i - 1]->x() + width + 5);
        }
      }
      if (stacked) {
        EXPECT_GE(width, 400);
        // A stack has a margin of 10 on both sides, so the form is 20 wider than its buttons.
        EXPECT_EQ(form.width(), width + 20);
        EXPECT_EQ(buttons[0]->x(), 10);
      } else {
        // The content is at least 400 wide. A single button of 90 gives a form of 400 + 20 = 420
        // and stands at x = (420 - 90) / 2 = 165.
        EXPECT_EQ(form.width(), std::max(count * (width + 5) - 5, 400) + 20);
        const int row = count * (width + 5) - 5;
        EXPECT_EQ(buttons[0]->x(), (form.width() - row) / 2) << "the row is centred";
        EXPECT_EQ(buttons[0]->y() + buttons[0]->height(), form.height() - 10);
      }
      buttons[0]->click();
    });
    // Execute gets a bare pointer, so the chain stays owned by this test and has to live until the
    // dialog has closed.
    EXPECT_EQ(question.Execute(nullptr, chain.get(), 0), mrOk);
  }
}

TEST(QuestionDialog, TextBesideThePicture) {
  struct Case {
    const char* why;
    std::u16string text;
    bool tallerThanPicture;
  };
  const Case cases[] = {
      {"a short text is centred against the picture", u"Short.", false},
      {"a tall text starts at the top", u"One\nTwo\nThree\nFour\nFive\nSix", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The picture is declared before the question and so outlives it, as the question is given its
    // address.
    QPixmap picture(32, 32);
    picture.fill(Qt::red);
    TvdQuestion question;
    question.SetText(c.text);
    question.SetPicture(&picture);
    whenShown([&](TvdCustomForm& form) {
      QWidget* text = question.TextControl();
      QWidget* image = question.PictureControl();
      EXPECT_EQ(image->geometry(), QRect(10, 10, 32, 32));
      // The text starts after the left margin, the picture and a gap: 10 + 32 + 10 = 52.
      EXPECT_EQ(text->x(), 32 + 20);
      EXPECT_EQ(text->width(), form.width() - text->x() - 10);
      EXPECT_EQ(text->height() > 32, c.tallerThanPicture);
      // A text lower than the picture is moved down by half the difference: at a height of 16 it
      // starts at 10 + (32 - 16) / 2 = 18. A taller one would get a negative shift, so it stays at
      // the margin of 10.
      EXPECT_EQ(text->y(), c.tallerThanPicture ? 10 : 10 + (32 - text->height()) / 2);
      question.Buttons()[0]->click();
    });
    question.Execute(nullptr, nullptr, 0);
  }
}

TEST(QuestionDialog, MascotLookWithoutCloseBox) {
  TvdQuestion question;
  question.SetCaption(u"Registration");
  question.SetText(u"Your account was created.");
  getDialogImagesPobbin();
  question.SetImageList(getDialogImagesPobbin());
  question.SetImageIndex(imgDialogInformation);
  whenShown([&](TvdCustomForm& form) {
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Registration"));
    // vdqNoSystemMenu, passed to Execute below, takes away both the close box and the system menu,
    // so the test ends the dialog by its button.
    EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_EQ(question.PictureControl()->size(), QSize(kMascotWidth, kMascotHeight));
    auto* bubble = qobject_cast<TvdQuestionTextPanel*>(question.TextControl());
    ASSERT_NE(bubble, nullptr);
    EXPECT_NE(dynamic_cast<TvdQuestionTextPanelPainter*>(&bubble->Painter()), nullptr);
    EXPECT_EQ(bubble->borderColor(), 0x00159B83);
    EXPECT_EQ(bubble->majorColor(), clCream);
    EXPECT_EQ(bubble->margin(), 15);
    EXPECT_EQ(bubble->innerMargin(), 20);
    EXPECT_EQ(bubble->roundValue(), 15);
    EXPECT_TRUE(bubble->transparent());
    EXPECT_EQ(bubble->x(), kMascotWidth + 20);
    ASSERT_NE(question.Gradient(), nullptr);
    // The gradient covers the full width from the top edge down to where the buttons begin; below
    // it the plain window shows.
    EXPECT_EQ(question.Gradient()->geometry(), QRect(0, 0, form.width(), question.Buttons()[0]->y()));
    const QImage shot = form.grab().toImage();
    // Column 2 lies in the left margin, clear of picture, text and buttons, so the two samples see
    // only the strip and the window's own colour.
    EXPECT_EQ(shot.pixelColor(2, 0), QColor(0xAE, 0xCE, 0x1C)) << "the strip starts green at the top";
    EXPECT_EQ(shot.pixelColor(2, form.height() - 2), QColor(Qt::white)) << "the window is white";
    question.Buttons()[0]->click();
  });
  EXPECT_EQ(question.Execute(nullptr, nullptr, vdqNoSystemMenu | vdqMascot), mrOk);
}

TEST(QuestionDialog, OwnsTheWindowOfItsOwnerWhileShown) {
  QWidget owner;
  owner.show();
  TvdQuestion question;
  whenShown([&](TvdCustomForm& form) {
    EXPECT_EQ(form.parentWidget(), &owner);
    question.Buttons()[0]->click();
  });
  question.Execute(&owner, nullptr, 0);
  // The owner is the form's parent only during Execute. A Qt parent deletes its children, so a
  // form left under the owner would go with it while the question still refers to it.
  EXPECT_EQ(question.Form()->parentWidget(), nullptr);
  EXPECT_TRUE(question.Form()->isWindow());
}

TEST(QuestionDialog, SpeechBubbleTailPointsLeft) {
  TvdQuestionTextPanel panel;
  panel.resize(300, 100);
  panel.setColor(clNone);
  panel.setMargin(15);
  panel.setBorderWidth(1);
  panel.setRoundValue(15);
  panel.setBorderColor(0x00159B83);
  panel.setMajorColor(clCream);
  panel.setMinorColor(clCream);
  // The panel is painted onto a white image without being shown, so a pixel that is still white is
  // one the panel did not paint.
  QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  // Empty render flags leave out the window background and the children, which the default flags
  // would include. Only what the panel paints itself reaches the image.
  panel.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
  // Frame: x = y = 16, h = 100 - 32 - 1 = 67; e = 15; t = min((67 - 30) / 4, 15) = 9.25.
  const double x = 16, y = 16, t = 9.25, e = 15;
  const QColor cream = toQColor(clCream);
  EXPECT_EQ(image.pixelColor(150, 50), cream) << "inside";
  // The tail is sampled at 16 + 15 + 1.5 * 9.25 = 44.875, cut to row 44, and in column 16 - 5 =
  // 11. That column lies outside the frame, so only the tail can colour it.
  const int tailY = static_cast<int>(y + e + 1.5 * t);
  EXPECT_NE(image.pixelColor(static_cast<int>(x) - 5, tailY), QColor(Qt::white)) << "the tail";
  EXPECT_EQ(image.pixelColor(static_cast<int>(x) - 5, 75), QColor(Qt::white)) << "no tail lower down";
  EXPECT_EQ(image.pixelColor(5, 50), QColor(Qt::white)) << "nothing painted beyond the margin";
}

TEST(QuestionPictures, ListsHoldTheirPicturesInOrder) {
  TvdImageList* mascot = getDialogImagesPobbin();
  TvdImageList* icons = getDialogImages32();
  TvdImageList* buttons = getDialogImages16();
  ASSERT_EQ(mascot->Count(), 4);
  ASSERT_EQ(icons->Count(), 4);
  ASSERT_EQ(buttons->Count(), 9);
  EXPECT_EQ(imgDialogQuestion, 0);
  EXPECT_EQ(imgDialogInformation, 1);
  EXPECT_EQ(imgDialogWarning, 2);
  EXPECT_EQ(imgDialogError, 3);
  EXPECT_EQ(imgDialogMrYesToAll, 0);
  EXPECT_EQ(imgDialogMrAll, 8);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(mascot->GetImage(i).size(), QSize(kMascotWidth, kMascotHeight));
    EXPECT_EQ(icons->GetImage(i).size(), QSize(32, 32));
  }
  for (int i = 0; i < 9; ++i) EXPECT_EQ(buttons->GetImage(i).size(), QSize(16, 16));
  // Bad requests are answered with empty results and not with an error: a null image for an index
  // below the list or an unknown name, a null pointer for an index past it.
  EXPECT_TRUE(getDialogImage32(-1).isNull());
  EXPECT_EQ(createDialogPictureByParams(imgDialogError, vdqMascot)->size(), QSize(kMascotWidth, kMascotHeight));
  EXPECT_EQ(createDialogPictureByParams(imgDialogError, 0)->size(), QSize(32, 32));
  EXPECT_EQ(createDialogPicture32(99), nullptr);
  EXPECT_TRUE(drawDialogPicture("NO_SUCH_PICTURE").isNull());

  // A sheet of all pictures, to look at.
  QImage sheet(4 * 90, 98 + 40 + 24, QImage::Format_ARGB32_Premultiplied);
  // The sheet is 360 by 162 pixels: mascots from the top at steps of 90, icons at 104 and button
  // pictures at 142, which end at 158 and so stay inside.
  sheet.fill(Qt::white);
  QPainter painter(&sheet);
  for (int i = 0; i < 4; ++i) {
    painter.drawImage(i * 90, 0, mascot->GetImage(i));
    painter.drawImage(i * 90 + 24, 104, icons->GetImage(i));
  }
  for (int i = 0; i < 9; ++i) painter.drawImage(4 + i * 24, 142, buttons->GetImage(i));
  // The painter has to let go of the sheet before it is saved, so that all drawing is finished.
  painter.end();
  EXPECT_TRUE(sheet.save(pictureFile("dialog_pictures.png")));
}

// If each link freed its successor from its own destructor, 200000 links would mean as many nested
// calls and could exhaust the stack. Getting past reset() is the whole check, as an overflow would
// end the process.
TEST(QuestionButtons, ALongChainIsFreedWithoutDeepRecursion) {
  std::unique_ptr<TvdQuestionButton> chain;
  for (int i = 0; i < 200000; ++i) chain = std::make_unique<TvdQuestionButton>(u"B", mrOk, std::move(chain));
  chain.reset();
  SUCCEED();
}

}  // namespace
}  // namespace vd
