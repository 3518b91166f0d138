// A login through the real account-service client against the stand-in
// service: the Game's identity goes out, the reply's identity, documents and
// news come back into the settings, the documents folder and the screens.
#include <gtest/gtest.h>
#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "builds_web.h"
#include "game.h"
#include "menus.h"
#include "shell_tempdocs.h"
#include "states.h"
#include "web_standin.h"
#include "test_clock.h"
#include "log_capture.h"

namespace {

int64_t g_now = 1000;
int64_t fake_clock() { return g_now * TEST_US_PER_SECOND; }

class GameLogin : public ::testing::Test {
protected:
    void SetUp() override {
        game = std::make_unique<Game>();
        settings_apply_load(game->settings, nullptr, 0, nullptr, 0);
        game_settings_sync(*game);
        // Recording placeholders stand in for the screens the replies reach.
        for (char const* n : {"menus_login", "menus_main", "menus_news", "menus_error", "menus_play"})
            GameView::register_state(n, placeholder_state_new(*game, n));
        game->view.next("menus_login", -1);
        zem_web_init();
        game_web_init();
    }
    void TearDown() override {
        game_web_deinit();
        game_web_limits_reset();
        zem_web_init();
        zem_web_deinit();
        builds_web_host_free();
        GameView::unregister_states();
        game.reset();
    }
    // With step_clock each frame is a second of the injected clock.
    void drain(bool step_clock = false) {
        for (int i = 0; i < 2000 && game_web_queue_size() > 0; i++) {
            game_web_loop(builds_web_host(*game));
            if (step_clock) g_now++;
            if (game_web_queue_size() > 0) ::poll(nullptr, 0, 5);
        }
        EXPECT_EQ(game_web_queue_size(), 0);
    }
    static std::string read(char const* name) {
        std::string t;
        if (!settings_doc_load(name, t)) return "<missing>";
        return t;
    }
    ShellTempDocs tmp;
    std::unique_ptr<Game> game;
};

TEST_F(GameLogin, QuickPlayLoginFillsIdentityDocumentsAndScreens) {
    StandinService svc;
    ASSERT_TRUE(game_web_set_service(svc.address().c_str()));
    ASSERT_TRUE(settings_doc_save("standin-welcome.txt", "mine", 4));
    game->do_login();
    drain();
    Settings const& s = game->settings;
    EXPECT_EQ(s.logged_in, 1);
    EXPECT_TRUE(game->is_logged_in());
    EXPECT_EQ(s.uid[0], 'q');
    EXPECT_STREQ(s.uname, "Guest0001");
    EXPECT_STREQ(s.qname, "Guest0001");
    EXPECT_STREQ(game->login_server, "127.0.0.1");
    EXPECT_EQ(std::strlen(s.login_key), 32u);
    // The document the player had is kept; the other one arrives.
    EXPECT_EQ(read("standin-welcome.txt"), "mine");
    EXPECT_EQ(read("standin-maps.json"), "{\"maps\": [\"one\", \"two\"]}\n");
    EXPECT_EQ(read("sync.dat"), R"({"standin-maps.json":2,"standin-welcome.txt":-1})");
    // Back on the main menu with the news on top.
    EXPECT_STREQ(game->view.current, "menus_news");
    EXPECT_STREQ(game->view.stack[1], "menus_main");
    auto* news = static_cast<PlaceholderState*>(GameView::find_state("menus_news"));
    EXPECT_EQ(news->last_call["type"].__str__(), "content");
    EXPECT_NE(news->last_call["value"].__str__().find("News from the stand-in"), std::string::npos);
    auto* login = static_cast<PlaceholderState*>(GameView::find_state("menus_login"));
    EXPECT_EQ(login->last_call["type"].__str__(), "one_moment");

    // The quick-play name now identifies the player on the next request.
    game_settings_sync(*game);
    EXPECT_STREQ(s.web_name, "Guest0001");
    EXPECT_EQ(std::string(s.lid), std::string("q:") + s.udid);
}

TEST_F(GameLogin, ErrorsOpenTheErrorScreen) {
    StandinService svc;
    ASSERT_TRUE(game_web_set_service(svc.address().c_str()));
    game->do_action("test_error", "please");
    drain();
    EXPECT_STREQ(game->view.current, "menus_error");
    EXPECT_STREQ(game->view.stack[1], "menus_login");
    auto* err = static_cast<PlaceholderState*>(GameView::find_state("menus_error"));
    EXPECT_EQ(err->last_call["type"].__str__(), "content");
    EXPECT_FALSE(err->last_call["value"].__str__().empty());
    EXPECT_EQ(game->settings.logged_in, 0);
}

// With no usable answer the login and the account creation are dropped with
// a log line and nothing is shown: a closed port, a proxy's page instead of
// the service (no "X-Response: OK"), a service that falls silent after its
// header (dropped after the 30 s without a byte, a second a frame). A store
// request fails as quietly.
TEST_F(GameLogin, NoUsableAnswerOpensNothing) {
    struct Case {
        char const* name;
        std::vector<std::string> args;  // the stand-in's, or none at all
        bool service;
        bool create;
        char const* log;
    } cases[] = {
        {"closed port, login", {}, false, false, ": failure\n"},
        {"closed port, account creation", {}, false, true, ": failure\n"},
        {"proxy page, login", {"--api-reply", "invalid", "--huge-bytes", "3000"}, true, false,
         ": invalid response '' body 502"},
        {"silent, account creation", {"--api-reply", "drip", "--drip-ms", "600000"}, true, true, "timeout ::"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_STREQ(game->view.current, "menus_login");
        std::unique_ptr<StandinService> svc;
        if (c.service) svc = std::make_unique<StandinService>(c.args);
        // Port 9 (discard) is closed on a test machine; loopback refuses at once.
        ASSERT_TRUE(game_web_set_service(svc ? svc->address().c_str() : "127.0.0.1:9"));
        zem_web_init();  // each case's lines are written, not counted as repeats
        LogCapture log;
        g_now = 1000;
        zem_clock_set(fake_clock, nullptr);
        if (c.create)
            game->do_action("create", "{}");
        else
            game->do_login();
        drain(true);
        zem_clock_set(nullptr, nullptr);
        EXPECT_TRUE(log.has(c.log)) << c.log;
        EXPECT_STREQ(game->view.current, "menus_login");
        auto* err = static_cast<PlaceholderState*>(GameView::find_state("menus_error"));
        EXPECT_EQ(err->inits, 0);
        EXPECT_EQ(game->settings.logged_in, 0);
    }
    ASSERT_TRUE(game_web_set_service("127.0.0.1:9"));
    game->web_store();
    drain();
    EXPECT_STREQ(game->view.current, "menus_login");
}

}  // namespace
