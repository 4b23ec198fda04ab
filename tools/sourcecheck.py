"""What the tree's checks of its sources share (tools/check-layers.py, tools/check-program-folder.py,
tools/check-program-files.py, tools/check-coroutines.py, tools/check-test-waits.py): the C++ text with its comments and literals blanked, and
the command line's one argument, the root of the source tree."""
import os
import re
import sys


def without_comments_and_strings(text):
    """The text with comments and the insides of string and character literals blanked, line breaks kept, so
    that a match's offset still gives its line."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_end = text.find("(", i + 2)
            delimiter = text[i + 2:open_end] if open_end >= 0 else ""
            close = text.find(")" + delimiter + '"', open_end + 1) if open_end >= 0 else -1
            end = n if close < 0 else close + len(delimiter) + 2
            out.append('"' + re.sub(r"[^\n]", " ", text[i + 1:end - 1]) + '"')
            i = end
        elif c in "\"'":
            if c == "'" and i > 0 and (text[i - 1].isalnum()) and i + 1 < n and text[i + 1].isalnum():
                out.append(c)  # a digit separator (1'000)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (min(j, n) - i - 1) + (c if j < n and text[j] == c else ""))
            i = j + 1 if j < n and text[j] == c else j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def read_root(arguments, script, usage, doc, default_root):
    """The root of the source tree from the command line (the default without one); prints the usage and exits 0
    after --help, exits 2 on a wrong argument or a root that is no folder."""
    if arguments in (["--help"], ["-h"]):
        print(usage)
        print(doc.strip())
        sys.exit(0)
    if len(arguments) > 1:
        print(f"{script}: one root at most, not {len(arguments)} arguments", file=sys.stderr)
        print(usage, file=sys.stderr)
        sys.exit(2)
    if not arguments:
        return default_root
    word = arguments[0]
    if word.startswith("-"):
        print(f'{script}: unknown option "{word}"', file=sys.stderr)
        print(usage, file=sys.stderr)
        sys.exit(2)
    root = os.path.abspath(word)
    if not os.path.isdir(root):
        print(f'{script}: the root "{word}" is not a folder', file=sys.stderr)
        sys.exit(2)
    return root
