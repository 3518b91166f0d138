// The store's start-up and per-frame hooks.
#pragma once

struct Game;

void ext_store_init(Game& game);
void ext_store_loop(Game& game);
