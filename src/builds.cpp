// Per-build hooks. The transition table: deeper into a match (menus, lobby,
// play) uses kind 1, back out kind 4, everything else kind 2; within one
// group the caller's kind stands, except in the lobby group (0: none).
#include "builds.h"

#include <cstring>

#include "game.h"
#include "preboard.h"
#include "states.h"
#include "zem_log.h"

namespace {

struct BuildsState {
    bool hud = false;
};

BuildsState g_builds;

}  // namespace

std::string _builds_state_group(std::string const& name) {
    if (name == "states_pause" || name == "states_play") return "play";
    if (name.compare(0, 14, "menus_settings") == 0 || name == "menus_login") return "settings";
    if (name == "states_lobby" || name == "states_xlobby") return "lobby";
    return name;
}

int builds_trans_get(char const* from_in, char const* to_in, int mode, int op) {
    if (mode == -1) return -1;
    std::string from = from_in ? from_in : "";
    std::string to = to_in ? to_in : "";
    std::string f = _builds_state_group(from);
    std::string t = _builds_state_group(to);
    zem_log("trans: %s (%s) -> %s (%s)\n", from.c_str(), f.c_str(), to.c_str(), t.c_str());
    if (f == t) return f == "lobby" ? 0 : mode;

    struct Row {
        char const* from;  // null: any
        char const* to;
        int op;            // 2: any, else push/pop only (see below)
        int result;
    };
    // op 2 matches any operation; op 1 matches push or pop.
    static const Row rows[] = {
        {"", nullptr, 2, 1},
        {"menus_main", nullptr, 2, 1},
        {nullptr, "menus_main", 2, 4},
        {nullptr, "menus_news", 2, 1},
        {"menus_news", nullptr, 2, 1},
        {"menus_lite", "states_tabs", 2, 1},
        {nullptr, nullptr, 1, 2},
        {"lobby", "play", 2, 1},
        {"play", "lobby", 2, 4},
        {"states_tabs", "lobby", 2, 1},
        {"lobby", "states_tabs", 2, 4},
        {"states_tabs", "play", 2, 1},
        {"play", "states_tabs", 2, 4},
    };
    for (Row const& r : rows) {
        if (r.from && f != r.from) continue;
        if (r.to && t != r.to) continue;
        if (r.op == 1 && op != 1 && op != -1) continue;
        return r.result;
    }
    return 2;
}

void builds_init(Game& game) { GameView::register_state("menus_webiap", placeholder_state_new(game, "menus_webiap")); }

void builds_game_init_start(Game& game) {
    game.view.next(preboard_get() == -2 ? "menus_preboard" : "menus_main", 2);
}

void builds_game_paint_overlay() {}

void builds_game_hud_toggle() { g_builds.hud = !g_builds.hud; }
bool builds_game_hud_on() { return g_builds.hud != 0; }

bool builds_get_debug() { return false; }
