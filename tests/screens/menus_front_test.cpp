// The other front-end screens in the real shell against the stand-in
// service: login typing and account creation, news after a login and its
// buttons, the error box, the mods page, the play menu and the credits.
// Web pages open through a stub xdg-open that writes the address to a file.
#include <gtest/gtest.h>
#include <SDL.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "front_fixture.h"
#include "game_settings.h"
#include "game_web.h"
#include "gamewrap.h"
#include "log_capture.h"
#include "md5.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "server_process.h"
#include "states.h"
#include "zem_gui_label.h"
#include "zem_json.h"

namespace {

class Front : public FrontGame {
protected:
    void SetUp() override {
        request_log = tmp.root + "/requests.jsonl";
        url_log = tmp.root + "/urls.txt";
        bin = tmp.root + "/bin";
        ASSERT_EQ(system(("mkdir -p '" + bin + "'").c_str()), 0);
        std::ofstream(bin + "/xdg-open") << "#!/bin/sh\necho \"$1\" >> '" << url_log << "'\n";
        chmod((bin + "/xdg-open").c_str(), 0755);
        old_path = getenv("PATH") ? getenv("PATH") : "";
        setenv("PATH", (bin + ":" + old_path).c_str(), 1);
        FrontGame::SetUp();
        preboard_set(1);
        g->view.next("menus_main", -1);
        settle();
    }
    void TearDown() override {
        FrontGame::TearDown();
        setenv("PATH", old_path.c_str(), 1);
    }
    std::vector<std::string> standin_args() override {
        std::vector<std::string> a = {"--request-log", tmp.root + "/requests.jsonl"};
        a.insert(a.end(), extra_args.begin(), extra_args.end());
        return a;
    }
    // Real frames of the shell (events, web replies, screens) until done()
    // or the bound.
    template <class F>
    bool run_until(F done, int frames = 600) {
        for (int i = 0; i < frames; i++) {
            if (done()) return true;
            _main_tick();
            settle();
        }
        return done();
    }
    std::vector<std::string> urls(size_t want) {
        std::vector<std::string> out;
        for (int i = 0; i < 400; i++) {
            out.clear();
            std::ifstream f(url_log);
            for (std::string line; std::getline(f, line);) out.push_back(line);
            if (out.size() >= want) break;
            usleep(5000);
        }
        return out;
    }
    std::vector<var> requests(char const* action) {
        std::vector<var> out;
        std::ifstream f(request_log);
        for (std::string line; std::getline(f, line);) {
            var v;
            if (json_decode(v, line.data(), (int)line.size()) == 0 && v["action"].__str__() == action)
                out.push_back(v);
        }
        return out;
    }
    bool label_shows(std::string const& text) {
        for (Widget* w : screen()->root._list_descendants())
            if (auto* l = dynamic_cast<Label*>(w))
                if (l->text.find(text) != std::string::npos) return true;
        return false;
    }

