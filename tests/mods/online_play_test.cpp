// The built-in online client (mod_play.lua) and its galaxy map (mod_map.lua)
// in a real Lua state, joined over loopback to a NetServer the test drives.
// Events from the servers are either sent for real or handed to the mod
// directly; what the client sends is read from its endpoint's outbox.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <random>

#include "builds.h"
#include "log_capture.h"
#include "mods_embed.h"
#include "mods_fixture.h"
#include "net.h"
#include "test_clock.h"
#include "zem_driver.h"

namespace {

std::string const kFixtureMap =
    "{\"clans_id\": \"7\","
    " \"stars\": \"id,x,y,size,color,name,routes,regions,clans_id,marker,label"
    "`1,0,0,40,ffcc00,Sol,+2;3,+2:3,7,00ff00,Home"
    "`2,300,0,30,3366ff,Vega,-3,,,,"
    "`3,0,300,20,ff3333,Rigel,4,,8,ff0000,"
    "`bad,x,1,2,ffffff,Bad,,,,,\","
    " \"wars\": \"stars_id,attacker_id,defender_id,attacker_points,defender_points,attacker_color,defender_color"
    "`3,7,8,5,1,00ff00,ff0000\","
    " \"users\": \"id,stars_id,clans_id,image,color,name`u1,1,7,ship,ff00ff,alice`u2,2,8,ship,00ffff,bob"
    "`u3,99,8,ship,00ffff,lost\","
    " \"clans\": \"id,name,icon`7,Seven,`8,Eight,\"}";

class OnlinePlay : public ModsFixture {
protected:
    void SetUp() override {
        ModsFixture::SetUp();
        home.init("127.0.0.1", 0, "server", "Server", "");
        ASSERT_TRUE(home.open());
        snprintf(game->settings.uid, sizeof game->settings.uid, "u1");
        snprintf(game->settings.uname, sizeof game->settings.uname, "Alice");
        snprintf(game->login_server, sizeof game->login_server, "127.0.0.1:%d", home.port);
        snprintf(game->login_token, sizeof game->login_token, "tok");
        game->online = 1;
    }
    void TearDown() override {
        ModsFixture::TearDown();
        home.deinit();
    }
    void start_play() {
        snprintf(game->mod_file, sizeof game->mod_file, "%s/mod_play.lua", dir.c_str());
        var params(VAR_DICT, 0);
        params["name"] = var("Alice");
        mods_restart(*game, 0, params);
        ASSERT_NE(game->mods, nullptr);
        ASSERT_NE(game->client, nullptr);
    }
    void event(std::string const& type, var value = var(""), std::string const& uid = "") {
        var e(VAR_DICT, 0);
        e["type"] = var(type);
        e["value"] = value;
        e["uid"] = var(uid);
        mods_event(*game, e);
    }
    // What the client queued since the last call, "type=value" each.
    std::vector<std::string> taken() {
        std::vector<std::string> r;
        if (!game->client) return r;
        for (auto const& m : game->client->outbox) r.push_back(m.type + "=" + m.data);
        game->client->outbox.clear();
        return r;
    }
    std::string state() { return api().param_get("state").__str__(); }
    std::string where() {
        return game->client ? game->client->host + ":" + std::to_string(game->client->port) : "";
    }
    std::string home_at() { return "127.0.0.1:" + std::to_string(home.port); }
    // One frame of both ends; the server's messages are collected.
    void frame() {
        home.loop(1);
        NetMessage m;
        while (home.poll(&m)) got.push_back(m);
        game_client_loop(*game);
    }
    template <typename Pred>
    bool frames_until(Pred done, int limit = 400) {
        for (int i = 0; i < limit; ++i) {
            frame();
            if (done()) return true;
        }
        return false;
    }
    std::vector<std::string> chat() {
        std::vector<std::string> r;
        if (game->chat)
            for (auto const& l : game->chat->lines) r.push_back(l.text);
        return r;
    }
    int console_lines(std::string const& text) {
        int c = 0;
        for (auto const& l : api().log) c += l.find(text) != std::string::npos;
        return c;
    }
    // Records the extension calls and sounds the mod makes instead of making them.
    void record_calls() {
        run("global('CALLS') CALLS = {} "
            "k2_ext_call = function(n, v) CALLS[#CALLS + 1] = n .. ' ' .. v return '' end "
            "k2.play_sound = function(n) CALLS[#CALLS + 1] = 'sound ' .. n end");
    }
    std::vector<std::string> calls(std::string const& prefix = "") {
        std::vector<std::string> r;
        api().params["ncalls"] = var(0);
        run("k2.ncalls = #CALLS");
        int count = (int)api().param_get("ncalls").__num__();
        for (int i = 1; i <= count; ++i) {
            std::string s = out("k2.out = CALLS[" + std::to_string(i) + "]");
            if (s.rfind(prefix, 0) == 0) r.push_back(s);
        }
        run("CALLS = {}");
        return r;
    }

