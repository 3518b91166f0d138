// The command line: every argument is compared with every option, and a
// value is not skipped, so a value equal to an option name acts as it too.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game.h"
#include "test_clock.h"

namespace {

struct Parsed {
    int headless, port;
    int crash;  // a GameCrashMode
    std::string mod, name, passwd;
};

Parsed parse(std::vector<std::string> words, GameCrashMode crash_before = GAME_CRASH_WAIT) {
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(&w[0]);
    auto g = std::make_unique<Game>();
    g->crash_mode = crash_before;
    g->args((int)argv.size(), argv.data());
    EXPECT_EQ(g->argc, (int)argv.size());
    return {g->headless, g->port, g->crash_mode, g->mod_arg, g->settings.name, g->settings.passwd};
}

TEST(GameArgs, Table) {
    struct Case {
        std::vector<std::string> argv;
        GameCrashMode crash_before;
        Parsed want;
    } cases[] = {
        {{"kestro2"}, GAME_CRASH_WAIT, {0, 0, GAME_CRASH_WAIT, "", "", ""}},
        {{"kestro2", "-headless", "-port", "23456", "-mod", "m/main.lua"}, GAME_CRASH_WAIT,
         {1, 23456, GAME_CRASH_WAIT, "m/main.lua", "", ""}},
        {{"kestro2", "-name", "ann", "-passwd", "pw"}, GAME_CRASH_WAIT,
         {0, 0, GAME_CRASH_WAIT, "", "ann", "pw"}},
        {{"kestro2", "-port", "abc"}, GAME_CRASH_WAIT, {0, 0, GAME_CRASH_WAIT, "", "", ""}},
        {{"kestro2", "-port", "99x"}, GAME_CRASH_WAIT, {0, 99, GAME_CRASH_WAIT, "", "", ""}},
        {{"kestro2", "-port"}, GAME_CRASH_WAIT, {0, 0, GAME_CRASH_WAIT, "", "", ""}},  // no value: ignored
        {{"kestro2", "-crash", "exit"}, GAME_CRASH_WAIT, {0, 0, GAME_CRASH_EXIT, "", "", ""}},
        {{"kestro2", "-crash", "restart"}, GAME_CRASH_WAIT, {0, 0, GAME_CRASH_RESTART, "", "", ""}},
        {{"kestro2", "-crash", "wait"}, GAME_CRASH_RESTART, {0, 0, GAME_CRASH_WAIT, "", "", ""}},
        {{"kestro2", "-crash", "sometimes"}, GAME_CRASH_RESTART, {0, 0, GAME_CRASH_RESTART, "", "", ""}},
        {{"kestro2", "-crash"}, GAME_CRASH_EXIT, {0, 0, GAME_CRASH_EXIT, "", "", ""}},
        // The value is examined as an option in its own right.
        {{"kestro2", "-mod", "-headless"}, GAME_CRASH_WAIT, {1, 0, GAME_CRASH_WAIT, "-headless", "", ""}},
        {{"kestro2", "-name", "-port", "7"}, GAME_CRASH_WAIT, {0, 7, GAME_CRASH_WAIT, "", "-port", ""}},
        {{"-headless"}, GAME_CRASH_WAIT, {1, 0, GAME_CRASH_WAIT, "", "", ""}},  // argv[0] counts too
        {{"kestro2", "-port", "1", "-port", "2"}, GAME_CRASH_WAIT, {0, 2, GAME_CRASH_WAIT, "", "", ""}},
    };
    for (auto const& c : cases) {
        std::string trace;
        for (auto const& w : c.argv) trace += w + " ";
        SCOPED_TRACE(trace);
        Parsed p = parse(c.argv, c.crash_before);
        EXPECT_EQ(p.headless, c.want.headless);
        EXPECT_EQ(p.port, c.want.port);
        EXPECT_EQ(p.crash, c.want.crash);
        EXPECT_EQ(p.mod, c.want.mod);
        EXPECT_EQ(p.name, c.want.name);
        EXPECT_EQ(p.passwd, c.want.passwd);
    }
}

// A "-port" number that is no port is refused (the run then does not
// start); text that is no number reads as 0, the mod's default port.
TEST(GameArgs, PortsOutsideTheRangeAreRefused) {
    struct Case {
        char const* value;
        int port, bad;
    } const cases[] = {
        {"23099", 23099, 0}, {"1", 1, 0}, {"65535", 65535, 0}, {"0", 0, 0}, {"abc", 0, 0}, {"", 0, 0},
        {"65536", 0, 1}, {"70000", 0, 1}, {"-5", 0, 1}, {"-1", 0, 1}, {"99999999999999999999", 0, 1},
        {"-99999999999999999999", 0, 1},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        std::vector<std::string> words = {"kestro2", "-port", c.value};
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(&w[0]);
        auto g = std::make_unique<Game>();
        g->args((int)argv.size(), argv.data());
        EXPECT_EQ(g->port, c.port);
        EXPECT_EQ(g->port_bad, c.bad);
    }
}

TEST(GameArgs, LongValuesAreCutToTheirFields) {
    std::string mod(600, 'm'), name(100, 'n');
    Parsed p = parse({"kestro2", "-mod", mod, "-name", name, "-passwd", name});
    EXPECT_EQ(p.mod, std::string(511, 'm'));
    EXPECT_EQ(p.name, std::string(63, 'n'));
    EXPECT_EQ(p.passwd, std::string(63, 'n'));
}

TEST(GameWrap, VersionAndLogInfo) {
    EXPECT_STREQ(_get_game_version(), "1.9.6");
    EXPECT_STREQ(_get_game_version_info(), "1.9.6-Desktop-Linux-REZ");
    EXPECT_EQ(game_this(), nullptr);
    EXPECT_STREQ(game_log_info(), "-1");
    EXPECT_TRUE(game_is_quit());  // no game: the loop would not run
    game_loop();                  // and the wrappers do nothing
    game_paint();
}

TEST(GamePacing, DelayTable) {
    struct Case {
        int frame_end, now, want;
    } cases[] = {
        {17, 0, 17}, {17, 5, 12}, {17, 17, 0}, {17, 30, 0}, {1000, 0, 17},
    };
    for (auto const& c : cases)
        EXPECT_EQ(game_pacing_delay(c.frame_end, c.now), c.want) << c.frame_end << " " << c.now;
}

}  // namespace

