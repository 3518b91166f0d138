// The Steam client as the driver sees it: the handful of wrapper calls the
// Steam driver (zem_driver-csteam.cpp) makes, as one interface of our own.
//
// This build links no Steam library. The built-in SteamApi answers as a
// machine without Steam: InitSafe() is 0, there is no user, and every call
// fails. A test (or a future port) installs another implementation with
// driver_steam_set_api before the social layer starts.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

class SteamApi {
public:
    virtual ~SteamApi() = default;

    // 1 when the Steam API came up.
    virtual int InitSafe() { return 0; }
    virtual void RunCallbacks() {}
    virtual void Shutdown() {}
    // Whether the user and friends interfaces exist.
    virtual bool SteamUser() { return false; }
    virtual bool SteamFriends() { return false; }

    virtual uint64_t ISteamUser_GetSteamID() { return 0; }

    virtual bool ISteamUserStats_RequestCurrentStats() { return false; }
    virtual bool ISteamUserStats_SetAchievement(char const* name) {
        (void)name;
        return false;
    }
    virtual bool ISteamUserStats_ResetAllStats(bool achievements_too) {
        (void)achievements_too;
        return false;
    }
    virtual bool ISteamUserStats_StoreStats() { return false; }

    virtual std::string ISteamFriends_GetPersonaName() { return std::string(); }
    virtual int ISteamFriends_GetFriendCount(int flags) {
        (void)flags;
        return 0;
    }
    virtual uint64_t ISteamFriends_GetFriendByIndex(int index, int flags) {
        (void)index;
        (void)flags;
        return 0;
    }
    virtual void ISteamFriends_ActivateGameOverlay(char const* dialog) { (void)dialog; }
    virtual void ISteamFriends_ActivateGameOverlayToWebPage(char const* url) { (void)url; }
    virtual void ISteamFriends_ActivateGameOverlayToStore(int app, int flag) {
        (void)app;
        (void)flag;
    }

    virtual bool ISteamUtils_IsOverlayEnabled() { return false; }
    virtual void ISteamScreenshots_TriggerScreenshot() {}

    virtual bool ISteamRemoteStorage_FileWrite(char const* name, void const* buf, int len) {
        (void)name;
        (void)buf;
        (void)len;
        return false;
    }
    virtual bool ISteamRemoteStorage_FileExists(char const* name) {
        (void)name;
        return false;
    }
    virtual int ISteamRemoteStorage_GetFileSize(char const* name) {
        (void)name;
        return 0;
    }
    virtual int ISteamRemoteStorage_FileRead(char const* name, void* buf, int max) {
        (void)name;
        (void)buf;
        (void)max;
        return 0;
    }
};

// Installs the Steam client the driver talks to (not owned); null restores
// the built-in one without Steam. Also forgets the Steam-up flag, the pending
// store count and the user id, so the next driver_social_init starts afresh.
void driver_steam_set_api(SteamApi* api);
