// A Steam client in memory for tests: a user, friends, an overlay and
// remote storage whose answers the test chooses, recording every call.
// Installing it resets the Steam driver; the destructor puts the built-in
// client without Steam back.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "zem_steam.h"

// The test fills in the public answer fields, the driver calls the overrides, and the test then
// reads the recorded fields. Answers are looked up at each call, so they can be changed after
// install.
class FakeSteam : public SteamApi {
public:
    FakeSteam() = default;
    // This runs even if install was never called, so destroying one fake also unhooks another that
    // is installed.
    ~FakeSteam() override { driver_steam_set_api(nullptr); }
    // A copy's destructor would reset the driver while the original was still meant to be in use,
    // so copying is ruled out.
    FakeSteam(FakeSteam const&) = delete;
    FakeSteam& operator=(FakeSteam const&) = delete;

    void install() { driver_steam_set_api(this); }

    int InitSafe() override { return init_result; }
    void RunCallbacks() override { callbacks++; }
    void Shutdown() override { shutdowns++; }
    bool SteamUser() override { return has_user; }
    bool SteamFriends() override { return has_friends; }
    uint64_t ISteamUser_GetSteamID() override { return steam_id; }
    bool ISteamUserStats_RequestCurrentStats() override {
        stats_requests++;
        return true;
    }
    bool ISteamUserStats_SetAchievement(char const* name) override {
        achievements.push_back(name);
        return true;
    }
    // The argument is ignored; only the number of calls is kept.
    bool ISteamUserStats_ResetAllStats(bool) override {
        resets++;
        return true;
    }
    bool ISteamUserStats_StoreStats() override {
        stores++;
        return true;
    }
    std::string ISteamFriends_GetPersonaName() override { return persona; }
    int ISteamFriends_GetFriendCount(int flags) override {
        friend_flags = flags;
        return static_cast<int>(friends.size());
    }
    uint64_t ISteamFriends_GetFriendByIndex(int i, int) override {
        // The sign is tested before the cast, since -1 as a size_t would be a huge index. With two
        // friends, indexes 2 and -1 both give 0.
        return i >= 0 && i < static_cast<int>(friends.size()) ? friends[static_cast<size_t>(i)] : 0;
    }
    void ISteamFriends_ActivateGameOverlay(char const* dialog) override { dialogs.push_back(dialog); }
    void ISteamFriends_ActivateGameOverlayToWebPage(char const* url) override { pages.push_back(url); }
    void ISteamFriends_ActivateGameOverlayToStore(int app, int flag) override {
        store_app = app;
        store_flag = flag;
    }
    bool ISteamUtils_IsOverlayEnabled() override { return overlay; }
    void ISteamScreenshots_TriggerScreenshot() override { screenshots++; }
    bool ISteamRemoteStorage_FileWrite(char const* name, void const* buf, int len) override {
        // A failing write returns before touching the map, so an earlier file of that name keeps
        // its contents.
        if (write_fails) return false;
        // The length is given explicitly, so zero bytes inside the data survive; a second write
        // replaces the whole file.
        files[name] = std::string(static_cast<char const*>(buf), static_cast<size_t>(len));
        return true;
    }
    bool ISteamRemoteStorage_FileExists(char const* name) override { return files.count(name) != 0; }
    int ISteamRemoteStorage_GetFileSize(char const* name) override {
        auto it = files.find(name);
        // A missing file and an empty one both give 0; FileExists tells them apart.
        return it == files.end() ? 0 : static_cast<int>(it->second.size());
    }
    int ISteamRemoteStorage_FileRead(char const* name, void* buf, int max) override {
        auto it = files.find(name);
        // read_fails affects this call alone: the file still exists and still reports its size.
        if (read_fails || it == files.end()) return 0;
        // The copy stops at the smaller of file and buffer, so a 10-byte file read with max 4
        // gives 4 bytes and returns 4. No terminator is added.
        size_t n = it->second.size() < static_cast<size_t>(max) ? it->second.size() : static_cast<size_t>(max);
        it->second.copy(static_cast<char*>(buf), n);
        return static_cast<int>(n);
    }

    // What Steam answers.
    int init_result = 1;
    bool has_user = true;
    bool has_friends = true;
    bool overlay = true;
    bool write_fails = false;
    bool read_fails = false;
    uint64_t steam_id = 0x0110000100abcdefULL;
    std::string persona = "Pilot";
    std::vector<uint64_t> friends;
    std::map<std::string, std::string> files;

    // What the driver did.
    int callbacks = 0, shutdowns = 0, stats_requests = 0, resets = 0, stores = 0, screenshots = 0;
    // These hold the arguments of the latest call only, while the lists below keep every call in
    // order.
    int friend_flags = 0, store_app = 0, store_flag = 0;
    std::vector<std::string> achievements, dialogs, pages;
};
