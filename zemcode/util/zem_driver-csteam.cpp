// The Steam driver: achievements, the overlay, the user id and persona name,
// and cloud files, over the SteamApi interface (zem_steam.h).
//
// Steam starts once, in driver_social_init; the Steam-up flag never changes
// afterwards (until a test installs another SteamApi). An operation goes to
// Steam only when that flag is set and a user exists; otherwise it takes its
// failure value, and cloud files live in the documents folder under the same
// names. Achievement changes are counted and stored once at the next
// driver_social_loop.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "zem_driver.h"
#include "zem_log.h"
#include "zem_social.h"
#include "zem_steam.h"

namespace {

// Keeps one shared record, g_steam, that nearly all the functions here consult before they act.
// driver_steam_set_api comes first when an interface other than the built-in one is wanted, then
// driver_social_init, then driver_social_loop repeatedly, and driver_social_deinit last. Until
// init has run the up flag is 0, so calls take their fallback path. Achievement calls only raise
// the pending count; the loop turns it into a store and then runs Steam's callbacks.
struct SteamDriverState {
    SteamApi* api = nullptr;  // null: the built-in one, without Steam
    int up = 0;               // InitSafe's answer
    int pending = 0;          // achievement changes not yet stored
    char uid[256] = {};
};

SteamApi g_steam_none;
SteamDriverState g_steam;

SteamApi& _steam() { return g_steam.api ? *g_steam.api : g_steam_none; }

// The flag is tested first, so SteamUser is not asked before a successful init. The user is asked
// for again on each call, so the answer can change while the flag stays the same.
bool _steam_available() { return g_steam.up && _steam().SteamUser(); }

}  // namespace

// Replaces the whole record, so the flag, the pending count and the user id are cleared too, and
// driver_social_init must run again before calls reach the new interface. Only the pointer is
// kept: the object must outlive its use here. Null goes back to g_steam_none.
void driver_steam_set_api(SteamApi* api) {
    g_steam = SteamDriverState();
    g_steam.api = api;
}

void driver_social_init() {
    g_steam.up = _steam().InitSafe();
    zem_log("_driver_steam_api: %d\n", g_steam.up);
    if (!_steam_available()) {
        fprintf(stderr, "steam init FAIL\n");
        social_login(nullptr, nullptr, nullptr);
        return;
    }
    fprintf(stderr, "steam init OK\n");
    // Called for its side effect: it fills g_steam.uid, which is copied below.
    driver_steam_get_uid();
    char name[256];
    snprintf(name, sizeof name, "%s", _steam().ISteamFriends_GetPersonaName().c_str());
    _steam().ISteamUserStats_RequestCurrentStats();
    char id[sizeof g_steam.uid];
    std::memcpy(id, g_steam.uid, sizeof id);
    social_login("s", id, name);
}

void driver_social_loop() {
    if (!_steam_available()) return;
    if (g_steam.pending != 0) {
        _steam().ISteamUserStats_StoreStats();
        g_steam.pending = 0;
    }
    _steam().RunCallbacks();
}

void driver_social_deinit() {
    if (_steam_available()) _steam().Shutdown();
}

bool driver_steam_is_init() { return _steam_available(); }

// Returns the shared buffer, never null, and empty without Steam. The next call rewrites it, so a
// caller that keeps the id must copy it.
char const* driver_steam_get_uid() {
    if (!_steam_available()) {
        g_steam.uid[0] = 0;
        return g_steam.uid;
    }
    // Zero-padded to 16 hex digits, so ids have one fixed width: 255 becomes 00000000000000ff.
    snprintf(g_steam.uid, sizeof g_steam.uid, "%016" PRIx64, _steam().ISteamUser_GetSteamID());
    return g_steam.uid;
}

void driver_social_achievment_set(char const* name, double value) {
    (void)value;
    if (!_steam_available() || !name) return;
    _steam().ISteamUserStats_SetAchievement(name);
    g_steam.pending++;
}

void driver_social_achievements_reset() {
    if (!_steam_available()) return;
    _steam().ISteamUserStats_ResetAllStats(true);
    // A reset counts as a change, so the next loop stores it like an unlock.
    g_steam.pending++;
}

// True means the overlay was asked for, not that it appeared.
bool driver_social_achievements_show() {
    if (!_steam_available()) return false;
    _steam().ISteamFriends_ActivateGameOverlay("Achievements");
    return true;
}

void driver_social_leaderboard_submit(char const* name, double value) {
    (void)name;
    (void)value;
    if (!_steam_available()) return;
    zem_log("steam:driver_social_leaderboard_submit - not implemented\n");
}

