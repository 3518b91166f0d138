// Every front-end page at every text size in three window sizes: each
// focusable element can be clicked (its centre lies inside the window, or
// inside a scroll box that can bring it into view) and each button's text
// can be read (it lies inside its button's face and inside the window). The
// 1024 x 768 pages at Large text are saved as pictures in the build tree
// ("screenshots/fit-*.png").
#include <gtest/gtest.h>
#include <SDL_opengl.h>
#include <stb_image_write.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "front_fixture.h"
#include "game_settings.h"
#include "kestro_ui.h"
#include "menus_front.h"
#include "mods.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "states.h"
#include "zem_font.h"
#include "zem_gui_label.h"

namespace {

struct FitWindow {
    int w, h;
};

struct FitPage {
    char const* name;
    std::function<void(class FitPages&)> open;
};

class FitPages : public FrontGame {
public:
    // The page openers of the table reach the shell through these.
    using FrontGame::current;
    using FrontGame::frame;
    using FrontGame::key;
    using FrontGame::screen;
    using FrontGame::settle;
    using ShellGame::g;
    // Every page of the table at every text size in a window of this size.
    void check(FitWindow const& win);
    // The tutorial's hints (and a status line as long as a mod may set) in
    // a match at every text size in a window of this size.
    void check_hints(FitWindow const& win);

protected:
    void SetUp() override {
        FrontGame::SetUp();
        settle();
    }
    void window(int w, int h, int vsize) {
        g->settings.vres = w * 65536 + h;
        g->settings.vfull = -1;
        g->settings.vsize = vsize;
        g->do_chvideo();
        settle();
    }
    // The tree the current screen shows: a front-end screen's root, or the
    // mod's page for the mod-driven screens.
    Container* shown() {
        if (MenusScreen* s = screen()) return &s->root;
        return g->mods_api;
    }
    void shot(std::string const& file) {
        game_trans_fbo0();
        g->view.state_paint();
        int w = 0, h = 0;
        shell_get_size(&w, &h);
        std::vector<unsigned char> px(size_t(w) * h * 4), flipped(px.size());
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        for (int y = 0; y < h; y++)
            memcpy(&flipped[size_t(y) * w * 4], &px[size_t(h - 1 - y) * w * 4], size_t(w) * 4);
        std::string dir = ZEM_BINARY_DIR "/screenshots";
        mkdir(dir.c_str(), 0755);
        stbi_write_png((dir + "/" + file).c_str(), w, h, 4, flipped.data(), w * 4);
    }
};

// The nearest scroll box above w, or null.
ScrollBox* scroller_of(Widget* w) {
    for (Widget* p = w->parent; p; p = p->parent)
        if (auto* s = dynamic_cast<ScrollBox*>(p)) return s;
    return nullptr;
}

bool inside(GfxRect in, GfxRect out) {
    return in.x >= out.x && in.y >= out.y && in.x + in.w <= out.x + out.w && in.y + in.h <= out.y + out.h;
}

std::string rect(GfxRect r) {
    char b[96];
    snprintf(b, sizeof b, "(%g,%g %gx%g)", r.x, r.y, r.w, r.h);
    return b;
}

// Two faces cover each other when they share more than a seam (tab bars
// overlap their neighbours' rounded ends by a few units on purpose).
bool overlap(GfxRect a, GfxRect b) {
    float const seam = 6;
    float across = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
    float down = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    return across > seam && down > seam;
}

// An element's face: its box less its margins.
GfxRect face_of(Widget* w) {
    GfxRect b = gui_abs_box(w);
    StyleBlock const& s = w->style.cur();
    float l = style_or0(s.margin_left), t = style_or0(s.margin_top);
    return {b.x + l, b.y + t, b.w - l - style_or0(s.margin_right), b.h - t - style_or0(s.margin_bottom)};
}

bool within(Widget* w, Widget* ancestor) {
    for (Widget* p = w->parent; p; p = p->parent)
        if (p == ancestor) return true;
    return false;
}

std::string id_of(Widget* w) {
    std::string id = w->name.empty() ? "?" : w->name;
    if (w->actions[0].__type__() == VAR_DICT && w->actions[0].__has__(var("value")))
        id += "[" + w->actions[0]["value"].__str__() + "]";
    return id;
}

bool clickable(Widget* w) { return w->focusable && !dynamic_cast<ScrollBox*>(w) && !dynamic_cast<VSlider*>(w); }

// Elements that take clicks and cover one another: two fixed ones that
// overlap, or one in a scroll box that lies under a fixed one (a corner
// icon) at every scroll position.
std::vector<std::string> cover_faults(Container& root) {
    std::vector<std::string> faults;
    std::vector<Widget*> fixed, scrolled;
    for (Widget* w : root._list_descendants()) {
        // A blank that only keeps the focus (a mod page's "none") does nothing.
        if (!clickable(w) || w->actions[0].__type__() != VAR_DICT) continue;
        (scroller_of(w) ? scrolled : fixed).push_back(w);
    }
    for (size_t i = 0; i < fixed.size(); i++)
        for (size_t j = i + 1; j < fixed.size(); j++) {
            Widget *a = fixed[i], *b = fixed[j];
            if (within(a, b) || within(b, a)) continue;
            if (overlap(face_of(a), face_of(b)))
                faults.push_back(id_of(a) + " " + rect(face_of(a)) + " and " + id_of(b) + " " +
                                 rect(face_of(b)) + " cover each other");
        }
    for (Widget* w : scrolled) {
        ScrollBox* s = scroller_of(w);
        GfxRect view = gui_abs_box(s);
        view.x += s->content_x;
        view.y += s->content_y;
        view.w = s->content_w;
        view.h = s->content_h;
        GfxRect at = face_of(w);
        at.y += s->scroll_y;  // at scroll position 0
        Widget* content = s->children.empty() ? nullptr : s->children[0];
        float range = content && content->h > view.h ? content->h - view.h : 0;
        Widget* under = nullptr;
        bool free = false;
        for (float y = 0; y <= range + 0.5f && !free; y += 1) {
            GfxRect now = at;
            now.y -= y;
            if (!inside(now, view)) continue;
            Widget* hit = nullptr;
            for (Widget* f : fixed)
                if (!within(w, f) && overlap(now, face_of(f))) hit = f;
            if (hit) under = hit;
            else free = true;
        }
        if (!free && under)
            faults.push_back(id_of(w) + " " + rect(at) + " lies under " + id_of(under) + " " +
                             rect(face_of(under)) + " at every scroll position");
    }
    return faults;
}

// What the player cannot reach or read on the page: one line per fault.
std::vector<std::string> page_faults(Container& root, int sw, int sh) {
    std::vector<std::string> faults = cover_faults(root);
    GfxRect screen{0, 0, (float)sw, (float)sh};
    for (Widget* w : root._list_descendants()) {
        if (!clickable(w)) continue;
        std::string id = id_of(w);
        GfxRect box = gui_abs_box(w);
        // Where the page shows the element's text: the window, or across
        // the part of it a scroll box shows (down, the box scrolls).
        GfxRect seen = screen;
        if (ScrollBox* s = scroller_of(w)) {
            // Where it sits in the scrolled content, and the part of the
            // window the scroll box shows.
            GfxRect view = gui_abs_box(s);
            view.x += s->content_x;
            view.y += s->content_y;
            view.w = s->content_w;
            view.h = s->content_h;
            GfxRect in = box;
            in.y += s->scroll_y;
            Widget* content = s->children.empty() ? nullptr : s->children[0];
            float reach = content ? content->h : 0;
            if (!inside(view, screen)) faults.push_back("scroll box of " + id + " " + rect(view) + " leaves the window");
            if (in.x < view.x || in.x + in.w > view.x + view.w || in.y < view.y ||
                in.y + in.h > view.y + reach || in.h > view.h)
                faults.push_back(id + " " + rect(in) + " out of reach of its scroll box " + rect(view));
            seen = GfxRect{view.x, -1e9f, view.w, 2e9f};
        } else {
            float cx = box.x + box.w / 2, cy = box.y + box.h / 2;
            if (cx < 0 || cx > (float)sw || cy < 0 || cy > (float)sh)
                faults.push_back(id + " " + rect(box) + " cannot be clicked: its centre is outside the window");
        }
        // A button's (or an option's) text inside its face and in view.
        if (!dynamic_cast<Box*>(w)) continue;
        GfxRect outer = box;
        StyleEdges m{style_or0(w->style.cur().margin_left), style_or0(w->style.cur().margin_top),
                     style_or0(w->style.cur().margin_right), style_or0(w->style.cur().margin_bottom)};
        GfxRect face{outer.x + m.left, outer.y + m.top, outer.w - m.left - m.right, outer.h - m.top - m.bottom};
        if (!w->style.cur().bg_image) continue;  // no face drawn: an icon or a bare box
        for (Widget* c : w->_list_descendants()) {
            auto* l = dynamic_cast<Label*>(c);
            if (!l || l->text.empty()) continue;
            GfxRect t = gui_abs_box(l);
            GfxRect text{t.x + l->content_x, t.y + l->content_y, l->content_w, l->content_h};
            if (!inside(text, face))
                faults.push_back("label '" + l->text + "' " + rect(text) + " leaves its button " + id + " " +
                                 rect(face));
            else if (!inside(text, seen))
                faults.push_back("label '" + l->text + "' " + rect(text) + " leaves the window");
        }
    }
    return faults;
}

// The two places where the markup the front end is built from is wider
// than a screen 426 units wide (X-Large text in a 4:3 window): the settings
// tab bar, five tabs of a fifth of the screen each with ACCOUNT and CONTROL
// wider than that, ends 15 units past the right edge, so the last unit of
// MORE is cut; the clans page's button label is one line 449 units wide.
// Both buttons can still be clicked; a wider screen shows them whole.
struct Overflow {
    char const* label;
    int below_sw;  // cut on screens narrower than this
};
const Overflow MARKUP_OVERFLOWS[] = {{"MORE", 428}, {"Join the ULTIMATE MOUSTACHE Clan!", 464}};

bool known_overflow(std::string const& fault, int sw) {
    for (Overflow const& o : MARKUP_OVERFLOWS)
        if (fault.rfind(std::string("label '") + o.label + "'", 0) == 0 &&
            fault.find("leaves the window") != std::string::npos && sw < o.below_sw)
            return true;
    return false;
}

const FitWindow WINDOWS[] = {{640, 480}, {1024, 768}, {1920, 1080}};
const int SIZES[] = {320, 400, 480, 640, 800, 960};

void open(FitPages& f, char const* name) {
    f.g->view.next("menus_main", -1);
    f.g->view.push(name, -1);
}

// The running mod's side of a page: an onclick, a line of Lua, and frames
// of the current screen until it is `want` (at most a few seconds' worth).
void mod_click(FitPages& f, char const* value) {
    var e(VAR_DICT, 0);
    e["type"] = var("onclick");
    e["value"] = var(value);
    mods_event(*f.g, e);
}
void mod_run(FitPages& f, char const* lua) {
    if (f.g->mods) f.g->mods->script(lua, "fit");
}
void frames_until(FitPages& f, char const* want) {
    for (int i = 0; i < 600 && (f.current() != want || game_trans_active()); i++) f.frame();
}

// A practice match picked on its first page, then (optionally) won at once.
void practice_match(FitPages& f, char const* screen, char const* pick, bool win) {
    open(f, screen);
    f.settle();
    mod_click(f, pick);
    frames_until(f, "states_play");
    if (!win) return;
    mod_run(f, "for _, p in ipairs(k2.search('planet')) do p:planet_chown(PRACTICE.match.player) end");
    frames_until(f, "states_menu");
}

// KestroLegends as the Mods page starts it: its list of maps, or its first
// map won at once.
void legends(FitPages& f, bool win) {
    open(f, "menus_mods");
    f.settle();
    menus_start_mod(*f.g, driver_data_fname("KestroLegends/KestroLegends.lua"), 0, var(VAR_DICT, 0), false);
    frames_until(f, "states_menu");
    if (!win) return;
    mod_click(f, "map:1");
    frames_until(f, "states_play");
    mod_run(f, "for _, p in ipairs(k2.search('planet')) do p:planet_chown(LEGENDS.match.player) end");
    frames_until(f, "states_menu");
}

// The pages of the table, each with how to open it.
std::vector<FitPage> fit_pages() {
    return {
        {"preboard",
         [](FitPages& f) {
             auto* p = dynamic_cast<MenusPreboard*>(GameView::find_state("menus_preboard"));
             p->pending = 0;
             p->loaded = 1;
             p->text = str_strip(driver_data_load("policy.txt")) + "\n\nHTTP Error Code 0.";
             f.g->view.next("menus_preboard", -1);
         }},
        {"main",
         [](FitPages& f) {
             preboard_set(1);
             f.g->view.next("menus_main", -1);
             dynamic_cast<MenusMain*>(f.screen())->skip = 1;
         }},
        {"main-offline",
         [](FitPages& f) {
             preboard_set(-1);
             f.g->view.next("menus_main", -1);
             dynamic_cast<MenusMain*>(f.screen())->skip = 1;
             preboard_set(1);
         }},
        {"login", [](FitPages& f) { open(f, "menus_login"); }},
        {"create", [](FitPages& f) { open(f, "menus_create"); }},
        {"audio", [](FitPages& f) { open(f, "menus_settings_audio"); }},
        {"video", [](FitPages& f) { open(f, "menus_settings_video"); }},
        {"controls", [](FitPages& f) { open(f, "menus_settings_controls"); }},
        {"options", [](FitPages& f) { open(f, "menus_settings_options"); }},
        {"extreme", [](FitPages& f) { open(f, "menus_settings_extreme"); }},
        {"mods", [](FitPages& f) { open(f, "menus_mods"); }},
        {"stats", [](FitPages& f) { open(f, "menus_stats"); }},
        {"clans", [](FitPages& f) { open(f, "menus_clans"); }},
        {"store", [](FitPages& f) { open(f, "menus_store"); }},
        {"news",
         [](FitPages& f) {
             f.g->settings.login_news = 1;
             open(f, "menus_news");
             var msg(VAR_DICT, 0);
             msg["type"] = var("content");
             msg["value"] = var(
                 "<h2>News</h2><p>A new season starts on Monday: every clan begins again from the first rank, "
                 "and the first ten clans of the old season keep their banners.</p>"
                 "<input type='button' class='button1' onclick='tab:play' value='Play now' />");
             f.g->view.state_call(msg);
         }},
        {"error",
         [](FitPages& f) {
             open(f, "menus_error");
             var msg(VAR_DICT, 0);
             msg["type"] = var("content");
             msg["value"] = var("The account service did not answer. Check your connection and try again.");
             f.g->view.state_call(msg);
         }},
        {"tutorial", [](FitPages& f) { open(f, "menus_first"); }},
        // The practice mod's and the campaign's own pages.
        {"practice", [](FitPages& f) { open(f, "menus_lite"); }},
        {"practice-paused",
         [](FitPages& f) {
             practice_match(f, "menus_lite", "easy", false);
             f.key(ZEM_KEY_ESCAPE);
             frames_until(f, "states_pause");
         }},
        {"practice-won", [](FitPages& f) { practice_match(f, "menus_lite", "normal", true); }},
        {"tutorial-won", [](FitPages& f) { practice_match(f, "menus_first", "start", true); }},
        {"legends", [](FitPages& f) { legends(f, false); }},
        {"legends-won", [](FitPages& f) { legends(f, true); }},
    };
}

void FitPages::check(FitWindow const& win) {
    const bool shots = true;
    std::vector<FitPage> pages = fit_pages();
    {
        for (int size : SIZES) {
            window(win.w, win.h, size);
            int sw = game_get_sw(), sh = game_get_sh();
            for (FitPage const& p : pages) {
                std::string label = std::string(p.name) + " " + std::to_string(win.w) + "x" +
                                    std::to_string(win.h) + " size " + std::to_string(size);
                p.open(*this);
                settle();
                frame();
                frame();
                Container* root = shown();
                ASSERT_NE(root, nullptr) << label << " on " << current();
                for (std::string const& f : page_faults(*root, sw, sh))
                    if (!known_overflow(f, sw)) ADD_FAILURE() << label << ": " << f;
                if (shots && win.w == 1024 && size == 400) shot(std::string("fit-") + p.name + ".png");
            }
        }
    }
}

// The main menu is one column of buttons under the logo; the logo shows
// only on a screen at least 321 units high, and a menu taller than the
// window scrolls.
TEST_F(FitPages, MainMenuIsOneColumnAndShowsTheLogoFrom321) {
    EXPECT_NE(menus_main_markup(1, true).find("src='logo'"), std::string::npos);
    EXPECT_EQ(menus_main_markup(1, false).find("src='logo'"), std::string::npos);
    struct Case {
        int w, h, vsize;  // window and text size
        int sh;           // the screen height in units that follows
    } const cases[] = {{640, 480, 320, 320}, {642, 481, 321, 321}, {1024, 768, 640, 640}};
    for (Case const& c : cases) {
        window(c.w, c.h, c.vsize);
        ASSERT_EQ(game_get_sh(), c.sh);
        preboard_set(1);
        g->view.next("menus_main", -1);
        dynamic_cast<MenusMain*>(screen())->skip = 1;
        settle();
        frame();
        frame();
        bool logo = false;
        float x = -1;
        int buttons = 0;
        for (Widget* w : screen()->root._list_descendants()) {
            if (w->style.base().fg_image == gfx_img_load("logo")) logo = true;
            var& a = w->actions[0];
            if (a.__type__() != VAR_DICT || w->style.base().w != 190.0f) continue;
            // One column: every button's centre over the first one's.
            float at = gui_abs_box(w).x + w->w / 2;
            if (x < 0) x = at;
            EXPECT_NEAR(at, x, 1.0f) << a["value"].__str__() << " at sh " << c.sh;
            buttons++;
        }
        EXPECT_EQ(logo, c.sh >= 321) << c.sh;
        EXPECT_EQ(buttons, 7) << c.sh;  // PLAY and the six under it
        for (std::string const& f : page_faults(screen()->root, game_get_sw(), game_get_sh()))
            ADD_FAILURE() << "sh " << c.sh << ": " << f;
    }
}

// Where the status text goes: one line as wide as the text, centred on the
// screen in the top 22 units, however long. A hint must besides fit the
// window and keep clear of every element that takes clicks on the match
// screen (the pause icon, the mod's corner icons), the zoom icon's corner
// and the slider. One line per fault.
std::vector<std::string> status_faults(Game& g, std::vector<Container*> const& roots, int sw, int sh, bool hint) {
    std::vector<std::string> faults;
    std::string text(g.data.kestro.status, strnlen(g.data.kestro.status, sizeof g.data.kestro.status));
    GfxRect r = ui_status_rect(g.data.kestro);
    int font = font_load("font-outline", 20);
    int w = (int)font_get_width(font, text.c_str()), h = (int)font_get_height(font, text.c_str(), 0);
    int line = (int)font_get_height(font, "", 0);
    GfxRect want{(float)((sw - w) / 2), (float)((22 - h) / 2), (float)w, (float)h};
    if (r.x != want.x || r.y != want.y || r.w != want.w || r.h != want.h)
        faults.push_back("the text " + rect(r) + " is not one centred line " + rect(want));
    if (h != line) faults.push_back("the text takes more than one line");
    if (!hint) return faults;
    if (r.x < 0 || r.x + r.w > sw || r.y + r.h > sh)
        faults.push_back("the text " + rect(r) + " leaves the window");
    std::vector<std::pair<std::string, GfxRect>> keep_clear = {{"zoom icon", {0, 0, 44, 44}}};
    float slider[4];
    ui_slider_rect(g.data.kestro, g.ui, slider);
    keep_clear.push_back({"slider", {slider[0], slider[1], slider[2], slider[3]}});
    for (Container* root : roots)
        for (Widget* w : root->_list_descendants())
            if (clickable(w) && w->actions[0].__type__() == VAR_DICT) keep_clear.push_back({id_of(w), face_of(w)});
    for (auto const& [id, box] : keep_clear)
        if (overlap(r, box)) faults.push_back("the text " + rect(r) + " lies under " + id + " " + rect(box));
    return faults;
}

void FitPages::check_hints(FitWindow const& win) {
    for (int size : SIZES) {
        window(win.w, win.h, size);
        int sw = game_get_sw(), sh = game_get_sh();
        practice_match(*this, "menus_first", "start", false);
        ASSERT_EQ(current(), "states_play");
        auto* play = dynamic_cast<StatesPlay*>(GameView::find_state("states_play"));
        ASSERT_NE(play, nullptr);
        ASSERT_NE(g->mods_api, nullptr);
        std::vector<std::string> texts;
        g->mods->script("k2.out = #HINTS", "fit");
        int hints = atoi(g->mods_api->param_get("out").__str__().c_str());
        ASSERT_GE(hints, 1);
        for (int i = 1; i <= hints; i++) {
            g->mods->script("k2.out = HINTS[" + std::to_string(i) + "]", "fit");
            texts.push_back(g->mods_api->param_get("out").__str__());
        }
        // And the longest status line a mod can set: wider than any window.
        std::string longest;
        while (longest.size() < sizeof g->data.kestro.status - 1) longest += "Every planet ";
        longest.resize(sizeof g->data.kestro.status - 1);
        texts.push_back(longest);
        for (std::string const& t : texts) {
            bool hint = &t != &texts.back();
            std::string label = "'" + t.substr(0, 24) + "' " + std::to_string(win.w) + "x" +
                                std::to_string(win.h) + " size " + std::to_string(size);
            g->mods_api->param_set("status", var(t));
            frame();
            ASSERT_EQ(std::string(g->data.kestro.status), t) << label;
            for (std::string const& f : status_faults(*g, {&play->root, g->mods_api}, sw, sh, hint))
                ADD_FAILURE() << label << ": " << f;
            if (win.w == 640 && size == 320 && t == texts[0]) shot("fit-hint.png");
        }
    }
}

// Every page at every text size, one window size a test.
TEST_F(FitPages, EveryPageFitsOrScrollsAt640x480) { check(WINDOWS[0]); }
TEST_F(FitPages, EveryPageFitsOrScrollsAt1024x768) { check(WINDOWS[1]); }
TEST_F(FitPages, EveryPageFitsOrScrollsAt1920x1080) { check(WINDOWS[2]); }

// The status line's hints in a match, in the smallest and a large window,
// each on one line between the corner icons; the longest status line on
// one centred line too.
TEST_F(FitPages, MatchHintsFitOneLineBetweenTheCornerIcons) {
    check_hints(WINDOWS[0]);
    check_hints(WINDOWS[2]);
}

}  // namespace

namespace {

// The offline terms flow as paragraphs: a line break only where a blank
// line parts two paragraphs (the page turns each break into a new line).
TEST(OfflineTerms, LineBreaksOnlyBetweenParagraphs) {
    std::string text = str_strip(driver_data_load("policy.txt"));
    ASSERT_GT(text.size(), 100u);
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) {
        ASSERT_LT(at + 1, text.size());
        EXPECT_EQ(text[at + 1], '\n') << "a break inside a paragraph: " << text.substr(at > 40 ? at - 40 : 0, 60);
        EXPECT_NE(text[at + 2], '\n') << "more than one blank line";
    }
}

}  // namespace