    NetServer home;
    std::vector<NetMessage> got;
};

int64_t g_play_now_us = 0;
int64_t _play_clock() { return g_play_now_us; }

std::vector<std::string> S(std::initializer_list<char const*> l) {
    return std::vector<std::string>(l.begin(), l.end());
}

TEST(OnlineScripts, EachEmbeddedScriptInflatesToItsSource) {
    std::vector<std::string> names;
    for (ModsEmbedEntry const* e = mods_embed; e->name; e++) {
        names.push_back(e->name);
        std::string src = driver_file_load((std::string(ZEM_SOURCE_DIR) + "/src/mods/lua/" + e->name).c_str());
        EXPECT_EQ(_mods_embed_decode(e->zdata, e->zsize), src) << e->name;
    }
    EXPECT_EQ(names, S({"mod_map.lua", "mod_api.lua", "mod_util.lua", "mod_json.lua", "mod_play.lua"}));
}

TEST_F(OnlinePlay, GreetingCookieAndSessionOverTheNetwork) {
    start_play();
    EXPECT_EQ(where(), home_at());
    EXPECT_EQ(api().param_get("tab").__str__(), "play");
    // The mod's own messages (the transport adds "join" and "ping").
    auto types = [&] {
        std::vector<std::string> r;
        for (auto const& m : got)
            if (m.type != "join" && m.type != "ping") r.push_back(m.type);
        return r;
    };
    auto data = [&](size_t i) {
        for (auto const& m : got)
            if (m.type != "join" && m.type != "ping" && i-- == 0) return m.data;
        return std::string("(none)");
    };
    ASSERT_TRUE(frames_until([&] { return types().size() >= 4; }));
    ASSERT_EQ(types(), S({"opts", "cookie", "session", "vinfo"}));
    EXPECT_EQ(data(0), api().param_get("gsize").__str__());
    EXPECT_EQ(data(1), "");
    EXPECT_EQ(data(2), "");
    EXPECT_EQ(data(3), api().param_get("vinfo").__str__());
    EXPECT_EQ(got.back().uid, "u1");

    // The home server hands out a cookie and a session; both come back.
    got.clear();
    home.send("u1", "cookie:set", "c00kie", NET_FLAG_RELIABLE);
    home.send("u1", "session:set", "s1", NET_FLAG_RELIABLE);
    home.send("u1", "cookie:get", "", NET_FLAG_RELIABLE);
    home.send("u1", "session:get", "", NET_FLAG_RELIABLE);
    ASSERT_TRUE(frames_until([&] { return types().size() >= 2; }));
    EXPECT_EQ(types(), S({"cookie", "session"}));
    EXPECT_EQ(data(0), "c00kie");
    EXPECT_EQ(data(1), "s1");
    EXPECT_EQ(driver_file_load((docs.docs + "/mod_play.bin").c_str()), "c00kie");
    EXPECT_TRUE(host().is_okay());
}

// The client and its map keep their helpers to themselves: the mod's
// globals are the engine's table and the map's three entry points.
TEST_F(OnlinePlay, ScriptsKeepTheirHelpersLocal) {
    start_play();
    EXPECT_EQ(out("k2.out = type(GAME) .. type(map_module_init) .. ','"
                  " .. type(t_split) .. type(t_rows) .. type(split) .. type(fields) .. type(table_rows)"),
              "tablefunction,nilnilnilnilnil");
}

TEST_F(OnlinePlay, JoinTexts) {
    start_play();
    api().params["data"];  // nothing saved yet
    taken();
    struct Row {
        char const* action;
        char const* where;    // empty: ignored
        char const* request;
    } rows[] = {
        {"join:127.0.0.1:7000:t:r", "127.0.0.1:7000", "r"},
        {"join:127.0.0.1:7001::r", "127.0.0.1:7001", ""},       // an empty token shifts the request into its place
        {"join::127.0.0.1::7005:::t:r:", "127.0.0.1:7005", "r"}, // every empty piece is dropped
        {"join:127.0.0.1:7002:t:a:b", "127.0.0.1:7002", "a"},   // the request is the fourth field
        {"join:127.0.0.1:7003:t", "127.0.0.1:7003", ""},        // three fields: no request
        {"join:127.0.0.1:7004", "127.0.0.1:7004", ""},
        {"join:127.0.0.1:x:t:r", "", ""},
        {"join:127.0.0.1:70000:t:r", "", ""},
        {"join:127.0.0.1:0:t:r", "", ""},
        {"join:h", "", ""},
    };
    for (auto const& r : rows) {
        std::string before = where();
        int lines = console_lines("join:");
        event("onclick", var(r.action));
        if (*r.where) {
            EXPECT_EQ(where(), r.where) << r.action;
            auto sent = taken();
            ASSERT_EQ(sent.size(), 5u) << r.action;
            EXPECT_EQ(sent[0].rfind("opts=", 0), 0u);
            EXPECT_EQ(sent[1], "cookie=");
            EXPECT_EQ(sent[4], std::string("request=") + r.request);
        } else {
            EXPECT_EQ(where(), before) << r.action;
            EXPECT_TRUE(taken().empty()) << r.action;
            EXPECT_EQ(console_lines("join:"), lines + 1) << r.action;
        }
    }
    // The same from the server as JSON.
    event("net:join", var("{\"host\": \"127.0.0.1\", \"port\": 7010, \"token\": \"\", \"request\": \"x:y\"}"));
    EXPECT_EQ(where(), "127.0.0.1:7010");
    EXPECT_EQ(taken().back(), "request=x:y");
    event("net:join", var("{\"host\": \"127.0.0.1\", \"port\": 1e9}"));
    EXPECT_EQ(where(), "127.0.0.1:7010");
    EXPECT_TRUE(host().is_okay());
}

TEST_F(OnlinePlay, LeavingHomeQuitsLeavingElsewhereGoesHome) {
    start_play();
    api().param_set("data", var("saved"));
    event("onclick", var("join:127.0.0.1:7000:t:r"));
    taken();
    api().param_set("quit", var(true));
    api().param_set("state", var("play"));
    event("quit");  // state play, quit true: leave the match server
    EXPECT_EQ(where(), home_at());
    EXPECT_EQ(taken(), S({("opts=" + api().param_get("gsize").__str__()).c_str(), "cookie=saved",
                          "session=", ("vinfo=" + api().param_get("vinfo").__str__()).c_str()}));
    EXPECT_FALSE((bool)api().param_get("quit"));
    EXPECT_EQ(state(), "play");

    // "quit" is ignored while the parameter is false, and in "menu" and "tabs".
    event("quit");
    EXPECT_EQ(state(), "play");
    api().param_set("quit", var(true));
    api().param_set("state", var("tabs"));
    event("quit");
    EXPECT_EQ(state(), "tabs");

    event("net:disconnect");  // from home: back to the menus
    EXPECT_EQ(state(), "quit");
}

TEST_F(OnlinePlay, ErrorStopsConnectsAndLeaves) {
    start_play();
    event("net:error", var("Server full"));
    EXPECT_EQ(state(), "menu");
    EXPECT_EQ(api().param_get("html").__str__(), "<p>Server full</p>");
    taken();
    event("onclick", var("join:127.0.0.1:7000:t:r"));
    event("net:join", var("{\"host\": \"127.0.0.1\", \"port\": 7000}"));
    event("net:disconnect");
    EXPECT_EQ(where(), home_at());
    EXPECT_TRUE(taken().empty());
    EXPECT_EQ(state(), "menu");
}

TEST_F(OnlinePlay, ClientEventTable) {
    start_play();
    taken();
    event("net:state", var("play"));
    EXPECT_EQ(state(), "play");
    event("back");
    EXPECT_EQ(taken(), S({"stack:back="}));
    event("pause");
    EXPECT_EQ(state(), "pause");
    event("back");  // from the pause screen: the server's state again
    EXPECT_EQ(state(), "play");
    EXPECT_TRUE(taken().empty());
    api().param_set("state", var("lobby"));
    event("back");
    EXPECT_TRUE(taken().empty());
    event("onclick", var("resume"));
    EXPECT_EQ(state(), "play");
    event("pause");
    event("onclick", var("resume"));
    EXPECT_EQ(state(), "play");
    for (char const* p : {"html", "xhtml", "status", "tabs"}) {
        event(std::string("net:") + p, var(std::string("<p>") + p + "</p>"));
        EXPECT_EQ(api().param_get(p).__str__(), std::string("<p>") + p + "</p>");
    }
    event("suspend");
    event("resume");
    EXPECT_EQ(taken(), S({"suspend=", "resume="}));
    event("net:message", var("server says"));
    ASSERT_FALSE(chat().empty());
    EXPECT_EQ(chat().back(), "server says");
    EXPECT_EQ(game->chat->lines.back().color, 0x555555);
    event("net:module", var("client"));
    event("net:module", var("nothing"));
    EXPECT_TRUE(host().is_okay());
}

// A pause shows the server's page as it is: a page the server sends
// meanwhile is shown at once; Resume and Leave on it do what they say.
TEST_F(OnlinePlay, PauseShowsTheServersPage) {
    start_play();
    event("net:state", var("play"));
    std::string const page = "<input type='button' onclick='resume' /><input type='button' onclick='leave' />";
    event("net:html", var(page));
    for (char const* back_by : {"back", "resume"}) {
        SCOPED_TRACE(back_by);
        event("pause");
        EXPECT_EQ(state(), "pause");
        EXPECT_EQ(api().param_get("html").__str__(), page);
        event("net:html", var("<p>newer page</p>"));
        EXPECT_EQ(api().param_get("html").__str__(), "<p>newer page</p>");
        if (std::string(back_by) == "back") event("back");
        else event("onclick", var("resume"));
        EXPECT_EQ(state(), "play");
        EXPECT_EQ(api().param_get("html").__str__(), "<p>newer page</p>");
        event("net:html", var(page));
    }
    // A new state from the server ends the pause.
    event("pause");
    event("net:state", var("lobby"));
    EXPECT_EQ(state(), "lobby");
    // Leave on the page: from the home server back to the menus.
    event("net:state", var("play"));
    event("pause");
    event("onclick", var("leave"));
    EXPECT_EQ(state(), "quit");
    EXPECT_TRUE(host().is_okay());
}

TEST_F(OnlinePlay, OwnChatLines) {
    start_play();
    game->chat->reset();
    event("message", var("hi"));  // no colour yet: nothing shown
    EXPECT_TRUE(chat().empty());
    event("net:color", var("16711680"));
    struct Row {
        char const* typed;
        char const* shown;  // empty: nothing
    } rows[] = {
        {"hi", "<Alice> hi"},      {"  hello there \t", "<Alice> hello there"},
        {".hi", ""},               {"/quit", ""},
        {"M hi", ""},              {"m hi", ""},
        {"t x", ""},               {"C x", ""},
        {"b x", ""},               {"R x", ""},
        {"Mhi", "<Alice> Mhi"},    {"x hi", "<Alice> x hi"},
        {"/me waves", "Alice waves"}, {".me waves", "Alice waves"},
        {"   ", ""},               {"", ""},
        {".", ""},
    };
    for (auto const& r : rows) {
        game->chat->reset();
        event("message", var(r.typed));
        if (*r.shown) {
            ASSERT_EQ(chat().size(), 1u) << r.typed;
            EXPECT_EQ(chat()[0], r.shown) << r.typed;
            EXPECT_EQ(game->chat->lines[0].color, 0xff0000);
        } else {
            EXPECT_TRUE(chat().empty()) << r.typed;
        }
    }
    EXPECT_TRUE(taken().size() <= 4u);  // the greeting only: the chat sends lines itself
}

TEST_F(OnlinePlay, ServerChatAndPing) {
    start_play();
    record_calls();
    game->chat->reset();
    api().param_set("chat_enabled", var("1"));
    mods_loop(*game);
    run("loop(0)");
    event("net:chat", var("{\"uid\": \"u2\", \"value\": \"hey alice\", \"color\": 255}"));
    event("net:chat", var("{\"uid\": \"u1\", \"value\": \"I am Alice\", \"color\": 255, \"bgcolor\": 4}"));
    event("net:chat", var("{\"uid\": \"u2\", \"value\": {\"x\": 1}}"));
    ASSERT_EQ(chat(), S({"hey alice", "I am Alice"}));
    EXPECT_EQ(game->chat->lines[0].bgcolor, 0);
    EXPECT_EQ(game->chat->lines[1].bgcolor, 4);
    EXPECT_EQ(calls("sound"), S({"sound sfx-ping"}));
    EXPECT_TRUE(host().is_okay());
}

TEST_F(OnlinePlay, MalformedServerDataCostsOneLineEach) {
    start_play();
    for (char const* kind : {"net:chat", "net:view", "net:clip", "net:join", "net:map:show"}) {
        int before = (int)api().log.size();
        event(kind, var("{\"broken"));
        EXPECT_EQ((int)api().log.size(), before + 1) << kind;
        event("net:state", var(std::string("after ") + kind));
        EXPECT_EQ(state(), std::string("after ") + kind);
        EXPECT_TRUE(host().is_okay()) << kind;
    }
    // Shapes that decode but are wrong.
    for (char const* v : {"[1, 2, 3]", "[1, 2, 3, \"x\"]", "{}", "7", "null"}) {
        event("net:view", var(v));
        EXPECT_TRUE(host().is_okay()) << v;
    }
    event("net:map:show", var(kFixtureMap));
    EXPECT_EQ(state(), "scene");
    event("net:map:focus", var("1"));
    int before = (int)api().log.size();
    event("net:map:buttons", var("[{\"icon\": "));
    EXPECT_EQ((int)api().log.size(), before + 1);
    EXPECT_TRUE(host().is_okay());
}

// The saved blob goes to every server joined and every server may ask for
// it or replace it: the home server, a match server, the home server again.
TEST_F(OnlinePlay, CookieWithEveryServer) {
    start_play();
    api().param_set("data", var("home-cookie"));
    taken();
    auto saved = [&] { return driver_file_load((docs.docs + "/mod_play.bin").c_str()); };
    struct Row {
        char const* where;  // a join text, "leave", or "" to stay
        char const* greeting_cookie;
        char const* set;    // the server's new cookie
    } rows[] = {
        {"", nullptr, "from-home"},
        {"join:127.0.0.1:7000:t:r", "cookie=from-home", "from-match"},
        {"join:127.0.0.1:7001:t:r", "cookie=from-match", "from-second-match"},
        {"leave", "cookie=from-second-match", "home-again"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.where);
        if (std::string(r.where) == "leave") {
            api().param_set("quit", var(true));
            api().param_set("state", var("play"));
            event("quit");
            EXPECT_EQ(where(), home_at());
        } else if (*r.where) {
            event("onclick", var(r.where));
        }
        auto greet = taken();
        if (r.greeting_cookie) {
            ASSERT_GE(greet.size(), 4u);
            EXPECT_EQ(greet[1], r.greeting_cookie);
        } else {
            EXPECT_TRUE(greet.empty());
        }
        std::string had = "cookie=" + api().param_get("data").__str__();
        event("net:cookie:get");
        EXPECT_EQ(taken(), S({had.c_str()}));
        event("net:cookie:set", var(r.set));
        EXPECT_EQ(api().param_get("data").__str__(), r.set);
        EXPECT_EQ(saved(), r.set);
        event("net:session:set", var(std::string("s-") + r.set));
        event("net:session:get");
        EXPECT_EQ(taken(), S({(std::string("session=s-") + r.set).c_str()}));
    }
    EXPECT_EQ(console_lines("cookie"), 0);
    EXPECT_TRUE(host().is_okay());
}

// Without a login there is no home server: the client joins this program's
// own server (none here), greets it, and leaves to the menus when the
// transport gives the connection up (its own time-out, in real time: about
// 15 s; a minute of wall time bounds the wait).
TEST_F(OnlinePlay, WithoutAHomeServerTheJoinFailsAndLeaves) {
    g_play_now_us = 1000 * TEST_US_PER_SECOND;
    TestClockScope clock(_play_clock);
    LogCapture log;
    game->login_server[0] = 0;
    game->login_token[0] = 0;
    start_play();
    ASSERT_TRUE(game->client->is_local());
    EXPECT_EQ(where(), "localhost:0");
    EXPECT_EQ(api().param_get("tab").__str__(), "play");
    auto greet = taken();
    ASSERT_EQ(greet.size(), 4u);
    EXPECT_EQ(greet[1], "cookie=");
    EXPECT_NE(state(), "quit");
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (state() != "quit" && std::chrono::steady_clock::now() < end) {
        g_play_now_us += 20 * TEST_US_PER_MS;
        frame();
        usleep(20000);
    }
    ASSERT_EQ(state(), "quit");
    EXPECT_EQ(api().param_get("html").__str__(), "");
    // Nothing can be sent to port 0: said once, not at every try.
    EXPECT_LE(log.count("net: client service failed"), 1);
    EXPECT_TRUE(host().is_okay());
}

TEST_F(OnlinePlay, CommandsFormsAndUrls) {
    start_play();
    record_calls();
    api().param_set("state", var("play"));
    taken();
    event("net:ihtml", var("<p>wait</p>"));
    event("onclick", var("*!buy\tnow"));
    EXPECT_EQ(api().param_get("html").__str__(), "<p>wait</p>");
    event("onclick", var("*ping"));
    event("onchange", var("/say {$missing}!"));
    EXPECT_EQ(taken(), S({"buy=now", "ping=", "message=/say !"}));

    event("onclick", var("https://x/$(touch f)"));
    event("onclick", var("http://example.com/a"));
    event("onclick", var("file:///etc/passwd"));
    event("onclick", var("javascript:alert(1)"));
    event("onclick", var("iap"));
    event("net:ext:rank", var("5"));
    EXPECT_EQ(calls(), S({"kestro2:open_url https://x/$(touch f)", "kestro2:open_url http://example.com/a",
                          "kestro2:iap ", "kestro2:rank 5"}));

    // The opener runs the browser without a shell: the text stays one argument.
    std::string bin = docs.root + "/bin", rec = docs.root + "/argv.txt";
    mkdir(bin.c_str(), 0755);
    // Written aside and renamed, so the file is whole once it exists.
    std::string stub =
        "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + rec + ".tmp' && mv '" + rec + ".tmp' '" + rec + "'\n";
    ASSERT_TRUE(driver_file_save((bin + "/xdg-open").c_str(), stub.data(), (int)stub.size()));
    chmod((bin + "/xdg-open").c_str(), 0755);
    std::string old_path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + old_path).c_str(), 1);
    std::string cwd = docs.root + "/cwd";
    mkdir(cwd.c_str(), 0755);
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    EXPECT_EQ(driver_open_url("https://x/$(touch f)"), 0);
    EXPECT_NE(driver_open_url("file:///etc/passwd"), 0);
    for (int i = 0; i < 1000 && !driver_file_exists(rec.c_str()); i++) usleep(10000);
    EXPECT_EQ(driver_file_load(rec.c_str()), "https://x/$(touch f)\n");
    EXPECT_FALSE(driver_file_exists((cwd + "/f").c_str()));
    ASSERT_EQ(chdir(here), 0);
    setenv("PATH", old_path.c_str(), 1);
}

