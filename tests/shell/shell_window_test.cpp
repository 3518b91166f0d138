// The whole shell in this process with a real window: start-up picks the
// first screen, events reach the current screen (mouse twice: as mouse and
// as pointer), hot keys, resize, painting and shutdown saving the settings.
#include <gtest/gtest.h>
#include <SDL.h>
#include <SDL_opengl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "game.h"
#include "game_settings.h"
#include "mods.h"
#include "mods_api.h"
#include "gl_fixture.h"
#include "preboard.h"
#include "shell_tempdocs.h"
#include "states.h"
#include "trans.h"

namespace {

class Recorder : public State {
public:
    void init() override { inits++; }
    void deinit() override { deinits++; }
    void paint() override {}
    void event(Event e) override {
        types.push_back(e.type);
        xs.push_back(e.x);
    }
    void loop(float dt) override { dts.push_back(dt); }
    std::vector<int> types;
    std::vector<float> xs;
    std::vector<float> dts;
    int inits = 0, deinits = 0;
};

class ShellWindow : public ::testing::Test {
protected:
    void SetUp() override {
        preboard_reset();
    }
    void TearDown() override {
        game_deinit();
        SDL_SetModState(KMOD_NONE);
        preboard_reset();
    }
    void start() {
        static char arg0[] = "kestro2";
        static char* argv[] = {arg0, nullptr};
        game_init(1, argv);
        ASSERT_NE(game_this(), nullptr);
        // The start-up picture fades into the first screen; step through it,
        // since pointer events wait while a transition runs.
        game_trans_loop(*game_this(), 1.0f);
        ASSERT_FALSE(game_trans_active());
        // Keep Mesa loaded past the shutdown so its memory stays reachable.
        gl_fixture::pin_gl_driver();
    }
    // Puts a recorder in place of the current screen.
    Recorder* record_current() {
        Game* g = game_this();
        State* old = GameView::find_state(g->view.current);
        auto* r = new Recorder();
        GameView::register_state(g->view.current, r);
        delete old;
        return r;
    }
    static Event ev(int type, float x = 0, float y = 0) {
        Event e{};
        e.type = type;
        e.x = e.hw_x = x;
        e.y = e.hw_y = y;
        return e;
    }
    ShellTempDocs tmp;
};

TEST_F(ShellWindow, FirstScreenFollowsThePreboardStatus) {
    start();
    EXPECT_STREQ(game_this()->view.current, "menus_preboard");
    EXPECT_EQ(game_this()->ready, 1);
    EXPECT_EQ(game_this()->settings.version, 6);
    EXPECT_STREQ(game_log_info(), "0");
    // Every screen of the program is registered by name.
    for (char const* n : {"menus_main", "menus_settings_extreme", "menus_about", "states_play",
                          "states_overlay", "test", "test_magnetset", "menus_webiap"})
        EXPECT_NE(GameView::find_state(n), nullptr) << n;
    EXPECT_EQ(gameview_registry_size(), 37);
    game_deinit();
    EXPECT_EQ(gameview_registry_size(), 0);

    ASSERT_TRUE(settings_doc_save("preboard.txt", "OK", 2));
    preboard_reset();
    start();
    EXPECT_STREQ(game_this()->view.current, "menus_main");
}

TEST_F(ShellWindow, EventsReachTheCurrentScreen) {
    start();
    Recorder* r = record_current();
    game_event(ev(11, 100, 50));  // mouse down: as mouse, then as pointer
    game_event(ev(12, 101, 50));
    game_event(ev(13, 102, 50));
    game_event(ev(14, 100, 50));  // wheel: once
    game_event(ev(6));
    EXPECT_EQ(r->types, (std::vector<int>{11, 8, 12, 9, 13, 10, 14, 6}));
    // The pointer copy carries UI points, the mouse event window pixels.
    int w = 0, h = 0;
    shell_get_size(&w, &h);
    ASSERT_GT(w, 0);
    EXPECT_FLOAT_EQ(r->xs[0], 100.0f);
    EXPECT_NEAR(r->xs[1], 100.0f * game_get_sw() / w, 1.0f);

    game_event(ev(1));
    EXPECT_TRUE(game_is_quit());
    EXPECT_EQ(r->types.size(), 8u);  // quit is the shell's, not the screen's
}

TEST_F(ShellWindow, HotKeys) {
    start();
    Game* g = game_this();
    Recorder* r = record_current();
    Event f = ev(6);
    f.key = 43;
    g->settings.vfull = 0;
    SDL_SetModState(KMOD_LCTRL);
    game_event(f);
    EXPECT_EQ(g->settings.vfull, 1);
    game_event(f);
    EXPECT_EQ(g->settings.vfull, -1);
    game_event(f);
    EXPECT_EQ(g->settings.vfull, 1);
    EXPECT_EQ(r->inits, 3);  // the screen is re-initialised each time

    // Ctrl+Q is nothing special; Cmd+Q suspends (saving) and quits.
    Event q = ev(6);
    q.key = 54;
    game_event(q);
    EXPECT_FALSE(game_is_quit());
    SDL_SetModState(KMOD_LGUI);
    r->types.clear();
    game_event(q);
    EXPECT_TRUE(game_is_quit());
    EXPECT_EQ(r->types, std::vector<int>{2});
    EXPECT_EQ(g->active, 0);
    struct stat st;
    ASSERT_EQ(stat(settings_doc_fname("settings-local.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Ctrl+R dispatches a reset that the screen sees before the key.
    g->quit = 0;
    SDL_SetModState(KMOD_RCTRL);
    r->types.clear();
    Event rk = ev(6);
    rk.key = 55;
    game_event(rk);
    EXPECT_EQ(r->types, (std::vector<int>{5, 6}));
}

// Going to the background and coming back reach the running mod as
// "suspend" and "resume" events (a mod that plays online tells its server),
// after the settings are saved and the program is marked inactive.
TEST_F(ShellWindow, SuspendAndResumeReachTheMod) {
    start();
    Game* g = game_this();
    std::string mod = tmp.root + "/events.lua";
    std::ofstream(mod) << "function init() k2.seen = '' end\n"
                          "function event(e)\n"
                          "  if type(e) == 'table' and (e.type == 'suspend' or e.type == 'resume') then\n"
                          "    k2.seen = k2.seen .. e.type .. '(' .. tostring(e.value) .. ')'\n"
                          "  end\n"
                          "end\n";
    snprintf(g->mod_file, sizeof g->mod_file, "%s", mod.c_str());
    mods_restart(*g, 0, var(VAR_DICT, 0));
    ASSERT_NE(g->mods_api, nullptr);
    game_event(ev(2));
    EXPECT_EQ(g->active, 0);
    struct stat st;
    EXPECT_EQ(stat(settings_doc_fname("settings-local.dat").c_str(), &st), 0);
    game_event(ev(3));
    EXPECT_EQ(g->active, 1);
    EXPECT_EQ(g->mods_api->param_get("seen").__str__(), "suspend()resume()");
}

TEST_F(ShellWindow, ResizeRules) {
    start();
    Recorder* r = record_current();
    Event e = ev(4);
    e.w = 800;
    e.h = 0;  // never divides by zero
    game_event(e);
    e.w = 0;
    e.h = 600;
    game_event(e);
    EXPECT_EQ(r->inits, 0);
    e.w = 800;
    e.h = 600;
    game_event(e);
    game_event(e);  // the same size again still re-initialises
    EXPECT_EQ(r->inits, 2);
    int w = 0, h = 0;
    shell_get_size(&w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_EQ(game_get_sw(), 853);  // 800 * 640 / 600
    EXPECT_EQ(game_get_sh(), 640);
    // The send percentage the player chose survives the re-initialisation.
    Game* g = game_this();
    g->ui.percent = 35;
    g->ui.inited = 1;
    g->ui.screen_set = 1;
    game_event(e);
    EXPECT_EQ(g->ui.percent_keep, 35);
    EXPECT_EQ(g->ui.inited, 0);
    EXPECT_EQ(g->ui.screen_set, 0);
    EXPECT_EQ(r->inits, 3);
    // A square window whose sides equal the event's height is left alone.
    e.w = 300;
    e.h = 600;
    shell_set_size(600, 600);
    game_event(e);
    EXPECT_EQ(r->inits, 3);
}

TEST_F(ShellWindow, StartupSplashShowsTheLogo) {
    start();
    game_startup_paint();
    int w = 0, h = 0;
    shell_get_size(&w, &h);
    ASSERT_GT(w, 0);
    std::vector<unsigned char> row((size_t)w * 4);
    glReadPixels(0, h / 2, w, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
    int lit = 0;
    for (int x = 0; x < w; x++) lit += (row[x * 4] | row[x * 4 + 1] | row[x * 4 + 2]) != 0;
    EXPECT_GT(lit, 0) << "the logo spans the screen width across the middle";
}

TEST_F(ShellWindow, PaintsTheCurrentScreen) {
    start();
    Game* g = game_this();
    GameView::register_state("t_screen", placeholder_state_new(*g, "t_screen"));
    g->view.next("t_screen", -1);
    g->view.state_paint();
    unsigned char px[4] = {};
    glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    unsigned want = placeholder_color("t_screen");
    EXPECT_EQ(px[0], (want >> 16) & 255);
    EXPECT_EQ(px[1], (want >> 8) & 255);
    EXPECT_EQ(px[2], want & 255);
    auto* p = static_cast<PlaceholderState*>(GameView::find_state("t_screen"));
    int before = p->paints;
    game_loop();
    game_paint();
    EXPECT_EQ(p->paints, before + 1);
    g->active = 0;  // suspended: no painting
    game_paint();
    EXPECT_EQ(p->paints, before + 1);
}

}  // namespace
