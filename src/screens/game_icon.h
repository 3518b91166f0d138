// Icons drawn over the match (the pause button, the chat button) and the
// root reset the in-match screens share.
//
// A press on an icon belongs to the icon; once the pointer is dragged off
// it (or more than GAME_ICON_SLOP units away) the icon lets go and hands
// the kept press, in screen coordinates, to the match UI, so a drag that
// starts on an icon still acts on the match. Events that follow go past
// the icon (it answers nothing while not pressed) to the screen, which
// hands them to the match UI too.
//
// Screen roots are rebuilt while their own widgets may be on the call
// stack: a drag off the pause icon reaches the match UI, the mod switches
// to its pause page, and the pause screen re-initialises the play screen
// below it. gui_root_reset therefore keeps the replaced widgets alive
// until the outermost GuiDispatch scope ends.
#pragma once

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

// Marks an event or frame dispatch: widgets replaced by gui_root_reset
// inside it are deleted when the outermost scope ends.
class GuiDispatch {
public:
    GuiDispatch();
    ~GuiDispatch();
    GuiDispatch(GuiDispatch const&) = delete;
    GuiDispatch& operator=(GuiDispatch const&) = delete;
};

// Empties root as a fresh Container does (hover and focus cleared). Inside
// a GuiDispatch scope the old children are detached and kept until the
// scope ends; outside one they are deleted at once.
void gui_root_reset(Container& root);
// Takes child out of root's child list (clearing root's hover or focus when
// they point at it) and disposes of it as gui_root_reset does. False when
// child is not a direct child of root.
bool gui_root_remove(Container& root, Widget* child);
// The action dictionary {type: type} or {type: type, value: value}.
var game_action(char const* type, char const* value = nullptr);
// Widgets waiting for the end of the dispatch (tests).
int gui_root_pending();
