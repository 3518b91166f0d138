// The first-run page, the main menu over its demonstration match, and the
// splash.
//
// The first-run page fetches the policy text once per run, never again even
// when left and entered before it arrived (GET on the account service, 5 s
// at most, a page of text at most: GAME_WEB_TERMS) and
// falls back to the data file "policy.txt" with the HTTP status; Continue
// stores the answer ("OK" only with both boxes ticked) and goes to the main
// menu.
#include <cstdlib>
#include <cstring>

#include "builds.h"
#include "game.h"
#include "html2gui.h"
#include "kestro_ui.h"
#include "menus.h"
#include "menus_front.h"
#include "mods.h"
#include "mods_lua.h"
#include "preboard.h"
#include "zem_driver.h"
#include "zem_font.h"
#include "zem_gfx.h"
#include "zem_gui_label.h"
#include "zem_json.h"
#include "zem_log.h"
#include "zem_social.h"

namespace {

// The type is tested first because an event that hit no button need not yield a dictionary, and
// only a dictionary can be asked for "type".
bool _is_onclick(var& action) { return action.__type__() == VAR_DICT && action["type"] == "onclick"; }

bool _is_escape(Event const& e) { return e.type == EVT_KEYDOWN && e.key == ZEM_KEY_ESCAPE; }

// The demonstration match behind the menu, started as any front-end mod
// (mod_file kept). A broken demo leaves an empty background: its first loop
// would pick a screen for a mod that does not run and take the player off
// the main menu, so the loop runs only once the start went well.
void _start_demo(Game& game) {
    if (menus_start_mod(game, driver_data_fname("mod_demo.lua"), 0, var(VAR_DICT, 0), true, 0)) mods_loop(game);
    else mods_deinit(game);
}

}  // namespace

// ---- first-run page ----

std::string preboard_escape(std::string const& text) {
    // The ampersand must go first. Done later, it would turn the "&lt;" made from "<" into
    // "&amp;lt;", and the reader would see the entity instead of the character.
    std::string t = str_replace(text, "&", "&amp;");
    t = str_replace(t, "<", "&lt;");
    t = str_replace(t, ">", "&gt;");
    t = str_replace(t, "\"", "&quot;");
    // Comes after the angle brackets are replaced, so that the line breaks inserted here remain
    // markup.
    t = str_replace(t, "\n", "<br/>");
    // The length is that of the escaped text: 250 bytes with two newlines among them have grown to
    // 258 and get no padding.
    if (t.size() <= 255) t += "<br/><br/><br/><br/><br/><br/><br/><br/>";
    return t;
}

