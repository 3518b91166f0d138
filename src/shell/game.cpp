// The Game object: start-up order, one frame of work, painting with frame
// pacing, event dispatch with the hot keys, and shutdown.
//
// Frame pacing keeps a deadline in fractional milliseconds that advances by
// 1000/60 each frame and sleeps until it: the time spent working, flipping
// and sleeping all counts against the same frame, so the rate holds at 60
// even though sleeps are whole milliseconds. A stall longer than a second
// restarts the deadline instead of racing to catch up.
#include "game.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "builds.h"
#include "builds_web.h"
#include "chat.h"
#include "colorblind.h"
#include "game_client.h"
#include "game_server.h"
#include "game_web.h"
#include "kestro.h"
#include "kestro_ui.h"
#include "gamewrap.h"
#include "net.h"
#include "preboard.h"
#include "test.h"
#include "trans.h"
#include "zem_driver.h"
#include "zem_font.h"
#include "zem_gfx.h"
#include "zem_log.h"
#include "zem_mixer.h"
#include "zem_social.h"
#include "zem_web.h"

namespace {

constexpr int GAME_GL_POINTS = 7;
constexpr int DAILY_RESET_MS = 86400001;  // more than a day: at exactly 24 h it is not due yet
constexpr int GAME_RESTART_PAUSE_MAX = 60000;

struct GameState {
    Game* this_game = nullptr;     // GAME_THIS: set by Game::init
    int gl_last[GAME_GL_POINTS] = {};
    double pace_deadline = -1;     // next frame's start, in ticks
    int loop_stamp = -1;           // the frame-time stamp of Game::loop
    char info[32] = {};
    int user_title = -1;           // cached game_show_user_title
    int rate_last = -1;            // ticks at the last paced frame
    // A server runs for weeks: the sums are wide.
    int64_t rate_frames = 0;       // paced frames that did work
    int64_t rate_ms = 0;           // and the time they took
    int64_t idle_frames = 0;       // frames of an idle server, which waits
    int64_t idle_ms = 0;           // for the network instead of pacing
    bool frame_idle = false;       // this frame's server waits
    int restart_fails = 0;         // crash restarts since the mod last ran clean
    int restart_at = 0;            // ticks before which no crash restart runs
};

GameState g_game;
GameHooks g_hooks;
volatile sig_atomic_t g_signal_quit = 0;  // set from the signal handler only

void _game_signal(int sig) {
    (void)sig;
    g_signal_quit = 1;
}

bool _game_mods_okay(Game& game) { return g_hooks.mods_okay && g_hooks.mods_okay(game); }

void _game_mods_restart(Game& game) {
    game.host_failed = 0;
    if (g_hooks.mods_restart) g_hooks.mods_restart(game, 1, var(VAR_DICT, 0));
}

// "-port": the value as strtol reads it: the number the text starts with,
// the rest ignored ("26105x" is 26105), and text that starts with no number
// gives 0 (the mod's default port). A number that is no port (below 0, above
// 65535) is refused: a server must not quietly listen somewhere else.
void _game_port_arg(Game& game, char const* value) {
    char* end = nullptr;
    errno = 0;
    long v = strtol(value, &end, 10);
    bool number = end != value;
    if (number && (errno == ERANGE || v < 0 || v > 65535)) {
        zem_log("args: -port %s is not a port (1 to 65535, or 0 for the mod's default)\n", value);
        game.port_bad = 1;
        game.port = 0;
        return;
    }
    game.port_bad = 0;
    game.port = (int)v;
}

// Tries again after a growing pause (1 s, 2 s, ... up to a minute) when the
// last try failed at once; one frame that runs clean resets the pause.
void _game_restart_paced(Game& game) {
    int now = shell_ticks();
    if (g_game.restart_fails > 0 && now - g_game.restart_at < 0) return;
    int step = g_game.restart_fails < 6 ? g_game.restart_fails : 6;
    int pause = 1000 << step;
    if (pause > GAME_RESTART_PAUSE_MAX) pause = GAME_RESTART_PAUSE_MAX;
    g_game.restart_fails++;
    g_game.restart_at = now + pause;
    zem_log("mods: restarting the mod (-crash restart); if it fails again, the next restart "
            "waits %d ms\n", pause);
    _game_mods_restart(game);
}

// Tells the running mod that the program goes to or comes back from the
// background ("suspend", "resume"); a mod that plays online tells its server.
void _game_mods_lifecycle(Game& game, char const* type) {
    if (!game.mods) return;
    var e(VAR_DICT, 0);
    e["type"] = var(type);
    e["value"] = var("");
    game_mods_event(game, e);
}

// The "-crash" policy for a headless mod that stopped on an error. A mod
// whose restart fails again at once is restarted after a growing pause (1 s,
// 2 s, ... up to a minute) instead of every frame; one frame in which the
// mod runs clean resets the pause.
void _game_crash_policy(Game& game) {
    if (!game.mods) return;
    if (game.host_failed) {
        // The mod asked to serve and the port could not be had: the run ends
        // with the endpoint's status, whatever "-crash" says (a restart would
        // only fail the same way), even when the run was ending anyway.
        if (game.exit_status != GAME_EXIT_HOST_FAILED) {
            zem_log("server: cannot serve without its port; the server ends (exit status %d)\n",
                    GAME_EXIT_HOST_FAILED & 0xff);
            game.quit = 1;
            game.exit_status = GAME_EXIT_HOST_FAILED;
        }
        return;
    }
    if (_game_mods_okay(game)) {
        g_game.restart_fails = 0;
        return;
    }
    if (game.crash_mode == GAME_CRASH_EXIT) {
        if (game.quit) return;  // the run was ending anyway (the mod quit, a signal)
        zem_log("mods: the mod stopped on an error; -crash exit ends the server with status %d\n",
                GAME_EXIT_MOD_FAILED);
        game.quit = 1;
        game.exit_status = GAME_EXIT_MOD_FAILED;
        return;
    }
    if (game.crash_mode != GAME_CRASH_RESTART) return;
    _game_restart_paced(game);
}

// The match's sounds go to the audio pass (windowed runs only).
void _game_play_sound(char const* name) {
    if (Game* g = game_this()) g->audio.play_sound(name);
}

void _game_sound_hook(bool on) {
    KestroHooks hooks = kestro_hooks();
    if (on) hooks.play_sound = _game_play_sound;
    else if (hooks.play_sound == _game_play_sound) hooks.play_sound = nullptr;
    kestro_hooks_set(hooks);
}

// Re-initialises the current screen after a change of window or context;
// the send percentage the player chose survives through the pending slot,
// which the in-match UI adopts when it initialises again.
void _game_post_reset(Game& game) {
    int32_t keep = game.ui.percent;
    game.view.state_deinit();
    game.view.state_init();
    game.ui.inited = 0;
    game.ui.screen_set = 0;
    driver_keyboard_hide();
    game.ui.percent_keep = keep;
}

// Social sign-in and sign-out reach the Game like any other event.
void _game_social_event(Event e) {
    if (Game* game = game_this()) game->event(e);
}

// The frame rate is measured over the frames that did work: an idle server
// spends its frames waiting for network traffic, by design, and is counted
// apart.
void _game_rate_count(int now) {
    if (g_game.rate_last >= 0 && now - g_game.rate_last >= 0) {
        int span = now - g_game.rate_last;
        if (g_game.frame_idle) {
            g_game.idle_frames++;
            g_game.idle_ms += span;
        } else {
            g_game.rate_frames++;
            g_game.rate_ms += span;
        }
    }
    g_game.rate_last = now;
}

void _game_rate_report() {
    double idle_s = (double)g_game.idle_ms / 1000.0;
    if (g_game.rate_frames > 0 && g_game.rate_ms > 0) {
        double rate = (double)g_game.rate_frames * 1000.0 / (double)g_game.rate_ms;
        long long frames = g_game.rate_frames;
        if (g_game.idle_frames > 0)
            zem_log("frame rate: %.1f per second over %lld frames (target 60); besides, %.1f s idle "
                    "waiting for players\n", rate, frames, idle_s);
        else
            zem_log("frame rate: %.1f per second over %lld frames (target 60)\n", rate, frames);
    } else if (g_game.idle_frames > 0) {
        zem_log("frame rate: idle all %.1f s, waiting for players (an idle server waits for the "
                "network instead of running 60 frames a second)\n", idle_s);
    }
}

void _game_pace(Game& game) {
    int now = shell_ticks();
    _game_rate_count(now);
    double period = 1000.0 / 60.0;
    // Unset, a stall of over a second, or a clock that went back (the daily
    // reset restarts the ticks): start again from now.
    if (g_game.pace_deadline < 0 || now - g_game.pace_deadline > 1000.0 ||
        g_game.pace_deadline - now > 2 * period)
        g_game.pace_deadline = now;
    g_game.pace_deadline += period;
    int ms = game_pacing_delay((int)std::ceil(g_game.pace_deadline), now);
    if (ms > 0) shell_delay(ms);
    if (game.settings.vquality < 0) {
        // The battery saver lengthens the frame itself, not just this sleep.
        shell_delay(25);
        g_game.pace_deadline += 25;
    }
}

}  // namespace

