// The store needs no start-up or per-frame work in this build.
#include "ext_store.h"

void ext_store_init(Game& game) { (void)game; }
void ext_store_loop(Game& game) { (void)game; }
