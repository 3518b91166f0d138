// The program's entry point: start-up, the frame loop, shutdown.
#include "game.h"

int main(int argc, char** argv) {
    game_init(argc, argv);
    while (!game_is_quit()) {
        Event e{};
        while (shell_event_poll(&e)) game_event(e);
        game_loop();
        game_paint();
    }
    return game_deinit();
}
