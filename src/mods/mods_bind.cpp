// The binding rows of the k2 table and the trampoline that runs them.
#include "mods_bind.h"

#include <lua.hpp>

#include <climits>
#include <cmath>
#include <cstring>

#include "chat.h"
#include "md5.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "zem_json.h"

namespace {

// Price of one require call. k2_require charges it before it reads its argument, so a call that
// then fails with "null string" is paid for as well.
constexpr uint64_t MODS_REQUIRE_TICKS = 4;

// Raises the bare text, with no script position put in front as luaL_error would. lua_error is
// declared as returning int although it never returns, so the unreachable mark is what lets this
// function keep its noreturn promise.
[[noreturn]] void _raise(lua_State* L, char const* text) {
    lua_pushstring(L, text);
    lua_error(L);
    __builtin_unreachable();
}

int _trampoline(lua_State* L) {
    // The row is the closure's upvalue, a pointer into the static kBindings table, so it stays
    // valid for as long as any Lua state holds the closure.
    auto const* row = static_cast<ModsBinding const*>(lua_touserdata(L, lua_upvalueindex(1)));
    int n = lua_gettop(L);
    // A negative min_args switches off the upper bound too. With 1 and -1, as for k2_net_host, no
    // arguments raise and five pass; with -1 and -1, as for k2_planets_settle, the function judges
    // the count itself.
    if (row->min_args >= 0 && (n < row->min_args || (row->max_args >= 0 && n > row->max_args)))
        _raise(L, "incorrect number of arguments");
    // The pointer must be popped again before the row runs: count() is the stack top, so with it
    // left there four arguments to k2_planets_settle would count as five and give the zero
    // rectangle.
    lua_getfield(L, LUA_REGISTRYINDEX, "k2");
    auto* api = static_cast<ModsAPI*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (!api) _raise(L, "no mod runtime");
    ModsArgs a{L, *api};
    int results = row->fn(a);
    // Checked after the row has returned, so results it already pushed are dropped in favour of
    // the error. For example, k2_param_set with an oversized key returns normally, and the "out of
    // range" latched by param_set becomes the Lua error here. The text is copied first because
    // clearing the latch empties it.
    if (api->api_error()) {
        std::string text = api->api_error_get();
        api->api_error_clear();
        lua_pushlstring(L, text.data(), text.size());
        return lua_error(L);
    }
    return results;
}

// Fills the function slot of the closing row; registration stops at that row's null name and never
// binds it.
int _push_nothing(ModsArgs&) { return 0; }

int k2_param_set(ModsArgs& a) {
    // Arguments are read into locals one statement at a time, here and in the other rows: each
    // reader advances the shared index, and C++ leaves the evaluation order of a call's arguments
    // unspecified.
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

// The chat keeps CHAT_LINE_BYTES of a line: no more is read. Colours are
// read as bounded integers (a NaN is 0, the infinities the int range's ends).
int k2_chat_append(ModsArgs& a) {
    int color = a.integer();
    std::string text = a.text(CHAT_LINE_BYTES);
    int bgcolor = a.count() >= 3 ? a.integer() : 0;
    a.api.chat_append(color, text, bgcolor);
    return 0;
}

int k2_chat_keywords(ModsArgs& a) {
    std::string text = a.string();
    var list;
    // Text that decodes to neither a list nor a dict leaves the chat with no keywords, since
    // chat_keywords then stores an empty set.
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
    lua_pushlstring(a.L, r.data(), r.size());
    return 1;
}

// A lookup in the file system, paid as a few ticks whatever it finds.
int k2_require(ModsArgs& a) {
    mods_lua_charge(a.L, MODS_REQUIRE_TICKS);
    std::string name = a.string();
    a.api.require(name);
    return 0;
}

int k2_md5_digest(ModsArgs& a) {
    std::string text = a.string();
    // 32 hex digits and the closing NUL. The text ends at its first NUL, so bytes after one do not
    // enter the digest.
    char out[33];
    md5_digest(out, text.data(), (int)text.size());
    lua_pushstring(a.L, out);
    return 1;
}

int k2_game_reset(ModsArgs& a) {
    a.api.game_reset();
    return 0;
}

// Four numbers only when exactly four are given; otherwise a zero rectangle.
int k2_planets_settle(ModsArgs& a) {
    float r[4] = {0, 0, 0, 0};
    if (a.count() == 4)
        for (float& v : r) v = a.number();
    a.api.planets_settle(r[0], r[1], r[2], r[3]);
    return 0;
}

// The operation is a template argument, so each instance is a plain function that fits ModsBindFn,
// and the three rectangle rows share one body.
template <void (ModsAPI::*op)(float, float, float, float)>
int k2_rect(ModsArgs& a) {
    // Declarators separated by commas are initialised left to right, so the reads keep the
    // argument order; the same expressions placed inside the call would not.
    float x = a.number(), y = a.number(), w = a.number(), h = a.number();
    (a.api.*op)(x, y, w, h);
    return 0;
}

// Shared ending of the rows that return one number. If the operation latched an error, the
// trampoline discards the number pushed here.
int _push_id(ModsArgs& a, int n) {
    lua_pushinteger(a.L, n);
    return 1;
}

int k2_user_init(ModsArgs& a) {
    std::string name = a.string();
    int color = a.integer();
    int team = a.integer();
    return _push_id(a, a.api.user_init(name, color, team));
}

int k2_team_init(ModsArgs& a) {
    std::string name = a.string();
    int color = a.integer();
    return _push_id(a, a.api.team_init(name, color));
}

int k2_planet_init(ModsArgs& a) {
    int user = a.integer();
    float x = a.number(), y = a.number(), production = a.number(), ships = a.number();
    return _push_id(a, a.api.planet_init(user, x, y, production, ships));
}

int k2_fleet_init(ModsArgs& a) {
    int user = a.integer();
    float ships = a.number();
    int from = a.integer();
    int to = a.integer();
    return _push_id(a, a.api.fleet_init(user, ships, from, to));
}

int k2_item_init(ModsArgs& a) { return _push_id(a, a.api.item_init()); }

int k2_fleet_send(ModsArgs& a) {
    int percent = a.integer();
    int from = a.integer();
    int to = a.integer();
    return _push_id(a, a.api.fleet_send(percent, from, to));
}

int k2_fleet_redirect(ModsArgs& a) {
    int fleet = a.integer();
    int to = a.integer();
    a.api.fleet_redirect(fleet, to);
    return 0;
}

int k2_planet_chown(ModsArgs& a) {
    int planet = a.integer();
    int user = a.integer();
    a.api.planet_chown(planet, user);
    return 0;
}

int k2_part_init(ModsArgs& a) {
    std::string src = a.string();
    // Eleven numbers after the source text make the twelve arguments the table demands; change the
    // array and the row's counts together.
    float v[11];
    for (float& x : v) x = a.number();
    a.api.part_init(src, v);
    return 0;
}

int k2_items_find(ModsArgs& a) {
    std::string query = a.string();
    var list = a.api.items_find(query);
    int n = (int)list.__len__();
    lua_createtable(a.L, n, 0);
    for (int i = 0; i < n; i++) {
        lua_pushinteger(a.L, (int)list.__get__(var(i)));
        // The list counts from 0 and Lua from 1, so element 0 lands at index 1. lua_rawseti pops
        // the value, which leaves the table on top for the next turn.
        lua_rawseti(a.L, -2, i + 1);
    }
    return 1;
}

int k2_item_set(ModsArgs& a) {
    int n = a.integer();
    std::string key = a.string();
    var value = a.value();
    a.api.item_set(n, key, value);
    return 0;
}

int k2_item_get(ModsArgs& a) {
    int n = a.integer();
    std::string key = a.string();
    var v = a.api.item_get(n, key);
    // With the latch set there is no value to hand over; the trampoline raises the error whatever
    // is returned.
    if (a.api.api_error()) return 0;
    LUA_PUSH_VAR(a.L, v);
    return 1;
}

int k2_item_destroy(ModsArgs& a) {
    a.api.item_destroy(a.integer());
    return 0;
}

int k2_item_sync(ModsArgs& a) {
    a.api.item_sync(a.integer());
    return 0;
}

int k2_item_selected(ModsArgs& a) {
    bool on = a.api.item_selected(a.integer());
    lua_pushboolean(a.L, on);
    return 1;
}

int k2_gui_set(ModsArgs& a) {
    std::string name = a.string();
    var value = a.value();
    a.api.gui_set(name, value);
    return 0;
}

int k2_gui_get(ModsArgs& a) {
    std::string name = a.string();
    LUA_PUSH_VAR(a.L, a.api.gui_get(name));
    return 1;
}

int k2_net_host(ModsArgs& a) {
    int port = a.integer();
    // Optional arguments are tested by count, because string() raises on a missing one.
    std::string text = a.count() >= 2 ? a.string() : std::string();
    a.api.net_host(port, text);
    return 0;
}

int k2_net_join(ModsArgs& a) {
    std::string host = a.string();
    int port = a.integer();
    std::string token = a.count() >= 3 ? a.string() : std::string();
    a.api.net_join(host, port, token);
    return 0;
}

// The uid is text or a number's text; any other value is the empty uid.
int k2_net_send(ModsArgs& a) {
    std::string uid;
    // string() would raise on nil, so other types are skipped. The skip must still advance the
    // index, or the uid would be read again as the message type.
    if (lua_type(a.L, a.index) == LUA_TSTRING || lua_type(a.L, a.index) == LUA_TNUMBER)
        uid = a.string();
    else
        a.index++;
    std::string type = a.string();
    std::string value = a.string();
    a.api.net_send(uid, type, value);
    return 0;
}

int k2_play_sound(ModsArgs& a) {
    a.api.play_sound(a.string());
    return 0;
}

int k2_play_music(ModsArgs& a) {
    a.api.play_music(a.string());
    return 0;
}

// In registration order. The match and GUI bindings take their places
// between these rows as they are built (see the k2 function list).
const ModsBinding kBindings[] = {
    {"k2_game_reset", 0, 0, k2_game_reset},
    {"k2_planets_settle", -1, -1, k2_planets_settle},
    {"k2_view_set", 4, 4, k2_rect<&ModsAPI::view_set>},
    {"k2_bounds_set", 4, 4, k2_rect<&ModsAPI::bounds_set>},
    {"k2_clip_set", 4, 4, k2_rect<&ModsAPI::clip_set>},
    {"k2_user_init", 3, 3, k2_user_init},
    {"k2_team_init", 2, 2, k2_team_init},
    {"k2_planet_init", 5, 5, k2_planet_init},
    {"k2_fleet_init", 4, 4, k2_fleet_init},
    {"k2_item_init", 0, 0, k2_item_init},
    {"k2_fleet_send", 3, 3, k2_fleet_send},
    {"k2_fleet_redirect", 2, 2, k2_fleet_redirect},
    {"k2_planet_chown", 2, 2, k2_planet_chown},
    {"k2_part_init", 12, 12, k2_part_init},
    {"k2_items_find", 1, 1, k2_items_find},
    {"k2_item_set", 3, 3, k2_item_set},
    {"k2_item_get", 2, 2, k2_item_get},
    {"k2_item_destroy", 1, 1, k2_item_destroy},
    {"k2_item_sync", 1, 1, k2_item_sync},
    {"k2_item_selected", 1, 1, k2_item_selected},
    {"k2_param_set", 2, 2, k2_param_set},
    {"k2_param_get", 1, 1, k2_param_get},
    {"k2_gui_set", 2, 2, k2_gui_set},
    {"k2_gui_get", 1, 1, k2_gui_get},
    {"k2_net_host", 1, -1, k2_net_host},
    {"k2_net_join", 2, -1, k2_net_join},
    {"k2_net_send", 3, 3, k2_net_send},
    {"k2_chat_append", 2, -1, k2_chat_append},
    {"k2_chat_keywords", 1, 1, k2_chat_keywords},
    {"k2_play_sound", 1, 1, k2_play_sound},
    {"k2_play_music", 1, 1, k2_play_music},
    {"k2_api_call", 2, 2, k2_api_call},
    {"k2_ext_call", 2, 2, k2_ext_call},
    {"require", 1, 1, k2_require},
    {"k2_md5_digest", 1, 1, k2_md5_digest},
    {nullptr, 0, 0, _push_nothing},
};

}  // namespace

// Equals the argument count only until a row pushes something, so ask before pushing results.
int ModsArgs::count() const { return lua_gettop(L); }

int ModsArgs::integer() {
    lua_Number n = lua_tonumber(L, index++);
    // NaN fails both comparisons below and would reach the cast, which is undefined for it as for
    // values out of range. So 3.9 gives 3, -3.9 gives -3 and 1e12 gives INT_MAX.
    if (std::isnan(n)) return 0;
    if (n >= (lua_Number)INT_MAX) return INT_MAX;
    if (n <= (lua_Number)INT_MIN) return INT_MIN;
    return (int)n;
}

float ModsArgs::number() { return (float)lua_tonumber(L, index++); }

std::string ModsArgs::string() {
    // Numbers convert to text; nil, booleans, tables and missing arguments give null.
    char const* s = lua_tostring(L, index++);
    if (!s) _raise(L, "null string");
    // Measured to the first NUL, so charge and copy agree: "ab", a NUL and "cd" cost and yield two
    // bytes.
    size_t len = strlen(s);
    mods_lua_charge_bytes(L, len);
    return std::string(s, len);
}

var ModsArgs::value() {
    // Charged by the full length, bytes after a NUL included, unlike string(). Other types cost
    // nothing here.
    if (lua_type(L, index) == LUA_TSTRING) mods_lua_charge_bytes(L, lua_rawlen(L, index));
    return LUA_TO_VAR(L, index++);
}

std::string ModsArgs::text(size_t max) {
    // value() advances the index on this path, lua_tolstring's argument on the other. The number
    // 12345 with max 3 gives "123".
    if (lua_type(L, index) != LUA_TSTRING) return value().__str__().substr(0, max);
    size_t len = 0;
    char const* s = lua_tolstring(L, index++, &len);
    // Cut before charging, so a 5000-byte string with max 100 costs 100. NULs inside the cut are
    // kept.
    if (len > max) len = max;
    mods_lua_charge_bytes(L, len);
    return std::string(s, len);
}

ModsBinding const* mods_bind_table() { return kBindings; }

void mods_bind_register(lua_State* L) {
    // Setting a global replaces one of the same name, so the "require" row takes the place of any
    // loader already there.
    for (ModsBinding const* row = kBindings; row->name; row++) {
        // The const_cast only satisfies Lua's void pointer; the trampoline reads the row back as
        // const.
        lua_pushlightuserdata(L, const_cast<ModsBinding*>(row));
        lua_pushcclosure(L, _trampoline, 1);
        lua_setglobal(L, row->name);
    }
    mods_lua_register_sandbox(L);
}
