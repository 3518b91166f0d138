// The Lua host: state construction, the protected call of source text, the
// run budgets (see mods_lua.h), value passing and the routing of printed
// output to the mod console.
#include "mods_lua.h"

#include <lua.hpp>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mods_api.h"
#include "mods_bind.h"
#include "mods_embed.h"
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

SandboxCounters* _counters(lua_State* L) {
    void* ud = nullptr;
    lua_getallocf(L, &ud);
    return static_cast<SandboxCounters*>(ud);
}

// A refused allocation makes Lua collect the whole heap and try again; in a
// spent run every growth is refused, so that collection would run for each
// one, unpaid. The collector rests until the spent run ends.
void _gc_rest(SandboxCounters* c) {
    if (!c->main || c->gc_rests) return;
    lua_gc(c->main, LUA_GCSTOP, 0);
    c->gc_rests = 1;
}

void _gc_wake(SandboxCounters* c) {
    if (!c->main || !c->gc_rests) return;
    lua_gc(c->main, LUA_GCRESTART, 0);
    c->gc_rests = 0;
}

void* _sandbox_l_alloc(void* ud, void* ptr, size_t old_size, size_t new_size) {
    auto* c = static_cast<SandboxCounters*>(ud);
    size_t old = ptr ? old_size : 0;
    if (new_size == 0) {
        free(ptr);
        c->bytes_used -= old;
        return nullptr;
    }
    // A shrink is never refused; growth stops for good once the limit of the
    // run in progress has been met.
    if (new_size > old && c->depth > 0) {
        if (c->mem_hit || c->tick_hit) {
            _gc_rest(c);
            return nullptr;
        }
        if (c->byte_limit && c->bytes_used + (new_size - old) > c->byte_limit) {
            c->mem_hit = 1;
            _gc_rest(c);
            return nullptr;
        }
    }
    void* p = realloc(ptr, new_size);
    if (!p) return nullptr;
    c->bytes_used += new_size;
    c->bytes_used -= old;
    if (new_size > old && c->depth > 0) {
        c->allocs++;
        // Big results of C functions (upper, concat, gsub...) cost time the
        // hook cannot see: growth is charged too, one tick per 64 KiB.
        c->alloc_charge += new_size - old;
        c->ticks += c->alloc_charge >> 16;
        c->alloc_charge &= 0xffff;
        // Out of ticks: this growth is the last (the caller then sees a
        // memory error, reported as the instruction limit).
        if (c->tick_limit && c->ticks >= c->tick_limit) c->tick_hit = 1;
    }
    return p;
}

void _sandbox_hook(lua_State* L, lua_Debug* ar);

// ---- CPU slices ----
// A timer on this thread's CPU clock signals every MODS_LUA_SLICE_MS. The
// handler keeps each run's account: since the run began it should have paid
// MODS_LUA_SLICE_SLOW for every whole slice it took (beyond a grace of
// MODS_LUA_SLICE_GRACE slices' worth). A run that keeps up is never
// touched, so its count of ticks stays exact; ticks paid ahead (C work
// charged before it runs) and a long step of the collector even out over
// the run. A run that falls behind owes MODS_LUA_SLICE_TICKS for each slice
// it stays behind, and the handler makes the run's Lua thread call its hook
// at its next instruction (lua_sethook may be called from a signal
// handler), which charges it: a run spending its time inside single
// instructions stops within a few slices of its limit instead of a thousand
// instructions later. What time costs is no payment: it keeps a run behind.
struct SliceMarks {
    SandboxCounters const* counters = nullptr;
    uint64_t ticks = 0, allocs = 0;  // the run's counters when it began
    uint64_t slices = 0, time = 0;   // t_slices and t_time then
};
enum { kSliceRuns = 32 };
thread_local std::atomic<lua_State*> t_running{nullptr};         // the Lua thread running
thread_local std::atomic<SandboxCounters*> t_counters{nullptr};  // its counters
// The accounts of the runs in progress, outermost first (runs nested
// deeper than kSliceRuns are judged with the ones around them).
thread_local SliceMarks t_runs[kSliceRuns];
thread_local int t_runs_n = 0;
thread_local std::atomic<int> t_busy{0};         // the above are being changed
thread_local std::atomic<uint64_t> t_slices{0};  // slices ended on this thread
thread_local std::atomic<uint64_t> t_time{0};    // ticks ever charged for time here
thread_local std::atomic<uint64_t> t_owed{0};    // ticks owed, charged by the hook

