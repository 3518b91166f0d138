// The developer console over every mod-driven screen: a banner counting the
// mod's log lines, and when shown a dimmed overlay with the log (newest line
// lowest) above an input line that runs Lua in the running mod.
#include "mods_api.h"

#include <SDL_opengl.h>

#include <cmath>

#include "game.h"
#include "gui_root.h"
#include "mods.h"
#include "mods_lua.h"
#include "zem_font.h"
#include "zem_gfx.h"
#include "zem_gui_input.h"
#include "zem_gui_label.h"

namespace {

int _console_font() { return font_load("font-console", 20); }

void _cell(Table* t, Widget* w, int col, int row) {
    w->col = col;
    w->row = row;
    w->colspan = 1;
    w->rowspan = 1;
    t->add(w, 0, 0);
}

// Every frame: the first focus, the children's own steps and the layout.
void _console_step(Container& c) {
    if (!c.parent && !c.focus) c._find_focus();
    for (size_t i = 0; i < c.children.size(); i++) c.children[i]->loop();
}

}  // namespace

void modsapi_console_gui_rebuild(ModsAPI* api) {
    Container& console = api->console;
    gui_root_reset(console);
    int font = _console_font();
    int sw = game_get_sw(), sh = game_get_sh();
    Table* t = new Table();
    t->name = "table";
    int row = 0;
    if (!api->game->online_play()) {
        t->cur_row = row;
        _cell(t, new Label(font, "> "), 0, row);
        Box* holder = new Box();
        holder->style.base().align = -1;
        TextInput* input = new TextInput(font, "", 255);
        input->name = "input";
        float label_w = font_get_width(font, "> ");
        input->style.base().w = std::fmax(0.0f, (float)sw - label_w);
        var action(VAR_DICT, 0);
        action["type"] = var("input");
        input->actions[4] = action;
        holder->add(input, 0, 0);
        _cell(t, holder, 1, row);
        row++;
    }
    t->cur_row = row;
    _cell(t, new Label(font, " "), 0, row);
    t->style.loop();
    t->_resize();
    console.add(t, 0, (int)(sh - t->h));
    _console_step(console);
}

int mods_event_handle(Game& game, Event e) {
    ModsAPI* api = game.mods_api;
    if (!api) return 0;
    if (e.type == EVT_KEYDOWN) {
        if (e.key == ZEM_KEY_F1 + 4) {  // F5
            // The restart deletes this ModsAPI: nothing of it is touched after.
            mods_restart(game, 1, var(VAR_DICT, 0));
            return 1;
        }
        if (e.key == ZEM_KEY_F1 + 1) {  // F2
            mods_log_clear(game);
            return 1;
        }
        if (e.key == ZEM_KEY_F1) {
            mods_console_toggle(game);
            return 1;
        }
    }
    if (!api->console_shown) return 0;
    if (e.type == EVT_UP && e.y < 44) {
        mods_console_toggle(game);
        return 1;
    }
    if (e.type == EVT_KEYDOWN) {
        if (e.key == ZEM_KEY_UP || e.key == ZEM_KEY_F1 + 2) {  // F3
            if (Widget* input = api->console.find("input")) input->set_value(var(api->console_last));
            return 1;
        }
        if (e.key == ZEM_KEY_ESCAPE) {
            mods_console_toggle(game);
            return 1;
        }
    }
    var r = api->console.event(&e);
    if (r.__type__() != VAR_DICT || !r.__has__(var("type")) || !(r["type"] == "input")) return 1;
    Widget* input = api->console.find("input");
    if (!input) return 1;
    std::string line = input->get_value().__str__();
    // The field is emptied before the line runs: the line may rebuild the
    // console (a page change does) and the field with it.
    api->console_last = line;
    input->set_value(var(""));
    api->log_entry("> " + line);
    if (game.mods) game.mods->script(line, "console");
    return 1;
}

void modsapi_log_paint(ModsAPI* api) {
    if (!api) return;
    int font = _console_font();
    float fh = font_get_height(font, "", 0);
    int sw = game_get_sw(), sh = game_get_sh();
    int black = gfx_img_load("black");
    if (api->console_shown) {
        glColor4ub(0, 0, 0, 170);
        gfx_img_blit(black, 0, 0, (float)sw, (float)sh);
        glColor4f(1, 1, 1, 1);
        _console_step(api->console);
        mods_gui_layout(&api->console);
        api->console.Container::paint();
    }
    if (!api->log.empty() || api->console_shown) {
        glColor4ub(0, 0, 0, 170);
        gfx_img_blit(black, 0, sh - fh, (float)sw, fh);
        glColor4f(1, 1, 1, 1);
        char banner[160];
        std::snprintf(banner, sizeof banner,
                      ">> Console(%d): F1 = toggle; F2 = clear; F5 = restart; Mods auto-reload.",
                      (int)api->log.size());
        font_draw(font, banner, 0, sh - fh, 0, -1);
    }
    if (!api->console_shown) return;
    Widget* table = api->console.find("table");
    if (!table) return;
    float y = gui_abs_box(table).y;
    for (std::string const& line : api->log) {
        float h = font_get_height(font, line.c_str(), (float)sw);
        y = std::trunc(y - h);
        font_draw(font, line.c_str(), 0, y, (float)sw, -1);
        if (y < -fh) break;
    }
}
