// A new player's first session, end to end in a real window: a fresh
// documents folder, the real program started in this process on a
// fixed-step clock, and only pushed SDL mouse events: tick both boxes of
// the first-run page, Continue, Practice, Easy, then play the match by
// pressing on an own planet and releasing on a target until the result page,
// Leave back to the difficulty page, and its quit icon; and the tutorial
// PLAY opens, won and left back to the main menu. Screenshots of the main menu over its demonstration match and
// of the running practice match go to <build>/screenshots/.
#include <SDL.h>
#include <SDL_opengl.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "game.h"
#include "gl_fixture.h"
#include "kestro.h"
#include "menus_common.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "preboard.h"
#include "shell_game.h"
#include "states.h"
#include "trans.h"
#include "zem_driver.h"
#include "zem_gfx.h"
#include "test_clock.h"

namespace {

int64_t g_fake_us = 0;
int64_t fake_clock() { return g_fake_us; }
// Frame pacing sleeps on the test clock: the step of frame() is the whole
// frame, work and sleep, so the sleep itself only counts what was asked.
int64_t g_slept_ms = 0;
void fake_sleep(int ms) { g_slept_ms += ms; }

class NewPlayer : public ShellGame {
protected:
    // Nothing answers on the default port: the policy text comes from the
    // data folder, as on a machine without a network.
    void SetUp() override {
        g_fake_us = 1000000;
        g_slept_ms = 0;
        zem_clock_set(fake_clock, fake_sleep);
        ShellGame::SetUp();
        // A window of its own size rather than the whole test screen: the
        // same screens and match, far fewer pixels for the software
        // renderer to fill in each of the few thousand frames.
        g->settings.vres = 640 << 16 | 480;
        g->settings.vfull = -1;
        g->video.video_reset();
        int w = 0, h = 0;
        shell_get_size(&w, &h);
        ASSERT_EQ(w, 640);
        ASSERT_EQ(h, 480);
    }
    void TearDown() override {
        ShellGame::TearDown();
        zem_clock_set(nullptr, nullptr);
    }

    // One frame of the main loop on the fixed-step clock.
    void frame() {
        g_fake_us += 16667;
        _main_tick();
    }
    template <typename F>
    bool until(F done, int max_frames) {
        for (int i = 0; i < max_frames; i++) {
            if (done()) return true;
            frame();
        }
        return done();
    }
    std::string screen() { return g->view.current; }

    // The element of the current front-end screen, or of the mod's pages,
    // whose name or click action is `key`.
    static Widget* find_in(Widget* w, std::string const& key) {
        if (!w) return nullptr;
        if (w->name == key) return w;
        var a = w->actions[0];
        if (a.__type__() == VAR_DICT && a["value"].__str__() == key) return w;
        if (auto* c = dynamic_cast<Container*>(w))
            for (Widget* ch : c->children)
                if (Widget* r = find_in(ch, key)) return r;
        return nullptr;
    }
    Widget* widget(std::string const& key) {
        if (auto* s = dynamic_cast<MenusScreen*>(GameView::find_state(g->view.current)))
            if (Widget* w = find_in(&s->root, key)) return w;
        if (auto* p = dynamic_cast<StatesPlay*>(GameView::find_state(g->view.current)))
            if (Widget* w = find_in(&p->root, key)) return w;
        if (g->mods_api) return find_in(g->mods_api, key);
        return nullptr;
    }
    // Moves there, presses and releases, then lets a few frames pass. A
    // screen switch animates first; pointer events wait for it, as a player
    // would.
    void click(std::string const& key) {
        ASSERT_TRUE(until([&] { return !game_trans_active(); }, 120));
        Widget* w = nullptr;
        ASSERT_TRUE(until([&] { return (w = widget(key)) != nullptr; }, 120)) << "no element " << key << " on "
                                                                             << screen();
        GfxRect r = gui_abs_box(w);
        float x = r.x + r.w / 2, y = r.y + r.h / 2;
        push_mouse(SDL_MOUSEMOTION, x, y, 0);
        frame();
        push_mouse(SDL_MOUSEBUTTONDOWN, x, y, SDL_BUTTON_LEFT);
        frame();
        push_mouse(SDL_MOUSEBUTTONUP, x, y, SDL_BUTTON_LEFT);
        for (int i = 0; i < 3; i++) frame();
    }
    // Press on one planet, drag, release on another.
    void drag(int from, int to) {
        Kestro& k = g->data.kestro;
        Vector3 a = g->ui.to_screen.transform({k.items[from].position_x, k.items[from].position_y, 0});
        Vector3 b = g->ui.to_screen.transform({k.items[to].position_x, k.items[to].position_y, 0});
        push_mouse(SDL_MOUSEMOTION, a.x, a.y, 0);
        push_mouse(SDL_MOUSEBUTTONDOWN, a.x, a.y, SDL_BUTTON_LEFT);
        push_mouse(SDL_MOUSEMOTION, (a.x + b.x) / 2, (a.y + b.y) / 2, 0, SDL_BUTTON_LMASK);
        push_mouse(SDL_MOUSEMOTION, b.x, b.y, 0, SDL_BUTTON_LMASK);
        push_mouse(SDL_MOUSEBUTTONUP, b.x, b.y, SDL_BUTTON_LEFT);
    }
    void screenshot(char const* name) {
        int w = 0, h = 0;
        SDL_Window* win = SDL_GL_GetCurrentWindow();
        ASSERT_NE(win, nullptr);
        SDL_GL_GetDrawableSize(win, &w, &h);
        std::vector<unsigned char> px((size_t)w * h * 4), flipped(px.size());
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        int lit = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                unsigned char* s = &px[((size_t)(h - 1 - y) * w + x) * 4];
                unsigned char* d = &flipped[((size_t)y * w + x) * 4];
                d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
                lit += (s[0] | s[1] | s[2]) > 40;
            }
        std::string dir = std::string(ZEM_BINARY_DIR) + "/screenshots";
        mkdir(dir.c_str(), 0755);
        std::string path = dir + "/" + name;
        EXPECT_NE(stbi_write_png(path.c_str(), w, h, 4, flipped.data(), w * 4), 0) << path;
        EXPECT_GT(lit, w * h / 50) << name << " is nearly black";
    }
    std::string param(char const* key) {
        return g->mods_api ? g->mods_api->param_get(key).__str__() : std::string();
    }

};

