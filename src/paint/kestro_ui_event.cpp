// The in-match UI's input: the percentage slider, the mod's button hook, the
// pointer state machine that selects planets and fleets and gives orders,
// the wheel and the percentage keys.
//
// Pointer events come in screen units; _ui_event turns them into world
// units with to_world before anything is picked. Every item index read from
// the model or the UI state is checked: one that is out of range or names a
// slot no longer in use reads as none.
#include <cmath>
#include <cstring>
#include <vector>

#include "kestro_ui.h"

namespace {

// An item that a long move may pick, gathered once per move with what the
// pick score needs of it that does not depend on the sample.
struct _UIPick {
    Item* it;
    double x, y, r;
    double planet;       // 1 for a planet, else 0
    bool mine;           // owned by the user
    bool unit;
    double fx, fy;       // a unit's fleet position
    double ships_bonus;  // a unit's bonus for its fleet's ships
};

// What the samples of one long move share: the items within reach of any
// point of the move and the selection counts. A motion sample changes
// neither the items nor (outside a rubber band) the marks.
struct _UIMove {
    std::vector<_UIPick> picks;
    bool counted = false;
    int total = 0, mine = 0;
};

struct _UIState {
    KestroUIHost base{};  // the shell's
    KestroUIHost host{};  // pinned by a test
    _UIMove move;  // buffers kept from move to move
};
_UIState g_ui;

bool _mine(Item const& it, int user) { return user >= 1 && it.owner_n == user; }

bool _is_planet(Item const* it) { return it && it->has_planet; }

template <typename F>
F _pick(F KestroUIHost::*field) {
    return kestro_host_pick(g_ui.host, g_ui.base, field);
}

bool _shift() {
    auto f = _pick(&KestroUIHost::shift);
    return f && f() != 0;
}

int _x_pause() {
    auto f = _pick(&KestroUIHost::x_pause);
    return f ? f() : 0;
}

void _send(Kestro& k, int percent, int from, int to) {
    // A pinned send takes every order; the shell's needs its Game; without
    // either the order goes to the model itself.
    Game* g = kestro_ui_game();
    if (g_ui.host.send) g_ui.host.send(g, percent, from, to);
    else if (g && g_ui.base.send) g_ui.base.send(g, percent, from, to);
    else k2_send(k, percent, from, to);
}

void _redirect(Kestro& k, int fleet, int target) {
    Game* g = kestro_ui_game();
    if (g_ui.host.redirect) g_ui.host.redirect(g, fleet, target);
    else if (g && g_ui.base.redirect) g_ui.base.redirect(g, fleet, target);
    else k2_redirect(k, fleet, target);
}

// The mod's "state" of the running mod ("" when none runs).
std::string _mod_state() {
    Game* g = kestro_ui_game();
    auto f = _pick(&KestroUIHost::mod_state);
    return g && f ? f(g) : std::string();
}

void _mark_all_own(Kestro& k, KestroUI& ui, int user, int mark) {
    int top = kestro_items_top(k);
    for (int i = 1; i < top; i++) {
        Item const& it = k.items[i];
        if (it.in_use == 1 && it.has_planet && _mine(it, user)) ui.marks[i] = mark;
    }
}

void _clear_marks(KestroUI& ui, int n) {
    for (int i = 0; i < KESTRO_ITEMS; i++)
        if (ui.marks[i] == n) ui.marks[i] = 0;
}

// Pointer n's selection and record dropped, the tracker reset.
void _drop(KestroUI& ui, int n) {
    _clear_marks(ui, n);
    std::memset(&ui.ptrs[n], 0, sizeof ui.ptrs[n]);
    ui.tracker.track_reset();
}

int _clamp_percent(int p) { return p < 5 ? 5 : p > 100 ? 100 : p; }

// The owner relation of t's owner to user (the bits of ui_to_set), 0 when t
// or its owner is not an item in use.
int _relation(Kestro& k, int user, int t) {
    Item* it = kestro_item(k, t);
    if (it && it->is_unit) it = kestro_item(k, it->unit_fleet);
    if (!it || !kestro_item(k, it->owner_n)) return 0;
    return kestro_label_relation(k, *it, user);
}

int _to_mask(Kestro& k, int user) {
    if (user < 1) return 15;
    return kestro_item_read(k, user).ui_to_mask;
}

bool _pointer_event(int type) { return type == EVT_DOWN || type == EVT_MOTION || type == EVT_UP; }

struct _SliderGeom {
    float sw, sh, H, x0, width;
};

_SliderGeom _slider_geom(KestroUI& ui) {
    _SliderGeom g;
    g.sw = ui_game_sw();
    g.sh = ui_game_sh();
    g.H = g.sh - 132;
    g.x0 = ui_option(ui, UI_LEFTY) ? -1 : g.sw - 44;
    g.width = kestro_paint_x_hide() == 1 ? 0 : 44;
    return g;
}

// The percentage at track height y; false when the track is too short to
// take a press (a screen under 155 points tall) or y is not a number.
bool _slider_percent(_SliderGeom const& g, float y, int* out) {
    float span = g.H - 22;
    if (!(span > 0) || !std::isfinite(y)) return false;
    float q = ((y - 77) * -95) / span + 100;
    q = q < 5 ? 5 : q > 100 ? 100 : q;
    *out = ((static_cast<int>(q) * 2 + 7) / 10) * 5;
    return true;
}

bool _in_column(_SliderGeom const& g, float x) { return g.x0 <= x && x <= g.x0 + g.width; }

}  // namespace