// Marks the shared state as being changed for the length of a scope: the
// handler leaves it alone meanwhile.
struct SliceBusy {
    SliceBusy() {
        t_busy.store(1, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    ~SliceBusy() {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        t_busy.store(0, std::memory_order_relaxed);
    }
};

// Whether a run of c is behind on its account m when `slices` have ended.
bool _slice_behind(SandboxCounters const* c, SliceMarks const& m, uint64_t slices) {
    // The first slice the run saw began before it.
    uint64_t whole = slices - m.slices;
    if (whole < 2) return false;
    // What it paid: its ticks (not those time cost), and a tick for every
    // MODS_LUA_SLICE_ALLOCS_PER_TICK allocations, up to as many again.
    uint64_t real = (c->ticks - m.ticks) - (t_time.load(std::memory_order_relaxed) - m.time);
    uint64_t credit = (c->allocs - m.allocs) / MODS_LUA_SLICE_ALLOCS_PER_TICK;
    uint64_t paid = real + (credit < real ? credit : real);
    return paid + MODS_LUA_SLICE_GRACE * MODS_LUA_SLICE_SLOW < (whole - 1) * MODS_LUA_SLICE_SLOW;
}

// Every run in progress is judged: a loop of short nested runs falls behind
// on the account of the run around it.
void _slice_signal(int) {
    uint64_t slices = t_slices.fetch_add(1, std::memory_order_relaxed) + 1;
    if (t_busy.load(std::memory_order_relaxed)) return;
    lua_State* L = t_running.load(std::memory_order_relaxed);
    SandboxCounters* c = t_counters.load(std::memory_order_relaxed);
    if (!L || !c) return;
    int n = t_runs_n < kSliceRuns ? t_runs_n : kSliceRuns;
    for (int i = 0; i < n; i++) {
        if (t_runs[i].counters != c || !_slice_behind(c, t_runs[i], slices)) continue;
        t_owed.fetch_add(MODS_LUA_SLICE_TICKS, std::memory_order_relaxed);
        lua_sethook(L, _sandbox_hook, LUA_MASKCOUNT, 1);
        return;
    }
}

// The thread a SIGEV_THREAD_ID timer signals. Older C library headers name
// the field only by its internal member; newer ones define this same name.
#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

// Once per thread that runs mods (and again in a forked child, which
// inherits no timer).
void _slices_start() {
    thread_local pid_t started = 0;
    if (started == getpid()) return;
    started = getpid();
    static int const signo = SIGRTMIN + 6;
    static bool const handled = [] {
        struct sigaction sa = {};
        sa.sa_handler = _slice_signal;
        sa.sa_flags = SA_RESTART;
        sigemptyset(&sa.sa_mask);
        return sigaction(signo, &sa, nullptr) == 0;
    }();
    struct sigevent ev = {};
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev.sigev_signo = signo;
    ev.sigev_notify_thread_id = gettid();
    timer_t timer;
    if (!handled || timer_create(CLOCK_THREAD_CPUTIME_ID, &ev, &timer) != 0) {
        zem_log("mods: no CPU timer (%s): runs are charged by instructions only\n", strerror(errno));
        return;
    }
    long const ns = (long)MODS_LUA_SLICE_MS * 1000000L;
    struct itimerspec every = {{0, ns}, {0, ns}};
    timer_settime(timer, 0, &every, nullptr);
}

// Charges what the run owes for its time. Sets tick_hit when that spends it.
void _charge_slices(SandboxCounters* c) {
    if (!t_owed.load(std::memory_order_relaxed)) return;
    SliceBusy busy;
    uint64_t owed = t_owed.exchange(0, std::memory_order_relaxed);
    if (t_counters.load(std::memory_order_relaxed) != c || c->tick_hit) return;
    // Up to the run's limit: an enclosing run pays only for the time the
    // inner one was allowed.
    if (c->tick_limit && owed >= c->tick_limit - c->ticks) {
        owed = c->tick_limit - c->ticks;
        c->tick_hit = 1;
    }
    t_time.fetch_add(owed, std::memory_order_relaxed);
    c->ticks += owed;
}

// Raises the spent run's error and makes the thread call the hook again at
// its next instruction, where it raises again.
[[noreturn]] void _raise_spent(lua_State* L, SandboxCounters* c) {
    lua_sethook(L, _sandbox_hook, LUA_MASKCOUNT, 1);
    luaL_error(L, c->tick_hit ? "instruction limit exceeded" : "not enough memory");
    __builtin_unreachable();
}

void _sandbox_hook(lua_State* L, lua_Debug* ar) {
    (void)ar;
    SandboxCounters* c = _counters(L);
    if (c->depth > 0) _charge_slices(c);
    bool spent = c->depth > 0 && (c->tick_hit || c->mem_hit);
    if (lua_gethookcount(L) != (int)MODS_LUA_TICK_INSTRUCTIONS) {
        if (spent) _raise_spent(L, c);
        // A thread left counting every instruction by a spent run goes back
        // to the normal rate. The tick that spent the run was charged when
        // the countdown ran out, so this call is not one.
        lua_sethook(L, _sandbox_hook, LUA_MASKCOUNT, (int)MODS_LUA_TICK_INSTRUCTIONS);
        return;
    }
    if (c->depth == 0) return;
    // A full countdown is a tick, whatever the state of the run.
    if (!c->tick_hit) {
        c->ticks++;
        if (c->tick_limit && c->ticks >= c->tick_limit) c->tick_hit = 1;
    }
    if (c->tick_hit || c->mem_hit) _raise_spent(L, c);
}

int _panic(lua_State* L) {
    char const* msg = lua_tostring(L, -1);
    lua_fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", msg ? msg : "?");
    return 0;
}

// The limits of the enclosing run, restored when a nested run ends.
struct SandboxSaved {
    uint64_t tick_limit, byte_limit, ticks_at_start, bytes_at_start;
    int tick_hit, mem_hit;
    lua_State* running;
    SandboxCounters* counters;
};

uint64_t _min_limit(uint64_t own, uint64_t outer) {
    if (!own) return outer;
    if (!outer) return own;
    return own < outer ? own : outer;
}

// Starts a run: ticks beyond now (0: none of its own) and a byte ceiling
// (0: none of its own), both capped by what the enclosing run has left. A
// run started inside a spent one is spent from the start (its caller then
// fails it without running anything).
void _run_enter(lua_State* L, SandboxCounters* c, uint64_t ticks, uint64_t byte_ceiling,
                SandboxSaved* s) {
    *s = {c->tick_limit, c->byte_limit, c->ticks_at_start, c->bytes_at_start, c->tick_hit,
          c->mem_hit, t_running.load(std::memory_order_relaxed),
          t_counters.load(std::memory_order_relaxed)};
    // What the enclosing run of this state owes is charged before this
    // run's account opens.
    if (t_counters.load(std::memory_order_relaxed) == c) _charge_slices(c);
    bool outer_spent = c->depth > 0 && (c->tick_hit || c->mem_hit);
    uint64_t outer_ticks = c->depth ? c->tick_limit : 0;
    uint64_t outer_bytes = c->depth ? c->byte_limit : 0;
    c->tick_limit = _min_limit(ticks ? c->ticks + ticks : 0, outer_ticks);
    c->byte_limit = _min_limit(byte_ceiling, outer_bytes);
    if (!outer_spent) {
        c->tick_hit = c->tick_limit && c->ticks >= c->tick_limit;
        c->mem_hit = 0;
    }
    c->ticks_at_start = c->ticks;
    c->bytes_at_start = c->bytes_used;
    c->depth++;
    // The hook stays as it is: setting it again would restart its countdown,
    // and a loop of short runs would then never be charged a tick.
    if (lua_gethook(L) != _sandbox_hook)
        lua_sethook(L, _sandbox_hook, LUA_MASKCOUNT, (int)MODS_LUA_TICK_INSTRUCTIONS);
    SliceBusy busy;
    if (t_counters.load(std::memory_order_relaxed) != c) t_owed.store(0, std::memory_order_relaxed);
    if (t_runs_n < kSliceRuns)
        t_runs[t_runs_n] = {c, c->ticks, c->allocs, t_slices.load(std::memory_order_relaxed),
                            t_time.load(std::memory_order_relaxed)};
    t_runs_n++;
    t_counters.store(c, std::memory_order_relaxed);
    t_running.store(L, std::memory_order_relaxed);
}

bool _run_spent(SandboxCounters const* c) { return c->tick_hit || c->mem_hit; }

void _run_leave(SandboxCounters* c, SandboxSaved const& s) {
    uint64_t inner_bytes = c->byte_limit;
    int inner_mem_hit = c->mem_hit;
    {
        SliceBusy busy;
        if (s.counters != c) t_owed.store(0, std::memory_order_relaxed);
        t_runs_n--;
        t_running.store(s.running, std::memory_order_relaxed);
        t_counters.store(s.counters, std::memory_order_relaxed);
    }
    c->depth--;
    c->tick_limit = s.tick_limit;
    c->byte_limit = s.byte_limit;
    c->ticks_at_start = s.ticks_at_start;
    c->bytes_at_start = s.bytes_at_start;
    if (c->depth == 0) {
        c->tick_limit = c->byte_limit = 0;
        c->tick_hit = c->mem_hit = 0;
        _gc_wake(c);
        return;
    }
    // What the inner run used counts against the enclosing limits; a limit
    // the inner run shared with it stays hit.
    c->tick_hit = s.tick_hit || (c->tick_limit && c->ticks >= c->tick_limit);
    c->mem_hit = s.mem_hit || (inner_mem_hit && inner_bytes == s.byte_limit);
    if (!_run_spent(c)) _gc_wake(c);
}

// Ticks of the run in progress, no more than its own limit allowed.
uint64_t _run_ticks(SandboxCounters const* c) {
    uint64_t end = c->ticks;
    if (c->tick_limit && end > c->tick_limit) end = c->tick_limit;
    return end > c->ticks_at_start ? end - c->ticks_at_start : 0;
}

// A whole number of ticks or KiB from a Lua number: negative and NaN are 0,
// huge values are clamped far beyond anything reachable.
uint64_t _limit_arg(lua_Number n) {
    if (!(n > 0)) return 0;
    if (n > 1e15) return (uint64_t)1e15;
    return (uint64_t)n;
}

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

// Calls the value on top protected, with traceback as message handler.
int _pcall_top(lua_State* L) {
    int base = lua_gettop(L);
    lua_pushcfunction(L, traceback);
    lua_insert(L, base);
    int status = lua_pcall(L, 0, 0, base);
    lua_remove(L, base);
    return status;
}

// A run that met its limit has failed, even when its code caught the error
// (a coroutine that ran out, resumed by code that returned at once).
int _limit_status(lua_State* L, SandboxCounters* c, int status) {
    if (!(c->tick_hit || c->mem_hit)) return status;
    if (status != LUA_OK && status != LUA_ERRMEM) return status;
    // The message must not be refused by the limit it reports.
    uint64_t limit = c->byte_limit;
    int mem_hit = c->mem_hit, tick_hit = c->tick_hit;
    c->byte_limit = 0;
    c->mem_hit = c->tick_hit = 0;
    if (status != LUA_OK) lua_pop(L, 1);
    lua_pushstring(L, tick_hit ? "instruction limit exceeded" : "not enough memory");
    c->byte_limit = limit;
    c->mem_hit = mem_hit;
    c->tick_hit = tick_hit;
    return LUA_ERRRUN;
}

// The full collection after a failed host call (no run is in progress then:
// a failed nested run leaves its garbage to the incremental collector, whose
// steps are paid for by the allocations that drive them).
void _collect(lua_State* L) {
    lua_pushcfunction(L, _gc_collect);
    if (lua_pcall(L, 0, 0, 0) != LUA_OK) lua_pop(L, 1);
}

int _dostring(lua_State* L, char const* text, size_t len, char const* chunkname) {
    SandboxCounters* c = _counters(L);
    SandboxSaved saved;
    _run_enter(L, c, MODS_LUA_RUN_TICKS, MODS_LUA_RUN_BYTES, &saved);
    int status = luaL_loadbufferx(L, text, len, chunkname, "t");
    if (status == LUA_OK) {
        if (_run_spent(c)) lua_pop(L, 1);
        else status = _pcall_top(L);
    }
    status = _limit_status(L, c, status);
    // Reporting allocates: it runs under the enclosing run's limits (none
    // for a host call), never under the spent ones of this run.
    _run_leave(c, saved);
    if (status != LUA_OK) {
        _report(L);
        if (c->depth == 0) _collect(L);
    }
    return status;
}

// Runs a C function protected under the host's default budget (the steps
// of building the state that are not source text).
int _protected(lua_State* L, lua_CFunction fn, void* ud) {
    SandboxCounters* c = _counters(L);
    SandboxSaved saved;
    _run_enter(L, c, MODS_LUA_RUN_TICKS, MODS_LUA_RUN_BYTES, &saved);
    lua_pushcfunction(L, fn);
    lua_pushlightuserdata(L, ud);
    int status = lua_pcall(L, 1, 0, 0);
    _run_leave(c, saved);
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
    SandboxCounters* c = _counters(L);
    if (c->byte_limit && (double)c->bytes_used + total > (double)c->byte_limit) {
        c->mem_hit = 1;
        return luaL_error(L, "not enough memory");
    }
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
// (see _slice_signal): coroutine.resume and the functions coroutine.wrap
// makes say so around the library's resume.
int _co_resume_tracked(lua_State* L, lua_State* co, int resume_index) {
    lua_State* outer = t_running.load(std::memory_order_relaxed);
    int args = lua_gettop(L);
    lua_pushvalue(L, resume_index);
    lua_insert(L, 1);
    if (co && outer) t_running.store(co, std::memory_order_relaxed);
    int status = lua_pcall(L, args, LUA_MULTRET, 0);
    t_running.store(outer, std::memory_order_relaxed);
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
    SandboxCounters* c = _counters(L);
    uint64_t cap = MODS_LUA_RUN_BYTES;
    if (c->depth > 0 && c->byte_limit)
        cap = c->byte_limit > c->bytes_used ? c->byte_limit - c->bytes_used : 0;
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

// k2_sandbox(fn, tick_limit, mem_kb)
int _k2_sandbox(lua_State* L) {
    if (lua_gettop(L) != 3) {
        lua_pushliteral(L, "incorrect number of arguments");
        return lua_error(L);
    }
    luaL_checktype(L, 1, LUA_TFUNCTION);
    uint64_t ticks = _limit_arg(luaL_checknumber(L, 2));
    uint64_t kb = _limit_arg(luaL_checknumber(L, 3));
    lua_pushliteral(L, "");
    bool had_meta = lua_getmetatable(L, -1) != 0;
    if (had_meta) {
        lua_insert(L, 4);  // [fn, t, kb, meta, ""]
        lua_pushnil(L);
        lua_setmetatable(L, -2);
    }
    lua_pop(L, 1);
    int status = _sandbox_run(L, 1, ticks, kb);
    // Strings get their methods back before anything below allocates: a
    // caller whose memory is spent refuses the copy of the message, and the
    // error that raises must not leave strings without methods for good.
    // Pushing the interned "" and setting a metatable allocate nothing.
    if (had_meta) {
        lua_pushliteral(L, "");
        lua_pushvalue(L, 4);
        lua_setmetatable(L, -2);
        lua_pop(L, 1);
    }
    int results;
    if (status == LUA_OK) {
        lua_pushboolean(L, 1);
        results = 1;
    } else if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_pushboolean(L, 1);
        results = 1;
    } else {
        char const* msg = lua_tostring(L, -1);
        lua_pushboolean(L, 0);
        lua_pushstring(L, msg ? msg : "(error object is not a string)");
        lua_remove(L, -3);
        results = 2;
    }
    return results;
}

// k2_compile(source [, env])
int _k2_compile(lua_State* L) {
    size_t len = 0;
    char const* src = luaL_checklstring(L, 1, &len);
    if (len > 0 && src[0] == 27) {
        lua_pushliteral(L, "invalid string");
        return lua_error(L);
    }
    // Parsing is one call whatever the text's length.
    mods_lua_charge_bytes(L, (uint64_t)len * (MODS_LUA_TICK_BYTES / MODS_LUA_TICK_SOURCE_BYTES));
    int status = luaL_loadbufferx(L, src, len, "script", "t");
    if (status != LUA_OK) {
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    if (lua_gettop(L) >= 3) {
        luaL_checktype(L, 2, LUA_TTABLE);
        lua_pushvalue(L, 2);
        lua_setupvalue(L, -2, 1);
    }
    return 1;
}

// k2_sandbox_stats(): ticks and KiB of the last (or the running) run.
int _k2_sandbox_stats(lua_State* L) {
    SandboxCounters* c = _counters(L);
    uint64_t ticks = c->stats_ticks, kb = c->stats_kb;
    if (c->stats_live) {
        ticks = _run_ticks(c);
        kb = c->bytes_used > c->bytes_at_start ? (c->bytes_used - c->bytes_at_start) / 1024 : 0;
    }
    lua_pushinteger(L, (lua_Integer)ticks);
    lua_pushinteger(L, (lua_Integer)kb);
    return 2;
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

void mods_lua_charge(lua_State* L, uint64_t ticks) {
    SandboxCounters* c = _counters(L);
    if (c->depth == 0) return;
    if (!_run_spent(c)) {
        if (!c->tick_limit || c->ticks + ticks < c->tick_limit) {
            c->ticks += ticks;
            return;
        }
        // Work charged beyond the limit is refused, so the run pays up to
        // its limit only: an enclosing run is not charged for what never ran.
        if (c->ticks < c->tick_limit) c->ticks = c->tick_limit;
        c->tick_hit = 1;
    }
    _raise_spent(L, c);
}

void mods_lua_charge_bytes(lua_State* L, uint64_t bytes) {
    SandboxCounters* c = _counters(L);
    if (c->depth == 0) return;
    c->byte_charge += bytes;
    uint64_t ticks = c->byte_charge / MODS_LUA_TICK_BYTES;
    c->byte_charge %= MODS_LUA_TICK_BYTES;
    mods_lua_charge(L, ticks);
}

lua_State* sandbox_newstate(SandboxCounters* counters) {
    lua_State* L = lua_newstate(_sandbox_l_alloc, counters);
    if (!L) return nullptr;
    counters->main = L;
    lua_atpanic(L, _panic);
    _slices_start();
    // Kept for the state's life: every thread inherits it, so coroutines
    // made at any time count against the run that resumes them.
    lua_sethook(L, _sandbox_hook, LUA_MASKCOUNT, (int)MODS_LUA_TICK_INSTRUCTIONS);
    return L;
}

int _sandbox_run(lua_State* L, int index, uint64_t tick_limit, uint64_t kb) {
    SandboxCounters* c = _counters(L);
    index = lua_absindex(L, index);
    SandboxSaved saved;
    uint64_t kb_bytes = kb > (1ull << 40) ? (1ull << 50) : kb * 1024;
    _run_enter(L, c, tick_limit, kb ? c->bytes_used + kb_bytes : 0, &saved);
    c->stats_live = 1;
    int status = LUA_OK;
    if (!_run_spent(c)) {
        lua_pushvalue(L, index);
        status = _pcall_top(L);
    }
    status = _limit_status(L, c, status);
    c->stats_ticks = _run_ticks(c);
    c->stats_kb = c->bytes_used > c->bytes_at_start ? (c->bytes_used - c->bytes_at_start) / 1024 : 0;
    _run_leave(c, saved);
    c->stats_live = 0;
    return status;
}

int traceback(lua_State* L) {
    // Room for the message even when the run's memory is spent.
    SandboxCounters* c = _counters(L);
    uint64_t limit = c->byte_limit;
    int hit = c->mem_hit, tick_hit = c->tick_hit;
    if (limit) c->byte_limit = limit + (64 << 10);
    c->mem_hit = c->tick_hit = 0;
    char const* msg = lua_tostring(L, 1);
    if (msg) {
        luaL_traceback(L, L, msg, 1);
    } else if (lua_isnoneornil(L, 1)) {
        luaL_traceback(L, L, "(no error message)", 1);
    } else if (!luaL_callmeta(L, 1, "__tostring")) {
        lua_pushliteral(L, "(no error message)");
    }
    c->byte_limit = limit;
    c->mem_hit = hit;
    c->tick_hit = tick_hit;
    return 1;
}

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

void mods_lua_register_sandbox(lua_State* L) {
    lua_register(L, "k2_sandbox", _k2_sandbox);
    lua_register(L, "k2_compile", _k2_compile);
    lua_register(L, "k2_sandbox_stats", _k2_sandbox_stats);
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
    _call(text, "loop");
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
    script_status_ = status;
    error = 0;
}

void ModsLua::stop() {
    if (error == 0) error = LUA_ERRRUN;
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
