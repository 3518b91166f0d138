// Per-build hooks. The transition table: deeper into a match (menus, lobby,
// play) uses kind 1, back out kind 4, everything else kind 2; within one
// group the caller's kind stands, except in the lobby group (0: none).
//
// The frame-rate meter smooths the frame time (starting from 1000 ms, so the
// shown rate climbs from 1 to the true rate over the first seconds) and
// updates the shown number every 15 frames.
#include "builds.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "builds_web.h"
#include "game.h"
#include "game_settings.h"
#include "game_web.h"
#include "md5.h"
#include "net.h"
#include "preboard.h"
#include "zem_driver.h"
#include "zem_font.h"
#include "zem_gfx.h"
#include "zem_json.h"
#include "zem_log.h"
#include "zem_social.h"

namespace {

constexpr char const* DEBUG_MARKER_ENV = "KESTRO_DEBUG_MARKER";

struct BuildsState {
    bool hud = false;  // _show_hud: flipped by the hot key
    // frame-rate meter
    bool fps_started = false;
    float fps_prev = 0;       // ms
    float fps_smooth = 1000;  // ms
    int fps_frame = 0;
    int fps_shown = 0;
    int debug = -1;  // the developer switch, -1 until read
    // kestro2:open_url and kestro2:iap: when a mod last opened a page (ms
    // ticks), and the calls refused since.
    int64_t url_at = -1;
    int url_refused = 0;
};

BuildsState g_builds;
// The secret of this run behind "kestro2:net:source" keys: made at the first
// call, and kept over builds_hud_reset so the keys of a run never change.
std::string g_net_source_secret;

void _builds_margins(char const* name, int size, float m) {
    int id = font_load(name, size);
    if (id > 0) font_set_margins(id, m, m, -m, -m);
}

// A member of an extension call's JSON object: malformed JSON or a missing
// key reads as None.
var _builds_json_object(std::string const& value) {
    var j;
    if (json_decode_strict(j, value.data(), (int)value.size()) && j.__type__() == VAR_DICT) return j;
    return var(VAR_DICT, 0);
}

std::string _builds_text(var& v) { return v.__type__() == VAR_STRING ? v.__str__() : std::string(); }

float _builds_float(var& v) {
    if (v.__type__() != VAR_NUMBER && v.__type__() != VAR_STRING) return 0;
    double d = v.__num__();
    return std::isfinite(d) ? (float)d : 0.0f;
}

void _builds_open_url(Game& game, std::string const& url) { game.video.open_url(url.c_str()); }

// Calls that need a window and a player do nothing on a server.
bool _builds_headless(Game& game, std::string const& name) {
    if (!game.headless) return false;
    zem_log("%s: not on a server\n", name.c_str());
    return true;
}

void _builds_ext_invite(Game& game, std::string const& name, std::string const&) {
    if (_builds_headless(game, name)) return;
    social_friends_invite();
}

void _builds_ext_share(Game& game, std::string const& name, std::string const& value) {
    if (_builds_headless(game, name)) return;
    var j = _builds_json_object(value);
    std::string text = _builds_text(j["text"]);
    std::string url = _builds_text(j["url"]);
    social_share(text.c_str(), url.c_str(), "");
}

// Turns the marked items about the origin from their second positions,
// squashed vertically by zscale; planets take their radius from production
// and spin a little, odd and even slots in opposite senses.
void _builds_ext_map_rotate(Game& game, std::string const&, std::string const& value) {
    var j = _builds_json_object(value);
    float aa = _builds_float(j["aa"]);
    float zscale = _builds_float(j["zscale"]);
    float zstar = _builds_float(j["zstar"]);
    float t = _builds_float(j["t"]);
    Kestro& k = game.data.kestro;
    if (k.top < 2) return;
    float c = std::cos(aa), s = std::sin(aa);
    int top = kestro_items_top(k);
    for (int i = 1; i < top; i++) {
        Item* it = kestro_item(k, i);
        if (!it || !it->has_xflag) continue;
        it->position_x = it->_position_x * c - it->_position_y * s;
        it->position_y = (it->_position_x * s + it->_position_y * c) * zscale;
        if (it->has_draw && (it->draw_type == 'T' || it->draw_type == 'L')) {
            it->draw_x2 = it->_draw_x2 * c - it->_draw_y2 * s;
            it->draw_y2 = (it->_draw_x2 * s + it->_draw_y2 * c) * zscale;
            if (it->draw_type == 'T') {
                it->draw_x3 = it->_draw_x3 * c - it->_draw_y3 * s;
                it->draw_y3 = (it->_draw_x3 * s + it->_draw_y3 * c) * zscale;
            }
        }
        if (it->has_planet) {
            it->planet_r = it->ships_production * zstar;
            it->image_a += (i % 2 ? -1.0f : 1.0f) * t * 0.05f;
        }
    }
}

void _builds_ext_ads(Game&, std::string const& name, std::string const& value) {
    zem_log("%s %s\n", name.c_str(), zem_log_excerpt(value).c_str());
}

// The rank text must be a whole number; the achievement loop is capped by
// game_web_handle_rank.
void _builds_ext_rank(Game& game, std::string const& name, std::string const& value) {
    char* end = nullptr;
    double d = value.empty() ? NAN : std::strtod(value.c_str(), &end);
    if (!end || *end || !std::isfinite(d) || d != std::floor(d)) {
        zem_log("%s: not a whole number '%s'\n", name.c_str(), zem_log_excerpt(value).c_str());
        return;
    }
    game_web_handle_rank(builds_web_host(game), game_web_rank_value(d));
}

// Each page a mod opens starts the system's browser (or the overlay): a mod
// gets one page a second, whatever the call, so a loop cannot open hundreds
// of browser tabs. False for a call past the gate, which does nothing.
bool _builds_url_gate(std::string const& name) {
    int64_t now = driver_timer_get_ticks();
    if (g_builds.url_at >= 0 && now >= g_builds.url_at && now - g_builds.url_at < 1000) {
        if (g_builds.url_refused++ == 0) zem_log("%s: one page a second; further pages refused\n", name.c_str());
        return false;
    }
    if (g_builds.url_refused) zem_log("%s: %d pages were refused\n", name.c_str(), g_builds.url_refused);
    g_builds.url_at = now;
    g_builds.url_refused = 0;
    return true;
}

void _builds_ext_open_url(Game& game, std::string const& name, std::string const& value) {
    if (_builds_headless(game, name) || !_builds_url_gate(name)) return;
    _builds_open_url(game, value);
}

// Buying Kestrocoins: the store page in the Steam overlay, else in the
// browser with the purchase-wait screen over the game.
void _builds_ext_iap(Game& game, std::string const& name, std::string const&) {
    if (_builds_headless(game, name) || !_builds_url_gate(name)) return;
    zem_log("IAP:USING_STEAM:BEGIN\n");
    if (driver_steam_is_init()) {
        zem_log("IAP:USING_STEAM:OVERLAY\n");
        std::string address = builds_store_url(game) + "&target=steam&steamid=" +
                              WebRequest::urlencode(driver_steam_get_uid());
        if (driver_open_url_steam(address.c_str()) == -1) {
            zem_log("IAP:USING_STEAM:WEB\n");
            game.view.push("menus_webiap", 2);
            _builds_open_url(game, address);
        }
        return;
    }
    zem_log("IAP:USING_STEAM:FALLBACK\n");
    game.view.push("menus_webiap", 2);
    _builds_open_url(game, builds_store_url(game));
}

// "kestro2:net:source": an opaque key for the address that uid's joined
// connection comes from, the same for every uid joined from one address
// during this run, so that a mod can share what it gives out by address
// without learning any address. "" when uid has no joined connection with
// an address (none, or one in this process).
std::string _builds_ext_net_source(Game& game, std::string const& uid) {
    uint32_t host = 0;
    auto const* server = dynamic_cast<NetServer const*>(game.server);
    if (!server || !server->joined_address(uid, &host)) return "";
    // A secret of this run goes before the address: the key tells nothing
    // of the address, and another run's keys are others.
    if (g_net_source_secret.empty()) g_net_source_secret = get_rand_str();
    std::string keyed = g_net_source_secret;
    keyed.append(reinterpret_cast<char const*>(&host), sizeof host);
    char digest[33];
    md5_digest(digest, keyed.data(), int(keyed.size()));
    return std::string(digest, 16);
}

struct ExtCall {
    char const* name;
    void (*fn)(Game& game, std::string const& name, std::string const& value);
};

const ExtCall EXT_CALLS[] = {
    {"kestro2:ext:invite", _builds_ext_invite},
    {"kestro2:ext:share", _builds_ext_share},
    {"kestro2:map_rotate", _builds_ext_map_rotate},
    {"kestro2:ads:init", _builds_ext_ads},
    {"kestro2:ads:show", _builds_ext_ads},
    {"kestro2:rank", _builds_ext_rank},
    {"kestro2:open_url", _builds_ext_open_url},
    {"kestro2:iap", _builds_ext_iap},
};

}  // namespace

