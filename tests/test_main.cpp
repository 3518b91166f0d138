// The one test runner. Defaults for the environment are set here (CTest's
// per-test ENVIRONMENT keeps only the first variable on this CMake).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <glob.h>

#include <cstdlib>

#include "game.h"
#include "states.h"
#include "zem_log.h"

namespace {

// Limited log lines (zem_log_allowed) stay quiet for a minute of the wall
// clock, and the log accounts of outside sources are the run's: every test
// starts with none written and every account full, as a new program does.
class LogRepeatsReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(::testing::TestInfo const&) override {
        zem_log_repeats_forget(nullptr);
        zem_log_accounts_refill();
    }
};

// Mesa's software driver is loaded by the first GL context and unloaded
// again when the driver of a test shuts SDL down; what it keeps for the
// process is then reported as leaked, from frames nobody can name any more
// (the suppressions match library names). Pinned from the start, it stays.
void pin_mesa_driver() {
    glob_t found{};
    if (glob("/usr/lib/*/dri/swrast_dri.so", 0, nullptr, &found) == 0)
        for (size_t i = 0; i < found.gl_pathc; i++) dlopen(found.gl_pathv[i], RTLD_NOW | RTLD_NODELETE);
    globfree(&found);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "x11", 0);       // a missing X server fails loudly
    setenv("SDL_AUDIODRIVER", "dummy", 0);     // no sound card on CI
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
    pin_mesa_driver();
    if (!getenv("ZEM_TEST_VERBOSE")) zem_log_set_stdout(false);
    // As the program does: the shell reaches the screens and the mods
    // through their hooks, and paints through its host records.
    screens_hooks_install();
    game_hosts_install();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new LogRepeatsReset);
    return RUN_ALL_TESTS();
}
