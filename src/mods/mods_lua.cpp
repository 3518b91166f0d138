// The Lua host: state construction, the protected call of source text, the
// library functions wrapped to pay for their work, value passing and the
// routing of printed output to the mod console. The run budgets themselves
// (allocator, count hook, CPU slices, runs) are mods_lua_budget.cpp's.
#include "mods_lua.h"

#include <lua.hpp>

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mods.h"
#include "mods_api.h"
#include "mods_bind.h"
#include "mods_embed.h"
#include "mods_lua_budget.h"
#include "zem_log.h"

extern "C" {
#include <lua-cjson.h>
}

namespace {

struct ModsLuaState {
    ModsAPI* console = nullptr;  // receives what the Lua library prints
};

ModsLuaState g_mods_lua;

// Keeps the standard library down to what a mod may use. The string
// metatable's __index becomes the cut-down string table too, so method calls
// on strings reach nothing that string.* does not.
char const kSandboxChunk[] = R"LUA(
local function sandbox()
    local ENV = _ENV or _G
    local _bit32 = bit32 or bit
    local pairs, ipairs, getmetatable = pairs, ipairs, getmetatable
    local function pick(src, names)
        if src == nil then return nil end
        local t = {}
        for _, n in ipairs(names) do t[n] = src[n] end
        return t
    end
    local env = {
        _G = ENV, setmetatable = setmetatable, getmetatable = getmetatable,
        rawset = rawset, rawget = rawget, error = error, assert = assert,
        ipairs = ipairs, next = next, pairs = pairs, pcall = pcall,
        print = print, select = select, tonumber = tonumber,
        tostring = tostring, type = type, unpack = unpack,
    }
    env.coroutine = pick(coroutine, {"create", "resume", "running", "status", "wrap", "yield"})
    env.string = pick(string, {"byte", "char", "find", "format", "gmatch", "gsub", "len",
        "lower", "match", "rep", "reverse", "sub", "upper"})
    env.table = pick(table, {"insert", "maxn", "remove", "sort", "unpack", "concat"})
    env.math = pick(math, {"abs", "acos", "asin", "atan", "atan2", "ceil", "cos", "cosh",
        "deg", "exp", "floor", "fmod", "frexp", "huge", "ldexp", "log", "log10", "max",
        "min", "modf", "pi", "pow", "rad", "random", "sin", "sinh", "sqrt", "tan", "tanh",
        "randomseed"})
    env.os = pick(os, {"clock", "difftime", "time"})
    env.bit32 = pick(_bit32, {"arshift", "band", "bnot", "bor", "btest", "bxor", "extract",
        "lrotate", "lshift", "replace", "rrotate", "rshift"})
    local smeta = getmetatable("")
    if smeta then smeta.__index = env.string end
    for i in ipairs(ENV) do ENV[i] = nil end
    for k in pairs(ENV) do ENV[k] = nil end
    for k, v in pairs(env) do ENV[k] = v end
end
sandbox()
)LUA";

