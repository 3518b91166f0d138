// The one clock: a test's microseconds reach every reader in the unit that
// reader keeps, its sleep moves them, and the machine's clocks come back
// when the test lets go.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

#include "net.h"
#include "test_clock.h"
#include "zem_clock.h"
#include "zem_driver.h"
#include "zem_web.h"

namespace {

int64_t g_us = 0;
int64_t clock_us() { return g_us; }
int g_slept = 0;
void sleep_ms(int ms) {
    g_slept += ms;
    g_us += ms * TEST_US_PER_MS;
}

TEST(OneClock, EveryReaderSeesTheTestClockInItsOwnUnit) {
    struct Row {
        int64_t us, wall_s, ticks;
    } const rows[] = {
        {0, 0, 0},
        {999, 0, 0},
        {1000, 0, 1},
        {999999, 0, 999},
        {1000000, 1, 1000},
        {-1, -1, 0},  // seconds floored as time() counts them, ticks truncated
        {-1000000, -1, -1000},
        {-1000001, -2, -1000},
        {86400001000LL, 86400, 86400001},
        {4294968295000LL, 4294968, 4294968295LL},  // past 2^32 ms: the transport's ticks wrap to 999
    };
    TestClockScope scope(clock_us);
    for (auto const& r : rows) {
        g_us = r.us;
        EXPECT_EQ(zem_wall_us(), r.us);
        EXPECT_EQ(zem_wall_seconds(), r.wall_s) << r.us;
        EXPECT_EQ(zem_ticks(), r.ticks) << r.us;
        EXPECT_EQ(zem_steady_us(), r.us);
        EXPECT_EQ(zem_web_get_ticks(), r.wall_s) << r.us;
        EXPECT_EQ(zem_web_get_ms(), r.ticks) << r.us;
        EXPECT_EQ(net_ticks(), uint32_t(r.ticks)) << r.us;
    }
}

TEST(OneClock, TheTestSleepMovesEveryClock) {
    g_us = 5000000;
    g_slept = 0;
    TestClockScope scope(clock_us, sleep_ms);
    EXPECT_EQ(driver_timer_get_ticks(), 0);  // a new source: the base is taken afresh
    zem_sleep_ms(0);
    zem_sleep_ms(-5);
    EXPECT_EQ(g_slept, 0);
    zem_sleep_ms(250);
    EXPECT_EQ(g_slept, 250);
    EXPECT_EQ(driver_timer_get_ticks(), 250);
    EXPECT_EQ(zem_ticks(), 5250);
    EXPECT_EQ(net_ticks(), 5250u);
}

TEST(OneClock, LettingGoBringsBackTheMachineClocks) {
    uint32_t const generation = zem_clock_generation();
    {
        g_us = 0;
        TestClockScope scope(clock_us);
        EXPECT_EQ(zem_wall_seconds(), 0);
        EXPECT_NE(zem_clock_generation(), generation);
    }
    int64_t const before = time(nullptr);
    int64_t const wall = zem_wall_seconds();
    EXPECT_GE(wall, before);
    EXPECT_LE(wall, int64_t(time(nullptr)));
    EXPECT_GE(zem_wall_us() / 1000000, before);
    // The steady ticks count from the program's start, not from the epoch.
    int64_t const ticks = zem_ticks();
    EXPECT_GE(ticks, 0);
    EXPECT_LT(ticks, 24LL * 3600 * 1000);
    EXPECT_GE(zem_ticks(), ticks);
    int64_t const us = zem_steady_us();
    EXPECT_GE(us / 1000, ticks);
    EXPECT_GE(zem_steady_us(), us);
}

}  // namespace
