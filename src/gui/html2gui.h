// Pages from markup: html2gui parses a markup text (html_parse) and builds
// the FIRST buildable element of it, with everything nested in it, into a
// widget tree; everything after that element is ignored, so a page is
// wrapped in one outer element, normally a table.
//
// Markup comes from mods and the account service and is treated as hostile:
// nothing in it stops the build or crashes it. Unknown tags are skipped,
// missing attributes read as empty, numbers that are not finite read as 0,
// sizes, spans and font sizes are clamped, and elements nested deeper than
// HTML2GUI_MAX_DEPTH are not built (one log line).
//
// Focusable elements are linked into a tab chain ordered by tabindex, then
// by the order they were styled (after their nested content); a negative
// tabindex leaves an element out.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "zem_font.h"
#include "zem_gui.h"
#include "zem_gui_label.h"
#include "zem_var.h"

constexpr int HTML2GUI_MAX_DEPTH = 64;
// Records (elements, texts, closing tags) of one markup built into widgets;
// the rest is left out, logged. Every widget is looped and painted each
// frame, so a page from a server or a mod cannot make every frame crawl.
constexpr int HTML2GUI_MAX_RECORDS = 8192;
// Clamps applied to numbers read from markup.
constexpr float HTML2GUI_MAX_SIZE = 16384;  // widths and heights, either sign
constexpr int HTML2GUI_MAX_SPAN = 256;      // colspan and rowspan
constexpr int HTML2GUI_MAX_FONT = FONT_SIZE_MAX;  // font sizes

// The build state of one html2gui call.
struct HData {
    std::map<int64_t, Widget*> tabs;  // tab key (tabindex * 65536 + counter) -> element
    int counter = 0;                  // elements entered in tabs so far
    var options;                      // the caller's options ("p:max-width")
    std::map<std::string, Widget*> groups;  // first option of each radio group
    int depth = 0;                    // current nesting of the walk
    bool depth_logged = false;
};

// The root of the new tree (owned by the caller), never null: a plain
// Widget when the markup has nothing to build. Options: a dict; the key
// "p:max-width" (a number) is the width of every paragraph that sets none.
Widget* html2gui(std::string markup, var options);

// --- The walk and the tag builders (each returns where the walk resumes) ---
int _html2gui_next(HData& hd, var& list, int i, int n, Widget*& out);
int _html2gui_table(HData& hd, var& list, int i, int n, Widget*& out);
int _html2gui_td(HData& hd, var& list, int i, int n, Table* t);
int _html2gui_input(HData& hd, var& list, int i, int n, Widget*& out);
Widget* _html2gui_style(HData& hd, Widget* w, var& el);
void mk_style(Widget* w, var& el);
void _html_font_style(var& el, Widget* w);

Label* mk_p(var& el);
Label* mk_h1(var& el);
Label* mk_h2(var& el);
Label* mk_h3(var& el);
Label* mk_h4(var& el);
Widget* _html2gui_img_build(var& el);
Widget* mk_img_src(std::string src);
Widget* mk_img_data(std::string data);
Widget* mk_trophy(var& el);
// A frame of w x h (0 or less: the screen size plus that) that scrolls its
// content with a scroll bar when the content is taller than the frame.
Widget* html_menus_scrollbox(Widget* content, int w, int h);

// Attribute readers. None of them inserts a missing key. Numbers that are
// not finite read as 0; a colour skips one leading "#" and reads hex.
std::string html2gui_attr_s(var& el, char const* key);
double html2gui_attr_num(var& el, char const* key);
int html2gui_attr_int(var& el, char const* key);
int html2gui_attr_color(var& el, char const* key);
int html2gui_color(std::string const& text);

// --- Buttons -----------------------------------------------------------------
// A button for an "input" element of type "button" or "image": the "class"
// picks the look (an unknown class looks like "button1"), content (null: a
// Label of "value") goes inside, action lands in action slot 0.
Widget* mk_button(var& el, Widget* content, var& action);
// The looks. Each wraps content in a new focusable Box returning action on a
// click; the sizes are the look's own (w and h are not used).
Box* w_button(Widget* content, var const& action, int w, int h);
Box* w_tab_build(Widget* content, var const& action, int w, int h);
Box* w_icon_style(Widget* content, var const& action, int w, int h, char const* bg, char const* fg);
Box* w_list_style(Widget* content, var const& action, int w, int h, char const* bg, char const* fg);
Box* w_tabx_style(Widget* content, var const& action, int w, int h, char const* bg, char const* fg);
Box* w_tab_style(Widget* content, var const& action, int w, int h, char const* bg, char const* fg,
                 Widget* icon, char const* alert);
Box* w_ibutton(Widget* icon, Widget* content, var const& action, int w, int h);
Box* w_ibutton1(Widget* icon, Widget* content, var const& action, int w, int h);
Box* w_xibutton(Widget* icon, Widget* content, var const& action, int w, int h);
