// The in-match UI record's initialisation and the fit of the world view into
// the screen: margins, rotation, fit and the two matrices.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "kestro_ui.h"
#include "zem_gfx.h"

namespace {

// Supplies the painting code with host values and works out how screen and world coordinates map
// to each other. Each host getter looks for a callback in g_host and has a fallback when there is
// none. The view goes through fixed steps that pass results on in KestroUI: the margins give the
// inner rectangle, that and the world view give rotation and fit, and these with zoom and pan give
// the two matrices. A later step reads what the earlier ones wrote, so the order matters.
struct _PaintHostData {
    KestroPaintHost base{};  // the shell's
    KestroPaintHost host{};  // pinned by a test
};

_PaintHostData g_host;

template <typename F>
F _pick(F KestroPaintHost::*field) {
    return kestro_host_pick(g_host.host, g_host.base, field);
}

// A missing side gives 0, so the larger-of-two choice in _ui_calc_fit falls to the other side.
float _ratio(float a, float b) { return b > 0 ? a / b : 0; }

// A scale that is finite and non-zero, else 1.
float _sane_scale(float s) { return std::isfinite(s) && s != 0 ? s : 1; }

void _set_rect(float* dst, float x, float y, float w, float h) {
    dst[0] = x;
    dst[1] = y;
    dst[2] = w;
    dst[3] = h;
}

// Fills tm with the column-major copy of the row-major m, the order GL expects: the translation in
// m[3] lands in tm[12]. Call it after the last change to the matrix.
void _transpose(Matrix4& m) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) m.tm[c * 4 + r] = m.m[r * 4 + c];
}

}  // namespace

void kestro_paint_host_base_set(KestroPaintHost const* host) {
    g_host.base = host ? *host : KestroPaintHost{};
}

void kestro_paint_host_set(KestroPaintHost const* host) {
    g_host.host = host ? *host : KestroPaintHost{};
}

int64_t kestro_paint_ticks() {
    auto f = _pick(&KestroPaintHost::ticks_ms);
    return f ? f() : driver_timer_get_ticks();
}

int kestro_paint_rand() {
    auto f = _pick(&KestroPaintHost::rand);
    return f ? f() : std::rand();
}

int kestro_paint_vquality() {
    auto f = _pick(&KestroPaintHost::vquality);
    return f ? f() : 0;
}

int kestro_paint_x_hide() {
    auto f = _pick(&KestroPaintHost::x_hide);
    return f ? f() : 0;
}

void kestro_paint_screen_size(int* w, int* h) {
    *w = *h = 0;
    if (auto f = _pick(&KestroPaintHost::screen_size)) f(w, h);
    else gfx_get_size(w, h);
}

void kestro_paint_shell_size(int* w, int* h) {
    *w = *h = 0;
    if (auto f = _pick(&KestroPaintHost::shell_size)) f(w, h);
    else gfx_get_size(w, h);
}

char const* kestro_paint_font_play() {
    auto f = _pick(&KestroPaintHost::font_play);
    return f ? f() : "font-play";
}

bool kestro_paint_show_rank_label() {
    auto f = _pick(&KestroPaintHost::show_rank_label);
    return f ? f() : true;
}

bool kestro_paint_use_gmap() {
    auto f = _pick(&KestroPaintHost::use_gmap);
    return f ? f() : false;
}

float ui_game_sw() {
    int w = 0, h = 0;
    kestro_paint_screen_size(&w, &h);
    return static_cast<float>(w);
}

float ui_game_sh() {
    int w = 0, h = 0;
    kestro_paint_screen_size(&w, &h);
    return static_cast<float>(h);
}

// A view preset in k wins; otherwise this is the box around the pickable planets. Planets at (100,
// 100) with r 20 and (300, 200) with r 30 give 80, 80, 250, 150. With none the box is inverted,
// and _ui_calc_fit then falls back to 1.
void _ui_zoom_out(Kestro& k, KestroUI&, float out[4]) {
    if (k.view[2] != 0 && k.view[3] != 0) {
        std::memcpy(out, k.view, sizeof k.view);
        return;
    }
    float x0 = 99999, y0 = 99999, x1 = -99999, y1 = -99999;
    for (int i = 1; i < kestro_items_top(k); i++) {
        Item const& it = k.items[i];
        if (it.in_use != 1 || !it.has_planet || !it.is_pickable) continue;
        float r = it.planet_r;
        if (!std::isfinite(it.position_x) || !std::isfinite(it.position_y) || !std::isfinite(r))
            continue;
        x0 = std::fmin(x0, it.position_x - r);
        y0 = std::fmin(y0, it.position_y - r);
        x1 = std::fmax(x1, it.position_x + r);
        y1 = std::fmax(y1, it.position_y + r);
    }
    _set_rect(out, x0, y0, x1 - x0, y1 - y0);
}

void _ui_calc_view(KestroUI& ui) {
    float s = ui_option(ui, UI_SLIDER) ? 44 : 0;
    float top = ui.layout == 1 ? 0 : ui.layout == 2 ? 44 : 22;
    float left = 0, right = 0;
    if (ui.layout != 1 && ui.layout != 2) {
        if (ui_option(ui, UI_LEFTY)) {
            left = s + 10;
            right = 10;
        } else {
            left = 10;
            right = s + 10;
        }
    }
    // The map margins replace those of the layout, and x_hide in turn replaces both.
    if (ui.gmap == 1) left = right = top = 10;
    if (kestro_paint_x_hide() == 1) left = right = top = 44;
    _set_rect(ui.inner, ui.screen[0] + left, ui.screen[1] + top, ui.screen[2] - (left + right),
              ui.screen[3] - 2 * top);
}

