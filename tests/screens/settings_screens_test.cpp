// The settings screens: the Video page's markup, and every page in the real
// shell under a window, driven by SDL mouse and key events: the Settings
// record's bytes, the window re-created for a new mode, the files written
// on leaving.
#include <gtest/gtest.h>
#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "game_audio.h"
#include "game_server.h"
#include "mods.h"
#include "mods_api.h"
#include "log_capture.h"
#include "menus_settings.h"
#include "shell_game.h"
#include "states.h"
#include "trans.h"
#include "zem_gui_label.h"
#include "zem_gui_value.h"

namespace {

// Two kinds of test share these helpers. The markup tests treat the Video page as plain text and
// count or locate pieces of it, with no game running. The others use a fixture that opens a page,
// finds a widget by name and turns its box into mouse events, which pass through the event queue
// before the game sees them. Effects are then read in two places: the live Settings record right
// after the input, and the two saved files once the page has been left. Screen changes run as
// transitions, so they must be settled before the current screen or its widgets are looked at.
int count_of(std::string const& text, std::string const& part) {
    int n = 0;
    // The search resumes behind the last match, so matches do not overlap: "aa" is counted twice
    // in "aaaa". The part must not be empty, because an empty one would be found at the same place
    // without end.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) n++;
    return n;
}

// The widths sit on both sides of a column change, such as 223 and 224. Auto and ten sizes make 11
// options, so the resolution rows are 11 divided by the columns, rounded up: 6 rows for 2 columns,
// 4 for 3, 2 for 6.
TEST(SettingsVideoMarkup, ColumnsFontRowsAndResolutionRows) {
    struct Case {
        int sw;
        int cols;
        int font_rows;
        int res_rows;  // Auto's row and one per "<tr>" before a size
    } cases[] = {
        {100, 1, 2, 11}, {133, 1, 2, 11}, {134, 1, 2, 11}, {223, 1, 2, 11},
        {224, 2, 2, 6},  {314, 3, 2, 4},  {584, 6, 1, 2},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(settings_video_cols(c.sw), c.cols) << c.sw;
        std::string m = settings_video_markup(c.sw, false);
        size_t font = m.find("Font Size"), res = m.find("Resolution"), quality = m.find("Quality");
        // npos is the largest size_t, so a missing "Font Size" or "Resolution" fails the
        // comparison. It has to be an ASSERT, since substr below throws when its start is npos.
        ASSERT_TRUE(font < res && res < quality) << c.sw;
        // The box's row, the spacer and the next heading besides the font rows.
        EXPECT_EQ(count_of(m.substr(font, res - font), "<tr>"), c.font_rows + 3) << c.sw;
        EXPECT_EQ(count_of(settings_video_res_cells(c.cols), "<tr>"), c.res_rows) << c.sw;
        // The options are the same at every width; the column count moves only the row breaks.
        EXPECT_EQ(count_of(m, "name='vres'"), 11) << c.sw;
    }
}

// A value packs a size as width * 65536 + height: 1920 * 65536 + 1080 = 125830200. Auto is -1,
// which no packed size can equal.
TEST(SettingsVideoMarkup, SizesLargestFirstWithTheirValues) {
    // Three columns: Auto and the two largest share the first row.
    std::string first =
        "<tr><td><input type='option' name='vres' value='-1' title='Auto' />"
        "<td><input type='option' name='vres' value='125830200' title='1920x1080' />"
        "<td><input type='option' name='vres' value='104858500' title='1600x900' /><tr><td>";
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(settings_video_res_cells(3).rfind(first, 0), 0u);
    std::string m = settings_video_res_cells(1);
    char const* order[] = {"1920x1080", "1600x900", "1280x720", "1024x768", "1136x640",
                           "640x960",   "800x600",  "640x640",  "640x480",  "480x320"};
    size_t at = 0;
    for (char const* t : order) {
        // The quotes belong to the search text, so a size cannot match inside a longer one.
        size_t next = m.find(std::string("title='") + t + "'");
        ASSERT_NE(next, std::string::npos) << t;
        EXPECT_GT(next, at) << t;
        at = next;
    }
    EXPECT_NE(m.find("value='" + std::to_string(1280 * 65536 + 720) + "' title='1280x720'"), std::string::npos);
}

TEST(SettingsVideoMarkup, GameSizeOnlyWhenAsked) {
    EXPECT_EQ(settings_video_markup(640, false).find("gsize"), std::string::npos);
    std::string m = settings_video_markup(640, true);
    EXPECT_NE(m.find("<input type='option' name='gsize' value='320' title='23 Planets' />"), std::string::npos);
    // If "Game Size" were missing, find would give npos and the comparison would fail, so this
    // checks presence as well as order.
    EXPECT_LT(m.find("Game Size"), m.find("Quality"));
}

// ---- in the shell ----

class SettingsShell : public ShellGame {
protected:
    // Puts every test in a 640 by 480 window, whatever settings the base fixture started with. The
    // first two rows of the video mode test rely on that size, as their clicks create no window.
    // The transition of the start screen is finished before the window is replaced.
    void SetUp() override {
        ShellGame::SetUp();
        settle();
        g->settings.vres = 640 * 65536 + 480;
        g->settings.vfull = -1;
        g->settings.vsize = 640;
        g->do_chvideo();
        settle();
    }
    void settle() {
        while (game_trans_active()) game_trans_loop(*g, 1.0f);
    }
    // One frame of the current screen: loop and paint.
    void frame() {
        // A transition still running from the last input is completed first, so the loop and paint
        // below act on the screen it leads to.
        settle();
        g->view.state_loop(1 / 60.0f);
        game_trans_fbo0();
        g->view.state_paint();
    }
    void open(char const* name) {
        g->view.push(name, 2);
        settle();
        frame();
    }
    // Null when the top screen is not a settings page. named() passes that null on, and click()
    // and drag() report it as a failure.
    MenusSettingsPage* page() { return dynamic_cast<MenusSettingsPage*>(g->view.get_state(0)); }
    // Options of one group share a name, so a name alone gives the first of them, while a value
    // picks the option whose value prints as that text. Widgets that are not option boxes never
    // match when a value is given.
    Widget* named(char const* name, char const* value = nullptr) {
        MenusSettingsPage* p = page();
        if (!p) return nullptr;
        for (Widget* w : p->root._list_descendants()) {
            if (w->name != name) continue;
            auto* o = dynamic_cast<OptionBox*>(w);
            if (!value || (o && o->value.__str__() == value)) return w;
        }
        return nullptr;
    }
    // SDL events at a point in UI coordinates, through the whole shell.
    void push_mouse(Uint32 type, float x, float y) {
        int ww = 0, wh = 0;
        shell_get_size(&ww, &wh);
        // Scales UI units to window pixels and cuts off the fraction: in a 640 pixel window
        // showing 400 units, x = 100 becomes pixel 160.
        int px = (int)(x * ww / game_get_sw()), py = (int)(y * wh / game_get_sh());
        SDL_Event ev = shell_mouse_event(type, px, py, SDL_BUTTON_LEFT, down_ ? SDL_BUTTON_LMASK : 0);
        // Updated after the event is built, so the press itself carries no held button, while the
        // motions of a drag and the release do.
        if (type != SDL_MOUSEMOTION) down_ = type == SDL_MOUSEBUTTONDOWN;
        SDL_PushEvent(&ev);
        pump();
    }
    void push_key(SDL_Keycode key) {
        shell_push_key(key);
        pump();
    }
    void pump() {
        Event e;
        while (driver_event_poll(&e)) g->event(e);
    }
    // The box is read once, before any event, and w is not touched afterwards: a click that
    // re-creates the window also rebuilds the page and its widgets. The closing frame lets the
    // page act on the click before the test checks it.
    void click(Widget* w) {
        ASSERT_NE(w, nullptr);
        GfxRect r = gui_abs_box(w);
        float x = r.x + r.w / 2, y = r.y + r.h / 2;
        push_mouse(SDL_MOUSEMOTION, x, y);
        push_mouse(SDL_MOUSEBUTTONDOWN, x, y);
        push_mouse(SDL_MOUSEBUTTONUP, x, y);
        frame();
    }
    // Presses a slider at fraction f0 of its width, drags to f1, releases.
    void drag(Widget* w, float f0, float f1) {
        ASSERT_NE(w, nullptr);
        GfxRect r = gui_abs_box(w);
        float y = r.y + r.h / 2;
        push_mouse(SDL_MOUSEMOTION, r.x + r.w * f0, y);
        push_mouse(SDL_MOUSEBUTTONDOWN, r.x + r.w * f0, y);
        // Four even steps, the last exactly at f1. From 0.3 to 0.02 the pointer passes 0.23, 0.16
        // and 0.09, and the release adds no further movement.
        for (int i = 1; i <= 4; i++) push_mouse(SDL_MOUSEMOTION, r.x + r.w * (f0 + (f1 - f0) * i / 4), y);
        push_mouse(SDL_MOUSEBUTTONUP, r.x + r.w * f1, y);
        frame();
    }
    // A 32-bit field as both saved settings files hold it (INT32_MIN when
    // a file is missing or the two differ).
    int32_t saved(size_t offset) {
        int32_t v[2] = {INT32_MIN, INT32_MIN};
        std::string files[2] = {driver_cloud_load("settings-cloud.dat"), ""};
        settings_doc_load("settings-local.dat", files[1]);
        for (int i = 0; i < 2; i++)
            if (files[i].size() >= offset + 4) memcpy(&v[i], files[i].data() + offset, 4);
        return v[0] == v[1] ? v[0] : INT32_MIN;
    }
    bool down_ = false;
};

TEST_F(SettingsShell, EntriesSendThePlayerOn) {
    struct Case {
        char const* preboard;  // null: no first-run answer
        char const* entry;
        char const* lands;
    } cases[] = {
        {nullptr, "menus_settings", "menus_settings_audio"},
        {"OK", "menus_settings", "menus_login"},
        {"NO", "menus_settings", "menus_settings_audio"},
        {"OK", "menus_settings_popup", "menus_settings_audio"},
        {"OK", "menus_settings_account", "menus_login"},
    };
    // Kept as a copy, because the current name changes with every push.
    std::string first = g->view.current;
    for (auto const& c : cases) {
        // The answer is stored without a terminating zero. Tests here that change preboard.txt
        // directly call preboard_reset before they open a screen.
        if (c.preboard) ASSERT_TRUE(settings_doc_save("preboard.txt", c.preboard, strlen(c.preboard)));
        else settings_doc_remove("preboard.txt");
        preboard_reset();
        g->view.push(c.entry, 2);
        settle();
        EXPECT_STREQ(g->view.current, c.lands) << c.entry << " " << (c.preboard ? c.preboard : "-");
        // The landing page sits directly on the starting screen: the entry has replaced itself and
        // leaves no screen between them. One pop therefore restores the start for the next row.
        EXPECT_STREQ(g->view.stack[1], first.c_str());
        g->view.pop(-1);
        settle();
    }
}

// Toggles hold 1 for on and -1 for off, so the two clicks start from opposite values to cover both
// directions. The slider ends at 2% of its width, where the expected value is 5.
TEST_F(SettingsShell, ControlAndMoreTogglesAndSlider) {
    Settings& s = g->settings;
    s.ui_lefty = -1;
    s.ui_colorblind = 1;
    s.ui_percent = 50;
    s.ui_multitouch = 7;  // no widget: left alone
    open("menus_settings_controls");
    click(named("ui_lefty"));
    click(named("ui_colorblind"));
    drag(named("ui_percent"), 0.3f, 0.02f);
    EXPECT_EQ(s.ui_lefty, 1);
    EXPECT_EQ(s.ui_colorblind, -1);
    EXPECT_EQ(s.ui_percent, 5);
    EXPECT_EQ(s.ui_multitouch, 7);
    // The tab bar goes to More: leaving saves.
    click(page()->find("tab:settings:options"));
    EXPECT_STREQ(g->view.current, "menus_settings_options");
    EXPECT_EQ(saved(offsetof(Settings, ui_lefty)), 1);
    EXPECT_EQ(saved(offsetof(Settings, ui_percent)), 5);
    // The test has not set ui_box, so the expectation follows from whatever it held: 1 turns to
    // -1, anything else to 1.
    int box = s.ui_box;
    click(named("ui_box"));
    EXPECT_EQ(s.ui_box, box == 1 ? -1 : 1);
    push_key(SDLK_ESCAPE);
    EXPECT_STRNE(g->view.current, "menus_settings_options");
    EXPECT_EQ(saved(offsetof(Settings, ui_box)), s.ui_box);
    // The untouched field has survived two saves, one on the tab change and one on Escape, so the
    // whole record is written and not just the fields with widgets.
    EXPECT_EQ(saved(offsetof(Settings, ui_multitouch)), 7);
}

TEST_F(SettingsShell, ExtremeTogglesAndInfo) {
    Settings& s = g->settings;
    // All four start off and two are clicked, so a click that reached a neighbouring toggle would
    // show in x_retro or x_hide.
    s.x_hud = s.x_retro = s.x_pause = s.x_hide = -1;
    open("menus_settings_extreme");
    for (char const* n : {"x_hud", "x_pause"}) click(named(n));
    EXPECT_EQ(s.x_hud, 1);
    EXPECT_EQ(s.x_pause, 1);
    EXPECT_EQ(s.x_retro, -1);
    int w = 0, h = 0;
    driver_get_size(&w, &h);
    char res[64];
    // Builds the text from the driver's own numbers, so the test holds on any display: a 640 by
    // 480 size at scale 1 gives "640x480 (1.000x)".
    snprintf(res, sizeof res, "%dx%d (%.3fx)", (int)(w * driver_get_scale()), (int)(h * driver_get_scale()),
             (double)driver_get_scale());
    bool found = false;
    for (Widget* x : page()->root._list_descendants())
        if (auto* l = dynamic_cast<Label*>(x)) found = found || l->text.find(res) != std::string::npos;
    EXPECT_TRUE(found) << res;
    // Main Menu leaves and saves.
    click(page()->find("popup:done"));
    EXPECT_EQ(saved(offsetof(Settings, x_hud)), 1);
    EXPECT_EQ(saved(offsetof(Settings, x_hide)), -1);
}

TEST_F(SettingsShell, AudioVolumesAndPing) {
    Settings& s = g->settings;
    s.music = 50;
    s.sfx = 50;
    g->audio.play_music("mus-menu");
    g->audio.loop(1.0f);
    // Music must be loaded and playing first, otherwise the paused state found at the end would
    // not prove that the slider caused it.
    ASSERT_NE(game_audio_music_id(), 0);
    ASSERT_EQ(game_audio_music_paused(), 0);
    open("menus_settings_audio");
    drag(named("music"), 0.5f, 0.0f);
    EXPECT_EQ(s.music, 0);
    // Moving the music slider plays no ping. This also shows the sound was not there before the
    // sfx drag.
    EXPECT_FALSE(game_audio_sounds().__has__(var("sfx-ping")));
    drag(named("sfx"), 0.5f, 1.0f);
    EXPECT_EQ(s.sfx, 100);
    EXPECT_TRUE(game_audio_sounds().__has__(var("sfx-ping")));
    EXPECT_EQ(game_audio_music_paused(), 1);  // volume 0 applied at once, no audio pass ran
    push_key(SDLK_ESCAPE);
    EXPECT_EQ(saved(offsetof(Settings, music)), 0);
    EXPECT_EQ(saved(offsetof(Settings, sfx)), 100);
}

TEST_F(SettingsShell, VideoModeChangesRecreateTheWindow) {
    // The gsize options are on the page only with a stored answer, and one row below clicks them.
    settings_doc_save("preboard.txt", "OK", 2);
    preboard_reset();
    Settings& s = g->settings;
    s.vquality = 1;
    s.gsize = 640;
    open("menus_settings_video");
    // The pointer stays in use across new windows: the page object remains and its widgets are
    // rebuilt. That is why the counter is read through v while widgets are looked up again after
    // each click.
    auto* v = dynamic_cast<MenusSettingsVideo*>(page());
    ASSERT_NE(v, nullptr);
    int const r800 = 800 * 65536 + 600, r640 = 640 * 65536 + 480;
    // The rows build on each other. A new vsize re-creates the window but keeps its pixel size,
    // and leaving full screen has to bring back 640 by 480. The full screen size depends on the
    // display, so it is not checked.
    struct Case {
        char const* name;
        int value;
        int chvideo;  // windows re-created by the click
        int w, h;     // the window afterwards (0: not checked)
    } cases[] = {
        {"vquality", 3, 0, 640, 480}, {"gsize", 320, 0, 640, 480}, {"vres", r800, 1, 800, 600},
        {"vres", r640, 1, 640, 480},  {"vsize", 400, 1, 640, 480}, {"vfull", 1, 1, 0, 0},
        {"vfull", -1, 1, 640, 480},
    };
    for (auto const& c : cases) {
        std::string value = std::to_string(c.value);
        int before = v->chvideo_count;
        // Time passes before the next click: the window system's events
        // about the new window arrive.
        pump();
        frame();
        click(named(c.name, value.c_str()));
        EXPECT_EQ(v->chvideo_count - before, c.chvideo) << c.name << "=" << value;
        // The page, built anew after a new window, shows the value.
        Widget* leader = named(c.name);
        ASSERT_NE(leader, nullptr) << c.name;
        EXPECT_EQ(leader->get_value().__str__(), value) << c.name;
        int w = 0, h = 0;
        shell_get_size(&w, &h);
        if (c.w) {
            EXPECT_EQ(w, c.w) << c.name << "=" << value;
            EXPECT_EQ(h, c.h) << c.name << "=" << value;
        }
    }
    EXPECT_EQ(s.vquality, 3);
    EXPECT_EQ(s.gsize, 320);
    EXPECT_EQ(s.vsize, 400);
    EXPECT_EQ(s.vfull, -1);
    EXPECT_EQ(s.vres, r640);
    push_key(SDLK_ESCAPE);
    EXPECT_EQ(saved(offsetof(Settings, vres)), r640);
    EXPECT_EQ(saved(offsetof(Settings, gsize)), 320);
}

TEST_F(SettingsShell, GameSizeNeedsTheFirstRunAnswer) {
    settings_doc_remove("preboard.txt");
    preboard_reset();
    open("menus_settings_video");
    EXPECT_EQ(named("gsize"), nullptr);
    // Shows that the page did open; without it, a null gsize could simply mean that no page was
    // there.
    EXPECT_NE(named("vquality"), nullptr);
}

// The page is opened while the folder still exists, so the failure comes from the save on leaving.
TEST_F(SettingsShell, FailedSaveIsLogged) {
    open("menus_settings_controls");
    // A plain file where the documents folder should be.
    std::string aside = tmp.root + "/docs-aside";
    ASSERT_EQ(rename(tmp.docs.c_str(), aside.c_str()), 0);
    FILE* f = fopen(tmp.docs.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    {
        LogCapture log;
        push_key(SDLK_ESCAPE);
        EXPECT_TRUE(log.has("settings: saving failed"));
    }
    // The plain file has to go first, since a folder cannot be renamed onto an existing file.
    remove(tmp.docs.c_str());
    rename(aside.c_str(), tmp.docs.c_str());
}

TEST_F(SettingsShell, MatchBehindKeepsRunning) {
    start_mod("main.lua", "function init() end\n");
    ASSERT_NE(g->mods_api, nullptr);
    ASSERT_TRUE(game_server_init(*g, 0, ""));
    g->mods_api->param_set("state", var("pause"));
    // A reference, so later reads see the running clock; the copies named before hold the earlier
    // moment.
    float& clock = g->data.kestro.clock;
    for (char const* name : {"menus_settings_audio", "menus_settings_video", "menus_settings_controls",
                             "menus_settings_options", "menus_settings_extreme"}) {
        g->view.next(name, -1);
        settle();
        // Read after settle, so the comparison covers the one frame below and not the change of
        // page.
        float before = clock;
        frame();
        EXPECT_GT(clock, before) << name;
    }
    // The frame that re-creates the window does not step the match.
    g->view.next("menus_settings_video", -1);
    frame();
    float before = clock;
    // click() ends with one frame, and that is the frame in which the window is re-created. vsize
    // starts at 640, so 480 is a real change.
    click(named("vsize", "480"));
    EXPECT_EQ(clock, before);
    frame();
    EXPECT_GT(clock, before);
    // Without an endpoint nothing moves.
    game_server_deinit(*g);
    before = clock;
    frame();
    EXPECT_EQ(clock, before);
}

}  // namespace
