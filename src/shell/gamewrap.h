// The version texts of this build.
#pragma once

// "1.9.6"
char const* _get_game_version();
// "<version>-Desktop-Linux-REZ": version, front end, platform, build flavour.
char const* _get_game_version_info();
