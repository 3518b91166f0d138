// The in-match screens and the placeholder screen that stands in for every
// screen whose content is built elsewhere: it paints a plain background in
// a colour of its own and otherwise does nothing.
//
// The in-match screens show the match held in the Game (model, KestroUI,
// mod) and never own it. Each screen with elements of its own keeps one
// root Container, rebuilt by its init through gui_root_reset: a root may be
// rebuilt while one of its widgets is still handling an event (the mod can
// switch screens from inside any event), so every event and frame of these
// screens runs inside a GuiDispatch scope. Without a running mod a screen
// paints and routes only what it owns.
#pragma once

#include <map>
#include <string>

#include "game_view.h"
#include "kestro_ui.h"
#include "zem_gui.h"

struct Game;

class PlaceholderState : public State {
public:
    PlaceholderState(Game& g, char const* name);
    void init() override;
    void paint() override;
    void event(Event e) override;
    void loop(float dt) override;
    // Keeps the last message (the error and news screens show theirs).
    var call(var msg) override;

    std::string name;
    var last_call;
    unsigned rgb;        // the background, derived from the name
    int inits = 0;       // how often the screen became current
    int paints = 0;
};

State* placeholder_state_new(Game& game, char const* name);

// The background colour a placeholder of this name paints (0xRRGGBB).
unsigned placeholder_color(char const* name);

// Registers the in-match screens.
void states_init(Game& game);
// Hands the shell what it calls above itself: the menus, the match screens,
// the store and the mod runtime (game_hooks_set). The program does it once
// before game_init.
void screens_hooks_install();
// Registers the developer test screens.
void test_init(Game& game);
// One frame of match time: the mod's _loop, mods_loop and, while "state" is
// one of the playing states, the simulation, "ticks" times (at most
// MODS_TICKS_MAX), each with the step "speed" x dt. Headless servers call it
// every frame, the in-match screens from their loop.
void run_the_game_sim(Game& game, float dt);
// The user item of the person at this machine (0: none): the signed-in
// account's uid among the users (the last wins), else the mod parameter
// "player" ("player2" when which is 2). Marks has_player on that user and
// clears it on every other.
int get_uid_mark_has_player(Game& game, int which);
// A "quit" action: sets the mod's "quit", hands it e, and unless the mod
// cleared "quit" sets its state to "quit".
void states_do_quit(Game& game, var e);
// Keys never reach a screen's own widgets this way: nil for key events,
// otherwise the root's answer.
class Container;
var gui_event_no_kb(Container& root, Event& e);

// ---- the in-match screens ----

// "states_play" (one player) and, as StatesScene, "states_scene" (the match
// without the order UI, status text only).
class StatesPlay : public State {
public:
    explicit StatesPlay(Game& g);
    void init() override;
    void deinit() override;
    void paint() override;
    void event(Event e) override;
    void loop(float dt) override;

    virtual void init_resume();
    // The match and the own elements, without the mod console.
    virtual void game_paint();
    // init, then the pause icon out of the root: the picture under a veil.
    void pause_init();

    Container root;
    int player = 0;

protected:
    StatesPlay(Game& g, int scene);
    int scene;  // 1: the scene screen
};

class StatesScene : public StatesPlay {
public:
    explicit StatesScene(Game& g);
    void init_resume() override;
    void game_paint() override;

    int gl_seen[8] = {};  // the last glGetError value at each checkpoint
};

// "states_play2": two players on one screen, each on half of it, the upper
// half turned 180 degrees. Game.ui always holds slot 0 between calls.
class StatesPlay2 : public State {
public:
    explicit StatesPlay2(Game& g);
    void init() override;
    void paint() override;
    void event(Event e) override;
    void loop(float dt) override;

    void init_resume();
    void game_paint();
    void pause_init();
    void chplayer(int s);
    void do_ui_init();
    // Non-zero when the loaded player's match UI took the event.
    int do_event(Event e);

    Container root;
    KestroUI uis[3]{};
    int slot = 0;
    int player = 0;
    std::map<int, int> owners;  // pointer number -> slot holding it (only pointers that are down)
};

