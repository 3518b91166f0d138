// Developer test screens.
//
// The loop-back test runs inside Test::init: the screen stays unresponsive
// for its 100 passes (a little over 100 ms plus network time). The client
// joins with the server's own per-player key as its password, so its frames
// pass the challenge and reach the server's inbox.
#include "test.h"

#include <SDL_opengl.h>

#include <memory>

#include "game.h"
#include "net.h"
#include "states.h"
#include "zem_driver.h"
#include "zem_gfx.h"
#include "zem_log.h"

namespace {

constexpr int TEST_PASSES = 100;

void _test_log_polled(Net& net, char const* who) {
    NetMessage m;
    if (net.poll(&m))
        zem_log("%s: [%s] %s '%s'\n", who, m.uid.c_str(), m.type.c_str(), m.data.c_str());
}

// Escape leaves, space rebuilds; true when the screen was left.
bool _test_keys(State& s, Event const& e) {
    if (e.type != EVT_KEYDOWN) return false;
    if (e.key == ZEM_KEY_ESCAPE) {
        s.game->view.next("menus_splash", 2);
        return true;
    }
    if (e.key == ZEM_KEY_SPACE) s.init();
    return false;
}

void _test_paint_begin() {
    gfx_set_size(game_get_sw(), game_get_sh());
    if (shell_video_ok()) gfx_clear();
    gfx_ortho();
}

}  // namespace

void Test::init() {
    zem_log("test ...\n");
    std::unique_ptr<NetServer> server(new NetServer());
    std::unique_ptr<NetClient> client(new NetClient());
    server->init("", port, "server", "Server", password);
    if (!server->open()) zem_log("test: the server transport did not open on port %d\n", port);
    std::string key = net_token(std::string(password) + "|client|Client");
    client->init("127.0.0.1", server->port, "client", "Client", key);
    if (!client->open()) zem_log("test: the client transport did not open\n");

    for (int i = 0; i < TEST_PASSES; i++) {
        client->loop(0);
        server->loop(0);
        _test_log_polled(*client, "client");
        _test_log_polled(*server, "server");
        driver_timer_delay(1);
        if (i == 25) client->send("hello world", NET_FLAG_RELIABLE);
        if (i == 50) server->send("delta update", NET_FLAG_RELIABLE);
        if (i == 75) client->deinit();
    }
    client->deinit();
    server->deinit();
}

void Test::paint() { _test_paint_begin(); }

void Test::event(Event e) { _test_keys(*this, e); }

void Test::loop(float dt) { (void)dt; }

void test_init(Game& game) {
    GameView::register_state("test", new Test(game));
    GameView::register_state("test_magnetset", placeholder_state_new(game, "test_magnetset"));
}
