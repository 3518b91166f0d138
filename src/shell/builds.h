// Per-build hooks: the transition choice between screens, the developer
// switches, the first screen and the frame overlay.
#pragma once

#include <memory>
#include <string>

#include "game_view.h"
#include "zem_gui.h"

struct Game;

// The purchase-wait screen ("menus_webiap"): it covers the game, darkened,
// while the browser shows the store, until the player presses Done (which
// pops it with transition kind 2). Every init builds its widgets anew. Its
// screen code is the menus' (menus_webiap.cpp); builds_init makes it through
// the hook the screens install (GameHooks::webiap_new).
class MenusWebIAP : public State {
public:
    explicit MenusWebIAP(Game& g) : State(g), root(new Container()) {}
    void init() override;
    void paint() override;
    void event(Event e) override;
    void loop(float dt) override;

    std::unique_ptr<Container> root;
};
// The veil's alpha over the screen below, out of 255.
constexpr int WEBIAP_VEIL_ALPHA = 212;

// The group a screen belongs to for choosing transitions.
std::string _builds_state_group(std::string const& name);
// The transition kind for a switch from -> to; op 0 next, 1 push, -1 pop.
// -1 when mode is -1, else the table's choice (logs one "trans:" line).
int builds_trans_get(char const* from, char const* to, int mode, int op);

// Registers the build's own screens ("menus_webiap").
void builds_init(Game& game);
// Chooses the first screen once the window is up.
void builds_game_init_start(Game& game);
// Per painted frame after the screen: the font margins, then the frame-rate
// overlay when exactly one of the hot key and the x_hud setting asks for it.
void builds_game_paint_overlay();
// Ctrl/Cmd+H.
void builds_game_hud_toggle();
// Whether the overlay shows for this x_hud setting and the hot key's state.
bool builds_hud_shown(int x_hud);
// The frame-rate overlay: steps the meter and draws "CTRL-H", the rate, the
// match's lag and its item count at the top left.
void hud_fps();
// Steps the meter by one frame (driver ticks) and returns the rate shown:
// 1000 / smoothed frame time, recomputed every 15 frames. Never divides by
// zero: a frame time that is not positive shows 0.
int hud_fps_tick();
// The hot key off and the meter as at start (tests).
void builds_hud_reset();

// The match font and two switches of the in-match UI.
char const* builds_font_play();
bool builds_kestro_ui_use_gmap();
bool builds_kestro_ui_show_rank_label();

// The developer switch: true when $KESTRO_DEBUG_MARKER names a file that
// exists. Read once and remembered (builds_debug_reset forgets it).
bool builds_get_debug();
void builds_debug_reset();
// The developer host: the login name begins with the reserved character, or
// the developer switch is on.
bool builds_get_debug_server(Game& game);

// The store page on the account service's web host:
// "http://host[:port]/k2/store.php?&uid=<uid>&token=<md5(uid|udid)>", the
// uid percent-encoded (letters and digits stay). The port is left out when
// it is 80.
// The account service's address with path: "http://host[:port]path" (an
// IPv6 host in brackets, the port only when it is not 80).
std::string builds_web_url(Game& game, char const* path);
std::string builds_store_url(Game& game);

// An extension call from a mod (k2_ext_call), by name: "kestro2:ext:invite",
// "kestro2:ext:share" ({"text", "url"}), "kestro2:map_rotate" ({"aa",
// "zscale", "zstar", "t"}), "kestro2:ads:init" and "kestro2:ads:show"
// (logged), "kestro2:rank" (decimal text), "kestro2:open_url" (a URL) and
// "kestro2:iap" (opens the store page). Malformed JSON counts as an empty
// object. A server (headless) logs the window-bound calls (open_url, iap,
// invite, share) and does nothing else. Other names do nothing. These all
// answer "". "kestro2:net:source" (a uid) answers the opaque key of the
// address that uid joined this server from; a mod learns no address.
std::string builds_mods_api_ext_call(Game& game, std::string const& name, std::string const& value);
