// Fleets: one item per order in flight, carrying the total, the target and
// the speed; its ships fly as unit items (unit_fleet = the fleet).
//
// Invariant: a fleet's unit_count is the number of in-use units naming it,
// and fleet_ships their ships. Every way a unit leaves (arrival, crash,
// combat, k2_destroy) goes through unit_remove, which keeps both right and
// releases the fleet with its last unit; every fleet release goes through
// fleet_release, which tells the network code (fleet_destroyed hook).
#include <cmath>
#include <cstring>

#include "kestro.h"

namespace {

struct FleetState {
    // fleets_loop's per-slot tallies (units seen, previous centre).
    int seen[KESTRO_ITEMS];
    float old_x[KESTRO_ITEMS];
    float old_y[KESTRO_ITEMS];
};

FleetState g_fleet;

}  // namespace

int _fleet_items_available(Kestro& k) {
    int free_slots = KESTRO_ITEMS - k.count;
    if (free_slots < 18) return 0;
    return (free_slots - 16) / 2;
}

int _fleet_init_units(Kestro& k, float ships) {
    int available = _fleet_items_available(k);
    double total = 0;
    bool clip = k.clip[2] > 0 && k.clip[3] > 0;
    for (int i = 1; i < k.top; i++) {
        Item const& it = k.items[i];
        if (it.in_use != 1 || !it.has_ships || it.is_unit) continue;
        if (clip && !kestro_in_clip(k, it.position_x, it.position_y)) continue;
        if (it.ships_value > 0) total += it.ships_value;
    }
    float root = static_cast<float>(std::sqrt(static_cast<double>(ships) * 17.0));
    float whole = static_cast<float>(kestro_f2i(ships));
    double a = kestro_f2i(whole < root ? whole : root);
    // Nothing counted on the map (or an overflowing total): the free slots
    // alone bound the units.
    double b = available;
    if (total > 0 && std::isfinite(total)) b = available * static_cast<double>(ships) / total;
    int units = kestro_f2i(a < b ? a : b);
    return units < 1 ? 1 : units;
}

Item& fleet_init(Kestro& k, int owner, float ships, int from, int to) {
    Item* f = kestro_item(k, from);
    Item* t = kestro_item(k, to);
    Item& fl = item_init(k);
    if (fl.n == 0) return fl;
    if (!f || !t || from == to || !(ships >= 1.0f) || !std::isfinite(ships)) {
        item_deinit(k, fl);
        return fl;
    }
    int units = _fleet_init_units(k, ships);
    double a = std::atan2(static_cast<double>(t->position_y) - f->position_y,
                          static_cast<double>(t->position_x) - f->position_x);
    float sx = static_cast<float>(f->position_x + std::cos(a) * f->collide_r);
    float sy = static_cast<float>(f->position_y + std::sin(a) * f->collide_r);
    return _fleet_init(k, owner, ships, sx, sy, to, fl.n, units);
}

