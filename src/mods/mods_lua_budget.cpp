// The run budgets of the Lua host (see mods_lua.h): the allocator that
// keeps each run's memory account, the count hook that charges its
// instructions, the CPU slices that charge its time, the opening and closing
// of runs (nested ones included) and the k2_sandbox functions that give mods
// their own nested runs.
//
// A run's counters live in the state's SandboxCounters (the allocator's
// user data). Only the CPU slices keep state of their own, one record per
// thread (t_clock): the timer's signal handler has nothing else to reach it
// by. Everything else in the host reaches the budgets through the functions
// declared in mods_lua.h and mods_lua_budget.h.
#include "mods_lua_budget.h"

#include <lua.hpp>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "zem_log.h"

namespace {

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
    uint64_t slices = 0, time = 0;   // the clock's slices and time then
};
enum { kSliceRuns = 32 };

// What the slices of one thread keep.
struct SliceClock {
    std::atomic<lua_State*> running{nullptr};         // the Lua thread running
    std::atomic<SandboxCounters*> counters{nullptr};  // its counters
    // The accounts of the runs in progress, outermost first (runs nested
    // deeper than kSliceRuns are judged with the ones around them).
    SliceMarks runs[kSliceRuns];
    int runs_n = 0;
    std::atomic<int> busy{0};         // the above are being changed
    std::atomic<uint64_t> slices{0};  // slices ended on this thread
    std::atomic<uint64_t> time{0};    // ticks ever charged for time here
    std::atomic<uint64_t> owed{0};    // ticks owed, charged by the hook
    pid_t started = 0;                // the process that started the timer
};

thread_local SliceClock t_clock;

