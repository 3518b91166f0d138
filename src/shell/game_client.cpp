// The client endpoint of the Game and the routing of the player's orders.
//
// Messages polled by the client go to the match sync; they reach the mod only
// when this program hosts no server (a host's mod hears everything from the
// server side) and the type has at least two characters (the one-letter sync
// kinds stay in the match code).
#include "game_client.h"

#include <cstring>

#include "chat.h"
#include "game.h"
#include "kestro_ui.h"
#include "game_server.h"
#include "game_settings.h"
#include "kestro_sync.h"
#include "net.h"
#include "zem_log.h"

namespace {

enum { JOIN_PASSWORD_MAX = 15 };

// A fixed text field of the settings, up to its first NUL or its end.
template <size_t N>
std::string _field(char const (&text)[N]) {
    return std::string(text, strnlen(text, N));
}

// The server joined is one outside source: what its messages make the
// program write is charged to its log account (the same account each time
// that host and port are joined in the run).
struct GameClientState {
    ZemLogAccountRef log;
};

GameClientState g_gc;

void _game_client_drop(Game& game) {
    if (!game.client) return;
    ZemLogSource source(g_gc.log);  // its last messages
    game.client->deinit();
    delete game.client;
    game.client = nullptr;
    g_gc.log = nullptr;
    draw_pixart_log_source(nullptr);
}

bool _client_state_runs_sync(std::string const& state) {
    return state == "play" || state == "pause" || state == "lobby" || state == "xlobby";
}

}  // namespace

std::string mk_mask(std::string const& a, std::string const& b) {
    return mk_mask(a.c_str(), b.c_str(), -1);
}

std::string game_join_password(Game& game, std::string password) {
    if (!game.online) password.clear();
    std::string joined = mk_mask(password, _field(game.settings.login_key));
    if (joined.size() > JOIN_PASSWORD_MAX) joined.resize(JOIN_PASSWORD_MAX);
    return joined;
}

bool game_client_init(Game& game, char const* host, int port, std::string password) {
    _game_client_drop(game);
    std::string where = host ? host : "";
    NetClient* c;
    if (where.empty()) {
        c = new NetLocal();
        where = "localhost";
    } else {
        c = new NetClient();
    }
    game.client = c;
    std::string joined = game_join_password(game, password);
    std::string uid = _field(game.settings.uid), uname = _field(game.settings.uname);
    std::string const shown = zem_log_excerpt(where, 64);
    zem_log("game_client_init: %s %d %s %s\n", shown.c_str(), port, uid.c_str(), uname.c_str());
    c->init(where, port, uid, uname, joined);
    if (!c->open()) {
        zem_log("game_client_init: cannot join %s:%d\n", shown.c_str(), port);
        _game_client_drop(game);
        return false;
    }
    g_gc.log = zem_log_account_named("server " + shown + ":" + std::to_string(port));
    draw_pixart_log_source(g_gc.log);
    kestro_client_set_ui(game.data.kestro, &game.ui_client_view);
    if (!game.chat) game.chat = new Chat(game.headless != 0);
    game.chat->reset();
    return true;
}

void game_client_deinit(Game& game) { _game_client_drop(game); }

void game_client_loop(Game& game) {
    if (!game.client) return;
    Kestro& k = game.data.kestro;
    if (_client_state_runs_sync(game_mods_state(game))) kestro_client_loop(game.client, k);
    ZemLogAccountRef const log = g_gc.log;  // the endpoint may go while a message is handled
    ZemLogSource source(log);
    game.client->loop(0);
    NetMessage m("", "", "", "", NET_FLAG_RELIABLE);
    while (game.client && game.client->poll(&m)) {
        kestro_client_handle(game.client, k, m);
        if (!game.server && game.mods && m.type.size() >= 2) game_mods_event(game, game_net_event(m));
    }
}

void game_send(Game& game, int percent, int from, int to) {
    if (game.client) kestro_client_send(game.client, game.data.kestro, percent, from, to);
    else k2_send(game.data.kestro, percent, from, to);
}

void game_redirect(Game& game, int fleet, int target) {
    if (game.client) kestro_client_redirect(game.client, game.data.kestro, fleet, target);
    else k2_redirect(game.data.kestro, fleet, target);
}
