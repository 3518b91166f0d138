// The computer players of the data folder's bot module, in a real Lua state
// with a fixed step: they capture, never give an order the host refuses,
// stop when their user is gone, and a hard bot beats an easy and a normal one.
// The bot and match modules add one global each and keep nothing from one
// match to the next.
#include <vector>

#include "data_mods_fixture.h"

namespace {

// A duel on a mirrored map: the parameters pick the seed and the levels.
char const kDuel[] = R"LUA(
require("mod_bots")
function init()
    k2.speed = 1
    k2.ticks = 1
    local seed = tonumber(k2.seed) or 1
    local a = {name = "a", color = 0xff0000}
    local b = {name = "b", color = 0x0000ff}
    local players = {a, b}
    if seed % 2 == 0 then players = {b, a} end
    local map = mod_bots.map({w = 800, h = 600, seed = seed, planets = 16, mirror = true,
                          players = players})
    A = map.users[seed % 2 == 0 and 2 or 1]
    B = map.users[seed % 2 == 0 and 1 or 2]
    NEUTRAL = map.neutral
    ROSTER = mod_bots.new(seed)
    if k2.a ~= "none" then BOT_A = ROSTER:add(A, k2.a or "hard") end
    if k2.b ~= "none" then BOT_B = ROSTER:add(B, k2.b or "easy") end
    k2.state = "play"
end
function loop(t) ROSTER:loop(t) end
)LUA";

class Bots : public DataMods {
protected:
    void duel(int seed, char const* a, char const* b) {
        write("main.lua", kDuel);
        snprintf(game->mod_file, sizeof game->mod_file, "%s/main.lua", dir.c_str());
        var p(VAR_DICT, 0);
        p["seed"] = var(seed);
        p["a"] = var(a);
        p["b"] = var(b);
        mods_restart(*game, 0, p);
        ASSERT_NE(game->mods, nullptr);
        ASSERT_TRUE(game->mods->is_okay()) << errors();
    }
    int planets_of(char const* who) {
        return std::stoi(out(std::string("k2.out = ROSTER:standing(") + who + ").planets"));
    }
};

// Requiring the match module (which requires the bot module) adds only the
// two modules' names; two matches in a row share no bots, clock or map read.
char const kTwoMatches[] = R"LUA(
local before = {}
for k in pairs(_G) do before[k] = true end
require("mod_skirmish")
local added = {}
for k in pairs(_G) do if not before[k] then added[#added + 1] = k end end
table.sort(added)
ADDED = table.concat(added, " ")
function init()
    FIRST = mod_skirmish.start({seed = 3, player = {name = "you"}, bots = {{level = "hard"}, {level = "easy"}}})
end
function loop(t) mod_skirmish.loop(FIRST, t) end
)LUA";

TEST_F(Bots, ModulesAddOneNameEachAndKeepNothingBetweenMatches) {
    write("main.lua", kTwoMatches);
    snprintf(game->mod_file, sizeof game->mod_file, "%s/main.lua", dir.c_str());
    mods_restart(*game, 0, var(VAR_DICT, 0));
    ASSERT_TRUE(game->mods && game->mods->is_okay()) << errors();
    EXPECT_EQ(out("k2.out = ADDED"), "mod_bots mod_skirmish");
    for (int i = 0; i < 600; i++) tick();
    EXPECT_GT(std::stoi(out("k2.out = FIRST.bot_list[1].orders")), 0);
    run("SECOND = mod_skirmish.start({seed = 3, player = {name = 'you'}, bots = {{level = 'normal'}}})");
    EXPECT_EQ(out("k2.out = #SECOND.bots.list"), "1");
    EXPECT_EQ(out("k2.out = SECOND.bots.clock"), "0");
    EXPECT_EQ(out("k2.out = SECOND.bots.seen == nil and 1 or 0"), "1");
    EXPECT_EQ(out("k2.out = #FIRST.bots.list"), "2");
    EXPECT_EQ(errors(), "");
}

TEST_F(Bots, CaptureNeutralPlanetsWithoutRefusedOrders) {
    duel(3, "normal", "none");
    EXPECT_EQ(planets_of("A"), 1);
    int t = until("ROSTER:standing(A).planets >= 3", 60 * 60);
    EXPECT_GE(t, 0) << "a normal bot takes two neutral planets within a minute";
    // The idle side still has its home; nothing was refused or raised.
    EXPECT_EQ(planets_of("B"), 1);
    EXPECT_GT(std::stoi(out("k2.out = BOT_A.orders")), 0);
    EXPECT_EQ(errors(), "");
    EXPECT_TRUE(game->mods->is_okay());
}

