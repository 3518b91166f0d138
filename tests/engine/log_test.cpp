#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "log_capture.h"
#include "test_clock.h"
#include "zem_log.h"

namespace {

char const* g_info = "0";

char const* info() { return g_info; }

int64_t g_seconds = 5000;
int64_t seconds_clock() { return g_seconds * TEST_US_PER_SECOND; }

class LogTest : public ::testing::Test {
protected:
    LogCapture log;
    std::vector<std::string>& lines = log.lines();
    void SetUp() override {
        g_info = "0";
        zem_log_set_info_hook(info);
    }
    void TearDown() override { zem_log_set_info_hook(nullptr); }
};

TEST_F(LogTest, PrefixAndNewlineRules) {
    struct Case {
        char const* file;
        int line;
        char const* func;
        char const* msg;
        char const* want;
    } cases[] = {
        {"src/game/main", 42, "init", "hello", "[main:init:42] hello\n"},
        {"main.cpp", 7, "f", "done\n", "[main.cpp:f:7] done\n"},
        {"a/b/c", 1, "g", "", "[c:g:1] \n"},
        {"a/b/c", 0, "g", "no line", "no line\n"},
        {"a/b/c", 3, nullptr, "no function", "no function\n"},
        {nullptr, 3, "g", "no file", "no file\n"},
        {"dir/", 3, "g", "x", "[:g:3] x\n"},
    };
    for (auto const& c : cases) {
        lines.clear();
        _zem_iprintf(c.file, c.line, c.func, 0, "%s", c.msg);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.want) << c.msg;
    }
}

TEST_F(LogTest, TimeStampPrefixUnlessInfoIsZero) {
    g_info = "7001";
    _zem_iprintf("x/main", 42, "init", 0, "hello %d", 5);
    ASSERT_EQ(lines.size(), 1u);
    // "[7001][YYYY-MM-DD hh:mm:ss] " then the location and the message.
    std::string const& got = lines[0];
    std::string const shape = "[7001][dddd-dd-dd dd:dd:dd] [main:init:42] hello 5\n";
    ASSERT_EQ(got.size(), shape.size()) << got;
    for (size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'd' && i >= 6 && i < 26)
            EXPECT_TRUE(isdigit(static_cast<unsigned char>(got[i]))) << got;
        else
            EXPECT_EQ(got[i], shape[i]) << got;
    }
    EXPECT_EQ(got.rfind(_ZEM_PRINTF_PREFIX(), 0), 0u);
    EXPECT_EQ(std::string(_ZEM_PRINTF_PREFIX()).size(), 28u);

    g_info = "-1";
    _zem_iprintf(nullptr, 0, nullptr, 0, "x");
    EXPECT_EQ(lines[1].rfind("[-1][", 0), 0u);

    // Back to "0": the prefix is left out and the stored one emptied.
    g_info = "0";
    _zem_iprintf("f", 1, "g", 0, "y");
    EXPECT_EQ(lines[2], "[f:g:1] y\n");
    EXPECT_STREQ(_ZEM_PRINTF_PREFIX(), "");
}

TEST_F(LogTest, SilencedStdoutStillReachesACapture) {
    zem_log_set_stdout(false);
    ::testing::internal::CaptureStdout();
    _zem_iprintf("a/b/c", 5, "f", 0, "to stdout %d", 1);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[c:f:5] to stdout 1\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], out);
    if (getenv("ZEM_TEST_VERBOSE")) zem_log_set_stdout(true);
}

TEST_F(LogTest, LongInputsAreCutNotOverflowed) {
    std::string longname(1000, 'f');
    std::string longmsg(100000, 'm');
    _zem_iprintf(longname.c_str(), 12345, longname.c_str(), 0, "%s", longmsg.c_str());
    ASSERT_EQ(lines.size(), 1u);
    // Location prefix is bounded to 255 characters; the message is whole.
    EXPECT_EQ(lines[0].size(), 255u + longmsg.size() + 1);
    std::string huge_info(1000, '9');
    g_info = huge_info.c_str();
    _zem_iprintf(nullptr, 0, nullptr, 0, "m");
    EXPECT_EQ(lines[1].size(), 255u + 2);
}

