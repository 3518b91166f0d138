// A Game with a real mod runtime for one test: a temporary documents folder,
// a folder for the mod's files, a headless Game (no window, no screens) and
// helpers to start a mod and run Lua in it.
#pragma once

#include <filesystem>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "game.h"
#include "chat.h"
#include "game_client.h"
#include "game_server.h"
#include "mods.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "shell_tempdocs.h"

class ModsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dir = docs.root + "/mod";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        ASSERT_FALSE(ec) << dir << ": " << ec.message();
        game = std::make_unique<Game>();
        game->headless = 1;
        _mods_reload_auto_forget();
        // Every test is a run of its own for the console's copy to the log.
        _mods_log_echo_total_set(MODS_LOG_ECHO_TOTAL);
    }
    // The mod goes first; then the endpoints and the chat it made.
    void TearDown() override {
        mods_deinit(*game);
        game_mods_hooks_set(GameModsHooks{nullptr, nullptr});
        driver_set_altdir(nullptr);
        game_client_deinit(*game);
        game_server_deinit(*game);
        delete game->chat;
        game->chat = nullptr;
        _mods_log_echo_total_set(MODS_LOG_ECHO_TOTAL);
    }

    void write(std::string const& name, std::string const& text) {
        std::ofstream f(dir + "/" + name, std::ios::binary);
        f << text;
    }
    // Writes main.lua and starts it as the mod.
    void start(std::string const& main, std::string const& file = "main.lua") {
        write(file, main);
        snprintf(game->mod_file, sizeof game->mod_file, "%s/%s", dir.c_str(), file.c_str());
        mods_restart(*game, 0, var(VAR_DICT, 0));
        ASSERT_NE(game->mods_api, nullptr);
        ASSERT_NE(game->mods, nullptr);
    }
    ModsAPI& api() { return *game->mods_api; }
    ModsLua& host() { return *static_cast<ModsLua*>(game->mods); }
    // Runs a chunk as a console line would.
    void run(std::string const& lua) { game->mods->script(lua, "test"); }
    // The text of the parameter "out" after running code that sets it.
    std::string out(std::string const& lua) {
        api().params["out"] = var("(not set)");
        run(lua);
        return api().param_get("out").__str__();
    }
    bool log_has(std::string const& text) {
        for (auto const& l : api().log)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

    ShellTempDocs docs;
    std::string dir;
    std::unique_ptr<Game> game;
};