namespace {

struct FakeClock {
    int now = 0;
    int sleeps = 0;
};
FakeClock g_clock;
int64_t fake_ticks() { return g_clock.now * TEST_US_PER_MS; }
void fake_sleep(int ms) {
    g_clock.now += ms;
    g_clock.sleeps++;
}

// Frames with uneven work between the paces; the rate is measured on the
// simulated clock over 600 frames.
double paced_rate(int vquality) {
    g_clock = FakeClock();
    g_clock.now = 50000000;
    zem_clock_set(fake_ticks, fake_sleep);
    auto g = std::make_unique<Game>();
    g->headless = 1;  // paces without painting
    g->settings.vquality = vquality;
    g->paint();       // first frame sets the base
    int start = g_clock.now;
    for (int i = 0; i < 600; i++) {
        g_clock.now += (i * 7) % 11;  // 0..10 ms of work
        g->paint();
    }
    zem_clock_set(nullptr, nullptr);
    return 600.0 * 1000.0 / (g_clock.now - start);
}

TEST(GamePacing, HoldsSixtyFramesPerSecond) {
    double rate = paced_rate(3);
    EXPECT_GT(rate, 59.5);
    EXPECT_LT(rate, 60.5);
}

TEST(GamePacing, BatterySaverAddsTwentyFiveMilliseconds) {
    double rate = paced_rate(-1);
    EXPECT_NEAR(rate, 1000.0 / (1000.0 / 60 + 25), 0.5);
}

TEST(GamePacing, LongStallIsNotCaughtUp) {
    g_clock = FakeClock();
    g_clock.now = 90000000;
    zem_clock_set(fake_ticks, fake_sleep);
    auto g = std::make_unique<Game>();
    g->headless = 1;
    g->paint();
    g->paint();
    g_clock.now += 5000;  // five seconds frozen
    int sleeps = g_clock.sleeps;
    g->paint();
    g->paint();
    // After the stall the next frames are paced again instead of running
    // 300 frames back to back.
    EXPECT_EQ(g_clock.sleeps, sleeps + 2);
    zem_clock_set(nullptr, nullptr);
}

}  // namespace

namespace {

TEST(GamePacing, ClockRestartDoesNotStallPacing) {
    g_clock = FakeClock();
    zem_clock_set(fake_ticks, fake_sleep);
    shell_ticks_reset();  // ticks count from the clock's 0
    g_clock.now = 86400000;
    auto g = std::make_unique<Game>();
    g->headless = 1;
    g->paint();
    g->paint();
    shell_ticks_reset();  // the daily reset restarts the tick counter
    int start = g_clock.now;
    for (int i = 0; i < 600; i++) {
        g_clock.now += 5;
        g->paint();
    }
    double rate = 600.0 * 1000.0 / (g_clock.now - start);
    EXPECT_GT(rate, 59.5);
    EXPECT_LT(rate, 60.5);
    zem_clock_set(nullptr, nullptr);
}

}  // namespace
