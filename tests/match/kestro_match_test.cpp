// Whole matches: a seeded scripted match replays byte for byte, every fleet
// of a busy match ends, and a dense blob of units stays finite and spreads.
#include <cstdio>
#include <cstring>

#include "kestro_fixture.h"
#include "md5.h"

namespace {

constexpr float kDt = 1.0f / 60;

// Four players and a neutral on a 2000 x 2000 map of 24 planets.
KestroMap _busy_match(Kestro& k, int players, int planets) {
    KestroMap m = kestro_users(k, players);
    for (int i = 0; i < planets; i++) {
        int owner = i < players ? m.users[i] : m.neutral;
        float x = static_cast<float>(kestro_rand(k) % 2000);
        float y = static_cast<float>(kestro_rand(k) % 2000);
        float prod = static_cast<float>(15 + kestro_rand(k) % 85);
        float ships = i < players ? 100.0f : static_cast<float>(5 + kestro_rand(k) % 30);
        planet_init(k, owner, x, y, prod, ships);
    }
    k2_settle(k, 0, 0, 2000, 2000);
    return m;
}

// Every 20 ticks one player (in turn) sends half of its strongest planet to
// a planet drawn from the match's generator. Returns the fleet made.
int _script_tick(Kestro& k, KestroMap const& m, int tick) {
    if (tick % 20) return 0;
    int user = m.users[(tick / 20) % m.users.size()];
    int from = 0;
    for (int i = 1; i < k.top; i++) {
        Item const& p = k.items[i];
        if (p.in_use == 1 && p.has_planet && p.owner_n == user &&
            (!from || p.ships_value > k.items[from].ships_value))
            from = i;
    }
    if (!from) return 0;
    std::vector<int> planets;
    for (int i = 1; i < k.top; i++)
        if (k.items[i].in_use == 1 && k.items[i].has_planet && i != from) planets.push_back(i);
    if (planets.empty()) return 0;
    int to = planets[kestro_rand(k) % planets.size()];
    return k2_send(k, 50, from, to);
}

struct RunResult {
    std::vector<unsigned char> items;
    int fleets = 0, captures = 0, peak_units = 0;
};

RunResult _run_scripted(uint64_t seed, int ticks) {
    auto k = kestro_new(seed);
    KestroMap m = _busy_match(*k, 4, 24);
    std::vector<int> owners(KESTRO_ITEMS, 0);
    for (int i = 1; i < k->top; i++) owners[i] = k->items[i].owner_n;
    RunResult r;
    for (int t = 0; t < ticks; t++) {
        r.fleets += _script_tick(*k, m, t) != 0;
        sys_loop(*k, kDt, 1);
        if (t % 250 == 0) {
            int units = 0;
            for (int i = 1; i < k->top; i++) units += k->items[i].in_use == 1 && k->items[i].is_unit;
            if (units > r.peak_units) r.peak_units = units;
        }
    }
    for (int i = 1; i < k->top; i++)
        if (k->items[i].in_use == 1 && k->items[i].has_planet && k->items[i].owner_n != owners[i])
            r.captures++;
    kestro_check_table(*k);
    auto bytes = reinterpret_cast<unsigned char const*>(k->items);
    r.items.assign(bytes, bytes + sizeof(k->items));
    return r;
}

TEST(KestroMatch, SeededScriptedMatchReplaysByteForByte) {
    RunResult a = _run_scripted(12345, 10000);
    RunResult b = _run_scripted(12345, 10000);
    EXPECT_GT(a.fleets, 100);
    EXPECT_GT(a.captures, 0);
    EXPECT_GT(a.peak_units, 50);
    ASSERT_EQ(a.items.size(), b.items.size());
    EXPECT_TRUE(a.items == b.items);
    // The seed matters (the test would be vacuous otherwise).
    RunResult c = _run_scripted(54321, 1000);
    RunResult a1000 = _run_scripted(12345, 1000);
    EXPECT_FALSE(c.items == a1000.items);
}

// The state a match reaches, as one hash: items, particles, the generator
// and the clock.
std::string _state_hash(Kestro const& k) {
    md5_state_s st;
    md5_init(&st);
    md5_append(&st, reinterpret_cast<unsigned char const*>(k.items), sizeof k.items);
    md5_append(&st, reinterpret_cast<unsigned char const*>(k.parts), sizeof k.parts);
    int32_t words[5] = {k.first_free, k.top, k.count, k.parts_head, k.parts_count};
    md5_append(&st, reinterpret_cast<unsigned char const*>(words), sizeof words);
    md5_append(&st, reinterpret_cast<unsigned char const*>(&k.rng), sizeof k.rng);
    md5_append(&st, reinterpret_cast<unsigned char const*>(&k.clock), sizeof k.clock);
    unsigned char digest[16];
    md5_finish(&st, digest);
    char hex[33];
    for (int i = 0; i < 16; i++) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

std::string _scripted_hash(uint64_t seed, int ticks) {
    auto k = kestro_new(seed);
    KestroMap m = _busy_match(*k, 4, 24);
    for (int t = 0; t < ticks; t++) {
        _script_tick(*k, m, t);
        sys_loop(*k, kDt, 1);
    }
    kestro_check_table(*k);
    return _state_hash(*k);
}

// Eight players on a 4000 x 4000 map of 40 planets, each with one fleet of
// units / 8 units in flight: to the farthest planet, or (crash != 0) in
// pairs against each other's homes, so the fleets meet and fight.
std::string _crowd_hash(uint64_t seed, int units, int crash, int ticks) {
    auto k = kestro_new(seed);
    KestroMap m = kestro_users(*k, 8);
    for (int u : m.users) k->items[u].fleet_crash = crash;
    int planets[40];
    for (int i = 0; i < 40; i++) {
        float x = static_cast<float>(kestro_rand(*k) % 4000);
        float y = static_cast<float>(kestro_rand(*k) % 4000);
        int owner = i < 8 ? m.users[i] : m.neutral;
        planets[i] = planet_init(*k, owner, x, y, 15 + kestro_rand(*k) % 85, 20).n;
    }
    k2_settle(*k, 0, 0, 4000, 4000);
    for (int u = 0; u < 8; u++) {
        Item const& home = k->items[planets[u]];
        int far = crash ? planets[u ^ 1] : 0;
        float best = -1;
        for (int i = 8; i < 40 && !crash; i++) {
            Item const& p = k->items[planets[i]];
            float d = std::hypot(p.position_x - home.position_x, p.position_y - home.position_y);
            if (d > best) best = d, far = planets[i];
        }
        float sx = home.position_x, sy = home.position_y;
        if (crash) {
            Item const& foe = k->items[far];
            sx = (sx + foe.position_x) / 2 + 1;
            sy = (sy + foe.position_y) / 2 - 1;
        }
        int f = item_init(*k).n;
        _fleet_init(*k, m.users[u], static_cast<float>(units / 8), sx, sy, far, f, units / 8);
    }
    for (int t = 0; t < ticks; t++) sys_loop(*k, kDt, 1);
    kestro_check_table(*k);
    return _state_hash(*k);
}

// The simulation's exact results are part of what peers and replays rely
// on: a change that makes it faster must not change a single bit. The
// hashes were taken from the straightforward implementation.
TEST(KestroMatch, SeededMatchesReachTheirKnownState) {
    struct Case {
        char const* name;
        std::string hash;
        std::string want;
    } const cases[] = {
        {"scripted", _scripted_hash(2468, 3000), "b75dd0774f4dfbe46d4f4078f177737c"},
        {"crowd 3000", _crowd_hash(31, 3000, 0, 400), "c6f91f77a86d545923f8e3d5d7a3ec7a"},
        {"fighting 3000", _crowd_hash(32, 3000, 100, 400), "ce2816ffefa662c9702035f38e80038a"},
        {"fighting 4000", _crowd_hash(33, 4000, 50, 200), "a626c0f65089092e963473c1bd9f5f9d"},
    };
    for (Case const& c : cases) EXPECT_EQ(c.hash, c.want) << c.name;
}

TEST(KestroMatch, EveryFleetOfABusyMatchArrivesOrIsDestroyed) {
    auto k = kestro_new(777);
    KestroMap m = _busy_match(*k, 4, 24);
    struct Sent {
        int n;
        uint32_t sync_id;
    };
    std::vector<Sent> sent;
    int t = 0;
    for (; t < 3000; t++) {
        int f = _script_tick(*k, m, t);
        if (f) sent.push_back({f, k->items[f].sync_id});
        // Now and then a mod destroys a planet with fleets on the way.
        if (t == 1500) {
            for (int i = 1; i < k->top; i++) {
                if (k->items[i].in_use == 1 && k->items[i].has_planet && k->items[i].owner_n == m.neutral) {
                    k2_destroy(*k, i);
                    break;
                }
            }
        }
        sys_loop(*k, kDt, 1);
        if (t % 500 == 0) kestro_check_table(*k);
    }
    ASSERT_GT(sent.size(), 100u);
    // No new orders: within the longest flight every fleet must be gone.
    for (int extra = 0; extra < 9000; extra++, t++) {
        bool any = false;
        for (auto const& s : sent)
            if (k->items[s.n].in_use == 1 && k->items[s.n].sync_id == s.sync_id) any = true;
        if (!any) break;
        sys_loop(*k, kDt, 1);
    }
    for (auto const& s : sent)
        EXPECT_FALSE(k->items[s.n].in_use == 1 && k->items[s.n].sync_id == s.sync_id)
            << "fleet " << s.n << " still flying";
    int units = 0;
    for (int i = 1; i < k->top; i++) units += k->items[i].in_use == 1 && k->items[i].is_unit;
    EXPECT_EQ(units, 0);
    kestro_check_table(*k);
}

TEST(KestroMatch, DenseBlobOfThreeThousandUnitsStaysFiniteAndSpreads) {
    auto k = kestro_new(5);
    KestroMap m = kestro_users(*k, 1);
    int target = planet_init(*k, m.neutral, 20000, 0, 50, 10).n;
    int f = item_init(*k).n;
    _fleet_init(*k, m.users[0], 3000, 0, 0, target, f, 3000);
    ASSERT_EQ(k->items[f].unit_count, 3000);
    // Squeeze every unit into a disc of radius 2.
    std::vector<int> units;
    for (int i = 1; i < k->top; i++) {
        Item& u = k->items[i];
        if (u.in_use != 1 || !u.is_unit) continue;
        float a = (kestro_rand(*k) % 3600) * 0.1f * 3.14159f / 180;
        float r = (kestro_rand(*k) % 1000) / 500.0f;
        u.position_x = u.prev_x = r * std::cos(a);
        u.position_y = u.prev_y = r * std::sin(a);
        units.push_back(i);
    }
    auto spread = [&]() {
        double cx = 0, cy = 0;
        for (int n : units) cx += k->items[n].position_x, cy += k->items[n].position_y;
        cx /= units.size();
        cy /= units.size();
        double s = 0;
        for (int n : units) {
            double dx = k->items[n].position_x - cx, dy = k->items[n].position_y - cy;
            s += dx * dx + dy * dy;
        }
        return std::sqrt(s / units.size());
    };
    double before = spread();
    for (int t = 0; t < 240; t++) sys_loop(*k, kDt, 1);
    for (int n : units) {
        Item const& u = k->items[n];
        ASSERT_EQ(u.in_use, 1);
        ASSERT_TRUE(std::isfinite(u.position_x) && std::isfinite(u.position_y)) << n;
        ASSERT_TRUE(std::isfinite(u.heading) && std::isfinite(u.shown_angle)) << n;
    }
    double after = spread();
    EXPECT_GT(after, 3 * before);
    Item const& fl = k->items[f];
    EXPECT_TRUE(std::isfinite(fl.position_x) && std::isfinite(fl.fleet_r));
    kestro_check_table(*k);
}

}  // namespace
