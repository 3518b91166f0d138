// The match model: one running match as a fixed table of 4096 Item records
// plus a ring of 2048 particles, the view and world rectangles and the
// client's index maps.
//
// Invariants:
//   - slot 0 is never handed out; an index of 0 means "none" everywhere;
//   - every loop over items runs over 1 .. top - 1 and skips slots whose
//     in-use word is not 1; count is the number of slots in use;
//   - every slot below the first-free hint is in use;
//   - the Item record is a little-endian wire format of 640 bytes (sent whole
//     between server and clients), frozen below by static_asserts;
//   - all randomness of a match comes from the model's own seeded generator
//     (kestro_rand), so a seeded match replays bit for bit.
//
// Nothing here raises or aborts: invalid arguments return 0 / do nothing, a
// full table yields a zeroed scratch record whose n is 0.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

enum {
    KESTRO_ITEMS = 4096,
    KESTRO_PARTS = 2048,
};

// One sphere layer of a planet's look (32 bytes). flags == 0: layer absent.
struct PlanetStyleSphere {
    uint32_t color;  // 0xRRGGBB
    char image[16];
    int32_t core;
    uint32_t flags;
    float alpha;
};
static_assert(sizeof(PlanetStyleSphere) == 32, "PlanetStyleSphere is a wire record");
static_assert(offsetof(PlanetStyleSphere, image) == 4, "");
static_assert(offsetof(PlanetStyleSphere, core) == 20, "");
static_assert(offsetof(PlanetStyleSphere, flags) == 24, "");
static_assert(offsetof(PlanetStyleSphere, alpha) == 28, "");

// One flat overlay image of a planet (24 bytes). Overlay 1 is the aura.
struct PlanetStyleOverlay {
    uint32_t color;  // 0xRRGGBB
    char image[16];
    int32_t on;
};
static_assert(sizeof(PlanetStyleOverlay) == 24, "PlanetStyleOverlay is a wire record");
static_assert(offsetof(PlanetStyleOverlay, image) == 4, "");
static_assert(offsetof(PlanetStyleOverlay, on) == 20, "");

// Every match entity. Field names without a leading underscore that match a
// mod key ("position_x", "owner_n", ...) are the fields mods read and write.
struct Item {
    int32_t in_use;  // 1 while the slot is in use
    int32_t n;       // own index
    int32_t age;     // simulation steps lived
    // component flags, 1 = present
    uint8_t has_position;
    uint8_t has_image;
    uint8_t has_user;
    uint8_t has_bot;
    uint8_t has_player;
    uint8_t has_ships;
    uint8_t has_label;
    uint8_t has_fleet;
    uint8_t has_owner;
    uint8_t has_team;  // never set by the engine; mods' "team" query tests it
    uint8_t has_title;
    uint8_t is_unit;
    uint8_t has_planet;
    uint8_t has_collide;
    uint8_t has_style;  // carries a colour and planet look
    uint8_t is_pickable;
    uint8_t has_draw;
    uint8_t replicate;  // sent to clients (ship units: 0)
    uint8_t has_button;
    uint8_t reserved31;
    uint8_t has_render;
    uint8_t has_motion;
    uint8_t has_physics;
    uint8_t has_xflag;
    uint8_t reserved36[8];
    uint32_t sync_id;
    int32_t dirty;
    int32_t server_n;       // client: the server index mirrored, 0 = local
    int32_t temp_fleet_id;  // client-made id of a predicted fleet
    int32_t hold_until;     // planet (client): ms ticks; predicted fleet: -1
    int32_t synced_ships;   // fleet: whole ships at the last sync
    float position_x;
    float position_y;
    float collide_r;
    float mass;
    int32_t collide_partner;  // largest item touched in the last pass
    uint32_t collide_group;
    uint32_t collide_mask;
    uint32_t push_group;
    float box[4];  // min x, min y, max x, max y
    uint32_t render_color;
    int16_t render_alpha;
    int8_t render_zindex;
    int8_t render_blend;
    char image_src[16];
    float image_w;
    float image_h;
    float image_cx;
    float image_cy;
    float image_scale;
    float image_a;
    int32_t unit_fleet;
    int32_t unit_target;
    int32_t arrived;
    float speed;
    float heading;
    float prev_x;
    float prev_y;
    float heading_copy;
    float turn_rate;
    float turn_time;
    float shown_angle;
    int32_t rotations;
    float ships_value;
    float ships_production;
    int32_t ships_production_enabled;
    float ships_production_factor;
    float ships_value_factor;
    int32_t unit_count;
    float fleet_ships;
    int32_t fleet_target;
    float fleet_v_factor;
    uint32_t fleet_color;
    char fleet_image[16];
    int32_t fleet_crash;
    char title_value[16];
    int32_t user_team_n;
    int32_t user_neutral;
    char user_rank[4];
    char user_uid[16];
    int32_t user_reveal;
    int8_t ui_ships_show_mask;
    int8_t ui_to_mask;
    uint8_t ui_fleet_redirect;
    uint8_t reserved323;
    float fleet_r;
    int32_t owner_n;
    float planet_r;
    int32_t planet_seed;
    uint32_t planet_color;
    int32_t planet_mask;  // bit 0: enemy units crash; bit 1: arrivals do not lower ships
    PlanetStyleSphere spheres[2];
    PlanetStyleOverlay overlays[2];  // [1] is the aura
    char button_name[16];
    char label_text[40];
    char label_font[16];
    int32_t label_size;
    int16_t label_align;
    int16_t label_valign;
    int32_t draw_type;
    float draw_r;
    float draw_x2;
    float draw_y2;
    int32_t source_planet;
    int32_t parts_style;
    float motion_vx;
    float motion_vy;
    float _position_x;
    float _position_y;
    float _draw_x2;
    float _draw_y2;
    float draw_x3;
    float draw_y3;
    float _draw_x3;
    float _draw_y3;
    uint8_t reserved604[36];
};

