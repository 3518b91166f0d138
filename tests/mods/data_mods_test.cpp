// Every mod of the data folder in a real Lua state with a fixed step: it
// loads with no console error, reaches its first page or match and keeps
// its promise (botwar ends with one winner, the demonstration starts again
// after a win, a brick breaks, turns alternate, the client joins a real
// server, the campaign advances and saves, the server seats bots).
#include <chrono>

#include "data_mods_fixture.h"
#include "chat.h"
#include "game_client.h"
#include "net.h"
#include "server_process.h"

namespace {

bool has(std::string const& text, std::string const& part) { return text.find(part) != std::string::npos; }

TEST_F(DataMods, EveryModReachesItsFirstPageOrMatch) {
    struct Case {
        char const* file;
        char const* state;
        char const* html;     // a part of the first page ("" for none)
        int planets;          // planets on the map (-1: not counted)
    } const cases[] = {
        {"mod_practice.lua", "menu", "onclick='easy'", 0},
        {"mod_demo.lua", "demo", "", 24},
        {"mod_about.lua", "menu", "Version 1.9.6", 0},
        {"mod_classic.lua", "play", "", 24},
        {"mod_turns.lua", "play", "", 19},
        {"mod_botwar.lua", "scene", "", 28},
        {"mod_bricks.lua", "scene", "", 0},
        {"mod_client.lua", "menu", "name='host'", 0},
        {"mod_ultracon.lua", "play", "", 64},
        {"mod_frustration.lua", "play", "", 24},
        {"KestroLegends/KestroLegends.lua", "menu", "onclick='map:1'", 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.file);
        var p(VAR_DICT, 0);
        p["seed"] = var(3);
        start_data(c.file, p);
        ASSERT_TRUE(game->mods->is_okay()) << errors();
        EXPECT_EQ(param("state"), c.state);
        EXPECT_TRUE(has(param("html"), c.html)) << param("html");
        if (c.planets >= 0) {
            EXPECT_EQ(out("k2.out = #k2.search('planet')"), std::to_string(c.planets));
        }
        for (int i = 0; i < 120; i++) {
            if (std::string(c.state) == "demo") menu_tick(); else tick();
        }
        EXPECT_TRUE(game->mods->is_okay()) << errors();
        EXPECT_EQ(errors(), "");
        mods_deinit(*game);
    }
}

TEST_F(DataMods, BotwarEndsWithOneWinner) {
    var p(VAR_DICT, 0);
    p["seed"] = var(4);
    start_data("mod_botwar.lua", p);
    EXPECT_EQ(out("k2.out = k2.player"), "0");
    EXPECT_EQ(out("k2.out = #MATCHES.match.bots.list"), "4");
    ASSERT_GE(until("MATCHES.match.over", 60 * 60 * 15), 0);
    EXPECT_EQ(out("k2.out = MATCHES.match.result"), "over");
    // One player is left: the winner owns every planet that is not neutral.
    EXPECT_EQ(out("k2.out = #MATCHES.match.bots:players()"), "1");
    EXPECT_EQ(out("k2.out = MATCHES.match.bots:players()[1] == MATCHES.match.winner and 1 or 0"), "1");
    EXPECT_EQ(param("state"), "dialog");
    EXPECT_TRUE(has(param("html"), " wins") && has(param("html"), "onclick='again'"));
    click("again");
    EXPECT_EQ(param("state"), "scene");
    EXPECT_EQ(errors(), "");
}

TEST_F(DataMods, DemoStartsAgainAfterAWin) {
    var p(VAR_DICT, 0);
    p["seed"] = var(2);
    start_data("mod_demo.lua", p);
    EXPECT_EQ(out("k2.out = DEMO.round"), "1");
    int ticks = 0;
    for (; ticks < 60 * 60 * 15 && out("k2.out = DEMO.round") == "1"; ticks += 60)
        for (int i = 0; i < 60; i++) menu_tick();
    EXPECT_EQ(out("k2.out = DEMO.round"), "2");
    // A fresh map of four bots, and the state still keeps the menu in place.
    EXPECT_EQ(out("k2.out = #DEMO.match.bots.list"), "4");
    EXPECT_EQ(out("k2.out = #k2.search('planet')"), "24");
    EXPECT_EQ(param("state"), "demo");
    EXPECT_EQ(errors(), "");
}

TEST_F(DataMods, ABrickBreaksUnderThePaddle) {
    start_data("mod_bricks.lua");
    EXPECT_EQ(out("k2.out = BR.left"), "50");
    // The ball waits on the paddle, and moves with it, until a click.
    for (int i = 0; i < 60 * 5; i++) tick();
    EXPECT_EQ(out("k2.out = BR.balls"), "3");
    EXPECT_EQ(out("k2.out = BR.waiting and 1 or 0"), "1");
    EXPECT_EQ(out("k2.out = BR.bx .. ',' .. BR.by"), "400,552");
    EXPECT_TRUE(has(param("status"), "Click"));
    pointer("ui:motion", 200);
    tick();
    EXPECT_EQ(out("k2.out = BR.bx .. ',' .. BR.ball.position_x"), "200,200");
    pointer("ui:down", 400);
    EXPECT_EQ(out("k2.out = BR.waiting and 1 or 0"), "0");
    // The player follows the ball with the pointer.
    for (int i = 0; i < 60 * 30 && out("k2.out = BR.broken") == "0"; i++) {
        var e(VAR_DICT, 0);
        e["type"] = var("ui:motion");
        e["x"] = var(std::stod(out("k2.out = BR.bx")));
        e["y"] = var(500.0);
        mods_event(*game, e);
        tick();
    }
    EXPECT_NE(out("k2.out = BR.broken"), "0");
    EXPECT_EQ(out("k2.out = BR.left + BR.broken"), "50");
    EXPECT_EQ(out("k2.out = BR.balls"), "3");
    // The paddle sits under the pointer, inside the field.
    var e(VAR_DICT, 0);
    e["type"] = var("ui:motion");
    e["x"] = var(5000.0);
    mods_event(*game, e);
    EXPECT_EQ(out("k2.out = BR.paddle.x"), "690");
    // Without the paddle a ball is lost; the next one waits on the paddle.
    e["x"] = var(0.0);
    mods_event(*game, e);
    run("BR.bx, BR.by, BR.vx, BR.vy = 700, 300, 0, 320");
    EXPECT_GE(until("BR.waiting", 60 * 10), 0);
    EXPECT_EQ(out("k2.out = BR.balls"), "2");
    for (int i = 0; i < 60 * 5; i++) tick();
    EXPECT_EQ(out("k2.out = BR.balls .. ',' .. BR.by"), "2,552");
    // The last two go the same way, each after its click, and the game ends.
    for (int ball = 0; ball < 2; ball++) {
        pointer("ui:down", 0);
        run("BR.bx, BR.by, BR.vx, BR.vy = 700, 300, 0, 320");
        EXPECT_GE(until("BR.waiting or BR.over", 60 * 10), 0);
    }
    EXPECT_EQ(out("k2.out = BR.over and 1 or 0"), "1");
    EXPECT_EQ(param("state"), "dialog");
    EXPECT_TRUE(has(param("html"), "Game over"));
    EXPECT_EQ(errors(), "");
}

TEST_F(DataMods, TurnsAlternateOrdersAndMoves) {
    var p(VAR_DICT, 0);
    p["seed"] = var(5);
    start_data("mod_turns.lua", p);
    EXPECT_EQ(out("k2.out = TURNS.phase"), "orders");
    EXPECT_EQ(out("k2.out = k2.speed"), "0.001");
    // Five seconds of orders: the bots give theirs; the ships barely move.
    EXPECT_GE(until("TURNS.phase == 'move'", 60 * 6), 0);
    EXPECT_EQ(out("k2.out = k2.speed"), "1");
    int orders = std::stoi(out("k2.out = MATCHES.match.bots.list[1].orders + MATCHES.match.bots.list[2].orders"));
    EXPECT_GT(orders, 0);
    EXPECT_TRUE(has(param("status"), "moving"));
    // While the match moves the bots give no orders.
    EXPECT_GE(until("TURNS.phase == 'orders'", 60 * 4), 0);
    EXPECT_EQ(std::stoi(out("k2.out = MATCHES.match.bots.list[1].orders + MATCHES.match.bots.list[2].orders")), orders);
    EXPECT_EQ(out("k2.out = TURNS.turn"), "2");
    EXPECT_TRUE(has(param("status"), "Turn 2: give your orders"));
    EXPECT_EQ(errors(), "");
}

// Counts in FOUGHT every planet that passed from one computer player to
// another since the last call.
char const kAlliesFought[] = R"LUA(
function allies_fought()
    local m = MATCHES.match
    local bot = {}
    for i = 2, #m.map.users do bot[m.map.users[i].n] = true end
    OWNERS = OWNERS or {}
    FOUGHT = FOUGHT or 0
    for _, n in ipairs(k2_items_find("planet")) do
        local o, was = k2_item_get(n, "owner_n"), OWNERS[n]
        if was and was ~= o and bot[was] and bot[o] then FOUGHT = FOUGHT + 1 end
        OWNERS[n] = o
    end
end
)LUA";

