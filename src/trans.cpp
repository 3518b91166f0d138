// Immediate screen switches: the grab is recorded, nothing is animated.
#include "trans.h"

namespace {

struct TransState {
    int last_kind = -1;
};

TransState g_trans;

}  // namespace

void game_trans_grab(Game* game, int slot, int kind) {
    (void)game;
    (void)slot;
    g_trans.last_kind = kind;
}

bool game_trans_active() { return false; }
bool game_trans_ready() { return false; }
bool game_trans_support() { return false; }
void game_trans_loop(Game& game, float dt) {
    (void)game;
    (void)dt;
}
void game_trans_paint(Game& game) { (void)game; }
void game_trans_fbo0() {}
int game_trans_last_kind() { return g_trans.last_kind; }
void game_trans_reset() { g_trans = TransState(); }
