// The front-end screens outside the settings pages: first-run page, main
// menu, splash, login and account creation, play/stats/clans/store, news,
// error, mods, practice, first practice and about.
//
// Each is made once by menus_init and rebuilds its widgets in init. Screens
// that start a mod go through menus_start_mod and do not check the start: a
// mod that cannot be loaded is reported on its console by the loader.
#pragma once

#include <cstdint>
#include <string>

#include "game_web.h"
#include "menus_common.h"

struct Game;

// ---- shared by these screens (menus_front.cpp) ----

// Starts file (a full path) as the running mod with params (a dict), its
// first loop included unless loop_now is 0 (the loop lets its "state" pick
// the next screen); online is the built-in-only flag. With keep, mod_file is
// restored after. False when the mod is not running afterwards: a path that
// does not fit mod_file (logged, nothing started) or a mod stopped on an
// error (its console says why).
bool menus_start_mod(Game& game, char const* file, int online, var params, bool keep, int loop_now = 1);
// "http://host[:port]" + path of the account service's web site.
std::string menus_web_url(Game& game, char const* path);
// Opens one of the service's pages ("/k2/policy.php", ...) in the browser.
void menus_open_page(Game& game, char const* path);
// A plain focusable 24 x 24 icon with a margin of 10: the about and quit
// icons. name may be null.
Widget* menus_icon(char const* image, int alpha, var action, char const* name);
// A GUI action {"type": type, "value": value}; a null value leaves it out.
var menus_action(char const* type, char const* value);
// A box as wide as the screen and `height` high (0 or less: the screen
// height plus that) holding tree centred; a tree too tall for it scrolls
// (menus_scrollbox).
Container* menus_screen_box(Widget* tree, int height = 0);
// Switches or pushes to a registered screen name; an empty or unknown name
// is logged and ignored (a switch to it would leave a dead screen).
bool menus_screen_ok(char const* name);
// The version text put for "$VERSION" in markup.
std::string menus_version_fill(std::string markup);

// The note the asterisk of "Play*" points to.
constexpr char const* MENUS_POLICY_NOTE = "* By playing you agree to the Kestro 2 terms of service and privacy policy.";

// Web pages of the service.
constexpr char const* MENUS_PAGE_POLICY = "/k2/policy.php";
constexpr char const* MENUS_PAGE_COMMUNITY = "/k2/community.php";
constexpr char const* MENUS_PAGE_STORE = "/k2/review.php";
constexpr char const* MENUS_PAGE_LEARN = "/k2/learn.php";
constexpr char const* MENUS_PAGE_BETA = "/k2/beta.php";
constexpr char const* MENUS_PAGE_CLAN = "/k2/clan.php";
constexpr char const* MENUS_PAGE_PREBOARD = "/k2/preboard.php";

// ---- first-run, main menu, splash (menus_main.cpp) ----

class MenusPreboard : public MenusScreen {
public:
    explicit MenusPreboard(Game& g) : MenusScreen(g) {}
    // The first init starts the fetch; it is never sent again. A page left
    // before the text arrived keeps its request, and a later visit goes on
    // polling it (within the fetch's own deadline).
    void init() override;
    void event(Event e) override;
    void loop(float dt) override;

    WebRequest req;
    std::string text = "Loading\n...";
    uint8_t loaded = 0;
    uint8_t pending = 1;
};

// The policy text as the first-run page shows it: entities escaped, line
// feeds as breaks, eight more breaks when short (at most 255 characters).
std::string preboard_escape(std::string const& text);

class MenusMain : public MenusScreen {
public:
    explicit MenusMain(Game& g) : MenusScreen(g) {}
    void init() override;
    void paint() override;
    void event(Event e) override;
    void loop(float dt) override;

    float slide_t = 0;
    float slide_off = 0;
    int first = 1;
    int skip = 0;
};

// The main menu's page for the first-run status, with the logo or not
// ("$VERSION" still to fill in).
std::string menus_main_markup(int status, bool logo);
// Where the main menu's Play (and News) goes for the stored login name and
// the cloud file "mod_practice.bin": "menus_login" or "menus_first".
char const* menus_main_play_target(char const* login_name, std::string const& practice);

class MenusSplash : public MenusScreen {
public:
    explicit MenusSplash(Game& g) : MenusScreen(g) {}
    void init() override;
    void event(Event e) override;
    void loop(float dt) override;

    float timer = 0;
};

// ---- login and account creation (menus_login.cpp) ----

std::string namegen();

class MenusLogin : public MenusScreen {
public:
    explicit MenusLogin(Game& g) : MenusScreen(g) {}
    void init() override;
    void deinit() override;
    void event(Event e) override;
    void loop(float dt) override;
    var call(var msg) override;

    void gset(char const* key, char const* text);
    void one_moment();
};

class MenusCreate : public MenusLogin {
public:
    explicit MenusCreate(Game& g) : MenusLogin(g) {}
    void init() override;
};

// ---- play, stats, clans, store (menus_play.cpp) ----

class MenusPlay : public MenusScreen {
public:
    explicit MenusPlay(Game& g) : MenusScreen(g) {}
    void init() override;
};

// A fixed page centred above the bar.
class MenusPage : public MenusScreen {
public:
    MenusPage(Game& g, char const* markup) : MenusScreen(g), markup(markup) {}
    void init() override;
    char const* markup;
};

class MenusStats : public MenusPage {
public:
    explicit MenusStats(Game& g);
};

class MenusClans : public MenusPage {
public:
    explicit MenusClans(Game& g);
    void event(Event e) override;
};

class MenusStore : public MenusPage {
public:
    explicit MenusStore(Game& g);
};

// ---- news, error, mods, practice, about (menus_news.cpp, menus_mods.cpp) ----

class MenusNews : public MenusScreen {
public:
    explicit MenusNews(Game& g) : MenusScreen(g) {}
    void init() override;
    void event(Event e) override;
    var call(var msg) override;

    std::string content;
};

class MenusError : public MenusScreen {
public:
    explicit MenusError(Game& g) : MenusScreen(g) {}
    void init() override;
    void paint() override;
    void event(Event e) override;
    var call(var msg) override;

    std::string content;
};

class MenusMods : public MenusScreen {
public:
    explicit MenusMods(Game& g) : MenusScreen(g) {}
    void init() override;
    void event(Event e) override;
};

// Practice; MenusFirst passes the parameter first = true.
class MenusLite : public MenusScreen {
public:
    explicit MenusLite(Game& g) : MenusScreen(g) {}
    void init() override;

protected:
    void start(var params);
};

class MenusFirst : public MenusLite {
public:
    explicit MenusFirst(Game& g) : MenusLite(g) {}
    void init() override;
};

class MenusAbout : public MenusScreen {
public:
    explicit MenusAbout(Game& g) : MenusScreen(g) {}
    void init() override;
    void event(Event e) override;
    void loop(float dt) override;

    float scroll_y = 0;
};

// The credits markup the about page scrolls.
std::string menus_about_markup();