int game_pacing_delay(int frame_end, int now) {
    int rest = frame_end - now;
    if (rest <= 0) return 0;
    return rest > 17 ? 17 : rest;
}

void game_gl_check(int point) {
    if (point < 1 || point > GAME_GL_POINTS) return;
    int code = (int)glGetError();
    if (code != g_game.gl_last[point - 1]) {
        zem_log("glGetError() -> %d\n", code);
        g_game.gl_last[point - 1] = code;
    }
}

// What the in-match UI and the painters take from the shell: handed down
// once, so the paint folder never reaches up.
void game_hosts_install() {
    KestroUIHost ui{};
    ui.current = game_this;
    ui.send = [](Game* g, int percent, int from, int to) { game_send(*g, percent, from, to); };
    ui.redirect = [](Game* g, int fleet, int target) { game_redirect(*g, fleet, target); };
    ui.shift = [] { return (shell_mod_state() & SHELL_MOD_SHIFT) != 0 ? 1 : 0; };
    ui.x_pause = [] {
        Game* g = kestro_ui_game();
        return g ? g->settings.x_pause : 0;
    };
    ui.paused = [] {
        Game* g = kestro_ui_game();
        return g && g->view.in_stack("states_pause");
    };
    ui.mod_state = [](Game* g) { return game_mods_state(*g); };
    ui.mod_event = [](Game* g, var const& e) { game_mods_event(*g, e); };
    kestro_ui_host_base_set(&ui);
    KestroPaintHost paint{};
    paint.vquality = game_get_vquality;
    paint.x_hide = [] {
        Game* g = game_this();
        return g ? g->settings.x_hide : 0;
    };
    paint.shell_size = [](int* w, int* h) {
        *w = game_get_sw();
        *h = game_get_sh();
    };
    paint.font_play = builds_font_play;
    paint.show_rank_label = builds_kestro_ui_show_rank_label;
    paint.use_gmap = builds_kestro_ui_use_gmap;
    kestro_paint_host_base_set(&paint);
}

