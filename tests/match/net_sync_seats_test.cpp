// The order budget's floor is the address's: players seated from one
// address share it. Seats are real ENet connections to a real NetServer on
// 127.0.0.1, joined from chosen loopback addresses (127.0.0.2 and on are
// other addresses to the server); their orders are handed to the server
// half as the shell hands it what the server polls, so the injected clock
// steps every frame exactly. What the orders make the server send every
// client is read from its outbox after each frame's sync.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kestro_sync.h"
#include "log_capture.h"
#include "net.h"
#include "raw_peer.h"
#include "test_clock.h"

namespace {

uint32_t g_seat_now = 0;
int64_t seat_clock() { return int64_t(g_seat_now) * TEST_US_PER_MS; }

struct Seat {
    std::string uid;
    std::string from;  // loopback address it connects from
    int user = 0;
    std::vector<int> planets;
    std::vector<int> fleets;
    RawPeer* raw = nullptr;
};

class SyncSeats : public ::testing::Test {
protected:
    std::unique_ptr<NetServer> server;
    std::vector<RawPeer*> raws;
    std::unique_ptr<Kestro> k;
    std::vector<Seat> seats;
    int target_a = 0, target_b = 0;

    void SetUp() override {
        g_seat_now = 10000;
        zem_clock_set(seat_clock, nullptr);
        kestro_hooks_set(KestroHooks{nullptr, nullptr, nullptr});
        kestro_sync_init();
        kestro_sync_set_host(nullptr);
    }
    void TearDown() override {
        close();
        kestro_sync_init();
        kestro_hooks_set(KestroHooks{nullptr, nullptr, nullptr});
        zem_clock_set(nullptr, nullptr);
    }
    void close() {
        if (server) server->deinit();
        server.reset();
        for (RawPeer* r : raws) delete r;
        raws.clear();
        seats.clear();
    }
    // Services the server and every seat until pred holds; false after a
    // bounded number of rounds (each waits at most 1 ms inside ENet).
    bool pump(std::function<bool()> pred, int rounds = 3000) {
        for (int i = 0; i < rounds; ++i) {
            server->loop(1);
            NetMessage m;
            while (server->poll(&m)) {
            }
            for (RawPeer* r : raws) r->service();
            if (pred()) return true;
        }
        return false;
    }
    // A match with two neutral targets; a fresh server with nobody seated.
    void start() {
        close();
        server = std::make_unique<NetServer>();
        server->init("127.0.0.1", 0, "server", "Server", "");
        ASSERT_TRUE(server->open());
        k = std::make_unique<Kestro>();
        sys_init(*k);
        int neutral = user_init(*k, "neutral", 0x808080, 0).n;
        target_a = planet_init(*k, neutral, -500, -500, 50, 10).n;
        target_b = planet_init(*k, neutral, -500, 500, 50, 10).n;
    }
    // A player owning `planets` planets and `fleets` small fleets, joined
    // over ENet from `from`.
    void seat(char const* from, int planets, int fleets) {
        Seat s;
        s.uid = "s" + std::to_string(seats.size() + 1);
        s.from = from;
        s.user = user_init(*k, s.uid.c_str(), 0xff0000, 0).n;
        kestro_text_set(k->items[s.user].user_uid, 16, s.uid.c_str());
        float y = float(seats.size()) * 100;
        for (int i = 0; i < planets; ++i) s.planets.push_back(planet_init(*k, s.user, float(i) * 60, y, 20, 40).n);
        for (int i = 0; i < fleets; ++i) s.fleets.push_back(fleet_init(*k, s.user, 1.0f, s.planets[0], target_a).n);
        s.raw = new RawPeer(server->port, NET_PROTOCOL_VERSION, from);
        raws.push_back(s.raw);
        RawPeer* r = s.raw;
        ASSERT_TRUE(pump([&] { return r->has("challenge"); })) << s.uid;
        r->send_frame(s.uid, s.uid, "", "ping", "");
        std::string uid = s.uid;
        ASSERT_TRUE(pump([&] { return server->join_serial(uid) != 0; })) << s.uid;
        seats.push_back(s);
    }
    void order(Seat const& s, std::string const& type, std::string const& data) {
        NetMessage m(s.uid, s.uid, type, data, NET_FLAG_RELIABLE);
        kestro_server_handle(server.get(), *k, m);
    }
    // One frame: the clock steps a 60th of a second, orders() hands the
    // frame's orders to the server half, its sync runs, and the fleet
    // records it made for everyone are returned (and not sent: the seats
    // only need to stay connected).
    std::vector<Item> frame(int n, std::function<void()> orders) {
        g_seat_now += n % 3 == 0 ? 16 : 17;  // 60 frames are one second
        orders();
        kestro_server_loop(server.get(), *k);
        std::vector<Item> sent;
        for (NetMessage const& m : server->outbox) {
            if (m.type != "I" || !m.uid.empty() || m.data.size() != sizeof(Item)) continue;
            Item it;
            memcpy(&it, m.data.data(), sizeof it);
            if (it.has_fleet) sent.push_back(it);
        }
        server->outbox.clear();
        server->loop(0);
        NetMessage m;
        while (server->poll(&m)) {
        }
        for (RawPeer* r : raws) r->service();
        return sent;
    }
    // The seat's o-th redirect: its fleets in turn, to each target in turn.
    void redirect(Seat const& s, int o) {
        int fleets = int(s.fleets.size());
        int target = (o / fleets) % 2 ? target_b : target_a;
        order(s, "redirect", std::to_string(s.fleets[size_t(o % fleets)]) + " " + std::to_string(target) + " 0");
    }
    // A watcher joined over ENet from `from`: a connection without a seat.
    void watch(char const* from, std::string const& uid) {
        RawPeer* r = new RawPeer(server->port, NET_PROTOCOL_VERSION, from);
        raws.push_back(r);
        ASSERT_TRUE(pump([&] { return r->has("challenge"); })) << uid;
        r->send_frame(uid, uid, "", "ping", "");
        ASSERT_TRUE(pump([&] { return server->join_serial(uid) != 0; })) << uid;
    }
    int seat_of_user(int user) const {
        for (size_t i = 0; i < seats.size(); ++i)
            if (seats[i].user == user) return int(i);
        return -1;
    }
    // Every seat is still joined, and the server tells its address.
    void expect_seated() {
        for (Seat const& s : seats) {
            ENetAddress want;
            enet_address_set_host(&want, s.from.c_str());
            uint32_t host = 0;
            EXPECT_TRUE(server->joined_address(s.uid, &host)) << s.uid;
            EXPECT_EQ(host, want.host) << s.uid;
        }
        uint32_t host = 0;
        EXPECT_FALSE(server->joined_address("nobody", &host));
    }
};

// Seats flooding orders over many fleets (about 780 a second each, far
// past any budget), from one address or from several. What they make the
// server send every client stays within, for each address, the floor of
// 256 a second split evenly among its seats, or what a seat's planets earn
// it when that is more (a seat alone at its address: the 256 a player
// always had), and every seat gets its share. Without the split, 12 seats
// from one address would be sent twelve floors' worth. A seat ordering
// within its share beside a flooder at its address loses nothing.
TEST_F(SyncSeats, SeatsBehindOneAddressShareTheOrderBudgetsFloor) {
    int const seconds = 6, flood = 13, planets = 2, fleets = 40;
    struct Row {
        char const* name;
        std::vector<char const*> from;  // per seat
        bool shared;                    // some address has more than one
        std::vector<int> per_frame;     // orders a frame per seat; empty: all flood
    } const rows[] = {
        {"1 seat", {"127.0.0.1"}, false, {}},
        {"2 seats, one address", {"127.0.0.1", "127.0.0.1"}, true, {}},
        {"12 seats, one address", std::vector<char const*>(12, "127.0.0.1"), true, {}},
        {"seats from three addresses", {"127.0.0.1", "127.0.0.2", "127.0.0.1", "127.0.0.2", "127.0.0.3"}, true, {}},
        {"a flooder beside a seat within its share", {"127.0.0.1", "127.0.0.1"}, true, {flood, 2}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        start();
        for (char const* from : row.from) {
            seat(from, planets, fleets);
            if (HasFatalFailure()) return;
        }
        kestro_server_loop(server.get(), *k);  // the fleets go out as they are
        server->outbox.clear();

        // records[address][second], and each seat's in all
        std::map<std::string, std::vector<int>> records;
        std::vector<int> by_seat(seats.size(), 0);
        std::vector<int> ordered(seats.size(), 0);
        for (int n = 0; n < seconds * 60; ++n) {
            std::vector<Item> sent = frame(n, [&] {
                // The seats' orders arrive interleaved, as from several peers.
                for (int i = 0; i < flood; ++i) {
                    for (size_t s = 0; s < seats.size(); ++s) {
                        if (!row.per_frame.empty() && i >= row.per_frame[s]) continue;
                        int o = ordered[s]++;
                        int fleet = seats[s].fleets[size_t(o % fleets)];
                        int target = (o / fleets) % 2 ? target_b : target_a;
                        order(seats[s], "redirect", std::to_string(fleet) + " " + std::to_string(target) + " 0");
                    }
                }
            });
            for (Item const& it : sent) {
                int s = seat_of_user(it.owner_n);
                ASSERT_GE(s, 0);
                ++by_seat[size_t(s)];
                std::vector<int>& r = records[seats[size_t(s)].from];
                r.resize(seconds, 0);
                ++r[size_t(n / 60)];
            }
        }
        expect_seated();

        for (auto const& address : records) {
            SCOPED_TRACE(address.first);
            int behind = 0;
            for (Seat const& s : seats) behind += s.from == address.first;
            // What the address may have sent: each seat its share of one
            // floor, or its planets' part when that is more.
            int part = KESTRO_ORDERS_PER_PLANET * planets;
            int share = std::max(KESTRO_ORDERS_PER_SECOND / behind, part);
            int rate = 0;
            for (size_t i = 0; i < seats.size(); ++i) {
                if (seats[i].from != address.first) continue;
                rate += row.per_frame.empty() ? share : std::min(share, row.per_frame[i] * 60);
            }
            int total = 0;
            for (int second = 0; second < seconds; ++second) {
                int got = address.second[size_t(second)];
                total += got;
                // Past the two seconds' burst, each of the buckets carries
                // less than one order from one second to the next.
                if (second >= 3) {
                    EXPECT_LE(got, rate + behind + 1) << second;
                }
            }
            EXPECT_GE(total, rate * seconds);  // the budget is spent, not more
            EXPECT_LE(total, rate * (seconds + KESTRO_ORDER_BURST_SECONDS) + behind);
        }
        for (size_t s = 0; s < seats.size(); ++s) {
            int behind = 0;
            for (Seat const& o : seats) behind += o.from == seats[s].from;
            int share = std::max(KESTRO_ORDERS_PER_SECOND / behind, KESTRO_ORDERS_PER_PLANET * planets);
            if (!row.per_frame.empty() && row.per_frame[s] * 60 <= share) {
                EXPECT_EQ(by_seat[s], ordered[s]) << seats[s].uid << " ordered within its share";
            } else {
                EXPECT_GE(by_seat[s], share * seconds) << seats[s].uid;
            }
        }
        EXPECT_GT(kestro_server_orders_refused(*k), 0u);
        EXPECT_TRUE(log.has("sync: refused "));
        // (The endpoint logs a few lines a second; the others are counted.)
        EXPECT_EQ(log.has(" a second split "), row.shared);
        if (!row.shared) {
            EXPECT_TRUE(log.has("orders from \"s1\" past its 256 a second"));
        }
    }
}

// Watchers order nothing, so they take no share of their address's floor:
// beside 15 silent watchers (an address's 16 joined connections), a
// flooding player is sent its whole 256 a second, and one ordering 60 a
// second loses none; two seated players among 14 watchers split the floor
// in two. A watcher that takes a seat later shares it from then on.
TEST_F(SyncSeats, WatchersBesideAPlayerLeaveItsFloorWhole) {
    int const seconds = 5, planets = 2, fleets = 80;
    struct Row {
        char const* name;
        std::vector<int> per_frame;  // orders a frame of each seated player
        int watchers;                // beside them, at the same address
        int floor;                   // each player's rate
    } const rows[] = {
        {"a flooding player and 15 watchers", {13}, 15, KESTRO_ORDERS_PER_SECOND},
        {"a player ordering 60 a second and 15 watchers", {1}, 15, KESTRO_ORDERS_PER_SECOND},
        {"two flooding players and 14 watchers", {13, 13}, 14, KESTRO_ORDERS_PER_SECOND / 2},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        start();
        for (size_t i = 0; i < row.per_frame.size(); ++i) {
            seat("127.0.0.1", planets, fleets);
            if (HasFatalFailure()) return;
        }
        for (int w = 0; w < row.watchers; ++w) {
            watch("127.0.0.1", "w" + std::to_string(w + 1));
            if (HasFatalFailure()) return;
        }
        ENetAddress here;
        enet_address_set_host(&here, "127.0.0.1");
        ASSERT_EQ(server->joined_from(here.host), NET_JOINED_PER_ADDRESS);
        kestro_server_loop(server.get(), *k);
        server->outbox.clear();
        std::vector<int> by_seat(seats.size(), 0), ordered(seats.size(), 0);
        int last_second = 0;
        for (int n = 0; n < seconds * 60; ++n) {
            std::vector<Item> sent = frame(n, [&] {
                for (size_t s = 0; s < seats.size(); ++s)
                    for (int i = 0; i < row.per_frame[s]; ++i) redirect(seats[s], ordered[s]++);
            });
            for (Item const& it : sent) {
                int s = seat_of_user(it.owner_n);
                ASSERT_GE(s, 0);
                ++by_seat[size_t(s)];
                last_second += n >= (seconds - 1) * 60;
            }
        }
        expect_seated();
        for (size_t s = 0; s < seats.size(); ++s) {
            SCOPED_TRACE(seats[s].uid);
            if (row.per_frame[s] * 60 <= row.floor) {
                EXPECT_EQ(by_seat[s], ordered[s]);  // within its floor: nothing refused
            } else {
                EXPECT_GE(by_seat[s], row.floor * seconds);
                EXPECT_LE(by_seat[s], row.floor * (seconds + KESTRO_ORDER_BURST_SECONDS) + 1);
            }
        }
        // The last second, past the burst: the floors and nothing more.
        int floors = 0;
        for (int per : row.per_frame) floors += std::min(per * 60, row.floor);
        EXPECT_LE(last_second, floors + int(seats.size()));
        EXPECT_GE(last_second, floors - int(seats.size()));
        EXPECT_EQ(log.has(" a second split 2 ways"), seats.size() == 2);
        EXPECT_FALSE(log.has(" split 16 ways"));
    }

    // A watcher seated later (a user of the match carries its uid) takes
    // its share once the budget is counted again.
    LogCapture log;
    start();
    seat("127.0.0.1", planets, fleets);
    watch("127.0.0.1", "w1");
    if (HasFatalFailure()) return;
    int u = user_init(*k, "w1", 0x00ff00, 0).n;
    kestro_text_set(k->items[u].user_uid, 16, "w1");
    planet_init(*k, u, 300, 300, 20, 40);
    int ordered = 0;
    for (int n = 0; n < 4 * 60; ++n)
        frame(n, [&] {
            for (int i = 0; i < 13; ++i) redirect(seats[0], ordered++);
        });
    EXPECT_TRUE(log.has("orders from \"s1\" past its 128 a second (its address's 256 a second split 2 ways)"));
}

// Honest players behind one router, each sending a band round every planet
// it owns and redirecting the band before it, about every second, on the
// largest map our server hosts (212 planets) and one a mod may make (600):
// nothing is refused, as when each plays from an address of its own.
TEST_F(SyncSeats, SeatsBehindOneRouterEachSendTheirBandRound) {
    LogCapture log;
    start();
    for (int planets : {212, 600}) {
        seat("127.0.0.1", planets, 0);
        if (HasFatalFailure()) return;
    }
    kestro_server_loop(server.get(), *k);
    server->outbox.clear();
    int const bands = 10;
    int sent = 0, made = 0;
    std::vector<std::vector<int>> flying(seats.size());  // each seat's last band
    for (int n = 0; n < bands * 57; ++n) {
        bool band = n % 57 == 0;  // about 950 ms apart
        std::vector<Item> records = frame(n, [&] {
            if (!band) return;
            for (size_t s = 0; s < seats.size(); ++s) {
                for (int f : flying[s])
                    order(seats[s], "redirect", std::to_string(f) + " " + std::to_string(target_b) + " 0");
                for (int p : seats[s].planets) {
                    k->items[p].ships_value = 40;  // grown back since the last band
                    order(seats[s], "send",
                          "50 " + std::to_string(p) + " " + std::to_string(target_a) + " " +
                              std::to_string(k->items[p].sync_id) + " 0");
                }
            }
        });
        sent += int(records.size());
        if (!band) continue;
        // The redirected ones land now, the new ones fly till the next band.
        for (size_t s = 0; s < seats.size(); ++s) {
            for (int f : flying[s]) k2_destroy(*k, f);
            flying[s].clear();
        }
        for (Item const& it : records) {
            int s = seat_of_user(it.owner_n);
            ASSERT_GE(s, 0);
            if (k->items[it.n].in_use != 1 || !k->items[it.n].has_fleet) continue;
            ++made;
            flying[size_t(s)].push_back(it.n);
        }
    }
    expect_seated();
    int const planets = 212 + 600;
    EXPECT_EQ(made, planets * bands);
    EXPECT_EQ(sent, planets * bands + planets * (bands - 1));
    EXPECT_EQ(kestro_server_orders_refused(*k), 0u);
    EXPECT_FALSE(log.has("sync: refused"));
}

}  // namespace
