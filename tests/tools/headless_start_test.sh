#!/usr/bin/env bash
# The installer started where there is no display (no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM) says that
# it needs one and ends with exit code 1, instead of Qt's abort.
#   usage: tests/tools/headless_start_test.sh <VendaloreInstall>
set -u
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM VENDALORE_ROOT="$root" HOME="$root" \
  "$1" update background >"$root/out" 2>"$root/err"
status=$?
failures=0
[ "$status" -eq 1 ] || { echo "FAILED: ended with $status, not 1"; failures=1; }
grep -q "^VendaloreInstall: needs a display" "$root/err" ||
  { echo "FAILED: said nothing of the display: $(head -c 300 "$root/err")"; failures=1; }
[ "$failures" -eq 0 ] && echo "the installer without a display says so and ends with 1"
exit "$failures"
