#include "tools/memodemo/MemoDemo.h"

#include <QFileInfo>

#include "lib/controls/vdQuestionDialogHandler.h"
#include "lib/controls/vdScreenFit.h"
#include "lib/richmemo/vdRichMemo.h"

namespace vd {

void installMemoDemoQuestions() { installQuestionDialogs(); }

void prepareMemoDemo(TvdRichMemo& memo, const QString& file) {
  memo.setWindowTitle(file.isEmpty() ? QStringLiteral("Vendalore memo") : QFileInfo(file).fileName());
  memo.Setoptions(memo.options() | rmo(rmoEnableTables) | rmo(rmoEnableImages) |
                  rmo(rmoEnableBodyBackgroundOptions));
  memo.EmbedPictures = true;
  // 900 by 560 where the screen has room, else what its free area holds around the window's frame.
  new TScreenFit(memo, QSize(900, 560), {}, false);
}

}  // namespace vd