Game::Game()
    : ui_owned(new KestroUI{}),
      ui_client_owned(new KestroUIClientView(ui_owned.get())),
      ui(*ui_owned),
      ui_client_view(*ui_client_owned) {
    game_hosts_install();
    static char const line[] = "=====================================================\n";
    static_assert(sizeof line == 55, "the banner line is 53 characters");
    driver_log_printf("\n");
    driver_log_printf("%s", line);
    driver_log_printf("DO NOT SHARE LOG FILES WITH ANYONE BUT THE DEVELOPERS\n");
    driver_log_printf("%s", line);
    char version[128];
    snprintf(version, sizeof version, "VERSION: %s\n", _get_game_version_info());
    driver_log_printf("%s", version);
    driver_log_printf("%s", line);
    driver_log_printf("\n");
}

Game::~Game() = default;

void Game::args(int argc_in, char** argv_in) {
    argc = argc_in;
    argv = argv_in;
    for (int i = 0; i < argc; i++) {
        char const* a = argv[i];
        if (!a) continue;
        char const* value = i + 1 < argc ? argv[i + 1] : nullptr;
        // The value is not skipped: a value equal to an option name also acts
        // as that option, which scripts that start servers rely on.
        if (!strcmp(a, "-headless")) headless = 1;
        if (!strcmp(a, "-port") && value) _game_port_arg(*this, value);
        if (!strcmp(a, "-mod") && value && !settings_text_set(mod_arg, sizeof mod_arg, value))
            zem_log("args: -mod value cut to %d characters\n", (int)sizeof mod_arg - 1);
        if (!strcmp(a, "-name") && value && !settings_text_set(settings.name, sizeof settings.name, value))
            zem_log("args: -name value cut to %d characters\n", (int)sizeof settings.name - 1);
        if (!strcmp(a, "-passwd") && value &&
            !settings_text_set(settings.passwd, sizeof settings.passwd, value))
            zem_log("args: -passwd value cut to %d characters\n", (int)sizeof settings.passwd - 1);
        if (!strcmp(a, "-crash") && value) {
            if (!strcmp(value, "wait")) crash_mode = GAME_CRASH_WAIT;
            else if (!strcmp(value, "exit")) crash_mode = GAME_CRASH_EXIT;
            else if (!strcmp(value, "restart")) crash_mode = GAME_CRASH_RESTART;
        }
    }
    game_settings_sync(*this);
}