// Called on entry, for each progress dot and once more when the text is there, so it must be
// repeatable. The request is guarded by pending, and loaded decides between the waiting label and
// the full page.
void MenusPreboard::init() {
    if (pending) {
        // Cleared before anything else, so the rebuilds made while waiting do not start a second
        // request.
        pending = 0;
        bool dev = builds_get_debug_server(*game);
        req.host = game_web_service_host(dev);
        req.port = game_web_service_port(dev);
        req.path = MENUS_PAGE_PREBOARD;
        req.timeout = 5.0f;
        GameWebLimits const& lim = game_web_limits(GAME_WEB_TERMS);
        req.max_body = lim.max_body;
        req.deadline_ms = lim.deadline_ms;
        if (!req.transfer) {
            req.transfer = zem_web_create(req.host.c_str(), req.port, req.path.c_str(), "", 0, 5);
            // Size and time limits are set straight after creation, before loop polls the transfer
            // for the first time.
            zem_web_set_limits(req.transfer, req.max_body, req.deadline_ms);
        }
    }
    reset_root();
    // While waiting, text holds just the dots and is shown as a plain label. The tick boxes and
    // Continue do not exist yet.
    if (!loaded) {
        int font = font_load("font-gui", 20);
        font_set_margins(font, 0.0625f, 0.0625f, -0.0625f, -0.0625f);
        Label* label = new Label(font, text.c_str());
        label->style.base().align = 0;
        root.add(menus_screen_box(label), 0, 0);
        return;
    }
    // The spacer rows appear from a height of 321, so a window 320 high gets the compact page.
    // MenusMain::init uses the same limit for its logo.
    bool tall = game_get_sh() >= 321;
    std::string spacer = tall ? "<tr><td>&nbsp;" : "";
    std::string m = "<table>";
    m += "<tr><td><img src='logo' width=240 />";
    m += spacer;
    // The text comes from a server or a file and is put into markup, so it has to be escaped
    // first; a stray "<" would otherwise be parsed as a tag.
    m += "<tr><td><textbox width=280 height=120 font='font-gui2:16' color='#000000' background='white:ffffff'>" +
         preboard_escape(text) + "</textbox>";
    m += spacer;
    m += "<tr><td align=center><table><tr><td align=left><input type='checkbox' width=64 name='age' />"
         "<td>&nbsp;&nbsp;<td align=left><p align=center width=220>I certify that I am at least 16 years of "
         "age</p><tr><td align=left><input type='checkbox' width=64 name='tos' /><td>&nbsp;&nbsp;<td "
         "align=left><p align=center width=220>I agree to the terms of service</p></table>";
    m += spacer;
    m += "<tr><td><table><tr><td><input type='button' class='button' icon='icon-review' onclick='continue'  "
         "width=140 ><h3>Continue</h3></input>";
    m += "</table></table>";
    root.add(menus_screen_box(html2gui(menus_version_fill(m), var(VAR_DICT, 0))), 0, 0);
}

void MenusPreboard::loop(float dt) {
    MenusScreen::loop(dt);
    if (req.transfer && zem_web_poll(req.transfer)) {
        int status = zem_web_get_status(req.transfer);
        // A transfer can fail without a usable status, so both the error flag and the code 200 are
        // checked.
        if (!req.transfer->error && status == 200) {
            // Assigns instead of appending, which also drops the dots collected while waiting.
            text = str_strip(req.get_response());
        } else {
            char line[64];
            snprintf(line, sizeof line, "HTTP Error Code %d.", status);
            text = str_strip(driver_data_load("policy.txt")) + "\n\n" + line;
        }
        // Set after success and failure alike, so a player without a connection still gets the
        // page and can continue. It must precede init, which would otherwise build the waiting
        // label again.
        loaded = 1;
        zem_web_destroy(req.transfer);
        // The null pointer keeps the next pass from polling the destroyed transfer.
        req.transfer = nullptr;
        init();
    }
    // One pass in thirty on average adds a dot, about two a second at 60 passes a second. The test
    // follows the poll, so a dot can no longer land in the text that has just arrived.
    if (!loaded && rand() % 30 == 0) {
        text += ".";
        init();
    }
}

void MenusPreboard::event(Event e) {
    if (_is_escape(e)) game->quit = 1;
    var action = root.event(&e);
    if (!_is_onclick(action)) return;
    std::string value = action["value"].__str__();
    if (value == "policy") {
        menus_open_page(*game, MENUS_PAGE_POLICY);
        return;
    }
    if (!loaded) return;
    if (value == "continue") {
        // The refusal is stored first and replaced only if both boxes exist and are ticked. The
        // main menu follows in either case, and menus_main_markup then offers fewer entries.
        preboard_set(-1);
        Widget* age = root.find("age");
        Widget* tos = root.find("tos");
        if (age && tos && age->get_value_i() == 1 && tos->get_value_i() == 1) preboard_set(1);
        game->view.next("menus_main", 2);
    }
}

// ---- main menu ----

