// The chat widgets and the chat input.
#include "chat_ui.h"

#include <SDL_opengl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <ctime>

#include "chat.h"
#include "colorblind.h"
#include "game.h"
#include "kestro_ui.h"
#include "mods.h"
#include "mods_api.h"
#include "net.h"
#include "states.h"
#include "zem_font.h"
#include "zem_gfx.h"
#include "zem_gui_input.h"
#include "zem_gui_label.h"
#include "zem_log.h"

namespace {

int64_t _now() { return driver_timer_get_ticks(); }

// Anything but a dict with a "type" key gives an empty string, which matches none of the branches
// in chat_event_handle.
std::string _type_of(var const& v) {
    if (v.__type__() != VAR_DICT || !v.__has__(var("type"))) return "";
    var copy = v;
    return copy["type"].__str__();
}

int _chat_font() { return font_load("font", 20); }
float _fh(int font) { return font_get_height(font, "", 0); }
float _console_fh() { return font_get_height(font_load("font-console", 20), "", 0); }

bool _split(Game& game) { return game.view.state_call(var("lobby:split")).__bool__(); }

// Left-handed layout: the tab and the button at the right edge.
bool _lefty(Game& game, bool split) {
    // A split log and the lobby screen keep the tab at the left whatever the setting says.
    return game.settings.ui_lefty >= 1 && !split && std::strcmp(game.view.current, "states_lobby") != 0;
}

Widget* _root_of(Widget* w) {
    while (w->parent) w = w->parent;
    return w;
}

// Removes w from its parent and deletes it.
// Removes w from its parent (false when it has none).
bool _remove(Widget* w) {
    Container* p = dynamic_cast<Container*>(w->parent);
    if (!p) return false;
    // No tab link may lead into the removed subtree.
    Widget* root = _root_of(p);
    // w is added by hand to its descendants. The links are cleared before the removal, while the
    // root's list still covers the whole tree.
    std::vector<Widget*> gone = w->_list_descendants();
    gone.push_back(w);
    for (Widget* d : root->_list_descendants())
        for (Widget* g : gone)
            if (d->tab_next == g) d->tab_next = nullptr;
    return gui_root_remove(*p, w);
}

// "num_catch": 1 while typed digits go to the chat input, 0 while they are
// the match's percentage keys.
struct NumCatch : Widget {
    // Kept in a widget under the root, so the state lasts as long as that tree and starts at 0 in
    // a new one.
    int flag = 0;
};

ChatLog* _log(Container& root) { return dynamic_cast<ChatLog*>(root.find("chat")); }

bool _iequal_prefix(std::string const& a, std::string const& b, size_t n) {
    // Both sizes are checked first, so the loop stays inside the strings. The cast below matters
    // because tolower is undefined for negative char values.
    if (a.size() < n || b.size() < n) return false;
    for (size_t i = 0; i < n; i++)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
    return true;
}

}  // namespace

// --- Height codes -------------------------------------------------------------

int chat_height_of(int v, int sh) {
    if (sh <= 0) return 0;
    // A code is 1 plus thousandths of the screen height: at sh 800, code 111 gives 110 * 800 /
    // 1000 = 88. The 64-bit product can't overflow, and codes below 1, such as -1, clamp to height
    // 0.
    int64_t h = ((int64_t)v - 1) * sh / 1000;
    return (int)std::clamp<int64_t>(h, 0, sh);
}

// Inverse of chat_height_of, except that truncation may lose a pixel: 88 at sh 768 gives code 115,
// which reads back as 87. With no usable screen height or a non-finite h, the old code v is kept.
int chat_code_of(double h, int sh, int v) {
    if (sh <= 0 || !std::isfinite(h)) return v;
    double code = h * 1000.0 / sh + 1;
    return (int)std::clamp(code, -2147483648.0, 2147483647.0);
}

// Open means at least two pixels high: at sh 800, code 3 gives 1600 and is closed, code 4 gives
// 2400 and is open.
bool chat_code_open(int v, int sh) { return ((int64_t)v - 1) * sh >= 2000; }

// Adds the same amount to each channel until the weighted brightness reaches 85. A channel capped
// at 255 calls for further rounds: 0x0000FF becomes (68, 68, 255) at 80.41, then (73, 73, 255) at
// 85.01, and stops.
int chat_lighten(int color) {
    int r = color >> 16 & 255, g = color >> 8 & 255, b = color & 255;
    // The weights sum to 0.99: the difference is added rounded up, so the
    // loop ends; the bound is a guard.
    for (int i = 0; i < 32; i++) {
        double luma = 0.21 * r + 0.71 * g + 0.07 * b;
        if (luma >= 85) break;
        int d = (int)std::ceil(85 - luma);
        r = std::min(255, r + d);
        g = std::min(255, g + d);
        b = std::min(255, b + d);
    }
    return r << 16 | g << 8 | b;
}

