// The settings screens.
#include "menus_settings.h"

#include <cstdio>
#include <vector>

#include "game.h"
#include "gamewrap.h"
#include "html2gui.h"
#include "menus.h"
#include "menus_front.h"
#include "preboard.h"
#include "zem_log.h"
#include "zem_var.h"

namespace {

// Binds the widgets of the settings pages to int fields of the Settings record by name. A key
// table pairs a widget name with a byte offset; init fills the widgets it finds from the record,
// and from then on the widgets lead: loop calls store, which writes them back, and deinit saves.
// Events need not carry values, because the next frame picks them up. Audio and Video have a store
// of their own since a change there must also be applied, to the volume or the window.
#define SETTINGS_KEY(f) {#f, offsetof(Settings, f)}

// The macro turns the field name itself into the widget name, so SETTINGS_KEY(sfx) pairs "sfx"
// with the offset of sfx. The name in the markup must be spelled the same, or the key is silently
// skipped.
SettingsKey const AUDIO_KEYS[] = {SETTINGS_KEY(sfx), SETTINGS_KEY(music)};
SettingsKey const VIDEO_KEYS[] = {SETTINGS_KEY(vfull), SETTINGS_KEY(vres), SETTINGS_KEY(vsize),
                                  SETTINGS_KEY(vquality), SETTINGS_KEY(gsize)};
// The whole UI block in record order; only some have a widget.
SettingsKey const UI_KEYS[] = {
    SETTINGS_KEY(ui_box),         SETTINGS_KEY(ui_double_select), SETTINGS_KEY(ui_double_reinforce),
    SETTINGS_KEY(ui_nonplayer_select), SETTINGS_KEY(ui_percent),  SETTINGS_KEY(ui_scroll),
    SETTINGS_KEY(ui_wheel_invert), SETTINGS_KEY(ui_slider),       SETTINGS_KEY(ui_num_chat),
    SETTINGS_KEY(ui_right_only),  SETTINGS_KEY(ui_drag_drop),     SETTINGS_KEY(ui_lefty),
    SETTINGS_KEY(ui_multitouch),  SETTINGS_KEY(ui_colorblind),
};
SettingsKey const EXTREME_KEYS[] = {SETTINGS_KEY(x_hud), SETTINGS_KEY(x_retro), SETTINGS_KEY(x_hide),
                                    SETTINGS_KEY(x_pause)};

#undef SETTINGS_KEY

// Taking the array by reference lets the compiler deduce its length; a plain pointer would not
// compile here, so a wrong count cannot slip in.
template <size_t N>
constexpr int _count(SettingsKey const (&)[N]) {
    return (int)N;
}

struct VideoSize {
    int w, h;
};

// The offered window sizes, as listed.
VideoSize const VIDEO_SIZES[] = {{480, 320},  {640, 480},  {640, 640},  {640, 960},   {1136, 640},
                                 {800, 600},  {1024, 768}, {1280, 720}, {1600, 900},  {1920, 1080}};
// Caps the size cells, not counting Auto. The ten sizes above stay below it; it matters only if
// the list grows past 23.
constexpr int VIDEO_SIZES_MAX = 23;

// The widget's value as the record stores it: truncated toward zero,
// saturating at the int range.
int32_t _settings_widget_value(Widget* w) { return gui_int(w->get_value().__num__()); }

}  // namespace

// Works on bytes, so the offset must come from offsetof on an int32_t field of Settings. The
// result refers into s: writing through it changes the record, and it is valid only as long as s
// is.
int32_t& settings_key_field(Settings& s, SettingsKey const& key) {
    return *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(&s) + key.offset);
}

// ---- markup ----

int settings_video_cols(int sw) { return sw + 45 >= 179 ? (sw - 44) / 90 : 1; }

