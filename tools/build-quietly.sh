#!/usr/bin/env bash
# Builds targets of a configured build folder and shows only the build's progress; the compiler's whole output
# goes to <build folder>/build.log, and when the build fails its errors are shown from there. The log of the
# build before is kept as build.previous.log. JOBS sets the number of jobs at once (default: the number of
# processors), as it does for tools/test.sh.
#   usage: tools/build-quietly.sh <build folder> <target>...
set -uo pipefail
usage="usage: tools/build-quietly.sh <configured build folder> <target>..."
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  echo "$usage"
  exit 0
fi
if [ $# -lt 2 ]; then
  echo "build-quietly.sh: a build folder and at least one target are needed" >&2
  echo "$usage" >&2
  exit 2
fi
dir=$1
shift
if [ ! -f "$dir/CMakeCache.txt" ]; then
  echo "build-quietly.sh: \"$dir\" is not a configured build folder (no CMakeCache.txt; run cmake -S . -B $dir first)" >&2
  exit 2
fi
source "$(dirname "$0")/jobs.sh"
log="$dir/build.log"
[ -f "$log" ] && mv -f "$log" "$dir/build.previous.log"
: >"$log"
targets=()
for t in "$@"; do targets+=(--target "$t"); done

tty=0
[ -t 1 ] && tty=1
last=-1
cmake --build "$dir" -j "$jobs" "${targets[@]}" 2>&1 | while IFS= read -r line; do
  printf '%s\n' "$line" >>"$log"
  if [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
    pct=$(( BASH_REMATCH[1] * 100 / BASH_REMATCH[2] ))
    if [ $tty -eq 1 ]; then
      printf '\rbuilding: %3d%% (%s/%s)' "$pct" "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
    elif [ $(( pct / 10 )) -ne $(( last / 10 )) ] || [ "$last" -lt 0 ]; then
      printf 'building: %3d%% (%s/%s)\n' "$pct" "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
    fi
    last=$pct
  fi
done
status=${PIPESTATUS[0]}
[ $tty -eq 1 ] && printf '\n'
if [ "$status" -ne 0 ]; then
  echo "the build failed; its errors (the whole output is in $log):"
  grep -E -A8 'error:|FAILED:|Error |ninja: ' "$log" | head -n 80
  exit "$status"
fi
echo "built (compiler output in $log)"