char const* menus_main_play_target(char const* login_name, std::string const& practice) {
    // Sends a player to the login screen who has a name or has got past the first practice. An
    // empty record with no name gives "menus_first", and so does a rank of 1; a rank of 2, or a
    // stored name with any record, gives "menus_login".
    bool practised = false;
    if (!practice.empty()) {
        var v;
        json_decode(v, practice.data(), (int)practice.size());
        // Anything but an object with a "rank" counts as no rank: practised.
        if (v.__type__() != VAR_DICT || !v.__has__(var("rank"))) practised = true;
        else practised = v["rank"].__num__() > 1.0;
    }
    return practised || (login_name && *login_name) ? "menus_login" : "menus_first";
}

// A status of 1 adds Play, news, Mods, Forums and Review; any other leaves the lite game, Settings
// and Quit. Onclick values starting with "menus_" are screen names, which MenusMain::event pushes
// once it has dealt with its special cases.
std::string menus_main_markup(int status, bool logo) {
    std::string m = "<table>";
    if (logo) m += "<tr><td><img src='logo' width=240 /><tr><td>&nbsp;";
    m += "<tr><td><table>";
    if (status == 1)
        m += "<tr><td><img src='blank' width=44 height=44 /><td><input type='button' class='xibutton1' "
             "icon='icon-play' onclick='menus_play' value='Play' height=66><h1>PLAY</h1></input><td><input "
             "type='button' onclick='news' class='none' width=44 height=44><img src='icon-news' width=32 "
             "height=32 /></input>";
    // Both variants open "menus_lite". It is labelled Play where the real Play button is absent,
    // and Practice where both are shown.
    if (status != 1)
        m += "<tr><td><td><input type='button' class='ibutton1' icon='icon-play' onclick='menus_lite' "
             "value='Play' />";
    else
        m += "<tr><td><td><input type='button' class='ibutton1' icon='icon-practice' onclick='menus_lite' "
             "value='Practice' />";
    if (status == 1)
        m += "<tr><td><td><input type='button' class='ibutton1' icon='icon-mods' onclick='menus_mods' "
             "value='Mods' />";
    m += "<tr><td><td><input type='button' class='ibutton1' icon='icon-settings' onclick='menus_settings' "
         "value='Settings' />";
    if (status == 1) {
        m += "<tr><td><td><input type='button' class='ibutton1' icon='icon-forums' onclick='forums' "
             "value='Forums' />";
        m += "<tr><td><td><input type='button' class='ibutton1' icon='icon-review' onclick='review' "
             "value='Review' />";
    }
    return m + "<tr><td><td><input type='button' class='ibutton1' icon='icon-quit' onclick='quit' value='Quit' "
               "/></table><tr><td>&nbsp;<tr><td><h4>$VERSION</h4></table>";
}

void MenusMain::init() {
    // The slide-in belongs to the first visit only; coming back from another screen does not start
    // it again.
    if (first == 1) {
        slide_t = 0;
        slide_off = 1280;
        first = 0;
    }
    // Whatever mod the previous screen left running is ended before the demo is started further
    // down.
    mods_deinit(*game);
    game->audio.play_music("mus-menu");
    reset_root();

    // A page taller than the window scrolls.
    std::string m = menus_main_markup(preboard_get(), game_get_sh() >= 321);
    root.add(menus_screen_box(html2gui(menus_version_fill(m), var(VAR_DICT, 0))), 0, 0);
    // Must stay the second child of root, after the menu itself, because paint addresses the two
    // by index.
    root.add(menus_icon("icon-about", 0, menus_action("onclick", "menus_about"), nullptr),
             game_get_sw() - 44, game_get_sh() - 44);

    _start_demo(*game);
    Kestro& k = game->data.kestro;
    ui_init(k, game->ui, 0);
    ui_reset_all(k, game->ui);
    ui_calc_trans(k, game->ui);
}

