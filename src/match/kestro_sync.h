// Match synchronisation over the message transport: the server half sends
// item records and carries out orders, the client half mirrors the records
// into its own model and predicts the player's orders.
//
// Messages (numbers as decimal text separated by single spaces):
//   "I"  the 640-byte Item record, reliable; the client's new base of item n
//   "D"  640 bytes: base XOR record per 32-bit word, the word at offset 4
//        holding n plainly (unchanged words are zero and pack small)
//   "S"  a base record for a joining client, followed by its "D"
//   "A"  4096 bytes: byte n = 1 when server item n is live and replicated
//   "R"  reset (join, rejoin, refresh); "X" view and bounds;
//   "F"  "n old_sync new_target new_sync": a fleet renumbered by the server
//   "P"  ping, echoed unreliably; "send" and "redirect": the players' orders
// Every index read from a message is checked against 1..4095 and every
// number must be finite and fit an int before it is used; anything else is
// dropped.
//
// Several models may live in one process (a hosting player, tests with two
// clients): the per-match state of both halves is the model's own
// (Kestro::sync, kestro_sync_state.h), made at its first use and freed with
// the model.
#pragma once

#include <string>

#include "kestro.h"
#include "net.h"

struct KestroUI;

// The endpoint and model of the match this program hosts, if any. The
// application installs the lookup; without one nothing is hosted, so the
// mod-side "sync now" calls do nothing and clients predict their orders.
struct KestroHost {
    Net* server;
    Kestro* model;
};
typedef KestroHost (*kestro_host_fn)();
void kestro_sync_set_host(kestro_host_fn fn);
KestroHost kestro_sync_host();

// Installs the model hooks both halves need (the destroyed-fleet and reset
// notifications), keeping the other hooks. A match's own tables go with its
// model.
void kestro_sync_init();

// Bounds (exclusive) of the numbers in text messages, for net_read_numbers.
// The players' orders carry ints; the client reads sync ids (any 32 bits)
// and echoed clock times, so it takes anything a double holds exactly
// enough to truncate.
constexpr double KESTRO_ORDER_NUMBER_LO = -2147483649.0;
constexpr double KESTRO_ORDER_NUMBER_HI = 2147483648.0;
constexpr double KESTRO_CLIENT_NUMBER_LIMIT = 9.0e15;  // -limit .. limit

// What one player's orders may make the server send. An order that puts a
// fleet on the frame's list of records to send costs one (an order for a
// fleet already on it costs nothing, as it adds no record). A player gets
// back KESTRO_ORDERS_PER_SECOND a second, or two for each planet it owns
// when that is more, and may spend two seconds' worth at once; orders past
// that are refused, and the log counts them once a second. So a band round
// every planet a player owns and as many of its fleets, sent at once and
// again each second, passes on a map of any size, while a player who owns
// few planets cannot make the server send more than a few hundred records
// a second, however many fleets it keeps in flight.
// The floor is the address's: the joined connections from one address (as
// the server sees it) split one KESTRO_ORDERS_PER_SECOND evenly, while
// what each player's planets earn stays its own. A player alone at its
// address gets exactly the above; seats behind one router each still send
// their band round; many seats from one address together get one floor
// and their planets' parts, and a flooding seat spends only its own share.
// On an endpoint without addresses (in process) every player has a floor
// of its own.
constexpr int KESTRO_ORDERS_PER_SECOND = 256;
constexpr int KESTRO_ORDERS_PER_PLANET = 2;
constexpr int KESTRO_ORDER_BURST_SECONDS = 2;

// ---- server ----
void kestro_server_loop(Net* net, Kestro& k);
void kestro_server_handle(Net* net, Kestro& k, NetMessage& m);
void kestro_server_sync_active(Net* net, Kestro& k);
// mode 0: regular sync to uid (or all); mode 1: refresh of one client.
void kestro_server_sync_item(Net* net, Kestro& k, int n, int mode, std::string uid);
void kestro_server_sync_items_all(Net* net, Kestro& k);
void kestro_server_sync_items_now(Net* net, Kestro& k);
void kestro_server_sync_ext(Net* net, Kestro& k, std::string uid);
// Through the hosted match (kestro_sync_host); nothing when not hosting.
void kestro_server_sync_item_now(int n);
void kestro_server_sync_redirect_now(int n, int renumber);
int _kestro_find_uid(Kestro& k, std::string uid);
// n itself below 65536, else the server fleet of that temporary id (0 when
// unknown or no longer that fleet).
int _kestro_server_n_decode(Kestro& k, int n);
void _kestro_server_on_destroy(Kestro& k, int n);
// Orders this match's server refused past their sender's budget.
uint64_t kestro_server_orders_refused(Kestro& k);

// ---- client ----
// What the client asks of the in-match view, which lives above the match:
// a reset makes it refit at its next frame, and a view rectangle from the
// server goes through it. Installed by the shell; null (the default)
// leaves only the model's own view rectangle.
class KestroClientView {
public:
    virtual ~KestroClientView() = default;
    virtual void view_reset(Kestro& k) = 0;
    virtual void view_set(Kestro& k, float x, float y, float w, float h) = 0;
};
void kestro_client_set_ui(Kestro& k, KestroClientView* ui);
void kestro_client_loop(Net* net, Kestro& k);
// Nothing when net->is_local(): the model is shared with the server.
void kestro_client_handle(Net* net, Kestro& k, NetMessage& m);
void kestro_client_send(Net* net, Kestro& k, int percent, int from, int to);
void kestro_client_redirect(Net* net, Kestro& k, int fleet, int target);
// The index to put in an order: the local index when hosting, else the
// server index, or the temporary fleet id of a fleet not yet confirmed.
int _c_unmap(Kestro& k, int local);
bool _c_server();
// The steps of applying records, exposed for tests. The message handlers
// return false for a message too short or naming an index out of range, and
// "I" and "D" also for a record with numbers no sane match has (non-finite
// or far out of range positions, speeds, radii, ship or unit counts); such
// a record changes nothing.
void _kestro_client_handle_item_(Kestro& k, Item rec);
void _kestro_client_new(Kestro& k, Item& rec);
void _kestro_client_update(Kestro& k, Item& rec, bool adopting);
void _kestro_client_remap(Kestro& k, Item& rec);
void _kestro_client_delete(Kestro& k, int s);
bool client_skip_update(Kestro& k, Item const& rec);
bool _kestro_client_handle_active(Kestro& k, std::string const& data);
bool _kestro_client_handle_sync(Kestro& k, std::string const& data);
bool _kestro_client_handle_item(Kestro& k, std::string const& data);
bool _kestro_client_handle_delta(Kestro& k, std::string const& data);
// These log through the endpoint's line limit (the server drives them).
void _kestro_client_handle_reset(Net& net, Kestro& k);
void _kestro_client_handle_ext(Net& net, Kestro& k, std::string const& data);
void _kestro_client_handle_redirect(Net& net, Kestro& k, std::string const& data);
void _kestro_client_sync_map_x_reduce(Kestro& k);
void _kestro_client_sync_map_x_increase(Kestro& k, int s);