int _gc_collect(lua_State* L) {
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

// Reports a failed run's error value on the console and drops it.
void _report(lua_State* L) {
    if (!lua_isnil(L, -1)) {
        char const* msg = lua_tostring(L, -1);
        if (!msg) msg = "(error object is not a string)";
        lua_fprintf(stderr, "%s: ", "kestro2");
        fflush(stderr);
        lua_fprintf(stderr, "%s\n", msg);
        fflush(stderr);
    }
    lua_pop(L, 1);
}

// The full collection after a failed host call (no run is in progress then:
// a failed nested run leaves its garbage to the incremental collector, whose
// steps are paid for by the allocations that drive them).
void _collect(lua_State* L) {
    lua_pushcfunction(L, _gc_collect);
    if (lua_pcall(L, 0, 0, 0) != LUA_OK) lua_pop(L, 1);
}

int _dostring(lua_State* L, char const* text, size_t len, char const* chunkname) {
    // What the mod's code writes, and what its calls make the program
    // write, is the mod's cost.
    ZemLogSource source(mods_log_account());
    SandboxSaved saved;
    mods_lua_run_enter(L, MODS_LUA_RUN_TICKS, MODS_LUA_RUN_BYTES, &saved);
    int status = luaL_loadbufferx(L, text, len, chunkname, "t");
    if (status == LUA_OK) {
        if (mods_lua_run_spent(L)) lua_pop(L, 1);
        else status = mods_lua_pcall_top(L);
    }
    status = mods_lua_run_status(L, status);
    // Reporting allocates: it runs under the enclosing run's limits (none
    // for a host call), never under the spent ones of this run.
    mods_lua_run_leave(L, saved);
    if (status != LUA_OK) {
        _report(L);
        if (!mods_lua_run_active(L)) _collect(L);
    }
    return status;
}

// Runs a C function protected under the host's default budget (the steps
// of building the state that are not source text).
int _protected(lua_State* L, lua_CFunction fn, void* ud) {
    SandboxSaved saved;
    mods_lua_run_enter(L, MODS_LUA_RUN_TICKS, MODS_LUA_RUN_BYTES, &saved);
    lua_pushcfunction(L, fn);
    lua_pushlightuserdata(L, ud);
    int status = lua_pcall(L, 1, 0, 0);
    mods_lua_run_leave(L, saved);
    if (status != LUA_OK) _report(L);
    return status;
}

// Printing costs its length: the console splits and copies what it keeps.
int _print(lua_State* L) {
    int n = lua_gettop(L);
    for (int i = 1; i <= n; i++) {
        size_t len = 0;
        char const* s = luaL_tolstring(L, i, &len);
        mods_lua_charge_bytes(L, len + 1);
        if (i > 1) lua_fwrite("\t", 1, 1, stdout);
        lua_fwrite(s, 1, len, stdout);
        lua_pop(L, 1);
    }
    lua_fwrite("\n", 1, 1, stdout);
    return 0;
}

// string.rep with its size worked out first: an empty result returns at
// once (the library would loop n times making nothing), and a result beyond
// what the run may allocate fails before any copying.
int _string_rep(lua_State* L) {
    size_t len = 0, lsep = 0;
    char const* s = luaL_checklstring(L, 1, &len);
    lua_Number nn = std::floor(luaL_checknumber(L, 2));
    char const* sep = luaL_optlstring(L, 3, "", &lsep);
    if (!(nn >= 1) || (len == 0 && lsep == 0)) {
        lua_pushliteral(L, "");
        return 1;
    }
    double total = nn * (double)len + (nn - 1) * (double)lsep;
    if (mods_lua_refuse_growth(L, total)) return luaL_error(L, "not enough memory");
    if (total >= (double)INT32_MAX) return luaL_error(L, "resulting string too large");
    size_t n = (size_t)nn;
    luaL_Buffer b;
    char* p = luaL_buffinitsize(L, &b, (size_t)total);
    for (size_t i = 0; i < n; i++) {
        memcpy(p, s, len);
        p += len;
        if (lsep && i + 1 < n) {
            memcpy(p, sep, lsep);
            p += lsep;
        }
    }
    luaL_pushresultsize(&b, (size_t)total);
    return 1;
}

// The byte-equivalent of one step of a C loop over table elements (a read
// and a write through the API, a few VM instructions' worth).
constexpr uint64_t kElementBytes = 4 * MODS_LUA_TICK_BYTES / MODS_LUA_TICK_INSTRUCTIONS;

// Calls the library function in upvalue 1 with all arguments, returning all
// its results.
int _call_library(lua_State* L) {
    int args = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, args, LUA_MULTRET);
    return lua_gettop(L);
}

// table.sort runs its comparisons of a big table inside one C call: its
// n log n steps are charged before it starts. Without a comparison function
// strings are compared byte by byte, so each string is also charged its
// length for every round it takes part in.
int _table_sort(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    uint64_t n = (uint64_t)lua_rawlen(L, 1);
    uint64_t rounds = 1;
    for (uint64_t m = n; m > 1; m >>= 1) rounds++;
    uint64_t bytes = n * rounds * kElementBytes;
    if (lua_isnoneornil(L, 2)) {
        mods_lua_charge_bytes(L, n * kElementBytes);  // the walk below
        for (uint64_t i = 1; i <= n && bytes < (1ull << 60); i++) {
            lua_rawgeti(L, 1, (int)i);
            if (lua_type(L, -1) == LUA_TSTRING) bytes += (uint64_t)lua_rawlen(L, -1) * rounds;
            lua_pop(L, 1);
        }
    }
    mods_lua_charge_bytes(L, bytes);
    return _call_library(L);
}

