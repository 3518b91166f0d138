// Planet names and the match actions that mods, the in-match UI and the
// server call: send, redirect, capture, destroy.
//
// Every action takes indices from outside (Lua, the network, the UI) and
// checks them first: in range, in use, and of the kind the action needs.
// Invalid calls return 0 or do nothing.
#include <cmath>
#include <cstring>

#include "kestro.h"

namespace {

// Byte table of the name generator.
constexpr unsigned char kNameR[256] = {
    30,  193, 47,  236, 13,  8,   151, 9,   151, 195, 190, 203, 68,  225, 125, 44,
    146, 102, 101, 168, 121, 76,  10,  158, 184, 125, 124, 216, 19,  200, 171, 184,
    22,  100, 154, 67,  166, 127, 32,  105, 168, 236, 78,  187, 99,  78,  76,  203,
    101, 26,  137, 204, 65,  135, 92,  133, 90,  176, 210, 205, 29,  94,  129, 251,
    226, 135, 136, 108, 95,  193, 218, 218, 192, 94,  118, 243, 143, 239, 84,  155,
    247, 66,  186, 227, 210, 111, 79,  3,   89,  15,  132, 207, 45,  161, 68,  97,
    185, 41,  247, 50,  43,  192, 231, 205, 189, 71,  125, 61,  18,  5,   64,  170,
    87,  234, 183, 252, 141, 38,  110, 144, 189, 40,  57,  193, 185, 103, 193, 65,
    221, 167, 115, 154, 232, 3,   19,  249, 19,  1,   44,  189, 4,   88,  19,  146,
    185, 244, 182, 38,  166, 88,  17,  86,  33,  124, 30,  148, 123, 42,  127, 137,
    195, 186, 219, 155, 204, 73,  231, 220, 154, 221, 150, 251, 56,  85,  249, 99,
    181, 90,  226, 150, 48,  61,  78,  182, 178, 183, 99,  210, 177, 169, 32,  233,
    161, 164, 199, 118, 231, 157, 66,  143, 111, 0,   176, 154, 232, 187, 151, 33,
    212, 129, 146, 65,  22,  73,  223, 94,  251, 141, 103, 175, 134, 152, 234, 168,
    191, 12,  88,  99,  49,  24,  96,  4,   110, 7,   78,  186, 19,  132, 161, 176,
    79,  97,  252, 25,  249, 13,  58,  90,  228, 225, 97,  100, 184, 21,  17,  199,
};

// Working buffer for one name. The longest has 8 letters plus the terminator, so 32 bytes leave
// room.
struct NameState {
    char buf[32];
};

NameState g_name;

bool _is_vowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

}  // namespace

// Adds the table entry for the state's low byte to the whole state, then drops four bits.
// Successive draws therefore share bits, and a 32-bit state is zero after eight draws, from where
// the result is constant. The same seed repeats the same sequence.
unsigned _gc_gen_rand(unsigned* state) {
    unsigned s = *state;
    unsigned r = kNameR[s & 255] + s;
    *state = s >> 4;
    return r;
}

// Returns a pointer into the shared buffer, which the next call overwrites, so the caller must
// copy the text first, as gc_gen_name does.
char const* _gc_gen_name(unsigned seed) {
    static char const kFirst[] = "bdfgjklmnprstvxzaeiou";
    static char const kCons[] = "bdfgjklmnprstvxz";
    static char const kVowels[] = "aeiou";
    unsigned st = seed;
    unsigned a = _gc_gen_rand(&st);
    unsigned b = _gc_gen_rand(&st);
    int len = 0;
    g_name.buf[len++] = kFirst[b % 21];
    // Gives 3 to 7 further letters: a draw of 12 leaves 2, so 5 more follow and the name has 6.
    unsigned more = a % 5 + 3;
    for (unsigned i = 0; i < more; i++) {
        unsigned r = _gc_gen_rand(&st);
        char prev = g_name.buf[len - 1];
        // Vowels and consonants alternate, whichever kind came first. The mask of 15 fits the 16
        // consonants exactly, so changing that list means changing the mask.
        g_name.buf[len++] = _is_vowel(prev) ? kCons[r & 15] : kVowels[r % 5];
    }
    g_name.buf[len] = 0;
    return g_name.buf;
}

void gc_gen_name(Item& item) {
    // Each term wraps as the unsigned sum it is; out-of-range floats
    // saturate instead of being undefined.
    unsigned p = static_cast<unsigned>(kestro_f2i(item.ships_production));
    unsigned s = static_cast<unsigned>(kestro_f2i(item.ships_value));
    unsigned x = static_cast<unsigned>(kestro_f2i(item.position_x));
    unsigned y = static_cast<unsigned>(kestro_f2i(item.position_y));
    // With 50, 10, 300 and 200 the seed is 839593160. Terms above 255 carry into the byte of the
    // term before, and only the low 8 bits of production survive. The name depends on these values
    // at the time of the call.
    unsigned seed = ((((((p << 8) + s) << 8) + x) << 8) + y);
    kestro_text_set(item.title_value, sizeof(item.title_value), _gc_gen_name(seed));
}

