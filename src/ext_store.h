// The store's hooks: start-up and per-frame work, the receipts sent with the
// login and receipts requests, and the account service's answers.
//
// "receipts.dat" holds the purchases made on this device (a JSON object of
// receipt id to receipt), "valid.dat" what the service has validated (receipt
// id to number, non-zero = validated).
#pragma once

#include <string>

#include "zem_var.h"

struct Game;

void ext_store_init(Game& game);
void ext_store_loop(Game& game);
// {"receipts": the stored receipts not yet validated, "valid": the map}.
var ext_store_web_data();
std::string ext_store_web_data_json();
// The service's validation map; anything but a dict with at least one entry
// is ignored. Stored receipts missing from it get 0; saved as "valid.dat".
void ext_store_web_receipts_callback(var valid);
// The decoded "store" reply: handed to the store view screen, pushed on top.
void ext_store_web_store_callback(var value);
