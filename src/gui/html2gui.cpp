// The walk over html_parse's flat record list. _html2gui_next builds the
// first buildable element at or after an index and returns where the walk
// resumes; tables and cells call it again for their contents, so nesting in
// the markup is recursion here, bounded by HTML2GUI_MAX_DEPTH. A walk that
// meets a cell, row or table end record stops there without building, so
// the enclosing table takes over.
#include "html2gui.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "game_video.h"
#include "html2gui_display.h"
#include "html2gui_input.h"
#include "pixart.h"
#include "zem_base64.h"
#include "zem_font.h"
#include "zem_gfx.h"
#include "zem_html.h"
#include "zem_log.h"

namespace {

// Limits a size to HTML2GUI_MAX_SIZE in either direction, so 20000 becomes 16384 and -20000
// becomes -16384. A NaN would come out as 16384, because std::min keeps its first argument when
// the comparison fails. Callers therefore turn non-finite numbers into 0 before they get here.
float _clamp_size(double v) {
    return float(std::max<double>(-HTML2GUI_MAX_SIZE, std::min<double>(HTML2GUI_MAX_SIZE, v)));
}

// Both range tests come before the cast, because converting a double that does not fit an int is
// undefined behaviour.
int _clamp_int(double v, int lo, int hi) {
    if (!(v >= lo)) return lo;  // NaN too
    if (v > hi) return hi;
    return int(v);
}

std::string _tag(var& el) { return html2gui_attr_s(el, "tag"); }

int _closed(var& el) { return html2gui_attr_int(el, "closed"); }

Label* _mk_text(var& el, int size) {
    return new Label(gui_font("font-gui", size), html2gui_attr_s(el, "content").c_str());
}

// Maps an alignment word to -1, 0 or 1. The match is exact and case-sensitive; an empty or unknown
// word returns keep, so a missing attribute leaves the widget's own alignment alone.
int _align(std::string const& v, char const* start, char const* middle, char const* end, int keep) {
    if (v == start) return -1;
    if (v == end) return 1;
    if (v == middle) return 0;
    return keep;
}

// A paragraph: the "p" tag, and the text of a cell that holds only text.
Widget* _html2gui_p(HData& hd, var& el) {
    Label* l = mk_p(el);
    _html2gui_style(hd, l, el);
    // Runs after _html2gui_style so that a width attribute wins over the option. A width of 0
    // counts as not given there, so such a paragraph still takes "p:max-width". The type test
    // comes first because the caller may pass options that are not a dict.
    if (hd.options.__type__() == VAR_DICT && hd.options.__has__(var("p:max-width")) &&
        !style_set(l->style.base().w)) {
        double m = hd.options["p:max-width"].__num__();
        l->style.base().w = _clamp_size(std::isfinite(m) ? m : 0);
    }
    return l;
}

// Unlike a paragraph, a div honours the "font" and "color" attributes and ignores "p:max-width".
Widget* _html2gui_div(HData& hd, var& el) {
    Label* l = mk_p(el);
    _html2gui_style(hd, l, el);
    _html_font_style(el, l);
    return l;
}

Widget* _html2gui_textbox(HData& hd, var& el) {
    Label* l = mk_p(el);
    _html2gui_style(hd, l, el);
    _html_font_style(el, l);
    // The frame reads the same width and height the label was styled with. A missing one reads as
    // 0, which html_menus_scrollbox turns into the full screen size.
    return html_menus_scrollbox(l, html2gui_attr_int(el, "width"), html2gui_attr_int(el, "height"));
}

Widget* _html2gui_rank(HData& hd, var& el) {
    Container* c = new Container();
    // Default size, set before _html2gui_style so that width and height attributes can replace it.
    // The layers below copy the result, so they must be made after the styling.
    c->style.base().w = 33;
    c->style.base().h = 22;
    _html2gui_style(hd, c, el);
    // The padding guarantees three characters to index, however short the value is. "a5" becomes
    // "a5000", which gives v = 10, 5, 0 and the images flag10, stars5 and wings0.
    std::string digits = html2gui_attr_s(el, "value") + "000";
    int v[3];
    for (int k = 0; k < 3; ++k) {
        char d[2] = {digits[k], 0};
        v[k] = int(std::strtol(d, nullptr, 16));  // "#" and other non-digits read 0
    }
    int const order[3] = {0, 2, 1};  // flag, wings, stars
    char const* const names[3] = {"flag%d", "stars%d", "wings%d"};
    for (int k : order) {
        // One hex digit is at most 15, so the longest name, such as "stars15", fits easily.
        char name[16];
        std::snprintf(name, sizeof name, names[k], v[k]);
        Widget* layer = new Widget();
        layer->style.base().fg_image = gfx_img_load(name);
        layer->style.base().w = c->style.base().w;
        layer->style.base().h = c->style.base().h;
        c->add(layer, 0, 0);
    }
    return c;
}

Widget* _html2gui_vectors(HData& hd, var& el) {
    VectorArt* v = new VectorArt();
    v->append(html2gui_attr_s(el, "data").c_str());
    return _html2gui_style(hd, v, el);
}

Widget* _html2gui_pixart(HData& hd, var& el) {
    PixArt* p = new PixArt(html2gui_attr_s(el, "data").c_str(), html2gui_attr_int(el, "edit"), -1, 0);
    return _html2gui_style(hd, p, el);
}

Widget* _html2gui_planetart(HData& hd, var& el) {
    int color = html2gui_attr_color(el, "color");
    // Only a missing team falls back to the main colour. A team attribute that is present but
    // empty reads as colour 0.
    int team = el.__has__(var("team")) ? html2gui_attr_color(el, "team") : color;
    PlanetArt* p = new PlanetArt(html2gui_attr_s(el, "data").c_str(), color, team);
    return _html2gui_style(hd, p, el);
}

// Where the walk resumes past the element at i without building anything:
// the same stops as _html2gui_next, a whole table skipped with its nesting.
int _html2gui_skip(var& list, int i, int n) {
    while (i < n) {
        var& el = list[i];
        std::string tag = _tag(el);
        if (tag == "td" || tag == "th" || tag == "tr") return i;
        if (tag == "table") {
            if (_closed(el)) return i;
            // Counts table starts against table ends until the table at i is balanced. For the
            // records table, tr, td, table, /table, /table at 0 to 5, level runs 1, 1, 1, 2, 1, 0
            // and the walk resumes at 6. A table that is never closed takes the rest of the list.
            int level = 0;
            for (; i < n; ++i) {
                var& r = list[i];
                if (_tag(r) != "table") continue;
                level += _closed(r) ? -1 : 1;
                if (level == 0) return i + 1;
            }
            return n;
        }
        // Has to name the same tags that _html2gui_next builds, apart from table. A tag missing
        // here would be stepped over at the depth limit, and the element after it would be
        // swallowed as well.
        static char const* const kBuildable[] = {"textbox", "div", "p", "h1", "h2", "h3", "h4", "img",
                                                 "rank", "trophy", "vectors", "pixart", "planet", "input"};
        for (char const* b : kBuildable)
            if (tag == b) return i + 1;
        ++i;
    }
    return i;
}

// Takes every element of the subtree at w out of the tab chain and the
// radio groups, before the subtree is deleted.
void _html2gui_untab(HData& hd, Widget* w) {
    // hd.tabs and hd.groups hold plain pointers, and html2gui writes through the tab entries once
    // the walk is over. An entry left behind for a deleted widget would be a write to freed
    // memory.
    std::set<Widget*> gone;
    gone.insert(w);
    for (Widget* d : w->_list_descendants()) gone.insert(d);
    for (auto it = hd.tabs.begin(); it != hd.tabs.end();) {
        if (gone.count(it->second)) it = hd.tabs.erase(it);
        else ++it;
    }
    _html2gui_ungroup(hd, gone);
}

// Wraps content in a button whose action is a dict with type "onclick" and the element's onclick
// value, or an empty var when there is none. A null content is allowed: mk_button then makes a
// label from "value".
Widget* _html2gui_input_button(var& el, Widget* content) {
    var action(VAR_DICT, 0);
    action["type"] = var("onclick");
    action["value"] = el.__has__(var("onclick")) ? el["onclick"].__copy__() : var();
    return mk_button(el, content, action);
}

}  // namespace

