// The in-match screens and the placeholder screen that stands in for every
// screen whose content is built elsewhere: it paints a plain background in
// a colour of its own and otherwise does nothing.
#pragma once

#include <string>

#include "game_view.h"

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

// The one-player match screen ("states_play"): the match with the player's
// controls over it. Every event goes to the match UI; Escape asks the mod to
// pause. The local player is refreshed every frame.
class StatesPlay : public State {
public:
    explicit StatesPlay(Game& g) : State(g) {}
    void init() override;
    void paint() override;
    void event(Event e) override;
    void loop(float dt) override;
    // The match and the UI over it, without anything of the screen's own.
    void game_paint();

    int player = 0;  // the local user's item (0 none)
};
// The background colour a placeholder of this name paints (0xRRGGBB).
unsigned placeholder_color(char const* name);

// Registers the in-match screens.
void states_init(Game& game);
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
