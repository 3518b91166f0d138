// The Kestrocoin store: the receipts kept until the account service confirms
// them, the purchase callbacks, and the store screen ("ext_store_view").
//
// "receipts.dat" holds the purchases made on this device (a JSON object of
// product id to receipt; receipts are never removed), "valid.dat" what the
// service has confirmed (product id to number, non-zero = confirmed).
// Both are saved atomically; a missing or empty file reads as {}.
//
// No platform purchase service is linked: ext_store_call answers None, so
// the store shows what the service marks "ready" and a product button only
// shows the wait page. _ext_store_callback_receipt is where a purchase
// service plugs in.
#pragma once

#include <string>

#include "menus_common.h"
#include "zem_var.h"

struct Game;

// Does nothing in this build: no platform purchase service to start.
void ext_store_init(Game& game);
// Does nothing in this build: no platform purchase service to poll.
void ext_store_loop(Game& game);

// The two documents. A file that is not a JSON object loads as {} (the
// parser logs why).
var ext_store_receipts_load();
var ext_store_valid_load();
// False (logged) when the file could not be written; the old one stays.
bool ext_store_receipts_save(var receipts);
bool ext_store_valid_save(var valid);

// The purchase service's hook: "store:products" (a list or object of
// {"id", "price"}) and "store:buy" (the product id). None for everything.
var ext_store_call(Game& game, std::string const& command, var arg);

// A purchase of product id completed with this receipt: both files are
// written (the receipt unconfirmed), the "receipts" request is queued and
// the store is told of the success. An empty id is refused (logged). A
// "receipts.dat" that is not a JSON object is first kept aside under a new
// name, so no receipt is ever lost.
void _ext_store_callback_receipt(std::string const& id, std::string const& receipt);
// Only while the store screen is on top: the thank-you page / a pop.
void _ext_store_callback_success();
void _ext_store_callback_failed();

// Whether a stored confirmation counts: its number (as any value reads: "1"
// and true count, "yes" and null do not) is not zero.
bool ext_store_confirmed(var v);
// {"receipts": the stored receipts not yet confirmed, "valid": the map}.
var ext_store_web_data();
std::string ext_store_web_data_json();
// The service's confirmation map; anything but a dict with at least one
// entry is ignored. Stored receipts missing from it get 0; saved as
// "valid.dat".
void ext_store_web_receipts_callback(var valid);
// The decoded "store" reply: registers the store screen on first use, hands
// it the data and pushes it.
void ext_store_web_store_callback(var value);

// The coin amount as shown: digits grouped by three with commas
// (25000 -> "25,000", 1000000 -> "1,000,000").
std::string ext_store_coin_text(long long coins);
// A store number (coins, recent, limit) as an int: the value's number
// ("500" reads 500, None 0) truncated; false (out 0) when it is NaN or
// beyond the int range, where the truncation has no result.
bool ext_store_int(var v, int& out);
// Text made safe inside a quoted markup attribute (& < > " ').
std::string ext_store_attr_escape(std::string const& text);

// The store screen: the product grid built from the store data, the wait
// and thank-you pages, over the screen below it behind a dark veil.
class ExtStoreView : public MenusScreen {
public:
    explicit ExtStoreView(Game& g);
    void init() override;
    void paint() override;
    void event(Event e) override;
    // "success" shows the thank-you page; always None.
    var call(var msg) override;

    void please_wait();
    void do_success();
    // The product page's markup for the current data.
    std::string product_markup();

    var data;  // the last "store" answer, {} before the first
};

constexpr int EXT_STORE_VEIL_ALPHA = 212;
constexpr int EXT_STORE_KEYS = 100;  // products "1" .. "100"
