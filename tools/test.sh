#!/usr/bin/env bash
# What CI runs (through .ci/run): builds everything once with AddressSanitizer and UndefinedBehaviorSanitizer,
# builds the libFuzzer targets (clang, core libraries only) and runs them within one shared time budget, then
# runs every test through CTest. Prints the time each stage took.
#   JOBS         build, fuzzing and test jobs at once (default: the number of processors)
#   FUZZ_BUDGET  seconds of fuzzing in all, shared by every target (default 150); 0 builds the fuzzers and
#                runs each on its seeds only
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
jobs=${JOBS:-$(nproc)}
budget=${FUZZ_BUDGET:-150}
timings=()
stage_start=$SECONDS
finish_stage() {
  timings+=("$(printf '%-8s %5d s' "$1" $((SECONDS - stage_start)))")
  stage_start=$SECONDS
}
report_timings() { printf 'stage times:\n'; printf '  %s\n' "${timings[@]}"; }
trap report_timings EXIT

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVENDALORE_SANITIZE=ON >/dev/null
cmake --build build/test -j "$jobs"
finish_stage build

if compgen -G "fuzz/*_fuzz.cpp" >/dev/null; then
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVENDALORE_FUZZ=ON \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  cmake --build build/fuzz -j "$jobs" --target fuzzers
  finish_stage fuzzbld
  bash tools/fuzz.sh build/fuzz "$budget" "$jobs"
  finish_stage fuzz
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build/test --output-on-failure -j "$jobs" --timeout 600
finish_stage tests