void kestro_ui_host_base_set(KestroUIHost const* host) { g_ui.base = host ? *host : KestroUIHost{}; }

void kestro_ui_host_set(KestroUIHost const* host) { g_ui.host = host ? *host : KestroUIHost{}; }

KestroUIHost const* kestro_ui_host() { return &g_ui.host; }

bool kestro_ui_paused() {
    auto f = _pick(&KestroUIHost::paused);
    return f && f();
}

Game* kestro_ui_game() {
    if (g_ui.host.game) return g_ui.host.game;
    if (g_ui.base.game) return g_ui.base.game;
    auto f = _pick(&KestroUIHost::current);
    return f ? f() : nullptr;
}

namespace {

// Whether item it may be picked by user at all (u is the user's item).
bool _pickable(Item const& it, Item const& u, int user) {
    if (it.in_use != 1 || !it.is_pickable) return false;
    if (it.is_unit && !(_mine(it, user) && u.ui_fleet_redirect)) return false;
    if (it.has_planet && (it.planet_mask & 8)) return false;
    return true;
}

_UIPick _pick_of(Kestro& k, Item& it, int user) {
    _UIPick p{};
    p.it = &it;
    p.x = it.position_x;
    p.y = it.position_y;
    p.r = it.fleet_r;
    p.planet = it.has_planet ? 1 : 0;
    p.mine = _mine(it, user);
    p.unit = it.is_unit != 0;
    if (p.unit) {
        Item const& f = kestro_item_read(k, it.unit_fleet);
        p.fx = f.position_x;
        p.fy = f.position_y;
        double S = f.fleet_ships;
        p.ships_bonus = std::pow(0.5, std::log10(std::fmax(1, std::sqrt(std::fmax(0, S))))) * 100;
    }
    return p;
}

// The pick score of p at (x, y); false when it is out of reach.
bool _pick_score(_UIPick const& p, double x, double y, int mode, double* score) {
    double d = std::hypot(x - p.x, y - p.y) - p.r;
    if (!(d <= 15)) return false;
    double base = p.planet;
    if (mode == 0 && p.mine) base += 2;
    double bonus = 0;
    if (p.unit) {
        double D = std::hypot(x - p.fx, y - p.fy);
        bonus = (1 - std::pow(0.5, std::log10(std::fmax(1, D)))) * 100 + p.ships_bonus;
    }
    *score = base * 1000 - (d + bonus);
    return true;
}

// The best of picks at (x, y): an equal score replaces the earlier one; a
// unit stands for its fleet.
Item* _pick_best(Kestro& k, _UIPick const* picks, int count, float x, float y, int mode) {
    Item* best = nullptr;
    double best_score = -99999;
    for (int i = 0; i < count; i++) {
        double score;
        if (!_pick_score(picks[i], x, y, mode, &score)) continue;
        if (score >= best_score) {
            best_score = score;
            best = picks[i].it;
        }
    }
    if (best && best->is_unit) best = kestro_item(k, best->unit_fleet);
    return best;
}

// Gathers into mv the items that can be picked anywhere on the segment
// (x0, y0) - (x1, y1), in slot order. An item is left out only when its rim
// lies clearly more than 15 units from the segment: the margin covers the
// rounding of the samples, so every sample finds what a search of all items
// would.
void _pick_along(Kestro& k, int user, double x0, double y0, double x1, double y1, _UIMove& mv) {
    mv.picks.clear();
    int top = kestro_items_top(k);
    Item const& u = kestro_item_read(k, user);
    double ex = x1 - x0, ey = y1 - y0;
    double len2 = ex * ex + ey * ey;
    double scale = std::fmax(std::fmax(std::fabs(x0), std::fabs(y0)), std::fmax(std::fabs(x1), std::fabs(y1)));
    double reach = 15 + 1e-3 + 1e-6 * scale;
    for (int i = 1; i < top; i++) {
        Item& it = k.items[i];
        if (!_pickable(it, u, user)) continue;
        double px = it.position_x, py = it.position_y;
        double t = len2 > 0 ? ((px - x0) * ex + (py - y0) * ey) / len2 : 0;
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        double gap = std::hypot(px - (x0 + t * ex), py - (y0 + t * ey)) - it.fleet_r;
        if (gap > reach) continue;
        mv.picks.push_back(_pick_of(k, it, user));
    }
}

}  // namespace

