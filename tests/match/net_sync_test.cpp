// The two halves of match sync, message by message, without a network: a
// bare Net endpoint collects what the server half sends, and records are
// fed straight to the client half.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "kestro_sync.h"
#include "net.h"
#include "zem_log.h"
#include "test_clock.h"
#include "log_capture.h"

namespace {

uint32_t g_t = 0;
int64_t sync_clock() { return int64_t(g_t) * TEST_US_PER_MS; }

std::string rec_bytes(Item const& it) { return std::string(reinterpret_cast<char const*>(&it), sizeof it); }

class SyncTest : public ::testing::Test {
protected:
    std::unique_ptr<Kestro> k = std::make_unique<Kestro>();
    Net net;  // the base endpoint: sends only fill the outbox

    void SetUp() override {
        g_t = 10000;
        kestro_hooks_set(KestroHooks{nullptr, nullptr, nullptr});
        zem_clock_set(sync_clock, nullptr);
        kestro_sync_init();
        kestro_sync_set_host(nullptr);
        sys_init(*k);
    }
    void TearDown() override {
        kestro_sync_init();
        kestro_hooks_set(KestroHooks{nullptr, nullptr, nullptr});
        zem_clock_set(nullptr, nullptr);
    }
    int count(std::string const& type) {
        int c = 0;
        for (auto const& m : net.outbox) c += m.type == type;
        return c;
    }
    void handle(std::string const& uid, std::string const& type, std::string const& data) {
        NetMessage m(uid, "", type, data, 0);
        kestro_server_handle(&net, *k, m);
    }
    // The fleet records ("I") in the outbox.
    std::vector<Item> fleet_records() {
        std::vector<Item> r;
        for (auto const& m : net.outbox) {
            if (m.type != "I" || m.data.size() != sizeof(Item)) continue;
            Item it;
            memcpy(&it, m.data.data(), sizeof it);
            if (it.has_fleet) r.push_back(it);
        }
        return r;
    }
    void client(std::string const& type, std::string const& data) {
        NetMessage m("", "", type, data, 0);
        kestro_client_handle(&net, *k, m);
    }
};

// A small server match: users alice (uid u1) and bob (u2), planets.
struct Match {
    int ua, ub, pa, pb, pn;
};
Match make_match(Kestro& k) {
    Match m;
    int neutral = user_init(k, "neutral", 0x808080, 0).n;
    m.ua = user_init(k, "alice", 0xff0000, 0).n;
    m.ub = user_init(k, "bob", 0x0000ff, 0).n;
    kestro_text_set(k.items[m.ua].user_uid, 16, "u1");
    kestro_text_set(k.items[m.ub].user_uid, 16, "u2");
    m.pa = planet_init(k, m.ua, 0, 0, 50, 100).n;
    m.pb = planet_init(k, m.ub, 400, 0, 50, 100).n;
    m.pn = planet_init(k, neutral, 200, 200, 50, 10).n;
    return m;
}

int fleets(Kestro& k) {
    int c = 0;
    for (int i = 1; i < k.top; ++i) c += k.items[i].in_use == 1 && k.items[i].has_fleet;
    return c;
}

TEST_F(SyncTest, ServerSendOrderChecks) {
    Match m = make_match(*k);
    std::string sid = std::to_string(k->items[m.pa].sync_id);
    std::string pa = std::to_string(m.pa), pn = std::to_string(m.pn), pb = std::to_string(m.pb);
    int tmp_ok = (m.ua << 16) | 7;
    struct {
        char const* uid;
        std::string data;
        bool makes;
    } const cases[] = {
        {"u1", "0 " + pa + " " + pn + " " + sid + " 0", false},    // 0 percent
        {"u1", "101 " + pa + " " + pn + " " + sid + " 0", false},  // 101 percent
        {"u1", "50 " + pb + " " + pn + " " + std::to_string(k->items[m.pb].sync_id) + " 0", false},
        {"u1", "50 " + pa + " " + pn + " " + std::to_string(k->items[m.pa].sync_id + 1) + " 0", false},
        {"u3", "50 " + pa + " " + pn + " " + sid + " 0", false},  // no such user
        {"u1", "50 " + pa + " 4096 " + sid + " 0", false},
        {"u1", "50 0 " + pn + " " + sid + " 0", false},
        {"u1", "50 " + pa + " " + std::to_string(m.ua) + " " + sid + " 0", false},  // not a planet
        {"u1", "50 " + pa + " " + pn + " " + sid + " " + std::to_string((m.ub << 16) | 7), false},
        {"u1", "nan " + pa + " " + pn + " " + sid + " 0", false},
        {"u1", "1e30 " + pa + " " + pn + " " + sid + " 0", false},
        {"u1", "50 " + pa + " " + pn, false},  // fields missing
        {"u1", "", false},
        {"u1", "50.9 " + pa + " " + pn + " " + sid + " " + std::to_string(tmp_ok), true},
    };
    kestro_server_loop(&net, *k);  // the first full sync; the clock stands still after it
    for (auto const& c : cases) {
        int before = fleets(*k);
        net.outbox.clear();
        handle(c.uid, "send", c.data);
        EXPECT_EQ(fleets(*k) - before, c.makes ? 1 : 0) << c.data;
        kestro_server_loop(&net, *k);  // the frame's sync sends what orders made
        EXPECT_EQ(fleet_records().size(), c.makes ? 1u : 0u) << c.data;
    }
    // The new fleet went out with the frame, carrying its source; then the
    // source was cleared so later records do not take the ships off again.
    int fl = 0;
    for (int i = 1; i < k->top; ++i)
        if (k->items[i].in_use == 1 && k->items[i].has_fleet) fl = i;
    ASSERT_NE(fl, 0);
    ASSERT_EQ(fleet_records().size(), 1u);
    Item sent = fleet_records()[0];
    EXPECT_EQ(sent.source_planet, m.pa);
    EXPECT_EQ(sent.temp_fleet_id, tmp_ok);
    EXPECT_EQ(k->items[fl].source_planet, 0);
    EXPECT_EQ(_kestro_server_n_decode(*k, tmp_ok), fl);
    EXPECT_EQ(k->items[0].in_use, 0);
    EXPECT_EQ(k->items[0].temp_fleet_id, 0);
}

TEST_F(SyncTest, ServerRedirectThroughTemporaryIdAndItsEnd) {
    Match m = make_match(*k);
    int tmp = (m.ua << 16) | 9;
    handle("u1", "send", "50 " + std::to_string(m.pa) + " " + std::to_string(m.pn) + " " +
                             std::to_string(k->items[m.pa].sync_id) + " " + std::to_string(tmp));
    int fl = _kestro_server_n_decode(*k, tmp);
    ASSERT_NE(fl, 0);
    handle("u2", "redirect", std::to_string(tmp) + " " + std::to_string(m.pb) + " 0");  // not bob's
    EXPECT_EQ(k->items[fl].fleet_target, m.pn);
    handle("u1", "redirect", std::to_string(tmp) + " " + std::to_string(m.pb) + " 12345");  // stale
    EXPECT_EQ(k->items[fl].fleet_target, m.pn);
    handle("u1", "redirect", std::to_string(tmp) + " " + std::to_string(m.pb) + " 0");
    EXPECT_EQ(k->items[fl].fleet_target, m.pb);
    // The fleet dies: its temporary id resolves to nothing, even when the
    // slot is reused by another fleet.
    k2_destroy(*k, fl);
    EXPECT_EQ(_kestro_server_n_decode(*k, tmp), 0);
    int again = k2_send(*k, 50, m.pb, m.pn);
    EXPECT_EQ(again, fl);
    EXPECT_EQ(_kestro_server_n_decode(*k, tmp), 0);
    handle("u1", "redirect", std::to_string(tmp) + " " + std::to_string(m.pa) + " 0");
    EXPECT_EQ(k->items[again].fleet_target, m.pn);
}

// Orders change their fleet; the frame's sync sends it whole once, however
// many orders named it, so what every client receives per frame is bounded
// by the fleets, not by the orders. One order costs what it always did.
TEST_F(SyncTest, OrdersForOneFleetGoOutOnceAFrame) {
    Match m = make_match(*k);
    handle("u1", "send", "50 " + std::to_string(m.pa) + " " + std::to_string(m.pn) + " " +
                             std::to_string(k->items[m.pa].sync_id) + " 0");
    kestro_server_loop(&net, *k);
    ASSERT_EQ(fleet_records().size(), 1u);
    int fl = fleet_records()[0].n;
    std::string redirect_b = std::to_string(fl) + " " + std::to_string(m.pb) + " 0";
    std::string redirect_n = std::to_string(fl) + " " + std::to_string(m.pn) + " 0";
    for (int orders : {0, 1, 2, 50, 1000}) {
        SCOPED_TRACE(orders);
        net.outbox.clear();
        for (int i = 0; i < orders; ++i) handle("u1", "redirect", i % 2 == 0 ? redirect_b : redirect_n);
        EXPECT_TRUE(net.outbox.empty());  // nothing goes out while orders arrive
        kestro_server_loop(&net, *k);
        size_t bytes = 0;
        for (auto const& msg : net.outbox)
            if (msg.uid.empty()) bytes += msg.type.size() + msg.data.size();
        std::vector<Item> sent = fleet_records();
        ASSERT_EQ(sent.size(), orders > 0 ? 1u : 0u);
        EXPECT_LE(bytes, orders > 0 ? sizeof(Item) + 1 : 0u);
        if (orders > 0) {
            int want = orders % 2 == 1 ? m.pb : m.pn;  // the last order holds
            EXPECT_EQ(sent[0].fleet_target, want);
            EXPECT_EQ(k->items[fl].fleet_target, want);
        }
    }
    // A fleet that dies before the frame's sync sends nothing.
    handle("u1", "redirect", redirect_b);
    k2_destroy(*k, fl);
    net.outbox.clear();
    kestro_server_loop(&net, *k);
    EXPECT_TRUE(fleet_records().empty());
}

// A player ordering its fleets in turn, about 780 orders a second (13 a
// frame), over 1 to 1,000 fleets: what the server sends every client for
// those orders stays within the player's order budget; the orders past it
// are refused and counted in the log. Orders for a fleet already going out
// this frame cost nothing, so one fleet or a few are never refused.
TEST_F(SyncTest, OrdersFromManyFleetsAreBoundedByTheBudget) {
    int const seconds = 6, per_frame = 13;
    struct Row {
        int fleets;
        bool refused;
    } const rows[] = {{1, false}, {4, false}, {10, true}, {60, true}, {212, true}, {1000, true}};
    for (Row const& row : rows) {
        SCOPED_TRACE(std::to_string(row.fleets) + " fleets");
        LogCapture log;
        k = std::make_unique<Kestro>();
        sys_init(*k);
        Match m = make_match(*k);
        std::vector<int> ids;
        for (int i = 0; i < row.fleets; ++i) {
            int n = fleet_init(*k, m.ua, 1.0f, m.pa, m.pn).n;
            ASSERT_NE(n, 0);
            ids.push_back(n);
        }
        kestro_server_loop(&net, *k);  // the new fleets go out as they are
        net.outbox.clear();
        std::vector<int> records(seconds, 0);
        int orders = 0;
        for (int frame = 0; frame < seconds * 60; ++frame) {
            g_t += frame % 3 == 0 ? 16 : 17;
            for (int i = 0; i < per_frame; ++i, ++orders) {
                int fleet = ids[size_t(orders % row.fleets)];
                int target = (orders / row.fleets) % 2 ? m.pb : m.pn;
                handle("u1", "redirect", std::to_string(fleet) + " " + std::to_string(target) + " 0");
            }
            kestro_server_loop(&net, *k);
            records[size_t(frame / 60)] += int(fleet_records().size());
            net.outbox.clear();
        }
        int total = 0;
        for (int second = 0; second < seconds; ++second) {
            total += records[size_t(second)];
            // Without a budget: a record per fleet ordered in a frame.
            EXPECT_LE(records[size_t(second)], std::min(row.fleets, per_frame) * 60) << second;
            if (second >= 3) {
                EXPECT_LE(records[size_t(second)], KESTRO_ORDERS_PER_SECOND + 1) << second;
            }
        }
        EXPECT_LE(total, KESTRO_ORDERS_PER_SECOND * (KESTRO_ORDER_BURST_SECONDS + seconds));
        uint64_t refused = kestro_server_orders_refused(*k);
        EXPECT_EQ(refused > 0, row.refused) << refused;
        EXPECT_EQ(log.has("sync: refused "), row.refused);
        if (row.refused) {
            EXPECT_TRUE(log.has("orders from \"u1\" past its 256 a second"));
            EXPECT_GE(total, KESTRO_ORDERS_PER_SECOND * seconds);  // the budget is spent, not more
        } else {
            EXPECT_EQ(total, row.fleets * 60 * seconds);
        }
    }
}

// The honest extreme: a band round every planet a player owns, sent at once
// and again about every second, with every fleet of the band before it
// redirected as well, is never refused: on the largest map our server hosts
// (200 neutral and 12 home planets, all the player's) and on a map of 600
// planets a mod of its own may make.
TEST_F(SyncTest, ABandRoundEveryPlanetOfTheLargestMapPassesUntouched) {
    for (int planets : {212, 600}) {
        SCOPED_TRACE(std::to_string(planets) + " planets");
        LogCapture log;
        k = std::make_unique<Kestro>();
        sys_init(*k);
        Match m = make_match(*k);
        std::vector<int> own;
        for (int i = 0; i < planets; ++i)
            own.push_back(planet_init(*k, m.ua, float(i % 30) * 100, float(i / 30) * 100, 20, 40).n);
        kestro_server_loop(&net, *k);
        net.outbox.clear();
        int const bands = 10;
        int sent = 0, made = 0;
        std::vector<int> flying;  // the last band's fleets
        for (int frame = 0; frame < bands * 57; ++frame) {
            g_t += frame % 3 == 0 ? 16 : 17;
            bool band = frame % 57 == 0;  // about 950 ms apart
            if (band) {
                for (int f : flying)
                    handle("u1", "redirect", std::to_string(f) + " " + std::to_string(m.pn) + " 0");
                for (int p : own) {
                    k->items[p].ships_value = 40;  // grown back since the last band
                    handle("u1", "send", "50 " + std::to_string(p) + " " + std::to_string(m.pb) + " " +
                                             std::to_string(k->items[p].sync_id) + " 0");
                }
            }
            kestro_server_loop(&net, *k);
            std::vector<Item> records = fleet_records();
            sent += int(records.size());
            net.outbox.clear();
            if (band) {
                // The redirected ones land now, the new ones fly till the next band.
                for (int f : flying) k2_destroy(*k, f);
                flying.clear();
                for (Item const& it : records) {
                    if (k->items[it.n].in_use != 1 || !k->items[it.n].has_fleet) continue;
                    ++made;
                    flying.push_back(it.n);
                }
            }
        }
        EXPECT_EQ(made, planets * bands);
        EXPECT_EQ(sent, planets * bands + planets * (bands - 1));
        EXPECT_EQ(kestro_server_orders_refused(*k), 0u);
        EXPECT_FALSE(log.has("sync: refused"));
    }
}

TEST_F(SyncTest, ServerJoinRefreshAndActiveMap) {
    Match m = make_match(*k);
    (void)m;
    int items = 0;
    for (int i = 1; i < k->top; ++i) items += k->items[i].in_use == 1 && k->items[i].replicate;

    // First loop: a full sync ("A" unreliable, "I" for the dirty items).
    kestro_server_loop(&net, *k);
    EXPECT_EQ(count("A"), 1);
    EXPECT_EQ(count("I"), items);
    EXPECT_EQ(net.outbox[0].flags, 0);

    net.outbox.clear();
    handle("u1", "join", "");
    ASSERT_GE(net.outbox.size(), 2u);
    EXPECT_EQ(net.outbox[0].type, "R");
    EXPECT_EQ(net.outbox[1].type, "X");
    EXPECT_EQ(net.outbox[1].uid, "u1");
    EXPECT_EQ(count("S"), items);
    EXPECT_EQ(count("D"), items);
    EXPECT_EQ(count("A"), 0);
    EXPECT_EQ(count("I"), 0);
    for (auto const& msg : net.outbox) {
        EXPECT_EQ(msg.uid, "u1");
        EXPECT_EQ(msg.flags & NET_FLAG_RELIABLE, NET_FLAG_RELIABLE) << msg.type;
    }
    // Next frame: nothing changed, nothing sent.
    net.outbox.clear();
    g_t += 16;
    kestro_server_loop(&net, *k);
    EXPECT_TRUE(net.outbox.empty());
    // A destroyed replicated item: the next "A" is reliable, once.
    k2_destroy(*k, m.pn);
    g_t += 16;
    kestro_server_loop(&net, *k);
    ASSERT_EQ(count("A"), 1);
    EXPECT_EQ(net.outbox[0].flags, NET_FLAG_RELIABLE);
    EXPECT_EQ(net.outbox[0].data[size_t(m.pn)], 0);
    EXPECT_EQ(net.outbox[0].data[size_t(m.pa)], 1);
    net.outbox.clear();
    g_t += 1000;
    kestro_server_loop(&net, *k);
    ASSERT_EQ(count("A"), 1);
    EXPECT_EQ(net.outbox[0].flags, 0);
    // Deltas of unchanged items are all zero but for n.
    for (auto const& msg : net.outbox) {
        if (msg.type != "D") continue;
        ASSERT_EQ(msg.data.size(), sizeof(Item));
        int32_t n;
        memcpy(&n, msg.data.data() + 4, 4);
        EXPECT_GE(n, 1);
    }
    // The clock going back makes the full sync due at once.
    net.outbox.clear();
    g_t -= 5000;
    kestro_server_loop(&net, *k);
    EXPECT_EQ(count("A"), 1);
}

// A join before the match ever synced: each item goes to everyone whole
// first, so every "S" names an item already sent, and the joiner's mirror is
// whole with nothing dropped.
TEST_F(SyncTest, ServerJoinBeforeTheFirstSyncSendsEveryItemWhole) {
    Match m = make_match(*k);
    (void)m;
    int items = 0;
    for (int i = 1; i < k->top; ++i) items += k->items[i].in_use == 1 && k->items[i].replicate;
    handle("u1", "join", "");
    EXPECT_EQ(count("I"), items);
    EXPECT_EQ(count("S"), items);
    std::vector<int32_t> whole;
    for (auto const& msg : net.outbox) {
        EXPECT_EQ(msg.flags & NET_FLAG_RELIABLE, NET_FLAG_RELIABLE) << msg.type;
        EXPECT_EQ(msg.uid, msg.type == "I" ? "" : "u1") << msg.type;
        if (msg.type != "I" && msg.type != "S") continue;
        ASSERT_EQ(msg.data.size(), sizeof(Item));
        int32_t n;
        memcpy(&n, msg.data.data() + 4, 4);
        if (msg.type == "I") whole.push_back(n);
        else EXPECT_NE(std::find(whole.begin(), whole.end(), n), whole.end()) << n;
    }
    auto mirror = std::make_unique<Kestro>();
    sys_init(*mirror);
    std::vector<NetMessage> sent = net.outbox;
    for (auto& msg : sent) kestro_client_handle(&net, *mirror, msg);
    EXPECT_EQ(net.frames_dropped, 0u);
    int mirrored = 0;
    for (int i = 1; i < mirror->top; ++i) mirrored += mirror->items[i].in_use == 1 && mirror->items[i].replicate;
    EXPECT_EQ(mirrored, items);

    // A second joiner needs nothing whole again.
    net.outbox.clear();
    handle("u2", "join", "");
    EXPECT_EQ(count("I"), 0);
    EXPECT_EQ(count("S"), items);
}

TEST_F(SyncTest, RenumberSendsOnlyF) {
    Match m = make_match(*k);
    Net* host_net = &net;
    static Net* s_net;
    static Kestro* s_k;
    s_net = host_net;
    s_k = k.get();
    kestro_sync_set_host([] { return KestroHost{s_net, s_k}; });
    int fl = k2_send(*k, 50, m.pa, m.pn);
    ASSERT_NE(fl, 0);
    k->items[fl].temp_fleet_id = (m.ua << 16) | 1;
    uint32_t serial = k->item_serial;
    uint32_t old = k->items[fl].sync_id;
    net.outbox.clear();
    kestro_server_sync_redirect_now(fl, 1);
    ASSERT_EQ(net.outbox.size(), 1u);
    EXPECT_EQ(net.outbox[0].type, "F");
    char want[64];
    snprintf(want, sizeof want, "%d %u %d %u", fl, old, m.pn, serial + 1);
    EXPECT_EQ(net.outbox[0].data, want);
    EXPECT_EQ(k->items[fl].sync_id, serial + 1);
    EXPECT_EQ(k->snapshots[fl].sync_id, serial + 1);
    // Without a temporary id it is an ordinary sync.
    k->items[fl].temp_fleet_id = 0;
    net.outbox.clear();
    kestro_server_sync_redirect_now(fl, 1);
    EXPECT_EQ(count("F"), 0);
    EXPECT_EQ(net.outbox.size(), 1u);
    kestro_sync_set_host(nullptr);
    net.outbox.clear();
    kestro_server_sync_item_now(fl);  // not hosting: nothing
    EXPECT_TRUE(net.outbox.empty());
}

// ---- client half ----

// Feeds a server model's records to the client model as "I" messages.
void feed_all(SyncTest& t, Kestro& server, Kestro& client, Net& net) {
    (void)t;
    for (int i = 1; i < server.top; ++i) {
        if (server.items[i].in_use != 1 || !server.items[i].replicate) continue;
        NetMessage msg("", "", "I", rec_bytes(server.items[i]), 0);
        kestro_client_handle(&net, client, msg);
    }
}

// A server match with alice's fleet on its way to the neutral planet,
// mirrored into the client model.
std::unique_ptr<Kestro> mirrored_with_fleet(SyncTest& t, Kestro& client, Net& net, Match* m, int* fleet) {
    auto s = std::make_unique<Kestro>();
    sys_init(*s);
    *m = make_match(*s);
    *fleet = k2_send(*s, 50, m->pa, m->pn);
    feed_all(t, *s, client, net);
    return s;
}

TEST_F(SyncTest, ClientReplacesAnItemWhoseSyncIdChanged) {
    auto s = std::make_unique<Kestro>();
    sys_init(*s);
    Match m = make_match(*s);
    feed_all(*this, *s, *k, net);
    int l = k->server_to_local[m.pn];
    ASSERT_NE(l, 0);
    EXPECT_EQ(k->items[l].server_n, m.pn);
    EXPECT_EQ(k->items[l].owner_n, k->server_to_local[s->items[m.pn].owner_n]);
    // The server reuses the slot for a new item.
    Item reused = s->items[m.pn];
    reused.sync_id += 100;
    reused.position_x = 999;
    client("I", rec_bytes(reused));
    int l2 = k->server_to_local[m.pn];
    ASSERT_NE(l2, 0);
    EXPECT_EQ(k->items[l2].position_x, 999);
    int mirrors = 0;
    for (int i = 1; i < k->top; ++i)
        mirrors += k->items[i].in_use == 1 && k->items[i].server_n == m.pn;
    EXPECT_EQ(mirrors, 1);
}

// "F" retargets the mirror of a server fleet and gives it the new sync id,
// but only while the mapped slot still mirrors that fleet: once its units
// are done locally the slot may hold the player's own predicted fleet.
TEST_F(SyncTest, ClientRedirectsOnlyTheFleetItStillMirrors) {
    auto s = std::make_unique<Kestro>();
    sys_init(*s);
    Match m = make_match(*s);
    int fs = k2_send(*s, 50, m.pb, m.pa);
    ASSERT_NE(fs, 0);
    feed_all(*this, *s, *k, net);
    int lf = k->server_to_local[fs];
    ASSERT_NE(lf, 0);
    char text[64];
    snprintf(text, sizeof text, "%d %u %d %u", fs, s->items[fs].sync_id, m.pn, 777u);
    client("F", text);
    EXPECT_EQ(k->items[lf].fleet_target, k->server_to_local[m.pn]);
    EXPECT_EQ(k->items[lf].sync_id, 777u);

    fleet_release(*k, lf);
    kestro_client_send(&net, *k, 50, k->server_to_local[m.pa], k->server_to_local[m.pb]);
    ASSERT_EQ(k->items[lf].in_use, 1);  // the prediction took the freed slot
    ASSERT_EQ(k->items[lf].server_n, 0);
    int target = k->items[lf].fleet_target;
    snprintf(text, sizeof text, "%d %u %d %u", fs, 777u, m.pn, 778u);
    client("F", text);
    EXPECT_EQ(k->items[lf].fleet_target, target);
    EXPECT_EQ(k->items[lf].sync_id, 0u);
}

TEST_F(SyncTest, ClientAdoptsItsPredictionAndScalesShips) {
    auto s = std::make_unique<Kestro>();
    sys_init(*s);
    Match m = make_match(*s);
    feed_all(*this, *s, *k, net);
    int la = k->server_to_local[m.pa], ln = k->server_to_local[m.pn];
    k->items[la].ships_value = 20;
    kestro_client_send(&net, *k, 50, la, ln);  // predicts 10 ships
    ASSERT_EQ(net.outbox.back().type, "send");
    int pred = 0;
    for (int i = 1; i < k->top; ++i)
        if (k->items[i].in_use == 1 && k->items[i].has_fleet) pred = i;
    ASSERT_NE(pred, 0);
    Item& p = k->items[pred];
    EXPECT_EQ(p.hold_until, -1);
    EXPECT_EQ(p.sync_id, 0u);
    EXPECT_EQ(p.fleet_ships, 10);
    int tmp = p.temp_fleet_id;
    EXPECT_EQ(tmp >> 16, m.ua);  // the owner's server index
    EXPECT_EQ(_c_unmap(*k, pred), tmp);

    // The server counted 12.
    s->items[m.pa].ships_value = 24;
    int sf = k2_send(*s, 50, m.pa, m.pn);
    ASSERT_NE(sf, 0);
    s->items[sf].temp_fleet_id = tmp;
    client("I", rec_bytes(s->items[sf]));
    EXPECT_EQ(k->server_to_local[sf], pred);
    EXPECT_EQ(k->items[pred].server_n, sf);
    EXPECT_EQ(fleets(*k), 1);  // kept, not duplicated
    double total = 0;
    for (int i = 1; i < k->top; ++i)
        if (k->items[i].in_use == 1 && k->items[i].is_unit && k->items[i].unit_fleet == pred)
            total += k->items[i].ships_value;
    EXPECT_NEAR(total, 12, 1e-3);
    EXPECT_NEAR(k->items[pred].fleet_ships, 12, 1e-3);
    EXPECT_EQ(_c_unmap(*k, pred), sf);
}

TEST_F(SyncTest, ClientBuildsTheServerFleetWhenThePredictionIsGone) {
    auto s = std::make_unique<Kestro>();
    sys_init(*s);
    Match m = make_match(*s);
    feed_all(*this, *s, *k, net);
    int la = k->server_to_local[m.pa], ln = k->server_to_local[m.pn];
    kestro_client_send(&net, *k, 50, la, ln);
    int pred = 0;
    for (int i = 1; i < k->top; ++i)
        if (k->items[i].in_use == 1 && k->items[i].has_fleet) pred = i;
    ASSERT_NE(pred, 0);
    int tmp = k->items[pred].temp_fleet_id;
    k2_destroy(*k, pred);
    int sf = k2_send(*s, 50, m.pa, m.pn);
    s->items[sf].temp_fleet_id = tmp;
    client("I", rec_bytes(s->items[sf]));
    int l = k->server_to_local[sf];
    ASSERT_NE(l, 0);
    EXPECT_TRUE(k->items[l].in_use == 1 && k->items[l].has_fleet);
    EXPECT_GT(k->items[l].unit_count, 0);
}

TEST_F(SyncTest, ClientFailedPredictionWritesNothing) {
    auto s = std::make_unique<Kestro>();
    sys_init(*s);
    Match m = make_match(*s);
    feed_all(*this, *s, *k, net);
    int la = k->server_to_local[m.pa];
    Item zero{};
    kestro_client_send(&net, *k, 50, la, la);  // same planet: nothing predicted
    EXPECT_EQ(memcmp(&k->items[0], &zero, sizeof zero), 0);
    EXPECT_EQ(fleets(*k), 0);
    EXPECT_EQ(net.outbox.back().type, "send");  // the order still goes out
}

TEST_F(SyncTest, ClientHoldsAPlanetAgainstStaleRecords) {
    auto s = std::make_unique<Kestro>();
    sys_init(*s);
    Match m = make_match(*s);
    feed_all(*this, *s, *k, net);
    int lp = k->server_to_local[m.pn];
    k->items[lp].hold_until = int32_t(g_t + 500);
    Item stale = s->items[m.pn];
    stale.ships_value = 77;
    client("I", rec_bytes(stale));
    EXPECT_NE(k->items[lp].ships_value, 77);  // same owner, held
    g_t += 600;
    client("I", rec_bytes(stale));
    EXPECT_EQ(k->items[lp].ships_value, 77);  // hold over
    k->items[lp].hold_until = int32_t(g_t + 500);
    Item taken = s->items[m.pn];
    taken.owner_n = m.ub;
    taken.ships_value = 5;
    client("I", rec_bytes(taken));
    EXPECT_EQ(k->items[lp].owner_n, k->server_to_local[m.ub]);  // another owner: at once
    EXPECT_EQ(k->items[lp].ships_value, 5);
}

TEST_F(SyncTest, ClientPingLag) {
    struct {
        int64_t sent_ago;
        int lag_before;
        int want;
    } const cases[] = {
        {5000, 0, 1000},    // late answers count as 1000 ms
        {100, 0, 100},      // first measure taken as it is
        {100, 200, 175},    // then filtered
        {-3000, 0, 0},      // from the future: never negative
    };
    for (auto const& c : cases) {
        net.lag = c.lag_before;
        client("P", std::to_string(int64_t(g_t) - c.sent_ago));
        EXPECT_EQ(net.lag, c.want) << c.sent_ago;
        EXPECT_EQ(k->lag, c.want);
    }
    net.lag = 50;
    client("P", "nan");
    client("P", "");
    EXPECT_EQ(net.lag, 50);

    // One ping a second, the first at once.
    net.outbox.clear();
    kestro_client_loop(&net, *k);
    g_t += 500;
    kestro_client_loop(&net, *k);
    g_t += 600;
    kestro_client_loop(&net, *k);
    EXPECT_EQ(count("P"), 2);
}

TEST_F(SyncTest, ClientActiveMapAndLocalEndpoint) {
    auto s = std::make_unique<Kestro>();
    sys_init(*s);
    Match m = make_match(*s);
    feed_all(*this, *s, *k, net);
    int lp = k->server_to_local[m.pn];
    std::string map(KESTRO_ITEMS, '\0');
    for (int i = 1; i < s->top; ++i) map[size_t(i)] = 1;
    map[size_t(m.pn)] = 0;
    map[size_t(s->top + 5)] = 0;  // unmapped: left alone
    client("A", map);
    EXPECT_EQ(k->server_to_local[m.pn], 0);
    EXPECT_EQ(k->items[lp].in_use, 0);
    EXPECT_NE(k->server_to_local[m.pa], 0);
    client("A", map.substr(0, 100));  // short: ignored

    // An in-process client shares the server's model: nothing changes it.
    NetLocal local;
    Item before = k->items[k->server_to_local[m.pa]];
    for (char const* type : {"R", "A", "I", "D", "S", "X", "F"}) {
        NetMessage msg("", "", type, std::string(4096, '\0'), 0);
        kestro_client_handle(&local, *k, msg);
    }
    EXPECT_EQ(memcmp(&before, &k->items[k->server_to_local[m.pa]], sizeof before), 0);
}

TEST_F(SyncTest, ClientRejectsMalformedMessages) {
    auto s = std::make_unique<Kestro>();
    sys_init(*s);
    Match m = make_match(*s);
    feed_all(*this, *s, *k, net);
    int count_before = k->count;
    Item bad = s->items[m.pa];
    for (int n : {0, -1, 4096, 70000}) {
        bad.n = n;
        client("I", rec_bytes(bad));
        client("S", rec_bytes(bad));
        client("D", rec_bytes(bad));
    }
    client("I", rec_bytes(s->items[m.pa]).substr(0, 639));
    EXPECT_EQ(k->count, count_before);
    // "F" with bad fields is logged and dropped.
    int lf = k->server_to_local[m.pa];
    for (char const* f : {"0 1 2 3", "5000 1 2 3", "1 999 2 3", "1 2", "x y z w", "nan 1 2 3"})
        client("F", f);
    EXPECT_EQ(k->items[lf].sync_id, s->items[m.pa].sync_id);
    // "X" with too few or broken numbers keeps the view.
    k->view[2] = 123;
    client("X", "bg 1 2 3");
    client("X", "bg 1 2 nan 4 5 6 7 8");
    EXPECT_EQ(k->view[2], 123);
    client("X", "bg 1 2 300 400 5 6 7 8");
    EXPECT_EQ(k->view[2], 300);
    EXPECT_EQ(k->bounds[3], 8);
    EXPECT_STREQ(k->bkgr_src, "bg");
    // Unterminated text in a record is cut inside its field.
    Item t = s->items[m.pa];
    memset(t.label_text, 'x', sizeof t.label_text);
    memset(t.user_uid, 'y', sizeof t.user_uid);
    client("I", rec_bytes(t));
    EXPECT_EQ(strnlen(k->items[lf].label_text, sizeof t.label_text), sizeof t.label_text - 1);
    // A picture item's text runs over the style names and stays whole.
    Item pic = s->items[m.pa];
    pic.has_draw = 1;
    pic.draw_type = 'P';
    std::string art(76, 'A');
    memcpy(pic.spheres, art.c_str(), art.size() + 1);
    client("I", rec_bytes(pic));
    EXPECT_EQ(strnlen(reinterpret_cast<char const*>(k->items[lf].spheres), KESTRO_STYLE_BYTES), 76u);
}

TEST_F(SyncTest, ClientResetClearsTheModel) {
    auto s = std::make_unique<Kestro>();
    sys_init(*s);
    make_match(*s);
    feed_all(*this, *s, *k, net);
    EXPECT_GT(k->count, 0);
    client("R", "");
    EXPECT_EQ(k->count, 0);
    EXPECT_EQ(k->map_top, 0);
    // "S" then "D" rebuild an item from the base and the delta.
    Item base = s->items[3];
    Item now = base;
    now.ships_value += 5;
    uint32_t a[160], b[160];
    memcpy(a, &base, sizeof a);
    memcpy(b, &now, sizeof b);
    for (int i = 0; i < 160; ++i) a[i] ^= b[i];
    a[1] = 3;
    client("S", rec_bytes(base));
    client("D", std::string(reinterpret_cast<char const*>(a), sizeof a));
    int l = k->server_to_local[3];
    ASSERT_NE(l, 0);
    EXPECT_EQ(k->items[l].ships_value, now.ships_value);
}

// Malformed messages from either side are dropped with a log line, and the
// model keeps what it had.
TEST_F(SyncTest, MalformedMessagesAreLogged) {
    LogCapture log;
    auto s = std::make_unique<Kestro>();
    sys_init(*s);
    Match m = make_match(*s);
    feed_all(*this, *s, *k, net);
    Item bad = s->items[m.pa];
    bad.n = 4096;
    struct {
        bool server;
        char const* type;
        std::string data;
        char const* logged;
    } const rows[] = {
        {false, "A", std::string(100, '\0'), "\"A\" message too short"},
        {false, "I", rec_bytes(s->items[m.pa]).substr(0, 639), "\"I\" message too short"},
        {false, "S", rec_bytes(bad), "\"S\" message too short or naming an item out of range"},
        {false, "D", "", "\"D\" message too short"},
        {false, "P", "soon", "malformed \"P\" echo"},
        {true, "send", "50 x 2 3 0", "malformed \"send\" order"},
        {true, "redirect", "1 2", "malformed \"redirect\" order"},
    };
    int count_before = k->count;
    for (auto const& row : rows) {
        g_t += 2000;  // a fresh window of the drop log for every row
        log.clear();
        net.outbox.clear();
        if (row.server) {
            NetMessage msg("u1", "", row.type, row.data, 0);
            kestro_server_handle(&net, *s, msg);
        } else {
            client(row.type, row.data);
        }
        EXPECT_TRUE(log.has(row.logged)) << row.type;
        EXPECT_TRUE(net.outbox.empty()) << row.type;
    }
    EXPECT_EQ(k->count, count_before);
}

// Records a hostile or broken server could send: numbers no match has.
// Each is refused whole, as "I" and as "D"; the mirror keeps what it had.
TEST_F(SyncTest, ClientRefusesRecordsWithImpossibleNumbers) {
    Match m;
    int fleet = 0;
    auto s = mirrored_with_fleet(*this, *k, net, &m, &fleet);
    ASSERT_GT(fleet, 0);
    float const inf = INFINITY, nan = NAN;
    struct {
        char const* what;
        int n;
        std::function<void(Item&)> spoil;
    } const rows[] = {
        {"position NaN", m.pa, [&](Item& r) { r.position_x = nan; }},
        {"position 1e9", m.pa, [](Item& r) { r.position_y = 1e9f; }},
        {"position -inf", fleet, [&](Item& r) { r.position_x = -inf; }},
        {"speed inf", fleet, [&](Item& r) { r.speed = inf; }},
        {"motion NaN", m.pb, [&](Item& r) { r.motion_vy = nan; }},
        {"negative radius", m.pa, [](Item& r) { r.collide_r = -5; }},
        {"huge radius", m.pb, [](Item& r) { r.planet_r = 1e30f; }},
        {"mass NaN", m.pn, [&](Item& r) { r.mass = nan; }},
        {"ships inf", fleet, [&](Item& r) { r.fleet_ships = inf; }},
        {"planet ships NaN", m.pa, [&](Item& r) { r.ships_value = nan; }},
        {"units past the table", fleet, [](Item& r) { r.unit_count = KESTRO_ITEMS; }},
        {"negative units", fleet, [](Item& r) { r.unit_count = -1; }},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.what);
        int l = k->server_to_local[row.n];
        ASSERT_NE(l, 0);
        Item before = k->items[l];
        Item base = k->snapshots[row.n];
        int count_before = k->count;
        Item bad = s->items[row.n];
        row.spoil(bad);
        bad.sync_id += 1;  // would replace the mirror if it were taken
        NetMessage as_item("", "", "I", rec_bytes(bad), 0);
        EXPECT_FALSE(_kestro_client_handle_item(*k, as_item.data));
        // The same record as a delta against the client's base.
        uint32_t a[160], b[160];
        memcpy(a, &k->snapshots[row.n], sizeof a);
        memcpy(b, &bad, sizeof b);
        for (int i = 0; i < 160; ++i) a[i] ^= b[i];
        a[1] = uint32_t(row.n);
        EXPECT_FALSE(_kestro_client_handle_delta(*k, std::string(reinterpret_cast<char const*>(a), sizeof a)));
        EXPECT_EQ(k->count, count_before);
        EXPECT_EQ(k->server_to_local[row.n], l);
        EXPECT_EQ(memcmp(&k->items[l], &before, sizeof before), 0);
        EXPECT_EQ(memcmp(&k->snapshots[row.n], &base, sizeof base), 0);
    }
    // Sane records still pass, at the edges of what a map uses.
    Item ok = s->items[m.pa];
    ok.position_x = -50000;
    ok.ships_value = 1e6f;
    EXPECT_TRUE(_kestro_client_handle_item(*k, rec_bytes(ok)));
    EXPECT_EQ(k->items[k->server_to_local[m.pa]].position_x, -50000);
}