#define KESTRO_ITEM_AT(field, off) static_assert(offsetof(Item, field) == off, "Item." #field)
static_assert(sizeof(Item) == 640, "Item is a 640-byte wire record");
KESTRO_ITEM_AT(in_use, 0);
KESTRO_ITEM_AT(n, 4);
KESTRO_ITEM_AT(age, 8);
KESTRO_ITEM_AT(has_position, 12);
KESTRO_ITEM_AT(has_image, 13);
KESTRO_ITEM_AT(has_user, 14);
KESTRO_ITEM_AT(has_bot, 15);
KESTRO_ITEM_AT(has_player, 16);
KESTRO_ITEM_AT(has_ships, 17);
KESTRO_ITEM_AT(has_label, 18);
KESTRO_ITEM_AT(has_fleet, 19);
KESTRO_ITEM_AT(has_owner, 20);
KESTRO_ITEM_AT(has_team, 21);
KESTRO_ITEM_AT(has_title, 22);
KESTRO_ITEM_AT(is_unit, 23);
KESTRO_ITEM_AT(has_planet, 24);
KESTRO_ITEM_AT(has_collide, 25);
KESTRO_ITEM_AT(has_style, 26);
KESTRO_ITEM_AT(is_pickable, 27);
KESTRO_ITEM_AT(has_draw, 28);
KESTRO_ITEM_AT(replicate, 29);
KESTRO_ITEM_AT(has_button, 30);
KESTRO_ITEM_AT(has_render, 32);
KESTRO_ITEM_AT(has_motion, 33);
KESTRO_ITEM_AT(has_physics, 34);
KESTRO_ITEM_AT(has_xflag, 35);
KESTRO_ITEM_AT(sync_id, 44);
KESTRO_ITEM_AT(dirty, 48);
KESTRO_ITEM_AT(server_n, 52);
KESTRO_ITEM_AT(temp_fleet_id, 56);
KESTRO_ITEM_AT(hold_until, 60);
KESTRO_ITEM_AT(synced_ships, 64);
KESTRO_ITEM_AT(position_x, 68);
KESTRO_ITEM_AT(position_y, 72);
KESTRO_ITEM_AT(collide_r, 76);
KESTRO_ITEM_AT(mass, 80);
KESTRO_ITEM_AT(collide_partner, 84);
KESTRO_ITEM_AT(collide_group, 88);
KESTRO_ITEM_AT(collide_mask, 92);
KESTRO_ITEM_AT(push_group, 96);
KESTRO_ITEM_AT(box, 100);
KESTRO_ITEM_AT(render_color, 116);
KESTRO_ITEM_AT(render_alpha, 120);
KESTRO_ITEM_AT(render_zindex, 122);
KESTRO_ITEM_AT(render_blend, 123);
KESTRO_ITEM_AT(image_src, 124);
KESTRO_ITEM_AT(image_w, 140);
KESTRO_ITEM_AT(image_h, 144);
KESTRO_ITEM_AT(image_cx, 148);
KESTRO_ITEM_AT(image_cy, 152);
KESTRO_ITEM_AT(image_scale, 156);
KESTRO_ITEM_AT(image_a, 160);
KESTRO_ITEM_AT(unit_fleet, 164);
KESTRO_ITEM_AT(unit_target, 168);
KESTRO_ITEM_AT(arrived, 172);
KESTRO_ITEM_AT(speed, 176);
KESTRO_ITEM_AT(heading, 180);
KESTRO_ITEM_AT(prev_x, 184);
KESTRO_ITEM_AT(prev_y, 188);
KESTRO_ITEM_AT(heading_copy, 192);
KESTRO_ITEM_AT(turn_rate, 196);
KESTRO_ITEM_AT(turn_time, 200);
KESTRO_ITEM_AT(shown_angle, 204);
KESTRO_ITEM_AT(rotations, 208);
KESTRO_ITEM_AT(ships_value, 212);
KESTRO_ITEM_AT(ships_production, 216);
KESTRO_ITEM_AT(ships_production_enabled, 220);
KESTRO_ITEM_AT(ships_production_factor, 224);
KESTRO_ITEM_AT(ships_value_factor, 228);
KESTRO_ITEM_AT(unit_count, 232);
KESTRO_ITEM_AT(fleet_ships, 236);
KESTRO_ITEM_AT(fleet_target, 240);
KESTRO_ITEM_AT(fleet_v_factor, 244);
KESTRO_ITEM_AT(fleet_color, 248);
KESTRO_ITEM_AT(fleet_image, 252);
KESTRO_ITEM_AT(fleet_crash, 268);
KESTRO_ITEM_AT(title_value, 272);
KESTRO_ITEM_AT(user_team_n, 288);
KESTRO_ITEM_AT(user_neutral, 292);
KESTRO_ITEM_AT(user_rank, 296);
KESTRO_ITEM_AT(user_uid, 300);
KESTRO_ITEM_AT(user_reveal, 316);
KESTRO_ITEM_AT(ui_ships_show_mask, 320);
KESTRO_ITEM_AT(ui_to_mask, 321);
KESTRO_ITEM_AT(ui_fleet_redirect, 322);
KESTRO_ITEM_AT(fleet_r, 324);
KESTRO_ITEM_AT(owner_n, 328);
KESTRO_ITEM_AT(planet_r, 332);
KESTRO_ITEM_AT(planet_seed, 336);
KESTRO_ITEM_AT(planet_color, 340);
KESTRO_ITEM_AT(planet_mask, 344);
KESTRO_ITEM_AT(spheres, 348);
KESTRO_ITEM_AT(overlays, 412);
KESTRO_ITEM_AT(button_name, 460);
KESTRO_ITEM_AT(label_text, 476);
KESTRO_ITEM_AT(label_font, 516);
KESTRO_ITEM_AT(label_size, 532);
KESTRO_ITEM_AT(label_align, 536);
KESTRO_ITEM_AT(label_valign, 538);
KESTRO_ITEM_AT(draw_type, 540);
KESTRO_ITEM_AT(draw_r, 544);
KESTRO_ITEM_AT(draw_x2, 548);
KESTRO_ITEM_AT(draw_y2, 552);
KESTRO_ITEM_AT(source_planet, 556);
KESTRO_ITEM_AT(parts_style, 560);
KESTRO_ITEM_AT(motion_vx, 564);
KESTRO_ITEM_AT(motion_vy, 568);
KESTRO_ITEM_AT(_position_x, 572);
KESTRO_ITEM_AT(_position_y, 576);
KESTRO_ITEM_AT(_draw_x2, 580);
KESTRO_ITEM_AT(_draw_y2, 584);
KESTRO_ITEM_AT(draw_x3, 588);
KESTRO_ITEM_AT(draw_y3, 592);
KESTRO_ITEM_AT(_draw_x3, 596);
KESTRO_ITEM_AT(_draw_y3, 600);
KESTRO_ITEM_AT(reserved604, 604);
#undef KESTRO_ITEM_AT