Item* ui_find(Kestro& k, KestroUI&, int user, float x, float y, int mode) {
    int top = kestro_items_top(k);
    if (top < 2 || !std::isfinite(x) || !std::isfinite(y)) return nullptr;
    Item const& u = kestro_item_read(k, user);
    Item* best = nullptr;
    double best_score = -99999;
    for (int i = 1; i < top; i++) {
        Item& it = k.items[i];
        if (!_pickable(it, u, user)) continue;
        double d = std::hypot(static_cast<double>(x) - it.position_x,
                              static_cast<double>(y) - it.position_y) -
                   it.fleet_r;
        if (!(d <= 15)) continue;
        double score;
        if (!_pick_score(_pick_of(k, it, user), x, y, mode, &score)) continue;
        if (score >= best_score) {
            best_score = score;
            best = &it;
        }
    }
    if (best && best->is_unit) best = kestro_item(k, best->unit_fleet);
    return best;
}

Item* ui_find_button(Kestro& k, float x, float y) {
    int top = kestro_items_top(k);
    Item* best = nullptr;
    double best_d = 99999;
    for (int i = 1; i < top; i++) {
        Item& it = k.items[i];
        if (it.in_use != 1 || !it.has_button) continue;
        double s = it.image_scale;
        double x0 = it.position_x - it.image_cx * s, x1 = it.position_x + (it.image_w - it.image_cx) * s;
        double y0 = it.position_y - it.image_cy * s, y1 = it.position_y + (it.image_h - it.image_cy) * s;
        if (!(x >= x0 && x <= x1 && y >= y0 && y <= y1)) continue;
        double d = std::hypot((x0 + x1) / 2 - x, (y0 + y1) / 2 - y);
        if (d <= best_d) {
            best_d = d;
            best = &it;
        }
    }
    return best;
}

bool ui_to_set(Kestro& k, KestroUI& ui, int user, int n, int t) {
    bool allowed = (_relation(k, user, t) & _to_mask(k, user)) != 0;
    if (n >= 0 && n < KESTRO_UI_POINTERS) ui.ptrs[n].target = allowed ? t : 0;
    return allowed;
}

void ui_select_all(Kestro& k, KestroUI& ui, int user, int mark) {
    std::memset(ui.marks, 0, sizeof ui.marks);
    _mark_all_own(k, ui, user, mark);
}

