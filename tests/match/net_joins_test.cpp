// Joins in time over real ENet on 127.0.0.x, on a test clock: what one
// address may join at once and then in time, a player coming back after a
// drop, and quiet addresses beside a crowd of addresses churning at the
// whole server's bound. Every wait is a bounded number of service rounds.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "log_capture.h"
#include "net.h"
#include "raw_peer.h"
#include "test_clock.h"

namespace {

uint32_t g_joins_now = 1000;
int64_t joins_clock() { return int64_t(g_joins_now) * TEST_US_PER_MS; }

class NetJoins : public ::testing::Test {
protected:
    std::unique_ptr<NetServer> server;
    std::vector<std::unique_ptr<RawPeer>> peers;
    std::vector<std::unique_ptr<NetClient>> clients;
    std::map<std::string, int> joins, leaves;  // by uid ("join" and "rejoin")
    std::unique_ptr<TestClockScope> clock;

    void SetUp() override {
        g_joins_now = 1000;
        clock = std::make_unique<TestClockScope>(joins_clock);
        server = std::make_unique<NetServer>();
        server->init("127.0.0.1", 0, "server", "Server", "");
        ASSERT_TRUE(server->open());
    }
    void TearDown() override {
        for (auto& c : clients) c->deinit();
        clients.clear();
        peers.clear();
        if (server) server->deinit();
        server.reset();
        clock.reset();
    }
    void round() {
        server->loop(1);
        NetMessage m;
        while (server->poll(&m)) {
            if (m.type == "join" || m.type == "rejoin") ++joins[m.uid];
            if (m.type == "leave") ++leaves[m.uid];
        }
        for (auto& c : clients) {
            c->loop(0);
            while (c->poll(&m)) {
            }
        }
        for (auto& r : peers)
            if (r) r->service();
    }
    bool pump(std::function<bool()> pred, int rounds = 2000) {
        for (int i = 0; i < rounds; ++i) {
            round();
            if (pred()) return true;
        }
        return false;
    }

