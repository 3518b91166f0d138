// The Steam driver and the social layer above it.
//
// Steam driver (driver_steam_*, driver_social_*, driver_cloud_*): thin calls
// into the Steam client (zem_steam.h). "Steam is available" means the
// Steam-up flag from InitSafe is set and a user exists; otherwise every call
// does nothing or returns its failure value, and cloud files are the
// documents of the same name (driver_doc_*).
//
// Social layer (social_*): one signed-in identity (network, id, uuid
// "network:id", display name), made on first use by every social_* call
// except social_friends_invite and social_share. Making it logs
// "social_init" and runs driver_social_init, which may sign in at once.
// Sign-in and sign-out hand EVT_LOGIN (30) and EVT_LOGOUT (31) to the event
// sink the game installs.
//
// Main thread only.
#pragma once

#include <string>

#include "zem_driver.h"  // Event
#include "zem_var.h"

// ---- Steam driver ----------------------------------------------------------

// Starts Steam and signs the social layer in ("s", user id, persona name),
// or writes "steam init FAIL" to stderr and signs it out.
void driver_social_init();
// Stores pending stats once, then runs the Steam callbacks.
void driver_social_loop();
void driver_social_deinit();
bool driver_steam_is_init();
// 16 lower-case hex digits of the user id; "" without Steam. The text stays
// valid until the next call.
char const* driver_steam_get_uid();
// Achievement changes only count; the next driver_social_loop stores them.
void driver_social_achievment_set(char const* name, double value);
void driver_social_achievements_reset();
bool driver_social_achievements_show();
void driver_social_leaderboard_submit(char const* name, double value);
int driver_social_leaderboard_show(char const* name);
// A list of "s:<16 hex digits>" texts, one per immediate friend.
var driver_social_friends_get();
// Does nothing in this build: friends are not invited from the game.
void driver_social_friends_invite();
// Does nothing in this build: nothing is shared from the game.
void driver_social_share(char const* a, char const* b, char const* c);
// Opens a page in the Steam overlay: 0, or -1 when Steam or its overlay is
// unavailable (the caller then falls back to the system browser).
int driver_open_url_steam(char const* url);
int driver_steam_open_overlay(char const* dialog);
int driver_steam_open_overlay_to_store(int app);
void driver_steam_trigger_screenshot();

// Cloud files (declared with the other files in zem_driver.h):
// driver_cloud_save, driver_cloud_exists, driver_cloud_fsize,
// driver_cloud_load. With Steam a failed write is logged and returns false
// (no fallback to the documents folder); a read of 0 bytes clears the
// caller's buffer.

// ---- social layer -----------------------------------------------------------

typedef void (*social_event_fn)(Event e);
// Where EVT_LOGIN and EVT_LOGOUT go (null: nowhere).
void social_set_event_sink(social_event_fn fn);

// Whether first use may make the instance (and start Steam); true at start.
// A dedicated server turns it off before anything asks.
void social_set_allowed(bool allowed);

bool social_init();
void social_loop();
// Logs "social_deinit", stops Steam, signs out and frees the instance. Does
// nothing when there is no instance (a server never makes one).
void social_deinit();
// Whether the instance exists (it is made by the first social_* call).
bool social_exists();
// Null for any of the three signs out.
void social_login(char const* network, char const* id, char const* name);
void social_logout();
// Empty while signed out.
std::string social_user_uuid();
std::string social_user_name();
std::string social_user_network();
void social_achievement_set(char const* name, double value);
void social_achievements_reset();
bool social_achievements_show();
void social_leaderboard_submit(char const* name, double value);
int social_leaderboard_show(char const* name);
var social_friends_get();
void social_friends_invite();
void social_share(char const* a, char const* b, char const* c);
