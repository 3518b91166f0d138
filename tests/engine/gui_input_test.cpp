// TextInput driven by event scripts, with the real X clipboard and the
// fixed-advance fixture font (10 units a byte, 20 a line).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_input_fixture.h"
#include "zem_gui_input.h"

using gui_input_test::GuiInputFixture;
using gui_input_test::logged;

namespace {

// One scripted input: an event type with its key, modifiers and character,
// repeated `times`; `text` types its bytes one event each.
struct Op {
    int type;
    int key = 0;
    // Sent in the event's button field, which is where TextInput is given the modifiers of a key
    // event.
    int mods = 0;
    int unicode = 0;
    float x = 0, y = 0;
    // When set, it replaces `unicode`; a string of n bytes gives n events, and an empty string
    // gives none.
    char const* text = nullptr;
    // Repeats the whole op, so a two-byte `text` with `times` 3 makes six events.
    int times = 1;
};

Op key(int k, int mods = 0, int times = 1) { return Op{EVT_KEYDOWN, k, mods, 0, 0, 0, nullptr, times}; }
// Relies on the letter key codes running on from ZEM_KEY_A, so 'z' becomes ZEM_KEY_A + 25. Pass
// lower-case letters only. Extra modifiers are or-ed in, which is how the redo rows get ctrl with
// shift.
Op ctrl(char letter, int mods = 0) { return key(ZEM_KEY_A + (letter - 'a'), ZEM_MOD_CTRL | mods); }
Op type(char const* s, int times = 1) { return Op{EVT_KEYDOWN, 0, 0, 0, 0, 0, s, times}; }
// Sends a single code that need not fit in a byte, such as 0x263A, which `type` cannot produce.
Op uni(int u) { return Op{EVT_KEYDOWN, 0, 0, u}; }
Op focus() { return Op{EVT_FOCUS}; }
Op press(float x, float y) { return Op{EVT_DOWN, 0, 0, 0, x, y}; }

// Rows fill this by position, so the order of the flags matters: {"", 255, 0, 0, 1} sets the
// encoding and {"secret", 255, 0, 1} the password flag.
struct Field {
    char const* text;
    unsigned max_len;
    int multiline = 0;
    int password = 0;
    int encoding = 0;
};

struct Row {
    char const* name;
    Field field;
    char const* clip_before;
    std::vector<Op> script;
    char const* want_text;
    int want_cursor;
    // Equals want_cursor when nothing is selected; otherwise the selection lies between the two,
    // in either order.
    int want_anchor;
    char const* want_clip;  // null: not checked
    char const* want_result;  // "" None, else the text form of the last result
    int want_history;         // -1: not checked
};

// Feeds the script to the field in order and keeps only the last event's result. Results of
// earlier events are overwritten, so a row that checks an action must end with the event that
// gives it.
std::string run(TextInput& t, std::vector<Op> const& script) {
    var last;
    for (Op const& op : script) {
        for (int n = 0; n < op.times; ++n) {
            // An op without text gets a one-byte placeholder; the loop below then runs once and
            // sends `unicode` instead of that byte.
            std::string bytes = op.text ? op.text : std::string(1, '\0');
            for (size_t i = 0; i < (op.text ? bytes.size() : 1); ++i) {
                Event e{};
                e.type = op.type;
                e.key = op.key;
                e.button = op.mods;
                // The cast keeps bytes from 0x80 up positive: where char is signed, 0xC3 would
                // otherwise arrive as -61.
                e.unicode = op.text ? (unsigned char)bytes[i] : op.unicode;
                e.x = op.x;
                e.y = op.y;
                last = t.event(&e);
            }
        }
    }
    return last.__type__() == VAR_NONE ? "" : last.__str__();
}

}  // namespace

