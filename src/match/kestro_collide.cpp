// Collision: overlapping collidable items are pushed apart and each records
// the largest item it touched as its partner.
//
// The occupied area is split recursively into cells of at most 32 items.
// All index lists live in one array of 16,384 ints: a cell's list sits at the
// front of its region; a split writes the list built first in place at the
// front and the other one directly after it, so the side built second is
// processed first and the first-built side may then reuse the space behind
// it. Each split keeps the order of its list, so every cell lists its items
// in item order. A cell whose items cannot be split further (they all
// straddle the cut, or it is smaller than 4x4) is handled by a random window
// of 32 entries. So is a cell whose cut cannot help: the cut point is not
// strictly inside the cell (float precision ran out, as far from the
// origin), both sides would keep every item, the split is kDepthMax deep, or
// the pass has already moved kWorkMax list entries. No input, however
// extreme its coordinates or radii, can make the split run away; an honest
// match stays far below these limits (a scripted 3,000-unit battle moves
// about 370,000 entries in its busiest step), so its result does not depend
// on them.
//
// Push rule for an overlapping pair (a, b): a moves when
// (a.mask & b.group) != 0 or b.group == a.push, and symmetrically for b.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kestro.h"

namespace {

enum { kListCap = 16384, kCell = 32, kDepthMax = 64, kWorkMax = KESTRO_COLLIDE_WORK_MAX };

// The pass works on bodies: what it needs of each listed item, gathered
// once into a compact record (items are 640 bytes; the records keep the pair
// tests in cache), written back when it is done, with the boxes apart for
// the split, which reads nothing else. collide_loop numbers its bodies 0,
// 1, ... in item order; a caller of the split or the cell on its own gets
// body n for item n, so its list needs no translation. The lists hold body
// numbers.
struct Body {
    float x, y, r, m;
    uint32_t group, mask, push;
    int32_t partner;
    // The partner's radius, NaN when it has none (so any item replaces
    // it); radii do not change during a pass.
    float partner_r;
    int32_t item;  // the item's index
    int32_t pad[2];
};

struct CollideState {
    int list[kListCap];
    int members[KESTRO_ITEMS];     // the bodies to write back
    int body_of[KESTRO_ITEMS];     // item -> body, while stamp == pass
    uint32_t stamp[KESTRO_ITEMS];  // == pass: the item has a body this pass
    Body body[KESTRO_ITEMS];
    float lo[2][KESTRO_ITEMS];  // box min per axis
    float hi[2][KESTRO_ITEMS];  // box max per axis
    uint32_t pass;
    int depth;  // of the split being built
    int work;   // list entries the splits of this pass have moved
    int cells;  // cells handled by this pass
};

CollideState g_collide;

enum Axis { kX = 0, kY = 1 };

void _load_body(Item const& it, int n, int b) {
    CollideState& g = g_collide;
    Body& d = g.body[b];
    d.x = it.position_x;
    d.y = it.position_y;
    d.r = it.collide_r;
    d.m = it.mass;
    d.group = it.collide_group;
    d.mask = it.collide_mask;
    d.push = it.push_group;
    d.partner = it.collide_partner;
    d.item = n;
    g.lo[kX][b] = it.box[0];
    g.lo[kY][b] = it.box[1];
    g.hi[kX][b] = it.box[2];
    g.hi[kY][b] = it.box[3];
}

// The radius of item n as the pass sees it (its body when it has one); NaN
// when n is not an item.
float _radius_of(Kestro& k, int n) {
    CollideState const& g = g_collide;
    if (n < 1 || n >= KESTRO_ITEMS) return std::numeric_limits<float>::quiet_NaN();
    if (g.stamp[n] == g.pass) return g.body[g.body_of[n]].r;
    Item* it = kestro_item(k, n);
    return it ? it->collide_r : std::numeric_limits<float>::quiet_NaN();
}

// Once every body of the pass is loaded: the radii of their partners.
void _load_partners(Kestro& k, int count) {
    CollideState& g = g_collide;
    for (int i = 0; i < count; i++) {
        Body& b = g.body[g.members[i]];
        b.partner_r = _radius_of(k, b.partner);
    }
}

void _store(Kestro& k, int count) {
    CollideState const& g = g_collide;
    for (int i = 0; i < count; i++) {
        Body const& b = g.body[g.members[i]];
        Item& it = k.items[b.item];
        it.position_x = b.x;
        it.position_y = b.y;
        it.collide_partner = b.partner;
    }
}

// Runs fn on the items of list for a caller of the split or the cell on its
// own: each distinct valid index gets its body (body n for item n), fn runs,
// the bodies are written back. Entries outside 1 .. KESTRO_ITEMS - 1 are
// dropped from the list first.
template <typename Fn>
void _with_bodies(Kestro& k, int* list, int count, Fn fn) {
    CollideState& g = g_collide;
    int stored = 0;
    for (int i = 0; i < count; i++)
        if (list[i] >= 1 && list[i] < KESTRO_ITEMS) list[stored++] = list[i];
    count = stored;
    g.pass++;
    int bodies = 0;
    for (int i = 0; i < count; i++) {
        int n = list[i];
        if (g.stamp[n] == g.pass) continue;
        g.stamp[n] = g.pass;
        g.body_of[n] = n;
        _load_body(k.items[n], n, n);
        g.members[bodies++] = n;
    }
    _load_partners(k, bodies);
    fn(count);
    _store(k, bodies);
}

void _cell(Kestro& k, int* list, int count);

// Splits list (count entries, capacity ints of room) across the middle of
// the cell along axis, building the low side first when low_first, and
// recurses on both sides along the other axis, the side built second first.
void _split(Kestro& k, Axis axis, bool low_first, int* list, int count, int capacity, float x0,
            float y0, float x1, float y1) {
    CollideState& g = g_collide;
    if (count < 2) return;
    float mid = axis == kX ? (x0 + x1) / 2 : (y0 + y1) / 2;
    float lo_edge = axis == kX ? x0 : y0, hi_edge = axis == kX ? x1 : y1;
    if (count <= kCell || 2 * count > capacity || (x1 - x0 < 4 && y1 - y0 < 4) ||
        !(mid > lo_edge && mid < hi_edge) || g.depth >= kDepthMax || g.work > kWorkMax) {
        _cell(k, list, count);
        return;
    }
    g.work += count;
    float const* lo_box = g.lo[axis];
    float const* hi_box = g.hi[axis];

    // One pass builds both lists: the first one is compacted in place at
    // the front (it never writes ahead of what it reads) while the second
    // goes behind the original entries (2*count fits the capacity); then the
    // second list moves up behind the first. An item on the line goes to
    // both sides.
    // Branch-free: every entry is written, the index advances only for
    // members (the cut sends entries to either side unpredictably).
    int first = 0, second = 0;
    int* tail = list + count;
    if (low_first) {
        for (int i = 0; i < count; i++) {
            int n = list[i];
            int lo = lo_box[n] <= mid, hi = hi_box[n] >= mid;
            list[first] = n;
            first += lo;
            tail[second] = n;
            second += hi;
        }
    } else {
        for (int i = 0; i < count; i++) {
            int n = list[i];
            int lo = lo_box[n] <= mid, hi = hi_box[n] >= mid;
            list[first] = n;
            first += hi;
            tail[second] = n;
            second += lo;
        }
    }
    std::memmove(list + first, tail, sizeof(int) * second);
    if (first == count && second == count) {
        // Every item lies on the cut: splitting again only copies them.
        _cell(k, list, count);
        return;
    }

    Axis other = axis == kX ? kY : kX;
    int* lo_list = low_first ? list : list + first;
    int lo_n = low_first ? first : second;
    int* hi_list = low_first ? list + first : list;
    int hi_n = low_first ? second : first;
    int cap = capacity - first;
    float lx0 = x0, ly0 = y0, lx1 = axis == kX ? mid : x1, ly1 = axis == kX ? y1 : mid;
    float hx0 = axis == kX ? mid : x0, hy0 = axis == kX ? y0 : mid, hx1 = x1, hy1 = y1;
    g.depth++;
    if (low_first) {
        _split(k, other, true, hi_list, hi_n, cap, hx0, hy0, hx1, hy1);
        _split(k, other, false, lo_list, lo_n, cap, lx0, ly0, lx1, ly1);
    } else {
        _split(k, other, false, lo_list, lo_n, cap, lx0, ly0, lx1, ly1);
        _split(k, other, true, hi_list, hi_n, cap, hx0, hy0, hx1, hy1);
    }
    g.depth--;
}

// Separates an overlapping pair from its weighted centre: a moved to
// c - d*mb*(ra+rb)/(dist*(ma+mb)), b to c + d*ma*(ra+rb)/(dist*(ma+mb)).
inline void _push_apart(Kestro& k, float* ax, float* ay, float ar, float* bx, float* by, float br,
                        bool move_a, bool move_b, float ma, float mb) {
    float dx = *bx - *ax;
    float dy = *by - *ay;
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
    float rr = ar + br;
    float inv_m = 1.0f / (ma + mb);
    float cx = (*ax * ma + *bx * mb) * inv_m;
    float cy = (*ay * ma + *by * mb) * inv_m;
    float inv_d = rr * inv_m / dist;
    if (move_a) {
        float f = mb * inv_d;
        *ax = cx - dx * f;
        *ay = cy - dy * f;
    }
    if (move_b) {
        float f = ma * inv_d;
        *bx = cx + dx * f;
        *by = cy + dy * f;
    }
}

bool _overlap(Item const& a, Item const& b) {
    float dx = b.position_x - a.position_x;
    float dy = b.position_y - a.position_y;
    float rr = a.collide_r + b.collide_r;
    return !(dx * dx + dy * dy > rr * rr);
}

// Body a touched body b: b becomes a's partner unless a's partner is at
// least as large.
inline void _note_partner(Body& a, Body const& b) {
    if (a.partner_r >= b.r) return;
    a.partner = b.item;
    a.partner_r = b.r;
}

void _cell(Kestro& k, int* list, int count) {
    CollideState& g = g_collide;
    g.cells++;
    if (count >= kCell + 1) {
        list += kestro_rand(k) % (count - kCell);
        count = kCell;
    }
    // Positions and radii of the cell side by side, so one row of pair tests
    // is a short loop that yields a bit mask of overlaps. A row is tested
    // again from the next entry on whenever its own item moves, so the
    // result is the same as testing pair after pair.
    // Padded to a whole row; the padding lies at 1e30 and never overlaps.
    alignas(16) float x[kCell], y[kCell], r[kCell];
    for (int i = 0; i < kCell; i++) {
        if (i < count) {
            Body const& b = g.body[list[i]];
            x[i] = b.x;
            y[i] = b.y;
            r[i] = b.r;
        } else {
            x[i] = y[i] = 1e30f;
            r[i] = 0;
        }
    }
    // Bit j set: entry j (j >= from) overlaps entry i. The same single
    // precision operations as the plain pair test, four pairs at a time.
    auto row = [&](int i, int from) -> uint32_t {
        if (from >= count) return 0;
#if defined(__SSE2__)
        __m128 ax = _mm_set1_ps(x[i]), ay = _mm_set1_ps(y[i]), ar = _mm_set1_ps(r[i]);
        uint32_t mask = 0;
        for (int j = from & ~3; j < count; j += 4) {
            __m128 dx = _mm_sub_ps(_mm_load_ps(x + j), ax);
            __m128 dy = _mm_sub_ps(_mm_load_ps(y + j), ay);
            __m128 rr = _mm_add_ps(_mm_load_ps(r + j), ar);
            __m128 d2 = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
            __m128 hit = _mm_cmpngt_ps(d2, _mm_mul_ps(rr, rr));
            mask |= static_cast<uint32_t>(_mm_movemask_ps(hit)) << j;
        }
#else
        uint32_t mask = 0;
        for (int j = from; j < count; j++) {
            float dx = x[j] - x[i];
            float dy = y[j] - y[i];
            float rr = r[j] + r[i];
            mask |= static_cast<uint32_t>(!(dx * dx + dy * dy > rr * rr)) << j;
        }
#endif
        return mask & (~0u << from);
    };
    for (int i = 0; i < count; i++) {
        Body& a = g.body[list[i]];
        uint32_t mask = row(i, i + 1);
        while (mask) {
            int j = __builtin_ctz(mask);
            mask &= mask - 1;
            Body& b = g.body[list[j]];
            _note_partner(a, b);
            _note_partner(b, a);
            bool move_a = (a.mask & b.group) != 0 || b.group == a.push;
            bool move_b = (b.mask & a.group) != 0 || a.group == b.push;
            if (!move_a && !move_b) continue;
            _push_apart(k, &x[i], &y[i], r[i], &x[j], &y[j], r[j], move_a, move_b, a.m, b.m);
            if (move_a && j + 1 < count) mask = row(i, j + 1);
        }
    }
    for (int i = 0; i < count; i++) {
        g.body[list[i]].x = x[i];
        g.body[list[i]].y = y[i];
    }
}

}  // namespace

