// One log account per outside source, on the real program: a hosting
// player's game in its window runs a mod; what the mod's calls, a peer's
// messages and the mod's page make the program write is charged to that
// source's account. A row asks for one kind of line from one source twice:
// with the account full the lines the call documents are written; with it
// spent they are counted on that account, not written, while the program's
// own lines go on. And the lines of honest calls, exactly, every call.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "builds.h"
#include "game.h"
#include "game_server.h"
#include "game_view.h"
#include "log_capture.h"
#include "markup_fixture.h"
#include "mods.h"
#include "mods_api.h"
#include "mods_fixture.h"
#include "net.h"
#include "shell_game.h"
#include "test_clock.h"
#include "zem_base64.h"
#include "zem_gui_label.h"

namespace {

int64_t g_sources_us = 0;
int64_t sources_clock() { return g_sources_us; }

// The mod does a kind of thing when asked by a console line (its own call)
// or by a peer's message ("message" with the kind); "picture" shows the
// picture in k2.png, "pixart" a picture item of a text of its own.
constexpr char kMod[] = R"(
N = 0
function init()
    k2.state = "menu"
    k2.html = "<p>start</p>"
end
function kind(k)
    N = N + 1
    if k == "print" then
        print("printed row " .. N)
    elseif k == "music" then
        k2.play_music("mus-row" .. N)
    elseif k == "purchase" then
        k2_ext_call("kestro2:iap", "")
    elseif k == "state" then
        if k2.state == "lobby" then k2.state = "menu" else k2.state = "lobby" end
    elseif k == "picture" then
        k2.html = "<table><tr><td><p>row " .. N .. "</p><tr><td><img data='" .. k2.png .. "'/></table>"
    elseif k == "pixart" then
        k2.state = "play"
        local o = k2.new_image("", 100, 100, 24, 24)
        o.has_image = false
        o.has_draw = true
        o.draw_type = "P"
        o.draw_pixart = "row" .. N
        o.image_w, o.image_h, o.image_cx, o.image_cy = 24, 24, 12, 12
    end
end
function event(e)
    if type(e) == "table" and e.type == "net:message" then kind(e.value) end
    if type(e) == "table" and e.type == "net:leave" then print("left: " .. e.name) end
end
)";

class LogSources : public ShellGame {
protected:
    void SetUp() override {
        ShellGame::SetUp();
        // A stub browser: the purchase rows start it.
        std::string bin = tmp.root + "/bin";
        mkdir(bin.c_str(), 0755);
        std::string stub = "#!/bin/sh\nexit 0\n";
        ASSERT_TRUE(driver_file_save((bin + "/xdg-open").c_str(), stub.data(), (int)stub.size()));
        chmod((bin + "/xdg-open").c_str(), 0755);
        old_path = getenv("PATH") ? getenv("PATH") : "";
        setenv("PATH", (bin + ":" + old_path).c_str(), 1);
        g_sources_us = 1000000000;
        clock = std::make_unique<TestClockScope>(sources_clock);
        start_mod("sources.lua", kMod);
        ASSERT_TRUE(g->mods && g->mods->is_okay());
        frames(5);
    }
    void TearDown() override {
        delete peer;
        peer = nullptr;
        clock.reset();
        setenv("PATH", old_path.c_str(), 1);
        ShellGame::TearDown();
    }
    void frames(int n) {
        for (int i = 0; i < n; i++) {
            _main_tick();
            if (peer) {
                peer->loop(0);
                NetMessage m;
                while (peer->poll(&m)) {
                }
            }
        }
    }
    // Frames until done() holds, at most ten seconds of wall time.
    bool frames_until(std::function<bool()> const& done) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < end) {
            frames(1);
            ::poll(nullptr, 0, 1);
        }
        return done();
    }
    // A player joined to this game's server over loopback.
    void join_peer() {
        ASSERT_TRUE(game_server_init(*g, 0, ""));
        peer = new NetClient();
        peer->init("127.0.0.1", g->server->port, "peer1", "Peer", "");
        ASSERT_TRUE(peer->open());
        ASSERT_TRUE(frames_until([&] { return g->server && g->server->count_peers() == 1; }));
    }
    // Spends what an account holds, to the last byte.
    static void spend(ZemLogAccountRef const& account) {
        ZemLogSource source(account);
        std::string const line(200, 's');
        while (account->held_lines() == 0) zem_log("%s", line.c_str());
        while (account->take(1)) {
        }
    }

    std::unique_ptr<TestClockScope> clock;
    NetClient* peer = nullptr;
    std::string old_path;
};

