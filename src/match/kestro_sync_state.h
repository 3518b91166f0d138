// The per-match state of both sync halves. A model holds its own in
// Kestro::sync: made when a half first needs it, freed with the model. The
// server's reset hook empties the server tables at every sys_init; the
// sync clocks, the client's view and its temporary ids stay until the
// model goes (the client empties its ids itself on "R").
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>

#include "kestro_sync.h"

// When a uid last got a full refresh, and its join serial then.
struct KestroSyncRefreshed {
    int64_t at;
    uint32_t joins;
};

// A player's order budget (see KESTRO_ORDERS_PER_SECOND), in thousandths
// of a record, as of tick `at`; what it refused since the last log line,
// and the uid that sent those.
struct KestroSyncOrders {
    int64_t left = 0;
    int64_t at = 0;
    int rate = 0;             // orders a second, from what the player owns and its address's share
    int ways = 1;             // seated players its address's floor is split among
    int64_t counted_at = -1;  // when `rate` was worked out
    uint32_t refused = 0;
    std::string uid;
};

struct KestroSyncServer {
    std::unordered_map<std::string, KestroSyncRefreshed> refreshed;  // by uid
    std::unordered_map<int, int> lookup;  // temporary fleet id -> server fleet
    std::set<int> ordered;                // fleets changed by orders since the last sync
    std::unordered_map<int, KestroSyncOrders> budgets;  // by user item
    uint64_t orders_refused = 0;                        // in all, since the model was made
    int64_t next_sync = 0;
    int64_t last_tick = 0;
    bool have_last = false;
};

struct KestroSyncClient {
    std::unordered_map<int, int> lookup;  // temporary fleet id -> local fleet
    int64_t next_ping = 0;
    int64_t last_tick = 0;
    bool have_last = false;
    KestroClientView* ui = nullptr;
};

struct KestroSync {
    KestroSyncServer server;
    KestroSyncClient client;
};
