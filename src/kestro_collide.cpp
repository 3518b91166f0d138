// Collision: overlapping collidable items are pushed apart and each records
// the largest item it touched as its partner.
//
// The occupied area is split recursively into cells of at most 32 items.
// All index lists live in one array of 16,384 ints: a cell's list sits at the
// front of its region; a split writes the list built first in place at the
// front and the other one directly after it, so the side built second is
// processed first and the first-built side may then reuse the space behind
// it. A cell whose items cannot be split further (they all straddle the cut,
// or it is smaller than 4x4) is handled by a random window of 32 entries.
//
// Push rule for an overlapping pair (a, b): a moves when
// (a.mask & b.group) != 0 or b.group == a.push, and symmetrically for b.
#include <cmath>
#include <cstring>

#include "kestro.h"

namespace {

enum { kListCap = 16384, kCell = 32 };

struct CollideState {
    int list[kListCap];
};

CollideState g_collide;

enum Axis { kX = 0, kY = 1 };

void _split(Kestro& k, Axis axis, bool low_first, int* list, int count, int capacity, float x0,
            float y0, float x1, float y1);

// The four named variants of the split: axis and which list is built first.
void _split_variant(Kestro& k, Axis axis, bool zero, int* list, int count, int capacity,
                    float x0, float y0, float x1, float y1) {
    if (axis == kX) {
        if (zero)
            collide_split_x0(k, list, count, capacity, x0, y0, x1, y1);
        else
            collide_split_x1(k, list, count, capacity, x0, y0, x1, y1);
    } else {
        if (zero)
            collide_split_y0(k, list, count, capacity, x0, y0, x1, y1);
        else
            collide_split_y1(k, list, count, capacity, x0, y0, x1, y1);
    }
}

void _split(Kestro& k, Axis axis, bool low_first, int* list, int count, int capacity, float x0,
            float y0, float x1, float y1) {
    if (count < 2) return;
    if (count <= kCell || 2 * count > capacity || (x1 - x0 < 4 && y1 - y0 < 4)) {
        collide_do(k, list, count);
        return;
    }
    float mid = axis == kX ? (x0 + x1) / 2 : (y0 + y1) / 2;
    int lo_box = axis == kX ? 0 : 1;  // box min on the axis
    int hi_box = lo_box + 2;          // box max on the axis
    // An item on the line goes to both sides.
    auto in_low = [&](int n) { return k.items[n].box[lo_box] <= mid; };
    auto in_high = [&](int n) { return k.items[n].box[hi_box] >= mid; };

    // The second list goes behind the original entries first (2*count fits
    // the capacity), then the first list is compacted in place at the front
    // (it never writes ahead of what it reads), then the second list moves
    // up behind it.
    int second = 0;
    for (int i = 0; i < count; i++)
        if (low_first ? in_high(list[i]) : in_low(list[i])) list[count + second++] = list[i];
    int first = 0;
    for (int i = 0; i < count; i++)
        if (low_first ? in_low(list[i]) : in_high(list[i])) list[first++] = list[i];
    std::memmove(list + first, list + count, sizeof(int) * second);

    Axis other = axis == kX ? kY : kX;
    int* lo_list = low_first ? list : list + first;
    int lo_n = low_first ? first : second;
    int* hi_list = low_first ? list + first : list;
    int hi_n = low_first ? second : first;
    int cap = capacity - first;
    float lx0 = x0, ly0 = y0, lx1 = axis == kX ? mid : x1, ly1 = axis == kX ? y1 : mid;
    float hx0 = axis == kX ? mid : x0, hy0 = axis == kX ? y0 : mid, hx1 = x1, hy1 = y1;
    if (low_first) {
        _split_variant(k, other, true, hi_list, hi_n, cap, hx0, hy0, hx1, hy1);
        _split_variant(k, other, false, lo_list, lo_n, cap, lx0, ly0, lx1, ly1);
    } else {
        _split_variant(k, other, false, lo_list, lo_n, cap, lx0, ly0, lx1, ly1);
        _split_variant(k, other, true, hi_list, hi_n, cap, hx0, hy0, hx1, hy1);
    }
}

// Positions both items of an overlapping pair from their weighted centre.
void _push_apart(Kestro& k, Item& a, Item& b, bool move_a, bool move_b, float ma, float mb) {
    float dx = b.position_x - a.position_x;
    float dy = b.position_y - a.position_y;
    float dist = std::sqrt(dx * dx + dy * dy);
    if (dist < 0.001f) {
        // Same point: a random direction, normalised so the pair still ends
        // exactly ra + rb apart.
        dx = ((kestro_rand(k) / 2147483648.0f) * 200.0f - 100.0f) / 100.0f;
        dy = ((kestro_rand(k) / 2147483648.0f) * 200.0f - 100.0f) / 100.0f;
        dist = std::sqrt(dx * dx + dy * dy);
        if (dist < 0.001f) {
            dx = 1;
            dy = 0;
            dist = 1;
        }
    }
    // Massless (or nonsense) weights count as equal ones.
    if (!(ma >= 0) || !(mb >= 0) || !(ma + mb > 0) || !std::isfinite(ma + mb)) ma = mb = 1;
    float rr = a.collide_r + b.collide_r;
    float cx = (a.position_x * ma + b.position_x * mb) / (ma + mb);
    float cy = (a.position_y * ma + b.position_y * mb) / (ma + mb);
    if (move_a) {
        float f = mb * rr / (dist * (ma + mb));
        a.position_x = cx - dx * f;
        a.position_y = cy - dy * f;
    }
    if (move_b) {
        float f = ma * rr / (dist * (ma + mb));
        b.position_x = cx + dx * f;
        b.position_y = cy + dy * f;
    }
}

bool _overlap(Item const& a, Item const& b) {
    float dx = b.position_x - a.position_x;
    float dy = b.position_y - a.position_y;
    float rr = a.collide_r + b.collide_r;
    return !(dx * dx + dy * dy > rr * rr);
}

void _note_partner(Kestro& k, Item& a, Item const& b) {
    Item* cur = kestro_item(k, a.collide_partner);
    if (cur && cur->collide_r >= b.collide_r) return;
    a.collide_partner = b.n;
}

}  // namespace