// Step counters come in whole records and a mod may set them: one at the top
// of its range stays there instead of wrapping (a wrapped shown-angle count
// would also snap a unit's picture to its heading again).
TEST_F(SyncTest, CountersAtTheTopOfTheirRangeKeepStepping) {
    Match m;
    int fleet = 0;
    auto s = mirrored_with_fleet(*this, *k, net, &m, &fleet);
    ASSERT_GT(fleet, 0);
    Item rec = s->items[m.pb];
    rec.age = 2147483647;
    ASSERT_TRUE(_kestro_client_handle_item(*k, rec_bytes(rec)));
    Item& planet = k->items[k->server_to_local[m.pb]];
    ASSERT_EQ(planet.age, 2147483647);
    int unit = 0;
    for (int i = 1; i < k->top && !unit; ++i)
        if (k->items[i].in_use == 1 && k->items[i].is_unit) unit = i;
    ASSERT_NE(unit, 0);
    k->items[unit].age = 2147483647;
    k->items[unit].rotations = 2147483647;
    for (int step = 0; step < 3; ++step) sys_loop(*k, 1.0f / 60, 0);
    EXPECT_EQ(planet.age, 2147483647);
    EXPECT_EQ(k->items[unit].age, 2147483647);
    EXPECT_EQ(k->items[unit].rotations, 2147483647);
}