TEST_F(OnlinePlay, SoundNamesAreDataNames) {
    start_play();
    record_calls();
    for (char const* n : {"sfx-ping", "../etc/x", "a/b", "..", ""}) event("net:sound", var(n));
    event("net:music", var("mus-none"));
    event("net:music", var("/tmp/x"));
    EXPECT_EQ(calls("sound"), S({"sound sfx-ping"}));
    EXPECT_EQ(console_lines("refused name"), 5);
}

// What a server sends and the client prints to its console counts against
// the run's total of console copy to the log like any other line.
TEST_F(OnlinePlay, ServerTextsOnTheConsoleCountAgainstTheCopysTotal) {
    start_play();
    record_calls();
    size_t const total = 64 << 10;
    _mods_log_echo_total_set(total);
    LogCapture capture;
    std::string const name = "a/" + std::string(10000, 'x');
    size_t const line = std::string("mod_play: net:sound: refused name ").size() + name.size();
    for (int i = 0; i < 40; i++) event("net:sound", var(name));
    EXPECT_EQ(console_lines("refused name a/x"), 40);
    EXPECT_EQ(capture.matching("$ mod_play: net:sound: refused name").size(), total / line);
    EXPECT_EQ(capture.count("the console's copy to the log stops"), 1);
    EXPECT_TRUE(calls("sound").empty());
}

