// The one application object. Game is allocated once by game_init, zeroed by
// its constructor and never copied; every part of the program reaches it
// through game_this(). It owns the settings, the screen stack and the
// pointers to the running mod, the network endpoints and the chat.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "game_audio.h"
#include "game_settings.h"
#include "game_video.h"
#include "game_view.h"
#include "gamewrap.h"
#include "kestro.h"
#include "zem_var.h"

struct KestroUI;
class KestroUIClientView;
class ModsAPI;
class ModsBase;
class Net;
class Chat;

// The match the Game holds (one model for the whole run).
struct GameData {
    Kestro kestro;
};

// What a headless server does when its mod stops on an error ("-crash").
enum GameCrashMode {
    GAME_CRASH_WAIT = 0,     // keep running with the stopped mod
    GAME_CRASH_EXIT = 1,     // end the run with an error status
    GAME_CRASH_RESTART = 2,  // load the mod again, paced
};

struct Game {
    int ready{};
    GameData data{};
  private:
    // The in-match UI record and the view the match client refits it
    // through, made with the Game (their types are the painter's).
    std::unique_ptr<KestroUI> ui_owned;
    std::unique_ptr<KestroUIClientView> ui_client_owned;

  public:
    KestroUI& ui;
    KestroUIClientView& ui_client_view;
    int online{};  // the menus' online match flag
    int& online_play() { return online; }
    char mod_file[512]{};
    ModsAPI* mods_api{};
    ModsBase* mods{};  // the script host; deleted before mods_api
    Net* server{};
    Net* client{};
    Chat* chat{};
    GameView view{};
    Settings settings{};
    GameAudio audio{};
    GameVideo video{};
    int quit{};
    int headless{};
    int port{};
    int port_bad{};    // "-port" named a number outside 0..65535: the run does not start
    char mod_arg[512]{};
    char login_server[256]{};
    char login_token[256]{};
    int argc{};
    char** argv{};
    int crash_mode{GAME_CRASH_WAIT};  // a GameCrashMode
    int exit_status{};  // the process's exit status when the run ends
    int host_failed{};  // headless: the mod's server endpoint could not be opened
    int frame{};
    int active{1};
    int chat_made{};   // set when the first match chat log of the run is made

    Game();
    ~Game();
    Game(Game const&) = delete;
    Game& operator=(Game const&) = delete;

    void args(int argc, char** argv);
    void init();
    void loop();
    void paint();
    void event(Event e);
    void deinit();

    bool is_logged_in() const { return settings.logged_in != 0; }
    void do_chvideo();
    // Account-service requests; replies arrive through game_web_loop.
    void do_login();
    // from_mod: a mod's call (k2_api_call), bounded as one whatever its action.
    void do_action(std::string const& action, std::string const& data, bool from_mod = false);
    void web_receipts();
    void web_store();
};

// The exit status of a server whose mod failed under "-crash exit" (a mod
// that ends the run itself, with the state "quit", ends it with 0).
constexpr int GAME_EXIT_MOD_FAILED = 3;
// The exit status of a run whose command line was refused (a "-port" that
// is no port).
constexpr int GAME_EXIT_BAD_ARGS = 2;
// The exit status of a server that could not listen on its port, whatever
// "-crash" says: -1, as for any endpoint that cannot be made; the process
// ends with 255.
constexpr int GAME_EXIT_HOST_FAILED = -1;

// What the shell asks of the folders above it, the mod runtime and the
// screens. They lie above the shell, so it reaches them only through these
// entries, which the program installs once before game_init
// (screens_hooks_install). An entry left null does nothing.
struct GameHooks {
    void (*menus_init)(Game& game);   // registers the menus
    void (*states_init)(Game& game);  // registers the match screens
    void (*store_init)(Game& game);
    void (*store_loop)(Game& game);
    void (*sim)(Game& game, float dt);  // one frame of the match and its mod
    // Replaces the running mod with a fresh one from game.mod_file.
    void (*mods_restart)(Game& game, int loop_now, var params);
    bool (*mods_okay)(Game& game);      // the running mod has not stopped on an error
    var (*mods_param)(Game& game, char const* name);
    void (*mods_free)(Game& game);      // deletes the mod and its API (run end)
    // The store's answers from the account service.
    std::string (*store_data_json)();
    void (*store_receipts)(var valid);
    void (*store_products)(var store);
    State* (*webiap_new)(Game& game);   // the purchase-wait screen (builds_init)
};
void game_hooks_set(GameHooks const& hooks);
GameHooks const& game_hooks();

// The wrapper layer over the one Game.
void game_init(int argc, char** argv);
void game_loop();
void game_paint();
void game_event(Event e);
bool game_is_quit();
// Ends the run; returns the exit status the process should end with (0,
// GAME_EXIT_MOD_FAILED after "-crash exit" stopped a failed mod, or
// GAME_EXIT_HOST_FAILED when a server could not listen).
int game_deinit();
void _main_tick();
int _main_event_poll();

Game* game_this();
// Hands the in-match UI and the painters the shell's host records (each new
// Game does it; a test that paints without a Game calls it once).
void game_hosts_install();
bool game_is_active();
int game_get_vquality();
bool battery_do_delay();
bool battery_do_skip();
char const* game_log_info();
bool game_show_user_title();
void game_social_loop();
bool game_server_is_idle(Game& game);
bool game_server_reset_ok(Game& game);
bool game_server_blocking_ok(Game& game);
void game_do_daily_server_reset(Game& game);
void game_fbo_paint(Game& game);
void game_fbo_loop(Game& game);

// Frame pacing: the whole milliseconds to sleep after a frame that began at
// frame_start, measured at now (both in driver ticks). Holds 60 per second.
int game_pacing_delay(int frame_start, int now);
// A GL error check point: logs a code once when it changes.
void game_gl_check(int point);
