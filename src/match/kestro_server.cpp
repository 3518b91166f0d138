// The server half of match synchronisation.
//
// Per frame: dirty items go out whole ("I") at once; once a second every
// replicated item goes out, dirty ones as "I" and the others as a delta
// "D" against the last "I" (the snapshot), plus the live map "A". A client
// that joins gets "R", "X", then "S" + reliable "D" per item, which gives it
// both the base for later deltas and the current record. An item that has
// never gone out whole has no base yet (its snapshot is empty); it goes to
// everyone as "I" first, so the "S" always names its item.
//
// A player's order ("send", "redirect") changes its fleet and marks it; the
// next frame's sync sends each marked fleet whole once, so a flood of
// orders for one fleet costs every client one record a frame, not one per
// order. Orders spread over many fleets are bounded by the player's order
// budget: each newly marked fleet costs one of the orders a second it
// earns (KESTRO_ORDERS_PER_SECOND, more for a player who owns much), and
// what a player orders past it is refused (counted in the log once a
// second), so no player can make the server send every client more order
// records a second than it could honestly ask for. The floor of that
// budget belongs to the address, not the seat: the seated players at one
// address split one KESTRO_ORDERS_PER_SECOND evenly (watchers order
// nothing and take no share), while what a player's own planets earn stays
// its own, so taking many seats from one address multiplies nothing.
//
// The temporary-id lookup maps a client's predicted-fleet id to the server
// fleet its order made. An entry is only trusted while that fleet is still
// in use and still carries the id, so a released and reused slot can never
// be reached through an old id.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "kestro_sync_state.h"
#include "zem_log.h"

