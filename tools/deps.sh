#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need. The one list of packages:
# tools/run.sh, tools/test.sh and .ci/run all call this script.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache clang libclang-rt-14-dev
  qt6-base-dev qt6-multimedia-dev libgl-dev libssl-dev liblzma-dev lzma-dev zlib1g-dev libjpeg-dev libpng-dev
  libcurl4-openssl-dev libsqlite3-dev libpugixml-dev libpcre2-dev libicu-dev libhunspell-dev libchm-dev
  hunspell hunspell-en-us hunspell-he
  oxygen-icon-theme
  libfontconfig-dev libxml2-dev libxcb1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  openssl python3 fonts-dejavu-core fonts-urw-base35
  xdg-utils desktop-file-utils
  xvfb openbox trayer xdotool xfwm4 xfconf dbus-daemon tint2 icewm wmctrl fluxbox lxpanel
  tinyproxy-bin
  locales
)

# One query for all packages: a package that is not installed (or unknown to dpkg) is missing.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
            awk '$NF == "installed" && $(NF-1) == "ok" { print $1 }' || true)
missing=()
for p in "${packages[@]}"; do
  grep -qxF "$p" <<<"$installed" || missing+=("$p")
done
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
# A machine that updates itself may hold the package manager's locks for a while: apt-get waits for them
# (DPkg::Lock::Timeout), and a run that still finds a lock held (the package lists' lock, which that option
# does not cover) is tried again, for ten minutes in all, instead of failing at once.
LOCK_WAIT_SECONDS=${LOCK_WAIT_SECONDS:-600}
apt_get() {
  local deadline=$((SECONDS + LOCK_WAIT_SECONDS)) errors rc
  errors=$(mktemp)
  while :; do
    rc=0
    $SUDO apt-get -o DPkg::Lock::Timeout="$LOCK_WAIT_SECONDS" "$@" 2>"$errors" || rc=$?
    if [ "$rc" -ne 0 ] && grep -q "Could not get lock\|Unable to acquire the dpkg frontend lock\|Unable to lock" "$errors" &&
       [ "$SECONDS" -lt "$deadline" ]; then
      echo "deps.sh: the package manager is busy; waiting for its lock" >&2
      sleep 10
      continue
    fi
    cat "$errors" >&2
    rm -f "$errors"
    return "$rc"
  done
}

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A locale whose decimal mark is a comma, so that the tests that check numbers are written the same whatever the
# machine's locale run on a fresh machine too. Made the Debian way, so that a later locale-gen keeps it.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  $SUDO sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -qx 'de_DE\.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
