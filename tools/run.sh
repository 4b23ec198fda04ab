#!/usr/bin/env bash
# The main job: installs what is needed, builds the installer's engine with its update demonstration, and
# runs one update of an older installation against the bundled QERN test server and sample packages,
# printing each step and a summary (exit code 0 when every check holds). Arguments go to the demonstration
# (--keep leaves its folder for a look).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENDALORE_TESTS=OFF -DVENDALORE_BENCH=OFF >/dev/null
cmake --build build/release --target vendalore-update-demo
exec build/release/tools/updatedemo/vendalore-update-demo "$@"