TEST_F(LogSources, EachLineIsChargedToTheSourceThatAskedForIt) {
    join_peer();
    ZemLogAccountRef const mod = mods_log_account();
    ZemLogAccountRef const page = mods_page_log_account();
    ZemLogAccountRef const by_peer = zem_log_account_pooled("peers at 127.0.0.1");
    struct Row {
        char const* source;  // "mod", "peer" or "page"
        char const* kind;
        char const* line;            // the documented line it writes
        ZemLogAccountRef account;    // who pays for it
    } const rows[] = {
        {"mod", "music", "play_music: mus-row", mod},
        {"mod", "purchase", "IAP:USING_STEAM:BEGIN", mod},
        {"mod", "state", "trans: ", mod},
        {"mod", "picture", "mipmap levels", mod},
        {"mod", "pixart", "pixart add: row", mod},
        {"peer", "music", "play_music: mus-row", by_peer},
        {"peer", "purchase", "IAP:USING_STEAM:BEGIN", by_peer},
        {"peer", "state", "trans: ", by_peer},
        {"peer", "picture", "mipmap levels", by_peer},
        // The console's copy of what a peer's message made the mod print.
        {"peer", "print", "$ printed row", by_peer},
        // A picture the page decodes as it paints: the page pays.
        {"page", "picture", "mipmap levels", page},
    };
    uint32_t color = 0x102030ff;
    for (Row const& r : rows) {
        SCOPED_TRACE(std::string(r.source) + " x " + r.kind);
        auto ask = [&] {
            builds_hud_reset();  // the one-page-a-second gate starts afresh
            DataImage::cache_clear();
            DataImage::budget_refill();  // the test's clock stands still
            std::string png = markup_png(4, 4, color += 0x100);
            g->mods_api->params["png"] =
                var(base64_encode(reinterpret_cast<unsigned char const*>(png.data()), unsigned(png.size())));
            std::string const k = r.kind;
            if (std::string(r.source) == "mod") {
                g->mods->script("kind('" + k + "')", "test");
            } else if (std::string(r.source) == "peer") {
                peer->send("", "message", k, NET_FLAG_RELIABLE);
            } else {
                // A picture the mod put on its page waits for the decoding
                // budget; the page decodes and uploads it when it paints.
                DataImage::budget_refill(0);
                g->mods->script("kind('" + k + "')", "test");
                frames(2);
                LogCapture::clear();  // what the mod's call wrote
                DataImage::budget_refill();
            }
        };
        auto back = [&] {
            if (std::string(g->view.current) == "menus_webiap") g->view.pop(2);
            g->mods->script("k2.state = 'menu'", "test");
            frames(3);
        };
        for (bool spent : {false, true}) {
            SCOPED_TRACE(spent ? "account spent" : "account full");
            zem_log_accounts_refill();
            LogCapture log;
            if (spent) spend(r.account);
            long long const held = r.account->held_lines();
            long long const paid = r.account->written_bytes();
            ask();
            if (!spent) {
                ASSERT_TRUE(frames_until([&] { return log.has(r.line); }));
                EXPECT_GT(r.account->written_bytes(), paid);
            } else {
                ASSERT_TRUE(frames_until([&] { return r.account->held_lines() > held; }));
                frames(10);
                EXPECT_FALSE(log.has(r.line));
                zem_log("the program's own line");
                EXPECT_TRUE(log.has("the program's own line"));
            }
            for (auto const& l : log.lines()) EXPECT_EQ(l.find('\x1b'), std::string::npos) << l;
            back();
            g_sources_us += 2000000;
        }
    }
}

