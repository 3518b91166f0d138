// The ModsAPI operations through which a mod builds and drives a match:
// items, orders, view rectangles, sounds, the reset, hosting and joining, the
// mod's own network messages, the item bridge and item queries.
#include "mods_api.h"

#include <cstring>

#include "game.h"
#include "game_client.h"
#include "game_server.h"
#include "kestro_sync.h"
#include "kestro_ui.h"
#include "trans.h"
#include "zem_json.h"
#include "zem_log.h"

namespace {

// Per queued message: what the transport will hold besides the payload.
constexpr size_t kQueuedOverhead = 64;

size_t _message_bytes(NetMessage const& m) {
    return m.type.size() + m.data.size() + kQueuedOverhead;
}

// A style description that does not decode is no description at all.
var _style_decode(std::string const& text) {
    var v;
    if (json_decode(v, text.c_str(), (int)text.size()) != 0) return var();
    return v;
}

}  // namespace

void mods_json_decoder_install() { planet_style_decoder_set(_style_decode); }

bool ModsAPI::_item_ok(int n, char const* label) {
    if (kestro_item(game->data.kestro, n)) return true;
    log_printf("ModsAPI::%s:%d invalid item\n", label, n);
    api_error_set("invalid item");
    return false;
}

bool ModsAPI::hosting() const { return game->server != nullptr; }

int ModsAPI::team_init(std::string const& name, int color) {
    return ::team_init(game->data.kestro, name.c_str(), color).n;
}

int ModsAPI::user_init(std::string const& name, int color, int team) {
    return ::user_init(game->data.kestro, name.c_str(), color, team).n;
}

int ModsAPI::planet_init(int user, float x, float y, float production, float ships) {
    if (!_item_ok(user, "planet_init:uid")) return 0;
    return ::planet_init(game->data.kestro, user, x, y, production, ships).n;
}

void ModsAPI::part_init(std::string const& src, float const v[11]) {
    Part& p = ::part_init(game->data.kestro);
    std::memset(p.type, 0, sizeof(p.type));
    std::strncpy(p.type, src.c_str(), sizeof(p.type) - 1);
    p.life = v[0];
    p.x = v[1];
    p.y = v[2];
    p.r = v[3];
    p.q = v[4];
    p.a = v[5];
    p.vx = v[6];
    p.vy = v[7];
    p.vr = v[8];
    p.vq = v[9];
    p.va = v[10];
}

int ModsAPI::item_init() { return ::item_init(game->data.kestro).n; }

void ModsAPI::item_destroy(int n) {
    if (!_item_ok(n, "item_destroy:n")) return;
    k2_destroy(game->data.kestro, n);
}

int ModsAPI::fleet_init(int user, float ships, int from, int to) {
    if (!_item_ok(user, "fleet_init:uid") || !_item_ok(from, "fleet_init:from") ||
        !_item_ok(to, "fleet_init:to"))
        return 0;
    int n = ::fleet_init(game->data.kestro, user, ships, from, to).n;
    kestro_server_sync_item_now(n);
    return n;
}

void ModsAPI::item_sync(int n) {
    if (!_item_ok(n, "item_sync:n")) return;
    kestro_server_sync_item_now(n);
}

void ModsAPI::game_reset() {
    game_trans_grab(game, 1, 2);
    sys_init(game->data.kestro);
    game->ui.screen_set = 0;
    game->ui.inited = 0;
    if (hosting()) net_send("", "R", "");
}

size_t ModsAPI::_net_queued(Net* net) {
    // The outbox only grows between flushes, so the sum is kept and
    // extended; a shorter outbox (flushed) or another endpoint starts over.
    if (net != queued_net_ || net->outbox.size() < queued_count_) {
        queued_net_ = net;
        queued_count_ = 0;
        queued_bytes_ = 0;
    }
    for (; queued_count_ < net->outbox.size(); queued_count_++)
        queued_bytes_ += _message_bytes(net->outbox[queued_count_]);
    return queued_bytes_;
}