std::string html2gui_attr_s(var& el, char const* key) {
    var k(key);
    // A missing key, a key with no value and a record that is not a dict all read as an empty
    // string. Code that must tell a missing attribute from an empty one asks __has__ itself, as
    // _html2gui_style does for "name" and "disabled".
    if (el.__type__() != VAR_DICT || !el.__has__(k)) return std::string();
    var& v = el[k];
    return v.__type__() == VAR_NONE ? std::string() : v.__str__();
}

double html2gui_attr_num(var& el, char const* key) {
    var k(key);
    if (el.__type__() != VAR_DICT || !el.__has__(k)) return 0;
    double v = el[k].__num__();
    return std::isfinite(v) ? v : 0;
}

int html2gui_attr_int(var& el, char const* key) { return gui_trunc(html2gui_attr_num(el, key)); }

int html2gui_color(std::string const& text) {
    char const* s = text.c_str();
    if (*s == '#') ++s;
    // Parsing stops at the first character that is not a hex digit, and text without digits gives
    // 0. "#ff8000" gives 16744448. The cast through uint32_t keeps the low 32 bits, so an
    // eight-digit colour with its top bit set becomes a negative int.
    return int(uint32_t(std::strtoul(s, nullptr, 16)));
}

int html2gui_attr_color(var& el, char const* key) { return html2gui_color(html2gui_attr_s(el, key)); }

