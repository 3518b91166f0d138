// The dedicated server mod: in a real Lua state fed join and leave events,
// and as the real program hosting a match that clients play over loopback.

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "kestro_sync.h"
#include "chat.h"
#include "game.h"
#include "game_client.h"
#include "mods_fixture.h"
#include "net.h"
#include "raw_peer.h"
#include "server_process.h"
#include "states.h"

namespace {

std::string const kServerMod = std::string(ZEM_BINARY_DIR) + "/data/mod_server.lua";

class ServerMod : public ModsFixture {
protected:
    void SetUp() override {
        ModsFixture::SetUp();
        snprintf(game->mod_file, sizeof game->mod_file, "%s", kServerMod.c_str());
        restart({});
        ASSERT_NE(game->server, nullptr);
    }
    // The peers joined over the network go before the server.
    void TearDown() override {
        peers.clear();
        ModsFixture::TearDown();
    }
    void send(std::string const& type, std::string const& uid, std::string const& name = "") {
        var e(VAR_DICT, 0);
        e["type"] = var(type);
        e["uid"] = var(uid);
        e["name"] = var(name);
        mods_event(*game, e);
    }
    // A chat line typed by uid, as the server hands it to the mod.
    void chat(std::string const& uid, std::string const& text) {
        var e(VAR_DICT, 0);
        e["type"] = var("net:message");
        e["uid"] = var(uid);
        e["value"] = var(text);
        mods_event(*game, e);
    }
    Kestro& k() { return game->data.kestro; }
    // n frames of the server's simulation at 60 a second.
    void frames(int n) {
        for (int i = 0; i < n; i++) run_the_game_sim(*game, 1.0f / 60);
    }
    // The user items joined under uid.
    int users_of(std::string const& uid) {
        int c = 0;
        for (int i = 1; i < k().top; i++)
            c += k().items[i].in_use == 1 && k().items[i].has_user && uid == k().items[i].user_uid;
        return c;
    }
    int planets_of(std::string const& uid) {
        int c = 0;
        for (int i = 1; i < k().top; i++) {
            Item const& it = k().items[i];
            if (it.in_use == 1 && it.has_planet && uid == kestro_item_read(k(), it.owner_n).user_uid) c++;
        }
        return c;
    }
    std::string state() { return api().param_get("state").__str__(); }
    // (Re)starts the mod: two seats on any free port, and these parameters.
    void restart(std::map<std::string, int> const& extra) {
        var params(VAR_DICT, 0);
        params["port"] = var(0);
        params["homes"] = var(2);
        for (auto const& kv : extra) params[kv.first] = var(kv.second);
        mods_restart(*game, 0, params);
        ASSERT_NE(game->mods_api, nullptr);
    }
    // Users other than the neutral one that own a planet.
    int owners() {
        std::set<int> r;
        for (int i = 1; i < k().top; i++) {
            Item const& it = k().items[i];
            if (it.in_use != 1 || !it.has_planet) continue;
            Item const& u = kestro_item_read(k(), it.owner_n);
            if (!u.user_neutral) r.insert(it.owner_n);
        }
        return (int)r.size();
    }
    // Ships on each planet the neutral user holds.
    std::map<int, float> neutral_ships() {
        std::map<int, float> r;
        for (int i = 1; i < k().top; i++) {
            Item const& it = k().items[i];
            if (it.in_use == 1 && it.has_planet && kestro_item_read(k(), it.owner_n).user_neutral)
                r[i] = it.ships_value;
        }
        return r;
    }
    // The user item joined under uid (0 when none).
    int user_of(std::string const& uid) {
        for (int i = 1; i < k().top; i++)
            if (k().items[i].in_use == 1 && k().items[i].has_user && uid == k().items[i].user_uid) return i;
        return 0;
    }
    // Fleets of the computer players (users that are not neutral and have
    // no uid).
    int bot_fleets() {
        int c = 0;
        for (int i = 1; i < k().top; i++) {
            Item const& it = k().items[i];
            if (it.in_use != 1 || !it.has_fleet) continue;
            Item const& u = kestro_item_read(k(), it.owner_n);
            c += !u.user_neutral && std::string(u.user_uid).empty();
        }
        return c;
    }
    // The messages queued for uid, "type=value" each.
    std::vector<std::string> sent_to(std::string const& uid) {
        std::vector<std::string> r;
        for (auto const& m : game->server->outbox)
            if (m.uid == uid) r.push_back(m.type + "=" + m.data);
        return r;
    }

    // Players over ENet: the server's loop and every peer's run until
    // done() holds (false after a second or so).
    std::vector<std::unique_ptr<RawPeer>> peers;
    bool pump(std::function<bool()> const& done) {
        for (int i = 0; i < 5000; i++) {
            game_server_loop(*game);
            for (auto& p : peers) p->service();
            if (done()) return true;
            usleep(200);
        }
        return false;
    }
    // Joins uid over ENet from the address `from`, one connection at a time.
    void join(std::string const& uid, std::string const& from) {
        peers.push_back(std::make_unique<RawPeer>(game->server->port, NET_PROTOCOL_VERSION, from.c_str()));
        RawPeer* r = peers.back().get();
        ASSERT_TRUE(pump([&] { return r->has("challenge"); })) << uid;
        r->send_frame(uid, uid, "", "ping", "");
        ASSERT_TRUE(pump([&] { return r->has("state"); })) << uid;
    }
    // A chat crowd: per_address uids "c<a>_<i>" joined from each of
    // `addresses` addresses, 127.0.0.2 on; they are the first peers.
    std::vector<std::string> join_crowd(int addresses, int per_address) {
        std::vector<std::string> crowd;
        for (int a = 0; a < addresses; a++)
            for (int i = 0; i < per_address; i++) {
                crowd.push_back("c" + std::to_string(a) + "_" + std::to_string(i));
                join(crowd.back(), "127.0.0." + std::to_string(2 + a));
            }
        return crowd;
    }
    // Frame n of a crowd chatting beside an honest player: each of the
    // crowd says a line every `period` frames, spread over them, and the
    // honest player "honest line <honest_lines>" once a second. The lines
    // sent.
    int talk(int n, std::vector<std::string> const& crowd, int period, RawPeer& honest, int& honest_lines) {
        int sent = 0;
        for (size_t j = 0; j < crowd.size(); j++)
            if (n % period == int(j * 7) % period) {
                peers[j]->send_frame(crowd[j], crowd[j], "", "message", "crowd line " + std::to_string(n));
                sent++;
            }
        if (n % 60 == 30) {
            honest.send_frame("honest", "honest", "", "message", "honest line " + std::to_string(honest_lines++));
            sent++;
        }
        return sent;
    }
};

// The uid a relayed chat line names as its sender ("" for the server's own).
std::string sender_of(std::string const& data) {
    size_t at = data.find("\"uid\":\"");
    if (at == std::string::npos) return "";
    return data.substr(at + 7, data.find('"', at + 7) - at - 7);
}

TEST_F(ServerMod, JoinRejoinWatchAndLeave) {
    EXPECT_EQ(state(), "empty");
    int planets = 0;
    for (int i = 1; i < k().top; i++) planets += k().items[i].in_use == 1 && k().items[i].has_planet;
    EXPECT_EQ(planets, 24 + 2);

    send("net:join", "u1", "alice");
    EXPECT_EQ(state(), "play");
    EXPECT_EQ(users_of("u1"), 1);
    EXPECT_EQ(planets_of("u1"), 1);
    EXPECT_TRUE(log_has("join: uid u1, name alice, seat 1"));
    EXPECT_TRUE(log_has("match: started (seed 1, 2 seats, 24 neutral planets)"));
    auto msgs = sent_to("u1");
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].rfind("color=", 0), 0u);
    EXPECT_EQ(msgs[1], "state=play");

    // The built-in online client's request after its join gets the page a
    // pause shows, with Resume and Leave; a request from nobody gets nothing.
    send("net:request", "u1");
    msgs = sent_to("u1");
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_EQ(msgs[2].rfind("html=", 0), 0u);
    EXPECT_NE(msgs[2].find("onclick='resume'"), std::string::npos) << msgs[2];
    EXPECT_NE(msgs[2].find("onclick='leave'"), std::string::npos) << msgs[2];
    send("net:request", "stranger");
    EXPECT_TRUE(sent_to("stranger").empty());

    // Join again and rejoin: the same user.
    send("net:join", "u1", "alice");
    send("net:rejoin", "u1", "alice");
    EXPECT_EQ(users_of("u1"), 1);
    EXPECT_EQ(planets_of("u1"), 1);

    send("net:join", "u2", "");
    EXPECT_EQ(users_of("u2"), 1);
    // Past the last home planet: watches.
    send("net:join", "u3", "carol");
    EXPECT_EQ(users_of("u3"), 0);
    EXPECT_TRUE(log_has("join: uid u3, name carol, no free seat: watches"));
    // A watcher's chat colour: white.
    auto to_carol = sent_to("u3");
    ASSERT_EQ(to_carol.size(), 2u);
    EXPECT_EQ(to_carol[0], "color=16777215");
    EXPECT_EQ(to_carol[1], "state=play");

    // A leave of someone who never joined, and malformed events, change nothing.
    send("net:leave", "nobody");
    var bad(VAR_DICT, 0);
    bad["type"] = var(5);
    mods_event(*game, bad);
    mods_event(*game, var("text"));
    var no_uid(VAR_DICT, 0);
    no_uid["type"] = var("net:join");
    mods_event(*game, no_uid);
    send("net:whatever", "u1");
    send("net:join", "", "empty uid");
    EXPECT_TRUE(game->mods->is_okay());
    EXPECT_EQ(state(), "play");

    send("net:leave", "u1");
    send("net:leave", "u1");
    EXPECT_EQ(state(), "play");
    EXPECT_TRUE(log_has("leave: uid u1, name alice, seat 1: a computer player takes it over"));
    // A seat is free again: the next joiner plays.
    send("net:join", "u4", "dave");
    EXPECT_EQ(users_of("u4"), 1);
    send("net:leave", "u2");
    send("net:leave", "u3");
    EXPECT_EQ(state(), "play");
    send("net:leave", "u4");
    EXPECT_EQ(state(), "empty");
    EXPECT_TRUE(log_has("match: ended, everybody left"));
    EXPECT_EQ(users_of("u1") + users_of("u2") + users_of("u4"), 0);
    // A name cannot start a log line of its own.
    send("net:join", "u\n5", "ev\nmatch: x");
    EXPECT_TRUE(log_has("join: uid u?5, name ev?match: x, seat 1"));
    for (auto const& line : api().log) EXPECT_NE(line.rfind("match: x", 0), 0u) << line;
    EXPECT_TRUE(game->mods->is_okay());
}

