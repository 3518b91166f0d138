// The one test runner. Defaults for the environment are set here (CTest's
// per-test ENVIRONMENT keeps only the first variable on this CMake).
#include <gtest/gtest.h>

#include <cstdlib>

#include "game.h"
#include "states.h"
#include "zem_log.h"

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "x11", 0);       // a missing X server fails loudly
    setenv("SDL_AUDIODRIVER", "dummy", 0);     // no sound card on CI
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
    if (!getenv("ZEM_TEST_VERBOSE")) zem_log_set_stdout(false);
    // As the program does: the shell reaches the screens and the mods
    // through their hooks, and paints through its host records.
    screens_hooks_install();
    game_hosts_install();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
