// The play screen end to end: real SDL events pushed into the window, read
// by the main loop's poll and dispatched by the shell to "states_play",
// whose match UI sends the order on the local model or, joined to a server
// over loopback, as a predicted order.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "game_client.h"
#include "kestro_sync.h"
#include "net.h"
#include "shell_game.h"
#include "states.h"
#include "trans.h"
#include "zem_gfx.h"

namespace {

class PlayScreen : public ShellGame {
protected:
    void push_wheel(int y) {
        SDL_Event ev;
        SDL_zero(ev);
        ev.type = SDL_MOUSEWHEEL;
        SDL_Window* win = SDL_GL_GetCurrentWindow();
        ev.wheel.windowID = win ? SDL_GetWindowID(win) : 0;
        ev.wheel.y = y;
        ASSERT_EQ(SDL_PushEvent(&ev), 1);
    }
    void push_text(char const* text) {
        SDL_Event ev;
        SDL_zero(ev);
        ev.type = SDL_TEXTINPUT;
        SDL_Window* win = SDL_GL_GetCurrentWindow();
        ev.text.windowID = win ? SDL_GetWindowID(win) : 0;
        SDL_strlcpy(ev.text.text, text, sizeof ev.text.text);
        ASSERT_EQ(SDL_PushEvent(&ev), 1);
    }

    // The UI point of a world point under the current view.
    void screen_of(int item, float* sx, float* sy) {
        Item const& it = g->data.kestro.items[item];
        Vector3 s = g->ui.to_screen.transform({it.position_x, it.position_y, 0});
        *sx = s.x;
        *sy = s.y;
    }

    // Press on from, drag to to, release there.
    void drag(int from, int to) {
        float ax, ay, bx, by;
        screen_of(from, &ax, &ay);
        screen_of(to, &bx, &by);
        push_mouse(SDL_MOUSEMOTION, ax, ay, 0, 0);
        push_mouse(SDL_MOUSEBUTTONDOWN, ax, ay, SDL_BUTTON_LEFT);
        push_mouse(SDL_MOUSEMOTION, (ax + bx) / 2, (ay + by) / 2, 0, SDL_BUTTON_LMASK);
        push_mouse(SDL_MOUSEMOTION, bx, by, 0, SDL_BUTTON_LMASK);
        push_mouse(SDL_MOUSEBUTTONUP, bx, by, SDL_BUTTON_LEFT);
    }

    int fleets(Kestro const& k) {
        int c = 0;
        for (int i = 1; i < k.top; ++i) c += k.items[i].in_use == 1 && k.items[i].has_fleet;
        return c;
    }
    Item const* last_fleet(Kestro& k) {
        Item const* f = nullptr;
        for (int i = 1; i < k.top; ++i)
            if (k.items[i].in_use == 1 && k.items[i].has_fleet) f = &k.items[i];
        return f;
    }

    // The local player's match: own planet A at the left, enemy B at the
    // right, a neutral in between.
    void build_match(Kestro& k) {
        kestro_seed(k, 11);
        sys_init(k);
        int neutral = user_init(k, "neutral", 0x808080, 0).n;
        k.items[neutral].user_neutral = 1;
        me = user_init(k, "alice", 0xff0000, 0).n;
        enemy = user_init(k, "bob", 0x0000ff, 0).n;
        kestro_text_set(k.items[me].user_uid, 16, "u1");
        kestro_text_set(k.items[enemy].user_uid, 16, "u2");
        a = planet_init(k, me, 100, 300, 60, 100).n;
        b = planet_init(k, enemy, 900, 300, 60, 100).n;
        planet_init(k, neutral, 500, 600, 40, 10);
        k.view[0] = 0;
        k.view[1] = 0;
        k.view[2] = 1000;
        k.view[3] = 750;
    }

    void sign_in_and_play() {
        snprintf(g->settings.uid, sizeof g->settings.uid, "%s", "u1");
        g->settings.ui_drag_drop = 1;
        g->view.next("states_play", -1);
        ASSERT_STREQ(g->view.current, "states_play");
        // Pointer events wait while the start-up transition runs.
        game_trans_loop(*g, 1.0f);
        ASSERT_FALSE(game_trans_active());
    }