std::string chat_time_text(int32_t t) {
    time_t tt = (time_t)t;
    struct tm lt;
    // If the conversion fails, the zeroed fields still give a readable "12:00".
    std::memset(&lt, 0, sizeof lt);
    localtime_r(&tt, &lt);
    int hour = lt.tm_hour % 12;
    if (hour == 0) hour = 12;
    char buf[16];
    // The hour is padded to two places, so 13:05 comes out as " 1:05" and the texts have equal
    // length.
    std::snprintf(buf, sizeof buf, "%2d:%02d", hour, lt.tm_min);
    return buf;
}

// --- ChatLog --------------------------------------------------------------------

ChatLog::ChatLog(Game& g, int fancy_, int tab_shown_, int mode_)
    : game(&g), font(_chat_font()), fancy(fancy_), tab_shown(tab_shown_), mode(mode_) {
    actions[0] = game_action("chat_scroll");
    name = "chat";
    focusable = 1;
    split = _split(g) ? 1 : 0;
    // Settled before a height is read below, because code() chooses the stored height by mode. A
    // split log also leaves chat_made alone, so the first full-width match log still gets its
    // opening height.
    if (split) {
        tab_shown = 1;
        fancy = 1;
        mode = 1;
    } else if (!g.chat_made && tab_shown && mode == 0 && g.ui.layout != 1) {
        // The first match of a run opens the log a little, or closes it.
        g.chat_made = 1;
        // 44 or less counts as closed, as in tabpos_loop; code -1 reads back as height 0.
        if (height_get() > 44) height_apply(88);
        else code() = -1;
    }
    zem_log("size: %d, height=%d\n", game_get_sh(), height_get());
}

// Returns a reference into the settings, so assigning to it changes the stored height. Layout 1
// has its own slot whatever the mode.
int& ChatLog::code() {
    int slot = game->ui.layout == 1 ? 2 : mode == 1 ? 1 : 0;
    return game->settings.chat_pos[slot];
}

int ChatLog::height_get() { return chat_height_of(code(), game_get_sh()); }

bool ChatLog::is_open() { return chat_code_open(code(), game_get_sh()); }

void ChatLog::height_apply(double h) {
    int sh = game_get_sh();
    if (sh <= 0) return;
    int v = (int)std::clamp(h, 0.0, (double)sh);
    code() = chat_code_of(v, sh, code());
    // The height is read back from the code instead of taking v, because the code may round down.
    // Otherwise h would differ from height_get() and tabpos_loop would apply a height again. The
    // bottom edge stays put; the top moves.
    this->h = (float)height_get();
    content_h = this->h;
    y = bottom - this->h;
}

void ChatLog::resize() {
    content_w = std::max(0.0f, log_w);
    content_h = (float)height_get();
}

// n counts text rows up from the newest line; 0 brings the log back to its bottom.
void ChatLog::set_value_i(int n) { scroll = (float)n * _fh(font); }

// True when a pointer event lies in the 44-pixel strip holding the tab. In mode 0 the strip counts
// even if no tab is drawn. A drag in progress passes check_y false, so moving above the log
// doesn't leave the strip.
bool ChatLog::tab_pos(Event* e, bool check_y) {
    if (mode == 1 && !tab_shown) return false;
    if (e->type != EVT_DOWN && e->type != EVT_MOTION && e->type != EVT_UP) return false;
    if (check_y && e->y < 0) return false;
    if (_lefty(*game, split)) return e->x > w - 44;
    return e->x < 44;
}

var ChatLog::event(Event* e) {
    // Once a tab drag has begun, tab_event gets all events, wherever the pointer is, until it
    // clears tab_drag.
    if (!tab_drag && !tab_pos(e, true)) return scroll_event(e);
    return tab_event(e);
}