TEST_F(NewPlayer, AcceptsTheTermsAndPlaysAPracticeMatchWithTheMouse) {
    // The first-run page, once its policy text is in.
    ASSERT_TRUE(until([&] { return screen() == "menus_preboard" && widget("age") && widget("tos"); }, 60 * 20))
        << "on " << screen();
    click("age");
    click("tos");
    EXPECT_EQ(widget("age")->get_value_i(), 1);
    EXPECT_EQ(widget("tos")->get_value_i(), 1);
    click("continue");
    ASSERT_TRUE(until([&] { return screen() == "menus_main"; }, 120)) << "on " << screen();
    EXPECT_EQ(preboard_get(), 1);

    // The main menu slides in over the demonstration match.
    ASSERT_TRUE(until([&] { return param("state") == "demo"; }, 60));
    for (int i = 0; i < 60 * 3; i++) frame();
    screenshot("main_menu.png");
    click("menus_lite");
    ASSERT_TRUE(until([&] { return screen() == "states_menu" && param("html").find("easy") != std::string::npos; },
                      120))
        << "on " << screen();
    // A fixed map: left to the clock, now and then a map comes up that this
    // simple player loses to the easy bot.
    g->mods_api->param_set("seed", var(7));
    click("easy");
    ASSERT_TRUE(until([&] { return screen() == "states_play"; }, 120)) << "on " << screen();
    int me = atoi(param("player").c_str());
    ASSERT_GT(me, 0);

    // Fast forward: ten fixed simulation steps a frame (the match runner's
    // own "ticks"), so the whole match takes fewer painted frames.
    g->mods_api->param_set("ticks", var(10));

    // Play: every sixth frame (a second of match time), send from the
    // strongest own planet to the planet not ours it can take most cheaply.
    Kestro& k = g->data.kestro;
    auto won_or_lost = [&] { return param("html").find("again") != std::string::npos; };
    bool shot = false;
    int orders = 0;
    for (int t = 0; t < 6 * 60 * 8 && !won_or_lost(); t++) {
        frame();
        if (t % 6 != 0 || screen() != "states_play") continue;
        int from = 0;
        for (int i = 1; i < k.top; i++) {
            Item const& it = k.items[i];
            if (it.in_use == 1 && it.has_planet && it.owner_n == me &&
                (!from || it.ships_value > k.items[from].ships_value))
                from = i;
        }
        if (!from || k.items[from].ships_value < 10) continue;
        int to = 0;
        float best = 1e30f;
        for (int i = 1; i < k.top; i++) {
            Item const& it = k.items[i];
            if (it.in_use != 1 || !it.has_planet || it.owner_n == me) continue;
            float dx = it.position_x - k.items[from].position_x, dy = it.position_y - k.items[from].position_y;
            float cost = it.ships_value + std::sqrt(dx * dx + dy * dy) / 20;
            if (cost < best) best = cost, to = i;
        }
        if (!to) continue;
        drag(from, to);
        orders++;
        if (!shot && orders == 6) {
            frame();
            screenshot("practice_match.png");
            shot = true;
        }
    }
    ASSERT_TRUE(won_or_lost()) << "the match did not end; on " << screen();
    EXPECT_GT(orders, 0);
    EXPECT_TRUE(shot);
    EXPECT_TRUE(until([&] { return screen() == "states_menu"; }, 60));
    EXPECT_NE(param("html").find("Victory!"), std::string::npos) << param("html");
    std::string saved = driver_cloud_load("mod_practice.bin");
    EXPECT_EQ(saved, "{\"rank\":2}");

    // Leave comes back to the difficulty page; its quit icon to the menu.
    click("leave");
    EXPECT_TRUE(until([&] { return param("html").find("'easy'") != std::string::npos; }, 120)) << param("html");
    click("quit");
    EXPECT_TRUE(until([&] { return screen() == "menus_main"; }, 120)) << "on " << screen();
}

