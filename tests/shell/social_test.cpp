// The Steam driver and the social layer, without Steam (the built-in
// client) and with a fake Steam client: sign-in events, achievements stored
// once per frame, cloud files, the overlay, and the Game's use of them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "builds_web.h"
#include "fake_steam.h"
#include "game.h"
#include "log_capture.h"
#include "game_web.h"
#include "shell_game.h"
#include "shell_tempdocs.h"
#include "zem_social.h"

namespace {

// Types of the posted events in arrival order, so a test can check order as well as number. The
// list outlives each test, so SetUp empties it.
std::vector<int> g_events;

void record_event(Event e) { g_events.push_back(e.type); }

// The social layer, its driver and the event sink are process-wide, so this fixture puts them in a
// known state both before and after each test. Tests that want a client install a FakeSteam and
// call social_init themselves.
class Social : public ::testing::Test {
protected:
    void SetUp() override {
        // The shutdown comes first because it can still post a logout for a user left signed in.
        // The list is cleared after it and the sink goes in last, so a test starts with no events.
        social_deinit();
        driver_steam_set_api(nullptr);
        social_set_allowed(true);
        g_events.clear();
        social_set_event_sink(record_event);
    }
    void TearDown() override {
        social_deinit();
        social_set_event_sink(nullptr);
        driver_steam_set_api(nullptr);
    }
    bool logged(std::string const& text) const { return log.has(text); }
    ShellTempDocs tmp;
    LogCapture log;
};

// With no client installed, init still succeeds and each call has a harmless answer: empty
// strings, an empty list, false, or -1 from the overlay calls.
TEST_F(Social, WithoutSteamEverythingTakesTheFallback) {
    EXPECT_TRUE(social_init());
    EXPECT_TRUE(logged("social_init"));
    EXPECT_TRUE(logged("_driver_steam_api: 0"));
    EXPECT_TRUE(g_events.empty());
    EXPECT_FALSE(driver_steam_is_init());
    EXPECT_STREQ(driver_steam_get_uid(), "");
    EXPECT_EQ(social_user_uuid(), "");
    EXPECT_EQ(social_user_name(), "");
    EXPECT_EQ(social_user_network(), "");
    EXPECT_EQ(social_friends_get().__len__(), 0);
    EXPECT_FALSE(social_achievements_show());
    EXPECT_EQ(driver_open_url_steam("http://example.com/"), -1);
    EXPECT_EQ(driver_steam_open_overlay("Friends"), -1);
    EXPECT_EQ(driver_steam_open_overlay_to_store(1), -1);
    // Nothing is checked after these two calls; they only have to return without a client behind
    // them.
    social_achievement_set("rank1", 100);
    social_loop();

    // Cloud files are documents.
    std::string bytes("\x01\x00\x02zz", 5);
    // The second of the five bytes is zero, so the size must be passed along: code that measured
    // the data as a C string would keep one byte.
    ASSERT_TRUE(driver_cloud_save("settings-cloud.dat", bytes.data(), (int)bytes.size()));
    EXPECT_EQ(driver_file_load((tmp.docs + "/settings-cloud.dat").c_str()), bytes);
    EXPECT_TRUE(driver_cloud_exists("settings-cloud.dat"));
    EXPECT_EQ(driver_cloud_fsize("settings-cloud.dat"), 5);
    EXPECT_EQ(driver_cloud_load("settings-cloud.dat"), bytes);
    ASSERT_TRUE(driver_cloud_save("empty.bin", "", 0));
    EXPECT_EQ(driver_cloud_load("empty.bin"), "");

    social_deinit();
    EXPECT_TRUE(logged("social_deinit"));
    // Nobody was signed in, so shutting down posts no logout.
    EXPECT_TRUE(g_events.empty());
}

// Follows one user through the layer: sign-in at init, a repeated id, a different id, a null
// network, and the logout that shutdown brings.
TEST_F(Social, SignInPostsLoginAndANewIdSignsOutFirst) {
    FakeSteam steam;
    steam.install();
    social_init();
    EXPECT_TRUE(driver_steam_is_init());
    EXPECT_EQ(steam.stats_requests, 1);
    std::string uuid = social_user_uuid();
    // Two characters of network prefix, "s:", plus the 64-bit id as 16 hex digits make 18.
    ASSERT_EQ(uuid.size(), 18u);
    EXPECT_EQ(uuid.compare(0, 2, "s:"), 0);
    // The search starts at index 2, past the prefix; npos means that every remaining character is
    // a lowercase hex digit.
    EXPECT_EQ(uuid.find_first_not_of("0123456789abcdef", 2), std::string::npos) << uuid;
    EXPECT_EQ(social_user_uuid(), "s:0110000100abcdef");
    EXPECT_EQ(social_user_name(), "Pilot");
    EXPECT_EQ(social_user_network(), "s");
    EXPECT_EQ(g_events, (std::vector<int>{EVT_LOGIN}));
    EXPECT_TRUE(logged("social_login name: Pilot, uuid: s:0110000100abcdef"));

    g_events.clear();
    // The id matches the user already signed in, so the call changes nothing: no event is posted
    // and even the new name is ignored.
    social_login("s", "0110000100abcdef", "Other name");
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(social_user_name(), "Pilot");

    // A different id replaces the user. The logout must come before the login, so that a listener
    // has closed the old user when the new one arrives.
    social_login("s", "0000000000000002", "Second");
    EXPECT_EQ(g_events, (std::vector<int>{EVT_LOGOUT, EVT_LOGIN}));
    EXPECT_EQ(social_user_uuid(), "s:0000000000000002");

    g_events.clear();
    // A null network only signs out: the id and name passed with it are not used, and no login
    // follows.
    social_login(nullptr, "x", "y");
    EXPECT_EQ(g_events, (std::vector<int>{EVT_LOGOUT}));
    EXPECT_EQ(social_user_uuid(), "");
    social_logout();  // nobody signed in: nothing
    EXPECT_EQ(g_events.size(), 1u);

    // Signs a user in again so that deinit has someone to sign out. The clear on the next line
    // drops this login, leaving only the logout to be seen.
    social_login("s", "1", "back");
    g_events.clear();
    social_deinit();
    EXPECT_EQ(steam.shutdowns, 1);
    EXPECT_EQ(g_events, (std::vector<int>{EVT_LOGOUT}));
    EXPECT_FALSE(social_exists());
}

// An installed client is not enough: without a user the driver counts as not started, no login is
// posted, and the loop does not run the client's callbacks.
TEST_F(Social, SteamWithoutAUserCountsAsNoSteam) {
    FakeSteam steam;
    steam.has_user = false;
    steam.install();
    social_init();
    EXPECT_FALSE(driver_steam_is_init());
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(social_user_uuid(), "");
    social_loop();
    EXPECT_EQ(steam.callbacks, 0);
}

// Setting an achievement reaches the client at once, but storing waits for the next loop. Three
// sets therefore cost one store, and a loop with nothing changed runs the callbacks without
// storing.
TEST_F(Social, AchievementsAreStoredOnceAtTheNextLoop) {
    FakeSteam steam;
    steam.install();
    social_init();
    social_achievement_set("rank1", 100);
    social_achievement_set("rank2", 100);
    social_achievement_set("rank3", 100);
    EXPECT_EQ(steam.achievements, (std::vector<std::string>{"rank1", "rank2", "rank3"}));
    EXPECT_EQ(steam.stores, 0);
    social_loop();
    EXPECT_EQ(steam.stores, 1);
    EXPECT_EQ(steam.callbacks, 1);
    social_loop();
    EXPECT_EQ(steam.stores, 1);
    EXPECT_EQ(steam.callbacks, 2);
    // A reset is a change too: it reaches the client at once and makes the following loop store
    // again, taking the count from 1 to 2.
    social_achievements_reset();
    EXPECT_EQ(steam.resets, 1);
    social_loop();
    EXPECT_EQ(steam.stores, 2);

    EXPECT_TRUE(social_achievements_show());
    EXPECT_EQ(steam.dialogs, (std::vector<std::string>{"Achievements"}));
    social_leaderboard_submit("best", 3);
    EXPECT_TRUE(logged("steam:driver_social_leaderboard_submit - not implemented"));
    EXPECT_EQ(social_leaderboard_show("best"), 0);
}

// A rank grants its own achievement and those below it, so rank 3 sets three.
TEST_F(Social, RankAchievementsGoThroughTheSocialLayer) {
    FakeSteam steam;
    steam.install();
    social_init();
    Game game;
    game_web_handle_rank(builds_web_host(game), 3);
    builds_web_host_free();
    EXPECT_EQ(steam.achievements, (std::vector<std::string>{"rank1", "rank2", "rank3"}));
    social_loop();
    EXPECT_EQ(steam.stores, 1);

    // A login reply's rank is read as a number whatever its JSON type.
    struct Case {
        char const* body;
        // How many achievements the reply should set. A fraction is cut off (2.9 gives 2), a
        // numeric string is parsed, and true counts as 1. Text that is no number, a negative rank
        // and a missing rank set none.
        size_t set;
    } const cases[] = {{"{\"rank\": 2}", 2},   {"{\"rank\": \"3\"}", 3}, {"{\"rank\": 2.9}", 2},
                       {"{\"rank\": true}", 1}, {"{\"rank\": \"x\"}", 0}, {"{\"rank\": -4}", 0},
                       {"{\"html\": \"\"}", 0}};
    for (Case const& c : cases) {
        // The fake appends each achievement it is given, so the list is emptied to count this case
        // alone.
        steam.achievements.clear();
        builds_web_host(game).login_body(c.body);
        builds_web_host_free();
        EXPECT_EQ(steam.achievements.size(), c.set) << c.body;
    }
}

TEST_F(Social, FriendsAndOverlay) {
    FakeSteam steam;
    // The second id has its top bit set, so it comes out right only if all 64 bits are kept and
    // printed as unsigned. The first shows the padding with zeros to 16 digits.
    steam.friends = {0x1, 0xfedcba9876543210ULL};
    steam.install();
    social_init();
    var f = social_friends_get();
    ASSERT_EQ(f.__len__(), 2);
    EXPECT_EQ(f[0].__str__(), "s:0000000000000001");
    EXPECT_EQ(f[1].__str__(), "s:fedcba9876543210");
    EXPECT_EQ(steam.friend_flags, 4);

    EXPECT_EQ(driver_open_url_steam("http://shop.example/x"), 0);
    EXPECT_EQ(steam.pages, (std::vector<std::string>{"http://shop.example/x"}));
    EXPECT_TRUE(logged("We Made it!"));
    EXPECT_EQ(driver_steam_open_overlay_to_store(480), 0);
    EXPECT_EQ(steam.store_app, 480);
    EXPECT_EQ(steam.store_flag, 2);
    driver_steam_trigger_screenshot();
    EXPECT_EQ(steam.screenshots, 1);

    // The overlay is still on here, so the missing friends interface alone makes the call fail.
    steam.has_friends = false;
    EXPECT_EQ(driver_open_url_steam("http://shop.example/y"), -1);
    EXPECT_TRUE(logged("SteamFriends() is null"));
    // has_friends stays false, yet the log now names the overlay, so a switched-off overlay is
    // reported even when the friends interface is missing as well.
    steam.overlay = false;
    EXPECT_EQ(driver_open_url_steam("http://shop.example/z"), -1);
    EXPECT_TRUE(logged("OverlayFail"));
    EXPECT_EQ(driver_steam_open_overlay("Friends"), -1);
    // Only the first address was opened; the two failed calls did not reach the client.
    EXPECT_EQ(steam.pages.size(), 1u);
}

TEST_F(Social, CloudFilesWithSteam) {
    FakeSteam steam;
    steam.install();
    social_init();
    ASSERT_TRUE(driver_cloud_save("a.bin", "abc", 3));
    EXPECT_EQ(steam.files["a.bin"], "abc");
    // With a client running the file goes to it alone, and no copy appears among the documents.
    EXPECT_FALSE(driver_doc_exists("a.bin"));
    EXPECT_EQ(driver_cloud_load("a.bin"), "abc");
    steam.files["zero.bin"] = "";
    EXPECT_EQ(driver_cloud_load("zero.bin"), "");

    // A failed write is reported and not redirected to the documents folder.
    steam.write_fails = true;
    EXPECT_FALSE(driver_cloud_save("b.bin", "x", 1));
    EXPECT_TRUE(logged("SteamRemoteStorage()->FileWrite failed"));
    EXPECT_FALSE(driver_doc_exists("b.bin"));
    Settings s;
    settings_apply_load(s, nullptr, 0, nullptr, 0);
    // Settings save through the cloud as well, so the failed write has to come back to the caller
    // as false.
    EXPECT_FALSE(s.save());

    // A read of nothing clears the caller's buffer.
    steam.read_fails = true;
    char buf[8];
    // The filler makes untouched bytes visible: all eight must turn to zero, though the call
    // returns 0 and a.bin itself holds only three bytes.
    std::memset(buf, 'q', sizeof buf);
    EXPECT_EQ(driver_cloud_load("a.bin", buf, (int)sizeof buf), 0);
    EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, '\0'));
    EXPECT_TRUE(logged("SteamRemoteStorage_FileRead failed"));
}

