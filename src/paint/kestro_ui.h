// The in-match UI state of one player (one record inside the Game, beside the
// match model) and the match frame painter's entry points.
//
// The view: `view` is the world rectangle to show, `inner` the screen area
// (screen less the margins) it is fitted into. `fit` is world units per
// screen unit, `rotation` 0 or 90 degrees, `zoom` and `pan` extra scale and
// offset. `to_world` maps screen to world; `to_screen` is its exact inverse,
// and its transposed half (tm) is what the frame painter loads as the GL
// world matrix. fit, zoom and the matrices are always finite: a degenerate
// screen or view falls back to a fit of 1.
//
// KestroUI is copied whole (the two-player screen keeps three copies): every
// member, the touch tracker included, is held by value.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Matrices.h"
#include "kestro.h"
#include "kestro_sync.h"
#include "zem_driver.h"
#include "zem_gfx.h"
#include "zem_log.h"
#include "zem_var.h"

// One pointer's control record (mouse = 1, touches by finger number).
struct UIPointer {
    int32_t flag;       // non-zero while the pointer is present
    int32_t target;     // item the orders go to, 0 none
    int32_t hover;      // planet under the pointer, 0 none
    int32_t source;     // item the press started on; negative when already marked
    int32_t down;       // 1 while the pointer is down
    int32_t box_state;  // rubber band: 0 none, -1 started, 1 live
    float box_start[2];  // world x, y of the band's corners
    float box_end[2];
};
static_assert(sizeof(UIPointer) == 40, "UIPointer is ten words");

struct KestroUI;

// The multi-touch tracker: the last event of every held pointer. Pinch and
// pan are not used in this build: event takes nothing and loop does nothing
// (kestro_ui_track.cpp).
struct UITracker {
    float scale = 1;
    std::map<int, Event> touches;
    int32_t active = 0;

    void track_reset();
    int track_size() const;
    // Type 9 at the mean position of the held pointers, other fields 0.
    Event track_center() const;
    // Mean distance of the held pointers from their mean position (0: none).
    float track_dist() const;
    // Takes nothing in this build: returns 0.
    int event(Kestro& k, KestroUI& ui, int user, Event e);
    // Does nothing in this build: pinch and pan are not used.
    void loop(Kestro& k, KestroUI& ui);
    // Keeps e by its button field (down stores, move updates, up removes)
    // and rewrites e to carry the held count (x) and their spread (y). True
    // when more than one pointer is held; *out = 1 when more than one is
    // held or the tracker was or is active.
    bool _track_event(Event& e, int* out);
};

enum { KESTRO_UI_POINTERS = 12, KESTRO_UI_OPTIONS = 64 };

// Slots of the options block (a copy of the settings' UI block).
enum KestroUIOption {
    UI_BOX = 0,
    UI_DOUBLE_SELECT,
    UI_DOUBLE_REINFORCE,
    UI_NONPLAYER_SELECT,
    UI_PERCENT,
    UI_SCROLL,
    UI_WHEEL_INVERT,
    UI_SLIDER,
    UI_NUM_CHAT,
    UI_RIGHT_ONLY,
    UI_DRAG_DROP,
    UI_LEFTY,
    UI_MULTITOUCH,
    UI_COLORBLIND,
};

struct KestroUI {
    int32_t percent;       // send percentage of new orders, 5..100
    int32_t slider_state;  // 0 idle, > 0 track drag (old percent), < 0 press below
    Event slider_event;
    int32_t percent_keep;  // carried over a forced re-initialisation
    int32_t gmap;          // map zoom: 0 off, 1 overview, -1 zoomed into a part
    int32_t gmap_icon;
    Event gmap_event;
    float gmap_home[4];
    float gmap_target[4];  // w or h 0: no animation
    int32_t marks[KESTRO_ITEMS];  // 0 not selected, n > 0 selected by pointer n
    UIPointer ptrs[KESTRO_UI_POINTERS];
    int32_t screen_set;  // 1 once screen was taken from the graphics size
    float screen[4];     // the screen area of the match
    float inner[4];      // screen less the margins
    float rotation;      // 0 or 90 degrees
    float fit;           // world units per screen unit
    float zoom;
    float pan[2];
    Matrix4 to_world;   // screen -> world (both halves)
    Matrix4 to_screen;  // world -> screen
    float view[4];        // the world rect to show
    float view_shown[4];  // the world rect inner really covers
    int32_t layout;       // 0 play, 1 scene/overlay/dialog, 2 tabbed page
    int32_t inited;
    int32_t options[KESTRO_UI_OPTIONS];
    UITracker tracker;
};