// A coroutine in a run is the thread a CPU slice interrupts while it runs
// (see mods_lua_budget.cpp): coroutine.resume and the functions coroutine.wrap
// makes say so around the library's resume.
int _co_resume_tracked(lua_State* L, lua_State* co, int resume_index) {
    lua_State* outer = mods_lua_slice_thread();
    int args = lua_gettop(L);
    lua_pushvalue(L, resume_index);
    lua_insert(L, 1);
    if (co && outer) mods_lua_set_slice_thread(co);
    int status = lua_pcall(L, args, LUA_MULTRET, 0);
    mods_lua_set_slice_thread(outer);
    if (status != LUA_OK) lua_error(L);
    return lua_gettop(L);
}

// coroutine.resume(co, ...): upvalue 1 is the library's.
int _co_resume(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTHREAD);
    return _co_resume_tracked(L, lua_tothread(L, 1), lua_upvalueindex(1));
}

// What coroutine.wrap returns: upvalue 1 the coroutine, 2 the library's
// resume. Errors go on as the library's wrap sends them, with the caller's
// position in front of a text.
int _co_wrapped(lua_State* L) {
    lua_State* co = lua_tothread(L, lua_upvalueindex(1));
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    int n = _co_resume_tracked(L, co, lua_upvalueindex(2));
    if (lua_toboolean(L, 1)) return n - 1;
    if (lua_type(L, -1) == LUA_TSTRING) {
        luaL_where(L, 1);
        lua_insert(L, -2);
        lua_concat(L, 2);
    }
    return lua_error(L);
}

// coroutine.wrap(f): upvalue 1 the library's create, 2 its resume.
int _co_wrap(lua_State* L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_settop(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 1, 1);
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_pushcclosure(L, _co_wrapped, 2);
    return 1;
}

void _wrap_coroutines(lua_State* L) {
    lua_getglobal(L, "coroutine");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_getfield(L, -1, "create");
    lua_getfield(L, -2, "resume");
    if (lua_isfunction(L, -2) && lua_isfunction(L, -1)) {
        lua_pushvalue(L, -1);
        lua_pushcclosure(L, _co_resume, 1);
        lua_setfield(L, -4, "resume");
        lua_pushcclosure(L, _co_wrap, 2);
        lua_setfield(L, -2, "wrap");
    } else {
        lua_pop(L, 2);
    }
    lua_pop(L, 1);
}

// table.insert and table.remove shift the elements after the position, and
// table.concat visits every element: charged by the table's length.
int _table_by_length(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    mods_lua_charge_bytes(L, (uint64_t)lua_rawlen(L, 1) * kElementBytes);
    return _call_library(L);
}

// unpack pushes every element from i to j.
int _table_unpack(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_Number i = luaL_optnumber(L, 2, 1);
    lua_Number j = lua_isnoneornil(L, 3) ? (lua_Number)lua_rawlen(L, 1) : luaL_checknumber(L, 3);
    // Beyond the stack's bound the library refuses before pushing anything.
    if (j >= i) {
        lua_Number n = j - i + 1;
        mods_lua_charge_bytes(L, (n > 1e6 ? (uint64_t)1e6 : (uint64_t)n) * kElementBytes);
    }
    return _call_library(L);
}

// table.maxn walks every key inside one call: charged as it goes.
int _table_maxn(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_Number max = 0;
    uint64_t steps = 0;
    lua_pushnil(L);
    while (lua_next(L, 1)) {
        lua_pop(L, 1);
        if (lua_type(L, -1) == LUA_TNUMBER && lua_tonumber(L, -1) > max) max = lua_tonumber(L, -1);
        if (++steps == 256) {
            mods_lua_charge_bytes(L, steps * kElementBytes);
            steps = 0;
        }
    }
    mods_lua_charge_bytes(L, steps * kElementBytes);
    lua_pushnumber(L, max);
    return 1;
}

// A text longer than any numeral a mod writes is not a number: converting
// it would scan all of it inside one call.
int _tonumber(lua_State* L) {
    if (lua_type(L, 1) == LUA_TSTRING && lua_rawlen(L, 1) > MODS_LUA_NUMERAL_MAX) {
        lua_pushnil(L);
        return 1;
    }
    return _call_library(L);
}

