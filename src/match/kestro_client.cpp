// The client half of match synchronisation.
//
// Server and client number items independently: server_to_local maps a
// server index to the local item mirroring it (0 = none), and each local
// mirror keeps its server index in server_n. server_sync_id[s] is the sync
// id of the server item s the mapping was made for; a record with another
// sync id means the server reused the slot, so the old mirror goes first.
//
// A predicted fleet lives under its temporary id (owner's server index << 16
// | serial) until the server's record carrying that id adopts it. The
// lookup from temporary id to local fleet is only trusted while that local
// fleet still carries the id; otherwise the server's fleet is built anew.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kestro_sync_state.h"
#include "zem_log.h"

namespace {

// The process's half: only the message being handled. Each match's own
// tables are the model's (kestro_sync_state.h).
struct ClientSyncState {
    char const* refusal = nullptr;  // why the last record was refused
};
ClientSyncState g_cli;

int64_t _cli_now() { return net_ticks(); }

KestroSyncClient& _cli_match(Kestro& k) { return k.sync.get().client; }

bool _cli_index_ok(int s) { return s >= 1 && s < KESTRO_ITEMS; }

int _cli_local(Kestro& k, int s) { return _cli_index_ok(s) ? k.server_to_local[s] : 0; }

int32_t _cli_word(std::string const& data, size_t off) {
    int32_t v;
    memcpy(&v, data.data() + off, sizeof v);
    return v;
}

// Numbers separated by spaces; each finite and of magnitude below
// KESTRO_CLIENT_NUMBER_LIMIT.
bool _cli_numbers(std::string const& text, int count, long long* out) {
    return net_read_numbers(text, count, -KESTRO_CLIENT_NUMBER_LIMIT, KESTRO_CLIENT_NUMBER_LIMIT, out);
}

float _cli_dist(float ax, float ay, float bx, float by) {
    float dx = ax - bx, dy = ay - by;
    return std::sqrt(dx * dx + dy * dy);
}

// Text fields from the wire always end in NUL before anyone reads them.
void _cli_terminate(Item& r) {
    r.image_src[sizeof r.image_src - 1] = 0;
    r.fleet_image[sizeof r.fleet_image - 1] = 0;
    r.title_value[sizeof r.title_value - 1] = 0;
    r.user_rank[sizeof r.user_rank - 1] = 0;
    r.user_uid[sizeof r.user_uid - 1] = 0;
    r.button_name[sizeof r.button_name - 1] = 0;
    r.label_text[sizeof r.label_text - 1] = 0;
    r.label_font[sizeof r.label_font - 1] = 0;
    // A picture item carries its text over the whole style block (read
    // within the block by the painter): cutting the style names would cut it.
    if (r.has_draw && r.draw_type == 'P') return;
    for (auto& sp : r.spheres) sp.image[sizeof sp.image - 1] = 0;
    for (auto& ov : r.overlays) ov.image[sizeof ov.image - 1] = 0;
}

// Limits of the numbers a record may carry. Maps are a few thousand units
// across and the model's own arithmetic stays sound well past these; a
// server sending more (or NaN) is broken or hostile, and such values would
// only cost the collision pass and the fleet builder.
constexpr float kPosMax = 1.0e7f;
constexpr float kSpeedMax = 1.0e6f;
constexpr float kRadiusMax = 1.0e6f;
constexpr float kShipsMax = 1.0e12f;

bool _cli_within(float v, float lo, float hi) { return v >= lo && v <= hi; }  // false for NaN

// Null when the record may be applied, else why not.
char const* _cli_record_fault(Item const& r) {
    if (!_cli_within(r.position_x, -kPosMax, kPosMax) || !_cli_within(r.position_y, -kPosMax, kPosMax))
        return "record with a position out of range";
    if (!_cli_within(r.speed, -kSpeedMax, kSpeedMax) || !_cli_within(r.motion_vx, -kSpeedMax, kSpeedMax) ||
        !_cli_within(r.motion_vy, -kSpeedMax, kSpeedMax))
        return "record with a speed out of range";
    if (!_cli_within(r.collide_r, 0, kRadiusMax) || !_cli_within(r.planet_r, 0, kRadiusMax) ||
        !_cli_within(r.fleet_r, 0, kRadiusMax) || !std::isfinite(r.mass))
        return "record with a radius or mass out of range";
    if (!_cli_within(r.fleet_ships, -kShipsMax, kShipsMax) || !_cli_within(r.ships_value, -kShipsMax, kShipsMax))
        return "record with a ship count out of range";
    if (r.unit_count < 0 || r.unit_count >= KESTRO_ITEMS) return "record with a unit count out of range";
    return nullptr;
}

bool _cli_record_ok(Item const& r) {
    g_cli.refusal = _cli_record_fault(r);
    return g_cli.refusal == nullptr;
}

void _cli_ui_reset(Kestro& k) {
    KestroSyncClient& cm = _cli_match(k);
    if (cm.ui) cm.ui->view_reset(k);
}

}  // namespace

