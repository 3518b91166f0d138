// Two players on one screen. Three KestroUI copies: slot 0 is the whole
// screen (the root's elements), slot 1 the lower half, slot 2 the upper
// half turned 180 degrees. chplayer swaps a copy into the Game together
// with the matching 2D view; every operation returns with slot 0 loaded.
//
// A pointer belongs to the half it went down in until it is released:
// owners holds only the pointers that are down. Pointer 0 (a mouse moving
// with no button) reaches both halves.
#include <SDL_opengl.h>

#include <cmath>

#include "game.h"
#include "game_icon.h"
#include "game_video.h"
#include "kestro_ui.h"
#include "mods.h"
#include "mods_api.h"
#include "states.h"
#include "zem_gfx.h"

namespace {

bool _is_pointer(int type) { return type == EVT_DOWN || type == EVT_MOTION || type == EVT_UP; }

// The event as the loaded view sees it, from its raw window values.
void _rederive(Event& e) {
    if (!(_is_pointer(e.type) || e.type == EVT_WHEEL)) return;
    e.x = e.hw_x;
    e.y = e.hw_y;
    e.dx = e.hw_dx;
    e.dy = e.hw_dy;
    gfx_event_correct(&e);
}

}  // namespace

bool states_scissor_box(GfxRect hw, int w, int h, int vw, int vh, int out[4]) {
    if (w <= 0 || h <= 0 || vw <= 0 || vh <= 0) return false;
    if (hw.w < 0) {
        hw.x += hw.w;
        hw.w = -hw.w;
    }
    if (hw.h < 0) {
        hw.y += hw.h;
        hw.h = -hw.h;
    }
    out[0] = gui_int((double)hw.x * vw / w);
    out[1] = gui_int(vh - (double)(hw.y + hw.h) * vh / h);
    out[2] = gui_int((double)hw.w * vw / w);
    out[3] = gui_int((double)hw.h * vh / h);
    return true;
}

StatesPlay2::StatesPlay2(Game& g) : State(g) {}

void StatesPlay2::chplayer(int s) {
    if (s < 0 || s > 2) return;
    Game& g = *game;
    uis[slot] = g.ui;
    slot = s;
    g.ui = uis[s];
    int w = 0, h = 0;
    driver_get_size(&w, &h);
    int sw = game_get_sw(), sh = game_get_sh();
    if (s == 0) {
        gfx_set_orient(0);
        gfx_set_size(sw, sh);
        gfx_set_view(0, 0, w, h);
        gfx_ortho();
        return;
    }
    gfx_set_orient(s == 1 ? 0 : 180);
    gfx_set_size(sw, sh / 2);
    gfx_set_view(0, s == 1 ? h / 2 : 0, w, h / 2);
    gfx_ortho();
    g.ui.screen[0] = 0;
    g.ui.screen[1] = 0;
    g.ui.screen[2] = (float)sw;
    g.ui.screen[3] = (float)(sh / 2);
    ui_calc_trans(g.data.kestro, g.ui);
    player = get_uid_mark_has_player(g, s);
}

void StatesPlay2::init() {
    GuiDispatch dispatch;
    Game& g = *game;
    g.ui.layout = 0;
    slot = 0;
    states_ui_options(g, g.ui);
    for (int s = 1; s < 3; s++) states_ui_options(g, uis[s]);
    init_resume();
    owners.clear();
    do_ui_init();
    for (int s = 0; s < 3; s++) {
        chplayer(s);
        ui_reset_all(g.data.kestro, g.ui);
    }
    chplayer(0);
}

void StatesPlay2::init_resume() {
    Game& g = *game;
    chplayer(0);
    gui_root_reset(root);
    root.add(states_blank(), 0, 0);
    int sw = game_get_sw(), sh = game_get_sh();
    root.add(new WPause(g), sw - 44, sh / 2);
    root.add(new WPause(g), 0, sh / 2 - 44);
}

void StatesPlay2::do_ui_init() {
    Game& g = *game;
    if (g.ui.inited) return;
    for (int s = 0; s < 3; s++) {
        chplayer(s);
        g.ui.inited = 0;
        ui_init(g.data.kestro, g.ui, 0);
    }
    chplayer(0);
}