// Computer players hold every seat by default and wait while nobody plays;
// neutral planets never grow. -bots 0 leaves the seats free.
TEST_F(ServerMod, ComputerPlayersHoldTheSeatsAndNeutralsDoNotGrow) {
    EXPECT_EQ(owners(), 2);
    auto before = neutral_ships();
    ASSERT_EQ(before.size(), 24u);
    // Nobody plays: nothing moves.
    for (int i = 0; i < 120; i++) run_the_game_sim(*game, 1.0f / 60);
    EXPECT_EQ(neutral_ships(), before);
    // A player: the match runs, the computer player plays, and what stays
    // neutral has at most the ships it had.
    send("net:join", "u1", "alice");
    for (int i = 0; i < 60 * 20; i++) run_the_game_sim(*game, 1.0f / 60);
    auto after = neutral_ships();
    EXPECT_LT(after.size(), before.size()) << "the computer player took no planet";
    for (auto const& kv : after) EXPECT_LE(kv.second, before[kv.first] + 0.001f) << "planet " << kv.first;
    EXPECT_TRUE(game->mods->is_okay());

    restart({{"bots", 0}});
    EXPECT_EQ(owners(), 0);
    send("net:join", "u1", "alice");
    EXPECT_EQ(planets_of("u1"), 1);
    EXPECT_EQ(owners(), 1);
    send("net:leave", "u1");
    EXPECT_TRUE(log_has("leave: uid u1, name alice, seat 1: free"));
    EXPECT_EQ(state(), "empty");

    // A player who leaves a free seat while another plays on comes back to
    // the same user with all it had, not to a fresh one beside it.
    send("net:join", "u1", "alice");
    send("net:join", "u2", "bob");
    auto user_of = [&](std::string const& uid) {
        for (int i = 1; i < k().top; i++)
            if (k().items[i].in_use == 1 && k().items[i].has_user && uid == k().items[i].user_uid) return i;
        return 0;
    };
    int bob = user_of("u2");
    int bob_home = 0;
    for (int i = 1; i < k().top; i++)
        if (k().items[i].in_use == 1 && k().items[i].has_planet && k().items[i].owner_n == bob) bob_home = i;
    ASSERT_NE(bob_home, 0);
    k().items[bob_home].ships_value = 700;
    send("net:leave", "u2");
    EXPECT_TRUE(log_has("leave: uid u2, name bob, seat 2: free"));
    EXPECT_EQ(k().items[bob_home].owner_n, bob);
    send("net:join", "u2", "bob");
    EXPECT_EQ(user_of("u2"), bob);
    EXPECT_EQ(k().items[bob_home].owner_n, bob);
    EXPECT_GE(k().items[bob_home].ships_value, 700.0f);
    EXPECT_EQ(owners(), 2);
    // Someone else in the free seat takes it over the same way.
    send("net:leave", "u2");
    send("net:join", "u5", "eve");
    EXPECT_EQ(user_of("u5"), bob);
    EXPECT_EQ(std::string(k().items[bob].title_value), "eve");
    EXPECT_EQ(owners(), 2);
    EXPECT_TRUE(game->mods->is_okay());
}

// A changed mod file is loaded again into the running server (no new
// init): the match, its players, the seed series and the computer players
// go on, and later joins and leaves are handled as before.
TEST_F(ServerMod, AReloadedModFileKeepsTheMatchGoing) {
    restart({{"homes", 3}});
    send("net:join", "u1", "alice");
    send("net:join", "u2", "bob");
    frames(60);
    mods_reload(*game);
    frames(60 * 5);
    ASSERT_TRUE(game->mods->is_okay());
    EXPECT_EQ(state(), "play");
    EXPECT_EQ(users_of("u1"), 1);
    EXPECT_EQ(planets_of("u2"), 1);
    send("net:join", "u3", "carol");
    EXPECT_TRUE(log_has("join: uid u3, name carol, seat 3"));
    send("net:leave", "u2");
    EXPECT_TRUE(log_has("leave: uid u2, name bob, seat 2: a computer player takes it over"));
    send("net:leave", "u1");
    send("net:leave", "u3");
    EXPECT_TRUE(log_has("match: ended, everybody left; a fresh map waits"));
    // The fresh map is the next of the series.
    send("net:join", "u1", "alice");
    EXPECT_TRUE(log_has("match: started (seed 2, 3 seats, 24 neutral planets)"));
    EXPECT_TRUE(game->mods->is_okay());
}

// A joiner gets a seat whose user still plays, not one whose computer
// player (or departed player) has lost everything while a live one waits.
TEST_F(ServerMod, AJoinerSkipsASeatThatLostEverything) {
    restart({{"homes", 3}});
    // Seat 1's computer player loses its home planet to seat 2's.
    std::vector<int> homes;  // the seats' users, in seat order
    for (int i = 1; i < k().top; i++) {
        Item const& it = k().items[i];
        if (it.in_use == 1 && it.has_planet && !kestro_item_read(k(), it.owner_n).user_neutral)
            homes.push_back(i);
    }
    ASSERT_EQ(homes.size(), 3u);
    int second_user = k().items[homes[1]].owner_n;
    k2_chown(k(), homes[0], second_user);
    send("net:join", "u1", "alice");
    EXPECT_GE(planets_of("u1"), 1);
    EXPECT_FALSE(log_has("join: uid u1, name alice, seat 1")) << "joined the seat that lost everything";
    // With no other seat left, the one that lost everything is still a seat.
    send("net:join", "u2", "bob");
    send("net:join", "u3", "carol");
    EXPECT_TRUE(log_has("join: uid u3, name carol, seat 1"));
    EXPECT_TRUE(game->mods->is_okay());
}

// One player left: the match ends, and the players still here play a fresh
// map at once, each in a seat again (a watcher watches on); the log says
// they were carried over, not that anybody joined. A lone player on a
// server without computer players has won nothing.
TEST_F(ServerMod, AMatchWithOnePlayerLeftEndsAndTheNextBegins) {
    restart({{"bots", 0}});
    auto count = [&](std::string const& text) {
        int c = 0;
        for (auto const& line : api().log) c += line.find(text) != std::string::npos;
        return c;
    };
    send("net:join", "u1", "alice");
    frames(150);
    EXPECT_FALSE(log_has("match: ended"));
    send("net:join", "u2", "bob");
    frames(150);
    EXPECT_FALSE(log_has("match: ended"));
    // Bob loses his planet to alice.
    int alice = 0;
    for (int i = 1; i < k().top; i++)
        if (k().items[i].in_use == 1 && k().items[i].has_user && std::string(k().items[i].user_uid) == "u1") alice = i;
    ASSERT_NE(alice, 0);
    for (int i = 1; i < k().top; i++) {
        Item const& it = k().items[i];
        if (it.in_use == 1 && it.has_planet && std::string(kestro_item_read(k(), it.owner_n).user_uid) == "u2")
            k2_chown(k(), i, alice);
    }
    send("net:join", "u3", "carol");  // past the last seat: watches
    game->server->outbox.clear();
    frames(150);
    EXPECT_TRUE(log_has("match: ended, alice won"));
    EXPECT_EQ(state(), "play");
    EXPECT_EQ(planets_of("u1"), 1);
    EXPECT_EQ(planets_of("u2"), 1);
    EXPECT_EQ(owners(), 2);
    // The log, newest line first: the new match, then where each one sits.
    EXPECT_EQ(count("join: "), 3);
    EXPECT_EQ(count("carried over: uid u1, name alice, seat "), 1);
    EXPECT_EQ(count("carried over: uid u2, name bob, seat "), 1);
    EXPECT_EQ(count("carried over: uid u3, name carol, no free seat: watches"), 1);
    int started = -1, carried = -1;
    for (int i = (int)api().log.size() - 1; i >= 0; i--) {
        if (started < 0 && api().log[i].find("match: started (seed 2,") != std::string::npos) started = i;
        if (carried < 0 && api().log[i].find("carried over: ") != std::string::npos) carried = i;
    }
    ASSERT_GE(started, 0);
    EXPECT_GT(started, carried) << "the new match is logged after its players";
    // Each hears its colour for the chat again (white for the watcher).
    auto to_carol = sent_to("u3");
    EXPECT_NE(std::find(to_carol.begin(), to_carol.end(), "color=16777215"), to_carol.end());
    EXPECT_TRUE(game->mods->is_okay());
}

// After a match the computer players of the next map wait until every
// seated player told the result has pressed Play on or left (a player of
// the built-in online client, which shows no result page, counts as back),
// and at most a minute of the wall clock, even when -pace runs the match
// many times as fast.
TEST_F(ServerMod, ComputerPlayersWaitUntilThePlayersAreBackFromTheResult) {
    struct Row {
        char const* what;
        std::vector<std::pair<std::string, std::string>> back;  // (event type, uid) in order
        bool bound;  // nobody comes back: the bound starts them
    } const rows[] = {
        {"both press Play on", {{"net:play_on", "u2"}, {"net:play_on", "u1"}}, false},
        {"one presses Play on, the other leaves", {{"net:play_on", "u1"}, {"net:leave", "u2"}}, false},
        {"one plays the online client", {{"net:request", "u2"}, {"net:play_on", "u1"}}, false},
        {"one plays the online client on its home server", {{"net:vinfo", "u2"}, {"net:play_on", "u1"}}, false},
        {"nobody comes back", {}, true},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        restart({{"homes", 3}, {"pace", 8}});
        send("net:join", "u1", "alice");
        send("net:join", "u2", "bob");
        // The built-in online client greets the server after its join, and
        // asks for what it came for only when it followed a star.
        std::string what = row.what;
        if (what.find("online client") != std::string::npos)
            for (char const* t : {"net:opts", "net:cookie", "net:session", "net:vinfo"}) send(t, "u2");
        if (what == "one plays the online client") send("net:request", "u2");
        frames(30);  // the match is on
        int alice = user_of("u1");
        ASSERT_NE(alice, 0);
        // Alice takes every planet the others hold until the match ends.
        for (int f = 0; f < 60 * 60 && !log_has("match: ended, alice won"); f++) {
            for (int i = 1; i < k().top; i++) {
                Item const& it = k().items[i];
                if (it.in_use != 1 || !it.has_planet || it.owner_n == alice) continue;
                if (!kestro_item_read(k(), it.owner_n).user_neutral) k2_chown(k(), i, alice);
            }
            frames(1);
        }
        ASSERT_TRUE(log_has("match: ended, alice won"));
        // 15 s of the wall clock (two minutes of the match at this pace):
        // the computer player of the new map waits, also for a player who
        // came back while the other one reads on.
        int early = 0;
        for (int f = 0; f < 60 * 15; f++) {
            if (f == 60 * 5 && row.back.size() > 1) send(row.back[0].first, row.back[0].second);
            frames(1);
            early += bot_fleets();
        }
        EXPECT_EQ(early, 0) << "the computer player moved while the result was read";
        EXPECT_FALSE(log_has("match: the computer players start"));
        if (!row.back.empty()) send(row.back.back().first, row.back.back().second);
        int later = 0;
        for (int f = 0; f < 60 * 60 && later == 0; f++) {
            frames(1);
            later = bot_fleets();
            if (row.bound && f < 60 * 44) {
                ASSERT_EQ(later, 0) << "started before the bound, frame " << f;
            }
        }
        EXPECT_GT(later, 0) << "the computer player never moved";
        EXPECT_TRUE(log_has(row.bound ? "match: the computer players start (60 s passed; 2 player(s) still on "
                                        "the result page)"
                                      : "match: the computer players start (every player is back from the result)"));
        EXPECT_TRUE(game->mods->is_okay());
    }
}