TEST_F(LogTest, ExcerptsOfOutsideText) {
    std::string forged = "name\n[mod_server] $ join evil\r\x1b[2J";
    struct Case {
        std::string in;
        size_t max;
        std::string out;
    } cases[] = {
        {"", 10, ""},
        {"plain", 5, "plain"},
        {"plain!", 5, "plain..."},
        {forged, 200, "name [mod_server] $ join evil ?[2J"},
        // UTF-8 stays; a cut never splits a character.
        {"Zo\xc3\xab", 10, "Zo\xc3\xab"},
        {"Zo\xc3\xab", 3, "Zo..."},
        {"Zo\xc3\xab", 4, "Zo\xc3\xab"},
        {"\xe2\x82\xac\xf0\x9f\x9a\x80", 7, "\xe2\x82\xac\xf0\x9f\x9a\x80"},
        {"\xe2\x82\xac\xf0\x9f\x9a\x80", 6, "\xe2\x82\xac..."},
        // C1 controls (the 8-bit escape, CSI) and DEL are control bytes;
        // NEL and the Unicode separators end lines.
        {"a\xc2\x9b" "2Jb\x7f", 20, "a?2Jb?"},
        {"a\xc2\x85" "b\xe2\x80\xa8" "c\xe2\x80\xa9" "d", 20, "a b c d"},
        // Broken UTF-8, byte by byte: a lone continuation, a cut sequence at
        // the very end, overlongs, a surrogate, past U+10FFFF, raw C1 bytes.
        {"a\x80" "b", 20, "a?b"},
        {"ab\xc3", 20, "ab?"},
        {"\xc0\xaf\xe0\x80\xaf", 20, "?????"},
        {"\xed\xa0\x80", 20, "???"},
        {"\xf4\x90\x80\x80", 20, "????"},
        {"\x9b[31m", 20, "?[31m"},
        {"x", 0, ""},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(zem_log_excerpt(c.in, c.max), c.out) << c.in;
        EXPECT_EQ(zem_log_excerpt_c(c.in.c_str(), c.max), c.out) << c.in;
    }
    EXPECT_EQ(zem_log_excerpt_c(nullptr), "");
    EXPECT_EQ(zem_log_excerpt(nullptr, 5), "");
    EXPECT_EQ(zem_log_excerpt("abc", -1), "");
    std::string big(1 << 20, 'q');
    EXPECT_EQ(zem_log_excerpt_c(big.c_str()).size(), ZEM_LOG_EXCERPT + 3);
}

// A module's own limit by kind (the account-service client's).
#define zem_log_limited(owner, kind, ...) \
    do {                                  \
        if (zem_log_allowed(owner, kind)) zem_log(__VA_ARGS__); \
    } while (0)

// Kinds are counted apart, by owner and kind; the count goes out before the
// next written line of the kind or at a flush once the quiet time is over.
TEST_F(LogTest, RepeatsOfAKindAreCounted) {
    TestClockScope clock(seconds_clock);
    g_seconds = 5000;
    zem_log_repeats_forget(nullptr);
    for (int i = 0; i < 500; i++) {
        zem_log_limited("page", "bad", "bad %d", i);
        zem_log_limited("page", "worse", "worse %d", i);
        zem_log_limited("other", "bad", "other bad %d", i);
    }
    EXPECT_EQ(log.count("bad "), 2);  // "bad 0" and "other bad 0"
    EXPECT_EQ(log.count("worse "), 1);
    EXPECT_EQ(lines.size(), 3u);
    g_seconds += ZEM_LOG_REPEAT_SECONDS - 1;
    zem_log_repeats_flush();
    EXPECT_EQ(lines.size(), 3u);
    g_seconds += 1;
    zem_log_limited("page", "bad", "bad late");
    ASSERT_EQ(lines.size(), 5u);
    auto ends_with = [](std::string const& line, std::string const& end) {
        return line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
    };
    EXPECT_TRUE(ends_with(lines[3], "] page: 499 more 'bad' lines in the last 60 seconds\n")) << lines[3];
    EXPECT_TRUE(ends_with(lines[4], "] bad late\n")) << lines[4];
    zem_log_repeats_flush();
    EXPECT_EQ(log.count("page: 499 more 'worse' lines in the last 60 seconds\n"), 1);
    EXPECT_EQ(log.count("other: 499 more 'bad' lines"), 1);
    EXPECT_EQ(lines.size(), 7u);
    zem_log_repeats_flush();  // counted once
    EXPECT_EQ(lines.size(), 7u);
    zem_log_limited("page", "worse", "worse again");  // written in full after its count
    EXPECT_EQ(log.count("worse again"), 1);
    // A module starting afresh forgets its kinds, counts and all.
    zem_log_limited("other", "bad", "other bad unwritten");
    zem_log_repeats_forget("other");
    zem_log_limited("other", "bad", "other bad anew");
    EXPECT_EQ(log.count("other bad anew"), 1);
    EXPECT_EQ(log.count("other: 1 more"), 0);
    // Shorter quiet times, and never below a second.
    zem_log_repeats_forget(nullptr);
    for (int quiet : {0, 1, 5}) {
        int written = 0;
        for (int s = 0; s < 10; s++) {
            g_seconds++;
            for (int i = 0; i < 3; i++) written += zem_log_allowed("q", std::to_string(quiet).c_str(), quiet);
        }
        EXPECT_EQ(written, quiet == 5 ? 2 : 10) << quiet;
    }
    // The counts still held go out when the program ends.
    zem_log_repeats_forget(nullptr);
    zem_log_limited("end", "kind", "first");
    zem_log_limited("end", "kind", "second");
    zem_log_end();
    EXPECT_EQ(log.count("end: 1 more 'kind' lines in the last 0 seconds"), 1);
    zem_log_accounts_refill();
}

}  // namespace