Label* mk_p(var& el) { return _mk_text(el, 20); }
Label* mk_h1(var& el) { return _mk_text(el, 40); }
Label* mk_h2(var& el) { return _mk_text(el, 28); }
Label* mk_h3(var& el) { return _mk_text(el, 20); }
Label* mk_h4(var& el) { return _mk_text(el, 16); }

// Applies the attributes shared by most elements and returns w, so builders can end with this
// call. Builders set their defaults first: a width or height of 0, which is also what a missing
// one reads as, leaves the default standing.
Widget* _html2gui_style(HData& hd, Widget* w, var& el) {
    StyleBlock& base = w->style.base();
    double width = html2gui_attr_num(el, "width");
    double height = html2gui_attr_num(el, "height");
    if (width != 0) base.w = _clamp_size(width);
    if (height != 0) base.h = _clamp_size(height);
    // A percentage is taken of the screen, not of the enclosing cell, and replaces the plain
    // number stored just above. With a width of 50 and a screen 1280 wide, base.w becomes 640.
    if (html2gui_attr_s(el, "width").find('%') != std::string::npos)
        base.w = _clamp_size(width * game_get_sw() / 100);
    if (html2gui_attr_s(el, "height").find('%') != std::string::npos)
        base.h = _clamp_size(height * game_get_sh() / 100);
    base.align = _align(html2gui_attr_s(el, "align"), "left", "center", "right", base.align);
    base.valign = _align(html2gui_attr_s(el, "valign"), "top", "middle", "bottom", base.valign);
    // Builders must set focusable before they call this function, or the element never enters the
    // tab chain.
    if (w->focusable) {
        // Tested before truncation: -0.5 keeps the element out of the chain.
        if (html2gui_attr_num(el, "tabindex") >= 0) {
            int64_t tabindex = html2gui_attr_int(el, "tabindex");
            // The map sorts by tabindex first and by order of entry second: tabindex 2 with
            // counter 5 gives key 131077. The product is computed in 64 bits so that a huge
            // tabindex cannot overflow. Entry order holds within one tabindex while the counter
            // stays below 65536.
            hd.tabs[tabindex * 65536 + hd.counter++] = w;
        }
    }
    if (el.__has__(var("name"))) w->name = html2gui_attr_s(el, "name");
    if (el.__has__(var("background"))) {
        // The form is "image:colour". Without a colon the background colour stays as it was.
        var pieces = str_split(html2gui_attr_s(el, "background"), ":");
        base.bg_image = gfx_img_load(pieces[0].__str__().c_str());
        if (pieces.__len__() > 1) base.bg_color = html2gui_color(pieces[1].__str__());
    }
    // Present is enough: disabled="0" disables too.
    if (el.__has__(var("disabled"))) w->disabled = 1;
    // Comes last, so a class known to mk_style overrides the image set by "background", and
    // "header" also overrides the align attribute.
    if (el.__has__(var("class"))) mk_style(w, el);
    return w;
}