void MenusMain::paint() {
    gfx_set_size(game_get_sw(), game_get_sh());
    gfx_clear();
    gfx_ortho();
    Kestro& k = game->data.kestro;
    bkgr_paint(k);
    gfx_ortho();
    sys_paint(k, game->ui, 0, 0);
    gfx_ortho();
    if (root.children.size() >= 2) {
        // The icon fades in as the menu slides up: an offset of 1280 gives 255 - 640 = -385,
        // clamped to 0, while 100 gives 205. Without the clamp a negative value would reach
        // bg_alpha.
        int alpha = skip ? 255 : (int)(255 - slide_off / 2);
        if (alpha < 0) alpha = 0;
        root.children[0]->y = skip ? 0 : slide_off;
        root.children[1]->style.base().bg_alpha = alpha;
    }
    menus_root_paint(root);
}

void MenusMain::loop(float dt) {
    slide_t += dt;
    // After two seconds the offset loses 5 % per pass, whatever dt is: from 1280 it is down to
    // about 624 after 14 passes and 13 after 90.
    if (slide_t > 2.0f) slide_off = (float)((double)slide_off * 0.95);
    root.loop();
    Kestro& k = game->data.kestro;
    game->ui.layout = 1;
    ui_loop(k, game->ui);
    if (game->mods) game->mods->loop(dt);
    mods_loop(*game);
    sys_loop(k, dt, 1);
}

void MenusMain::event(Event e) {
    // Releasing the button or finger anywhere ends the slide; paint then puts the menu in its
    // final place at full opacity.
    if (e.type == EVT_UP) skip = 1;
    if (_is_escape(e)) game->quit = 1;
    var action = root.event(&e);
    if (!_is_onclick(action)) return;
    std::string value = action["value"].__str__();
    Settings& s = game->settings;
    if (value == "quit") {
        Event q{};
        q.type = EVT_QUIT;
        game->event(q);
        return;
    }
    if (value == "about") {
        menus_start_mod(*game, driver_data_fname("mod_about.lua"), 0, var(VAR_DICT, 0), false);
        return;
    }
    if (value == "forums") {
        menus_open_page(*game, MENUS_PAGE_COMMUNITY);
        return;
    }
    if (value == "review") {
        std::string url = menus_web_url(*game, MENUS_PAGE_STORE);
        // A result of -1 from the Steam call means the page still has to be opened, so the
        // ordinary browser takes over.
        if (driver_open_url_steam(url.c_str()) == -1) game->video.open_url(url.c_str());
        return;
    }
    if (value == "test") return;
    std::string target = value;
    if (value == "menus_play" || value == "news") {
        // MenusNews::init reads both flags and moves on to the play menu when they are both 0.
        // Play has to clear an earlier news request, or the news page would stay up.
        s.news_requested = value == "news" ? 1 : 0;
        s.login_news = 0;
        target = menus_main_play_target(s.name, driver_cloud_load("mod_practice.bin"));
        // With a stored name the sign-in starts at once over the login page. A player who got here
        // by practice alone has no name and falls through to the plain push, to choose on that
        // page.
        if (target == "menus_login" && s.name[0]) {
            game->view.push("menus_login", 2);
            game->do_login();
            return;
        }
    }
    zem_log("%s / %s\n", target.c_str(), game->view.current);
    // The target may be any onclick text, so only names accepted as screens go further. The next
    // test avoids stacking a screen on itself.
    if (!menus_screen_ok(target.c_str())) return;
    if (target != game->view.current) game->view.push(target.c_str(), 2);
}

// ---- splash ----

void MenusSplash::init() {
    timer = 0;
    reset_root();
    root.add(menus_screen_box(html2gui("<table><tr><td><img src='logo' width=320 /></table>", var(VAR_DICT, 0))), 0, 0);
}

void MenusSplash::event(Event e) { root.event(&e); }

void MenusSplash::loop(float dt) {
    MenusScreen::loop(dt);
    timer += dt;
    // The splash lasts a quarter of a second of summed dt, then gives way to the play menu.
    if (timer >= 0.25f) game->view.next("menus_play", 2);
}
