// Value widgets: elements that hold a value and report its changes by
// returning their change action (action slot 4).
//
// - MyToggle: a YES/NO switch, value 1 (on) or -1 (off).
// - MyCheckbox: a check box, value 1 or -1 (its fields are set by the
//   markup's check-box factory).
// - NumSlider: an integer slider from low to high in steps, with a value box
//   at its right end that can be typed into.
// - OptionBox: one option of a radio group. The group's first option leads
//   it: the leader keeps the member list and the picked value. A member that
//   is deleted leaves its group; when the leader goes, the next member leads.
//   No member ever points at a deleted one.
//
// A switch that is on, a ticked box and the picked option show the style's
// forced block: they set the style's `override` and run one style step.
#pragma once

#include <vector>

#include "zem_gui.h"
#include "zem_gui_input.h"

// A text font of the toolkit ("font-gui", "font-gui2") at a size, with the
// glyph margins its pages use (1/16 of the line at the top and right, pulled
// in by as much at the bottom and left).
ZemGuiFont gui_font(char const* name, int size);

// What a toggle and a check box share: a value of 1 (on) or -1 (off) that
// a click flips, shown through the style's forced block while it is 1.
class GuiSwitch : public Widget {
public:
    ZemGuiFont font = 0;
    int value = -1;

    int get_value_i() override;
    void set_value_i(int v) override;
    var get_value() override;
    void set_value(var v) override;
    var event(Event* e) override;
};

class MyToggle : public GuiSwitch {
public:
    MyToggle(int value, ZemGuiFont font);
    void paint() override;
};

// Its fields are set by the markup's check-box factory.
class MyCheckbox : public GuiSwitch {
public:
    void paint() override;
};

// Digits the value box holds at most while typing.
constexpr int NUM_SLIDER_DIGITS = 4;

class NumSlider : public Widget {
public:
    int low, high, value;
    int knob_w;  // knob width
    int box_w;   // room kept for the value box: its text width + 10
    int text_w;  // width of "8888"
    int step;    // 0 counts as 1
    int live;    // report changes while dragging
    ZemGuiFont font;
    int dragging = 0;
    int box_press = 0;  // the last press landed on the value box
    char edit[256] = {};
    int editing = 0;

    // The value is kept as given (not clamped); a knob image without size
    // (no image, no GL context) gives a square knob.
    NumSlider(int value, int low, int high, int live, int step);
    int get_value_i() override;
    void set_value_i(int v) override;
    var get_value() override;
    void set_value(var v) override;
    var event(Event* e) override;
    void paint() override;
    // Called after set_value_i. Does nothing here; subclasses hook it.
    virtual void change();

    // low + d - (d mod step), d = v - low truncated, then clamped to
    // [low, high] (to low when low > high). 64-bit arithmetic throughout.
    int _snap(double v) const;
    // Left edge of the knob for the current value, kept on the track.
    int _knob_x() const;
};

class OptionBox : public Box {
public:
    var value;                       // this option's value
    OptionBox* leader;               // the group's first option; itself when it leads
    std::vector<OptionBox*> members;  // kept by the leader: the group in creation order (not owned)
    var group_value;                 // kept by the leader: the value picked last

    // Holds content (may be null) at (0, 0). With a leader (any option of a
    // group) it joins that group, else it leads a group of its own.
    OptionBox(Widget* content, var value, Widget* leader);
    OptionBox(OptionBox const&) = delete;
    OptionBox& operator=(OptionBox const&) = delete;
    // Leaves the group; when it led, the next member leads the rest.
    ~OptionBox() override;

    var get_value() override;
    void set_value(var v) override;
    var event(Event* e) override;

    // On a leader: keeps v as the group's value and gives the forced look to
    // every member whose value has the same text form as v.
    void pick(var v);
};
