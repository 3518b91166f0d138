// The first-run page against the stand-in service, the main menu's routing
// and practice: the road of a new player from the first start to a match.
#include <SDL_opengl.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <sys/stat.h>

#include "front_fixture.h"
#include "game_settings.h"
#include "gamewrap.h"
#include "local_http_server.h"
#include "log_capture.h"
#include "mods.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "test_clock.h"
#include "zem_log.h"
#include "zem_gui_label.h"

namespace {

class FirstRun : public FrontGame {};

TEST_F(FirstRun, EscapeTable) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a&b<c>\"d\ne", "a&amp;b&lt;c&gt;&quot;d<br/>e<br/><br/><br/><br/><br/><br/><br/><br/>"},
        {"&lt;", "&amp;lt;<br/><br/><br/><br/><br/><br/><br/><br/>"},
    };
    for (Case const& c : cases) EXPECT_EQ(preboard_escape(c.in), c.out);
    // The eight breaks go on an escaped text of at most 255 characters.
    std::string breaks = "<br/><br/><br/><br/><br/><br/><br/><br/>";
    std::string t255 = std::string(251, 'x') + "&";  // 251 + 5 = 256 escaped
    EXPECT_EQ(preboard_escape(std::string(255, 'x')), std::string(255, 'x') + breaks);
    EXPECT_EQ(preboard_escape(std::string(256, 'x')), std::string(256, 'x'));
    EXPECT_EQ(preboard_escape(t255), std::string(251, 'x') + "&amp;");
    EXPECT_EQ(preboard_escape(std::string(250, 'x') + "&"), std::string(250, 'x') + "&amp;" + breaks);
}

TEST_F(FirstRun, LoadsTheTextThenContinueStoresTheAnswer) {
    settle();
    ASSERT_EQ(current(), "menus_preboard");
    auto* p = dynamic_cast<MenusPreboard*>(screen());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->text.rfind("Loading\n...", 0), 0u);
    // Continue is dead while loading.
    p->event(Event{});
    ASSERT_TRUE(preboard_loaded());
    EXPECT_EQ(p->text, "Stand-in terms of service.");

    struct Case {
        bool age, tos;
        int status;
        char const* doc;
    } cases[] = {{false, false, -1, "FAIL"}, {true, false, -1, "FAIL"}, {false, true, -1, "FAIL"}, {true, true, 1, "OK"}};
    for (Case const& c : cases) {
        g->view.next("menus_preboard", -1);
        frame();
        if (c.age) click(screen()->find("age"));
        if (c.tos) click(screen()->find("tos"));
        click("continue");
        settle();
        EXPECT_EQ(preboard_get(), c.status) << c.age << c.tos;
        std::string doc;
        settings_doc_load("preboard.txt", doc);
        EXPECT_EQ(doc, c.doc);
        EXPECT_EQ(current(), "menus_main");
        // The main menu shows the online set only after both boxes.
        frame();
        EXPECT_EQ(button("menus_mods") != nullptr, c.status == 1);
        EXPECT_EQ(button("menus_lite") != nullptr, true);
    }
}

TEST_F(FirstRun, FailuresShowTheOfflineTextWithTheStatus) {
    std::string offline = str_strip(driver_data_load("policy.txt"));
    ASSERT_FALSE(offline.empty());
    struct Case {
        std::vector<std::string> args;
        bool refused;
        char const* code;
    } cases[] = {
        {{"--preboard", "404"}, false, "HTTP Error Code 404."},
        {{"--preboard", "close"}, false, "HTTP Error Code 0."},
        {{}, true, "HTTP Error Code 0."},
        // Terms longer than any page of terms: refused when announced, cut
        // off past the bound when not; the page never holds them.
        {{"--preboard", "huge", "--huge-bytes", "60000000"}, false, "HTTP Error Code 200."},
        {{"--preboard", "huge", "--huge-bytes", "60000000", "--no-length"}, false, "HTTP Error Code 200."},
    };
    for (Case const& c : cases) {
        settings_doc_remove("preboard.txt");  // a new player each time
        restart(c.args, !c.refused);  // without a stand-in the connection is refused
        settle();
        auto* p = dynamic_cast<MenusPreboard*>(GameView::find_state("menus_preboard"));
        ASSERT_EQ(current(), "menus_preboard");
        ASSERT_TRUE(preboard_loaded()) << c.code << " refused " << c.refused;
        EXPECT_EQ(p->text, offline + "\n\n" + c.code);
        // The page works as usual afterwards.
        click(screen()->find("age"));
        click(screen()->find("tos"));
        click("continue");
        EXPECT_EQ(preboard_get(), 1);
    }
}

int64_t g_now = 0;
int64_t fake_clock() { return g_now * TEST_US_PER_SECOND; }

