// The script host: one sandboxed Lua 5.2 state per running mod.
//
// The state starts from the standard libraries cut down to a whitelist, gets
// the k2_* bindings (mods_bind.h) and the program's require, and loads the
// built-in scripts mod_api.lua, mod_util.lua and mod_json.lua. The program
// enters Lua only through protected calls of source text (dostring): the
// mod's _init, _loop and _event, required files and console lines.
//
// Budgets. Every run of Lua code has an instruction budget and a memory
// ceiling: a host call gets MODS_LUA_RUN_TICKS and MODS_LUA_RUN_BYTES, and
// k2_sandbox runs nest inside the run that calls them, never with more than
// is left there (a limit of 0 takes what is left). One tick is
// MODS_LUA_TICK_INSTRUCTIONS VM instructions, counted by a count hook that
// every thread of the state inherits from the main thread and that does
// nothing while no run is active. Entering or leaving a run never restarts
// the hook's countdown: the instructions a nested run and its caller run
// between two ticks all count. A limit once hit stays hit until its run
// ends: the hook then raises on every instruction, so neither pcall nor a
// coroutine can go on past it, the allocator refuses all growth and the
// collector rests (a refused allocation would otherwise start a full
// collection each time). A run entered while an enclosing one is spent fails
// at once. The inner run's end restores the enclosing limits (with all the
// inner run used counted against them).
//
// C work the hook cannot see is charged as ticks by size: allocation growth,
// pattern matching, sorting, printing, compiling, table shifts and the
// string arguments of the k2_* functions (mods_lua_charge_bytes).
//
// Lua is linked as the C++ build: a raised Lua error unwinds as an
// exception, so C++ objects in a binding are destroyed on the way out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "zem_var.h"

struct lua_State;
struct lua_Debug;
class ModsAPI;

enum : uint64_t {
    MODS_LUA_TICK_INSTRUCTIONS = 1000,
    // 10^8 instructions and 64 MiB for any one host call: far beyond any
    // real mod's frame, so only runaway code meets them.
    MODS_LUA_RUN_TICKS = 100000,
    MODS_LUA_RUN_BYTES = 64ull << 20,
    // Bytes of C work (scanning, copying, converting) that cost one tick.
    MODS_LUA_TICK_BYTES = 4096,
    // Bytes of source k2_compile parses for one tick.
    MODS_LUA_TICK_SOURCE_BYTES = 256,
    // A longer text is not a numeral (tonumber gives nil).
    MODS_LUA_NUMERAL_MAX = 400,
    // Some single instructions take time by the length of what they work on
    // (comparing two long strings, arithmetic on a long numeral), which the
    // instruction count cannot see. A run is also charged by the CPU time of
    // its thread, in slices of MODS_LUA_SLICE_MS: it should pay at least
    // MODS_LUA_SLICE_SLOW ticks per slice it takes, over its whole length and
    // with MODS_LUA_SLICE_GRACE slices' worth of grace; while it is behind,
    // each slice costs MODS_LUA_SLICE_TICKS, about what Lua code pays in
    // that time. Allocations count toward what it paid (not toward its
    // ticks), up to as much again as its ticks: code that allocates a lot
    // spends its time in the allocator and the collector, which the
    // instruction count does not see either. Lua code pays many times
    // MODS_LUA_SLICE_SLOW, even on a busy machine, so only such work ever
    // pays by time.
    MODS_LUA_SLICE_MS = 5,
    MODS_LUA_SLICE_SLOW = 10,
    MODS_LUA_SLICE_GRACE = 4,
    MODS_LUA_SLICE_TICKS = 100,
    MODS_LUA_SLICE_ALLOCS_PER_TICK = 100,
};

// The allocator's counters and the limits of the run in progress. Tick and
// byte limits are absolute values of ticks and bytes_used (0 = none).
struct SandboxCounters {
    uint64_t bytes_used = 0;
    uint64_t byte_limit = 0;
    uint64_t bytes_at_start = 0;
    uint64_t ticks = 0;  // every tick ever charged (never cut back to a limit)
    uint64_t tick_limit = 0;
    uint64_t ticks_at_start = 0;
    int tick_hit = 0;   // the tick limit of the current run was reached
    int mem_hit = 0;    // the byte limit of the current run refused growth
    int depth = 0;      // runs in progress
    uint64_t alloc_charge = 0;  // growth not yet charged as a tick
    uint64_t byte_charge = 0;   // C work in bytes not yet charged as a tick
    uint64_t allocs = 0;        // growing allocations inside runs
    lua_State* main = nullptr;  // the state's main thread (to rest the collector)
    int gc_rests = 0;           // the collector was stopped by a hit limit
    // k2_sandbox_stats: the last finished k2_sandbox run, unless one runs.
    int stats_live = 0;
    uint64_t stats_ticks = 0;
    uint64_t stats_kb = 0;
};