TEST_F(OnlinePlay, RankTextIsAWholeNumber) {
    LogCapture log;
    struct Row {
        char const* text;
        char const* logged;
    } rows[] = {
        {"99999999999", "beyond the last rank"},
        {"-5", "rank: cur = -5"},
        {"abc", "not a whole number"},
        {"3", "rank: cur = 3"},
        {"", "not a whole number"},
        {"1e400", "not a whole number"},
    };
    for (auto const& r : rows) {
        log.clear();
        builds_mods_api_ext_call(*game, "kestro2:rank", r.text);
        EXPECT_TRUE(log.has(r.logged)) << r.text;
    }
}

// ---- the map ----

class OnlineMap : public OnlinePlay {
protected:
    void SetUp() override {
        OnlinePlay::SetUp();
        start_play();
        event("net:map:show", var(kFixtureMap));
        ASSERT_EQ(state(), "scene");
        frames(1);  // the first frame also reports the chat and ads flags
        taken();
    }
    Kestro& k() { return game->data.kestro; }
    int count(bool (*pred)(Item const&)) {
        int c = 0;
        for (int i = 1; i < k().top; i++)
            if (k().items[i].in_use == 1 && pred(k().items[i])) c++;
        return c;
    }
    double num(std::string const& lua) {
        api().params["out"] = var();
        run("k2.out = " + lua);
        return api().param_get("out").__num__();
    }
    void frames(int n) {
        for (int i = 0; i < n; i++) run("loop(1/60)");
    }
    void pointer(char const* type, double x, double y, int n = 0, double dx = 0, double dy = 0) {
        var e(VAR_DICT, 0);
        e["type"] = var(type);
        e["value"] = var("");
        e["dx"] = var(dx);
        e["dy"] = var(dy);
        e["x"] = var(x);
        e["y"] = var(y);
        e["n"] = var(n);
        e["b"] = var(1);
        mods_event(*game, e);
    }
    int star_item(char const* id) {
        return (int)num(std::string("map_module_state().stars['") + id + "'].item.n");
    }
};

