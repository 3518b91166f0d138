// The front-end screens' shared pieces in the real shell: the first-run
// status document, the settings tab bar, the scrolling wrapper and the
// painting of the screen below a veiled one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "game_settings.h"
#include "html2gui.h"
#include "menus_common.h"
#include "mods.h"
#include "mods_api.h"
#include "net.h"
#include "shell_game.h"

namespace {

class MenusCommon : public ShellGame {};

TEST_F(MenusCommon, PreboardDocumentTable) {
    // With present false no document is saved at all, and text serves only the failure message. A
    // missing and an empty document both read as -2, exactly "OK" as 1, anything else as -1.
    struct Case {
        bool present;
        char const* text;
        int want;
    } cases[] = {
        // The comparison is exact: a line end or blanks around "OK" read
        // as another answer, and white space alone is not empty.
        {false, "", -2}, {true, "", -2},       {true, "OK", 1},       {true, "OK\n", -1},
        {true, "OK\r\n", -1}, {true, " OK \t", -1}, {true, "\n", -1},      {true, "O K", -1},
        {true, "OKAY", -1}, {true, "ok", -1},     {true, "FAIL\n", -1}, {true, "FAIL", -1},
        {true, "x", -1},
    };
    for (Case const& c : cases) {
        // Each pass ends by saving "OK", so the document is removed first; otherwise a row without
        // one would read what an earlier pass left.
        settings_doc_remove("preboard.txt");
        if (c.present) {
            ASSERT_TRUE(settings_doc_save("preboard.txt", c.text, std::strlen(c.text)));
        }
        // Drops the cached status so that the next get reads the document; without it the rows
        // would all see the first answer.
        preboard_reset();
        EXPECT_EQ(preboard_get(), c.want) << "'" << c.text << "' present " << c.present;
        // Cached: a changed document is not read again.
        settings_doc_save("preboard.txt", "OK", 2);
        // The document now says "OK", which would read as 1, so the rows wanting -1 or -2 show
        // that the cache answered.
        EXPECT_EQ(preboard_get(), c.want);
    }
}

TEST_F(MenusCommon, PreboardSetWritesAndReadsBack) {
    // status is what is set, text what must land in the document, and reread what comes back once
    // the cache is dropped. An unknown status such as 7 is returned as 7 while cached, but is
    // written as empty text and so reads back as -2.
    struct Case {
        int status;
        char const* text;
        int reread;
    } cases[] = {{1, "OK", 1}, {-1, "FAIL", -1}, {-2, "", -2}, {7, "", -2}};
    for (Case const& c : cases) {
        preboard_set(c.status);
        EXPECT_EQ(preboard_get(), c.status);
        // No row expects this text, so a load that leaves the string untouched fails the
        // comparison, even in the rows that expect an empty document.
        std::string text = "unread";
        settings_doc_load("preboard.txt", text);
        EXPECT_EQ(text, c.text) << c.status;
        preboard_reset();
        EXPECT_EQ(preboard_get(), c.reread) << c.status;
    }
}

// The settings bar: which tabs show, how wide, which is current.
TEST_F(MenusCommon, SettingsBarTable) {
    char const* const all[] = {"account", "audio", "video", "extreme", "controls", "options"};
    // The account tab needs a preboard status of 1 and no client; the extreme tab needs a '!'
    // anywhere in the player's name. The other four always show. In the last row the current tab
    // is account, which is hidden, so no shown tab may be marked current.
    struct Case {
        int preboard;
        bool client;
        char const* name;
        int vsize;
        char const* tab;
        std::vector<char const*> shown;
    } cases[] = {
        {1, false, "", 640, "audio", {"account", "audio", "video", "controls", "options"}},
        {1, false, "!x", 640, "video", {"account", "audio", "video", "extreme", "controls", "options"}},
        {1, true, "", 640, "audio", {"audio", "video", "controls", "options"}},
        {1, true, "!x", 480, "extreme", {"audio", "video", "extreme", "controls", "options"}},
        {-1, false, "", 480, "controls", {"audio", "video", "controls", "options"}},
        {-2, false, "x!", 640, "options", {"audio", "video", "controls", "options"}},
        {-1, false, "!", 640, "account", {"audio", "video", "extreme", "controls", "options"}},
    };
    // The current tab is recognised by its image, which relies on loading the same name again
    // giving the same handle.
    int tab0 = gfx_img_load("gui-tab0");
    for (Case const& c : cases) {
        preboard_set(c.preboard);
        if (c.client) g->client = new NetClient();
        snprintf(g->settings.name, sizeof g->settings.name, "%s", c.name);
        g->settings.vsize = c.vsize;
        // Read after vsize is set, so that the widths are checked against the screen size this row
        // uses.
        int sw = game_get_sw();
        Container root;
        settings_tabs_init(*g, root, c.tab);
        root.resize();
        std::string label = std::string(c.tab) + " name '" + c.name + "' pb " + std::to_string(c.preboard);
        // Walks every known tab rather than just the shown ones, so that a tab which should be
        // hidden is caught too.
        for (char const* t : all) {
            std::string key = std::string("tab:settings:") + t;
            Widget* w = root.find(key.c_str());
            bool want = std::find_if(c.shown.begin(), c.shown.end(),
                                     [&](char const* s) { return std::strcmp(s, t) == 0; }) != c.shown.end();
            EXPECT_EQ(w != nullptr, want) << label << " tab " << t;
            if (!w) continue;
            // The tabs share the width equally by integer division: with five tabs, a width of 853
            // would give 170 each and leave 3 over.
            EXPECT_EQ((int)w->style.base().w, sw / (int)c.shown.size()) << label << " tab " << t;
            bool current = std::strcmp(t, c.tab) == 0;
            // Compares both ways: the current tab must have this image and the others must not.
            EXPECT_EQ(w->style.base().bg_image == tab0, current) << label << " tab " << t;
            EXPECT_EQ(w->_is_focus(), current) << label << " tab " << t;
        }
        delete g->client;
        // Cleared so that the next row with client false really runs without one.
        g->client = nullptr;
    }
    g->settings.name[0] = 0;
}

TEST_F(MenusCommon, ScrollboxScrollsOnlyTallContent) {
    int sw = game_get_sw(), sh = game_get_sh();
    // A width or height above zero is the size itself; zero or less is added to the screen's. So 0
    // means the full width, and -88 the screen height less 88.
    struct Case {
        int rows;
        int width, height;
        bool scrolls;
    } cases[] = {{1, 0, -88, false}, {60, 0, -88, true}, {1, 300, 200, false}, {60, 300, 200, true}};
    for (Case const& c : cases) {
        std::string m = "<table>";
        for (int i = 0; i < c.rows; i++) m += "<tr><td><p>row " + std::to_string(i) + "</p>";
        m += "</table>";
        Container root;
        Container* box = menus_scrollbox(html2gui(m, var(VAR_DICT, 0)), c.width, c.height);
        root.add(box, 0, 44);
        root.resize();
        int want_w = c.width > 0 ? c.width : sw + c.width;
        int want_h = c.height > 0 ? c.height : sh + c.height;
        EXPECT_EQ((int)box->style.base().w, want_w);
        EXPECT_EQ((int)box->style.base().h, want_h);
        // Short or tall, the wrapper holds a single child: the content itself, or the scrolling
        // pair around it.
        ASSERT_EQ(box->children.size(), 1u);
        ScrollBox2* bar = dynamic_cast<ScrollBox2*>(box->children[0]);
        EXPECT_EQ(bar != nullptr, c.scrolls) << c.rows << " rows in " << want_h;
        if (bar) {
            // The pair's inner box is the one that scrolls, and its value of 0 means it starts at
            // the top.
            EXPECT_NE(dynamic_cast<ScrollBox*>(bar->box), nullptr);
            EXPECT_EQ(bar->box->get_value_i(), 0);
        }
    }
}

// A screen that veils the one below: paints it, then counts itself.
class VeilScreen : public State {
public:
    VeilScreen(Game& g, std::vector<std::string>& log, std::string n) : State(g), log_(log), name(std::move(n)) {}
    void init() override {}
    void paint() override {
        // Painting below comes before the push, so the log reads from the bottom of the stack up.
        // The screens share one vector, which makes its order the paint order across all of them.
        menus_paint_below(*game, this);
        log_.push_back(name);
    }
    void event(Event) override {}
    void loop(float) override {}
    std::vector<std::string>& log_;
    std::string name;
};

// Painting starts at the top entry, and each screen first asks for the one under it. In the second
// row both t_error entries are the same object, so the position in the stack has to be tracked:
// looking up the screen by its pointer would find the top entry again and never reach t_base.
TEST_F(MenusCommon, PaintBelowPaintsEachEntryOnceNeverItself) {
    std::vector<std::string> log;
    GameView::register_state("t_base", new VeilScreen(*g, log, "base"));
    GameView::register_state("t_store", new VeilScreen(*g, log, "store"));
    GameView::register_state("t_error", new VeilScreen(*g, log, "error"));
    struct Case {
        std::vector<char const*> stack;  // top first
        std::vector<std::string> painted;
    } cases[] = {
        {{"t_error", "t_store", "t_base"}, {"base", "store", "error"}},
        {{"t_error", "t_error", "t_base"}, {"base", "error", "error"}},
        {{"t_error"}, {"error"}},
        {{"t_store", "t_error", "t_store", "t_base"}, {"base", "store", "error", "store"}},
    };
    for (Case const& c : cases) {
        // The view is built by hand for each row and put back afterwards, so the shell gets its
        // own screens again.
        GameView saved = g->view;
        // Slots past the row's names must be empty, or entries of the previous view would count as
        // screens below.
        std::memset(g->view.stack, 0, sizeof g->view.stack);
        for (size_t i = 0; i < c.stack.size(); i++)
            snprintf(g->view.stack[i], GAMEVIEW_NAME_MAX, "%s", c.stack[i]);
        // Has to agree with the top of the stack, since nothing was pushed that would set it.
        snprintf(g->view.current, GAMEVIEW_NAME_MAX, "%s", c.stack[0]);
        log.clear();
        g->view.state_paint();
        EXPECT_EQ(log, c.painted) << c.stack[0] << " over " << c.stack.size() - 1;
        g->view = saved;
    }
}

}  // namespace

