#!/usr/bin/env bash
# The main job: installs what is needed, builds the installer with its demonstration, and runs the installer
# (its start-up, main form and windows; on the display when there is one, offscreen otherwise) on one
# unattended update of an older installation against the bundled QERN test server and sample packages,
# printing each step and a summary (exit code 0 when every check holds). Arguments go to the demonstration
# (--keep leaves its folder for a look, --interactive leaves the questions to you at the screen, --register runs
# the online-registration wizard against a stand-in of the registration service instead). JOBS sets the build's
# number of jobs at once (default: the number of processors), as for tools/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENDALORE_TESTS=OFF -DVENDALORE_BENCH=OFF >/dev/null
bash tools/build-quietly.sh build/release vendalore-install-demo
exec build/release/tools/installdemo/vendalore-install-demo "$@"
