// The program's one clock (zem_clock) in a test's hands: while a
// TestClockScope lives, every module reads the test's time function
// (microseconds) and waits through its sleep (null: a real sleep). The
// machine's clock comes back when it goes, even after a failed assertion.
#pragma once

#include <cstdint>

#include "zem_clock.h"

class TestClockScope {
public:
    explicit TestClockScope(zem_clock_fn now_us, zem_sleep_fn sleep = nullptr) {
        zem_clock_set(now_us, sleep);
    }
    ~TestClockScope() { zem_clock_set(nullptr, nullptr); }
    TestClockScope(TestClockScope const&) = delete;
    TestClockScope& operator=(TestClockScope const&) = delete;
};

// Clock units for a test's own counters.
constexpr int64_t TEST_US_PER_SECOND = 1000000;
constexpr int64_t TEST_US_PER_MS = 1000;
