// The developer screens: the loop-back transport test logs one message each
// way; escape leaves for the splash screen.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "game.h"
#include "kestro_ui.h"
#include "log_capture.h"
#include "menus.h"
#include "shell_game.h"
#include "test.h"

namespace {

// Works on a Game that was never initialised and has no window; only the menu and developer
// screens are registered.
class TestScreens : public ::testing::Test {
protected:
    void SetUp() override {
        game = std::make_unique<Game>();
        menus_init(*game);
        test_init(*game);
    }
    void TearDown() override {
        // The screens were set up with a reference to the Game, so they are removed while it still
        // exists.
        GameView::unregister_states();
        game.reset();
    }
    LogCapture log;
    std::unique_ptr<Game> game;
};

TEST_F(TestScreens, LoopBackTestPassesAMessageEachWay) {
    // The leading :: is needed: inside a fixture, plain Test means the googletest base class.
    auto* t = static_cast<::Test*>(GameView::find_state("test"));
    ASSERT_NE(t, nullptr);
    // The port has to be set before the switch, because entering the screen runs the whole
    // exchange: the messages are in the log without a single loop call.
    t->port = 0;
    game->view.next("test", -1);
    EXPECT_TRUE(log.has("test ..."));
    EXPECT_TRUE(log.has("server: [client] message 'hello world'"));
    EXPECT_TRUE(log.has("client: [] message 'delta update'"));
    EXPECT_FALSE(log.has("did not open"));

    Event space{};
    space.type = EVT_KEYDOWN;
    space.key = ZEM_KEY_SPACE;
    // The first run logged the same line, so without this clear the check after the space key
    // would pass even if nothing ran again.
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
    // Port numbers end at 65535, so opening must fail; the exchange is then skipped and no message
    // is logged.
    t->port = 70000;
    game->view.next("test", -1);
    EXPECT_TRUE(log.has("test: the server transport did not open on port 70000"));
    EXPECT_FALSE(log.has("hello world"));
}

// The planets of the match: (x, y, r) in slot order.
std::vector<std::array<float, 3>> planets_of(Kestro& k) {
    std::vector<std::array<float, 3>> out;
    // Slot 0 is left out, and a slot may have no item, hence the null check.
    for (int i = 1; i < k.top; i++) {
        Item* it = kestro_item(k, i);
        if (it && it->has_planet) out.push_back({it->position_x, it->position_y, it->planet_r});
    }
    return out;
}

TEST_F(TestScreens, MagnetSetMapsComeFromTheirSeed) {
    Kestro& k = game->data.kestro;
    test_magnetset_build(*game, 1, 1024, 640);
    auto first = planets_of(k);
    ASSERT_EQ(first.size(), 21u);
    int marked = 0, live = 0;
    for (int i = 0; i < KESTRO_PARTS; i++) live += k.parts[i].in_use == 1;
    for (int i = 1; i < k.top; i++) {
        Item* it = kestro_item(k, i);
        if (it && it->has_planet && it->ships_production < 100) marked++;
    }
    EXPECT_EQ(marked, 0);  // production 105, 155, 205 are the marked ones
    EXPECT_GT(live, 0);     // the marked planets burst
    EXPECT_FLOAT_EQ(k.clock, 100);
    EXPECT_EQ(game->ui.inited, 0);
    // A planet of radius 30 may have its centre from 62 (30 + 40 - 8) to 962 (1024 - 40 - 30 + 8)
    // across, and from 62 to 578 down.
    for (auto const& p : first) {
        // Settling after the last clamp moves planets only a little.
        EXPECT_GE(p[0], p[2] + 40 - 8);
        EXPECT_LE(p[0], 1024 - 40 - p[2] + 8);
        EXPECT_GE(p[1], p[2] + 40 - 8);
        EXPECT_LE(p[1], 640 - 40 - p[2] + 8);
    }

    // Building seed 2 in between shows that a map depends on its seed and size, not on what the
    // match held before. The positions are compared exactly.
    test_magnetset_build(*game, 2, 1024, 640);
    EXPECT_NE(planets_of(k), first);
    test_magnetset_build(*game, 1, 1024, 640);
    EXPECT_EQ(planets_of(k), first);
}

// On a screen 150 wide a planet of radius 40 would need a centre of at least 80 and at most 70, so
// no place fits. The build must still give 21 planets at finite positions.
TEST_F(TestScreens, MagnetSetOnScreensTooSmallForItsMargins) {
    Kestro& k = game->data.kestro;
    struct Case {
        int w, h;
    } cases[] = {{150, 150}, {200, 640}, {1024, 100}, {1, 1}};
    for (auto const& c : cases) {
        test_magnetset_build(*game, 3, c.w, c.h);
        auto planets = planets_of(k);
        EXPECT_EQ(planets.size(), 21u);
        for (auto const& p : planets) {
            EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1])) << c.w << "x" << c.h;
        }
    }
}