// The bytes of the planet look (two spheres + two overlays), copied whole.
enum { KESTRO_STYLE_BYTES = sizeof(PlanetStyleSphere) * 2 + sizeof(PlanetStyleOverlay) * 2 };
static_assert(KESTRO_STYLE_BYTES == 112, "");
static_assert(offsetof(Item, overlays) == offsetof(Item, spheres) + 64, "style bytes are contiguous");
inline void kestro_style_copy(Item& dst, Item const& src) {
    for (int i = 0; i < 2; i++) dst.spheres[i] = src.spheres[i];
    for (int i = 0; i < 2; i++) dst.overlays[i] = src.overlays[i];
}

// One particle. Its state is a linear function of its age: the painter
// computes x + vx*age etc., the simulation only ages it.
struct Part {
    int32_t in_use;
    char type[8];      // image name ("spark")
    uint32_t texture;  // found on first paint, 0 until then
    float age;
    float life;
    float x, y, r, q, a;
    float vx, vy, vr, vq, va;
};

// The match's synchronisation tables (kestro_sync.h): what the server half
// keeps per match (refresh times, fleets marked by orders, temporary fleet
// ids, its sync clock) and what the client half keeps (temporary fleet ids,
// the in-match view, its ping clock). Made at their first use and freed with
// the model that holds them, so a model made later in the same storage
// starts without any. Not copyable: the tables belong to one match.
struct KestroSync;
class KestroSyncTables {
public:
    KestroSyncTables() = default;
    ~KestroSyncTables();
    KestroSyncTables(KestroSyncTables const&) = delete;
    KestroSyncTables& operator=(KestroSyncTables const&) = delete;
    KestroSync& get();                             // made at the first call
    KestroSync* find() const { return tables_; }  // null until then

private:
    KestroSync* tables_ = nullptr;
};