var ChatLog::tab_event(Event* e) {
    if (e->type == EVT_DOWN) {
        tab_drag = 1;
        pending_h = 0;
        pending = 0;
        press_time = _now();
        // Mode 0 starts undecided: the press may still belong to the match behind the log. In mode
        // 1 the drag counts from the start, which is why h_kept and press are stored for mode 0
        // alone.
        applied = mode;
        moved = 0;
        target_h = (float)height_get();
        if (mode == 0) {
            h_kept = height_get();
            press = *e;
        }
        return actions[0];
    }
    if (!tab_drag) return var();
    if (!applied && !tab_pos(e, false)) {
        if (e->type == EVT_MOTION) {
            // Cleared before the hand-over: chat_loop, which evt_dispatch may call, skips the view
            // transform while an undecided drag is on.
            tab_drag = 0;
            evt_dispatch();  // may switch screens: nothing of this log is touched after
            return var();
        }
    }
    if (e->type == EVT_UP) {
        tab_drag = 0;
        if (moved && pending) height_apply(pending_h);
        pending = 0;
        return actions[0];
    }
    if (e->type == EVT_MOTION) {
        int sh = game_get_sh();
        // Outside split, a drag may go 44 pixels past the resting limit of tabpos_loop, which
        // eases the log back after release: at sh 800 in the plain layout, up to 668, then down to
        // 624.
        float max = split ? sh - 88 : game->ui.layout == 1 ? sh / 3 + 44 : sh - 132;
        // Moving up has negative dy and makes the log taller. The sum is kept in target_h as a
        // float, so small moves aren't lost to the rounding of the stored code. The inner max
        // keeps the clamp bounds in order on a very low screen.
        float asked = std::clamp(target_h - e->dy, 0.0f, std::max(0.0f, max));
        target_h = pending_h = asked;
        pending = 1;
        moved = 1;
        // While undecided, the height just waits in pending_h; loop() applies it once the press
        // has lasted long enough.
        if (applied) height_apply(asked);
    }
    return actions[0];
}

var ChatLog::scroll_event(Event* e) {
    float fh = _fh(font);
    if (e->type == EVT_WHEEL) {
        // The top 44 pixels of a fancy log in mode 0 don't react to the wheel.
        if (mode == 0 && fancy && e->y < 44) return var();
        if (mode == 1 && e->y < 0) return var();
        // A larger scroll shows older lines. There is no limit here; scrollbox_loop pulls an
        // overshoot back.
        if (e->dy > 0) scroll -= fh;
        else if (e->dy < 0) scroll += fh;
        return var();
    }
    if (mode != 1) return var();
    if (e->type == EVT_DOWN && e->y >= 0) {
        dragged = 1;
    } else if (e->type == EVT_UP || e->type == EVT_BLUR) {
        dragged = 0;
    } else if (e->type == EVT_MOTION && e->button != 0 && dragged) {
        float max = std::max(0.0f, sum_h + 22 - h);
        // Past either end the text follows the pointer at half speed. The 22 in max leaves some
        // room above the oldest line.
        scroll += (scroll < 0 || scroll > max) ? 0.5f * e->dy : e->dy;
        // Stored negated because scrollbox_loop subtracts speed, so the text coasts on in the
        // drag's direction after release.
        speed = -e->dy;
    }
    return var();
}

// Gives an undecided press back to the match, as though the log hadn't taken it.
void ChatLog::evt_dispatch() {
    Game& g = *game;
    Container* root = dynamic_cast<Container*>(_root_of(this));
    // The drag may already have resized the log. The height is restored and chat_loop run first,
    // so the match gets the press under the view that was showing when it happened.
    if (height_get() != h_kept) {
        height_apply(h_kept);
        if (root) chat_loop(g, *root);
    }
    // The press is in the log's own coordinates from when its height was h_kept, so the box is
    // read after the restore.
    GfxRect at = gui_abs_box(this);
    Event e = press;
    e.x += at.x;
    e.y += at.y;
    ui_event(g.data.kestro, g.ui, get_uid_mark_has_player(g, 0), e);
}

void ChatLog::_calc_heights() {
    Chat* chat = game->chat;
    // Must equal the wrap width in _paint_text, or the measured heights won't fit the drawn lines;
    // the 44 is the time column.
    float width = std::max(0.0f, w - 44);
    float fh = _fh(font);
    if (!chat) {
        line_h.clear();
        sum_h = 0;
        return;
    }
    // Whole re-measure on a reset, a width or a font change; otherwise only
    // the new lines are measured and the dropped ones forgotten.
    if (chat->resets != measured_resets_ || width != measured_w_ || fh != measured_fh_ ||
        chat->appended < measured_appended_) {
        line_h.clear();
        sum_h = 0;
        measured_resets_ = chat->resets;
        measured_w_ = width;
        measured_fh_ = fh;
        // Makes all the kept lines count as new: with 8 appended and 5 kept this is 3, so fresh is
        // 5 and first_new is 0.
        measured_appended_ = chat->appended - chat->lines.size();
    }
    uint64_t fresh = chat->appended - measured_appended_;
    // New lines sit at the end: 2 fresh among 5 kept start at index 3.
    size_t first_new = fresh >= chat->lines.size() ? 0 : chat->lines.size() - (size_t)fresh;
    // More lines arrived than are kept, so the cached heights all belong to dropped lines.
    if (fresh > chat->lines.size()) {
        line_h.clear();
        sum_h = 0;
    }
    for (size_t i = first_new; i < chat->lines.size(); i++) {
        float lh = font_get_height(font, chat->lines[i].text.c_str(), width);
        line_h.push_back(lh);
        sum_h += lh;
    }
    measured_appended_ = chat->appended;
    while (line_h.size() > chat->lines.size()) {
        sum_h -= line_h.front();
        line_h.pop_front();
    }
    // Clears the rounding error that repeated float additions and subtractions may leave.
    if (line_h.empty()) sum_h = 0;
}

