// The settings screens: five editing pages under one tab bar (Audio, Video,
// Control, More and the hidden Extreme page) and three screens that only
// send the player on (the settings entry, the Account tab and the entry used
// from inside a match).
//
// A page rebuilds its widgets from markup on every init and shows the
// Settings record's values; every frame its loop copies the widgets' values
// back into the record (the Video page re-creates the window when the mode,
// resolution or text size changed); leaving it saves the record. While a
// network match runs behind the settings it keeps being simulated.
#pragma once

#include <cstddef>
#include <string>

#include "game_settings.h"
#include "menus_common.h"

struct Game;

// One setting a page edits: the widget's name and the int field of the
// Settings record (its byte offset).
struct SettingsKey {
    char const* name;
    size_t offset;
};

// The field of s at a key's offset.
int32_t& settings_key_field(Settings& s, SettingsKey const& key);

// The Video page: its column count for a screen sw UI points wide
// ((sw - 44) / 90, 1 below 134), its resolution cells (Auto, then the sizes
// by area, largest first, cols to a row) and its whole markup (the Game Size
// group only when game_size is true).
int settings_video_cols(int sw);
std::string settings_video_res_cells(int cols);
std::string settings_video_markup(int sw, bool game_size);
// The Extreme page: "$RES" is the drawable size and scale of the window,
// "$VER" the version information text.
std::string settings_extreme_markup();

// Screens that only switch on in their init.
class MenusSettings : public State {
public:
    explicit MenusSettings(Game& g) : State(g) {}
    void init() override;  // the login screen with first-run status 1, else Audio
    void paint() override {}
    void event(Event e) override { (void)e; }
    void loop(float dt) override { (void)dt; }
};

class MenusSettingsAccount : public State {
public:
    explicit MenusSettingsAccount(Game& g) : State(g) {}
    void init() override;  // the login screen
    void paint() override {}
    void event(Event e) override { (void)e; }
    void loop(float dt) override { (void)dt; }
};

class MenusSettingsPopup : public State {
public:
    explicit MenusSettingsPopup(Game& g) : State(g) {}
    void init() override;  // the Audio page
    void paint() override {}
    void event(Event e) override { (void)e; }
    void loop(float dt) override { (void)dt; }
};

// What the editing pages share.
class MenusSettingsPage : public MenusScreen {
public:
    MenusSettingsPage(Game& g, char const* tab, SettingsKey const* keys, int nkeys)
        : MenusScreen(g), tab(tab), keys(keys), nkeys(nkeys) {}
    void init() override;
    // Saves the record (a failed save is logged).
    void deinit() override;
    void event(Event e) override;
    void loop(float dt) override;

    // The page's markup.
    virtual std::string markup() = 0;
    // Adds the page's tree to the root, below the tab bar.
    virtual void place(Widget* tree);
    // Copies the widgets' values into the record; true when the window was
    // re-created (the tree is new then: nothing found before may be used).
    virtual bool store();

    char const* tab;
    SettingsKey const* keys;
    int nkeys;
};

class MenusSettingsAudio : public MenusSettingsPage {
public:
    explicit MenusSettingsAudio(Game& g);
    void event(Event e) override;
    std::string markup() override;
    void place(Widget* tree) override;
    bool store() override;
};

class MenusSettingsVideo : public MenusSettingsPage {
public:
    explicit MenusSettingsVideo(Game& g);
    std::string markup() override;
    bool store() override;
    int chvideo_count = 0;  // windows re-created by this page
};

class MenusSettingsControls : public MenusSettingsPage {
public:
    explicit MenusSettingsControls(Game& g);
    std::string markup() override;
};

class MenusSettingsOptions : public MenusSettingsPage {
public:
    explicit MenusSettingsOptions(Game& g);
    std::string markup() override;
};

class MenusSettingsExtreme : public MenusSettingsPage {
public:
    explicit MenusSettingsExtreme(Game& g);
    std::string markup() override;
};
