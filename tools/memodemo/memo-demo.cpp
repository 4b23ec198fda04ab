// vendalore-memo-demo: the rich-text memo in a window of its own on a file (usage below). Like the other
// demonstrations it keeps its state (the user dictionary, registry hives) in a fresh folder that it removes at
// the end (also when SIGINT or SIGTERM ends it), unless VENDALORE_ROOT names one, and without a display it draws
// offscreen.
#include <QApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "lib/common/vdDebugMode.h"
#include "lib/common/vdExceptions.h"
#include "lib/richmemo/spell/Templates.h"
#include "lib/richmemo/vdRichMemo.h"
#include "lib/richmemo/vdRichMemoContext.h"
#include "lib/richview/engine/ui/RichViewEdit.h"
#include "lib/richview/html/qt/QtFontService.h"
#include "platform/Sandbox.h"
#include "platform/StopSignals.h"
#include "platform/display/Display.h"
#include "tools/memodemo/MemoDemo.h"

namespace {

const char kUsage[] =
    "usage: vendalore-memo-demo [file] [--screenshot=picture.png] [--save=file] [--templates=store.xml]\n"
    "                           [--debug] [--keep]\n"
    "Opens the rich-text memo in a window and loads the file into it (its format is found from its content).\n"
    "Closing the window after the text changed, or opening another file over it, asks whether to save it\n"
    "(into the file, in the format of its ending).\n"
    "  --screenshot=PNG   writes a picture of the window once the document shows, then ends\n"
    "  --save=FILE        writes the document to FILE (by its ending: .vdf, .html/.htm, .rtf, else plain\n"
    "                     text: in the encoding and line ends of a text file it was read from, else in\n"
    "                     Unicode), then ends\n"
    "  --templates=XML    opens a template store (a new one when the file does not exist) for the Templates\n"
    "                     menu\n"
    "  --debug            shows the debug commands\n"
    "  --keep             keeps the folder the memo keeps its state in (the user dictionary) at the end\n"
    "The state lives in a fresh temporary folder unless VENDALORE_ROOT names one. Without a display (or\n"
    "with a DISPLAY whose X server does not answer) the window is drawn offscreen for --save and\n"
    "--screenshot; with neither (and no QT_QPA_PLATFORM chosen)\n"
    "there is nothing to show, which gives exit code 2 as a wrong argument does. Errors are shown and give\n"
    "exit code 1.\n";

}  // namespace

int main(int argc, char** argv) {
  QString file, screenshot, save, templates;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const QString argument = QString::fromLocal8Bit(argv[i]);
    if (argument.startsWith(QLatin1String("--screenshot="))) {
      screenshot = argument.mid(13);
    } else if (argument.startsWith(QLatin1String("--save="))) {
      save = argument.mid(7);
    } else if (argument.startsWith(QLatin1String("--templates="))) {
      templates = argument.mid(12);
    } else if (argument == QLatin1String("--debug")) {
      vd::setDebugMode(true);
    } else if (argument == QLatin1String("--keep")) {
      keep = true;
    } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (argument.startsWith(QLatin1Char('-'))) {
      std::fprintf(stderr, "vendalore-memo-demo: unknown argument \"%s\"\n", argv[i]);
      std::fputs(kUsage, stderr);
      return 2;
    } else if (!file.isEmpty()) {
      std::fprintf(stderr, "vendalore-memo-demo: one file at most; \"%s\" is a second one\n", argv[i]);
      std::fputs(kUsage, stderr);
      return 2;
    } else {
      file = argument;
    }
  }

  // Without a display (and no platform chosen) the window would wait unseen for a person who cannot reach it.
  // A DISPLAY whose X server does not answer is no display: Qt would abort on it.
  const char* chosenPlatform = std::getenv("QT_QPA_PLATFORM");
  const bool platformChosen = chosenPlatform != nullptr && *chosenPlatform != '\0';
  if (screenshot.isEmpty() && save.isEmpty() && !platformChosen && !vd::platform::hasDisplay()) {
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0') {
      std::fprintf(stderr,
                   "vendalore-memo-demo: the display \"%s\" (DISPLAY) does not answer, so there is no display to "
                   "show the memo on; give --save=FILE or --screenshot=FILE.png to use it without one\n",
                   display);
    } else {
      std::fputs(
          "vendalore-memo-demo: there is no display to show the memo on (DISPLAY or WAYLAND_DISPLAY); "
          "give --save=FILE or --screenshot=FILE.png to use it without one\n",
          stderr);
    }
    return 2;
  }
  vd::platform::drawOffscreenWithoutDisplay();
  // X chosen by hand (QT_QPA_PLATFORM=xcb) on a display that does not answer.
  if (vd::platform::displayState() == vd::platform::TDisplayState::unreachable) {
    std::fprintf(stderr, "vendalore-memo-demo: the display \"%s\" (DISPLAY) does not answer\n", std::getenv("DISPLAY"));
    return 1;
  }

  // Told to stop, the program still leaves through main, so that its folder goes with the sandbox's end.
  vd::platform::TStopSignals stopSignals;
  std::optional<vd::platform::TDemoSandbox> sandbox;
  const char* root = std::getenv("VENDALORE_ROOT");
  try {
    if (root == nullptr || *root == '\0') sandbox.emplace("vendalore-memo-demo", keep);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vendalore-memo-demo: %s\n", e.what());
    return 1;
  }
  vd::platform::provideQtRuntimeFolder(vd::platform::sandboxRoot());
  QApplication app(argc, argv);
  vd::installMemoDemoQuestions();
  std::unique_ptr<QSocketNotifier> stopNotifier;
  if (stopSignals.descriptor() >= 0) {
    stopNotifier = std::make_unique<QSocketNotifier>(stopSignals.descriptor(), QSocketNotifier::Read);
    // Ends the loop without asking the windows: whoever sent the signal wants the program gone, not a question.
    QObject::connect(stopNotifier.get(), &QSocketNotifier::activated, &app,
                     [&] { QCoreApplication::exit(128 + stopSignals.takeSignal()); });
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

  // HTML read into the memo is laid out with the screen's own fonts.
  const vd::oldhtml::TQtFontService fonts;
  vd::TvdRichMemo memo;
  memo.Context().Fonts = &fonts;
  vd::prepareMemoDemo(memo, file);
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
      if (!save.isEmpty() && !vd::saveMemoDemo(memo, save)) {
        std::fprintf(stderr, "%s was not saved\n", save.toLocal8Bit().constData());
        result = 1;
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      result = 1;
    }
    app.quit();
  });
  const int stopped = app.exec();
  return stopped != 0 ? stopped : result;
}