// Init still reports success when the layer is not allowed, so callers need no special case. The
// later calls do nothing and neither start nor stop is logged.
TEST_F(Social, NotAllowedNeverStartsSteam) {
    FakeSteam steam;
    steam.install();
    social_set_allowed(false);
    EXPECT_TRUE(social_init());
    EXPECT_FALSE(social_exists());
    EXPECT_EQ(social_user_uuid(), "");
    social_achievement_set("rank1", 1);
    social_loop();
    social_deinit();
    EXPECT_FALSE(logged("social_init"));
    EXPECT_FALSE(logged("social_deinit"));
    // None of these counts can be negative, so a sum of 0 proves each of them is 0.
    EXPECT_EQ(steam.callbacks + steam.shutdowns + (int)steam.achievements.size(), 0);
    social_set_allowed(true);
}

TEST_F(Social, TheIdentitySentToTheServiceCarriesTheSocialUser) {
    FakeSteam steam;
    steam.install();
    social_init();
    Game game;
    GameWebIdentity id = builds_web_host(game).identity();
    builds_web_host_free();
    EXPECT_EQ(id.suuid, "s:0110000100abcdef");
    EXPECT_EQ(id.sname, "Pilot");
}

TEST_F(Social, AHeadlessGameNeverStartsTheSocialLayer) {
    FakeSteam steam;
    steam.install();
    social_set_event_sink(nullptr);
    {
        auto g = std::make_unique<Game>();
        // Set before init, because the game must already know that it is headless when it would
        // start the social layer.
        g->headless = 1;
        std::strcpy(g->mod_arg, "none.lua");
        g->init();
        g->loop();
        g->deinit();
    }
    EXPECT_FALSE(logged("social_init"));
    EXPECT_FALSE(logged("social_deinit"));
    EXPECT_FALSE(social_exists());
    EXPECT_EQ(steam.callbacks, 0);
    // The Game leaves the layer usable for a later one with a window.
    social_set_allowed(true);
}

