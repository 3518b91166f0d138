// The whole shell in this process with a probe mod running: the mod
// records every event it is handed (type, and value when there is one)
// in "seen", counts its loop calls in "loops" and refuses a quit while
// "refuse" is true. Screens are entered directly (no transition) with the
// mod's "state" set to match.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "chat.h"
#include "game.h"
#include "game_client.h"
#include "game_server.h"
#include "mods.h"
#include "mods_api.h"
#include "shell_game.h"
#include "states.h"
#include "trans.h"
#include "zem_gfx.h"

class InMatch : public ShellGame {
protected:
    void SetUp() override {
        ShellGame::SetUp();
        ASSERT_NE(g, nullptr);
        start_mod("probe.lua", "function init() k2.seen = '' k2.loops = 0 end\n"
                               "function loop(t) k2.loops = k2.loops + 1 end\n"
                               "function event(e)\n"
                               "  local v = ''\n"
                               "  if e.value ~= nil then v = ':' .. tostring(e.value) end\n"
                               "  k2.seen = k2.seen .. e.type .. v .. ';'\n"
                               "  if e.type == 'quit' and k2.refuse then k2.quit = false end\n"
                               "end\n");
        ASSERT_NE(g->mods_api, nullptr);
    }
    void TearDown() override {
        game_client_deinit(*g);
        game_server_deinit(*g);
        ShellGame::TearDown();
    }
    ModsAPI& api() { return *g->mods_api; }
    std::string param(char const* k) { return g->mods_api ? api().param_get(k).__str__() : "(no mod)"; }
    // Enters screen with the mod's state set so that the mod runtime keeps it.
    void enter(char const* screen, char const* state) {
        api().param_set("state", var(state));
        // A stack of this screen alone.
        while (g->view.stack[1][0]) g->view.pop(-1);
        g->view.next(screen, -1);
        clear_page();
        game_trans_reset();
        g->paint();  // the screen is seen before anyone presses on it
        api().param_set("seen", var(""));
        api().param_set("loops", var(0));
    }
    // Window coordinates of a point in screen units (the whole-screen view).
    void to_window(float x, float y, float* wx, float* wy) {
        gfx_set_orient(0);
        gfx_set_size(game_get_sw(), game_get_sh());
        int w = 0, h = 0;
        driver_get_size(&w, &h);
        gfx_set_view(0, 0, w, h);
        GfxRect r = gfx_rect_to_hwrect(GfxRect{x, y, 0, 0});
        *wx = r.x;
        *wy = r.y;
    }
    // A mouse event at (x, y) in screen units, through the shell (which
    // hands it on as mouse and as pointer event).
    void mouse(int type, float x, float y, int button = 1) {
        Event e;
        memset(&e, 0, sizeof e);
        e.type = type;
        to_window(x, y, &e.x, &e.y);
        e.button = button;
        g->event(e);
    }
    void click(float x, float y) {
        mouse(EVT_MOUSEDOWN, x, y);
        mouse(EVT_MOUSEUP, x, y);
    }
    void key(int code, int unicode = 0) {
        Event e = gui_test::key(EVT_KEYDOWN, code);
        e.unicode = unicode;
        g->event(e);
        e.type = EVT_KEYUP;
        g->event(e);
    }
    // Empties the mod's page.
    void clear_page() {
        for (Widget* w : api().children) delete w;
        api().children.clear();
        api().hover = api().focus = nullptr;
    }
    // An element of the mod's page at (x, y), 40 x 40, answering a press
    // with {type: type}.
    void page_button(char const* type, float x, float y) {
        Widget* w = new Widget();
        w->style.base().w = 40;
        w->style.base().h = 40;
        w->focusable = 1;
        var a(VAR_DICT, 0);
        a["type"] = var(type);
        w->actions[1] = a;
        api().add(w, (int)x, (int)y);
        api().resize();
    }
    // One frame of the screen (a running transition is cut short first).
    void frame() {
        game_trans_reset();
        g->loop();
    }
};