void ChatLog::scrollbox_loop() {
    if (dragged) return;
    float max = std::max(0.0f, sum_h + 22 - h);
    float s = scroll - speed;
    float factor = 0.95f, pull = 0, end = 0;
    if (s < 0 || s > max) {
        factor = 0.5f;
        pull = 0.15f;
        // Beyond an end, speed halves on each pass and 15% of the overshoot is taken back: s = -20
        // becomes -17.
        end = s < 0 ? 0 : max;
    }
    // Truncating to tenths brings the coasting to a full stop: 0.1 * 0.95 is cut to 0.
    speed = std::trunc(speed * factor * 10) / 10;
    scroll = (1 - pull) * s + pull * end;
}

void ChatLog::tabpos_loop() {
    if (tab_drag) return;
    int sh = game_get_sh();
    if (sh <= 0) return;
    int h0 = height_get();
    float max = split ? sh - 88 : game->ui.layout == 1 ? sh / 3 : sh - 176;
    // A log of 44 or less slides shut, and one above the limit slides down to it.
    float goal = h0 <= 44 ? 0 : std::min((float)h0, std::max(0.0f, max));
    // Moves 15% of the way per pass, so 40 heads for 34 first. Since height_apply drops fractions,
    // the slide reaches 0 instead of stalling just above it.
    if (goal != (float)h0) height_apply(0.15 * goal + 0.85 * h0);
    else if (h != (float)h0) height_apply(h0);
}

void ChatLog::loop() {
    // Comes first, because scrollbox_loop needs the current sum_h for its limit.
    _calc_heights();
    scrollbox_loop();
    tabpos_loop();
    if (tab_drag && !applied) {
        int64_t held = _now() - press_time;
        // An undecided drag has stages: up to 124 ticks nothing moves, after that the log follows
        // the pointer, and past 500 the drag is settled and can't go back to the match.
        if (pending && held > 124 && moved) {
            height_apply(pending_h);
            pending = 0;
        }
        if (held > 500) applied = 1;
    }
}

void ChatLog::_paint_text() {
    Chat* chat = game->chat;
    if (!chat) return;
    float fh = _fh(font);
    float tw = font_get_width(font, " 88:88  ");
    int tfont = 0;
    // Without a usable font there is no width to size the time by.
    if (tw > 0) {
        // Scales the size-20 font so the sample fits the 44-pixel column, as 880 is 20 * 44. A
        // measured width of 62.4 rounds up to 63 and gives size 13, about 41 pixels wide.
        int size = (int)(880 / std::ceil(tw));
        if (size > 0) tfont = font_load("font", size);
    }
    float tfh = tfont ? _fh(tfont) : 0;
    float width = std::max(0.0f, w - 44);
    // Starts at the bottom edge and walks from the newest line upwards, so the loop can stop at
    // the first position above the top.
    float y = h + scroll;
    // Keeps both indexes in range when lines were added or dropped since the heights were
    // measured.
    size_t n = std::min(line_h.size(), chat->lines.size());
    for (size_t k = n; k-- > 0;) {
        if (y < -fh) break;
        ChatLine const& line = chat->lines[chat->lines.size() - n + k];
        float lh = line_h[k];
        y -= lh;
        // Scrolled below the box; older lines further up may still be visible.
        if (y > h) continue;
        if (line.bgcolor > 0) gfx_fill((unsigned)line.bgcolor, 0, y, w, lh);
        int c = chat_lighten(colorblind_map(line.color));
        int r = c >> 16 & 255, g = c >> 8 & 255, b = c & 255;
        glColor4ub((GLubyte)r, (GLubyte)g, (GLubyte)b, 255);
        font_draw(font, line.text.c_str(), 44, y, width, -1);
        if (tfont) {
            std::string t = chat_time_text(line.time);
            // Colour is scaled by the same 165 / 255 as the alpha, as premultiplied blending
            // expects.
            glColor4ub((GLubyte)(r * 165 / 255), (GLubyte)(g * 165 / 255), (GLubyte)(b * 165 / 255), 165);
            font_draw(tfont, t.c_str(), 0, std::trunc(y + (fh - tfh) / 2), 44, 0);
        }
    }
    glColor4f(1, 1, 1, 1);
}

