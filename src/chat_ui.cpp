// The chat widgets and the chat input.
#include "chat_ui.h"

#include "chat.h"
#include "game.h"

// These hooks take the screens' calls without building widgets or keeping any state, so they can
// run in any order.
void chat_init(Game& game, Container& root, int input, int tab_shown, int mode) {
    (void)game; (void)root; (void)input; (void)tab_shown; (void)mode;
}

bool chat_event_handle(Game& game, Container& root, Event e, var& result, int in_match) {
    (void)game; (void)e; (void)result; (void)in_match;
    // False with or without a "chat" widget, so the caller's own handling follows.
    return root.find("chat") != nullptr && false;
}

void chat_loop(Game& game, Container& root) { (void)game; (void)root; }

void chat_deinit(Game& game, Container& root) { (void)game; (void)root; }

void chat_do_close_fix(Game& game, Container& root) { (void)game; (void)root; }
