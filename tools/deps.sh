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
  libfontconfig-dev libxml2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  openssl python3 fonts-dejavu-core
  xdg-utils desktop-file-utils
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
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A locale whose decimal mark is a comma, so that the tests that check numbers are written the same whatever the
# machine's locale run on a fresh machine too. Made the Debian way, so that a later locale-gen keeps it.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  $SUDO sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -qx 'de_DE\.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
