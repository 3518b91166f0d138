// Headless match speed: 40 planets, 8 players, and a given number of ship
// units in flight (one fleet per player, each to the planet farthest from its
// home, so the flights cross; in the fighting run players attack each other
// in pairs with crash strength 100, so the fleets meet and destroy each
// other). Prints microseconds per simulation tick and
// ticks per second for each size, from the thread's CPU time.
//
//   build/bench_match [ticks]      (default 600 ticks = 10 s of match time)
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>

#include "kestro.h"

namespace {

struct Setup {
    std::unique_ptr<Kestro> k;
    int units = 0;
};

double _cpu_us() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

int _units_alive(Kestro const& k) {
    int n = 0;
    for (int i = 1; i < k.top; i++) n += k.items[i].in_use == 1 && k.items[i].is_unit;
    return n;
}

Setup _match(int units, int crash) {
    Setup s;
    s.k = std::make_unique<Kestro>();
    Kestro& k = *s.k;
    kestro_seed(k, 2024);
    sys_init(k);
    int neutral = user_init(k, "neutral", 0x808080, 0).n;
    int users[8];
    for (int u = 0; u < 8; u++) {
        char name[8];
        std::snprintf(name, sizeof(name), "p%d", u + 1);
        users[u] = user_init(k, name, 0x203040 * (u + 1), 0).n;
        k.items[users[u]].fleet_crash = crash;
    }
    int planets[40];
    for (int i = 0; i < 40; i++) {
        float x = static_cast<float>(kestro_rand(k) % 4000);
        float y = static_cast<float>(kestro_rand(k) % 4000);
        int owner = i < 8 ? users[i] : neutral;
        planets[i] = planet_init(k, owner, x, y, 15 + kestro_rand(k) % 85, 20).n;
    }
    k2_settle(k, 0, 0, 4000, 4000);
    for (int u = 0; u < 8; u++) {
        Item const& home = k.items[planets[u]];
        int far = 0;
        float best = -1;
        // Fighting: pairs of players attack each other's homes, so their
        // fleets meet head-on on the way.
        if (crash) far = planets[u ^ 1];
        for (int i = 8; i < 40 && !crash; i++) {
            Item const& p = k.items[planets[i]];
            float d = std::hypot(p.position_x - home.position_x, p.position_y - home.position_y);
            if (d > best) best = d, far = planets[i];
        }
        int share = units / 8 + (u < units % 8 ? 1 : 0);
        float sx = home.position_x, sy = home.position_y;
        if (crash) {
            // Start 200 units short of the middle between the two homes.
            Item const& foe = k.items[far];
            float mx = (sx + foe.position_x) / 2, my = (sy + foe.position_y) / 2;
            float dx = sx - mx, dy = sy - my, d = std::hypot(dx, dy);
            if (d > 200) sx = mx + dx * 200 / d, sy = my + dy * 200 / d;
        }
        int f = item_init(k).n;
        _fleet_init(k, users[u], static_cast<float>(share), sx, sy, far, f, share);
    }
    s.units = _units_alive(k);
    return s;
}

void _run(int units, int crash, int ticks) {
    Setup s = _match(units, crash);
    Kestro& k = *s.k;
    // A few ticks first so the units have spread out of their start discs.
    for (int i = 0; i < 30; i++) sys_loop(k, 1.0f / 60, 0);
    int start_units = _units_alive(k);
    // CPU time of this thread: the figure for one core, whatever else the
    // machine is running.
    double t0 = _cpu_us();
    for (int i = 0; i < ticks; i++) sys_loop(k, 1.0f / 60, 0);
    double us = (_cpu_us() - t0) / ticks;
    std::printf("%5d units%s: %8.1f us/tick  %9.0f ticks/s  (%d alive at start, %d at end)\n",
                s.units, crash ? " (fighting)" : "           ", us, 1e6 / us, start_units,
                _units_alive(k));
}

}  // namespace

int main(int argc, char** argv) {
    int ticks = argc > 1 ? std::atoi(argv[1]) : 600;
    if (ticks < 1) ticks = 600;
    std::printf("headless match, 40 planets, 8 players, %d ticks of 1/60 s each\n", ticks);
    for (int units : {500, 2000, 3000, 4000}) _run(units, 0, ticks);
    _run(3000, 100, ticks);
    return 0;
}