// The scissor box of one half: the window rectangle hw (any sign of width
// and height) in a window of w x h logical units, drawn into a viewport of
// vw x vh pixels. False (out untouched) when any of those sizes is 0 or
// less.
bool states_scissor_box(GfxRect hw, int w, int h, int vw, int vh, int out[4]);

// "states_tabs" and "states_xlobby": the tab bar (tabs only) over the mod's
// page while the match runs on.
class StatesTabs : public State {
public:
    explicit StatesTabs(Game& g);
    void init() override;
    void paint() override;
    void event(Event e) override;
    void loop(float dt) override;

    void init_resume();
    void game_paint();

    Container root;
    int tabs = 0;
};

// "states_menu": the mod's menu page over the menus' background.
class StatesMenu : public State {
public:
    explicit StatesMenu(Game& g);
    void init() override;
    void paint() override;
    void event(Event e) override;
    void loop(float dt) override;
};

// "states_lobby": the mod's lobby page with the chat.
class StatesLobby : public State {
public:
    explicit StatesLobby(Game& g);
    void init() override;
    void deinit() override;
    void paint() override;
    void event(Event e) override;
    void loop(float dt) override;
    // true for "lobby:split" on a screen 640 or more wide, else nil.
    var call(var m) override;

    void init_resume();
    void init_chat(int a);

    Container root;
};

// "states_pause", "states_pause2", "states_dialog", "states_overlay": the
// mod's page over the frozen picture of the screen below (play, play2,
// scene), which they look up by name.
class StatesPause : public State {
public:
    explicit StatesPause(Game& g);
    void init() override;
    void deinit() override;
    void paint() override;
    void event(Event e) override;
    void loop(float dt) override;

    StatesPlay* below = nullptr;

protected:
    // dialog 1: the dialog and overlay flavour (scene below, match layout
    // 1, Escape resumes, no "xpause" back).
    StatesPause(Game& g, char const* below_name, int veil, int dialog);
    StatesPlay* find_below();
    char const* below_name;
    int veil;
    int dialog;
    int missing_logged = 0;
};

class StatesPause2 : public State {
public:
    explicit StatesPause2(Game& g);
    void init() override;
    void paint() override;
    void event(Event e) override;
    void loop(float dt) override;

    StatesPlay2* below = nullptr;
    int missing_logged = 0;
};

class StatesDialog : public StatesPause {
public:
    explicit StatesDialog(Game& g) : StatesPause(g, "states_scene", 1, 1) {}
};

class StatesOverlay : public StatesPause {
public:
    explicit StatesOverlay(Game& g) : StatesPause(g, "states_scene", 0, 1) {}
};

// ---- shared by the in-match screens ----

// The blank element every root starts with: screen-sized, focusable, so it
// takes the default focus.
Widget* states_blank();
// Root layout (each child's style step and _resize, the root's extent) and
// root paint (each child that survives the clip, at its position).
void states_root_layout(Container& root);
void states_root_paint(Container& root);
// Takes up to max elements called name out of the tree under root (each
// leaves its own container; see gui_root_remove) and disposes of them.
void states_remove_named(Container& root, char const* name, int max);
// The black veil over the whole screen.
void states_veil();
// A client or server endpoint exists: the match goes on behind menus.
bool states_net_match(Game& game);
// The mod console first: non-zero when it took the event (0 without a mod).
int states_console_event(Game& game, Event e);
// The mod console and the mod's page (nothing without a mod).
void states_console_paint(Game& game);
void states_gui_paint(Game& game);
// The mod page's own frame step (nothing without a mod).
void states_gui_loop(Game& game);
// The mod page's answer to an event (nil without a mod).
var states_gui_event(Game& game, Event e);
// The mod parameter as text ("" without a mod).
std::string states_param(Game& game, char const* key);
// Sets a mod parameter (nothing without a mod).
void states_param_set(Game& game, char const* key, var value);
// Copies the settings' UI block into a match UI's options.
void states_ui_options(Game& game, KestroUI& ui);
