#!/bin/sh
# Installs the Debian packages the build, the tests, the benchmarks and the
# fuzz targets need. Idempotent: packages already present are skipped, and
# apt is not touched at all when nothing is missing.
set -eu

PACKAGES="cmake g++ pkg-config make googletest libgtest-dev libbenchmark-dev
libsdl2-dev libenet-dev liblua5.2-dev lua-cjson-dev libstb-dev
libgl-dev libglu1-mesa-dev libgl1-mesa-dri fonts-dejavu-core xvfb xauth
clang libclang-rt-14-dev nlohmann-json3-dev libvorbis-dev libogg-dev
locales python3 zlib1g-dev"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    echo "install-deps: installing:$missing"
    SUDO=""
    if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
else
    echo "install-deps: all packages present"
fi

# A comma-decimal locale lets the tests prove number parsing ignores the
# process locale. Generating it is optional: the test skips without it.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
    if [ -f /etc/locale.gen ]; then
        SUDO=""
        if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
        $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen || true
        $SUDO locale-gen >/dev/null 2>&1 || true
    fi
fi