TEST_F(DataMods, FrustrationSendsEveryBotAfterYou) {
    var p(VAR_DICT, 0);
    p["seed"] = var(6);
    start_data("mod_frustration.lua", p);
    EXPECT_EQ(out("k2.out = #MATCHES.match.bots.list"), "3");
    for (int i = 1; i <= 3; i++)
        EXPECT_EQ(out("k2.out = MATCHES.match.bots.list[" + std::to_string(i) + "].focus == MATCHES.match.player.n and 1 or 0"), "1");
    // The three are one team, the player's foe.
    EXPECT_EQ(out("local u = MATCHES.match.map.users; k2.out = (u[2].user_team_n == u[3].user_team_n and "
                  "u[3].user_team_n == u[4].user_team_n and u[1].user_team_n ~= u[2].user_team_n) and 1 or 0"),
              "1");
    // The player does nothing and loses; the allies never fight each other
    // on the way.
    run(kAlliesFought);
    int const kMaxTicks = 60 * 60 * 10;
    int i = 0;
    for (; i < kMaxTicks && out("allies_fought(); k2.out = MATCHES.match.over and 1 or 0") == "0"; i += 30)
        for (int j = 0; j < 30; j++) tick();
    ASSERT_LT(i, kMaxTicks);
    EXPECT_EQ(out("k2.out = FOUGHT"), "0");
    EXPECT_EQ(out("k2.out = MATCHES.match.result"), "loss");
    EXPECT_TRUE(has(param("html"), "Defeat"));
}

