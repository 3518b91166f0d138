// The player's controls over the match frame: selection rings, order lines,
// target and hover rings and the rubber band in world space, the caption of
// the pointed planet, then in screen space the status text, the map-zoom
// icon, the rank badge and the percentage slider.
#include <SDL_opengl.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "colorblind.h"
#include "kestro_batch.h"
#include "kestro_ui.h"
#include "zem_font.h"
#include "zem_gfx.h"

namespace {

uint32_t const UI_COLOR = 0x00ffff;
float const UI_LINE_W = 16;

// strnlen stops at the array's size, so a field filled to its last byte without a terminator is
// still read within bounds.
std::string _field(char const* text, size_t size) { return std::string(text, strnlen(text, size)); }

bool _paused() {
    return kestro_ui_paused();
}

// The ring lies 8 units outside the item's own radius. That radius goes in twice, once in world
// units and once scaled by fit and zoom to its size on screen.
void _ring(uint32_t tex, KestroUI& ui, Item const& it) {
    float r = it.fleet_r + 8;
    draw_circle(tex, UI_COLOR, it.position_x, it.position_y, r, kestro_f2i(ui.fit * ui.zoom * r),
                UI_LINE_W);
}

int _hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// Name and production beside the pointed planet, opening toward the
// screen's centre.
void _caption(Kestro& k, KestroUI& ui, Item const& p, int font) {
    Item const& o = kestro_item_read(k, p.owner_n);
    int sw = 0, sh = 0;
    kestro_paint_screen_size(&sw, &sh);
    Vector3 s = ui.to_screen.transform({p.position_x, p.position_y, 0});
    bool right = s.x <= sw / 2;
    glPushMatrix();
    glTranslatef(p.position_x, p.position_y, 0);
    glRotatef(ui.rotation, 0, 0, 1);
    std::string name = o.user_neutral ? _field(p.title_value, sizeof p.title_value)
                                      : _field(o.title_value, sizeof o.title_value);
    int w = kestro_f2i(font_get_width(font, name.c_str()));
    int h = kestro_f2i(font_get_height(font, name.c_str(), 0));
    // On the left the text's width is subtracted too, so its near end stays 12 units off the rim:
    // with fleet_r 20 and w 50, x is 32 on the right, or -82 on the left, where the text ends at
    // -32.
    float x = right ? p.fleet_r + 12 : -(w + p.fleet_r + 12);
    font_draw(font, name.c_str(), x, static_cast<float>(-h), 0, -1);
    char prod[32];
    snprintf(prod, sizeof prod, "+%d", kestro_f2i(p.ships_production));
    w = kestro_f2i(font_get_width(font, prod));
    x = right ? p.fleet_r + 12 : -(w + p.fleet_r + 12);
    font_draw(font, prod, x, 0, 0, -1);
    glPopMatrix();
}

int _status_font() { return font_load("font-outline", 20); }

void _status(Kestro& k) {
    GfxRect r = ui_status_rect(k);
    std::string text = _field(k.status, sizeof k.status);
    font_draw(_status_font(), text.c_str(), r.x, r.y, r.w, 0);
}

void _badge(Kestro& k, Item const& b, bool caption) {
    int d[3];
    ui_rank_digits(b.user_rank, sizeof b.user_rank, d);
    char const* series[3] = {"flag%d", "wings%d", "stars%d"};
    for (int i = 0; i < 3; i++) {
        char name[32];
        snprintf(name, sizeof name, series[i], d[i]);
        // The three layers are drawn over each other at one place. A height of 88/3 leaves 22/3
        // above and below within 44 units.
        gfx_img_blit(gfx_img_load(name), 0, 22.0f / 3, 44, 88.0f / 3);
    }
    if (!caption || !kestro_paint_show_rank_label()) return;
    std::string text = _field(b.title_value, sizeof b.title_value);
    std::string label = _field(b.label_text, sizeof b.label_text);
    if (!label.empty()) text += " - " + label;
    int font = font_load("font-outline", 20);
    int h = kestro_f2i(font_get_height(font, text.c_str(), 0));
    draw_color(ui_caption_color(b.render_color), 255);
    font_draw(font, text.c_str(), 49, static_cast<float>((44 - h) / 2), 0, -1);
    draw_color(0xffffff, 255);
    (void)k;
}

void _slider(Kestro& k, KestroUI& ui) {
    float r[4];
    ui_slider_rect(k, ui, r);
    int w = kestro_f2i(r[2]), h = kestro_f2i(r[3]);
    int font = font_load("font-outline", 20);
    char text[16];
    snprintf(text, sizeof text, "%d%%", ui.percent);
    int tw = kestro_f2i(font_get_width(font, text));
    int th = kestro_f2i(font_get_height(font, text, 0));
    int nudge = ui.percent == 100 ? (ui_option(ui, UI_LEFTY) ? 5 : -5) : 0;
    font_draw(font, text, r[0] + (w - tw) / 2 + nudge, r[1] + h + 22 + (44 - th) / 2, 0, -1);
    if (!ui_option(ui, UI_SLIDER)) return;
    gfx_img_box(gfx_img_load("slider-line"), kestro_f2i(r[0] + 11), 66, 22, h, 7);
    // The dot's travel covers 5 to 100 percent, 95 steps: at 100 it sits at the top, y 66, and at
    // 5 it is r[3] - 22 lower. With r[3] of 212, 50 percent gives 190 * 50 / 95 + 66 = 166.
    gfx_img_blit(gfx_img_load("slider-dot"), r[0] + 11, (r[3] - 22) * (100 - ui.percent) / 95 + 66, 22,
                 22);
}

}  // namespace

