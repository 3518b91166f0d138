#!/bin/sh
# Installs what is missing, then builds (warnings in our own code are errors)
# and runs every test, under a virtual X server so window tests work on
# machines without a display.
#   scripts/test.sh              the normal build, in build/
#   scripts/test.sh --sanitize   AddressSanitizer + UBSan, in build-asan/
set -eu
cd "$(dirname "$0")/.."
dir=build
extra="-DZEM_WERROR=ON"
if [ "${1:-}" = "--sanitize" ]; then
    dir=build-asan
    extra="$extra -DZEM_SANITIZE=ON -DZEM_BENCH=OFF"
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
    export LSAN_OPTIONS="suppressions=$(pwd)/tests/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
fi
scripts/install-deps.sh
# shellcheck disable=SC2086
scripts/build.sh "$dir" $extra
jobs=$(nproc 2>/dev/null || echo 2)
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy DBUS_SESSION_BUS_ADDRESS=disabled:
cd "$dir"
if [ -n "${DISPLAY:-}" ] && [ -z "${ZEM_FORCE_XVFB:-}" ]; then
    ctest --output-on-failure -j "$jobs" --timeout 600
else
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --output-on-failure -j "$jobs" --timeout 600
fi
