#!/usr/bin/env python3
"""The program-folder check against small trees it makes: each case is an installer source it must pass or a raw
file-system call it must report."""
import os
import subprocess
import sys
import tempfile

CHECK = sys.argv[1]

CLEAN = """#include "lib/common/vdConfinedFolder.h"
void emptyLanguages(const std::filesystem::path& program) {
  const TConfinedFolder folder = TConfinedFolder::openNamed(program);
  for (const TConfinedEntry& entry : *folder.list()) folder.removeFile(entry.name);
}
"""
# (why the case matters, source of installer/update/Session.cpp, whether the check passes, a text its report holds)
CASES = [
    ("a source that goes through the confined folder holds", CLEAN, True, "touch it only through the confined"),
    ("the call that once emptied a folder a planted \"languages\" link led to",
     'void f() {\n  deleteFilesInDirectory("languages", "*.*");\n}\n', False,
     "installer/update/Session.cpp:2: deleteFilesInDirectory"),
    ("a file removed by a name relative to the working folder",
     "void f() {\n  std::error_code ec;\n  fs::remove(client, ec);\n}\n", False, "installer/update/Session.cpp:3: remove"),
    ("folders made by a path",
     "void f() { std::filesystem::create_directories(languages / \"build\", ec); }\n", False, "create_directories"),
    ("a listing by a path", "void f() { for (auto& e : fs::directory_iterator(folder)) {} }\n", False,
     "directory_iterator"),
    ("a system call on a name", "void f() { ::unlinkat(AT_FDCWD, \"languages/x\", 0); }\n", False, "unlinkat"),
    ("a system call without the global qualifier", "void f() { rename(\"a\", \"b\"); }\n", False, ": rename"),
    ("a file written by a stream", "void f() { std::ofstream out(file); }\n", False, "ofstream"),
    ("a Qt file", "void f() { QFile file(name); file.remove(); }\n", False, "QFile"),
    ("the working folder changed", "void f() { fs::current_path(program); }\n", False, "current_path"),
    ("the package format's file class opened by a name",
     "void f() { TFile out(name, TFileDisposition::createAlways, a, s); }\n", False, "TFileDisposition"),
    ("calls in comments and strings are not read",
     '// fs::remove(x) and ::unlink(y)\n/* deleteFileEx(z) */\nconst char* t = "QFile fopen(";\n'
     'const char* r = R"(std::ofstream o(f);)";\n', True, "touch it only through the confined"),
    ("members and other namespaces' functions of the same names are no system calls",
     "void f() { key.open(name); NamedMutex::open(name); pointer->rename(a, b); link(); auto x = link(); }\n", True,
     "touch it only through the confined"),
]
# (why, files, whether the check passes, a text its report holds): the libraries' sources, read where they name
# the program folder.
LIBRARY_CASES = [
    ("the framework's downloader writes into \"autoUpdater\" of the program folder",
     {"installer/update/Session.cpp": CLEAN,
      "qern/src/Downloader.cpp": "fs::path f() { return platform::specialFolder(platform::SpecialFolder::program); }\n"
                                 "void g() { fs::remove(f() / \"autoUpdater\" / name, ec); }\n"}, False,
     "qern/src/Downloader.cpp:2: remove"),
    ("a library source that never names the program folder writes where it likes",
     {"installer/update/Session.cpp": CLEAN,
      "lib/common/Files.cpp": "void g() { fs::remove(temporary, ec); }\n"}, True,
     "the installer and the libraries that reach the program folder touch it only"),
    ("the program folder named in a comment only does not count",
     {"installer/update/Session.cpp": CLEAN,
      "lib/text/Notes.cpp": "// SpecialFolder::program\nvoid g() { fs::remove(temporary, ec); }\n"}, True,
     "touch it only"),
]
# (why, files, whether the check passes, a text its report holds): the table of allowed calls.
ALLOWED_CASES = [
    ("an allowed call stands as often as the table says",
     {"installer/ui/InstallerStartup.cpp": "void f() { fs::current_path(programFolder(), ec); }\n"}, True,
     "1 calls allowed"),
    ("a second one in the same file is found",
     {"installer/ui/InstallerStartup.cpp":
          "void f() { fs::current_path(programFolder(), ec); }\nvoid g() { fs::current_path(other); }\n"}, False,
     "installer/ui/InstallerStartup.cpp: current_path stands there 2 times, the table ALLOWED lists it 1 times"),
    ("one that is gone is found too, so that the table stays true",
     {"installer/ui/InstallerStartup.cpp": "void f() {}\n"}, False, "stands there 0 times"),
]

failures = 0
# (why the case matters, arguments, exit code, a text standard output or standard error must hold)
ARGUMENT_CASES = [
    ("--help answers on standard output", ["--help"], 0, "usage: tools/check-program-folder.py"),
    ("an unknown option is named, not taken for the root", ["--bogus"], 2, 'unknown option "--bogus"'),
    ("a folder without the installer's sources is no tree that holds", [tempfile.gettempdir()], 2,
     "is not a source tree"),
    ("a root that does not exist", ["/nonexistent-root"], 2, "is not a folder"),
]
for why, arguments, code, text in ARGUMENT_CASES:
    run = subprocess.run([sys.executable, CHECK, *arguments], capture_output=True, text=True)
    stream = run.stdout if code == 0 else run.stderr
    if run.returncode != code or text not in stream:
        failures += 1
        print(f"FAILED: {why}: exit code {run.returncode}, output:\n{run.stdout}{run.stderr}")


def check_tree(why, files, holds, text):
    global failures
    with tempfile.TemporaryDirectory() as root:
        for name, content in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
            with open(os.path.join(root, name), "w", encoding="utf-8") as f:
                f.write(content)
        run = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        if (run.returncode == 0) != holds or run.returncode not in (0, 1) or text not in run.stdout:
            failures += 1
            print(f"FAILED: {why}: exit code {run.returncode}, report:\n{run.stdout}{run.stderr}")


for why, source, holds, text in CASES:
    check_tree(why, {"installer/update/Session.cpp": source}, holds, text)
for why, files, holds, text in LIBRARY_CASES + ALLOWED_CASES:
    check_tree(why, files, holds, text)
total = len(CASES) + len(LIBRARY_CASES) + len(ALLOWED_CASES) + len(ARGUMENT_CASES)
print(f"{total - failures} of {total} cases as expected")
sys.exit(1 if failures else 0)