int driver_social_leaderboard_show(char const* name) {
    (void)name;
    return 0;
}

var driver_social_friends_get() {
    var list(VAR_LIST, 0);
    if (!_steam_available()) return list;
    enum { IMMEDIATE = 4 };
    // The count and the lookup below must use the same flag, since an index only has meaning
    // within that selection.
    int n = _steam().ISteamFriends_GetFriendCount(IMMEDIATE);
    for (int i = 0; i < n; i++) {
        char text[64];
        snprintf(text, sizeof text, "%s:%016" PRIx64, "s",
                 _steam().ISteamFriends_GetFriendByIndex(i, IMMEDIATE));
        list_append(list, var(text));
    }
    return list;
}

void driver_social_friends_invite() {}

void driver_social_share(char const* a, char const* b, char const* c) {
    (void)a;
    (void)b;
    (void)c;
}

int driver_open_url_steam(char const* url) {
    zem_log("driver_open_url_steam\n");
    if (!_steam_available()) {
        zem_log("driver_open_url_steam failed\n");
        return -1;
    }
    zem_log("Steam:WebPage\n");
    if (!_steam().ISteamUtils_IsOverlayEnabled()) {
        zem_log("OverlayFail\n");
        return -1;
    }
    zem_log("OverlayEnabled\n");
    if (!_steam().SteamFriends()) {
        zem_log("SteamFriends() is null\n");
        return -1;
    }
    zem_log("SteamFriends() is okay!\n");
    _steam().ISteamFriends_ActivateGameOverlayToWebPage(url ? url : "");
    zem_log("We Made it!\n");
    return 0;
}

int driver_steam_open_overlay(char const* dialog) {
    if (!_steam_available() || !_steam().ISteamUtils_IsOverlayEnabled()) return -1;
    _steam().ISteamFriends_ActivateGameOverlay(dialog ? dialog : "");
    return 0;
}

int driver_steam_open_overlay_to_store(int app) {
    if (!_steam_available() || !_steam().ISteamUtils_IsOverlayEnabled()) return -1;
    enum { ADD_TO_CART_AND_SHOW = 2 };
    _steam().ISteamFriends_ActivateGameOverlayToStore(app, ADD_TO_CART_AND_SHOW);
    return 0;
}

void driver_steam_trigger_screenshot() {
    if (_steam_available()) _steam().ISteamScreenshots_TriggerScreenshot();
}

// ---- cloud files ----------------------------------------------------------

bool driver_cloud_save(char const* name, void const* buf, int len, unsigned mode) {
    // The mode matters only for the documents folder; the Steam write takes none.
    if (!_steam_available()) return driver_doc_save(name, buf, len, mode);
    if (!_steam().ISteamRemoteStorage_FileWrite(name, buf, len)) {
        zem_log("SteamRemoteStorage()->FileWrite failed\n");
        return false;
    }
    return true;
}

bool driver_cloud_exists(char const* name) {
    // The place is chosen anew on each call, so a file saved to the documents folder is not looked
    // for there once Steam is available.
    if (!_steam_available()) return driver_doc_exists(name);
    return _steam().ISteamRemoteStorage_FileExists(name);
}

int driver_cloud_fsize(char const* name) {
    if (!_steam_available()) return driver_doc_fsize(name);
    return _steam().ISteamRemoteStorage_GetFileSize(name);
}

int driver_cloud_load(char const* name, void* buf, int max) {
    if (!_steam_available()) return driver_doc_load(name, buf, max);
    // Must precede the memset below, where a negative max would convert to a huge size.
    if (!buf || max <= 0) return 0;
    int got = _steam().ISteamRemoteStorage_FileRead(name, buf, max);
    if (got <= 0) {
        // An empty or failed read clears all max bytes, so no old contents pass for file data.
        std::memset(buf, 0, static_cast<size_t>(max));
        zem_log("SteamRemoteStorage_FileRead failed\n");
        return 0;
    }
    // Keeps the result usable as a length within buf: 120 reported for a max of 100 gives 100.
    return got > max ? max : got;
}

std::string driver_cloud_load(char const* name) {
    if (!driver_cloud_exists(name)) return std::string();
    int size = driver_cloud_fsize(name);
    if (size <= 0) return std::string();
    std::string s(static_cast<size_t>(size), '\0');
    int got = driver_cloud_load(name, &s[0], size);
    // Cuts the string to what was read: 60 bytes of an expected 100 leave 60, and a failed read
    // leaves it empty, just like a missing file.
    s.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return s;
}