std::string _builds_state_group(std::string const& name) {
    if (name == "states_pause" || name == "states_play") return "play";
    if (name.compare(0, 14, "menus_settings") == 0 || name == "menus_login") return "settings";
    if (name == "states_lobby" || name == "states_xlobby") return "lobby";
    return name;
}

int builds_trans_get(char const* from_in, char const* to_in, int mode, int op) {
    if (mode == -1) return -1;
    std::string from = from_in ? from_in : "";
    std::string to = to_in ? to_in : "";
    std::string f = _builds_state_group(from);
    std::string t = _builds_state_group(to);
    zem_log("trans: %s (%s) -> %s (%s)\n", from.c_str(), f.c_str(), to.c_str(), t.c_str());
    if (f == t) return f == "lobby" ? 0 : mode;

    struct Row {
        char const* from;  // null: any
        char const* to;
        int op;            // 2: any, else push/pop only (see below)
        int result;
    };
    // op 2 matches any operation; op 1 matches push or pop.
    static const Row rows[] = {
        {"", nullptr, 2, 1},
        {"menus_main", nullptr, 2, 1},
        {nullptr, "menus_main", 2, 4},
        {nullptr, "menus_news", 2, 1},
        {"menus_news", nullptr, 2, 1},
        {"menus_lite", "states_tabs", 2, 1},
        {nullptr, nullptr, 1, 2},
        {"lobby", "play", 2, 1},
        {"play", "lobby", 2, 4},
        {"states_tabs", "lobby", 2, 1},
        {"lobby", "states_tabs", 2, 4},
        {"states_tabs", "play", 2, 1},
        {"play", "states_tabs", 2, 4},
    };
    for (Row const& r : rows) {
        if (r.from && f != r.from) continue;
        if (r.to && t != r.to) continue;
        if (r.op == 1 && op != 1 && op != -1) continue;
        return r.result;
    }
    return 2;
}

