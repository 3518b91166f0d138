// The mod's GUI pages and console on a real window: which widgets each
// layout builds and where, what a rebuild carries over, the Lua access by
// name, the console's keys and what it paints.
#include <gtest/gtest.h>

#include <SDL_opengl.h>

#include <fstream>
#include <string>
#include <vector>

#include "bilevel_png.h"
#include "game.h"
#include "kestro_ui.h"
#include "game_icon.h"
#include "game_view.h"
#include "html2gui.h"
#include "mods.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "log_capture.h"
#include "shell_game.h"
#include "zem_base64.h"
#include "zem_gfx.h"
#include "zem_gui_input.h"
#include "zem_gui_label.h"
#include "zem_log.h"

namespace {

// A screen that answers "lobby:split" as told.
class SplitScreen : public State {
public:
    explicit SplitScreen(Game& g) : State(g) {}
    void init() override {}
    void paint() override {}
    void event(Event) override {}
    void loop(float) override {}
    // Answers the one question with the current value of split, so a test can switch the layout
    // between two rebuilds. Any other message gets an empty var.
    var call(var msg) override {
        if (msg.__type__() == VAR_STRING && msg.__str__() == "lobby:split") return var(split);
        return var();
    }
    bool split = false;
};

// The hidden "_page" field identifies a page across rebuilds, and "who" is a text field whose
// value the tests set and read.
std::string const kPage =
    "<table><tr><td><input type=hidden name=_page value=one/></td></tr>"
    "<tr><td><input type=text name=who value=''/></td></tr></table>";
std::string const kTabs = "<table><tr><td><p>The first tab</p></td></tr></table>";

class ModsGui : public ShellGame {
protected:
    // The mod is started before the screen is shown. The screen goes in under a name first,
    // because view.next looks it up by that name.
    void SetUp() override {
        ShellGame::SetUp();
        _mods_gui_forget();
        start_mod("main.lua", "function _init() end\nfunction _loop(t) end\n"
                              "function _event(e) k2.last = e.type end\n");
        ASSERT_NE(g->mods_api, nullptr);
        screen = new SplitScreen(*g);
        GameView::register_state("test_split", screen);
        g->view.next("test_split", -1);
        g->ui.screen[3] = (float)game_get_sh();
    }
    // Reads the pointer afresh on each call, so no reference is kept across a restart of the mods.
    ModsAPI& api() { return *g->mods_api; }
    // Goes through param_set, which rebuilds the widgets at once for a page parameter. Tests that
    // change several parameters for a single rebuild write to params directly and then call
    // _gui_init.
    void set(char const* key, std::string const& v) { api().param_set(key, var(v)); }
    // Lists direct children in their order, with "-" for one without a name, so that unnamed boxes
    // still count in the comparison.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (Widget* w : api().children) out.push_back(w->name.empty() ? "-" : w->name);
        return out;
    }
    Widget* find(char const* n) { return mods_gui_find(&api(), n); }
    SplitScreen* screen = nullptr;
};

using Names = std::vector<std::string>;

TEST_F(ModsGui, EachLayoutBuildsItsChildrenInOrder) {
    std::string long_page = "<table><tr><td><p>page</p></td></tr></table>";
    // A page of 16 characters counts as no page: the tabs layout then leaves out its "html" child.
    std::string short_page = "<p>sixteen chars";  // 16 characters
    ASSERT_EQ(short_page.size(), 16u);
    // Each row is one rebuild. The split answer adds "xhtmlbox" to both lobby layouts, which then
    // come out alike; without it, xlobby has the same children as xtabs.
    struct Case {
        char const* state;
        bool split;
        bool remove_quit;
        std::string html;
        Names want;
    } cases[] = {
        {"menu", false, false, long_page, {"none", "html", "quit", "settings"}},
        {"play", false, true, long_page, {"none", "html", "settings"}},
        {"tabs", false, false, long_page, {"none", "tabs", "html"}},
        {"tabs", false, false, short_page, {"none", "tabs"}},
        {"xtabs", false, false, long_page, {"none", "tabs", "-", "quit"}},
        {"lobby", false, false, long_page, {"none", "tabs", "htmlbox", "quit", "settings"}},
        {"lobby", true, false, long_page, {"none", "tabs", "xhtmlbox", "htmlbox", "quit", "settings"}},
        {"xlobby", false, false, long_page, {"none", "tabs", "-", "quit"}},
        {"xlobby", true, false, long_page, {"none", "tabs", "xhtmlbox", "htmlbox", "quit", "settings"}},
    };
    for (Case const& c : cases) {
        // The inputs are all in place before the one call of _gui_init, so no half-changed state
        // is laid out in between.
        screen->split = c.split;
        api().params["remove_quit"] = var(c.remove_quit);
        api().params["tabs"] = var(kTabs);
        api().params["state"] = var(c.state);
        api().params["html"] = var(c.html);
        api()._gui_init(1);
        EXPECT_EQ(names(), c.want) << c.state << " split " << c.split;
    }
}

