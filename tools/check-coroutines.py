#!/usr/bin/env python3
"""Checks the lifetimes of the tree's coroutines (lib/common/vdTask.h says why).

A task starts only when it is awaited, after the full expression that made it has ended. So
  - a function that returns a task (TTask) takes no parameter by reference (& or &&, written out or through a
    `using` or `typedef` alias of a reference type anywhere in the tree) and no view of what it does not own
    (std::string_view and its kin, std::span): one bound to a temporary refers to nothing by the time the task
    reads it, and no sanitizer sees that reliably;
  - a lambda that is a coroutine and captures something is never called as a temporary (`[&]() -> TTask<> {
    ... }()`): its captures go with the temporary before the task's first line runs.
The check reads every C++ file of the tree (comments and literals left out) and fails, naming file and line,
on a declaration or definition that breaks either rule. What a task must read it owns (by value, a handle, a
shared_ptr); what it fills or shares with its caller it gets as a pointer.
What it does not see, since it reads declarations and not how they are called; a review keeps these:
  - a template parameter that a caller names as a reference (`f<X&>(x)` of `template <class T> TTask<> f(T t)`);
  - a member coroutine called on a temporary (`TRun(...).step()`: `this` goes with the temporary);
  - a named lambda that captures by reference and whose task outlives the lambda or what it captured;
  - a pointer, or a type holding one (a struct of references, a reference_wrapper), to what ends before the task.
Usage: tools/check-coroutines.py [root]   (exit code 0 when the tree holds, 1 with a list of what does not, 2
when the root is not a source tree); tools/check-coroutines.py --self-test checks the check.
"""
import os
import re
import sys

from sourcecheck import read_root, without_comments_and_strings

USAGE = ("usage: tools/check-coroutines.py [root of the source tree, default: the tree this script is in]\n"
         "       tools/check-coroutines.py --self-test")
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
SOURCE_FOLDERS = ["platform", "lib", "qern", "installer", "tools", "tests", "bench", "fuzz"]
EXTENSIONS = (".h", ".hpp", ".cpp", ".cc", ".cxx")
TASK = "TTask"
# A task as the return type written first: TTask, its arguments, then the function's (qualified) name.
LEADING = re.compile(r"\b" + TASK + r"\b")
NAME = re.compile(r"\s*((?:[A-Za-z_]\w*\s*::\s*)*~?[A-Za-z_]\w*)\s*\(")
# A task as the trailing return type of a function or lambda.
TRAILING = re.compile(r"->\s*" + TASK + r"\b")
# A view of text or of an array that the parameter does not own.
VIEW = re.compile(r"\b(?:basic_string_view|string_view|wstring_view|u8string_view|u16string_view|u32string_view|"
                  r"span)\b")
# An alias of a reference type: `using Name = ...&;` or `typedef ...& Name;`.
REFERENCE_ALIAS = re.compile(r"\busing\s+([A-Za-z_]\w*)\s*=\s*[^;{}]*&\s*;|\btypedef\s+[^;{}]*&\s*([A-Za-z_]\w*)\s*;")
OPENING = {"(": ")", "<": ">", "[": "]", "{": "}"}
CLOSING = {v: k for k, v in OPENING.items()}


def matching(text, start):
    """The index of the bracket that closes the one at start (angle brackets counted only among brackets), or -1."""
    close = OPENING[text[start]]
    stack = []
    for i in range(start, len(text)):
        c = text[i]
        if c in "([{" or (c == "<" and text[start] == "<"):
            stack.append(c)
        elif c in ")]}" or (c == ">" and text[start] == "<"):
            if c == ">" and text[i - 1] == "-":
                continue  # an arrow, not a closing angle
            if not stack or OPENING[stack[-1]] != c:
                if text[start] == "<" and c != ">":
                    return -1  # a comparison, not template arguments
                continue
            stack.pop()
            if not stack:
                return i if c == close else -1
    return -1


def matching_back(text, end):
    """The index of the bracket that opens the one at end, or -1."""
    depth = 0
    for i in range(end, -1, -1):
        c = text[i]
        if c in ")]}":
            depth += 1
        elif c in "([{":
            depth -= 1
            if depth == 0:
                return i
    return -1


