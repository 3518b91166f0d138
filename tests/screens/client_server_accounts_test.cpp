// The shipped client mod (mod_client.lua) in the real shell under Xvfb,
// joined to a bare server (real ENet on loopback) that sends it what a test
// names: what the server's states and pages make the program write (the
// screen switches, their transitions and first paints, the pages' builds)
// is charged to the server's log account, whenever the mod applies them
// and whenever the switch itself runs; the player's own switches are not.
#include <SDL.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "bare_server.h"
#include "game_client.h"
#include "html2gui.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "net.h"
#include "shell_game.h"
#include "trans.h"
#include "zem_log.h"

namespace {

// Every log line from its start, with the account it was charged to (null:
// the program's own).
class AccountLines {
public:
    AccountLines() {
        lines().clear();
        zem_log_set_sink(record);
    }
    ~AccountLines() { zem_log_set_sink(nullptr); }
    AccountLines(AccountLines const&) = delete;
    AccountLines& operator=(AccountLines const&) = delete;

    struct Line {
        ZemLogAccount const* account;
        std::string text;
    };
    static std::vector<Line>& lines() {
        static std::vector<Line> v;
        return v;
    }
    // Lines containing text, charged to account (any account when all).
    static int count(std::string const& text, ZemLogAccount const* account, bool all = false) {
        int n = 0;
        for (Line const& l : lines())
            if (l.text.find(text) != std::string::npos && (all || l.account == account)) n++;
        return n;
    }
    // What lines not charged to account said.
    static std::string others(ZemLogAccount const* account) {
        std::string s;
        for (Line const& l : lines())
            if (l.account != account) s += (l.account ? l.account->name() : "(own)") + ": " + l.text;
        return s;
    }

private:
    static void record(char const* line) { lines().push_back({zem_log_source().get(), line}); }
};

class ClientServerAccounts : public ShellGame {
protected:
    void SetUp() override {
        ShellGame::SetUp();
        if (HasFatalFailure()) return;
        bare.init("127.0.0.1", 0, "server", "Server", "");
        ASSERT_TRUE(bare.open());
        snprintf(g->settings.uid, sizeof g->settings.uid, "tester");
        snprintf(g->settings.uname, sizeof g->settings.uname, "tester");
        snprintf(g->mod_file, sizeof g->mod_file, "%s", driver_data_fname("mod_client.lua"));
        var p(VAR_DICT, 0);
        p["host"] = var("127.0.0.1");
        p["port"] = var(std::to_string(bare.port));
        mods_restart(*g, 1, p);
        ASSERT_NE(g->mods_api, nullptr);
        event("onclick", "join");
        ASSERT_NE(g->client, nullptr);
        for (int i = 0; i < 3000 && uid.empty(); i++) frame({});
        ASSERT_FALSE(uid.empty());
        server = zem_log_account_named("server 127.0.0.1:" + std::to_string(bare.port));
    }
    void TearDown() override {
        game_client_deinit(*g);
        bare.deinit();
        ShellGame::TearDown();
        game_trans_reset();  // no part of a step left to the next game's transitions
    }

    // One frame of the program's main loop with the messages the server
    // sent all in the client's inbox before it polls them.
    void frame(BareSent const& sent) {
        bare_deliver(bare, uid, g->client, sent);
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) {}  // the player does nothing
        game_loop();
        game_paint();
    }
    // An event of the player's, as the screens hand it to the mod.
    void event(char const* type, char const* value) {
        var e(VAR_DICT, 0);
        e["type"] = var(type);
        e["value"] = var(value);
        mods_event(*g, e);
    }
    std::string param(char const* key) { return g->mods_api->param_get(key).__str__(); }

    NetServer bare;
    std::string uid;
    ZemLogAccountRef server;
};

// A server flipping the client's state every frame: the screen switches
// and all that comes with them (the "trans:" lines, the chat input saved
// and restored, the fields' focus, the screens' first paints) are the
// server's to pay, and nothing of it is the mod's or the program's own.
// A page the server sends is built on its account too, though the mod sets
// it in its own loop. The player's own switch (Play on) is not the server's.
TEST_F(ClientServerAccounts, TheServerPaysForTheScreensAndPagesItSends) {
    ShellPacedClock paced;  // frames keep their own time, without waiting for it
    for (int i = 0; i < 600 && param("state") != "play"; i++) frame({{"state", "play"}});
    ASSERT_EQ(param("state"), "play");
    for (int i = 0; i < 60; i++) frame({});  // its transition ends
    ZemLogAccountRef const mod = mods_log_account(), page = mods_page_log_account();
    long long const mod_before = mod->written_bytes(), page_before = page->written_bytes();
    long long const server_before = server->written_bytes();
    {
        AccountLines lines;
        for (int i = 0; i < 240; i++) frame({{"state", i % 2 ? "play" : "lobby"}});
        EXPECT_GE(AccountLines::count("trans: ", server.get()), 4);
        EXPECT_GE(AccountLines::count("chat_input_restore", server.get()), 4);
        EXPECT_EQ(AccountLines::others(server.get()), "");
        EXPECT_GT(server->written_bytes(), server_before);
        EXPECT_EQ(mod->written_bytes(), mod_before);
        EXPECT_EQ(page->written_bytes(), page_before);
    }
    {
        // A page nested too deep says so as it is built: by the mod's loop,
        // on the server's account.
        std::string deep;
        for (int i = 0; i < 2 * HTML2GUI_MAX_DEPTH; i++) deep += "<table><tr><td>";
        AccountLines lines;
        frame({{"html", deep + "<p>deep</p>"}});
        for (int i = 0; i < 30 && param("html").find("deep") == std::string::npos; i++) frame({});
        ASSERT_NE(param("html").find("deep"), std::string::npos);
        EXPECT_EQ(AccountLines::count("html2gui: markup nested deeper", nullptr, true), 1);
        EXPECT_EQ(AccountLines::count("html2gui: markup nested deeper", server.get()), 1);
    }
    {
        // The end of the match: the server's result shows its page (a
        // switch on its account); the player's Play on goes back to the
        // match: that switch is the player's doing, not the server's.
        AccountLines lines;
        frame({{"result", "{\"winner\":\"bob\"}"}});
        for (int i = 0; i < 60; i++) frame({});
        ASSERT_EQ(param("state"), "dialog");
        EXPECT_EQ(AccountLines::count("-> states_dialog", server.get()), 1);
        event("onclick", "next");
        for (int i = 0; i < 60; i++) frame({});
        EXPECT_NE(param("state"), "dialog");
        EXPECT_EQ(AccountLines::count("trans: states_dialog", nullptr, true), 1);
        EXPECT_EQ(AccountLines::count("trans: states_dialog", server.get()), 0);
    }
}

}  // namespace
