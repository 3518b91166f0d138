// Screen roots are rebuilt while their own widgets may be on the call
// stack: a drag off the pause icon reaches the match UI, the mod switches
// to its pause page, and the pause screen re-initialises the play screen
// below it. gui_root_reset therefore keeps the replaced widgets alive
// until the outermost GuiDispatch scope ends.
#pragma once

#include "zem_gui.h"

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
