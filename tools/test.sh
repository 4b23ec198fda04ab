#!/usr/bin/env bash
# What CI runs (through .ci/run): checks the layers (tools/check-layers.py), the coroutines' parameters
# (tools/check-coroutines.py), that the installer touches its folders only through the confined folder
# (tools/check-program-folder.py), that the program finds its own files beside itself, never through the working
# folder (tools/check-program-files.py), and that the tests wait without spinning (tools/check-test-waits.py), then
# builds everything once with clang, AddressSanitizer and UndefinedBehaviorSanitizer (a compiler warning fails
# the build), with the libraries also instrumented for libFuzzer, so the same objects link the test programs and
# the fuzz targets; runs the fuzzers within one shared time budget, then every test through CTest. Prints the
# time each stage took.
#   JOBS         build, fuzzing and test jobs at once (default: the number of processors)
#   FUZZ_BUDGET  seconds of fuzzing in all, shared by every target (default 100); 0 runs each target on its
#                seeds only
#
# The quick loop for one source folder and its subfolders: a plain Debug build (build/dev, no sanitizers, no
# fuzzing) of that folder's test programs only, then their tests; it says how many tests ran, and fails when
# the folder has no test program or one of them was not built.
#   bash tools/test.sh --only lib/richmemo
#
# The arguments and settings are checked before anything is installed or built: a wrong one ends the script
# with exit code 2, naming it.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'USAGE'
usage: bash tools/test.sh [--only <source folder, e.g. lib/richmemo>]
Without arguments: the layer check, the sanitizer build of the whole tree, the fuzzers and every test (what
CI runs). With --only: a Debug build of one source folder's test programs (and its subfolders'), then their
tests. JOBS sets the jobs at once (default: the number of processors), FUZZ_BUDGET the seconds of fuzzing in
all (default 100).
USAGE
}

only=""
case $# in
  0) ;;
  1)
    case $1 in
      --help | -h) usage; exit 0 ;;
      --only) echo "test.sh: --only needs a source folder, such as lib/richmemo" >&2; exit 2 ;;
      *) echo "test.sh: unknown argument \"$1\"" >&2; usage >&2; exit 2 ;;
    esac
    ;;
  2)
    if [ "$1" != "--only" ]; then
      echo "test.sh: unknown argument \"$1\"" >&2
      usage >&2
      exit 2
    fi
    only=$2
    ;;
  *) echo "test.sh: too many arguments: $*" >&2; usage >&2; exit 2 ;;
esac
source tools/jobs.sh
budget=${FUZZ_BUDGET:-100}
if ! [[ $budget =~ ^[0-9]+$ ]]; then
  echo "test.sh: FUZZ_BUDGET must be a whole number of seconds, not \"$budget\"" >&2
  exit 2