// ---- accounts of outside sources ----

int64_t g_ms = 0;
int64_t ms_clock() { return g_ms * TEST_US_PER_MS; }

class LogAccounts : public LogTest {
protected:
    TestClockScope clock{ms_clock};
    void SetUp() override {
        LogTest::SetUp();
        g_ms = 10000000;
    }
    // Bytes written on the log's lines.
    size_t bytes() const {
        size_t n = 0;
        for (auto const& l : lines) n += l.size();
        return n;
    }
};

// A source writes its burst, then what it earns back; the rest is counted,
// and the count goes out once a minute, and when the program ends.
TEST_F(LogAccounts, ASourcePastItsShareIsCountedNotWritten) {
    ZemLogAccountRef page = zem_log_account_new("page");
    std::string const text(90, 'p');  // 91 bytes a line
    auto flood = [&](int n) {
        ZemLogSource source(page);
        for (int i = 0; i < n; i++) _zem_iprintf(nullptr, 0, nullptr, 0, "%s", text.c_str());
    };
    // 10,000 lines a second for a minute of 10 ms frames; the program's own
    // line every frame is never held back.
    for (int frame = 0; frame < 6000; frame++) {
        flood(100);
        zem_log("own line");
        zem_log_accounts_flush();
        g_ms += 10;
    }
    int const written = log.count(text);
    long long const want = (ZEM_LOG_ACCOUNT_BURST + 60 * ZEM_LOG_ACCOUNT_RATE) / 91;
    EXPECT_NEAR(written, want, 2 * ZEM_LOG_ACCOUNT_RATE / 91 + 2);
    EXPECT_EQ(log.count("own line"), 6000);
    // The count came once, a minute after counting began.
    ASSERT_EQ(log.count("page: "), 0);
    g_ms += 2000;
    zem_log_accounts_flush();
    auto counts = log.matching("page: ");
    ASSERT_EQ(counts.size(), 1u);
    long long held = 600000 - written;
    EXPECT_NE(counts[0].find("page: " + std::to_string(held) + " lines (" + std::to_string(held * 91) +
                             " bytes) not written in the last 6"),
              std::string::npos)
        << counts[0];
    EXPECT_EQ(page->held_lines(), 0);
    zem_log_accounts_flush();
    EXPECT_EQ(log.count("page: "), 1);

    // Later counts: at most one line a minute; the last goes out at the end.
    log.clear();
    for (int s = 0; s < 150; s++) {
        flood(100);
        zem_log_accounts_flush();
        g_ms += 1000;
    }
    EXPECT_EQ(log.count("page: "), 2);
    EXPECT_LE(bytes(), size_t(152 * ZEM_LOG_ACCOUNT_RATE + 3 * 200));
    zem_log_end();
    EXPECT_EQ(log.count("page: "), 3);
    EXPECT_EQ(page->held_lines(), 0);
    zem_log_accounts_refill();
}