// Replaces t[name] (t on top of the stack), when the library has it, by fn
// with the library's function as its upvalue.
void _wrap_field(lua_State* L, char const* name, lua_CFunction fn) {
    lua_getfield(L, -1, name);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushcclosure(L, fn, 1);
    lua_setfield(L, -2, name);
}

// At least the bytes json.encode writes for the value at idx (absolute),
// walking it as the encoder would; every element visited is charged, so a
// table reached many times over is paid for each time. False as soon as the
// total passes cap.
bool _json_size(lua_State* L, int idx, int depth, uint64_t cap, uint64_t* total) {
    switch (lua_type(L, idx)) {
    case LUA_TSTRING: *total += lua_rawlen(L, idx) + 2; break;
    case LUA_TTABLE: {
        // Deeper than the encoder goes: it refuses the value itself.
        if (depth > 256 || !lua_checkstack(L, 4)) return true;
        *total += 2;
        lua_pushnil(L);
        while (lua_next(L, idx)) {
            mods_lua_charge_bytes(L, kElementBytes);
            if (lua_type(L, -2) == LUA_TSTRING) *total += lua_rawlen(L, -2) + 3;
            bool ok = *total <= cap && _json_size(L, lua_gettop(L), depth + 1, cap, total);
            lua_pop(L, 1);
            if (!ok) {
                lua_pop(L, 1);
                return false;
            }
            *total += 1;
        }
        break;
    }
    default: *total += 1;
    }
    return *total <= cap;
}

// json.encode builds its text outside the Lua heap: a value whose text
// could not be kept within the run's memory (a table that holds the same
// big table many times over) is refused before the encoder starts.
int _json_encode(lua_State* L) {
    uint64_t cap = mods_lua_bytes_left(L, MODS_LUA_RUN_BYTES);
    uint64_t total = 0;
    if (lua_gettop(L) >= 1 && !_json_size(L, 1, 0, cap, &total))
        return luaL_error(L, "json.encode: the text would not fit in memory");
    return _call_library(L);
}

// json.decode reads all of its text inside one call.
int _json_decode(lua_State* L) {
    if (lua_type(L, 1) == LUA_TSTRING) mods_lua_charge_bytes(L, lua_rawlen(L, 1));
    return _call_library(L);
}

// Lua runs finalizers with hooks off, so a __gc function would run outside
// every instruction, time and memory limit (and again at every close). A
// table is marked for finalization only when its new metatable holds __gc at
// the time setmetatable is called, so refusing such metatables here (the
// built-in scripts keep this setmetatable too) leaves a mod no way to make
// one.
int _setmetatable_checked(lua_State* L) {
    if (lua_type(L, 2) == LUA_TTABLE) {
        lua_pushliteral(L, "__gc");
        lua_rawget(L, 2);
        bool finalizer = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (finalizer) return luaL_error(L, "setmetatable: a metatable with __gc is refused");
    }
    return _call_library(L);
}

int _wrap_json(lua_State* L) {
    lua_getglobal(L, "json");
    if (!lua_istable(L, -1)) return 0;
    _wrap_field(L, "encode", _json_encode);
    _wrap_field(L, "decode", _json_decode);
    return 0;
}

int _open_libs(lua_State* L) {
    luaL_openlibs(L);
    lua_getglobal(L, "string");
    lua_pushcfunction(L, _string_rep);
    lua_setfield(L, -2, "rep");
    mods_lua_patterns_install(L, -1);
    lua_pop(L, 1);
    lua_getglobal(L, "table");
    _wrap_field(L, "sort", _table_sort);
    _wrap_field(L, "insert", _table_by_length);
    _wrap_field(L, "remove", _table_by_length);
    _wrap_field(L, "concat", _table_by_length);
    _wrap_field(L, "unpack", _table_unpack);
    lua_getfield(L, -1, "maxn");
    if (!lua_isnil(L, -1)) {
        lua_pushcfunction(L, _table_maxn);
        lua_setfield(L, -3, "maxn");
    }
    lua_pop(L, 1);
    lua_pop(L, 1);
    _wrap_coroutines(L);
    lua_pushglobaltable(L);
    _wrap_field(L, "unpack", _table_unpack);
    _wrap_field(L, "tonumber", _tonumber);
    _wrap_field(L, "setmetatable", _setmetatable_checked);
    lua_pop(L, 1);
    lua_pushcfunction(L, _print);
    lua_setglobal(L, "print");
    return 0;
}

