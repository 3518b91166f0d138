// The in-match UI's resets, its frame step with the map-zoom animation, and
// the multi-touch tracker. Map zoom and the tracker are switched off in this
// build: ui_gmap_loop keeps gmap at 0, so ui_gmap and the tracker's event
// never take anything.
#include <cmath>
#include <cstring>

#include "kestro_ui.h"

void UITracker::track_reset() {
    scale = 1;
    active = 0;
    touches.clear();
}

int UITracker::track_size() const { return static_cast<int>(touches.size()); }

// Averages the held touches. With none held it returns a zeroed motion event, which also avoids
// dividing by zero.
Event UITracker::track_center() const {
    Event c{};
    c.type = EVT_MOTION;
    if (touches.empty()) return c;
    double x = 0, y = 0;
    for (auto const& t : touches) {
        x += t.second.x;
        y += t.second.y;
    }
    c.x = static_cast<float>(x / touches.size());
    c.y = static_cast<float>(y / touches.size());
    return c;
}

// Mean distance of the touches from their centre, so two fingers 100 apart give 50 and a single
// finger gives 0.
float UITracker::track_dist() const {
    if (touches.empty()) return 0;
    Event c = track_center();
    double sum = 0;
    for (auto const& t : touches) sum += std::hypot(t.second.x - c.x, t.second.y - c.y);
    return static_cast<float>(sum / touches.size());
}

int UITracker::event(Kestro&, KestroUI&, int, Event) { return 0; }

void UITracker::loop(Kestro&, KestroUI&) {}

// Replaces the coordinates in e with the count of held touches and their spread. The touch map has
// its own copy of e by then, so the real positions survive. A motion for an id that is not held is
// ignored.
bool UITracker::_track_event(Event& e, int* out) {
    int id = e.button;
    if (e.type == EVT_DOWN) touches[id] = e;
    else if (e.type == EVT_MOTION && touches.count(id)) touches[id] = e;
    else if (e.type == EVT_UP) touches.erase(id);
    int held = track_size();
    e.x = static_cast<float>(held);
    e.y = track_dist();
    bool many = held > 1;
    // Tested before active changes, so the tail of a pinch is claimed too: after two fingers go
    // down, lifting one and then the other both still set out to 1.
    if (out && (many || active)) *out = 1;
    if (many) active = 1;
    else if (held == 0) active = 0;
    return many;
}

void _ui_reset_track(KestroUI& ui) { ui.tracker.track_reset(); }

void _ui_reset_controls(KestroUI& ui, int n) {
    if (n < 0 || n >= KESTRO_UI_POINTERS) return;
    for (int i = 0; i < KESTRO_ITEMS; i++)
        if (ui.marks[i] == n) ui.marks[i] = 0;
    std::memset(&ui.ptrs[n], 0, sizeof ui.ptrs[n]);
}

void _ui_reset_controls_all(KestroUI& ui) {
    std::memset(ui.marks, 0, sizeof ui.marks);
    std::memset(ui.ptrs, 0, sizeof ui.ptrs);
}

void ui_reset_all(Kestro&, KestroUI& ui) {
    _ui_reset_controls_all(ui);
    _ui_reset_track(ui);
}

void ui_reset(Kestro&, KestroUI& ui, int n) {
    _ui_reset_controls(ui, n);
    _ui_reset_track(ui);
}

// Selected items stay selected, but their marks become 1, whichever pointer they belonged to, and
// all pointers are cleared.
void ui_reset_commands(Kestro&, KestroUI& ui) {
    for (int i = 0; i < KESTRO_ITEMS; i++)
        if (ui.marks[i]) ui.marks[i] = 1;
    std::memset(ui.ptrs, 0, sizeof ui.ptrs);
}

void ui_zoom_out(Kestro& k, KestroUI& ui) {
    Vector3 o = ui.to_world.transform({0, 0, 0});
    Vector3 e = ui.to_world.transform({ui_game_sw(), ui_game_sh(), 0});
    ui.gmap_home[0] = o.x;
    ui.gmap_home[1] = o.y;
    ui.gmap_home[2] = e.x - o.x;
    ui.gmap_home[3] = e.y - o.y;
    ui.gmap = 1;
    ui.gmap_icon = 0;
    ui.zoom = 1;
    ui.pan[0] = ui.pan[1] = 0;
    _ui_zoom_out(k, ui, ui.gmap_target);
    ui_reset_commands(k, ui);
}

void ui_gmap_loop(Kestro& k, KestroUI& ui) {
    float sw = ui_game_sw(), sh = ui_game_sh();
    float lw = std::ceil(1.5f * sw + 1), lh = std::ceil(1.5f * sh + 1);
    // True only when the view exceeds the 1.5-screen limits both upright and turned. On a 480 by
    // 320 screen the limits are 721 and 481: 800 by 400 exceeds them both ways, 600 by 400 does
    // not.
    if (ui.gmap == 0 && (ui.view[2] > lw || ui.view[3] > lh) && (ui.view[3] > lw || ui.view[2] > lh))
        ui.gmap = 1;
    if (ui.layout != 0 || !kestro_paint_use_gmap()) {
        ui.gmap = 0;
        return;
    }
    if (ui.gmap == 0 || ui.gmap_target[2] == 0 || ui.gmap_target[3] == 0) return;
    bool moving = false;
    for (int i = 0; i < 4; i++)
        if (std::fabs(ui.view[i] - ui.gmap_target[i]) >= 1) moving = true;
    if (!moving) return;
    // Each call closes 35 percent of the gap: 100 units become 65, then 42.25. The check above
    // ends the movement once all four values are within 1 unit, without snapping to the target.
    for (int i = 0; i < 4; i++) ui.view[i] = 0.65f * ui.view[i] + 0.35f * ui.gmap_target[i];
    _ui_calc_view(ui);
    _ui_calc_fit(ui);
    _ui_calc_game(k, ui);
}

int ui_loop(Kestro& k, KestroUI& ui) {
    if (!ui.inited) ui_init(k, ui, 0);
    ui_gmap_loop(k, ui);
    if (ui.gmap) ui.tracker.loop(k, ui);
    return ui.tracker.track_size();
}

int ui_gmap(Kestro&, KestroUI& ui, int, Event) {
    // The overview and the zoomed-in mode never start (see ui_gmap_loop).
    (void)ui;
    return 0;
}

void ui_gmap_rect(float out[4]) {
    out[0] = out[1] = 0;
    // The same square at the origin where ui_paint draws the zoom icon.
    out[2] = out[3] = 44;
}

int ui_track_motion(Kestro& k, KestroUI& ui, int user, Event e) {
    if (!ui.gmap) return 0;
    return ui.tracker.event(k, ui, user, e);
}

void ui_track_loop(Kestro&, KestroUI&) {}

void ui_rubber_band(Kestro&, KestroUI&) {}
