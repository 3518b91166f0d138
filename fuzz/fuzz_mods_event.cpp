// Random event dictionaries handed to a running mod must arrive unchanged:
// numbers bit for bit (NaN as NaN), booleans, texts with any bytes (the one
// documented change: "]===" arrives as "?"), keys of any text, nested
// dictionaries as tables, None as an absent field. The mod keeps the event;
// the check reads it back from its Lua state.
#include <lua.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_bytes.h"
#include "fuzz_quiet.h"
#include "game.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "zem_var.h"

namespace {

struct FuzzHost {
    std::unique_ptr<Game> game;
    std::unique_ptr<ModsAPI> api;
    std::unique_ptr<ModsBase> host;
};

FuzzHost g_fuzz;

ModsLua* _host() {
    if (!g_fuzz.host) {
        g_fuzz.game = std::make_unique<Game>();
        g_fuzz.game->headless = 1;
        g_fuzz.api = std::make_unique<ModsAPI>(*g_fuzz.game);
        g_fuzz.host.reset(mods_lua(*g_fuzz.api));
        g_fuzz.host->script("function event(e) received = e end", "fuzz");
    }
    return static_cast<ModsLua*>(g_fuzz.host.get());
}

var _value(FuzzBytes& in, int depth);

var _dict(FuzzBytes& in, int depth) {
    var d(VAR_DICT, 0);
    int n = in.byte() % 8;
    for (int i = 0; i < n && in.left; i++) {
        std::string key = in.text(48);
        d[key] = _value(in, depth + 1);
    }
    return d;
}

var _value(FuzzBytes& in, int depth) {
    switch (in.byte() % (depth < 3 ? 6 : 5)) {
    case 0: {
        double x = 0;
        uint8_t raw[sizeof x];
        for (uint8_t& b : raw) b = in.byte();
        std::memcpy(&x, raw, sizeof x);
        return var(x);
    }
    case 1: return var((double)(int8_t)in.byte());
    case 2: return var(in.byte() % 2 == 0);
    case 3: return var();
    case 4: return var(in.text(48));
    default: return _dict(in, depth);
    }
}

std::string _arrived_text(std::string const& s) { return str_replace(s, "]===", "?"); }

void _check(lua_State* L, var const& want);

// The table on top of the stack holds exactly the dict's non-None entries.
void _check_table(lua_State* L, var want) {
    if (lua_type(L, -1) != LUA_TTABLE) abort();
    int expected = 0;
    var key, value;
    var it(want.__iter__());
    while (it.__pair__(key, value)) {
        if (value.__type__() == VAR_NONE) continue;
        expected++;
        std::string k = _arrived_text(key.__str__());
        lua_pushlstring(L, k.data(), k.size());
        lua_rawget(L, -2);
        _check(L, value);
        lua_pop(L, 1);
    }
    int found = 0;
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        found++;
        lua_pop(L, 1);
    }
    if (found != expected) abort();
}

void _check(lua_State* L, var const& want) {
    switch (want.__type__()) {
    case VAR_NUMBER: {
        if (lua_type(L, -1) != LUA_TNUMBER) abort();
        double got = lua_tonumber(L, -1), x = want.__num__();
        if (std::isnan(x) ? !std::isnan(got) : std::memcmp(&got, &x, sizeof x) != 0) abort();
        break;
    }
    case VAR_BOOL:
        if (lua_type(L, -1) != LUA_TBOOLEAN || (lua_toboolean(L, -1) != 0) != want.__bool__()) abort();
        break;
    case VAR_DICT: _check_table(L, want); break;
    default: {
        if (lua_type(L, -1) != LUA_TSTRING) abort();
        size_t len = 0;
        char const* s = lua_tolstring(L, -1, &len);
        if (std::string(s, len) != _arrived_text(want.__str__())) abort();
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    if (size > (1u << 16)) return 0;
    ModsLua* host = _host();
    FuzzBytes in{data, size};
    var e = _dict(in, 0);
    host->script("received = nil", "fuzz");
    host->event(e);
    if (!host->is_okay()) abort();
    lua_getglobal(host->L, "received");
    _check(host->L, e);
    lua_pop(host->L, 1);
    return 0;
}
