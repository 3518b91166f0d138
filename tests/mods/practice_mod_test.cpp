// The practice mod in a real Lua state with a fixed step: the difficulty
// page, a whole match to its result page, the tutorial with its hints, the
// pause page, and the saved rank read defensively and written only at the
// end of a won match. Below Hard the player sees the enemy's ship counts,
// Easy starts slowly, and a scripted beginner wins an Easy match and, taking
// its turns twice as often, a Normal one.
#include "data_mods_fixture.h"
#include "practice_beginner.h"

namespace {

class Practice : public DataMods {
protected:
    void start_practice(bool first = false) {
        var p(VAR_DICT, 0);
        if (first) p["first"] = var(true);
        p["seed"] = var(7);
        start_data("mod_practice.lua", p);
        ASSERT_TRUE(game->mods->is_okay()) << errors();
    }
    bool html_has(std::string const& s) { return param("html").find(s) != std::string::npos; }
    // The quit icon (or Escape) of the mod's page, as the screens hand it on.
    void quit() {
        var e(VAR_DICT, 0);
        e["type"] = var("quit");
        states_do_quit(*game, e);
    }
    // The player's side is handed to a strong bot, so the match is played
    // through the same orders a player gives.
    void autoplay() { run("PRACTICE.match.bots:add(PRACTICE.match.player, 'hard')"); }
    // The scripted beginner takes a turn every `every` ticks from tick
    // `from` on, until the match is over (at most 15 minutes): its result.
    std::string beginner_plays(int every, int from) {
        int const kMaxTicks = 60 * 60 * 15;
        int i = from;
        for (; i < kMaxTicks && out("k2.out = PRACTICE.match.over and 1 or 0") == "0"; i += 30) {
            for (int j = i; j < i + 30; j++) {
                if (j > 0 && j % every == 0) run("beginner_act()");
                tick();
            }
        }
        return i < kMaxTicks ? out("k2.out = PRACTICE.match.result") : "open";
    }
};

TEST_F(Practice, DifficultyPageThenAWholeMatchToTheResultPage) {
    start_practice();
    EXPECT_EQ(param("state"), "menu");
    EXPECT_TRUE(html_has("onclick='easy'") && html_has("onclick='normal'") && html_has("onclick='hard'"));
    EXPECT_TRUE(html_has("Your rank: 1"));
    click("easy");
    EXPECT_EQ(param("state"), "play");
    EXPECT_EQ(param("html"), "");
    EXPECT_NE(out("k2.out = k2.player"), "0");
    EXPECT_EQ(out("k2.out = #PRACTICE.match.bots.list"), "1");
    EXPECT_EQ(out("k2.out = #k2.search('planet')"), "14");
    autoplay();
    int t = until("PRACTICE.match.over", 60 * 60 * 8);
    ASSERT_GE(t, 0);
    EXPECT_EQ(out("k2.out = PRACTICE.match.result"), "win");
    EXPECT_EQ(param("state"), "menu");
    EXPECT_TRUE(html_has("Victory!") && html_has("onclick='again'") && html_has("onclick='leave'"));
    EXPECT_EQ(out("k2.out = k2.data"), "{\"rank\":2}");
    EXPECT_EQ(errors(), "");

    // Again starts a fresh match of the same difficulty; Leave comes back
    // to the difficulty page, and leaving that ends the mod.
    click("again");
    EXPECT_EQ(param("state"), "play");
    EXPECT_EQ(out("k2.out = PRACTICE.match.over and 1 or 0"), "0");
    click("leave");
    EXPECT_EQ(param("state"), "menu");
    EXPECT_TRUE(html_has("onclick='easy'") && html_has("Your rank: 2"));
    EXPECT_EQ(out("k2.out = #k2.search('planet')"), "0");
    quit();
    EXPECT_EQ(param("state"), "quit");
}

TEST_F(Practice, LeavingAMatchShowsThePageItWasPickedOn) {
    struct Case {
        bool first;
        char const* pick;  // the button that starts the match
        bool paused;       // left from the pause page, else from the result page
        bool by_icon;      // the quit icon (or Escape) instead of Leave
        char const* page;  // a button of the page shown after
    } const cases[] = {
        {false, "normal", true, false, "onclick='hard'"},
        {false, "easy", false, false, "onclick='normal'"},
        {false, "hard", true, true, "onclick='easy'"},
        {true, "start", true, false, "onclick='start'"},
        {true, "start", false, true, "onclick='start'"},
    };
    for (Case const& c : cases) {
        std::string label = std::string(c.pick) + (c.paused ? " paused" : " ended") + (c.by_icon ? " icon" : "");
        start_practice(c.first);
        click(c.pick);
        ASSERT_EQ(param("state"), "play") << label;
        if (c.paused) {
            var pause(VAR_DICT, 0);
            pause["type"] = var("pause");
            mods_event(*game, pause);
        } else {
            run("for _, p in ipairs(k2.search('planet owner:' .. PRACTICE.match.player.n)) do "
                "p:planet_chown(PRACTICE.match.map.users[2]) end");
            ASSERT_GE(until("PRACTICE.match.over", 60), 0) << label;
        }
        if (c.by_icon) quit();
        else click("leave");
        EXPECT_EQ(param("state"), "menu") << label;
        EXPECT_TRUE(html_has(c.page)) << label << ": " << param("html");
        EXPECT_EQ(param("status"), "") << label;
        // The match is gone and stays gone: no result page turns up later.
        EXPECT_EQ(out("k2.out = #k2.search('planet')"), "0") << label;
        EXPECT_EQ(until("k2.html:find('Defeat') ~= nil", 30), -1) << label;
        EXPECT_TRUE(html_has(c.page)) << label;
        // The page's own quit ends the mod.
        quit();
        EXPECT_EQ(param("state"), "quit") << label;
        EXPECT_EQ(errors(), "") << label;
    }
}

// A won tutorial is done with: Leave on its result page, or the quit icon
// there, ends the mod (the program goes back to the main menu) and takes
// the match away.
TEST_F(Practice, LeavingAWonTutorialEndsTheMod) {
    for (bool by_icon : {false, true}) {
        SCOPED_TRACE(by_icon ? "icon" : "leave");
        start_practice(true);
        click("start");
        ASSERT_EQ(param("state"), "play");
        run("for _, p in ipairs(k2.search('planet')) do p:planet_chown(PRACTICE.match.player) end");
        ASSERT_GE(until("PRACTICE.match.over", 60), 0);
        ASSERT_EQ(out("k2.out = PRACTICE.match.result"), "win");
        EXPECT_TRUE(html_has("Victory!") && html_has("onclick='leave'"));
        if (by_icon) quit();
        else click("leave");
        EXPECT_EQ(param("state"), "quit");
        EXPECT_FALSE(html_has("Welcome"));
        EXPECT_EQ(param("status"), "");
        EXPECT_EQ(out("k2.out = #k2.search('planet')"), "0");
        EXPECT_EQ(out("k2.out = k2.data"), "{\"rank\":2}");
        EXPECT_EQ(errors(), "");
    }
}

TEST_F(Practice, ALossShowsDefeatAndSavesNothing) {
    start_practice();
    run("k2.data = '{\"rank\":4}'");
    click("hard");
    EXPECT_EQ(out("k2.out = #PRACTICE.match.bots.list"), "3");
    // The player's only planet falls to the computer.
    run("for _, p in ipairs(k2.search('planet owner:' .. PRACTICE.match.player.n)) do p:planet_chown(PRACTICE.match.map.users[2]) end");
    EXPECT_GE(until("PRACTICE.match.over", 60), 0);
    EXPECT_EQ(out("k2.out = PRACTICE.match.result"), "loss");
    EXPECT_TRUE(html_has("Defeat") && html_has("onclick='again'"));
    EXPECT_EQ(out("k2.out = k2.data"), "{\"rank\":4}");
}

TEST_F(Practice, SavedRankIsReadDefensively) {
    start_practice();
    struct Case {
        char const* data;
        char const* rank;
    } const cases[] = {
        {"", "1"},
        {"not json", "1"},
        {"[1,2]", "1"},
        {"\"text\"", "1"},
        {"{\"rank\":\"x\"}", "1"},
        {"{\"rank\":1000}", "1"},
        {"{\"rank\":-3}", "1"},
        {"{\"rank\":2.5}", "1"},
        {"{\"other\":3}", "1"},
        {"{\"rank\":5}", "5"},
        {"{\"rank\":\"7\"}", "7"},
    };
    for (auto const& c : cases) {
        // Saving an empty text keeps the old file, so a blank stands for it.
        if (c.data[0] == 0)
            run("k2.data = ' '");
        else
            run(std::string("k2.data = [==[") + c.data + "]==]");
        EXPECT_EQ(out("k2.out = practice_rank()"), c.rank) << c.data;
    }
    EXPECT_TRUE(game->mods->is_okay()) << errors();
}

TEST_F(Practice, TutorialGivesHintsAndAWinSetsRankTwo) {
    start_practice(true);
    EXPECT_EQ(param("state"), "menu");
    EXPECT_TRUE(html_has("Welcome") && html_has("onclick='start'"));
    click("start");
    EXPECT_EQ(param("state"), "play");
    EXPECT_EQ(out("k2.out = #k2.search('planet')"), "8");
    EXPECT_EQ(out("k2.out = #PRACTICE.match.bots.list"), "1");
    EXPECT_EQ(out("k2.out = PRACTICE.match.bots.list[1].react"), "10");
    EXPECT_NE(param("status").find("Drag"), std::string::npos);
    autoplay();
    EXPECT_GE(until("PRACTICE.hint >= 3", 60 * 60), 0);
    EXPECT_GE(until("PRACTICE.match.over", 60 * 60 * 8), 0);
    EXPECT_EQ(out("k2.out = PRACTICE.match.result"), "win");
    EXPECT_EQ(out("k2.out = k2.data"), "{\"rank\":2}");
    EXPECT_EQ(param("status"), "");
    EXPECT_EQ(errors(), "");
}

TEST_F(Practice, PausePageResumesAndLeaves) {
    start_practice();
    click("normal");
    var pause(VAR_DICT, 0);
    pause["type"] = var("pause");
    mods_event(*game, pause);
    EXPECT_TRUE(html_has("Paused") && html_has("onclick='resume'") && html_has("onclick='leave'"));
    var back(VAR_DICT, 0);
    back["type"] = var("back");
    mods_event(*game, back);
    EXPECT_EQ(param("state"), "play");
    mods_event(*game, pause);
    click("resume");
    EXPECT_EQ(param("state"), "play");
    // Unknown actions and odd events change nothing.
    click("nonsense");
    mods_event(*game, var("text"));
    EXPECT_EQ(param("state"), "play");
    EXPECT_TRUE(game->mods->is_okay()) << errors();
}

TEST_F(Practice, EnemyShipCountsShowBelowHard) {
    struct Case {
        char const* click;
        bool first;
        char const* enemy_shown;
    } const cases[] = {
        {"easy", false, "1"},
        {"normal", false, "1"},
        {"start", true, "1"},  // the tutorial
        {"hard", false, "0"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.click);
        start_practice(c.first);
        click(c.click);
        EXPECT_EQ(param("state"), "play");
        EXPECT_EQ(out("k2.out = bit32.band(PRACTICE.match.player.ui_ships_show_mask, 8) ~= 0 and 1 or 0"),
                  c.enemy_shown);
        // The player's own, allied and neutral counts show at every level.
        EXPECT_EQ(out("k2.out = bit32.band(PRACTICE.match.player.ui_ships_show_mask, 7)"), "7");
        mods_deinit(*game);
    }
}

TEST_F(Practice, EasyStartsSlowlyAndABeginnerWinsIt) {
    start_practice();
    click("easy");
    run(kPracticeBeginner);
    // Easy gives no order in its first ten seconds.
    for (int i = 0; i < 60 * 9; i++) tick();
    EXPECT_EQ(out("k2.out = PRACTICE.match.bot_list[1].orders"), "0");
    EXPECT_EQ(out("k2.out = PRACTICE.match.bots:standing(PRACTICE.match.map.users[2]).planets"), "1");
    // The beginner's turn comes every ten seconds of match time.
    EXPECT_EQ(beginner_plays(600, 60 * 9), "win");
    EXPECT_TRUE(html_has("Victory!"));
    EXPECT_EQ(errors(), "");
}

// Normal is the step after Easy: its computer players make ships a little
// slower and leave the player's planets alone in their first minute (while
// neutral ones are left), and the beginner who takes a turn every five
// seconds wins it.
TEST_F(Practice, NormalIsWonWithSomeCare) {
    start_practice();
    click("normal");
    ASSERT_EQ(out("k2.out = #PRACTICE.match.bot_list"), "2");
    for (int i = 1; i <= 2; i++) {
        std::string bot = "PRACTICE.match.bot_list[" + std::to_string(i) + "]";
        EXPECT_EQ(out("k2.out = " + bot + ".calm"), "60");
        EXPECT_EQ(out("k2.out = k2_item_get(" + bot + ".user, 'ships_production_factor')"), "0.85");
    }
    run(kPracticeBeginner);
    EXPECT_EQ(beginner_plays(300, 0), "win");
    EXPECT_EQ(errors(), "");
}

}  // namespace
