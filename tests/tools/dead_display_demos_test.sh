#!/usr/bin/env bash
# The demonstrations started with a DISPLAY whose X server is not running do what they do without a display,
# instead of Qt's abort (134): the memo saves and draws its window offscreen for --save and --screenshot, and
# without either says that the display does not answer (exit code 2, as with no display at all); the install
# demonstration runs its update offscreen and refuses --interactive.
#   usage: tests/tools/dead_display_demos_test.sh <vendalore-memo-demo> <vendalore-install-demo>
set -u
memo=$1 install=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# A display number that no X server on this machine serves.
dead=7391
while [ -e "/tmp/.X11-unix/X$dead" ] || [ -e "/tmp/.X$dead-lock" ]; do dead=$((dead + 1)); done
deadly() { env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u VENDALORE_ROOT TMPDIR="$work" DISPLAY=":$dead" "$@"; }

printf 'Hello from a text file\n' >"$work/note.txt"
deadly "$memo" "$work/note.txt" --save="$work/note.vdf" >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] || fail "memo --save: ended with $status: $(head -c 300 "$work/err")"
grep -q "Hello from a text file" "$work/note.vdf" 2>/dev/null || fail "memo --save: the file was not written"

deadly "$memo" "$work/note.txt" --screenshot="$work/note.png" >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] || fail "memo --screenshot: ended with $status: $(head -c 300 "$work/err")"
[ "$(head -c 4 "$work/note.png" 2>/dev/null | tail -c 3)" = "PNG" ] || fail "memo --screenshot: no picture"

deadly "$memo" "$work/note.txt" >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 2 ] || fail "memo on the screen: ended with $status, not 2: $(head -c 300 "$work/err")"
grep -q "the display \":$dead\" (DISPLAY) does not answer" "$work/err" ||
  fail "memo on the screen: said nothing of the display: $(head -c 300 "$work/err")"

deadly "$install" --interactive >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 2 ] || fail "install --interactive: ended with $status, not 2: $(head -c 300 "$work/err")"
grep -q "needs a display that answers" "$work/err" || fail "install --interactive: $(head -c 300 "$work/err")"

deadly "$install" >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] || fail "install: ended with $status: $(tail -c 600 "$work/out") $(head -c 300 "$work/err")"
grep -q "(offscreen display)" "$work/out" || fail "install: not drawn offscreen: $(head -c 300 "$work/out")"

[ "$failures" -eq 0 ] && echo "the demonstrations draw offscreen with a display that does not answer"
exit "$failures"