// The built-in online client greets every server it joins ("opts",
// "cookie", "session", "vinfo") and adds "request" when it follows a star;
// mod_client.lua sends neither. However it comes, the built-in client gets
// the pause page once a connection, hears who won in its chat (it has no
// result page) and is back from the result at once; mod_client.lua gets
// the result and is waited for.
TEST_F(ServerMod, TheBuiltInOnlineClientIsKnownHoweverItJoins) {
    struct Row {
        char const* what;
        std::vector<char const*> says;  // after its join
        bool builtin;
    } const rows[] = {
        {"as to its home server", {"net:opts", "net:cookie", "net:session", "net:vinfo"}, true},
        {"through a star", {"net:opts", "net:cookie", "net:session", "net:vinfo", "net:request"}, true},
        {"a request alone", {"net:request"}, true},
        {"mod_client.lua", {"net:message", "net:play_on"}, false},
    };
    auto count = [&](std::string const& uid, std::string const& start, std::string const& part = "") {
        int c = 0;
        for (auto const& m : sent_to(uid)) c += m.rfind(start, 0) == 0 && m.find(part) != std::string::npos;
        return c;
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        restart({{"homes", 2}, {"bots", 1}});  // Vega in seat 1, the player in seat 2
        send("net:join", "u1", "alice");
        for (char const* t : row.says) send(t, "u1");
        EXPECT_EQ(count("u1", "html="), row.builtin ? 1 : 0);
        for (char const* button : {"onclick='resume'", "onclick='leave'"})
            EXPECT_EQ(count("u1", "html=", button), row.builtin ? 1 : 0) << button;
        // A connection made anew greets again, and gets its page again.
        send("net:rejoin", "u1", "alice");
        for (char const* t : row.says) send(t, "u1");
        EXPECT_EQ(count("u1", "html="), row.builtin ? 2 : 0);

        frames(90);  // the match is contested
        int vega = 0;
        for (int i = 1; i < k().top; i++)
            if (k().items[i].in_use == 1 && k().items[i].has_user && !strcmp(k().items[i].title_value, "Vega"))
                vega = i;
        ASSERT_NE(vega, 0);
        for (int i = 1; i < k().top; i++) {
            Item const& it = k().items[i];
            if (it.in_use == 1 && it.has_planet && it.owner_n == user_of("u1")) k2_chown(k(), i, vega);
        }
        game->server->outbox.clear();
        frames(90);
        ASSERT_TRUE(log_has("match: ended, Vega won"));
        EXPECT_EQ(count("u1", "result="), row.builtin ? 0 : 1);
        EXPECT_EQ(count("u1", "chat=", "\"Vega won the match. The next match is on a new map.\""),
                  row.builtin ? 1 : 0);
        // Its status line says it too, for ten seconds.
        auto statuses = [&] {
            std::vector<std::string> r;
            for (auto const& m : sent_to("u1"))
                if (m.rfind("status=", 0) == 0) r.push_back(m.substr(7));
            return r;
        };
        std::vector<std::string> const said = {"Vega won the match."}, cleared = {"Vega won the match.", ""},
                                       none;
        EXPECT_EQ(statuses(), row.builtin ? said : none);
        // After the new map's reset, which clears a client's status line.
        size_t reset = 0, status = 0;
        for (size_t i = 0; i < game->server->outbox.size(); i++) {
            NetMessage const& m = game->server->outbox[i];
            if (m.type == "R" && m.uid.empty()) reset = i + 1;
            if (m.type == "status" && m.uid == "u1") status = i + 1;
        }
        EXPECT_NE(reset, 0u);
        if (row.builtin) {
            EXPECT_GT(status, reset);
        }
        frames(60);
        EXPECT_EQ(log_has("match: the computer players start (every player is back from the result)"),
                  row.builtin);
        frames(60 * 7);  // under ten seconds since the result, whichever frame it came in
        EXPECT_EQ(statuses().size(), row.builtin ? 1u : 0u);
        frames(60 * 3);
        EXPECT_EQ(statuses(), row.builtin ? cleared : none);
        EXPECT_TRUE(game->mods->is_okay());
    }

    // People in every seat: both are told, and no computer player starts.
    restart({{"homes", 2}, {"bots", 0}});
    for (char const* uid : {"u1", "u2"}) {
        send("net:join", uid, uid[1] == '1' ? "alice" : "bob");
        for (char const* t : {"net:opts", "net:cookie", "net:session", "net:vinfo"}) send(t, uid);
    }
    frames(90);
    for (int i = 1; i < k().top; i++) {
        Item const& it = k().items[i];
        if (it.in_use == 1 && it.has_planet && it.owner_n == user_of("u2")) k2_chown(k(), i, user_of("u1"));
    }
    game->server->outbox.clear();
    frames(90);
    ASSERT_TRUE(log_has("match: ended, alice won"));
    EXPECT_EQ(count("u1", "chat=", "\"You won the match. The next match is on a new map.\""), 1);
    EXPECT_EQ(count("u2", "chat=", "\"alice won the match. The next match is on a new map.\""), 1);
    EXPECT_EQ(count("u1", "status=You won the match."), 1);
    EXPECT_EQ(count("u2", "status=alice won the match."), 1);
    frames(60);
    EXPECT_TRUE(log_has("match: every player is back from the result (no computer player holds a seat)"));
    EXPECT_FALSE(log_has("computer players start"));
    EXPECT_TRUE(game->mods->is_okay());
}

// A seat a computer player took over from a departed player: when it wins,
// the log and the result page name the computer player.
TEST_F(ServerMod, ASeatTakenOverByAComputerPlayerWinsUnderItsName) {
    send("net:join", "u1", "alice");
    send("net:join", "u2", "bob");
    int bob = user_of("u2");
    ASSERT_NE(bob, 0);
    send("net:leave", "u2");
    ASSERT_TRUE(log_has("leave: uid u2, name bob, seat 2: a computer player takes it over"));
    EXPECT_EQ(std::string(k().items[bob].title_value), "Rigel");
    frames(90);  // the match is contested
    // The computer player takes alice's planets.
    for (int i = 1; i < k().top; i++) {
        Item const& it = k().items[i];
        if (it.in_use == 1 && it.has_planet && std::string(kestro_item_read(k(), it.owner_n).user_uid) == "u1")
            k2_chown(k(), i, bob);
    }
    game->server->outbox.clear();
    frames(150);
    EXPECT_TRUE(log_has("match: ended, Rigel won"));
    EXPECT_FALSE(log_has("bob won"));
    std::string result;
    for (auto const& m : sent_to("u1"))
        if (m.rfind("result=", 0) == 0) result = m;
    EXPECT_NE(result.find("\"winner\":\"Rigel\""), std::string::npos) << result;
    EXPECT_NE(result.find("\"won\":false"), std::string::npos) << result;
    // Someone joining that seat later plays it under their own name.
    send("net:leave", "u1");
    send("net:join", "u3", "carol");
    send("net:join", "u4", "dave");
    EXPECT_NE(std::string(k().items[user_of("u4")].title_value), "Rigel");
    EXPECT_TRUE(game->mods->is_okay());
}

// Chat: a joined player's line goes to every other player in the online
// client's form, cleaned and cut; the sender's client shows it itself, so it
// goes back only when the built-in online client would show nothing of it
// (a leading "." other than ".me", or a letter m, t, c, b or r and a blank).
// Commands other than /me and strangers send nothing; a flood is cut to a
// few lines a second, relayed and logged.
TEST_F(ServerMod, ChatGoesToTheOtherPlayersCleanedAndLimited) {
    send("net:join", "u1", "alice");
    send("net:join", "u2", "bob");
    send("net:join", "u3", "carol");  // past the last seat: watches
    send("net:join", "u4", "dave");
    send("net:join", "u5", "erin");
    send("net:join", "u6", "frank");
    // No sender here reaches its budget of 5 lines a second before the flood.
    std::vector<std::string> const everyone = {"u1", "u2", "u3", "u4", "u5", "u6"};
    // The chat lines each player is sent for one typed line.
    auto say = [&](std::string const& uid, std::string const& text) {
        game->server->outbox.clear();
        chat(uid, text);
        EXPECT_TRUE(sent_to("").empty());
        std::map<std::string, std::vector<std::string>> r;
        for (std::string const& to : everyone)
            for (std::string const& m : sent_to(to))
                if (m.rfind("chat=", 0) == 0) r[to].push_back(m.substr(5));
        return r;
    };
    struct Row {
        char const* uid;
        std::string text;
        std::string value;  // "" for nothing relayed
        bool back;          // the sender gets it too
    } const rows[] = {
        {"u1", "hello all", "<alice> hello all", false},
        {"u2", "/me waves", "bob waves", false},
        {"u4", " .me waves ", "dave waves", false},
        {"u3", "  watching  ", "<carol> watching", false},
        {"u1", "a\nb\tc", "<alice> a b c", false},
        {"u1", "/kick bob", "", false},
        {"u1", "/me", "", false},
        {"u1", "   ", "", false},
        {"nobody", "hi", "", false},
        // What the built-in online client takes for a command and does not
        // show is a line here, which its sender sees from the server.
        {"u4", "...", "<dave> ...", true},
        {"u4", ".hi", "<dave> .hi", true},
        {"u5", "m hi", "<erin> m hi", true},
        {"u5", "\tR u there ", "<erin> R u there", true},
        {"u5", "m", "<erin> m", false},
        {"u6", "m\thi", "<frank> m hi", false},
        {"u6", "Mhi", "<frank> Mhi", false},
        // Format and control characters and broken UTF-8 never go out: a
        // right-to-left override (U+202E) and an isolate (U+2066) are
        // dropped, a C1 control (U+0085) is a blank, bytes that start no
        // well-formed character (a stray lead, a surrogate, an overlong
        // form) are dropped.
        {"u6", "a\xE2\x80\xAE" "b", "<frank> ab", false},
        {"u2", "a\xC2\x85" "b", "<bob> a b", false},
        {"u3", "a\xFF\xC3" "b\xED\xA0\x80" "c\xC0\xAF", "<carol> abc", false},
        {"u3", "\xE2\x80\xAE\xE2\x81\xA6", "", false},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.text);
        auto out = say(row.uid, row.text);
        if (row.value.empty()) {
            EXPECT_TRUE(out.empty());
            continue;
        }
        for (std::string const& to : everyone) {
            SCOPED_TRACE(to);
            bool gets = to != row.uid || row.back;
            ASSERT_EQ(out[to].size(), gets ? 1u : 0u);
            if (!gets) continue;
            std::string const& line = out[to][0];
            EXPECT_EQ(line.rfind("{", 0), 0u) << line;
            EXPECT_NE(line.find("\"value\":\"" + row.value + "\""), std::string::npos) << line;
            EXPECT_NE(line.find("\"uid\":\"" + std::string(row.uid) + "\""), std::string::npos) << line;
            EXPECT_NE(line.find("\"color\":"), std::string::npos) << line;
        }
    }
    // A watcher has no colour of its own: white, the colour it was given.
    EXPECT_NE(say("u3", "still here")["u1"][0].find("\"color\":16777215"), std::string::npos);
    EXPECT_TRUE(log_has("chat: uid u1, name alice: hello all"));
    EXPECT_FALSE(log_has("/kick"));
    // A long line is cut, never inside a character.
    std::string long_line;
    for (int i = 0; i < 150; i++) long_line += "\xc3\xa9";  // 300 bytes of two-byte characters
    auto out = say("u2", long_line);
    ASSERT_EQ(out["u1"].size(), 1u);
    EXPECT_LT(out["u1"][0].size(), 300u);
    EXPECT_NE(out["u1"][0].find("\xc3\xa9\""), std::string::npos) << out["u1"][0];
    // Far too long, and a run of blanks at both ends: one pass cuts it.
    std::string blanks(60000, ' ');
    out = say("u1", std::string(700, ' ') + "x" + blanks + "y" + blanks);
    ASSERT_EQ(out["u2"].size(), 1u);
    EXPECT_NE(out["u2"][0].find("\"<alice> x\""), std::string::npos) << out["u2"][0];
    // A flood: a few lines a second go out (the run spans at most two seconds).
    int relayed = 0;
    for (int i = 0; i < 200; i++) relayed += (int)say("u2", "spam " + std::to_string(i))["u1"].size();
    EXPECT_GE(relayed, 1);
    EXPECT_LE(relayed, 2 * 5);
    int logged = 0;
    for (auto const& line : api().log) logged += line.rfind("chat: uid u2, name bob: spam", 0) == 0;
    EXPECT_LE(logged, 2 * 5);
    EXPECT_TRUE(game->mods->is_okay());
}

// Names as others see them (chat, log, the result page): cut to 15 bytes
// on a character boundary, broken UTF-8 and format characters dropped,
// control characters shown as "?"; a name with nothing left is the uid.
TEST_F(ServerMod, NamesAreCutOnACharacterBoundaryAndCleaned) {
    std::string e9, e7;
    for (int i = 0; i < 9; i++) e9 += "\xc3\xa9";
    for (int i = 0; i < 7; i++) e7 += "\xc3\xa9";
    struct Row {
        std::string name, shown;
    } const rows[] = {
        {e9, e7},                       // 18 bytes: cut before the eighth character
        {e7 + "\xc3", e7},              // cut inside a character on its way here
        {"\xe2\x80\xae" "evil", "evil"},  // a right-to-left override
        {"a\xc2\x85" "b", "a?b"},       // a C1 control
        {"\xff\xfe", ""},               // nothing left: the uid
    };
    send("net:join", "ear", "ear");  // hears the others' lines
    int n = 0;
    for (Row const& row : rows) {
        std::string uid = "n" + std::to_string(++n);
        std::string shown = row.shown.empty() ? uid : row.shown;
        SCOPED_TRACE(shown);
        send("net:join", uid, row.name);
        EXPECT_TRUE(log_has("join: uid " + uid + ", name " + shown + ", ")) << api().log[0];
        game->server->outbox.clear();
        chat(uid, "hi");
        auto out = sent_to("ear");
        ASSERT_EQ(out.size(), 1u);
        EXPECT_NE(out[0].find("\"value\":\"<" + shown + "> hi\""), std::string::npos) << out[0];
    }
    EXPECT_TRUE(game->mods->is_okay());
}

