// The Game's match endpoints: orders on the local model without a transport,
// a host that is also its own client in one process, and a client joining a
// server over loopback ENet. Every "net:" event the mod would get is
// recorded through the mod hooks.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "chat.h"
#include "game.h"
#include "game_client.h"
#include "game_server.h"
#include "kestro_sync.h"
#include "net.h"
#include "raw_peer.h"
#include "test_clock.h"
#include "zem_log.h"

namespace {

uint32_t g_now = 0;
int64_t host_clock() { return int64_t(g_now) * TEST_US_PER_MS; }

struct ModLog {
    std::string state;
    std::vector<var> events;
};
ModLog* g_mod = nullptr;

std::string mod_state(Game&) { return g_mod ? g_mod->state : ""; }
void mod_event(Game&, var const& e) {
    if (g_mod) g_mod->events.push_back(e);
}

std::vector<std::string> event_types(ModLog const& log) {
    std::vector<std::string> out;
    for (var e : log.events) out.push_back(std::string(e["type"]));
    return out;
}

bool has(std::vector<std::string> const& v, std::string const& s) {
    for (auto const& x : v)
        if (x == s) return true;
    return false;
}

class Hosting : public ::testing::Test {
protected:
    std::unique_ptr<Game> game;
    ModLog mod;
    char mod_token = 0;  // stands for the running mod; the glue never reads it
    int user = 0, other = 0;
    std::vector<int> planets;

    void SetUp() override {
        g_now = 1000;
        zem_clock_set(host_clock, nullptr);
        kestro_hooks_set(KestroHooks{nullptr, nullptr, nullptr});
        kestro_sync_init();
        kestro_sync_set_host(nullptr);
        g_mod = &mod;
        game_mods_hooks_set(GameModsHooks{mod_state, mod_event});
        game = std::make_unique<Game>();
        snprintf(game->settings.uid, sizeof game->settings.uid, "%s", "u1");
        snprintf(game->settings.uname, sizeof game->settings.uname, "%s", "alice");
        Kestro& k = game->data.kestro;
        kestro_seed(k, 3);
        sys_init(k);
        int neutral = user_init(k, "neutral", 0x808080, 0).n;
        user = user_init(k, "alice", 0xff0000, 0).n;
        other = user_init(k, "bob", 0x0000ff, 0).n;
        kestro_text_set(k.items[user].user_uid, 16, "u1");
        kestro_text_set(k.items[other].user_uid, 16, "u2");
        planets.push_back(planet_init(k, user, 0, 0, 50, 40).n);
        planets.push_back(planet_init(k, other, 400, 0, 50, 40).n);
        planets.push_back(planet_init(k, neutral, 0, 400, 50, 5).n);
        for (int n : planets) ASSERT_NE(n, 0);
    }

    void TearDown() override {
        game_client_deinit(*game);
        game_server_deinit(*game);
        delete game->chat;
        game->chat = nullptr;
        game.reset();
        game_mods_hooks_set(GameModsHooks{nullptr, nullptr});
        g_mod = nullptr;
        kestro_sync_init();
        kestro_sync_set_host(nullptr);
        kestro_hooks_set(KestroHooks{nullptr, nullptr, nullptr});
        zem_clock_set(nullptr, nullptr);
    }

    void run_mod() {
        game->mods_api = reinterpret_cast<ModsAPI*>(&mod_token);
        game->mods = reinterpret_cast<ModsBase*>(&mod_token);
    }

    // One frame of the Game's network work. The transports are given a
    // moment to receive first so loopback traffic arrives within few frames.
    void frame() {
        g_now += 17;
        if (game->server) game->server->loop(1);
        game_server_loop(*game);
        game_client_loop(*game);
    }

    template <typename Pred>
    bool frames_until(Pred done, int limit = 600) {
        for (int i = 0; i < limit; ++i) {
            frame();
            if (done()) return true;
        }
        return false;
    }

