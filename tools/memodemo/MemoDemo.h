// The memo demonstration's set-up, apart from its command line so that tests meet the window the program
// shows: the question dialogs that every program of ours with windows installs, and the memo as a stand-alone
// editor (its debug commands' tables and pictures, pictures written into its own files, the question to save
// changed text when the window closes).
#pragma once

#include <QString>

#include "lib/richmemo/vdRichMemoTypes.h"

namespace vd {

class TvdRichMemo;

// Makes the question dialogs the handler of every question (the memo's errors and its "replace the file?"
// question show on screen). Call once the QApplication exists.
void installMemoDemoQuestions();

// Gives the memo the demonstration's title (the file's name) and options, and its size: 900 by 560 where the
// screen has room, else what the screen's available area holds with the window's frame (a TScreenFit, a child
// of the memo). The demonstration has no host that keeps pictures apart from the document, so every picture
// goes into the files it writes.
// Closing the window while the text changed since it was opened or saved asks "memodemo.saveChanges": Save
// (into the document's file, `file` or the one last opened or saved through the memo's commands, in the format
// of its ending; without one through the memo's "Save To VDF..." dialog), Don't save, or Cancel (the window
// stays). A save that fails is told ("memodemo.saveFailed") and the window stays. Opening another file through
// the memo's commands over changed text asks the same as "memodemo.openOverChanges" first (Cancel, or a save
// that did not happen, opens nothing). The window's title names the document's file.
void prepareMemoDemo(TvdRichMemo& memo, const QString& file);

// The format a file is written in, by its ending: .vdf, .html/.htm, .rtf, else plain text.
TvdRichMemoSaveFormat memoDemoFormatOf(const QString& file);

// Writes the memo's document to `file` in the format of its ending; plain text as the text file it was read
// from was written (its encoding, byte-order mark and line ends), any other text as Unicode (UTF-16 with its
// byte-order mark). The command line's --save and the window's save both write through it. False when the
// person chose not to save (a typed character that the text's code page lacks, "richmemo.textEncoding").
bool saveMemoDemo(TvdRichMemo& memo, const QString& file);

}  // namespace vd