    std::vector<std::string> extra_args;
    std::string request_log, url_log, bin, old_path;
};

TEST_F(Front, LoginTypingReachesTheSettings) {
    g->view.push("menus_login", 2);
    settle();
    frame();
    // A first visit makes a guest name; it stays.
    std::string guest = g->settings.qname;
    EXPECT_NE(guest.find('~'), std::string::npos);
    EXPECT_EQ(guest.size() - guest.find('~'), 4u);
    EXPECT_NE(button("qlogin"), nullptr);
    click(screen()->find("name"));
    for (char const* text : {" ace", "r "}) {
        SDL_Event ev{};
        ev.type = SDL_TEXTINPUT;
        snprintf(ev.text.text, sizeof ev.text.text, "%s", text);
        SDL_PushEvent(&ev);
    }
    g->settings.logged_in = 1;
    ASSERT_TRUE(run_until([&] { return std::string(g->settings.name) == "acer"; }, 60)) << g->settings.name;
    EXPECT_EQ(g->settings.logged_in, 0);
    // A named player sees no quick play (from the next build of the page).
    g->view.next("menus_login", -1);
    frame();
    EXPECT_EQ(button("qlogin"), nullptr);
    EXPECT_EQ(std::string(g->settings.qname), guest);
    // Clearing the name brings the quick-play block back.
    screen()->find("name")->set_value(var(""));
    frame();
    EXPECT_EQ(g->settings.name[0], 0);
    EXPECT_NE(button("qlogin"), nullptr);
    // Leaving saves the record.
    key(ZEM_KEY_ESCAPE);
    settle();
    EXPECT_EQ(current(), "menus_main");
    EXPECT_TRUE(settings_doc_exists("settings-local.dat"));
}

// A password typed into the login page with real text-input events, then a
// login: the program's log file (and every line on the way to it) keeps no
// trace of it. Lines about typed text give byte counts only; the password is
// made of symbols no log line pairs the way it does.
TEST_F(Front, TypedPasswordStaysOutOfTheLog) {
    std::string const password = "q`7^|Xw";
    g->view.push("menus_login", 2);
    settle();
    frame();
    click(screen()->find("name"));
    SDL_Event ev{};
    ev.type = SDL_TEXTINPUT;
    snprintf(ev.text.text, sizeof ev.text.text, "%s", "pilot");
    SDL_PushEvent(&ev);
    ASSERT_TRUE(run_until([&] { return std::string(g->settings.name) == "pilot"; }, 60));
    click(screen()->find("passwd"));
    for (char const* piece : {"q`7", "^", "|Xw"}) {
        snprintf(ev.text.text, sizeof ev.text.text, "%s", piece);
        SDL_PushEvent(&ev);
    }
    ASSERT_TRUE(run_until([&] { return std::string(g->settings.passwd) == password; }, 60)) << g->settings.passwd;
    click("login");
    ASSERT_TRUE(run_until([&] { return !requests("login").empty() && game_web_queue_size() == 0; }));
    std::ifstream f(tmp.docs + "/zemcode.log", std::ios::binary);
    ASSERT_TRUE(f.good()) << tmp.docs;
    std::string log((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_NE(log.find("SDL_TEXTINPUT: 3 bytes @"), std::string::npos);
    ASSERT_NE(log.find("UTF32: one character"), std::string::npos);
    for (size_t i = 0; i + 2 <= password.size(); i++) {
        std::string pair = password.substr(i, 2);
        EXPECT_EQ(log.find(pair), std::string::npos) << "'" << pair << "' in the log";
    }
    for (char c : password) {
        for (char const* quoted : {"'%c'", "\"%c\""}) {
            char needle[8];
            snprintf(needle, sizeof needle, quoted, c);
            EXPECT_EQ(log.find(needle), std::string::npos) << needle;
        }
    }
}

// On Linux the command key is Super, and the window system still sends the
// letter of a chord such as Super+Q as typed text. Settings, ACCOUNT, the
// password field: what the player typed stays exactly that through
// Super+W and Super+Q (which quits and saves), in the field and in both
// saved settings files. The events come in the order X delivers them:
// each key down (with the modifiers then held), then its text.
TEST_F(Front, CommandChordsTypeNothingIntoTheFocusedField) {
    g->view.push("menus_settings_account", 2);
    settle();
    frame();
    ASSERT_EQ(current(), "menus_login");
    click(screen()->find("passwd"));
    auto push_key = [](Uint32 type, SDL_Keycode sym, Uint16 mod) {
        SDL_Event ev{};
        ev.type = type;
        ev.key.keysym.sym = sym;
        ev.key.keysym.mod = mod;
        ev.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        ASSERT_EQ(SDL_PushEvent(&ev), 1);
    };
    auto push_text = [](char const* text) {
        SDL_Event ev{};
        ev.type = SDL_TEXTINPUT;
        snprintf(ev.text.text, sizeof ev.text.text, "%s", text);
        ASSERT_EQ(SDL_PushEvent(&ev), 1);
    };
    for (char const* piece : {"pw1", "zz"}) push_text(piece);
    ASSERT_TRUE(run_until([&] { return std::string(g->settings.passwd) == "pw1zz"; }, 60)) << g->settings.passwd;

    // Super+W: the key events go on (a screen may use them), the "w" is no typing.
    SDL_SetModState(KMOD_LGUI);
    push_key(SDL_KEYDOWN, SDLK_LGUI, KMOD_LGUI);
    push_key(SDL_KEYDOWN, SDLK_w, KMOD_LGUI);
    push_text("w");
    push_key(SDL_KEYUP, SDLK_w, KMOD_LGUI);
    for (int i = 0; i < 5; i++) frame();
    EXPECT_EQ(std::string(g->settings.passwd), "pw1zz");
    EXPECT_FALSE(game_is_quit());
    // Once the command key is let go, letters are typing again.
    SDL_SetModState(KMOD_NONE);
    push_key(SDL_KEYUP, SDLK_LGUI, KMOD_NONE);
    push_text("x");
    ASSERT_TRUE(run_until([&] { return std::string(g->settings.passwd) == "pw1zzx"; }, 60)) << g->settings.passwd;
    SDL_SetModState(KMOD_LGUI);
    push_key(SDL_KEYDOWN, SDLK_LGUI, KMOD_LGUI);

    // Super+Q quits, as the main loop runs it: every event of the frame is
    // handled, then the shutdown saves the settings.
    push_key(SDL_KEYDOWN, SDLK_q, KMOD_LGUI);
    push_text("q");
    for (int i = 0; i < 60 && !game_is_quit(); i++) _main_tick();
    ASSERT_TRUE(game_is_quit());
    SDL_SetModState(KMOD_NONE);
    EXPECT_EQ(std::string(g->settings.passwd), "pw1zzx");
    game_deinit();
    g = nullptr;

    std::string local, cloud = driver_cloud_load("settings-cloud.dat");
    ASSERT_TRUE(settings_doc_load("settings-local.dat", local));
    for (std::string const* saved : {&local, &cloud}) {
        EXPECT_NE(saved->find(std::string("pw1zzx", 7)), std::string::npos);
        EXPECT_EQ(saved->find("pw1zzxq"), std::string::npos);
    }
    Settings s{};
    settings_apply_load(s, cloud.data(), cloud.size(), local.data(), local.size());
    EXPECT_STREQ(s.passwd, "pw1zzx");
}

// Quick play signs in under the guest name the page shows, as a guest.
TEST_F(Front, QuickPlaySignsInUnderTheShownName) {
    g->view.push("menus_login", 2);
    settle();
    frame();
    Widget* field = screen()->find("qname");
    ASSERT_NE(field, nullptr);
    std::string shown = field->get_value().__str__();
    ASSERT_FALSE(shown.empty());
    click("qlogin");
    ASSERT_TRUE(run_until([&] { return g->settings.logged_in == 1; })) << current();
    EXPECT_EQ(std::string(g->settings.uname), shown);
    EXPECT_EQ(std::string(g->settings.qname), shown);
    EXPECT_EQ(g->settings.uid[0], 'q');
    std::vector<var> sent = requests("login");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["query"]["_name"].__str__(), shown);
    EXPECT_EQ(sent[0]["query"]["_lid"].__str__().rfind("q:", 0), 0u);
    // The next visit shows the same name.
    g->view.next("menus_main", -1);
    g->view.push("menus_login", 2);
    settle();
    frame();
    ASSERT_NE(screen()->find("qname"), nullptr);
    EXPECT_EQ(screen()->find("qname")->get_value().__str__(), shown);
}

TEST_F(Front, CreateSendsTheMaskedPassword) {
    struct Case {
        char const* passwd;
        char const* udid;
    } cases[] = {{"pw", "0123456789abcdef"}, {"", "0123456789abcdef0123456789abcdef99"}};
    size_t n = 0;
    for (Case const& c : cases) {
        snprintf(g->settings.name, sizeof g->settings.name, "%s", "newbie");
        snprintf(g->settings.passwd, sizeof g->settings.passwd, "%s", c.passwd);
        snprintf(g->settings.email, sizeof g->settings.email, "%s", "a@b.c");
        snprintf(g->settings.udid, sizeof g->settings.udid, "%s", c.udid);
        g->view.next("menus_main", -1);
        g->view.push("menus_create", 2);
        settle();
        click("create_do");
        ASSERT_TRUE(run_until([&] { return requests("create").size() > n; }, 300));
        var r = requests("create")[n++];
        var body;
        std::string form = r["form"]["data"].__str__();
        ASSERT_EQ(json_decode(body, form.data(), (int)form.size()), 0) << form;
        char digest[33];
        md5_digest(digest, c.passwd, (int)strlen(c.passwd));
        std::string want = mk_mask(digest, c.udid, 32);
        EXPECT_EQ(body["passwd"].__str__(), want);
        EXPECT_EQ(body["passwd"].__str__().size(), std::min<size_t>(32, strlen(c.udid)));
        EXPECT_EQ(body["email"].__str__(), "a@b.c");
        EXPECT_FALSE(body.__has__(var("name")));
    }
}

class FrontNews : public Front {
protected:
    std::vector<std::string> standin_args() override {
        extra_args = {"--news", news, "--news-html",
                      "<table><tr><td><p>Hello pilots</p>"
                      "<tr><td><input type='button' value='a' onclick='state:menus_mods' />"
                      "<tr><td><input type='button' value='b' onclick='state:nope' />"
                      "<tr><td><input type='button' value='c' onclick='state:' />"
                      "<tr><td><input type='button' value='d' onclick='https://x.example/n' />"
                      "<tr><td><input type='button' value='e' onclick='HTTPS://y.example/n' />"
                      "<tr><td><input type='button' value='f' onclick='tab:play' /></table>"};
        return Front::standin_args();
    }
    void login() {
        snprintf(g->settings.name, sizeof g->settings.name, "%s", "bob");
        click("menus_play");
        ASSERT_TRUE(run_until([&] { return current() != "menus_login"; }));
    }
    std::string news = "1";
};

TEST_F(FrontNews, NewsPageAndItsButtons) {
    login();
    EXPECT_EQ(stack(), (std::vector<std::string>{"menus_news", "menus_main"}));
    frame();
    EXPECT_TRUE(label_shows("Hello pilots"));
    EXPECT_NE(button("policy"), nullptr);

    struct Case {
        char const* value;
        char const* screen;  // where the click leaves us
    } cases[] = {
        {"state:nope", "menus_news"}, {"state:", "menus_news"}, {"HTTPS://y.example/n", "menus_news"},
        {"https://x.example/n", "menus_news"}, {"state:menus_mods", "menus_mods"},
    };
    for (Case const& c : cases) {
        click(c.value);
        settle();
        EXPECT_EQ(current(), c.screen) << c.value;
    }
    EXPECT_EQ(urls(1), (std::vector<std::string>{"https://x.example/n"}));
    // Back on the news page: Back returns to the main menu.
    g->view.next("menus_news", -1);
    settle();
    click("back");
    settle();
    EXPECT_EQ(current(), "menus_main");
}

TEST_F(FrontNews, TabCommandsGoThroughTheDispatcher) {
    login();
    click("tab:play");
    settle();
    // The play menu started the online play mod, whose screen took over.
    EXPECT_FALSE(g->view.in_stack("menus_news"));
    EXPECT_EQ(g->online_play(), 1);
    EXPECT_NE(g->mods_api, nullptr);
}

class FrontNoNews : public FrontNews {
protected:
    void SetUp() override {
        news = "0";
        FrontNews::SetUp();
    }
};

TEST_F(FrontNoNews, WithoutNewsTheLoginGoesOnToPlay) {
    login();
    EXPECT_EQ(g->view.in_stack("menus_news"), false);
    EXPECT_EQ(g->online_play(), 1);
    EXPECT_NE(g->mods_api, nullptr);
    // The News button asks for the page whatever the header says.
    g->view.next("menus_main", -1);
    settle();
    click("news");
    ASSERT_TRUE(run_until([&] { return current() != "menus_login"; }));
    EXPECT_EQ(current(), "menus_news");
}

TEST_F(Front, ErrorBoxOverAnotherVeiledScreen) {
    g->view.push("menus_webiap", 2);
    g->view.push("menus_error", 2);
    settle();
    g->view.state_call(var(VAR_DICT, 0));  // not a content message: nothing
    var msg(VAR_DICT, 0);
    msg["type"] = var("content");
    msg["value"] = var("a &amp; b");
    g->view.state_call(msg);
    frame();
    EXPECT_TRUE(label_shows("a & b"));
    // A second error replaces the first: one box over the veiled screen.
    g->view.push("menus_error", 2);
    settle();
    EXPECT_EQ(stack(), (std::vector<std::string>{"menus_error", "menus_webiap", "menus_main"}));
    frame();
    click("continue");
    settle();
    EXPECT_EQ(current(), "menus_webiap");
    g->view.push("menus_error", 2);
    settle();
    key(ZEM_KEY_ESCAPE);
    settle();
    EXPECT_EQ(current(), "menus_webiap");
}

TEST_F(Front, ModsPage) {
    g->mod_file[0] = 0;
    practice_mod("mod_classic.lua");
    practice_mod("mine.lua");
    click("menus_mods");
    settle();
    EXPECT_EQ(current(), "menus_mods");
    // The page's buttons in their order: the example and user mods, each
    // 100 wide, the learn-to-mod link and Play for a typed path.
    std::vector<std::string> clicks;
    for (Widget* w : screen()->root._list_descendants()) {
        var& a = w->actions[0];
        if (a.__type__() != VAR_DICT || !(a["type"] == "onclick")) continue;
        std::string v = a["value"].__str__();
        if (v.rfind("popup:", 0) == 0) continue;  // the bottom bar
        clicks.push_back(v);
        if (v != "learn") {
            EXPECT_EQ(w->style.base().w, 100.0f) << v;
        }
    }
    EXPECT_EQ(clicks, (std::vector<std::string>{"mod_classic.lua", "mod_turns.lua", "mod_botwar.lua",
                                                "mod_bricks.lua", "mod_client.lua", "mod_server.lua",
                                                "mod_frustration.lua", "mod_ultracon.lua", "learn", "open"}));
    // An empty mod file becomes the home folder, shown in the field.
    EXPECT_STREQ(g->mod_file, driver_get_home_dir());
    Widget* fname = screen()->find("fname");
    ASSERT_NE(fname, nullptr);
    EXPECT_EQ(fname->get_value().__str__(), driver_get_home_dir());
    // Return in the field is a change, not a start.
    fname->set_value(var(mods_dir + "/mine.lua"));
    click(fname);
    key(ZEM_KEY_RETURN);
    frame();
    EXPECT_EQ(current(), "menus_mods");
    EXPECT_STREQ(g->mod_file, driver_get_home_dir());

    struct Case {
        char const* click;
        std::string file;
    } cases[] = {{"open", mods_dir + "/mine.lua"}, {"mod_classic.lua", std::string(driver_data_fname("mod_classic.lua"))}};
    for (Case const& c : cases) {
        g->view.next("menus_mods", -1);
        settle();
        screen()->find("fname")->set_value(var(mods_dir + "/mine.lua"));
        g->online_play() = 1;
        click(c.click);
        settle();
        EXPECT_EQ(std::string(g->mod_file), c.file) << c.click;
        EXPECT_EQ(g->online_play(), 0);
        EXPECT_EQ(current(), "states_play") << c.click;
    }
}

// The Mods page does not check the start: a mod that cannot be loaded
// (no such file, a folder, an empty path, a syntax error) or that stops in
// its init takes the default state's screen, where the mod's console banner
// counts the loader's lines (F1 shows them). The page adds no line of its
// own, and Escape goes back to the menu below.
TEST_F(Front, ModsPageLeavesAModThatCannotStartToTheLoader) {
    mod("broken.lua", "function init() error('boom') end");
    mod("syntax.lua", "function init(\n");
    struct Case {
        std::string path;
        char const* console;  // a console line holds this
    } const cases[] = {
        {mods_dir + "/nowhere/missing.lua", "file missing"},
        {mods_dir, "file missing"},  // a folder
        {"", "file missing"},
        {mods_dir + "/syntax.lua", "<eof>"},
        {mods_dir + "/broken.lua", "boom"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        LogCapture log;
        g->view.next("menus_main", -1);
        click("menus_mods");
        settle();
        ASSERT_EQ(current(), "menus_mods");
        screen()->find("fname")->set_value(var(c.path));
        click("open");
        settle();
        // The typed path is the mod file, as typed.
        EXPECT_EQ(std::string(g->mod_file), c.path);
        ASSERT_NE(g->mods_api, nullptr);
        ASSERT_NE(g->mods, nullptr);
        EXPECT_FALSE(g->mods->is_okay());
        EXPECT_EQ(current(), "states_menu");
        EXPECT_FALSE(log.has("could not be read"));
        std::string console;
        for (std::string const& l : g->mods_api->log) console += l + "\n";
        EXPECT_NE(console.find(c.console), std::string::npos) << console;
        // The console is closed: its banner shows; F1 opens it.
        EXPECT_EQ(g->mods_api->console_shown, 0);
        frame();
        key(ZEM_KEY_F1);
        EXPECT_EQ(g->mods_api->console_shown, 1);
        key(ZEM_KEY_F1);
        EXPECT_EQ(g->mods_api->console_shown, 0);
        // Escape asks the stopped mod to quit: the menu below comes back.
        key(ZEM_KEY_ESCAPE);
        for (int i = 0; i < 3 && current() != "menus_main"; i++) frame();
        settle();
        EXPECT_EQ(current(), "menus_main");
        // The page shows no line about the start when it comes back.
        click("menus_mods");
        settle();
        for (Widget* w : screen()->root._list_descendants())
            if (auto* l = dynamic_cast<Label*>(w)) {
                EXPECT_EQ(l->text.find("could not be read"), std::string::npos);
            }
    }
}

// Every example mod of the page starts from its button (in the page's place
// on the screen stack) and, when it quits, its endpoints are shut down and
// the screen below comes back: the main menu that opened the page.
TEST_F(Front, ModsPageStartsAndTakesBackEachExampleMod) {
    struct Case {
        char const* file;   // the button's onclick
        char const* label;  // its text
    } const cases[] = {
        {"mod_classic.lua", "classic"},         {"mod_turns.lua", "turns"},
        {"mod_botwar.lua", "botwar"},           {"mod_bricks.lua", "bricks"},
        {"mod_client.lua", "client"},           {"mod_server.lua", "server"},
        {"mod_frustration.lua", "frustration"}, {"mod_ultracon.lua", "ultracon"},
    };
    for (Case const& c : cases) {
        g->view.next("menus_main", -1);
        click("menus_mods");
        settle();
        ASSERT_EQ(current(), "menus_mods") << c.file;
        frame();
        Widget* b = button(c.file);
        ASSERT_NE(b, nullptr) << c.file;
        bool labelled = false;
        for (Widget* w : dynamic_cast<Container*>(b)->_list_descendants())
            if (auto* l = dynamic_cast<Label*>(w)) labelled = labelled || l->text == c.label;
        EXPECT_TRUE(labelled) << c.file;
        click(b);
        settle();
        ASSERT_NE(g->mods_api, nullptr) << c.file;
        EXPECT_TRUE(g->mods && g->mods->is_okay()) << c.file;
        EXPECT_EQ(std::string(g->mod_file), std::string(driver_data_fname(c.file)));
        EXPECT_EQ(current().rfind("states_", 0), 0u) << c.file << " on " << current();
        for (int i = 0; i < 10; i++) frame();
        // Its quit (the Leave button or the corner icon ask for the same).
        states_do_quit(*g, menus_action("quit", nullptr));
        for (int i = 0; i < 3 && current() != "menus_main"; i++) frame();
        settle();
        EXPECT_EQ(current(), "menus_main") << c.file;
        EXPECT_EQ(stack(), (std::vector<std::string>{"menus_main"})) << c.file;
        EXPECT_EQ(g->client, nullptr) << c.file;
        EXPECT_EQ(g->server, nullptr) << c.file;
    }
}

// The client mod started from the Mods page, joining a port where nothing
// answers, on the screens the program really runs (the menu screen gives a
// mod no frames): after five seconds of frames the page says that no server
// answered, keeping the host and port; Escape on the join page leaves.
TEST_F(Front, ClientModTellsOfASilentServerOnTheRealScreens) {
    SilentUdpPort silent;
    ASSERT_NE(silent.port, 0);
    std::string const port = std::to_string(silent.port);
    snprintf(g->settings.uid, sizeof g->settings.uid, "tester");
    auto html = [&] { return g->mods_api ? g->mods_api->param_get("html").__str__() : std::string(); };
    auto join = [&] {
        g->mods_api->gui_set("host", var("127.0.0.1"));
        g->mods_api->gui_set("port", var(port));
        var e(VAR_DICT, 0);
        e["type"] = var("onclick");
        e["value"] = var("join");
        mods_event(*g, e);
        frame();
    };
    g->view.next("menus_main", -1);
    click("menus_mods");
    settle();
    click("mod_client.lua");
    settle();
    frame();
    ASSERT_NE(g->mods_api, nullptr);
    join();
    ASSERT_NE(html().find("Joining 127.0.0.1:" + port), std::string::npos) << html();
    std::string const note = "No server answered at 127.0.0.1:" + port + ".";
    int frames = 0;
    while (frames < 60 * 7 && html().find(note) == std::string::npos) {
        frame();
        frames++;
    }
    EXPECT_NE(html().find(note), std::string::npos) << "on " << current() << ": " << html();
    EXPECT_GE(frames, 60 * 5 - 10);
    EXPECT_EQ(g->mods_api->param_get("state").__str__(), "menu");
    EXPECT_EQ(g->mods_api->gui_get("port").__str__(), port);
    // Joining again waits again; Escape on the join page takes the player
    // back to the main menu.
    join();
    ASSERT_NE(html().find("Joining 127.0.0.1:" + port), std::string::npos) << html();
    key(ZEM_KEY_ESCAPE);
    for (int i = 0; i < 3 && current() != "menus_main"; i++) frame();
    settle();
    EXPECT_EQ(current(), "menus_main");
    EXPECT_EQ(g->client, nullptr);
}

TEST_F(Front, PlayKeepsTheModFile) {
    snprintf(g->mod_file, sizeof g->mod_file, "%s", "/some/where/mod.lua");
    g->view.push("menus_play", 2);
    settle();
    EXPECT_STREQ(g->mod_file, "/some/where/mod.lua");
    EXPECT_EQ(g->online_play(), 1);
    EXPECT_NE(g->mods_api, nullptr);
}

TEST_F(Front, PracticePagesKeepTheModFile) {
    practice_mod();
    struct Case {
        char const* screen;
        char const* seen;
    } cases[] = {{"menus_lite", "nil"}, {"menus_first", "true"}};
    for (Case const& c : cases) {
        snprintf(g->mod_file, sizeof g->mod_file, "%s", "/kept.lua");
        g->view.next("menus_main", -1);
        g->view.push(c.screen, 2);
        settle();
        EXPECT_STREQ(g->mod_file, "/kept.lua");
        ASSERT_NE(g->mods_api, nullptr);
        EXPECT_EQ(g->mods_api->param_get("seen_first").__str__(), c.seen);
        EXPECT_EQ(current(), "states_play");
    }
}

TEST_F(Front, CreditsScrollUpAndLeave) {
    g->view.push("menus_about", 2);
    settle();
    auto* a = dynamic_cast<MenusAbout*>(screen());
    ASSERT_NE(a, nullptr);
    int sh = game_get_sh();
    EXPECT_EQ((int)a->scroll_y, sh);
    Widget* box = a->find("about");
    ASSERT_NE(box, nullptr);
    for (int t = 1; t <= 3; t++) {
        g->view.state_loop(1.0f);
        EXPECT_NEAR(box->y, sh - 35.0f * t, 0.01f);
    }
    game_trans_fbo0();
    g->view.state_paint();
    float h = box->h;
    ASSERT_GT(h, 0);
    // The loop after which the box has passed the top edge pops.
    float left = (a->scroll_y + h) / 35.0f;
    g->view.state_loop(left - 0.05f);
    settle();
    EXPECT_EQ(current(), "menus_about");
    g->view.state_loop(0.1f);
    settle();
    EXPECT_EQ(current(), "menus_main");
    // Escape pops at once.
    g->view.push("menus_about", 2);
    settle();
    key(ZEM_KEY_ESCAPE);
    settle();
    EXPECT_EQ(current(), "menus_main");
}

TEST_F(Front, ClansPageOpensItsPage) {
    g->view.push("menus_clans", 2);
    settle();
    click("moustache");
    std::vector<std::string> u = urls(1);
    ASSERT_EQ(u.size(), 1u);
    EXPECT_EQ(u[0], menus_web_url(*g, MENUS_PAGE_CLAN));
    EXPECT_EQ(u[0].rfind("http://127.0.0.1:" + std::to_string(svc->port()) + "/", 0), 0u) << u[0];
}

}  // namespace
