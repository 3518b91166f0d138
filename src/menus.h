// The front-end screens.
#pragma once

struct Game;

// Registers the 23 front-end screens by name.
void menus_init(Game& game);
