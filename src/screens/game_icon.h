// Icons drawn over the match (the pause button, the chat button).
//
// A press on an icon belongs to the icon; once the pointer is dragged off
// it (or more than GAME_ICON_SLOP units away) the icon lets go and hands
// the kept press, in screen coordinates, to the match UI, so a drag that
// starts on an icon still acts on the match. Events that follow go past
// the icon (it answers nothing while not pressed) to the screen, which
// hands them to the match UI too. The root reset the in-match screens share
// lives with the markup toolkit (gui_root.h).
#pragma once

#include "gui_root.h"
#include "zem_gui.h"

struct Game;

enum {
    GAME_ICON_SLOP = 10,  // units a press may wander before it becomes a drag
};

class GameIcon : public Widget {
public:
    explicit GameIcon(Game& g);
    var event(Event* e) override;

    // The look and actions every match icon shares: the image in a 34 x 34
    // box with a margin of 5 (44 x 44 in all), focusable, named; a click
    // asks for {type: click}, a press answers {type: "ignore"}.
    void icon_setup(char const* image, int bg_alpha, char const* icon_name, char const* click);

    Game* game;
    int pressed = 0;
    float press_x = 0, press_y = 0;  // where the press went down (content coordinates)
    Event press{};                   // the kept press, as the icon got it
};

// The pause button of the match screens: "icon-pause" in a 34 x 34 box with
// a margin of 5 (44 x 44 in all), named "pause"; a click asks for
// {type: "pause"}, a press answers {type: "ignore"}.
class WPause : public GameIcon {
public:
    explicit WPause(Game& g);
};