// An option is on at 1 or more (-1 and 0 are off).
inline bool ui_option(KestroUI const& ui, int slot) {
    return slot >= 0 && slot < KESTRO_UI_OPTIONS && ui.options[slot] >= 1;
}

// ---- view (kestro_ui.cpp) ----
// Initialises marks, pointers, percentage, screen, view and matrices; does
// nothing when already initialised and force is 0.
void ui_init(Kestro& k, KestroUI& ui, int force);
// Margins, fit, rotation and matrices for the current screen, view, zoom, pan.
void ui_calc_trans(Kestro& k, KestroUI& ui);
// Sets the match's map rect and the UI's view to (x, y, w, h) and refits.
void ui_view_set(Kestro& k, KestroUI& ui, float x, float y, float w, float h);
// The match client's way to this UI: a reset makes it initialise again at
// its next frame; a view rectangle from the server goes to ui_view_set.
class KestroUIClientView final : public KestroClientView {
public:
    explicit KestroUIClientView(KestroUI* ui) : ui_(ui) {}
    void view_reset(Kestro&) override { ui_->inited = 0; }
    void view_set(Kestro& k, float x, float y, float w, float h) override {
        ui_view_set(k, *ui_, x, y, w, h);
    }

private:
    KestroUI* ui_;
};
// The whole-map rect: the match's map rect, or the planets' bounding box.
void _ui_zoom_out(Kestro& k, KestroUI& ui, float out[4]);
void _ui_calc_view(KestroUI& ui);
void _ui_calc_fit(KestroUI& ui);
void _ui_calc_matrix(Kestro& k, KestroUI& ui);
void _ui_calc_game(Kestro& k, KestroUI& ui);
float ui_game_sw();
float ui_game_sh();

// ---- resets and the frame step (kestro_ui_track.cpp) ----
// All marks and pointer records to zero; the tracker reset.
void ui_reset_all(Kestro& k, KestroUI& ui);
// Drops pointer n's selection and record; the tracker reset.
void ui_reset(Kestro& k, KestroUI& ui, int n);
void _ui_reset_controls(KestroUI& ui, int n);
void _ui_reset_controls_all(KestroUI& ui);
void _ui_reset_track(KestroUI& ui);
// Every selection is handed to the mouse (marks become 1); all pointer
// records zeroed.
void ui_reset_commands(Kestro& k, KestroUI& ui);
// Starts the whole-map overview of map zoom.
void ui_zoom_out(Kestro& k, KestroUI& ui);
// Per frame: initialise when needed, step map zoom, the tracker's loop;
// returns the tracker's touch count.
int ui_loop(Kestro& k, KestroUI& ui);
void ui_gmap_loop(Kestro& k, KestroUI& ui);
// Map-zoom input (screen coordinates); 1 when consumed. Off in this build.
int ui_gmap(Kestro& k, KestroUI& ui, int user, Event e);
void ui_gmap_rect(float out[4]);
int ui_track_motion(Kestro& k, KestroUI& ui, int user, Event e);
// Does nothing in this build: no pinch or pan to step.
void ui_track_loop(Kestro& k, KestroUI& ui);
// Does nothing in this build: ui_box draws and applies the rubber band.
void ui_rubber_band(Kestro& k, KestroUI& ui);

// ---- picking, selection and orders (kestro_ui_event.cpp) ----
// Pointer positions given to these are world coordinates.
//
// The item under (x, y): planets first, with mode 0 the user's own first;
// a picked ship unit becomes its fleet. Null when nothing is within 15
// units of an item's rim.
Item* ui_find(Kestro& k, KestroUI& ui, int user, float x, float y, int mode);
// The button item whose image box holds the point, nearest centre first.
Item* ui_find_button(Kestro& k, float x, float y);
// Whether t may be the target of pointer n's orders; sets that pointer's
// target to t when it may, else to 0.
bool ui_to_set(Kestro& k, KestroUI& ui, int user, int n, int t);
void ui_select_all(Kestro& k, KestroUI& ui, int user, int mark);
// Pointer n's rubber band; final on the release.
void ui_box(Kestro& k, KestroUI& ui, int user, int n, int final_);
// Sends every own planet marked by pointer n to its target and redirects
// every own marked fleet there, in index order; then drops the selection.
void ui_deploy(Kestro& k, KestroUI& ui, int user, int n);
// Does nothing in this build (no caller; kept as a library operation).
void ui_from_near(Kestro& k, KestroUI& ui, int a, int b, int c);
// One step of pointer n's state machine (types 8, 9, 10; world x, y);
// mode 0 hover, 1 left button or a held move, 3 right button.
void _ui_event_motion_do(Kestro& k, KestroUI& ui, int user, int n, int mode, Event e);