TEST_F(OnlineMap, BuildsStarsRoutesRegionsAndShips) {
    EXPECT_EQ(count([](Item const& it) { return it.has_planet != 0; }), 3);
    EXPECT_EQ(count([](Item const& it) { return it.has_draw && it.draw_type == 'L'; }), 3);  // star 4 does not exist
    EXPECT_EQ(count([](Item const& it) { return it.has_draw && it.draw_type == 'T'; }), 1);
    EXPECT_EQ(count([](Item const& it) {
                  return it.has_image && std::string(it.image_src) == "map-marker";
              }), 1);
    EXPECT_EQ(count([](Item const& it) {
                  return it.has_image && std::string(it.image_src) == "map-circle";
              }), 2);
    // 25 neutral ships, alice (own, 45) and bob; "lost" has no star.
    EXPECT_EQ(count([](Item const& it) {
                  return it.has_image && std::string(it.image_src) == "ship";
              }), 27);
    EXPECT_EQ(count([](Item const& it) {
                  return it.has_image && std::string(it.image_src) == "ship" && it.image_w == 45;
              }), 1);
    EXPECT_EQ(std::string(k().bkgr_src), "background05");
    EXPECT_TRUE(host().is_okay());
}

TEST_F(OnlineMap, RotationEasingAndMomentum) {
    record_calls();
    double ta0 = num("map_module_state().view.ta"), a0 = num("map_module_state().view.a");
    frames(1);
    auto c = calls("kestro2:map_rotate");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_NE(c[0].find("\"zscale\":0.65"), std::string::npos) << c[0];
    EXPECT_NE(c[0].find("\"zstar\":1"), std::string::npos) << c[0];
    // Idle turn: -0.025 rad/s, eased by (5 old + target) / 6 each frame.
    double ta = num("map_module_state().view.ta");
    EXPECT_NEAR(ta - ta0, -0.025 / 60, 1e-9);
    EXPECT_NEAR(num("map_module_state().view.a"), (5 * a0 + ta) / 6, 1e-9);

    // A tap on a star focuses it: the view size eases towards a quarter.
    int sol = star_item("2");
    pointer("ui:down", 300, 0, sol);
    pointer("ui:up", 300, 0, sol);
    EXPECT_EQ(taken(), S({"map:view=2"}));
    double w0 = num("map_module_state().view.w");
    frames(10);
    double target = 1.125 * 1920 / 4;
    EXPECT_NEAR(num("map_module_state().view.w"), target + (w0 - target) * std::pow(5.0 / 6, 10), 1e-6);
    c = calls("kestro2:map_rotate");
    ASSERT_EQ(c.size(), 10u);
    EXPECT_NEAR(num("map_module_state().view.zstar"), 0.25 + 0.75 * std::pow(5.0 / 6, 10), 1e-9);
    EXPECT_TRUE(host().is_okay());

    // A drag pans (a star is focused) and leaves momentum that decays by 0.95.
    pointer("ui:down", 0, 0);
    pointer("ui:motion", 0, 0, 0, 60, 0);
    double vx = num("map_module_state().view.vx");
    EXPECT_NEAR(vx, -60, 1e-9);
    pointer("ui:up", 60, 0);
    EXPECT_TRUE(taken().empty());  // a drag is no tap
    frames(3);
    EXPECT_NEAR(num("map_module_state().view.vx"), -60 * std::pow(0.95, 3), 1e-9);
}

