// A server match and two client matches in one process, over real ENet on
// 127.0.0.1, stepped at a fixed 1/60 s with an injected clock. The clients
// must mirror the server: same planets and owners, every server fleet
// exactly once, destroyed items gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kestro_sync.h"
#include "net.h"
#include "test_clock.h"

namespace {

uint32_t g_now = 0;
int64_t duel_clock() { return int64_t(g_now) * TEST_US_PER_MS; }

std::string join_password(std::string const& server_pw, std::string const& uid,
                          std::string const& name) {
    return net_token(server_pw + "|" + uid + "|" + name);
}

struct Side {
    std::unique_ptr<Kestro> k;
    std::unique_ptr<NetClient> net;
    std::vector<std::string> types;  // every message type received
    // Lossy mode: unreliable kinds are dropped or held back for some steps.
    std::deque<std::pair<int, NetMessage>> delayed;
};

std::unique_ptr<Kestro> new_model(uint64_t seed) {
    auto k = std::make_unique<Kestro>();
    kestro_seed(*k, seed);
    sys_init(*k);
    return k;
}

class NetDuel : public ::testing::Test {
protected:
    std::unique_ptr<Kestro> srv;
    std::unique_ptr<NetServer> server;
    std::vector<std::unique_ptr<Side>> sides;
    int neutral = 0, ua = 0, ub = 0;
    std::vector<int> planets_a, planets_b, planets_n;
    int step_no = 0;
    bool lossy_wanted = false;
    bool lossy = false;  // on once joined: the join burst is reliable anyway
    bool syncing = true;  // false: the server half only answers (a match not yet in play)
    std::mt19937 rng{99};

    void SetUp() override {
        g_now = 5000;
        zem_clock_set(duel_clock, nullptr);
        kestro_hooks_set(KestroHooks{nullptr, nullptr, nullptr});
        kestro_sync_init();
        kestro_sync_set_host(nullptr);

        srv = new_model(42);
        neutral = user_init(*srv, "neutral", 0x808080, 0).n;
        ua = user_init(*srv, "alice", 0xff0000, 0).n;
        ub = user_init(*srv, "bob", 0x0000ff, 0).n;
        kestro_text_set(srv->items[ua].user_uid, 16, "u1");
        kestro_text_set(srv->items[ub].user_uid, 16, "u2");
        for (int i = 0; i < 12; ++i) {
            float x = float((i % 4) * 250), y = float((i / 4) * 250);
            int owner = i < 3 ? ua : i >= 9 ? ub : neutral;
            int n = planet_init(*srv, owner, x, y, 50, owner == neutral ? 5 : 40).n;
            ASSERT_NE(n, 0);
            (owner == ua ? planets_a : owner == ub ? planets_b : planets_n).push_back(n);
        }
        srv->view[2] = 1000;
        srv->view[3] = 750;
        kestro_text_set(srv->bkgr_src, 16, "bkgr-stars");

        server = std::make_unique<NetServer>();
        server->init("127.0.0.1", 0, "server", "Server", "pw");
        ASSERT_TRUE(server->open());
        add_side("u1", "alice", join_password("pw", "u1", "alice"));
        add_side("u2", "bob", join_password("pw", "u2", "bob"));
    }

    void TearDown() override {
        for (auto& s : sides) s->net->deinit();
        server->deinit();
        kestro_sync_init();
        kestro_hooks_set(KestroHooks{nullptr, nullptr, nullptr});
        zem_clock_set(nullptr, nullptr);
    }

    Side& add_side(std::string const& uid, std::string const& name, std::string const& pw) {
        auto s = std::make_unique<Side>();
        s->k = new_model(7 + sides.size());
        s->net = std::make_unique<NetClient>();
        s->net->init("127.0.0.1", server->port, uid, name, pw);
        EXPECT_TRUE(s->net->open());
        sides.push_back(std::move(s));
        return *sides.back();
    }