TEST_F(FirstRun, DrippingTermsGiveWayToTheOfflineCopy) {
    std::string offline = str_strip(driver_data_load("policy.txt"));
    settings_doc_remove("preboard.txt");
    restart({"--preboard", "drip", "--drip-ms", "20"});
    settle();
    LogCapture log;
    auto* p = dynamic_cast<MenusPreboard*>(GameView::find_state("menus_preboard"));
    ASSERT_EQ(current(), "menus_preboard");
    ASSERT_NE(p->req.transfer, nullptr);
    // The clock starts at the request's second and moves a second on with
    // every byte the service drips: the inactivity time-out never comes, so
    // only the whole fetch's deadline can end the wait.
    g_now = p->req.transfer->start_ms / 1000;
    zem_clock_set(fake_clock, nullptr);
    int seen = 0;
    for (int i = 0; i < 3000 && !p->loaded; i++) {
        frame();
        if (p->req.transfer && p->req.transfer->recv.length > seen) {
            seen = p->req.transfer->recv.length;
            g_now++;
        }
        usleep(2000);
    }
    zem_clock_set(nullptr, nullptr);
    ASSERT_TRUE(p->loaded);
    EXPECT_EQ(p->text, offline + "\n\nHTTP Error Code 200.");
    EXPECT_TRUE(log.has("zem_web: no whole reply within 5000 ms (state 3,"));
    EXPECT_FALSE(log.has("timeout ::"));
}

// The first-run page against a service the test answers by hand.
class FirstRunRequest : public FrontGame {
protected:
    std::string service_address() override { return srv.address(); }
    LocalServer srv;
};

// The fetch starts on the page's first init and is never sent again: a page
// left before its text came and entered again goes on with the same request,
// whose answer then fills it.
TEST_F(FirstRunRequest, LeftMidLoadAndEnteredAgainSendsNothingNew) {
    settle();
    ASSERT_EQ(current(), "menus_preboard");
    auto* p = dynamic_cast<MenusPreboard*>(screen());
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->req.transfer, nullptr);
    // The clock stands at the request's start: neither of its deadlines
    // passes while the test takes its time.
    g_now = p->req.transfer->start_ms / 1000;
    TestClockScope clock(fake_clock);
    ASSERT_TRUE(srv.accept_one());
    std::string got;
    for (int i = 0; i < 2000 && got.find("\r\n\r\n") == std::string::npos; i++) {
        frame();
        got += srv.read_some();
        usleep(2000);
    }
    EXPECT_EQ(got.rfind("GET /k2/preboard.php HTTP/1.0\r\n", 0), 0u) << got;
    // Away to the main menu and back, the text still loading.
    g->view.next("menus_main", -1);
    frame();
    frame();
    ASSERT_EQ(current(), "menus_main");
    g->view.next("menus_preboard", -1);
    frame();
    frame();
    ASSERT_EQ(current(), "menus_preboard");
    EXPECT_EQ(p->loaded, 0);
    EXPECT_NE(p->req.transfer, nullptr);
    EXPECT_FALSE(srv.pending(200)) << "the page asked again";
    EXPECT_EQ(srv.read_some(), "");
    // The answer to the first request ends the loading.
    std::string reply = "HTTP/1.0 200 OK\r\n\r\nServed once.\n";
    ASSERT_EQ(send(srv.cfd, reply.data(), reply.size(), MSG_NOSIGNAL), (ssize_t)reply.size());
    srv.finish();
    ASSERT_TRUE(preboard_loaded());
    EXPECT_EQ(p->text, "Served once.");
    EXPECT_FALSE(srv.pending(0));
}

class FirstRunText : public FrontGame {
protected:
    std::vector<std::string> standin_args() override {
        return {"--preboard-text", "Terms $VERSION & <b>\"all\"</b>\n"};
    }
};

TEST_F(FirstRunText, VersionAndEntities) {
    settle();
    ASSERT_TRUE(preboard_loaded());
    auto* p = dynamic_cast<MenusPreboard*>(screen());
    EXPECT_EQ(p->text, "Terms $VERSION & <b>\"all\"</b>");
    // The shown text: the version filled in, the markup characters as typed.
    std::string want = std::string("Terms ") + _get_game_version_info() + " & <b>\"all\"</b>";
    bool found = false;
    for (Widget* w : p->root._list_descendants()) {
        auto* l = dynamic_cast<Label*>(w);
        if (l && l->text.find(want) != std::string::npos) found = true;
    }
    EXPECT_TRUE(found) << want;
}

TEST_F(FirstRun, EscapeOnThePageQuits) {
    settle();
    key(ZEM_KEY_ESCAPE);
    EXPECT_NE(g->quit, 0);
    g->quit = 0;
}

}  // namespace

