// A busy match for pictures and timing: 30 planets in every look, about a
// thousand ship units in flight, particles, labels and every shape kind.
#pragma once

#include <cstring>
#include <string>

#include "kestro.h"
#include "kestro_fixture.h"
#include "kestro_ui.h"
#include "pixart.h"
#include "zem_font.h"
#include "zem_gfx.h"
#include "zem_tex.h"

// The painters' clock and screen for a scene, at video quality 3.
struct KestroSceneHost {
    // Stays at 0 until a caller sets it; the painters' clock lambda captures nothing and reads the
    // latest value here.
    static int64_t& now() {
        static int64_t t = 0;
        return t;
    }
    static int& width() {
        static int w = 0;
        return w;
    }
    static int& height() {
        static int h = 0;
        return h;
    }
};

// Pins the host facts and starts the graphics layer and the fonts for a
// w x h window whose context is current, set up as the game sets them.
inline void kestro_scene_start(int w, int h) {
    KestroSceneHost::width() = w;
    KestroSceneHost::height() = h;
    KestroPaintHost host{};
    host.ticks_ms = [] { return KestroSceneHost::now(); };
    host.vquality = [] { return 3; };
    host.x_hide = [] { return 0; };
    host.screen_size = [](int* sw, int* sh) {
        *sw = KestroSceneHost::width();
        *sh = KestroSceneHost::height();
    };
    kestro_paint_host_set(&host);
    GfxHostFacts f = {"desktop", w, h, 1.0f};
    _gfx_host_set_facts(&f);
    // The layer is restarted only after the host facts are in place, and the fonts start once it
    // is up.
    gfx_deinit();
    gfx_init();
    font_init();
    gfx_set_size(w, h);
    gfx_set_ortho_near_far(-1000, 1000);
    gfx_gl_state_reset();
    planet_paint_init();
}

// Undoes kestro_scene_start: pictures and fonts go while the graphics layer is still up, the host
// facts and paint host last.
inline void kestro_scene_stop() {
    draw_pixart_clear();
    font_deinit();
    gfx_deinit();
    _gfx_host_set_facts(nullptr);
    kestro_paint_host_set(nullptr);
}

struct KestroScene {
    int viewer = 0;  // the player whose labels and marker show
    // Counted once as the scene is built; later steps of the match don't update it.
    int units = 0;
};

// A white label item in the play font at size 32.
inline Item& kestro_scene_label(Kestro& k, float x, float y, char const* text) {
    Item& label = item_init(k);
    label.has_label = 1;
    label.position_x = x;
    label.position_y = y;
    kestro_text_set(label.label_text, sizeof label.label_text, text);
    kestro_text_set(label.label_font, sizeof label.label_font, "font-play");
    label.label_size = 32;
    label.render_color = 0xffffff;
    label.render_alpha = 255;
    return label;
}

// Fleets are sent and stepped first; particles, shapes and the label come after, so no step has
// changed them when this returns.
inline KestroScene kestro_busy_scene(Kestro& k) {
    KestroScene s;
    static char const* const styles[] = {"neutral", "gas", "ice", "lava", "default"};
    static int const colors[] = {0xff4040, 0x40ff40, 0x4080ff, 0xffd040};
    int neutral = user_init(k, "neutral", 0x808080, 0).n;
    k.items[neutral].user_neutral = 1;
    int users[4];
    for (int i = 0; i < 4; i++) {
        std::string name = "p" + std::to_string(i + 1);
        users[i] = user_init(k, name.c_str(), colors[i], 0).n;
    }
    s.viewer = users[0];
    k.items[s.viewer].has_player = 1;
    k.items[s.viewer].ui_ships_show_mask = 1 | 2 | 4 | 8;
    int planets[30];
    for (int i = 0; i < 30; i++) {
        // Every fifth planet is neutral and takes the "neutral" style, as both choices use i % 5;
        // the other 24 fall six to each player.
        int owner = i % 5 == 0 ? neutral : users[i % 4];
        // Six columns by five rows, odd rows shifted right by 60: planet 8 is column 2 of row 1,
        // at x = 120 + 540 + 60 = 720, y = 300.
        float x = 120 + (i % 6) * 270.0f + (i / 6 % 2) * 60, y = 110 + (i / 6) * 190.0f;
        // The value after the position runs from 20 to 99 and differs for all 30 planets, since 37
        // and 80 share no factor: planet 3 gets 20 + 111 % 80 = 51.
        Item& p = planet_init(k, owner, x, y, 20 + (i * 37) % 80, 300);
        planets[i] = p.n;
        uint32_t c = static_cast<uint32_t>(k.items[owner].render_color);
        planet_style_init(k, p.n, static_cast<int>(c), colors[i % 4], styles[i % 5], nullptr,
                          nullptr);
    }
    // Source and target never coincide, as 4i + 3 is odd and so no multiple of 30, and no planet
    // sends twice, as 7 and 30 share no factor. For i = 5, planet 6 sends to planet 29.
    for (int i = 0; i < 20; i++) k2_send(k, 50, planets[(i * 7 + 1) % 30], planets[(i * 11 + 4) % 30]);
    // Forty steps of a sixtieth make two thirds of a second of play, which moves the fleets on
    // before the units are counted.
    for (int step = 0; step < 40; step++) sys_loop(k, 1 / 60.0f, 1);
    for (int i = 0; i < 120; i++) parts_ship_explode(k, 200 + i * 11.0f, 400 + (i % 7) * 20.0f);
    parts_planet_explode(k, 800, 500, 40);
    // Slot 0 is never used and slots from top up are free, so this range covers every unit.
    for (int i = 1; i < k.top; i++) s.units += k.items[i].in_use == 1 && k.items[i].is_unit;

    kestro_shape(k, 'C', 400, 300, 0x40ffff).draw_r = 120;
    kestro_line(k, 100, 950, 1500, 900, 0xff80ff);
    kestro_triangle(k, 1450, 80, 1600, 80, 1525, 200, 0xffff00).render_zindex = -1;
    PixArtData pic;
    // Sets every pixel: 2 in a disc around (7, 7), else 1 on each fourth diagonal, else 0. (7, 12)
    // gives 25 < 30, so 2; (7, 13) gives 36 and 20 % 4 == 0, so 1.
    for (int y = 0; y < PIXART_SIDE; y++)
        for (int x = 0; x < PIXART_SIDE; x++)
            pic.pixels[y * PIXART_SIDE + x] = ((x - 7) * (x - 7) + (y - 7) * (y - 7) < 30) ? 2 : (x + y) % 4 == 0 ? 1 : 0;
    std::string text = pixart_encode(pic);
    Item& art = kestro_shape(k, 'P', 60, 60, 0xffffff);
    // A 'P' shape carries its encoded picture in spheres; the extra byte copies the terminating
    // zero.
    std::memcpy(art.spheres, text.c_str(), text.size() + 1);
    art.image_w = art.image_h = 100;
    art.image_cx = art.image_cy = 50;
    art.image_scale = 1;
    art.render_alpha = 255;
    Item& label = kestro_scene_label(k, 800, 40, "BUSY FRAME");
    label.label_align = 0;
    label.label_valign = 0;
    // Set after the steps, so the painted moment doesn't depend on what they left in the timer.
    k.timer = 1.5f;
    k.bkgr_stars = 3;
    k.bkgr_n = 2;
    return s;
}