// Scopes: the first source of a chain pays; the program's own lines are
// free; sources are apart; a named account is one for the run.
TEST_F(LogAccounts, TheFirstSourcePaysAndOwnLinesAreFree) {
    ZemLogAccountRef peer = zem_log_account_new("peer");
    ZemLogAccountRef mod = zem_log_account_new("mod");
    EXPECT_EQ(zem_log_source(), nullptr);
    {
        ZemLogSource a(peer);
        ZemLogSource b(mod);
        EXPECT_EQ(zem_log_source(), peer);
        zem_log("by the peer's message, in the mod's call");
        {
            ZemLogOwn own;
            EXPECT_EQ(zem_log_source(), nullptr);
            zem_log("the program's own");
        }
        EXPECT_EQ(zem_log_source(), peer);
    }
    EXPECT_EQ(zem_log_source(), nullptr);
    EXPECT_GT(peer->written_bytes(), 40);
    EXPECT_EQ(mod->written_bytes(), 0);
    size_t const one = lines[0].size();
    EXPECT_EQ(peer->written_bytes(), (long long)one);
    // Past its share, the peer alone is held back.
    {
        ZemLogSource a(peer);
        std::string big(ZEM_LOG_ACCOUNT_BURST, 'x');
        zem_log("%s", big.c_str());
        EXPECT_EQ(peer->held_lines(), 1);
        zem_log("small");
        EXPECT_EQ(peer->held_lines(), 1);
    }
    {
        ZemLogSource b(mod);
        zem_log("the mod's");
    }
    EXPECT_TRUE(log.has("small"));
    EXPECT_TRUE(log.has("the mod's"));
    EXPECT_FALSE(log.has("xxxx"));
    // A dropped account reports what it still counts.
    peer.reset();
    EXPECT_TRUE(log.has("peer: 1 lines ("));
    EXPECT_EQ(zem_log_account_named("server a:1"), zem_log_account_named("server a:1"));
    EXPECT_NE(zem_log_account_named("server a:1"), zem_log_account_named("server a:2"));
}

// ---- the shared pool ----

class LogPool : public LogAccounts {
protected:
    void SetUp() override {
        LogAccounts::SetUp();
        zem_log_pool_forget();
    }
    void TearDown() override {
        zem_log_pool_forget();
        LogAccounts::TearDown();
    }
    static std::string address(int i) {
        return "peers at 10." + std::to_string(i / 62500) + "." + std::to_string(i / 250 % 250) + "." +
               std::to_string(i % 250);
    }
};

// A crowd of sources writing without end: together they write what the pool
// earns, split evenly among them (none past an account's own rate), and a
// source that comes later and writes a few lines has every one written.
TEST_F(LogPool, ACrowdSharesThePoolsRateAndAQuietSourceIsWritten) {
    long long const line = 150;  // bytes of each of the crowd's lines
    int const seconds = 240;
    for (int flooders : {1, 3, 8, 64, 500}) {
        SCOPED_TRACE(std::to_string(flooders) + " flooders");
        zem_log_pool_forget();
        log.clear();
        std::vector<ZemLogAccountRef> crowd;
        for (int i = 0; i < flooders; i++) crowd.push_back(zem_log_account_pooled(address(i)));
        long long start = 0;
        for (auto const& a : crowd) start += a->tokens();
        // Each a start, and the first of them more while the newcomers'
        // share lasts.
        EXPECT_EQ(start, std::min<long long>(flooders * ZEM_LOG_POOL_START, ZEM_LOG_POOL_STARTS_BURST) +
                             std::min<long long>(flooders * (ZEM_LOG_POOL_ACCOUNT_BURST - ZEM_LOG_POOL_START),
                                                 ZEM_LOG_POOL_NEWCOMERS_BURST));
        ZemLogAccountRef quiet;
        long long quiet_start = 0;
        std::vector<long long> before_last_minute;
        // Ten lines a second each, more than any share; the quiet source
        // joins after a minute and says two lines a second apart.
        for (int step = 0; step < seconds * 10; step++) {
            if (step == (seconds - 60) * 10)
                for (auto const& a : crowd) before_last_minute.push_back(a->written_bytes());
            for (auto const& a : crowd) a->take(size_t(line));
            int const quiet_step = step - 600;
            if (quiet_step == 0) {
                quiet = zem_log_account_pooled("peers at 192.0.2.7");
                quiet_start = quiet->tokens();
            }
            if (quiet_step == 0 || quiet_step == 10 || quiet_step == 20) {
                ZemLogSource source(quiet);
                zem_log("quiet source's line %d", quiet_step / 10);
            }
            g_ms += 100;
        }
        for (int i = 0; i < 3; i++) EXPECT_TRUE(log.has("quiet source's line " + std::to_string(i))) << i;
        EXPECT_EQ(quiet->held_lines(), 0);

        long long const rate = std::min<long long>(flooders * ZEM_LOG_ACCOUNT_RATE, ZEM_LOG_POOL_RATE);
        long long total = 0;
        for (auto const& a : crowd) total += a->written_bytes();
        long long const earned = start + seconds * rate;
        EXPECT_LE(total, earned);
        // The quiet source fills its account from the pool too.
        long long const quiet_earned = quiet->written_bytes() + quiet->tokens() - quiet_start;
        EXPECT_GE(total, earned - quiet_earned - flooders * line - 2 * rate / 10);
        // The last minute (the quiet source full again): an even share each.
        long long const share = 60 * std::min<long long>(ZEM_LOG_ACCOUNT_RATE, ZEM_LOG_POOL_RATE / flooders);
        for (size_t i = 0; i < crowd.size(); i++) {
            long long const wrote = crowd[i]->written_bytes() - before_last_minute[i];
            EXPECT_GE(wrote, share - 2 * line) << crowd[i]->name();
            EXPECT_LE(wrote, share + line) << crowd[i]->name();
        }
    }
}

