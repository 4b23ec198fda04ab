#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build within one budget: BUDGET seconds of wall time in all, for the
# whole run with its starts and seed runs, JOBS targets at once, so adding a target shares the time rather than
# adding to it. Each target starts from its seeds, fuzz/corpus/<source file name without .cpp> (fuzz_vduf_fuzz
# from fuzz/vduf_fuzz.cpp reads fuzz/corpus/vduf_fuzz), and keeps what it finds under <build>/corpus. A target
# without seeds is an error: fuzzing from nothing finds little in the time given. With a budget of 0 each target
# only runs its seeds once.
# Without arguments it fuzzes the CI build (build/ci) for FUZZ_BUDGET seconds (default 100) with JOBS targets at
# once (default: the number of processors), as tools/test.sh does.
#   usage: tools/fuzz.sh [<fuzz build folder> [<budget seconds> [<jobs>]]]
set -euo pipefail

# Milliseconds since the epoch.
now_ms() {
  local now=${EPOCHREALTIME//[!0-9]/}
  echo $((10#$now / 1000))
}
# The budget counts from here: the checks below and the plan take their time out of it too.
started_ms=$(now_ms)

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
  name=${f##*/}
  seeds="fuzz/corpus/${name#fuzz_}"
  seeded=0
  for seed in "$seeds"/*; do
    [ -f "$seed" ] && { seeded=1; break; }
  done
  if [ "$seeded" -eq 0 ]; then
    echo "fuzz target $name has no seeds: $seeds is missing or empty" >&2
    missing=1
  fi
done
[ "$missing" -eq 0 ] || exit 1

# The plan. The budget is wall time: `slots` targets run at once (JOBS, at most one per target), each slot for
# the whole budget, and every target gets the same share of the slots' time. The shares are laid end to end
# over the slots, so a slot runs the targets whose shares fall into it one after the other, and a target whose
# share crosses a slot's end runs the rest of it at the start of the next slot (it keeps what it found in its
# corpus, and never runs twice at once: a share is no longer than the budget). Running whole targets in rounds
# of JOBS instead left the last round to a few targets while the other processors idled, past the budget.
# A part shorter than a few seconds is not split off: it goes with the target's other part.
count=${#targets[@]}
slots=$((jobs < count ? jobs : count))
slot_ms=$((budget * 1000))
share_ms=$((slot_ms * slots / count))
min_part_ms=5000
plan=()
slot=0
room=$slot_ms
for i in "${!targets[@]}"; do
  : >"$build/${targets[i]##*/}.log"
  if [ "$budget" -eq 0 ]; then
    plan[i % slots]+=" $i:0"
    continue
  fi
  left=$share_ms
  while [ "$left" -gt 0 ]; do
    take=$left
    if [ "$slot" -lt $((slots - 1)) ] && [ "$left" -gt "$room" ]; then
      take=$room
      if [ "$take" -lt "$min_part_ms" ]; then
        # Too little of this slot is left for a run of its own: the slot's other parts take it, and the next
        # slot plans that much more.
        slot=$((slot + 1))
        room=$((room + slot_ms))
        continue
      fi
      # Too little would be left for the next slot: this slot runs the whole share, and the next one plans
      # that much less.
      [ $((left - take)) -ge "$min_part_ms" ] || take=$left
    fi
    plan[slot]+=" $i:$take"
    left=$((left - take))
    room=$((room - take))
    if [ "$room" -le 0 ] && [ "$slot" -lt $((slots - 1)) ]; then
      slot=$((slot + 1))
      room=$((room + slot_ms))
    fi
  done
done
if [ "$budget" -eq 0 ]; then
  echo "running ${count} targets on their seeds, $slots at once"
else
  echo "fuzzing ${count} targets for $((share_ms / 1000)) s each, $slots at once, within $budget s"
fi

# Runs one part of a target: -max_total_time seconds of fuzzing, or its seeds once (a fault they hold is found
# even when no time is left).
run_part() {
  local f=$1 seconds=$2 name corpus seeds log
  name=${f##*/}
  corpus="$build/corpus/$name"
  log="$build/$name.log"
  mkdir -p "$corpus"
  seeds="fuzz/corpus/${name#fuzz_}"
  if [ "$seconds" -eq 0 ]; then
    set -- -runs=0
  else
    set -- -max_total_time="$seconds"
  fi
  if "$f" "$@" -rss_limit_mb=2048 -print_final_stats=0 "$corpus" "$seeds" >>"$log" 2>&1; then
    if [ "$seconds" -eq 0 ]; then echo "  $name: clean (its seeds)"; else echo "  $name: clean ($seconds s)"; fi
  else
    tail -n 60 "$log"
    echo "fuzzer $name found a fault (log: $log)"
    return 1
  fi
}

# Runs a slot's parts until the slot's end: each part gets its planned share of the time that is really left,
# so that what the start of a process, its seeds and its end took comes out of the slot's later parts, and
# the last part ends at the slot's end. libFuzzer stops in the first whole second past -max_total_time: a part
# gets the whole seconds nearest to its time, the last one those that fit.
run_slot() {
  local deadline=$1 planned=0 part part_ms left_ms time_ms seconds status=0
  shift
  for part in "$@"; do planned=$((planned + ${part##*:})); done
  for part in "$@"; do
    part_ms=${part##*:}
    left_ms=$((deadline - $(now_ms)))
    seconds=0
    if [ "$planned" -gt 0 ] && [ "$left_ms" -gt 0 ]; then
      time_ms=$((left_ms * part_ms / planned))
      [ "$planned" -eq "$part_ms" ] || time_ms=$((time_ms + 500))
      seconds=$((time_ms / 1000 - 1))
      [ "$seconds" -gt 0 ] || seconds=0
    fi
    planned=$((planned - part_ms))
    run_part "${targets[${part%:*}]}" "$seconds" || status=1
  done
  return "$status"
}

deadline=$((started_ms + slot_ms))
pids=()
for parts in "${plan[@]}"; do
  # shellcheck disable=SC2086  # the parts are words: a target's number and its milliseconds
  run_slot "$deadline" $parts &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
exit "$status"