TEST_F(DataMods, LegendsAdvancesAMapAndSaves) {
    start_data("KestroLegends/KestroLegends.lua");
    EXPECT_FALSE(has(param("html"), "onclick='map:2'"));
    click("map:2");  // locked: nothing starts
    EXPECT_EQ(param("state"), "menu");
    click("map:1");
    EXPECT_EQ(param("state"), "play");
    EXPECT_EQ(out("k2.out = #k2.search('planet')"), "10");
    // The player takes every planet.
    run("for _, p in ipairs(k2.search('planet')) do p:planet_chown(LEGENDS.match.player) end");
    ASSERT_GE(until("LEGENDS.match.over", 60), 0);
    EXPECT_EQ(out("k2.out = k2.data"), "{\"map\":2}");
    EXPECT_TRUE(has(param("html"), "onclick='map:2'"));
    click("map:2");
    EXPECT_EQ(param("state"), "play");
    EXPECT_EQ(out("k2.out = #LEGENDS.match.bots.list"), "2");
    // A restart reads the progress back; odd saved data starts over.
    mods_deinit(*game);
    start_data("KestroLegends/KestroLegends.lua");
    EXPECT_TRUE(has(param("html"), "onclick='map:2'"));
    for (char const* bad : {"{\"map\":0}", "{\"map\":\"x\"}", "[]", "oops", "{\"map\":1.5}"}) {
        run(std::string("k2.data = [==[") + bad + "]==]");
        EXPECT_EQ(out("k2.out = legends_load()"), "1") << bad;
    }
    run("k2.data = '{\"map\":99}'");
    EXPECT_EQ(out("k2.out = legends_load()"), "4");
    EXPECT_EQ(errors(), "");
}