def split_top_level(params):
    """The parameters of a list, split at the commas outside brackets."""
    parts, depth, current = [], 0, []
    for c in params:
        if c in "([{<":
            depth += 1
        elif c in ")]}>":
            depth -= 1
        if c == "," and depth == 0:
            parts.append("".join(current))
            current = []
        else:
            current.append(c)
    if "".join(current).strip():
        parts.append("".join(current))
    return [p.strip() for p in parts if p.strip()]


def reference_aliases(text):
    """The names that a text's `using` or `typedef` makes aliases of a reference type."""
    code = without_comments_and_strings(text)
    return {m.group(1) or m.group(2) for m in REFERENCE_ALIAS.finditer(code)}


def borrowed(param, aliases=frozenset()):
    """Why a parameter refers to what it does not own: a reference (an & outside its template arguments and
    default value, or an alias of a reference type), a view; None when it owns what it holds."""
    depth = 0
    for i, c in enumerate(param):
        if c in "([{<":
            depth += 1
        elif c in ")]}>":
            depth -= 1
        elif c == "=" and depth == 0:
            param = param[:i]
            break
        elif c == "&" and depth == 0:
            return "by reference"
    if VIEW.search(param):
        return "as a view of what it does not own"
    if aliases and any(word in aliases for word in re.findall(r"[A-Za-z_]\w*", param)):
        return "by reference (an alias of a reference type)"
    return None


def line_of(text, index):
    return text.count("\n", 0, index) + 1


def check_text(text, name, aliases=frozenset()):
    """What in one file's text breaks the rules: a list of (file, line, message). `aliases` are the tree's
    aliases of reference types."""
    code = without_comments_and_strings(text)
    found = []

    def check_params(open_paren, what, at):
        close_paren = matching(code, open_paren)
        if close_paren < 0:
            return
        for param in split_top_level(code[open_paren + 1:close_paren]):
            how = borrowed(param, aliases)
            if how:
                found.append((name, line_of(code, at), "%s takes \"%s\" %s; a task takes its parameters "
                              "by value (a pointer for what it fills or shares with its caller)"
                              % (what, " ".join(param.split()), how)))

    for m in LEADING.finditer(code):
        i = m.end()
        if i < len(code) and code[i] == "<":
            close = matching(code, i)
            if close < 0:
                continue
            i = close + 1
        # Blanks, a name, its parameters: a function that returns a task. (TTask( and TTask& are the task's own
        # members; `TTask<int> t = f();` is a variable.)
        named = NAME.match(code, i)
        if not named or named.start(1) == i:
            continue
        function = named.group(1).replace(" ", "")
        if function.split("::")[-1] in ("operator", TASK):
            continue
        check_params(named.end() - 1, "the task function %s" % function, m.start())

    for m in TRAILING.finditer(code):
        # Back over the specifiers to the parameter list's closing parenthesis.
        j = m.start() - 1
        while j >= 0 and (code[j].isspace() or code[j].isalpha()):
            j -= 1
        if j < 0 or code[j] != ")":
            continue
        open_paren = matching_back(code, j)
        if open_paren < 0:
            continue
        k = open_paren - 1
        while k >= 0 and code[k].isspace():
            k -= 1
        if k >= 0 and code[k] == "]":
            capture_open = matching_back(code, k)
            check_params(open_paren, "a lambda that returns a task", m.start())
            if capture_open >= 0 and code[capture_open + 1:k].strip():
                body = code.find("{", m.end())
                body_end = matching(code, body) if body >= 0 else -1
                if body_end >= 0:
                    after = body_end + 1
                    while after < len(code) and code[after].isspace():
                        after += 1
                    if after < len(code) and code[after] == "(":
                        found.append((name, line_of(code, m.start()), "a lambda that returns a task and captures "
                                      "[%s] is called as a temporary: its captures go before the task reads them"
                                      % code[capture_open + 1:k].strip()))
        else:
            named = re.search(r"((?:[A-Za-z_]\w*\s*::\s*)*[A-Za-z_]\w*)\s*$", code[:open_paren])
            what = "the task function %s" % named.group(1).replace(" ", "") if named else "a task function"
            check_params(open_paren, what, m.start())
    return found


def source_files(root):
    for top in SOURCE_FOLDERS:
        for folder, folders, files in os.walk(os.path.join(root, top)):
            folders[:] = sorted(f for f in folders if not f.startswith("."))
            for f in sorted(files):
                if f.endswith(EXTENSIONS):
                    yield os.path.join(folder, f)


