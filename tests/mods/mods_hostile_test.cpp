// Hostile mods against the real mod host: patterns that try to outrun a
// run's budget (nested runs, failing runs over a big heap, C functions fed
// huge inputs), flood the console, or make the program read oversized or
// blocking files. Every check is a count: the limit's error, the ticks
// charged, the bytes logged and kept.
#include <sys/stat.h>

#include <lua.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gfx_test_util.h"
#include "mods_fixture.h"
#include "zem_driver.h"
#include "test_clock.h"

namespace {

int64_t g_hostile_now_us = 0;
int64_t _hostile_clock() { return g_hostile_now_us; }

class ModsHostile : public ModsFixture {
protected:
    void SetUp() override {
        ModsFixture::SetUp();
        g_hostile_now_us = 5000000;
        zem_clock_set(_hostile_clock, nullptr);
        start("function init() end\n");
        game->chat = new Chat(true);
    }
    void TearDown() override {
        ModsFixture::TearDown();
        zem_clock_set(nullptr, nullptr);
    }
    size_t log_bytes() const {
        size_t n = 0;
        for (auto const& l : game->mods_api->log) n += l.size();
        return n;
    }
    std::string doc_path(char const* name) { return driver_doc_fname(name); }
};

TEST_F(ModsHostile, RunsStopAtTheirLimit) {
    struct Row {
        char const* what;
        char const* setup;  // run first, outside any limit of the row
        char const* body;   // the body of the function run under the budget
        int ticks;
    } rows[] = {
        {"a loop of nested runs", "", "while true do k2_sandbox(function() end, 0, 0) end", 10},
        {"nested runs after the limit", "",
         "while true do pcall(k2_sandbox, function() end, 0, 0) end", 10},
        {"nested runs inside a coroutine", "",
         "local co = coroutine.wrap(function() while true do k2_sandbox(function() end, 0, 0) end end)\n"
         "co()", 10},
        {"a loop of failing nested runs over a big heap",
         "big = {} for i = 1, 3e5 do big[i] = {} end",
         "while true do k2_sandbox(function() error('x') end, 0, 0) end", 100},
        {"refused allocations in nested runs over a big heap", "",
         "while true do k2_sandbox(function()\n"
         "  for i = 1, 1e9 do pcall(function() local t = {1, 2, 3, 4} end) end end, 0, 1) end", 100},
        {"long numerals", "num = ('1'):rep(1e6)", "while true do local n = tonumber(num) end", 10},
        {"huge chat text", "text = ('x'):rep(8e6)", "while true do k2_chat_append(0, text) end", 10},
        {"huge prints", "text = ('x'):rep(1e7)", "while true do print(text) end", 10},
        {"digest of a huge text", "text = ('x'):rep(1e7)", "while true do k2_md5_digest(text) end", 10},
        {"compiling a huge source", "src = ('x = 1 '):rep(1e6)", "while true do k2_compile(src) end", 10},
        {"shifting a big table", "arr = {} for i = 1, 1e5 do arr[i] = i end",
         "while true do table.insert(arr, 1, 0) table.remove(arr, 1) end", 10},
        {"unpacking a big table", "arr = {} for i = 1, 1e5 do arr[i] = i end",
         "while true do local a = unpack(arr) end", 10},
        {"encoding a table that holds a big table many times",
         "arr = {('x'):rep(1e5)} for i = 1, 40 do arr = {arr, arr} end",
         "while true do pcall(json.encode, arr) end", 10},
        {"decoding a huge text", "text = ' ' .. ('1'):rep(1e7)",
         "while true do pcall(json.decode, text) end", 10},
        {"joining a table of empty texts", "arr = {} for i = 1, 1e5 do arr[i] = '' end",
         "while true do local a = table.concat(arr) end", 10},
        {"sorting copies of a long text", "a = ('x'):rep(1e6) arr = {} for i = 1, 100 do arr[i] = a end",
         "while true do table.sort(arr) end", 10},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.what);
        run(r.setup);
        std::string lua = std::string("local ok, msg = k2_sandbox(function()\n") + r.body +
                          "\nend, " + std::to_string(r.ticks) +
                          ", 0)\n"
                          "local t = k2_sandbox_stats()\n"
                          "last_msg = tostring(msg)\n"
                          "k2.out = tostring(ok) .. ',' .. "
                          "tostring(msg ~= nil and msg:find('instruction limit exceeded', 1, true) ~= nil)"
                          " .. ',' .. t";
        EXPECT_EQ(out(lua), "false,true," + std::to_string(r.ticks))
            << out("k2.out = last_msg") << "\n" << (api().log.empty() ? "" : api().log.front());
        EXPECT_TRUE(game->mods->is_okay());
        // Strings still have their methods after every kind of failure.
        EXPECT_EQ(out("k2.out = ('ab'):upper()"), "AB");
        run("big, num, text, src, arr, a, b = nil");
        // The next row starts from the same heap whenever the collector
        // happened to run: a host call's ceiling counts garbage too.
        lua_gc(host().L, LUA_GCCOLLECT, 0);
    }
    // What the chat took: lines cut as the chat cuts them.
    ASSERT_FALSE(game->chat->lines.empty());
    EXPECT_EQ(game->chat->lines.back().text.size(), CHAT_LINE_BYTES);
}

