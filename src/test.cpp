// Developer test screens.
#include "game.h"
#include "states.h"

void test_init(Game& game) {
    GameView::register_state("test", placeholder_state_new(game, "test"));
    GameView::register_state("test_magnetset", placeholder_state_new(game, "test_magnetset"));
}