void mk_style(Widget* w, var& el) {
    struct ClassLook {
        char const* name;
        char const* image;
        int box;
        int pad[4];
        int margin[4];  // top, right, bottom, left; -1000: left as it is
        bool left;      // align left
    };
    constexpr int K = -1000;
    static ClassLook const kLooks[] = {
        {"error", "gui-error", 15, {10, 10, 10, 10}, {0, K, 0, K}, false},
        {"box", "gui-box1", 10, {5, 8, 5, 7}, {0, K, 0, K}, false},
        {"box1", "gui-box1", 10, {5, 8, 5, 7}, {0, K, 0, K}, false},
        {"box2", "gui-box2", 10, {5, 8, 5, 7}, {0, K, 0, K}, false},
        {"box3", "gui-box3", 10, {5, 8, 5, 7}, {0, K, 0, K}, false},
        {"header", "gui-header", 10, {2, 7, 2, 7}, {0, 5, 0, 5}, true},
    };
    std::string cls = html2gui_attr_s(el, "class");
    // The whole attribute must equal one name. "box header" matches nothing and leaves the widget
    // unchanged, as do the button classes, which mk_button handles.
    for (ClassLook const& c : kLooks) {
        if (cls != c.name) continue;
        StyleBlock& b = w->style.base();
        b.bg_image = gfx_img_load(c.image);
        b.bg_box = c.box;
        b.padding_top = c.pad[0];
        b.padding_right = c.pad[1];
        b.padding_bottom = c.pad[2];
        b.padding_left = c.pad[3];
        // Pointers to the four margins, in the table's order, let the loop below leave out single
        // sides. "error" sets top and bottom to 0 and keeps the left and right margins the widget
        // already had.
        int32_t* margins[4] = {&b.margin_top, &b.margin_right, &b.margin_bottom, &b.margin_left};
        for (int k = 0; k < 4; ++k)
            if (c.margin[k] != K) *margins[k] = c.margin[k];
        if (c.left) b.align = -1;
        return;
    }
}

void _html_font_style(var& el, Widget* w) {
    // Only a Label has a font, so "font" is ignored on other widgets, while "color" applies to
    // whatever is passed in.
    Label* l = dynamic_cast<Label*>(w);
    std::string font = html2gui_attr_s(el, "font");
    if (l && !font.empty()) {
        var pieces = str_split(font, ":");
        // The form is "name:size". "font-gui:24.7" loads size 24; a missing or negative size ends
        // as 0.
        double size = pieces.__len__() > 1 ? var_atof(pieces[1].__str__().c_str()) : 0;
        l->font = font_load(pieces[0].__str__().c_str(), _clamp_int(std::trunc(size), 0, HTML2GUI_MAX_FONT));
    }
    if (!html2gui_attr_s(el, "color").empty()) w->style.base().color = html2gui_attr_color(el, "color");
}

