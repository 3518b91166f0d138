// The in-match UI state of one player (one record inside the Game) and the
// match frame painter's entry points. The full in-match UI (selection,
// drag-to-send, zoom) builds on this record; the fields here are the ones
// the shell, the network code and the test screens touch.
#pragma once

#include <cstdint>

#include "kestro.h"

struct KestroUI {
    int32_t initialised;      // 0: the next sys_paint runs ui_init and fits the view
    int32_t screen_known;     // 0: ui_init measures the screen again
    int32_t percent;          // current send percentage
    int32_t percent_pending;  // adopted (and cleared) by the next ui_init
    int32_t layout;           // 0 play, 1 scene/dialog/overlay, 2 tabbed pages
    float view[4];            // the world rectangle the UI shows: x, y, w, h
    uint8_t options[256];     // the player's UI options, copied from the settings
};

// Fits the view to the model's view rectangle and adopts a pending percentage.
void ui_init(Kestro& k, KestroUI& ui);
// Sets the match's view rectangle and the UI's world view, then refits.
void ui_view_set(Kestro& k, KestroUI& ui, float x, float y, float w, float h);

// Paints one match frame (needs a current GL context): ui_init when due, then
// the particles. Layer and background are accepted for the full painter.
void sys_paint(Kestro& k, KestroUI& ui, int layer, int background);
// Builds the planet sphere meshes once; every graphics re-initialisation
// calls it again, and then it does nothing.
void planet_paint_init();

// Sets the current GL colour to 0xRRGGBB premultiplied by alpha (0..255):
// (r*alpha/255, g*alpha/255, b*alpha/255, alpha). Nothing else.
void draw_color(uint32_t color, int alpha);

// Where parts_paint finds the texture of a particle image ("spark"); null
// leaves particles untextured.
typedef uint32_t (*kestro_texture_fn)(char const* image);
void kestro_paint_set_texture_lookup(kestro_texture_fn fn);

// Draw calls the last parts_paint made (one per run of equal textures).
int parts_paint_batches();

// The particle quads as parts_paint draws them: per live record 6 vertices
// (x, y), 6 texture coordinates and 6 RGBA colours (alpha premultiplied),
// in ring order. Returns the number of records written (at most max).
int parts_build(Kestro const& k, float* xy, float* uv, float* rgba, int max);