// A burst of sources the pool has never seen (a server opening, a match's
// players coming back from their homes), all at once or a few a second:
// every one has its join and its first lines written, up to a full
// server's worth at once and past it at the newcomers' rate.
TEST_F(LogPool, ABurstOfNewSourcesHasEveryFirstLineWritten) {
    struct Case {
        char const* what;
        int sources;
        int per_second;  // 0: all at once
    } const cases[] = {
        {"40 at once", 40, 0},
        {"a full server at once", 256, 0},
        {"200 at 10 a second", 200, 10},
        {"600 at 4 a second", 600, 4},
    };
    // The sizes of a join line and a chat line on README's server.
    std::string const name(15, 'n'), text(120, 't');
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        zem_log_pool_forget();
        log.clear();
        for (int i = 0; i < c.sources; i++) {
            {
                ZemLogSource source(zem_log_account_pooled(address(i)));
                zem_log("$ join: uid u%d, name %s, seat %d", i, name.c_str(), i % 8 + 1);
            }
            for (int l = 0; l < 3; l++) {
                ZemLogSource source(zem_log_account_pooled(address(i)));
                zem_log("$ chat: uid u%d, name %s: %d %s", i, name.c_str(), l, text.c_str());
            }
            if (c.per_second > 0) g_ms += 1000 / c.per_second;
        }
        int joins = 0;
        for (int i = 0; i < c.sources; i++) joins += log.has("$ join: uid u" + std::to_string(i) + ",");
        EXPECT_EQ(joins, c.sources);
        EXPECT_EQ(log.count("$ chat: uid u"), 3 * c.sources);
    }
}

