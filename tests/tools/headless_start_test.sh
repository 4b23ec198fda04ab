#!/usr/bin/env bash
# The installer started where it has no display to show its windows on says that it needs one and ends with exit
# code 1, instead of Qt's abort (134): with no display set (no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM), and
# with a DISPLAY that names an X server that is not running. Such a start leaves nothing behind: its home folder
# (where its settings' folder and Qt's runtime folder would go) stays empty.
#   usage: tests/tools/headless_start_test.sh <VendaloreInstall>
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# A display number that no X server on this machine serves.
dead=7391
while [ -e "/tmp/.X11-unix/X$dead" ] || [ -e "/tmp/.X$dead-lock" ]; do dead=$((dead + 1)); done

# case name | DISPLAY (empty: unset) | what standard error must say
cases=(
  "no display||^VendaloreInstall: needs a display to show its windows, and none is set"
  "a display without a server|:$dead|^VendaloreInstall: needs a display to show its windows, and the display \":$dead\" (DISPLAY) does not answer"
)
for i in "${!cases[@]}"; do
  IFS='|' read -r name display said <<<"${cases[$i]}"
  home="$work/home-$i"
  mkdir "$home"
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u VENDALORE_ROOT -u XDG_RUNTIME_DIR HOME="$home" \
    ${display:+DISPLAY=$display} "$1" update background >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" -eq 1 ] || fail "$name: ended with $status, not 1: $(head -c 300 "$work/err")"
  grep -q "$said" "$work/err" || fail "$name: said nothing of the display: $(head -c 300 "$work/err")"
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$name: said more than its one line: $(head -c 600 "$work/err")"
  left=$(find "$home" -mindepth 1 | head -5)
  [ -z "$left" ] && continue
  fail "$name: left in the home folder: $left"
done
[ "$failures" -eq 0 ] && echo "the installer without a display, or with one that does not answer, says so, ends with 1 and leaves nothing"
exit "$failures"