void Game::init() {
    if (port_bad) {
        // Nothing has started yet: the refusal is the whole run.
        zem_log("error -port must be a port from 1 to 65535 (0 for the mod's default); the program does not start\n");
        fflush(stdout);
        exit(GAME_EXIT_BAD_ARGS);
    }
    srand((unsigned)time(nullptr));
    g_game = GameState();
    g_game.this_game = this;
    if (g_hooks.menus_init) g_hooks.menus_init(*this);
    test_init(*this);
    if (g_hooks.states_init) g_hooks.states_init(*this);
    builds_init(*this);

    // A server needs only the log and the timer.
    driver_init(headless ? (DRIVER_PART_LOG | DRIVER_PART_TIMER) : 255);
    driver_set_gamename("Kestro 2");
    driver_set_caption("Kestro 2");
    driver_set_icon(driver_data_fname("icon.png"));
    // A server has no player to sign in: it never starts Steam.
    social_set_allowed(!headless);
    social_set_event_sink(_game_social_event);
    if (!headless) social_init();
    settings.load();
    settings.version = 6;
    ready = 1;
    quit = 0;
    game_settings_sync(*this);
    kestro_presentation_reset_set(colorblind_reset);
    driver_timer_set(60);
    zem_web_init();
    game_web_init();
    if (!headless) {
        video.video_reset();
        shell_set_caption("Kestro 2");
        game_audio_reset();
        mixer_init();
        _game_sound_hook(true);
    }

    zem_log("sizeof(game) = %ldk\n", (long)(sizeof(Game) / 1024));
    zem_log("sizeof(game.data.kestro) = %ldk\n", (long)(sizeof(Kestro) / 1024));
    zem_log("sizeof(kestro.Item) = %d b\n", (int)sizeof(Item));
    zem_log("sizeof(game.data.kestro.items) = %ldk\n", (long)(sizeof data.kestro.items / 1024));
    zem_log("sizeof(kestro.Part) = %d b\n", (int)sizeof(Part));
    zem_log("sizeof(game.data.kestro.parts) = %ldk\n", (long)(sizeof data.kestro.parts / 1024));
    zem_log("sizeof(PlanetStyleSphere) = %d b\n", (int)sizeof(PlanetStyleSphere));
    zem_log("sizeof(PlanetStyleOverlay) = %d b\n", (int)sizeof(PlanetStyleOverlay));

    online = 0;
    std::memset(mod_file, 0, sizeof mod_file);
    mods_api = nullptr;
    mods = nullptr;
    server = nullptr;
    client = nullptr;
    chat = nullptr;
    view = GameView{};

    if (!headless) {
        game_startup_paint();
        builds_game_init_start(*this);
        if (g_hooks.store_init) g_hooks.store_init(*this);
        return;
    }
    if (!mod_arg[0]) {
        zem_log("error -mod $FNAME must be provided when running in -headless mode\n");
        fflush(stdout);
        GameView::unregister_states();  // only memory: nothing else was started
        exit(-1);
    }
    // A server stops through the normal shutdown on SIGTERM and SIGINT,
    // without first sitting out an idle wait for traffic.
    signal(SIGTERM, _game_signal);
    signal(SIGINT, _game_signal);
    net_set_wait_stop([] { return g_signal_quit != 0; });
    settings_text_set(mod_file, sizeof mod_file, mod_arg);
    _game_mods_restart(*this);
    if (g_hooks.store_init) g_hooks.store_init(*this);
}