int _register(lua_State* L) {
    ModsAPI* api = static_cast<ModsAPI*>(lua_touserdata(L, 1));
    lua_pushlightuserdata(L, api);
    lua_setfield(L, LUA_REGISTRYINDEX, "k2");
    mods_bind_register(L);
    return 0;
}

int _open_cjson(lua_State* L) {
    luaL_requiref(L, "cjson", luaopen_cjson, 1);
    return 0;
}

}  // namespace

// Debian's prebuilt library cannot be pointed at these, so print is
// replaced by a function (_print) that writes through them instead.
size_t lua_fwrite(void const* data, size_t size, size_t count, FILE* stream) {
    size_t len = size * count;
    if (len < 1) return 0;
    if (stream != stdout && stream != stderr) return count;
    if (g_mods_lua.console)
        g_mods_lua.console->log_entry(std::string(static_cast<char const*>(data), len));
    return count;
}

int lua_fputs(char const* s, FILE* stream) {
    return (int)lua_fwrite(s, 1, strlen(s), stream);
}

int lua_fprintf(FILE* stream, char const* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = zem_vformat(format, args);
    va_end(args);
    lua_fwrite(text.data(), 1, text.size(), stream);
    return (int)text.size();
}

void mods_lua_set_console(ModsAPI* api) { g_mods_lua.console = api; }

int dostring(lua_State* L, std::string const& text, char const* chunkname) {
    return _dostring(L, text.data(), text.size(), chunkname);
}

int dostring(lua_State* L, char const* text, char const* chunkname) {
    return _dostring(L, text ? text : "", text ? strlen(text) : 0, chunkname);
}

void LUA_PUSH_VAR(lua_State* L, var const& v) {
    switch (v.__type__()) {
    case VAR_NONE: lua_pushnil(L); break;
    case VAR_BOOL: lua_pushboolean(L, v.__bool__()); break;
    case VAR_NUMBER: lua_pushnumber(L, v.__num__()); break;
    default: {
        std::string s = v.__str__();
        lua_pushlstring(L, s.data(), s.size());
    }
    }
}

var LUA_TO_VAR(lua_State* L, int index) {
    switch (lua_type(L, index)) {
    case LUA_TNUMBER: return var((double)lua_tonumber(L, index));
    case LUA_TBOOLEAN: return var(lua_toboolean(L, index) != 0);
    case LUA_TNIL: return var();
    case LUA_TSTRING: {
        size_t len = 0;
        char const* s = lua_tolstring(L, index, &len);
        return var(std::string(s, len));
    }
    default:
        lua_pushliteral(L, "null string");
        lua_error(L);
        return var();
    }
}

char const* my_lua_tostring(lua_State* L, int index, char const* fallback) {
    char const* s = lua_tostring(L, index);
    if (s) return s;
    if (fallback) return fallback;
    lua_pushliteral(L, "null string");
    lua_error(L);
    return nullptr;
}

ModsBase* mods_lua(ModsAPI& api) {
    ModsLua* host = new ModsLua(&api);
    host->lua_init();
    return host;
}

void ModsLua::lua_init() {
    mods_lua_set_console(api);
    if (L) return;
    L = sandbox_newstate(&counters);
    if (!L) {
        zem_log("ModsLua::lua_init: cannot create a Lua state\n");
        error = LUA_ERRMEM;
        return;
    }
    bool ok = _protected(L, _open_libs, nullptr) == LUA_OK;
    ok = ok && dostring(L, kSandboxChunk, "sandbox") == LUA_OK;
    ok = ok && _protected(L, _register, api) == LUA_OK;
    if (!ok) {
        // The state is not a sandbox: never run mod code in it.
        zem_log("ModsLua::lua_init: the sandbox could not be built\n");
        lua_close(L);
        L = nullptr;
        error = LUA_ERRRUN;
        return;
    }
    zem_log("mod_api: mods_embed_load\n");
    mods_embed_load(api, this, "mod_api.lua", "mod_api.lua");
    mods_embed_load(api, this, "mod_util.lua", "mod_util.lua");
    _protected(L, _open_cjson, nullptr);
    mods_embed_load(api, this, "mod_json.lua", "mod_json.lua");
    _protected(L, _wrap_json, nullptr);
    for (char const* chunk : {"setmetatable=nil", "getmetatable=nil", "rawset=nil", "rawget=nil"})
        dostring(L, chunk, "sandbox2");
}