    struct Attempt {
        std::string from, uid;
    };
    // Each uid tries to join from its address at the same moment (a fresh
    // connection each; no more from one address than may wait to join at
    // once). Returns the raw peers, null for those refused (they are gone);
    // a joined one stays until leave().
    std::vector<RawPeer*> join_at_once(std::vector<Attempt> const& who) {
        std::vector<RawPeer*> mine;
        std::map<std::string, int> before = joins;
        for (Attempt const& a : who) {
            peers.push_back(std::make_unique<RawPeer>(server->port, NET_PROTOCOL_VERSION, a.from.c_str()));
            mine.push_back(peers.back().get());
        }
        EXPECT_TRUE(pump([&] {
            for (RawPeer* r : mine)
                if (!r->has("challenge") && !r->disconnected) return false;
            return true;
        }));
        for (size_t i = 0; i < who.size(); ++i) mine[i]->send_frame(who[i].uid, who[i].uid, "", "ping", "");
        EXPECT_TRUE(pump([&] {
            for (size_t i = 0; i < who.size(); ++i)
                if (joins[who[i].uid] == before[who[i].uid] && !mine[i]->disconnected) return false;
            return true;
        }));
        for (size_t i = 0; i < who.size(); ++i) {
            if (joins[who[i].uid] > before[who[i].uid]) continue;
            EXPECT_EQ(mine[i]->disconnect_data, uint32_t(NET_PROTOCOL_VERSION)) << who[i].uid;
            forget(mine[i]);
            mine[i] = nullptr;
        }
        return mine;
    }
    bool join(std::string const& from, std::string const& uid) { return join_at_once({{from, uid}})[0] != nullptr; }
    // Those that joined leave (a goodbye the server sees) and are gone.
    void leave(std::vector<RawPeer*> const& who, std::vector<std::string> const& uids) {
        std::map<std::string, int> before = leaves;
        for (RawPeer* r : who)
            if (r) enet_peer_disconnect(r->peer, 0);
        EXPECT_TRUE(pump([&] {
            for (size_t i = 0; i < who.size(); ++i)
                if (who[i] && leaves[uids[i]] == before[uids[i]]) return false;
            return true;
        }));
        for (RawPeer* r : who)
            if (r) forget(r);
    }
    void forget(RawPeer* r) {
        for (auto& p : peers)
            if (p.get() == r) p.reset();
        peers.erase(std::remove(peers.begin(), peers.end(), nullptr), peers.end());
    }
};

// One address joins NET_JOIN_BURST new uids at once (a household's players
// and watchers, twice over), then one every NET_JOIN_EVERY_MS; a join past
// that is refused as one past the joined cap is, with the address and the
// reason in the log. A player that dropped comes back at once through the
// real client, whether the server still holds its old connection (a
// rejoin) or has seen it go, and such returns have a reserve of their own,
// not a free pass. Other addresses are not touched.
TEST_F(NetJoins, AnAddressPaysForItsJoinsInTime) {
    std::string const home = "127.0.0.1", other = "127.0.0.2";
    enum Kind { RAW, CLIENT };
    struct Step {
        uint32_t wait_ms;
        std::string from, uid;
        Kind kind;
        bool joins;
    };
    struct Row {
        char const* what;
        bool b0_drops;  // b0's connection vanishes first, unseen by the server
        std::vector<Step> steps;
    };
    std::vector<Step> returns;
    for (int i = 0; i < NET_JOIN_BURST; ++i)
        returns.push_back({0, home, "b" + std::to_string(1 + i % (NET_JOIN_BURST - 1)), RAW, true});
    returns.push_back({0, home, "b3", RAW, false});
    returns.push_back({0, other, "n1", RAW, true});
    returns.push_back({NET_JOIN_EVERY_MS, home, "b3", RAW, true});
    std::vector<Row> const rows = {
        {"the burst is spent", false, {{0, home, "n1", RAW, false}, {0, other, "n1", RAW, true}}},
        {"one more each period",
         false,
         {{NET_JOIN_EVERY_MS, home, "n1", RAW, true},
          {0, home, "n2", RAW, false},
          {NET_JOIN_EVERY_MS - 1, home, "n2", RAW, false},
          {1, home, "n2", RAW, true},
          {0, home, "n3", RAW, false}}},
        {"a dropped player the server still holds comes back", true, {{0, home, "b0", CLIENT, true}}},
        {"a player that left comes back", false, {{0, home, "b7", CLIENT, true}, {0, home, "n1", RAW, false}}},
        {"returns have a reserve, not a free pass", false, returns},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        joins.clear();
        leaves.clear();
        LogCapture log;
        // The burst: b0 stays, the others leave again.
        std::vector<RawPeer*> b0;
        for (int i = 0; i < NET_JOIN_BURST; i += NET_UNJOINED_PER_ADDRESS) {
            std::vector<Attempt> wave;
            std::vector<std::string> uids;
            for (int k = i; k < std::min(i + int(NET_UNJOINED_PER_ADDRESS), int(NET_JOIN_BURST)); ++k) {
                wave.push_back({home, "b" + std::to_string(k)});
                uids.push_back(wave.back().uid);
            }
            std::vector<RawPeer*> got = join_at_once(wave);
            for (size_t k = 0; k < got.size(); ++k) ASSERT_NE(got[k], nullptr) << uids[k];
            if (i == 0) {
                b0.push_back(got[0]);
                got[0] = nullptr;
            }
            leave(got, uids);
        }
        EXPECT_FALSE(log.has("net: refused"));
        if (row.b0_drops) {
            enet_peer_reset(b0[0]->peer);  // no goodbye: the server still holds b0
            forget(b0[0]);
        }
        int step_number = 0;
        for (Step const& step : row.steps) {
            SCOPED_TRACE("step " + std::to_string(++step_number) + ": " + step.uid + " from " + step.from);
            g_joins_now += step.wait_ms;
            int const before = joins[step.uid];
            log.clear();
            if (step.kind == RAW) {
                std::vector<RawPeer*> got = join_at_once({{step.from, step.uid}});
                EXPECT_EQ(got[0] != nullptr, step.joins);
                if (got[0] && step.uid != "b0") leave(got, {step.uid});
            } else {
                clients.push_back(std::make_unique<NetClient>());
                NetClient* c = clients.back().get();
                c->init("127.0.0.1", server->port, step.uid, step.uid, "");
                ASSERT_TRUE(c->open());
                EXPECT_EQ(pump([&] { return joins[step.uid] > before || !c->is_open; }), true);
                EXPECT_EQ(joins[step.uid] > before, step.joins);
                EXPECT_EQ(c->is_open, 1);
            }
            if (!step.joins) {
                EXPECT_TRUE(log.has("net: refused " + step.from + ":"));
                EXPECT_TRUE(log.has("its address joins more often than it may"));
            }
        }
    }
}

// A crowd of addresses each trying a fresh uid every quarter second (more
// than the whole server takes, within what each address may) runs the
// server's joins dry; meanwhile new addresses join, ten a second and then
// a burst of many at once, and so does a household from one new address:
// every one of them gets in, the crowd's busiest addresses being refused
// instead. Without a crowd the burst gets in too.
TEST_F(NetJoins, QuietAddressesJoinWhileACrowdChurnsAtTheServersBound) {
    struct Row {
        int crowd;      // addresses
        int newcomers;  // new addresses joining at once at the end
    } const rows[] = {{0, 48}, {128, 48}};
    int const batch = 32;          // crowd connections waiting at once
    int const rounds = 24;         // a quarter second each
    int const quiet_from = 12;     // new addresses join, ten a second, from this round on
    int const measured_from = 16;  // the crowd's joins counted from here
    for (Row const& row : rows) {
        SCOPED_TRACE(std::to_string(row.crowd) + " crowd addresses");
        TearDown();
        SetUp();
        joins.clear();
        leaves.clear();
        LogCapture log;
        long serial = 0, crowd_joined = 0, crowd_refused = 0;
        int newcomer = 0, newcomers_joined = 0;
        auto newcomers = [&](int n) {
            std::vector<Attempt> who;
            for (int i = 0; i < n; ++i, ++newcomer)
                who.push_back({"127.0.8." + std::to_string(1 + newcomer), "q" + std::to_string(newcomer)});
            for (size_t i = 0; i < who.size(); i += size_t(batch)) {
                std::vector<Attempt> part(who.begin() + long(i), who.begin() + long(std::min(who.size(), i + batch)));
                std::vector<RawPeer*> got = join_at_once(part);
                std::vector<std::string> uids;
                for (size_t k = 0; k < got.size(); ++k) {
                    EXPECT_NE(got[k], nullptr) << part[k].uid << " from " << part[k].from;
                    newcomers_joined += got[k] != nullptr;
                    uids.push_back(part[k].uid);
                }
                leave(got, uids);
            }
        };
        for (int r = 0; row.crowd > 0 && r < rounds; ++r) {
            g_joins_now += 250;
            for (int a0 = 0; a0 < row.crowd; a0 += batch) {
                std::vector<Attempt> who;
                for (int a = a0; a < std::min(row.crowd, a0 + batch); ++a)
                    who.push_back({"127.0.4." + std::to_string(1 + a), "c" + std::to_string(serial++)});
                std::vector<RawPeer*> got = join_at_once(who);
                std::vector<std::string> uids;
                for (size_t k = 0; k < got.size(); ++k) {
                    if (r >= measured_from) {
                        crowd_joined += got[k] != nullptr;
                        crowd_refused += got[k] == nullptr;
                    }
                    uids.push_back(who[k].uid);
                }
                leave(got, uids);
            }
            if (r >= quiet_from && r % 4 == 0) newcomers(10);
        }
        // A burst of new addresses, and a household of four from one more.
        newcomers(row.newcomers);
        std::vector<Attempt> household;
        for (int i = 0; i < int(NET_UNJOINED_PER_ADDRESS); ++i)
            household.push_back({"127.0.9.1", "h" + std::to_string(i)});
        std::vector<RawPeer*> home = join_at_once(household);
        for (size_t i = 0; i < home.size(); ++i) EXPECT_NE(home[i], nullptr) << household[i].uid;
        EXPECT_EQ(newcomers_joined, newcomer);
        if (row.crowd == 0) continue;
        // The crowd was held to the server's rate (and what was left of its
        // tokens) and refused for it, not for its own addresses' rates.
        double const seconds = (rounds - measured_from) * 0.25;
        EXPECT_GT(crowd_refused, 0);
        EXPECT_LE(crowd_joined, long(seconds * NET_JOINS_PER_SECOND) + NET_JOINS_BURST);
        EXPECT_LT(crowd_joined, long(row.crowd * seconds * 1000 / NET_JOIN_EVERY_MS));
        EXPECT_TRUE(log.has("the server takes many joins, and its address has tried often of late"));
    }
}

// The accounts are few: one per address that joined or tried to of late,
// forgotten once it has refilled and cooled, and never more than
// NET_JOIN_ACCOUNTS; when too many addresses arrive the coldest go, so a
// busy address keeps what it owes.
TEST(NetJoinAccounts, TheTableStaysBounded) {
    NetJoinAccounts accounts;
    uint32_t now = 1000;
    uint32_t const busy = 0x0A000001;
    int joined = 0;
    for (int i = 0; i < 4 * NET_JOIN_BURST; ++i)
        joined += accounts.admit(busy, "b" + std::to_string(i), false, now) == nullptr;
    EXPECT_EQ(joined, int(NET_JOIN_BURST));
    for (uint32_t a = 0; a < 3u * NET_JOIN_ACCOUNTS; ++a) {
        if (a % 64 == 0) now += 1;
        accounts.admit(0x0B000000 + a, "x", false, now);
        ASSERT_LE(accounts.size(), size_t(NET_JOIN_ACCOUNTS));
    }
    EXPECT_NE(accounts.admit(busy, "fresh", false, now), nullptr);
    // Refilled and cooled, every account is forgotten.
    now += uint32_t(2 * NET_JOINED_PER_ADDRESS + 2) * NET_JOIN_COOL_MS;
    accounts.sweep(now);
    EXPECT_EQ(accounts.size(), 0u);
    EXPECT_EQ(accounts.admit(busy, "fresh", false, now), nullptr);
}

}  // namespace
