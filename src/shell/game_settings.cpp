// Settings files, identity and the documents folder.
//
// Loading never trusts the files: each is read into a zeroed record-sized
// buffer (a longer file is cut, a shorter one reads as zeros past its end),
// and the login state is cleared so a fresh start is never logged in.
#include "game_settings.h"

#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game.h"
#include "md5.h"
#include "zem_driver.h"
#include "zem_log.h"

namespace {

struct SettingsState {
    settings_seed_fn time_str = nullptr;
    settings_seed_fn rand_str = nullptr;
    settings_doc_fail_fn doc_fail = nullptr;
    char mask[256] = {};
};

SettingsState g_settings;

std::string _settings_md5(std::string const& text) {
    char out[33];
    md5_digest(out, text.data(), (int)text.size());
    out[32] = 0;
    return out;
}

int _settings_hex(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

std::string _settings_default_time() { return get_time_str(); }
std::string _settings_default_rand() { return get_rand_str(); }

}  // namespace

bool settings_text_set(char* field, size_t size, char const* text) {
    if (!field || size == 0) return false;
    if (!text) text = "";
    size_t n = std::strlen(text);
    bool whole = n < size;
    if (!whole) n = size - 1;
    std::memcpy(field, text, n);
    std::memset(field + n, 0, size - n);
    return whole;
}

// ---- documents ----
//
// Thin names over the driver's document calls, which refuse unsafe names and
// save through a temporary file renamed over the old one.

std::string settings_doc_fname(char const* name) { return driver_doc_fname(name); }

bool settings_doc_exists(char const* name) { return driver_doc_exists(name); }

bool settings_doc_load(char const* name, std::string& out) {
    out.clear();
    if (!driver_doc_exists(name)) return false;
    out = driver_doc_load(name);
    return true;
}

void settings_doc_fail_hook(settings_doc_fail_fn fn) { g_settings.doc_fail = fn; }

namespace {

bool _settings_doc_fails(char const* name) {
    if (!g_settings.doc_fail || !g_settings.doc_fail(name ? name : "")) return false;
    zem_log("documents: writing %s failed\n", name ? name : "");
    return true;
}

}  // namespace

bool settings_doc_save(char const* name, void const* data, size_t len, int mode) {
    if (_settings_doc_fails(name)) return false;
    if (len > (size_t)INT32_MAX) {
        zem_log("documents: %s too large to save\n", name ? name : "");
        return false;
    }
    return driver_doc_save(name, data, (int)len, (unsigned)mode);
}

bool settings_doc_remove(char const* name) {
    if (_settings_doc_fails(name)) return false;
    std::string path = driver_doc_fname(name);
    return !path.empty() && remove(path.c_str()) == 0;
}

bool settings_data_exists(char const* name) { return driver_data_exists(name); }

// ---- the record ----

void settings_apply_load(Settings& s, void const* cloud, size_t cloud_len, void const* local,
                         size_t local_len) {
    uint8_t cloud_buf[SETTINGS_SIZE] = {};
    uint8_t local_buf[SETTINGS_SIZE] = {};
    if (cloud) std::memcpy(cloud_buf, cloud, cloud_len < sizeof cloud_buf ? cloud_len : sizeof cloud_buf);
    if (local) std::memcpy(local_buf, local, local_len < sizeof local_buf ? local_len : sizeof local_buf);
    std::memcpy(&s, cloud_buf, SETTINGS_SIZE);
    std::memcpy(&s, local_buf, SETTINGS_LOCAL_SIZE);

    int32_t local_version;
    std::memcpy(&local_version, local_buf, sizeof local_version);
    if (local_version == 0) {
        s.music = 50;
        s.sfx = 50;
    }
    if (local_version < 5) {
        s.vquality = 3;
        s.x_pause = -1;
    }
    if (local_version == 5) s.x_pause = -1;

    struct Default {
        int32_t Settings::*field;
        int32_t value;
    };
    static const Default defaults[] = {
        {&Settings::vres, -1},
        {&Settings::vfull, 1},
        {&Settings::vsize, 640},
        {&Settings::gsize, 640},
    };
    for (Default const& d : defaults)
        if (s.*d.field == 0) s.*d.field = d.value;
    // Only the Font Size choices (320 to 960) are ever saved. Anything else
    // is damage, and a huge one would put the UI's size past the int range
    // and leave the window black for good (the value is saved again on exit).
    if (s.vsize < 320 || s.vsize > 960) s.vsize = 640;
    // The UI block in slot order: ui_box .. ui_colorblind, then chat_pos.
    static const int32_t ui_defaults[17] = {1, 1, -1, -1, 50, 1, -1, 1, -1, -1, 1, -1, -1, -1, -1, -1, -1};
    for (int i = 0; i < 17; i++)
        if (s.ui[i] == 0) s.ui[i] = ui_defaults[i];

    // These are fixed on every load, whatever the files hold.
    s.version = 6;
    s.ui_nonplayer_select = -1;
    s.ui_scroll = 1;
    s.ui_wheel_invert = -1;
    s.ui_num_chat = -1;
    s.ui_multitouch = 1;

    // The reserved area after udid, and the login state (logged_in up to
    // the last reserved area), are cleared on every load.
    constexpr size_t reserved = offsetof(Settings, _reserved1244);
    constexpr size_t login = offsetof(Settings, logged_in), login_end = offsetof(Settings, _reserved3312);
    static_assert(reserved == 1244 && sizeof s._reserved1244 == 324, "the settings file format");
    static_assert(login == 2980 && login_end - login == 332, "the settings file format");
    std::memset(reinterpret_cast<uint8_t*>(&s) + reserved, 0, sizeof s._reserved1244);
    std::memset(reinterpret_cast<uint8_t*>(&s) + login, 0, login_end - login);
}

void Settings::load() {
    Game* g = game_this();
    if (g && g->headless) return;
    zem_log("Settings::load\n");
    // Only a record's worth is read (a longer file is cut to the record
    // anyway): a file past the int range would otherwise read as nothing and
    // the save at exit would write defaults over the player's name.
    std::string cloud(SETTINGS_SIZE, '\0'), local(SETTINGS_SIZE, '\0');
    int cloud_n = driver_cloud_exists("settings-cloud.dat")
                      ? driver_cloud_load("settings-cloud.dat", &cloud[0], SETTINGS_SIZE)
                      : 0;
    int local_n = driver_doc_exists("settings-local.dat")
                      ? driver_doc_load("settings-local.dat", &local[0], SETTINGS_SIZE)
                      : 0;
    settings_apply_load(*this, cloud.data(), size_t(cloud_n > 0 ? cloud_n : 0), local.data(),
                        size_t(local_n > 0 ? local_n : 0));
    settings_identity_sync(*this);
}

bool Settings::save() {
    Game* g = game_this();
    if (g && g->headless) return true;
    zem_log("Settings::save\n");
    uint8_t bytes[SETTINGS_SIZE];
    std::memcpy(bytes, this, SETTINGS_SIZE);
    // The password is in both files: user-only from creation on.
    bool ok = driver_cloud_save("settings-cloud.dat", bytes, (int)sizeof bytes, 0600);
    ok = settings_doc_save("settings-local.dat", bytes, sizeof bytes, 0600) && ok;
    return ok;
}

// ---- identity ----

std::string get_mac_address() { return "de-ad-be-ef-de-ad"; }

std::string get_time_str() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    char buf[64];
    snprintf(buf, sizeof buf, "%ld.%06ld", (long)tv.tv_sec, (long)tv.tv_usec);
    return buf;
}

