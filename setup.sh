#!/bin/sh
# Installs the Debian packages this project needs, when any is missing.
set -e
PACKAGES="cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libpng-dev \
libopenbabel-dev openbabel libseccomp-dev gemmi-dev tao-pegtl-dev zlib1g-dev libcli11-dev chemical-structures-data pymol-data \
hp2xx hershey-fonts-data librsvg2-bin libsdl2-dev xvfb xdotool clang clang-14 libfuzzer-14-dev libclang-rt-14-dev python3 python3-pytest \
dpkg-dev man-db lintian desktop-file-utils libdeflate-dev parallel"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages; as root, run:"
  echo "  apt-get update && apt-get install -y$missing"
  exit 1
fi
apt-get update
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
