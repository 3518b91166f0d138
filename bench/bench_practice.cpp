// How the practice levels fare against a scripted beginner, over fixed seeds:
// the data folder's practice mod runs in a headless Game as the match runner
// steps it (60 ticks a second of match time), and the beginner plays the
// player's side. On its turn the beginner sends half the ships of its
// biggest planet to the nearest planet that half would take (more ships
// than the planet holds now), else it waits. Two beginners play every level:
// one takes a turn every 10 s of match time (a new player), the other every
// 5 s (the same player with some care).
//
// Reported per level and beginner: wins, losses and matches still open
// after the time limit, and the average match time of a win. The last line
// has two bots play each other on a mirrored map: hard against normal, each
// side on each half of the seeds.
//   build/bench_practice [seeds [level ...]]     levels: easy tutorial normal hard hard-normal
// BENCH_LUA, when set, is run in the practice mod before each match (to try
// other settings of a level: BENCH_LUA='LEVELS.normal.production = 0.7').
// BENCH_TRACE, when set, prints every side's planets and ships on each turn.
#include <unistd.h>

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
#include "practice_beginner.h"
#include "states.h"
#include "zem_driver.h"
#include "zem_log.h"

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr int kBeginners[] = {600, 300};   // ticks between turns: 10 s and 5 s of match time
constexpr int kMaxTicks = 60 * 60 * 15;    // a match still open after 15 min is not a win

// Two bots on a mirrored map of 16 planets; the parameter "swap" puts the
// first level on the other home.
char const kDuel[] = R"LUA(
require("mod_bots")
function init()
    k2.speed = 1
    k2.ticks = 1
    local seed = tonumber(k2.seed) or 1
    local players = {{name = "a", color = 0xff0000}, {name = "b", color = 0x0000ff}}
    local map = mod_bots.map({w = 800, h = 600, seed = seed, planets = 16, mirror = true, players = players})
    local a, b = 1, 2
    if k2.swap == true then a, b = 2, 1 end
    A, B = map.users[a], map.users[b]
    ROSTER = mod_bots.new(seed)
    ROSTER:add(A, k2.a)
    ROSTER:add(B, k2.b)
    k2.state = "play"
end
function loop(t) ROSTER:loop(t) end
)LUA";

// A line on every side: planets and ships.
char const kTrace[] = R"LUA(
local m = PRACTICE.match
local r = {string.format("%4.0f s", m.clock)}
for i, u in ipairs(m.map.users) do
    local c = m.bots:standing(u)
    r[#r + 1] = string.format("%d: %2d planets %4.0f ships", i, c.planets, c.ships)
end
k2.out = table.concat(r, " | ")
)LUA";

struct Tally {
    int wins = 0, losses = 0, open = 0;
    double win_seconds = 0;
    std::string each;  // W, L or o per seed
};

std::string out(Game& game, std::string const& lua) {
    game.mods_api->params["out"] = var("");
    game.mods->script(lua, "bench");
    return game.mods_api->param_get("out").__str__();
}

bool start(Game& game, std::string const& file, var params) {
    snprintf(game.mod_file, sizeof game.mod_file, "%s", file.c_str());
    mods_restart(game, 0, params);
    return game.mods && game.mods->is_okay();
}

void click(Game& game, char const* value) {
    var e(VAR_DICT, 0);
    e["type"] = var("onclick");
    e["value"] = var(value);
    mods_event(game, e);
}

// Steps until the Lua condition holds (checked every 30 ticks); the ticks
// taken, or -1 after kMaxTicks. act: ticks between the beginner's turns (0:
// no beginner).
int play(Game& game, char const* done, int act) {
    for (int i = 0; i < kMaxTicks; i++) {
        if (i % 30 == 0 && out(game, std::string("k2.out = (") + done + ") and 1 or 0") == "1") return i;
        if (act > 0 && i > 0 && i % act == 0) {
            if (getenv("BENCH_TRACE")) printf("%s\n", out(game, kTrace).c_str());
            game.mods->script("beginner_act()", "bench");
        }
        run_the_game_sim(game, kStep);
        if (!game.mods || !game.mods->is_okay()) return -1;
    }
    return -1;
}

