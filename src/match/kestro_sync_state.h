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

struct KestroSyncServer {
    std::unordered_map<std::string, KestroSyncRefreshed> refreshed;  // by uid
    std::unordered_map<int, int> lookup;  // temporary fleet id -> server fleet
    std::set<int> ordered;                // fleets changed by orders since the last sync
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
