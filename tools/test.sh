#!/usr/bin/env bash
# What CI runs (through .ci/run): checks the layers (tools/check-layers.py), then builds everything once with
# clang, AddressSanitizer and UndefinedBehaviorSanitizer, with the libraries also instrumented for libFuzzer, so
# the same objects link the test programs and the fuzz targets; runs the fuzzers within one shared time budget,
# then every test through CTest. Prints the time each stage took.
#   JOBS         build, fuzzing and test jobs at once (default: the number of processors)
#   FUZZ_BUDGET  seconds of fuzzing in all, shared by every target (default 150); 0 runs each target on its
#                seeds only
#
# The quick loop for one source folder and its subfolders: a plain Debug build (build/dev, no sanitizers, no
# fuzzing) of that folder's test programs only, then their tests; it says how many tests ran, and fails when
# the folder has no test program or one of them was not built.
#   bash tools/test.sh --only lib/richmemo
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

# The tests run with a temporary folder of their own inside the system's, so that what a test leaves behind is
# seen (and two runs at once do not see each other's folders). A test's folders ("vendalore-test-XXXXXX") must
# all be gone when the run ends: the run fails otherwise, naming them.
run_temp=""
make_run_temp() {
  run_temp=$(mktemp -d "${TMPDIR:-/tmp}/vendalore-run-XXXXXX")
  # Like the system's own: a test may start a program as another user, which makes its files here too.
  chmod 1777 "$run_temp"
}
check_run_temp() {
  local left
  left=$(find "$run_temp" -mindepth 1 -maxdepth 1 -name 'vendalore-test-*' | sort)
  if [ -n "$left" ]; then
    echo "the tests left $(wc -l <<<"$left") temporary folders behind:" >&2
    sed 's/^/  /' <<<"$left" >&2
    rm -rf "$run_temp"
    return 1
  fi
  rm -rf "$run_temp"
}

if [ "${1:-}" = "--only" ]; then
  [ $# -eq 2 ] || { echo "usage: bash tools/test.sh --only <source folder, e.g. lib/richmemo>" >&2; exit 2; }
  folder=${2%/}
  folder=${folder#./}
  folder=${folder#tests/}
  bash tools/deps.sh
  # The folder's test programs: tests/<folder> and its subfolders, each one with *_test.cpp files.
  folders=()
  if [ -d "tests/$folder" ]; then
    while IFS= read -r dir; do
      folders+=("${dir#tests/}")
    done < <(find "tests/$folder" -name '*_test.cpp' -printf '%h\n' | sort -u)
  fi
  if [ ${#folders[@]} -eq 0 ]; then
    if [ -d "tests/$folder" ]; then
      echo "no test program for \"$folder\": tests/$folder has no *_test.cpp files" >&2
    else
      echo "no test program for \"$folder\": there is no folder tests/$folder" >&2
    fi
    echo "the source folders that have tests:" >&2
    find tests -name '*_test.cpp' -printf '%h\n' | sed 's|^tests/||' | sort -u | sed 's/^/  /' >&2
    exit 1
  fi
  programs=()
  for f in "${folders[@]}"; do programs+=("test_${f//\//_}"); done
  cmake -S . -B build/dev -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
  for p in "${programs[@]}"; do
    if ! ninja -C build/dev -t query "$p" >/dev/null 2>&1; then
      echo "the test program $p is not a target of the build (is its folder in tests/CMakeLists.txt?)" >&2
      exit 1
    fi
  done
  ninja -C build/dev -j "$jobs" "${programs[@]}"
  # CTest's labels are regular expressions that match inside a label (lib/richview also matches
  # lib/richview/engine): anchor each folder's label, so exactly these programs' tests run.
  labels=$(printf '%s|' "${folders[@]}" | sed 's/[.[\*^$+?(){}]/\\&/g; s/|$//')
  log=$(mktemp)
  make_run_temp
  trap 'rm -f "$log"; rm -rf "$run_temp"' EXIT
  status=0
  TMPDIR=$run_temp QT_QPA_PLATFORM=offscreen ctest --test-dir build/dev --output-on-failure -j "$jobs" \
    -L "^($labels)\$" | tee "$log" || status=$?
  check_run_temp || status=1
  ran=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$log" | tail -n 1)
  if [ -z "$ran" ] || [ "$ran" -eq 0 ]; then
    echo "no test ran for \"$folder\"" >&2
    exit 1
  fi
  echo "$ran tests ran from ${#programs[@]} test programs: ${programs[*]}"
  exit "$status"
fi
[ $# -eq 0 ] || { echo "usage: bash tools/test.sh [--only <source folder>]" >&2; exit 2; }

bash tools/deps.sh
# The layers first: an include that climbs a layer or closes a loop between modules fails the run at once.
python3 tools/check-layers.py
budget=${FUZZ_BUDGET:-150}
timings=()
stage_start=$SECONDS
finish_stage() {
  timings+=("$(printf '%-8s %5d s' "$1" $((SECONDS - stage_start)))")
  stage_start=$SECONDS
}
report_timings() { printf 'stage times:\n'; printf '  %s\n' "${timings[@]}"; }
trap 'report_timings; [ -z "$run_temp" ] || rm -rf "$run_temp"' EXIT

# -O1 with line tables (set by VENDALORE_SANITIZE), unity batches and precompiled headers: a build that is
# quick to make from nothing, whose reports still name lines.
cmake -S . -B build/ci -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DVENDALORE_SANITIZE=ON -DVENDALORE_FUZZ=ON -DVENDALORE_UNITY=ON -DVENDALORE_PCH=ON >/dev/null
cmake --build build/ci -j "$jobs"
finish_stage build

# The fuzzers run under the same sanitizer settings as the tests: a leak inside a system library is
# suppressed there too.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
bash tools/fuzz.sh build/ci "$budget" "$jobs"
finish_stage fuzz

make_run_temp
status=0
TMPDIR=$run_temp ctest --test-dir build/ci --output-on-failure -j "$jobs" --timeout 600 || status=$?
check_run_temp || status=1
finish_stage tests
exit "$status"