namespace {

// A full refresh costs about two reliable packets per replicated item, and
// any joined client can ask for one: each uid gets at most one per
// kRefreshGapMs, unless the transport has let it join again since (a new
// connection needs the whole match at once).
enum { kRefreshGapMs = 1000, kRefreshKeep = 1024, kEchoMax = 64 };

// The process's half: which match it hosts. Each match's own tables are
// the model's (kestro_sync_state.h).
struct ServerSyncState {
    kestro_host_fn host = nullptr;
};
ServerSyncState g_srv;

uint32_t _srv_now() { return net_ticks(); }

// The server tables of a match that has them, else null.
KestroSyncServer* _srv_tables(Kestro& k) {
    KestroSync* s = k.sync.find();
    return s ? &s->server : nullptr;
}

void _srv_on_reset(Kestro& k) {
    KestroSyncServer* sm = _srv_tables(k);
    if (!sm) return;
    sm->lookup.clear();
    sm->refreshed.clear();
    sm->ordered.clear();
    sm->budgets.clear();
}

// Other code may replace the whole hook record; put ours back when it did.
void _srv_hooks() {
    KestroHooks const& h = kestro_hooks();
    if (h.fleet_destroyed == _kestro_server_on_destroy && h.reset == _srv_on_reset) return;
    KestroHooks nh = h;
    nh.fleet_destroyed = _kestro_server_on_destroy;
    nh.reset = _srv_on_reset;
    kestro_hooks_set(nh);
}

KestroSyncServer& _srv_match(Kestro& k) {
    _srv_hooks();
    return k.sync.get().server;
}

std::string _srv_record(Item const& it) {
    return std::string(reinterpret_cast<char const*>(&it), sizeof(Item));
}

// Reads count numbers separated by spaces. Each must be finite and fit an
// int; it is then truncated toward zero. Extra fields are ignored.
bool _srv_ints(std::string const& text, int count, int* out) {
    long long v[8];
    if (count < 0 || count > 8) return false;
    if (!net_read_numbers(text, count, KESTRO_ORDER_NUMBER_LO, KESTRO_ORDER_NUMBER_HI, v)) return false;
    for (int i = 0; i < count; ++i) out[i] = int(v[i]);
    return true;
}

void _srv_sync_item_now(Net* net, Kestro& k, int n) {
    if (n == 0 || !net) return;
    kestro_server_sync_item(net, k, n, 0, "");
    if (n > 0 && n < KESTRO_ITEMS) k.items[n].source_planet = 0;
}

void _srv_sync_redirect_now(Net* net, Kestro& k, int n, int renumber) {
    if (n == 0 || !net) return;
    Item* fl = kestro_item(k, n);
    if (renumber && fl && fl->temp_fleet_id != 0) {
        uint32_t old_id = fl->sync_id;
        uint32_t new_id = ++k.item_serial;
        fl->sync_id = new_id;
        k.snapshots[n].sync_id = new_id;
        char text[64];
        snprintf(text, sizeof text, "%d %d %d %d", n, int(old_id), fl->fleet_target, int(new_id));
        net->send("", "F", text, NET_FLAG_RELIABLE);
        return;
    }
    _srv_sync_item_now(net, k, n);
}

bool _srv_refresh_due(Net* net, KestroSyncServer& sm, std::string const& uid) {
    int64_t now = _srv_now();
    uint32_t joins = net->join_serial(uid);
    auto it = sm.refreshed.find(uid);
    if (it != sm.refreshed.end() && it->second.joins == joins && now >= it->second.at &&
        now - it->second.at < kRefreshGapMs)
        return false;
    if (sm.refreshed.size() >= kRefreshKeep) {
        for (auto old = sm.refreshed.begin(); old != sm.refreshed.end();) {
            if (now < old->second.at || now - old->second.at >= kRefreshGapMs)
                old = sm.refreshed.erase(old);
            else
                ++old;
        }
    }
    sm.refreshed[uid] = KestroSyncRefreshed{now, joins};
    return true;
}

void _srv_refresh(Net* net, Kestro& k, std::string const& uid) {
    if (!_srv_refresh_due(net, _srv_match(k), uid)) return;
    net->send(uid, "R", "", NET_FLAG_RELIABLE);
    kestro_server_sync_ext(net, k, uid);
    for (int i = 1; i < kestro_items_top(k); ++i) {
        Item& it = k.items[i];
        if (it.in_use != 1 || !it.replicate) continue;
        if (k.snapshots[i].n != i) {
            // Never sent whole (made while the match was not yet syncing):
            // its snapshot is no base at all, and an "S" of it names no
            // item. Everyone gets it whole first, so every client and the
            // snapshot share one base again.
            it.dirty = 1;
            kestro_server_sync_item(net, k, i, 0, "");
        }
        kestro_server_sync_item(net, k, i, 1, uid);
    }
}

// Planets user u owns (fleets do not count: a player can make many of them
// quickly, but takes planets only by playing).
int _srv_planets(Kestro& k, int u) {
    int planets = 0;
    for (int i = 1; i < kestro_items_top(k); i++) {
        Item const& it = k.items[i];
        planets += it.in_use == 1 && it.owner_n == u && it.has_planet == 1;
    }
    return planets;
}

// How many ways the floor of uid's address is split: the seated players
// (a user of the match carries their uid) among the joined connections
// from that address, uid's own included; watchers beside them take no
// share. 1 on an endpoint without addresses (in process) or once uid's
// connection has gone.
int _srv_floor_ways(Net* net, Kestro& k, std::string const& uid) {
    NetServer const* server = dynamic_cast<NetServer const*>(net);
    uint32_t host = 0;
    if (!server || !server->joined_address(uid, &host)) return 1;
    std::vector<std::string> const there = server->joined_uids_from(host);
    if (there.size() <= 1) return 1;  // alone at its address: no walk
    std::set<std::string> seated;
    for (int i = 1; i < kestro_items_top(k); ++i) {
        Item const& it = k.items[i];
        if (it.in_use != 1 || !it.has_user || !it.user_uid[0]) continue;
        std::string const owner(it.user_uid, strnlen(it.user_uid, sizeof it.user_uid));
        if (std::find(there.begin(), there.end(), owner) != there.end()) seated.insert(owner);
    }
    seated.insert(uid);
    return int(seated.size());
}

// User u's order budget, refilled up to now (what it owns and who shares
// its address are counted again at most ten times a second). It may order
// its share of the KESTRO_ORDERS_PER_SECOND floor of its address a second,
// or its planets' part when that is more: a player alone at its address
// (watchers beside it or not) has the whole floor, while seats taken from
// one address split one floor evenly, so a flooding seat cannot spend a
// neighbour's share either. A
// clock that went back refills nothing.
KestroSyncOrders& _srv_budget(Net* net, Kestro& k, KestroSyncServer& sm, int u, std::string const& uid) {
    int64_t now = _srv_now();
    KestroSyncOrders& b = sm.budgets[u];
    bool fresh = b.counted_at < 0;
    if (fresh || now - b.counted_at >= 100 || now < b.counted_at) {
        b.ways = _srv_floor_ways(net, k, uid);
        b.rate = std::max(std::max(1, KESTRO_ORDERS_PER_SECOND / b.ways),
                          KESTRO_ORDERS_PER_PLANET * _srv_planets(k, u));
        b.counted_at = now;
    }
    int64_t const full = int64_t(b.rate) * KESTRO_ORDER_BURST_SECONDS * 1000;
    if (fresh) {
        b.left = full;
        b.at = now;
        return b;
    }
    if (now > b.at) {
        int64_t gained = (now - b.at) * b.rate;  // thousandths per ms
        b.left = gained >= full - b.left ? full : b.left + gained;
    }
    b.at = now;
    return b;
}

// Whether user u may have one more order record sent; when not, the order
// is counted as refused.
bool _srv_order_allowed(Net* net, Kestro& k, KestroSyncServer& sm, int u, std::string const& uid) {
    KestroSyncOrders& b = _srv_budget(net, k, sm, u, uid);
    if (b.left >= 1000) return true;
    if (b.refused == 0) b.uid = uid;
    ++b.refused;
    ++sm.orders_refused;
    return false;
}

// Spends one order of a budget that _srv_order_allowed has just brought up
// to now.
void _srv_order_spend(KestroSyncServer& sm, int u) { sm.budgets[u].left -= 1000; }

// One line a second per player whose orders were refused.
void _srv_log_refused(Net* net, KestroSyncServer& sm) {
    for (auto& entry : sm.budgets) {
        KestroSyncOrders& b = entry.second;
        if (b.refused == 0) continue;
        char split[64] = "";
        if (b.ways > 1)
            snprintf(split, sizeof split, " (its address's %d a second split %d ways)", KESTRO_ORDERS_PER_SECOND,
                     b.ways);
        net_log(net, "sync: refused %u orders from \"%s\" past its %d a second%s\n", unsigned(b.refused),
                zem_log_safe(b.uid).c_str(), b.rate, split);
        b.refused = 0;
    }
}

bool _srv_planet(Kestro& k, int n) {
    Item* it = kestro_item(k, n);
    return it && it->has_planet == 1;
}

void _srv_order_send(Net* net, Kestro& k, NetMessage& m) {
    int u = _kestro_find_uid(k, m.uid);
    int v[5];
    if (!u) return;
    if (!_srv_ints(m.data, 5, v)) {
        net->log_drop("malformed \"send\" order");
        return;
    }
    int percent = v[0], from = v[1], to = v[2], from_sync = v[3], tmp = v[4];
    if (percent < 1 || percent > 100) return;
    if (!_srv_planet(k, from) || !_srv_planet(k, to)) return;
    Item& f = k.items[from];
    if (uint32_t(from_sync) != f.sync_id) return;
    if (tmp != 0 && (tmp >> 16) != u) return;
    if (f.owner_n != u) return;
    KestroSyncServer& sm = _srv_match(k);
    if (!_srv_order_allowed(net, k, sm, u, m.uid)) return;
    int fleet = k2_send(k, percent, from, to);
    if (fleet <= 0 || fleet >= KESTRO_ITEMS) return;  // nothing made: no slot to mark
    k.items[fleet].temp_fleet_id = tmp;
    if (tmp != 0) sm.lookup[tmp] = fleet;
    if (sm.ordered.insert(fleet).second) _srv_order_spend(sm, u);
}

void _srv_order_redirect(Net* net, Kestro& k, NetMessage& m) {
    int u = _kestro_find_uid(k, m.uid);
    int v[3];
    if (!u) return;
    if (!_srv_ints(m.data, 3, v)) {
        net->log_drop("malformed \"redirect\" order");
        return;
    }
    int fleet = _kestro_server_n_decode(k, v[0]);
    int target = v[1], fleet_sync = v[2];
    Item* fl = kestro_item(k, fleet);
    if (!fl || fl->has_fleet != 1 || fl->owner_n != u) return;
    if (!_srv_planet(k, target)) return;
    if (fleet_sync != 0 && uint32_t(fleet_sync) != fl->sync_id) return;
    KestroSyncServer& sm = _srv_match(k);
    bool marked = sm.ordered.count(fleet) != 0;  // its record goes out anyway
    if (!marked && !_srv_order_allowed(net, k, sm, u, m.uid)) return;
    k2_redirect(k, fleet, target);
    if (sm.ordered.insert(fleet).second) _srv_order_spend(sm, u);
}

// The fleets that orders changed, each sent whole once (as an order's fleet
// always went out: its source planet then cleared).
void _srv_send_ordered(Net* net, Kestro& k, KestroSyncServer& sm) {
    for (int n : sm.ordered) {
        Item const* it = kestro_item(k, n);
        if (it && it->has_fleet) _srv_sync_item_now(net, k, n);
    }
    sm.ordered.clear();
}

}  // namespace