void _kestro_client_sync_map_x_increase(Kestro& k, int s) {
    if (s + 1 > k.map_top) k.map_top = s + 1;
}

void _kestro_client_sync_map_x_reduce(Kestro& k) {
    int top = kestro_items_top(k.map_top);
    for (int i = top - 1; i >= 1; --i) {
        if (k.server_to_local[i]) {
            k.map_top = i + 1;
            return;
        }
    }
    // Nothing mapped from 1 up: the top keeps its value.
}

void _kestro_client_delete(Kestro& k, int s) {
    if (!_cli_index_ok(s)) return;
    int l = k.server_to_local[s];
    if (l == 0) return;
    k.server_to_local[s] = 0;
    k.server_sync_id[s] = 0;
    _kestro_client_sync_map_x_reduce(k);
    if (k.server_temp_id[s]) {
        _cli_match(k).lookup.erase(k.server_temp_id[s]);
        k.server_temp_id[s] = 0;
    }
    Item* it = kestro_item(k, l);
    if (it && it->replicate && it->server_n == s) k2_destroy(k, l);
}

void _kestro_client_remap(Kestro& k, Item& rec) {
    rec.n = _cli_local(k, rec.n);
    rec.owner_n = _cli_local(k, rec.owner_n);
    rec.fleet_target = _cli_local(k, rec.fleet_target);
    rec.user_team_n = _cli_local(k, rec.user_team_n);
    rec.source_planet = _cli_local(k, rec.source_planet);
}

// True when the record must be ignored: the local planet is held by our own
// arrival and the record still shows the old owner.
bool client_skip_update(Kestro& k, Item const& rec) {
    Item* l = kestro_item(k, rec.n);
    if (!l || l->hold_until <= 0) return false;
    if (l->owner_n == rec.owner_n && _cli_now() < l->hold_until) return true;
    l->hold_until = 0;
    return false;
}

void _kestro_client_new(Kestro& k, Item& rec) {
    Item* slot = kestro_item(k, rec.n);
    if (!slot) return;
    *slot = rec;
    slot->in_use = 1;
    if (rec.has_fleet) {
        int units = rec.unit_count;
        int avail = _fleet_items_available(k);
        if (units > avail) units = avail;
        if (k.clip[2] > 0 && k.clip[3] > 0 && !kestro_in_clip(k, rec.position_x, rec.position_y))
            units = 1;
        if (units < 0) units = 0;
        // The record may name an owner or target this client does not know
        // (yet); the fleet is still built, and later records correct it.
        slot->unit_count = 0;
        Item& fl = _fleet_init(k, rec.owner_n, rec.fleet_ships, rec.position_x, rec.position_y,
                               rec.fleet_target, rec.n, units);
        if (fl.n == 0 || fl.in_use != 1) return;
        fl.synced_ships = kestro_f2i(fl.fleet_ships);
        fl.sync_id = rec.sync_id;
        fl.server_n = rec.server_n;
        fl.temp_fleet_id = rec.temp_fleet_id;
        fl.source_planet = rec.source_planet;
        fl.hold_until = 0;
        if (Item* src = kestro_item(k, rec.source_planet)) {
            if (std::isfinite(rec.fleet_ships)) src->ships_value -= rec.fleet_ships;
        }
    } else if (rec.has_planet) {
        slot->hold_until = 0;
        _cli_ui_reset(k);
    }
}