void StatesPlay2::game_paint() {
    Game& g = *game;
    gfx_clear();  // as on the play screen: no part of the last frame shows through
    do_ui_init();
    GLint box[4] = {0, 0, 0, 0}, vp[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    glGetIntegerv(GL_VIEWPORT, vp);
    glEnable(GL_SCISSOR_TEST);
    int w = 0, h = 0;
    driver_get_size(&w, &h);
    for (int s = 1; s < 3; s++) {
        chplayer(s);
        GfxRect hw = gfx_rect_to_hwrect(GfxRect{g.ui.screen[0], g.ui.screen[1], g.ui.screen[2], g.ui.screen[3]});
        int sc[4];
        if (!states_scissor_box(hw, w, h, vp[2], vp[3], sc)) continue;
        glScissor(sc[0], sc[1], sc[2], sc[3]);
        sys_paint(g.data.kestro, g.ui, player, 1);
        ui_paint(g.data.kestro, g.ui, player);
    }
    glScissor(box[0], box[1], box[2], box[3]);
    glDisable(GL_SCISSOR_TEST);
    chplayer(0);
    gfx_ortho();
    glBlendFunc(GL_ONE, GL_ONE);
    int sw = game_get_sw(), sh = game_get_sh();
    gfx_img_blit(gfx_img_load("line"), 0, (float)(sh / 2 - 5), (float)sw, 10);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

void StatesPlay2::paint() {
    if (!shell_video_ok()) return;
    game_paint();
    chplayer(0);
    gfx_ortho();
    states_root_layout(root);
    states_root_paint(root);
    states_console_paint(*game);
}

int StatesPlay2::do_event(Event e) {
    Game& g = *game;
    switch (e.type) {
    case EVT_KEYDOWN:
    case EVT_KEYUP:
    case EVT_WHEEL:
        return 0;
    case EVT_DOWN:
        // In this player's coordinates a press at y <= 0 lies in the other
        // half: that player's pointer.
        if (e.y <= 0) return 0;
        owners[e.button] = slot;
        break;
    case EVT_MOTION:
    case EVT_UP: {
        auto it = owners.find(e.button);
        int owner = it == owners.end() ? 0 : it->second;
        if (e.button != 0 && owner != slot) return 0;
        if (e.type == EVT_UP && it != owners.end()) owners.erase(it);
        break;
    }
    default:
        break;
    }
    return ui_event(g.data.kestro, g.ui, player, e);
}

void StatesPlay2::event(Event e) {
    GuiDispatch dispatch;
    Game& g = *game;
    chplayer(0);
    _rederive(e);
    if (states_console_event(g, e)) return;
    chplayer(1);
    _rederive(e);
    int a = do_event(e);
    chplayer(2);
    _rederive(e);
    int b = do_event(e);
    chplayer(0);
    _rederive(e);
    // Pointer events go on to the root even when a player's UI took them.
    if ((a || b) && !_is_pointer(e.type)) return;
    var r;
    if (e.type != EVT_KEYDOWN && e.type != EVT_KEYUP) r = root.event(&e);
    if (e.type == EVT_KEYDOWN && e.key == ZEM_KEY_ESCAPE) r = game_action("pause");
    if (r.__type__() == VAR_NONE) return;
    bool pause = r.__type__() == VAR_DICT && r.__has__(var("type")) && r["type"] == "pause";
    mods_event(g, r);
    if (pause) states_param_set(g, "state", var("pause"));
}

void StatesPlay2::loop(float dt) {
    GuiDispatch dispatch;
    Game& g = *game;
    chplayer(0);
    root.loop();
    run_the_game_sim(g, dt);
    for (int s = 1; s < 3; s++) {
        chplayer(s);
        ui_loop(g.data.kestro, g.ui);
    }
    chplayer(0);
    ui_loop(g.data.kestro, g.ui);
}

void StatesPlay2::pause_init() {
    GuiDispatch dispatch;
    init();
    states_remove_named(root, "pause", 2);
}
