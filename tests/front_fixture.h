// The whole shell against the stand-in account service, for the front-end
// screens: finding buttons by their onclick text, clicking them, keys, and
// small mods in a data folder of the test's own (links to the built data
// files plus the mods the test writes).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "menus_front.h"
#include "shell_game.h"
#include "trans.h"
#include "web_standin.h"
#include "zem_driver.h"

// The data folder of the front-end tests: a link to every built data file,
// made once per test process. A test writes its own mods over links and
// may remove links; after it, the folder is put back as built.
class FrontDataDir {
public:
    static FrontDataDir& get() {
        static FrontDataDir dir;
        return dir;
    }
    std::string const& path() const { return path_; }
    // Every built file is a link again; what a test wrote goes.
    void restore() {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::path built = ZEM_BINARY_DIR "/data";
        fs::path mine_root = path_;
        for (auto it = fs::recursive_directory_iterator(mine_root, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (it->is_regular_file(ec) && !it->is_symlink(ec)) fs::remove(it->path(), ec);
        }
        for (auto it = fs::recursive_directory_iterator(built, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            fs::path mine = mine_root / it->path().lexically_relative(built);
            if (it->is_directory(ec)) fs::create_directories(mine, ec);
            else if (!fs::is_symlink(fs::symlink_status(mine, ec))) fs::create_symlink(it->path(), mine, ec);
        }
    }

private:
    FrontDataDir() {
        char tmpl[] = "/tmp/zem_data_XXXXXX";
        if (!mkdtemp(tmpl)) return;
        root_ = tmpl;
        std::string dir = root_ + "/data";
        std::string cmd = "cp -rs '" ZEM_BINARY_DIR "/data' '" + dir + "'";
        if (system(cmd.c_str()) == 0) path_ = dir;
    }
    ~FrontDataDir() {
        std::error_code ec;
        if (!root_.empty()) std::filesystem::remove_all(root_, ec);
    }
    std::string root_;
    std::string path_;
};

class FrontGame : public ShellGame {
protected:
    void SetUp() override {
        svc = std::make_unique<StandinService>(standin_args());
        mods_dir = FrontDataDir::get().path();
        ASSERT_FALSE(mods_dir.empty()) << "no data folder of links";
        setenv("ZEM_DATA_DIR", mods_dir.c_str(), 1);
        ShellGame::SetUp();
    }
    void TearDown() override {
        ShellGame::TearDown();
        unsetenv("ZEM_DATA_DIR");
        FrontDataDir::get().restore();
    }
    std::string service_address() override { return svc ? svc->address() : "127.0.0.1:9"; }
    virtual std::vector<std::string> standin_args() { return {}; }
    // Shuts the shell down and starts it again with another stand-in, or
    // with none (then nothing listens at the service's address).
    void restart(std::vector<std::string> args, bool service = true) {
        ShellGame::TearDown();
        svc.reset();
        if (service) svc = std::make_unique<StandinService>(args);
        ShellGame::SetUp();
    }

    void mod(std::string const& name, std::string const& text) {
        std::remove((mods_dir + "/" + name).c_str());  // never write through a link
        std::ofstream f(mods_dir + "/" + name, std::ios::binary);
        f << text;
    }
    // A mod that records its "first" parameter and asks for the play screen.
    void practice_mod(std::string const& name = "mod_practice.lua") {
        mod(name,
            "function init() k2_param_set('seen_first', tostring(k2_param_get('first'))) "
            "k2_param_set('state', 'play') end\n"
            "function loop(t) end\nfunction event(e) end\n");
    }

    void settle() {
        while (game_trans_active()) game_trans_loop(*g, 1.0f);
    }
    std::string current() { return g->view.current; }
    std::vector<std::string> stack() {
        std::vector<std::string> out;
        for (auto const& e : g->view.stack)
            if (e[0]) out.push_back(e);
        return out;
    }
    MenusScreen* screen(char const* name = nullptr) {
        return dynamic_cast<MenusScreen*>(GameView::find_state(name ? name : g->view.current));
    }
    // One frame: loop then paint (the paint lays the widgets out).
    void frame(float dt = 1 / 60.0f) {
        settle();
        g->view.state_loop(dt);
        settle();
        game_trans_fbo0();
        g->view.state_paint();
    }
    // The widget of the current screen whose click action has this value.
    Widget* button(char const* value) {
        MenusScreen* s = screen();
        if (!s) return nullptr;
        for (Widget* w : s->root._list_descendants()) {
            var& a = w->actions[0];
            if (a.__type__() == VAR_DICT && a.__has__(var("value")) && a["value"].__str__() == value) return w;
        }
        return nullptr;
    }
    void click(Widget* w) {
        ASSERT_NE(w, nullptr);
        shell_click(g, w);
    }
    void click(char const* value) {
        frame();
        Widget* w = button(value);
        ASSERT_NE(w, nullptr) << "no button '" << value << "' on " << current();
        click(w);
    }
    void key(int code, int unicode = 0) {
        Event e = gui_test::key(EVT_KEYDOWN, code);
        e.unicode = unicode;
        g->view.state_event(e);
    }
    // Frames until the first-run page has its text (bounded).
    bool preboard_loaded() {
        auto* p = dynamic_cast<MenusPreboard*>(GameView::find_state("menus_preboard"));
        for (int i = 0; p && !p->loaded && i < 2000; i++) {
            frame();
            usleep(2000);
        }
        return p && p->loaded;
    }

    std::unique_ptr<StandinService> svc;
    std::string mods_dir;
};
