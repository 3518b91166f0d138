// What the front-end screens share beyond the bar and the dispatcher: the
// screen base with its one root container, the settings tab bar, the
// scrolling wrapper, the account query, the settings screens' frame step and
// the painting of the screen below a veiled one.
//
// Every front-end screen rebuilds its whole widget tree in init (reset_root
// first), paints it with menus_screen_paint and steps it with root.loop();
// nothing typed survives an init unless the screen stored it first.
#pragma once

#include "game_view.h"
#include "zem_gui.h"

struct Game;

// A front-end screen: the Game pointer and one root container owned by
// value. paint and loop are the common ones; event hands the action to the
// shared dispatcher only.
class MenusScreen : public State {
public:
    explicit MenusScreen(Game& g) : State(g) {}
    void paint() override;
    void event(Event e) override;
    void loop(float dt) override;

    // Deletes the whole tree (the start of every init).
    void reset_root() { root = Container(); }
    // The root's element of that name (children depth-first, then the root
    // itself), or null.
    Widget* find(char const* name) { return root.find(name); }

    Container root;
};

// Lays out the root's children and paints them; the caller has set up the
// view (menus_screen_paint also sizes, clears and sets the 2D view).
void menus_root_paint(Container& root);
void menus_screen_paint(Container& root);

// True when the player has confirmed the first-run questions and no match
// client runs: the account features show.
bool menus_do_account(Game& game);

// The settings tab bar at the top of root: Account (with menus_do_account),
// Audio, Video, Extreme (for a login name starting with
// SETTINGS_NAME_PREFIX_EXTREME), Control and More, each the screen width
// divided by the count wide; tab ("account", "audio", ...) shows as current
// and takes the focus.
void settings_tabs_init(Game& game, Container& root, char const* tab);

// content (owned from here on) in a box of width x height (0 or less: the
// screen size plus that), with an 11-unit scroll bar when it is taller.
// The caller adds the result to its root.
Container* menus_scrollbox(Widget* content, int width, int height);

// The settings screens' frame: steps the running match while a client or
// server endpoint exists (a match goes on behind the settings).
void settings_loop(Game& game, float dt);

// Paints the stack entry below self's own entry, for screens that veil the
// screen below. The entry is looked up from the top; while a screen below is
// being painted for another veiled screen, its own entry is the one being
// painted, so an error page over the store view over a match paints each
// once and never itself. Nothing when self is not on the stack or has
// nothing below.
void menus_paint_below(Game& game, State* self);
