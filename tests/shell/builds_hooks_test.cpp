// The per-build hooks: the frame-rate meter, when the overlay shows, the
// store address, and the extension calls mods make (with a fake Steam client
// and a stub xdg-open that records its arguments).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "builds.h"
#include "builds_web.h"
#include "fake_steam.h"
#include "game.h"
#include "game_web.h"
#include "log_capture.h"
#include "menus.h"
#include "shell_game.h"
#include "shell_tempdocs.h"
#include "states.h"
#include "zem_social.h"
#include "test_clock.h"

namespace {

// Time in microseconds, shared by every test here and not reset between them, so a test that uses
// fake_clock sets its own start value first. Adding 1000000 moves the clock one second.
int64_t g_now_us = 0;
int64_t fake_clock() { return g_now_us; }

// Runs the frame-rate meter and the overlay switch on a clock that moves only when a test changes
// g_now_us, so expected rates do not depend on the machine's speed.
class HudMeter : public ::testing::Test {
protected:
    void SetUp() override {
        g_now_us = 1000000000;
        // The fake clock goes in before the ticks and the meter are reset, so both start from
        // second 1000 of the fake time and not from a real reading.
        zem_clock_set(fake_clock, nullptr);
        driver_timer_reset_ticks();
        builds_hud_reset();
    }
    void TearDown() override {
        zem_clock_set(nullptr, nullptr);
        builds_hud_reset();
    }
};

// The first call is frame 0, so the shown number may change only on frames 15, 30 and so on up to
// 885, which is 59 chances in about 15 simulated seconds.
TEST_F(HudMeter, StartsAtOneAndUpdatesEveryFifteenFrames) {
    EXPECT_EQ(hud_fps_tick(), 1);  // 1000 / 950, rounded
    int shown = 1;
    int changes = 0;
    for (int frame = 1; frame < 900; frame++) {
        // 16667 us a frame is 1000000 / 16667, or about 60 frames a second, the rate the meter has
        // to settle on.
        g_now_us += 16667;
        int r = hud_fps_tick();
        // Between refreshes the meter must repeat its last answer exactly; a change on such a
        // frame would make the number on screen flicker.
        if (frame % 15 != 0) {
            EXPECT_EQ(r, shown) << "frame " << frame;
        } else if (r != shown) {
            changes++;
        }
        shown = r;
    }
    // More than ten changes show that the value climbs from 1 to 60 in steps, as a smoothed time
    // does. A meter that jumped straight to the new rate would fail here.
    EXPECT_GT(changes, 10);
    EXPECT_NEAR(shown, 60, 1);
}

TEST_F(HudMeter, NeverDividesByZero) {
    hud_fps_tick();
    // A frozen clock drives the smoothed time towards 0; a clock that jumps
    // back makes it negative.
    for (int i = 0; i < 20000; i++) {
        int r = hud_fps_tick();
        EXPECT_GE(r, 0);
        // With no time passing the quotient would grow without limit, so the result has to stay
        // finite and within 0 to 1000000.
        EXPECT_LE(r, 1000000);
    }
    g_now_us -= 3600LL * 1000000;
    // The clock is now an hour back. Fifteen ticks include one refresh frame wherever the count
    // stands, so the following call surely reads a number computed after the jump. A negative time
    // shows as 0.
    for (int i = 0; i < 15; i++) hud_fps_tick();
    EXPECT_EQ(hud_fps_tick(), 0);
}

// The hot key inverts what the setting says: 1 shows the overlay until toggled, while 0 and -1
// both hide it until toggled. The reset in the loop clears the toggle, which would otherwise carry
// over into the next case.
TEST_F(HudMeter, HotKeyAndSettingEachFlipTheOverlay) {
    struct Case {
        int x_hud;
        bool toggled;
        bool shown;
    } cases[] = {
        {1, false, true}, {1, true, false}, {-1, false, false},
        {-1, true, true}, {0, false, false}, {0, true, true},
    };
    for (auto const& c : cases) {
        builds_hud_reset();
        if (c.toggled) builds_game_hud_toggle();
        EXPECT_EQ(builds_hud_shown(c.x_hud), c.shown) << c.x_hud << " " << c.toggled;
    }
}

TEST(BuildsSwitches, FixedAnswersAndTheDeveloperMarker) {
    EXPECT_STREQ(builds_font_play(), "font-play");
    EXPECT_FALSE(builds_kestro_ui_use_gmap());
    EXPECT_TRUE(builds_kestro_ui_show_rank_label());

    ShellTempDocs tmp;
    std::string marker = tmp.root + "/developer";
    setenv("KESTRO_DEBUG_MARKER", marker.c_str(), 1);
    // The debug answer is kept after it is first worked out, so each change of the marker file or
    // its variable is followed by a reset before asking again.
    builds_debug_reset();
    EXPECT_FALSE(builds_get_debug());
    // The marker is an empty file: its presence alone switches debug on, and its content plays no
    // part.
    ASSERT_TRUE(driver_file_save(marker.c_str(), "", 0));
    builds_debug_reset();
    EXPECT_TRUE(builds_get_debug());
    auto game = std::make_unique<Game>();
    EXPECT_TRUE(builds_get_debug_server(*game));
    unsetenv("KESTRO_DEBUG_MARKER");
    builds_debug_reset();
    EXPECT_FALSE(builds_get_debug());
    EXPECT_FALSE(builds_get_debug_server(*game));
    // Debug is off at this point, so the name alone selects the debug server. StoreAddress relies
    // on the same rule with "~me".
    std::strcpy(game->settings.name, "~dev");
    EXPECT_TRUE(builds_get_debug_server(*game));
}

// The whole game with its window, a stub browser and a fake or absent
// Steam client.
class ExtCalls : public ShellGame {
protected:
    void SetUp() override {
        ShellGame::SetUp();
        game = g;
        // The token in store_url() belongs to this uid and udid. Changing either here calls for a
        // new expected token there.
        std::strcpy(game->settings.uid, "42");
        std::strcpy(game->settings.udid, "0123456789abcdef0123456789abcdef");
        game->view.next("menus_main", -1);
        ASSERT_TRUE(game_web_set_service("shop.example:8080"));

        bin = tmp.root + "/bin";
        record = tmp.root + "/argv.txt";
        mkdir(bin.c_str(), 0755);
        // The stub writes its arguments one to a line into a .tmp file and then renames it. The
        // rename puts the record in place in one step, so opened() cannot read a half-written
        // file.
        std::string stub = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + ".tmp' && mv '" +
                           record + ".tmp' '" + record + "'\n";
        ASSERT_TRUE(driver_file_save((bin + "/xdg-open").c_str(), stub.data(), (int)stub.size()));
        chmod((bin + "/xdg-open").c_str(), 0755);
        old_path = getenv("PATH") ? getenv("PATH") : "";
        // The stub's directory goes first in PATH, so it is found before any real xdg-open and no
        // browser starts on the machine running the tests. TearDown puts the old value back.
        setenv("PATH", (bin + ":" + old_path).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", old_path.c_str(), 1);
        ShellGame::TearDown();
        driver_steam_set_api(nullptr);
        game_web_init();
    }
    // Signs in again through a fake Steam client.
    void use_steam(FakeSteam& steam) {
        // The running social layer is shut down first, so that social_init signs in afresh and
        // meets the fake client. The fake belongs to the calling test.
        social_deinit();
        steam.install();
        social_init();
    }
    std::string call(char const* name, std::string const& value = "") {
        return builds_mods_api_ext_call(*game, name, value);
    }
    // The browser's arguments, waiting a bounded while for the stub to run.
    std::string opened() {
        for (int i = 0; i < 500 && !driver_file_exists(record.c_str()); i++) ::poll(nullptr, 0, 10);
        std::string text = driver_file_load(record.c_str());
        // The record is removed once read. Without this, the next opened() would return the old
        // page at once and nothing_opened() would report a page that was never asked for.
        unlink(record.c_str());
        return text;
    }
    // Whether the stub ran: a refused URL never starts it, so a short wait
    // for a process that would have been started at once is enough.
    bool nothing_opened() {
        ::poll(nullptr, 0, 200);
        return !driver_file_exists(record.c_str());
    }
    std::string store_url() const {
        return "http://shop.example:8080/k2/store.php?&uid=42&token=7e7e614a59cb2a065a3a3d869b90cec6";
    }

    LogCapture log;
    Game* game = nullptr;
    std::string bin, record, old_path;
};

TEST_F(ExtCalls, StoreAddress) {
    EXPECT_EQ(builds_store_url(*game), store_url());
    // With no port given the service uses 80, and the address then leaves the port out. The uid is
    // escaped byte by byte: the space becomes %20, the slash %2f and the two UTF-8 bytes of the
    // last letter %c3%a9.
    ASSERT_TRUE(game_web_set_service("shop.example"));
    std::strcpy(game->settings.uid, "u 1/\xc3\xa9");
    std::strcpy(game->settings.udid, "abc");
    EXPECT_EQ(builds_store_url(*game),
              "http://shop.example/k2/store.php?&uid=u%201%2f%c3%a9&token=c8beca32b716c99b97d20c241b7ed643");
    ASSERT_TRUE(game_web_set_dev_service("dev.example:81"));
    std::strcpy(game->settings.name, "~me");
    EXPECT_EQ(builds_store_url(*game).rfind("http://dev.example:81/k2/store.php?&uid=", 0), 0u);
}

TEST_F(ExtCalls, UnknownNamesAndAdsOnlyLog) {
    EXPECT_EQ(call("kestro2:nothing", "x"), "");
    EXPECT_EQ(call("kestro2:ads:init", "{\"a\":1}"), "");
    EXPECT_TRUE(log.has("kestro2:ads:init {\"a\":1}"));
    call("kestro2:ads:show", "banner");
    EXPECT_TRUE(log.has("kestro2:ads:show banner"));
    EXPECT_STREQ(game->view.current, "menus_main");
}

TEST_F(ExtCalls, InviteAndShare) {
    call("kestro2:ext:invite");
    EXPECT_TRUE(log.has("social_friends_invite"));
    call("kestro2:ext:share", "{\"text\": \"I won\", \"url\": \"http://k.example/\"}");
    EXPECT_TRUE(log.has("social_share: 'I won' 'http://k.example/' ''"));
    // Every share writes its line.
    log.clear();
    // JSON that breaks off yields three empty fields, even for the text that had begun. The log is
    // cleared between the calls because the next one expects the very same line.
    call("kestro2:ext:share", "{\"text\": \"cut");
    EXPECT_TRUE(log.has("social_share: '' '' ''"));
    log.clear();
    // A number and a null are not strings, so they count as empty and are not converted to text.
    call("kestro2:ext:share", "{\"text\": 5, \"url\": null}");
    EXPECT_TRUE(log.has("social_share: '' '' ''"));
}

TEST_F(ExtCalls, RankIsCappedAtTheLastAchievement) {
    FakeSteam steam;
    use_steam(steam);
    // A rank grants every achievement from rank1 up to it, so 100 stops at GAME_WEB_RANK_MAX and 3
    // gives three. Text that is no number counts as rank 0 and grants none.
    call("kestro2:rank", "100");
    ASSERT_EQ(steam.achievements.size(), (size_t)GAME_WEB_RANK_MAX);
    EXPECT_EQ(steam.achievements.back(), "rank" + std::to_string(GAME_WEB_RANK_MAX));
    steam.achievements.clear();
    call("kestro2:rank", "3");
    EXPECT_EQ(steam.achievements.size(), 3u);
    steam.achievements.clear();
    call("kestro2:rank", "junk");
    EXPECT_TRUE(steam.achievements.empty());
}

TEST_F(ExtCalls, MapRotate) {
    Kestro& k = game->data.kestro;
    sys_init(k);
    // top below 2: nothing to turn.
    call("kestro2:map_rotate", "{\"aa\": 1, \"zscale\": 1, \"zstar\": 1, \"t\": 1}");

    Item& odd = planet_init(k, 0, 0, 0, 100, 10);
    Item& even = planet_init(k, 0, 0, 0, 50, 10);
    Item& tri = item_init(k);
    Item& line = item_init(k);
    Item& plain = planet_init(k, 0, 7, 8, 100, 10);
    // The parity of n decides which way a planet's image turns, so the test needs one of each: the
    // odd one ends at -0.1 and the even one at 0.1.
    ASSERT_EQ(odd.n % 2, 1);
    ASSERT_EQ(even.n % 2, 0);
    for (Item* it : {&odd, &even, &tri, &line}) {
        // Only items with this flag are turned. The underscored fields hold the unturned source
        // and the plain ones receive the result; "plain" has no flag and must keep its place and
        // radius.
        it->has_xflag = 1;
        it->_position_x = 3;
        it->_position_y = 4;
    }
    for (Item* it : {&tri, &line}) {
        it->has_draw = 1;
        it->_draw_x2 = 10;
        it->_draw_y2 = -2;
        it->_draw_x3 = -5;
        it->_draw_y3 = 6;
        // 99 marks the third point as untouched, so a write to it shows. The triangle's is
        // overwritten and the line's must stay 99.
        it->draw_x3 = 99;
        it->draw_y3 = 99;
    }
    tri.draw_type = 'T';
    line.draw_type = 'L';
    float r_plain = plain.planet_r;

    // aa 0 and zscale 1 copy the second positions; radius from production.
    call("kestro2:map_rotate", "{\"aa\": 0, \"zscale\": 1, \"zstar\": 0.25, \"t\": 2}");
    EXPECT_FLOAT_EQ(odd.position_x, 3);
    EXPECT_FLOAT_EQ(odd.position_y, 4);
    // The radius is production times zstar: 100 * 0.25 = 25 here and 50 * 0.25 = 12.5 for the even
    // planet.
    EXPECT_FLOAT_EQ(odd.planet_r, 25);
    EXPECT_FLOAT_EQ(even.planet_r, 12.5f);
    EXPECT_FLOAT_EQ(odd.image_a, -0.1f);
    EXPECT_FLOAT_EQ(even.image_a, 0.1f);
    EXPECT_FLOAT_EQ(tri.draw_x2, 10);
    EXPECT_FLOAT_EQ(tri.draw_y2, -2);
    EXPECT_FLOAT_EQ(tri.draw_x3, -5);
    EXPECT_FLOAT_EQ(tri.draw_y3, 6);
    EXPECT_FLOAT_EQ(line.draw_x2, 10);
    EXPECT_FLOAT_EQ(line.draw_x3, 99);  // a line has no third point
    EXPECT_FLOAT_EQ(plain.position_x, 7);
    EXPECT_FLOAT_EQ(plain.planet_r, r_plain);

    // A quarter turn, squashed by half.
    call("kestro2:map_rotate", "{\"aa\": 1.5707963, \"zscale\": 0.5, \"zstar\": 1, \"t\": 0}");
    // The turn starts from the stored (3, 4), not from the last result. A quarter turn gives (-4,
    // 3), and zscale then halves only y, giving (-4, 1.5). The triangle's third point goes from
    // (-5, 6) to (-6, -5) and so to (-6, -2.5).
    EXPECT_NEAR(odd.position_x, -4, 1e-5);
    EXPECT_NEAR(odd.position_y, 1.5, 1e-5);
    EXPECT_NEAR(tri.draw_x3, -6, 1e-5);
    EXPECT_NEAR(tri.draw_y3, -2.5, 1e-5);
    // The image angle adds up from call to call by an amount that depends on t, so t 0 leaves the
    // earlier -0.1 in place.
    EXPECT_FLOAT_EQ(odd.image_a, -0.1f);

    // Malformed: every number 0 (a zero scale flattens the map).
    call("kestro2:map_rotate", "not json");
    EXPECT_FLOAT_EQ(odd.position_x, 3);
    EXPECT_FLOAT_EQ(odd.position_y, 0);
    EXPECT_FLOAT_EQ(odd.planet_r, 0);
}

TEST_F(ExtCalls, OpenUrlOpensOnlyWebPagesOneASecond) {
    g_now_us = 1000000000;
    TestClockScope clock(fake_clock);
    call("kestro2:open_url", "http://k.example/page?a=1&b=2");
    // A single line in the record shows that the whole address, "&" included, reached the browser
    // as one argument.
    EXPECT_EQ(opened(), "http://k.example/page?a=1&b=2\n");
    g_now_us += 1000000;
    call("kestro2:open_url", "file:///etc/passwd");
    EXPECT_TRUE(nothing_opened());
    // A mod calling in a loop opens one page a second.
    g_now_us += 1000000;
    for (int i = 0; i < 5; i++) call("kestro2:open_url", "http://k.example/" + std::to_string(i));
    EXPECT_EQ(opened(), "http://k.example/0\n");
    // The three lines are the first page, the file address and page 0. The file address passed the
    // one-second gate and was turned down after it, while calls stopped by the gate write no such
    // line.
    EXPECT_EQ(log.matching("Driver::weblink").size(), 3u);
    EXPECT_EQ(log.matching("one page a second").size(), 1u);
    // At 0.999 s the page is still refused, and at exactly 1 s the next one opens, so a refused
    // call does not start the second again. The count is 4 from the loop plus this one, 5 in all.
    g_now_us += 999000;
    call("kestro2:open_url", "http://k.example/early");
    EXPECT_TRUE(nothing_opened());
    g_now_us += 1000;
    call("kestro2:open_url", "http://k.example/later");
    EXPECT_EQ(opened(), "http://k.example/later\n");
    EXPECT_TRUE(log.has("kestro2:open_url: 5 pages were refused"));
}

TEST_F(ExtCalls, PurchaseWithoutSteamOpensTheBrowserUnderTheWaitScreen) {
    call("kestro2:iap");
    EXPECT_TRUE(log.has("IAP:USING_STEAM:BEGIN"));
    EXPECT_TRUE(log.has("IAP:USING_STEAM:FALLBACK"));
    EXPECT_STREQ(game->view.current, "menus_webiap");
    // The wait screen lies on top of the menu the player came from, which stays beneath it in the
    // stack.
    EXPECT_STREQ(game->view.stack[1], "menus_main");
    EXPECT_EQ(opened(), store_url() + "\n");
}

TEST_F(ExtCalls, PurchaseInTheSteamOverlay) {
    g_now_us = 1000000000;
    TestClockScope clock(fake_clock);
    FakeSteam steam;
    use_steam(steam);
    call("kestro2:iap");
    EXPECT_TRUE(log.has("IAP:USING_STEAM:OVERLAY"));
    ASSERT_EQ(steam.pages.size(), 1u);
    // With Steam signed in, the store address also names the target and the Steam id. The overlay
    // shows the page inside the game, so no wait screen is pushed and no browser starts.
    EXPECT_EQ(steam.pages[0], store_url() + "&target=steam&steamid=0110000100abcdef");
    EXPECT_STREQ(game->view.current, "menus_main");
    EXPECT_TRUE(nothing_opened());

    // No overlay: the browser, under the wait screen (a second later: one
    // page a second).
    g_now_us += 1000000;
    // Signed in but without an overlay, the purchase goes to the browser and still carries the
    // Steam parameters, unlike the FALLBACK case.
    steam.overlay = false;
    call("kestro2:iap");
    EXPECT_TRUE(log.has("IAP:USING_STEAM:WEB"));
    EXPECT_STREQ(game->view.current, "menus_webiap");
    EXPECT_EQ(opened(), store_url() + "&target=steam&steamid=0110000100abcdef\n");
}

// A mod buying in a loop: the purchase passes the gate of open_url, so 300
// calls in one frame start the browser once and write the purchase lines
// once; a second later the next purchase goes through.
TEST_F(ExtCalls, PurchasesInALoopOpenOnePageASecond) {
    g_now_us = 1000000000;
    TestClockScope clock(fake_clock);
    std::string const starts = tmp.root + "/starts.txt";
    // This stub replaces the one from SetUp, which overwrites its record and so could not tell one
    // start from many. Appending leaves one line for each start.
    std::string stub = "#!/bin/sh\necho started >> '" + starts + "'\n";
    ASSERT_TRUE(driver_file_save((bin + "/xdg-open").c_str(), stub.data(), (int)stub.size()));
    chmod((bin + "/xdg-open").c_str(), 0755);
    for (int i = 0; i < 300; i++) call("kestro2:iap");
    EXPECT_EQ(log.count("IAP:USING_STEAM:BEGIN"), 1);
    EXPECT_EQ(log.count("IAP:USING_STEAM:FALLBACK"), 1);
    EXPECT_EQ(log.count("Driver::weblink"), 1);
    EXPECT_EQ(log.count("kestro2:iap: one page a second; further pages refused"), 1);
    EXPECT_STREQ(game->view.current, "menus_webiap");
    EXPECT_STREQ(game->view.stack[1], "menus_main");  // pushed once
    EXPECT_STREQ(game->view.stack[2], "");
    // The stub appends a line a start; a start it would make is made at once.
    for (int i = 0; i < 500 && !driver_file_exists(starts.c_str()); i++) ::poll(nullptr, 0, 10);
    ::poll(nullptr, 0, 200);
    EXPECT_EQ(driver_file_load(starts.c_str()), "started\n");
    g_now_us += 1000000;
    call("kestro2:iap");
    EXPECT_EQ(log.count("IAP:USING_STEAM:BEGIN"), 2);
    // One of the 300 calls went through, so 299 were refused. The total is written when the next
    // purchase passes the gate.
    EXPECT_TRUE(log.has("kestro2:iap: 299 pages were refused"));
}

TEST_F(ExtCalls, AServerOpensNothing) {
    // A headless game refuses these calls by name before any of their own work starts, so no
    // purchase begins, no wait screen is pushed and no browser runs.
    game->headless = 1;
    for (char const* name : {"kestro2:iap", "kestro2:open_url", "kestro2:ext:invite", "kestro2:ext:share"}) {
        log.clear();
        call(name, "http://k.example/");
        EXPECT_TRUE(log.has(std::string(name) + ": not on a server")) << name;
    }
    EXPECT_FALSE(log.has("IAP:USING_STEAM:BEGIN"));
    EXPECT_FALSE(log.has("social_share"));
    EXPECT_STREQ(game->view.current, "menus_main");
    EXPECT_TRUE(nothing_opened());
    game->headless = 0;  // the window is closed as it was opened
}

}  // namespace
