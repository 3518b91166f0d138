// The match-side half of the mod runtime: what a mod does to the match model
// through its k2_* calls (item fields by key, the view, the world bounds, the
// clip rectangle, the background settings and planet looks). The Lua host,
// parameters, GUI pages and the console build on these and own the error
// latch; these functions only report what went wrong.
//
// Item keys are the mod-facing names of Item fields ("position_x",
// "owner_n", ...), one row each in a table in mods_api.cpp.
#pragma once

#include <string>

#include "kestro.h"
#include "zem_var.h"

struct KestroUI;

enum ModsItemStatus {
    MODS_ITEM_OK = 0,
    MODS_ITEM_INVALID_ITEM,  // latch "invalid item"
    MODS_ITEM_INVALID_KEY,  // latch "invalid key"
    MODS_ITEM_OUT_OF_RANGE, // latch "out of range"
};

// Reads one field of item n by key into *out (None on failure). An index
// out of range or unused gives MODS_ITEM_INVALID_ITEM. On failure the
// console line for the mod ("ModsAPI::item_get(%d,\"%s\") invalid key\n" or
// "ModsAPI::item_get:%d invalid item\n") is written to *message when given.
ModsItemStatus mods_item_get(Kestro& k, int n, char const* key, var* out,
                             std::string* message = nullptr);

// Writes one field of item n by key. Out-of-range values and unknown keys
// change nothing; *message receives the console line
// ("ModsAPI::item_set(%d,\"%s\",%d) out of range\n" or
// "ModsAPI::item_set(%d,\"%s\",?) invalid key\n").
ModsItemStatus mods_item_set(Kestro& k, int n, char const* key, var const& value,
                             std::string* message = nullptr);

// Applies a planet look given as a decoded style description (a dict with
// "texture", "alpha", "overdraw", "aura", ... as described for mods); any
// other value gives the default layer. See planet_style_set for text.
void planet_style_apply(Kestro& k, Item& item, var const& style);

// The same from JSON text, decoded by the installed decoder (the JSON
// module's json_decode); without one, or for invalid text, the defaults.
typedef var (*mods_json_decode_fn)(std::string const& text);
void mods_set_json_decoder(mods_json_decode_fn fn);
void planet_style_set(Kestro& k, Item& item, std::string const& json);

// The view: headless (ui null) stores the rectangle in the model, otherwise
// through ui_view_set; both set the view lock and ext pending.
void mods_view_set(Kestro& k, KestroUI* ui, float x, float y, float w, float h);
// The world bounds that items with physics bounce off; sets ext pending.
void mods_bounds_set(Kestro& k, float x, float y, float w, float h);
// The clip rectangle, only when this program does not host the match.
void mods_clip_set(Kestro& k, bool hosting, float x, float y, float w, float h);
// Background parameters "bkgr_src" (image name, at most 15 characters),
// "bkgr_zoom", "bkgr_stars", "bkgr_dx" and "bkgr_dy": written into the model
// with ext pending set. False (and nothing changed) for any other key.
bool mods_bkgr_param_set(Kestro& k, std::string const& key, var const& value);
