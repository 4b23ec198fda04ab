#!/usr/bin/env bash
# The main job: installs what is needed, builds the installer and runs it (arguments are passed on; without
# any it prints its usage).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENDALORE_TESTS=OFF -DVENDALORE_BENCH=OFF >/dev/null
cmake --build build/release --target VendaloreInstall
exec build/release/installer/VendaloreInstall "${@:---help}"
