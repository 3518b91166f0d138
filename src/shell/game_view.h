// Screens and the screen stack.
//
// Every screen is a State subclass, created once at start-up and registered
// by name; the registry owns the objects until GameView::unregister_states.
// GameView holds the current name and a stack of 16 names, entry 0 the top:
// after every switch stack[0] equals current. Names are at most 31 bytes;
// a longer name is refused with a log line (cutting it could silently name
// a different screen). The main loop reaches screens only through GameView,
// by name, so a name with no registered screen is simply inert.
#pragma once

#include "game_video.h"  // Event
#include "zem_var.h"

struct Game;

enum {
    GAMEVIEW_NAME_MAX = 32,   // bytes per name field, terminator included
    GAMEVIEW_STACK = 16,
};

class State {
public:
    State() = default;
    explicit State(Game* g) : game(g) {}
    explicit State(Game& g) : game(&g) {}
    virtual void init() = 0;
    virtual void deinit() {}
    virtual void paint() = 0;
    virtual void event(Event e) = 0;
    virtual void loop(float dt) = 0;
    // A message {"type", "value"} from outside; the base returns None.
    virtual var call(var msg);
    virtual ~State() = default;

    Game* game = nullptr;
};

// Fixed layout: zeroed with the Game, copied nowhere else.
struct GameView {
    char current[GAMEVIEW_NAME_MAX];
    char stack[GAMEVIEW_STACK][GAMEVIEW_NAME_MAX];

    // The registry owns s from here on; a refused name (null or longer than
    // 31 bytes) deletes it. A second screen under one name replaces the
    // pointer and leaves the first object alone.
    static void register_state(char const* name, State* s);
    // Deletes every registered screen (name order) and empties the registry.
    static void unregister_states();
    static State* find_state(char const* name);

    State* get_state(int i) const;
    bool in_stack(char const* name) const;
    bool _state_valid() const { return true; }

    void state_init();
    void state_deinit();
    void state_paint();
    void state_loop(float dt);
    void state_event(Event e);
    var state_call(var msg);

    // mode: -1 no transition, 0 end a running one, 1/2/4 a transition kind
    // (the choice table in builds_trans_get may replace it).
    void next(char const* name, int mode);
    void push(char const* name, int mode);
    void pop(int mode);
};
static_assert(sizeof(GameView) == 17 * 32, "GameView is 17 name fields");

// Number of registered screens (for start-up checks and tests).
int gameview_registry_size();