// Leaving a map, from its pause page, its result page or by the quit icon,
// comes back to the list of maps with the match gone; the list's own quit
// ends the mod.
TEST_F(DataMods, LegendsLeaveReturnsToTheListOfMaps) {
    auto quit = [&] {
        var e(VAR_DICT, 0);
        e["type"] = var("quit");
        states_do_quit(*game, e);
    };
    struct Case {
        bool paused;   // left from the pause page, else from the result page
        bool by_icon;  // the quit icon (or Escape) instead of Leave
    } const cases[] = {{true, false}, {false, false}, {true, true}, {false, true}};
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.paused ? "paused" : "ended") + (c.by_icon ? " icon" : ""));
        start_data("KestroLegends/KestroLegends.lua");
        click("map:1");
        ASSERT_EQ(param("state"), "play");
        if (c.paused) {
            var pause(VAR_DICT, 0);
            pause["type"] = var("pause");
            mods_event(*game, pause);
            EXPECT_TRUE(has(param("html"), "onclick='leave'"));
        } else {
            run("for _, p in ipairs(k2.search('planet owner:' .. LEGENDS.match.player.n)) do "
                "p:planet_chown(LEGENDS.match.map.users[2]) end");
            ASSERT_GE(until("LEGENDS.match.over", 60), 0);
            EXPECT_TRUE(has(param("html"), "Defeat") && has(param("html"), "onclick='leave'"));
        }
        if (c.by_icon) quit();
        else click("leave");
        EXPECT_EQ(param("state"), "menu");
        EXPECT_TRUE(has(param("html"), "onclick='map:1'")) << param("html");
        EXPECT_EQ(param("status"), "");
        EXPECT_EQ(out("k2.out = #k2.search('planet')"), "0");
        // The match stays gone: no result page turns up later.
        EXPECT_EQ(until("k2.html:find('Defeat') ~= nil", 30), -1);
        quit();
        EXPECT_EQ(param("state"), "quit");
        EXPECT_EQ(errors(), "");
        mods_deinit(*game);
    }
}

TEST_F(DataMods, ServerSeatsBotsThatJoinersTakeOver) {
    var p(VAR_DICT, 0);
    p["port"] = var(0);
    p["homes"] = var(3);
    p["bots"] = var(3);
    start_data("mod_server.lua", p);
    ASSERT_NE(game->server, nullptr);
    EXPECT_EQ(out("k2.out = #SERVER.bots.list"), "3");
    // While nobody plays the match stands still, and so do the bots.
    for (int i = 0; i < 600; i++) tick();
    EXPECT_EQ(std::stoi(out("k2.out = SERVER.bots.list[1].orders")), 0);
    var e(VAR_DICT, 0);
    e["type"] = var("net:join");
    e["uid"] = var("u1");
    e["name"] = var("alice");
    mods_event(*game, e);
    EXPECT_EQ(out("k2.out = #SERVER.bots.list"), "2");
    for (int i = 0; i < 600; i++) tick();  // now they play
    EXPECT_GT(std::stoi(out("k2.out = SERVER.bots.list[1].orders")), 0);
    // The joiner plays a former bot's user, under its own uid and name.
    char const* joiner = "for _, u in ipairs(k2.search('user')) do if u.user_uid == 'u1' then k2.out = u.title_value end end";
    EXPECT_EQ(out(joiner), "alice");
    EXPECT_EQ(out("k2.out = #k2.search('user')"), "4");  // neutral and three seats
    e["type"] = var("net:leave");
    mods_event(*game, e);
    EXPECT_EQ(out("k2.out = #SERVER.bots.list"), "3");
    EXPECT_EQ(errors(), "");
}