    int fleets() {
        Kestro& k = game->data.kestro;
        int count = 0;
        for (int i = 1; i < k.top; ++i)
            if (k.items[i].in_use == 1 && k.items[i].has_fleet) ++count;
        return count;
    }
};

TEST(HostingMask, CombinesHexDigitsOverTheShorterText) {
    struct Row {
        char const* a;
        char const* b;
        char const* out;
    } rows[] = {
        {"", "", ""},
        {"", "abc", ""},
        {"abc", "", ""},
        {"0f", "FF", "f0"},
        {"A5", "a5", "00"},
        {"zz", "12", "12"},  // anything but a hex digit counts as 0
        {"123", "1", "0"},
        {"ffffffff", "0123", "fedc"},
    };
    for (Row const& r : rows) EXPECT_EQ(mk_mask(r.a, r.b), r.out) << r.a << " ^ " << r.b;
}

TEST_F(Hosting, JoinPasswordFollowsOnlineFlagAndKeyLength) {
    std::string key = "0123456789abcdef0123456789abcdef";
    snprintf(game->settings.login_key, sizeof game->settings.login_key, "%s", key.c_str());
    game->online = 0;
    EXPECT_EQ(game_join_password(*game, "ffffffffff"), "");
    game->online = 1;
    EXPECT_EQ(game_join_password(*game, "ffff"), "fedc");
    // Longer than the key's first 15 digits: never more than 15 characters.
    EXPECT_EQ(game_join_password(*game, std::string(40, '0')), key.substr(0, 15));
    snprintf(game->settings.login_key, sizeof game->settings.login_key, "%s", "12");
    EXPECT_EQ(game_join_password(*game, "ffffffff"), "ed");
}

TEST_F(Hosting, OrdersWithoutTransportActOnTheModelAtOnce) {
    Kestro& k = game->data.kestro;
    float before = k.items[planets[0]].ships_value;
    game_send(*game, 50, planets[0], planets[1]);
    EXPECT_EQ(fleets(), 1);
    EXPECT_LT(k.items[planets[0]].ships_value, before);
    int fleet = 0;
    for (int i = 1; i < k.top; ++i)
        if (k.items[i].in_use == 1 && k.items[i].has_fleet) fleet = i;
    ASSERT_NE(fleet, 0);
    EXPECT_EQ(k.items[fleet].fleet_target, planets[1]);
    game_redirect(*game, fleet, planets[2]);
    EXPECT_EQ(k.items[fleet].fleet_target, planets[2]);
}

TEST_F(Hosting, EndpointsComeAndGoWithTheChatKept) {
    ASSERT_TRUE(game_server_init(*game, 0, ""));
    ASSERT_NE(game->server, nullptr);
    EXPECT_NE(game->server->port, 0);
    ASSERT_NE(game->chat, nullptr);
    game->chat->append(0, "old match", 0);
    // A windowed game's chat keeps a saved input field; a server's has none.
    EXPECT_NE(game->chat->input, nullptr);
    Chat* chat = game->chat;
    // Hosting again replaces the endpoint and starts an empty chat.
    ASSERT_TRUE(game_server_init(*game, 0, ""));
    EXPECT_EQ(game->chat, chat);
    EXPECT_TRUE(game->chat->lines.empty());
    EXPECT_EQ(kestro_sync_host().server, game->server);
    EXPECT_EQ(kestro_sync_host().model, &game->data.kestro);

    ASSERT_TRUE(game_client_init(*game, "", game->server->port, "x"));
    ASSERT_NE(game->client, nullptr);
    EXPECT_TRUE(game->client->is_local());
    EXPECT_EQ(game->client->host, "localhost");

    game->chat->append(0, "said", 0);
    game_client_deinit(*game);
    game_server_deinit(*game);
    EXPECT_EQ(game->client, nullptr);
    EXPECT_EQ(game->server, nullptr);
    EXPECT_EQ(kestro_sync_host().server, nullptr);
    ASSERT_EQ(game->chat, chat);
    EXPECT_EQ(game->chat->lines.size(), 1u);
    // Both are safe without an endpoint, and both loops then do nothing.
    game_client_deinit(*game);
    game_server_deinit(*game);
    frame();
}

TEST_F(Hosting, AServersChatHasNoInputField) {
    game->headless = 1;
    ASSERT_TRUE(game_server_init(*game, 0, ""));
    ASSERT_NE(game->chat, nullptr);
    EXPECT_EQ(game->chat->input, nullptr);
    game->chat->keywords = {"kept"};
    ASSERT_TRUE(game_server_init(*game, 0, ""));
    EXPECT_EQ(game->chat->input, nullptr);
    EXPECT_EQ(game->chat->keywords.size(), 1u);
    game_server_deinit(*game);
}

TEST_F(Hosting, APortInUseIsReportedAndNothingIsHosted) {
    NetServer taken;
    taken.init("", 0, "server", "Server", "");
    ASSERT_TRUE(taken.open());
    EXPECT_FALSE(game_server_init(*game, taken.port, ""));
    EXPECT_EQ(game->server, nullptr);
    EXPECT_EQ(kestro_sync_host().server, nullptr);
    EXPECT_FALSE(game_server_init(*game, 70000, ""));
    EXPECT_EQ(game->server, nullptr);
    EXPECT_EQ(game->host_failed, 0);  // a windowed game goes on without hosting
    // A dedicated server marks the failure for its crash policy; a later
    // success clears the mark.
    game->headless = 1;
    EXPECT_FALSE(game_server_init(*game, taken.port, ""));
    EXPECT_EQ(game->host_failed, 1);
    EXPECT_TRUE(game_server_init(*game, 0, ""));
    EXPECT_EQ(game->host_failed, 0);
    game_server_deinit(*game);
    game->headless = 0;
    // Orders still work, on the local model.
    game_send(*game, 50, planets[0], planets[1]);
    EXPECT_EQ(fleets(), 1);
    taken.deinit();
}

// A server close to its 256 connections lets nobody go: watchers (joiners
// without a seat) stay as players do, and a newcomer still joins while
// there is a slot.
TEST_F(Hosting, ACrowdedServerLetsNoWatcherGo) {
    run_mod();
    mod.state = "play";
    ASSERT_TRUE(game_server_init(*game, 0, ""));
    int port = game->server->port;
    std::vector<std::unique_ptr<RawPeer>> peers;
    auto pump = [&](auto done) {
        for (int i = 0; i < 2000; ++i) {
            frame();
            for (auto& p : peers) p->service();
            if (done()) return true;
        }
        return false;
    };
    // The players (their uids own users in the match), then watchers: one a
    // round from each of 16 addresses, all but one of what an address may
    // join; last a newcomer from an address of its own.
    std::vector<std::pair<std::string, std::string>> wave = {{"127.0.0.1", "u1"}, {"127.0.0.1", "u2"}};
    std::vector<std::string> uids;
    int rounds = NET_JOINED_PER_ADDRESS - 1;
    for (int r = 0; r <= rounds + 1; ++r) {
        g_now += 1000;  // a round a second: within what the server joins in time
        if (r > 0 && r <= rounds) {
            wave.clear();
            for (int a = 0; a < 16; ++a)
                wave.push_back({"127.0.0." + std::to_string(30 + a), "w" + std::to_string(r) + "_" + std::to_string(a)});
        } else if (r > rounds) {
            wave = {{"127.0.0.29", "newcomer"}};
        }
        size_t first = peers.size();
        for (auto const& w : wave) peers.push_back(std::make_unique<RawPeer>(port, NET_PROTOCOL_VERSION, w.first.c_str()));
        ASSERT_TRUE(pump([&] {
            for (size_t i = first; i < peers.size(); ++i)
                if (!peers[i]->has("challenge")) return false;
            return true;
        })) << "round " << r;
        for (size_t i = 0; i < wave.size(); ++i) {
            peers[first + i]->send_frame(wave[i].second, wave[i].second, "", "ping", "");
            uids.push_back(wave[i].second);
        }
        ASSERT_TRUE(pump([&] { return game->server->join_serial(wave.back().second) != 0; })) << "round " << r;
    }
    pump([] { return false; });  // a few frames more
    // 2 players, 16 x 15 watchers and the newcomer: all still there.
    EXPECT_EQ(game->server->count_peers(), 2 + 16 * rounds + 1);
    for (std::string const& uid : uids) EXPECT_NE(game->server->join_serial(uid), 0u) << uid;
    for (var e : mod.events) EXPECT_NE(std::string(e["type"]), "net:leave") << std::string(e["uid"]);
}

// A player leaves however it goes (its connection closes, it says
// "disconnect", or the server cuts it for flooding): the mod's "net:leave"
// carries the name it joined with, and what the leave makes the program
// write is charged to its address, whose connection is gone by then.
static void mod_event_logged(Game& g, var const& e) {
    mod_event(g, e);
    var event = e;
    zem_log("mod event: %s", zem_log_excerpt(std::string(event["type"])).c_str());
}

TEST_F(Hosting, ALeaveCarriesTheNameAndIsChargedToTheAddressHoweverThePlayerGoes) {
    game_mods_hooks_set(GameModsHooks{mod_state, mod_event_logged});
    run_mod();
    ASSERT_TRUE(game_server_init(*game, 0, ""));
    int const port = game->server->port;
    char const* const ways[] = {"closes", "says disconnect", "floods"};
    for (int w = 0; w < 3; ++w) {
        std::string const way = ways[w];
        SCOPED_TRACE(way);
        std::string const from = "127.0.0." + std::to_string(40 + w);
        std::string const uid = "z" + std::to_string(w);
        zem_log_accounts_refill();
        ZemLogAccountRef const by_address = zem_log_account_pooled("peers at " + from);
        RawPeer peer(port, NET_PROTOCOL_VERSION, from.c_str());
        ASSERT_TRUE(frames_until([&] {
            peer.service();
            return peer.has("challenge");
        }));
        peer.send_frame(uid, "Zo\xc3\xab", "", "ping", "");
        ASSERT_TRUE(frames_until([&] {
            peer.service();
            return game->server->join_serial(uid) != 0;
        }));
        mod.events.clear();
        long long const paid = by_address->written_bytes();
        if (way == "closes") {
            enet_peer_disconnect(peer.peer, 0);
            enet_host_flush(peer.host);
        } else if (way == "says disconnect") {
            peer.send_frame(uid, "Zo\xc3\xab", "", "disconnect", "");
        } else {
            for (int i = 0; i <= NET_PEER_FRAMES; ++i) {
                std::string coded;
                ASSERT_TRUE(net_frame(uid, "Zo\xc3\xab", "", "ping", "", &coded));
                ENetPacket* pk = enet_packet_create(coded.data(), coded.size(), ENET_PACKET_FLAG_RELIABLE);
                if (enet_peer_send(peer.peer, 0, pk) < 0) enet_packet_destroy(pk);
            }
            enet_host_flush(peer.host);
        }
        var left;
        ASSERT_TRUE(frames_until([&] {
            peer.service();
            for (var e : mod.events)
                if (std::string(e["type"]) == "net:leave") left = e;
            return left.__type__() == VAR_DICT;
        }));
        EXPECT_EQ(std::string(left["uid"]), uid);
        EXPECT_EQ(std::string(left["name"]), "Zo\xc3\xab");
        EXPECT_GT(by_address->written_bytes(), paid);
        EXPECT_EQ(zem_log_account_pooled("peer " + uid)->written_bytes(), 0);
    }
}

// The host plays too: its own client is a NetLocal on the same model, its
// orders travel through the server, and only the server side speaks to the
// mod.
TEST_F(Hosting, HostAndOwnClientShareOneModel) {
    run_mod();
    mod.state = "play";
    ASSERT_TRUE(game_server_init(*game, 0, ""));
    ASSERT_TRUE(game_client_init(*game, "", game->server->port, ""));
    ASSERT_TRUE(frames_until([&] { return has(event_types(mod), "net:join"); }));
    for (var e : mod.events) {
        EXPECT_EQ(std::string(e["uid"]), "u1");
        EXPECT_EQ(std::string(e["name"]), "alice");
    }

    Kestro& k = game->data.kestro;
    float before = k.items[planets[0]].ships_value;
    game_send(*game, 50, planets[0], planets[1]);
    EXPECT_EQ(fleets(), 0);  // not predicted: the server owns this model
    ASSERT_TRUE(frames_until([&] { return fleets() == 1; }));
    EXPECT_LT(k.items[planets[0]].ships_value, before);
    auto types = event_types(mod);
    EXPECT_TRUE(has(types, "net:send"));

    int fleet = 0;
    for (int i = 1; i < k.top; ++i)
        if (k.items[i].in_use == 1 && k.items[i].has_fleet) fleet = i;
    game_redirect(*game, fleet, planets[2]);
    ASSERT_TRUE(frames_until([&] { return k.items[fleet].fleet_target == planets[2]; }));
    EXPECT_TRUE(has(event_types(mod), "net:redirect"));

    // The client's own polls (records, pings, a chat line) never reach the
    // mod while this program hosts: every event came from the server side.
    game->server->send("message", NET_FLAG_RELIABLE);
    size_t seen = mod.events.size();
    for (int i = 0; i < 60; ++i) frame();
    for (size_t i = seen; i < mod.events.size(); ++i)
        EXPECT_EQ(std::string(mod.events[i]["uid"]), "u1") << std::string(mod.events[i]["type"]);
}

TEST_F(Hosting, ServerHandsEveryMessageToTheModAndRejectsBadOrders) {
    run_mod();
    mod.state = "play";
    ASSERT_TRUE(game_server_init(*game, 0, ""));
    NetClient peer;
    peer.init("127.0.0.1", game->server->port, "u1", "alice", "");
    ASSERT_TRUE(peer.open());
    auto pump = [&] {
        peer.loop(1);
        NetMessage m;
        while (peer.poll(&m)) {
        }
    };
    peer.send("", "ping", "", NET_FLAG_RELIABLE);
    ASSERT_TRUE(frames_until([&] {
        pump();
        return has(event_types(mod), "net:ping");
    }));
    auto types = event_types(mod);
    EXPECT_TRUE(has(types, "net:join"));

    // Orders whose numbers are not finite ints change nothing, and still
    // reach the mod like every other message.
    Kestro& k = game->data.kestro;
    float before = k.items[planets[0]].ships_value;
    std::string from = std::to_string(planets[0]), to = std::to_string(planets[1]);
    std::string sync = std::to_string(k.items[planets[0]].sync_id);
    std::string bad_rows[] = {
        "nan " + from + " " + to + " " + sync + " 0",
        "50 inf " + to + " " + sync + " 0",
        "1e300 " + from + " " + to + " " + sync + " 0",
        "50 " + from + " 99999999999 " + sync + " 0",
        "50 " + from + " " + to + " 1e999 0",
        "50 " + from + " " + to + " " + sync + " -nan",
        "",
        "50",
    };
    for (auto const& row : bad_rows) peer.send("", "send", row, NET_FLAG_RELIABLE);
    peer.send("", "over", "", NET_FLAG_RELIABLE);
    ASSERT_TRUE(frames_until([&] {
        pump();
        return has(event_types(mod), "net:over");
    }));
    EXPECT_EQ(fleets(), 0);
    EXPECT_EQ(k.items[planets[0]].ships_value, before);
    int sends = 0;
    for (auto const& t : event_types(mod)) sends += t == "net:send";
    EXPECT_EQ(sends, int(sizeof bad_rows / sizeof bad_rows[0]));

    // A good order from the same peer goes through.
    peer.send("", "send", "50 " + from + " " + to + " " + sync + " 0", NET_FLAG_RELIABLE);
    ASSERT_TRUE(frames_until([&] {
        pump();
        return fleets() == 1;
    }));
    peer.deinit();
}

// A remote client: the match server is a plain endpoint here, so this
// program hosts nothing and its client's messages of two or more letters
// reach the mod.
TEST_F(Hosting, ClientJoinsOverLoopbackWithTheMaskedPassword) {
    run_mod();
    mod.state = "play";
    game->online = 1;
    std::string key = "00112233445566778899aabbccddeeff";
    snprintf(game->settings.login_key, sizeof game->settings.login_key, "%s", key.c_str());
    std::string wanted = net_token(std::string("pw") + "|u1|alice");
    std::string given = mk_mask(wanted, key);

    Kestro remote;
    kestro_seed(remote, 5);
    sys_init(remote);
    int u = user_init(remote, "alice", 0xff0000, 0).n;
    kestro_text_set(remote.items[u].user_uid, 16, "u1");
    int p1 = planet_init(remote, u, 100, 100, 50, 40).n;
    int p2 = planet_init(remote, u, 500, 100, 50, 40).n;
    remote.view[2] = 1000;
    remote.view[3] = 750;
    NetServer server;
    server.init("127.0.0.1", 0, "server", "Server", "pw");
    ASSERT_TRUE(server.open());
    std::vector<std::string> server_types;
    auto serve = [&] {
        kestro_server_loop(&server, remote);
        server.loop(1);
        NetMessage m;
        while (server.poll(&m)) {
            server_types.push_back(m.type);
            kestro_server_handle(&server, remote, m);
        }
    };

    ASSERT_TRUE(game_client_init(*game, "127.0.0.1", server.port, given));
    EXPECT_FALSE(game->client->is_local());
    ASSERT_TRUE(frames_until([&] {
        serve();
        return has(server_types, "join") && game->data.kestro.top >= 3;
    }));
    // The records reached this program's model.
    Kestro& k = game->data.kestro;
    auto planet_count = [&] {
        int c = 0;
        for (int i = 1; i < k.top; ++i) c += k.items[i].in_use == 1 && k.items[i].has_planet;
        return c;
    };
    ASSERT_TRUE(frames_until([&] {
        serve();
        return planet_count() == 2;
    }));

    // A chat line reaches the mod; the one-letter sync kinds do not.
    server.send("hello", NET_FLAG_RELIABLE);
    ASSERT_TRUE(frames_until([&] {
        serve();
        return has(event_types(mod), "net:message");
    }));
    for (var e : mod.events) {
        std::string t = e["type"];
        EXPECT_GE(t.size(), std::string("net:").size() + 2) << t;
        if (t == "net:message") {
            EXPECT_EQ(std::string(e["value"]), "hello");
        }
    }

    // A predicted order: a fleet on the client at once, the real one on the
    // server soon after.
    int local_from = 0;
    for (int i = 1; i < k.top; ++i)
        if (k.items[i].in_use == 1 && k.items[i].has_planet && k.items[i].server_n == p1) local_from = i;
    int local_to = 0;
    for (int i = 1; i < k.top; ++i)
        if (k.items[i].in_use == 1 && k.items[i].has_planet && k.items[i].server_n == p2) local_to = i;
    ASSERT_NE(local_from, 0);
    ASSERT_NE(local_to, 0);
    game_send(*game, 50, local_from, local_to);
    EXPECT_EQ(fleets(), 1);
    auto remote_fleets = [&] {
        int c = 0;
        for (int i = 1; i < remote.top; ++i) c += remote.items[i].in_use == 1 && remote.items[i].has_fleet;
        return c;
    };
    ASSERT_TRUE(frames_until([&] {
        serve();
        return remote_fleets() == 1;
    }));
    game_client_deinit(*game);
    server.deinit();
}

TEST_F(Hosting, WrongJoinPasswordIsRefused) {
    game->online = 1;
    snprintf(game->settings.login_key, sizeof game->settings.login_key, "%s", "0000000000000000");
    NetServer server;
    server.init("127.0.0.1", 0, "server", "Server", "pw");
    ASSERT_TRUE(server.open());
    std::vector<std::string> server_types;
    ASSERT_TRUE(game_client_init(*game, "127.0.0.1", server.port, "123456789abcdef"));
    game->client->send("", "ping", "", NET_FLAG_RELIABLE);
    for (int i = 0; i < 120; ++i) {
        server.loop(1);
        NetMessage m;
        while (server.poll(&m)) server_types.push_back(m.type);
        frame();
    }
    EXPECT_FALSE(has(server_types, "join"));
    EXPECT_FALSE(has(server_types, "ping"));
    game_client_deinit(*game);
    server.deinit();
}

}  // namespace