SELF_TEST = [
    # (source, number of faults, why the case matters)
    ("TTask<bool> prepare(const pugi::xml_node& top);", 1, "the fault this check was written for"),
    ("TTask<bool> T::prepare(pugi::xml_node top, std::vector<T>* out) { co_return true; }", 0, "by value and pointer"),
    ("TTask<> keep(TTask<bool> task, bool& result) { *r = co_await task; }", 1, "an output by reference"),
    ("TTask<> take(std::string&& text);", 1, "an rvalue reference dangles alike"),
    ("TTask<int> ask(std::function<void(int&)> f, int n = a & b);", 0, "& inside template arguments or a default"),
    ("TTask<std::map<int, std::pair<int, int>>> big(\n  const X& x);", 1, "nested template arguments, two lines"),
    ("TTask<TRunEnd> backToThePageAfterPlacing(TPlacedVersions before);", 0, "a copy"),
    ("auto f(const X& x) -> TTask<int>;", 1, "a trailing return type"),
    ("auto w = [&](int& n) -> TTask<> { co_return; };", 1, "a lambda's reference parameter"),
    ("auto w = [&]() -> TTask<> { co_return; };\nscope.start(w());", 0, "a named capturing lambda outlives its task"),
    ("scope.start([&]() -> TTask<> { co_await x; }());", 1, "a capturing lambda called as a temporary"),
    ("scope.start([]() -> TTask<> { co_return; }());", 0, "a temporary without captures"),
    ("// TTask<bool> prepare(const X& top);\nconst char* s = \"TTask<int> f(int& n)\";", 0, "comments and literals"),
    ("TTask(TTask&& other) noexcept;\nTTask& operator=(TTask&& other) noexcept;", 0, "the task's own members"),
    ("TTaskScope& scope(TTaskScope& other);", 0, "another type whose name begins alike"),
    ("std::function<TTask<int>()> make;\nTTask<int> t = f(a, b);", 0, "a type and a variable, no function"),
    ("TTask<> find(std::string_view text);", 1, "a view of a temporary string dangles like a reference"),
    ("TTask<> sum(std::span<const int> values);\nTTask<> name(std::u16string_view n);", 2, "a span, a wide view"),
    ("auto w = [](std::string_view s) -> TTask<> { co_return; };", 1, "a lambda's view parameter"),
    ("using TNodeRef = const pugi::xml_node&;\nTTask<> read(TNodeRef top);", 1, "a reference through an alias"),
    ("typedef std::string& TText;\nTTask<> keep(TText t);", 1, "a reference through a typedef"),
    ("using TNodes = std::vector<Node>;\nTTask<> read(TNodes nodes, std::string text = \"a&b\");", 0,
     "an alias of a value type"),
]


def self_test():
    failures = 0
    for source, expected, why in SELF_TEST:
        got = check_text(source, "case", frozenset(reference_aliases(source)))
        if len(got) != expected:
            failures += 1
            print("self-test: %d faults instead of %d (%s) in:\n  %s\n  %s"
                  % (len(got), expected, why, source.replace("\n", "\n  "), got), file=sys.stderr)
    if failures:
        return 1
    print("check-coroutines: self-test passed (%d cases)" % len(SELF_TEST))
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    root = read_root(argv[1:], "check-coroutines.py", USAGE, __doc__, ROOT)
    if not os.path.isdir(os.path.join(root, "lib", "common")):
        print("check-coroutines.py: %s is not the source tree (no lib/common)\n%s" % (root, USAGE), file=sys.stderr)
        return 2
    if self_test() != 0:
        return 1
    texts = []
    for path in source_files(root):
        with open(path, encoding="utf-8", errors="replace") as f:
            texts.append((path, f.read()))
    # An alias made in one header is used in the sources that include it: the tree's aliases count everywhere.
    aliases = frozenset(set().union(*(reference_aliases(text) for _, text in texts)))
    found = []
    files = len(texts)
    for path, text in texts:
        if TASK in text:
            found += check_text(text, os.path.relpath(path, root), aliases)
    for name, line, message in found:
        print("%s:%d: %s" % (name, line, message), file=sys.stderr)
    if found:
        print("check-coroutines: %d coroutine%s break%s the lifetime rules of lib/common/vdTask.h"
              % (len(found), "" if len(found) == 1 else "s", "s" if len(found) == 1 else ""), file=sys.stderr)
        return 1
    print("check-coroutines: %d files, every task takes its parameters by value" % files)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
