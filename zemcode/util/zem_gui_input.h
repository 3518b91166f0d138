// TextInput: the editable text field of the GUI toolkit, single-line (names,
// passwords, chat, console) or multi-line (text areas).
//
// The text is bytes. Invariants kept by every operation:
//   0 <= anchor, cursor <= text.size()      (the selection lies between them)
//   0 <= history_pos <= history.size() <= TEXT_INPUT_HISTORY
//   history[0 .. history_pos) are applied; the rest can be redone
// Every edit goes through _change: it filters the bytes (printable ASCII, or
// Latin-1 with `encoding` 1; line feeds only in multi-line fields), cuts the
// insertion to `max_len` and records one undo step. The initial text is
// stored as given, without filtering, so caret and drawing cope with any
// byte (a hidden field may carry data).
#pragma once

#include <string>
#include <vector>

#include "zem_gui.h"

// A font id (zem_font) as the widget constructors take it.
typedef int ZemGuiFont;

// Truncation toward zero that saturates at the int range (NaN gives 0), for
// the widgets' float-to-whole-unit steps.
int gui_trunc(double v);

// Undo steps kept by one field.
constexpr int TEXT_INPUT_HISTORY = 255;

struct TextInputChange {
    int cursor;            // cursor before the change
    int pos;               // where the change starts
    std::string removed;   // bytes taken out
    std::string inserted;  // bytes put in
};

class TextInput : public Widget {
public:
    ZemGuiFont font;
    std::string text;
    std::string shown;  // text, or stars for a password
    std::vector<TextInputChange> history;
    int history_pos = 0;
    int anchor = 0;
    int cursor = 0;
    int caret_w = 2;
    int goal_x = -1;  // column kept while moving up and down; -1 none
    int max_len;      // longest text in bytes
    int password = 0;
    int show_last = 0;  // a password shows its last byte until the next key
    int multiline = 0;
    int encoding = 0;  // 1: Latin-1 bytes up to 0xFE, else printable ASCII

    // max_len is raised to the initial text's length; values above INT_MAX
    // count as INT_MAX.
    TextInput(ZemGuiFont font, char const* text, unsigned int max_len);

    char const* get_value_s() override;
    void set_value_s(char const* s) override;
    var get_value() override;
    void set_value(var v) override;
    var event(Event* e) override;
    void paint() override;
    void resize() override;

    // Takes over another field's editing state: text, cursor, selection,
    // undo history and its position. This field keeps its own name, font,
    // geometry, style and flags; max_len grows to the text's length when it
    // is shorter. Copying a field onto itself changes nothing.
    void copy_state_from(TextInput const& other);

    std::string _filter(std::string const& s) const;
    // Replaces len bytes at pos by s. Negative pos or len, or a pos past the
    // end, is ignored; the insertion is cut to fit max_len (a step cut to
    // nothing is still recorded).
    void _change(int pos, int len, std::string s);
    void _apply(int pos, int len, std::string const& s);
    void _mktxt2();
    void _adjust(bool reset_goal, bool follow_cursor);
    void _undo();
    void _redo();

    // Wrap width: the content width less the caret for a multi-line field,
    // 0 (no wrapping) for a single-line one.
    float _wrap_w() const;

private:
    var _key_down(Event* e);
    void _replace_selection(std::string const& s);
    void _clamp_positions();
};
