// Online play end to end in the real shell under Xvfb: the stand-in account
// service, the stand-in home server and a match server (the real program,
// headless) on loopback. A practised player presses PLAY and quick play,
// lands in the play menu (no news due), sees the home server's galaxy map,
// picks a star, plays on the match server and comes back to the map when
// that server stops. The map frame is saved as build/screenshots/online_map.png.
#include <GL/gl.h>
#include <SDL.h>
#include <stb_image_write.h>
#include <sys/stat.h>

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
        return {"--match-server", "127.0.0.1:" + std::to_string(servers.home_port), "--match-password", "pw",
                "--news", "0"};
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
};

TEST_F(OnlineEndToEnd, PlayTheGalaxyMapAndAMatch) {
    ASSERT_TRUE(run_until([&] { return servers.up(); }));
    // PLAY, then quick play on the login page; no news due: the play menu.
    click("menus_play");
    settle();
    ASSERT_EQ(current(), "menus_login");
    click("qlogin");
    ASSERT_TRUE(run_until([&] { return g->online == 1 && g->mods_api; })) << current();
    std::string uid = g->settings.uid;
    ASSERT_FALSE(uid.empty());

    // The greeting in order; the galaxy map on the scene screen.
    ASSERT_TRUE(run_until([&] { return servers.home.logged("greeting " + uid + " opts,cookie,session,vinfo"); }))
        << servers.home.text();
    ASSERT_TRUE(run_until([&] { return current() == "states_scene" && planets() == 5; }))
        << current() << " " << state();
    for (int i = 0; i < 60; i++) _main_tick();  // the view settles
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

    // Sol, then its Play button, tapped past the scene's chat row.
    auto* scene = dynamic_cast<StatesPlay*>(GameView::find_state("states_scene"));
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(scene->root.find("chat"), nullptr);
    tap_world(0, 0);
    int play = 0;
    ASSERT_TRUE(run_until([&] { return (play = item_named("map:play/1")) != 0; })) << servers.home.text();
    for (int i = 0; i < 40; i++) _main_tick();
    tap_world(k().items[play].position_x, k().items[play].position_y);

    // The match server: an empty cookie; the play screen with our planets.
    ASSERT_TRUE(run_until([&] { return current() == "states_play" && planets(uid.c_str()) >= 1; }))
        << current() << " " << state() << "\n" << servers.match.text();
    EXPECT_TRUE(servers.match.logged("net:cookie " + uid + " ''")) << servers.match.text();

    // The match server stops: back on the home server's map.
    servers.match.stop();
    ASSERT_TRUE(run_until([&] { return current() == "states_scene" && planets() == 5; }))
        << current() << " " << state();
}

}  // namespace
