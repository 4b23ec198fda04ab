#!/usr/bin/env python3
"""Checks the tree's layers from its includes.

Every folder with a CMakeLists.txt that calls vd_add_library is one target; its DEPS are the targets it may
include from (and, through them, everything below). The check fails when
  - a file includes a header of a target that its own target does not reach through DEPS (an include that
    climbs a layer, or one the build only links by chance);
  - a target's DEPS name a target of a family it must stay below (the rich view never on the controls or the
    memo, the core never on Qt's widget libraries ...): the rules are the table FORBIDDEN below;
  - a target, or one of its files, names a target that it may reach only through another (table THROUGH:
    the installer's windows reach the framework through installer/update);
  - a core target (table CORE) reaches Qt's GUI or widget libraries;
  - includes close a loop between modules of one target (a header and its source count as one module), other
    than the loops the table KNOWN_LOOPS names with the reason they stand; one of those that grows or shrinks
    fails too, so that the table is kept true.
Usage: tools/check-layers.py [root]   (exit code 0 when the tree holds, 1 with a list of what does not, 2 when
the root is not a source tree)
"""
import os
import re
import sys

from sourcecheck import read_root
from collections import defaultdict

USAGE = "usage: tools/check-layers.py [root of the source tree, default: the tree this script is in]"
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
SOURCE_FOLDERS = ["platform", "lib", "qern", "installer", "tools"]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
LIBRARY = re.compile(r"vd_add_library\(\s*(\w+)((?:\s+[\w:]+)*)\s*\)", re.S)

# (target folder prefix, folder prefix it must never depend on, why)
# Loops that stand for now, each with why: (folder, its modules) -> reason.
KNOWN_LOOPS = {
    ("lib/richview/engine", ("RVData", "RVTable")):
        "a document holds tables whose cells are documents, and the document builds and walks its tables by "
        "their class; turning it one way means the readers make tables through the table module",
}

FORBIDDEN = [
    ("lib/richview", "lib/controls", "the rich view sits below the controls (the rich label is built on it)"),
    ("lib/richview", "lib/richmemo", "the memo is built on the rich view, not the other way round"),
    ("lib/richview", "installer", "the rich view knows nothing of the installer"),
    ("lib/common", "lib/text", "the base library sits below the text formats"),
    ("lib/text", "qern", "the text formats sit below the framework"),
    ("qern", "installer", "the framework knows nothing of the installer"),
    ("platform", "lib", "the platform layer is the bottom layer"),
]
# (folder, folder it reaches only through another, the one it goes through, why): neither its DEPS nor its
# includes name the second directly.
THROUGH = [
    ("installer/ui", "qern", "installer/update",
     "the installer's windows drive the framework through installer/update (installer/update/ui for its windows)"),
]
# Core targets that must not reach Qt's widget or GUI libraries.
CORE = ["platform", "lib/common", "lib/text", "qern/src", "lib/integration", "installer", "installer/package",
        "installer/update", "installer/registration", "lib/richmemo/spell", "lib/richview/rtf", "lib/richview/html"]
QT_UI = ("Qt6::Widgets", "Qt6::Gui", "Qt6::PrintSupport")


def rel(path):
    return os.path.relpath(path, ROOT).replace(os.sep, "/")


def read_targets():
    """folder -> (target, [deps]) for every vd_add_library call."""
    targets = {}
    for top in SOURCE_FOLDERS:
        for folder, _, files in os.walk(os.path.join(ROOT, top)):
            if "CMakeLists.txt" not in files:
                continue
            text = open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8").read()
            for match in LIBRARY.finditer(text):
                words = match.group(2).split()
                deps = words[1:] if words and words[0] == "DEPS" else []
                targets[rel(folder)] = (match.group(1), deps)
    return targets