Widget* mk_img_src(std::string src) {
    // Path separators become underscores, so "ships/scout:#ff0000" looks up the image
    // "ships_scout" and tints it with the colour after the colon.
    src = str_replace(str_replace(src, "/", "_"), "\\", "_");
    var pieces = str_split(src, ":");
    Widget* w = new Widget();
    w->style.base().fg_image = gfx_img_load(pieces[0].__str__().c_str());
    if (pieces.__len__() > 1) w->style.base().fg_color = html2gui_color(pieces[1].__str__());
    return w;
}

Widget* mk_img_data(std::string data) {
    std::string bytes = base64_decode(data);
    DataImage* d = new DataImage(reinterpret_cast<unsigned char const*>(bytes.data()), int(bytes.size()));
    d->style.base().fg_image = gfx_img_load("blank");
    return d;
}

Widget* _html2gui_img_build(var& el) {
    // Embedded data wins over "src" when both are given.
    bool has_data = el.__has__(var("data")) && el["data"].__type__() != VAR_NONE;
    Widget* w = has_data ? mk_img_data(html2gui_attr_s(el, "data")) : mk_img_src(html2gui_attr_s(el, "src"));
    StyleBlock& base = w->style.base();
    float width = _clamp_size(html2gui_attr_num(el, "width"));
    float height = _clamp_size(html2gui_attr_num(el, "height"));
    // A picture from data is as large as half its pixels; an image by name
    // as its registered size.
    float nat_w, nat_h;
    if (DataImage* d = dynamic_cast<DataImage*>(w)) {
        nat_w = d->natural_w;
        nat_h = d->natural_h;
    } else {
        nat_w = float(std::max(1, gfx_img_get_width(base.fg_image)));
        nat_h = float(std::max(1, gfx_img_get_height(base.fg_image)));
    }
    // Keeps the divisions below finite when a picture from data has no size.
    float div_w = std::max(1.0f, nat_w), div_h = std::max(1.0f, nat_h);
    // Zero means not given. With one side given, the other follows the picture's proportions: a 64
    // x 32 image with width 128 gets height 32 * 128 / 64 = 64. With both given, the picture is
    // stretched to fit.
    if (width == 0 && height == 0) {
        base.w = nat_w;
        base.h = nat_h;
    } else if (height == 0) {
        base.w = width;
        base.h = _clamp_size(nat_h * width / div_w);
    } else if (width == 0) {
        base.w = _clamp_size(height * nat_w / div_h);
        base.h = height;
    } else {
        base.w = width;
        base.h = height;
    }
    return w;
}

Widget* mk_trophy(var& el) {
    // The three appended colours guarantee that parts[1] to parts[3] exist. "cup:#ff0000" splits
    // into cup, #ff0000 and three whites, of which the last is not used.
    var parts = str_split(html2gui_attr_s(el, "value") + ":#ffffff:#ffffff:#ffffff", ":");
    return new TrophyWidget(parts[0].__str__().c_str(), html2gui_color(parts[1].__str__()),
                            html2gui_color(parts[2].__str__()), html2gui_color(parts[3].__str__()));
}

Widget* html_menus_scrollbox(Widget* content, int w, int h) {
    if (w < 1) w += game_get_sw();
    if (h < 1) h += game_get_sh();
    float fw = _clamp_size(w), fh = _clamp_size(h);
    Box* inner = new Box();
    inner->add(content, 0, 0);
    // The width has to be fixed and the layout run before inner->h is read below, since the height
    // of wrapped content depends on the width it gets.
    inner->style.base().w = fw;
    inner->style.loop();
    inner->_resize();
    Box* result = new Box();
    if (fh >= inner->h) {
        result->add(inner, 0, 0);
    } else {
        ScrollBox* sb = new ScrollBox();
        sb->focusable = 1;
        sb->drag_dist = 0;
        sb->velocity = 0;
        sb->drag_ok = 0;
        sb->style.base().w = fw;
        sb->style.base().h = fh;
        sb->add(inner, 0, 0);
        result->add(new ScrollBox2(sb), 0, 0);
    }
    result->style.base().w = fw;
    result->style.base().h = fh;
    return result;
}