void ModsLua::_call(std::string const& text, char const* chunkname) {
    if (error || !L) return;
    mods_lua_set_console(api);
    error = dostring(L, text, chunkname);
    if (error) zem_log("Lua error: %d\n", error);
}

void ModsLua::init() { _call("_init()", "init"); }

void ModsLua::loop(float dt) {
    char text[64];
    snprintf(text, sizeof text, "_loop(%f)", (double)dt);
    // What the mod heard from an outside source since its last loop is what
    // the pages and states this one sets come from.
    if (api) {
        api->loop_source = std::move(api->heard_from);
        api->heard_from = nullptr;
    }
    _call(text, "loop");
    if (api) api->loop_source = nullptr;
}

void ModsLua::event(var e) {
    if (e.__type__() != VAR_DICT) return;
    _call("_event(" + var2lua(e) + ");", "event");
}

void ModsLua::script(std::string const& src, char const* chunkname) {
    if (!L) return;
    mods_lua_set_console(api);
    error = 0;
    int status = dostring(L, src, chunkname ? chunkname : "script");
    if (status) zem_log("Lua error: %d\n", status);
    error = 0;
}

void ModsLua::script(char const* src, char const* chunkname) {
    script(std::string(src ? src : ""), chunkname);
}

ModsLua::~ModsLua() {
    mods_lua_set_console(api);
    if (L) lua_close(L);
    L = nullptr;
}

namespace {

bool _is_lua_name(std::string const& s) {
    static char const* const reserved[] = {
        "and", "break", "do", "else", "elseif", "end", "false", "for", "function", "goto", "if",
        "in", "local", "nil", "not", "or", "repeat", "return", "then", "true", "until", "while"};
    if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
    for (char ch : s)
        if (!(ch == '_' || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
              (ch >= '0' && ch <= '9')))
            return false;
    for (char const* r : reserved)
        if (s == r) return false;
    return true;
}


// A text as a Lua literal. Long brackets as a rule ("]===" cannot end them
// early: it becomes "?"); a text that starts with a line break or holds a
// carriage return is written quoted instead, since long brackets drop a
// leading line break and turn "\r" into "\n".
std::string _text2lua(std::string const& raw) {
    std::string s = str_replace(raw, "]===", "?");
    bool quoted = s.find('\r') != std::string::npos || (!s.empty() && s[0] == '\n');
    if (!quoted) return "[===[" + s + "]===]";
    std::string out = "\"";
    for (unsigned char ch : s) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += (char)ch;
        } else if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\r') {
            out += "\\r";
        } else if (ch == 0) {
            out += "\\000";  // three digits: a digit after it stays a digit
        } else {
            out += (char)ch;
        }
    }
    return out + "\"";
}

}  // namespace

std::string ModsLua::dict2lua(var d) {
    std::string out = "{";
    var key, value;
    bool first = true;
    var it(d.__iter__());
    while (it.__pair__(key, value)) {
        if (!first) out += ",";
        first = false;
        std::string k = key.__str__();
        if (_is_lua_name(k)) out += k;
        else out += "[ " + _text2lua(k) + " ]";  // "[[" would open a long string
        out += "=" + var2lua(value);
    }
    return out + "}";
}

std::string ModsLua::var2lua(var v) {
    switch (v.__type__()) {
    case VAR_NONE: return "nil";
    case VAR_BOOL: return v.__bool__() ? "true" : "false";
    case VAR_NUMBER: {
        double x = v.__num__();
        if (std::isnan(x)) return "(0/0)";
        if (std::isinf(x)) return x < 0 ? "(-1/0)" : "(1/0)";
        // The shortest text that reads back as the same double (subnormal
        // and tiny values included; a minus sign before it keeps -0).
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, x);
        return std::string(buf, r.ptr);
    }
    case VAR_DICT: return dict2lua(v);
    default: return _text2lua(v.__str__());
    }
}