void _kestro_client_update(Kestro& k, Item& rec, bool adopting) {
    Item* lp = kestro_item(k, rec.n);
    if (!lp || !lp->replicate || lp->server_n != rec.server_n) return;
    Item& l = *lp;
    if (!l.has_fleet) {
        if (l.has_planet && l.owner_n != rec.owner_n) k2_chown(k, l.n, rec.owner_n);
        l = rec;
        l.in_use = 1;
        return;
    }
    if (l.hold_until != -1 && rec.fleet_target != l.fleet_target && rec.fleet_target != 0)
        k2_redirect(k, l.n, rec.fleet_target);
    if (rec.fleet_target == l.fleet_target) {
        if (Item* t = kestro_item(k, l.fleet_target)) {
            float dl = _cli_dist(l.position_x, l.position_y, t->position_x, t->position_y);
            if (dl > 1) {
                float dr = _cli_dist(rec.position_x, rec.position_y, t->position_x, t->position_y);
                if (dr > 1 && std::fabs(dr - dl) > 1 && rec.speed > 0) {
                    float speed = dl / (dr / rec.speed);
                    if (std::isfinite(speed) && speed > 0) l.speed = speed;
                }
            }
        }
    }
    float fs = l.fleet_ships;
    int w = l.synced_ships;
    float k_scale = 0;
    if (adopting) {
        if (w > 0 && rec.fleet_ships > 0 && fs > 0 && rec.fleet_ships != float(w))
            k_scale = (rec.fleet_ships - float(w) + fs) / fs;
    } else if (fs > 0 && w == kestro_f2i(fs) && rec.synced_ships == kestro_f2i(rec.fleet_ships) &&
               w != rec.synced_ships) {
        k_scale = rec.fleet_ships / fs;
    }
    if (k_scale > 0 && std::isfinite(k_scale)) {
        l.fleet_ships *= k_scale;
        for (int i = 1; i < kestro_items_top(k); ++i) {
            Item& u = k.items[i];
            if (u.in_use == 1 && u.is_unit && u.unit_fleet == l.n) u.ships_value *= k_scale;
        }
    }
    l.synced_ships = kestro_f2i(l.fleet_ships);
}

void _kestro_client_handle_item_(Kestro& k, Item rec) {
    int s = rec.n;
    if (!_cli_index_ok(s)) return;
    _cli_terminate(rec);
    KestroSyncClient& cm = _cli_match(k);
    if (k.server_to_local[s]) {
        if (uint32_t(k.server_sync_id[s]) == rec.sync_id) {
            _kestro_client_remap(k, rec);
            rec.server_n = s;
            if (client_skip_update(k, rec)) return;
            _kestro_client_update(k, rec, false);
            return;
        }
        _kestro_client_delete(k, s);
    }
    if (rec.temp_fleet_id != 0) {
        auto it = cm.lookup.find(rec.temp_fleet_id);
        if (it != cm.lookup.end()) {
            int l = it->second;
            Item* li = kestro_item(k, l);
            if (li && li->has_fleet && li->temp_fleet_id == rec.temp_fleet_id && li->server_n == 0) {
                k.server_temp_id[s] = rec.temp_fleet_id;
                k.server_to_local[s] = l;
                _kestro_client_sync_map_x_increase(k, s);
                k.server_sync_id[s] = int32_t(rec.sync_id);
                _kestro_client_remap(k, rec);
                li->sync_id = rec.sync_id;
                li->server_n = s;
                rec.server_n = s;
                if (client_skip_update(k, rec)) return;
                _kestro_client_update(k, rec, true);
                return;
            }
            // The predicted fleet is gone (arrived, destroyed or replaced):
            // build the server's fleet instead of losing it.
            cm.lookup.erase(it);
        }
    }
    Item& slot = item_init(k);
    k.server_to_local[s] = slot.n;
    _kestro_client_sync_map_x_increase(k, s);
    k.server_sync_id[s] = int32_t(rec.sync_id);
    if (slot.n == 0) return;
    if (rec.temp_fleet_id != 0) k.server_temp_id[s] = rec.temp_fleet_id;
    _kestro_client_remap(k, rec);
    rec.server_n = s;
    _kestro_client_new(k, rec);
}

bool _kestro_client_handle_active(Kestro& k, std::string const& data) {
    if (data.size() < KESTRO_ITEMS) return false;
    int top = kestro_items_top(k.map_top);
    for (int s = 1; s < top; ++s)
        if (data[size_t(s)] == 0 && k.server_to_local[s]) _kestro_client_delete(k, s);
    return true;
}

bool _kestro_client_handle_sync(Kestro& k, std::string const& data) {
    if (data.size() < sizeof(Item)) return false;
    int n = _cli_word(data, 4);
    if (!_cli_index_ok(n)) return false;
    memcpy(&k.snapshots[n], data.data(), sizeof(Item));
    return true;
}

bool _kestro_client_handle_item(Kestro& k, std::string const& data) {
    if (data.size() < sizeof(Item)) return false;
    int n = _cli_word(data, 4);
    if (!_cli_index_ok(n)) return false;
    Item rec;
    memcpy(&rec, data.data(), sizeof rec);
    if (!_cli_record_ok(rec)) return false;  // the old base stays
    k.snapshots[n] = rec;
    k.snapshots[n].dirty = 1;
    _kestro_client_handle_item_(k, k.snapshots[n]);
    return true;
}