    int me = 0, enemy = 0, a = 0, b = 0;
};

TEST_F(PlayScreen, MouseDragSendsAndWheelAndKeysSetTheShare) {
    Kestro& k = g->data.kestro;
    build_match(k);
    sign_in_and_play();
    auto* play = dynamic_cast<StatesPlay*>(GameView::find_state("states_play"));
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->player, me);
    EXPECT_EQ(g->ui.options[UI_DRAG_DROP], 1);
    int percent = g->ui.percent;
    ASSERT_GE(percent, 5);

    float before = k.items[a].ships_value;
    drag(a, b);
    _main_tick();
    ASSERT_EQ(fleets(k), 1);
    Item const* f = last_fleet(k);
    EXPECT_EQ(f->owner_n, me);
    EXPECT_EQ(f->fleet_target, b);
    EXPECT_NEAR(f->fleet_ships, before * percent / 100, 1.01);
    EXPECT_NEAR(k.items[a].ships_value, before - f->fleet_ships, 0.01);
    // The selection went with the order.
    EXPECT_EQ(g->ui.marks[a], 0);

    // The wheel turned away from the player raises the share; '7' sets 70.
    push_wheel(1);
    _main_tick();
    EXPECT_EQ(g->ui.percent, percent + 5 > 100 ? 100 : percent + 5);
    push_text("7");
    _main_tick();
    EXPECT_EQ(g->ui.percent, 70);
    before = k.items[a].ships_value;
    drag(a, b);
    _main_tick();
    ASSERT_EQ(fleets(k), 2);
    EXPECT_NEAR(last_fleet(k)->fleet_ships, before * 70 / 100, 1.01);
}

TEST_F(PlayScreen, AsANetworkClientTheOrderIsPredictedThenServed) {
    auto remote = std::make_unique<Kestro>();
    build_match(*remote);
    int remote_a = a, remote_b = b;
    NetServer server;
    server.init("127.0.0.1", 0, "server", "Server", "");
    ASSERT_TRUE(server.open());
    auto serve = [&] {
        kestro_server_loop(&server, *remote);
        server.loop(1);
        NetMessage m;
        while (server.poll(&m)) kestro_server_handle(&server, *remote, m);
    };
    auto remote_fleets = [&] { return fleets(*remote); };

    snprintf(g->settings.uid, sizeof g->settings.uid, "%s", "u1");
    snprintf(g->settings.uname, sizeof g->settings.uname, "%s", "alice");
    ASSERT_TRUE(game_client_init(*g, "127.0.0.1", server.port, ""));
    Kestro& k = g->data.kestro;
    auto local_of = [&](int server_n) {
        for (int i = 1; i < k.top; ++i)
            if (k.items[i].in_use == 1 && k.items[i].server_n == server_n) return i;
        return 0;
    };
    bool ready = false;
    for (int i = 0; i < 600 && !ready; ++i) {
        serve();
        game_client_loop(*g);
        ready = local_of(remote_a) && local_of(remote_b);
    }
    ASSERT_TRUE(ready);
    sign_in_and_play();
    a = local_of(remote_a);
    b = local_of(remote_b);
    auto* play = dynamic_cast<StatesPlay*>(GameView::find_state("states_play"));
    ASSERT_NE(play, nullptr);
    ASSERT_NE(play->player, 0);
    EXPECT_EQ(k.items[a].owner_n, play->player);

    drag(a, b);
    _main_event_poll();
    // Predicted at once, before any network traffic.
    EXPECT_EQ(fleets(k), 1);
    bool served = false;
    for (int i = 0; i < 600 && !served; ++i) {
        serve();
        game_client_loop(*g);
        served = remote_fleets() == 1;
    }
    ASSERT_TRUE(served);
    EXPECT_EQ(last_fleet(*remote)->fleet_target, remote_b);
    // After the records come back the client holds one fleet: the server's,
    // adopted in place of the prediction.
    bool adopted = false;
    for (int i = 0; i < 600 && !adopted; ++i) {
        serve();
        game_client_loop(*g);
        Item const* f = last_fleet(k);
        adopted = f && f->server_n != 0;
    }
    ASSERT_TRUE(adopted);
    for (int i = 0; i < 30; ++i) {
        serve();
        game_client_loop(*g);
    }
    EXPECT_EQ(fleets(k), 1);
    game_client_deinit(*g);
    server.deinit();
}

}  // namespace
