#pragma once

#define KESTRO_VERSION "2.0.0"

// The build's version text, for the log banner and the account service.
char const* _get_game_version_info();
