// The wrapper layer: the one Game on the heap and the calls main makes.
#include "gamewrap.h"

#include <cstdio>

#include "game.h"
#include "zem_log.h"

namespace {

struct GameWrapState {
    Game* game = nullptr;  // from game_init to game_deinit
    char version_info[64] = {};
};

GameWrapState g_wrap;

}  // namespace

char const* _get_game_version() { return "1.9.6"; }

// Each call rewrites the same static buffer and returns it, so the pointer stays valid but is not
// a private copy. "1.9.6-Desktop-Linux-REZ" takes 23 of its 64 bytes.
char const* _get_game_version_info() {
    snprintf(g_wrap.version_info, sizeof g_wrap.version_info, "%s-%s-%s-%s", _get_game_version(),
             "Desktop", "Linux", "REZ");
    return g_wrap.version_info;
}

// A call while a Game exists does nothing. The log hook goes in first, so it is already set while
// the Game is constructed and started.
void game_init(int argc, char** argv) {
    if (g_wrap.game) return;
    zem_log_set_info_hook(game_log_info);
    g_wrap.game = new Game();
    g_wrap.game->args(argc, argv);
    g_wrap.game->init();
}

void game_loop() {
    if (g_wrap.game) g_wrap.game->loop();
}

void game_paint() {
    if (g_wrap.game) g_wrap.game->paint();
}

void game_event(Event e) {
    if (g_wrap.game) g_wrap.game->event(e);
}

// No Game counts as quit, so a loop testing this ends before game_init or after game_deinit.
bool game_is_quit() { return !g_wrap.game || g_wrap.game->quit != 0; }

int game_deinit() {
    if (!g_wrap.game) return 0;
    g_wrap.game->deinit();
    // Read before the delete, since the status lives in the Game.
    int status = g_wrap.game->exit_status;
    delete g_wrap.game;
    g_wrap.game = nullptr;
    return status;
}

int _main_event_poll() {
    Event e{};
    int r;
    while ((r = shell_event_poll(&e)) != 0) game_event(e);
    return r;
}

void _main_tick() {
    _main_event_poll();
    game_loop();
    game_paint();
}
