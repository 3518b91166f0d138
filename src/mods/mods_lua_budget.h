// What the rest of the Lua host needs of the run budgets beyond mods_lua.h:
// opening and closing a run around its own protected calls, and the few
// questions its library wrappers ask of the run in progress. Every function
// works on the counters of the state L belongs to.
#pragma once

#include <cstdint>

#include "mods_lua.h"

// The limits of the enclosing run, restored when a nested run ends.
struct SandboxSaved {
    uint64_t tick_limit, byte_limit, ticks_at_start, bytes_at_start;
    int tick_hit, mem_hit;
    lua_State* running;
    SandboxCounters* counters;
};

// Opens a run with ticks beyond now and a byte ceiling (0: none of its own),
// capped by the enclosing run; its caller runs nothing when it is spent from
// the start. Every enter is paired with a leave, which restores the
// enclosing run's limits from s.
void mods_lua_run_enter(lua_State* L, uint64_t ticks, uint64_t byte_ceiling, SandboxSaved* s);
void mods_lua_run_leave(lua_State* L, SandboxSaved const& s);
// Whether the run in progress has met one of its limits.
bool mods_lua_run_spent(lua_State* L);
// Whether a run is in progress (false between host calls).
bool mods_lua_run_active(lua_State* L);
// The status of a run about to end: a run that met its limit has failed,
// even when its code caught the error; its message then replaces the error
// value on top (status was LUA_OK or LUA_ERRMEM) and LUA_ERRRUN is returned.
int mods_lua_run_status(lua_State* L, int status);
// Calls the value on top protected, with traceback as message handler.
int mods_lua_pcall_top(lua_State* L);

// Bytes the run in progress may still allocate; no_limit when it has no
// byte limit (or no run is in progress).
uint64_t mods_lua_bytes_left(lua_State* L, uint64_t no_limit);
// Whether growth by bytes would pass the run's byte limit. It is then hit,
// as the allocator leaves it, and the caller raises "not enough memory".
bool mods_lua_refuse_growth(lua_State* L, double bytes);

// The Lua thread a CPU slice interrupts (null while no run is in progress):
// a coroutine resumed inside a run is that thread until it yields or ends.
lua_State* mods_lua_slice_thread();
void mods_lua_set_slice_thread(lua_State* L);