TEST_F(ModsGui, PlacesTheBoxesOnTheScreen) {
    int sw = game_get_sw(), sh = game_get_sh();
    screen->split = true;
    api().params["tabs"] = var(kTabs);
    api().params["xhtml"] = var("<p>side</p>");
    api().params["state"] = var("lobby");
    api().params["html"] = var(kPage);
    api()._gui_init(1);
    Widget* tabs = find("tabs");
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->w, sw);
    EXPECT_EQ(tabs->h, 44);
    Widget* x = find("xhtmlbox");
    ASSERT_NE(x, nullptr);
    // The side page starts at half the width, directly below the tabs, which are 44 high.
    EXPECT_EQ(x->x, sw / 2);
    EXPECT_EQ(x->y, 44);
    Widget* settings = find("settings");
    ASSERT_NE(settings, nullptr);
    // A square of 44 in the bottom right corner, so its position is the screen size less 44 both
    // ways.
    EXPECT_EQ(settings->x, sw - 44);
    EXPECT_EQ(settings->y, sh - 44);
    EXPECT_EQ(settings->w, 44);
    Widget* quit = find("quit");
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->w, 44);

    // Sizes of zero or below are taken from the screen: height -88 gives sh - 88, and width 0
    // gives the full width less 11.
    Widget* sb = lobby_scrollbox(new Widget(), 0, -88, "probe");
    Widget* inner = sb->find("probe");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->style.base().w, sw - 11);
    EXPECT_EQ(inner->style.base().h, sh - 88);
    // The box was not added to any parent, so the test has to delete it.
    delete sb;
}

TEST_F(ModsGui, ShortPagesDoNotScrollTallOnesDo) {
    api().params["state"] = var("menu");
    set("html", "<p>short</p>");
    EXPECT_EQ(find("_scrollbox"), nullptr);
    std::string tall = "<table>";
    // Two hundred rows are taller than the window, which is what makes the layout add a scroll
    // box.
    for (int i = 0; i < 200; i++) tall += "<tr><td><p>row</p></td></tr>";
    tall += "</table>";
    set("html", tall);
    EXPECT_NE(find("_scrollbox"), nullptr);
}

TEST_F(ModsGui, RebuildsCarryOverScrollFocusAndValues) {
    std::string tall = "<table><tr><td><input type=hidden name=_page value=one/></td></tr>"
                       "<tr><td><input type=text name=who value=''/></td></tr>";
    for (int i = 0; i < 200; i++) tall += "<tr><td><p>row</p></td></tr>";
    std::string other = tall;
    // Both texts have 9 characters, so the pages differ in nothing but the identity in "_page".
    other.replace(other.find("value=one"), 9, "value=two");
    std::string nameless = tall;
    // Renames the hidden field and leaves the rest alone, so the page has the same widgets but no
    // identity.
    nameless.replace(nameless.find("name=_page"), 10, "name=_other");
    // With keep 0 the state is carried over only if "_page" is the same before and after; with
    // keep 1 it is carried over even to another page.
    struct Case {
        int keep;
        std::string next;
        bool kept;
    } cases[] = {
        {0, tall, true}, {1, tall, true}, {0, other, false}, {1, other, true},
    };
    for (Case const& c : cases) {
        api().params["state"] = var("menu");
        api().params["html"] = var(tall);
        // Builds the starting page for each case, and the lines below then set scroll, text and
        // focus anew, so nothing depends on the case before.
        api()._gui_init(0);
        ASSERT_NE(find("_scrollbox"), nullptr);
        find("_scrollbox")->set_value_i(120);
        find("who")->set_value(var("typed"));
        find("who")->_focus();
        api().params["html"] = var(c.next);
        api()._gui_init(c.keep);
        // The widgets are looked up again after the rebuild, since pointers from before it may no
        // longer be valid.
        EXPECT_EQ(find("_scrollbox")->get_value_i() == 120, c.kept) << c.keep;
        EXPECT_EQ(find("who")->get_value().__str__() == "typed", c.kept) << c.keep;
        EXPECT_EQ(find("who")->style.focus != 0, c.kept) << c.keep;
    }
    // No "_page" on either side: "" before, "_unknown" after.
    api().params["html"] = var(nameless);
    api()._gui_init(0);
    find("who")->set_value(var("typed"));
    // The two defaults differ, so the same text without "_page" is not taken for the same page,
    // and the field starts out empty.
    api()._gui_init(0);
    EXPECT_EQ(find("who")->get_value().__str__(), "");
}

