// The program's one time source. Every module reads its clock here, in the
// unit it has always kept:
//
//   zem_wall_us()       wall clock, microseconds since the epoch
//   zem_wall_seconds()  wall clock, whole seconds since the epoch
//   zem_ticks()         steady milliseconds since the first steady read (the
//                       program's start, near enough; not the machine's boot,
//                       so a uint32_t holds them for 49 days)
//   zem_steady_us()     the same steady clock in microseconds, for timing
//                       work shorter than a tick
//   zem_sleep_ms()      waits
//
// A test installs one clock for all of them with zem_clock_set. Its
// microseconds are the wall clock as they are, floored to seconds for the
// seconds, and divided by 1000 (truncated) for the steady ticks, with no
// base taken: a test clock at 5,000,000 us reads 5000 ticks (and 5,000,000
// steady microseconds). The same call
// replaces the sleep, so a test clock can move only when the program waits.
#pragma once

#include <cstdint>

// Microseconds since any fixed point the test chooses.
typedef int64_t (*zem_clock_fn)();
typedef void (*zem_sleep_fn)(int ms);

// Replaces the clock and the sleep; each null restores the machine's own
// (a null sleep with a test clock really sleeps and leaves the clock alone).
void zem_clock_set(zem_clock_fn now_us, zem_sleep_fn sleep);
// Counts zem_clock_set calls: a reader that keeps a base taken from the clock
// takes it afresh when this changes, since an old base means nothing against
// a new source.
uint32_t zem_clock_generation();

int64_t zem_wall_us();
int64_t zem_wall_seconds();
int64_t zem_ticks();
int64_t zem_steady_us();
// Nothing for ms <= 0.
void zem_sleep_ms(int ms);
