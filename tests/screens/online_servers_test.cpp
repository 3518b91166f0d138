// The built-in online client in a real Lua state against the stand-in home
// server and a match server, both the real program run headless on
// loopback: the password challenge with the account service's token, the
// greeting, the map, a star's Play button, the match and the way back.
#include "builds_web.h"
#include "game_client.h"
#include "game_web.h"
#include "menus.h"
#include "mods_fixture.h"
#include "net.h"
#include "online_servers.h"
#include "web_standin.h"
#include "zem_driver.h"

namespace {

class OnlineServers : public ModsFixture {
protected:
    void SetUp() override {
        ModsFixture::SetUp();
        servers.start(docs.root);
        ASSERT_GT(home.pid, 0);
        ASSERT_GT(match.pid, 0);
        // The identity a login reply leaves behind, and the token the
        // account service makes for it (tests/standin_account_service.py).
        snprintf(game->settings.uid, sizeof game->settings.uid, "u1");
        snprintf(game->settings.uname, sizeof game->settings.uname, "alice");
        std::string key = md5hex("u1|device");
        snprintf(game->settings.login_key, sizeof game->settings.login_key, "%s", key.c_str());
        std::string want = md5hex("pw|u1|alice").substr(0, 15);
        std::string token = mk_mask(want, key.substr(0, 15));
        snprintf(game->login_server, sizeof game->login_server, "127.0.0.1:%d", home_port);
        snprintf(game->login_token, sizeof game->login_token, "%s", token.c_str());
        game->online = 1;
        ASSERT_TRUE(until([&] { return servers.up(); }));
    }
    // What the play menu does: the built-in client as the running mod.
    void start_play() {
        snprintf(game->mod_file, sizeof game->mod_file, "%s/mod_play.lua", dir.c_str());
        mods_restart(*game, 0, var(VAR_DICT, 0));
        ASSERT_NE(game->client, nullptr);
    }
    void TearDown() override {
        ModsFixture::TearDown();
        home.stop();
        match.stop();
    }
    void frame() {
        game_client_loop(*game);
        if (game->mods) {
            game->mods->loop(1.0f / 60);
            mods_loop(*game);
        }
    }
    // Runs frames until done() holds; false after about 20 seconds.
    template <typename F>
    bool until(F done) {
        for (int i = 0; i < 4000; i++) {
            frame();
            if (done()) return true;
            usleep(5000);
        }
        return false;
    }
    std::string state() { return api().param_get("state").__str__(); }
    Kestro& k() { return game->data.kestro; }
    int planets(char const* owner_uid = nullptr) { return online_planets(k(), owner_uid); }
    int button(std::string const& name) { return online_button(k(), name); }
    void tap(int n) {
        for (char const* type : {"ui:down", "ui:up"}) {
            var e(VAR_DICT, 0);
            e["type"] = var(type);
            e["value"] = var(k().items[n].button_name);
            e["x"] = var(k().items[n].position_x);
            e["y"] = var(k().items[n].position_y);
            e["dx"] = var(0);
            e["dy"] = var(0);
            e["n"] = var(n);
            e["b"] = var(1);
            mods_event(*game, e);
        }
    }

    StandinServers servers;
    int home_port = servers.home_port, match_port = servers.match_port;
    LoggedServer& home = servers.home;
    LoggedServer& match = servers.match;
};

TEST_F(OnlineServers, GreetMapPlayAndComeBack) {
    start_play();
    // The password challenge passes; the home server logs the greeting in order.
    ASSERT_TRUE(until([&] { return home.logged("greeting u1 opts,cookie,session,vinfo"); })) << home.text();
    ASSERT_TRUE(until([&] { return state() == "scene" && planets() == 5; })) << state();
    EXPECT_EQ(api().param_get("data").__str__(), "cookie-1");  // a new cookie for an empty one
    EXPECT_FALSE(home.logged("play"));  // the home server never plays

    // A star, its buttons, Play.
    int star = 0;
    for (int i = 1; i < k().top && !star; i++)
        if (k().items[i].in_use == 1 && k().items[i].has_planet) star = i;
    tap(star);
    int play = 0;
    ASSERT_TRUE(until([&] { return (play = button("map:play/1")) != 0 || (play = button("map:play/2")) ||
                                   (play = button("map:play/3")) || (play = button("map:play/4")) ||
                                   (play = button("map:play/5")); }));
    tap(play);

    // The match server: the saved cookie, a user of our own, our planets.
    ASSERT_TRUE(until([&] { return state() == "play" && planets("u1") >= 1; })) << state();
    EXPECT_TRUE(match.logged("net:cookie u1 'cookie-1'")) << match.text();
    EXPECT_TRUE(match.logged("net:request u1 'star:")) << match.text();

    // The match server goes away: back on the home server's map.
    match.stop();
    ASSERT_TRUE(until([&] { return state() == "scene" && planets() == 5; })) << state();
    EXPECT_NE(home.text().find("greeting u1"), home.text().rfind("greeting u1"));
    EXPECT_EQ(std::string(game->client->host) + ":" + std::to_string(game->client->port),
              "127.0.0.1:" + std::to_string(home_port));
    EXPECT_TRUE(host().is_okay());
}

TEST_F(OnlineServers, AWrongTokenIsRefused) {
    // A token for another name: the challenge fails and nothing is greeted.
    std::string key(game->settings.login_key);
    std::string token = mk_mask(md5hex("pw|u1|mallory").substr(0, 15), key.substr(0, 15));
    snprintf(game->login_token, sizeof game->login_token, "%s", token.c_str());
    start_play();
    // The server answers the challenge by closing the connection.
    ASSERT_TRUE(until([&] { return game->client->is_open == 0; }));
    EXPECT_FALSE(home.logged("greeting u1")) << home.text();
}

// The token of a real login reply from the stand-in account service passes
// the home server's challenge.
TEST_F(OnlineServers, TheAccountServiceTokenPassesTheChallenge) {
    StandinService svc({"--match-server", "127.0.0.1:" + std::to_string(home_port), "--match-password",
                        "pw"});
    memset(&game->settings, 0, sizeof game->settings);
    settings_apply_load(game->settings, nullptr, 0, nullptr, 0);
    game_settings_sync(*game);
    menus_init(*game);
    game->view.next("menus_login", -1);
    zem_web_init();
    game_web_init();
    ASSERT_TRUE(game_web_set_service(svc.address().c_str()));
    for (int round = 0; round < 2; round++) {  // quick play, then again with the name it got
        game->do_login();
        for (int i = 0; i < 2000 && game_web_queue_size() > 0; i++) {
            game_web_loop(builds_web_host(*game));
            usleep(5000);
        }
        ASSERT_EQ(game->settings.logged_in, 1);
        EXPECT_EQ(std::string(game->login_server), "127.0.0.1:" + std::to_string(home_port));
        start_play();
        std::string uid = game->settings.uid;
        ASSERT_TRUE(until([&] { return home.logged("greeting " + uid + " opts,cookie,session,vinfo"); }))
            << home.text();
        mods_deinit(*game);
    }
    game_web_deinit();
    zem_web_deinit();
    builds_web_host_free();
    GameView::unregister_states();
}

}  // namespace
