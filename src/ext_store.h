// The store's hooks: start-up and per-frame work, the receipts sent with the
// login and receipts requests, and the account service's answers.
//
// "receipts.dat" holds the purchases made on this device (a JSON object of
// receipt id to receipt), "valid.dat" what the service has validated (receipt
// id to number, non-zero = validated).
#pragma once

#include <string>

struct Game;

void ext_store_init(Game& game);
void ext_store_loop(Game& game);
// {"receipts": the stored receipts not yet validated, "valid": the map}
// as JSON text.
std::string ext_store_web_data_json();
// The service's validation map as JSON text; anything but an object with at
// least one entry is ignored. Stored receipts missing from it get 0.
void ext_store_web_receipts_callback(std::string const& valid_json);
// The decoded "store" reply: shown on the store view screen.
void ext_store_web_store_callback(Game& game, std::string const& store_json);