TEST_F(GuiInputFixture, EventScripts) {
    // Seven bytes, the last two being one UTF-8 character. Each byte is kept or replaced one for
    // one, so all three paste rows that use it end with the cursor at 7.
    char const* lf_tab_utf8 = "a\nb\tc\xc3\xa9";
    // 300 typed letters less the 255 steps that can be undone leave 45. The string must outlive
    // `rows`, which holds only a pointer to its characters.
    std::string a45(45, 'a');
    // In the third row "abcdx" is full at 5 bytes; shift+left twice selects "dx", removing it
    // leaves 3, and so only "12" of "12345" fits. The 300-undo row sends 1 + 1 + 298 undo keys. In
    // the line feed row, home stops at 3, just after the line feed, and not at 0. The press at x
    // 31 is nearest to the caret position at 30, which is offset 3.
    std::vector<Row> rows = {
        {"max_len 5: the second typed byte is cut to nothing but recorded",
         {"abcd", 5}, "", {key(ZEM_KEY_END), type("xy")}, "abcdx", 5, 5, nullptr, "", 2},
        {"max_len 5: undo of the empty step keeps the text",
         {"abcd", 5}, "", {key(ZEM_KEY_END), type("xy"), ctrl('z')}, "abcdx", 5, 5, nullptr, "", 2},
        {"max_len 5: five pasted bytes over a 2-byte selection insert two",
         {"abcd", 5}, "12345",
         {key(ZEM_KEY_END), type("xy"), key(ZEM_KEY_LEFT, ZEM_MOD_SHIFT, 2), ctrl('v')}, "abc12", 5, 5, nullptr,
         "", 3},
        {"paste into a plain field: LF to space, tab and UTF-8 to ?",
         {"", 255}, lf_tab_utf8, {ctrl('v')}, "a b?c??", 7, 7, nullptr, "", 1},
        {"paste into a Latin-1 field keeps the UTF-8 bytes",
         {"", 255, 0, 0, 1}, lf_tab_utf8, {ctrl('v')}, "a b?c\xc3\xa9", 7, 7, nullptr, "", 1},
        {"paste into a multi-line field keeps the line feed",
         {"", 255, 1}, lf_tab_utf8, {ctrl('v')}, "a\nb?c??", 7, 7, nullptr, "", 1},
        {"typed bytes: DEL and Latin-1 in a plain field are ignored",
         {"", 255}, "", {uni(0x7F), uni(0xE9), uni(0x263A), uni('q')}, "q", 1, 1, nullptr, "", 1},
        {"typed Latin-1 byte in a Latin-1 field; 0xFF and above ignored",
         {"", 255, 0, 0, 1}, "", {uni(0xE9), uni(0xFF), uni(0x263A)}, "\xe9", 1, 1, nullptr, "", 1},
        {"300 edits then 300 undos stop 255 back",
         {"", 400}, "", {type("a", 300), ctrl('z'), ctrl('z'), Op{EVT_KEYDOWN, ZEM_KEY_A + 25, ZEM_MOD_CTRL, 0, 0, 0, nullptr, 298}},
         a45.c_str(), 45, 45, nullptr, "", 255},
        {"undo restores the cursor from before the step",
         {"", 255}, "", {type("ab"), key(ZEM_KEY_LEFT, 0, 2), ctrl('z')}, "a", 1, 1, nullptr, "", 2},
        {"redo reapplies and moves the cursor past the insertion",
         {"", 255}, "", {type("ab"), ctrl('z'), key(ZEM_KEY_HOME), ctrl('z', ZEM_MOD_SHIFT)}, "ab", 2, 2, nullptr,
         "", 2},
        {"a new edit drops the redo steps",
         {"", 255}, "", {type("abc"), ctrl('z'), ctrl('z'), type("x"), ctrl('z', ZEM_MOD_SHIFT)}, "ax", 2, 2,
         nullptr, "", 2},
        {"return in a single-line field gives the change action",
         {"ab", 255}, "", {key(ZEM_KEY_RETURN)}, "ab", 0, 0, nullptr, "changed", 0},
        {"return in a multi-line field inserts a line break",
         {"ab", 255, 1}, "", {key(ZEM_KEY_END), key(ZEM_KEY_RETURN), type("c")}, "ab\nc", 4, 4, nullptr, "", 2},
        {"left collapses a selection to its start",
         {"abc", 255}, "", {focus(), key(ZEM_KEY_LEFT)}, "abc", 0, 0, nullptr, "", 0},
        {"right collapses a selection to its end",
         {"abc", 255}, "", {focus(), key(ZEM_KEY_HOME), key(ZEM_KEY_RIGHT, ZEM_MOD_SHIFT, 2), key(ZEM_KEY_RIGHT)},
         "abc", 2, 2, nullptr, "", 0},
        {"shift+left extends the selection",
         {"abc", 255}, "", {key(ZEM_KEY_END), key(ZEM_KEY_LEFT, ZEM_MOD_SHIFT, 5)}, "abc", 0, 3, nullptr, "", 0},
        {"focus selects all of a single-line field",
         {"hello", 255}, "", {focus()}, "hello", 5, 0, nullptr, "", 0},
        {"focus leaves a multi-line field's cursor",
         {"hello", 255, 1}, "", {focus()}, "hello", 0, 0, nullptr, "", 0},
        {"copy and paste through the clipboard",
         {"hello", 255}, "", {focus(), ctrl('c'), key(ZEM_KEY_END), ctrl('v')}, "hellohello", 10, 10, "hello", "",
         1},
        {"cut deletes and fills the clipboard",
         {"hello", 255}, "old", {focus(), ctrl('x')}, "", 0, 0, "hello", "", 1},
        {"password: copy leaves the clipboard",
         {"secret", 255, 0, 1}, "keep", {focus(), ctrl('c')}, "secret", 6, 0, "keep", "", 0},
        {"password: cut deletes but leaves the clipboard",
         {"secret", 255, 0, 1}, "keep", {focus(), ctrl('x')}, "", 0, 0, "keep", "", 1},
        {"select all with command",
         {"abc", 255}, "", {key(ZEM_KEY_A, ZEM_MOD_COMMAND)}, "abc", 3, 0, nullptr, "", 0},
        {"letters without ctrl are typed characters",
         {"", 255}, "", {Op{EVT_KEYDOWN, 0, 0, 'v'}, Op{EVT_KEYDOWN, ZEM_KEY_A + 21, 0, 0}}, "v", 1, 1, nullptr,
         "", 1},
        {"backspace and delete at the ends do nothing",
         {"ab", 255}, "", {key(ZEM_KEY_BACKSPACE), key(ZEM_KEY_END), key(ZEM_KEY_DELETE)}, "ab", 2, 2, nullptr,
         "", 0},
        {"backspace and delete remove one byte each",
         {"abcd", 255}, "", {key(ZEM_KEY_RIGHT), key(ZEM_KEY_DELETE), key(ZEM_KEY_BACKSPACE)}, "cd", 0, 0,
         nullptr, "", 2},
        {"home and end in a field holding a line feed and high bytes",
         {"ab\n\xc3\xa9z", 255}, "", {key(ZEM_KEY_END), key(ZEM_KEY_RIGHT, 0, 9), key(ZEM_KEY_HOME)}, "ab\n\xc3\xa9z",
         3, 3, nullptr, "", 0},
        {"a press puts the cursor at the nearest caret",
         {"abcdef", 255}, "", {press(31, 5)}, "abcdef", 3, 3, nullptr, "", 0},
    };
    for (Row const& r : rows) {
        SCOPED_TRACE(r.name);
        TextInput t(font, r.field.text, r.field.max_len);
        t.multiline = r.field.multiline;
        t.password = r.field.password;
        t.encoding = r.field.encoding;
        // The flags were set after the constructor ran, so the shown text has to be rebuilt. A
        // password row that never edits, such as the copy row, would otherwise reach the last
        // check with its letters still shown.
        t._mktxt2();
        // No layout pass runs here, so the view is sized by hand. 300 units hold 30 bytes, more
        // than any multi-line row has, so none of them wraps.
        t.content_w = 300;
        t.content_h = 100;
        // Set for every row, so a row that wants "" also checks that its last event does not hand
        // back this action.
        t.actions[4] = var("changed");
        // The clipboard outlives each field; setting it per row keeps one row's copy from reaching
        // the next row's paste.
        driver_clipboard_set_text(r.clip_before);
        std::string result = run(t, r.script);
        EXPECT_EQ(r.want_text, t.text);
        EXPECT_EQ(r.want_cursor, t.cursor);
        EXPECT_EQ(r.want_anchor, t.anchor);
        if (r.want_clip) {
            EXPECT_EQ(r.want_clip, driver_clipboard_get_text());
        }
        EXPECT_EQ(r.want_result, result);
        // The size counts undone steps as well: after typing "xy" and one undo it is still 2. A
        // new edit drops them: "abc", two undos and "x" leave 1 + 1 = 2.
        if (r.want_history >= 0) {
            EXPECT_EQ(r.want_history, (int)t.history.size());
        }
        // Whatever the script did, the shown text must match the real one, or be one star for each
        // of its bytes.
        EXPECT_EQ(t.password ? std::string(t.text.size(), '*') : t.text, t.shown);
    }
}

