#!/usr/bin/env python3
"""Checks that the program finds its own files beside itself, never by a name relative to the working folder.

The program's own files (the help, the dictionaries, the libraries) lie in the program's folder. A name such as
"help/vendaloreQuick.chm" opened as it stands is resolved through the working folder, which is wherever the
program was started from: a file planted there is read (or loaded) in place of the program's, and the program's
own is not found. So such a name is always joined onto the program's folder where it is written:
  platform::specialFolder(platform::SpecialFolder::program) / "help" / "vendaloreQuick.chm"
  installerFolder() + u"dlls/vdMSOfficeCOMAddIn.dll"
and the help file in particular is named in one place, QuickHelpFileName (lib/common/HelpUtils.h).

The check fails on a string literal in the program's sources (lib/, qern/, installer/, platform/) that names a
program file by a relative path (a path into one of the program's folders, PROGRAM_FOLDERS below, or a name of a
help file, "*.chm") and is not joined onto a folder where it stands (right after the path operator "/" or after
"+"). Comments are not read. A literal that must stay as it is (an entry of a table that a function joins onto
the program's folder, a name inside a package) is listed in ALLOWED below with its file, its text, how often it
stands there and why it is never resolved through the working folder; a listed literal that is no longer there as
often as listed fails too, so that the table stays true.

Usage: tools/check-program-files.py [root]   (exit code 0 when the sources hold to it, 1 with a list of the
literals that do not, 2 when the root is not a source tree)
"""
import os
import re
import sys

from sourcecheck import read_root, without_comments_and_strings

USAGE = "usage: tools/check-program-files.py [root of the source tree, default: the tree this script is in]"
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
FOLDERS = ["lib", "qern", "installer", "platform"]
SUFFIXES = (".cpp", ".h", ".cc", ".hpp")
# The folders the program keeps its own files in, beside itself.
PROGRAM_FOLDERS = ("help", "AddictDictionaries", "dlls", "autoUpdater")
# A string literal with its prefix (u8, u, U, L); raw literals are not names of files here.
LITERAL = re.compile(r'(?<![\w"])(?:u8|u|U|L)?"((?:[^"\\\n]|\\.)*)"')

_JOINED = ("its table's entries are joined onto the installer's folder (installerFolder() + file) before any "
           "file is touched")
_LIBRARY = "tryLibrary joins a relative name onto the installer's folder before it looks at the file"
# Literals that stay: (file, text as written, how often it stands there, why it is never resolved through the
# working folder).
ALLOWED = [
    ("lib/integration/vdLibraries.cpp", "dlls/vdOutXt.dll", 1, _JOINED),
    ("lib/integration/vdLibraries.cpp", "dlls/vdOutlookAPI_lib.dll", 1, _JOINED),
    ("lib/integration/vdLibraries.cpp", "dlls/vdQERN_lib.dll", 1, _JOINED),
    ("lib/integration/vdLibraries.cpp", "dlls/vdCommonAPI_lib.dll", 1, _JOINED),
    ("lib/integration/vdLibraries.cpp", "dlls/vdMailAPI_lib.dll", 1, _JOINED),
    ("lib/integration/vdLibraries.cpp", "dlls/StdVCL40.dll", 1, _LIBRARY),
    ("lib/integration/vdOutlookAPI.cpp", "dlls/vdOutAPI.dll", 1,
     "the bridge's name when none is registered, which registerLibrariesInternal hands to tryLibrary: " + _LIBRARY),
    ("installer/PackageInstallation.cpp", "dlls\\\\vdMSOfficeCOMAddIn.dll", 1,
     "the add-in's entry name inside the packages, compared with the entries' names, never opened"),
]


def rel(path):
    return os.path.relpath(path, ROOT).replace(os.sep, "/")


def names_program_file(text):
    """Whether the literal's text is a relative path to a program file."""
    if not text or text[0] in "/\\" or ":" in text or "%" in text or " " in text:
        return False
    first = re.split(r"/|\\\\", text)[0]
    if first in PROGRAM_FOLDERS and first != text:
        return True
    return re.search(r"[^./\\]\.chm$", text, re.IGNORECASE) is not None


def program_file_literals(text):
    """(line, literal text) for every literal that names a program file and is not joined onto a folder."""
    clean = without_comments_and_strings(text)
    found = []
    for match in LITERAL.finditer(text):
        # Only literals that are code: the blanked text keeps a literal's quotes, and blanks comments whole.
        quote = match.start(1) - 1
        if clean[quote] != '"' or clean[match.end(1)] != '"':
            continue
        if not names_program_file(match.group(1)):
            continue
        before = clean[:match.start()].rstrip()
        if before.endswith("/") or before.endswith("+") or before.endswith("+="):
            continue
        found.append((clean.count("\n", 0, match.start()) + 1, match.group(1)))
    return found


def main():
    global ROOT
    ROOT = read_root(sys.argv[1:], "check-program-files.py", USAGE, __doc__, ROOT)
    files = []
    for top in FOLDERS:
        for folder, _, names in os.walk(os.path.join(ROOT, top)):
            files.extend(os.path.join(folder, name) for name in names if name.endswith(SUFFIXES))
    if not files:
        print(f'check-program-files.py: "{ROOT}" is not a source tree: no sources below {", ".join(FOLDERS)}',
              file=sys.stderr)
        return 2
    allowed = {(path, text): count for path, text, count, _ in ALLOWED}
    seen = {}
    problems = []
    for file in sorted(files):
        path = rel(file)
        with open(file, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for line, literal in program_file_literals(text):
            if (path, literal) in allowed:
                seen[(path, literal)] = seen.get((path, literal), 0) + 1
                continue
            problems.append(f'{path}:{line}: "{literal}" names a program file by a name relative to the working '
                            "folder: join it onto the program's folder where it stands "
                            "(platform::specialFolder(platform::SpecialFolder::program) / ...; the help file: "
                            "QuickHelpFileName in lib/common/HelpUtils.h)")
    for (path, literal), count in sorted(allowed.items()):
        if not os.path.exists(os.path.join(ROOT, path)):
            continue  # a tree without that file (the check's own test trees)
        if seen.get((path, literal), 0) != count:
            problems.append(f'{path}: "{literal}" stands there {seen.get((path, literal), 0)} times, the table '
                            f"ALLOWED lists it {count} times: look at the literal and update ALLOWED")
    if problems:
        print("the program names its own files relative to the working folder:")
        for p in problems:
            print("  " + p)
        return 1
    print(f"the program finds its own files beside itself: {len(files)} files, "
          f"{sum(seen.values())} literals allowed by the table in the script")
    return 0


if __name__ == "__main__":
    sys.exit(main())