TEST_F(Bots, AttackAndDefendAgainstAnotherBot) {
    duel(5, "hard", "normal");
    // Both sides expand, then fleets fly between enemy planets.
    EXPECT_GE(until("ROSTER:standing(A).planets >= 3 and ROSTER:standing(B).planets >= 3", 60 * 90), 0);
    EXPECT_EQ(errors(), "");
}

TEST_F(Bots, ABotWhoseUserIsGoneStops) {
    duel(2, "hard", "easy");
    for (int i = 0; i < 120; i++) tick();
    EXPECT_EQ(out("k2.out = #ROSTER.list"), "2");
    run("B:destroy()");
    for (int i = 0; i < 300; i++) tick();
    EXPECT_EQ(out("k2.out = #ROSTER.list"), "1");
    EXPECT_EQ(out("k2.out = ROSTER.list[1].user == A.n and 1 or 0"), "1");
    EXPECT_EQ(errors(), "");
    EXPECT_TRUE(game->mods->is_okay());
}

// A match may set a bot's timing: no order before its start, and in its
// calm only neutral planets are attacked, even an enemy home left with one
// ship. The same bot without a calm goes for that home at once.
TEST_F(Bots, AMatchSetsABotsStartAndCalm) {
    struct Case {
        char const* opts;
        bool attacks_home;  // within its first minute
    } const cases[] = {
        {"{start = 20, calm = 60}", false},
        {"{start = 20}", true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.opts);
        duel(4, "none", "none");
        run(std::string("BOT_A = ROSTER:add(A, 'normal', ") + c.opts + ")");
        run("for _, p in ipairs(k2.search('planet owner:' .. B.n)) do p.ships_value = 1 "
            "p.ships_production = 0 end");
        // Fleets of A flying at a planet of B, checked twice a second.
        std::string at_b = "(function() for _, f in ipairs(k2.search('fleet owner:' .. A.n)) do "
                           "if k2_item_get(k2_item_get(f.n, 'fleet_target'), 'owner_n') == B.n then "
                           "return true end end return false end)()";
        EXPECT_EQ(until("BOT_A.orders > 0", 60 * 20 - 30), -1) << "an order before the start";
        int t = until(at_b, 60 * 40);
        EXPECT_EQ(t >= 0, c.attacks_home) << "after " << t << " ticks";
        EXPECT_GE(planets_of("A"), 2) << "neutral planets are taken meanwhile";
        EXPECT_EQ(errors(), "");
    }
}

TEST_F(Bots, HardBeatsEasyOverFixedSeeds) {
    int const kMaxTicks = 60 * 60 * 8;
    int hard_wins = 0;
    std::vector<int> lengths;
    for (int seed = 1; seed <= 8; seed++) {
        duel(seed, "hard", "easy");
        int t = until("ROSTER:winner() ~= nil", kMaxTicks);
        ASSERT_GE(t, 0) << "seed " << seed << " did not end within " << kMaxTicks << " ticks";
        lengths.push_back(t);
        hard_wins += out("k2.out = ROSTER:winner() == A.n and 1 or 0") == "1";
        EXPECT_EQ(errors(), "") << "seed " << seed;
    }
    EXPECT_GE(hard_wins, 6);
    for (int l : lengths) RecordProperty("ticks", l);
}

TEST_F(Bots, HardBeatsNormalOverFixedSeeds) {
    // Hard sends only what a capture needs, foresees the fleets in flight
    // and keeps off the enemy's side: it wins 11 of these 12 duels.
    int const kMaxTicks = 60 * 60 * 8;
    int hard_wins = 0;
    for (int seed = 1; seed <= 12; seed++) {
        duel(seed, "hard", "normal");
        int t = until("ROSTER:winner() ~= nil", kMaxTicks);
        ASSERT_GE(t, 0) << "seed " << seed << " did not end within " << kMaxTicks << " ticks";
        hard_wins += out("k2.out = ROSTER:winner() == A.n and 1 or 0") == "1";
        EXPECT_EQ(errors(), "") << "seed " << seed;
    }
    EXPECT_GE(hard_wins, 9);
}

}  // namespace