std::string settings_video_res_cells(int cols) {
    // Keeps the modulo below from dividing by zero.
    if (cols < 1) cols = 1;
    std::vector<VideoSize> sizes;
    for (VideoSize const& s : VIDEO_SIZES) {
        bool seen = false;
        for (VideoSize const& t : sizes) seen = seen || (t.w == s.w && t.h == s.h);
        if (!seen) sizes.push_back(s);
    }
    // Largest area first; equal areas keep their order.
    std::vector<VideoSize> sorted;
    // Insertion by area: 800x600 (480000) goes in ahead of 640x640 (409600). The comparison uses
    // >=, so a new size passes those of equal area and lands behind them.
    for (VideoSize const& s : sizes) {
        size_t at = 0;
        while (at < sorted.size() && (long)sorted[at].w * sorted[at].h >= (long)s.w * s.h) at++;
        sorted.insert(sorted.begin() + (long)at, s);
    }
    std::string m = "<tr><td><input type='option' name='vres' value='-1' title='Auto' />";
    int k = 0;
    for (VideoSize const& s : sorted) {
        if (++k > VIDEO_SIZES_MAX) break;
        // Auto already fills the first cell, so k, counted from 1, is also the cell's position.
        // With 4 columns the first row holds Auto and three sizes, and k = 4 opens the second row.
        if (k % cols == 0) m += "<tr>";
        char cell[160];
        // The value packs both sides into one int, width in the high 16 bits: 1920x1080 becomes
        // 1920 * 65536 + 1080 = 125830200. The height must stay below 65536; the log in the Video
        // page's store unpacks it the same way.
        snprintf(cell, sizeof cell, "<td><input type='option' name='vres' value='%ld' title='%dx%d' />",
                 (long)s.w * 65536 + s.h, s.w, s.h);
        m += cell;
    }
    return m;
}

std::string settings_video_markup(int sw, bool game_size) {
    int cols = settings_video_cols(sw);
    std::string m = "<table>";
    m += "<tr><td align=left><h2 class='header'>Mode</h2><tr><td class='box'><table><tr><td><input "
         "type='option' name='vfull' value='1' title='Fullscreen' /><td><input type='option' "
         "name='vfull' value='-1' title='Windowed' /></table><tr><td><p>&nbsp;</p>";
    m += "<tr><td align=left><h2 class='header'>Font Size</h2><tr><td class='box'><table><tr><td><input "
         "type='option' name='vsize' value='320' title='X-Large' /><td><input type='option' "
         "name='vsize' value='400' title='Large' /><td><input type='option' name='vsize' value='480' "
         "title='Medium' />";
    // Six text sizes need six columns. Up to five, which means a screen narrower than 584 points,
    // they are split into two rows of three.
    if (cols <= 5) m += "<tr>";
    m += "<td><input type='option' name='vsize' value='640' title='Small' /><td><input type='option' "
         "name='vsize' value='800' title='X-Small' /><td><input type='option' name='vsize' "
         "value='960' title='Tiny' /></table>";
    m += "<tr><td><p>&nbsp;</p>";
    m += "<tr><td align=left><h2 class='header'>Resolution</h2><tr><td class='box'><table>$VRES";
    m += "</table>";
    m += "<tr><td><p>&nbsp;</p>";
    // Without this group the page has no gsize widget, so init and store skip that key and the
    // saved value stays as it is.
    if (game_size) {
        m += "<tr><td align=left><h2 class='header'>Game Size</h2><tr><td class='box'><table><tr><td>"
             "<input type='option' name='gsize' value='320' title='23 Planets' /><td><input "
             "type='option' name='gsize' value='640' title='48 Planets' /></table>";
        m += "<tr><td><p>&nbsp;</p>";
    }
    m += "<tr><td align=left><h2 class='header'>Quality</h2><tr><td class='box'><table><tr><td><input "
         "type='option' name='vquality' value='-1' title='Battery' width=60 /><td><input "
         "type='option' name='vquality' value='1' title='Good' width=60  /><td><input type='option' "
         "name='vquality' value='2' title='Better' width=60  /><td><input type='option' "
         "name='vquality' value='3' title='Best' width=60  /></table><tr><td><p>&nbsp;</p>";
    m += "</table>";
    return str_replace(m, "$VRES", settings_video_res_cells(cols));
}

