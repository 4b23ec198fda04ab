#!/usr/bin/env python3
"""The layer check against small trees it makes: each case is a tree that holds or one fault it must report."""
import os
import subprocess
import sys
import tempfile

CHECK = sys.argv[1]

# (why the case matters, files of the tree, whether the check passes, a text its report must hold)
BASE = {
    "lib/common/CMakeLists.txt": "vd_add_library(vd_common DEPS vd_platform)\n",
    "lib/common/a.h": "#pragma once\n",
    "lib/common/a.cpp": '#include "lib/common/a.h"\n',
    "lib/text/CMakeLists.txt": "vd_add_library(vd_text DEPS vd_common)\n",
    "lib/text/b.h": '#pragma once\n#include "lib/common/a.h"\n',
    "lib/text/b.cpp": '#include "lib/text/b.h"\n',
    "lib/text/c.h": "#pragma once\n",
    "lib/text/c.cpp": '#include "lib/text/c.h"\n#include "lib/text/b.h"\n',
}
CASES = [
    ("a tree whose includes follow its DEPS holds", {}, True, "the layers hold"),
    ("an include of a target the DEPS do not reach climbs a layer",
     {"lib/common/a.cpp": '#include "lib/common/a.h"\n#include "lib/text/b.h"\n'}, False,
     "lib/common/a.cpp includes lib/text/b.h, but vd_common does not depend on vd_text"),
    ("a source including a module that includes it back closes a loop, header and source as one module",
     {"lib/text/b.cpp": '#include "lib/text/b.h"\n#include "lib/text/c.h"\n'}, False,
     "lib/text: includes close a loop between 2 modules: b, c"),
    ("a dependency the family table forbids",
     {"lib/common/CMakeLists.txt": "vd_add_library(vd_common DEPS vd_platform vd_text)\n"}, False,
     "vd_common (lib/common) depends on vd_text (lib/text)"),
    ("a core target that reaches Qt's widgets",
     {"lib/text/CMakeLists.txt": "vd_add_library(vd_text DEPS vd_common Qt6::Widgets)\n"}, False,
     "vd_text (lib/text) is a core target but reaches Qt6::Widgets"),
]
# The installer's windows reach the framework only through installer/update.
INSTALLER = {
    "qern/src/CMakeLists.txt": "vd_add_library(vd_qern DEPS vd_text)\n",
    "qern/src/q.h": "#pragma once\n",
    "qern/src/ui/CMakeLists.txt": "vd_add_library(vd_qern_ui DEPS vd_qern Qt6::Widgets)\n",
    "qern/src/ui/f.h": "#pragma once\n",
    "installer/update/CMakeLists.txt": "vd_add_library(vd_installer_update DEPS vd_qern)\n",
    "installer/update/u.h": '#pragma once\n#include "qern/src/q.h"\n',
    "installer/update/ui/CMakeLists.txt": "vd_add_library(vd_installer_update_ui DEPS vd_installer_update vd_qern_ui)\n",
    "installer/update/ui/w.cpp": '#include "qern/src/ui/f.h"\n',
    "installer/ui/CMakeLists.txt": "vd_add_library(vd_installer_ui DEPS vd_installer_update vd_installer_update_ui)\n",
    "installer/ui/s.cpp": '#include "installer/update/u.h"\n',
}
CASES += [
    ("the installer's windows that reach the framework through installer/update hold", INSTALLER, True,
     "the layers hold"),
    ("a window of the installer that includes a header of the framework's windows itself",
     {**INSTALLER, "installer/ui/CMakeLists.txt":
          "vd_add_library(vd_installer_ui DEPS vd_installer_update vd_installer_update_ui vd_qern_ui)\n",
      "installer/ui/s.cpp": '#include "qern/src/ui/f.h"\n'}, False,
     "installer/ui/s.cpp includes qern/src/ui/f.h, not through installer/update"),
    ("a header of the framework reached through installer/update but included by a window",
     {**INSTALLER, "installer/ui/s.cpp": '#include "qern/src/q.h"\n'}, False,
     "installer/ui/s.cpp includes qern/src/q.h, not through installer/update"),
    ("the installer's windows naming the framework in their DEPS",
     {**INSTALLER, "installer/ui/CMakeLists.txt":
          "vd_add_library(vd_installer_ui DEPS vd_installer_update vd_qern_ui)\n"}, False,
     "vd_installer_ui (installer/ui) depends on vd_qern_ui (qern/src/ui) directly, not through installer/update"),
]

failures = 0
# (why the case matters, arguments, exit code, a text standard output or standard error must hold)
ARGUMENT_CASES = [
    ("--help answers on standard output", ["--help"], 0, "usage: tools/check-layers.py"),
    ("an unknown option is named, not taken for the root", ["--bogus"], 2, 'unknown option "--bogus"'),
    ("a folder without targets is no tree that holds", [tempfile.gettempdir()], 2, "is not a source tree"),
    ("a root that does not exist", ["/nonexistent-root"], 2, "is not a folder"),
]
for why, arguments, code, text in ARGUMENT_CASES:
    run = subprocess.run([sys.executable, CHECK, *arguments], capture_output=True, text=True)
    stream = run.stdout if code == 0 else run.stderr
    if run.returncode != code or text not in stream:
        failures += 1
        print(f"FAILED: {why}: exit code {run.returncode}, output:\n{run.stdout}{run.stderr}")
for why, changes, holds, text in CASES:
    with tempfile.TemporaryDirectory() as root:
        for name, content in {**BASE, **changes}.items():
            os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
            with open(os.path.join(root, name), "w", encoding="utf-8") as f:
                f.write(content)
        run = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        if (run.returncode == 0) != holds or text not in run.stdout:
            failures += 1
            print(f"FAILED: {why}: exit code {run.returncode}, report:\n{run.stdout}{run.stderr}")
total = len(CASES) + len(ARGUMENT_CASES)
print(f"{total - failures} of {total} cases as expected")
sys.exit(1 if failures else 0)
