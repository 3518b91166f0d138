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
// The background colour a placeholder of this name paints (0xRRGGBB).
unsigned placeholder_color(char const* name);

// Registers the in-match screens.
void states_init(Game& game);
// Registers the developer test screens.
void test_init(Game& game);
// Steps the running match once per frame (headless server and screens).
void run_the_game_sim(Game& game, float dt);
