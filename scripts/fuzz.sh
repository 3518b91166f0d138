#!/bin/sh
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each one for
# a bounded time on its seed corpus (fuzz/corpus/<target>/). Fails on the
# first crash, leak, sanitizer report or input slower than 10 s. Warnings in
# our own code are errors.
#   scripts/fuzz.sh [seconds-per-target] [seconds-for-the-match-sync-targets]
# The match-sync targets (fuzz_net_sync, fuzz_net_unpack) get the longer
# time with two workers: the inputs that stall a peer lie deeper there.
set -eu
cd "$(dirname "$0")/.."
secs=${1:-20}
long_secs=${2:-60}
if ! ls fuzz/*.cpp >/dev/null 2>&1; then
    echo "fuzz: no targets"
    exit 0
fi
CC=clang CXX=clang++ scripts/build.sh build-fuzz -DZEM_FUZZ=ON -DZEM_TESTS=OFF -DZEM_BENCH=OFF -DZEM_WERROR=ON
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for src in fuzz/*.cpp; do
    name=$(basename "$src" .cpp)
    work=$(mktemp -d)
    if [ -d "fuzz/corpus/$name" ]; then cp -r "fuzz/corpus/$name/." "$work/"; fi
    t=$secs
    extra=""
    case "$name" in
        fuzz_net_sync|fuzz_net_unpack) t=$long_secs; extra="-fork=2" ;;
    esac
    echo "fuzz: $name for ${t}s"
    # shellcheck disable=SC2086
    "build-fuzz/$name" -max_total_time="$t" -timeout=10 -rss_limit_mb=2048 $extra \
        -print_final_stats=0 "$work" >"build-fuzz/$name.log" 2>&1 || {
        tail -n 60 "build-fuzz/$name.log"
        echo "fuzz: $name FAILED"
        exit 1
    }
    rm -rf "$work"
done
echo "fuzz: all targets clean"