// Single instructions whose time grows with their operands are paid by the
// CPU time they take: 100 ticks are 100,000 instructions, about 10,000 turns
// of these loops if each turn cost its instructions only; charged by time the
// run stops after a few dozen turns.
TEST_F(ModsHostile, LongOperandsArePaidByTime) {
    struct Row {
        char const* what;
        char const* body;
    } rows[] = {
        {"comparing long texts", "while true do local e = a == b turns = turns + 1 end"},
        {"ordering long texts", "while true do local e = a < b turns = turns + 1 end"},
        {"arithmetic on a long numeral", "while true do local n = num + 1 turns = turns + 1 end"},
        {"comparing long texts inside a coroutine",
         "coroutine.wrap(function() while true do local e = a == b turns = turns + 1 end end)()"},
        {"comparing long texts inside a nested run",
         "while true do k2_sandbox(function() local e = a == b end, 0, 0) turns = turns + 1 end"},
    };
    // Honest work many slices long pays its instructions only: its count of
    // ticks is exact (a loop turn is two instructions).
    EXPECT_EQ(out("local ok = k2_sandbox(function() local x = 0 for i = 1, 1e7 do x = x + i end end, 0, 0)\n"
                  "k2.out = tostring(ok) .. ',' .. k2_sandbox_stats()"),
              "true,20000");
    // So does code that allocates on every turn (its time goes to the
    // allocator and the collector).
    EXPECT_EQ(out("local ok = k2_sandbox(function()\n"
                  "  local t = {} for i = 1, 2e5 do t[i] = {i, i} end end, 0, 0)\n"
                  "k2.out = tostring(ok) .. ',' .. k2_sandbox_stats()"),
              "true,1532");
    run("a = ('x'):rep(1e7) b = ('x'):rep(1e7) num = ('1'):rep(1e6)");
    for (auto const& r : rows) {
        SCOPED_TRACE(r.what);
        std::string lua = std::string("turns = 0\nlocal ok, msg = k2_sandbox(function()\n") + r.body +
                          "\nend, 100, 0)\n"
                          "k2.out = tostring(ok) .. ',' .. "
                          "tostring(msg ~= nil and msg:find('instruction limit exceeded', 1, true) ~= nil)"
                          " .. ',' .. k2_sandbox_stats() .. ',' .. tostring(turns < 2000)";
        EXPECT_EQ(out(lua), "false,true,100,true") << out("k2.out = turns");
    }
}

TEST_F(ModsHostile, NestedRunsCannotKeepAHostCallGoing) {
    run("function event(e) while true do k2_sandbox(function() end, 0, 0) end end");
    var e(VAR_DICT, 0);
    e["type"] = var("x");
    game->mods->event(e);
    EXPECT_FALSE(game->mods->is_okay());
    EXPECT_TRUE(log_has("instruction limit exceeded"));
}

TEST_F(ModsHostile, NumeralsAreNumbersUpToTheirBound) {
    EXPECT_EQ(out("k2.out = tostring(tonumber(' ' .. ('1'):rep(398) .. ' ') ~= nil)"), "true");
    EXPECT_EQ(out("k2.out = tostring(tonumber(('1'):rep(401)))"), "nil");
    EXPECT_EQ(out("k2.out = tonumber('ff', 16) .. ',' .. tostring(tonumber('x'))"), "255,nil");
    // Every double written with %f fits.
    EXPECT_EQ(out("k2.out = tostring(tonumber(string.format('%f', -1.7976931348623157e308)) < 0)"),
              "true");
}