void collide_split_x0(Kestro& k, int* list, int count, int capacity, float x0, float y0,
                      float x1, float y1) {
    _with_bodies(k, list, count, [&](int c) { _split(k, kX, true, list, c, capacity, x0, y0, x1, y1); });
}
void collide_split_y0(Kestro& k, int* list, int count, int capacity, float x0, float y0,
                      float x1, float y1) {
    _with_bodies(k, list, count, [&](int c) { _split(k, kY, true, list, c, capacity, x0, y0, x1, y1); });
}
void collide_split_y1(Kestro& k, int* list, int count, int capacity, float x0, float y0,
                      float x1, float y1) {
    _with_bodies(k, list, count, [&](int c) { _split(k, kY, false, list, c, capacity, x0, y0, x1, y1); });
}
void collide_split_x1(Kestro& k, int* list, int count, int capacity, float x0, float y0,
                      float x1, float y1) {
    _with_bodies(k, list, count, [&](int c) { _split(k, kX, false, list, c, capacity, x0, y0, x1, y1); });
}

void collide_loop(Kestro& k) {
    CollideState& g = g_collide;
    int count = 0;
    float bx0 = 99999, by0 = 99999, bx1 = -99999, by1 = -99999;
    g.pass++;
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
        int b = count++;
        _load_body(it, i, b);
        g.body_of[i] = b;
        g.stamp[i] = g.pass;
        g.members[b] = b;
        g.list[b] = b;
    }
    _load_partners(k, count);
    g.depth = 0;
    g.work = 0;
    g.cells = 0;
    _split(k, kX, true, g.list, count, kListCap, bx0, by0, bx1, by1);
    _store(k, count);
}

int collide_cells() { return g_collide.cells; }

int collide_work() { return g_collide.work; }

void collide_do(Kestro& k, int* list, int count) {
    _with_bodies(k, list, count, [&](int c) { _cell(k, list, c); });
}

void gc_do_move_apart(Kestro& k, Item* a, Item* b, int fixed) {
    if (!a || !b || a == b || !_overlap(*a, *b)) return;
    if (fixed)
        _push_apart(k, &a->position_x, &a->position_y, a->collide_r, &b->position_x,
                    &b->position_y, b->collide_r, false, true, 1.0f, 0.0f);
    else
        _push_apart(k, &a->position_x, &a->position_y, a->collide_r, &b->position_x,
                    &b->position_y, b->collide_r, true, true, a->mass, b->mass);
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
