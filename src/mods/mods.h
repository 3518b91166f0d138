// The mod lifecycle: start, per-tick housekeeping, events, reloads and stop.
//
// The Game holds the running mod through mods_api (the ModsAPI) and mods
// (the script host); both are null while no mod runs. mods_deinit deletes
// the host first: closing the Lua state may still print to the console.
#pragma once

#include <optional>

#include "zem_log.h"
#include "zem_var.h"

struct Game;

// Stops any running mod and starts game.mod_file anew: parameters from the
// command line, the defaults and params (a dict), a new host, the main
// file, the mod's init; loop_now runs mods_loop once at the end.
void mods_restart(Game& game, int loop_now, var params);
// After the host's loop: reloads changed scripts, services the mod's own
// connection and maps the parameter "state" to a screen.
void mods_loop(Game& game);
// Hands one event to the mod, then mods_loop ("mods_popup_dismiss" closes
// the mod's pop-up instead).
void mods_event(Game& game, var e);
// Runs the main mod file again in the same state (built-ins stay loaded).
void mods_reload(Game& game);
// Reloads once a loaded script file changed and is at least two seconds
// old; checks at most once per wall-clock second.
void mods_reload_auto(Game& game);
// Lets the next mods_reload_auto check at once (tests).
void _mods_reload_auto_forget();
void mods_deinit(Game& game);
void mods_log_clear(Game& game);
// The log accounts of the mod (what its calls and the screens it picks
// write) and of its pages (their builds and pictures): one of each for the
// whole run, whatever mod runs and however often it starts.
ZemLogAccountRef mods_log_account();
ZemLogAccountRef mods_page_log_account();
// The outside source lines are charged to now (a joined server, a peer's
// address), or null when they are the mod's own (its two accounts) or the
// program's.
ZemLogAccountRef mods_outside_source();

// While it lives, lines are charged to account, also where the mod's own
// accounts pay now (a ZemLogSource alone would leave the first of the chain
// paying); an outside source that pays already keeps paying, and a null
// account changes nothing.
class ModsPaidBy {
public:
    explicit ModsPaidBy(ZemLogAccountRef const& account);
    ModsPaidBy(ModsPaidBy const&) = delete;
    ModsPaidBy& operator=(ModsPaidBy const&) = delete;

private:
    std::optional<ZemLogOwn> own_;        // the mod's own accounts set aside
    std::optional<ZemLogSource> source_;  // then the account charged
};
void mods_console_toggle(Game& game);
