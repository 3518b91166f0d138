// Style sheets and the skin that applies them.
//
// A StyleSheet is seven blocks of 35 32-bit fields (fields 0 and 1 floats,
// the rest signed ints) and five state ints. Block 2 is what is shown; loop()
// moves it one step toward the block in force: the forced block 6 while
// `override` is set and 6 holds the field, else the block of the present
// state (state + 1), else the base block 0. Fields are walked by index
// through their 4-byte words, so one kind table drives the whole step.
#include <GL/gl.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "zem_gfx.h"
#include "zem_gui.h"
#include "zem_mixer.h"

namespace {

enum StyleKind {
    SK_SIZE,    // w, h: whole units, at most 1000 per step
    SK_COPY,    // takes the target at once
    SK_COLOR,   // 36 per channel
    SK_ALPHA,   // 36
    SK_METRIC,  // borders, paddings, margins, nine-slice and tile sizes: 1
};

// The position in this table is the field's index in StyleBlock, so both must keep the same order.
// SK_SIZE belongs to fields 0 and 1 alone, because loop() reads that kind as floats. A forgotten
// entry would not fail to compile: it would become SK_SIZE, the enum's zero value.
constexpr StyleKind STYLE_KINDS[35] = {
    SK_SIZE,   SK_SIZE,                                // w, h
    SK_COPY,   SK_COPY,   SK_COPY,                     // clip, align, valign
    SK_COLOR,  SK_ALPHA,                               // color, alpha
    SK_METRIC, SK_METRIC, SK_METRIC, SK_METRIC,        // borders
    SK_COLOR,                                          // border_color
    SK_METRIC, SK_METRIC, SK_METRIC, SK_METRIC,        // paddings
    SK_METRIC, SK_METRIC, SK_METRIC, SK_METRIC,        // margins
    SK_COPY,   SK_COLOR,  SK_ALPHA,  SK_METRIC, SK_METRIC,  // bg_*
    SK_COPY,   SK_COLOR,  SK_ALPHA,  SK_METRIC, SK_METRIC,  // fg_*
    SK_COPY,   SK_COPY,   SK_COPY,   SK_COPY,   SK_COPY,    // sounds
};

// Relies on the block being 35 packed fields of 4 bytes. Copying the bytes lets float and int
// fields be read alike without breaking the aliasing rules.
int32_t _style_word(StyleBlock const& b, int i) {
    int32_t v;
    memcpy(&v, reinterpret_cast<unsigned char const*>(&b) + 4 * i, 4);
    return v;
}

void _style_put(StyleBlock& b, int i, int32_t v) {
    memcpy(reinterpret_cast<unsigned char*>(&b) + 4 * i, &v, 4);
}

float _style_float(StyleBlock const& b, int i) {
    float v;
    memcpy(&v, reinterpret_cast<unsigned char const*>(&b) + 4 * i, 4);
    return v;
}

void _style_put_float(StyleBlock& b, int i, float v) {
    memcpy(reinterpret_cast<unsigned char*>(&b) + 4 * i, &v, 4);
}

// The two float fields have an unset mark of their own, so they must be tested as floats and not
// by their words.
bool _style_field_set(StyleBlock const& b, int i) {
    return i < 2 ? style_set(_style_float(b, i)) : style_set(_style_word(b, i));
}

// Moves cur toward target by at most step (both in int64 so no difference
// of two 32-bit fields can overflow).
void _theme_color(int r, int g, int b, int a) {
    // Skipped without a GL context, where the call would have nothing to act on.
    if (_gfx_is_ready()) glColor4ub((GLubyte)r, (GLubyte)g, (GLubyte)b, (GLubyte)a);
}

int64_t _style_toward(int64_t cur, int64_t target, int64_t step) {
    int64_t d = target - cur;
    // Landing on the target when less than a step remains prevents swinging around it. From 0 to
    // 100 by 36 the values are 36, 72, 100.
    if (std::llabs(d) < step) return target;
    return d > 0 ? cur + step : cur - step;
}

// Each channel moves by itself, so one may arrive earlier than another. From 0xFF0000 toward
// 0x0000FF the first step gives 0xDB0024. The top byte is dropped from the result.
int32_t _style_color_step(int32_t cur, int32_t target) {
    uint32_t c = (uint32_t)cur, t = (uint32_t)target, out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        int64_t cc = (c >> shift) & 0xFF, tc = (t >> shift) & 0xFF;
        out |= (uint32_t)_style_toward(cc, tc, 36) << shift;
    }
    return (int32_t)(out & 0xFFFFFF);
}

}  // namespace

