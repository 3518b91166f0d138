// The developer screens: the loop-back transport test logs one message each
// way; escape leaves for the splash screen.
#include <gtest/gtest.h>

#include <memory>

#include "game.h"
#include "log_capture.h"
#include "menus.h"
#include "test.h"

namespace {

// Runs the "test" screen inside a bare Game and judges it by the captured log lines and the name
// of the current screen. SetUp registers the screens, and the tests then look them up through
// GameView's static functions. That registry outlives a single Game, so TearDown empties it before
// the Game is destroyed.
class TestScreens : public ::testing::Test {
protected:
    void SetUp() override {
        game = std::make_unique<Game>();
        menus_init(*game);
        test_init(*game);
    }
    void TearDown() override {
        GameView::unregister_states();
        game.reset();
    }
    LogCapture log;
    std::unique_ptr<Game> game;
};

TEST_F(TestScreens, LoopBackTestPassesAMessageEachWay) {
    auto* t = static_cast<::Test*>(GameView::find_state("test"));
    ASSERT_NE(t, nullptr);
    // Port 0 leaves the choice of a free port to the system, so a busy port cannot fail the test.
    t->port = 0;
    game->view.next("test", -1);
    EXPECT_TRUE(log.has("test ..."));
    EXPECT_TRUE(log.has("server: [client] message 'hello world'"));
    EXPECT_TRUE(log.has("client: [] message 'delta update'"));
    EXPECT_FALSE(log.has("did not open"));

    Event space{};
    space.type = EVT_KEYDOWN;
    space.key = ZEM_KEY_SPACE;
    // Without this, the lines logged on entry would satisfy the check after the space key.
    log.clear();
    game->view.state_event(space);
    EXPECT_TRUE(log.has("server: [client] message 'hello world'"));

    Event esc = space;
    esc.key = ZEM_KEY_ESCAPE;
    game->view.state_event(esc);
    EXPECT_STREQ(game->view.current, "menus_splash");
}

TEST_F(TestScreens, ATransportThatCannotOpenIsLogged) {
    auto* t = static_cast<::Test*>(GameView::find_state("test"));
    // Port numbers end at 65535, so this one cannot open on any machine.
    t->port = 70000;
    game->view.next("test", -1);
    EXPECT_TRUE(log.has("test: the server transport did not open on port 70000"));
    EXPECT_FALSE(log.has("hello world"));
}

}  // namespace