// fit is world units per screen unit, the larger ratio so that the whole view fits. A 400 x 800
// view in an 800 x 400 inner area needs 2 upright but 1 when turned, so layout 0 rotates it by 90;
// a tie stays upright.
void _ui_calc_fit(KestroUI& ui) {
    float const* v = ui.view;
    float const* in = ui.inner;
    ui.rotation = 0;
    ui.fit = std::fmax(_ratio(v[2], in[2]), _ratio(v[3], in[3]));
    if (ui.layout == 0) {
        float f90 = std::fmax(_ratio(v[2], in[3]), _ratio(v[3], in[2]));
        if (f90 < ui.fit) {
            ui.rotation = 90;
            ui.fit = f90;
        }
    }
    // No usable screen side, or an empty or inverted view: show it unscaled.
    if (!(ui.fit > 0) || !std::isfinite(ui.fit)) ui.fit = 1;
}

void _ui_calc_matrix(Kestro&, KestroUI& ui) {
    ui.zoom = _sane_scale(ui.zoom);
    if (!std::isfinite(ui.pan[0])) ui.pan[0] = 0;
    if (!std::isfinite(ui.pan[1])) ui.pan[1] = 0;
    float s = ui.fit * ui.zoom;
    Matrix4 m;
    m.rotateZ(ui.rotation);
    m.scale(ui.fit);
    m.scale(ui.zoom);
    Vector3 c{ui.inner[0] + ui.inner[2] / 2, ui.inner[1] + ui.inner[3] / 2, 0};
    Vector3 mc = m.transform(c);
    float wx = ui.view[0] + ui.view[2] / 2, wy = ui.view[1] + ui.view[3] / 2;
    if (!std::isfinite(wx)) wx = 0;
    if (!std::isfinite(wy)) wy = 0;
    // Moves the centre of the inner rectangle onto the centre of the view. Pan is added after
    // scaling, so it is in world units.
    m.translate({wx - mc.x, wy - mc.y, 0 - mc.z});
    m.translate({ui.pan[0], ui.pan[1], 0});
    ui.to_world = m;
    _transpose(ui.to_world);
    // The exact inverse, built from its parts: Matrix4::invert takes a small
    // determinant (a fit under about 0.02) as singular.
    Matrix4 inv;
    // Undoes the steps in reverse order. Dividing by s works because _ui_calc_fit leaves fit above
    // 0 and zoom was made non-zero above.
    inv.translate({-m.m[3], -m.m[7], -m.m[11]});
    inv.scale(1 / s);
    inv.rotateZ(-ui.rotation);
    ui.to_screen = inv;
    _transpose(ui.to_screen);
}

void _ui_calc_game(Kestro& k, KestroUI& ui) {
    _ui_calc_view(ui);
    _ui_calc_matrix(k, ui);
    // Two opposite corners are enough because the rotation is 0 or 90; a turn can swap their
    // order, hence the minimum and absolute difference.
    Vector3 a = ui.to_world.transform({ui.inner[0], ui.inner[1], 0});
    Vector3 b = ui.to_world.transform({ui.inner[0] + ui.inner[2], ui.inner[1] + ui.inner[3], 0});
    _set_rect(ui.view_shown, std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fabs(b.x - a.x),
              std::fabs(b.y - a.y));
}

void ui_calc_trans(Kestro& k, KestroUI& ui) {
    if (!ui.inited) ui_init(k, ui, 0);
    _ui_calc_view(ui);
    _ui_calc_fit(ui);
    _ui_calc_game(k, ui);
}

void ui_init(Kestro& k, KestroUI& ui, int force) {
    if (ui.inited == 1 && !force) return;
    std::memset(ui.marks, 0, sizeof ui.marks);
    std::memset(ui.ptrs, 0, sizeof ui.ptrs);
    ui.tracker.track_reset();
    ui.inited = 1;
    int p = ui.options[UI_PERCENT] ? ui.options[UI_PERCENT] : 50;
    // A kept percentage overrides the option once and is then cleared; the result is held within 5
    // to 100.
    if (ui.percent_keep) {
        p = ui.percent_keep;
        ui.percent_keep = 0;
    }
    ui.percent = p < 5 ? 5 : p > 100 ? 100 : p;
    if (!ui.screen_set) {
        ui.screen_set = 1;
        _set_rect(ui.screen, 0, 0, ui_game_sw(), ui_game_sh());
    }
    _ui_calc_view(ui);
    _ui_zoom_out(k, ui, ui.view);
    std::memcpy(ui.gmap_target, ui.view, sizeof ui.view);
    ui.gmap = 0;
    ui.gmap_icon = 0;
    ui.gmap_target[2] = ui.gmap_target[3] = 0;
    ui.zoom = 1;
    ui.pan[0] = ui.pan[1] = 0;
    _ui_calc_fit(ui);
    _ui_calc_game(k, ui);
}

void ui_view_set(Kestro& k, KestroUI& ui, float x, float y, float w, float h) {
    // Stored before ui_init, which reads k.view through _ui_zoom_out. An interface already
    // initialised returns from there early, so ui.view is also set directly.
    _set_rect(k.view, x, y, w, h);
    ui_init(k, ui, 0);
    _set_rect(ui.view, x, y, w, h);
    ui_calc_trans(k, ui);
}