// The current block starts unset as well, which is how loop() knows to take a field's first value
// at once.
StyleSheet::StyleSheet() {
    for (StyleBlock& b : blocks) {
        _style_put_float(b, 0, STYLE_UNSET_F);
        _style_put_float(b, 1, STYLE_UNSET_F);
        for (int i = 2; i < 35; i++) _style_put(b, i, STYLE_UNSET);
    }
}

void StyleSheet::loop() {
    StyleBlock& current = blocks[STYLE_CURRENT];
    int state_block = state + 1;
    bool state_ok = state_block >= 0 && state_block < STYLE_BLOCKS;
    for (int i = 0; i < 35; i++) {
        StyleBlock const* from = nullptr;
        // The source is chosen for each field separately, so a state block needs to hold only what
        // differs from the base block.
        if (override && _style_field_set(blocks[STYLE_FORCED], i)) {
            from = &blocks[STYLE_FORCED];
        } else if (state_ok && _style_field_set(blocks[state_block], i)) {
            from = &blocks[state_block];
        } else if (_style_field_set(blocks[STYLE_BASE], i)) {
            from = &blocks[STYLE_BASE];
        } else {
            // With no source the shown value stays as it is. A field set only in a state block
            // therefore keeps its last value after that state ends, unless the base block sets it
            // too.
            continue;
        }
        // State 1 selects the current block itself, so a field already set there has nowhere to
        // move.
        if (from == &current) continue;
        // The first value is copied whole, as stepping would start from the unset mark and treat
        // it as a real number.
        if (!_style_field_set(current, i)) {
            memcpy(reinterpret_cast<unsigned char*>(&current) + 4 * i,
                   reinterpret_cast<unsigned char const*>(from) + 4 * i, 4);
            continue;
        }
        if (STYLE_KINDS[i] == SK_SIZE) {
            double c = std::trunc((double)_style_float(current, i));
            double t = std::trunc((double)_style_float(*from, i));
            double d = t - c;
            // Going from 0 to 2500 takes three steps: 1000, 2000, 2500. Both ends are truncated
            // first, so sizes stay whole on the way.
            double r = std::fabs(d) < 1000 ? t : (d > 0 ? c + 1000 : c - 1000);
            _style_put_float(current, i, (float)r);
            continue;
        }
        int32_t c = _style_word(current, i), t = _style_word(*from, i);
        switch (STYLE_KINDS[i]) {
        case SK_COLOR: c = _style_color_step(c, t); break;
        case SK_ALPHA: c = (int32_t)_style_toward(c, t, 36); break;
        case SK_METRIC: c = (int32_t)_style_toward(c, t, 1); break;
        default: c = t; break;
        }
        _style_put(current, i, c);
    }
}

StyleEdges style_edges(StyleBlock const& b) {
    // Summed wide: three hostile 32-bit fields must not overflow.
    auto side = [](int32_t m, int32_t bo, int32_t p) {
        int64_t v = (int64_t)style_or0(m) + style_or0(bo) + style_or0(p);
        // A sum outside the int range is held at its end: three fields of 1,000,000,000 give
        // 2,147,483,647.
        return (int)std::max<int64_t>(INT_MIN, std::min<int64_t>(v, INT_MAX));
    };
    return StyleEdges{
        side(b.margin_left, b.border_left, b.padding_left),
        side(b.margin_top, b.border_top, b.padding_top),
        side(b.margin_right, b.border_right, b.padding_right),
        side(b.margin_bottom, b.border_bottom, b.padding_bottom),
    };
}

// --- Theme -------------------------------------------------------------------