void kestro_sync_set_host(kestro_host_fn fn) { g_srv.host = fn; }

KestroHost kestro_sync_host() {
    if (!g_srv.host) return KestroHost{nullptr, nullptr};
    return g_srv.host();
}

void kestro_sync_init() { _srv_hooks(); }

int _kestro_find_uid(Kestro& k, std::string uid) {
    for (int i = 1; i < kestro_items_top(k); ++i) {
        Item const& it = k.items[i];
        if (it.in_use != 1 || !it.has_user) continue;
        if (strncmp(it.user_uid, uid.c_str(), sizeof it.user_uid) == 0 &&
            uid.size() < sizeof it.user_uid)
            return i;
    }
    return 0;
}

int _kestro_server_n_decode(Kestro& k, int n) {
    if (n < 65536) return n;
    KestroSyncServer* sm = _srv_tables(k);
    if (!sm) return 0;
    auto it = sm->lookup.find(n);
    if (it == sm->lookup.end()) return 0;
    Item* fl = kestro_item(k, it->second);
    if (!fl || !fl->has_fleet || fl->temp_fleet_id != n) {
        sm->lookup.erase(it);
        return 0;
    }
    return fl->n;
}

void _kestro_server_on_destroy(Kestro& k, int n) {
    KestroSyncServer* sm = _srv_tables(k);
    if (!sm) return;
    auto& lookup = sm->lookup;
    for (auto it = lookup.begin(); it != lookup.end();) {
        if (it->second == n)
            it = lookup.erase(it);
        else
            ++it;
    }
}