    // One frame: the server's sync and messages, each client's, then the
    // simulation of every model.
    void step(int more_ms = 0) {
        ++step_no;
        g_now += (step_no % 3 == 0) ? 16 : 17;  // 1000/60 on average
        g_now += uint32_t(more_ms);
        if (syncing) kestro_server_loop(server.get(), *srv);
        server->loop(0);
        NetMessage m;
        while (server->poll(&m)) kestro_server_handle(server.get(), *srv, m);
        for (auto& s : sides) {
            if (!s->net->is_open) continue;
            kestro_client_loop(s->net.get(), *s->k);
            s->net->loop(0);
            while (s->net->poll(&m)) {
                s->types.push_back(m.type);
                bool unreliable = m.type == "D" || m.type == "A" || m.type == "P";
                if (lossy && unreliable) {
                    unsigned r = rng() % 10;
                    if (r < 3) continue;  // lost
                    if (r < 6) {          // late
                        s->delayed.emplace_back(step_no + 1 + int(rng() % 6), m);
                        continue;
                    }
                }
                kestro_client_handle(s->net.get(), *s->k, m);
            }
            while (!s->delayed.empty() && s->delayed.front().first <= step_no) {
                kestro_client_handle(s->net.get(), *s->k, s->delayed.front().second);
                s->delayed.pop_front();
            }
        }
        sys_loop(*srv, 1.0f / 60, 0);
        for (auto& s : sides) sys_loop(*s->k, 1.0f / 60, 0);
    }
    void run(int steps) {
        for (int i = 0; i < steps; ++i) step();
    }
    bool run_until(std::function<bool()> pred, int max_steps) {
        for (int i = 0; i < max_steps; ++i) {
            step();
            if (pred()) return true;
        }
        return false;
    }

    int server_fleets() {
        int c = 0;
        for (int i = 1; i < srv->top; ++i) c += srv->items[i].in_use == 1 && srv->items[i].has_fleet;
        return c;
    }
    int local_of(Side& s, int server_n) { return s.k->server_to_local[server_n]; }

    // Every replicated server item has exactly one mirror and no mirror
    // points at a dead server item. With settled, planets also match in
    // owner and (within production drift) ships.
    void expect_mirrored(Side& s, bool settled, char const* when) {
        Kestro& c = *s.k;
        for (int i = 1; i < srv->top; ++i) {
            Item const& it = srv->items[i];
            if (it.in_use != 1 || !it.replicate) continue;
            int mirrors = 0, l = 0;
            for (int j = 1; j < c.top; ++j) {
                if (c.items[j].in_use == 1 && c.items[j].replicate && c.items[j].server_n == i) {
                    ++mirrors;
                    l = j;
                }
            }
            ASSERT_EQ(mirrors, 1) << when << ": server item " << i;
            EXPECT_EQ(local_of(s, i), l) << when;
            if (it.has_planet && settled) {
                EXPECT_EQ(c.items[l].owner_n, local_of(s, it.owner_n)) << when << ": planet " << i;
                EXPECT_NEAR(c.items[l].ships_value, it.ships_value, 2.0) << when << ": planet " << i;
            }
        }
        for (int j = 1; j < c.top; ++j) {
            Item const& it = c.items[j];
            if (it.in_use != 1 || !it.replicate || it.is_unit) continue;
            if (it.server_n == 0) {
                EXPECT_TRUE(it.has_fleet && it.temp_fleet_id != 0)
                    << when << ": local item " << j << " mirrors nothing";
                continue;
            }
            Item const& si = srv->items[it.server_n];
            EXPECT_TRUE(si.in_use == 1 && si.replicate) << when << ": stale mirror " << j;
        }
    }
    void expect_all_mirrored(bool settled, char const* when) {
        for (auto& s : sides)
            if (s->net->is_open) expect_mirrored(*s, settled, when);
    }

    // Runs until no fleet flies anywhere, then one more full sync.
    void land_everything() {
        ASSERT_TRUE(run_until(
            [&] {
                if (server_fleets()) return false;
                for (auto& s : sides)
                    for (int j = 1; j < s->k->top; ++j)
                        if (s->k->items[j].in_use == 1 && s->k->items[j].has_fleet) return false;
                return true;
            },
            60 * 60));
        run(75);
    }

