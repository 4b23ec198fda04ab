#!/usr/bin/env bash
# The programs answer their command line alike: --help (and -h) prints the usage on standard output and ends with 0; a
# wrong argument is named on standard error, with the usage, and ends with 2, before anything else happens.
#   usage: tests/tools/usage_test.sh <program>...
set -u
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for tool in "$@"; do
  name=$(basename "$tool")
  for help in --help -h; do
    QT_QPA_PLATFORM=offscreen "$tool" "$help" >"$out" 2>"$err"
    status=$?
    [ "$status" -eq 0 ] || fail "$name $help ended with $status"
    grep -q "^usage: $name" "$out" || fail "$name $help printed no usage on standard output"
    [ -s "$err" ] && fail "$name $help wrote to standard error: $(head -c 200 "$err")"
  done
  QT_QPA_PLATFORM=offscreen "$tool" --no-such-option >"$out" 2>"$err"
  status=$?
  [ "$status" -eq 2 ] || fail "$name --no-such-option ended with $status"
  grep -q "usage: $name" "$err" || fail "$name --no-such-option printed no usage on standard error"
  grep -q '"--no-such-option"' "$err" || fail "$name --no-such-option did not name the wrong word"
  [ -s "$out" ] && fail "$name --no-such-option wrote to standard output: $(head -c 200 "$out")"
done
if [ "$failures" -eq 0 ]; then
  echo "each of the $# programs answers --help, -h and a wrong argument alike"
fi
exit $((failures > 0))