TEST_F(DataMods, ClientJoinsARealServer) {
    int port = free_udp_port();
    ServerProcess server;
    ASSERT_TRUE(server.start({"-headless", "-mod", std::string(ZEM_BINARY_DIR) + "/data/mod_server.lua",
                              "-port", std::to_string(port), "-homes", "3", "-bots", "2"},
                             docs.root + "/server.txt"));
    ASSERT_TRUE(server.wait_output("server: listening")) << server.output();
    start_client(port);
    EXPECT_EQ(param("state"), "menu");
    EXPECT_TRUE(has(param("html"), "value='" + std::to_string(port) + "'"));
    click("join");
    ASSERT_NE(game->client, nullptr);
    bool joined = false;
    // A minute of wall time at most: a loaded machine still meets it.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !joined && std::chrono::steady_clock::now() < end;) {
        game_client_loop(*game);
        tick();
        Kestro& k = game->data.kestro;
        int mine = 0;
        for (int n = 1; n < k.top; n++) {
            Item const& it = k.items[n];
            if (it.in_use == 1 && it.has_planet && std::string(kestro_item_read(k, it.owner_n).user_uid) == "tester")
                mine++;
        }
        joined = param("state") == "play" && mine >= 1;
        usleep(5000);
    }
    EXPECT_TRUE(joined) << "state " << param("state");
    ASSERT_NE(game->client, nullptr);
    EXPECT_EQ(game->client->frames_dropped, 0u);  // an honest join drops nothing
    EXPECT_EQ(errors(), "");
}

// The client asks the server for its own lines back as soon as it
// connects. A server that never answers (this bare one seats the player and
// relays nothing) sends them to nobody: once five seconds have passed
// without an answer, the client shows the lines typed meanwhile as they
// were typed, and later ones at once, each once.
TEST_F(DataMods, ClientShowsItsLinesAsTypedWhereTheServerDoesNotSendThemBack) {
    NetServer bare;
    join_bare(bare);
    if (HasFatalFailure()) return;
    int asked = 0;
    auto frame = [&] {
        bare.loop(1);
        NetMessage m;
        while (bare.poll(&m)) {
            if (m.type == "join") {
                bare.send(m.uid, "color", "65280", NET_FLAG_RELIABLE);
                bare.send(m.uid, "state", "play", NET_FLAG_RELIABLE);
            }
            asked += m.type == "own_lines";
        }
        game_client_loop(*game);
        tick();
    };
    auto type = [&](std::string const& text) {
        var e(VAR_DICT, 0);
        e["type"] = var("message");
        e["value"] = var(text);
        mods_event(*game, e);
    };
    auto shows = [&](std::string const& text) {
        int c = 0;
        for (auto const& l : game->chat->lines) c += l.text == text;
        return c;
    };
    for (int i = 0; i < 3000 && (param("state") != "play" || asked == 0); i++) frame();
    ASSERT_EQ(param("state"), "play");
    EXPECT_EQ(asked, 1);
    type("early");
    int waited = 0;
    for (; waited < 60 * 6 && out("k2.out = tostring(CLIENT.own_lines)") == "nil"; waited++) {
        EXPECT_EQ(shows("<tester> early"), 0);  // still waiting for an answer
        frame();
    }
    EXPECT_EQ(out("k2.out = tostring(CLIENT.own_lines)"), "false");
    EXPECT_GE(std::stod(out("k2.out = CLIENT.asked")), 5.0);
    EXPECT_EQ(shows("<tester> early"), 1);
    type("later");
    EXPECT_EQ(shows("<tester> later"), 1);
    game_client_deinit(*game);
    bare.deinit();
    EXPECT_EQ(errors(), "");
}