// Chat has a budget per player (5 lines a second), and only that: 16
// players each send their 5 lines, and all go out. A sender over the limit
// hears it once a second in a line only they see; the log counts every
// dropped line and names the sender who lost the most.
TEST_F(ServerMod, ChatHasABudgetPerPlayer) {
    send("net:join", "ear", "ear");  // never speaks: hears every line relayed
    // The lines relayed for one typed line, as the listener hears them.
    auto say = [&](std::string const& uid, std::string const& text) {
        game->server->outbox.clear();
        chat(uid, text);
        return (int)sent_to("ear").size();
    };
    auto notices = [&](std::string const& uid) {
        int c = 0;
        for (auto const& m : sent_to(uid)) c += m.find("Chat is limited to 5 lines a second") != std::string::npos;
        return c;
    };
    std::vector<std::string> crowd;
    for (int i = 1; i <= 16; i++) {
        crowd.push_back("m" + std::to_string(i));
        send("net:join", crowd.back(), "crowd" + std::to_string(i));
    }
    send("net:join", "solo", "solo");
    int attempts = 0, relayed = 0;
    std::map<std::string, int> told;
    for (int round = 0; round < 5; round++)
        for (std::string const& uid : crowd) {
            relayed += say(uid, "line " + std::to_string(round));
            told[uid] += notices(uid);
            attempts++;
        }
    EXPECT_EQ(relayed, attempts);
    for (auto const& kv : told) EXPECT_EQ(kv.second, 0) << kv.first;
    // One sender past its own limit is told, once a second.
    int solo_told = 0;
    for (int i = 0; i < 40; i++) {
        relayed += say("solo", "spam " + std::to_string(i));
        solo_told += notices("solo");
        attempts++;
    }
    EXPECT_GE(solo_told, 1);
    EXPECT_LE(solo_told, 2);
    EXPECT_GE(attempts - relayed, 40 - 2 * 5);
    // The log counts what was dropped once its second is over.
    auto counted = [&] {
        int sum = 0;
        for (auto const& line : api().log) {
            if (line.find(" lines over the rate limit dropped (") == std::string::npos) continue;
            sum += atoi(line.c_str() + line.find("chat: ") + 6);
        }
        return sum;
    };
    for (int i = 0; i < 500 && counted() < attempts - relayed; i++) {
        frames(1);
        usleep(10000);
    }
    EXPECT_EQ(counted(), attempts - relayed);
    EXPECT_TRUE(log_has(" from uid solo; 1 sender(s))")) << api().log[0];
    EXPECT_TRUE(game->mods->is_okay());
}

// The relay has one budget for the whole server (20,000 sends a second),
// shared evenly among those who chat. 99 players each send their 5 lines a
// second to 99 others, about 49,000 sends a second: what goes out stays
// within the budget, every one of them gets about its share through (about
// two lines a second) and is told that the chat is busy, while a player
// who chats less than its share (a line every two seconds) gets every line
// to everybody and is told nothing.
TEST_F(ServerMod, ACrowdChattingStaysWithinTheRelayBudget) {
    int const budget = 20000, seconds = 8, crowd = 99;
    std::vector<std::string> uids;
    for (int i = 1; i <= crowd; i++) uids.push_back("f" + std::to_string(i));
    uids.push_back("honest");
    for (std::string const& uid : uids) send("net:join", uid, uid);
    game->server->outbox.clear();
    std::vector<int> sends_by_second(seconds, 0);
    std::map<std::string, int> relayed, told_busy;  // by sender
    int honest_lines = 0;
    for (int n = 0; n < seconds * 60; n++) {
        for (int i = 0; i < crowd; i++)
            if ((n + i) % 12 == 0) chat(uids[size_t(i)], "flood " + std::to_string(n));
        if (n % 120 == 7) {
            chat("honest", "honest line " + std::to_string(honest_lines));
            honest_lines++;
        }
        for (auto const& m : game->server->outbox) {
            if (m.type != "chat") continue;
            ASSERT_NE(m.data.find("\"uid\":\""), std::string::npos) << m.data;
            std::string const from = sender_of(m.data);
            if (from.empty()) {
                told_busy[m.uid] += m.data.find("Chat is busy") != std::string::npos;
                continue;
            }
            EXPECT_NE(from, m.uid);  // nobody here asked for their own lines
            sends_by_second[size_t(n / 60)]++;
            relayed[from]++;
        }
        game->server->outbox.clear();
        frames(1);
    }
    int total = 0;
    for (int second = 0; second < seconds; second++) {
        SCOPED_TRACE(second);
        total += sends_by_second[size_t(second)];
        // What the server may spend at once (a quarter of a second's budget,
        // and as much again for players within their share) comes on top.
        EXPECT_LE(sends_by_second[size_t(second)], budget + budget / 2);
        if (second > 0) {
            EXPECT_GE(sends_by_second[size_t(second)], budget * 8 / 10);  // the budget is spent
        }
    }
    EXPECT_LE(total, budget * seconds + budget / 2);
    EXPECT_EQ(relayed["honest"], honest_lines * crowd);
    EXPECT_EQ(told_busy["honest"], 0);
    for (int i = 0; i < crowd; i++) {
        std::string const& uid = uids[size_t(i)];
        SCOPED_TRACE(uid);
        // Its share is 200 sends a second, about two lines to 99 players.
        EXPECT_GE(relayed[uid], crowd * seconds);
        EXPECT_LE(relayed[uid], crowd * 3 * seconds);
        EXPECT_GE(told_busy[uid], 1);
    }
    EXPECT_TRUE(log_has(" lines over the relay budget dropped (")) << api().log[0];
    EXPECT_TRUE(game->mods->is_okay());
}

// The chat events the mod was handed, counted on their way in.
int g_chat_events = 0;
void counting_event(Game& game, var const& e) {
    var event = e;
    g_chat_events += event["type"].__str__() == "net:message";
    mods_event(game, e);
}
std::string mod_state(Game& game) { return game.mods_api ? game.mods_api->param_get("state").__str__() : ""; }

// The relay's budget goes to the addresses that chat, the uids joined from
// one address splitting one share. A crowd of 32 uids joined over the
// network from four addresses sends a line a second each, within every
// limit of a uid, while 1,000 players listen (all but a few of them only
// seen by the mod, so that every line costs 1,000 sends): shared by uid,
// the honest talker's share would earn a line every 1.7 seconds. An
// honest player from an address of its own, talking a line a second, gets
// every line through to a listener that joined from one more address, and
// is never told that the chat is busy, while each address of the crowd
// gets about its share through (four lines a second) and is told. The
// relay's clock is the mod's own: a frame of the simulation is a 60th of
// a second, and each frame's lines are all handed to the mod before it
// steps.
TEST_F(ServerMod, AnHonestTalkerKeepsItsLinesAgainstACrowdOfUidsFromFewAddresses) {
    int const addresses = 4, per_address = 8, listeners = 1000, seconds = 20;
    game_mods_hooks_set(GameModsHooks{mod_state, counting_event});
    g_chat_events = 0;
    std::vector<std::string> const crowd = join_crowd(addresses, per_address);
    join("honest", "127.0.0.20");
    join("ear", "127.0.0.21");
    RawPeer& honest = *peers[crowd.size()];
    RawPeer& ear = *peers[crowd.size() + 1];
    for (int i = int(peers.size()); i < listeners; i++) send("net:join", "w" + std::to_string(i), "watcher");
    ASSERT_FALSE(HasFailure());
    // The key the mod groups them by: one for the uids of one address, and
    // nothing of the address in it; none for a uid without a connection.
    auto source = [&](std::string const& uid) { return out("k2.out = k2_ext_call('kestro2:net:source', '" + uid + "')"); };
    std::string const first = source("c0_0");
    EXPECT_EQ(first.size(), 16u);
    EXPECT_EQ(source("c0_7"), first);
    EXPECT_NE(source("c1_0"), first);
    EXPECT_NE(source("honest"), first);
    EXPECT_NE(source("honest"), source("ear"));
    for (char const* address : {"7f000002", "0200007f"}) EXPECT_EQ(first.find(address), std::string::npos);
    EXPECT_EQ(source("w40"), "");

    std::map<std::string, int> relayed;  // by sender, as the mod queued them for the listener
    int sent = 0, honest_lines = 0;
    for (int n = 0; n < seconds * 60; n++) {
        sent += talk(n, crowd, 60, honest, honest_lines);
        // Every line of the frame reaches the mod before its clock steps.
        ASSERT_TRUE(pump([&] {
            for (NetMessage const& m : game->server->outbox) {
                if (m.type != "chat" || m.uid != "ear") continue;
                std::string const from = sender_of(m.data);
                if (!from.empty()) relayed[from]++;
            }
            return g_chat_events == sent;
        })) << "frame " << n;
        frames(1);
    }
    // What is still on its way reaches the listener.
    auto heard = [&](std::string const& text) {
        int c = 0;
        for (size_t i = 0; i < ear.got.size(); i++)
            c += ear.got[i] == "chat" && ear.payloads[i].find(text) != std::string::npos;
        return c;
    };
    EXPECT_TRUE(pump([&] { return heard("> honest line ") >= relayed["honest"]; }));
    int told_busy = 0;
    for (size_t i = 0; i < honest.got.size(); i++) told_busy += honest.payloads[i].find("Chat is busy") != std::string::npos;

    EXPECT_GE(heard("> honest line "), honest_lines - 1);
    EXPECT_EQ(told_busy, 0);
    // Each address of the crowd gets about its share: 20,000 sends a second
    // among five addresses, four lines of 1,000 sends.
    for (int a = 0; a < addresses; a++) {
        SCOPED_TRACE(a);
        int lines = 0;
        for (int i = 0; i < per_address; i++) lines += relayed["c" + std::to_string(a) + "_" + std::to_string(i)];
        EXPECT_GE(lines, 3 * seconds);
        EXPECT_LE(lines, 5 * seconds + 20);
    }
    int crowd_told = 0;
    for (size_t j = 0; j < crowd.size(); j++)
        for (std::string const& text : peers[j]->payloads) crowd_told += text.find("Chat is busy") != std::string::npos;
    EXPECT_GE(crowd_told, addresses * seconds);
    EXPECT_TRUE(log_has(" lines over the relay budget dropped (")) << api().log[0];
    // Once the chat is quiet the relay keeps no share: each has earned back
    // all it held.
    std::string const shares = "local n = 0 for _ in pairs(SERVER.relay.shares) do n = n + 1 end k2.out = n";
    EXPECT_GE(atoi(out(shares).c_str()), addresses);  // the crowd's, spent
    frames(3 * 60);
    EXPECT_EQ(out(shares), "0");
    EXPECT_TRUE(game->mods->is_okay());
}