TEST_F(OnlineMap, HostTurnsTheMarkedItems) {
    frames(30);
    int n = star_item("2");
    double aa = num("map_module_state().view.a"), zs = num("map_module_state().view.zscale");
    Item const& it = k().items[n];
    EXPECT_NEAR(it.position_x, 300 * std::cos(aa), 1e-3);
    EXPECT_NEAR(it.position_y, 300 * std::sin(aa) * zs, 1e-3);
    EXPECT_NEAR(it.planet_r, it.ships_production * num("map_module_state().view.zstar"), 1e-3);
}

TEST_F(OnlineMap, ButtonsAndTaps) {
    int rigel = star_item("3");
    pointer("ui:down", 0, 300, rigel);
    pointer("ui:up", 0, 300, rigel);
    EXPECT_EQ(taken(), S({"map:view=3"}));
    record_calls();
    event("net:map:buttons", var("[{\"icon\": \"ship\", \"label\": \"Play\", \"onclick\": \"map:play\"},"
                                 " {\"icon\": \"../x\", \"onclick\": \"map:scout\"}, {\"label\": \"none\"}]"));
    int play = 0, scout = 0;
    for (int i = 1; i < k().top; i++) {
        Item const& it = k().items[i];
        if (it.in_use == 1 && it.has_button && std::string(it.button_name) == "map:play/3") play = i;
        if (it.in_use == 1 && it.has_button && std::string(it.button_name) == "map:scout/3") scout = i;
    }
    ASSERT_NE(play, 0);
    ASSERT_NE(scout, 0);
    EXPECT_EQ(std::string(k().items[scout].image_src), "ship");  // the path was refused
    frames(20);
    EXPECT_EQ(k().items[play].render_alpha, 255);  // faded in
    pointer("ui:down", 0, 0, play);
    pointer("ui:up", 0, 0, play);
    EXPECT_EQ(taken(), S({"map:play=3"}));
    EXPECT_EQ(calls("sound"), S({"sound sfx-click"}));

    // A tap on empty space goes back to the whole map.
    pointer("ui:down", 900, 900);
    pointer("ui:up", 900, 900);
    EXPECT_NEAR(num("map_module_state().view.tw"), 1.125 * 1920, 1e-9);
    // Then a tap zooms towards the point.
    pointer("ui:down", 100, 50);
    pointer("ui:up", 100, 50);
    EXPECT_NEAR(num("map_module_state().view.tx"), 100, 1e-9);
    EXPECT_NEAR(num("map_module_state().view.tw"), 1.125 * 1920 / 2, 1e-9);

    // The own ship flies to a star; the status shows the way.
    event("net:map:goto", var("2"));
    frames(2);
    EXPECT_NE(std::string(k().status).find("Vega,  ETA: "), std::string::npos) << k().status;

    // A pause shows the server's page over the map; three ways back.
    event("net:html", var("<p>the server's page</p>"));
    struct Back {
        char const* type;
        char const* value;
    } const backs[] = {{"back", ""}, {"onclick", "resume"}, {"onclick", "map:resume"}};
    for (Back const& b : backs) {
        event("pause");
        EXPECT_EQ(state(), "dialog");
        EXPECT_EQ(api().param_get("html").__str__(), "<p>the server's page</p>");
        event(b.type, var(b.value));
        EXPECT_EQ(state(), "scene") << b.type << " " << b.value;
        EXPECT_EQ(api().param_get("html").__str__(), "<p>the server's page</p>");
    }
    EXPECT_TRUE(taken().empty());
    event("pause");
    event("onclick", var("map:leave"));
    EXPECT_EQ(taken(), S({"map:leave="}));

    // Leaving the map.
    event("quit");
    EXPECT_EQ(taken(), S({"map:leave="}));
    event("net:map:cleanup");
    EXPECT_EQ(count([](Item const& it) { return it.has_planet != 0; }), 0);
    EXPECT_TRUE(host().is_okay());
}