void ui_box(Kestro& k, KestroUI& ui, int user, int n, int final_) {
    if (n < 0 || n >= KESTRO_UI_POINTERS) return;
    UIPointer& P = ui.ptrs[n];
    float x0 = std::fmin(P.box_start[0], P.box_end[0]), x1 = std::fmax(P.box_start[0], P.box_end[0]);
    float y0 = std::fmin(P.box_start[1], P.box_end[1]), y1 = std::fmax(P.box_start[1], P.box_end[1]);
    if (x1 - x0 > 5 || y1 - y0 > 5) {
        P.box_state = 1;
        P.target = 0;
        std::memset(ui.marks, 0, sizeof ui.marks);
    }
    int top = kestro_items_top(k);
    bool any = false;
    for (int i = 1; i < top; i++) {
        Item const& it = k.items[i];
        if (it.in_use != 1 || !it.has_planet || !_mine(it, user) || (it.planet_mask & 8)) continue;
        if (it.position_x >= x0 && it.position_x <= x1 && it.position_y >= y0 && it.position_y <= y1) {
            ui.marks[i] = n;
            any = true;
        }
    }
    if (any) return;
    float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    if (std::hypot(x1 - x0, y1 - y0) < 15) {
        Item* f = ui_find(k, ui, user, cx, cy, 0);
        if (f && _mine(*f, user)) {
            ui.marks[f->n] = n;
            return;
        }
    }
    bool marked = false;
    if (kestro_item_read(k, user).ui_fleet_redirect && user >= 1) {
        float hw = std::fmax(x1 - x0, 15) / 2, hh = std::fmax(y1 - y0, 15) / 2;
        for (int i = 1; i < top; i++) {
            Item const& it = k.items[i];
            if (it.in_use != 1 || !it.is_unit || !_mine(it, user)) continue;
            if (std::fabs(it.position_x - cx) > hw || std::fabs(it.position_y - cy) > hh) continue;
            if (Item* f = kestro_item(k, it.unit_fleet)) {
                ui.marks[f->n] = n;
                marked = true;
            }
        }
    }
    if (final_ == 1 && !marked) _drop(ui, n);
}

void ui_deploy(Kestro& k, KestroUI& ui, int user, int n) {
    if (n < 0 || n >= KESTRO_UI_POINTERS) return;
    int t = ui.ptrs[n].target;
    if (kestro_item(k, t)) {
        ui.marks[t] = 0;
        // The sources are taken before any order: a fleet made by a send may
        // land in a slot that still holds an old mark.
        std::vector<int> sources;
        for (int i = 1; i < KESTRO_ITEMS; i++) {
            if (ui.marks[i] != n) continue;
            Item const* it = kestro_item(k, i);
            if (it && _mine(*it, user) && (it->has_planet || it->has_fleet)) sources.push_back(i);
        }
        int percent = _clamp_percent(ui.percent);
        for (int source : sources) {
            Item const* it = kestro_item(k, source);
            if (!it) continue;
            if (it->has_planet) _send(k, percent, source, t);
            else _redirect(k, source, t);
        }
    }
    _drop(ui, n);
}

void ui_from_near(Kestro&, KestroUI&, int, int, int) {}

