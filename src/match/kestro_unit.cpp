// Ship units: steering toward the target planet, arrival, combat and crashes.
//
// A unit carries its share of its fleet's ships. Collision groups: a unit's
// group and push group are g = ((owner << 12) | target) << 8 with mask 1, so
// units of one order push each other apart and planets (group 1) push units.
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kestro.h"
#include "net.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kTwoPi = 2.0f * kPi;

// The team of an item's owner (0 when it has none).
int _team_of_owner(Kestro& k, Item const& it) {
    return kestro_item_read(k, it.owner_n).user_team_n;
}

// Two items without an owner both read as team 0, so they count as teammates and neither harms the
// other.
bool _same_team(Kestro& k, Item const& a, Item const& b) {
    return _team_of_owner(k, a) == _team_of_owner(k, b);
}

// The target number has the low 12 bits before the final shift, so it must stay below 4096 or it
// would run into the owner's bits. Owner 3 and target 5 give (12288 + 5) << 8 = 3147008.
uint32_t _unit_group(int owner, int target) {
    return ((static_cast<uint32_t>(owner) << 12) | static_cast<uint32_t>(target)) << 8;
}

// Takes up to amount ships from a unit through its fleet's total; the unit
// leaves when fewer than 0.001 remain.
void _unit_take(Kestro& k, Item& u, float amount) {
    float take = amount < u.ships_value ? amount : u.ships_value;
    // Written as a negated test so that a NaN take becomes 0 as well as a negative one.
    if (!(take > 0)) take = 0;
    u.ships_value -= take;
    Item* f = kestro_item(k, u.unit_fleet);
    if (f && f->has_fleet) f->fleet_ships -= take;
    // The remainder under 0.001 is still on the unit here; unit_remove takes it off the fleet's
    // total, so the sum stays right. Callers must expect u to be gone afterwards.
    if (!(u.ships_value >= 0.001f)) unit_remove(k, u);
}

}  // namespace

// ---- angles planned ahead ----

namespace {

// Comparing bit patterns instead of floats keeps 0.0 and -0.0 apart, which matters because atan2
// gives them different angles.
uint32_t _bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Planned angles by item, keyed by the exact inputs. Zero keys hold the
// angle of (0, 0), which is 0, so an entry never planned answers right too.
struct AngleMemo {
    uint32_t y[KESTRO_ITEMS];
    uint32_t x[KESTRO_ITEMS];
    float angle[KESTRO_ITEMS];
};

// Collects up to four angles so that one unit_atan2_4 call works them out together. Between calls
// count is 0 to 3, since _plan flushes as soon as it reaches four.
struct AngleQueue {
    AngleMemo* memo;
    int count;
    int n[4];
    alignas(16) float y[4];
    alignas(16) float x[4];
};

// These are shared by all models in the program, not held per model. Two models using the same
// item number overwrite each other's entry, which costs a fresh calculation but not a wrong angle,
// because the inputs are the key.
AngleMemo g_steer_memo, g_shown_memo;
AngleQueue g_steer_queue{&g_steer_memo, 0, {}, {}, {}};
AngleQueue g_shown_queue{&g_shown_memo, 0, {}, {}, {}};

void _flush(AngleQueue& q) {
    if (q.count == 0) return;
    // Unused lanes get the harmless pair (1, 1), which keeps stale or odd values from sending them
    // down the slow library path. Their results are not stored.
    for (int i = q.count; i < 4; i++) q.y[i] = q.x[i] = 1;
    alignas(16) float out[4];
    unit_atan2_4(q.y, q.x, out);
    for (int i = 0; i < q.count; i++) {
        int n = q.n[i];
        q.memo->y[n] = _bits(q.y[i]);
        q.memo->x[n] = _bits(q.x[i]);
        q.memo->angle[n] = out[i];
    }
    q.count = 0;
}

// A number outside the table is skipped, and _angle then calculates that angle directly.
void _plan(AngleQueue& q, int n, float y, float x) {
    if (n < 1 || n >= KESTRO_ITEMS) return;
    q.n[q.count] = n;
    q.y[q.count] = y;
    q.x[q.count] = x;
    if (++q.count == 4) _flush(q);
}

// Planning only saves time: when the inputs differ by a single bit from the planned ones, say
// because the unit was nudged or its target moved, the angle is worked out afresh.
float _angle(AngleMemo const& m, int n, float y, float x) {
    if (n >= 1 && n < KESTRO_ITEMS && m.y[n] == _bits(y) && m.x[n] == _bits(x)) return m.angle[n];
    return unit_atan2(y, x);
}

}  // namespace