void builds_init(Game& game) {
    g_builds.url_at = -1;
    g_builds.url_refused = 0;
    if (auto make = game_hooks().webiap_new) GameView::register_state("menus_webiap", make(game));
}

void builds_game_init_start(Game& game) {
    game.view.next(preboard_get() == -2 ? "menus_preboard" : "menus_main", 2);
}

void builds_game_paint_overlay() {
    _builds_margins("font-play", 24, 0.09375f);
    _builds_margins("font-outline", 20, 0.0625f);
    _builds_margins("font", 20, 0.0625f);
    gfx_ortho();
    Game* game = game_this();
    if (game && builds_hud_shown(game->settings.x_hud)) hud_fps();
}

void builds_game_hud_toggle() { g_builds.hud = !g_builds.hud; }

bool builds_hud_shown(int x_hud) { return g_builds.hud != (x_hud == 1); }

int hud_fps_tick() {
    float now = (float)driver_timer_get_ticks();
    if (!g_builds.fps_started) {
        g_builds.fps_started = true;
        g_builds.fps_prev = now;
    }
    float dt = now - g_builds.fps_prev;
    g_builds.fps_prev = now;
    g_builds.fps_smooth = g_builds.fps_smooth * 0.95f + dt * 0.05f;
    if (g_builds.fps_frame % 15 == 0) {
        float ms = g_builds.fps_smooth;
        double rate = ms > 0 ? 1000.0 / ms : 0.0;
        if (!(rate < 1e6)) rate = 1e6;  // a frame time of next to nothing
        g_builds.fps_shown = (int)std::lround(rate);
    }
    // Wraps at a multiple of 15, so the update rhythm never shifts.
    g_builds.fps_frame = (g_builds.fps_frame + 1) % (15 * 1000000);
    return g_builds.fps_shown;
}

void hud_fps() {
    int rate = hud_fps_tick();
    Game* game = game_this();
    int lag = game ? game->data.kestro.lag : 0;
    int items = game ? game->data.kestro.count : 0;
    _builds_margins("font-gui", 16, 0.0625f);
    int font = font_load("font-gui", 16);
    if (font <= 0) return;
    char text[128];
    snprintf(text, sizeof text, "%s\n%d FPS\n%d PING\n%d ITEMS", "CTRL-H", rate, lag, items);
    font_draw(font, text, 0, 0, 0, -1);
}

void builds_hud_reset() {
    int debug = g_builds.debug;
    g_builds = BuildsState();
    g_builds.debug = debug;
}

char const* builds_font_play() { return "font-play"; }
bool builds_kestro_ui_use_gmap() { return false; }
bool builds_kestro_ui_show_rank_label() { return true; }

bool builds_get_debug() {
    if (g_builds.debug < 0) {
        char const* path = getenv(DEBUG_MARKER_ENV);
        g_builds.debug = path && *path && driver_file_exists(path) ? 1 : 0;
    }
    return g_builds.debug == 1;
}

void builds_debug_reset() { g_builds.debug = -1; }

bool builds_get_debug_server(Game& game) {
    return game.settings.name[0] == SETTINGS_NAME_PREFIX_DEBUG || builds_get_debug();
}

std::string builds_web_url(Game& game, char const* path) {
    bool dev = builds_get_debug_server(game);
    std::string host = game_web_service_host(dev);
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    int port = game_web_service_port(dev);
    if (port != 80) host += ":" + std::to_string(port);
    return "http://" + host + (path ? path : "");
}

std::string builds_store_url(Game& game) {
    std::string uid = game.settings.uid;
    std::string key = uid + "|" + game.settings.udid;
    char token[33];
    md5_digest(token, key.data(), (int)key.size());
    return builds_web_url(game, "/k2/store.php?") + "&uid=" + WebRequest::urlencode(uid) + "&token=" +
           std::string(token, 32);
}

std::string builds_mods_api_ext_call(Game& game, std::string const& name, std::string const& value) {
    if (name == "kestro2:net:source") return _builds_ext_net_source(game, value);
    for (ExtCall const& c : EXT_CALLS) {
        if (name == c.name) {
            c.fn(game, name, value);
            break;
        }
    }
    return "";
}
