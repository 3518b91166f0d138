// The server endpoint of the Game and the hand-off of received messages.
//
// Order inside one frame: the match's item records go out (only while the
// mod's state is "play"), then the transport is serviced, then every message
// in the inbox goes first to the match sync and then to the mod. The
// endpoint may disappear while a message is handled (the mod stops hosting): the loop
// reads Game::server again before every poll. Joined connections, players
// and watchers alike, stay until they leave; the transport bounds the
// connections that have not joined. What a message makes the program
// write is charged to its sender's log account.
#include "game_server.h"

#include <cstdio>
#include <cstring>

#include "chat.h"
#include "game.h"
#include "kestro_sync.h"
#include "net.h"
#include "zem_log.h"

namespace {

struct GameServerState {
    GameModsHooks hooks{};
    Game* host = nullptr;  // the Game whose server is the hosted match
};

GameServerState g_gs;

KestroHost _game_server_host() {
    Game* g = g_gs.host;
    if (!g || !g->server) return KestroHost{nullptr, nullptr};
    return KestroHost{g->server, &g->data.kestro};
}

void _game_server_drop(Game& game) {
    if (!game.server) return;
    game.server->deinit();
    delete game.server;
    game.server = nullptr;
}

void _game_chat_reset(Game& game) {
    if (!game.chat) game.chat = new Chat(game.headless != 0);
    game.chat->reset();
}

}  // namespace

void game_mods_hooks_set(GameModsHooks hooks) { g_gs.hooks = hooks; }

std::string game_mods_state(Game& game) {
    if (!game.mods_api || !g_gs.hooks.state) return "";
    return g_gs.hooks.state(game);
}

bool game_mods_event(Game& game, var const& e) {
    if (!game.mods || !g_gs.hooks.event) return false;
    g_gs.hooks.event(game, e);
    return true;
}

var game_net_event(NetMessage const& m) {
    var e(VAR_DICT, 0);
    e["uid"] = var(m.uid);
    e["type"] = var("net:" + m.type);
    e["value"] = var(m.data);
    e["name"] = var(m.name);
    return e;
}

bool game_server_init(Game& game, int port, std::string password) {
    _game_server_drop(game);
    NetServer* s = new NetServer();
    game.server = s;
    s->init("", port, "server", "Server", password);
    if (!s->open()) {
        // The transport has said why; a server that cannot listen is not
        // kept, so nothing takes this program for a host. A dedicated
        // server has nothing else to do: the crash policy ends it.
        zem_log("game_server_init: cannot host on port %d\n", port);
        _game_server_drop(game);
        if (game.headless) game.host_failed = 1;
        return false;
    }
    game.host_failed = 0;
    // The operator's line: where players reach this server and what runs.
    std::string mod(game.mod_file, strnlen(game.mod_file, sizeof game.mod_file));
    size_t slash = mod.find_last_of('/');
    if (slash != std::string::npos) mod.erase(0, slash + 1);
    zem_log("server: listening on %s:%d (UDP), %s, mod %s\n", s->host.empty() ? "0.0.0.0" : s->host.c_str(),
            s->port, password.empty() ? "no password" : "with a password", mod.empty() ? "(none)" : mod.c_str());
    g_gs.host = &game;
    kestro_sync_set_host(_game_server_host);
    _game_chat_reset(game);
    return true;
}

void game_server_deinit(Game& game) {
    _game_server_drop(game);
    if (g_gs.host == &game) g_gs.host = nullptr;
}

namespace {

// The log account of a player's messages. The connections of one address
// are one outside source, as they share one order floor: a sender cannot
// make itself many fresh accounts by joining again and again under new
// uids, and its leave is charged there too, its connection gone. A message
// of no known address (one queued by hand) is its uid's. The addresses
// share the log's pool, so a crowd of them writes no more than a few. The
// address names the account in the log only, never in a message.
ZemLogAccountRef _game_peer_log(Game& game, std::string const& uid) {
    uint32_t host = 0;
    auto const* server = dynamic_cast<NetServer const*>(game.server);
    if (server && server->sender_address(uid, &host)) {
        unsigned char b[4];
        std::memcpy(b, &host, sizeof b);  // network byte order: a.b.c.d
        char text[32];
        snprintf(text, sizeof text, "peers at %u.%u.%u.%u", b[0], b[1], b[2], b[3]);
        return zem_log_account_pooled(text);
    }
    return zem_log_account_pooled("peer " + zem_log_excerpt(uid, 64));
}

}  // namespace

void game_server_loop(Game& game) {
    if (!game.server) return;
    Kestro& k = game.data.kestro;
    if (game_mods_state(game) == "play") kestro_server_loop(game.server, k);
    // A server on its way out (a stop signal, the mod quitting) waits no more.
    game.server->loop(game_server_blocking_ok(game) && !game.quit ? 1000 : 0);
    NetMessage m("", "", "", "", NET_FLAG_RELIABLE);
    while (game.server && game.server->poll(&m)) {
        ZemLogSource source(_game_peer_log(game, m.uid));
        kestro_server_handle(game.server, k, m);
        if (!game.mods) continue;
        game_mods_event(game, game_net_event(m));
    }
}