fi
budget=$((10#$budget))

# The folder --only names: a folder of the source tree, given from its root (lib/richmemo, or tests/lib/richmemo
# for the same tests). The whole tree is the run without --only, so "" and "." are refused, as is a path that
# leaves the tree or starts at the file system's root.
if [ $# -eq 2 ]; then
  folder=${only%/}
  folder=${folder#./}
  case $folder in
    "" | . | tests)
      echo "test.sh: --only \"$only\" would be the whole tree; run bash tools/test.sh without --only for that," \
           "or name one source folder, such as lib/richmemo" >&2
      exit 2
      ;;
    /*)
      echo "test.sh: --only takes a source folder from the tree's root, such as lib/richmemo, not the absolute" \
           "path \"$only\"" >&2
      exit 2
      ;;
    .. | ../* | */.. | */../*)
      echo "test.sh: --only \"$only\" leaves the source tree; name a folder inside it, such as lib/richmemo" >&2
      exit 2
      ;;
  esac
  folder=${folder#tests/}
fi

# The tests run with a temporary folder of their own inside the system's, so that what a test leaves behind is
# seen (and two runs at once do not see each other's folders). A test's folders ("vendalore-test-XXXXXX") must
# all be gone when the run ends: the run fails otherwise, naming them.
run_temp=""
make_run_temp() {
  run_temp=$(mktemp -d "${TMPDIR:-/tmp}/vendalore-run-XXXXXX")
  # Like the system's own: a test may start a program as another user, which makes its files here too.
  chmod 1777 "$run_temp"
  # Qt's runtime folder, the user's alone, for programs that the run starts without a sandbox of their own.
  mkdir -m 0700 "$run_temp/runtime"
}
# Whatever is left in the run's temporary folder besides that runtime folder was left behind by the run.
check_run_temp() {
  local who=${1:-the tests} left
  left=$(find "$run_temp" -mindepth 1 -maxdepth 1 ! -name runtime | sort)
  rm -rf "$run_temp"
  run_temp=""
  if [ -n "$left" ]; then
    echo "$who left $(wc -l <<<"$left") files or folders in the temporary folder:" >&2
    sed 's/^/  /' <<<"$left" >&2
    return 1
  fi
}

if [ -n "${folder:-}" ]; then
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
      echo "no test program for \"$folder\": there is no folder tests/$folder (a source folder from the tree's root" \
           "is expected, such as lib/richmemo)" >&2
    fi
    echo "the source folders that have tests:" >&2
    find tests -name '*_test.cpp' -printf '%h\n' | sed 's|^tests/||' | sort -u | sed 's/^/  /' >&2
    exit 2
  fi
  bash tools/deps.sh
  programs=()
  for f in "${folders[@]}"; do programs+=("test_${f//\//_}"); done
  cmake -S . -B build/dev -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
  for p in "${programs[@]}"; do
    if ! ninja -C build/dev -t query "$p" >/dev/null 2>&1; then
      echo "the test program $p is not a target of the build (is its folder in tests/CMakeLists.txt?)" >&2
      exit 1
    fi
  done
  JOBS=$jobs bash tools/build-quietly.sh build/dev "${programs[@]}"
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
  noun="test programs"
  [ ${#programs[@]} -eq 1 ] && noun="test program"
  tests_noun="tests"
  [ "$ran" -eq 1 ] && tests_noun="test"
  echo "$ran $tests_noun ran from ${#programs[@]} $noun: ${programs[*]}"
  exit "$status"
fi
bash tools/deps.sh
# The layers first: an include that climbs a layer or closes a loop between modules fails the run at once;
# so does a coroutine that takes a parameter by reference (lib/common/vdTask.h says why), and a raw file-system
# call in the installer's sources outside the confined folder, a program file named relative to the working
# folder, and a test that waits by spinning.
python3 tools/check-layers.py
python3 tools/check-coroutines.py
python3 tools/check-program-folder.py
python3 tools/check-program-files.py
python3 tools/check-test-waits.py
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
      -DVENDALORE_SANITIZE=ON -DVENDALORE_FUZZ=ON -DVENDALORE_UNITY=ON -DVENDALORE_PCH=ON -DVENDALORE_WERROR=ON >/dev/null
cmake --build build/ci -j "$jobs"
finish_stage build

# The sanitizers' settings (leak checks, suppressions of system libraries' own leaks, halting on undefined
# behaviour) are built into the test programs and the fuzz targets themselves, so that a program run by itself
# or through ctest alone behaves as here. The fuzzers, like the tests, get a temporary folder of their own that
# must be empty again at their end; Qt's runtime folder lies inside it.
export QT_QPA_PLATFORM=offscreen
make_run_temp
status=0
TMPDIR=$run_temp XDG_RUNTIME_DIR=$run_temp/runtime bash tools/fuzz.sh build/ci "$budget" "$jobs" || status=$?
check_run_temp "the fuzzers" || status=1
finish_stage fuzz
[ "$status" -eq 0 ] || exit "$status"

make_run_temp
TMPDIR=$run_temp ctest --test-dir build/ci --output-on-failure -j "$jobs" --timeout 600 || status=$?
check_run_temp "the tests" || status=1
finish_stage tests
exit "$status"
