// The mod lifecycle on real Lua states: parameters from the command line
// and the login, automatic reloads, the screen chosen by "state", and an
// in-process headless Game running a mod with its crash policy and daily
// restart on an injected clock. Last, the real program.
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "game_server.h"
#include "game_web.h"
#include "game_video.h"
#include "mods_fixture.h"
#include "net.h"
#include "states.h"
#include "zem_driver.h"
#include "test_clock.h"

namespace {

struct Argv {
    std::vector<std::string> words;
    std::vector<char*> ptrs;
    explicit Argv(std::vector<std::string> w) : words(std::move(w)) {
        for (auto& s : words) ptrs.push_back(&s[0]);
    }
};

TEST_F(ModsFixture, CommandLinePairsBecomeParameters) {
    Argv a({"kestro2", "-map", "big", "-state", "play", "-a", "-b", "c", "-headless", "-port", "9000",
            "-mod", "m.lua", "-name", "ann"});
    game->argc = (int)a.ptrs.size();
    game->argv = a.ptrs.data();
    game->port = 9000;
    start("function init() end\n");
    EXPECT_EQ(api().param_get("map").__str__(), "big");
    EXPECT_EQ(api().param_get("state").__str__(), "menu");  // the defaults win
    EXPECT_EQ(api().param_get("a").__str__(), "-b");
    EXPECT_EQ(api().param_get("b").__str__(), "c");
    EXPECT_EQ(api().param_get("mod").__type__(), VAR_NONE);
    EXPECT_EQ(api().param_get("name").__str__(), "");
    EXPECT_EQ(api().param_get("headless").__num__(), 1);
    EXPECT_EQ(api().param_get("port").__type__(), VAR_NUMBER);
    EXPECT_EQ(api().param_get("port").__num__(), 9000);
    EXPECT_EQ(api().param_get("platform").__str__(), "Linux");
    EXPECT_EQ(api().param_get("speed").__num__(), 1);
    game->argc = 0;
    game->argv = nullptr;
}

TEST_F(ModsFixture, LoginServerReplacesThePort) {
    game->port = 9000;
    snprintf(game->login_server, sizeof game->login_server, "%s", "match.example:7001");
    snprintf(game->login_token, sizeof game->login_token, "%s", "tok");
    start("function init() end\n");
    EXPECT_EQ(api().param_get("host").__str__(), "match.example");
    EXPECT_EQ(api().param_get("port").__type__(), VAR_STRING);
    EXPECT_EQ(api().param_get("port").__str__(), "7001");
    EXPECT_EQ(api().param_get("token").__str__(), "tok");
}

void set_mtime(std::string const& path, time_t t) {
    struct timeval tv[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimes(path.c_str(), tv), 0);
}

TEST_F(ModsFixture, ReloadsAChangedFileOnceItIsTwoSecondsOld) {
    time_t now = time(nullptr);
    write("lib.lua", "lib = 1\n");
    start("require('lib') require('mod_json') runs = (runs or 0) + 1 function init() end\n");
    set_mtime(dir + "/lib.lua", now - 100);
    for (ModScript& s : api().scripts)
        if (s.file == "lib.lua") s.mtime = now - 100;

    // Saved just now: left for a later check.
    write("lib.lua", "lib = 2\n");
    set_mtime(dir + "/lib.lua", now);
    _mods_reload_auto_forget();
    mods_loop(*game);
    EXPECT_EQ(out("k2.out = runs .. lib"), "11");

    // Old enough: the main file runs again, the built-ins stay loaded.
    set_mtime(dir + "/lib.lua", now - 10);
    _mods_reload_auto_forget();
    mods_loop(*game);
    EXPECT_EQ(out("k2.out = runs .. lib"), "22");  // files are read afresh
    EXPECT_EQ(out("k2.out = json.encode({2})"), "[2]");
    EXPECT_TRUE(game->mods->is_okay());
    EXPECT_TRUE(api().scripts[0].main);
    EXPECT_EQ(api().scripts[0].file, "main.lua");
    // A second check within the same second does nothing.
    mods_loop(*game);
    EXPECT_EQ(out("k2.out = runs"), "2");
}

TEST_F(ModsFixture, WindowedStateTable) {
    game->headless = 0;
    states_init(*game);
    for (char const* n : {"menus_login", "menus_settings_audio", "menus_error", "menus_main"})
        GameView::register_state(n, placeholder_state_new(*game, n));
    start("function init() end\n");
    struct Row {
        char const* from;
        char const* state;
        int player2;
        char const* want;
    } rows[] = {
        {"menus_main", "play", 0, "states_play"},
        {"menus_main", "play", 2, "states_play2"},
        {"states_play", "xpause", 2, "states_play"},
        {"states_play", "xpause", 0, "states_pause"},
        {"menus_main", "menu", 0, "states_menu"},
        {"menus_main", "login", 0, "menus_login"},
        {"menus_main", "tabs", 0, "states_tabs"},
        {"menus_main", "xtabs", 0, "states_tabs"},
        {"menus_main", "xlobby", 0, "states_xlobby"},  // placeholders never answer "split"
        {"menus_settings_audio", "lobby", 0, "menus_settings_audio"},
        {"menus_settings_audio", "play", 0, "states_play"},
        {"menus_error", "play", 0, "menus_error"},
        {"menus_main", "unknown", 0, "menus_main"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(std::string(r.from) + " " + r.state);
        game->view.next(r.from, -1);
        api().params["state"] = var(r.state);
        api().params["player2"] = var(r.player2);
        mods_loop(*game);
        EXPECT_STREQ(game->view.current, r.want);
    }
    api().params["state"] = var("exit");
    mods_loop(*game);
    EXPECT_EQ(game->quit, 1);
    mods_deinit(*game);
    GameView::unregister_states();
}

// The restart calls init whatever the load of the main file left behind:
// a missing or broken file is reported by the loader, and a mod with no
// init stops on the call's error.
TEST_F(ModsFixture, RestartCallsInitWhateverTheMainFileLeft) {
    struct Row {
        char const* name;
        char const* text;      // null: no file
        bool okay;             // still running after the restart
        char const* console;   // a console line holds this
    } const rows[] = {
        {"missing", nullptr, false, "file missing"},
        {"a syntax error", "function init(\n", false, "init"},
        {"no init", "x = 1\n", false, "init"},
        {"raises after init is defined", "function init() k2.ran = 1 end\nerror('late')\n", true, "late"},
        {"sound", "function init() k2.ran = 1 end\n", true, nullptr},
    };
    for (Row const& r : rows) {
        SCOPED_TRACE(r.name);
        std::remove((dir + "/main.lua").c_str());
        if (r.text) write("main.lua", r.text);
        snprintf(game->mod_file, sizeof game->mod_file, "%s/main.lua", dir.c_str());
        mods_restart(*game, 1, var(VAR_DICT, 0));
        ASSERT_NE(game->mods, nullptr);
        EXPECT_EQ(game->mods->is_okay(), r.okay);
        if (r.okay) {
            EXPECT_EQ(api().param_get("ran").__num__(), 1);
        }
        if (r.console) {
            EXPECT_TRUE(log_has(r.console));
        }
        // The call's error is the Lua error of a missing init, nothing the
        // restart made up.
        if (!r.okay) {
            EXPECT_TRUE(log_has("attempt to call")) << api().log.front();
        }
    }
}

// The idle test holds only while every condition does: a dedicated server
// with its endpoint and nobody connected, no account-service request
// waiting, and a mod whose state is "empty", "galaxy" or "idle".
TEST_F(ModsFixture, IdleOnlyWhenEveryConditionHolds) {
    enum Mod { NONE, RUNS, STOPPED };
    struct Row {
        char const* name;
        int headless;
        bool server;
        bool peer;
        bool web;
        Mod mod;
        char const* state;
        bool idle;
    } const rows[] = {
        {"nobody on it, idle", 1, true, false, false, RUNS, "idle", true},
        {"state empty", 1, true, false, false, RUNS, "empty", true},
        {"state galaxy", 1, true, false, false, RUNS, "galaxy", true},
        {"state play", 1, true, false, false, RUNS, "play", false},
        {"no server endpoint", 1, false, false, false, RUNS, "idle", false},
        {"a stopped mod, no server endpoint", 1, false, false, false, STOPPED, "idle", false},
        {"a stopped mod with its endpoint", 1, true, false, false, STOPPED, "idle", true},
        {"no mod", 1, true, false, false, NONE, "idle", false},
        {"a window", 0, true, false, false, RUNS, "idle", false},
        {"a connected peer", 1, true, true, false, RUNS, "idle", false},
        {"a web request waiting", 1, true, false, true, RUNS, "idle", false},
    };
    for (Row const& r : rows) {
        SCOPED_TRACE(r.name);
        mods_deinit(*game);
        game->headless = r.headless;
        if (r.mod != NONE) start(r.mod == RUNS ? "function init() end\n" : "function init() error('x') end\n");
        if (r.mod == STOPPED) {
            ASSERT_FALSE(game->mods->is_okay());
        }
        if (game->mods_api) api().params["state"] = var(r.state);
        if (r.server) {
            ASSERT_TRUE(game_server_init(*game, 0, ""));
        }
        NetClient peer;
        if (r.peer) {
            peer.init("127.0.0.1", game->server->port, "u1", "alice", "");
            ASSERT_TRUE(peer.open());
            for (int i = 0; i < 500 && game->server->count_peers() == 0; i++) {
                peer.loop(0);
                game->server->loop(10);
            }
            ASSERT_GT(game->server->count_peers(), 0);
        }
        if (r.web) {
            game_web_init();
            ASSERT_TRUE(game_web_set_service("127.0.0.1:9"));
            game->do_action("test_echo", "x");
            ASSERT_GT(game_web_queue_size(), 0);
        }
        EXPECT_EQ(game_server_is_idle(*game), r.idle);
        EXPECT_EQ(game_server_blocking_ok(*game), r.idle);
        if (r.web) game_web_init();  // the request is dropped
        peer.deinit();
        game_server_deinit(*game);
    }
    game->headless = 1;
}

int64_t g_now_us = 0;
int64_t test_clock() { return g_now_us; }
// The server's waits pass on the injected clock, not in real time.
void test_sleep(int ms) { g_now_us += (int64_t)ms * 1000; }

// A headless Game started the way main does it, on an injected clock.
class ModsServer : public ::testing::Test {
protected:
    void SetUp() override {
        dir = docs.root + "/mod";
        ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
        g_now_us = 1000000;
        zem_clock_set(test_clock, test_sleep);
        driver_timer_reset_ticks();
    }
    void TearDown() override {
        if (game) game->deinit();
        game.reset();
        zem_clock_set(nullptr, nullptr);
        game_mods_hooks_set(GameModsHooks{nullptr, nullptr});
    }
    void boot(std::string const& main, char const* crash) {
        std::ofstream(dir + "/main.lua") << main;
        path = dir + "/main.lua";
        argv = std::make_unique<Argv>(std::vector<std::string>{"kestro2", "-headless", "-mod", path,
                                                               "-crash", crash});
        game = std::make_unique<Game>();
        game->args((int)argv->ptrs.size(), argv->ptrs.data());
        game->init();
    }
    void frames(int n, int ms = 17) {
        for (int i = 0; i < n && !game->quit; i++) {
            g_now_us += (int64_t)ms * 1000;
            game->loop();
        }
    }
    // Starts of the mod so far: each start adds a byte to its saved data.
    size_t starts() { return driver_cloud_load("main.bin").size(); }

    ShellTempDocs docs;
    std::string dir, path;
    std::unique_ptr<Argv> argv;
    std::unique_ptr<Game> game;
};

char const kCountingFailingMod[] =
    "k2.data = (k2.data or '') .. 'x'\n"
    "function init() error('broken') end\n";

TEST_F(ModsServer, CrashWaitLeavesTheModStopped) {
    boot(kCountingFailingMod, "wait");
    // A stopped mod with no endpoint is no idle server: its frames do not
    // wait for traffic.
    int64_t before = g_now_us;
    frames(30);
    EXPECT_EQ(g_now_us - before, 30 * 17000);
    EXPECT_EQ(game->quit, 0);
    EXPECT_FALSE(game->mods->is_okay());
    EXPECT_EQ(starts(), 1u);
}

TEST_F(ModsServer, CrashExitEndsTheServer) {
    boot(kCountingFailingMod, "exit");
    frames(1);
    EXPECT_EQ(game->quit, 1);
    EXPECT_EQ(game->exit_status, GAME_EXIT_MOD_FAILED);
}

TEST_F(ModsServer, CrashRestartBacksOff) {
    boot(kCountingFailingMod, "restart");
    frames(1);
    EXPECT_EQ(starts(), 2u);  // the first restart comes at once
    frames(30);               // half a second: no restart every frame
    EXPECT_EQ(starts(), 2u);
    frames(40);               // past one second
    EXPECT_EQ(starts(), 3u);
    frames(70);               // the next pause is two seconds
    EXPECT_EQ(starts(), 3u);
    frames(60);
    EXPECT_EQ(starts(), 4u);
    EXPECT_EQ(game->quit, 0);
}

// A port that cannot be had ends the server with the endpoint's status,
// under every crash policy: "restart" does not try again.
TEST_F(ModsServer, HostFailureEndsTheServerUnderEveryPolicy) {
    NetServer taken;
    taken.init("", 0, "server", "Server", "");
    ASSERT_TRUE(taken.open());
    for (char const* crash : {"wait", "exit", "restart"}) {
        SCOPED_TRACE(crash);
        size_t before = starts();
        boot("k2.data = (k2.data or '') .. 'x'\n"
             "function init() k2_net_host(" + std::to_string(taken.port) + ", '') end\n",
             crash);
        EXPECT_EQ(game->server, nullptr);
        frames(5);
        EXPECT_EQ(game->quit, 1);
        EXPECT_EQ(game->exit_status, GAME_EXIT_HOST_FAILED);
        EXPECT_EQ(starts(), before + 1);
        game->deinit();
        game.reset();
    }
    taken.deinit();
}

TEST_F(ModsServer, RunsTheModAndQuitsOnState) {
    boot("k2.data = (k2.data or '') .. 'x'\n"
         "local n = 0\n"
         "function init() end\n"
         "function loop(t) n = n + 1 if n == 5 then k2.state = 'quit' end end\n",
         "wait");
    frames(10);
    EXPECT_EQ(game->quit, 1);
    EXPECT_TRUE(game->mods->is_okay());
    EXPECT_EQ(game->exit_status, 0);
}

TEST_F(ModsServer, IdleServerRestartsDaily) {
    boot("k2.data = (k2.data or '') .. 'x'\n"
         "function init() k2.state = 'idle' k2_net_ok = true end\n",
         "wait");
    frames(1);
    EXPECT_FALSE(game_server_is_idle(*game));  // no server endpoint yet
    ASSERT_TRUE(game_server_init(*game, 0, ""));
    EXPECT_TRUE(game_server_is_idle(*game));
    game->mods_api->params["state"] = var("play");
    EXPECT_FALSE(game_server_is_idle(*game));
    game->mods_api->params["state"] = var("idle");

    // Exactly one day of ticks is not yet more than a day.
    g_now_us += (86400000LL - driver_timer_get_ticks()) * 1000;
    game->loop();
    EXPECT_EQ(starts(), 1u);
    g_now_us += 1000;
    game->loop();
    EXPECT_EQ(starts(), 2u);
    EXPECT_LT(driver_timer_get_ticks(), 1000);  // the tick counter starts again
    frames(5);
    EXPECT_EQ(starts(), 2u);
}

// The real program.
class ModsBinary : public ::testing::Test {
protected:
    void SetUp() override {
        dir = docs.root + "/mod";
        ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
    }
    // Runs the program to its end (20 s bound); the exit status, or -1.
    int run(std::string const& main, std::vector<std::string> args) {
        std::ofstream(dir + "/main.lua") << main;
        pid_t pid = fork();
        if (pid == 0) {
            std::string out = dir + "/out.txt";
            freopen(out.c_str(), "w", stdout);
            dup2(fileno(stdout), 2);
            std::vector<std::string> words = {ZEM_GAME_EXE, "-headless", "-mod", dir + "/main.lua"};
            for (auto& w : args) words.push_back(w);
            std::vector<char*> argv;
            for (auto& w : words) argv.push_back(&w[0]);
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        for (int i = 0; i < 2000; i++) {
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            usleep(10000);
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    ShellTempDocs docs;
    std::string dir;
};

TEST_F(ModsBinary, QuitStateEndsTheProgram) {
    EXPECT_EQ(run("function init() k2.state = 'quit' end\n", {}), 0);
}

TEST_F(ModsBinary, SpinningInitUnderCrashExitEnds) {
    EXPECT_EQ(run("function init() while true do end end\n", {"-crash", "exit"}),
              GAME_EXIT_MOD_FAILED);
}

TEST_F(ModsBinary, QuitStateUnderCrashExitEndsWithZero) {
    EXPECT_EQ(run("function init() k2.state = 'quit' end\n", {"-crash", "exit"}), 0);
}

}  // namespace