    void script() {
        Side& a = *sides[0];
        Side& b = *sides[1];
        run(90);
        expect_all_mirrored(true, "after join");
        lossy = lossy_wanted;
        EXPECT_EQ(a.net->lag >= 0, true);

        // Sends from both players at neutral planets.
        int fa = local_of(a, planets_a[0]), ta = local_of(a, planets_n[0]);
        int fb = local_of(b, planets_b[0]), tb = local_of(b, planets_n[5]);
        kestro_client_send(a.net.get(), *a.k, 50, fa, ta);
        kestro_client_send(b.net.get(), *b.k, 50, fb, tb);
        // A prediction redirected before the server has answered: the order
        // names the fleet by its temporary id.
        int fa2 = local_of(a, planets_a[1]);
        kestro_client_send(a.net.get(), *a.k, 60, fa2, local_of(a, planets_n[1]));
        int predicted = 0;
        for (int j = 1; j < a.k->top; ++j) {
            Item const& it = a.k->items[j];
            if (it.in_use == 1 && it.has_fleet && it.source_planet == fa2) predicted = j;
        }
        ASSERT_NE(predicted, 0);
        ASSERT_NE(a.k->items[predicted].temp_fleet_id, 0);
        kestro_client_redirect(a.net.get(), *a.k, predicted, local_of(a, planets_n[2]));
        run(75);
        EXPECT_EQ(server_fleets(), 3);
        expect_all_mirrored(false, "fleets in flight");
        int redirected = 0;
        for (int i = 1; i < srv->top; ++i) {
            Item const& it = srv->items[i];
            if (it.in_use == 1 && it.has_fleet && it.temp_fleet_id != 0 &&
                it.fleet_target == planets_n[2])
                redirected = i;
        }
        EXPECT_NE(redirected, 0) << "redirect by temporary id did not reach the server fleet";
        if (redirected) {
            EXPECT_EQ(a.k->items[local_of(a, redirected)].n, predicted) << "prediction adopted";
        }

        // A stale order: the planet's sync id does not match.
        int before = server_fleets();
        char text[64];
        snprintf(text, sizeof text, "50 %d %d %d 0", planets_a[2], planets_n[3],
                 int(srv->items[planets_a[2]].sync_id) + 1000);
        a.net->send("", "send", text, NET_FLAG_RELIABLE);
        // And one from a planet the sender does not own.
        snprintf(text, sizeof text, "50 %d %d %d 0", planets_b[1], planets_n[3],
                 int(srv->items[planets_b[1]].sync_id));
        a.net->send("", "send", text, NET_FLAG_RELIABLE);
        run(10);
        EXPECT_EQ(server_fleets(), before);

        land_everything();
        expect_all_mirrored(true, "after the first wave");

        // An attack: bob throws everything at alice's first planet.
        for (int p : planets_b)
            kestro_client_send(b.net.get(), *b.k, 100, local_of(b, p), local_of(b, planets_a[0]));
        run(60);
        expect_all_mirrored(false, "attack in flight");
        land_everything();
        expect_all_mirrored(true, "after the attack");

        // The server destroys a planet: it disappears on both clients.
        int gone = planets_n[4];
        k2_destroy(*srv, gone);
        run(lossy ? 75 : 5);  // a lost "A" is repeated by the next full sync
        for (auto& s : sides) {
            EXPECT_EQ(local_of(*s, gone), 0);
        }
        expect_all_mirrored(true, "after destroy");
    }
};

TEST_F(NetDuel, ClientsMirrorTheServer) {
    script();
    // Rejoin: alice connects again with a fresh model; the old connection
    // is dropped and the new one is rebuilt from "R", "S" and "D".
    add_side("u1", "alice", join_password("pw", "u1", "alice"));
    ASSERT_TRUE(run_until([&] { return !sides[0]->net->is_open; }, 600));
    run(90);
    expect_mirrored(*sides[2], true, "after rejoin");
    EXPECT_EQ(sides[2]->types[0], "connect");

    // A wrong token never gets a single record.
    Side& bad = add_side("u2", "bob", join_password("nope", "u2", "bob"));
    ASSERT_TRUE(run_until([&] { return !bad.net->is_open; }, 600));
    for (auto const& t : bad.types) EXPECT_TRUE(t == "connect" || t == "disconnect") << t;
    expect_mirrored(*sides[1], true, "after the refused client");
}

// Unreliable kinds ("D", "A", "P") lost or late: the reliable records and
// the once-a-second full sync still bring the clients into step.
TEST_F(NetDuel, ConvergesOverALossyLink) {
    lossy_wanted = true;
    script();
}

// An authenticated player sending junk and hostile orders for a while: the
// server stays up, its model stays sound, the honest clients stay in step.
TEST_F(NetDuel, HostileClientCannotBreakTheMatch) {
    Side& evil = add_side("u2", "bob", join_password("pw", "u2", "bob"));  // takes over bob
    run(60);
    ASSERT_FALSE(sides[1]->net->is_open);
    char const* kinds[] = {"send", "redirect", "refresh", "P", "I", "D", "X", "chat", "join"};
    std::mt19937 r(4);
    for (int i = 0; i < 300; ++i) {
        std::string type = kinds[r() % 9];
        std::string data;
        switch (r() % 5) {
            case 0: data = std::to_string(int(r() % 202) - 100); break;
            case 1:
                data = std::to_string(r() % 102) + " " + std::to_string(int(r() % 4200)) + " " +
                       std::to_string(int(r() % 4200) - 50) + " " + std::to_string(r()) + " " +
                       std::to_string(int(r()));
                break;
            case 2: data = "nan inf -1e300 1e40 99999999999999999999"; break;
            case 3: data = std::to_string(int(r() % 4200) + 65536) + " " + std::to_string(r() % 20) + " 0"; break;
            default:
                data.resize(r() % 700);
                for (char& c : data) c = char(r());
        }
        evil.net->send("", type, data, (r() & 1) ? NET_FLAG_RELIABLE : 0);
        if (i % 10 == 0) step();
    }
    run(120);
    expect_mirrored(*sides[0], false, "during abuse");
    land_everything();
    expect_mirrored(*sides[0], true, "after abuse");
    // The server's model is still consistent: only live fleets, with units.
    for (int i = 1; i < srv->top; ++i) {
        Item const& it = srv->items[i];
        if (it.in_use == 1 && it.has_fleet) {
            EXPECT_GT(it.unit_count, 0);
        }
    }
    EXPECT_EQ(srv->items[0].in_use, 0);
}

// Honest joins drop nothing: the first players join a match whose items
// were never sent (as a dedicated server's map is until someone plays), and
// a third joins while fleets fly. No side drops or refuses a single frame,
// and every side mirrors the server.
TEST_F(NetDuel, JoinsDropNothing) {
    syncing = false;
    ASSERT_TRUE(run_until(
        [&] {
            for (auto& s : sides)
                if (std::find(s->types.begin(), s->types.end(), "R") == s->types.end()) return false;
            return true;
        },
        600));
    run(10);
    syncing = true;
    run(90);
    expect_all_mirrored(true, "after joining an unsynced match");

    Side& a = *sides[0];
    Side& b = *sides[1];
    kestro_client_send(a.net.get(), *a.k, 50, local_of(a, planets_a[0]), local_of(a, planets_b[0]));
    kestro_client_send(b.net.get(), *b.k, 50, local_of(b, planets_b[0]), local_of(b, planets_a[0]));
    run(20);
    ASSERT_EQ(server_fleets(), 2);
    Side& c = add_side("u3", "carol", join_password("pw", "u3", "carol"));
    run(30);
    ASSERT_GT(server_fleets(), 0) << "the fleets landed before the join was done";
    expect_all_mirrored(false, "a join with fleets in flight");
    int fleets_c = 0;
    for (int j = 1; j < c.k->top; ++j) fleets_c += c.k->items[j].in_use == 1 && c.k->items[j].has_fleet;
    EXPECT_EQ(fleets_c, server_fleets());
    land_everything();
    expect_all_mirrored(true, "after the landings");
    EXPECT_EQ(server->frames_dropped, 0u);
    EXPECT_EQ(server->frames_refused, 0u);
    for (auto& s : sides) {
        EXPECT_EQ(s->net->frames_dropped, 0u) << s->net->uid;
        EXPECT_EQ(s->net->frames_refused, 0u) << s->net->uid;
    }
}

// Joins in a loop, each at the worst moment: the joiner's first frame
// reaches the server in the frame whose sync sends every item's delta to
// everyone. Loopback delivers at once, so the joiner answers its challenge
// within the frame that brings it, and the next frame is made the one with
// the full sync. A joiner gets no delta before its reset: it drops nothing
// and mirrors the server.
TEST_F(NetDuel, JoinsAtTheFullSyncGetNoDeltaBeforeTheirReset) {
    run(90);
    expect_all_mirrored(true, "the first two joined");
    Side& a = *sides[0];
    kestro_client_send(a.net.get(), *a.k, 50, local_of(a, planets_a[0]), local_of(a, planets_n[0]));
    run(5);  // a fleet in flight: its deltas change every frame
    for (int i = 0; i < 10; ++i) {
        std::string uid = "j" + std::to_string(i);
        SCOPED_TRACE(uid);
        Side& j = add_side(uid, uid, join_password("pw", uid, uid));
        ASSERT_TRUE(run_until(
            [&] { return std::find(j.types.begin(), j.types.end(), "connect") != j.types.end(); }, 600));
        step(1000);  // the full sync, and the server reads the joiner's first frame
        run(30);
        auto reset = std::find(j.types.begin(), j.types.end(), "R");
        ASSERT_NE(reset, j.types.end());
        for (auto t = j.types.begin(); t != reset; ++t) EXPECT_TRUE(*t != "D" && *t != "F") << *t;
        EXPECT_EQ(j.net->frames_dropped, 0u);
        expect_mirrored(j, false, "after the join");
        j.net->deinit();
        run(5);
    }
    land_everything();
    expect_all_mirrored(true, "after the joins");
    for (auto& s : sides) EXPECT_EQ(s->net->frames_dropped, 0u) << s->net->uid;
    EXPECT_EQ(server->frames_dropped, 0u);
    EXPECT_EQ(server->frames_refused, 0u);
}

}  // namespace