bool _kestro_client_handle_delta(Kestro& k, std::string const& data) {
    if (data.size() < sizeof(Item)) return false;
    int n = _cli_word(data, 4);
    if (!_cli_index_ok(n)) return false;
    uint32_t a[sizeof(Item) / 4], b[sizeof(Item) / 4];
    memcpy(a, &k.snapshots[n], sizeof a);
    memcpy(b, data.data(), sizeof b);
    for (size_t w = 0; w < sizeof(Item) / 4; ++w) a[w] ^= b[w];
    a[1] = uint32_t(n);
    Item rec;
    memcpy(&rec, a, sizeof rec);
    if (!_cli_record_ok(rec)) return false;
    _kestro_client_handle_item_(k, rec);
    return true;
}

void _kestro_client_handle_reset(Net& net, Kestro& k) {
    net_log(&net, "**** _kestro_client_handle_reset\n");
    sys_init(k);
    _cli_ui_reset(k);
    _cli_match(k).lookup.clear();
}

void _kestro_client_handle_ext(Net& net, Kestro& k, std::string const& data) {
    net_log(&net, "r: %s\n", zem_log_excerpt(data).c_str());
    std::vector<std::string> f;
    size_t start = 0;
    for (;;) {
        size_t sp = data.find(' ', start);
        f.push_back(data.substr(start, sp == std::string::npos ? std::string::npos : sp - start));
        if (sp == std::string::npos) break;
        start = sp + 1;
    }
    kestro_text_set(k.bkgr_src, sizeof k.bkgr_src, f[0].substr(0, 15).c_str());
    if (f.size() < 9) return;
    float v[8];
    for (int i = 0; i < 8; ++i) {
        char* stop = nullptr;
        double d = strtod(f[size_t(i) + 1].c_str(), &stop);
        if (stop == f[size_t(i) + 1].c_str() || !std::isfinite(d) || std::fabs(d) > 3.0e38) {
            net_log(&net, "X: bad number in field %d\n", i + 2);
            return;
        }
        v[i] = float(d);
    }
    if (!k.view_lock) {
        KestroSyncClient& cm = _cli_match(k);
        if (cm.ui) {
            cm.ui->view_set(k, v[0], v[1], v[2], v[3]);
        } else {
            for (int i = 0; i < 4; ++i) k.view[i] = v[i];
        }
    }
    for (int i = 0; i < 4; ++i) k.bounds[i] = v[4 + i];
}

void _kestro_client_handle_redirect(Net& net, Kestro& k, std::string const& data) {
    long long v[4];
    if (!_cli_numbers(data, 4, v)) {
        net_log(&net, "F: malformed\n");
        return;
    }
    if (v[0] < 1 || v[0] >= KESTRO_ITEMS) {
        net_log(&net, "n out of range\n");
        return;
    }
    int n = int(v[0]);
    if (int64_t(uint32_t(k.server_sync_id[n])) != (v[1] & 0xFFFFFFFFll)) {
        net_log(&net, "sync_id != old_id\n");
        return;
    }
    if (v[2] < 1 || v[2] >= KESTRO_ITEMS) {
        net_log(&net, "target out of range\n");
        return;
    }
    int l = k.server_to_local[n];
    int lt = k.server_to_local[int(v[2])];
    // Both must still mirror those server items: a mapping outlives its slot
    // until the next "A", and the slot may hold one of our own fleets since.
    Item* li = l ? kestro_item(k, l) : nullptr;
    Item* lti = lt ? kestro_item(k, lt) : nullptr;
    if (li && lti && li->server_n == n && lti->server_n == int(v[2])) {
        uint32_t new_id = uint32_t(v[3]);
        k2_redirect(k, l, lt);
        k.server_sync_id[n] = int32_t(new_id);
        k.items[l].sync_id = new_id;
        k.snapshots[n].sync_id = new_id;
    } else {
        net_log(&net, "from==%d to==%d\n", l, lt);
    }
}

void kestro_client_set_ui(Kestro& k, KestroClientView* ui) { _cli_match(k).ui = ui; }