// The practice page with the mouse: a match left from its pause page and
// one left from its result page come back to the difficulty page, Again
// plays the same difficulty once more, and the page's quit icon goes back to
// the main menu.
TEST_F(NewPlayer, PracticePageLeaveAndAgainWithTheMouse) {
    preboard_set(1);
    g->view.next("menus_main", -1);
    auto practice_page = [&] {
        return screen() == "states_menu" && param("html").find("'easy'") != std::string::npos;
    };
    auto planets = [&] {
        int n = 0;
        Kestro& k = g->data.kestro;
        for (int i = 1; i < k.top; i++) n += k.items[i].in_use == 1 && k.items[i].has_planet;
        return n;
    };
    click("menus_lite");
    ASSERT_TRUE(until(practice_page, 120)) << "on " << screen();

    // Leave from the pause page.
    click("easy");
    ASSERT_TRUE(until([&] { return screen() == "states_play"; }, 120)) << "on " << screen();
    EXPECT_GT(planets(), 0);
    click("pause");
    ASSERT_TRUE(until([&] { return screen() == "states_pause" && param("html").find("'resume'") != std::string::npos; },
                      120))
        << screen();
    click("leave");
    ASSERT_TRUE(until(practice_page, 120)) << "on " << screen() << ": " << param("html");
    EXPECT_EQ(planets(), 0);

    // A lost match: Again plays Normal once more, Leave comes back.
    auto lose = [&] {
        g->mods->script("for _, p in ipairs(k2.search('planet owner:' .. PRACTICE.match.player.n)) do "
                        "p:planet_chown(PRACTICE.match.map.users[2]) end",
                        "test");
    };
    auto result_page = [&] { return screen() == "states_menu" && param("html").find("'again'") != std::string::npos; };
    click("normal");
    ASSERT_TRUE(until([&] { return screen() == "states_play"; }, 120)) << "on " << screen();
    lose();
    ASSERT_TRUE(until(result_page, 120)) << screen();
    EXPECT_NE(param("html").find("Defeat"), std::string::npos);
    click("again");
    ASSERT_TRUE(until([&] { return screen() == "states_play"; }, 120)) << "on " << screen();
    EXPECT_EQ(g->mods_api->param_get("html").__str__(), "");
    lose();
    ASSERT_TRUE(until(result_page, 120)) << screen();
    EXPECT_NE(param("html").find("Normal"), std::string::npos);
    click("leave");
    ASSERT_TRUE(until(practice_page, 120)) << "on " << screen();
    EXPECT_EQ(planets(), 0);

    click("quit");
    EXPECT_TRUE(until([&] { return screen() == "menus_main"; }, 120)) << "on " << screen();
    EXPECT_GT(g_slept_ms, 0) << "the main loop paces its frames";
}

// The tutorial with the mouse: PLAY on the main menu opens it for a new
// player, Start plays it, and Leave on its won page goes back to the main
// menu (not to the tutorial's first page).
TEST_F(NewPlayer, TutorialWonThenLeaveGoesToTheMainMenu) {
    preboard_set(1);
    g->view.next("menus_main", -1);
    auto welcome = [&] { return screen() == "states_menu" && param("html").find("'start'") != std::string::npos; };
    click("menus_play");
    ASSERT_TRUE(until(welcome, 120)) << "on " << screen();
    click("start");
    ASSERT_TRUE(until([&] { return screen() == "states_play"; }, 120)) << "on " << screen();
    EXPECT_NE(param("status"), "");
    g->mods->script("for _, p in ipairs(k2.search('planet')) do p:planet_chown(PRACTICE.match.player) end", "test");
    ASSERT_TRUE(until([&] { return screen() == "states_menu" && param("html").find("Victory!") != std::string::npos; },
                      120))
        << "on " << screen() << ": " << param("html");
    EXPECT_EQ(driver_cloud_load("mod_practice.bin"), "{\"rank\":2}");
    click("leave");
    ASSERT_TRUE(until([&] { return screen() == "menus_main"; }, 120)) << "on " << screen() << ": " << param("html");
    // And it stays there: the tutorial does not come back.
    for (int i = 0; i < 30; i++) frame();
    EXPECT_EQ(screen(), "menus_main");
    EXPECT_FALSE(welcome());
}

}  // namespace