int live_particles(Kestro& k) {
    int n = 0;
    for (int i = 0; i < KESTRO_PARTS; i++) n += k.parts[i].in_use == 1;
    return n;
}

// Both coordinate pairs get the same values, so it does not matter which of them a handler reads.
Event pointer(int type, float x, float y) {
    Event e{};
    e.type = type;
    e.x = e.hw_x = x;
    e.y = e.hw_y = y;
    e.button = 1;
    return e;
}

TEST_F(TestScreens, MagnetSetScreenRebuildsWithTheNextSeedAndRuns) {
    game->view.next("test_magnetset", -1);
    EXPECT_TRUE(log.has("seed: 1"));
    Kestro& k = game->data.kestro;
    auto first = planets_of(k);
    EXPECT_EQ(first.size(), 21u);

    // The bursts fade as the match runs.
    int sparks = live_particles(k);
    ASSERT_GT(sparks, 0);
    // Ten seconds of match time. The check after it asks only for fewer particles, not for none.
    for (int i = 0; i < 600; i++) game->view.state_loop(1.0f / 60);
    EXPECT_LT(live_particles(k), sparks);

    Event space{};
    space.type = EVT_KEYDOWN;
    space.key = ZEM_KEY_SPACE;
    game->view.state_event(space);
    EXPECT_TRUE(log.has("seed: 2"));
    EXPECT_NE(planets_of(k), first);

    Event esc = space;
    esc.key = ZEM_KEY_ESCAPE;
    game->view.state_event(esc);
    EXPECT_STREQ(game->view.current, "menus_splash");
}

TEST_F(TestScreens, MagnetSetQuitButton) {
    game->view.next("test_magnetset", -1);
    float sw = (float)game_get_sw();
    auto* t = static_cast<TestMagnetSet*>(GameView::find_state("test_magnetset"));
    EXPECT_EQ(planets_of(game->data.kestro).size(), 21u);
    Widget* quit = t->root->find("quit");
    ASSERT_NE(quit, nullptr);
    t->root->resize();
    // 44 in from the right edge and 34 wide leaves a gap of 10. The pointer events below aim 17
    // into the button, at its middle.
    EXPECT_EQ(quit->x, sw - 44);
    EXPECT_EQ(quit->w, 34);
    // A press alone must not leave the screen; the switch comes with the release.
    game->view.state_event(pointer(EVT_DOWN, sw - 44 + 17, 17));
    EXPECT_STREQ(game->view.current, "test_magnetset");
    game->view.state_event(pointer(EVT_UP, sw - 44 + 17, 17));
    EXPECT_STREQ(game->view.current, "menus_splash");
}

// Painting under a real window: the match frame, the in-match UI and the
// two elements, frame after frame.
class TestScreensWindow : public ShellGame {};

TEST_F(TestScreensWindow, MagnetSetPaints) {
    game_this()->view.next("test_magnetset", -1);
    for (int i = 0; i < 5; i++) {
        game_loop();
        game_paint();
    }
    EXPECT_STREQ(game_this()->view.current, "test_magnetset");
    // OpenGL keeps an error until it is read, so one check at the end covers all five frames.
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

}  // namespace