void collide_split_x0(Kestro& k, int* list, int count, int capacity, float x0, float y0,
                      float x1, float y1) {
    _split(k, kX, true, list, count, capacity, x0, y0, x1, y1);
}
void collide_split_y0(Kestro& k, int* list, int count, int capacity, float x0, float y0,
                      float x1, float y1) {
    _split(k, kY, true, list, count, capacity, x0, y0, x1, y1);
}
void collide_split_y1(Kestro& k, int* list, int count, int capacity, float x0, float y0,
                      float x1, float y1) {
    _split(k, kY, false, list, count, capacity, x0, y0, x1, y1);
}
void collide_split_x1(Kestro& k, int* list, int count, int capacity, float x0, float y0,
                      float x1, float y1) {
    _split(k, kX, false, list, count, capacity, x0, y0, x1, y1);
}

void collide_loop(Kestro& k) {
    int count = 0;
    float bx0 = 99999, by0 = 99999, bx1 = -99999, by1 = -99999;
    for (int i = 1; i < k.top && count < kListCap; i++) {
        Item& it = k.items[i];
        if (it.in_use != 1 || !it.has_collide) continue;
        float r = it.collide_r;
        it.box[0] = it.position_x - r;
        it.box[1] = it.position_y - r;
        it.box[2] = it.position_x + r;
        it.box[3] = it.position_y + r;
        // Items with non-finite boxes would defeat the split; they take no
        // part until a mod gives them sane numbers again.
        if (!std::isfinite(it.box[0]) || !std::isfinite(it.box[1]) ||
            !std::isfinite(it.box[2]) || !std::isfinite(it.box[3]))
            continue;
        if (it.box[0] < bx0) bx0 = it.box[0];
        if (it.box[1] < by0) by0 = it.box[1];
        if (it.box[2] > bx1) bx1 = it.box[2];
        if (it.box[3] > by1) by1 = it.box[3];
        g_collide.list[count++] = i;
    }
    collide_split_x0(k, g_collide.list, count, kListCap, bx0, by0, bx1, by1);
}

void collide_do(Kestro& k, int* list, int count) {
    if (count >= kCell + 1) {
        list += kestro_rand(k) % (count - kCell);
        count = kCell;
    }
    for (int i = 0; i < count; i++) {
        Item& a = k.items[list[i]];
        for (int j = i + 1; j < count; j++) {
            Item& b = k.items[list[j]];
            float dx = b.position_x - a.position_x;
            float dy = b.position_y - a.position_y;
            float rr = a.collide_r + b.collide_r;
            if (dx * dx + dy * dy > rr * rr) continue;
            _note_partner(k, a, b);
            _note_partner(k, b, a);
            bool move_a = (a.collide_mask & b.collide_group) != 0 || b.collide_group == a.push_group;
            bool move_b = (b.collide_mask & a.collide_group) != 0 || a.collide_group == b.push_group;
            if (!move_a && !move_b) continue;
            _push_apart(k, a, b, move_a, move_b, a.mass, b.mass);
        }
    }
}

