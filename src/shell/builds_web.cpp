// The Game's side of the account-service client: identity in, login state
// and replies out. Reply bodies are parsed here defensively: a body that is
// not a JSON object yields no members, so a broken reply shows no news and
// syncs nothing, while the identity headers already taken still stand.
#include "builds_web.h"

#include <cstring>

#include "builds.h"
#include "game.h"
#include "game_server.h"
#include "game_web_sync.h"
#include "gamewrap.h"
#include "zem_json.h"
#include "zem_log.h"
#include "zem_social.h"

namespace {

void _builds_store_receipts(var valid) {
    if (auto f = game_hooks().store_receipts) f(valid);
}

// A member's text: strings as they are, anything else as its JSON.
std::string _builds_web_text(var& v) {
    if (v.__type__() == VAR_STRING) return v.__str__();
    if (v.__type__() == VAR_NONE) return "";
    return json_encode(v);
}

// A reply body as a dict, all or nothing: a cut-off body gives no members.
var _builds_web_body(std::string const& body, char const* what) {
    var j;
    if (json_decode_strict(j, body.data(), (int)body.size()) && j.__type__() == VAR_DICT) return j;
    zem_log("%s: the reply body is not a JSON object\n", what);
    return var(VAR_DICT, 0);
}

class ShellWebHost : public GameWebHost {
public:
    explicit ShellWebHost(Game& g) : game(g) {}

    void settings_sync() override { game_settings_sync(game); }

    GameWebIdentity identity() override {
        Settings const& s = game.settings;
        GameWebIdentity id;
        id.lid = s.lid;
        id.web_name = s.web_name;
        id.web_token = s.web_token;
        id.web_passwd = s.web_passwd;
        id.udid = s.udid;
        id.name = s.name;
        id.suuid = social_user_uuid();
        id.sname = social_user_name();
        return id;
    }

    bool debug_server() override { return builds_get_debug_server(game); }
    std::string version_info() override { return _get_game_version_info(); }
    std::string osinfo() override { return "Linux"; }

    std::string sync_doc() override {
        std::string text;
        settings_doc_load("sync.dat", text);
        return text;
    }

    std::string store_data_json() override {
        auto f = game_hooks().store_data_json;
        return f ? f() : std::string();
    }

    void clear_account() override {
        std::memset(game.settings.uid, 0, sizeof game.settings.uid);
        std::memset(game.settings.uname, 0, sizeof game.settings.uname);
    }

    void set_login(GameWebLogin const& login) override {
        Settings& s = game.settings;
        settings_text_set(s.uid, sizeof s.uid, login.uid.c_str());
        settings_text_set(s.uname, sizeof s.uname, login.uname.c_str());
        settings_text_set(game.login_server, sizeof game.login_server, login.server.c_str());
        settings_text_set(game.login_token, sizeof game.login_token, login.token.c_str());
        s.news_count = login.news_count;
        s.logged_in = 1;
        if (login.named) {
            std::memset(s.qname, 0, sizeof s.qname);
            std::memset(s.email, 0, sizeof s.email);
        } else {
            settings_text_set(s.qname, sizeof s.qname, login.qname.c_str());
        }
        settings_text_set(s.login_key, sizeof s.login_key, login.login_key.c_str());
    }

    void one_moment() override { builds_web_screen_call(game, 0, "one_moment", ""); }

    void show_error(std::string const& text) override {
        if (game.headless) return;
        game.view.push("menus_error", 2);
        builds_web_screen_call(game, 0, "content", text);
    }

    void login_body(std::string const& body) override {
        var j = _builds_web_body(body, "login");
        std::string html = j.__has__(var("html")) ? _builds_web_text(j["html"]) : "";
        if (j.__has__(var("sync"))) game_web_handle_sync(game, _builds_web_text(j["sync"]));
        // The rank's number as any value reads: "3" from a service that
        // writes numbers as text counts too; a missing one is 0.
        var rank = j.__has__(var("rank")) ? j["rank"] : var();
        game_web_handle_rank(*this, game_web_rank_value(rank.__num__()));
        if (j.__has__(var("valid"))) _builds_store_receipts(j["valid"]);
        builds_game_web_handle_login_content(game, html);
    }

    void receipts_body(std::string const& body) override {
        var j = _builds_web_body(body, "receipts");
        if (j.__has__(var("valid"))) _builds_store_receipts(j["valid"]);
    }

    void store_body(std::string const& body) override {
        if (auto f = game_hooks().store_products) f(_builds_web_body(body, "store"));
    }

    void achievement(std::string const& name, double value) override {
        social_achievement_set(name.c_str(), value);
    }

    bool has_mod() override { return game.mods != nullptr; }
    void mod_event(std::string const& type, std::string const& value) override {
        var e(VAR_DICT, 0);
        e["type"] = var(type);
        e["value"] = var(value);
        game_mods_event(game, e);
    }

    Game& game;
};

struct BuildsWebState {
    ShellWebHost* host = nullptr;
};

BuildsWebState g_builds_web;

}  // namespace

GameWebHost& builds_web_host(Game& game) {
    if (!g_builds_web.host || &g_builds_web.host->game != &game) {
        delete g_builds_web.host;
        g_builds_web.host = new ShellWebHost(game);
    }
    return *g_builds_web.host;
}

void builds_web_host_free() {
    delete g_builds_web.host;
    g_builds_web.host = nullptr;
}

void builds_web_screen_call(Game& game, int entry, char const* type, std::string const& value) {
    State* s = game.view.get_state(entry);
    if (!s) return;
    var msg(VAR_DICT, 0);
    msg["type"] = var(type);
    if (std::strcmp(type, "one_moment") != 0) msg["value"] = var(value);
    s->call(msg);
}

void builds_game_web_handle_login_content(Game& game, std::string const& html) {
    if (game.headless) return;  // a server has no screens to show news on
    game.view.pop(2);
    game.view.next("menus_main", 2);
    game.view.push("menus_news", 2);
    builds_web_screen_call(game, 0, "content", html);
}