namespace {

// One step of pointer n's state machine. mv, when given, holds what the
// samples of the current move share (see _ui_event_motion).
void _ui_motion_step(Kestro& k, KestroUI& ui, int user, int n, int mode, Event e, _UIMove* mv) {
    if (n < 0 || n >= KESTRO_UI_POINTERS || !_pointer_event(e.type)) return;
    if (!std::isfinite(e.x) || !std::isfinite(e.y)) return;
    UIPointer& P = ui.ptrs[n];
    int top = kestro_items_top(k);
    int type = e.type;

    // 1: the selection as it stands.
    int total = 0, mine = 0;
    if (mv && mv->counted) {
        total = mv->total;
        mine = mv->mine;
    } else {
        for (int i = 1; i < top; i++) {
            if (!ui.marks[i] || k.items[i].in_use != 1) continue;
            total++;
            if (ui.marks[i] == n) mine++;
        }
        if (mv) {
            mv->total = total;
            mv->mine = mine;
            mv->counted = true;
        }
    }
    if (total > 0 && k.timer < 1) k.timer = 1;

    // 2: what lies under the pointer.
    int find_mode = mine > 0 ? 1 : 0;
    Item* f = mv ? _pick_best(k, mv->picks.data(), static_cast<int>(mv->picks.size()), e.x, e.y, find_mode)
                 : ui_find(k, ui, user, e.x, e.y, find_mode);
    Item* p = _is_planet(f) ? f : nullptr;

    // 3: hover and press.
    if (type == EVT_UP) {
        P.hover = 0;
    } else {
        P.hover = p ? p->n : 0;
        if (type == EVT_DOWN) P.down = 1;
    }
    if (type != EVT_DOWN && e.button != 0 && P.down == 0) return;

    bool box_opt = ui_option(ui, UI_BOX);
    bool drag_drop = ui_option(ui, UI_DRAG_DROP);
    bool no_band = !box_opt || P.box_state == 0;

    // 4: a move over empty space.
    if (no_band && !p && type == EVT_MOTION) {
        if (mode == 0) P.target = 0;
        if (P.source < 0) P.source = -P.source;
        return;
    }
    // 5: a move over a planet with a selection.
    if (total > 0 && no_band && p && type == EVT_MOTION) {
        if (mode == 0) P.target = 0;
        int t = p->n, s = P.source;
        if (t != s && t != -s) {
            ui_to_set(k, ui, user, n, t);
            if (s < 0) P.source = -s;
        } else {
            P.target = 0;
        }
        return;
    }
    // 6: the right button sends at the press.
    if (mode == 3) {
        if (type == EVT_DOWN) type = EVT_UP;
        if (type == EVT_UP) {
            if (total > 0 && _is_planet(f)) ui_to_set(k, ui, user, n, f->n);
            if (total == 0 || P.target == 0) return;
            ui_deploy(k, ui, user, n);
        }
        return;
    }
    // 7: shift-press on an own planet selects them all.
    if (type == EVT_DOWN && _shift() && _is_planet(f) && _mine(*f, user)) {
        P.box_state = 0;
        ui_select_all(k, ui, user, n);
        P.target = 0;
        P.source = f->n;
        return;
    }
    // 8: a rubber band under way.
    if (box_opt && P.box_state != 0) {
        if (type == EVT_MOTION) {
            P.box_end[0] = e.x;
            P.box_end[1] = e.y;
            ui_box(k, ui, user, n, 0);
            if (mv) mv->counted = false;  // the band remarks
            if (P.box_state == 1) P.hover = 0;
            return;
        }
        if (type == EVT_UP) {
            ui_box(k, ui, user, n, 1);
            P.box_state = 0;
            P.source = 0;
            return;
        }
    }
    // 9: what a press may start on.
    Item* q = f;
    if (total == 0 && f && !_mine(*f, user)) q = nullptr;
    if (f && f->has_fleet && (!drag_drop || !ui.marks[f->n])) q = nullptr;
    // 10: a band starts.
    if (box_opt && type == EVT_DOWN && (!q || (total == 0 && !drag_drop))) {
        P.box_state = -1;
        P.box_start[0] = P.box_end[0] = e.x;
        P.box_start[1] = P.box_end[1] = e.y;
        return;
    }
    // 11: a press on an item.
    if (f && type == EVT_DOWN) {
        if (!_mine(*f, user)) return;
        int t = f->n;
        if (ui.marks[t]) {
            P.source = -t;
        } else {
            ui.marks[t] = n;
            P.source = t;
        }
        if (!ui_option(ui, UI_DOUBLE_REINFORCE)) P.target = 0;
        return;
    }
    // 12: a release over empty space with a selection.
    if (!f && total > 0 && type == EVT_UP) {
        if (!drag_drop) {
            _drop(ui, n);
            return;
        }
        if (ui_option(ui, UI_RIGHT_ONLY) && mode != 3 && P.source == 0) return;
        if (P.target) {
            ui_deploy(k, ui, user, n);
            return;
        }
        if (P.source) return;
        _ui_reset_controls_all(ui);
        ui.tracker.track_reset();
        return;
    }
    // 13: from here on, a release over item f.
    if (!f || type != EVT_UP) return;
    int i = f->n;
    // 14: double select.
    if (total == 1 && ui_option(ui, UI_DOUBLE_SELECT) && f->has_planet && _mine(*f, user) &&
        ui.marks[i] && P.source == -i) {
        ui_select_all(k, ui, user, n);
        P.source = i;
        return;
    }
    // 15: double reinforce: a second click on an own selected planet sends
    // the selection to it.
    bool R = ui_option(ui, UI_RIGHT_ONLY), D = ui_option(ui, UI_DOUBLE_REINFORCE);
    if (!R && D) {
        if (f->has_planet && _mine(*f, user) && ui.marks[i] && P.source == -i) {
            ui_to_set(k, ui, user, n, i);
            ui_deploy(k, ui, user, n);
            return;
        }
    }
    // 16: a second click unselects.
    if (!D) {
        if (_mine(*f, user) && P.source == -i) {
            ui.marks[i] = 0;
            P.source = 0;
            P.target = 0;
            return;
        }
    }
    // 17: with right-only, a left click on a target does not send.
    if (R && mode != 3 && P.source == 0) return;
    // 18: the release sends.
    if (!drag_drop && P.source != 0) return;
    int s = P.source;
    if ((_mine(*f, user) && (i == s || i == -s)) || !f->has_planet) {
        P.target = 0;
        P.source = 0;
        return;
    }
    ui_to_set(k, ui, user, n, i);
    ui_deploy(k, ui, user, n);
}

}  // namespace