// Marks the shared state as being changed for the length of a scope: the
// handler leaves it alone meanwhile.
struct SliceBusy {
    SliceBusy() {
        t_clock.busy.store(1, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    ~SliceBusy() {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        t_clock.busy.store(0, std::memory_order_relaxed);
    }
};

// Whether a run of c is behind on its account m when `slices` have ended.
bool _slice_behind(SandboxCounters const* c, SliceMarks const& m, uint64_t slices) {
    // The first slice the run saw began before it.
    uint64_t whole = slices - m.slices;
    if (whole < 2) return false;
    // What it paid: its ticks (not those time cost), and a tick for every
    // MODS_LUA_SLICE_ALLOCS_PER_TICK allocations, up to as many again.
    uint64_t real = (c->ticks - m.ticks) - (t_clock.time.load(std::memory_order_relaxed) - m.time);
    uint64_t credit = (c->allocs - m.allocs) / MODS_LUA_SLICE_ALLOCS_PER_TICK;
    uint64_t paid = real + (credit < real ? credit : real);
    return paid + MODS_LUA_SLICE_GRACE * MODS_LUA_SLICE_SLOW < (whole - 1) * MODS_LUA_SLICE_SLOW;
}

// Every run in progress is judged: a loop of short nested runs falls behind
// on the account of the run around it.
void _slice_signal(int) {
    uint64_t slices = t_clock.slices.fetch_add(1, std::memory_order_relaxed) + 1;
    if (t_clock.busy.load(std::memory_order_relaxed)) return;
    lua_State* L = t_clock.running.load(std::memory_order_relaxed);
    SandboxCounters* c = t_clock.counters.load(std::memory_order_relaxed);
    if (!L || !c) return;
    int n = t_clock.runs_n < kSliceRuns ? t_clock.runs_n : kSliceRuns;
    for (int i = 0; i < n; i++) {
        if (t_clock.runs[i].counters != c || !_slice_behind(c, t_clock.runs[i], slices)) continue;
        t_clock.owed.fetch_add(MODS_LUA_SLICE_TICKS, std::memory_order_relaxed);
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
    if (t_clock.started == getpid()) return;
    t_clock.started = getpid();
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
    if (!t_clock.owed.load(std::memory_order_relaxed)) return;
    SliceBusy busy;
    uint64_t owed = t_clock.owed.exchange(0, std::memory_order_relaxed);
    if (t_clock.counters.load(std::memory_order_relaxed) != c || c->tick_hit) return;
    // Up to the run's limit: an enclosing run pays only for the time the
    // inner one was allowed.
    if (c->tick_limit && owed >= c->tick_limit - c->ticks) {
        owed = c->tick_limit - c->ticks;
        c->tick_hit = 1;
    }
    t_clock.time.fetch_add(owed, std::memory_order_relaxed);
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
          c->mem_hit, t_clock.running.load(std::memory_order_relaxed),
          t_clock.counters.load(std::memory_order_relaxed)};
    // What the enclosing run of this state owes is charged before this
    // run's account opens.
    if (t_clock.counters.load(std::memory_order_relaxed) == c) _charge_slices(c);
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
    if (t_clock.counters.load(std::memory_order_relaxed) != c)
        t_clock.owed.store(0, std::memory_order_relaxed);
    if (t_clock.runs_n < kSliceRuns)
        t_clock.runs[t_clock.runs_n] = {c, c->ticks, c->allocs,
                                        t_clock.slices.load(std::memory_order_relaxed),
                                        t_clock.time.load(std::memory_order_relaxed)};
    t_clock.runs_n++;
    t_clock.counters.store(c, std::memory_order_relaxed);
    t_clock.running.store(L, std::memory_order_relaxed);
}

bool _run_spent(SandboxCounters const* c) { return c->tick_hit || c->mem_hit; }

void _run_leave(SandboxCounters* c, SandboxSaved const& s) {
    uint64_t inner_bytes = c->byte_limit;
    int inner_mem_hit = c->mem_hit;
    {
        SliceBusy busy;
        if (s.counters != c) t_clock.owed.store(0, std::memory_order_relaxed);
        t_clock.runs_n--;
        t_clock.running.store(s.running, std::memory_order_relaxed);
        t_clock.counters.store(s.counters, std::memory_order_relaxed);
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

int mods_lua_pcall_top(lua_State* L) {
    int base = lua_gettop(L);
    lua_pushcfunction(L, traceback);
    lua_insert(L, base);
    int status = lua_pcall(L, 0, 0, base);
    lua_remove(L, base);
    return status;
}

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
        status = mods_lua_pcall_top(L);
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

void mods_lua_register_sandbox(lua_State* L) {
    lua_register(L, "k2_sandbox", _k2_sandbox);
    lua_register(L, "k2_compile", _k2_compile);
    lua_register(L, "k2_sandbox_stats", _k2_sandbox_stats);
}

void mods_lua_run_enter(lua_State* L, uint64_t ticks, uint64_t byte_ceiling, SandboxSaved* s) {
    _run_enter(L, _counters(L), ticks, byte_ceiling, s);
}

void mods_lua_run_leave(lua_State* L, SandboxSaved const& s) { _run_leave(_counters(L), s); }

bool mods_lua_run_spent(lua_State* L) { return _run_spent(_counters(L)); }

bool mods_lua_run_active(lua_State* L) { return _counters(L)->depth > 0; }

int mods_lua_run_status(lua_State* L, int status) { return _limit_status(L, _counters(L), status); }

uint64_t mods_lua_bytes_left(lua_State* L, uint64_t no_limit) {
    SandboxCounters const* c = _counters(L);
    if (c->depth == 0 || !c->byte_limit) return no_limit;
    return c->byte_limit > c->bytes_used ? c->byte_limit - c->bytes_used : 0;
}

bool mods_lua_refuse_growth(lua_State* L, double bytes) {
    SandboxCounters* c = _counters(L);
    if (!c->byte_limit || (double)c->bytes_used + bytes <= (double)c->byte_limit) return false;
    c->mem_hit = 1;
    return true;
}

lua_State* mods_lua_slice_thread() { return t_clock.running.load(std::memory_order_relaxed); }

void mods_lua_set_slice_thread(lua_State* L) { t_clock.running.store(L, std::memory_order_relaxed); }
