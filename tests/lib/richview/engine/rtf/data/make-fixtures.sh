#!/bin/sh
# Makes the RTF fixtures of the engine's RTF tests, once, on a developer's machine (CI only reads the files
# made here). Needs LibreOffice Writer (Debian 12: apt-get install libreoffice-writer-nogui); the files were
# made with LibreOffice 7.4.7.2. unrtf 0.21.10 was tried as a second oracle, but its text mode neither decodes
# code pages nor \uN, so its exports are not kept.
#   sample.fodt     written by hand: a flat OpenDocument text with bold, italic, underlined, coloured and
#                   sized text, Czech and Hebrew text, a numbered and a bulleted list, a table with a merged
#                   cell, a PNG picture and a line break
#   sample.rtf      LibreOffice's RTF of it
#   codepages.rtf   written by hand (LibreOffice writes every character outside ASCII as \uN, so its files
#                   never make a reader decode cp1250 or cp1255 bytes): Czech in a \fcharset238 font, Hebrew
#                   in a \fcharset177 font, both as \'hh bytes, and \uN with fallbacks
#   nested-list.rtf written by hand in the form word processors write lists: a numbered list with a lettered
#                   inner level and a third level whose text shows all three numbers ("2.a.1.")
#   written-sample.rtf, written-nested-list.rtf  what our reader and writer make of sample.rtf and
#                   nested-list.rtf (written by the test program of this folder when VD_UPDATE_RTF_FIXTURES is
#                   set; the tests check that they are still what the writer makes)
#   *.lo.txt        LibreOffice's own text export of each RTF file (UTF-8)
# usage: make-fixtures.sh <build folder with test_lib_richview_engine_rtf built>
set -eu
build=$(cd "$1" && pwd)
cd "$(dirname "$0")"
soffice --headless --convert-to rtf sample.fodt
VD_UPDATE_RTF_FIXTURES=1 "$build/tests/test_lib_richview_engine_rtf" \
  --gtest_filter=RVRTFWriter.LibreOfficeReadsOurOutputToTheSameText:RVRTFLists.NestedNumberedListsNumberEachLevelOnItsOwn
for f in sample codepages written-sample nested-list written-nested-list; do
  soffice --headless --convert-to "txt:Text (encoded):UTF8" --outdir lo-text "$f.rtf"
  mv "lo-text/$f.txt" "$f.lo.txt"
done
rmdir lo-text
