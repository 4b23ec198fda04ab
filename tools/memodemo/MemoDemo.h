// The memo demonstration's set-up, apart from its command line so that tests meet the window the program
// shows: the question dialogs that every program of ours with windows installs, and the memo as a stand-alone
// editor (its debug commands' tables and pictures, pictures written into its own files).
#pragma once

#include <QString>

namespace vd {

class TvdRichMemo;

// Makes the question dialogs the handler of every question (the memo's errors and its "replace the file?"
// question show on screen). Call once the QApplication exists.
void installMemoDemoQuestions();

// Gives the memo the demonstration's title (the file's name) and options, and its size: 900 by 560 where the
// screen has room, else what the screen's available area holds with the window's frame (a TScreenFit, a child
// of the memo). The demonstration has no host that keeps pictures apart from the document, so every picture
// goes into the files it writes.
void prepareMemoDemo(TvdRichMemo& memo, const QString& file);

}  // namespace vd
