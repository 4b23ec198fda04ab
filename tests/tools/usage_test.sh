#!/usr/bin/env bash
# The tools answer their command line alike: --help prints the usage on standard output and ends with 0; a wrong
# argument prints the usage on standard error and ends with 2.
#   usage: tests/tools/usage_test.sh <tool>...
set -u
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for tool in "$@"; do
  name=$(basename "$tool")
  QT_QPA_PLATFORM=offscreen "$tool" --help >"$out" 2>"$err"
  status=$?
  [ "$status" -eq 0 ] || fail "$name --help ended with $status"
  grep -q "^usage: $name" "$out" || fail "$name --help printed no usage on standard output"
  [ -s "$err" ] && fail "$name --help wrote to standard error: $(head -c 200 "$err")"
  QT_QPA_PLATFORM=offscreen "$tool" --no-such-option >"$out" 2>"$err"
  status=$?
  [ "$status" -eq 2 ] || fail "$name --no-such-option ended with $status"
  grep -q "usage: $name" "$err" || fail "$name --no-such-option printed no usage on standard error"
  [ -s "$out" ] && fail "$name --no-such-option wrote to standard output: $(head -c 200 "$out")"
done
[ "$failures" -eq 0 ] && echo "$# tools answer --help and a wrong argument alike"
exit $((failures > 0))