// A screen that records the events it is given.
class EventRecorder : public State {
public:
    void init() override {}
    void paint() override {}
    void event(Event e) override { types.push_back(e.type); }
    void loop(float) override {}
    std::vector<int> types;
};

// The whole game started with a fake Steam client in place.
class SocialGame : public ShellGame {
protected:
    // Done in the constructor because googletest runs it before SetUp, so the fake client and the
    // log capture are already in place when the game starts and signs in.
    SocialGame() {
        social_deinit();
        steam.install();
    }
    // Runs after TearDown but before the members are destroyed, so a shutdown still finds the fake
    // client alive.
    ~SocialGame() override { social_deinit(); }
    bool logged(std::string const& text) const { return log.has(text); }
    FakeSteam steam;
    LogCapture log;
};

TEST_F(SocialGame, SignsInDuringStartUpAndScreensNeverSeeIt) {
    EXPECT_TRUE(logged("social_login name: Pilot, uuid: s:0110000100abcdef"));
    EXPECT_EQ(builds_web_host(*g).identity().suuid, "s:0110000100abcdef");

    auto* r = new EventRecorder();
    State* old = GameView::find_state(g->view.current);
    // Registering under a used name does not free the earlier screen, so the test deletes it, and
    // only after the new one has taken its place.
    GameView::register_state(g->view.current, r);
    delete old;
    // Pilot is still signed in, so this posts a logout and a login. The recorder must see neither.
    social_login("s", "0000000000000009", "Next");
    social_achievement_set("rank1", 100);
    game_loop();  // the frame stores the stats
    EXPECT_EQ(steam.stores, 1);
    for (int t : r->types) {
        EXPECT_NE(t, EVT_LOGIN);
        EXPECT_NE(t, EVT_LOGOUT);
    }
    // Called early so that the shutdown can be checked while the fake and the log still exist.
    // Googletest calls TearDown again afterwards, so it has to cope with a second run.
    ShellGame::TearDown();
    EXPECT_TRUE(logged("social_deinit"));
    EXPECT_EQ(steam.shutdowns, 1);
    EXPECT_FALSE(social_exists());
}

}  // namespace