void _ui_event_motion_do(Kestro& k, KestroUI& ui, int user, int n, int mode, Event e) {
    _ui_motion_step(k, ui, user, n, mode, e, nullptr);
}

// A move is sampled about every world unit, and each sample is one step of
// the state machine. The steps of one move share the search: the items
// within reach of the segment are gathered once, and the selection is
// counted once unless a rubber band changes it.
int _ui_event_motion(Kestro& k, KestroUI& ui, int user, int n, int mode, Event e) {
    if (e.type != EVT_MOTION) {
        _ui_motion_step(k, ui, user, n, mode, e, nullptr);
        return 1;
    }
    double x = e.x, y = e.y, dx = e.dx, dy = e.dy;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(dx) || !std::isfinite(dy)) return 0;
    double len = std::sqrt(dx * dx + dy * dy) + 1;
    int steps = std::isfinite(len) && len < UI_MOTION_STEPS_MAX ? static_cast<int>(len)
                                                                : static_cast<int>(UI_MOTION_STEPS_MAX);
    _UIMove& mv = g_ui.move;
    _pick_along(k, user, x - dx, y - dy, x, y, mv);
    mv.counted = false;
    for (int i = 0; i <= steps; i++) {
        Event m = e;
        m.x = static_cast<float>(((x - dx) * (steps - i) + x * i) / steps);
        m.y = static_cast<float>(((y - dy) * (steps - i) + y * i) / steps);
        m.dx = m.dy = 0;
        _ui_motion_step(k, ui, user, n, mode, m, &mv);
    }
    return steps + 1;
}

void ui_event_motion(Kestro& k, KestroUI& ui, int user, Event e) {
    ui.ptrs[1].flag = -1;
    int mode;
    if (e.type == EVT_DOWN || e.type == EVT_UP) {
        mode = e.button >= 1 && e.button <= 3 ? e.button : 0;
        if (mode == 2) return;
    } else if (e.type == EVT_MOTION) {
        if (e.button == 2) return;
        mode = e.button ? 1 : 0;
    } else {
        return;
    }
    _ui_event_motion(k, ui, user, 1, mode, e);
    if (e.type == EVT_MOTION) return;
    if (e.type == EVT_UP) std::memset(&ui.ptrs[1], 0, sizeof ui.ptrs[1]);
    // Hover and target follow the new state at once.
    Event m = e;
    m.type = EVT_MOTION;
    m.dx = m.dy = 0;
    ui.ptrs[1].flag = -1;
    _ui_event_motion(k, ui, user, 1, m.button ? 1 : 0, m);
}

int ui_event_button(Kestro& k, KestroUI&, Event e) {
    Item* b = ui_find_button(k, e.x, e.y);
    Game* g = kestro_ui_game();
    auto mod_event = _pick(&KestroUIHost::mod_event);
    if (g && mod_event) {
        var d(VAR_DICT, 0);
        d["type"] = var(e.type == EVT_DOWN ? "ui:down" : e.type == EVT_UP ? "ui:up" : "ui:motion");
        d["value"] = var(b ? std::string(b->button_name, strnlen(b->button_name, sizeof b->button_name))
                           : std::string());
        d["dx"] = var(e.dx);
        d["dy"] = var(e.dy);
        d["x"] = var(e.x);
        d["y"] = var(e.y);
        d["n"] = var(b ? b->n : 0);
        d["b"] = var(e.button);
        mod_event(g, d);
    }
    return b ? 1 : 0;
}

void ui_slider_rect(Kestro&, KestroUI& ui, float out[4]) {
    _SliderGeom g = _slider_geom(ui);
    out[0] = g.x0;
    out[1] = 66;
    out[2] = g.width;
    out[3] = g.H;
}