TEST_F(GuiInputFixture, MultiLineUpDownKeepGoalColumn) {
    TextInput t(font, "abcd\nab\nabcd", 255);
    t.multiline = 1;
    t.content_w = 200;
    t.content_h = 100;
    Event e{};
    e.type = EVT_DOWN;
    e.x = 40;
    e.y = 10;
    t.event(&e);
    ASSERT_EQ(4, t.cursor);
    // The lines start at offsets 0, 5 and 8. Column 40 is the fourth caret position, but "ab" ends
    // at 20, so the cursor stops at 7 there; on the third line it returns to the full column, 8 +
    // 4 = 12. Going up passes through the same stops.
    int want[] = {7, 12, 7, 4};
    int keys[] = {ZEM_KEY_DOWN, ZEM_KEY_DOWN, ZEM_KEY_UP, ZEM_KEY_UP};
    for (int i = 0; i < 4; ++i) {
        Event k{};
        k.type = EVT_KEYDOWN;
        k.key = keys[i];
        EXPECT_EQ(0, t.event(&k).__type__());
        EXPECT_EQ(want[i], t.cursor) << i;
        EXPECT_EQ(t.cursor, t.anchor);
        EXPECT_EQ(40, t.goal_x);  // the line feed has no width
    }
    // Shift keeps the anchor; any other key forgets the column.
    Event k{};
    k.type = EVT_KEYDOWN;
    k.key = ZEM_KEY_DOWN;
    k.button = ZEM_MOD_SHIFT;
    t.event(&k);
    EXPECT_EQ(7, t.cursor);
    EXPECT_EQ(4, t.anchor);
    // Without shift this also ends the selection; -1 below is the value for no remembered column.
    k.key = ZEM_KEY_RIGHT;
    k.button = 0;
    t.event(&k);
    EXPECT_EQ(-1, t.goal_x);
}

