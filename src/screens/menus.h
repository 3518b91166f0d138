// The front-end screens and what they share with the in-match screens: the
// background element, the bottom bar and the shared command dispatcher.
#pragma once

#include "zem_gui.h"

struct Game;

// Registers the 23 front-end screens by name.
void menus_init(Game& game);


// The menus' background: the default background image with star mode 2,
// whatever background the match has set (restored after painting).
void menus_paint_bkgr(Game& game);

// A screen-sized element that paints menus_paint_bkgr.
class MenusBG : public Widget {
public:
    explicit MenusBG(Game& g);
    void paint() override;
    ~MenusBG() override = default;

    Game* game;
};

// True when the front-end screen was opened over a running match (one of
// the in-match menu screens is anywhere on the stack).
bool menus_in_popup(Game& game);
// True when the current screen is "states_tabs".
bool menus_in_tabs(Game& game);

// Adds a MenusBG as root's first child and, when bar is non-zero, the
// bottom bar (Main Menu or Back; on "states_tabs" MENU / logo / HELP) at
// the bottom of the screen. tab is unused.
void menus_tabs_init_popup(Game& game, Container& root, char const* tab, int bar);
// The same; extra is ignored.
void menus_tabs_init(Game& game, Container& root, char const* tab, int extra, int bar);
// The bar markup menus_tabs_init_popup builds for the current state.
std::string menus_bar_markup(Game& game);
// The shared command dispatcher: Escape is "popup:done"; tab switches,
// "tab:legends", "tab:quit", the settings tabs, "popup:settings",
// "popup:help" and "popup:done". 1 when it handled the event.
int menus_tabs_handle(Game& game, Event e, var action);
