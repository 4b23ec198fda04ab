#!/usr/bin/env bash
# The install demonstration on a desktop with a notification area, as a panel has it: an X server of its own
# (Xvfb, on a display number it picks free), a window manager (openbox) and a notification area (trayer). The
# installer's icon docks there, and the background update still asks beside it whether to install and ends
# updated. Every program this starts is ended by its process id.
#   usage: tests/tools/desktop_install_demo_test.sh <vendalore-install-demo>
set -u
root=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$root"
}
trap cleanup EXIT
mkdir -p "$root/home" "$root/config" "$root/cache" "$root/runtime"
chmod 700 "$root/runtime"
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime"
export VENDALORE_ROOT="$root/vendalore" DBUS_SESSION_BUS_ADDRESS="disabled:"
unset WAYLAND_DISPLAY

fail() {
  echo "FAILED: $*"
  exit 1
}
for program in Xvfb openbox trayer; do
  command -v "$program" >/dev/null || fail "$program is not installed (tools/deps.sh installs it)"
done

# The server writes the display number it chose once it accepts connections.
Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp -noreset >"$root/display" 2>"$root/xvfb.err" &
pids+=($!)
for _ in $(seq 100); do [ -s "$root/display" ] && break; sleep 0.2; done
[ -s "$root/display" ] || fail "Xvfb gave no display number: $(head -c 300 "$root/xvfb.err")"
export DISPLAY=":$(head -n 1 "$root/display")" QT_QPA_PLATFORM=xcb

# The window manager runs its start-up command once it manages the screen.
openbox --sm-disable --startup "touch $root/openbox-ready" >"$root/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -e "$root/openbox-ready" ] && break; sleep 0.2; done
[ -e "$root/openbox-ready" ] || fail "openbox did not start: $(head -c 300 "$root/openbox.log")"
trayer --edge bottom --align right --widthtype pixel --width 96 --height 24 --SetDockType true \
  --SetPartialStrut true --transparent false >"$root/trayer.log" 2>&1 &
pids+=($!)
sleep 1
kill -0 "${pids[2]}" 2>/dev/null || fail "trayer did not start: $(head -c 300 "$root/trayer.log")"

"$1" >"$root/out" 2>"$root/err"
status=$?
failures=0
[ "$status" -eq 0 ] || { echo "FAILED: the demonstration ended with $status"; failures=1; }
grep -q "^  ok      it asked beside the notification area" "$root/out" ||
  { echo "FAILED: no question beside the notification area"; failures=1; }
grep -q "^  ok      the installer's exit code: 0" "$root/out" || { echo "FAILED: the installer did not update"; failures=1; }
if [ "$failures" -ne 0 ]; then
  cat "$root/out"
  head -c 2000 "$root/err"
fi
[ "$failures" -eq 0 ] && echo "on a desktop with a notification area the installer asked beside its icon and updated"
exit "$failures"