TEST_F(GuiInputFixture, ClicksOpenTheKeyboardOnlyFromThePointer) {
    TextInput t(font, "abc", 255);
    // The test runs no layout pass, so the field gets its size by hand. The checks below use the
    // width of the fixed focus rectangle to tell whether one is set: 0 means none.
    t.w = 80;
    t.h = 30;
    Event e{};
    e.type = EVT_CLICK;
    e.key = 7;  // a released space or return
    t.event(&e);
    EXPECT_EQ(0, logged("input:evt_click"));
    EXPECT_EQ(0.0f, _gfx_get_focus_fixed().w);
    e.key = 0;
    t.event(&e);
    EXPECT_EQ(1, logged("input:evt_click"));
    EXPECT_NE(0.0f, _gfx_get_focus_fixed().w);
    // Losing the focus must release the rectangle that the click set.
    Event b{};
    b.type = EVT_BLUR;
    t.event(&b);
    EXPECT_EQ(0.0f, _gfx_get_focus_fixed().w);
}

TEST_F(GuiInputFixture, EditingEdges) {
    TextInput t(font, "hello", 3);
    EXPECT_EQ(5, t.max_len);  // raised to the initial text
    EXPECT_TRUE(t.history.empty());
    // Ranges that cannot be applied are ignored; ones running past the end
    // are cut; nothing overflows.
    t._change(-1, 1, "x");
    t._change(0, -1, "x");
    t._change(6, 0, "x");
    t._change(2147483647, 2147483647, "x");
    EXPECT_EQ("hello", t.text);
    EXPECT_TRUE(t.history.empty());
    // The count is cut to the two bytes left after position 3. The next call keeps "h" and adds
    // four bytes, which just reaches max_len 5; these two calls are the only steps recorded so
    // far.
    t._change(3, 2147483647, "");
    EXPECT_EQ("hel", t.text);
    t._change(1, 2147483647, "ELLO");
    EXPECT_EQ("hELLO", t.text);
    // Nothing fits when the text is longer than max_len already.
    t.max_len = 2;
    t._change(0, 0, "");
    EXPECT_EQ(2, (int)t.history.size());
    // set_value is an undoable edit, filtered and cut.
    t.max_len = 6;
    // The literal is split because 'b' is a hex digit and would be read as part of the \x01
    // escape. The control byte becomes '?', and the nine bytes are cut to six.
    t.set_value(var("a\x01" "bcdefgh"));
    EXPECT_EQ("a?bcde", t.text);
    // One undo brings back the whole former text, so set_value counts as a single step.
    t._undo();
    EXPECT_EQ("hELLO", t.text);
    EXPECT_STREQ("hELLO", t.get_value_s());
    EXPECT_EQ(var("hELLO"), t.get_value());

    // The limit is given unsigned but kept as an int, so it is clamped to the largest int; the
    // insertion after it shows that the room left is still worked out correctly at that value.
    TextInput big(font, "", 0xFFFFFFFFu);
    EXPECT_EQ(2147483647, big.max_len);
    big._change(0, 0, "abc");
    EXPECT_EQ("abc", big.text);
}

