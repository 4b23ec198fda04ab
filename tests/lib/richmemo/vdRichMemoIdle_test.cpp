// A shown memo whose document does not change does no work: once a table is open, Ctrl+End has taken the
// caret to its end and the spelling pass has checked every cell, neither a timer of the memo nor a paint
// comes while nobody acts (the caret's blink, Qt's own, is switched off here).
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <map>
#include <string>

#include "lib/common/vdStreams.h"
#include "lib/richmemo/edit/vdRichViewEditSpelling.h"
#include "lib/richmemo/vdRichMemoTyping.h"
#include "lib/richview/engine/ui/RichViewEdit.h"
#include "tests/lib/richmemo/MemoTestSupport.h"

namespace vd {
namespace {

// Counts what the memo does meanwhile: the timer events of its objects (the memo, its children and the
// spelling pass's) and the paints of the editor's viewport.
class TWorkCounter : public QObject {
 public:
  TWorkCounter(QWidget* memo, QObject* spelling, QWidget* viewport)
      : memo_(memo), spelling_(spelling), viewport_(viewport) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~TWorkCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
  std::map<std::string, int> timers;  // by the classes of the object the timer fires at and of its parent
  int paints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched == viewport_) ++paints;
    if (event->type() == QEvent::Timer && belongsToMemo(watched))
      ++timers[std::string(watched->metaObject()->className()) + " of " +
               (watched->parent() ? watched->parent()->metaObject()->className() : "nothing")];
    return false;
  }

 private:
  bool belongsToMemo(QObject* object) const {
    for (; object; object = object->parent())
      if (object == memo_ || object == spelling_) return true;
    return false;
  }
  QObject* memo_;
  QObject* spelling_;
  QObject* viewport_;
};

std::string tablePage(int rows) {
  std::string html = "<html><body><table border=1>";
  for (int r = 0; r < rows; ++r) {
    html += "<tr>";
    for (int c = 0; c < 4; ++c) html += "<td>r" + std::to_string(r) + "c" + std::to_string(c) + "</td>";
    html += "</tr>";
  }
  return html + "</table><p>after the table</p></body></html>";
}

TEST(RichMemoIdleTest, AShownTableAtItsEndDoesNoWorkWhileNobodyActs) {
  const int flashTime = QApplication::cursorFlashTime();
  QApplication::setCursorFlashTime(0);
  auto memo = test::makeShownMemo();
  TStringStream stream(tablePage(1000));
  memo->LoadFromStream(stream);
  TRichViewEdit* editor = memo->Editor();
  QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
  TvdRichViewEditSpellingThread* spelling = memo->Typing()->SpellingThread();
  ASSERT_TRUE(QTest::qWaitFor([&] { return spelling->Idle(); }, 60000)) << "the spelling pass ends";
  ASSERT_TRUE(editor->textCursor().atEnd());
  test::settle();

  TWorkCounter counter(memo.get(), spelling, editor->viewport());
  // A while of nobody acting: ten turns of a timer of the test's own.
  int turns = 0;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&turns] { ++turns; });
  probe.start(50);
  ASSERT_TRUE(QTest::qWaitFor([&] { return turns >= 10; }, 30000));
  probe.stop();
  for (const auto& [object, count] : counter.timers) ADD_FAILURE() << count << " timer events of " << object;
  EXPECT_EQ(counter.paints, 0);
  QApplication::setCursorFlashTime(flashTime);
}

}  // namespace
}  // namespace vd
