#!/usr/bin/env python3
"""Checks that the tests wait without spinning.

QCoreApplication::processEvents with a maximum time returns at once when nothing is queued, so a loop around it
that waits for another thread spins the processor the whole time. On a loaded machine (CI runs the tests side by
side) that thread is what the spinning starves, most of all a background run's, which runs at the lowest
priority: a test waiting 1 s alone then runs out of its 30 s. Tests wait with QTest::qWaitFor or QTest::qWait,
which run what is queued and sleep while nothing is.

The check fails on a call of processEvents with a maximum time in tests/ and tools/ (their fixtures), unless it
is listed in ALLOWED below with its file, how often it stands there and why it does not wait by spinning; a listed
call no longer there as often as listed fails too, so that the table stays true. Comments and string literals are
not read.

Usage: tools/check-test-waits.py [root]   (exit code 0 when the tests hold to it, 1 with a list of the calls that
do not, 2 when the root is not a source tree)
       tools/check-test-waits.py --self-test   (runs the check's own table of cases)
"""
import os
import re
import sys
import tempfile

from sourcecheck import read_root, without_comments_and_strings

USAGE = "usage: tools/check-test-waits.py [root of the source tree, default: the tree this script is in]"
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
FOLDERS = ["tests", "tools"]
SUFFIXES = (".cpp", ".h", ".cc", ".hpp")

# processEvents( flags , time ): a second argument is the maximum time.
TIMED = re.compile(r"\bprocessEvents\s*\(([^()]|\([^()]*\))*?,")

ALLOWED = {
    # Runs what is queued between two typed keys, as a busy program would between key presses; no wait.
    ("tests/lib/richmemo/vdRichMemoTyping_test.cpp", 1),
    # The loop waits in the dispatcher's processPending, which sleeps until work arrives; this only runs Qt's part.
    ("tests/lib/controls/vdQuestionDialogHandler_test.cpp", 1),
}


def findings(root):
    counts = {}
    for folder in FOLDERS:
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith(SUFFIXES):
                    continue
                path = os.path.join(dirpath, name)
                relative = os.path.relpath(path, root).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as source:
                    text = without_comments_and_strings(source.read())
                for match in TIMED.finditer(text):
                    counts.setdefault(relative, []).append(text.count("\n", 0, match.start()) + 1)
    problems = []
    allowed = dict(ALLOWED)
    for relative, lines in sorted(counts.items()):
        if allowed.get(relative) == len(lines):
            continue
        for line in lines:
            problems.append(f"{relative}:{line}: processEvents with a maximum time spins while nothing is queued; "
                            "wait with QTest::qWaitFor or QTest::qWait")
    for relative, count in sorted(allowed.items()):
        if relative not in counts:
            problems.append(f"{relative}: listed as allowed {count} time(s), but the call is no longer there; "
                            "take it out of ALLOWED")
    return problems


def self_test():
    cases = [
        # (source, findings expected, why)
        ("while (!done()) QApplication::processEvents(QEventLoop::AllEvents, 20);", 1, "the spinning loop"),
        ("QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::ExcludeUserInputEvents, 5);", 1,
         "flags in two parts"),
        ("QApplication::processEvents(flags(a, b), 5);", 1, "a call inside the flags"),
        ("QApplication::processEvents();", 0, "runs what is queued once"),
        ("QApplication::processEvents(QEventLoop::AllEvents);", 0, "flags only"),
        ("// QApplication::processEvents(QEventLoop::AllEvents, 5);", 0, "a comment"),
        ('const char* s = "processEvents(a, 5)";', 0, "a string"),
        ("return QTest::qWaitFor(done, 1000);", 0, "the wait to use"),
    ]
    failed = 0
    for source, expected, why in cases:
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "tests"))
            with open(os.path.join(root, "tests", "case_test.cpp"), "w", encoding="utf-8") as out:
                out.write(source + "\n")
            got = [p for p in findings(root) if p.startswith("tests/case_test.cpp")]
        if len(got) != expected:
            failed += 1
            print(f"self-test: {why}: {len(got)} finding(s), expected {expected}: {source}", file=sys.stderr)
    print(f"self-test: {len(cases) - failed} of {len(cases)} cases right")
    return 1 if failed else 0


def main(arguments):
    if arguments == ["--self-test"]:
        return self_test()
    root = read_root(arguments, "check-test-waits.py", USAGE, __doc__, ROOT)
    if not os.path.isdir(os.path.join(root, "tests")):
        print(f'check-test-waits.py: "{root}" has no tests folder', file=sys.stderr)
        return 2
    problems = findings(root)
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"check-test-waits.py: {len(problems)} call(s) to change", file=sys.stderr)
        return 1
    print("check-test-waits.py: the tests wait without spinning")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
