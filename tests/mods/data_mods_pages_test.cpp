// The pages of the data folder's mods built by the real mod GUI in a real
// window: every button the mods name is there, and a pointer click on it
// reaches the mod as its action (the practice mod then starts its match).
#include <gtest/gtest.h>

#include <string>

#include "game.h"
#include "game_view.h"
#include "mods.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "kestro.h"
#include "shell_game.h"

namespace {

class DataModPages : public ShellGame {
protected:
    void start(char const* file, var params = var(4, 0)) {
        snprintf(g->mod_file, sizeof g->mod_file, "%s/data/%s", ZEM_BINARY_DIR, file);
        mods_restart(*g, 1, params);
        ASSERT_NE(g->mods_api, nullptr);
        ASSERT_TRUE(g->mods && g->mods->is_okay());
    }
    ModsAPI& api() { return *g->mods_api; }
    Widget* find(char const* n) { return mods_gui_find(&api(), n); }
    // A press and a release at the centre of the named element, as the
    // screens hand them to the mod's pages; the action goes to the mod.
    var click(char const* name) {
        api().gui_paint();  // lays the page out
        Widget* w = find(name);
        if (!w) return var();
        float x = w->x + w->w / 2, y = w->y + w->h / 2;
        for (Widget* p = w->parent; p; p = p->parent) {
            x += p->x + p->content_x - p->scroll_x;
            y += p->y + p->content_y - p->scroll_y;
        }
        var action;
        for (int type : {EVT_MOTION, EVT_DOWN, EVT_UP}) {
            Event e{};
            e.type = type;
            e.x = x;
            e.y = y;
            var r = api().event(&e);
            if (r.__type__() == VAR_DICT && r["type"].__str__() == "onclick") action = r;
        }
        if (action.__type__() == VAR_DICT) mods_event(*g, action);
        return action;
    }
    std::string param(char const* key) { return api().param_get(key).__str__(); }
    std::string errors() {
        std::string r;
        for (auto const& l : api().log)
            if (l.find("rror") != std::string::npos || l.find("invalid") != std::string::npos) r += l;
        return r;
    }
};

TEST_F(DataModPages, EveryNamedButtonIsOnThePage) {
    struct Case {
        char const* file;
        std::vector<char const*> names;
    } const cases[] = {
        {"mod_practice.lua", {"easy", "normal", "hard"}},
        {"mod_about.lua", {"back"}},
        {"mod_client.lua", {"host", "port", "join", "leave"}},
        {"KestroLegends/KestroLegends.lua", {"map1", "leave"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.file);
        start(c.file);
        for (char const* n : c.names) EXPECT_NE(find(n), nullptr) << n;
    }
    var first(4, 0);
    first["first"] = var(true);
    start("mod_practice.lua", first);
    EXPECT_NE(find("start"), nullptr);
}

TEST_F(DataModPages, ClickingEasyStartsTheMatchAndTheFormFeedsTheClient) {
    start("mod_practice.lua");
    EXPECT_EQ(param("state"), "menu");
    var a = click("easy");
    EXPECT_EQ(a["value"].__str__(), "easy");
    EXPECT_EQ(param("state"), "play");
    EXPECT_STREQ(g->view.current, "states_play");

    // The client reads what is typed into its fields: a port out of range
    // is refused with a note on the page, before any connection is made.
    start("mod_client.lua");
    api().gui_set("port", var("70000"));
    click("join");
    EXPECT_EQ(g->client, nullptr);
    EXPECT_NE(param("html").find("1 to 65535"), std::string::npos);
    EXPECT_EQ(param("state"), "menu");
}

TEST_F(DataModPages, EveryModRunsInTheProgramsMainLoop) {
    char const* const files[] = {"mod_practice.lua", "mod_about.lua", "mod_classic.lua", "mod_turns.lua",
                                 "mod_botwar.lua", "mod_bricks.lua", "mod_client.lua", "mod_ultracon.lua",
                                 "mod_frustration.lua", "KestroLegends/KestroLegends.lua"};
    ShellPacedClock paced;
    for (char const* f : files) {
        SCOPED_TRACE(f);
        start(f);
        for (int i = 0; i < 20; i++) _main_tick();
        ASSERT_NE(g->mods_api, nullptr);
        EXPECT_TRUE(g->mods->is_okay()) << errors();
        EXPECT_EQ(errors(), "");
    }
}

TEST_F(DataModPages, TheServerModStartedFromTheGameSeatsYouAndBots) {
    var p(4, 0);
    p["port"] = var(0);
    start("mod_server.lua", p);
    ASSERT_NE(g->server, nullptr);
    EXPECT_EQ(param("state"), "play");
    int me = atoi(param("player").c_str());
    ASSERT_GT(me, 0);
    Kestro& k = g->data.kestro;
    int mine = 0;
    for (int i = 1; i < k.top; i++) mine += k.items[i].in_use == 1 && k.items[i].has_planet && k.items[i].owner_n == me;
    EXPECT_EQ(mine, 1);
    g->mods->script("k2.out = #SERVER.bots.list", "test");
    EXPECT_EQ(param("out"), "3");
    EXPECT_EQ(errors(), "");
}

}  // namespace