// atan2 to within a unit in the last place of single precision (2.8e-7
// rad), about twice as fast as the library's: every unit needs two a tick.
// Range reduction to |t| <= tan(pi/8), then the odd series to t^15 (the
// first term left out is below 2e-8).
float unit_atan2(float y, float x) {
    float ax = std::fabs(x), ay = std::fabs(y);
    // Two infinities or two zeros would make the division below NaN, so these cases go to the
    // library.
    if (!std::isfinite(ax) || !std::isfinite(ay) || (ax == 0 && ay == 0)) return std::atan2(y, x);
    bool swap = ay > ax;
    float a = swap ? ax / ay : ay / ax;
    float base = 0;
    // Uses atan(a) = pi/4 + atan((a - 1) / (a + 1)) to keep the series argument small. For a = 1
    // the reduced value is 0 and the base alone gives pi/4.
    if (a > 0.41421356f) {
        a = (a - 1) / (a + 1);
        base = 0.78539816f;
    }
    float t2 = a * a;
    float p = a * (1.0f + t2 * (-1.0f / 3 + t2 * (1.0f / 5 + t2 * (-1.0f / 7 + t2 * (1.0f / 9 +
              t2 * (-1.0f / 11 + t2 * (1.0f / 13 - t2 * (1.0f / 15))))))));
    float r = base + p;
    // The reductions are undone in this order: the swap, then the left half plane, then the sign
    // of y. For y = 1, x = -1 there is no swap, r is 0.785, and the second step makes it 2.356.
    // The sign bit is used so that y = -0.0 yields a negative result too.
    if (swap) r = 1.57079633f - r;
    if (x < 0) r = 3.14159265f - r;
    return std::signbit(y) ? -r : r;
}


// Fills out[i] with the angle of (y[i], x[i]) for four pairs. Planned and unplanned angles are
// used interchangeably, so a change to the constants or the order of operations belongs in
// unit_atan2 as well. The out array must not overlap the inputs, which are read again after the
// results are stored.
void unit_atan2_4(float const* y, float const* x, float* out) {
#if defined(__SSE2__)
    // Lane by lane the same single precision operations as unit_atan2;
    // the lanes it hands to the library are done one by one.
    __m128 vy = _mm_loadu_ps(y), vx = _mm_loadu_ps(x);
    __m128 sign = _mm_set1_ps(-0.0f);
    __m128 ax = _mm_andnot_ps(sign, vx), ay = _mm_andnot_ps(sign, vy);
    __m128 swap = _mm_cmpgt_ps(ay, ax);
    // Without branches, each choice is made by masks: and keeps the lanes where the test held,
    // andnot the others, and or joins them.
    __m128 num = _mm_or_ps(_mm_and_ps(swap, ax), _mm_andnot_ps(swap, ay));
    __m128 den = _mm_or_ps(_mm_and_ps(swap, ay), _mm_andnot_ps(swap, ax));
    __m128 a = _mm_div_ps(num, den);
    __m128 one = _mm_set1_ps(1.0f);
    __m128 big = _mm_cmpgt_ps(a, _mm_set1_ps(0.41421356f));
    __m128 reduced = _mm_div_ps(_mm_sub_ps(a, one), _mm_add_ps(a, one));
    a = _mm_or_ps(_mm_and_ps(big, reduced), _mm_andnot_ps(big, a));
    __m128 base = _mm_and_ps(big, _mm_set1_ps(0.78539816f));
    __m128 t2 = _mm_mul_ps(a, a);
    __m128 q = _mm_sub_ps(_mm_set1_ps(1.0f / 13), _mm_mul_ps(t2, _mm_set1_ps(1.0f / 15)));
    q = _mm_add_ps(_mm_set1_ps(-1.0f / 11), _mm_mul_ps(t2, q));
    q = _mm_add_ps(_mm_set1_ps(1.0f / 9), _mm_mul_ps(t2, q));
    q = _mm_add_ps(_mm_set1_ps(-1.0f / 7), _mm_mul_ps(t2, q));
    q = _mm_add_ps(_mm_set1_ps(1.0f / 5), _mm_mul_ps(t2, q));
    q = _mm_add_ps(_mm_set1_ps(-1.0f / 3), _mm_mul_ps(t2, q));
    q = _mm_add_ps(one, _mm_mul_ps(t2, q));
    __m128 r = _mm_add_ps(base, _mm_mul_ps(a, q));
    __m128 turned = _mm_sub_ps(_mm_set1_ps(1.57079633f), r);
    r = _mm_or_ps(_mm_and_ps(swap, turned), _mm_andnot_ps(swap, r));
    __m128 back = _mm_cmplt_ps(vx, _mm_setzero_ps());
    __m128 flipped = _mm_sub_ps(_mm_set1_ps(3.14159265f), r);
    r = _mm_or_ps(_mm_and_ps(back, flipped), _mm_andnot_ps(back, r));
    r = _mm_xor_ps(r, _mm_and_ps(sign, vy));
    _mm_storeu_ps(out, r);
    __m128 inf = _mm_set1_ps(INFINITY);
    __m128 zero = _mm_setzero_ps();
    // "Not less than infinity" is true for infinity and for NaN, so one comparison finds both.
    __m128 odd = _mm_or_ps(_mm_or_ps(_mm_cmpnlt_ps(ax, inf), _mm_cmpnlt_ps(ay, inf)),
                           _mm_and_ps(_mm_cmpeq_ps(ax, zero), _mm_cmpeq_ps(ay, zero)));
    int lanes = _mm_movemask_ps(odd);
    for (int i = 0; i < 4; i++)
        if (lanes & (1 << i)) out[i] = unit_atan2(y[i], x[i]);
#else
    for (int i = 0; i < 4; i++) out[i] = unit_atan2(y[i], x[i]);
#endif
}

