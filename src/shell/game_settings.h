// The Settings record, the player's identity and the documents folder.
//
// Settings is a file format: 4,268 bytes saved whole, 32-bit little-endian
// integers and NUL-terminated texts in fixed arrays. Two files hold it:
// "settings-cloud.dat" carries everything; "settings-local.dat" carries this
// machine's copy, whose first 1,048 bytes (display and sound options) win
// over the cloud copy on loading. Both files hold the password: they are
// written atomically and readable by the user only.
//
//   0 version  4 music  8 sfx  12 vres  16 vfull  20 vsize  24 x_retro
//   28 x_hud  32 vquality  36 x_hide  40 x_pause  44..1051 reserved
//   1052 name[64]  1116 passwd[64]  1180 udid[64]  1244..1567 reserved
//   1568 UI block: 64 int slots (ui_box .. ui_colorblind, chat_pos[3])
//   1824 gsize  1828 qname[64]  1892 email[64]  1956..2851 reserved
//   2852 uid[64]  2916 uname[64]
//   2980..3311 login state, zeroed on every load: logged_in, login_key,
//        lid, web_name, web_token, news_asked, news_count, web_passwd
//   3312..4267 reserved
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "game_web_sync.h"  // the document sync of a login reply

struct Game;

enum {
    SETTINGS_SIZE = 4268,
    SETTINGS_LOCAL_SIZE = 1048,  // the part the local copy overrides
    SETTINGS_TEXT = 64,
};

// The two reserved first characters of a login name: the first opens the
// extreme settings tab, the second turns on the developer server host.
// Neither is part of the name sent to the account service.
constexpr char SETTINGS_NAME_PREFIX_EXTREME = '!';
constexpr char SETTINGS_NAME_PREFIX_DEBUG = '~';

struct Settings {
    int32_t version;
    int32_t music;
    int32_t sfx;
    int32_t vres;
    int32_t vfull;
    int32_t vsize;
    int32_t x_retro;
    int32_t x_hud;
    int32_t vquality;
    int32_t x_hide;
    int32_t x_pause;
    uint8_t _reserved44[1008];
    char name[SETTINGS_TEXT];
    char passwd[SETTINGS_TEXT];
    char udid[SETTINGS_TEXT];
    uint8_t _reserved1244[324];
    union {
        int32_t ui[64];  // the whole block, copied into the in-match UI state
        struct {
            int32_t ui_box;
            int32_t ui_double_select;
            int32_t ui_double_reinforce;
            int32_t ui_nonplayer_select;
            int32_t ui_percent;
            int32_t ui_scroll;
            int32_t ui_wheel_invert;
            int32_t ui_slider;
            int32_t ui_num_chat;
            int32_t ui_right_only;
            int32_t ui_drag_drop;
            int32_t ui_lefty;
            int32_t ui_multitouch;
            int32_t ui_colorblind;
            int32_t chat_pos[3];  // chat log heights: match, lobby, scene
        };
    };
    int32_t gsize;
    char qname[SETTINGS_TEXT];
    char email[SETTINGS_TEXT];
    uint8_t _reserved1956[896];
    char uid[SETTINGS_TEXT];
    char uname[SETTINGS_TEXT];
    int32_t logged_in;
    char login_key[SETTINGS_TEXT];
    char lid[SETTINGS_TEXT];
    char web_name[SETTINGS_TEXT];
    char web_token[SETTINGS_TEXT];
    union {
        int32_t news_asked;
        int32_t news_requested;
    };
    union {
        int32_t news_count;
        int32_t login_news;
    };
    char web_passwd[SETTINGS_TEXT];
    uint8_t _reserved3312[956];

    // Fills the record from its two files (nothing when headless).
    void load();
    // Writes both files (nothing when headless). False when a write failed.
    bool save();
};

static_assert(sizeof(Settings) == SETTINGS_SIZE, "Settings is 4268 bytes");
static_assert(offsetof(Settings, music) == 4 && offsetof(Settings, vres) == 12, "");
static_assert(offsetof(Settings, vsize) == 20 && offsetof(Settings, x_hud) == 28, "");
static_assert(offsetof(Settings, vquality) == 32 && offsetof(Settings, x_pause) == 40, "");
static_assert(offsetof(Settings, name) == 1052 && offsetof(Settings, passwd) == 1116, "");
static_assert(offsetof(Settings, udid) == 1180 && offsetof(Settings, ui) == 1568, "");
static_assert(offsetof(Settings, ui_box) == 1568 && offsetof(Settings, ui_percent) == 1584, "");
static_assert(offsetof(Settings, ui_colorblind) == 1620 && offsetof(Settings, chat_pos) == 1624, "");
static_assert(offsetof(Settings, gsize) == 1824 && offsetof(Settings, qname) == 1828, "");
static_assert(offsetof(Settings, email) == 1892 && offsetof(Settings, uid) == 2852, "");
static_assert(offsetof(Settings, uname) == 2916 && offsetof(Settings, logged_in) == 2980, "");
static_assert(offsetof(Settings, login_key) == 2984 && offsetof(Settings, lid) == 3048, "");
static_assert(offsetof(Settings, web_name) == 3112 && offsetof(Settings, web_token) == 3176, "");
static_assert(offsetof(Settings, news_asked) == 3240 && offsetof(Settings, news_count) == 3244, "");
static_assert(offsetof(Settings, web_passwd) == 3248, "");

// The loading rule without files: the record from the cloud bytes, its first
// 1,048 bytes from the local bytes (short or missing parts read as zero),
// then the defaults keyed on the local copy's version, the fixed values and
// the cleared blocks. Does not derive the identity.
void settings_apply_load(Settings& s, void const* cloud, size_t cloud_len, void const* local,
                         size_t local_len);

// Copies text into a fixed field, always terminated; false when it was cut.
bool settings_text_set(char* field, size_t size, char const* text);

// Makes the device id when missing and derives the web identity.
void game_settings_sync(Game& game);
void settings_identity_sync(Settings& s);

// Hex-digit XOR of two hex texts, cut to n characters. The result lives in
// one shared buffer, reused by the next call.
char const* mk_mask(char const* a, char const* b, int n);

std::string get_mac_address();
std::string get_time_str();
std::string get_rand_str();
// Replaces the seed parts of a new device id (tests); null restores them.
typedef std::string (*settings_seed_fn)();
void settings_seed_hooks(settings_seed_fn time_str, settings_seed_fn rand_str);

// Documents in the driver's documents folder. Names may not hold "/" or
// ".."; saves are atomic (a failed save leaves the old file whole).
std::string settings_doc_fname(char const* name);
bool settings_doc_exists(char const* name);
// False (out empty) when the document is missing.
bool settings_doc_load(char const* name, std::string& out);
bool settings_doc_save(char const* name, void const* data, size_t len, int mode = 0644);
bool settings_doc_remove(char const* name);
// Tests make chosen writes fail: while fn is set, a save or removal of a
// document for which fn(name) is true fails (logged) and changes nothing.
// Null restores normal writes.
typedef bool (*settings_doc_fail_fn)(char const* name);
void settings_doc_fail_hook(settings_doc_fail_fn fn);
bool settings_data_exists(char const* name);
