// Pattern matching for mods.
#include "mods_lua.h"

void mods_lua_patterns_install(lua_State* L, int index) {
    (void)L;
    (void)index;
}
