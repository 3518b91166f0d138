// The in-match chat on the play, scene and lobby screens: the chat log with
// its height tab, the input row and the chat button. The screens call
// chat_init from their init, chat_event_handle for every event before their
// own handling, chat_loop every frame and chat_deinit from their deinit.
// Typed lines go to the running mod as {"type": "message"} and, over a
// network client, to the server; lines show only when the mod appends them
// to the Chat.
#pragma once

#include "zem_driver.h"
#include "zem_gui.h"
#include "zem_var.h"

struct Game;

// Builds the chat into a screen's root (only with a network client). input
// 0 names the field "_input" (the screen's own keys stay its own);
// tab_shown: the height tab can be dragged; mode 0 match, 1 lobby.
void chat_init(Game& game, Container& root, int input, int tab_shown, int mode);
// One event and the GUI action the root returned for it (replaced by the
// chat's own answers); true when the chat took the event. in_match 1 on the
// play and scene screens.
bool chat_event_handle(Game& game, Container& root, Event e, var& result, int in_match);
// Per frame: the input row's place, "chat_enabled" for the mod and the
// match area above the log (only while a mod runs).
void chat_loop(Game& game, Container& root);
// Saves the half-typed line into the Chat for the next screen.
void chat_deinit(Game& game, Container& root);
// Removes the buttons named "tab", "dismiss" and "/" from the tree.
void chat_do_close_fix(Game& game, Container& root);