// In-memory model (not a wire format). sys_init clears it whole except
// item_serial, rng and the sync tables (the sync code's reset hook clears
// what a reset forgets of those).
struct Kestro {
    float clock;
    float timer;
    int32_t start_time;
    char bkgr_src[16];
    // background settings of the presentation
    float bkgr_zoom;
    int32_t bkgr_stars;
    float bkgr_dx;
    float bkgr_dy;
    int32_t bkgr_n;
    char status[256];
    float view[4];  // x, y, w, h
    int32_t view_lock;
    Item items[KESTRO_ITEMS];
    int32_t first_free;
    int32_t top;
    int32_t count;
    Part parts[KESTRO_PARTS];
    int32_t parts_head;
    int32_t parts_count;
    uint32_t item_serial;
    // client index maps
    int32_t server_to_local[KESTRO_ITEMS];
    int32_t map_top;
    int32_t server_sync_id[KESTRO_ITEMS];
    int32_t server_temp_id[KESTRO_ITEMS];
    Item snapshots[KESTRO_ITEMS];
    int32_t send_a_reliably;
    int32_t lone_fleet;  // last fleet that played the lone-fleet sound
    int32_t lag;         // client's filtered round trip, ms
    float bounds[4];     // world bounds x, y, w, h
    float clip[4];       // clip rectangle x, y, w, h
    int32_t ext_pending;
    uint64_t rng;  // the match's random state, kept by sys_init
    KestroSyncTables sync;  // last: sys_init clears the fields before it
};