Item& _fleet_init(Kestro& k, int owner, float ships, float x, float y, int target, int n,
                  int units) {
    Item* slot = kestro_item(k, n);
    if (!slot) {
        Item& none = item_init(k);  // a full table gives the scratch record
        if (none.n != 0) item_deinit(k, none);
        return none;
    }
    Item& fl = *slot;
    Item const& o = kestro_item_read(k, owner);
    fl.has_fleet = 1;
    fl.dirty = 1;
    fl.render_color = o.render_color;
    fl.parts_style = o.parts_style;
    fl.has_style = 1;
    fl.fleet_r = 1.0f;
    fl.position_x = x;
    fl.position_y = y;
    fl.has_owner = 1;
    fl.owner_n = owner;
    fl.fleet_target = target;
    fl.unit_count = 0;
    fl.fleet_ships = 0;
    fl.speed = o.fleet_v_factor * 40.0f;
    if (units > 0) {
        float each = ships / static_cast<float>(units);
        float area = static_cast<float>(units * 113.09733552923255);
        double R = std::sqrt(area / M_PI);
        int made = 0;
        if (1 + R > R) {
            // Rejection sampling in the square; a sample lands in the disc
            // with probability pi/4, so this ends quickly.
            while (made < units) {
                double dx = ((kestro_rand(k) % 2000) - 1000) * R / 1000.0;
                double dy = ((kestro_rand(k) % 2000) - 1000) * R / 1000.0;
                if (std::sqrt(dx * dx + dy * dy) > R) continue;
                Item& u = unit_init(k, n, owner, static_cast<float>(x + dx),
                                    static_cast<float>(y + dy), target, each);
                if (u.n == 0) break;
                fl.unit_count++;
                fl.fleet_ships += u.ships_value;
                made++;
            }
        } else {
            while (made < units) {
                Item& u = unit_init(k, n, owner, x, y, target, each);
                if (u.n == 0) break;
                fl.unit_count++;
                fl.fleet_ships += u.ships_value;
                made++;
            }
        }
    }
    if (fl.unit_count == 0) fleet_release(k, n);
    return fl;
}

void fleet_release(Kestro& k, int n) {
    Item* fl = kestro_item(k, n);
    if (!fl || !fl->has_fleet) return;
    for (int i = 1; i < k.top; i++) {
        Item& u = k.items[i];
        if (u.in_use == 1 && u.is_unit && u.unit_fleet == n) item_deinit(k, u);
    }
    fl->unit_count = 0;
    if (kestro_hooks().fleet_destroyed) kestro_hooks().fleet_destroyed(k, n);
    item_deinit(k, *fl);
}

void fleets_loop(Kestro& k) {
    for (int i = 1; i < k.top; i++) {
        Item& f = k.items[i];
        if (f.in_use != 1 || !f.has_fleet) continue;
        g_fleet.seen[i] = 0;
        g_fleet.old_x[i] = f.position_x;
        g_fleet.old_y[i] = f.position_y;
        f.box[0] = f.box[1] = 99999.0f;
        f.box[2] = f.box[3] = -99999.0f;
        f.position_x = f.position_y = 0;
    }
    for (int i = 1; i < k.top; i++) {
        Item& u = k.items[i];
        if (u.in_use != 1 || !u.is_unit) continue;
        // The collision pass has placed the unit: its shown angle can be
        // worked out ahead with others.
        unit_plan_shown(u);
        int fn = u.unit_fleet;
        if (fn < 1 || fn >= KESTRO_ITEMS) continue;
        Item& f = k.items[fn];
        if (f.in_use != 1 || !f.has_fleet) continue;
        if (u.position_x < f.box[0]) f.box[0] = u.position_x;
        if (u.position_y < f.box[1]) f.box[1] = u.position_y;
        if (u.position_x > f.box[2]) f.box[2] = u.position_x;
        if (u.position_y > f.box[3]) f.box[3] = u.position_y;
        f.position_x += u.position_x;
        f.position_y += u.position_y;
        g_fleet.seen[fn]++;
        u.speed = f.speed;
    }
    for (int i = 1; i < k.top; i++) {
        Item& f = k.items[i];
        if (f.in_use != 1 || !f.has_fleet) continue;
        int seen = g_fleet.seen[i];
        if (seen <= 0) {
            // No unit here (a mirrored fleet before its units exist): keep
            // the last centre instead of dividing by zero.
            f.position_x = g_fleet.old_x[i];
            f.position_y = g_fleet.old_y[i];
            f.box[0] = f.box[2] = f.position_x;
            f.box[1] = f.box[3] = f.position_y;
            continue;
        }
        f.position_x /= static_cast<float>(seen);
        f.position_y /= static_cast<float>(seen);
        f.fleet_r = ((f.box[2] - f.box[0]) + (f.box[3] - f.box[1])) / 5.0f;
    }
}