// The differences must be formed exactly as in unit_move, or the keys will not match and the
// planned angle goes unused.
void unit_plan_steer(Kestro& k, Item const& u) {
    Item const& t = kestro_item_read(k, u.unit_target);
    _plan(g_steer_queue, u.n, t.position_y - u.position_y, t.position_x - u.position_x);
}

// Belongs after unit_move, which sets both the position and prev_x, prev_y that unit_rotate will
// look up.
void unit_plan_shown(Item const& u) {
    _plan(g_shown_queue, u.n, u.position_y - u.prev_y, u.position_x - u.prev_x);
}

// Call this after the last plan and before the angles are used; an angle still in a queue is not
// found by _angle.
void unit_plan_flush() {
    _flush(g_steer_queue);
    _flush(g_shown_queue);
}

// When item_init hands back item 0, it is returned unfilled, so callers must check n. The fleet's
// unit_count and fleet_ships are not raised here, though unit_remove lowers both.
Item& unit_init(Kestro& k, int fleet, int owner, float x, float y, int target, float ships) {
    Item& u = item_init(k);
    if (u.n == 0) return u;
    Item const& o = kestro_item_read(k, owner);
    u.is_unit = 1;
    u.replicate = 0;
    u.has_owner = 1;
    u.owner_n = owner;
    u.has_image = 1;
    for (int i = 0; i < 16; i++) u.image_src[i] = o.fleet_image[i];
    u.image_src[15] = 0;
    u.render_color = o.fleet_color;
    u.parts_style = o.parts_style;
    u.render_alpha = 255;
    u.render_blend = 1;
    u.unit_fleet = fleet;
    u.speed = o.fleet_v_factor * 40.0f;
    u.fleet_crash = o.fleet_crash;
    u.image_scale = 14.4f;
    u.image_w = u.image_h = 1.0f;
    u.image_cx = u.image_cy = 0.5f;
    u.is_pickable = 1;
    u.fleet_r = 6.0f;
    u.unit_target = target;
    u.has_ships = 1;
    u.ships_value = ships;
    u.ships_production = 0;
    u.has_position = 1;
    u.position_x = x;
    u.position_y = y;
    u.has_collide = 1;
    u.collide_r = 6.0f;
    u.mass = 1.0f;
    uint32_t g = _unit_group(owner, target);
    u.collide_group = g;
    u.collide_mask = 1;
    u.push_group = g;
    u.prev_x = x;
    u.prev_y = y;
    // This is pi/32 radians per step of 1/40 second, about 3.9 radians a second.
    u.turn_rate = 0.09817477f;
    u.turn_time = 0;
    u.shown_angle = 0;
    // Start already turned toward the target and slightly under way.
    for (int i = 0; i < 6; i++) unit_move(k, u, 0.025f);
    unit_rotate(k, u, 0.025f);
    return u;
}

