// Developer test screens.
//
// The loop-back test runs inside Test::init: the screen stays unresponsive
// for its 100 passes (a little over 100 ms plus network time). The client
// joins with the server's own per-player key as its password, so its frames
// pass the challenge and reach the server's inbox.
#include "test.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "game.h"
#include "kestro_ui.h"
#include "net.h"
#include "zem_driver.h"
#include "zem_gfx.h"
#include "zem_log.h"

namespace {

constexpr int TEST_PASSES = 100;

// Takes at most one message per call, so a pass of the loop-back test logs no more than one for
// each side.
void _test_log_polled(Net& net, char const* who) {
    NetMessage m;
    if (net.poll(&m))
        zem_log("%s: [%s] %s '%s'\n", who, m.uid.c_str(), m.type.c_str(), m.data.c_str());
}

// Clamps v into [lo, hi]; an empty range gives its middle.
float _test_clamp(float v, float lo, float hi) {
    // A planet of radius 30 on a screen 120 wide gives lo 70 and hi 50, so it lands at 60, the
    // centre.
    if (hi < lo) return (lo + hi) / 2;
    return v < lo ? lo : v > hi ? hi : v;
}

// 100 + a random offset that keeps 100 free at either end; the middle when
// there is no room.
float _test_random_in(int size) {
    // A size of 800 leaves a room of 600 and results from 100 to 699. Without room no random
    // number is drawn.
    int room = size - 200;
    if (room <= 0) return (float)size / 2;
    return (float)(100 + rand() % room);
}

void _test_paint_begin() {
    gfx_set_size(game_get_sw(), game_get_sh());
    gfx_clear();
    gfx_ortho();
}

}  // namespace

void TestState::rebuild() { root.reset(new Container()); }

void TestState::paint_root() {
    root->resize();
    root->paint();
}

void TestState::paint() {
    _test_paint_begin();
    paint_root();
}

// Space runs the derived screen's init, which replaces root, so the same event then goes to the
// new container. Don't hold a pointer to a child of root across this call.
var TestState::screen_event(Event e) {
    if (e.type == EVT_KEYDOWN && e.key == ZEM_KEY_ESCAPE) game->view.next("menus_splash", 2);
    if (e.type == EVT_KEYDOWN && e.key == ZEM_KEY_SPACE) init();
    return root->event(&e);
}

void TestState::event(Event e) { screen_event(e); }

void TestState::loop(float dt) {
    (void)dt;
    root->loop();
}

void Test::init() {
    zem_log("test ...\n");
    rebuild();
    std::unique_ptr<NetServer> server(new NetServer());
    std::unique_ptr<NetClient> client(new NetClient());
    server->init("", port, "server", "Server", password);
    if (!server->open()) zem_log("test: the server transport did not open on port %d\n", port);
    // The id and name in this text must be the ones given to the client's init below, or the key
    // is not the server's key for that player.
    std::string key = net_token(std::string(password) + "|client|Client");
    // Uses the server's own port field, read after open, rather than the requested one, because a
    // request of 0 lets the system choose.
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
        // The remaining passes still call loop and poll on the closed client, and deinit runs once
        // more after the loop, so all three have to accept a closed client.
        if (i == 75) client->deinit();
    }
    client->deinit();
    server->deinit();
}

void TestMagnetSet::init() {
    // Raised before the build, so the first map uses seed 1 and each press of space shows the next
    // one.
    seed++;
    running = 1;
    zem_log("seed: %d\n", seed);
    int w = game_get_sw(), h = game_get_sh();
    rebuild();
    Widget* screen = new Widget();
    screen->style.base().w = (float)w;
    screen->style.base().h = (float)h;
    root->add(screen, 0, 0);
    Widget* quit = new Widget();
    quit->name = "quit";
    quit->focusable = 1;
    quit->style.base().w = 34;
    quit->style.base().h = 34;
    quit->style.base().bg_image = gfx_img_load("quit");
    // screen_event hands this action back when the button fires, and TestMagnetSet::event compares
    // its "type" with "quit".
    var action(VAR_DICT, 0);
    action["type"] = var("quit");
    quit->actions[0] = action;
    root->add(quit, w - 44, 0);
    test_magnetset_build(*game, seed, w, h);
}

void TestMagnetSet::paint() {
    _test_paint_begin();
    sys_paint(game->data.kestro, game->ui, 0, 1);
    ui_paint(game->data.kestro, game->ui, 0);
    gfx_ortho();
    // Drawn last so that the quit button lies over the map and the match UI.
    paint_root();
}

