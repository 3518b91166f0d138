// Hosting a match: the Game's server endpoint, pumped once per frame, every
// received message handed to the match sync and then to the running mod as
// {"uid", "type": "net:" + message type, "value": data, "name"}.
//
// The server endpoint is a NetServer bound on every address; its password is
// the host's text unchanged (joining clients prove it through the challenge).
// A dedicated server whose endpoint cannot be opened sets Game::host_failed.
// While it exists the match sync sees it as the hosted match
// (kestro_sync_set_host), so a player hosting and playing shares one model.
#pragma once

#include <string>

#include "zem_var.h"

struct Game;

// The mod runtime as the endpoints' loops need it. The runtime installs these
// when it starts; until then no mod runs: its state reads "" and no event is
// handed on. An event is handed only while Game::mods is set as well.
struct GameModsHooks {
    // The running mod's parameter "state" as text.
    std::string (*state)(Game& game);
    // Hands one event dict to the running mod (mods_event).
    void (*event)(Game& game, var const& e);
};
void game_mods_hooks_set(GameModsHooks hooks);
std::string game_mods_state(Game& game);
// True when the event went to a running mod.
bool game_mods_event(Game& game, var const& e);

// The mod event of a received message.
struct NetMessage;
var game_net_event(NetMessage const& m);

// Starts hosting on port (0: the system picks; the endpoint's port field then
// holds it) with the password. Any previous server endpoint goes first, and
// the chat starts empty. False when the port cannot be bound: the failure is
// logged, no endpoint is kept (Game::server stays null) and the program goes
// on.
bool game_server_init(Game& game, int port, std::string password);
// Stops hosting; the chat stays. Safe without an endpoint.
void game_server_deinit(Game& game);
// Once per frame, before game_client_loop.
void game_server_loop(Game& game);