// Chat lines of every shape, however long, are looked at only as far as
// anything of them can reach the others (their first 1,600 bytes): what an
// honest client sends goes out as it always did, cut to 200 bytes on a
// character boundary (its sender told so), and a line of 60 KB of blanks
// costs what a short line does. Each row is said by a player of its own
// (the built-in online client's, told what the others see of a cut line).
TEST_F(ServerMod, ChatLinesOfEveryShapeAreCutBeforeTheyAreTrimmed) {
    std::string const blanks(60000, ' '), a199(199, 'a'), e_acute = "\xc3\xa9", euro = "\xe2\x82\xac";
    std::string euros;
    for (int i = 0; i < 100; i++) euros += euro;  // 300 bytes of three-byte characters
    struct Row {
        char const* what;
        std::string text;
        std::string value;  // what the others see; "" for nothing
        bool cut;           // the sender is told that the line was cut
    } const rows[] = {
        {"blank-tailed", "x" + blanks, "x", false},
        {"blank-tailed, every kind of blank", "x" + std::string(20000, '\t') + std::string(20000, '\n') +
                                                   std::string(20000, '\r') + "\v\f ",
         "x", false},
        {"a few blanks at the head", std::string(100, ' ') + "hello", "hello", false},
        {"blank-headed past what is looked at", blanks + "x", "", false},
        {"all blank", blanks, "", false},
        {"long text", std::string(60000, 'Z'), std::string(200, 'Z'), true},
        {"a short run of blanks inside", "x" + std::string(150, ' ') + "y", "x" + std::string(150, ' ') + "y", false},
        {"a run of blanks over the cut inside", "x" + std::string(300, ' ') + "y", "x", true},
        {"a long run of blanks inside", "x" + blanks + "y", "x", false},
        {"a two-byte character across the cut", a199 + e_acute + "b", a199, true},
        {"a two-byte character at the cut's end", std::string(198, 'a') + e_acute + "b", std::string(198, 'a') + e_acute,
         true},
        {"three-byte characters", euros + blanks, euros.substr(0, 198), true},
        {"/me and blanks", "/me waves" + blanks, "NAME waves", false},
        {"/me and blanks only", "/me " + blanks + "waves", "", false},
    };
    send("net:join", "ear", "ear");  // hears the others' lines
    int n = 0;
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        std::string const uid = "s" + std::to_string(++n);
        send("net:join", uid, uid);
        frames(30);  // the log's budget is never what keeps a line out
        game->server->outbox.clear();
        chat(uid, row.text);
        auto heard = sent_to("ear");
        std::string value = row.value;
        if (value.rfind("NAME ", 0) == 0) value = uid + value.substr(4);
        else if (!value.empty()) value = "<" + uid + "> " + value;
        if (row.value.empty()) {
            EXPECT_TRUE(heard.empty()) << heard[0];
            EXPECT_FALSE(log_has("chat: uid " + uid + ","));
            continue;
        }
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_NE(heard[0].find("\"value\":\"" + value + "\""), std::string::npos) << heard[0].substr(0, 300);
        EXPECT_TRUE(log_has("chat: uid " + uid + ", name " + uid + ": ")) << api().log[0].substr(0, 300);
        int told = 0;
        for (auto const& m : sent_to(uid))
            told += m.find("Lines are cut to 200 bytes: the others see yours as: " + value) != std::string::npos;
        EXPECT_EQ(told, row.cut ? 1 : 0);
    }
    EXPECT_TRUE(game->mods->is_okay());
}