uint64_t kestro_server_orders_refused(Kestro& k) {
    KestroSyncServer* sm = _srv_tables(k);
    return sm ? sm->orders_refused : 0;
}

void kestro_server_sync_active(Net* net, Kestro& k) {
    std::string map(KESTRO_ITEMS, '\0');
    for (int i = 1; i < kestro_items_top(k); ++i) {
        Item const& it = k.items[i];
        if (it.in_use == 1) map[size_t(i)] = char(it.replicate);
    }
    int flags = k.send_a_reliably ? NET_FLAG_RELIABLE : 0;
    k.send_a_reliably = 0;
    net->send("", "A", map, flags);
}

void kestro_server_sync_item(Net* net, Kestro& k, int n, int mode, std::string uid) {
    if (!net || n < 1 || n >= KESTRO_ITEMS) return;
    Item& it = k.items[n];
    Item& snap = k.snapshots[n];
    memset(it.box, 0, sizeof it.box);  // per-step scratch; keeps deltas quiet
    if (mode == 0 && it.dirty == 1) {
        it.dirty = 0;
        snap = it;
        net->send(uid, "I", _srv_record(it), NET_FLAG_RELIABLE);
    } else {
        if (mode == 1) net->send(uid, "S", _srv_record(snap), NET_FLAG_RELIABLE);
        uint32_t a[sizeof(Item) / 4], b[sizeof(Item) / 4];
        memcpy(a, &snap, sizeof a);
        memcpy(b, &it, sizeof b);
        for (size_t w = 0; w < sizeof(Item) / 4; ++w) a[w] ^= b[w];
        a[1] = uint32_t(n);
        net->send(uid, "D", std::string(reinterpret_cast<char const*>(a), sizeof a),
                  mode == 1 ? NET_FLAG_RELIABLE : 0);
        if (mode == 1) return;
    }
    it.synced_ships = kestro_f2i(it.fleet_ships);
}