void Game::loop() {
    if (g_signal_quit) {
        zem_log("Game::loop: stop signal received\n");
        quit = 1;
    }
    if (preboard_get() == -1) zem_web_disable();
    frame += 1;
    if (game_show_user_title()) {
        char caption[128];
        snprintf(caption, sizeof caption, "%s - %s", "Kestro 2", settings.name);
        shell_set_caption(caption);
    }
    // Decided as game_server_loop decides whether to wait for traffic.
    g_game.frame_idle = game_server_blocking_ok(*this);
    game_server_loop(*this);
    game_client_loop(*this);
    game_web_loop(builds_web_host(*this));
    zem_log_accounts_flush();
    game_social_loop();
    if (g_hooks.store_loop) g_hooks.store_loop(*this);
    if (!headless) {  // images, fonts and sounds whose files changed
        gfx_reload_auto();
        font_reload_auto();
        mixer_reload_auto();
    }

    if (g_game.loop_stamp < 0) g_game.loop_stamp = shell_ticks();
    if (shell_ticks() < 0) shell_ticks_reset();
    int now = shell_ticks();
    int elapsed = now - g_game.loop_stamp;
    g_game.loop_stamp = now;
    float dt = elapsed > 0 ? (float)elapsed / 1000.0f : 0.0f;

    bool idle = game_server_is_idle(*this);
    if (now >= DAILY_RESET_MS && idle) {
        game_do_daily_server_reset(*this);
        g_game.loop_stamp = shell_ticks();
        return;
    }
    if (dt < 0) dt = 0;
    if (dt > 1) dt = 1;

    if (headless) {
        if (g_hooks.sim) g_hooks.sim(*this, dt);
        _game_crash_policy(*this);
        return;
    }
    if (game_trans_active()) {
        game_trans_loop(*this, dt);
    } else {
        view.state_loop(dt);
        audio.loop(dt);
    }
}

void Game::paint() {
    if (!headless && active) {
        game_trans_fbo0();
        game_gl_check(1);
        if (game_trans_active() && !(game_trans_support() && settings.x_retro == 1)) {
            if (!game_trans_ready()) game_trans_grab(this, 2, -1);
            game_trans_paint(*this);
            shell_video_flip();
            // Transition frames are paced too: the steps count frame time,
            // and an unpaced loop could see no time pass at all.
            _game_pace(*this);
            return;
        }
        Jorv_begin(*this);
        gfx_gl_state_reset();
        game_gl_check(2);
        game_gl_check(3);
        view.state_paint();
        game_gl_check(4);
        video.paint_tick();
        game_gl_check(5);
        builds_game_paint_overlay();
        game_gl_check(6);
        Jorv_end(*this);
        shell_video_flip();
        game_gl_check(7);
    }
    _game_pace(*this);
}