TEST_F(GuiInputFixture, PasswordShowsStarsAndItsLastByte) {
    TextInput t(font, "", 255);
    t.password = 1;
    t._change(0, 0, "pw1");
    EXPECT_EQ("***", t.shown);
    t.show_last = 1;
    // Setting the flag alone does not change what is shown; the text has to be rebuilt.
    t._mktxt2();
    EXPECT_EQ("**1", t.shown);
    Event k{};
    k.type = EVT_KEYDOWN;
    k.unicode = 'x';
    t.event(&k);
    // Typing through event() clears the flag, so the new byte and the one revealed before are both
    // stars.
    EXPECT_EQ(0, t.show_last);
    EXPECT_EQ("****", t.shown);
}

TEST_F(GuiInputFixture, SizeFollowsTheText) {
    TextInput empty(font, "", 255);
    EXPECT_EQ(20.0f, empty.content_h);
    EXPECT_EQ(20.0f, empty.content_w);  // at least as wide as one line is high
    EXPECT_EQ("", empty.shown);
    TextInput t(font, "abcdef", 255);
    // Six bytes at 10 units, plus 1.
    EXPECT_EQ(61.0f, t.content_w);
    t.password = 1;
    // Assigned directly, past the editing code, so resize() must be called to measure it: ten
    // bytes at 10 units, plus 1.
    t.text = "abcdefghij";
    t.resize();
    EXPECT_EQ(101.0f, t.content_w);  // the real text is measured
}

TEST_F(GuiInputFixture, ScrollFollowsTheCursor) {
    TextInput t(font, "abcdefghijklmnopqrst", 255);  // 200 units of text
    t.content_w = 50;
    t.content_h = 20;
    Event k{};
    k.type = EVT_KEYDOWN;
    k.key = ZEM_KEY_END;
    t.event(&k);
    // 200 + 2 - 50 = 152.
    EXPECT_EQ(152.0f, t.scroll_x);  // caret at 200 plus its width, less the view
    k.key = ZEM_KEY_HOME;
    t.event(&k);
    EXPECT_EQ(0.0f, t.scroll_x);
    // Scrolls away from 0 again, since otherwise the blur check would pass without blur doing
    // anything.
    k.key = ZEM_KEY_END;
    t.event(&k);
    Event b{};
    b.type = EVT_BLUR;
    t.event(&b);
    EXPECT_EQ(0.0f, t.scroll_x);  // blur scrolls a single-line field back
}

TEST_F(GuiInputFixture, StateCopy) {
    TextInput src(font, "", 255);
    src.content_w = 300;
    Event k{};
    k.type = EVT_KEYDOWN;
    for (char const* p = "hello"; *p; ++p) {
        k.unicode = *p;
        src.event(&k);
    }
    // The event is reused, so the last typed character must be cleared before it can carry a plain
    // key.
    k.unicode = 0;
    k.key = ZEM_KEY_LEFT;
    k.button = ZEM_MOD_SHIFT;
    // Two steps left with shift move the cursor from 5 to 3 and leave the anchor at 5.
    src.event(&k);
    src.event(&k);

    int other_font = font_load("f10", 10);
    // Differs from the source in font, limit, name and password flag, to tell what the copy takes
    // over from what stays with the target.
    TextInput dst(other_font, "", 2);
    dst.name = "chat";
    dst.content_w = 300;
    dst.password = 1;
    dst.copy_state_from(src);
    EXPECT_EQ("hello", dst.text);
    // Rebuilt under the target's own password flag, although the source shows plain letters.
    EXPECT_EQ("*****", dst.shown);
    EXPECT_EQ(3, dst.cursor);
    EXPECT_EQ(5, dst.anchor);
    EXPECT_EQ(5, dst.history_pos);
    EXPECT_EQ(5u, dst.history.size());
    EXPECT_EQ(5, dst.max_len);  // raised to the text
    EXPECT_EQ("chat", dst.name);
    EXPECT_EQ(other_font, dst.font);
    EXPECT_EQ(1, dst.password);
    // Undo continues in the copy; the source is untouched.
    k.key = ZEM_KEY_A + 25;
    // The copied history holds five one-byte steps with the position at 5, so one undo takes off
    // just the "o".
    k.button = ZEM_MOD_CTRL;
    dst.event(&k);
    EXPECT_EQ("hell", dst.text);
    EXPECT_EQ(4, dst.cursor);
    EXPECT_EQ("hello", src.text);
    // Copying a field onto itself must not lose its text.
    dst.copy_state_from(dst);
    EXPECT_EQ("hell", dst.text);
}