int _html2gui_td(HData& hd, var& list, int i, int n, Table* t) {
    var& cell = list[i];
    Widget* content = nullptr;
    int j = _html2gui_next(hd, list, i + 1, n, content);
    // No element was built, so the cell holds text or nothing. The walk stopped at j, and the
    // record before it supplies the paragraph: with td at 5, text at 6 and the end at 7, that is
    // record 6. In an empty cell it is the td itself. The index is valid because j is at least i +
    // 1.
    if (!content) content = _html2gui_p(hd, list[j - 1]);
    Box* box = new Box();
    box->add(content, 0, 0);
    StyleBlock& base = box->style.base();
    base.align = _align(html2gui_attr_s(cell, "align"), "left", "center", "right", base.align);
    base.valign = _align(html2gui_attr_s(cell, "valign"), "top", "middle", "bottom", base.valign);
    if (cell.__has__(var("clip")) && cell["clip"].__bool__()) base.clip = 1;
    _html2gui_style(hd, box, cell);
    int colspan = _clamp_int(html2gui_attr_int(cell, "colspan"), 0, HTML2GUI_MAX_SPAN);
    int rowspan = _clamp_int(html2gui_attr_int(cell, "rowspan"), 0, HTML2GUI_MAX_SPAN);
    // A missing, zero or negative span has become 0 by now and counts as 1, while 1000 was cut to
    // 256.
    if (colspan == 0) colspan = 1;
    if (rowspan == 0) rowspan = 1;
    // A cell that comes before any tr goes into row 0, and the next tr then opens row 1.
    if (t->cur_row < 0) t->cur_row = 0;
    box->col = t->cur_col;
    box->row = t->cur_row;
    box->colspan = colspan;
    box->rowspan = rowspan;
    t->cur_col += colspan;
    t->add(box, 0, 0);
    return j;
}

int _html2gui_table(HData& hd, var& list, int i, int n, Widget*& out) {
    Table* t = new Table();
    // Handed out before the contents are read, so a table whose end record never comes is still
    // returned with the cells it has.
    out = t;
    _html2gui_style(hd, t, list[i]);
    int j = i + 1;
    while (j < n) {
        var& el = list[j];
        std::string tag = _tag(el);
        int closed = _closed(el);
        if (tag == "table" && closed == 1) return j + 1;
        if ((tag == "td" || tag == "th") && closed == 0) {
            // The cell returns an index past its own start record, so the loop always advances,
            // and continue keeps the ++j below from skipping a record.
            j = _html2gui_td(hd, list, j, n, t);
            continue;
        }
        if (tag == "tr" && closed == 0) {
            t->cur_row += 1;
            t->cur_col = 0;
        }
        ++j;
    }
    return j;
}

int _html2gui_input(HData& hd, var& list, int i, int n, Widget*& out) {
    var& el = list[i];
    Widget* content = nullptr;
    int resume = i + 1;
    // An input written as a start tag takes the next buildable element as its content; a
    // self-closed one takes nothing. The content is built before the input is styled, so focusable
    // content comes earlier in the tab order for an equal tabindex.
    if (_closed(el) == 0) resume = _html2gui_next(hd, list, i + 1, n, content);
    std::string type = html2gui_attr_s(el, "type");
    bool keeps_content = false;
    Widget* w = nullptr;
    if (type == "button") {
        w = _html2gui_input_button(el, content);
        keeps_content = true;
    } else if (type == "image") {
        // Width and height apply twice here: to the picture now, and to the button around it in
        // _html2gui_style below.
        w = _html2gui_input_button(el, _html2gui_img_build(el));
    } else if ((w = _html2gui_input_value(hd, type, el, content))) {
        keeps_content = type == "option";
    } else {
        // An unknown type still yields a widget, so the walk counts the element as built and stops
        // at it.
        w = new Widget();
    }
    _html2gui_style(hd, w, el);
    if (type == "option") w->name = html2gui_attr_s(el, "name");  // the group's name
    // Any input written as a start tag consumed the element after it; one
    // that shows no content drops it, and the page goes on past it.
    if (content && !keeps_content) {
        // Must run before the delete, because it walks the subtree to find which entries to drop.
        _html2gui_untab(hd, content);
        delete content;
    }
    out = w;
    return resume;
}

