// The program's entry point: start-up, the frame loop, shutdown. It sits
// above every folder: it hands the shell the hooks of the screens and the
// mods, then runs the shell's loop.
#include "game.h"
#include "states.h"

int main(int argc, char** argv) {
    screens_hooks_install();
    game_init(argc, argv);
    while (!game_is_quit()) {
        Event e{};
        while (shell_event_poll(&e)) game_event(e);
        game_loop();
        game_paint();
    }
    return game_deinit();
}