void ui_rank_digits(char const* rank, size_t size, int out[3]) {
    // Three appended zeros keep r[0] to r[2] in range for a short or empty rank: "a3" gives 10, 3
    // and 0.
    std::string r = _field(rank, size) + "000";
    for (int i = 0; i < 3; i++) out[i] = _hex(r[i]);
}

// After the colour-blind mapping, raises the three channels by equal steps, each capped at 255,
// until the weighted brightness reaches 85. If the mapping leaves 0x0000ff as it is, brightness 17
// adds 68, then 80 adds 5, and 0x4949ff ends the loop at 85.
uint32_t ui_caption_color(uint32_t rgb) {
    uint32_t c = static_cast<uint32_t>(colorblind_map(static_cast<int>(rgb & 0xffffff)));
    int ch[3] = {static_cast<int>((c >> 16) & 255), static_cast<int>((c >> 8) & 255),
                 static_cast<int>(c & 255)};
    // One pass can fall short because channels cap at 255 and the weights add up to 0.99. A pass
    // that doesn't end the loop adds at least 1, so 256 passes suffice.
    for (int round = 0; round < 256; round++) {
        int luma = static_cast<int>(0.21 * ch[0] + 0.71 * ch[1] + 0.07 * ch[2]);
        if (luma >= 85) break;
        for (int& v : ch) v = v + (85 - luma) > 255 ? 255 : v + (85 - luma);
    }
    return static_cast<uint32_t>(ch[0] << 16 | ch[1] << 8 | ch[2]);
}

void ui_paint_status(Kestro& k) { _status(k); }

GfxRect ui_status_rect(Kestro& k) {
    int sw = 0, sh = 0;
    kestro_paint_screen_size(&sw, &sh);
    int font = _status_font();
    std::string text = _field(k.status, sizeof k.status);
    // The text's own width is the wrap width: one line, centred on the
    // screen, even when it is wider than the screen.
    int w = kestro_f2i(font_get_width(font, text.c_str()));
    int h = kestro_f2i(font_get_height(font, text.c_str(), 0));
    return {static_cast<float>((sw - w) / 2), static_cast<float>((22 - h) / 2), static_cast<float>(w),
            static_cast<float>(h)};
}