void kestro_server_sync_items_all(Net* net, Kestro& k) {
    for (int i = 1; i < kestro_items_top(k); ++i) {
        Item const& it = k.items[i];
        if (it.in_use == 1 && it.replicate) kestro_server_sync_item(net, k, i, 0, "");
    }
}

void kestro_server_sync_items_now(Net* net, Kestro& k) {
    if (k.send_a_reliably) kestro_server_sync_active(net, k);
    for (int i = 1; i < kestro_items_top(k); ++i) {
        Item const& it = k.items[i];
        if (it.in_use == 1 && it.replicate && it.dirty == 1)
            kestro_server_sync_item(net, k, i, 0, "");
    }
}

void kestro_server_sync_ext(Net* net, Kestro& k, std::string uid) {
    char name[sizeof k.bkgr_src];
    memcpy(name, k.bkgr_src, sizeof name);
    name[sizeof name - 1] = 0;
    char text[512];
    snprintf(text, sizeof text, "%s %f %f %f %f %f %f %f %f", name, double(k.view[0]),
             double(k.view[1]), double(k.view[2]), double(k.view[3]), double(k.bounds[0]),
             double(k.bounds[1]), double(k.bounds[2]), double(k.bounds[3]));
    net->send(uid, "X", text, NET_FLAG_RELIABLE);
}

void kestro_server_loop(Net* net, Kestro& k) {
    if (!net) return;
    KestroSyncServer& sm = _srv_match(k);
    _srv_send_ordered(net, k, sm);
    if (k.ext_pending) {
        kestro_server_sync_ext(net, k, "");
        k.ext_pending = 0;
    }
    int64_t now = _srv_now();
    if (sm.have_last && now < sm.last_tick) sm.next_sync = now;  // the clock went back
    sm.last_tick = now;
    sm.have_last = true;
    if (now >= sm.next_sync) {
        sm.next_sync += 1000;
        if (sm.next_sync < now) sm.next_sync = now + 1000;
        _srv_log_refused(net, sm);
        kestro_server_sync_active(net, k);
        kestro_server_sync_items_all(net, k);
    } else {
        kestro_server_sync_items_now(net, k);
    }
}

void kestro_server_handle(Net* net, Kestro& k, NetMessage& m) {
    if (!net) return;
    _srv_match(k);
    if (m.type == "P") {
        // A client's echo is its own clock as text; anything longer is not
        // one and would only cost us the re-packing.
        if (m.data.size() > kEchoMax) {
            net->log_drop("oversized \"P\"");
            return;
        }
        net->send(m.uid, "P", m.data, 0);
    } else if (m.type == "send") {
        _srv_order_send(net, k, m);
    } else if (m.type == "redirect") {
        _srv_order_redirect(net, k, m);
    } else if (m.type == "refresh" || m.type == "join" || m.type == "rejoin") {
        _srv_refresh(net, k, m.uid);
    }
}

void kestro_server_sync_item_now(int n) {
    KestroHost h = kestro_sync_host();
    if (h.server && h.model) _srv_sync_item_now(h.server, *h.model, n);
}

void kestro_server_sync_redirect_now(int n, int renumber) {
    KestroHost h = kestro_sync_host();
    if (h.server && h.model) _srv_sync_redirect_now(h.server, *h.model, n, renumber);
}

bool _c_server() { return kestro_sync_host().server != nullptr; }