namespace {

class MainMenu : public FrontGame {
protected:
    void SetUp() override {
        FrontGame::SetUp();
        preboard_set(-1);
        g->view.next("menus_main", -1);
        settle();
    }
};

TEST_F(MainMenu, PlayTargetTable) {
    struct Case {
        bool present;
        char const* practice;
        char const* name;
        char const* want;
    } cases[] = {
        {false, "", "", "menus_first"},       {false, "", "bob", "menus_login"},
        {true, "{}", "", "menus_login"},      {true, "{\"rank\": 1}", "", "menus_first"},
        {true, "{\"rank\": 1}", "bob", "menus_login"}, {true, "{\"rank\": 2}", "", "menus_login"},
        {true, "not json", "", "menus_login"}, {true, "[1, 2]", "", "menus_login"},
        {true, "{\"rank\": \"x\"}", "", "menus_first"},
    };
    for (Case const& c : cases)
        EXPECT_STREQ(menus_main_play_target(c.name, c.present ? c.practice : ""), c.want)
            << c.practice << " / " << c.name;
}

// A guest who signed in by quick play before but has not won the tutorial
// is sent to it like any new player; the win the shipped practice mod saves
// takes the next Play on to the login page.
TEST_F(MainMenu, GuestGoesOnOnceTheTutorialIsWon) {
    preboard_set(1);
    g->view.next("menus_main", -1);
    snprintf(g->settings.qname, sizeof g->settings.qname, "%s", "SlimOwl~123");
    snprintf(g->settings.uid, sizeof g->settings.uid, "%s", "q123");
    ASSERT_TRUE(driver_cloud_save("mod_practice.bin", "{\"rank\":1}", 10));
    click("menus_play");
    settle();
    ASSERT_EQ(current(), "states_menu");
    ASSERT_NE(g->mods_api, nullptr);
    EXPECT_NE(g->mods_api->param_get("html").__str__().find("onclick='start'"), std::string::npos);
    EXPECT_EQ(game_web_queue_size(), 0);
    // Start the tutorial and hand the player every planet: the match is won.
    var start(VAR_DICT, 0);
    start["type"] = var("onclick");
    start["value"] = var("start");
    mods_event(*g, start);
    settle();
    ASSERT_EQ(current(), "states_play");
    g->mods->script("for _, p in ipairs(k2.search('planet')) do p:planet_chown(PRACTICE.match.player) end", "test");
    for (int i = 0; i < 120 && g->mods_api->param_get("html").__str__().find("Victory") == std::string::npos; i++)
        frame();
    EXPECT_NE(g->mods_api->param_get("html").__str__().find("Victory"), std::string::npos);
    EXPECT_EQ(driver_cloud_load("mod_practice.bin"), "{\"rank\":2}");
    g->view.next("menus_main", -1);
    settle();
    click("menus_play");
    settle();
    EXPECT_EQ(stack(), (std::vector<std::string>{"menus_login", "menus_main"}));
}

TEST_F(MainMenu, PlayWithANameStartsTheLoginAtOnce) {
    preboard_set(1);
    g->view.next("menus_main", -1);
    snprintf(g->settings.name, sizeof g->settings.name, "%s", "bob");
    g->settings.login_news = 5;
    click("menus_play");
    settle();
    EXPECT_EQ(stack(), (std::vector<std::string>{"menus_login", "menus_main"}));
    EXPECT_EQ(g->settings.login_news, 0);
    EXPECT_EQ(g->settings.news_requested, 0);
    // Escape goes back to the menu.
    key(ZEM_KEY_ESCAPE);
    settle();
    EXPECT_EQ(current(), "menus_main");
    click("news");
    settle();
    EXPECT_EQ(g->settings.news_requested, 1);
    EXPECT_EQ(current(), "menus_login");
}

TEST_F(MainMenu, NewPlayerPracticeStartsTheMatch) {
    practice_mod();
    for (char const* entry : {"menus_lite", "menus_play"}) {
        preboard_set(entry == std::string("menus_play") ? 1 : -1);
        g->view.next("menus_main", -1);
        settle();
        std::string before = g->mod_file;
        click(entry);
        settle();
        // menus_play of a new player (no name, no practice record) is the
        // first practice.
        bool first = entry == std::string("menus_play");
        EXPECT_EQ(current(), "states_play") << entry;
        EXPECT_EQ(stack().size(), 2u) << entry;
        EXPECT_EQ(g->mod_file, before);
        EXPECT_EQ(g->online_play(), 0);
        ASSERT_NE(g->mods_api, nullptr);
        EXPECT_EQ(g->mods_api->param_get("seen_first").__str__(), first ? "true" : "nil") << entry;
    }
}

// A practice mod that cannot start is not checked by the practice page: the
// mod's default state takes its screen, whose console banner counts the
// loader's lines; Escape goes back to the menu.
TEST_F(MainMenu, BrokenPracticeModGoesToItsStateAndEscapeLeaves) {
    struct Case {
        char const* text;  // null: no file
    } cases[] = {{nullptr}, {"this is not lua"}, {"function init() error('boom') end"}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "missing");
        std::remove((mods_dir + "/mod_practice.lua").c_str());
        if (c.text) mod("mod_practice.lua", c.text);
        g->view.next("menus_main", -1);
        settle();
        std::string before = g->mod_file;
        click("menus_lite");
        settle();
        EXPECT_EQ(current(), "states_menu");
        EXPECT_EQ(g->mod_file, before);
        ASSERT_NE(g->mods_api, nullptr);
        ASSERT_NE(g->mods, nullptr);
        EXPECT_FALSE(g->mods->is_okay());
        EXPECT_EQ(g->mods_api->console_shown, 0);
        EXPECT_FALSE(g->mods_api->log.empty());
        frame();
        key(ZEM_KEY_ESCAPE);
        for (int i = 0; i < 3 && current() != "menus_main"; i++) frame();
        settle();
        EXPECT_EQ(current(), "menus_main");
    }
}

