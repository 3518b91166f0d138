// Shared helpers for the match engine tests: a heap-held model (it is a few
// megabytes), a small map builder and the table invariants every test can
// check after it has run.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kestro.h"
#include "test_clock.h"

struct KestroTestHooks {
    static std::vector<std::string>& sounds() {
        static std::vector<std::string> s;
        return s;
    }
    static std::vector<int>& destroyed() {
        static std::vector<int> d;
        return d;
    }
    static void play(char const* name) { sounds().push_back(name); }
    static void fleet_gone(Kestro&, int n) { destroyed().push_back(n); }
    // The match's clock stands at 1000 ms while the hooks are in.
    static int64_t ticks_us() { return 1000 * TEST_US_PER_MS; }
    static void install() {
        sounds().clear();
        destroyed().clear();
        KestroHooks h = {play, fleet_gone, nullptr};
        kestro_hooks_set(h);
        zem_clock_set(ticks_us, nullptr);
    }
    static void remove() {
        kestro_hooks_set(KestroHooks{nullptr, nullptr, nullptr});
        zem_clock_set(nullptr, nullptr);
    }
};

inline std::unique_ptr<Kestro> kestro_new(uint64_t seed = 1) {
    auto k = std::make_unique<Kestro>();
    kestro_seed(*k, seed);
    sys_init(*k);
    return k;
}

// A shape item ('C' ring, 'L' line, 'T' triangle, 'P' picture) at (x, y) in
// a colour; the caller sets the rest of its shape.
inline Item& kestro_shape(Kestro& k, char type, float x, float y, uint32_t color) {
    Item& it = item_init(k);
    it.has_draw = 1;
    it.draw_type = type;
    it.position_x = x;
    it.position_y = y;
    it.render_color = color;
    return it;
}

// A line item from (x, y) to (x2, y2).
inline Item& kestro_line(Kestro& k, float x, float y, float x2, float y2, uint32_t color) {
    Item& it = kestro_shape(k, 'L', x, y, color);
    it.draw_x2 = x2;
    it.draw_y2 = y2;
    return it;
}

// A triangle item with corners (x, y), (x2, y2), (x3, y3).
inline Item& kestro_triangle(Kestro& k, float x, float y, float x2, float y2, float x3, float y3,
                             uint32_t color) {
    Item& it = kestro_shape(k, 'T', x, y, color);
    it.draw_x2 = x2;
    it.draw_y2 = y2;
    it.draw_x3 = x3;
    it.draw_y3 = y3;
    return it;
}

// Slots in use, counted the slow way.
inline int kestro_used(Kestro const& k) {
    int n = 0;
    for (int i = 0; i < KESTRO_ITEMS; i++) n += k.items[i].in_use == 1;
    return n;
}

// The invariants of the item table: count, top, slot 0, fleets and units.
inline void kestro_check_table(Kestro const& k) {
    ASSERT_EQ(k.items[0].in_use, 0);
    ASSERT_EQ(k.items[0].n, 0);
    ASSERT_EQ(kestro_used(k), k.count);
    for (int i = k.top; i < KESTRO_ITEMS; i++) ASSERT_EQ(k.items[i].in_use, 0) << "above top: " << i;
    for (int i = 1; i < k.first_free && i < KESTRO_ITEMS; i++)
        ASSERT_EQ(k.items[i].in_use, 1) << "below hint: " << i;
    std::vector<int> units(KESTRO_ITEMS, 0);
    std::vector<double> ships(KESTRO_ITEMS, 0);
    for (int i = 1; i < k.top; i++) {
        Item const& u = k.items[i];
        if (u.in_use != 1 || !u.is_unit) continue;
        ASSERT_GE(u.unit_fleet, 1);
        ASSERT_LT(u.unit_fleet, KESTRO_ITEMS);
        Item const& f = k.items[u.unit_fleet];
        ASSERT_TRUE(f.in_use == 1 && f.has_fleet) << "orphaned unit " << i;
        units[u.unit_fleet]++;
        ships[u.unit_fleet] += u.ships_value;
    }
    for (int i = 1; i < k.top; i++) {
        Item const& f = k.items[i];
        if (f.in_use != 1 || !f.has_fleet) continue;
        ASSERT_EQ(f.unit_count, units[i]) << "fleet " << i;
        ASSERT_GT(f.unit_count, 0) << "empty fleet " << i;
        ASSERT_NEAR(f.fleet_ships, ships[i], 0.01 + 1e-4 * ships[i]) << "fleet " << i;
    }
}

// A neutral user, then `users` players each with a team of its own.
struct KestroMap {
    int neutral = 0;
    std::vector<int> users;
};

inline KestroMap kestro_users(Kestro& k, int users) {
    KestroMap m;
    m.neutral = user_init(k, "neutral", 0x808080, 0).n;
    static const int colors[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00,
                                 0xff00ff, 0x00ffff, 0xff8000, 0x8000ff};
    for (int i = 0; i < users; i++) {
        std::string name = "p" + std::to_string(i + 1);
        m.users.push_back(user_init(k, name.c_str(), colors[i % 8], 0).n);
    }
    return m;
}

// Two players, each with a planet on the x axis: a at the origin, b at b_x.
struct KestroDuel {
    std::unique_ptr<Kestro> k;
    KestroMap m;
    int a = 0, b = 0;
};

inline KestroDuel kestro_duel(float ships_a, float ships_b = 10, float b_x = 400) {
    KestroDuel d;
    d.k = kestro_new();
    d.m = kestro_users(*d.k, 2);
    d.a = planet_init(*d.k, d.m.users[0], 0, 0, 50, ships_a).n;
    d.b = planet_init(*d.k, d.m.users[1], b_x, 0, 50, ships_b).n;
    return d;
}
