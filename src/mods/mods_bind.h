// The k2_* bindings: one table of rows walked by one registration function,
// every row run by one trampoline that does the common steps:
//
//   1. the argument count against the row's rule ("incorrect number of
//      arguments", a plain message);
//   2. the ModsAPI from the registry key "k2";
//   3. the row's function, which reads its arguments left to right through
//      ModsArgs (a string that has none raises "null string" where it is
//      read) and calls one operation, pushing its results;
//   4. the API error latch: when an operation set it, its text is taken,
//      the latch cleared and the text raised as the Lua error.
//
// Lua is the C++ build, so a raise unwinds through the row's C++ locals.
#pragma once

#include <string>

#include "zem_var.h"

struct lua_State;
class ModsAPI;

// Argument readers for a binding row; index advances left to right.
struct ModsArgs {
    lua_State* L;
    ModsAPI& api;
    int index = 1;

    int count() const;
    // A number truncated toward zero, non-numbers 0, saturated to 32 bits.
    int integer();
    // A number (numeric strings accepted), anything else 0.
    float number();
    // Text up to its first NUL; raises "null string" when it has none.
    std::string string();
    // nil, boolean, number or string; raises "null string" for the rest.
    var value();
    // value()'s text form cut to at most max bytes; a string is read no
    // further than that.
    std::string text(size_t max);
    // Text arguments are charged to the run by their length as they are read
    // (mods_lua_charge_bytes): a binding's copy of them costs what it copies.

};

typedef int (*ModsBindFn)(ModsArgs& a);  // returns the results pushed

struct ModsBinding {
    char const* name;
    int min_args;  // -1: no count check at all
    int max_args;  // -1: no upper bound
    ModsBindFn fn;
};

// Registers every row as a global, in table order.
void mods_bind_register(lua_State* L);
// The rows, ending with a null name.
ModsBinding const* mods_bind_table();