int _html2gui_next(HData& hd, var& list, int i, int n, Widget*& out) {
    // Callers read null as nothing built, so it is set before any return.
    out = nullptr;
    if (hd.depth >= HTML2GUI_MAX_DEPTH) {
        if (!hd.depth_logged) {
            zem_log("html2gui: markup nested deeper than %d levels; the deeper elements are not built\n",
                    HTML2GUI_MAX_DEPTH);
            hd.depth_logged = true;
        }
        return _html2gui_skip(list, i, n);
    }
    // Restores the depth on each way out of the function. Nesting costs one level for the contents
    // of a cell or an input, not for siblings.
    struct Depth {
        int& d;
        explicit Depth(int& x) : d(x) { ++d; }
        ~Depth() { --d; }
    } guard(hd.depth);
    while (i < n) {
        var& el = list[i];
        std::string tag = _tag(el);
        if (tag == "table") {
            // Returns i rather than i + 1, leaving the end record for the enclosing
            // _html2gui_table, which needs it to finish.
            if (_closed(el) != 0) return i;
            return _html2gui_table(hd, list, i, n, out);
        }
        if (tag == "td" || tag == "th" || tag == "tr") return i;
        if (tag == "input") return _html2gui_input(hd, list, i, n, out);
        if (tag == "textbox") out = _html2gui_textbox(hd, el);
        else if (tag == "div") out = _html2gui_div(hd, el);
        else if (tag == "p") out = _html2gui_p(hd, el);
        else if (tag == "h1") out = _html2gui_style(hd, mk_h1(el), el);
        else if (tag == "h2") out = _html2gui_style(hd, mk_h2(el), el);
        else if (tag == "h3") out = _html2gui_style(hd, mk_h3(el), el);
        else if (tag == "h4") out = _html2gui_style(hd, mk_h4(el), el);
        else if (tag == "img") out = _html2gui_img_build(el);
        else if (tag == "rank") out = _html2gui_rank(hd, el);
        else if (tag == "trophy") out = _html2gui_style(hd, mk_trophy(el), el);
        else if (tag == "vectors") out = _html2gui_vectors(hd, el);
        else if (tag == "pixart") out = _html2gui_pixart(hd, el);
        else if (tag == "planet") out = _html2gui_planetart(hd, el);
        if (out) return i + 1;
        ++i;
    }
    return i;
}

Widget* html2gui(std::string markup, var options) {
    // Line breaks become the character reference for a newline before parsing, so they stay inside
    // the text around them and do not split it into records. Only this exact spelling is replaced.
    var list = html_parse(str_replace(markup, "<br/>", "&#10;"));
    int n = list.__len__();
    if (n > HTML2GUI_MAX_RECORDS) {
        zem_log("html2gui: markup of %d records; only the first %d are built\n", n, HTML2GUI_MAX_RECORDS);
        n = HTML2GUI_MAX_RECORDS;
    }
    HData hd;
    hd.options = options;
    Widget* root = nullptr;
    _html2gui_next(hd, list, 0, n, root);
    if (!root) root = new Widget();
    Widget* prev = nullptr;
    // The map is already in tab order, so linking neighbours is enough. The last element's
    // tab_next is not set here.
    for (auto& entry : hd.tabs) {
        if (prev) prev->tab_next = entry.second;
        prev = entry.second;
    }
    return root;
}