// ---- input dispatch ----
// Pointer events arrive in screen units. Non-zero when consumed.
int ui_event(Kestro& k, KestroUI& ui, int user, Event e);
void ui_event_watch(Kestro& k, KestroUI& ui, Event e);
int _ui_event(Kestro& k, KestroUI& ui, int user, Event e, int widgets);
int ui_slider(Kestro& k, KestroUI& ui, int user, Event e);
// The slider column's screen rect (x, y, w, h).
void ui_slider_rect(Kestro& k, KestroUI& ui, float out[4]);
// The mod hook for button items; 1 when a button item was hit.
int ui_event_button(Kestro& k, KestroUI& ui, Event e);
// The mouse as pointer 1.
void ui_event_motion(Kestro& k, KestroUI& ui, int user, Event e);
// Returns the number of samples run: a move is sampled about every world
// unit from its start to its end (both included), at most
// UI_MOTION_STEPS_MAX + 1 times; a move that is not finite runs none.
int _ui_event_motion(Kestro& k, KestroUI& ui, int user, int n, int mode, Event e);
// The most samples one move is cut into (both ends included).
enum { UI_MOTION_STEPS_MAX = 1024 };

// A host field: the one a test pinned, else the shell's, else null.
template <typename Host, typename F>
F kestro_host_pick(Host const& pinned, Host const& base, F Host::*field) {
    return pinned.*field ? pinned.*field : base.*field;
}

// What the in-match UI takes from the shell and the mod. The shell hands
// its record once (kestro_ui_host_base_set, when a Game is made); a test
// pins some fields over it with kestro_ui_host_set. A field null in both
// falls back to what the match alone offers: orders go to the model itself,
// no Shift, no pause, no mod.
struct Game;
struct KestroUIHost {
    Game* game;                                            // the Game orders go through
    void (*send)(Game* g, int percent, int from, int to);  // a fleet order
    void (*redirect)(Game* g, int fleet, int target);      // a fleet turned to a new target
    int (*shift)();                                        // Shift is held
    int (*x_pause)();                                      // the settings' x_pause
    bool (*paused)();                                      // the pause screen is up
    std::string (*mod_state)(Game* g);                     // the running mod's "state"
    void (*mod_event)(Game* g, var const& e);              // hands an event to the mod
    Game* (*current)();                                    // the Game when game is null
};
void kestro_ui_host_base_set(KestroUIHost const* host);
void kestro_ui_host_set(KestroUIHost const* host);
KestroUIHost const* kestro_ui_host();
// The Game orders go through: the pinned one, the shell's, or none.
Game* kestro_ui_game();
bool kestro_ui_paused();

// ---- the UI over the match frame (kestro_ui_paint.cpp) ----
// Rings, lines, captions in world space, then status, badge and slider in
// screen space. Clears marks and pointer references to items gone.
void ui_paint(Kestro& k, KestroUI& ui, int user);
void ui_paint_status(Kestro& k);
// Where the status text goes, in screen units: one line (lines only at
// "\n") as wide as the text, centred on the screen and in the top 22 units;
// a text wider than the screen runs off both edges alike. The text is
// centred within w.
GfxRect ui_status_rect(Kestro& k);
// The rank badge's three image numbers (flag, wings, stars) of a rank text.
void ui_rank_digits(char const* rank, size_t size, int out[3]);
// The caption colour: colour-blind mapped, brightened to a luma of 85.
uint32_t ui_caption_color(uint32_t rgb);

// ---- what the painters take from the shell; tests pin them ----
// The shell hands its record once (kestro_paint_host_base_set); fields a
// test pins go over it; a field null in both takes the default named.
struct KestroPaintHost {
    int64_t (*ticks_ms)();               // the driver's tick clock
    int (*rand)();                       // the C library's rand()
    int (*vquality)();                   // 0
    int (*x_hide)();                     // 0 (the settings' "Screenshot" mode)
    void (*screen_size)(int* w, int* h); // the graphics layer's size
    void (*shell_size)(int* w, int* h);  // the graphics layer's size (the whole screen)
    char const* (*font_play)();          // "font-play": the font of the match's labels
    bool (*show_rank_label)();           // true: captions carry the rank badge
    bool (*use_gmap)();                  // false: the touch tracker runs in every layout
};
void kestro_paint_host_base_set(KestroPaintHost const* host);
// Pins the host facts (copied); null returns to the shell's.
void kestro_paint_host_set(KestroPaintHost const* host);
int64_t kestro_paint_ticks();
char const* kestro_paint_font_play();
bool kestro_paint_show_rank_label();
bool kestro_paint_use_gmap();
int kestro_paint_rand();
int kestro_paint_vquality();
int kestro_paint_x_hide();
void kestro_paint_screen_size(int* w, int* h);
// The whole screen, also while each half of a two-player screen paints.
void kestro_paint_shell_size(int* w, int* h);

