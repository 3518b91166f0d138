// Small accessors the rest of the program uses to reach the game.
#include "gamewrap.h"

char const* _get_game_version_info() { return KESTRO_VERSION; }