void unit_move(Kestro& k, Item& u, float dt) {
    if (u.age > 0) {
        float moved = std::fabs(u.position_x - u.prev_x) + std::fabs(u.position_y - u.prev_y);
        // With speed 40 and dt 0.025 a free step is 1 long, so a unit counts as stuck below about
        // 0.067. Adding the item number spreads the nudges of a jammed crowd over different ticks.
        if (u.speed * dt / 15.0f > moved && (static_cast<int64_t>(u.n) + u.age) % 48 == 0) {
            // Stuck: a small random nudge frees units jammed against others.
            u.position_x += ((kestro_rand(k) % 200) - 100) * dt * u.speed / 100.0f;
            u.position_y += ((kestro_rand(k) % 200) - 100) * dt * u.speed / 100.0f;
        }
    }
    // Saved after the nudge and before the step, so the nudge does not affect the direction
    // unit_rotate shows.
    u.prev_x = u.position_x;
    u.prev_y = u.position_y;
    Item const& t = kestro_item_read(k, u.unit_target);
    float w = _angle(g_steer_memo, u.n, t.position_y - u.position_y, t.position_x - u.position_x);
    float h = u.heading;
    float s = 40.0f * dt;
    float rho = u.turn_rate;
    if (u.age != 0) {
        // Turns the short way round: for w = 3 and h = -3, h becomes 3.283 and the unit turns by
        // 0.283 instead of 6.
        if (w - h > kPi) h += kTwoPi;
        if (h - w > kPi) w += kTwoPi;
        // An overshoot is taken back by the second test and then snapped. With w = 1, h = 0.95 and
        // a step of 0.098, h goes to 1.048, back to 0.95, and then to w because the gap of 0.05 is
        // less than a step.
        if (w > h) {
            h += s * rho;
            u.turn_time += s;
        }
        if (h > w) {
            h -= s * rho;
            u.turn_time += s;
        }
        if (s * rho > std::fabs(w - h)) {
            h = w;
            u.turn_time = 0;
        }
    } else {
        h = w;
    }
    // Turning for more than a second without lining up: turn ever faster.
    if (u.turn_time > 40.0f) u.turn_rate = rho + s * 0.002454369260617026f;
    if (h > kPi) h -= kTwoPi;
    if (h < -kPi) h += kTwoPi;
    u.heading = u.heading_copy = h;
    u.position_x += std::cos(h) * u.speed * dt;
    u.position_y += std::sin(h) * u.speed * dt;
}

// Turns the drawn image toward the direction of the last move, at four times the steering rate.
// The first call takes the direction at once, having no earlier angle to turn from.
void unit_rotate(Kestro& k, Item& u, float dt) {
    (void)k;
    float a = _angle(g_shown_memo, u.n, u.position_y - u.prev_y, u.position_x - u.prev_x);
    float cur = u.rotations == 0 ? a : u.shown_angle;
    float step = u.turn_rate * 4.0f * 40.0f * dt;
    if (a - cur > kPi) cur += kTwoPi;
    if (cur - a > kPi) a += kTwoPi;
    if (a > cur) {
        cur += step;
        u.turn_time += 40.0f * dt;
    }
    if (a < cur) cur -= step;
    if (std::fabs(a - cur) < step) cur = a;
    u.shown_angle = cur;
    kestro_count_up(u.rotations);
    u.image_a = cur + kPi / 2;
}

// Marks the unit as arrived once its circle overlaps the target's. The mark is not cleared here,
// so a unit pushed away afterwards still counts as arrived. Radii 6 and 20 need a squared distance
// below 676.
int unit_test(Kestro& k, Item& u) {
    Item* t = kestro_item(k, u.unit_target);
    if (!t) return 0;
    float r = u.collide_r + t->collide_r;
    float dx = t->position_x - u.position_x;
    float dy = t->position_y - u.position_y;
    if (r * r > dx * dx + dy * dy) u.arrived = 1;
    return u.arrived;
}

// The unit may have been removed when this returns, so callers must not go on using it.
void unit_loop(Kestro& k, Item& u, float dt) {
    if (!kestro_item(k, u.unit_target)) {
        // The target is gone (a mod freed it without k2_destroy): the unit
        // has nowhere to go and leaves instead of circling forever.
        unit_remove(k, u);
        return;
    }
    unit_move(k, u, dt);
    unit_test(k, u);
    unit_logic(k, u);
}