void ChatLog::paint() {
    if (!game->chat) return;
    float fh = _fh(font);
    if (!fancy) {
        gfx_clip(0, 0, w, h);
        _paint_text();
        gfx_unclip();
    } else {
        float top = (split || mode == 0) ? fh : 0;
        if (game->ui.layout == 1 && h > 44) {
            GfxRect at = gui_abs_box(this);
            int sw = game_get_sw();
            glColor4f(0.75f, 0.75f, 0.75f, 0.75f);
            // Starting at -at.x reaches the left screen edge, so the backdrop spans the screen,
            // not just the log. The second image continues it to 44 pixels below the log.
            gfx_img_blit(gfx_img_load("fade"), -at.x, top, (float)sw, 3 * fh);
            gfx_img_blit(gfx_img_load("black"), -at.x, top + 3 * fh, (float)sw,
                         std::max(0.0f, h + 44 - (top + 3 * fh)));
            glColor4f(1, 1, 1, 1);
        }
        gfx_clip(0, top, w, std::max(0.0f, h - top));
        // The fade goes into the destination alpha; the text is weighed by it.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
        glBlendFunc(GL_ONE, GL_ZERO);
        gfx_img_blit(gfx_img_load("fade"), 0, top, w, 3 * fh);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Text is added in proportion to the fade stored in the destination alpha, so lines near
        // the top dim out.
        glBlendFunc(GL_DST_ALPHA, GL_ONE);
        _paint_text();
        // Overwrites the fade in the destination alpha, with colour writes off again, before
        // normal blending is restored.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
        glBlendFunc(GL_ONE, GL_ZERO);
        gfx_img_blit(gfx_img_load("white"), 0, 0, w, 3 * fh + top);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        gfx_unclip();
    }
    if (tab_shown) {
        // The tab fades out as the log closes: a third opaque from height 88 up, a sixth at 44,
        // nothing at 0. The grey is premultiplied by that alpha.
        float a = std::min(1.0f, h / 88) * 85 / 255;
        float grey = 0.5f * a;
        glColor4f(grey, grey, grey, a);
        float tx = _lefty(*game, split) ? w - 44 : 2;
        gfx_img_blit(gfx_img_load("chat-tab"), tx, 2, 40, std::max(0.0f, 2 * fh - 4));
        glColor4f(1, 1, 1, 1);
    }
}

// --- ChatTable ------------------------------------------------------------------

ChatTable::ChatTable(Game& g, ChatLog* l) : game(&g), log(l) { name = "table"; }

// Answers None to all events; chat_event_handle passes keys straight to the field.
var ChatTable::_event(Event*) { return var(); }

void ChatTable::loop() {
    // Refreshed on each pass, and paint() relies on it. The children keep looping while the log is
    // closed; they just aren't drawn.
    open = log && log->is_open() ? 1 : 0;
    if (!parent && !focus) _find_focus();
    for (size_t i = 0; i < children.size(); i++) children[i]->loop();
}

void ChatTable::paint() {
    if (open) Table::paint();
}

// --- ChatIcon -------------------------------------------------------------------

ChatIcon::ChatIcon(Widget* t, Game& g, Container& r) : GameIcon(g), target(t), root(&r) {
    icon_setup("chat-icon", -1, "chat_icon", "chat");
}

void ChatIcon::loop() {
    ChatLog* log = dynamic_cast<ChatLog*>(target);
    bool open = log && log->is_open();
    // The action follows the log's state: chat_event_handle toggles the screen keyboard for
    // "keyboard" and raises the log for "expand".
    actions[0] = game_action(open ? "keyboard" : "expand");
}

