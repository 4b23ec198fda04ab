// vendalore-memo-demo [file] [--screenshot=picture.png] [--save=file] [--templates=store.xml] [--debug]
//
// Opens the rich-text memo in a window, loads the file into it (its format is found from its content) and
// waits for the user. --screenshot writes a picture of the window once the document shows and ends;
// --save writes the document to the file (its format by its ending: .vdf, .html/.htm, .rtf, else plain
// text) before ending; --templates opens a template store (a new one when the file does not exist yet) whose
// templates the Templates menu offers; --debug shows the debug commands. Errors are shown and give exit
// code 1.
#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>

#include "lib/common/vdDebugMode.h"
#include "lib/common/vdExceptions.h"
#include "lib/richmemo/spell/Templates.h"
#include "lib/richmemo/vdRichMemo.h"
#include "lib/richview/engine/ui/RichViewEdit.h"

namespace {

vd::TvdRichMemoSaveFormat formatOf(const QString& file) {
  const QString suffix = QFileInfo(file).suffix().toLower();
  if (suffix == QLatin1String("vdf")) return vd::kSaveVDF;
  if (suffix == QLatin1String("html") || suffix == QLatin1String("htm")) return vd::kSaveHTML;
  if (suffix == QLatin1String("rtf")) return vd::kSaveRTF;
  return vd::kSavePlainText;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QString file, screenshot, save, templates;
  for (const QString& argument : app.arguments().mid(1)) {
    if (argument.startsWith(QLatin1String("--screenshot=")))
      screenshot = argument.mid(13);
    else if (argument.startsWith(QLatin1String("--save=")))
      save = argument.mid(7);
    else if (argument.startsWith(QLatin1String("--templates=")))
      templates = argument.mid(12);
    else if (argument == QLatin1String("--debug"))
      vd::setDebugMode(true);
    else
      file = argument;
  }

  if (!templates.isEmpty()) {
    auto store = std::make_unique<vd::TTemplates>();
    store->FileName = templates.toStdString();
    try {
      if (QFileInfo::exists(templates)) store->LoadFromFile(store->FileName);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
    vd::setTemplateStore(std::move(store));
  }

  vd::TvdRichMemo memo;
  memo.setWindowTitle(file.isEmpty() ? QStringLiteral("Vendalore memo") : QFileInfo(file).fileName());
  memo.Setoptions(memo.options() | vd::rmo(vd::rmoEnableTables) | vd::rmo(vd::rmoEnableImages) |
                  vd::rmo(vd::rmoEnableBodyBackgroundOptions));
  // 900 by 560 where the screen has room, else what its free area holds.
  const QScreen* screen = memo.screen() ? memo.screen() : QGuiApplication::primaryScreen();
  memo.resize(screen ? QSize(900, 560).boundedTo(screen->availableGeometry().size()) : QSize(900, 560));
  try {
    if (!file.isEmpty()) memo.LoadFromFile(file.toStdU16String());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", file.toLocal8Bit().constData(), e.what());
    return 1;
  }
  memo.show();
  memo.FocusEditor();
  if (screenshot.isEmpty() && save.isEmpty()) return app.exec();

  int result = 0;
  QTimer::singleShot(200, &memo, [&] {
    try {
      if (!screenshot.isEmpty() && !memo.grab().save(screenshot)) {
        std::fprintf(stderr, "cannot write %s\n", screenshot.toLocal8Bit().constData());
        result = 1;
      }
      if (!save.isEmpty()) memo.SaveToFile(save.toStdU16String(), formatOf(save));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      result = 1;
    }
    app.quit();
  });
  app.exec();
  return result;
}