// ---- hooks the rest of the program fills in (all optional) ----
struct KestroHooks {
    // Plays a sound by its registry name ("sfx-hit"). Leave null when
    // headless: the match then stays silent.
    void (*play_sound)(char const* name);
    // A fleet slot is about to be released (server: forget its temp id).
    void (*fleet_destroyed)(Kestro& k, int n);
    // sys_init ran (server: clear the temporary-fleet-id lookup).
    void (*reset)(Kestro& k);
};
void kestro_hooks_set(KestroHooks const& hooks);
KestroHooks const& kestro_hooks();
// What the painter keeps per match (the colour-blind assignments) and
// forgets at every sys_init. Set once by the program that paints; kept
// apart from the hook record, which other code replaces as a whole.
void kestro_presentation_reset_set(void (*fn)());

// ---- random ----
// Seeds the match's generator; sys_init keeps the state, so seed before or
// after it. kestro_rand returns 0 .. 2^31 - 1 like the C library's rand().
void kestro_seed(Kestro& k, uint64_t seed);
int kestro_rand(Kestro& k);

// ---- safe conversions ----
// Float to int truncating toward zero; NaN gives 0 and values beyond the
// int range saturate instead of being undefined.
inline int kestro_f2i(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return (-2147483647 - 1);
    return static_cast<int>(v);
}

// Adds one to a step counter, stopping at the int range's top: counters
// arrive in records from the server and a mod may set them.
inline void kestro_count_up(int32_t& n) {
    if (n < 2147483647) n++;
}

// ---- model and slots ----
void sys_init(Kestro& k);
Item& item_init(Kestro& k);
// A top index (top, map_top) as the bound of a loop over the table, held to
// 0 .. KESTRO_ITEMS so that a damaged top never reads past the items.
inline int kestro_items_top(int top) { return top < KESTRO_ITEMS ? (top > 0 ? top : 0) : KESTRO_ITEMS; }
inline int kestro_items_top(Kestro const& k) { return kestro_items_top(k.top); }
void item_deinit(Kestro& k, Item& item);
// The item at n when 1 <= n < 4096 and in use, else null.
inline Item* kestro_item(Kestro& k, int n) {
    if (n < 1 || n >= KESTRO_ITEMS) return nullptr;
    Item& it = k.items[n];
    return it.in_use == 1 ? &it : nullptr;
}
// The item at n to read from, or the all-zero record in slot 0 (never handed
// out) when n is not an item in use: a safe "nobody" owner or target.
inline Item const& kestro_item_read(Kestro& k, int n) {
    Item* it = kestro_item(k, n);
    return it ? *it : k.items[0];
}
bool kestro_in_clip(Kestro const& k, float x, float y);
// Plays "sfx-<name>" through the hook (nothing without one).
void kestro_sound(char const* name);
// The same, only when no clip is set or (x, y) lies inside it.
void kestro_sound_at(Kestro const& k, char const* name, float x, float y);
// Copies text into a fixed field, always NUL-terminated; false on truncation.
bool kestro_text_set(char* field, size_t size, char const* text);

// ---- teams, users, planets (n == 0 on failure, with a log line) ----
Item& team_init(Kestro& k, char const* name, int color);
Item& user_init(Kestro& k, char const* name, int color, int team);
Item& planet_init(Kestro& k, int owner, float x, float y, float production, float ships);
void planet_loop(Kestro& k, Item& planet, float dt);
float planet_radius(float production);

// ---- names ----
void gc_gen_name(Item& item);
char const* _gc_gen_name(unsigned seed);
unsigned _gc_gen_rand(unsigned* state);

// ---- the step ----
void sys_loop(Kestro& k, float dt, int particles);
void sys_loop0(Kestro& k);