var ChatIcon::event(Event* e) {
    bool pointer = e->type == EVT_DOWN || e->type == EVT_MOTION || e->type == EVT_UP;
    bool held = pressed != 0;
    Widget* to = target;
    // Taken before the base call, after which this icon may no longer exist.
    GfxRect me = gui_abs_box(this);
    var r = GameIcon::event(e);
    // A drag off the icon went to the match UI, which may have rebuilt the
    // screen: nothing of this icon is touched after it.
    if (held && e->type == EVT_MOTION && r.__type__() == VAR_NONE) return r;
    // A pointer event that leaves the icon unpressed is offered to the log, so a drag can begin
    // over the icon.
    if (pressed || !pointer || !to) return r;
    GfxRect at = gui_abs_box(to);
    Event local = *e;
    // Converts from the icon's content to the log's coordinates: with the icon at y 756 and the
    // log at 668, a y of 10 becomes 98.
    local.x += me.x + content_x - at.x;
    local.y += me.y + content_y - at.y;
    var t = to->event(&local);
    return t.__type__() != VAR_NONE ? t : r;
}

// --- The functions the screens call -----------------------------------------------

void chat_init(Game& game, Container& root, int input, int tab_shown, int mode) {
    if (!game.client) return;
    bool split = _split(game);
    int sw = game_get_sw(), sh = game_get_sh();
    int x0 = split ? sw / 2 : 0;
    int width = split ? sw / 2 : sw;
    ChatLog* log = new ChatLog(game, 1, tab_shown, mode);
    log->log_w = (float)std::max(0, width - 44);
    float bottom = sh - (_fh(log->font) + _console_fh());
    // The edge height_apply holds fixed. It leaves a chat row and a console row free below the
    // log.
    log->bottom = bottom;
    int x = x0;
    if (_lefty(game, split) && log->tab_shown) x += 44;
    // Read after construction, since the constructor may change the stored height.
    int h = log->height_get();
    root.add(log, x, (int)(bottom - h));
    // add() was given whole pixels; this sets the exact position that height_apply also uses.
    log->y = bottom - h;
    root.resize();
    _chat_init_input(game, root, input, log, x0, width);
}

void _chat_init_input(Game& game, Container& root, int input, Widget* target, int x, int width) {
    int sh = game_get_sh();
    int font = _chat_font();
    float fh = _fh(font);
    ChatLog* log = dynamic_cast<ChatLog*>(target);
    bool left = _lefty(game, log && log->split);
    root.add(new ChatIcon(target, game, root), left ? x + width - 44 : x, sh - 44);
    ChatTable* table = new ChatTable(game, log);
    // Centres a text row in 44 pixels: a font height of 24 gives 10 above and below.
    int inset = (int)((44 - fh) / 2);
    Label* prompt = new Label(font, "> ");
    prompt->style.base().margin_top = inset;
    prompt->style.base().margin_bottom = inset;
    prompt->col = 0;
    prompt->row = 0;
    TextInput* field = new TextInput(font, "", 255);
    // chat_event_handle and chat_deinit look for "input", so a field named "_input" gets no keys
    // from them and its text isn't saved.
    field->name = input ? "input" : "_input";
    field->actions[4] = game_action("input");
    field->style.base().margin_top = inset;
    field->style.base().margin_bottom = inset;
    float label_w = font_get_width(font, "> ");
    field->style.base().w = std::max(0.0f, width - (label_w + 88));
    // Brings back the unsent text that chat_deinit stored when the previous screen closed.
    if (game.chat && game.chat->input) field->copy_state_from(*game.chat->input);
    if (game.chat) game.chat->completion = ChatTabState();  // a new field: no Tabs yet
    zem_log("chat_input_restore\n");
    Box* holder = new Box();
    holder->style.base().align = -1;
    holder->add(field, 0, 0);
    holder->col = 1;
    holder->row = 0;
    table->cur_row = 0;
    table->add(prompt, 0, 0);
    table->add(holder, 0, 0);
    // Cancels the inset given to the prompt and the field.
    table->style.base().margin_top = -inset;
    table->style.base().margin_bottom = -inset;
    table->style.loop();
    table->_resize();
    root.add(table, x + 44, (int)(sh - (fh + 44) / 2));
    root.resize();
}