void ModsAPI::net_send(std::string const& uid, std::string const& type, std::string const& value) {
    Net* net = nullptr;
    if (hosting() && uid != "$")
        net = game->server;
    else if (game->client)
        net = game->client;
    if (!net) return;
    size_t bytes = type.size() + value.size() + kQueuedOverhead;
    if (_net_queued(net) + bytes > MODS_NET_QUEUE_MAX) {
        log_printf("ModsAPI::net_send(\"%.16s\",\"%.16s\") queue full\n", uid.c_str(), type.c_str());
        return;
    }
    net->send(uid, type, value, 1);
}

void ModsAPI::planets_settle(float x, float y, float w, float h) {
    k2_settle(game->data.kestro, x, y, w, h);
    game->data.kestro.ext_pending = 1;
}

void ModsAPI::play_sound(std::string const& name) { game->audio.play_sound(name.c_str()); }

void ModsAPI::play_music(std::string const& name) { game->audio.play_music(name.c_str()); }

void ModsAPI::view_set(float x, float y, float w, float h) {
    mods_view_set(game->data.kestro, game->headless ? nullptr : &game->ui, x, y, w, h);
}

void ModsAPI::bounds_set(float x, float y, float w, float h) {
    mods_bounds_set(game->data.kestro, x, y, w, h);
}

void ModsAPI::clip_set(float x, float y, float w, float h) {
    mods_clip_set(game->data.kestro, hosting(), x, y, w, h);
}

int ModsAPI::fleet_send(int percent, int from, int to) {
    if (!_item_ok(from, "fleet_send:from") || !_item_ok(to, "fleet_send:to")) return 0;
    int n = k2_send(game->data.kestro, percent, from, to);
    kestro_server_sync_item_now(n);
    return n;
}

void ModsAPI::fleet_redirect(int fleet, int to) {
    if (!_item_ok(fleet, "fleet_redirect:fleet") || !_item_ok(to, "fleet_redirect:to")) return;
    k2_redirect(game->data.kestro, fleet, to);
    kestro_server_sync_redirect_now(fleet, 1);
}

void ModsAPI::planet_chown(int planet, int user) {
    if (!_item_ok(planet, "planet_chown:pid") || !_item_ok(user, "planet_chown:uid")) return;
    k2_chown(game->data.kestro, planet, user);
}

void ModsAPI::net_host(int port, std::string const& text) { game_server_init(*game, port, text); }

void ModsAPI::net_join(std::string const& host, int port, std::string const& token) {
    game_client_init(*game, host.c_str(), port, token);
}

// ---- the item bridge ----

var ModsAPI::item_get(int n, std::string const& key) {
    var out;
    std::string line;
    ModsItemStatus st = mods_item_get(game->data.kestro, n, key.c_str(), &out, &line);
    if (st == MODS_ITEM_OK) return out;
    log_entry(line);
    api_error_set(st == MODS_ITEM_INVALID_ITEM ? "invalid item" : "invalid key");
    return var();
}

void ModsAPI::item_set(int n, std::string const& key, var value) {
    std::string line;
    ModsItemStatus st = mods_item_set(game->data.kestro, n, key.c_str(), value, &line);
    if (st == MODS_ITEM_OK) return;
    log_entry(line);
    api_error_set(st == MODS_ITEM_INVALID_ITEM  ? "invalid item"
                  : st == MODS_ITEM_INVALID_KEY ? "invalid key"
                                                : "out of range");
}

var ModsAPI::items_find(std::string const& query) { return mods_items_find(game->data.kestro, query); }

bool ModsAPI::item_selected(int n) {
    if (!_item_ok(n, "item_selected:n")) return false;
    return game->ui.marks[n] != 0;
}

// ---- item queries ----

