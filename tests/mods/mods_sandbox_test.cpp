// The Lua host's sandbox on real Lua states: what is visible, the run
// budgets (ticks and memory) with nesting, coroutines and pcall, the C
// functions the instruction hook cannot see, k2_compile and the stats.
#include <lua.hpp>

#include "mods_fixture.h"

namespace {

// Fixture for tests that need a loaded script but no work of its own: init is empty, so whatever a
// test sees comes from the Lua it passes to run() or out() afterwards.
class ModsSandbox : public ModsFixture {
protected:
    void SetUp() override {
        ModsFixture::SetUp();
        start("function init() end\n");
    }
};

// The Lua rows call k2_sandbox(function, ticks, memory), which returns true, or false and a
// message. A limit of 0 sets no limit of its own for that run. The rows run in order on one Lua
// state, so they must not leave globals behind: the k2_compile environment row expects the global
// y to be nil.
TEST_F(ModsSandbox, Table) {
    struct Row {
        char const* what;
        char const* lua;  // sets k2.out
        // The expected text is several results joined without separators. "falsenotrue" means the
        // run failed, the line after pcall never ran ("no"), and the message was the instruction
        // limit. In "false23", step() already returned 1 inside the first run, where it was thrown
        // away, so the two later calls give 2 and 3. In "truetrue2,10", f(1) yields 1 + 1, then
        // f(5) makes the yield return 5, which is doubled.
        char const* want;
    } rows[] = {
        {"whitelist", "k2.out = tostring(load) .. tostring(io) .. tostring(debug) .. "
                      "tostring(string.dump) .. tostring(setmetatable) .. tostring(rawget) .. "
                      "tostring(collectgarbage) .. tostring(package)",
         "nilnilnilnilnilnilnilnil"},
        {"string metatable is the cut-down table",
         "k2.out = tostring(('').dump) .. ',' .. ('abc'):upper() .. ',' .. ('x'):rep(3)", "nil,ABC,xxx"},
        {"pcall around a spin",
         "local after = 'no'\n"
         "local ok, msg = k2_sandbox(function() pcall(function() while true do end end) after = 'yes' end, 10, 0)\n"
         "k2.out = tostring(ok) .. after .. tostring(msg:find('instruction limit exceeded') ~= nil)",
         "falsenotrue"},
        {"a coroutine made outside the run",
         "local co = coroutine.create(function() while true do end end)\n"
         "local ok, msg = k2_sandbox(function() coroutine.resume(co) end, 10, 0)\n"
         "k2.out = tostring(ok) .. tostring(msg:find('instruction limit exceeded') ~= nil)",
         "falsetrue"},
        {"a leaked coroutine used later, inside and outside a run",
         "local spin, step\n"
         "k2_sandbox(function()\n"
         "  spin = coroutine.create(function() while true do end end)\n"
         "  step = coroutine.wrap(function() local i = 0 while true do i = i + 1 coroutine.yield(i) end end)\n"
         "  step() while true do end end, 5, 0)\n"
         "local ok = k2_sandbox(function() coroutine.resume(spin) end, 10, 0)\n"
         "k2.out = tostring(ok) .. step() .. step()",
         "false23"},
        {"nested run, then heavy work",
         "local inner\n"
         "local ok = k2_sandbox(function()\n"
         "  inner = k2_sandbox(function() local x = 0 for i = 1, 100 do x = x + i end end, 50, 0)\n"
         "  while true do end end, 20, 0)\n"
         "k2.out = tostring(inner) .. tostring(ok)",
         "truefalse"},
        {"an inner run gets no more than is left",
         "local ok = k2_sandbox(function() k2_sandbox(function() while true do end end, 1e9, 0)\n"
         "  local x = 1 end, 10, 0)\n"
         "k2.out = tostring(ok)",
         "false"},
        {"an inner run's memory limit nests too",
         "local ok = k2_sandbox(function() local t = {}\n"
         "  k2_sandbox(function() for i = 1, 1e6 do t[i] = i end end, 0, 1e6)\n"
         "  t.x = 1 end, 0, 64)\n"
         "k2.out = tostring(ok)",
         "false"},
        {"string.rep of nothing returns at once",
         "local ok = k2_sandbox(function() string.rep('', 1e9) string.rep('', 1e15) end, 10, 0)\n"
         "k2.out = tostring(ok)",
         "true"},
        {"string.rep beyond the memory left",
         "local ok, msg = k2_sandbox(function() local s = string.rep('x', 1e9) end, 0, 1024)\n"
         "k2.out = tostring(ok) .. tostring(msg:find('not enough memory') ~= nil)",
         "falsetrue"},
        {"pattern backtracking counts",
         "local s, p = ('a'):rep(60), ('a*'):rep(5) .. 'b'\n"
         "local ok, msg = k2_sandbox(function() string.find(s, p) end, 10, 0)\n"
         "k2.out = tostring(ok) .. tostring(msg:find('instruction limit exceeded') ~= nil)",
         "falsetrue"},
        {"big results of C functions count",
         "local s = string.rep('x', 1e7)\n"
         "local ok, msg = k2_sandbox(function() for i = 1, 1e6 do local u = string.upper(s) end end, 100, 0)\n"
         "k2.out = tostring(ok) .. tostring(msg:find('instruction limit exceeded') ~= nil)",
         "falsetrue"},
        {"sorting big tables counts",
         "local t = {} for i = 1, 1e5 do t[i] = i end\n"
         "local ok, msg = k2_sandbox(function() for i = 1, 1e6 do table.sort(t) end end, 100, 0)\n"
         "table.sort(t, function(a, b) return a > b end)\n"
         "k2.out = tostring(ok) .. tostring(msg:find('instruction limit exceeded') ~= nil) .. t[1]",
         "falsetrue100000"},
        {"error() without a value",
         "local ok, msg = k2_sandbox(function() error() end, 0, 0)\n"
         "k2.out = tostring(ok) .. ',' .. msg:sub(1, 18)",
         "false,(no error message)"},
        {"memory limit, pcall inside cannot go on",
         "local after = 'no'\n"
         "local ok, msg = k2_sandbox(function() pcall(function() local t = {} for i = 1, 1e7 do t[i] = i end end)\n"
         "  local t = {} for i = 1, 100 do t[i] = {} end after = 'yes' end, 0, 100)\n"
         "k2.out = tostring(ok) .. after",
         "falseno"},
        {"negative, NaN and huge limits",
         "local a = k2_sandbox(function() local t = {} for i = 1, 1e4 do t[i] = i end end, -1, -1)\n"
         "local b = k2_sandbox(function() local t = {} for i = 1, 1e4 do t[i] = i end end, 0/0, 2^54)\n"
         "local c = k2_sandbox(function() local x = 0 for i = 1, 1e4 do x = x + i end end, 2^80, 0)\n"
         "k2.out = tostring(a) .. tostring(b) .. tostring(c)",
         "truetruetrue"},
        {"coroutine arguments are checked under their own names",
         "local _, a = pcall(coroutine.wrap, 5)\n"
         "local _, b = pcall(coroutine.resume, 5)\n"
         "local f = coroutine.wrap(function(x) return coroutine.yield(x + 1) * 2 end)\n"
         "k2.out = tostring(a:find('wrap', 1, true) ~= nil) .. tostring(b:find('resume', 1, true) ~= nil)"
         " .. f(1) .. ',' .. f(5)",
         "truetrue2,10"},
        {"string methods after failed runs",
         "k2_sandbox(function() while true do end end, 1, 0)\n"
         "k2_sandbox(function() error('x') end, 0, 0)\n"
         "k2.out = ('abc'):sub(2, 3) .. ('%d'):format(7)",
         "bc7"},
        {"strings have no methods inside a run",
         "local ok = k2_sandbox(function() local n = ('x'):len() end, 0, 0)\n"
         "k2.out = tostring(ok) .. ('x'):len()",
         "false1"},
        {"k2_compile refuses bytecode",
         "local ok, msg = pcall(k2_compile, '\\27Lua')\n"
         "k2.out = tostring(ok) .. msg",
         "falseinvalid string"},
        {"k2_compile of bad syntax",
         "local f, msg = k2_compile('x = = 1')\n"
         "k2.out = tostring(f) .. ',' .. msg:sub(1, 20)",
         "nil,[string \"script\"]:1:"},
        {"k2_compile with an environment",
         "local env = {}\n"
         "local f = k2_compile('y = 40 + 2', env)\n"
         "f()\n"
         "k2.out = tostring(env.y) .. tostring(y)",
         "42nil"},
        {"stats of a 5-tick run",
         "k2_sandbox(function() while true do end end, 5, 0)\n"
         "local t, kb = k2_sandbox_stats()\n"
         "k2.out = t",
         "5"},
        {"stats count memory",
         "k2_sandbox(function() local t = {} for i = 1, 1e5 do t[i] = i end end, 0, 0)\n"
         "local t, kb = k2_sandbox_stats()\n"
         "k2.out = tostring(kb >= 1024)",
         "true"},
        {"argument count",
         "local ok, msg = pcall(k2_sandbox, function() end, 1)\n"
         "k2.out = msg",
         "incorrect number of arguments"},
    };
    for (auto const& r : rows) {
        // Names the row in a failure, as the same two checks below serve all rows.
        SCOPED_TRACE(r.what);
        EXPECT_EQ(out(r.lua), r.want);
        // A limit hit inside k2_sandbox is handed back to the calling script as a result, so it
        // must not stop the mod. The next row also needs the mod running.
        EXPECT_TRUE(game->mods->is_okay());
    }
}

// Here the limits belong to calls made by the host, with no k2_sandbox around them, so exceeding
// one stops the whole mod. Three entries are tried in turn: an event, a frame's loop and the
// running of a script text. The order matters, since each run() also brings back the mod that the
// step before it stopped.
TEST_F(ModsSandbox, HostCallsHaveABudget) {
    // A spinning event stops the mod instead of the program.
    run("function event(e) while true do end end");
    // The handler never reads the event, so its type is arbitrary.
    var e(VAR_DICT, 0);
    e["type"] = var("x");
    game->mods->event(e);
    EXPECT_FALSE(game->mods->is_okay());
    EXPECT_TRUE(log_has("instruction limit exceeded"));
    // pcall in a host call cannot outlast it either.
    run("function loop() pcall(function() while true do end end) k2.after = 1 end");
    EXPECT_TRUE(game->mods->is_okay());  // the script revived the mod
    // The pcall catches the first limit error and returns normally. Only a budget that stays spent
    // keeps the next statement, k2.after = 1, from running.
    game->mods->loop(0.016f);
    EXPECT_FALSE(game->mods->is_okay());
    // VAR_NONE means the parameter was never set, so the script ended inside or right after the
    // pcall.
    EXPECT_EQ(api().param_get("after").__type__(), VAR_NONE);
    // So does memory.
    run("t = {} for i = 1, 1e8 do t[i] = i end");
    EXPECT_TRUE(log_has("not enough memory"));
    // The count must stay below the limit even after the failure: the allocation that would have
    // crossed it was refused and must not be counted as used.
    EXPECT_LT(host().counters.bytes_used, (uint64_t)MODS_LUA_RUN_BYTES);
}

// Uses the base fixture because it needs an init of its own. With both limits 0 the inner run is
// bounded only by its caller's budget.
TEST_F(ModsFixture, UnlimitedSandboxInInitTakesWhatInitHasLeft) {
    start("function init() k2_sandbox(function() while true do end end, 0, 0)\n"
          "  k2.after = 1 end\n");
    game->mods->init();
    // init's budget is spent by the inner run: nothing after it runs.
    EXPECT_EQ(api().param_get("after").__type__(), VAR_NONE);
    // Unlike the failed runs in the table test, this one stops the mod, because the budget that
    // ran out was init's own and not a smaller one given to the inner run.
    EXPECT_FALSE(game->mods->is_okay());
    EXPECT_TRUE(log_has("instruction limit exceeded"));
}

// A sandboxed run that fails after spending its caller's memory: copying
// its message fails too, and strings must keep their methods afterwards.
TEST_F(ModsFixture, StringMethodsSurviveARunThatSpendsItsCaller) {
    start("function init() end\n");
    // In both texts a pcall swallows the memory error while t still holds the tables, so error()
    // is raised with almost nothing left. The first raises a long string made beforehand, and
    // level 0 adds no position to it; its t belongs to the run. The second keeps t in the calling
    // chunk, so that memory is still held when k2_sandbox returns, and its error('x') has to build
    // a new string with the position in front.
    char const* runs[] = {
        "local S = string.rep('q', 100)\n"
        "k2_sandbox(function() local t = {} pcall(function() while true do t[#t+1] = {} end end)"
        " error(S, 0) end, 0, 0)",
        "local t = {}\n"
        "k2_sandbox(function() pcall(function() while true do t[#t+1] = {} end end) error('x') end, 0, 0)",
    };
    for (char const* code : runs) {
        run(code);
        // A method call on a string goes through the metatable shared by all strings. Strings have
        // no methods inside a run, so they must be given back on this failing path too.
        EXPECT_EQ(out("k2.out = ('abc'):upper()"), "ABC") << code;
    }
}

// Finalizers run with hooks off, outside every limit: a mod must not get
// one, not even through a metatable the built-in scripts use.
TEST_F(ModsFixture, NoFinalizersForMods) {
    start("function init() end\n");
    // Lua marks an object for finalization when setmetatable is called and __gc is already in the
    // metatable, so refusing at that moment is enough. Adding the field to the shared metatable
    // succeeds; building item 7 with it is what fails. Clearing cache entry 7 keeps the later
    // k2.item(7) from being answered by anything this call left.
    std::string refused = out("_k2_object_meta.__gc = function() while true do end end\n"
                              "local ok, e = pcall(k2.item, 7)\n"
                              "_k2_object_cache[7] = nil\n"
                              "k2.out = tostring(ok) .. ' ' .. tostring(e)");
    // rfind with position 0 can match only at the start, so this is a prefix test: pcall returned
    // false.
    EXPECT_EQ(refused.rfind("false ", 0), 0u) << refused;
    // Searched for anywhere in the text, as other words may stand before the message.
    EXPECT_NE(refused.find("setmetatable: a metatable with __gc is refused"), std::string::npos) << refused;
    // A full collection has nothing to finalize (a marked object would spin
    // here for ever).
    lua_gc(host().L, LUA_GCCOLLECT, 0);
    // Without __gc the built-ins' objects work as ever.
    EXPECT_EQ(out("_k2_object_meta.__gc = nil\n"
                  "k2.out = tostring(k2.item(7))"), "7");
}

// error() raises nil, which has no text to log, so the host must put its placeholder there instead
// of using the value as a string.
TEST_F(ModsFixture, ErrorWithoutValueIsReported) {
    start("function init() error() end\n");
    game->mods->init();
    EXPECT_FALSE(game->mods->is_okay());
    EXPECT_TRUE(log_has("(no error message)"));
}

TEST_F(ModsFixture, PrintWritesConsoleLines) {
    start("function init() print('a', 'b') print(1, nil, true) end\n");
    game->mods->init();
    // An ASSERT, since the indexes 0 to 4 below would read past the end of a shorter log. Five is
    // two values from the first print and three from the second.
    ASSERT_GE(api().log.size(), 5u);
    // Newest first: the pieces of each write are separate lines.
    EXPECT_EQ(api().log[0], "true");
    EXPECT_EQ(api().log[1], "nil");
    EXPECT_EQ(api().log[2], "1");
    EXPECT_EQ(api().log[3], "b");
    // The first value printed is the oldest of the five, hence the highest index.
    EXPECT_EQ(api().log[4], "a");
}

TEST_F(ModsFixture, BindingsLeakNothingWhenTheyRaise) {
    // Run under the sanitizers: a raise after the key was read must free it.
    start("function init() end\n");
    // A table is not accepted as a value, so each of the 100000 calls raises after its
    // 64-character key was read, and n counts them. A key lost per call would add up to over 6 MB.
    // The last call fetches the message, which is joined to n without a separator.
    EXPECT_EQ(out("local n = 0\n"
                  "for i = 1, 1e5 do if not pcall(k2_param_set, ('k'):rep(64), {}) then n = n + 1 end end\n"
                  "local ok, msg = pcall(k2_param_set, 'x', {})\n"
                  "k2.out = n .. msg"),
              "100000null string");
}

}  // namespace