var _chat_event_input(Game& game, Widget* input_w, Event e) {
    TextInput* input = dynamic_cast<TextInput*>(input_w);
    if (!input) return var();
    ChatTabState no_chat;
    ChatTabState& tab = game.chat ? game.chat->completion : no_chat;
    if (e.type != EVT_KEYDOWN || e.key != ZEM_KEY_TAB) {
        // Any other key press ends the completion cycle, so the next Tab starts from the text as
        // it then stands.
        if (e.type == EVT_KEYDOWN) tab.count = 0;
        return input->event(&e);
    }
    std::vector<std::string> words;
    if (game.chat) words = game.chat->keywords;
    // The first Tab remembers what was typed; later ones restore it before trying the next match.
    // With keywords Alice and Alan, "al" gives Alice, then Alan, then Alice again.
    if (tab.count == 0) {
        tab.text = input->text;
        tab.cursor = input->cursor;
    } else if (tab.cursor >= 0 && _iequal_prefix(input->text, tab.text, (size_t)tab.cursor)) {
        input->text = tab.text;
        input->cursor = input->anchor = tab.cursor;
        input->_mktxt2();
        input->_adjust(true, true);
    }
    tab.count++;
    int cursor = std::clamp(input->cursor, 0, (int)input->text.size());
    // The added leading space guarantees that rfind finds one, even for the first word. With '@'
    // as a space too, "hi @al" completes "al" and keeps the '@'.
    std::string s = " " + input->text.substr(0, (size_t)cursor);
    std::replace(s.begin(), s.end(), '@', ' ');
    std::string w = s.substr(s.rfind(' ') + 1);
    if (w.empty()) return var();
    std::vector<std::string const*> matches;
    for (std::string const& k : words)
        if (_iequal_prefix(k, w, w.size())) matches.push_back(&k);
    if (matches.empty()) return var();
    // Bounded: the press count picks among the matches, cycling.
    std::string const& pick = *matches[(size_t)(tab.count - 1) % matches.size()];
    int pos = cursor - (int)w.size();
    input->_change(pos, (int)w.size(), pick);
    // Capped because the field may have cut the inserted word at its length limit.
    int end = std::min((int)input->text.size(), pos + (int)pick.size());
    input->cursor = input->anchor = end;
    input->_adjust(true, true);
    return var();
}

bool chat_event_handle(Game& game, Container& root, Event e, var& result, int in_match) {
    ChatLog* log = _log(root);
    if (!log) return false;
    NumCatch* catcher = dynamic_cast<NumCatch*>(root.find("num_catch"));
    if (!catcher) {
        catcher = new NumCatch();
        catcher->name = "num_catch";
        root.add(catcher, 0, 0);
    }
    int& catch_digits = catcher->flag;
    if (!game.view.in_stack("states_play")) catch_digits = 1;

    if (!in_match && game.mods_api) {
        // A mod widget with both focus and hover keeps the event; unnamed ones, "none" and names
        // starting with '_' don't count.
        for (Widget* d : game.mods_api->_list_descendants()) {
            if (d->name.empty() || d->name[0] == '_' || d->name == "none") continue;
            if (d->focusable && d->style.focus && d->style.hover) return false;
        }
    }

    int ch = e.unicode;
    if (e.type == EVT_KEYDOWN || e.type == EVT_KEYUP) {
        if (e.key == ZEM_KEY_ESCAPE || ch == '`') return false;
        if (e.type == EVT_KEYDOWN && (e.key == ZEM_KEY_PAGEUP || e.key == ZEM_KEY_PAGEDOWN ||
                                      e.key == ZEM_KEY_UP || e.key == ZEM_KEY_DOWN))
            return false;
    }
    if (e.type == EVT_KEYDOWN) {
        if (ch > 0 && !(ch >= '0' && ch <= '9')) catch_digits = 1;
        if (e.key == ZEM_KEY_RETURN) catch_digits = 0;
        // Comes last, so outside a match even Return leaves digits going to the chat.
        if (!in_match) catch_digits = 1;
    }
    if (e.type == EVT_DOWN || e.type == EVT_UP || e.type == EVT_WHEEL) catch_digits = 0;
    // A digit goes to the send percentage unless the log is open and the
    // player is writing: a non-digit typed since the last Return or press.
    bool open = log->is_open();
    if ((e.type == EVT_KEYDOWN || e.type == EVT_KEYUP) && ch >= '0' && ch <= '9' &&
        !(open && catch_digits == 1))
        return false;

    bool consumed = false;
    Widget* input = root.find("input");
    // Skipped when an earlier handler has already produced a result. The field's own result goes
    // through the branches below, which is how its "input" action gets sent.
    if (result.__type__() == VAR_NONE && e.type == EVT_KEYDOWN && input && open) {
        result = _chat_event_input(game, input, e);
        consumed = true;
    }
    std::string type = _type_of(result);
    if (type == "tab") {
        if (Widget* t = root.find("tab")) t->style.state = 0, t->style.active = 0;
        if (Widget* blur = root.find("blur")) blur->_focus();
        if (e.type == EVT_KEYDOWN && (e.key == ZEM_KEY_TAB || ch == 9) && input)
            _chat_event_input(game, input, e);
        consumed = true;
    } else if (type == "dismiss") {
        if (Widget* d = root.find("dismiss")) d->style.state = 0, d->style.active = 0;
        driver_keyboard_hide();
        log->set_value_i(0);
        // Removes the buttons, the dismiss button found above included, so d mustn't be used after
        // this.
        chat_do_close_fix(game, root);
        consumed = true;
    } else if (type == "/") {
        if (TextInput* t = dynamic_cast<TextInput*>(input)) {
            t->_change(t->cursor, 0, "/");
            // The minimum keeps the cursor inside the text when a full field didn't take the
            // slash.
            t->cursor = t->anchor = std::min((int)t->text.size(), t->cursor + 1);
            t->_adjust(true, true);
        }
        consumed = true;
    } else if (type == "keyboard") {
        // No screen keyboard on the desktop: its state never reads shown.
        if (!driver_keyboard_state()) {
            int sw = game_get_sw(), sh = game_get_sh();
            gfx_focus(GfxRect{0, (float)(sh - 44), (float)sw, 44});
            driver_keyboard_show();
            return true;
        }
        driver_keyboard_hide();
        log->set_value_i(0);
        chat_do_close_fix(game, root);
        return true;
    } else if (type == "expand") {
        if (driver_keyboard_state()) driver_keyboard_hide();
        // A log of 44 or less would be eased shut again by tabpos_loop.
        if (log->height_get() < 88) log->height_apply(88);
        result = game_action("chat");
        consumed = true;
    } else if (type == "input") {
        // The field is emptied before the mod runs: its handler may switch
        // screens, and nothing of this screen is touched afterwards.
        std::string text = input ? input->get_value().__str__() : std::string();
        if (input) input->set_value(var(""));
        var m(VAR_DICT, 0);
        m["type"] = var("message");
        m["value"] = var(text);
        if (game.client) game.client->send(text, NET_FLAG_RELIABLE);
        mods_event(game, m);
        return true;
    }
    return consumed;
}

