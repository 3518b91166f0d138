// The mods that ship in the data folder, run in a real Lua state of a
// headless Game with a fixed step: start one by name (or a small mod of the
// test's own that requires them), step the match as the match runner does,
// and read back what the mod keeps.
#pragma once

#include <string>

#include "bare_server.h"
#include "mods_fixture.h"
#include "kestro.h"
#include "net.h"
#include "states.h"

class DataMods : public ModsFixture {
protected:
    static constexpr float kStep = 1.0f / 60.0f;

    // Starts the data folder's mod file `name` with extra parameters.
    void start_data(std::string const& name, var params = var(VAR_DICT, 0)) {
        snprintf(game->mod_file, sizeof game->mod_file, "%s/data/%s", ZEM_BINARY_DIR, name.c_str());
        mods_restart(*game, 0, params);
        ASSERT_NE(game->mods_api, nullptr);
        ASSERT_NE(game->mods, nullptr);
    }
    // One frame of the match runner: the mod's loop, its housekeeping and,
    // in the match states, the simulation.
    void tick() { run_the_game_sim(*game, kStep); }
    // One frame of the main menu over its match: the mod's loop with the
    // frame time, its housekeeping, then the simulation whatever the state.
    void menu_tick() {
        game->mods->loop(kStep);
        mods_loop(*game);
        sys_loop(game->data.kestro, kStep, 0);
    }
    // Steps until the Lua expression is true; the number of ticks taken, or
    // -1 when `max` ticks pass first.
    int until(std::string const& lua_cond, int max) {
        for (int i = 0; i < max; i++) {
            if (i % 30 == 0 && out("k2.out = (" + lua_cond + ") and 1 or 0") == "1") return i;
            tick();
            if (!game->mods || !game->mods->is_okay()) return -1;
        }
        return out("k2.out = (" + lua_cond + ") and 1 or 0") == "1" ? max : -1;
    }
    // Starts the data folder's client mod as the player "tester", its form
    // filled for the server at 127.0.0.1 on `port`.
    void start_client(int port) {
        snprintf(game->settings.uid, sizeof game->settings.uid, "tester");
        snprintf(game->settings.uname, sizeof game->settings.uname, "tester");
        var p(VAR_DICT, 0);
        p["host"] = var("127.0.0.1");
        p["port"] = var(std::to_string(port));
        start_data("mod_client.lua", p);
    }
    // Opens `bare` on a free loopback port and has the client mod join it.
    void join_bare(NetServer& bare) {
        bare.init("127.0.0.1", 0, "server", "Server", "");
        ASSERT_TRUE(bare.open());
        start_client(bare.port);
        click("join");
        ASSERT_NE(game->client, nullptr);
    }
    // The player's uid on the bare server, once it has heard the join.
    std::string bare_uid;
    // One frame of the client mod beside `bare`: the frame's messages are
    // sent together, all in the client's inbox before its frame polls them.
    void bare_frame(NetServer& bare, BareSent const& sent) {
        bare_deliver(bare, bare_uid, game->client, sent);
        game_client_loop(*game);
        tick();
    }
    // join_bare, then frames until the bare server has seated the player.
    void join_bare_seated(NetServer& bare) {
        join_bare(bare);
        if (HasFatalFailure()) return;
        for (int i = 0; i < 3000 && bare_uid.empty(); i++) bare_frame(bare, {});
        ASSERT_FALSE(bare_uid.empty());
    }
    std::string param(char const* key) { return api().param_get(key).__str__(); }
    void click(std::string const& value) {
        var e(VAR_DICT, 0);
        e["type"] = var("onclick");
        e["value"] = var(value);
        mods_event(*game, e);
    }
    // A pointer event of the match view ("ui:motion", "ui:down", "ui:up") at
    // match point (x, y).
    void pointer(char const* type, double x, double y = 500) {
        var e(VAR_DICT, 0);
        e["type"] = var(type);
        e["x"] = var(x);
        e["y"] = var(y);
        mods_event(*game, e);
    }
    // Console lines that report a Lua error.
    std::string errors() {
        std::string r;
        for (auto const& l : api().log)
            if (l.find("rror") != std::string::npos || l.find("invalid") != std::string::npos ||
                l.find("missing") != std::string::npos)
                r += l;
        return r;
    }
};