TEST_F(ModsGui, SidePageKeepsItsScrollWhileItsTextStays) {
    screen->split = true;
    std::string side = "<table>";
    for (int i = 0; i < 200; i++) side += "<tr><td><p>line</p></td></tr>";
    side += "</table>";
    api().params["state"] = var("lobby");
    api().params["xhtml"] = var(side);
    api()._gui_init(1);
    find("_xscrollbox")->set_value_i(80);
    api()._gui_init(1);
    EXPECT_EQ(find("_xscrollbox")->get_value_i(), 80);
    // The side page is recognised by its whole text. One added space makes it a new page, which
    // starts at the top even though _gui_init is called with 1.
    api().params["xhtml"] = var(side + " ");
    api()._gui_init(1);
    EXPECT_EQ(find("_xscrollbox")->get_value_i(), 0);
}

TEST_F(ModsGui, LuaReadsAndWritesWidgetsByName) {
    set("html", kPage);
    // k2.form reaches widgets by their names in both directions, and a name that no widget has
    // reads as nil instead of raising an error.
    g->mods->script("k2.form.who = 'from lua'; k2.got = k2.form.who; k2.none = k2.form.nothing == nil",
                    "test");
    EXPECT_EQ(find("who")->get_value().__str__(), "from lua");
    EXPECT_EQ(api().param_get("got").__str__(), "from lua");
    EXPECT_TRUE(api().param_get("none").__bool__());
}

TEST_F(ModsGui, ARebuildDuringADispatchKeepsTheOldWidgetsAlive) {
    set("html", kPage);
    {
        // While this object lives, widgets replaced by a rebuild are set aside instead of deleted,
        // so a handler can finish on a widget whose page it has just replaced. The end of the
        // block releases them.
        GuiDispatch dispatch;
        Widget* old = find("who");
        ASSERT_NE(old, nullptr);
        set("html", "<p>another page</p>");
        // The old widget has already left the tree, so a lookup by name misses it although its
        // memory is still valid.
        EXPECT_EQ(find("who"), nullptr);
        EXPECT_GT(gui_root_pending(), 0);
        EXPECT_EQ(old->get_value().__str__(), "");  // still readable
    }
    EXPECT_EQ(gui_root_pending(), 0);
}

// Unclosed tags, stray brackets, a megabyte of text and a run of 100000 "<" go into all three page
// parameters. The test asks that building and painting come through and that "none" is still the
// first child.
TEST_F(ModsGui, HostilePagesBuild) {
    std::string big(1 << 20, 'x');
    for (std::string const& page :
         {std::string("<table><tr><td><p>open"), std::string("<<<>>><table"), "<p>" + big + "</p>",
          std::string(100000, '<')}) {
        set("html", page);
        set("xhtml", page);
        set("tabs", page);
        api().gui_paint();
        EXPECT_EQ(api().children.front()->name, "none");
    }
}

// A page of inline pictures, one cell each.
std::string picture_page(std::vector<std::string> const& pngs) {
    // Pictures are given as base64 inside the tag and laid out 100 wide, so their height follows
    // from their proportions.
    std::string page = "<table><tr>";
    for (std::string const& png : pngs)
        page += "<td><img data='" +
                base64_encode(reinterpret_cast<unsigned char const*>(png.data()), unsigned(png.size())) +
                "' width=100></td>";
    return page + "</tr></table>";
}