namespace {

struct FindTerm {
    int or_flag;
    int negate;
    int kind;
    int value;
};

// The item named by a record field, or the all-zero record: a query never
// follows an item number it has not checked.
Item const& _named(Kestro& k, int n) { return kestro_item_read(k, n); }

bool _term_matches(Kestro& k, Item const& it, FindTerm const& t) {
    switch (t.kind) {
        case 1: return it.has_user != 0;
        case 2: return it.has_planet != 0;
        case 3: return it.has_fleet != 0;
        // No engine constructor sets has_team (teams carry has_style like
        // the rest), so "team" finds only what a mod marked itself.
        case 4: return it.has_team != 0;
        case 5: return it.owner_n == t.value;
        case 6: return _named(k, it.owner_n).user_neutral == 1;
        case 7: return _named(k, it.owner_n).user_team_n == t.value;
        case 8: return it.fleet_target == t.value;
        case 9: {
            // Outside the clip rectangle: "-clip" is the one that keeps the
            // items a clipped view shows.
            float const* c = k.clip;
            if (!(c[2] > 0 && c[3] > 0)) return false;
            return it.position_x < c[0] || it.position_x >= c[0] + c[2] || it.position_y < c[1] ||
                   it.position_y >= c[1] + c[3];
        }
        default: return false;
    }
}

// The term a piece of the query names, kind 0 when it names none.
FindTerm _term_of(std::string piece) {
    FindTerm t{0, 0, 0, 0};
    if (!piece.empty() && piece[0] == '-') {
        t.negate = 1;
        piece.erase(0, 1);
    }
    size_t colon = piece.find(':');
    if (colon != std::string::npos) {
        std::string key = piece.substr(0, colon);
        int value = kestro_f2i(var(piece.substr(colon + 1)).__num__());
        if (value == 0) return t;
        if (key == "owner") t.kind = 5;
        else if (key == "team") t.kind = 7;
        else if (key == "target") t.kind = 8;
        t.value = value;
        return t;
    }
    static char const* const words[] = {"user", "planet", "fleet", "team", "neutral", "clip"};
    static int const kinds[] = {1, 2, 3, 4, 6, 9};
    for (int i = 0; i < 6; i++)
        if (piece == words[i]) {
            t.kind = kinds[i];
            t.value = 1;
        }
    return t;
}

}  // namespace

var mods_items_find(Kestro& k, std::string const& query) {
    FindTerm terms[MODS_FIND_TERMS];
    int count = 0;
    int pending_or = 0;
    size_t start = 0;
    while (count < MODS_FIND_TERMS) {
        size_t space = query.find(' ', start);
        std::string piece = query.substr(start, space == std::string::npos ? std::string::npos : space - start);
        // A one-character piece is skipped and keeps a pending OR; an empty
        // one (two spaces) goes on and names nothing.
        if (piece.size() != 1) {
            if (piece == "OR") {
                pending_or = 1;
            } else {
                FindTerm t = _term_of(piece);
                if (t.kind) {
                    t.or_flag = pending_or;
                    terms[count++] = t;
                }
                pending_or = 0;
            }
        }
        if (space == std::string::npos) break;
        start = space + 1;
    }
    var list(VAR_LIST, 0);
    if (count == 0 || k.top < 2) return list;
    int top = kestro_items_top(k);
    for (int n = 1; n < top; n++) {
        Item const& it = k.items[n];
        // has_style is the flag the engine sets on every team, user, planet
        // and fleet it makes: the items a query is about.
        if (it.in_use != 1 || !it.has_style) continue;
        bool r = false;
        for (int i = 0; i < count; i++) {
            if (r && terms[i].or_flag) continue;
            r = _term_matches(k, it, terms[i]) != (terms[i].negate != 0);
            if (r) continue;
            if (i + 1 < count && terms[i + 1].or_flag) continue;
            break;
        }
        if (r) list_append(list, var(n));
    }
    return list;
}
