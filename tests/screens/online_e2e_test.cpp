// Online play end to end in the real shell under Xvfb: the stand-in account
// service, the stand-in home server and a match server (the real program,
// headless) on loopback, all at their defaults. A practised player presses
// PLAY and quick play, reads the news and presses its Play, sees the home
// server's galaxy map, taps every star, picks one, plays on the match
// server, pauses, leaves back to the map, and comes back to the map again
// when the match server stops. The map frame is saved as
// build/screenshots/online_map.png, a focused star as online_star.png.
#include <GL/gl.h>
#include <SDL.h>
#include <stb_image_write.h>
#include <sys/stat.h>

#include "chat.h"
#include "chat_ui.h"
#include "front_fixture.h"
#include "gamewrap.h"
#include "kestro_ui.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "online_servers.h"
#include "states.h"

namespace {

class OnlineEndToEnd : public FrontGame {
protected:
    void SetUp() override {
        servers.start(tmp.root);
        FrontGame::SetUp();
        std::string practice = "{\"rank\": 2}";
        ASSERT_TRUE(driver_cloud_save("mod_practice.bin", practice.data(), (int)practice.size()));
        preboard_set(1);
        g->view.next("menus_main", -1);
        settle();
    }
    std::vector<std::string> standin_args() override {
        return {"--match-server", "127.0.0.1:" + std::to_string(servers.home_port), "--match-password", "pw"};
    }
    // Whole main-loop ticks (events, web replies, network, screens, paint).
    template <class F>
    bool run_until(F done, int ticks = 3000) {
        for (int i = 0; i < ticks; i++) {
            if (done()) return true;
            _main_tick();
            settle();
            usleep(2000);
        }
        return done();
    }
    std::string state() { return g->mods_api ? g->mods_api->param_get("state").__str__() : ""; }
    Kestro& k() { return g->data.kestro; }
    int planets(char const* owner_uid = nullptr) { return online_planets(k(), owner_uid); }
    int item_named(std::string const& name) { return online_button(k(), name); }
    // A Lua expression of the running mod, as text.
    std::string lua(std::string const& expr) {
        g->mods->script("k2.out = " + expr, "test");
        return g->mods_api->param_get("out").__str__();
    }
    double lua_num(std::string const& expr) { return atof(lua(expr).c_str()); }
    void ticks(int n) {
        for (int i = 0; i < n; i++) _main_tick();
    }
    void escape() {
        shell_push_key(SDLK_ESCAPE);
        ticks(3);
        settle();
    }
    // A button of the mod's page, pressed with the pointer.
    void press(char const* name) {
        ticks(2);
        Widget* w = mods_gui_find(g->mods_api, name);
        ASSERT_NE(w, nullptr) << name << " on " << current();
        shell_click(g, w);
        ticks(3);
        settle();
    }
    // A tap in the lower half of the view (the scene's chat is at the top)
    // where no star or button is near.
    void tap_empty() {
        float const* v = g->ui.view;
        float best_x = 0, best_y = 0, best = -1;
        for (float fx : {0.2f, 0.5f, 0.8f}) {
            float x = v[0] + fx * v[2], y = v[1] + 0.75f * v[3];
            float nearest = 1e9f;
            for (int i = 1; i < k().top; i++) {
                Item const& it = k().items[i];
                if (it.in_use == 1 && (it.has_planet || it.has_button))
                    nearest = std::min(nearest, std::hypot(it.position_x - x, it.position_y - y));
            }
            if (nearest > best) best = nearest, best_x = x, best_y = y;
        }
        tap_world(best_x, best_y);
    }
    // Escape shows the server's page with the two buttons over the match;
    // Escape again goes back.
    void pause_and_back(char const* playing, char const* paused, char const* resume, char const* leave) {
        escape();
        EXPECT_EQ(current(), paused);
        EXPECT_NE(mods_gui_find(g->mods_api, resume), nullptr);
        EXPECT_NE(mods_gui_find(g->mods_api, leave), nullptr);
        escape();
        EXPECT_EQ(current(), playing);
    }
    // Sol, then its Play button, tapped past the scene's chat row; the play
    // screen of the match server with our planets.
    void play_sol(std::string const& uid) {
        tap_world(0, 0);
        int play = 0;
        ASSERT_TRUE(run_until([&] { return (play = item_named("map:play/1")) != 0; })) << servers.home.text();
        ticks(40);
        tap_world(k().items[play].position_x, k().items[play].position_y);
        ASSERT_TRUE(run_until([&] { return current() == "states_play" && planets(uid.c_str()) >= 1; }))
            << current() << " " << state() << "\n" << servers.match.text();
    }
    // Share of the frame's pixels that are nearly white.
    double white_share() {
        int w = 0, h = 0;
        std::vector<unsigned char> px = screenshot(w, h);
        size_t white = 0;
        for (size_t i = 0; i < px.size(); i += 4) white += px[i] > 220 && px[i + 1] > 220 && px[i + 2] > 220;
        return (double)white / ((size_t)w * h);
    }
    // A press and release at a point of the match world, as the window
    // system delivers them: SDL mouse events in window pixels, polled by
    // the main loop and passed through the screen's own elements and the
    // chat before the match UI (its button pick and the mod's events).
    void tap_world(float x, float y) {
        Vector3 p = g->ui.to_screen.transform({x, y, 0});
        gfx_set_orient(0);
        gfx_set_size(game_get_sw(), game_get_sh());
        int w = 0, h = 0;
        driver_get_size(&w, &h);
        gfx_set_view(0, 0, w, h);
        GfxRect r = gfx_rect_to_hwrect(GfxRect{p.x, p.y, 0, 0});
        for (Uint32 type : {SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
            SDL_Event ev = shell_mouse_event(type, (int)r.x, (int)r.y, SDL_BUTTON_LEFT, 0);
            ASSERT_EQ(SDL_PushEvent(&ev), 1) << SDL_GetError();
            _main_tick();
        }
    }
    // The current screen painted and read back before the buffer flips.
    std::vector<unsigned char> screenshot(int& w, int& h) {
        frame();
        GLint vp[4];
        glGetIntegerv(GL_VIEWPORT, vp);
        w = vp[2];
        h = vp[3];
        std::vector<unsigned char> px((size_t)w * h * 4);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        // Rows bottom-up to top-down.
        std::vector<unsigned char> out(px.size());
        for (int y = 0; y < h; y++)
            memcpy(&out[(size_t)y * w * 4], &px[(size_t)(h - 1 - y) * w * 4], (size_t)w * 4);
        return out;
    }

    StandinServers servers;
    // Frames keep their own time without waiting for it; the network and
    // the stand-ins still get real time in run_until.
    ShellPacedClock paced;
};

TEST_F(OnlineEndToEnd, PlayTheGalaxyMapAndAMatch) {
    ASSERT_TRUE(run_until([&] { return servers.up(); }));
    // PLAY, then quick play on the login page; the news, then its Play.
    click("menus_play");
    settle();
    ASSERT_EQ(current(), "menus_login");
    click("qlogin");
    ASSERT_TRUE(run_until([&] { return current() == "menus_news"; })) << current();
    click("tab:play");
    ASSERT_TRUE(run_until([&] { return g->online == 1 && g->mods_api; })) << current();
    std::string uid = g->settings.uid;
    ASSERT_FALSE(uid.empty());

    // The greeting in order; the galaxy map on the scene screen.
    ASSERT_TRUE(run_until([&] { return servers.home.logged("greeting " + uid + " opts,cookie,session,vinfo"); }))
        << servers.home.text();
    ASSERT_TRUE(run_until([&] { return current() == "states_scene" && planets() == 5; }))
        << current() << " " << state();
    ticks(60);  // the view settles
    int w = 0, h = 0;
    std::vector<unsigned char> px = screenshot(w, h);
    mkdir(ZEM_BINARY_DIR "/screenshots", 0755);
    stbi_write_png(ZEM_BINARY_DIR "/screenshots/online_map.png", w, h, 4, px.data(), w * 4);
    // Sol (0xffcc33) stands at the world origin, the middle of the view.
    int lit = 0;
    for (int y = h / 2 - 12; y <= h / 2 + 12; y++)
        for (int x = w / 2 - 12; x <= w / 2 + 12; x++) {
            unsigned char const* p = &px[((size_t)y * w + x) * 4];
            if (p[0] > 150 && p[1] > 90) lit++;
        }
    EXPECT_GT(lit, 20) << "no star at the middle of the map";
    double white_map = white_share();

    // Every star, tapped where it shows: the view zooms to it cleanly (no
    // part of an earlier frame left on the screen), and a tap on empty
    // space brings the whole map back.
    auto* scene = dynamic_cast<StatesPlay*>(GameView::find_state("states_scene"));
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(scene->root.find("chat"), nullptr);
    for (int i = 1; i <= 5; i++) {
        std::string star = "map_module_state().star_list[" + std::to_string(i) + "]";
        SCOPED_TRACE(lua(star + ".name"));
        Item const& it = k().items[(int)lua_num(star + ".item.n")];
        tap_world(it.position_x, it.position_y);
        ASSERT_TRUE(run_until([&] { return lua(star + " == map_module_state().focus and 1 or 0") == "1"; }));
        ticks(45);  // eased to within a tenth of a unit
        EXPECT_NEAR(lua_num("map_module_state().view.w"), 1.125 * 1920 / 4, 1);
        // Lines are world units wide: zoomed in they cover more of the
        // screen, a leftover frame far more.
        EXPECT_LT(white_share(), white_map + 0.02);
        if (i == 2) {  // Vega
            px = screenshot(w, h);
            stbi_write_png(ZEM_BINARY_DIR "/screenshots/online_star.png", w, h, 4, px.data(), w * 4);
        }
        tap_empty();
        ticks(60);
        EXPECT_NEAR(lua_num("map_module_state().view.w"), 1.125 * 1920, 5);
    }

    // Escape on the map: the home server's pause page, and Escape again
    // back to the map.
    pause_and_back("states_scene", "states_dialog", "map:resume", "map:leave");

    // Sol, then its Play button: the greeting carries the saved cookie the
    // home server gave to the match server too.
    std::string cookie = g->mods_api->param_get("data").__str__();
    EXPECT_EQ(cookie.rfind("cookie-", 0), 0u) << cookie;
    ASSERT_NO_FATAL_FAILURE(play_sol(uid));
    EXPECT_TRUE(servers.match.logged("net:cookie " + uid + " '" + cookie + "'")) << servers.match.text();

    // Our own chat lines come in the colour the match server gave us.
    ASSERT_TRUE(run_until([&] { return lua("GAME.color") != ""; }));
    EXPECT_GT(lua_num("GAME.color"), 0);

    // Escape: the match server's pause page; Escape again: the match; then
    // Leave: the map.
    pause_and_back("states_play", "states_pause", "resume", "leave");
    escape();
    press("leave");
    ASSERT_TRUE(run_until([&] { return current() == "states_scene" && planets() == 5; }))
        << current() << " " << state();

    // Back to the match; the match server stops: back on the map.
    ASSERT_NO_FATAL_FAILURE(play_sol(uid));
    servers.match.stop();
    ASSERT_TRUE(run_until([&] { return current() == "states_scene" && planets() == 5; }))
        << current() << " " << state();
}

}  // namespace