// The script host interface the Game holds.
class ModsBase {
public:
    virtual void init() = 0;
    virtual void loop(float dt) = 0;
    virtual void event(var e) = 0;
    // Runs Lua source under a chunk name; always leaves the mod running.
    virtual void script(char const* src, char const* chunkname) = 0;
    // The same for text that may hold NUL bytes (a file's contents).
    virtual void script(std::string const& src, char const* chunkname) = 0;
    virtual bool is_okay() = 0;
    virtual ~ModsBase() = default;
};

class ModsLua : public ModsBase {
public:
    ModsAPI* api = nullptr;
    lua_State* L = nullptr;
    int error = 0;  // Lua status of the last init, loop or event; 0 running
    SandboxCounters counters;

    explicit ModsLua(ModsAPI* a) : api(a) {}
    ModsLua(ModsLua const&) = delete;
    ModsLua& operator=(ModsLua const&) = delete;

    // Builds the state (once). When the state cannot be made, L stays null,
    // error is set and every call does nothing.
    void lua_init();

    void init() override;
    void loop(float dt) override;
    void event(var e) override;
    void script(char const* src, char const* chunkname) override;
    void script(std::string const& src, char const* chunkname) override;
    bool is_okay() override { return error == 0; }
    ~ModsLua() override;

    // Lua literal text of a value (events travel as source text).
    static std::string var2lua(var v);
    static std::string dict2lua(var d);

private:
    void _call(std::string const& text, char const* chunkname);
};

// A new host for the API with its state built; the caller owns it.
ModsBase* mods_lua(ModsAPI& api);

// Loads text (its full length, text only) under the chunk name and runs it
// protected under the default run budget; prints a failure to the mod
// console. Returns the Lua status (0 success).
int dostring(lua_State* L, std::string const& text, char const* chunkname);
int dostring(lua_State* L, char const* text, char const* chunkname);
// The message handler of every protected call: message plus traceback.
int traceback(lua_State* L);

// Value passing: bool, number and None as themselves, anything else as its
// text. LUA_TO_VAR raises "null string" for tables, functions and the like.
void LUA_PUSH_VAR(lua_State* L, var const& v);
var LUA_TO_VAR(lua_State* L, int index);
// The string at index (up to its first NUL), else fallback, else raises
// "null string".
char const* my_lua_tostring(lua_State* L, int index, char const* fallback);

// A state with the sandbox allocator and panic handler; null on failure.
lua_State* sandbox_newstate(SandboxCounters* counters);
// Runs the function at index protected under a nested budget (ticks and KiB
// beyond current use; 0 takes what the enclosing run has left). Returns the
// Lua status; on failure the error value is on top of the stack.
int _sandbox_run(lua_State* L, int index, uint64_t tick_limit, uint64_t kb);

// Counts work done inside a C function (pattern matching) as ticks of the
// run in progress; raises like the hook when that meets the limit.
void mods_lua_charge(lua_State* L, uint64_t ticks);
// The same for bytes of C work, one tick per MODS_LUA_TICK_BYTES (the rest
// carries over to the next charge).
void mods_lua_charge_bytes(lua_State* L, uint64_t bytes);
// Registers k2_sandbox, k2_compile and k2_sandbox_stats (mods_bind.cpp
// calls it at their place in the binding order).
void mods_lua_register_sandbox(lua_State* L);
// Replaces the pattern functions of the string table at index (find, match,
// gmatch, gsub) by versions whose matching counts against the run budget.
void mods_lua_patterns_install(lua_State* L, int index);

// The Lua library's output: standard output and standard error become mod
// console lines (each write on its own); other streams are dropped.
size_t lua_fwrite(void const* data, size_t size, size_t count, FILE* stream);
int lua_fputs(char const* s, FILE* stream);
int lua_fprintf(FILE* stream, char const* format, ...) __attribute__((format(printf, 2, 3)));

// Where the Lua library's printed output goes (the running mod's console).
void mods_lua_set_console(ModsAPI* api);