namespace {

// The settings screens keep a network match going, and nothing else.
TEST_F(MenusCommon, SettingsLoopStepsOnlyANetworkMatch) {
    // The mod counts its own loop calls and publishes the count as the param n, which is how the
    // test sees a step from outside.
    start_mod("count.lua", "n = 0\nfunction init() k2_param_set('state', '') end\n"
                           "function loop(t) n = n + 1 k2_param_set('n', n) end\nfunction event(e) end\n");
    ASSERT_NE(g->mods_api, nullptr);
    // With both a client and a server present the match still steps once, not twice.
    struct Case {
        bool client, server;
        int steps;
    } cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 1}, {true, true, 1}};
    for (Case const& c : cases) {
        if (c.client) g->client = new NetClient();
        if (c.server) g->server = new NetClient();
        // The count runs on through the rows, so each one compares against its own starting value.
        int before = (int)g->mods_api->param_get("n").__num__();
        settings_loop(*g, 1 / 60.0f);
        EXPECT_EQ((int)g->mods_api->param_get("n").__num__() - before, c.steps) << c.client << c.server;
        // Either pointer may be null here, for which delete does nothing; both are then cleared so
        // that the next row starts without a network.
        delete g->client;
        delete g->server;
        g->client = g->server = nullptr;
    }
    mods_deinit(*g);
}

}  // namespace
