#!/usr/bin/env python3
"""Checks that the installer, and every library source that reaches the program folder, touch files only through
the confined folder.

The program folder may be written by others than the user who runs the installer: a name in it planted as a link
would lead a write, a delete or a listing made through a path to a folder elsewhere. So the installer makes,
removes, renames and lists the files of its folders only through TConfinedFolder (lib/common/vdConfinedFolder.h),
which opens a folder once, never through a link, and names everything in it relative to that folder. Reading a
file through its path stays allowed; so do descriptor calls (fstat, fchmod, read, write) on what the confined
folder opened.

The sources read are the installer's (installer/, every subfolder) and every source of the libraries below them
(lib/, qern/) that names the program folder (the platform's SpecialFolder::program): the framework's downloader
writes the packages into "autoUpdater", the language files and dictionaries lie there. The check fails on a call
in them that makes, removes, renames, lists or opens a file by a path of its own, or that changes or reads the
working folder through which relative names are resolved:
  - std::filesystem's writers and listings (remove, remove_all, create_directory, create_directories, rename, copy,
    copy_file, directory_iterator, permissions, resize_file, ...) and current_path;
  - the system's calls (open, openat, creat, unlink, unlinkat, rename, renameat, mkdir, mkdirat, rmdir, chmod,
    link, symlink, mkfifo, opendir, fdopendir, ...), fopen, and openAtRetrying of the confined folder's module;
  - file streams that write (std::ofstream, std::fstream) and Qt's files and folders (QFile, QSaveFile, QDir,
    QTemporaryFile, QDirIterator, QLockFile);
  - the base library's and the platform's helpers that write, delete or open for writing by path
    (saveStringToFile, deleteFileEx, deleteFilesInDirectory, deleteAllFilesAndFolders, tryOpenExclusive, ...),
    and the package format's TFile opened by a name (its TFileDisposition).
Comments and string literals are not read. A call that must stay is listed in ALLOWED below with its file, its
call, how often it stands there and why it cannot lead anywhere through a link; a listed call that is no longer
there as often as listed fails too, so that the table stays true.

Usage: tools/check-program-folder.py [root]   (exit code 0 when the installer holds to it, 1 with a list of the
calls that do not, 2 when the root is not a source tree)
"""
import os
import re
import sys

from sourcecheck import read_root, without_comments_and_strings

USAGE = "usage: tools/check-program-folder.py [root of the source tree, default: the tree this script is in]"
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
FOLDERS = ["installer"]
# The libraries' sources are read where they name the program folder.
LIBRARY_FOLDERS = ["lib", "qern"]
NAMES_PROGRAM_FOLDER = re.compile(r"\bSpecialFolder::program\b")
SUFFIXES = (".cpp", ".h", ".cc", ".hpp")

_FS = r"(?:\bfs|\bstd::filesystem|\bfilesystem)::"
# (name shown in the report, pattern): each match is one raw call.
RAW = [
    (None, re.compile(_FS + r"(remove_all|remove|create_directories|create_directory|create_hard_link|"
                      r"create_directory_symlink|create_symlink|rename|copy_file|copy_symlink|copy|"
                      r"recursive_directory_iterator|directory_iterator|permissions|resize_file|current_path)\b")),
    # The system's calls, by their bare or global name; a member or another namespace's function of the same
    # name (key.open, NamedMutex::open) is not one.
    (None, re.compile(r"(?:(?<![\w.>:])|(?<![\w>:])::)(open|openat|openat2|creat|unlink|unlinkat|rename|renameat|"
                      r"renameat2|mkdir|mkdirat|rmdir|chmod|fchmodat|chown|lchown|fchownat|link|linkat|symlink|"
                      r"symlinkat|mkfifo|mkfifoat|mknod|mknodat|opendir|fdopendir|scandir|truncate|utime|utimes|"
                      r"utimensat|remove|fopen|freopen|openAtRetrying)\s*\((?=\s*[^\s)])")),
    (None, re.compile(r"\bstd::(rename|remove|fopen|freopen)\s*\((?=\s*[^)]*\"|\s*\w+\.c_str)")),
    (None, re.compile(r"\bstd::(ofstream|fstream|basic_ofstream|basic_fstream|filebuf)\b")),
    (None, re.compile(r"\b(QFile|QSaveFile|QDir|QTemporaryFile|QTemporaryDir|QDirIterator|QLockFile)\b")),
    (None, re.compile(r"(?<![\w.>:])(saveStringToFile|deleteFileEx|deleteFilesInDirectory|deleteAllFilesAndFolders|"
                      r"ForceDirectories|forceDirectories|tryOpenExclusive)\s*\(")),
    # The package format's own file class opened by a name (TFile with a creation disposition).
    (None, re.compile(r"\b(TFileDisposition)::")),
]