int ui_slider(Kestro& k, KestroUI& ui, int user, Event e) {
    _SliderGeom g = _slider_geom(ui);
    if ((e.type == EVT_DOWN || e.type == EVT_UP) && e.button == 3) return 0;
    if (e.type == EVT_DOWN && e.y > g.sh - 44 && g.x0 < e.x && e.x < g.x0 + g.width) {
        ui.slider_event = e;
        ui.slider_state = -ui.percent;
        // A press below the track steps up to the next quarter, and from
        // 100 round to 25.
        if (_x_pause() != 1) {
            int p = ((ui.percent + 25) / 25) * 25;
            ui.percent = p > 100 ? 25 : p;
        }
        return 1;
    }
    if (ui.slider_state != 0 && e.button == ui.slider_event.button) {
        if (e.type == EVT_MOTION && e.button == 0) return 0;
        if (e.type == EVT_UP) {
            ui.slider_state = 0;
            return 0;
        }
        if (e.type == EVT_MOTION) {
            if (_in_column(g, e.x)) {
                if (ui.slider_state < 1) return 1;
                int p;
                if (_slider_percent(g, e.y, &p)) ui.percent = p;
                return 1;
            }
            ui.percent = _clamp_percent(std::abs(ui.slider_state));
            ui.slider_state = 0;
            _ui_event(k, ui, user, ui.slider_event, 0);
            return 0;
        }
    }
    int p;
    if (e.type == EVT_DOWN && ui_option(ui, UI_SLIDER) && e.y >= 66 && e.y <= g.H + 66 &&
        _in_column(g, e.x) && _slider_percent(g, e.y, &p)) {
        ui.slider_state = ui.percent;
        ui.percent = p;
        ui.slider_event = e;
        return 1;
    }
    return 0;
}

int _ui_event(Kestro& k, KestroUI& ui, int user, Event e, int widgets) {
    if (!ui.inited) ui_init(k, ui, 0);
    if (widgets) {
        if (ui.gmap != 1) {
            if (int r = ui_slider(k, ui, user, e)) return r;
        }
        if (int r = ui_gmap(k, ui, user, e)) return r;
        if (ui.gmap == 1) return 0;
    }
    std::string state = _mod_state();
    bool full = state != "tabs" && state != "scene";
    if (_pointer_event(e.type)) {
        Vector3 w = ui.to_world.transform({e.x, e.y, 0});
        float const* m = ui.to_world.m;
        float dx = m[0] * e.dx + m[1] * e.dy, dy = m[4] * e.dx + m[5] * e.dy;
        e.x = w.x;
        e.y = w.y;
        e.dx = dx;
        e.dy = dy;
        if (full && ui.gmap && ui_track_motion(k, ui, user, e)) return 1;
        if (ui_event_button(k, ui, e)) return 1;
        if (!full) return 0;
        ui_event_motion(k, ui, user, e);
        return 1;
    }
    if (!full) return 0;
    if (e.type == EVT_WHEEL) {
        float dy = ui_option(ui, UI_WHEEL_INVERT) ? -e.dy : e.dy;
        // Only a positive dy lowers: a sideways turn (dy 0) raises too.
        ui.percent = _clamp_percent(dy > 0 ? ui.percent - 5 : ui.percent + 5);
        return 1;
    }
    if (e.type == EVT_KEYDOWN) {
        int step = e.key == ZEM_KEY_UP ? 5 : e.key == ZEM_KEY_DOWN ? -5
                 : e.key == ZEM_KEY_PAGEUP ? 25 : e.key == ZEM_KEY_PAGEDOWN ? -25 : 0;
        if (step) {
            ui.percent = _clamp_percent(ui.percent + step);
            return 1;
        }
        if (e.unicode >= '1' && e.unicode <= '9') {
            ui.percent = (e.unicode - '0') * 10;
            return 1;
        }
        if (e.unicode == '0') {
            ui.percent = 100;
            return 1;
        }
    }
    return 0;
}

int ui_event(Kestro& k, KestroUI& ui, int user, Event e) { return _ui_event(k, ui, user, e, 1); }

void ui_event_watch(Kestro& k, KestroUI& ui, Event e) { _ui_event(k, ui, 0, e, 1); }
