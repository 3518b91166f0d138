// In-match pointer cost: a 4000 x 4000 world with 40 planets and ship units
// in flight, the view one to one with the screen. Prints the thread CPU
// time of one pointer move through ui_event for a short hover move (10
// world units, 11 samples), a long drag (1000 units, 1001 samples) and the
// longest move (capped), each with and without a selection.
//
//   build/bench_ui [moves]      (default 200 moves per case)
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "kestro_ui.h"

namespace {

double _cpu_us() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

void _no_orders(Game*, int, int, int) {}
void _no_redirect(Game*, int, int) {}

}  // namespace

int main(int argc, char** argv) {
    int moves = argc > 1 ? std::atoi(argv[1]) : 200;
    if (moves < 1) moves = 1;
    auto k = std::make_unique<Kestro>();
    auto ui = std::make_unique<KestroUI>();
    kestro_seed(*k, 7);
    sys_init(*k);
    int neutral = user_init(*k, "neutral", 0x808080, 0).n;
    int me = user_init(*k, "me", 0xff0000, 0).n;
    int other = user_init(*k, "other", 0x0000ff, 0).n;
    int planets[40];
    for (int i = 0; i < 40; i++) {
        float x = static_cast<float>(kestro_rand(*k) % 4000), y = static_cast<float>(kestro_rand(*k) % 4000);
        planets[i] = planet_init(*k, i < 10 ? me : i < 20 ? other : neutral, x, y, 60, 400).n;
    }
    for (int i = 0; i < 10; i++) k2_send(*k, 100, planets[i], planets[39 - i]);
    int units = 0;
    for (int i = 1; i < k->top; i++) units += k->items[i].in_use == 1 && k->items[i].is_unit;

    KestroUIHost host{};
    host.send = _no_orders;
    host.redirect = _no_redirect;
    host.shift = [] { return 0; };
    host.x_pause = [] { return 0; };
    host.paused = [] { return false; };
    kestro_ui_host_set(&host);
    KestroPaintHost ph{};
    ph.x_hide = [] { return 0; };
    ph.screen_size = [](int* w, int* h) { *w = 4000, *h = 4000; };
    kestro_paint_host_set(&ph);
    ui->screen_set = 1;
    ui->screen[2] = ui->screen[3] = 4000;
    ui_init(*k, *ui, 1);
    ui->to_world = Matrix4();

    std::printf("%d planets, %d units, %d moves per case\n", 40, units, moves);
    struct Case {
        char const* name;
        float len;
        int selected;
    } const cases[] = {{"hover 10", 10, 0},    {"hover 10, selection", 10, 1},
                       {"drag 1000", 1000, 0}, {"drag 1000, selection", 1000, 1},
                       {"capped 1e6", 1e6f, 1}};
    for (Case const& c : cases) {
        std::memset(ui->marks, 0, sizeof ui->marks);
        if (c.selected) ui->marks[planets[0]] = 1;
        double t0 = _cpu_us();
        for (int i = 0; i < moves; i++) {
            Event e{};
            e.type = EVT_MOTION;
            e.x = 100 + static_cast<float>(i % 7) + c.len * 0.001f;
            e.y = 2000;
            e.dx = c.len;
            ui_event(*k, *ui, me, e);
        }
        double us = (_cpu_us() - t0) / moves;
        std::printf("%-22s %10.1f us per move\n", c.name, us);
    }
    kestro_ui_host_set(nullptr);
    kestro_paint_host_set(nullptr);
    return 0;
}