void unit_logic(Kestro& k, Item& u) {
    if (u.in_use != 1) return;
    if (u.arrived) {
        Item* t = kestro_item(k, u.unit_target);
        if (!t) {
            unit_remove(k, u);
            return;
        }
        if (_same_team(k, u, *t)) {
            t->ships_value += u.ships_value;
        } else {
            // A target with bit 1 of planet_mask set loses no ships, yet the attacking unit is
            // still spent.
            if (!(t->planet_mask & 2)) t->ships_value -= u.ships_value;
            parts_ship_explode(k, u.position_x, u.position_y);
            kestro_sound_at(k, "hit", u.position_x, u.position_y);
        }
        if (t->server_n != 0) {
            // A client's mirror: the server decides captures.
            Item* f = kestro_item(k, u.unit_fleet);
            if (f && f->hold_until == -1) {
                int64_t until = static_cast<int64_t>(net_ticks()) +
                                static_cast<int64_t>(1.5 * k.lag);
                // net_ticks covers the whole unsigned range, so the sum is limited to what the
                // signed field can hold.
                if (until > INT32_MAX) until = INT32_MAX;
                if (until < INT32_MIN) until = INT32_MIN;
                t->hold_until = static_cast<int32_t>(until);
            }
        } else if (t->ships_value < 0) {
            // A planet with 10 ships hit by 15 falls to -5 and changes hands with 5. At exactly 0
            // it keeps its owner.
            t->ships_value = std::fabs(t->ships_value);
            k2_chown(k, t->n, u.owner_n);
        }
        unit_remove(k, u);
        return;
    }

    // The contact is cleared on both sides so that one collision is not fought again on the
    // partner's turn. A partner that points at some third item keeps that contact.
    int pn = u.collide_partner;
    u.collide_partner = 0;
    Item* p = kestro_item(k, pn);
    if (!p) return;
    if (p->collide_partner == u.n) p->collide_partner = 0;
    if (_same_team(k, u, *p)) return;

    if (p->has_planet && (p->planet_mask & 1)) {
        parts_ship_explode(k, u.position_x, u.position_y);
        kestro_sound_at(k, "hit", p->position_x, p->position_y);
        unit_remove(k, u);
        return;
    }
    if (p->is_unit && (u.fleet_crash != 0 || p->fleet_crash != 0)) {
        // Strengths: 0 (and nonsense below it) means the default 100.
        int64_t A = u.fleet_crash > 0 ? u.fleet_crash : 100;
        int64_t B = p->fleet_crash > 0 ? p->fleet_crash : 100;
        int64_t M = A > B ? A : B;
        // The stronger side gets 100 and the other its share. With strengths 200 and 100 and 10
        // ships each, ka is 100 and kb is 50: u loses 5 and p loses all 10.
        int64_t ka = A * 100 / M;
        int64_t kb = B * 100 / M;
        // Both losses come from the counts before the clash, so the order of the two takes does
        // not favour either side. Explosions also come first, because a take may remove the item
        // whose position they need.
        float us = u.ships_value, ps = p->ships_value;
        float dU = static_cast<float>(kb) * ps / 100.0f;
        float dP = static_cast<float>(ka) * us / 100.0f;
        if (dU >= us) parts_ship_explode(k, u.position_x, u.position_y);
        if (dP >= ps) parts_ship_explode(k, p->position_x, p->position_y);
        kestro_sound_at(k, "hit", u.position_x, u.position_y);
        _unit_take(k, u, dU);
        _unit_take(k, *p, dP);
    }
}

void unit_use(Kestro& k, Item& u, float amount) {
    if (u.in_use != 1 || !u.is_unit) return;
    _unit_take(k, u, amount);
}

// Taking the full count leaves 0 ships, which makes _unit_take remove the unit.
void unit_destroy(Kestro& k, Item& u) {
    if (u.in_use != 1 || !u.is_unit) return;
    _unit_take(k, u, u.ships_value);
}

// Takes the unit's remaining ships and its place off the fleet, then frees the item. The last unit
// to leave also releases the fleet, so a caller removing units must not assume the fleet still
// exists.
void unit_remove(Kestro& k, Item& u) {
    if (u.in_use != 1 || !u.is_unit) return;
    float ships = u.ships_value;
    u.ships_value = 0;
    Item* f = kestro_item(k, u.unit_fleet);
    if (f && f->has_fleet) {
        f->fleet_ships -= ships;
        f->unit_count--;
        if (f->unit_count <= 0) {
            item_deinit(k, u);
            fleet_release(k, f->n);
            return;
        }
    }
    item_deinit(k, u);
}