void kestro_client_loop(Net* net, Kestro& k) {
    if (!net) return;
    KestroSyncClient& cm = _cli_match(k);
    int64_t now = _cli_now();
    if (cm.have_last && now < cm.last_tick) cm.next_ping = now;
    cm.last_tick = now;
    cm.have_last = true;
    if (now < cm.next_ping) return;
    cm.next_ping += 1000;
    if (cm.next_ping < now) cm.next_ping = now + 1000;
    char text[32];
    snprintf(text, sizeof text, "%ld", long(now));
    net->send("", "P", text, 0);
}

void kestro_client_handle(Net* net, Kestro& k, NetMessage& m) {
    if (!net || net->is_local()) return;
    std::string const& t = m.type;
    bool ok = true;
    g_cli.refusal = nullptr;
    if (t == "A") {
        ok = _kestro_client_handle_active(k, m.data);
    } else if (t == "S") {
        ok = _kestro_client_handle_sync(k, m.data);
    } else if (t == "I") {
        ok = _kestro_client_handle_item(k, m.data);
    } else if (t == "D") {
        ok = _kestro_client_handle_delta(k, m.data);
    } else if (t == "F") {
        _kestro_client_handle_redirect(*net, k, m.data);
    } else if (t == "R") {
        _kestro_client_handle_reset(*net, k);
    } else if (t == "X") {
        _kestro_client_handle_ext(*net, k, m.data);
    } else if (t == "P") {
        long long sent;
        if (!_cli_numbers(m.data, 1, &sent)) {
            net->log_drop("malformed \"P\" echo");
            return;
        }
        long long rtt = _cli_now() - sent;
        if (rtt > 1000) rtt = 1000;
        if (rtt < 0) rtt = 0;  // an echo from the future is no reason for negative lag
        int lag = net->lag == 0 ? int(rtt) : int(0.25 * double(rtt) + 0.75 * double(net->lag));
        net->lag = lag;
        k.lag = lag;
    }
    if (!ok) {
        std::string why = "\"" + t + "\" " +
                          (g_cli.refusal ? g_cli.refusal : "message too short or naming an item out of range");
        net->log_drop(why.c_str());
    }
}

int _c_unmap(Kestro& k, int local) {
    if (_c_server()) return local;
    Item* it = kestro_item(k, local);
    if (!it) return 0;
    return it->server_n ? it->server_n : it->temp_fleet_id;
}

void kestro_client_send(Net* net, Kestro& k, int percent, int from, int to) {
    if (!net) return;
    if (_c_server()) {
        char text[80];
        Item* f = kestro_item(k, from);
        snprintf(text, sizeof text, "%d %d %d %d %d", percent, from, to, f ? int(f->sync_id) : 0, 0);
        net->send("", "send", text, NET_FLAG_RELIABLE);
        return;
    }
    Item* f = kestro_item(k, from);
    int owner_wire = f ? _c_unmap(k, f->owner_n) : 0;
    int tmp = int((uint32_t(owner_wire) << 16) | (k.item_serial & 0xFFFF));
    int fleet = k2_send(k, percent, from, to);
    if (fleet > 0 && fleet < KESTRO_ITEMS) {
        Item& fl = k.items[fleet];
        fl.temp_fleet_id = tmp;
        fl.sync_id = 0;
        fl.hold_until = -1;
        fl.synced_ships = kestro_f2i(fl.fleet_ships);
        _cli_match(k).lookup[tmp] = fleet;
        // Arrive about one lag later, as the server's fleet will.
        if (Item* t = kestro_item(k, fl.fleet_target)) {
            float d = _cli_dist(fl.position_x, fl.position_y, t->position_x, t->position_y);
            if (d > 0 && fl.speed > 0) {
                float time = d / fl.speed;
                float speed = d / (time + float(k.lag) / 1000.0f);
                if (std::isfinite(speed) && speed > 0) fl.speed = speed;
            }
        }
    }
    if (f) f->hold_until = int32_t(_cli_now() + int64_t(1.5 * double(k.lag)));
    char text[80];
    snprintf(text, sizeof text, "%d %d %d %d %d", percent, _c_unmap(k, from), _c_unmap(k, to),
             f ? int(f->sync_id) : 0, tmp);
    net->send("", "send", text, NET_FLAG_RELIABLE);
}

void kestro_client_redirect(Net* net, Kestro& k, int fleet, int target) {
    if (!net) return;
    if (!_c_server()) k2_redirect(k, fleet, target);
    Item* fl = kestro_item(k, fleet);
    char text[64];
    snprintf(text, sizeof text, "%d %d %d", _c_unmap(k, fleet), _c_unmap(k, target),
             fl ? int(fl->sync_id) : 0);
    net->send("", "redirect", text, NET_FLAG_RELIABLE);
}