std::string settings_extreme_markup() {
    // Two labels do not follow their field names: "Hide Pause" edits x_pause and "Screenshot"
    // edits x_hide.
    std::string m =
        "<table><tr><td><p class='box3' width=280 align=center>WARNING: FOR EXTREME USERS "
        "ONLY.</p><tr><td>&nbsp;<tr><td><table class='box' xwidth=160><tr><td><p "
        "align=center>Debug HUD</p><td align=left><input type='toggle' width=64 name='x_hud' "
        "/><tr><td><p align=center>Retro GFX</p><td align=left><input type='toggle' width=64 "
        "name='x_retro' /><tr><td><p align=center>Hide Pause</p><td align=left><input "
        "type='toggle' width=64 name='x_pause' /><tr><td><p align=center>Screenshot</p><td "
        "align=left><input type='toggle' width=64 name='x_hide' /></table><tr><td>&nbsp;<tr><td><p "
        "class='box2' width=280 align=center>EXTREME INFO:<br/>$RES<br/>$VER</p></table>";
    int w = 0, h = 0;
    driver_get_size(&w, &h);
    float scale = driver_get_scale();
    char res[96];
    // Both sides are scaled before they are cut to ints: 800x600 at scale 1.5 reads "1200x900
    // (1.500x)".
    snprintf(res, sizeof res, "%dx%d (%.3fx)", gui_int(w * (double)scale), gui_int(h * (double)scale),
             (double)scale);
    m = str_replace(m, "$RES", res);
    return str_replace(m, "$VER", _get_game_version_info());
}

// ---- the screens that send the player on ----

void MenusSettings::init() {
    if (preboard_get() == 1) game->view.next("menus_login", -1);
    else game->view.next("menus_settings_audio", -1);
}

void MenusSettingsAccount::init() { game->view.next("menus_login", 2); }

void MenusSettingsPopup::init() { game->view.next("menus_settings_audio", -1); }

// ---- the editing pages ----

void MenusSettingsPage::init() {
    reset_root();
    menus_tabs_init_popup(*game, root, nullptr, 1);
    settings_tabs_init(*game, root, tab);
    place(html2gui(markup(), var(VAR_DICT, 0)));
    // This must happen before the first loop, since store copies the widgets into the record and
    // would otherwise overwrite the settings with the values the widgets were built with. Keys
    // without a widget on this page are passed over.
    for (int i = 0; i < nkeys; i++)
        if (Widget* w = find(keys[i].name)) w->set_value(var(settings_key_field(game->settings, keys[i])));
}

void MenusSettingsPage::place(Widget* tree) { root.add(menus_scrollbox(tree, 0, -88), 0, 44); }

void MenusSettingsPage::deinit() {
    // The record changes while the page is open but is written out only here, so one visit costs
    // one save instead of one per frame.
    if (!game->settings.save()) zem_log("settings: saving failed\n");
}

void MenusSettingsPage::event(Event e) {
    var action = root.event(&e);
    menus_tabs_handle(*game, e, action);
}

bool MenusSettingsPage::store() {
    // Copies without comparing, as nothing has to react to these fields. Controls and Options
    // share UI_KEYS; a field shown on the other page has no widget here and keeps its value.
    for (int i = 0; i < nkeys; i++)
        if (Widget* w = find(keys[i].name)) settings_key_field(game->settings, keys[i]) = _settings_widget_value(w);
    return false;
}

void MenusSettingsPage::loop(float dt) {
    MenusScreen::loop(dt);
    if (store()) return;  // the window was re-created: no match step this frame
    settings_loop(*game, dt);
}

MenusSettingsAudio::MenusSettingsAudio(Game& g) : MenusSettingsPage(g, "audio", AUDIO_KEYS, _count(AUDIO_KEYS)) {}

std::string MenusSettingsAudio::markup() {
    return "<table class='box'><tr><td><p>Music Volume</p><td><input type='slider' low='0' high='100' "
           "step=1 name='music' onchange='music' /><tr><td><p>SFX Volume</p><td><input type='slider' "
           "low='0' high='100' step=1 name='sfx' onchange='sfx' /></table>";
}

void MenusSettingsAudio::place(Widget* tree) { root.add(menus_screen_box(tree, -88), 0, 44); }

void MenusSettingsAudio::event(Event e) {
    var action = root.event(&e);
    // The type test comes first because only a dictionary can be asked for its keys. The ping lets
    // the player hear the effect volume; a headless run plays nothing.
    if (action.__type__() == VAR_DICT && action["type"] == "onchange" && action["value"] == "sfx" &&
        !game->headless) {
        game->audio.play_sound("sfx-ping");
    }
    menus_tabs_handle(*game, e, action);
}

bool MenusSettingsAudio::store() {
    Settings& s = game->settings;
    if (Widget* w = find("sfx")) s.sfx = _settings_widget_value(w);
    if (Widget* w = find("music")) {
        int32_t v = _settings_widget_value(w);
        // Runs every frame, so the comparison keeps volume_reset to the frames in which the music
        // slider really moved. The sfx value above is just stored.
        if (v != s.music) {
            s.music = v;
            game->audio.volume_reset();
        }
    }
    return false;
}