# Calls that stay: (file, call, how often it stands there, why no link can lead it elsewhere).
_CURRENT = ("makes the program folder the current one, as the program's start and each run do, for the client, "
            "the setups and regsvr32 that start in it; no name of the installer is resolved through it")
ALLOWED = [
    ("installer/ui/InstallerStartup.cpp", "current_path", 1, _CURRENT),
    ("installer/update/UpdateSession.cpp", "current_path", 1, _CURRENT),
    ("installer/update/DownloadRun.cpp", "current_path", 1, _CURRENT),
    ("installer/PackageInstallation.cpp", "current_path", 1, _CURRENT),
    ("installer/package/vdufFile.cpp", "open", 1,
     "TFile's own opening by a name, the package format's file class; the installer opens no file through it "
     "(its packages are opened through the unpack folder), and a use of it by a name elsewhere is found by its "
     "TFileDisposition"),
    ("installer/package/vdufFile.cpp", "TFileDisposition", 5, "TFile's own opening by a name (above)"),
    ("qern/src/QERNVersionDownloader.cpp", "create_directories", 1,
     "makes the program folder itself where it is missing (its place is the person's choice, not a name inside "
     "it); \"autoUpdater\" and every file in it are then opened through the confined folder"),
    ("lib/richmemo/spell/vdRichMemoManager.cpp", "directory_iterator", 1,
     "lists a dictionary folder to read its \".dic\" files; nothing is made, removed or written there"),
    ("lib/richmemo/spell/vdRichMemoManager.cpp", "create_directories", 1,
     "makes the user's own dictionary folder in the user's working data folder, not under the program folder"),
]


def rel(path):
    return os.path.relpath(path, ROOT).replace(os.sep, "/")


def raw_calls(text):
    """(line, call) for every raw call in the source text."""
    clean = without_comments_and_strings(text)
    found = []
    for _, pattern in RAW:
        for match in pattern.finditer(clean):
            line = clean.count("\n", 0, match.start()) + 1
            found.append((line, match.group(1)))
    return sorted(set(found))


def names_program_folder(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return NAMES_PROGRAM_FOLDER.search(without_comments_and_strings(f.read())) is not None


def main():
    global ROOT
    ROOT = read_root(sys.argv[1:], "check-program-folder.py", USAGE, __doc__, ROOT)
    files = []
    for top in FOLDERS:
        for folder, _, names in os.walk(os.path.join(ROOT, top)):
            files.extend(os.path.join(folder, name) for name in names if name.endswith(SUFFIXES))
    for top in LIBRARY_FOLDERS:
        for folder, _, names in os.walk(os.path.join(ROOT, top)):
            for name in names:
                path = os.path.join(folder, name)
                if name.endswith(SUFFIXES) and names_program_folder(path):
                    files.append(path)
    if not files:
        print(f'check-program-folder.py: "{ROOT}" is not a source tree: no sources below {", ".join(FOLDERS)}',
              file=sys.stderr)
        return 2
    allowed = {(path, call): (count, why) for path, call, count, why in ALLOWED}
    seen = {}
    problems = []
    for file in sorted(files):
        path = rel(file)
        with open(file, encoding="utf-8", errors="replace") as f:
            text = f.read()
        calls = raw_calls(text)
        by_call = {}
        for line, call in calls:
            by_call.setdefault(call, []).append(line)
        for call, lines in sorted(by_call.items()):
            if (path, call) in allowed:
                seen[(path, call)] = len(lines)
                continue
            for line in lines:
                problems.append(f"{path}:{line}: {call} makes, removes, renames, lists or opens a file by its path "
                                "or resolves names through the working folder: go through TConfinedFolder "
                                "(lib/common/vdConfinedFolder.h)")
    for (path, call), (count, _) in sorted(allowed.items()):
        if not os.path.exists(os.path.join(ROOT, path)):
            continue  # a tree without that file (the check's own test trees)
        if seen.get((path, call), 0) != count:
            problems.append(f"{path}: {call} stands there {seen.get((path, call), 0)} times, the table ALLOWED "
                            f"lists it {count} times: look at the calls and update ALLOWED")
    if problems:
        print("the installer or a library that reaches the program folder touches files by their path:")
        for p in problems:
            print("  " + p)
        return 1
    print(f"the installer and the libraries that reach the program folder touch it only through the confined "
          f"folder: {len(files)} files, "
          f"{sum(seen.values())} calls allowed by the table in the script")
    return 0


if __name__ == "__main__":
    sys.exit(main())