void TestMagnetSet::event(Event e) {
    var action = screen_event(e);
    if (action.__type__() == VAR_DICT && action["type"] == "quit") game->view.next("menus_splash", 2);
    // The match UI gets every event, including one that has just triggered the quit button or a
    // screen key.
    ui_event(game->data.kestro, game->ui, 0, e);
}

// Particles age with the match, so the bursts of the map fade out.
void TestMagnetSet::loop(float dt) {
    root->loop();
    if (running) sys_loop(game->data.kestro, dt, 1);
}

void test_magnetset_build(Game& game, int seed, int w, int h) {
    Kestro& k = game.data.kestro;
    // Must come before the first rand call below. The number and order of those calls also decide
    // the map, so adding or moving one changes what every seed gives.
    srand((unsigned)seed);
    sys_init(k);
    kestro_seed(k, (uint64_t)seed);
    // The memcpy below copies raw bytes, so the two blocks must stay equal in size.
    static_assert(sizeof game.ui.options == sizeof game.settings.ui, "the UI option block");
    std::memcpy(game.ui.options, game.settings.ui, sizeof game.ui.options);

    struct UserDef {
        char const* name;
        int color;
        char const* style;
    };
    static const UserDef users[4] = {
        {"neutral", 0x555555, "neutral"},
        {"player", 0x00FF00, "gas"},
        {"enemy", 0xFF0000, "lava"},
        {"enemy", 0x5555FF, "ice"},
    };
    int user_n[4] = {};
    for (int u = 0; u < 4; u++) {
        Item& it = user_init(k, users[u].name, users[u].color, 0);
        if (u == 0) {
            it.ships_production_enabled = 0;
            it.user_neutral = 1;
        }
        if (u == 1) it.has_player = 1;
        planet_style_init(k, it.n, users[u].color, users[u].color, users[u].style, "planet-aura",
                          nullptr);
        // Planets refer to their owner by this item number, in the order of the users table, with
        // the neutral user at index 0.
        user_n[u] = it.n;
    }

    std::vector<int> planets;
    for (int i = 0; i < 24; i++) {
        if (i >= 21) continue;
        // Owners take turns: indices 0 to 20 give the neutral user six planets and the other three
        // five each. Index 20 is the neutral one with g 5, the last of the marked planets.
        int u = i % 4, g = i / 4;
        bool marked = u == 0 && (g == 1 || g == 3 || g == 5);
        // Marked neutral planets get 105, 155 and 205, the other neutral ones 100, 150 and 200.
        // The odd 5 is how the last loop of this function recognises them.
        float production = (float)(100 + 25 * g - (marked ? 20 : 0));
        float x = _test_random_in(w);
        float y = _test_random_in(h);
        float ships = (float)(rand() % 200);
        Item& p = planet_init(k, user_n[u], x, y, production, ships);
        // Item number 0 means no planet was made, so it is left out of the list the later loops
        // index with.
        if (p.n == 0) continue;
        p.mass = 1;
        p.collide_r += marked ? 25.0f : 15.0f;
        planets.push_back(p.n);
    }

    // The first 200 passes shake each planet by up to 10 points per axis before settling, which
    // helps crowded ones get past each other. The last 50 only clamp and settle, so the map comes
    // to rest.
    for (int pass = 0; pass < 250; pass++) {
        for (int n : planets) {
            Item& p = k.items[n];
            if (pass < 200) {
                p.position_x += (float)((double)rand() / 2147483648.0 * 20.0 - 10.0);
                p.position_y += (float)((double)rand() / 2147483648.0 * 20.0 - 10.0);
            }
            float r = p.planet_r;
            // Keeps the planet's rim, not just its centre, at least 40 points from the screen
            // edge.
            p.position_x = _test_clamp(p.position_x, r + 40, (float)w - 40 - r);
            p.position_y = _test_clamp(p.position_y, r + 40, (float)h - 40 - r);
        }
        k2_settle(k, 0, 0, 0, 0);
    }

    for (int n : planets) {
        Item& p = k.items[n];
        if (p.owner_n != user_n[0]) continue;
        // Adding 20 undoes the reduction for marked planets: 105, 155 and 205 become 125, 175 and
        // 225. Unmarked neutral ones give 120, 170 and 220 and are passed over. Changing the
        // production formula means changing these three numbers too.
        int mark = kestro_f2i((double)p.ships_production + 20);
        if (mark != 125 && mark != 175 && mark != 225) continue;
        parts_planet_explode(k, p.position_x, p.position_y, p.planet_r);
        planet_style_init(k, n, 0x555555, 0x555555, "neutral", "planet-aura", nullptr);
    }
    k.clock = 100;
    game.ui.inited = 0;
}

void test_init(Game& game) {
    GameView::register_state("test", new Test(game));
    GameView::register_state("test_magnetset", new TestMagnetSet(game));
}