MenusSettingsVideo::MenusSettingsVideo(Game& g) : MenusSettingsPage(g, "video", VIDEO_KEYS, _count(VIDEO_KEYS)) {}

std::string MenusSettingsVideo::markup() {
    return settings_video_markup(game_get_sw(), preboard_get() == 1 && !game->client);
}

bool MenusSettingsVideo::store() {
    Settings& s = game->settings;
    // Kept so that a refused window mode can be undone below.
    Settings before = s;
    bool window = false;
    for (int i = 0; i < nkeys; i++) {
        Widget* w = find(keys[i].name);
        if (!w) continue;
        int32_t v = _settings_widget_value(w);
        int32_t& field = settings_key_field(s, keys[i]);
        // Unchanged values are the normal case in a frame; skipping them is what keeps the window
        // from being re-created continually.
        if (v == field) continue;
        field = v;
        size_t off = keys[i].offset;
        // Only these three fields shape the window. A change of vquality or gsize is stored and
        // the function returns false, so the frame goes on as usual.
        window = window || off == offsetof(Settings, vfull) || off == offsetof(Settings, vres) ||
                 off == offsetof(Settings, vsize);
    }
    if (!window) return false;
    // The page is rebuilt inside: the widgets found above are gone.
    chvideo_count++;
    game->do_chvideo();
    // A refused mode would leave the player without a picture, so the old values go back and the
    // window is made again. Headless runs have no video to test and keep the new values. The log
    // comes before the restore because it prints both modes.
    if (!shell_video_ok() && !game->headless) {
        zem_log("video: mode %dx%d (full %d, size %d) refused, back to %dx%d (full %d, size %d)\n",
                s.vres >> 16, s.vres & 0xFFFF, s.vfull, s.vsize, before.vres >> 16, before.vres & 0xFFFF,
                before.vfull, before.vsize);
        // Restores the window fields alone, not the whole record, so a quality or game size
        // changed in the same frame survives.
        s.vfull = before.vfull;
        s.vres = before.vres;
        s.vsize = before.vsize;
        game->do_chvideo();
    }
    // True even after going back to the old mode, because the tree was rebuilt in that case too.
    return true;
}

MenusSettingsControls::MenusSettingsControls(Game& g)
    : MenusSettingsPage(g, "controls", UI_KEYS, _count(UI_KEYS)) {}

std::string MenusSettingsControls::markup() {
    // The slider offers 5 to 100 in steps of 5, so ui_percent cannot be set to 0 here.
    return "<table class='box'><tr><td><table><td colspan=1><p align=center>Default<br/>Percent</p><td "
           "colspan=1 align=center><input type='slider' low='5' high='100' step=5 name='ui_percent' "
           "/></table><tr><td><table><tr><td><p align=center>Left-Handed<br/>Mode</p><td "
           "align=left><input type='toggle' width=64 name='ui_lefty' /><tr><td><p "
           "align=center>Color-Blind<br/>Mode</p><td align=left><input type='toggle' width=64 "
           "name='ui_colorblind' /><tr><td><p align=center>Percent<br/>Slider</p><td align=left><input "
           "type='toggle' width=64 name='ui_slider' /></table></table>";
}

MenusSettingsOptions::MenusSettingsOptions(Game& g)
    : MenusSettingsPage(g, "options", UI_KEYS, _count(UI_KEYS)) {}

std::string MenusSettingsOptions::markup() {
    // Together with the Controls page this covers eight of the fourteen UI_KEYS; the other six
    // have no widget on either page and pass through unchanged.
    return "<table class='box'><tr><td><table><tr><td><p align=center>Drag<br/>and Drop</p><td "
           "align=left><input type='toggle' width=64 name='ui_drag_drop' /><tr><td><p align=center>Box "
           "Select</p><td align=left><input type='toggle' width=64 name='ui_box' /><tr><td><p "
           "align=center>Double Tap<br/>Select All</p><td align=left><input type='toggle' width=64 "
           "name='ui_double_select'/><tr><td><p align=center>Right-Click<br/>Required</p><td "
           "align=left><input type='toggle' width=64 name='ui_right_only' /></table></table>";
}

MenusSettingsExtreme::MenusSettingsExtreme(Game& g)
    : MenusSettingsPage(g, "extreme", EXTREME_KEYS, _count(EXTREME_KEYS)) {}

std::string MenusSettingsExtreme::markup() { return settings_extreme_markup(); }
