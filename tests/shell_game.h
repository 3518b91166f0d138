// The whole shell started in this process (window, sound, screens) for one
// test, and shut down after it, with a temporary documents folder.
#pragma once

#include <gtest/gtest.h>

#include "game.h"
#include "gl_fixture.h"
#include "preboard.h"
#include "shell_tempdocs.h"

class ShellGame : public ::testing::Test {
protected:
    void SetUp() override {
        preboard_reset();
        static char arg0[] = "kestro2";
        static char* argv[] = {arg0, nullptr};
        game_init(1, argv);
        // Keep Mesa loaded past the shutdown so its memory stays reachable.
        gl_fixture::pin_gl_driver();
        g = game_this();
        ASSERT_NE(g, nullptr);
    }
    void TearDown() override {
        game_deinit();
        preboard_reset();
    }
    ShellTempDocs tmp;
    Game* g = nullptr;
};