// One practice match of `level` for seed, the beginner taking a turn every
// `act` ticks: "win", "loss" or "open", and the match time in seconds.
std::string practice_match(std::string const& file, std::string const& level, int seed, int act,
                           double* seconds) {
    auto game = std::make_unique<Game>();
    game->headless = 1;
    var p(VAR_DICT, 0);
    p["seed"] = var(seed);
    if (level == "tutorial") p["first"] = var(true);
    if (!start(*game, file, p)) return "error";
    if (char const* lua = getenv("BENCH_LUA")) game->mods->script(lua, "bench");
    click(*game, level == "tutorial" ? "start" : level.c_str());
    game->mods->script(kPracticeBeginner, "beginner");
    int t = play(*game, "PRACTICE.match.over", act);
    *seconds = atof(out(*game, "k2.out = PRACTICE.match.clock").c_str());
    std::string r = t < 0 ? "open" : out(*game, "k2.out = PRACTICE.match.result");
    mods_deinit(*game);
    return r;
}

// One duel: whether level a beat level b ("win", "loss", "open").
std::string duel(std::string const& file, int seed, bool swap, char const* a, char const* b) {
    auto game = std::make_unique<Game>();
    game->headless = 1;
    var p(VAR_DICT, 0);
    p["seed"] = var(seed);
    p["swap"] = var(swap);
    p["a"] = var(a);
    p["b"] = var(b);
    if (!start(*game, file, p)) return "error";
    int t = play(*game, "ROSTER:winner() ~= nil", 0);
    std::string r = t < 0 ? "open" : out(*game, "k2.out = ROSTER:winner() == A.n and 'win' or 'loss'");
    mods_deinit(*game);
    return r;
}

void count(Tally& t, std::string const& r, double seconds) {
    t.each += r == "win" ? 'W' : r == "loss" ? 'L' : 'o';
    if (r == "win") {
        t.wins++;
        t.win_seconds += seconds;
    } else if (r == "loss") {
        t.losses++;
    } else {
        t.open++;
    }
}

}  // namespace

int main(int argc, char** argv) {
    int seeds = argc > 1 ? atoi(argv[1]) : 40;
    if (seeds < 1) seeds = 1;
    std::vector<std::string> levels;
    for (int i = 2; i < argc; i++) levels.push_back(argv[i]);
    if (levels.empty()) levels = {"easy", "tutorial", "normal", "hard-normal"};

    zem_log_set_stdout(false);
    screens_hooks_install();
    char dir[] = "/tmp/bench_practice.XXXXXX";
    if (!mkdtemp(dir)) return 1;
    std::string practice = driver_data_fname("mod_practice.lua");
    // The practice mod saves its rank in the documents folder, here the
    // current one: a scratch folder.
    if (chdir(dir) != 0) return 1;
    std::string duel_file = std::string(dir) + "/duel.lua";
    std::ofstream(duel_file) << kDuel;
    if (practice.empty()) {
        fprintf(stderr, "mod_practice.lua is not in the data folder\n");
        return 1;
    }

    printf("%d seeds, beginners acting every 10 s and every 5 s, matches open after %d min count as not won\n",
           seeds, kMaxTicks / 3600);
    for (std::string const& level : levels) {
        bool duels = level == "hard-normal";
        for (int act : kBeginners) {
            Tally t;
            for (int seed = 1; seed <= seeds; seed++) {
                double seconds = 0;
                std::string r = duels ? duel(duel_file, seed, seed % 2 == 0, "hard", "normal")
                                      : practice_match(practice, level, seed, act, &seconds);
                if (r == "error") {
                    fprintf(stderr, "%s: the mod did not start\n", level.c_str());
                    return 1;
                }
                count(t, r, seconds);
            }
            char who[40];
            if (duels) snprintf(who, sizeof who, "hard's");
            else snprintf(who, sizeof who, "the %2d s beginner's", act / 60);
            printf("%-12s %s wins %2d / %d (%3.0f %%), losses %2d, open %2d", level.c_str(), who, t.wins, seeds,
                   100.0 * t.wins / seeds, t.losses, t.open);
            if (t.wins > 0 && !duels) printf(", average win %.0f s", t.win_seconds / t.wins);
            printf("\n             %s\n", t.each.c_str());
            fflush(stdout);
            if (duels) break;  // the bots play alone: one line
        }
    }
    unlink(duel_file.c_str());
    unlink((std::string(dir) + "/mod_practice.bin").c_str());
    rmdir(dir);
    return 0;
}
