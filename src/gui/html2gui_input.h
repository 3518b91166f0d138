// Markup input fields: the value controls an "input" element becomes by its
// "type" (text, password, textarea, hidden, slider, toggle, checkbox,
// option), their looks and radio groups. Buttons and image buttons are
// mk_button's (html2gui.h).
//
// Value controls carry the change action {"type": "onchange", "value": the
// element's "onchange" text, or None} in action slot 4. Options with the
// same "name" form one radio group led by the first one built (HData.groups);
// "selected" other than 0 picks the option's value, "checked" 1 clicks it.
#pragma once

#include <set>

#include "html2gui.h"
#include "zem_gui_input.h"
#include "zem_gui_value.h"

// Longest text of a text or password field without a (positive) "maxlength",
// and of every text area and hidden value.
constexpr int HTML2GUI_INPUT_MAXLEN = 255;

Widget* mk_input_text(var& el);
Widget* mk_input_password(var& el);
Widget* mk_input_textarea(var& el);
Widget* mk_input_hidden(var& el);
Widget* mk_input_slider(var& el, var& action);
Widget* mk_input_toggle(var& el, var& action);
Widget* mk_input_checkbox(var& el, var& action);
// content (may be null: a label of "title") becomes the option's child;
// first is the group's leader or null.
Widget* mk_input_option(var& el, Widget* content, var& action, Widget* first);

Widget* _html2gui_input_slider(var& el);
Widget* _html2gui_input_toggle(var& el);
Widget* _html2gui_input_checkbox(var& el);
// Builds the option, enters a new group in hd.groups and applies "checked".
Widget* _html2gui_input_option(HData& hd, var& el, Widget* content);

// The looks.
TextInput* w_input(char const* name, char const* text, int maxlength);
MyToggle* w_toggle(char const* name, int value);
MyCheckbox* w_checkbox(char const* name, int value);
OptionBox* w_option(Widget* content, var value, Widget* first);

// The value control for an input "type" other than "button" and "image";
// null for an unknown type.
Widget* _html2gui_input_value(HData& hd, std::string const& type, var& el, Widget* content);

// Before the elements of gone are deleted: a group entered under an option
// among them passes to the group's first member not among them, or is
// forgotten when none is left, so a later option of the same name never
// joins a deleted leader.
void _html2gui_ungroup(HData& hd, std::set<Widget*> const& gone);
