#!/usr/bin/env python3
"""The program-files check against small trees it makes: each case is a source it must pass or a name of a program
file relative to the working folder that it must report."""
import os
import subprocess
import sys
import tempfile

CHECK = sys.argv[1]

# (why the case matters, source of lib/richmemo/spell/Manager.cpp, whether the check passes, a text its report holds)
CASES = [
    ("the help file joined onto the program's folder holds",
     'fs::path f() { return platform::specialFolder(platform::SpecialFolder::program) / "help" / "vendaloreQuick.chm"; }\n',
     True, "the program finds its own files beside itself"),
    ("a path into a program folder joined onto it holds",
     'std::u16string f() { return installerFolder() + u"dlls/vdMSOfficeCOMAddIn.dll"; }\n', True,
     "the program finds its own files beside itself"),
    ("the help file that the memo once read from the working folder",
     'void f() {\n  ReadHelpTopics(u"help/vendaloreQuick.chm", u"toc.hhc", u"hlp:");\n}\n', False,
     'lib/richmemo/spell/Manager.cpp:2: "help/vendaloreQuick.chm"'),
    ("a dictionary opened by a relative name", 'std::ifstream in("AddictDictionaries\\\\en_US.dic");\n', False,
     '"AddictDictionaries\\\\en_US.dic"'),
    ("a help file by its bare name", 'void f() { open(u8"quick.chm"); }\n', False, '"quick.chm"'),
    ("comments, the folder's own name and an extension alone are no names of program files",
     '// ReadHelpTopics(u"help/vendaloreQuick.chm")\nconst char* a = "help";\nbool b = ext == ".chm";\n'
     'const char* c = "/usr/share/help/x.chm";\n', True, "the program finds its own files beside itself"),
]
# (why, files, whether the check passes, a text its report holds): the table of allowed literals.
ALLOWED_CASES = [
    ("an allowed literal stands as often as the table says",
     {"lib/integration/vdOutlookAPI.cpp": 'std::u16string f() { return u"dlls/vdOutAPI.dll"; }\n'}, True,
     "1 literals allowed"),
    ("one that is gone is found, so that the table stays true",
     {"lib/integration/vdOutlookAPI.cpp": "void f() {}\n"}, False, "stands there 0 times"),
]
# (why the case matters, arguments, exit code, a text standard output or standard error must hold)
ARGUMENT_CASES = [
    ("--help answers on standard output", ["--help"], 0, "usage: tools/check-program-files.py"),
    ("an unknown option is named, not taken for the root", ["--bogus"], 2, 'unknown option "--bogus"'),
    ("a folder without the program's sources is no tree that holds", [tempfile.gettempdir()], 2,
     "is not a source tree"),
]

failures = 0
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
    check_tree(why, {"lib/richmemo/spell/Manager.cpp": source}, holds, text)
for why, files, holds, text in ALLOWED_CASES:
    check_tree(why, files, holds, text)
total = len(CASES) + len(ALLOWED_CASES) + len(ARGUMENT_CASES)
print(f"{total - failures} of {total} cases as expected")
sys.exit(1 if failures else 0)