int k2_send(Kestro& k, int percent, int from, int to) {
    Item* f = kestro_item(k, from);
    Item* t = kestro_item(k, to);
    if (!f || !f->has_planet || !t || !t->has_planet) return 0;
    if (percent < 1 || percent > 100 || from == to) return 0;
    if (!std::isfinite(f->ships_value)) return 0;
    float n = static_cast<float>(percent) * f->ships_value / 100.0f;
    float rounded = std::round(n);  // halves away from zero
    // Rounding up may exceed the stock: 100 percent of 10.6 rounds to 11 and is cut back to 10.6.
    // One percent of 40 rounds to 0 and is refused below.
    if (rounded > f->ships_value) rounded = f->ships_value;
    if (!(rounded >= 1.0f)) return 0;
    Item& fleet = fleet_init(k, f->owner_n, rounded, from, to);
    if (fleet.n == 0) return 0;
    // Charge what the units really carry, since unit creation can stop early: if 7 of 10 units
    // with 3 ships each were made, the planet loses 21, not 30.
    f->ships_value -= fleet.fleet_ships;
    fleet.source_planet = from;
    return fleet.n;
}

void k2_redirect(Kestro& k, int fleet, int target) {
    Item* fl = kestro_item(k, fleet);
    Item* t = kestro_item(k, target);
    if (!fl || !fl->has_fleet || !t || !t->has_planet) return;
    fl->fleet_target = target;
    fl->dirty = 1;
    // Packs owner and target into one key, so units sharing both share a group, even across
    // fleets. Owner 3 and target 5 give 3147008. The target must stay below 4096 or it would run
    // into the owner's bits.
    uint32_t g = ((static_cast<uint32_t>(fl->owner_n) << 12) | static_cast<uint32_t>(target)) << 8;
    for (int i = 1; i < k.top; i++) {
        Item& u = k.items[i];
        if (u.in_use != 1 || !u.is_unit || u.unit_fleet != fleet) continue;
        // Units hold their own copy of the target, so changing the fleet alone would not update
        // them.
        u.unit_target = target;
        u.collide_group = g;
        u.collide_mask = 1;
        u.push_group = g;
    }
    _k2_cancan(k, fleet);
}

// Plays a sound when a fleet of at most one unit is the only fleet of any owner and its owner
// holds no planet. Remembering its index in lone_fleet keeps repeated redirects from replaying it.
void _k2_cancan(Kestro& k, int fleet) {
    Item* fl = kestro_item(k, fleet);
    if (!fl || !fl->has_fleet) return;
    if (fl->unit_count > 1 || k.lone_fleet == fleet) return;
    for (int i = 1; i < k.top; i++) {
        Item const& it = k.items[i];
        if (it.in_use != 1 || i == fleet) continue;
        if (it.has_fleet) return;
        if (it.has_planet && it.owner_n == fl->owner_n) return;
    }
    kestro_sound("kazoo");
    k.lone_fleet = fleet;
}

void k2_chown(Kestro& k, int planet, int owner) {
    Item* p = kestro_item(k, planet);
    Item* o = kestro_item(k, owner);
    if (!p || !p->has_planet || !o) return;
    p->dirty = 1;
    p->owner_n = owner;
    // The planet takes copies of the owner's settings, so they must be copied again at each
    // capture. Its ships and the fleets already flying to it are left as they are.
    p->render_color = o->render_color;
    kestro_style_copy(*p, *o);
    p->ships_production_enabled = o->ships_production_enabled;
    p->planet_mask = o->planet_mask;
    parts_planet_explode(k, p->position_x, p->position_y, p->collide_r);
    kestro_sound_at(k, "explode", p->position_x, p->position_y);
}

void k2_destroy(Kestro& k, int n) {
    Item* it = kestro_item(k, n);
    if (!it) return;
    if (it->is_unit) {
        // Through the fleet, so its unit count and total stay right.
        unit_remove(k, *it);
        return;
    }
    if (it->replicate) k.send_a_reliably = 1;
    if (it->has_fleet) {
        fleet_release(k, n);
        // fleet_release has already freed the fleet's units and its own record, so the item_deinit
        // at the end must not run as well.
        return;
    }
    // Fleets bound for this planet go first, while the index still names it. The recursion is one
    // level deep, because a fleet returns before reaching this loop.
    if (it->has_planet) {
        for (int i = 1; i < k.top; i++) {
            Item const& f = k.items[i];
            if (f.in_use == 1 && f.has_fleet && f.fleet_target == n) k2_destroy(k, i);
        }
    }
    item_deinit(k, *it);
}