// ---- the match frame (kestro_paint.cpp) ----
// Paints one match frame in world space for the viewing user (item index, 0
// none); needs a current GL context and the graphics layer.
void sys_paint(Kestro& k, KestroUI& ui, int user, int with_background);
void you_paint(Kestro& k);
void draw_paint(Kestro& k, int user, float rotation, signed char layer);
void draw_paint_pre();
void draw_paint_post();
// The 'P' picture cache: started, drawn into and swept once per frame.
void draw_pixart_pre();
void draw_pixart_post();
// Destroys every cached picture (graphics re-initialised or going away).
void draw_pixart_clear();
int draw_pixart_count();
// Who feeds the match the picture texts: the lines the cache writes about
// them ("pixart add", "pixart remove", their textures' uploads) are charged
// to that log account (the server joined); null: the default account, which
// is whoever runs the match here (the mod; without one the match's own).
void draw_pixart_log_source(ZemLogAccountRef account);
void draw_pixart_log_default(ZemLogAccountRef account);
// The relation bits of a planet's owner to the viewing user (0 none) and the
// viewer's mask; a planet's label shows when they share a bit.
int kestro_label_relation(Kestro& k, Item const& it, int user);
int kestro_label_mask(Kestro& k, int user);

// Where parts_paint finds the texture of a particle image ("spark"); null
// uses the image registry.
typedef uint32_t (*kestro_texture_fn)(char const* image);
void kestro_paint_set_texture_lookup(kestro_texture_fn fn);

// Lets records whose image is round draw as one triangle around its disc
// (on), or always as a quad (off).
void parts_paint_triangles(bool on);
// Draw calls the last parts_paint made (one per run of equal textures).
int parts_paint_batches();
// Records the last parts_paint drew as one triangle.
int parts_paint_triangle_records();

// The particle quads as parts_paint draws them: per live record 6 vertices
// (x, y), 6 texture coordinates and 6 RGBA colours (alpha premultiplied),
// in ring order. Returns the number of records written (at most max).
int parts_build(Kestro const& k, float* xy, float* uv, float* rgba, int max);

// ---- background and stars (kestro_bkgr.cpp) ----
void bkgr_paint(Kestro& k);
// The image name the background shows (name, or "background%02d").
void bkgr_image_name(Kestro const& k, char out[32]);
// Star count and radius of a screen.
void bkgr_star_counts(int sw, int sh, int* count, int* radius);
// Deletes the cached turned background (graphics re-initialised or going away).
void bkgr_cache_clear();
// Turns the cache off (every frame draws the turned image) or on again.
void bkgr_cache_set(bool on);
// Lets the cached picture be copied by a framebuffer blit where it lands on
// whole pixels (on), or always drawn as a quad (off).
void bkgr_blit_set(bool on);
// How many times the cached picture was shown by a blit.
int bkgr_cache_blits();
// How many times a cached background picture was drawn anew.
int bkgr_cache_redraws();
struct BkgrStar {
    float x, y, z, size, brightness;
};
// Re-initialises the star set when screen or mode changed and steps it once;
// returns the number of stars to draw (no GL).
int bkgr_stars_step(Kestro& k);
BkgrStar const* bkgr_stars();

// ---- planets (kestro_planet_paint.cpp) ----
void planet_paint_init();
// Applies a planet look given as a decoded style description (a dict with
// "texture", "alpha", "overdraw", "aura", ... as described for mods); any
// other value gives the default layer. See planet_style_set for text.
void planet_style_apply(Kestro& k, Item& item, var const& style);

// The same from JSON text, decoded by the installed decoder (the JSON
// module's json_decode); without one, or for invalid text, the defaults.
typedef var (*planet_style_decode_fn)(std::string const& text);
void planet_style_decoder_set(planet_style_decode_fn fn);
void planet_style_set(Kestro& k, Item& item, std::string const& json);
// Triangles of one mesh (0 before planet_paint_init or out of range).
int planet_mesh_triangles(int faceted, int quality, int size);
void planets_paint(Kestro& k, float detail);
void planets_paint_spheres(Kestro& k, float detail);
void planets_paint_overlays(Kestro& k);