TEST_F(GuiInputFixture, PaintsSelectionAcrossLinesAndCaret) {
    open_gl(120, 100);
    TextInput t(font, "abcdefghijklmno", 255);  // wraps as abcde / fghij / klmno
    t.multiline = 1;
    // Five bytes of 10 units fit in 52, which gives the three lines named above.
    t.content_w = 52;
    t.content_h = 100;
    t.style.focus = 1;
    // Offset 2 is x 20 on the first line; offset 12 is 12 - 10 = 2 bytes into the third line, so
    // the caret is also at x 20.
    t.anchor = 2;
    t.cursor = 12;
    t.paint();
    // Red, green, blue and alpha from the high byte down, so black is opaque.
    uint32_t const blue = 0x55AAFFFF, white = 0xFFFFFFFF, black = 0x000000FF;
    // The rows at y 10, 30 and 50 run through the middle of the three 20-unit lines, and y 70 lies
    // below the text. The caret covers x 20 and 21.
    struct {
        int x, y;
        uint32_t want;
    } px[] = {
        {5, 10, black}, {25, 10, blue},  {45, 10, blue},  {55, 10, black},  // from a.x to the wrap width
        {1, 30, blue},  {45, 30, blue},  {55, 30, black},                   // the whole middle line
        {5, 50, blue},  {18, 50, blue},  {20, 50, white}, {21, 50, white},  // to b.x, then the caret
        {23, 50, black}, {5, 70, black},
    };
    for (auto const& p : px) EXPECT_EQ(p.want, gl->pixel(p.x, p.y)) << p.x << "," << p.y;

    // Without the focus neither selection nor caret is drawn.
    gfx_clear();
    // Anchor and cursor still differ, so the selection exists and is only left undrawn.
    t.style.focus = 0;
    t.paint();
    EXPECT_EQ(black, gl->pixel(25, 10));
    EXPECT_EQ(black, gl->pixel(21, 50));

    // An empty focused field draws only the caret.
    gfx_clear();
    TextInput e(font, "", 255);
    e.style.focus = 1;
    e.paint();
    EXPECT_EQ(white, gl->pixel(0, 10));
    EXPECT_EQ(white, gl->pixel(1, 10));
    EXPECT_EQ(black, gl->pixel(2, 10));
    // After three paints each clip that was pushed must have been popped again.
    EXPECT_EQ(0, _gfx_get_clip_depth());
}

TEST_F(GuiInputFixture, UpAndDownLeaveASingleLineField) {
    Container root;
    auto* a = new TextInput(font, "top", 255);
    auto* b = new TextInput(font, "bottom", 255);
    a->name = "a";
    b->name = "b";
    root.add(a, 0, 0);
    root.add(b, 0, 50);
    for (Widget* w : root.children) w->_resize();
    root.loop();  // first focus
    ASSERT_EQ(a, root.focus);
    EXPECT_EQ(3, a->cursor);
    EXPECT_EQ(0, a->anchor);  // focus selected everything
    Event k{};
    k.type = EVT_KEYDOWN;
    k.key = ZEM_KEY_DOWN;
    root.event(&k);
    EXPECT_EQ(b, root.focus);
    // The key moved the focus and not this field's cursor, while the 6 below is the end of
    // "bottom", put there by the select-all on focus.
    EXPECT_EQ(3, a->cursor);
    EXPECT_EQ(6, b->cursor);
    k.key = ZEM_KEY_UP;
    root.event(&k);
    EXPECT_EQ(a, root.focus);
    EXPECT_GE(gui_input_test::logged("evt_focus"), 2);

    // Tab follows the chain.
    a->tab_next = b;
    k.key = ZEM_KEY_TAB;
    root.event(&k);
    EXPECT_EQ(b, root.focus);
}