std::string get_rand_str() {
    unsigned char bytes[16] = {};
    size_t got = 0;
    if (FILE* f = fopen("/dev/urandom", "rb")) {
        got = fread(bytes, 1, sizeof bytes, f);
        fclose(f);
    }
    if (got != sizeof bytes) {
        // No kernel randomness: the clock and the process id still make the
        // seed differ between devices and runs.
        zem_log("get_rand_str: /dev/urandom unavailable, using the clock\n");
        struct timeval tv;
        gettimeofday(&tv, nullptr);
        long parts[2] = {(long)tv.tv_sec ^ ((long)getpid() << 16), (long)tv.tv_usec};
        std::memcpy(bytes, parts, sizeof bytes < sizeof parts ? sizeof bytes : sizeof parts);
    }
    char out[33];
    md5_digest(out, bytes, (int)sizeof bytes);
    out[32] = 0;
    return out;
}

void settings_seed_hooks(settings_seed_fn time_str, settings_seed_fn rand_str) {
    g_settings.time_str = time_str;
    g_settings.rand_str = rand_str;
}

char const* mk_mask(char const* a, char const* b, int n) {
    char* out = g_settings.mask;
    std::memset(out, 0, sizeof g_settings.mask);
    if (!a) a = "";
    if (!b) b = "";
    size_t la = std::strlen(a), lb = std::strlen(b);
    size_t len = la < lb ? la : lb;
    if (len > 255) len = 255;
    static const char hex[] = "0123456789abcdef";
    for (size_t i = 0; i < len; i++) {
        int x = _settings_hex(a[i]) ^ _settings_hex(b[i]);
        out[i] = hex[x & 15];
    }
    if (n >= 0 && n < (int)sizeof g_settings.mask) out[n] = 0;
    return out;
}

