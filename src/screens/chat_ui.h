// The in-match chat on the play, scene and lobby screens: the chat log with
// its height tab, the input row and the chat button. The screens call
// chat_init from their init, chat_event_handle for every event before their
// own handling, chat_loop every frame and chat_deinit from their deinit.
// Typed lines go to the running mod as {"type": "message"} and, over a
// network client, to the server; lines show only when the mod appends them
// to the Chat.
//
// The log's height lives in the settings (chat_pos: match, lobby, scene) as
// a height code v: the height is ((v - 1) * sh) / 1000 units, and writing a
// height h stores int(h * 1000 / sh + 1). The log is open at 2 units or more.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "game_icon.h"
#include "zem_driver.h"
#include "zem_gui.h"
#include "zem_var.h"

struct Game;
class TextInput;

// Builds the chat into a screen's root (only with a network client). input
// 0 names the field "_input" (the screen's own keys stay its own);
// tab_shown: the height tab can be dragged; mode 0 match, 1 lobby.
void chat_init(Game& game, Container& root, int input, int tab_shown, int mode);
// The chat button and the input row beside target (the log).
void _chat_init_input(Game& game, Container& root, int input, Widget* target, int x, int width);
// One event and the GUI action the root returned for it (replaced by the
// chat's own answers); true when the chat took the event. in_match 1 on the
// play and scene screens.
bool chat_event_handle(Game& game, Container& root, Event e, var& result, int in_match);
// One event for the chat field, completing the word before the cursor from
// the chat's keywords on Tab (repeated Tabs cycle through the matches; the
// Tabs so far are the Chat's completion state).
var _chat_event_input(Game& game, Widget* input, Event e);
// Per frame: the input row's place, "chat_enabled" for the mod and the
// match area above the log (only while a mod runs).
void chat_loop(Game& game, Container& root);
// Saves the half-typed line into the Chat for the next screen.
void chat_deinit(Game& game, Container& root);
// Removes the buttons named "tab", "dismiss" and "/" from the tree.
void chat_do_close_fix(Game& game, Container& root);
// The same after scrolling the log back to the newest line.
void chat_do_close(Game& game, Container& root);

// Height codes: the height of code v on a screen sh high (0 .. sh), and the
// code that stores height h (v unchanged when sh <= 0).
int chat_height_of(int v, int sh);
int chat_code_of(double h, int sh, int v);
bool chat_code_open(int v, int sh);
// A line's text colour: lightened until its luma reaches 85.
int chat_lighten(int color);
// A line's time as shown: "%2d:%02d" on a 12-hour clock, 0 shown as 12.
std::string chat_time_text(int32_t t);

// The chat log: a scrolling list of the Chat's lines, newest at the bottom,
// with a tab at its left edge (right edge left-handed) that drags its
// height. Named "chat"; its action is {"type": "chat_scroll"}.
class ChatLog : public Widget {
public:
    ChatLog(Game& game, int fancy, int tab_shown, int mode);

    void set_value_i(int n) override;
    var event(Event* e) override;
    void loop() override;
    void paint() override;
    using Widget::resize;
    void resize() override;
    virtual void scrollbox_loop();

    bool tab_pos(Event* e, bool check_y);
    var tab_event(Event* e);
    var scroll_event(Event* e);
    void evt_dispatch();
    void _calc_heights();
    void tabpos_loop();
    void _paint_text();

    // The height from the settings, and a height applied: stored, the top
    // moved, the bottom kept.
    int height_get();
    void height_apply(double h);
    bool is_open();
    int& code();  // the settings slot this log uses

    Game* game;
    int font;
    float scroll = 0;
    float speed = 0;
    int dragged = 0;
    int fancy;
    int tab_shown;
    int mode;
    int split = 0;
    int tab_drag = 0;
    float target_h = 0;
    int h_kept = 0;
    Event press{};
    float pending_h = 0;
    int pending = 0;
    int64_t press_time = 0;
    int applied = 0;
    int moved = 0;
    float log_w = 0;
    float bottom = 0;  // the bottom edge in the parent's coordinates
    std::deque<float> line_h;  // wrapped height of each chat line
    float sum_h = 0;

private:
    // What line_h was measured for.
    uint64_t measured_resets_ = 0;
    uint64_t measured_appended_ = 0;
    float measured_w_ = -1;
    float measured_fh_ = -1;
};

// The input row: the prompt and the chat field. Events reach the field only
// through chat_event_handle; painted only while the log is open.
class ChatTable : public Table {
public:
    ChatTable(Game& game, ChatLog* log);
    var _event(Event* e) override;
    void loop() override;
    void paint() override;

    Game* game;
    ChatLog* log;
    int open = 0;
};

// The chat button: "chat-icon" in a 34 x 34 box with a margin of 5, named
// "chat_icon". A click asks to open the log ({type: "expand"}) while it is
// closed and for the keyboard ({type: "keyboard"}) while it is open; pointer
// events it does not hold go on to the log.
class ChatIcon : public GameIcon {
public:
    ChatIcon(Widget* target, Game& game, Container& root);
    var event(Event* e) override;
    void loop() override;

    Widget* target;
    Container* root;
};
