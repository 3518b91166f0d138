// Lua cost per tick of eight computer players on a map of 48 planets: the
// bot module of the data folder driven by a small mod, stepped at 60 ticks a
// second with the match simulated between ticks (not counted). Processor
// time of the thread, per tick.
//   build/bench_bots [seconds-of-match [mod-file]]
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "game.h"
#include "kestro.h"
#include "mods.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "zem_log.h"

namespace {

char const kMod[] = R"LUA(
require("mod_bots")
function init()
    k2.state = "play"
    local players = {}
    for i = 1, 8 do players[i] = {name = "bot" .. i, color = i * 0x1f1f1f} end
    local map = mod_bots.map({w = 1600, h = 1200, seed = 5, planets = 40, players = players})
    local levels = {"hard", "normal", "easy", "hard", "normal", "easy", "hard", "normal"}
    ROSTER = mod_bots.new(5)
    for i = 1, 8 do ROSTER:add(map.users[i], levels[i]) end
end
function loop(t) ROSTER:loop(t) end
)LUA";

// This thread's processor time: the figure stays meaningful on a machine
// shared with other work.
double _cpu_us() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? atoi(argv[1]) : 120;
    if (seconds < 1) seconds = 1;
    zem_log_set_stdout(false);
    char dir[] = "/tmp/bench_bots.XXXXXX";
    if (!mkdtemp(dir)) return 1;
    std::string main_file = std::string(dir) + "/main.lua";
    std::ofstream(main_file) << kMod;
    if (argc > 2) main_file = argv[2];  // another mod to measure

    auto game = std::make_unique<Game>();
    game->headless = 1;
    snprintf(game->mod_file, sizeof game->mod_file, "%s", main_file.c_str());
    mods_restart(*game, 0, var(VAR_DICT, 0));
    if (!game->mods || !game->mods->is_okay()) {
        fprintf(stderr, "the bench mod did not start\n");
        return 1;
    }
    float const dt = 1.0f / 60.0f;
    int ticks = seconds * 60;
    std::vector<double> us;
    us.reserve(ticks);
    for (int i = 0; i < ticks; i++) {
        double t0 = _cpu_us();
        game->mods->loop(dt);
        us.push_back(_cpu_us() - t0);
        sys_loop(game->data.kestro, dt, 0);
    }
    int planets = 0, fleets = 0;
    Kestro& k = game->data.kestro;
    for (int i = 1; i < k.top; i++) {
        planets += k.items[i].in_use == 1 && k.items[i].has_planet;
        fleets += k.items[i].in_use == 1 && k.items[i].has_fleet;
    }
    double sum = 0;
    for (double u : us) sum += u;
    std::vector<double> sorted = us;
    std::sort(sorted.begin(), sorted.end());
    printf("8 bots, %d planets, %d ticks (%d s of match), %d fleets in flight at the end\n", planets, ticks,
           seconds, fleets);
    printf("Lua per tick: mean %.1f us, 99th percentile %.1f us, max %.1f us\n", sum / ticks,
           sorted[(size_t)(ticks * 0.99)], sorted.back());
    for (auto const& l : game->mods_api->log) printf("%s", l.c_str());
    mods_deinit(*game);
    unlink((std::string(dir) + "/main.lua").c_str());
    rmdir(dir);
    return 0;
}