def main():
    global ROOT
    ROOT = read_root(sys.argv[1:], "check-layers.py", USAGE, __doc__, ROOT)
    sys.setrecursionlimit(10000)  # the loop search recurses along include chains
    targets = read_targets()
    if not targets:
        # Nothing to check is a wrong root, not a tree that holds.
        print(f'check-layers.py: "{ROOT}" is not a source tree: no CMakeLists.txt below '
              f'{", ".join(SOURCE_FOLDERS)} calls vd_add_library', file=sys.stderr)
        return 2
    folder_of = {name: folder for folder, (name, _) in targets.items()}
    deps = {name: ds for name, ds in targets.values()}

    def reach(name, seen=None):
        seen = set() if seen is None else seen
        for d in deps.get(name, []):
            if d not in seen:
                seen.add(d)
                reach(d, seen)
        return seen

    reached = {name: reach(name) for name in deps}
    problems = []
    seen_known = set()

    for name, below in sorted(reached.items()):
        folder = folder_of[name]
        for lower, upper, why in FORBIDDEN:
            if folder == lower or folder.startswith(lower + "/"):
                for d in sorted(below):
                    df = folder_of.get(d)
                    if df and (df == upper or df.startswith(upper + "/")):
                        problems.append(f"{name} ({folder}) depends on {d} ({df}): {why}")
        for lower, upper, door, why in THROUGH:
            if folder == lower or folder.startswith(lower + "/"):
                for d in deps.get(name, []):
                    df = folder_of.get(d)
                    if df and (df == upper or df.startswith(upper + "/")):
                        problems.append(f"{name} ({folder}) depends on {d} ({df}) directly, not through {door}: "
                                        f"{why}")
        if folder in CORE:
            for d in sorted(below):
                if d in QT_UI:
                    problems.append(f"{name} ({folder}) is a core target but reaches {d}")

    # Includes: each file belongs to the target of its folder.
    modules = defaultdict(lambda: defaultdict(set))  # target -> module -> modules it includes
    for folder, (name, _) in sorted(targets.items()):
        absolute = os.path.join(ROOT, folder)
        for file in sorted(os.listdir(absolute)):
            if not file.endswith((".h", ".cpp", ".c")):
                continue
            module = os.path.splitext(file)[0]
            modules[name].setdefault(module, set())
            text = open(os.path.join(absolute, file), encoding="utf-8", errors="replace").read()
            for header in INCLUDE.findall(text):
                hfolder, hfile = os.path.split(header)
                if hfolder not in targets:
                    continue  # a tool's or test support's header, or a generated one
                hname = targets[hfolder][0]
                for lower, upper, door, why in THROUGH:
                    if (folder == lower or folder.startswith(lower + "/")) and (
                            hfolder == upper or hfolder.startswith(upper + "/")):
                        problems.append(f"{folder}/{file} includes {header}, not through {door}: {why}")
                if hname == name:
                    hmodule = os.path.splitext(hfile)[0]
                    if hmodule != module:
                        modules[name][module].add(hmodule)
                elif hname not in reached[name]:
                    problems.append(f"{folder}/{file} includes {header}, but {name} does not depend on {hname}")

    # Loops between modules of one target: strongly connected components with more than one module.
    for name, graph in sorted(modules.items()):
        index, low, stack, on_stack, counter = {}, {}, [], set(), [0]
        components = []

        def connect(v):
            index[v] = low[v] = counter[0]
            counter[0] += 1
            stack.append(v)
            on_stack.add(v)
            for w in graph.get(v, ()):
                if w not in graph:
                    continue
                if w not in index:
                    connect(w)
                    low[v] = min(low[v], low[w])
                elif w in on_stack:
                    low[v] = min(low[v], index[w])
            if low[v] == index[v]:
                component = []
                while True:
                    w = stack.pop()
                    on_stack.discard(w)
                    component.append(w)
                    if w == v:
                        break
                if len(component) > 1:
                    components.append(sorted(component))

        for v in sorted(graph):
            if v not in index:
                connect(v)
        for component in components:
            known = (folder_of[name], tuple(component))
            if known in KNOWN_LOOPS:
                seen_known.add(known)
                continue
            problems.append(f"{folder_of[name]}: includes close a loop between {len(component)} modules: "
                            + ", ".join(component))

    for folder, loop in sorted(set(KNOWN_LOOPS) - seen_known):
        if folder not in targets:
            continue  # a tree without that folder (the check's own test trees)
        problems.append(f"{folder}: the known loop between {', '.join(loop)} is no longer there as listed: "
                        "update KNOWN_LOOPS")
    if problems:
        print("the layers do not hold:")
        for p in problems:
            print("  " + p)
        return 1
    loops = "the known loop" if len(KNOWN_LOOPS) == 1 else f"the {len(KNOWN_LOOPS)} known loops"
    known = f" (besides {loops} listed in the script)" if KNOWN_LOOPS else ""
    print(f"the layers hold: {len(targets)} targets, no include climbs a layer or closes a loop{known}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