// More sources than the pool keeps, each joining and leaving once every
// 20 s (a few bytes a second each), beside a quiet player that joined first
// and talks and leaves half-way, and one that comes a minute before the
// end: both have every line written, and the crowd coming back finds its
// accounts as it left them, spent, never a fresh start from the newcomers'
// share, so together it writes what the pool earns.
TEST_F(LogPool, MoreSourcesThanThePoolKeepsLeaveAQuietOneItsLines) {
    int const seconds = 300, period = 20, steps = 10;  // steps of 100 ms a second
    struct Said {
        int step;
        char const* source;
        char const* line;
    } const quiet[] = {
        {0, "peers at 192.0.2.7", "join: uid honest"},
        {150 * steps, "peers at 192.0.2.7", "chat: uid honest: the first line"},
        {151 * steps, "peers at 192.0.2.7", "chat: uid honest: the second line"},
        {155 * steps, "peers at 192.0.2.7", "leave: uid honest"},
        {240 * steps, "peers at 192.0.2.8", "join: uid second"},
        {241 * steps, "peers at 192.0.2.8", "chat: uid second: the first line"},
        {242 * steps, "peers at 192.0.2.8", "chat: uid second: the second line"},
        {260 * steps, "peers at 192.0.2.8", "leave: uid second"},
    };
    for (int sources : {4000, 5000, 3 * int(ZEM_LOG_POOL_ACCOUNTS)}) {
        SCOPED_TRACE(std::to_string(sources) + " sources");
        zem_log_pool_forget();
        log.clear();
        long long newcomers_before = 0;
        int newcomers_fell = 0;
        auto say = [](std::string const& source, std::string const& line) {
            ZemLogSource paid(zem_log_account_pooled(source));
            zem_log("%s", line.c_str());
        };
        for (int step = 0; step < seconds * steps; step++) {
            for (Said const& q : quiet)
                if (q.step == step) say(q.source, q.line);
            // The crowd's sources in turn, each once a period.
            int const slice = step % (period * steps), slices = period * steps;
            for (int i = sources * slice / slices; i < sources * (slice + 1) / slices; i++) {
                std::string const who = "uid c" + std::to_string(step) + "_" + std::to_string(i);
                say(address(i), "$ join: " + who + ", name of the crowd, no free seat: watches");
                say(address(i), "$ leave: " + who + ", name of the crowd, watched");
            }
            if (step % steps == 0) {
                zem_log_accounts_flush();
                ASSERT_LE(zem_log_pool_size(), ZEM_LOG_POOL_ACCOUNTS);
                // What the pool keeps for newcomers only grows once every
                // source has come, but for a new one's start.
                long long const newcomers = zem_log_pool_newcomers();
                if (step > (period + 1) * steps && newcomers < newcomers_before) newcomers_fell++;
                newcomers_before = newcomers;
            }
            g_ms += 1000 / steps;
        }
        long long crowd = 0;  // bytes the crowd wrote
        for (auto const& l : lines)
            if (l.find(", name of the crowd") != std::string::npos) crowd += (long long)l.size();
        for (Said const& q : quiet) EXPECT_EQ(log.count(q.line), 1) << q.line;
        // New sources came in the first period only: the crowd took no start
        // after it, and wrote its starts and what the pool earned.
        EXPECT_EQ(newcomers_fell, 1);  // the second quiet player's start
        EXPECT_LE(crowd, ZEM_LOG_POOL_STARTS_BURST + ZEM_LOG_POOL_NEWCOMERS_BURST +
                             period * (ZEM_LOG_POOL_STARTS_RATE + ZEM_LOG_POOL_NEWCOMERS_RATE) +
                             seconds * ZEM_LOG_POOL_RATE);
        EXPECT_GT(crowd, seconds * ZEM_LOG_POOL_RATE / 2);
    }
}

// Sources that come and go under new names (more than the pool keeps)
// bring no fresh burst: all of them write what the newcomers' starts and
// share and the rates allow. Their counts come in a few lines a minute, not a line
// each.
TEST_F(LogPool, NewSourcesWithoutEndBringNoFreshBursts) {
    int const sources = 3 * int(ZEM_LOG_POOL_ACCOUNTS);
    int const seconds = 120;
    long long written = 0;
    for (int i = 0; i < sources; i++) {
        // Each new source writes until it is held back, one a frame of
        // 1000 / (sources / seconds) ms.
        ZemLogAccountRef a = zem_log_account_pooled(address(i));
        while (a->take(150)) written += 150;
        a->take(150);
        if (i % (sources / seconds / 10) == 0) g_ms += 100;
        zem_log_accounts_flush();
        EXPECT_LE(zem_log_pool_size(), ZEM_LOG_POOL_ACCOUNTS);
    }
    long long const most =
        ZEM_LOG_POOL_STARTS_BURST + ZEM_LOG_POOL_NEWCOMERS_BURST +
        (seconds + 1) * (ZEM_LOG_POOL_RATE + ZEM_LOG_POOL_STARTS_RATE + ZEM_LOG_POOL_NEWCOMERS_RATE);
    EXPECT_LE(written, most);
    // They write with their starts: what the pool earns goes to the accounts
    // kept, which these sources never use again.
    EXPECT_GT(written, (ZEM_LOG_POOL_STARTS_BURST + ZEM_LOG_POOL_NEWCOMERS_BURST +
                        seconds * (ZEM_LOG_POOL_STARTS_RATE + ZEM_LOG_POOL_NEWCOMERS_RATE)) / 2);
    // Counts: a named line for the few that held back most and one for the
    // others (those let go included), once a minute and at the end.
    g_ms += 61000;
    zem_log_accounts_flush();
    zem_log_end();
    auto counts = log.matching("not written in the last");
    EXPECT_LE(counts.size(), 4 * (ZEM_LOG_POOL_REPORTS + 1));
    EXPECT_GE(log.count("more sources sharing their pool: "), 2);
    // Each source's two held lines are counted once.
    long long held = 0;
    for (auto const& l : counts) {
        size_t const end = l.find(" lines (");
        ASSERT_NE(end, std::string::npos) << l;
        held += atoll(l.c_str() + l.rfind(' ', end - 1) + 1);
    }
    EXPECT_EQ(held, 2LL * sources);
}