// ---- the tables go with the match ----

// Counts what the client half asks of the in-match view.
struct ViewCalls : KestroClientView {
    int calls = 0;
    void view_reset(Kestro&) override { ++calls; }
    void view_set(Kestro&, float, float, float, float) override { ++calls; }
};

// Hands what the outbox holds to the client half of `mirror` and empties it.
void deliver(Net& net, Kestro& mirror) {
    std::vector<NetMessage> sent;
    sent.swap(net.outbox);
    for (auto& msg : sent) kestro_client_handle(&net, mirror, msg);
}

// A match freed and another made in the same storage is a new match: it
// starts without the old one's sync tables, whatever the sync code did at
// that address. Its first frame is a full sync, its client pings at once and
// sets the view itself rather than through the old match's view (which may
// be gone by then), and its mirror comes out whole.
TEST_F(SyncTest, AMatchMadeWhereAFreedOneWasStartsWithoutItsTables) {
    auto mirror = std::make_unique<Kestro>();
    ViewCalls old_view;
    sys_init(*mirror);
    kestro_client_set_ui(*mirror, &old_view);
    Match m = make_match(*k);
    int tmp = (m.ua << 16) | 5;
    kestro_server_loop(&net, *k);
    handle("u1", "join", "");
    handle("u1", "send", "50 " + std::to_string(m.pa) + " " + std::to_string(m.pn) + " " +
                             std::to_string(k->items[m.pa].sync_id) + " " + std::to_string(tmp));
    ASSERT_NE(_kestro_server_n_decode(*k, tmp), 0);
    kestro_client_loop(&net, *mirror);
    deliver(net, *mirror);
    int const old_calls = old_view.calls;
    ASSERT_GT(old_calls, 0);
    ASSERT_NE(k->sync.find(), nullptr);
    ASSERT_NE(mirror->sync.find(), nullptr);

    // Both freed, and new ones made in their storage a frame later.
    Kestro* server_at = k.get();
    Kestro* mirror_at = mirror.get();
    k->~Kestro();
    mirror->~Kestro();
    new (server_at) Kestro();
    new (mirror_at) Kestro();
    EXPECT_EQ(k->sync.find(), nullptr);
    EXPECT_EQ(mirror->sync.find(), nullptr);
    g_t += 16;
    sys_init(*k);
    sys_init(*mirror);
    Match m2 = make_match(*k);
    ASSERT_NE(planet_init(*k, m2.ub, 800, 800, 30, 7).n, 0);
    float const view[4] = {10, 20, 640, 480};
    memcpy(k->view, view, sizeof view);
    int items = 0;
    for (int i = 1; i < k->top; ++i) items += k->items[i].in_use == 1 && k->items[i].replicate;
    EXPECT_EQ(_kestro_server_n_decode(*k, tmp), 0);

    kestro_server_loop(&net, *k);
    EXPECT_EQ(count("A"), 1);
    EXPECT_EQ(count("I"), items);
    handle("u1", "join", "");
    EXPECT_EQ(count("R"), 1);
    EXPECT_EQ(count("S"), items);
    kestro_client_loop(&net, *mirror);
    EXPECT_EQ(count("P"), 1);
    deliver(net, *mirror);
    EXPECT_EQ(net.frames_dropped, 0u);
    EXPECT_EQ(old_view.calls, old_calls);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(mirror->view[i], view[i]) << i;
    int mirrored = 0;
    for (int i = 1; i < k->top; ++i) {
        Item const& it = k->items[i];
        if (it.in_use != 1 || !it.replicate) continue;
        int l = mirror->server_to_local[i];
        ASSERT_NE(l, 0) << i;
        EXPECT_EQ(mirror->items[l].sync_id, it.sync_id) << i;
        EXPECT_EQ(mirror->items[l].position_x, it.position_x) << i;
        EXPECT_EQ(mirror->items[l].position_y, it.position_y) << i;
        EXPECT_EQ(mirror->items[l].ships_value, it.ships_value) << i;
        ++mirrored;
    }
    EXPECT_EQ(mirrored, items);
    EXPECT_EQ(mirror->count, items);
}

}  // namespace