void Game::event(Event e) {
    if (e.type == EVT_LOGIN || e.type == EVT_LOGOUT) {
        game_settings_sync(*this);
        return;
    }
    if (e.type == EVT_QUIT) {
        quit = 1;
        return;
    }
    if (headless) return;
    // Before start-up has built the screens nothing is dispatched further.
    if (!ready) return;

    if (e.type == EVT_KEYDOWN) {
        int held = shell_mod_state();
        bool ctrl_or_cmd = (held & (SHELL_MOD_CTRL | SHELL_MOD_CMD)) != 0;
        if (e.key == ZEM_KEY_A + ('f' - 'a') && ctrl_or_cmd) {
            settings.vfull = settings.vfull == 1 ? -1 : 1;
            video.video_reset();
            _game_post_reset(*this);
        }
        // Quit is Cmd+Q alone: Ctrl+Q reaches the screen like any key.
        if (e.key == ZEM_KEY_A + ('q' - 'a') && (held & SHELL_MOD_CMD)) {
            Event s{};
            s.type = EVT_SUSPEND;
            event(s);
            quit = 1;
            return;
        }
        if (e.key == ZEM_KEY_A + ('r' - 'a') && ctrl_or_cmd) {
            Event r{};
            r.type = EVT_RESET;
            event(r);
        }
    }
    if (e.type == EVT_ORIENT && strcmp(view.current, "states_play2") != 0 &&
        strcmp(view.current, "states_pause2") != 0) {
        float value = (float)e.key;
        if (shell_video_ok() && value != gfx_get_orient()) {
            gfx_init();
            gfx_set_orient(value);
            gfx_set_size(game_get_sw(), game_get_sh());
            game_set_scale();
            _game_post_reset(*this);
        }
    }
    if (e.type == EVT_RESIZE) {
        int w = (int)e.w, h = (int)e.h;
        int cw = 0, ch = 0;
        shell_get_size(&cw, &ch);
        if (w <= 0 || h <= 0) {
            zem_log("Game::event: resize to %dx%d ignored\n", w, h);
        } else if (!(cw == h && ch == h)) {
            // Both sides against h, not w against w: the window layer has
            // already taken the new size, so every resize is applied except
            // that of a square window of side h.
            shell_set_size(w, h);
            shell_viewport_whole();
            if (shell_video_ok()) {
                gfx_init();
                gfx_set_size(game_get_sw(), game_get_sh());
                game_set_scale();
            }
            _game_post_reset(*this);
        }
    }
    if (e.type == EVT_RESET) {
        zem_log("EVT_RESET\n");
        if (!shell_video_new_context()) zem_log("Game::event: no new GL context after the reset\n");
        video.video_init(1);
        _game_post_reset(*this);
    }
    if (e.type == EVT_SUSPEND) {
        zem_log("EVT_SUSPEND\n");
        settings.save();
        active = 0;
        _game_mods_lifecycle(*this, "suspend");
    }
    if (e.type == EVT_LOWMEM) zem_log("EVT_LOWMEM\n");
    if (e.type == EVT_RESUME) {
        zem_log("EVT_RESUME\n");
        active = 1;
        _game_mods_lifecycle(*this, "resume");
    }

    video.event(e);
    gfx_event_correct(&e);
    if (game_trans_active() && e.type != EVT_KEYDOWN && e.type != EVT_KEYUP) return;
    view.state_event(e);

    // Mouse and touch come round again as pointer events, so a screen sees
    // each such action twice: in window pixels, then in UI points.
    int pointer = 0;
    switch (e.type) {
    case EVT_MOUSEDOWN: case EVT_TOUCHDOWN: pointer = EVT_DOWN; break;
    case EVT_MOUSEMOTION: case EVT_TOUCHMOTION: pointer = EVT_MOTION; break;
    case EVT_MOUSEUP: case EVT_TOUCHUP: pointer = EVT_UP; break;
    default: break;
    }
    if (pointer) {
        Event p = e;
        p.type = pointer;
        event(p);
    }
}