TEST_F(OnlineMap, HostileMapsAndRandomBytes) {
    char const* maps[] = {
        "{}", "[]", "{\"stars\": 5}", "{\"stars\": \"\"}", "{\"stars\": \"id\"}",
        "{\"stars\": \"id,x,y,size`1,nan,inf,5`2,1e999,0,5`3,0,0,-1`4,0,0,1e308\"}",
        "{\"stars\": \"id,x,y,size,routes,regions`1,0,0,9,1;1;;:;+;-9,+1:1;-:;x`2,5,5,9,1:2:3,+1\"}",
        "{\"stars\": \"id,x,y,size`1,0,0,9\", \"users\": \"id,stars_id,image`u1,1,../../x\", \"wars\": 3}",
        "{\"clans_id\": {}, \"users\": [], \"clans\": null}",
    };
    for (char const* m : maps) {
        event("net:map:show", var(m));
        frames(2);
        pointer("ui:down", 0, 0, 1);
        pointer("ui:up", 0, 0, 1);
        event("net:map:buttons", var("[{\"onclick\": \"a\"}]"));
        event("net:map:goto", var("1"));
        EXPECT_TRUE(host().is_okay()) << m;
    }
    std::mt19937 rng(27);
    std::string alphabet = "0123456789,`;:+-abcdefx.{}[]\"e ";
    for (int round = 0; round < 150; round++) {
        std::string stars = "id,x,y,size,color,name,routes,regions,clans_id,marker,label`";
        int len = 20 + (int)(rng() % 200);
        for (int i = 0; i < len; i++) stars += alphabet[rng() % alphabet.size()];
        std::string users = "id,stars_id,clans_id,image,color,name`";
        for (int i = 0; i < 40; i++) users += alphabet[rng() % alphabet.size()];
        std::string text = "{\"clans_id\": \"1\", \"stars\": \"" + stars + "\", \"users\": \"" + users +
                           "\", \"wars\": \"stars_id`1`2\"}";
        if (round % 3 == 0) {
            std::string raw;
            for (int i = 0; i < 64; i++) raw += (char)(rng() % 256);
            text = raw;
        }
        event("net:map:show", var(text));
        frames(1);
        pointer("ui:down", (double)(rng() % 2000) - 1000, 0, (int)(rng() % 40));
        pointer("ui:motion", 0, 0, 0, (double)(rng() % 200) - 100, 1);
        pointer("ui:up", 0, 0, (int)(rng() % 40));
        ASSERT_TRUE(host().is_okay()) << round;
    }
}

// A text box on the map, from a label's position, size, alignment and a
// generous width per character.
struct MapBox {
    double x0, y0, x1, y1;
    std::string text;
};