// The order of the passes matters: rings and lines are blended additively under the world matrix,
// captions follow under the same matrix, and screen-space items come after gfx_ortho. It also
// writes to ui, clearing marks, targets and hovers whose item has gone.
void ui_paint(Kestro& k, KestroUI& ui, int user) {
    if (!ui.inited) ui_init(k, ui, 0);
    // Transposes the row-ordered m into tm, since glLoadMatrixf reads its sixteen values column by
    // column.
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) ui.to_screen.tm[c * 4 + r] = ui.to_screen.m[r * 4 + c];
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(ui.to_screen.tm);
    glBlendFunc(GL_ONE, GL_ONE);
    KestroImage line;
    kestro_image("line", line);
    uint32_t tex = line.tex.gl;
    int top = kestro_items_top(k);

    // Selection rings and the lines to each marking pointer's target.
    for (int i = 0; i < KESTRO_ITEMS; i++) {
        int m = ui.marks[i];
        if (!m) continue;
        Item const* it = i >= top ? nullptr : kestro_item(k, i);
        if (!it) {
            ui.marks[i] = 0;
            continue;
        }
        _ring(tex, ui, *it);
        // The mark's value doubles as the number of the marking pointer; a value outside the
        // pointer range gets the ring but no line.
        if (m >= 1 && m < KESTRO_UI_POINTERS) {
            if (Item const* t = kestro_item(k, ui.ptrs[m].target))
                draw_connect(tex, UI_COLOR, it, t, UI_LINE_W, 8);
        }
    }
    // Target and hover rings, the rubber band.
    for (int n = 1; n < KESTRO_UI_POINTERS; n++) {
        UIPointer& P = ui.ptrs[n];
        if (!P.flag) continue;
        // Stale numbers are zeroed first because the ring calls below index k.items directly.
        if (P.target && !kestro_item(k, P.target)) P.target = 0;
        if (P.hover && !kestro_item(k, P.hover)) P.hover = 0;
        // An item that already has a ring is skipped, since with additive blending a second one
        // would brighten it.
        if (P.target && !ui.marks[P.target]) _ring(tex, ui, k.items[P.target]);
        if (P.hover && P.hover != P.target && !ui.marks[P.hover]) _ring(tex, ui, k.items[P.hover]);
        if (P.box_state == 1)
            draw_box(tex, UI_COLOR, P.box_start[0], P.box_start[1], P.box_end[0] - P.box_start[0],
                     P.box_end[1] - P.box_start[1], UI_LINE_W);
    }

    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    draw_color(UI_COLOR, 255);
    Item const* pointed = nullptr;
    int font = 0;
    for (int n = 1; n < KESTRO_UI_POINTERS; n++) {
        UIPointer const& P = ui.ptrs[n];
        if (!P.flag) continue;
        Item const* p = kestro_item(k, P.hover ? P.hover : P.target);
        if (!p) continue;
        if (!font) font = font_load(kestro_paint_font_play(), 24);
        _caption(k, ui, *p, font);
        // With several active pointers, the last one that has an item decides whose badge is
        // considered below.
        pointed = p;
    }
    draw_color(0xffffff, 255);
    gfx_ortho();

    bool paused = _paused();
    if (!paused && ui.gmap != 1) _status(k);
    bool icon = !paused && ui.gmap == -1;
    if (icon) {
        glColor4f(1.0f / 3, 1.0f / 3, 1.0f / 3, 1.0f / 3);
        gfx_img_blit(gfx_img_load("icon-zoom"), 0, 0, 44, 44);
        glColor4f(1, 1, 1, 1);
    }
    if (kestro_paint_x_hide() == 1) return;

    // The icon fills the same corner as the badge, so the user's own badge gives way to it.
    int b = icon ? 0 : user;
    bool caption = false;
    if (pointed) {
        Item const* o = kestro_item(k, pointed->owner_n);
        if (o && o->user_rank[0]) {
            b = o->n;
            caption = true;
        }
    }
    if (paused) b = 0;
    Item const* bi = kestro_item(k, b);
    if (bi && bi->user_rank[0]) _badge(k, *bi, caption);

    if (!paused && ui.gmap != 1) _slider(k, ui);
}