void Game::deinit() {
    game_client_deinit(*this);
    game_server_deinit(*this);
    g_signal_quit = 0;
    _game_rate_report();
    // A server never made a screen current, but the objects still go.
    if (!headless) view.state_deinit();
    GameView::unregister_states();
    // The host goes first: closing the Lua state may still print to the
    // mod's console.
    driver_set_altdir(nullptr);
    if (g_hooks.mods_free) g_hooks.mods_free(*this);
    delete chat;
    chat = nullptr;
    if (!headless) {
        settings.save();
        _game_sound_hook(false);
        mixer_deinit();
        game_trans_deinit(*this);
        draw_pixart_clear();  // their textures go with the context
        font_deinit();
        gfx_deinit();
        shell_video_deinit();
    }
    game_web_deinit();
    zem_web_deinit();
    builds_web_host_free();
    social_deinit();
    social_set_event_sink(nullptr);
    zem_log_end();  // the counts still held, while the log file is open
    driver_deinit();
    g_game.this_game = nullptr;
}

void Game::do_chvideo() {
    video.video_reset();
    _game_post_reset(*this);
}

void Game::do_login() { game_web_do_login(builds_web_host(*this)); }

void Game::do_action(std::string const& action, std::string const& data, bool from_mod) {
    game_web_do_action(builds_web_host(*this), action, data, from_mod);
}

void Game::web_receipts() { game_web_receipts(builds_web_host(*this)); }

void Game::web_store() { game_web_store(builds_web_host(*this)); }

Game* game_this() { return g_game.this_game; }

void game_hooks_set(GameHooks const& hooks) { g_hooks = hooks; }

GameHooks const& game_hooks() { return g_hooks; }

bool game_is_active() { return g_game.this_game && g_game.this_game->active != 0; }

int game_get_vquality() { return g_game.this_game ? g_game.this_game->settings.vquality : 0; }
bool battery_do_delay() { return game_get_vquality() < 0; }
bool battery_do_skip() { return false; }

char const* game_log_info() {
    snprintf(g_game.info, sizeof g_game.info, "%d", g_game.this_game ? g_game.this_game->port : -1);
    return g_game.info;
}

bool game_show_user_title() {
    if (g_game.user_title < 0) g_game.user_title = builds_get_debug() ? 1 : 0;
    return g_game.user_title == 1;
}

void game_social_loop() { social_loop(); }

bool game_server_is_idle(Game& game) {
    if (!game.headless || !game.server || game.server->count_peers() > 0) return false;
    if (game_web_queue_size() != 0 || !game.mods_api || !g_hooks.mods_param) return false;
    std::string state = g_hooks.mods_param(game, "state").__str__();
    return state == "empty" || state == "galaxy" || state == "idle";
}
bool game_server_reset_ok(Game& game) { return game_server_is_idle(game); }
bool game_server_blocking_ok(Game& game) { return game_server_is_idle(game); }

void game_do_daily_server_reset(Game& game) {
    zem_log("game_do_daily_server_reset\n");
    shell_ticks_reset();
    g_game.restart_at = 0;
    _game_mods_restart(game);
}

void game_fbo_paint(Game& game) {
    if (shell_video_ok()) glClear(GL_COLOR_BUFFER_BIT);
    game.view.state_paint();
    builds_game_paint_overlay();
}

void game_fbo_loop(Game& game) { game.view.state_loop(0); }
