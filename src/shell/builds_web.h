// The Game's account-service host: what the account-service client reads
// from and writes to the rest of the program.
#pragma once

#include <string>

#include "game_web.h"

struct Game;

// The host for this game (made on first use, kept until freed).
GameWebHost& builds_web_host(Game& game);
void builds_web_host_free();
// Hands a {"type", "value"} message to the screen of stack entry `entry`.
void builds_web_screen_call(Game& game, int entry, char const* type, std::string const& value);
// After a login: back to the main menu with the news screen on top.
void builds_game_web_handle_login_content(Game& game, std::string const& html);
