#!/usr/bin/env bash
# A demonstration stopped half-way, as Ctrl+C or a script stops it, at steps where the installation writes (the
# install demonstration in both its roads, the update demonstration): it ends with 128 + the signal's number,
# its folder (which holds the test CA's private keys) is gone and nothing was written there again, no process it
# started still runs, and nothing of it stays in the temporary folder. Every program this starts is ended by its
# process id.
#   usage: tests/tools/demo_stop_test.sh <vendalore-install-demo or vendalore-update-demo>
set -u
demo=$1
# The road ("-": the demonstration's own; --register), the line after which it is stopped ("_" for a blank),
# the signal.
case $(basename "$demo") in
  vendalore-install-demo)
    runs='- Sandbox: TERM
- run_state:_downloading INT
- run_state:_installing TERM
--register page_3:_Result TERM
--register page_3:_Result INT
--register the_wizard_hands_over INT'
    ;;
  vendalore-update-demo)
    runs='- Sandbox: TERM
- run_state:_downloading INT
- run_state:_installing TERM
- [progress]_Downloading_components:_row_1 INT'
    ;;
  *)
    echo "demo_stop_test.sh: no steps known for $demo" >&2
    exit 2
    ;;
esac
root=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS="disabled:"
unset DISPLAY WAYLAND_DISPLAY XDG_RUNTIME_DIR

# The processes whose program or command line names the folder (the stand-in clients are copies of sleep and
# shell scripts placed there).
processesIn() {
  {
    find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$1/*" 2>/dev/null | cut -d/ -f3
    grep -laF -- "$1/" /proc/[0-9]*/cmdline 2>/dev/null | cut -d/ -f3
  } | sort -u | while read -r process; do
    # Not the search itself.
    [ -e "/proc/$process" ] && [ "$process" != "$BASHPID" ] && ! grep -qaF "grep" "/proc/$process/cmdline" 2>/dev/null &&
      echo "$process"
  done
}

failures=0
run=0
while read -r road step signal; do
  arguments=""
  [ "$road" = "-" ] || arguments=$road
  run=$((run + 1))
  temp="$root/tmp$run"
  mkdir "$temp"
  out="$root/out$run"
  # A program a non-interactive shell starts in the background ignores SIGINT: the demonstration still obeys it.
  TMPDIR=$temp "$demo" $arguments >"$out" 2>&1 &
  pid=$!
  for _ in $(seq 1200); do
    grep -qF -- "${step//_/ }" "$out" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  what="stopped with SIG$signal after \"${step//_/ }\" (${arguments:-$(basename "$demo")})"
  if ! grep -qF -- "${step//_/ }" "$out"; then
    echo "FAILED: $what: the step never came"
    failures=$((failures + 1))
    cat "$out"
    continue
  fi
  kill -"$signal" "$pid"
  wait "$pid"
  status=$?
  pid=""
  folder=$(sed -n 's/^Sandbox: //p' "$out")
  expected=$((128 + $(kill -l "$signal")))
  [ "$status" -eq "$expected" ] || { echo "FAILED: $what: exit code $status, not $expected"; failures=$((failures + 1)); }
  if [ -z "$folder" ] || [[ $folder != "$temp"/* ]]; then
    echo "FAILED: $what: the folder was not said: $(head -c 300 "$out")"
    failures=$((failures + 1))
  elif [ -e "$folder" ]; then
    echo "FAILED: $what: the folder stays: $(cd "$folder" && find . | head -n 5 | tr '\n' ' ')"
    failures=$((failures + 1))
  fi
  left=$(processesIn "$temp")
  if [ -n "$left" ]; then
    echo "FAILED: $what: still running: $(for process in $left; do tr '\0' ' ' <"/proc/$process/cmdline"; echo; done)"
    failures=$((failures + 1))
    for process in $left; do kill -KILL "$process"; done
  fi
  stays=$(ls -A "$temp")
  [ -z "$stays" ] || { echo "FAILED: $what: left in the temporary folder: $stays"; failures=$((failures + 1)); }
done <<<"$runs"
[ "$failures" -eq 0 ] && echo "stopped at $run steps, the demonstration left no folder and no process"
exit "$failures"