void chat_loop(Game& game, Container& root) {
    if (!game.mods_api) return;
    ChatLog* log = _log(root);
    if (!log) return;
    int sw = game_get_sw(), sh = game_get_sh();
    float fh = _fh(log->font);
    if (Widget* table = root.find("table")) {
        if (dynamic_cast<ChatTable*>(table)) {
            // When the mods' log has text, the input row moves up to leave a console row below it.
            float y = game.mods_api->log.empty() ? sh - (fh + 44) / 2 : sh - fh - _console_fh();
            table->y = std::trunc(y);
        }
    }
    if (Widget* input = root.find("input")) {
        input->style.focus = 1;
        input->style.active = input->style.hover;
        input->style.state = input->style.active + 3;
    }
    game.mods_api->param_set("chat_enabled", var(log->is_open() ? 1 : 0));
    float top = gui_abs_box(log).y;
    float h = std::min(top, (float)sh) + 44;
    // While a tab drag is undecided the match view stays as it was, so the press can still be
    // replayed at the right place.
    if (!log->tab_drag || log->applied) {
        game.ui.screen[0] = 0;
        game.ui.screen[1] = 0;
        game.ui.screen[2] = (float)sw;
        game.ui.screen[3] = h;
        ui_calc_trans(game.data.kestro, game.ui);
    }
    if (Widget* box = mods_gui_find(game.mods_api, log->split ? "xhtmlbox" : "htmlbox"))
        box->style.base().h = std::max(0.0f, h - 88);
}

void chat_deinit(Game& game, Container& root) {
    TextInput* field = dynamic_cast<TextInput*>(root.find("input"));
    if (!field) return;
    zem_log("chat_input_save\n");
    // Saves the unsent text for the field that _chat_init_input makes next.
    if (game.chat && game.chat->input) game.chat->input->copy_state_from(*field);
}

void chat_do_close_fix(Game&, Container& root) {
    for (char const* n : {"tab", "dismiss", "/"}) {
        // Each name may be on several buttons; the bound stops a bad tree.
        for (int i = 0; i < 256; i++) {
            Widget* w = root.find(n);
            // Stops if the root itself carries the name or the widget couldn't be removed; find()
            // would return the same one again.
            if (!w || w == &root || !_remove(w)) break;
        }
    }
}

// Leaves the log's height alone: it scrolls back to the newest line and takes away the extra
// buttons.
void chat_do_close(Game& game, Container& root) {
    if (ChatLog* log = _log(root)) log->set_value_i(0);
    chat_do_close_fix(game, root);
}