// A mod replaces a page of two 5,600 x 5,600 pictures by one of a single
// large picture while a dispatch keeps the old page alive. A new picture
// that finds no room then waits, laid out at its size, and shows at the
// first paint after the old page has gone, without the mod doing anything
// more.
TEST_F(ModsGui, APictureWaitingForRoomShowsOnceTheOldPageHasGone) {
    // The old page holds 2 x 5600 x 5600, about 62.7 million pixels. Another 16.8 million (4096 x
    // 4096) still fits beside it, while 31.4 million (5600 x 5600) and 33.6 million (8192 x 4096)
    // do not.
    struct Case {
        int w, h;
        bool waits;  // for room, while the old page lives
    } const cases[] = {{4096, 4096, false}, {5600, 5600, true}, {8192, 4096, true}};
    // Counts on through all cases, so no two pictures are made from the same arguments and none
    // can stand in for another.
    uint32_t salt = 0;
    for (Case const& c : cases) {
        // Clearing and refilling here keeps what one case loaded from deciding whether the next
        // one has room.
        DataImage::cache_clear();
        DataImage::budget_refill();
        LogCapture log;
        set("html", picture_page({bilevel_png(5600, 5600, 0xff0000, ++salt), bilevel_png(5600, 5600, 0x0000ff, ++salt)}));
        api().gui_paint();
        // Walks the tree on each call, because every change of "html" makes new picture widgets
        // and leaves earlier pointers stale.
        auto pictures = [this]() {
            std::vector<DataImage*> out;
            for (Widget* w : api()._list_descendants())
                if (DataImage* d = dynamic_cast<DataImage*>(w)) out.push_back(d);
            return out;
        };
        ASSERT_EQ(pictures().size(), 2u);
        for (DataImage* d : pictures()) EXPECT_NE(d->tex, 0u);
        {
            // Keeps the old page, and with it the room its pictures take, until the end of this
            // block.
            GuiDispatch dispatch;
            set("html", picture_page({bilevel_png(c.w, c.h, 0x00ff00, ++salt)}));
            ASSERT_EQ(pictures().size(), 1u);
            DataImage* d = pictures()[0];
            EXPECT_EQ(d->waits_for_room(), c.waits) << c.w << " x " << c.h;
            // The natural width is half the width in pixels, known even while the picture waits.
            EXPECT_EQ(d->natural_w, c.w / 2);  // laid out at its size all the same
            // Height at a width of 100: 8192 x 4096 gives 50, and the square pictures give 100.
            // The layout thus does not jump when the picture shows later.
            EXPECT_EQ(d->style.base().h, 100.0f * c.h / c.w);
            // Painting while the old page lives must not load a waiting picture, since the room
            // has not been given back yet.
            api().gui_paint();
            EXPECT_EQ(d->tex != 0, !c.waits) << c.w << " x " << c.h;
        }
        // The dispatch has ended and the old page is gone, so this paint alone must be enough to
        // load the picture.
        api().gui_paint();
        ASSERT_EQ(pictures().size(), 1u);
        EXPECT_NE(pictures()[0]->tex, 0u) << c.w << " x " << c.h;
        EXPECT_FALSE(pictures()[0]->waiting());
        // The wait is logged once for the picture, although a paint also passed while it was
        // waiting.
        EXPECT_EQ(log.count("picture waits for room"), c.waits ? 1 : 0) << c.w << " x " << c.h;
    }
    set("html", kPage);
    // The page with the pictures was replaced just above, so the cache is cleared after its last
    // user has gone.
    DataImage::cache_clear();
}

// --- The console ---------------------------------------------------------

Event key(int k, int unicode = 0) {
    Event e{};
    e.type = EVT_KEYDOWN;
    e.key = k;
    e.unicode = unicode;
    return e;
}

// Only the height matters to the console tests, so x stays fixed.
Event up_at(float y) {
    Event e{};
    e.type = EVT_UP;
    e.x = 100;
    e.y = y;
    return e;
}

TEST_F(ModsGui, ConsoleKeys) {
    // A marker that must be missing after F5, to show that the restart began with fresh
    // parameters.
    api().params["before_restart"] = var(1);
    // A result of 1 means the console took the event, and 0 leaves it to the screen.
    EXPECT_EQ(mods_event_handle(*g, key(ZEM_KEY_F1)), 1);
    EXPECT_EQ(api().console_shown, 1);
    // The strip above y = 44 closes the console when released on, so 43 closes it and 44 is the
    // first row that does not.
    EXPECT_EQ(mods_event_handle(*g, up_at(44)), 1);  // to the console's widgets
    EXPECT_EQ(api().console_shown, 1);
    EXPECT_EQ(mods_event_handle(*g, up_at(43)), 1);
    EXPECT_EQ(api().console_shown, 0);
    EXPECT_EQ(mods_event_handle(*g, up_at(43)), 0);  // closed: the screen's
    // Escape belongs to the console only while it is shown; here it is closed, so the screen gets
    // the key. F2 below works with the console closed.
    EXPECT_EQ(mods_event_handle(*g, key(ZEM_KEY_ESCAPE)), 0);
    api().log_entry("one");
    EXPECT_EQ(mods_event_handle(*g, key(ZEM_KEY_F1 + 1)), 1);  // F2 clears
    EXPECT_TRUE(api().log.empty());
    EXPECT_EQ(mods_event_handle(*g, key(ZEM_KEY_F1)), 1);
    EXPECT_EQ(mods_event_handle(*g, key(ZEM_KEY_ESCAPE)), 1);
    EXPECT_EQ(api().console_shown, 0);
    EXPECT_EQ(mods_event_handle(*g, key(ZEM_KEY_F1 + 4)), 1);  // F5 restarts
    EXPECT_NE(g->mods_api, nullptr);
    EXPECT_FALSE(g->mods_api->params.__has__(var("before_restart")));
    EXPECT_EQ(g->mods_api->console_shown, 0);
}

