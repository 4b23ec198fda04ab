#!/usr/bin/env bash
# The main job: installs what is needed, builds the installer with its demonstration, and runs the installer
# (its start-up, main form and windows; on the display when there is one, offscreen otherwise) on one
# unattended update of an older installation against the bundled QERN test server and sample packages,
# printing each step and a summary (exit code 0 when every check holds). The arguments are checked before
# anything is installed or built; they go to the demonstration. JOBS sets the build's number of jobs at once
# (default: the number of processors), as for tools/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'USAGE'
usage: bash tools/run.sh [--keep] [--interactive] [--register]
Builds the installer and runs it on one unattended update of an older installation against the bundled
QERN test server and sample packages, in a fresh folder under the temporary folder; prints each step and a
summary (exit code 0 when every check holds).
  --keep         leaves the folder for a look afterwards
  --interactive  leaves the questions to you at the screen (needs a display: DISPLAY or WAYLAND_DISPLAY)
  --register     runs the online-registration wizard against a stand-in of the registration service instead
JOBS sets the number of build jobs at once (default: the number of processors).
USAGE
}

interactive=0
for argument in "$@"; do
  case $argument in
    --help | -h) usage; exit 0 ;;
    --keep | --register) ;;
    --interactive) interactive=1 ;;
    *)
      echo "run.sh: unknown argument \"$argument\"" >&2
      usage >&2
      exit 2
      ;;
  esac
done
if [ "$interactive" -eq 1 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: --interactive needs a display (DISPLAY or WAYLAND_DISPLAY) to show the questions on" >&2
  exit 2
fi
source tools/jobs.sh

bash tools/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENDALORE_TESTS=OFF -DVENDALORE_BENCH=OFF >/dev/null
JOBS=$jobs bash tools/build-quietly.sh build/release vendalore-install-demo
exec build/release/tools/installdemo/vendalore-install-demo "$@"
