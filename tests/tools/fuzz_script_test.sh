#!/usr/bin/env bash
# tools/fuzz.sh answers any command line: without arguments it fuzzes the CI build's targets (build/ci) with the
# default budget, or says that there is no such build; --help prints the usage; a wrong budget or too many
# arguments are named. Targets that do not divide into rounds of the jobs at once still keep the budget. Runs a copy of the script in a small tree of its own whose fuzz targets are stand-ins that
# record how they were started.
#   usage: tests/tools/fuzz_script_test.sh <tools/fuzz.sh>
set -u
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

tree=$work/tree
mkdir -p "$tree/tools" "$tree/fuzz/corpus/sample_fuzz"
cp "$script" "$tree/tools/fuzz.sh"
cp "$(dirname "$script")/jobs.sh" "$tree/tools/jobs.sh"
echo seed >"$tree/fuzz/corpus/sample_fuzz/seed"

run() {  # run <name> <expected status> <args...>: the script's status, output in $work/out and $work/err
  local name=$1 expected=$2
  shift 2
  (cd "$work" && env -u FUZZ_BUDGET JOBS=1 bash "$tree/tools/fuzz.sh" "$@") >"$work/out" 2>"$work/err"
  local status=$?
  [ "$status" -eq "$expected" ] || fail "$name: ended with $status, not $expected: $(head -c 300 "$work/err")"
  if grep -q "unbound variable" "$work/err"; then fail "$name: $(head -c 300 "$work/err")"; fi
}

run "no arguments, no CI build" 2
grep -q "is no fuzz build" "$work/err" || fail "no CI build: not said: $(head -c 300 "$work/err")"
grep -q "^usage: tools/fuzz.sh" "$work/err" || fail "no CI build: no usage"

run "--help" 0 --help
grep -q "^usage: tools/fuzz.sh" "$work/out" || fail "--help printed no usage on standard output"

run "a budget that is no number" 2 "$tree/build/ci" soon
grep -q '"soon"' "$work/err" || fail "a wrong budget was not named: $(head -c 300 "$work/err")"

run "an unknown option" 2 --bogus
grep -q 'unknown option "--bogus"' "$work/err" || fail "an unknown option was not named: $(head -c 300 "$work/err")"

run "too many arguments" 2 a 1 1 extra
grep -q "too many arguments" "$work/err" || fail "too many arguments: not said: $(head -c 300 "$work/err")"

# The CI build's place, with one stand-in target; the default budget is 100 s, so it is given a budget by
# FUZZ_BUDGET=0 here (each target on its seeds only).
mkdir -p "$tree/build/ci/fuzz"
cat >"$tree/build/ci/fuzz/fuzz_sample_fuzz" <<STUB
#!/usr/bin/env bash
echo "\$@" >"$work/started"
STUB
chmod +x "$tree/build/ci/fuzz/fuzz_sample_fuzz"
(cd "$work" && FUZZ_BUDGET=0 JOBS=1 bash "$tree/tools/fuzz.sh") >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] || fail "no arguments, a CI build: ended with $status: $(head -c 300 "$work/err") $(head -c 300 "$work/out")"
grep -q -- "-runs=0" "$work/started" 2>/dev/null || fail "no arguments, a CI build: the target was not run on its seeds"
grep -q "sample_fuzz: clean" "$work/out" || fail "no arguments, a CI build: no report: $(head -c 300 "$work/out")"

# The budget is the whole run's wall time: more targets than jobs, whose shares do not divide into rounds of
# JOBS, still end within it (whole targets in rounds of two took three rounds of at least 5 s here), and every
# target fuzzes. The stand-ins take as long as libFuzzer does: up to the first whole second past
# -max_total_time, after a start of their own.
fleet=$work/fleet
mkdir -p "$fleet/fuzz"
for name in a_fuzz b_fuzz c_fuzz d_fuzz e_fuzz; do
  mkdir -p "$tree/fuzz/corpus/$name"
  echo seed >"$tree/fuzz/corpus/$name/seed"
  cat >"$fleet/fuzz/fuzz_$name" <<STUB
#!/usr/bin/env bash
seconds=0
for argument; do case \$argument in -max_total_time=*) seconds=\${argument#*=} ;; esac; done
echo "$name \$seconds" >>"$work/runs"
sleep 0.3
[ "\$seconds" -eq 0 ] || sleep "\$((seconds + 1))"
STUB
  chmod +x "$fleet/fuzz/fuzz_$name"
done
budget=10
started=$SECONDS
(cd "$work" && JOBS=1 bash "$tree/tools/fuzz.sh" "$fleet" "$budget" 2) >"$work/out" 2>"$work/err"
status=$?
took=$((SECONDS - started))
[ "$status" -eq 0 ] || fail "five targets, two at once: ended with $status: $(head -c 300 "$work/err")"
[ "$took" -le $((budget + 3)) ] || fail "five targets, two at once: took $took s of a budget of $budget s"
fuzzed=0
for name in a_fuzz b_fuzz c_fuzz d_fuzz e_fuzz; do
  seconds=$(awk -v name="$name" '$1 == name { sum += $2 } END { print sum + 0 }' "$work/runs" 2>/dev/null)
  [ "$seconds" -ge 1 ] || fail "five targets, two at once: $name was not fuzzed: $(tr '\n' ';' <"$work/runs")"
  fuzzed=$((fuzzed + seconds))
done
# Two slots of 10 s, less the starts and the last whole second of each run.
[ "$fuzzed" -ge 12 ] || fail "five targets, two at once: only $fuzzed s of fuzzing: $(tr '\n' ';' <"$work/runs")"

[ "$failures" -eq 0 ] && echo "tools/fuzz.sh answers no arguments, --help and wrong ones, and keeps its budget"
exit "$failures"