TEST_F(MainMenu, QuitAndAboutIcon) {
    frame();
    auto* m = dynamic_cast<MenusMain*>(screen());
    ASSERT_NE(m, nullptr);
    ASSERT_GE(m->root.children.size(), 2u);
    // A release ends the slide-in at once.
    EXPECT_EQ(m->skip, 0);
    Event up{};
    up.type = EVT_UP;
    g->view.state_event(up);
    frame();
    EXPECT_EQ((int)m->root.children[0]->y, 0);
    EXPECT_EQ(m->root.children[1]->style.base().bg_alpha, 255);
    click(m->root.children[1]);
    settle();
    EXPECT_EQ(current(), "menus_about");
    key(ZEM_KEY_ESCAPE);
    settle();
    EXPECT_EQ(current(), "menus_main");
    click("quit");
    EXPECT_NE(g->quit, 0);
    g->quit = 0;
}

}  // namespace

namespace {

// The first-run page and the main menu as a new player sees them, saved as
// pictures in the build tree ("screenshots/").
class Screenshots : public FrontGame {
protected:
    // Paints the current screen and writes it; the share of pixels that are
    // not the clear colour of the first pixel.
    double shot(char const* file) {
        game_trans_fbo0();
        g->view.state_paint();
        int w = 0, h = 0;
        shell_get_size(&w, &h);
        std::vector<unsigned char> px(size_t(w) * h * 4);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        std::vector<unsigned char> flipped(px.size());
        for (int y = 0; y < h; y++)
            memcpy(&flipped[size_t(y) * w * 4], &px[size_t(h - 1 - y) * w * 4], size_t(w) * 4);
        std::string dir = ZEM_BINARY_DIR "/screenshots";
        mkdir(dir.c_str(), 0755);
        stbi_write_png((dir + "/" + file).c_str(), w, h, 4, flipped.data(), w * 4);
        size_t differ = 0;
        for (size_t i = 0; i < px.size(); i += 4)
            if (memcmp(&px[i], &px[0], 3) != 0) differ++;
        return double(differ) / (double(w) * h);
    }
};

TEST_F(Screenshots, FirstRunAndMainMenu) {
    settle();
    ASSERT_EQ(current(), "menus_preboard");
    ASSERT_TRUE(preboard_loaded());
    EXPECT_GT(shot("first-run.png"), 0.01);
    click(screen()->find("age"));
    click(screen()->find("tos"));
    click("continue");
    settle();
    ASSERT_EQ(current(), "menus_main");
    // Past the slide-in.
    Event up{};
    up.type = EVT_UP;
    g->view.state_event(up);
    frame();
    EXPECT_GT(shot("main-menu.png"), 0.01);
}

}  // namespace

namespace {

// The shipped practice mod from the main menu: the mod runs and its own
// screen takes over, for a returning player and for a new one.
TEST_F(MainMenu, ShippedPracticeModTakesOver) {
    for (char const* entry : {"menus_lite", "menus_play"}) {
        preboard_set(entry == std::string("menus_play") ? 1 : -1);
        g->view.next("menus_main", -1);
        settle();
        click(entry);
        settle();
        for (int i = 0; i < 30; i++) frame();
        ASSERT_NE(g->mods, nullptr) << entry;
        EXPECT_TRUE(g->mods->is_okay()) << entry;
        EXPECT_EQ(current().rfind("states_", 0), 0u) << entry << " -> " << current();
    }
}

}  // namespace
