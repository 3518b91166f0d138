// Developer screens reached by no menu: "test", a loop-back self-test of the
// match transport whose outcome is the log, and "test_magnetset", a random
// map of planets in the four styles with the match running.
//
// Both follow the screen conventions: escape leaves to "menus_splash", space
// builds the screen again.
#pragma once

#include <memory>

#include "game_view.h"
#include "zem_gui.h"

struct Game;

// What both screens share: the root container, rebuilt by every init, and
// the screen keys.
class TestState : public State {
public:
    explicit TestState(Game& g) : State(g), root(new Container()) {}
    void paint() override;
    void event(Event e) override;
    void loop(float dt) override;

    // Replaces the root container by an empty one (its children go).
    void rebuild();
    // Lays out and draws the root's children over what is painted.
    void paint_root();
    // Escape and space; the root container's action for the event.
    var screen_event(Event e);

    std::unique_ptr<Container> root;
};

class Test : public TestState {
public:
    explicit Test(Game& g) : TestState(g) {}
    // Runs the whole loop-back test: a server and a client on this machine,
    // 100 passes of both loops with a message each way, then both closed.
    void init() override;

    int port = 8399;              // the loop-back port (0: the system picks)
    char const* password = "k2test";
};

// A random map in the four planet styles with the match running; the
// pointer plays it through the in-match UI.
class TestMagnetSet : public TestState {
public:
    explicit TestMagnetSet(Game& g) : TestState(g) {}
    void init() override;
    void paint() override;
    void event(Event e) override;
    void loop(float dt) override;

    int seed = 0;     // incremented before every build
    int running = 0;  // the match advances while set
};

// The showcase map of "test_magnetset" for a screen of w x h UI points:
// resets the match, seeds both the C generator and the match's own with the
// seed (one seed, one map), makes the four users and 21 planets, spreads
// them apart inside the screen and bursts the marked neutral ones. A screen
// too small for the margins puts planets on its centre line.
void test_magnetset_build(Game& game, int seed, int w, int h);

// Registers "test" and "test_magnetset".
void test_init(Game& game);
