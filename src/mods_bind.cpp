// The binding rows of the k2 table and the trampoline that runs them.
#include "mods_bind.h"

#include <lua.hpp>

#include <climits>
#include <cmath>
#include <cstring>

#include "md5.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "zem_json.h"

namespace {

// lua_error takes the value on top of the stack and does not return, so code after a _raise call
// can rely on the check having passed.
[[noreturn]] void _raise(lua_State* L, char const* text) {
    lua_pushstring(L, text);
    lua_error(L);
    __builtin_unreachable();
}

// Each registered binding enters here; its row travels as light userdata in the closure's first
// upvalue.
int _trampoline(lua_State* L) {
    auto const* row = static_cast<ModsBinding const*>(lua_touserdata(L, lua_upvalueindex(1)));
    int n = lua_gettop(L);
    // A negative min_args turns the whole check off, a negative max_args just the upper limit:
    // k2_chat_append (2, -1) takes two or more.
    if (row->min_args >= 0 && (n < row->min_args || (row->max_args >= 0 && n > row->max_args)))
        _raise(L, "incorrect number of arguments");
    lua_getfield(L, LUA_REGISTRYINDEX, "k2");
    auto* api = static_cast<ModsAPI*>(lua_touserdata(L, -1));
    // Popped so that the stack holds the arguments alone again; count() reads the stack top.
    lua_pop(L, 1);
    if (!api) _raise(L, "no mod runtime");
    ModsArgs a{L, *api};
    int results = row->fn(a);
    // A latched error wins over the binding's results. Its text is copied and the latch cleared
    // before raising, so the next call does not report it again.
    if (api->api_error()) {
        std::string text = api->api_error_get();
        api->api_error_clear();
        lua_pushlstring(L, text.data(), text.size());
        return lua_error(L);
    }
    return results;
}

int _push_nothing(ModsArgs&) { return 0; }

int k2_param_set(ModsArgs& a) {
    // Each reader advances the argument index, so the reads stay separate statements; inside one
    // call's argument list their order would be unspecified.
    std::string key = a.string();
    var value = a.value();
    a.api.param_set(key, value);
    return 0;
}

int k2_param_get(ModsArgs& a) {
    std::string key = a.string();
    LUA_PUSH_VAR(a.L, a.api.param_get(key));
    return 1;
}

int k2_chat_append(ModsArgs& a) {
    // number() goes through a float, which is exact for integers up to 16777216, so colours up to
    // 0xFFFFFF (16777215) survive.
    int color = (int)a.number();
    var text = a.value();
    int bgcolor = a.count() >= 3 ? (int)a.number() : 0;
    a.api.chat_append(color, text.__str__(), bgcolor);
    return 0;
}

int k2_chat_keywords(ModsArgs& a) {
    std::string text = a.string();
    var list;
    json_decode(list, text.c_str(), (int)text.size());
    a.api.chat_keywords(list);
    return 0;
}

int k2_api_call(ModsArgs& a) {
    std::string action = a.string();
    std::string value = a.string();
    a.api.api_call(action, value);
    return 0;
}

int k2_ext_call(ModsArgs& a) {
    std::string name = a.string();
    std::string value = a.string();
    std::string r = a.api.ext_call(name, value);
    // Pushed with its length, so zero bytes in the result are kept.
    lua_pushlstring(a.L, r.data(), r.size());
    return 1;
}

int k2_require(ModsArgs& a) {
    std::string name = a.string();
    a.api.require(name);
    return 0;
}

int k2_md5_digest(ModsArgs& a) {
    std::string text = a.string();
    // Room for 32 hex digits and the terminating zero that lua_pushstring looks for.
    char out[33];
    md5_digest(out, text.data(), (int)text.size());
    lua_pushstring(a.L, out);
    return 1;
}

// In registration order. The match and GUI bindings take their places
// between these rows as they are built (see the k2 function list).
const ModsBinding kBindings[] = {
    {"k2_param_set", 2, 2, k2_param_set},
    {"k2_param_get", 1, 1, k2_param_get},
    {"k2_chat_append", 2, -1, k2_chat_append},
    {"k2_chat_keywords", 1, 1, k2_chat_keywords},
    {"k2_api_call", 2, 2, k2_api_call},
    {"k2_ext_call", 2, 2, k2_ext_call},
    {"require", 1, 1, k2_require},
    {"k2_md5_digest", 1, 1, k2_md5_digest},
    {nullptr, 0, 0, _push_nothing},
};

}  // namespace

int ModsArgs::count() const { return lua_gettop(L); }

// Saturates because converting an out-of-range double to int is undefined: 3e9 gives INT_MAX, NaN
// gives 0. Fractions truncate toward zero, so -2.7 gives -2.
int ModsArgs::integer() {
    lua_Number n = lua_tonumber(L, index++);
    if (std::isnan(n)) return 0;
    if (n >= (lua_Number)INT_MAX) return INT_MAX;
    if (n <= (lua_Number)INT_MIN) return INT_MIN;
    return (int)n;
}

float ModsArgs::number() { return (float)lua_tonumber(L, index++); }

// Numbers are accepted and converted to text; nil, booleans and tables raise. The copy ends at the
// first zero byte.
std::string ModsArgs::string() {
    char const* s = lua_tostring(L, index++);
    if (!s) _raise(L, "null string");
    return std::string(s);
}

var ModsArgs::value() { return LUA_TO_VAR(L, index++); }

ModsBinding const* mods_bind_table() { return kBindings; }

// The closures keep pointers into kBindings, not copies, so the table must outlive the Lua state;
// its last row, with a null name, ends the loop.
void mods_bind_register(lua_State* L) {
    for (ModsBinding const* row = kBindings; row->name; row++) {
        lua_pushlightuserdata(L, const_cast<ModsBinding*>(row));
        lua_pushcclosure(L, _trampoline, 1);
        lua_setglobal(L, row->name);
    }
    mods_lua_register_sandbox(L);
}