void settings_identity_sync(Settings& s) {
    if (s.version == 0) return;
    s.udid[SETTINGS_TEXT - 1] = 0;
    if (std::strlen(s.udid) < 32) {
        settings_seed_fn t = g_settings.time_str ? g_settings.time_str : _settings_default_time;
        settings_seed_fn r = g_settings.rand_str ? g_settings.rand_str : _settings_default_rand;
        std::string seed = get_mac_address() + "|" + t() + "|" + r();
        // The seed makes the device id, and the id the login key and the
        // guest token: only its length reaches the log.
        zem_log("udid seed: %zu bytes\n", seed.size());
        settings_text_set(s.udid, sizeof s.udid, _settings_md5(seed).c_str());
    }
    std::memset(s.web_passwd, 0, sizeof s.web_passwd);
    std::memset(s.lid, 0, sizeof s.lid);
    std::memset(s.web_name, 0, sizeof s.web_name);
    std::memset(s.web_token, 0, sizeof s.web_token);
    s.name[SETTINGS_TEXT - 1] = 0;
    s.passwd[SETTINGS_TEXT - 1] = 0;
    s.qname[SETTINGS_TEXT - 1] = 0;

    if (s.name[0]) {
        char const* login = s.name;
        if (*login == SETTINGS_NAME_PREFIX_EXTREME) login++;
        if (*login == SETTINGS_NAME_PREFIX_DEBUG) login++;
        settings_text_set(s.web_name, sizeof s.web_name, login);
        settings_text_set(s.lid, sizeof s.lid, (std::string("g:") + login).c_str());
        std::string pw = _settings_md5(s.passwd);
        std::string id = _settings_md5(s.udid);
        settings_text_set(s.web_passwd, sizeof s.web_passwd, mk_mask(pw.c_str(), id.c_str(), 32));
        return;
    }
    if (!s.qname[0]) return;
    settings_text_set(s.web_name, sizeof s.web_name, s.qname);
    settings_text_set(s.lid, sizeof s.lid, (std::string("q:") + s.udid).c_str());
    settings_text_set(s.web_token, sizeof s.web_token,
                      _settings_md5(std::string(s.udid) + "|" + s.qname).c_str());
}

void game_settings_sync(Game& game) { settings_identity_sync(game.settings); }