void gc_do_move_apart(Kestro& k, Item* a, Item* b, int fixed) {
    if (!a || !b || a == b || !_overlap(*a, *b)) return;
    if (fixed)
        _push_apart(k, *a, *b, false, true, 1.0f, 0.0f);
    else
        _push_apart(k, *a, *b, true, true, a->mass, b->mass);
}

void gc_do_collide(Kestro& k, Item* a, Item* b) {
    if (!a || !b || a == b) return;
    float nx = a->position_x - b->position_x;
    float ny = a->position_y - b->position_y;
    gc_norm(&nx, &ny);
    double ma = a->mass, mb = b->mass;
    if (!(ma + mb > 0)) ma = mb = 1;
    double j = 2.0 * (gc_dot(a->motion_vx, a->motion_vy, nx, ny) -
                      gc_dot(b->motion_vx, b->motion_vy, nx, ny)) /
               (ma + mb);
    a->motion_vx = static_cast<float>(a->motion_vx - nx * mb * j);
    a->motion_vy = static_cast<float>(a->motion_vy - ny * mb * j);
    b->motion_vx = static_cast<float>(b->motion_vx + nx * ma * j);
    b->motion_vy = static_cast<float>(b->motion_vy + ny * ma * j);
    gc_do_move_apart(k, a, b, 0);
}

void collide_physics(Kestro& k, Item& it) {
    Item* p = kestro_item(k, it.collide_partner);
    if (p && p != &it) {
        gc_do_collide(k, &it, p);
        if (p->collide_partner == it.n) p->collide_partner = 0;
    }
    it.collide_partner = 0;
    float bw = k.bounds[2], bh = k.bounds[3];
    if (bw != 0 && bh != 0) {
        float r = it.collide_r;
        if (k.bounds[0] > it.position_x - r) it.motion_vx = std::fabs(it.motion_vx);
        if (it.position_x + r > k.bounds[0] + bw) it.motion_vx = -std::fabs(it.motion_vx);
        if (k.bounds[1] > it.position_y - r) it.motion_vy = std::fabs(it.motion_vy);
        if (it.position_y + r > k.bounds[1] + bh) it.motion_vy = -std::fabs(it.motion_vy);
    }
}

void k2_settle(Kestro& k, float x, float y, float w, float h) {
    for (int i = 1; i < k.top; i++) {
        Item& it = k.items[i];
        if (it.in_use != 1 || !it.has_collide) continue;
        it.collide_r += 8;
        if (it.has_planet) it.push_group = 1;
    }
    if (w != 0 && h != 0) {
        int corner[4] = {0, 0, 0, 0};
        for (int c = 0; c < 4; c++) {
            Item& p = planet_init(k, 1, 0, 0, 10000, 0);
            if (p.n == 0) break;
            p.collide_r = 72;
            corner[c] = p.n;
        }
        float const cx[4] = {x, x + w, x, x + w};
        float const cy[4] = {y, y, y + h, y + h};
        for (int round = 0; round < 16; round++) {
            for (int i = 1; i < k.top; i++) {
                Item& it = k.items[i];
                if (it.in_use != 1 || !it.has_collide) continue;
                float r = it.collide_r;
                if (it.position_x < x + r) it.position_x = x + r;
                if (it.position_x > x + w - r) it.position_x = x + w - r;
                if (it.position_y < y + r) it.position_y = y + r;
                if (it.position_y > y + h - r) it.position_y = y + h - r;
            }
            for (int c = 0; c < 4; c++) {
                if (!corner[c]) continue;
                k.items[corner[c]].position_x = cx[c];
                k.items[corner[c]].position_y = cy[c];
            }
            collide_loop(k);
        }
        // Released properly (not just marked free) so the item count, top
        // and the units fleets may use stay right.
        for (int c = 0; c < 4; c++)
            if (corner[c]) item_deinit(k, k.items[corner[c]]);
    } else {
        for (int round = 0; round < 16; round++) collide_loop(k);
    }
    for (int i = 1; i < k.top; i++) {
        Item& it = k.items[i];
        if (it.in_use != 1 || !it.has_collide) continue;
        it.collide_r -= 8;
        it.collide_partner = 0;
        if (it.has_planet) it.push_group = 0;
    }
}