// ---- match actions ----
int k2_send(Kestro& k, int percent, int from, int to);
void k2_redirect(Kestro& k, int fleet, int target);
void _k2_cancan(Kestro& k, int fleet);
void k2_chown(Kestro& k, int planet, int owner);
void k2_destroy(Kestro& k, int n);
void k2_settle(Kestro& k, float x, float y, float w, float h);

// ---- fleets and units ----
Item& fleet_init(Kestro& k, int owner, float ships, int from, int to);
Item& _fleet_init(Kestro& k, int owner, float ships, float x, float y, int target, int n,
                  int units);
int _fleet_init_units(Kestro& k, float ships);
int _fleet_items_available(Kestro& k);
void fleets_loop(Kestro& k);
// Releases a fleet slot (through the fleet_destroyed hook); its units are
// released first. Nothing for anything but an in-use fleet.
void fleet_release(Kestro& k, int n);
Item& unit_init(Kestro& k, int fleet, int owner, float x, float y, int target, float ships);
void unit_loop(Kestro& k, Item& unit, float dt);
void unit_move(Kestro& k, Item& unit, float dt);
void unit_rotate(Kestro& k, Item& unit, float dt);
void unit_logic(Kestro& k, Item& unit);
int unit_test(Kestro& k, Item& unit);
void unit_use(Kestro& k, Item& unit, float amount);
void unit_destroy(Kestro& k, Item& unit);
// The unit leaves the match: its ships come off its fleet's total and
// count, and the fleet goes with its last unit.
void unit_remove(Kestro& k, Item& unit);
// Angles worked out ahead, four at a time, by the passes that already hold a
// unit's inputs: its steering angle once the step before has placed it
// (unit_plan_steer), its shown angle once the collision pass has placed it
// (unit_plan_shown). unit_move and unit_rotate take a planned angle only
// when their inputs are still the same bits, so a unit moved in between
// works its angle out again. unit_plan_flush works out what is queued.
void unit_plan_steer(Kestro& k, Item const& unit);
void unit_plan_shown(Item const& unit);
void unit_plan_flush();
// The angle of (x, y) the units steer by, one at a time and four at a time
// (the same bits either way).
float unit_atan2(float y, float x);
void unit_atan2_4(float const* y, float const* x, float* out);

// ---- collision ----
void collide_loop(Kestro& k);
// Cells handled and list entries moved by the splits of the last
// collide_loop (both bounded whatever the items hold: the splits of one
// pass stop moving entries once they have moved KESTRO_COLLIDE_WORK_MAX).
enum { KESTRO_COLLIDE_WORK_MAX = 512 * 16384 };
int collide_cells();
int collide_work();
void collide_split_x0(Kestro& k, int* list, int count, int capacity, float x0, float y0,
                      float x1, float y1);
void collide_split_y0(Kestro& k, int* list, int count, int capacity, float x0, float y0,
                      float x1, float y1);
void collide_split_y1(Kestro& k, int* list, int count, int capacity, float x0, float y0,
                      float x1, float y1);
void collide_split_x1(Kestro& k, int* list, int count, int capacity, float x0, float y0,
                      float x1, float y1);
void collide_do(Kestro& k, int* list, int count);
void gc_do_move_apart(Kestro& k, Item* a, Item* b, int fixed);
void gc_do_collide(Kestro& k, Item* a, Item* b);
inline float gc_dot(float ax, float ay, float bx, float by) { return ax * bx + ay * by; }
inline void gc_norm(float* x, float* y) {
    float l = std::sqrt(*x * *x + *y * *y);
    if (l > 0) {
        *x /= l;
        *y /= l;
    }
}
// Physics of one item in the step: bounce off its partner, then the bounds.
void collide_physics(Kestro& k, Item& item);

// ---- particles ----
Part& part_init(Kestro& k);
void parts_loop(Kestro& k, float dt);
void parts_paint(Kestro& k);
void parts_planet_explode(Kestro& k, float x, float y, float r);
void parts_ship_explode(Kestro& k, float x, float y);

// ---- planet looks (style names: "neutral", "gas", "ice", "lava", else default) ----
void planet_style_init(Kestro& k, int n, int color, int color2, char const* style,
                       char const* aura, char const* overlay);