bool map_boxes_overlap(MapBox const& a, MapBox const& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// A map of n stars at random points of the map's disc, with routes, and
// the player on the first star.
std::string random_map(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string stars = "id,x,y,size,color,name,routes,regions,clans_id,marker,label";
    for (int i = 1; i <= n; i++) {
        double a = (rng() % 6283) / 1000.0, d = rng() % 960;
        stars += "`" + std::to_string(i) + "," + std::to_string((int)(std::cos(a) * d)) + "," +
                 std::to_string((int)(std::sin(a) * d)) + "," + std::to_string(10 + rng() % 70) + ",3399ff,Star" +
                 std::to_string(i) + "," + std::to_string(1 + rng() % n) + ";+" + std::to_string(1 + rng() % n) +
                 ",,1,,Label of star " + std::to_string(i);
    }
    return "{\"clans_id\": \"1\", \"stars\": \"" + stars +
           "\", \"users\": \"id,stars_id,clans_id,image,color,name`u1,1,1,ship,ffff00,alice\","
           " \"clans\": \"id,name,icon`1,Ones,\"}";
}

// Tapping any star leaves a view that can be read: finite, zoomed and
// turned within the map's ranges, the background covering the screen,
// every star's name shown once the view has settled and the own ship's
// marker off the info panel; a tap on empty space brings the whole map back.
TEST_F(OnlineMap, EveryStarFocusesAReadableView) {
    double const Z = 1.125 * 1920, pi = std::acos(-1.0);
    for (std::string const& map : {kFixtureMap, random_map(500, 7)}) {
        event("net:map:show", var(map));
        frames(2);
        int stars = (int)num("#map_module_state().star_list");
        ASSERT_GT(stars, 2);
        int covered = 0;
        for (int i = 1; i <= stars; i++) {
            std::string star = "map_module_state().star_list[" + std::to_string(i) + "]";
            int n = (int)num(star + ".item.n");
            pointer("ui:down", 0, 0, n);
            pointer("ui:up", 0, 0, n);
            event("net:map:buttons", var("[{\"icon\": \"ship\", \"label\": \"Play\", \"onclick\": \"map:play\"}]"));
            frames(i % 25 == 1 ? 60 : 4);  // some settle, the rest are tapped in a hurry
            SCOPED_TRACE("star " + std::to_string(i));
            for (char const* f : {"x", "y", "w", "a", "ta", "zscale", "zstar"})
                ASSERT_TRUE(std::isfinite(num(std::string("map_module_state().view.") + f))) << f;
            double w = num("map_module_state().view.w");
            EXPECT_GE(w, Z / 4 - 1e-6);
            EXPECT_LE(w, Z + 1e-6);
            EXPECT_NEAR(num("map_module_state().view.tw"), Z / 4, 1e-9);
            EXPECT_LE(std::fabs(num("map_module_state().view.ta")), pi + 1e-9);
            EXPECT_LE(std::fabs(num("map_module_state().view.x")), 1920 + 1e-6);
            EXPECT_LE(std::fabs(num("map_module_state().view.y")), 1920 + 1e-6);
            // The background picture's margin (zoom - 1 of half the screen's
            // diagonal, at least 1/sqrt(2) of its smaller side) covers the drift.
            double zoom = k().bkgr_zoom, dx = k().bkgr_dx, dy = k().bkgr_dy;
            EXPECT_GE(zoom, 1.125);
            EXPECT_LE(std::hypot(dx, dy), (zoom - 1) / std::sqrt(2.0) + 1e-6);
            // Zoomed to an area, every star's name shows, the focused one's too.
            if (i % 25 == 1) {
                EXPECT_EQ(num("(function() local c = 0 for _, s in ipairs(map_module_state().star_list) do "
                              "if s.label.render_alpha == 255 then c = c + 1 end end return c end)()"),
                          stars);
            }
            EXPECT_EQ(num(star + ".label.render_alpha"), 255);
            // The marker (a ring with ticks, 75 units across) keeps off the
            // info panel's texts.
            if (num("map_module_state().own.star == " + star + " and 1 or 0") == 1) {
                Item const& mk = k().items[(int)num("map_module_state().marker.n")];
                MapBox ring{mk.position_x - 37.5, mk.position_y - 37.5, mk.position_x + 37.5, mk.position_y + 37.5, ""};
                std::string info = out("local t = {} for _, o in ipairs(map_module_state().info) do "
                                       "t[#t + 1] = o.n end k2.out = table.concat(t, ',') .. ','");
                ASSERT_NE(info, ",");
                for (size_t at = 0, next; (next = info.find(',', at)) != std::string::npos; at = next + 1) {
                    Item const& it = k().items[std::stoi(info.substr(at, next - at))];
                    if (!it.has_label) continue;
                    double lw = strnlen(it.label_text, sizeof it.label_text) * it.label_size * 0.6;
                    double x0 = it.position_x + (it.label_align - 1) * lw / 2;
                    double y0 = it.position_y + (it.label_valign - 1) * it.label_size / 2.0;
                    if (map_boxes_overlap(ring, {x0, y0, x0 + lw, y0 + it.label_size, ""})) {
                        covered++;
                        ADD_FAILURE() << "the marker covers '" << it.label_text << "'";
                    }
                }
            }
            if (covered > 3) break;
        }
        EXPECT_EQ(covered, 0);
        pointer("ui:down", 5000, 5000);
        pointer("ui:up", 5000, 5000);
        frames(90);
        EXPECT_NEAR(num("map_module_state().view.w"), Z, 1);
        EXPECT_TRUE(host().is_okay());
    }
}

// Long idling and wild drags keep the turn in its range; the turn keeps its
// place on screen when it wraps. A zoomed view pans a full step over the map
// and half a step beyond its edge, without a wall.
TEST_F(OnlineMap, TurnStaysInRangeAndPansResistBeyondTheEdge) {
    double const pi = std::acos(-1.0);
    run("local v = map_module_state().view v.ta = 4 * 3.14159265 + 0.5 v.a = v.ta - 0.01");
    frames(1);
    EXPECT_NEAR(num("map_module_state().view.ta"), 0.5 - 0.025 / 60 + 4 * 3.14159265 - 4 * pi, 1e-6);
    EXPECT_NEAR(num("map_module_state().view.ta - map_module_state().view.a"), 0.01 * 5 / 6 - 0.025 / 60 * 5 / 6,
                1e-6);
    // Turning by dragging, round and round.
    pointer("ui:down", 0, 0);
    for (int i = 0; i < 200; i++) pointer("ui:motion", 0, 0, 0, 400, 0);
    pointer("ui:up", 0, 0);
    frames(5);
    EXPECT_LE(std::fabs(num("map_module_state().view.ta")), pi + 1e-9);
    // Panning the view of a focused star.
    int vega = star_item("2");
    pointer("ui:down", 0, 0, vega);
    pointer("ui:up", 0, 0, vega);
    double x = num("map_module_state().view.tx");
    ASSERT_LT(std::fabs(x), 400);
    pointer("ui:down", 0, 0);
    for (int i = 0; i < 6; i++) {
        x += std::fabs(x) > 960 ? 150 : 300;  // the edge is at 960
        pointer("ui:motion", 0, 0, 0, -300, 0);
        EXPECT_NEAR(num("map_module_state().view.tx"), x, 1e-9) << i;
    }
    EXPECT_GT(x, 1100);
    for (int i = 0; i < 500; i++) pointer("ui:motion", 0, 0, 0, -300, 300);
    pointer("ui:up", 0, 0);
    EXPECT_GT(num("map_module_state().view.tx"), 1920);
    EXPECT_LT(num("map_module_state().view.ty"), -1920);
    frames(200);
    for (char const* f : {"x", "y", "w", "a"})
        EXPECT_TRUE(std::isfinite(num(std::string("map_module_state().view.") + f))) << f;
    // The background still covers the screen.
    EXPECT_LE(std::hypot(k().bkgr_dx, k().bkgr_dy), (k().bkgr_zoom - 1) / std::sqrt(2.0) + 1e-6);
    EXPECT_TRUE(host().is_okay());
}

TEST_F(OnlineMap, FullItemTableStopsTheBuild) {
    std::string stars = "id,x,y,size,routes";
    for (int i = 0; i < 1500; i++) {
        stars += "`" + std::to_string(i) + "," + std::to_string(i % 900) + "," + std::to_string(i / 2) +
                 ",10," + std::to_string((i + 1) % 1500) + ";" + std::to_string((i + 2) % 1500);
    }
    event("net:map:show", var("{\"stars\": \"" + stars + "\"}"));
    EXPECT_GE(console_lines("item table is full"), 1);
    frames(2);
    EXPECT_TRUE(host().is_okay());
}

}  // namespace