TEST_F(ModsHostile, ConsoleKeepsBoundedLinesAndLogsBoundedBytes) {
    LogCapture capture;
    run("local s = ('x'):rep(1e7) for i = 1, 20 do print(s) end\n"
        "print(('\\xe2\\x82\\xac'):rep(30000))");
    size_t logged = 0;
    for (auto const& l : LogCapture::lines()) logged += l.size();
    EXPECT_LT(logged, (size_t)MODS_LOG_ECHO_BYTES_PER_SECOND + 21 * 200);
    ASSERT_EQ(api().log.size(), 21u);
    EXPECT_EQ(api().log[1], std::string(MODS_LOG_LINE_MAX, 'x') + " [cut, 10000000 bytes]");
    // The cut never splits a character: 21845 whole three-byte ones are kept.
    std::string euros;
    for (int i = 0; i < 21845; i++) euros += "\xe2\x82\xac";
    EXPECT_EQ(api().log[0], euros + " [cut, 90000 bytes]");

    run("local s = ('y'):rep(2000) for i = 1, 400 do print(s) end");
    EXPECT_EQ(api().log.size(), (size_t)MODS_LOG_LINES);
    EXPECT_LE(log_bytes(), (size_t)MODS_LOG_LINES * (MODS_LOG_LINE_MAX + 32));
}

// What a mod honestly prints at start-up reaches the program log whole: one
// JSON value of 20 KB, a table dump of 300 lines.
TEST_F(ModsHostile, HonestPrintingIsCopiedWhole) {
    LogCapture capture;
    run("local t = {} for i = 1, 3000 do t[i] = 'v' .. i end\n"
        "local s = json.encode(t) k2.json_size = #s print(s)\n"
        "for i = 1, 300 do print(string.format('row %3d\\tname\\tplanet %d\\t%s', i, i, ('.'):rep(60))) end");
    double size = api().param_get("json_size").__num__();
    ASSERT_GT(size, 20000);
    ASSERT_LT(size, (double)MODS_LOG_LINE_MAX);
    auto json_lines = capture.matching("$ [\"v1\",");
    ASSERT_EQ(json_lines.size(), 1u);
    EXPECT_NE(json_lines[0].find("\"v3000\"]"), std::string::npos);
    EXPECT_EQ(capture.matching("$ row ").size(), 300u);
    EXPECT_FALSE(capture.has("console lines not copied"));
    EXPECT_FALSE(capture.has("[cut, "));
}

TEST_F(ModsHostile, LinesNotCopiedAreCountedWhenTheSecondEndsOrTheModStops) {
    // Lines of 8 KiB: 128 fill a second's budget.
    size_t const fit = MODS_LOG_ECHO_BYTES_PER_SECOND / 8192;
    LogCapture capture;
    run("for i = 1, 150 do print(('L'):rep(8192)) end");
    EXPECT_EQ(capture.matching("$ LLLL").size(), fit);
    EXPECT_FALSE(capture.has("console lines not copied"));
    g_hostile_now_us += 1000000;
    mods_loop(*game);
    EXPECT_TRUE(capture.has("$ (" + std::to_string(150 - fit) + " console lines not copied to the log)"));

    run("for i = 1, " + std::to_string(fit + 10) + " do print(('M'):rep(8192)) end");
    mods_deinit(*game);
    EXPECT_EQ(capture.matching("$ MMMM").size(), fit);
    EXPECT_TRUE(capture.has("$ (10 console lines not copied to the log)"));
}

// A mod printing all the time: a minute of the clock, each second past its
// budget. The copy stops at the day's total (here 256 KiB, 32 lines of
// 8 KiB); after it only the counts go to the log, also for the next mod,
// until the next day of the clock.
TEST_F(ModsHostile, ConsoleCopyStopsAtTheDaysTotal) {
    size_t const total = 256 << 10, line = 8192;
    int const per_second = 20;
    _mods_log_echo_total_set(total);
    LogCapture capture;
    for (int s = 0; s < 60; s++) {
        run("for i = 1, " + std::to_string(per_second) + " do print(('L'):rep(" + std::to_string(line) +
            ")) end");
        g_hostile_now_us += 1000000;
        mods_loop(*game);
    }
    EXPECT_EQ(capture.matching("$ LLLL").size(), total / line);
    EXPECT_EQ(capture.count("the console's copy to the log stops"), 1);
    // The counts add up to every line not copied.
    auto counted = [&] {
        long n = 0;
        for (auto const& l : capture.matching(" console lines not copied to the log)"))
            n += std::strtol(l.c_str() + l.find("$ (") + 3, nullptr, 10);
        return n;
    };
    EXPECT_EQ(counted(), 60L * per_second - (long)(total / line));
    size_t logged = 0;
    for (auto const& l : LogCapture::lines()) logged += l.size();
    EXPECT_LT(logged, total + 62 * 200);
    EXPECT_EQ(api().log.size(), (size_t)MODS_LOG_LINES);  // the console itself goes on

    // The total is the run's: the next mod copies nothing either.
    start("function init() print(('N'):rep(100)) end\n");
    mods_deinit(*game);
    EXPECT_FALSE(capture.has("$ NNNN"));
    EXPECT_TRUE(capture.has("$ (1 console lines not copied to the log)"));
    EXPECT_EQ(capture.count("the console's copy to the log stops"), 1);

    // A day later (a server that runs for weeks) the copy starts again,
    // with the same total.
    g_hostile_now_us += 24LL * 3600 * 1000000;
    start("function init() for i = 1, 40 do print(('D'):rep(8192)) end end\n");
    mods_deinit(*game);
    EXPECT_EQ(capture.matching("$ DDDD").size(), total / line);
    EXPECT_EQ(capture.count("the console's copy to the log stops"), 2);
}