// "Names are cut to 15 bytes" comes with a player's first line only when
// the name was cut: here (a name longer than 15 bytes), or on its way (it
// fills the transport's 15 bytes and ends inside a character). A name that
// fills them with whole characters may be whole, or cut by its sender's
// client: nothing tells, and its player hears the rule ("Names longer than
// 15 bytes are cut"), not that it was cut. A shorter name hears nothing.
TEST_F(ServerMod, APlayerIsToldOfACutNameOnlyWhenItWasCut) {
    std::string e7, e9, euro5;
    for (int i = 0; i < 7; i++) e7 += "\xc3\xa9";
    for (int i = 0; i < 9; i++) e9 += "\xc3\xa9";
    for (int i = 0; i < 5; i++) euro5 += "\xe2\x82\xac";
    enum Told { NOTHING, CUT, RULE };
    struct Row {
        std::string name, shown;
        Told told;
    } const rows[] = {
        {"alice", "alice", NOTHING},
        {"abcdefghijklmn", "abcdefghijklmn", NOTHING},   // 14 bytes
        {"abcdefghijklmno", "abcdefghijklmno", RULE},    // 15 bytes: may be whole
        {euro5, euro5, RULE},                            // 15 bytes of three-byte characters
        {e7 + "\xc3", e7, CUT},                          // cut inside a character on its way
        {"abcdefghijklm\xe2\x82", "abcdefghijklm", CUT},  // the same, a three-byte one
        {"ab\xc3", "ab", NOTHING},                       // short and broken: not cut
        {e9, e7, CUT},                                   // 18 bytes: cut here
        {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmno", CUT},
        {"", "", NOTHING},                               // the uid stands in
    };
    int n = 0;
    for (Row const& row : rows) {
        std::string const uid = "n" + std::to_string(++n);
        std::string const shown = row.shown.empty() ? uid : row.shown;
        SCOPED_TRACE(uid + " " + shown);
        send("net:join", uid, row.name);
        // The notices uid was sent: that its name was cut, or the rule.
        auto told = [&](std::string const& what = "") {
            int c = 0;
            for (auto const& m : sent_to(uid)) c += m.find("Names are cut to 15 bytes" + what) != std::string::npos;
            return c;
        };
        auto rule = [&](std::string const& what = "") {
            int c = 0;
            for (auto const& m : sent_to(uid))
                c += m.find("Names longer than 15 bytes are cut" + what) != std::string::npos;
            return c;
        };
        for (char const* line : {"hi", "again"}) {
            game->server->outbox.clear();
            chat(uid, line);
            // Once a connection, with the first line.
            bool const first = std::string(line) == "hi";
            EXPECT_EQ(told(), row.told == CUT && first ? 1 : 0) << line;
            EXPECT_EQ(rule(), row.told == RULE && first ? 1 : 0) << line;
            std::string const seen = ": the others see your lines as: <" + shown + "> " + line;
            EXPECT_EQ(told(seen) + rule(seen), told() + rule());
        }
        // A new connection is told again.
        send("net:rejoin", uid, row.name);
        game->server->outbox.clear();
        chat(uid, "back");
        EXPECT_EQ(told(), row.told == CUT ? 1 : 0);
        EXPECT_EQ(rule(), row.told == RULE ? 1 : 0);
        send("net:leave", uid);
    }
    EXPECT_TRUE(game->mods->is_okay());
}

// The log's chat lines are shared by address as the relay is: a crowd of
// uids joined over the network from a few addresses (or from many) says
// far more than the log writes (each uid two lines a second, within every
// limit of a uid), while an honest player at an address of its own says a
// line a second. The honest player's lines are written, the crowd's are
// counted in a line that names one of the busiest address's uids, and the
// log writes about 10 chat lines a second for the whole server. With
// hundreds of players listening the relay lets each address of the crowd
// say fewer lines than the log's least share: what it dropped counts too.
TEST_F(ServerMod, AnHonestTalkersLinesReachTheLogBesideAChatCrowd) {
    struct Row {
        int addresses, per_address, listeners;
    } const rows[] = {{6, 8, 0}, {24, 2, 600}};
    int const seconds = 20;
    for (Row const& row : rows) {
        SCOPED_TRACE(std::to_string(row.addresses) + " x " + std::to_string(row.per_address) + ", " +
                     std::to_string(row.listeners) + " listening");
        restart({});
        game_mods_hooks_set(GameModsHooks{mod_state, counting_event});
        g_chat_events = 0;
        std::vector<std::string> const crowd = join_crowd(row.addresses, row.per_address);
        join("honest", "127.0.0.100");
        ASSERT_FALSE(HasFailure());
        RawPeer& honest = *peers.back();
        for (int i = 0; i < row.listeners; i++) send("net:join", "w" + std::to_string(i), "watcher");
        // The chat lines the log wrote (each line of the run says
        // something of its own), read every frame: the mod keeps the last
        // 255.
        std::set<std::string> chat_lines;
        std::set<int> written;  // the honest lines among them
        int sent = 0, honest_lines = 0;
        auto read_log = [&] {
            for (auto const& line : api().log) {
                if (line.rfind("chat: uid ", 0) != 0) continue;
                chat_lines.insert(line);
                if (line.rfind("chat: uid honest, name honest: honest line ", 0) == 0)
                    written.insert(atoi(line.c_str() + 43));
            }
        };
        for (int n = 0; n < seconds * 60; n++) {
            sent += talk(n, crowd, 30, honest, honest_lines);
            ASSERT_TRUE(pump([&] { return g_chat_events == sent; })) << "frame " << n;
            frames(1);
            read_log();
        }
        EXPECT_EQ(honest_lines, 20);
        EXPECT_GE(int(written.size()), 19);
        // The whole server's bound: 10 lines a second, and what it may
        // spend at once and past its end.
        EXPECT_LE(int(chat_lines.size()), 10 * seconds + 10);
        EXPECT_GE(int(chat_lines.size()), 8 * seconds);
        EXPECT_TRUE(log_has(" more lines not logged (")) << api().log[0];
        for (auto const& line : api().log) {
            if (line.find(" more lines not logged (") == std::string::npos) continue;
            EXPECT_NE(line.find("from the address of uid c"), std::string::npos) << line;
        }
        EXPECT_TRUE(game->mods->is_okay());
        peers.clear();
    }
}

// ---- the real program ----

// One player: a transport endpoint and its own copy of the match.
struct Player {
    std::string uid;
    NetClient net;
    Kestro* k = new Kestro();
    std::vector<std::string> types;
    std::vector<NetMessage> got;

    Player(std::string u, int port) : uid(std::move(u)) {
        sys_init(*k);
        net.init("127.0.0.1", port, uid, uid, "");
    }
    ~Player() {
        net.deinit();
        delete k;
    }
    void pump() {
        kestro_client_loop(&net, *k);
        net.loop(0);
        NetMessage m;
        while (net.poll(&m)) {
            types.push_back(m.type);
            got.push_back(m);
            kestro_client_handle(&net, *k, m);
        }
    }
    std::string owner_uid(Item const& it) { return kestro_item_read(*k, it.owner_n).user_uid; }
    int me() {
        for (int i = 1; i < k->top; i++)
            if (k->items[i].in_use == 1 && k->items[i].has_user && uid == k->items[i].user_uid) return i;
        return 0;
    }
    std::vector<int> planets(bool mine) {
        std::vector<int> r;
        for (int i = 1; i < k->top; i++) {
            Item const& it = k->items[i];
            if (it.in_use == 1 && it.has_planet && (owner_uid(it) == uid) == mine) r.push_back(i);
        }
        return r;
    }
    // Sends from the strongest own planet to the nearest planet not ours.
    bool attack() {
        auto mine = planets(true), other = planets(false);
        if (mine.empty() || other.empty()) return false;
        int from = mine[0];
        for (int p : mine)
            if (k->items[p].ships_value > k->items[from].ships_value) from = p;
        int to = other[0];
        auto d = [&](int p) {
            float dx = k->items[p].position_x - k->items[from].position_x;
            float dy = k->items[p].position_y - k->items[from].position_y;
            return dx * dx + dy * dy;
        };
        for (int p : other)
            if (d(p) < d(to)) to = p;
        kestro_client_send(&net, *k, 100, from, to);
        return true;
    }
    // The payloads of the messages of a type received so far.
    std::vector<std::string> data_of(std::string const& type) {
        std::vector<std::string> r;
        for (auto const& m : got)
            if (m.type == type) r.push_back(m.data);
        return r;
    }
    int home() {
        auto mine = planets(true);
        return mine.empty() ? 0 : mine[0];
    }
    // The planet that uid owns, on this mirror.
    int planet_of(std::string const& owner) {
        for (int i = 1; i < k->top; i++) {
            Item const& it = k->items[i];
            if (it.in_use == 1 && it.has_planet && owner_uid(it) == owner) return i;
        }
        return 0;
    }
    // Planet owners by the server's numbering, as owner uids.
    std::map<int, std::string> owners() {
        std::map<int, std::string> r;
        for (int i = 1; i < k->top; i++) {
            Item const& it = k->items[i];
            if (it.in_use == 1 && it.has_planet) r[it.server_n] = owner_uid(it);
        }
        return r;
    }
};

class ServerBinary : public ::testing::Test {
protected:
    void SetUp() override { port = free_udp_port(); }
    // The README's command on a free port, with more words.
    void start(std::vector<std::string> const& more = {}) {
        std::vector<std::string> words = {"-headless", "-mod", kServerMod, "-port", std::to_string(port),
                                          "-crash", "restart"};
        words.insert(words.end(), more.begin(), more.end());
        ASSERT_TRUE(server.start(words, docs.root + "/server.txt"));
        ASSERT_TRUE(server.wait_output("server: listening")) << server.output();
    }
    std::string log() const {
        std::ifstream f(docs.root + "/server.txt");
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    // Pumps every player until done() holds; false after a minute of wall
    // time (a loaded machine still meets it).
    template <typename F>
    bool until(std::vector<Player*> const& ps, F done) {
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             std::chrono::steady_clock::now() < end;) {
            for (Player* p : ps) p->pump();
            if (done()) return true;
            usleep(5000);
        }
        return false;
    }
    ShellTempDocs docs;
    int port = 0;
    ServerProcess server;
};

TEST_F(ServerBinary, TwoPlayersCaptureAndAHostileClientChangesNothing) {
    start({"-homes", "4", "-bots", "0"});
    Player a("ua", port), b("ub", port);
    ASSERT_TRUE(a.net.open());
    ASSERT_TRUE(b.net.open());
    std::vector<Player*> both = {&a, &b};
    ASSERT_TRUE(until(both, [&] {
        return a.me() && b.me() && a.planets(true).size() == 1 && b.planets(true).size() == 1 &&
               !a.planets(false).empty() && !b.planets(false).empty();
    })) << "players did not get users and home planets";
    EXPECT_NE(a.k->items[a.me()].user_uid, std::string(b.k->items[b.me()].user_uid));

    // Captures: each attacks until it holds two planets.
    int tries = 0;
    ASSERT_TRUE(until(both, [&] {
        if (++tries % 200 == 1) {
            if (a.planets(true).size() < 2) a.attack();
            if (b.planets(true).size() < 2) b.attack();
        }
        return a.planets(true).size() >= 2 && b.planets(true).size() >= 2;
    })) << "no captures";
    // Both see every planet with the same owner.
    ASSERT_TRUE(until(both, [&] { return a.owners() == b.owners() && a.owners().size() == 28; }));

    // A hostile client: well-formed frames of random types and payloads.
    {
        Player evil("evil", port);
        ASSERT_TRUE(evil.net.open());
        std::vector<Player*> three = {&a, &b, &evil};
        ASSERT_TRUE(until(three, [&] { return evil.me() != 0; }));
        std::mt19937 rng(7);
        static char const* const types[] = {"send", "redirect", "join", "leave", "rejoin", "refresh",
                                            "S", "R", "X", "message", "chat", "", "\x01\x02"};
        for (int i = 0; i < 400; i++) {
            std::string type = types[rng() % (sizeof types / sizeof types[0])];
            std::string data;
            int len = (int)(rng() % 64);
            for (int j = 0; j < len; j++) data.push_back((char)(rng() % 256));
            if (i % 3 == 0) data = "1e308 " + std::to_string((int)rng()) + " -99999 4096 nan";
            if (i % 7 == 0) data = std::string("50 1\0 2 3", 9);
            evil.net.send("", type, data, NET_FLAG_RELIABLE);
            if (i % 20 == 0) evil.pump();
        }
        // Other connections: raw datagrams that are no protocol at all.
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons((uint16_t)port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < 200; i++) {
            char junk[96];
            for (char& c : junk) c = (char)(rng() % 256);
            sendto(s, junk, 1 + rng() % sizeof junk, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        close(s);
        for (int i = 0; i < 100; i++) {
            for (Player* p : three) p->pump();
            usleep(5000);
        }
    }

    // The two still play: another capture each, and they still agree.
    size_t ha = a.planets(true).size(), hb = b.planets(true).size();
    tries = 0;
    ASSERT_TRUE(until(both, [&] {
        if (++tries % 200 == 1) {
            if (a.planets(true).size() <= ha) a.attack();
            if (b.planets(true).size() <= hb) b.attack();
        }
        return a.planets(true).size() > ha && b.planets(true).size() > hb;
    })) << "no captures after the hostile client";
    ASSERT_TRUE(until(both, [&] { return a.owners() == b.owners(); }));

    // And a fourth player still gets a user.
    Player d("ud", port);
    ASSERT_TRUE(d.net.open());
    std::vector<Player*> all = {&a, &b, &d};
    EXPECT_TRUE(until(all, [&] { return d.me() != 0 && d.planets(true).size() == 1; }));
}

// The README's server as an operator starts it: two players join, each
// plays a fleet, one leaves. Nobody drops a frame, computer players hold the
// seats nobody took, and the log tells who came and went.
TEST_F(ServerBinary, ReadmeServerTwoPlayersAndTheOperatorsLog) {
    start();
    Player a("ua", port), b("ub", port);
    ASSERT_TRUE(a.net.open());
    ASSERT_TRUE(b.net.open());
    std::vector<Player*> both = {&a, &b};
    ASSERT_TRUE(until(both, [&] { return a.planets(true).size() >= 1 && b.planets(true).size() >= 1; }))
        << log();
    // Four seats: two players and two computer players own planets.
    std::set<int> users;
    for (int i = 1; i < a.k->top; i++) {
        Item const& it = a.k->items[i];
        if (it.in_use == 1 && it.has_planet && !kestro_item_read(*a.k, it.owner_n).user_neutral)
            users.insert(it.owner_n);
    }
    EXPECT_EQ(users.size(), 4u);

    // A fleet each, confirmed by the server (the mirror carries its index).
    auto own_fleet = [](Player& p) {
        for (int i = 1; i < p.k->top; i++) {
            Item const& it = p.k->items[i];
            if (it.in_use == 1 && it.has_fleet && it.server_n != 0 && p.owner_uid(it) == p.uid) return true;
        }
        return false;
    };
    ASSERT_TRUE(a.attack());
    ASSERT_TRUE(b.attack());
    ASSERT_TRUE(until(both, [&] { return own_fleet(a) && own_fleet(b); })) << log();

    uint32_t b_dropped = b.net.frames_dropped;
    b.net.deinit();
    std::vector<Player*> one = {&a};
    ASSERT_TRUE(until(one, [&] { return log().find("leave: uid ub") != std::string::npos; })) << log();
    EXPECT_EQ(a.net.frames_dropped, 0u);
    EXPECT_EQ(b_dropped, 0u);
    a.net.deinit();
    ASSERT_TRUE(until({}, [&] { return log().find("match: ended, everybody left") != std::string::npos; }));
    server.stop();

    std::string out = log();
    std::string listen = "server: listening on 0.0.0.0:" + std::to_string(port) +
                         " (UDP), no password, mod mod_server.lua";
    for (std::string const& line :
         {listen, std::string("join: uid ua, name ua, seat "), std::string("join: uid ub, name ub, seat "),
          std::string("match: started (seed 1, 4 seats, 24 neutral planets)"),
          std::string("leave: uid ub, name ub, seat "), std::string("a computer player takes it over"),
          std::string("match: ended, everybody left")})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(out.find("dropped frame"), std::string::npos) << out;
    // The closing line tells the frames that served players from the wait.
    size_t rate = out.find("frame rate: ");
    ASSERT_NE(rate, std::string::npos) << out;
    std::string rate_line = out.substr(rate, out.find('\n', rate) - rate);
    EXPECT_NE(rate_line.find("per second over"), std::string::npos) << rate_line;
    EXPECT_NE(rate_line.find("idle"), std::string::npos) << rate_line;
}

// The README's server: two players chat both ways and each hears the
// other's line (name and colour from the server), never its own back (its
// client shows it as it is typed); a join without a uid is refused with its
// address in the log; a server stopped with players still there makes up no
// leave for them.
TEST_F(ServerBinary, ReadmeServerChatRefusalsAndShutdown) {
    start();
    Player a("ua", port), b("ub", port);
    ASSERT_TRUE(a.net.open());
    ASSERT_TRUE(b.net.open());
    std::vector<Player*> both = {&a, &b};
    ASSERT_TRUE(until(both, [&] { return a.me() && b.me() && a.home() && b.home(); })) << log();
    auto sees = [&](Player& p, std::string const& text) {
        for (auto const& d : p.data_of("chat"))
            if (d.find(text) != std::string::npos) return true;
        return false;
    };
    a.net.send("hello from a", NET_FLAG_RELIABLE);
    ASSERT_TRUE(until(both, [&] { return sees(b, "<ua> hello from a"); })) << log();
    b.net.send("/me waves back", NET_FLAG_RELIABLE);
    ASSERT_TRUE(until(both, [&] { return sees(a, "\"ub waves back\""); }));
    // A line that the built-in online client would not show itself comes
    // back to its sender too. Once it is back, every line the server sent
    // the sender before it has arrived, and its own earlier line was not
    // among them.
    b.net.send("r u there", NET_FLAG_RELIABLE);
    ASSERT_TRUE(until(both, [&] { return sees(a, "<ub> r u there") && sees(b, "<ub> r u there"); }));
    EXPECT_FALSE(sees(b, "ub waves back"));
    a.net.send("...", NET_FLAG_RELIABLE);
    ASSERT_TRUE(until(both, [&] { return sees(a, "<ua> ...") && sees(b, "<ua> ..."); }));
    EXPECT_FALSE(sees(a, "hello from a"));
    // The online client's form, with the sender's uid and colour.
    std::string line = b.data_of("chat")[0];
    EXPECT_NE(line.find("\"uid\":\"ua\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"color\":" + std::to_string(a.k->items[a.me()].render_color)), std::string::npos)
        << line;
    // A line with control characters and far too long: one line, cut.
    a.net.send("x\ny" + std::string(500, 'z'), NET_FLAG_RELIABLE);
    ASSERT_TRUE(until(both, [&] { return sees(b, "<ua> x y"); }));
    for (auto const& d : b.data_of("chat")) EXPECT_LT(d.size(), 300u) << d;

    // A client without a uid is refused; the operator sees where it came from.
    Player nobody("", port);
    ASSERT_TRUE(nobody.net.open());
    std::vector<Player*> three = {&a, &b, &nobody};
    ASSERT_TRUE(until(three, [&] {
        return log().find("net: refused 127.0.0.1:") != std::string::npos && nobody.net.is_open == 0;
    })) << log();
    EXPECT_NE(log().find("frame without a uid"), std::string::npos) << log();

    server.stop();
    std::string out = log();
    for (std::string const& want :
         {std::string("chat: uid ua, name ua: hello from a"), std::string("chat: uid ub, name ub: /me waves back")})
        EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
    // Stopping the server is no leave of its players: the mod hears none.
    for (std::string const& unsaid : {std::string("leave: uid u"), std::string("match: ended")})
        EXPECT_EQ(out.find(unsaid), std::string::npos) << unsaid << "\n" << out;
}

// A short match (a fast pace, two seats side by side, no computer players)
// played to its end: both players hear who won, and the next map is new.
TEST_F(ServerBinary, AMatchPlayedToItsEndShowsTheResultAndANewMap) {
    start({"-homes", "12", "-bots", "0", "-planets", "1", "-pace", "4"});
    Player a("ua", port);
    ASSERT_TRUE(a.net.open());
    std::vector<Player*> one = {&a};
    // Alice's home grows while she is alone, so her fleet will take Bob's.
    ASSERT_TRUE(until(one, [&] { return a.home() && a.k->items[a.home()].ships_value >= 125; })) << log();
    auto neutral_at = [](Player& p) {
        for (int i = 1; i < p.k->top; i++) {
            Item const& it = p.k->items[i];
            if (it.in_use == 1 && it.has_planet && kestro_item_read(*p.k, it.owner_n).user_neutral &&
                it.ships_value < 99)
                return std::make_pair(it.position_x, it.position_y);
        }
        return std::make_pair(-1.0f, -1.0f);
    };
    auto first_map = neutral_at(a);
    ASSERT_NE(first_map.first, -1.0f);

    Player b("ub", port);
    ASSERT_TRUE(b.net.open());
    std::vector<Player*> both = {&a, &b};
    ASSERT_TRUE(until(both, [&] { return b.home() && a.planet_of("ub"); })) << log();
    kestro_client_send(&a.net, *a.k, 100, a.home(), a.planet_of("ub"));
    ASSERT_TRUE(until(both, [&] { return !a.data_of("result").empty() && !b.data_of("result").empty(); }))
        << log();
    std::string ra = a.data_of("result")[0], rb = b.data_of("result")[0];
    EXPECT_NE(ra.find("\"won\":true"), std::string::npos) << ra;
    EXPECT_NE(rb.find("\"won\":false"), std::string::npos) << rb;
    EXPECT_NE(rb.find("\"winner\":\"ua\""), std::string::npos) << rb;
    EXPECT_NE(log().find("match: ended, ua won"), std::string::npos) << log();
    EXPECT_NE(log().find("match: started (seed 2, 12 seats, 1 neutral planets)"), std::string::npos) << log();
    // Both play on, carried over to the new map: nobody joined again.
    ASSERT_TRUE(until(both, [&] {
        return log().find("carried over: uid ua, name ua, seat ") != std::string::npos &&
               log().find("carried over: uid ub, name ub, seat ") != std::string::npos;
    })) << log();
    for (std::string const uid : {"ua", "ub"}) {
        std::string const out = log(), joined = "join: uid " + uid + ",";
        size_t first = out.find(joined);
        ASSERT_NE(first, std::string::npos) << out;
        EXPECT_EQ(out.find(joined, first + 1), std::string::npos) << out;
    }
    // Both play the next map, which is not the last one again.
    ASSERT_TRUE(until(both, [&] {
        auto now = neutral_at(a);
        return a.home() && b.home() && now.first != -1.0f && now != first_map;
    })) << log();
}

// Two players play a match to its end with orders and chat against a
// computer player (which, as they throw their ships away, wins). One presses Play on at once, the other
// reads the result on: the computer player of the next map waits well past
// the old eight seconds, and starts once the second presses Play on. A
// chat flood from one of them is cut: the sender is told, and the log
// counts the lines dropped with the sender's uid.
TEST_F(ServerBinary, ComputerPlayersOfTheNextMapWaitForBothPlayersToPressPlayOn) {
    start({"-homes", "3", "-bots", "1", "-planets", "3", "-pace", "8", "-level", "hard"});
    Player a("ua", port), b("ub", port);
    ASSERT_TRUE(a.net.open());
    ASSERT_TRUE(b.net.open());
    std::vector<Player*> both = {&a, &b};
    ASSERT_TRUE(until(both, [&] { return a.home() && b.home() && a.planet_of("ub") && b.planet_of("ua"); }))
        << log();
    auto sees = [&](Player& p, std::string const& text) {
        for (auto const& d : p.data_of("chat"))
            if (d.find(text) != std::string::npos) return true;
        return false;
    };
    a.net.send("good luck", NET_FLAG_RELIABLE);
    b.net.send("/me nods", NET_FLAG_RELIABLE);
    ASSERT_TRUE(until(both, [&] { return sees(b, "<ua> good luck") && sees(a, "\"ub nods\""); })) << log();

    // A flood: at most 5 lines of it a second reach b; a hears once a
    // second that it is over the limit; the log counts the rest.
    for (int i = 0; i < 30; i++) a.net.send("flood " + std::to_string(i), NET_FLAG_RELIABLE);
    auto told = [&] {
        int n = 0;
        for (auto const& d : a.data_of("chat")) n += d.find("Chat is limited to 5 lines a second") != std::string::npos;
        return n;
    };
    ASSERT_TRUE(until(both, [&] {
        return log().find("lines over the rate limit dropped") != std::string::npos && told() >= 1;
    })) << log();
    EXPECT_NE(log().find("from uid ua"), std::string::npos) << log();
    EXPECT_LE(told(), 3);

    // Orders: each throws whatever it has at the other's home, so both stay
    // weak and the computer player takes what they hold.
    auto throw_all = [](Player& p, std::string const& other) {
        int to = p.planet_of(other);
        auto theirs = p.planets(false);
        for (int from : p.planets(true)) {
            if (p.k->items[from].ships_value < 2) continue;
            int target = to ? to : (theirs.empty() ? 0 : theirs[0]);
            if (target) kestro_client_send(&p.net, *p.k, 100, from, target);
        }
    };
    int pumps = 0;
    bool over = false;
    for (int i = 0; i < 40 && !over; i++)  // at most about 40 x 5 s
        over = until(both, [&] {
            if (++pumps % 100 == 0) {
                throw_all(a, "ub");
                throw_all(b, "ua");
            }
            return !a.data_of("result").empty() && !b.data_of("result").empty();
        });
    ASSERT_TRUE(over) << log();
    // Both hear the winner the log names (the computer player, as a rule).
    std::string ra = a.data_of("result")[0], rb = b.data_of("result")[0];
    size_t at = log().find("match: ended, ");
    ASSERT_NE(at, std::string::npos) << log();
    std::string winner = log().substr(at + 14, log().find(" won", at) - at - 14);
    EXPECT_NE(ra.find("\"winner\":\"" + winner + "\""), std::string::npos) << ra;
    EXPECT_NE(rb.find("\"winner\":\"" + winner + "\""), std::string::npos) << rb;

    // The next map: both seated again, the computer player in its seat.
    // a presses Play on, b stays on the result page.
    ASSERT_TRUE(until(both, [&] {
        return log().find("match: started (seed 2, 3 seats, 3 neutral planets)") != std::string::npos && a.home() &&
               b.home() && a.planet_of("ub") && a.k->items[a.home()].ships_value < 150;
    })) << log();
    a.net.send("", "play_on", "", NET_FLAG_RELIABLE);
    auto bot_fleets = [](Player& p) {
        int c = 0;
        for (int i = 1; i < p.k->top; i++) {
            Item const& it = p.k->items[i];
            if (it.in_use != 1 || !it.has_fleet) continue;
            Item const& u = kestro_item_read(*p.k, it.owner_n);
            c += !u.user_neutral && std::string(u.user_uid).empty();
        }
        return c;
    };
    // b's home grows 2 ships a second of the match: 150 more ships are 75
    // seconds of it, over 9 s of the wall clock at this pace.
    float start_ships = b.k->items[b.home()].ships_value;
    int moved = 0;
    bool grown = false;
    for (int i = 0; i < 10 && !grown; i++)
        grown = until(both, [&] {
            moved += bot_fleets(a) + bot_fleets(b);
            return b.home() && b.k->items[b.home()].ships_value >= start_ships + 150;
        });
    ASSERT_TRUE(grown) << log();
    EXPECT_EQ(moved, 0) << "the computer player moved while b read the result";
    EXPECT_EQ(log().find("match: the computer players start"), std::string::npos) << log();

    // b presses Play on: the computer player starts, and takes a's home
    // once a has thrown it away.
    b.net.send("", "play_on", "", NET_FLAG_RELIABLE);
    ASSERT_TRUE(until(both, [&] {
        return log().find("match: the computer players start") != std::string::npos;
    })) << log();
    throw_all(a, "ub");
    pumps = 0;
    ASSERT_TRUE(until(both, [&] {
        if (++pumps % 200 == 0) throw_all(a, "ub");
        return bot_fleets(a) > 0;
    })) << log();
    EXPECT_NE(log().find("match: the computer players start (every player is back from the result)"),
              std::string::npos)
        << log();
}

// The README's server with players of both clients, each in a headless
// Game of its own in this process: the built-in online client (pointed at
// the server as the play menu points it at its home server) and
// mod_client.lua. A line is typed as the chat's input row hands it on: to
// the server, then to the running mod.
class ServerClients : public ModsFixture {
protected:
    void SetUp() override {
        ModsFixture::SetUp();
        port = free_udp_port();
    }
    // The README's server on a free port, with more words.
    void serve(std::vector<std::string> const& more) {
        std::vector<std::string> words = {"-headless", "-mod", kServerMod, "-port", std::to_string(port)};
        words.insert(words.end(), more.begin(), more.end());
        ASSERT_TRUE(server.start(words, docs.root + "/server.txt"));
        ASSERT_TRUE(server.wait_output("server: listening")) << server.output();
    }
    void TearDown() override {
        for (auto& g : players) {
            mods_deinit(*g);
            game_client_deinit(*g);
            delete g->chat;
            g->chat = nullptr;
        }
        players.clear();
        ModsFixture::TearDown();
        server.stop();
    }
    Game& player(char const* uid, char const* name) {
        players.push_back(std::make_unique<Game>());
        Game& g = *players.back();
        g.headless = 1;
        snprintf(g.settings.uid, sizeof g.settings.uid, "%s", uid);
        snprintf(g.settings.uname, sizeof g.settings.uname, "%s", name);
        return g;
    }
    // A player of the built-in online client, joined at once.
    Game& builtin(char const* uid, char const* name) {
        Game& g = player(uid, name);
        snprintf(g.login_server, sizeof g.login_server, "127.0.0.1:%d", port);
        g.online = 1;
        snprintf(g.mod_file, sizeof g.mod_file, "%s/mod_play.lua", dir.c_str());
        mods_restart(g, 0, var(VAR_DICT, 0));
        EXPECT_NE(g.client, nullptr);
        return g;
    }
    // A player of mod_client.lua who pressed Join.
    Game& ours(char const* uid, char const* name) {
        Game& g = player(uid, name);
        snprintf(g.mod_file, sizeof g.mod_file, "%s/data/mod_client.lua", ZEM_BINARY_DIR);
        var p(VAR_DICT, 0);
        p["host"] = var("127.0.0.1");
        p["port"] = var(std::to_string(port));
        mods_restart(g, 0, p);
        var e(VAR_DICT, 0);
        e["type"] = var("onclick");
        e["value"] = var("join");
        mods_event(g, e);
        EXPECT_NE(g.client, nullptr);
        return g;
    }
    static std::string lua(Game& g, std::string const& expr) {
        g.mods->script("k2.out = tostring(" + expr + ")", "test");
        return g.mods_api->param_get("out").__str__();
    }
    // Seated or watching, with the chat colour the server gave.
    static bool ready(Game& g, char const* color_of) {
        return g.mods_api->param_get("state").__str__() == "play" && lua(g, color_of) != "nil";
    }
    static void type(Game& g, std::string const& text) {
        if (g.client) g.client->send(text, NET_FLAG_RELIABLE);
        var m(VAR_DICT, 0);
        m["type"] = var("message");
        m["value"] = var(text);
        mods_event(g, m);
    }
    // How often the chat of g shows the line, and in which colour (the last).
    static int shows(Game& g, std::string const& text, int* color = nullptr) {
        int c = 0;
        if (g.chat)
            for (auto const& l : g.chat->lines)
                if (l.text == text) {
                    c++;
                    if (color) *color = l.color;
                }
        return c;
    }
    // Frames of every player until done() holds; false after a minute of
    // wall time (a loaded machine still meets it).
    template <typename F>
    bool until(F done) {
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             std::chrono::steady_clock::now() < end;) {
            for (auto& g : players) {
                game_client_loop(*g);
                run_the_game_sim(*g, 1.0f / 60);
            }
            if (done()) return true;
            usleep(5000);
        }
        return false;
    }

    int port = 0;
    ServerProcess server;
    std::vector<std::unique_ptr<Game>> players;
};

// Alice and Carol play the built-in online client, Bob mod_client.lua;
// Carol comes last and watches. Every line shows once on every screen, the
// sender's own too, whichever client sent it: as typed by the sender's
// client, from the server for the others, and from the server for its
// sender too when the built-in online client shows nothing of it itself.
TEST_F(ServerClients, EachPlayerSeesEachLineOnceWithEitherClient) {
    ASSERT_NO_FATAL_FAILURE(serve({"-homes", "2"}));
    Game& alice = builtin("ua", "alice");
    Game& bob = ours("ub", "bob");
    ASSERT_TRUE(until([&] { return ready(alice, "GAME.color") && ready(bob, "CLIENT.color"); })) << server.output();
    Game& carol = builtin("uc", "carol");
    ASSERT_TRUE(until([&] { return ready(carol, "GAME.color"); })) << server.output();
    ASSERT_TRUE(until([&] { return server.output().find("join: uid uc, name carol, no free seat: watches") !=
                                   std::string::npos; }))
        << server.output();

    struct Line {
        Game* from;
        char const* typed;
        char const* shown;  // "" for nothing anywhere
    } const lines[] = {
        {&alice, "hello from alice", "<alice> hello from alice"},
        {&bob, "hi from bob", "<bob> hi from bob"},
        {&bob, "/me waves", "bob waves"},
        {&alice, ".me nods", "alice nods"},
        {&carol, "  just watching ", "<carol> just watching"},
        {&alice, "/kick bob", ""},
        // The last line of each sender is one that comes back to it: once
        // it is there, so is everything the server sent before it.
        {&alice, "r u there", "<alice> r u there"},
        {&bob, "...", "<bob> ..."},
        {&carol, "m hi", "<carol> m hi"},
    };
    for (Line const& l : lines) type(*l.from, l.typed);
    std::vector<Game*> const everyone = {&alice, &bob, &carol};
    ASSERT_TRUE(until([&] {
        for (Game* g : everyone)
            for (Line const& l : lines)
                if (*l.shown && shows(*g, l.shown) == 0) return false;
        return true;
    })) << server.output();
    for (Line const& l : lines) {
        SCOPED_TRACE(l.typed);
        int colors[3] = {-1, -1, -1};
        for (int i = 0; i < 3; i++) {
            SCOPED_TRACE(everyone[i]->settings.uname);
            if (*l.shown) {
                EXPECT_EQ(shows(*everyone[i], l.shown, &colors[i]), 1);
            } else {
                for (auto const& c : everyone[i]->chat->lines) EXPECT_EQ(c.text.find("kick"), std::string::npos);
            }
        }
        // In the sender's colour on every screen.
        EXPECT_EQ(colors[0], colors[1]);
        EXPECT_EQ(colors[1], colors[2]);
    }
    // The watcher's lines are white.
    int white = 0;
    shows(alice, "<carol> just watching", &white);
    EXPECT_EQ(white, 0xffffff);
    for (Game* g : everyone) {
        EXPECT_TRUE(g->mods->is_okay());
        for (auto const& l : g->mods_api->log) EXPECT_EQ(l.find("rror"), std::string::npos) << l;
    }
}

// A line past 200 bytes and a name past 15 reach the others cut. A player
// of mod_client.lua sees its own line as the others see it (the client
// shows what the server sends back) and lines past the rate limit nowhere,
// and is told that its line was cut. The built-in online client shows its
// player's line as typed, which the server cannot change: that player is
// told what the others see, when its line was cut and, once, when its name
// may have been (a name that fills the transport's 15 bytes with whole
// characters may be whole: it hears the rule, not that it was cut).
TEST_F(ServerClients, TheSenderSeesItsLineAsTheOthersDo) {
    ASSERT_NO_FATAL_FAILURE(serve({"-homes", "2"}));
    Game& alice = builtin("ua", "alice_longname16");
    Game& bob = ours("ub", "bob_long_name_16");
    ASSERT_TRUE(until([&] { return ready(alice, "GAME.color") && ready(bob, "CLIENT.color"); })) << server.output();
    ASSERT_TRUE(until([&] { return lua(bob, "CLIENT.own_lines") == "true"; })) << server.output();
    std::string typed;
    while (typed.size() < 234) typed += "abcdefghij";
    typed.resize(234);
    std::string const cut = typed.substr(0, 200);
    std::string const alice_sees_own = "<alice_longname16> ", alice_seen = "<alice_longname1> ";
    std::string const bob_seen = "<bob_long_name_1> ";

    type(alice, "hi all");
    type(alice, typed);
    type(alice, "bye");
    type(bob, typed);
    for (int i = 0; i < 11; i++) type(bob, "quick " + std::to_string(i));  // 5 a second go out
    auto quick = [&](Game& g) {
        int c = 0;
        for (auto const& l : g.chat->lines) c += l.text.rfind(bob_seen + "quick ", 0) == 0;
        return c;
    };
    std::string const rate_notice = "Chat is limited to 5 lines a second: lines sent faster are not shown to anybody.";
    ASSERT_TRUE(until([&] {
        return shows(bob, alice_seen + "bye") == 1 && shows(alice, bob_seen + cut) == 1 &&
               shows(bob, rate_notice) == 1 && quick(alice) == quick(bob);
    })) << server.output();

    // The others see the cut line, and so does the log.
    EXPECT_EQ(shows(bob, alice_seen + "hi all"), 1);
    EXPECT_EQ(shows(bob, alice_seen + cut), 1);
    EXPECT_EQ(shows(bob, alice_seen + typed), 0);
    EXPECT_NE(server.output().find("chat: uid ua, name alice_longname1: " + cut + "\n"), std::string::npos);
    EXPECT_NE(server.output().find("chat: uid ub, name bob_long_name_1: " + cut + "\n"), std::string::npos);

    // mod_client.lua: its own line as the others see it, once, and the notice.
    EXPECT_EQ(shows(bob, bob_seen + cut), 1);
    for (auto const& l : bob.chat->lines) EXPECT_EQ(l.text.find("bob_long_name_16"), std::string::npos) << l.text;
    EXPECT_EQ(shows(bob, "Lines are cut to 200 bytes: yours was cut as shown."), 1);
    // Lines past the rate limit show on no screen, the sender's included.
    EXPECT_GE(quick(bob), 4);
    EXPECT_LT(quick(bob), 11);
    EXPECT_EQ(shows(alice, rate_notice), 0);

    // The built-in online client: its own lines as typed, and what the
    // others see in the notices.
    EXPECT_EQ(shows(alice, alice_sees_own + "hi all"), 1);
    EXPECT_EQ(shows(alice, alice_sees_own + typed), 1);
    EXPECT_EQ(shows(alice, "Names longer than 15 bytes are cut: the others see your lines as: " + alice_seen + "hi all"),
              1);
    EXPECT_EQ(shows(alice, "Lines are cut to 200 bytes: the others see yours as: " + alice_seen + cut), 1);
    int notices = 0;
    for (auto const& l : alice.chat->lines) notices += l.text.find(" are cut") != std::string::npos;
    EXPECT_EQ(notices, 2);  // "bye" brings none
    for (Game* g : {&alice, &bob}) EXPECT_TRUE(g->mods->is_okay());
}

// Alice plays the built-in online client on the README's server as on her
// home server (no star, so no "request"), against one computer player at a
// fast pace. Escape shows the server's pause page with Resume and Leave;
// she plays the match to its end, and her chat tells her who won; the
// computer player of the next map starts at once, the log saying that every
// player is back from the result.
TEST_F(ServerClients, TheBuiltInClientOnItsHomeServerPausesHearsWhoWonAndIsBackAtOnce) {
    ASSERT_NO_FATAL_FAILURE(serve({"-homes", "2", "-bots", "1", "-planets", "6", "-pace", "8", "-level", "easy"}));
    Game& alice = builtin("ua", "alice");
    auto param = [&](char const* name) { return alice.mods_api->param_get(name).__str__(); };
    auto event = [&](char const* type, char const* value) {
        var e(VAR_DICT, 0);
        e["type"] = var(type);
        e["value"] = var(value);
        mods_event(alice, e);
    };
    ASSERT_TRUE(until([&] { return ready(alice, "GAME.color") && !param("html").empty(); })) << server.output();
    // Escape, as the play screen hands it on, then Resume.
    auto paused_page = [&] {
        event("pause", "");
        EXPECT_EQ(param("state"), "pause");
        std::string page = param("html");
        for (char const* part : {"Paused", "onclick='resume'", "onclick='leave'"})
            EXPECT_NE(page.find(part), std::string::npos) << part << "\n" << page;
        event("onclick", "resume");
        EXPECT_EQ(param("state"), "play");
    };
    paused_page();

    // She plays greedily: each of her planets sends all it has at the
    // weakest planet it can take, until the match ends.
    Kestro& k = alice.data.kestro;
    auto mine = [&](Item const& it) { return std::string(kestro_item_read(k, it.owner_n).user_uid) == "ua"; };
    auto planets = [&](bool own) {
        std::vector<int> r;
        for (int i = 1; i < k.top; i++)
            if (k.items[i].in_use == 1 && k.items[i].has_planet && mine(k.items[i]) == own) r.push_back(i);
        return r;
    };
    auto result_said = [&] {
        for (auto const& l : alice.chat->lines)
            if (l.text.find(" won the match. The next match is on a new map.") != std::string::npos) return true;
        return false;
    };
    int frames = 0;
    ASSERT_TRUE(until([&] {
        if (++frames % 15 == 0)
            for (int from : planets(true)) {
                int to = 0;
                for (int p : planets(false))
                    if (!to || k.items[p].ships_value < k.items[to].ships_value) to = p;
                if (to && k.items[from].ships_value > k.items[to].ships_value + 10)
                    kestro_client_send(alice.client, k, 100, from, to);
            }
        return result_said();
    })) << server.output();
    ASSERT_TRUE(until([&] {
        return server.output().find("match: started (seed 2") != std::string::npos &&
               server.output().find("match: the computer players start") != std::string::npos;
    })) << server.output();
    std::string out = server.output();
    size_t at = out.find("match: ended, ");
    ASSERT_NE(at, std::string::npos) << out;
    std::string winner = out.substr(at + 14, out.find(" won", at) - at - 14);
    std::string const told =
        (winner == "alice" ? std::string("You") : winner) + " won the match. The next match is on a new map.";
    EXPECT_EQ(shows(alice, told), 1) << told;
    // Her status line says it for a while (the server clears it ten
    // seconds later).
    std::string const status = (winner == "alice" ? std::string("You") : winner) + " won the match.";
    EXPECT_EQ(param("status"), status);
    EXPECT_EQ(std::string(k.status, strnlen(k.status, sizeof k.status)), status);  // what the play screen shows
    ASSERT_TRUE(until([&] { return param("status").empty(); })) << out;
    EXPECT_NE(out.find("match: the computer players start (every player is back from the result)"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("still on the result page"), std::string::npos) << out;
    // On the next map: seated again, and Escape still shows the page.
    ASSERT_TRUE(until([&] { return planets(true).size() == 1 && param("state") == "play"; })) << out;
    paused_page();
    EXPECT_TRUE(alice.mods->is_okay());
    for (auto const& l : alice.mods_api->log) EXPECT_EQ(l.find("rror"), std::string::npos) << l;
}

// The operator's mistakes end the run at once with their reason: a port
// that is no port, and a port another server holds, under every crash
// policy ("-crash restart" does not try again).
TEST_F(ServerBinary, BadOrTakenPortsEndTheServerWithTheirReason) {
    struct Row {
        std::vector<std::string> words;
        int status;
        std::string says;
    } const rows[] = {
        {{"-port", "70000"}, GAME_EXIT_BAD_ARGS, "-port 70000 is not a port"},
        {{"-port", "-5"}, GAME_EXIT_BAD_ARGS, "-port -5 is not a port"},
        {{"-port", std::to_string(port)}, GAME_EXIT_HOST_FAILED & 0xff, "Address already in use"},
        {{"-port", std::to_string(port), "-crash", "restart"}, 255,
         "An error occurred while trying to create an ENet server host. (1)"},
        {{"-port", std::to_string(port), "-crash", "exit"}, 255, "Address already in use"},
    };
    start();
    ASSERT_TRUE(until({}, [&] { return log().find("server: listening") != std::string::npos; })) << log();
    for (Row const& row : rows) {
        SCOPED_TRACE(row.says);
        ServerProcess other;
        std::vector<std::string> words = {"-headless", "-mod", kServerMod};
        words.insert(words.end(), row.words.begin(), row.words.end());
        std::string out_file = docs.root + "/other.txt";
        ASSERT_TRUE(other.start(words, out_file));
        int status = other.wait_exit(20000);
        std::ifstream f(out_file);
        std::stringstream text;
        text << f.rdbuf();
        ASSERT_NE(status, -1) << "still running\n" << text.str();
        ASSERT_TRUE(WIFEXITED(status)) << text.str();
        EXPECT_EQ(WEXITSTATUS(status), row.status) << text.str();
        EXPECT_NE(text.str().find(row.says), std::string::npos) << text.str();
        // Once: nothing is tried again.
        size_t first = text.str().find("cannot listen on UDP port");
        if (first != std::string::npos) {
            EXPECT_EQ(text.str().find("cannot listen on UDP port", first + 1), std::string::npos) << text.str();
        }
        EXPECT_EQ(text.str().find("restarting the mod"), std::string::npos) << text.str();
    }
}

}  // namespace
