// Joining a match: the Game's client endpoint, pumped once per frame, and the
// player's two orders, routed over the network when there is an endpoint and
// straight into the local model when there is none.
//
// The join password is mk_mask(password, login key) cut to 15 characters:
// the two hexadecimal texts combined digit by digit by exclusive or over the
// shorter length (upper and lower case alike, any other character counts as
// 0), written in lower case. Without `online` the password is empty.
#pragma once

#include <string>

struct Game;

std::string mk_mask(std::string const& a, std::string const& b);
// The password a client joins with: see above.
std::string game_join_password(Game& game, std::string password);

// Joins the match at host:port; an empty or null host means this program's
// own server (an in-process NetLocal on "localhost"). Any previous client
// endpoint goes first, and the chat starts empty. False when the endpoint
// cannot be made (logged; Game::client stays null). A host that does not
// answer or refuses is reported later through the endpoint's messages.
bool game_client_init(Game& game, char const* host, int port, std::string password);
// Leaves; the chat stays. Safe without an endpoint.
void game_client_deinit(Game& game);
// Once per frame, after game_server_loop: every message of the server goes
// to the match and, unless this program hosts, to the mod as an event.
void game_client_loop(Game& game);

// Sends percent of planet from's ships to planet to (indices of the Game's
// match model).
void game_send(Game& game, int percent, int from, int to);
// Retargets a fleet at a planet.
void game_redirect(Game& game, int fleet, int target);