namespace {

// Must follow the widget's own resize(), which sets content_w and content_h. Edges of 8 on both
// sides of a content 100 wide give content_x = 8 and w = 116.
void _theme_place(Widget* w, StyleEdges const& e) {
    w->content_x = (float)e.left;
    w->content_y = (float)e.top;
    w->w = w->content_x + w->content_w + (float)e.right;
    w->h = w->content_y + w->content_h + (float)e.bottom;
}

// One image-or-colour layer inside the border.
void _theme_layer(int32_t image, int32_t color, int32_t alpha, int32_t box, int32_t tile, float x,
                  float y, float w, float h) {
    if (style_set(image)) {
        // An unset colour means white, so the picture keeps its own colours.
        uint32_t c = style_set(color) ? (uint32_t)color : 0xFFFFFFu;
        int a = style_set(alpha) ? std::max(0, std::min<int>(alpha, 255)) : 255;
        // The colour is multiplied by alpha beforehand: a channel of 200 at alpha 128 becomes 100.
        int r = (int)((c >> 16) & 0xFF) * a / 255;
        int g = (int)((c >> 8) & 0xFF) * a / 255;
        int b = (int)(c & 0xFF) * a / 255;
        _theme_color(r, g, b, a);
        int ix = gui_int(x), iy = gui_int(y), iw = gui_int(w), ih = gui_int(h);
        // When both are set, the nine-slice size wins over the tile size; with neither, the
        // picture is stretched over the area.
        if (style_set(box)) {
            gfx_img_box(image, ix, iy, iw, ih, box);
        } else if (style_set(tile)) {
            gfx_img_tile(image, ix, iy, iw, ih, tile);
        } else {
            gfx_img_blit(image, (float)ix, (float)iy, (float)iw, (float)ih);
        }
        // The GL colour outlasts this call, so it is put back to white or later pictures would be
        // tinted too.
        _theme_color(255, 255, 255, 255);
    } else if (style_set(color)) {
        gfx_fill((uint32_t)color & 0xFFFFFFu, x, y, w, h);
    }
}

}  // namespace

var Theme::event(Widget* w, Event* e) {
    Event copy = *e;
    // The widget sees positions relative to its content, matching the shift paint() applies. The
    // change is made on a copy, so the caller's event keeps its own coordinates.
    copy.x -= w->content_x;
    copy.y -= w->content_y;
    StyleBlock const& b = w->style.cur();
    int32_t sound = STYLE_UNSET;
    switch (e->type) {
    case EVT_CLICK: sound = b.sound_click; break;
    case EVT_DOWN: sound = b.sound_press; break;
    case EVT_UP: sound = b.sound_release; break;
    case EVT_ENTER: sound = b.sound_enter; break;
    case EVT_FOCUS: sound = b.sound_focus; break;
    default: break;
    }
    if (style_set(sound)) mixer_sample_play(sound, 1.0f, 0.0f);
    return w->event(&copy);
}

void Theme::resize(Widget* w) {
    // Edges come from the current block, so style.loop() has to run before this for a change of
    // border or padding to show in the same layout.
    StyleEdges e = style_edges(w->style.cur());
    w->resize();
    _theme_place(w, e);
}

void Theme::resize(Widget* w, int width, int height) {
    StyleEdges e = style_edges(w->style.cur());
    // The given size is the outer one. With edges of 8 and 8, a width of 116 leaves 100 for the
    // content, and _theme_place() adds the edges back. Subtracting in double avoids int overflow.
    w->resize(gui_int((double)width - e.left - e.right), gui_int((double)height - e.top - e.bottom));
    _theme_place(w, e);
}

void Theme::paint(Widget* w) {
    StyleBlock const& b = w->style.cur();
    float W = w->w, H = w->h;
    float ml = (float)style_or0(b.margin_left), mt = (float)style_or0(b.margin_top);
    float mr = (float)style_or0(b.margin_right), mb = (float)style_or0(b.margin_bottom);
    float bl = (float)style_or0(b.border_left), bt = (float)style_or0(b.border_top);
    float br = (float)style_or0(b.border_right), bb = (float)style_or0(b.border_bottom);
    // Without a border colour nothing is drawn, but the border widths still take their room.
    if (style_set(b.border_color)) {
        uint32_t bc = (uint32_t)b.border_color & 0xFFFFFFu;
        // The side bars run between the top and bottom bars, so no corner is filled twice. A
        // height of 100 with margins of 5 and borders of 2 leaves 86.
        float side_h = H - mt - bt - mb - bb;
        if (bt != 0) gfx_fill(bc, ml, mt, W - ml - mr, bt);
        if (bb != 0) gfx_fill(bc, ml, H - mb - bb, W - ml - mr, bb);
        if (br != 0) gfx_fill(bc, W - mr - br, mt + bt, br, side_h);
        if (bl != 0) gfx_fill(bc, ml, mt + bt, bl, side_h);
    }
    float lx = ml + bl, ly = mt + bt;
    float lw = W - ml - mr - bl - br, lh = H - mt - mb - bt - bb;
    // Both layers fill the area inside the border, padding included, with the background first.
    // The widget's own content is painted last, over them.
    _theme_layer(b.bg_image, b.bg_color, b.bg_alpha, b.bg_box, b.bg_tile, lx, ly, lw, lh);
    _theme_layer(b.fg_image, b.fg_color, b.fg_alpha, b.fg_box, b.fg_tile, lx, ly, lw, lh);
    float cx = w->content_x, cy = w->content_y;
    gfx_translate(cx, cy);
    w->paint();
    gfx_translate(-cx, -cy);
}
