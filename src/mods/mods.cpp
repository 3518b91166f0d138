// The mod lifecycle.
#include "mods.h"

#include <cstring>
#include <ctime>

#include "game.h"
#include "kestro_ui.h"
#include "game_client.h"
#include "game_server.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "zem_driver.h"
#include "zem_log.h"

namespace {

struct ModsState {
    int64_t reload_second = -1;  // wall-clock second of the last reload check
    ZemLogAccountRef log;        // mods_log_account, made on first use
    ZemLogAccountRef page_log;   // mods_page_log_account
};

ModsState g_mods;

std::string _hook_state(Game& game) {
    if (!game.mods_api) return "";
    return game.mods_api->param_get("state").__str__();
}

void _hook_event(Game& game, var const& e) { mods_event(game, e); }

bool _starts_with(char const* s, char const* prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

void _switch(Game& game, char const* target) {
    if (std::strcmp(game.view.current, target) != 0) game.view.next(target, 2);
}

// The command-line pairs: every "-word value" but the program's own options.
void _params_from_args(Game& game, ModsAPI& api) {
    static char const* const own[] = {"-name", "-passwd", "-mod", "-headless", "-port"};
    for (int i = 0; i + 1 < game.argc; i++) {
        char const* w = game.argv[i];
        if (!w || w[0] != '-' || !game.argv[i + 1]) continue;
        bool skip = false;
        for (char const* o : own) skip = skip || std::strcmp(w, o) == 0;
        if (!skip) api.param_set(w + 1, var(game.argv[i + 1]));
    }
}

}  // namespace

void _mods_reload_auto_forget() { g_mods.reload_second = -1; }

void mods_restart(Game& game, int loop_now, var params) {
    mods_deinit(game);
    game_mods_hooks_set(GameModsHooks{_hook_state, _hook_event});
    ModsAPI* api = new ModsAPI(game);
    game.mods_api = api;
    _params_from_args(game, *api);

    api->param_set("vinfo", var(_get_game_version_info()));
    api->param_set("version", var(_get_game_version()));
    api->param_set("html", var(""));
    api->param_set("html_page", var(""));
    api->param_set("state", var("menu"));
    api->param_set("tab", var("mods"));
    api->param_set("speed", var(1));
    api->param_set("ticks", var(1));
    api->param_set("name", var(game.settings.uname));
    api->param_set("uid", var(game.settings.uid));
    api->param_set("player", var(0));

    if (game.headless) api->params["headless"] = var(1);
    if (game.port) api->params["port"] = var(game.port);
    if (game.login_server[0]) {
        std::string s = game.login_server;
        size_t colon = s.find(':');
        api->params["host"] = var(s.substr(0, colon));
        api->params["port"] = var(colon == std::string::npos ? std::string() : s.substr(colon + 1));
    }
    api->params["token"] = var(game.login_token);

    api->param_set("platform", var(driver_get_osinfo()));
    api->param_set("gsize", var(game.settings.gsize < 321 ? "phone" : "standard"));
    if (params.__type__() == VAR_DICT) {
        var key, value;
        var it(params.__iter__());
        while (it.__pair__(key, value)) api->param_set(key.__str__(), value);
    }

    // The match's pictures are the mod's, unless a server joined sends them.
    draw_pixart_log_default(mods_log_account());
    game.mods = mods_lua(*api);
    mods_reload(game);
    // init runs whatever the load left behind: a missing or broken main file
    // has been reported by the loader, and a mod without init stops here on
    // the call's error.
    game.mods->init();
    if (loop_now) mods_loop(game);
}

void mods_loop(Game& game) {
    ModsAPI* api = game.mods_api;
    if (!api) return;
    // The screens the mod's state picks are the mod's cost, unless an
    // outside source's data made the state (below).
    ZemLogSource source(mods_log_account());
    mods_reload_auto(game);
    api->log_flush(game.mods && !game.mods->is_okay());
    api->poke.loop(0);
    std::string state = api->param_get("state").__str__();
    double player2 = api->param_get("player2").__num__();
    if (game.headless) {
        api->state_source = nullptr;  // no screens here
        if (state == "quit") {
            Event e{};
            e.type = EVT_QUIT;
            game.event(e);
        }
        return;
    }
    api->param_set("orient", var(game_get_sw() < game_get_sh()));

    char const* current = game.view.current;
    if (_starts_with(current, "menus_settings_") && state != "play") return;
    if (_starts_with(current, "menus_error") || _starts_with(current, "menus_webiap") ||
        _starts_with(current, "ext_store_view"))
        return;

    // The screen is picked now, on the account of the source the state was
    // set for: an outside one whose data it is pays for the switch, whenever
    // and under whatever it comes.
    ZemLogAccountRef const asked = std::move(api->state_source);
    api->state_source = nullptr;
    ModsPaidBy paid(asked);
    bool one = player2 == 0;
    if (state == "exit") game.quit = 1;
    else if (state == "menu") _switch(game, "states_menu");
    else if (state == "login") _switch(game, "menus_login");
    else if (state == "play") _switch(game, one ? "states_play" : "states_play2");
    else if (state == "pause") _switch(game, one ? "states_pause" : "states_pause2");
    else if (state == "xpause") { if (one) _switch(game, "states_pause"); }
    else if (state == "lobby") _switch(game, "states_lobby");
    else if (state == "xlobby") {
        if (game.view.state_call(var("lobby:split")).__bool__()) _switch(game, "states_lobby");
        if (!game.view.state_call(var("lobby:split")).__bool__()) _switch(game, "states_xlobby");
    }
    else if (state == "scene") _switch(game, "states_scene");
    else if (state == "dialog") _switch(game, "states_dialog");
    else if (state == "overlay") _switch(game, "states_overlay");
    else if (state == "tabs" || state == "xtabs") _switch(game, "states_tabs");
    else if (state == "quit") {
        // Each tick on which the state is still "quit" pops one more screen.
        game_client_deinit(game);
        game_server_deinit(game);
        game.view.pop(2);
    }
}

void mods_event(Game& game, var e) {
    if (!game.mods_api) return;
    // The mod's next loop may set what an outside source tells it now.
    if (ZemLogAccountRef outside = mods_outside_source()) game.mods_api->heard_from = std::move(outside);
    ZemLogSource source(mods_log_account());
    if (e.__type__() == VAR_DICT && e.__has__(var("type")) && e["type"] == "mods_popup_dismiss") {
        // The page text is cleared without a rebuild.
        game.mods_api->popup_dismiss();
        game.mods_api->params["html"] = var("");
        return;
    }
    if (game.mods) game.mods->event(e);
    mods_loop(game);
}

void mods_reload(Game& game) {
    ModsAPI* api = game.mods_api;
    if (!api) return;
    api->log.clear();
    api->_data_forget();
    zem_log("mods_reload: %s\n", game.mod_file);
    // The environment's built-in scripts stay loaded: running them again
    // would undo what they set up (mod_json.lua consumes cjson).
    std::vector<ModScript> kept;
    for (ModScript const& s : api->scripts)
        if (s.builtin && !s.main) kept.push_back(s);
    api->scripts = kept;
    api->require_main(game.mod_file);
}

void mods_reload_auto(Game& game) {
    ModsAPI* api = game.mods_api;
    if (!api) return;
    int64_t now = (int64_t)time(nullptr);
    if (now == g_mods.reload_second) return;
    g_mods.reload_second = now;
    bool changed = false;
    for (ModScript const& s : api->scripts) {
        if (s.mtime == 0) continue;
        // A file that can no longer be read (mtime 0) is left as it is.
        int64_t m = driver_file_mtime(s.path.c_str());
        if (m > s.mtime && m <= now - 2) changed = true;
    }
    if (!changed) return;
    zem_log("reload...\n");
    mods_reload(game);
}

void mods_deinit(Game& game) {
    driver_set_altdir(nullptr);
    game_client_deinit(game);
    game_server_deinit(game);
    sys_init(game.data.kestro);
    game.ui.inited = 0;
    delete game.mods;
    game.mods = nullptr;
    delete game.mods_api;
    game.mods_api = nullptr;
}

ZemLogAccountRef mods_log_account() {
    if (!g_mods.log) g_mods.log = zem_log_account_named("mod");
    return g_mods.log;
}

ZemLogAccountRef mods_page_log_account() {
    if (!g_mods.page_log) g_mods.page_log = zem_log_account_named("mod page");
    return g_mods.page_log;
}

ZemLogAccountRef mods_outside_source() {
    ZemLogAccountRef source = zem_log_source();
    if (source == g_mods.log || source == g_mods.page_log) return nullptr;
    return source;
}

ModsPaidBy::ModsPaidBy(ZemLogAccountRef const& account) {
    if (!account || mods_outside_source()) return;
    own_.emplace();
    source_.emplace(account);
}

void mods_log_clear(Game& game) {
    if (game.mods_api) game.mods_api->log.clear();
}

void mods_console_toggle(Game& game) {
    if (game.mods_api) game.mods_api->console_shown = game.mods_api->console_shown ? 0 : 1;
}