// A server that sends many pages and states in one frame has the client set
// only the last of each, once: a page or a screen is built when it is set.
// Other messages of the frame keep their effect, and what the frame ends
// with is what setting them all in order would give; an event that sets a
// page itself (here the result) comes after the ones before it.
TEST_F(DataMods, ClientSetsTheLastPageAndStateOfAFrameOnce) {
    NetServer bare;
    join_bare_seated(bare);
    if (HasFatalFailure()) return;
    auto frame = [&](BareSent const& sent) { bare_frame(bare, sent); };
    frame({{"state", "lobby"}, {"html", "<p>first</p>"}});
    ASSERT_EQ(param("state"), "lobby");
    ASSERT_EQ(param("html"), "<p>first</p>");
    // Every page and state the mod sets from here.
    run("SETS = {} local set = _k2_module_meta.__newindex "
        "_k2_module_meta.__newindex = function(t, k, v) "
        "if k == 'html' or k == 'state' then SETS[#SETS + 1] = k .. '=' .. tostring(v) end set(t, k, v) end");
    auto sets = [&] { return out("k2.out = table.concat(SETS, ';') SETS = {}"); };
    struct Case {
        char const* what;
        BareSent sent;
        char const* sets;  // what the mod set, in order
        char const* state;
        char const* html;
    } const cases[] = {
        {"pages and states, the page last",
         {{"state", "play"}, {"html", "<p>1</p>"}, {"chat", "{\"value\":\"hi\"}"}, {"state", "scene"},
          {"html", "<p>2</p>"}, {"status", "s1"}, {"state", "lobby"}, {"html", "<p>3</p>"}},
         "state=lobby;html=<p>3</p>", "lobby", "<p>3</p>"},
        {"a play state last clears the page", {{"html", "<p>4</p>"}, {"state", "scene"}, {"state", "play"}},
         "html=;state=play", "play", ""},
        {"a page after play", {{"state", "play"}, {"html", "<p>5</p>"}, {"html", "<p>6</p>"}},
         "state=play;html=<p>6</p>", "play", "<p>6</p>"},
        {"a state no screen here shows changes nothing", {{"html", "<p>7</p>"}, {"state", "nowhere"}},
         "html=<p>7</p>", "play", "<p>7</p>"},
        // The menu screen runs no loop of the mod: a frame's pages and
        // states wait for the loop of the screen they come to, and on the
        // menu they are set as they come, up to a state that leaves it.
        {"to the menu", {{"state", "menu"}, {"html", "<p>9</p>"}, {"html", "<p>10</p>"}},
         "state=menu;html=<p>10</p>", "menu", "<p>10</p>"},
        {"on the menu", {{"html", "<p>11</p>"}, {"html", "<p>12</p>"}, {"state", "lobby"}, {"html", "<p>13</p>"},
                         {"state", "scene"}, {"html", "<p>14</p>"}},
         "html=<p>11</p>;html=<p>12</p>;state=lobby;state=scene;html=<p>14</p>", "scene", "<p>14</p>"},
        {"the result page comes after the page before it",
         {{"html", "<p>8</p>"}, {"result", "{\"winner\":\"bob\"}"}, {"state", "lobby"}},
         "html=<p>8</p>;html=", "dialog", nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        frame(c.sent);
        std::string s = sets();
        if (c.html) {
            EXPECT_EQ(s, c.sets);
            EXPECT_EQ(param("html"), c.html);
        } else {
            EXPECT_EQ(s.rfind(c.sets, 0), 0u) << s;  // then the result page and its state
            EXPECT_TRUE(has(param("html"), "bob won the match.")) << param("html");
        }
        EXPECT_EQ(param("state"), c.state);
    }
    // Other kinds kept their effect: the chat line and the status.
    int hi = 0;
    for (auto const& l : game->chat->lines) hi += l.text == "hi";
    EXPECT_EQ(hi, 1);
    EXPECT_EQ(param("status"), "s1");
    // The state the server set during the result waits for Play on.
    click("next");
    EXPECT_EQ(param("state"), "lobby");
    game_client_deinit(*game);
    bare.deinit();
    EXPECT_EQ(errors(), "");
}

// The client mod hears from a server only through "net:" events, one for
// each message the server sends (a one-letter kind stays in the match
// code), in order: nothing else reaches it on the server's behalf, in a
// frame with messages or without.
TEST_F(DataMods, ClientHearsOnlyTheServersMessages) {
    NetServer bare;
    join_bare_seated(bare);
    if (HasFatalFailure()) return;
    auto frame = [&](BareSent const& sent) { bare_frame(bare, sent); };
    frame({{"state", "lobby"}});
    // Every event the mod gets from here, by type.
    run("HEARD = {} local heard = event "
        "function event(e) HEARD[#HEARD + 1] = tostring(e.type) return heard(e) end");
    frame({{"state", "play"}, {"html", "<p>1</p>"}, {"chat", "{\"value\":\"hi\"}"}, {"status", "s"},
           {"ticks", "2"}, {"anything", "x"}, {"html", "<p>2</p>"}});
    for (int i = 0; i < 3; i++) frame({});
    frame({{"state", "scene"}});
    EXPECT_EQ(out("k2.out = table.concat(HEARD, ',')"),
              "net:state,net:html,net:chat,net:status,net:ticks,net:anything,net:html,net:state");
    EXPECT_EQ(param("state"), "scene");
    EXPECT_EQ(param("html"), "<p>2</p>");
    game_client_deinit(*game);
    bare.deinit();
    EXPECT_EQ(errors(), "");
}

// The engine never gives a join up on its own; the client mod does: after
// five seconds without an answer the player is told so on the form, and the
// join is called off (should the server answer after all, the connection
// asks it to let go at once).
TEST_F(DataMods, ClientSaysNoServerAnsweredAfterFiveSeconds) {
    SilentUdpPort silent;
    ASSERT_NE(silent.port, 0);
    std::string const port = std::to_string(silent.port);
    snprintf(game->settings.uid, sizeof game->settings.uid, "tester");
    var p(VAR_DICT, 0);
    p["host"] = var("127.0.0.1");
    p["port"] = var(port);
    start_data("mod_client.lua", p);
    click("join");
    ASSERT_NE(game->client, nullptr);
    std::string const note = "No server answered at 127.0.0.1:" + port + ".";
    for (int i = 0; i < 60 * 5 - 6; i++) {
        game_client_loop(*game);
        tick();
    }
    EXPECT_TRUE(has(param("html"), "Joining 127.0.0.1:" + port)) << param("html");
    for (int i = 0; i < 12; i++) {
        game_client_loop(*game);
        tick();
    }
    EXPECT_TRUE(has(param("html"), note)) << param("html");
    EXPECT_EQ(param("state"), "menu");
    // The connection itself still waits, with the call-off queued behind the
    // answer it never got.
    ASSERT_NE(game->client, nullptr);
    EXPECT_EQ(game->client->is_open, 1);
    // (The join page is a lobby, whose frames queue the clock's pings too.)
    ASSERT_FALSE(game->client->outbox.empty());
    EXPECT_EQ(game->client->outbox.back().type, "disconnect");
    for (size_t i = 0; i + 1 < game->client->outbox.size(); i++) EXPECT_EQ(game->client->outbox[i].type, "P");
    // Joining again starts a new wait.
    click("join");
    EXPECT_TRUE(has(param("html"), "Joining 127.0.0.1:" + port)) << param("html");
    EXPECT_EQ(errors(), "");
}

}  // namespace