// Honest calls write their documented lines, every call: a server's mod
// playing three pieces of music and showing two ads.
class HonestCalls : public ModsFixture {};

TEST_F(HonestCalls, AServersModWritesItsDocumentedLinesEveryCall) {
    LogCapture log;
    start("function init()\n"
          "  for _, name in ipairs({'mus-menu', 'mus-galaxy', 'Zo\xc3\xab'}) do k2.play_music(name) end\n"
          "  k2_ext_call('kestro2:ads:show', 'banner')\n"
          "  k2_ext_call('kestro2:ads:show', 'banner')\n"
          "end\n");
    EXPECT_EQ(log.count("] play_music: mus-menu\n"), 1);
    EXPECT_EQ(log.count("] play_music: mus-galaxy\n"), 1);
    EXPECT_EQ(log.count("] play_music: Zo\xc3\xab\n"), 1);
    EXPECT_EQ(log.count("] kestro2:ads:show banner\n"), 2);
    // And again: no quiet time.
    run("k2.play_music('mus-menu') k2_ext_call('kestro2:ads:show', 'banner')");
    EXPECT_EQ(log.count("] play_music: mus-menu\n"), 2);
    EXPECT_EQ(log.count("] kestro2:ads:show banner\n"), 3);
    EXPECT_EQ(mods_log_account()->held_lines(), 0);
}

// The connections of one address are one source: a sender that joins again
// under a new uid finds the account its address has spent, for its messages
// and its leave alike.
TEST_F(LogSources, ANewUidFromTheSameAddressFindsItsAccountSpent) {
    join_peer();
    ZemLogAccountRef const by_address = zem_log_account_pooled("peers at 127.0.0.1");
    NetClient second;
    second.init("127.0.0.1", g->server->port, "peer2", "Peer2", "");
    ASSERT_TRUE(second.open());
    auto looped = [&](auto done) {
        return frames_until([&] {
            second.loop(0);
            NetMessage m("", "", "", "", 0);
            while (second.poll(&m)) {
            }
            return done();
        });
    };
    ASSERT_TRUE(looped([&] { return g->server->count_peers() == 2; }));

    zem_log_accounts_refill();
    spend(by_address);
    LogCapture log;
    long long const held = by_address->held_lines();
    second.send("", "message", "music", NET_FLAG_RELIABLE);
    ASSERT_TRUE(looped([&] { return by_address->held_lines() > held; }));
    frames(10);
    EXPECT_FALSE(log.has("play_music: mus-row"));
    // Its leave too, its connection gone.
    long long const held_before_leave = by_address->held_lines();
    second.deinit();
    ASSERT_TRUE(frames_until([&] { return by_address->held_lines() > held_before_leave; }));
    frames(10);
    EXPECT_FALSE(log.has("left: "));
    EXPECT_EQ(zem_log_account_pooled("peer peer2")->written_bytes(), 0);
}

// The console's copy of the lines peers made the mod print is paid by their
// address and leaves the copy's daily total to the mod's own lines: a crowd
// printing through the mod cannot stop the operator's log for the day.
TEST_F(LogSources, PeersPrintsLeaveTheDailyCopyToTheModsOwnLines) {
    join_peer();
    ZemLogAccountRef const by_peer = zem_log_account_pooled("peers at 127.0.0.1");
    zem_log_accounts_refill();
    _mods_log_echo_total_set(400);  // about twenty lines of the copy a day
    LogCapture log;
    long long const paid = by_peer->written_bytes();
    for (int i = 0; i < 40; i++) peer->send("", "message", "print", NET_FLAG_RELIABLE);
    ASSERT_TRUE(frames_until([&] { return log.count("$ printed row") == 40; }));
    EXPECT_GT(by_peer->written_bytes(), paid + 40 * 16);
    g->mods->script("kind('print')", "test");
    EXPECT_EQ(log.count("$ printed row"), 41);
    EXPECT_FALSE(log.has("stops for the day"));
    _mods_log_echo_total_set(MODS_LOG_ECHO_TOTAL);
}

}  // namespace