void type_line(Game& g, std::string const& text) {
    // Typed characters travel in unicode, with no key code. The cast keeps bytes above 127 from
    // turning negative.
    for (char ch : text) mods_event_handle(g, key(0, (unsigned char)ch));
    mods_event_handle(g, key(ZEM_KEY_RETURN));
}

TEST_F(ModsGui, ConsoleRunsATypedLine) {
    mods_event_handle(*g, key(ZEM_KEY_F1));
    type_line(*g, "k2.answer = 6 * 7");
    EXPECT_EQ(api().param_get("answer").__num__(), 42);
    // The typed line is logged with "> " in front, and the newest entry is at index 0.
    EXPECT_EQ(api().log.at(0), "> k2.answer = 6 * 7");
    EXPECT_EQ(api().console_last, "k2.answer = 6 * 7");
    Widget* input = api().console.find("input");
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->get_value().__str__(), "");
    EXPECT_EQ(mods_event_handle(*g, key(ZEM_KEY_UP)), 1);
    EXPECT_EQ(input->get_value().__str__(), "k2.answer = 6 * 7");
    // Emptied first, so that the text found after F3 can only come from F3 and not from the Up key
    // before it.
    input->set_value(var(""));
    EXPECT_EQ(mods_event_handle(*g, key(ZEM_KEY_F1 + 2)), 1);  // F3
    EXPECT_EQ(input->get_value().__str__(), "k2.answer = 6 * 7");

    // A line that rebuilds the pages rebuilds the console under it.
    input->set_value(var(""));
    type_line(*g, "k2.html = '<p>new page</p>'");
    EXPECT_EQ(api().param_get("html").__str__(), "<p>new page</p>");
    // The line just run has replaced the console's widgets, so the input is looked up again; the
    // earlier pointer must not be used from here on.
    ASSERT_NE(api().console.find("input"), nullptr);
    EXPECT_EQ(api().console.find("input")->get_value().__str__(), "");
}

TEST_F(ModsGui, OnlinePlayHasNoInputLine) {
    g->online_play() = 1;
    // The console was built before the flag changed, so it has to be rebuilt for the input line to
    // go.
    modsapi_console_gui_rebuild(&api());
    EXPECT_EQ(api().console.find("input"), nullptr);
    EXPECT_NE(api().console.find("table"), nullptr);
    mods_event_handle(*g, key(ZEM_KEY_F1));
    // With no input line to recall text into, the Up key must still be taken and do no harm.
    EXPECT_EQ(mods_event_handle(*g, key(ZEM_KEY_UP)), 1);
    g->online_play() = 0;
}

TEST_F(ModsGui, ConsoleBannerShowsOnlyWithLines) {
    // Scan the banner's band for any lit pixel of its text.
    auto lit = [&]() {
        int sw = game_get_sw();
        int sh_ = game_get_sh();
        gfx_set_size(sw, sh_);
        gfx_ortho();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        modsapi_log_paint(g->mods_api);
        glFinish();
        int dw = 0, dh = 0;
        // On dense displays the drawable has more pixels than the window has units, and
        // glReadPixels counts pixels.
        SDL_GL_GetDrawableSize(SDL_GL_GetCurrentWindow(), &dw, &dh);
        // Converts 20 units into pixel rows: a drawable 1200 high for a window of 600 gives 40.
        // Rows count from the bottom in OpenGL, so this reads the lowest band of the window.
        int band = dh * 20 / sh_;
        std::vector<unsigned char> px((size_t)dw * band * 4);
        glReadPixels(0, 0, dw, band, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        // Looks at the red byte of each RGBA pixel. The background was cleared to black, so a
        // bright one comes from the banner's text.
        for (size_t i = 0; i < px.size(); i += 4)
            if (px[i] > 128) return true;
        return false;
    };
    EXPECT_FALSE(lit());
    api().log_entry("a line");
    EXPECT_TRUE(lit());
}

}  // namespace