TEST_F(ModsHostile, SavedDataIsReadOnceAndNeverOversized) {
    struct Row {
        char const* what;
        size_t size;
        char const* want;
    } rows[] = {
        {"exactly full", MODS_DATA_MAX, "65536"},
        {"one byte over", MODS_DATA_MAX + 1, "0"},
        {"sixty MiB", 60u << 20, "0"},
        {"empty", 0, "0"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.what);
        LogCapture capture;
        {
            std::ofstream f(doc_path("main.bin"), std::ios::binary | std::ios::trunc);
            std::string chunk(1 << 20, 'd');
            for (size_t left = r.size; left > 0;) {
                size_t n = left < chunk.size() ? left : chunk.size();
                f.write(chunk.data(), (std::streamsize)n);
                left -= n;
            }
        }
        mods_reload(*game);
        EXPECT_EQ(out("k2.out = #(k2.data or '') .. ''"), r.want);
        EXPECT_EQ(capture.has("holds more than 65536 bytes"), r.size > MODS_DATA_MAX);
        EXPECT_LT(host().counters.bytes_used, (uint64_t)8 << 20);
    }
    // Read once per load: a change on disk shows after the next reload.
    std::ofstream(doc_path("main.bin"), std::ios::trunc) << "first";
    mods_reload(*game);
    EXPECT_EQ(out("k2.out = k2.data"), "first");
    std::ofstream(doc_path("main.bin"), std::ios::trunc) << "second";
    EXPECT_EQ(out("k2.out = k2.data"), "first");
    run("k2.data = 'saved'");
    EXPECT_EQ(driver_cloud_load("main.bin"), "saved");
    EXPECT_EQ(out("k2.out = k2.data"), "saved");
    mods_reload(*game);
    EXPECT_EQ(out("k2.out = k2.data"), "saved");
}

TEST_F(ModsHostile, FifosAreRefusedWithoutWaiting) {
    LogCapture capture;
    ASSERT_EQ(mkfifo(doc_path("main.bin").c_str(), 0600), 0);
    mods_reload(*game);
    EXPECT_EQ(out("k2.out = #(k2.data or '') .. ''"), "0");
    EXPECT_TRUE(capture.has("not a regular file"));

    ASSERT_EQ(mkfifo((dir + "/piped.lua").c_str(), 0600), 0);
    EXPECT_EQ(out("local ok, msg = pcall(require, 'piped') k2.out = tostring(ok) .. ',' .. msg"),
              "false,file missing");

    ASSERT_EQ(mkfifo((dir + "/pipedmain.lua").c_str(), 0600), 0);
    snprintf(game->mod_file, sizeof game->mod_file, "%s/pipedmain.lua", dir.c_str());
    mods_restart(*game, 0, var(VAR_DICT, 0));
    ASSERT_NE(game->mods, nullptr);
    EXPECT_FALSE(game->mods->is_okay());  // no init to run
    EXPECT_GE(capture.matching("not a regular file").size(), 3u);
}

TEST_F(ModsHostile, EventNumbersArriveExactly) {
    run("function event(e) k2.v = e.x end");
    double values[] = {1e-310, -1e-310, 0.1, 1.0 / 3, -0.0, 9007199254740993.0, 1e300,
                       -123456.789012345678, 5e-324, 1.7976931348623157e308, 120.5};
    for (double x : values) {
        SCOPED_TRACE(x);
        var e(VAR_DICT, 0);
        e["type"] = var("n");
        e["x"] = var(x);
        game->mods->event(e);
        ASSERT_TRUE(game->mods->is_okay());
        double got = api().param_get("v").__num__();
        EXPECT_EQ(std::memcmp(&got, &x, sizeof x), 0) << got;
    }
}

}  // namespace
