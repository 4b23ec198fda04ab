#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build within one budget: BUDGET seconds of wall time in all, JOBS
# targets at once, so adding a target shares the time rather than adding to it. Each target starts from its
# seeds, fuzz/corpus/<source file name without .cpp> (fuzz_vduf_fuzz from fuzz/vduf_fuzz.cpp reads
# fuzz/corpus/vduf_fuzz), and keeps what it finds under <build>/corpus. A target without seeds is an error:
# fuzzing from nothing finds little in the time given. With a budget of 0 each target only runs its seeds once.
# Without arguments it fuzzes the CI build (build/ci) for FUZZ_BUDGET seconds (default 100) with JOBS targets at
# once (default: the number of processors), as tools/test.sh does.
#   usage: tools/fuzz.sh [<fuzz build folder> [<budget seconds> [<jobs>]]]
set -euo pipefail

usage() {
  cat <<'USAGE'
usage: tools/fuzz.sh [<fuzz build folder> [<budget seconds> [<jobs>]]]
Runs every libFuzzer target of the fuzz build (default build/ci, what tools/test.sh builds) within one budget of
seconds of wall time in all (default FUZZ_BUDGET, else 100; 0 runs each target on its seeds only), the given
number of targets at once (default JOBS, else the number of processors).
USAGE
}

case ${1:-} in
  --help | -h) usage; exit 0 ;;
  -*)
    echo "fuzz.sh: unknown option \"$1\"" >&2
    usage >&2
    exit 2
    ;;
esac
if [ $# -gt 3 ]; then
  echo "fuzz.sh: too many arguments: $*" >&2
  usage >&2
  exit 2
fi
# The build folder as given from where the script was started; the seeds are found from the tree's root.
build=$(realpath -m -- "${1:-$(dirname "$0")/../build/ci}")
cd "$(dirname "$0")/.."
budget=${2:-${FUZZ_BUDGET:-100}}
if [ $# -ge 3 ]; then
  JOBS=$3
fi
source tools/jobs.sh
if ! [[ $budget =~ ^[0-9]+$ ]]; then
  echo "fuzz.sh: the budget must be a whole number of seconds, not \"$budget\"" >&2
  usage >&2
  exit 2
fi
budget=$((10#$budget))
if [ ! -d "$build/fuzz" ]; then
  echo "fuzz.sh: \"$build\" is no fuzz build (no $build/fuzz folder); tools/test.sh makes one in build/ci" >&2
  usage >&2
  exit 2
fi
targets=()
for f in "$build"/fuzz/fuzz_*; do
  [ -x "$f" ] && targets+=("$f")
done
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in $build/fuzz" >&2; exit 1; }

missing=0
for f in "${targets[@]}"; do
  name=$(basename "$f")
  seeds="fuzz/corpus/${name#fuzz_}"
  if [ -z "$(find "$seeds" -maxdepth 1 -type f -print -quit 2>/dev/null)" ]; then
    echo "fuzz target $name has no seeds: $seeds is missing or empty" >&2
    missing=1
  fi
done
[ "$missing" -eq 0 ] || exit 1

# Every target gets its share of the wall time times the jobs running at once, and at least a few seconds.
share=$(( budget * jobs / ${#targets[@]} ))
[ "$budget" -eq 0 ] || [ "$share" -ge 5 ] || share=5
echo "fuzzing ${#targets[@]} targets, $share s each, $jobs at once"

run_one() {
  local f=$1 share=$2 build=$3
  local name corpus seeds log
  name=$(basename "$f")
  corpus="$build/corpus/$name"
  log="$build/$name.log"
  mkdir -p "$corpus"
  seeds="fuzz/corpus/${name#fuzz_}"
  if [ "$share" -eq 0 ]; then
    set -- -runs=0
  else
    set -- -max_total_time="$share"
  fi
  if "$f" "$@" -rss_limit_mb=2048 -print_final_stats=0 "$corpus" "$seeds" >"$log" 2>&1; then
    echo "  $name: clean"
  else
    tail -n 60 "$log"
    echo "fuzzer $name found a fault (log: $log)"
    return 1
  fi
}
export -f run_one
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$share" "$build"
