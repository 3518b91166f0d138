// Item fields by key, one table row per key: the byte offset in the Item
// record (a wire layout, frozen in kestro.h), how the field reads and how a
// write converts and range-checks its value. Fields are read and written
// with memcpy at their offsets, never through casts of the record.
#include "mods_api.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kestro_ui.h"

namespace {

enum Kind {
    kFlag,       // u8; get boolean; set truthiness
    kFlagRead,   // u8; get boolean only
    kF32,        // get number; set number
    kF32Read,    // get number only
    kI32,        // get number; set integer in [lo, hi]
    kI32Read,    // get number only
    kI32Write,   // set integer in [lo, hi] only
    kI16,        // get number; set integer in [lo, hi]
    kI8,         // get number (signed byte); set integer in [lo, hi], stored as a byte
    kBoolI32,    // get boolean (non-zero); set truthiness, stored 0 or 1
    kBoolU8,     // the same in a byte
    kText,       // char[size]; get string; set text of at most size - 1 characters
    kDrawType,   // get number; set the code of the text's first character
    kPlanetR,    // number; also sets collide_r and fleet_r
    kPlanetStyle,// set only: a style description
    kDrawPixart, // set only: text over the style block, not on planets
};

struct Field {
    char const* key;
    int offset;
    Kind kind;
    int64_t lo, hi;  // integer range
    int size;        // text size
};

constexpr int64_t kAny = 0;

#define FIELD(name, kind) {#name, static_cast<int>(offsetof(Item, name)), kind, kAny, kAny, 0}
#define RANGE(name, kind, lo, hi) {#name, static_cast<int>(offsetof(Item, name)), kind, lo, hi, 0}
#define TEXT(name) {#name, static_cast<int>(offsetof(Item, name)), kText, kAny, kAny, \
                    static_cast<int>(sizeof(Item::name))}

const Field kFields[] = {
    FIELD(has_position, kFlag),
    FIELD(has_image, kFlag),
    FIELD(has_user, kFlag),
    FIELD(has_bot, kFlag),
    FIELD(has_player, kFlag),
    FIELD(has_ships, kFlag),
    FIELD(has_label, kFlag),
    FIELD(has_fleet, kFlagRead),
    FIELD(has_owner, kFlag),
    FIELD(has_title, kFlagRead),
    FIELD(has_planet, kFlagRead),
    FIELD(has_collide, kFlag),
    FIELD(has_draw, kFlag),
    FIELD(has_button, kFlag),
    FIELD(has_render, kFlag),
    FIELD(has_motion, kFlag),
    FIELD(has_physics, kFlag),
    FIELD(has_xflag, kFlag),
    FIELD(sync_id, kI32Read),
    FIELD(position_x, kF32),
    FIELD(position_y, kF32),
    FIELD(collide_r, kF32Read),
    RANGE(render_color, kI32, 0, 0xFFFFFF),
    RANGE(render_alpha, kI16, 0, 255),
    RANGE(render_zindex, kI8, -1, 1),
    RANGE(render_blend, kI8, 0, 255),
    TEXT(image_src),
    FIELD(image_w, kF32),
    FIELD(image_h, kF32),
    FIELD(image_cx, kF32),
    FIELD(image_cy, kF32),
    FIELD(image_scale, kF32),
    FIELD(image_a, kF32),
    FIELD(ships_value, kF32),
    FIELD(ships_production, kF32),
    FIELD(ships_production_enabled, kBoolI32),
    FIELD(ships_production_factor, kF32),
    FIELD(ships_value_factor, kF32),
    FIELD(fleet_ships, kF32Read),
    FIELD(fleet_target, kI32Read),
    FIELD(fleet_v_factor, kF32),
    RANGE(fleet_color, kI32, 0, 0xFFFFFF),
    TEXT(fleet_image),
    RANGE(fleet_crash, kI32, 0, 1000),
    TEXT(title_value),
    RANGE(user_team_n, kI32, 1, 4095),
    FIELD(user_neutral, kBoolI32),
    TEXT(user_rank),
    TEXT(user_uid),
    FIELD(user_reveal, kBoolI32),
    RANGE(ui_ships_show_mask, kI8, 0, 31),
    RANGE(ui_to_mask, kI8, 0, 15),
    FIELD(ui_fleet_redirect, kBoolU8),
    FIELD(fleet_r, kF32Read),
    RANGE(owner_n, kI32, 1, 4095),
    FIELD(planet_r, kPlanetR),
    RANGE(planet_color, kI32, 0, 0xFFFFFF),
    RANGE(planet_mask, kI32, 0, 15),
    {"planet_style", static_cast<int>(offsetof(Item, spheres)), kPlanetStyle, kAny, kAny, 0},
    {"draw_pixart", static_cast<int>(offsetof(Item, spheres)), kDrawPixart, kAny, kAny,
     KESTRO_STYLE_BYTES},
    TEXT(button_name),
    TEXT(label_text),
    TEXT(label_font),
    RANGE(label_size, kI32, INT32_MIN, INT32_MAX),
    RANGE(label_align, kI16, -1, 1),
    RANGE(label_valign, kI16, -1, 1),
    FIELD(draw_type, kDrawType),
    FIELD(draw_r, kF32),
    FIELD(draw_x2, kF32),
    FIELD(draw_y2, kF32),
    RANGE(parts_style, kI32Write, 0, INT32_MAX),
    FIELD(motion_vx, kF32),
    FIELD(motion_vy, kF32),
    FIELD(_position_x, kF32),
    FIELD(_position_y, kF32),
    FIELD(_draw_x2, kF32),
    FIELD(_draw_y2, kF32),
    FIELD(draw_x3, kF32),
    FIELD(draw_y3, kF32),
    FIELD(_draw_x3, kF32),
    FIELD(_draw_y3, kF32),
};

#undef FIELD
#undef RANGE
#undef TEXT

struct ModsApiState {
    mods_json_decode_fn decode = nullptr;
};

ModsApiState g_mods_api;

Field const* _field(char const* key) {
    if (!key) return nullptr;
    for (auto const& f : kFields)
        if (std::strcmp(f.key, key) == 0) return &f;
    return nullptr;
}

bool _readable(Kind k) {
    return k != kI32Write && k != kPlanetStyle && k != kDrawPixart;
}

bool _writable(Kind k) {
    return k != kFlagRead && k != kF32Read && k != kI32Read;
}

template <typename T>
T _load(Item const& it, int offset) {
    T v;
    std::memcpy(&v, reinterpret_cast<unsigned char const*>(&it) + offset, sizeof(T));
    return v;
}

template <typename T>
void _store(Item& it, int offset, T v) {
    std::memcpy(reinterpret_cast<unsigned char*>(&it) + offset, &v, sizeof(T));
}

// One console line for the mod.
std::string _fmt(char const* format, ...) __attribute__((format(printf, 1, 2)));
std::string _fmt(char const* format, ...) {
    char buf[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof(buf), format, args);
    va_end(args);
    return buf;
}

// Integer range test as the mod interface defines it: unsigned, so a
// negative value fails any range starting at 0 or 1.
bool _in_range(int v, int64_t lo, int64_t hi) {
    return static_cast<uint64_t>(static_cast<int64_t>(v) - lo) <= static_cast<uint64_t>(hi - lo);
}

void _text_field(Item& it, int offset, int size, std::string const& text) {
    char* field = reinterpret_cast<char*>(&it) + offset;
    kestro_text_set(field, static_cast<size_t>(size), text.c_str());
}

bool _has(var const& d, char const* key) {
    return d.__type__() == VAR_DICT && d.__has__(var(key));
}

var _get(var const& d, char const* key) {
    if (!_has(d, key)) return var();
    var copy = d;
    return copy[key];
}

}  // namespace

ModsItemStatus mods_item_get(Kestro& k, int n, char const* key, var* out, std::string* message) {
    if (out) *out = var();
    Item* it = kestro_item(k, n);
    if (!it) {
        if (message) *message = _fmt("ModsAPI::item_get:n:%d invalid item\n", n);
        return MODS_ITEM_INVALID_ITEM;
    }
    Field const* f = _field(key);
    if (!f || !_readable(f->kind)) {
        if (message) *message = _fmt("ModsAPI::item_get(%d,\"%s\") invalid key\n", n, key ? key : "");
        return MODS_ITEM_INVALID_KEY;
    }
    var v;
    switch (f->kind) {
        case kFlag:
        case kFlagRead:
        case kBoolU8: v = var(_load<uint8_t>(*it, f->offset) != 0); break;
        case kF32:
        case kF32Read:
        case kPlanetR: v = var(static_cast<double>(_load<float>(*it, f->offset))); break;
        case kI32:
        case kI32Read:
        case kDrawType: v = var(_load<int32_t>(*it, f->offset)); break;
        case kI16: v = var(static_cast<int>(_load<int16_t>(*it, f->offset))); break;
        case kI8: v = var(static_cast<int>(_load<int8_t>(*it, f->offset))); break;
        case kBoolI32: v = var(_load<int32_t>(*it, f->offset) != 0); break;
        case kText: {
            char const* p = reinterpret_cast<char const*>(it) + f->offset;
            v = var(std::string(p, strnlen(p, static_cast<size_t>(f->size))));
            break;
        }
        default: break;
    }
    if (out) *out = v;
    return MODS_ITEM_OK;
}

ModsItemStatus mods_item_set(Kestro& k, int n, char const* key, var const& value,
                             std::string* message) {
    Item* it = kestro_item(k, n);
    if (!it) {
        if (message) *message = _fmt("ModsAPI::item_set:n:%d invalid item\n", n);
        return MODS_ITEM_INVALID_ITEM;
    }
    // "planet_crash" is another name for "planet_mask" when writing.
    Field const* f = _field(key && std::strcmp(key, "planet_crash") == 0 ? "planet_mask" : key);
    if (f && f->kind == kDrawPixart && it->has_planet) f = nullptr;
    if (!f || !_writable(f->kind)) {
        if (message) *message = _fmt("ModsAPI::item_set(%d,\"%s\",?) invalid key\n", n, key ? key : "");
        return MODS_ITEM_INVALID_KEY;
    }
    switch (f->kind) {
        case kFlag:
        case kBoolU8: _store<uint8_t>(*it, f->offset, value.__bool__() ? 1 : 0); break;
        case kBoolI32: _store<int32_t>(*it, f->offset, value.__bool__() ? 1 : 0); break;
        case kF32: _store<float>(*it, f->offset, static_cast<float>(value)); break;
        case kPlanetR: {
            float r = static_cast<float>(value);
            it->planet_r = it->collide_r = it->fleet_r = r;
            break;
        }
        case kI32:
        case kI32Write:
        case kI16:
        case kI8: {
            int v = static_cast<int>(value);
            if (!_in_range(v, f->lo, f->hi)) {
                if (message) *message = _fmt("ModsAPI::item_set(%d,\"%s\",%d) out of range\n", n, key, v);
                return MODS_ITEM_OUT_OF_RANGE;
            }
            if (f->kind == kI16)
                _store<int16_t>(*it, f->offset, static_cast<int16_t>(v));
            else if (f->kind == kI8)
                _store<uint8_t>(*it, f->offset, static_cast<uint8_t>(v & 0xFF));
            else
                _store<int32_t>(*it, f->offset, v);
            break;
        }
        case kText:
        case kDrawPixart: _text_field(*it, f->offset, f->size, value.__str__()); break;
        case kDrawType: {
            std::string s = value.__str__();
            _store<int32_t>(*it, f->offset, s.empty() ? 0 : static_cast<int32_t>(static_cast<int8_t>(s[0])));
            break;
        }
        case kPlanetStyle:
            if (value.__type__() == VAR_DICT)
                planet_style_apply(k, *it, value);
            else
                planet_style_set(k, *it, value.__str__());
            break;
        default: break;
    }
    return MODS_ITEM_OK;
}

void planet_style_apply(Kestro& k, Item& item, var const& style) {
    uint32_t color = item.planet_color;
    item.spheres[0].flags = item.spheres[1].flags = 0;
    struct FlagKey {
        char const* key;
        uint32_t bit;
    };
    static constexpr FlagKey kFlagKeys[] = {
        {"normal", 0x4},       {"addition", 0x8},  {"ambient", 0x200},   {"drawback", 0x400},
        {"lighting", 0x800},   {"reflection", 0x1000}, {"core", 0x4000}, {"yaxis", 0x20000},
        {"disco", 0x200000},
    };
    var c = style;
    for (int layer = 0; layer < 2; layer++) {
        if (_has(c, "hidden")) break;
        std::string image = "planet-tex0";
        if (_has(c, "texture")) image = "planet-" + _get(c, "texture").__str__().substr(0, 31);
        uint32_t flags = 1;
        // A key's presence sets its bit, whatever its value ("normal": false too).
        for (auto const& fk : kFlagKeys)
            if (_has(c, fk.key)) flags |= fk.bit;
        PlanetStyleSphere& s = item.spheres[layer];
        s.color = color;
        kestro_text_set(s.image, sizeof(s.image), image.c_str());
        s.core = _has(c, "core") ? static_cast<int>(_get(c, "core")) : 0;
        s.flags = flags;
        s.alpha = _has(c, "alpha") ? static_cast<float>(_get(c, "alpha")) : 1.0f;
        // The second layer always comes from the top level's "overdraw", not
        // from one nested in the first: there are only two layers.
        if (!_has(style, "overdraw")) break;
        c = _get(style, "overdraw");
    }
    // The aura is written even when "hidden" left both layers off.
    Item* team = kestro_item(k, item.user_team_n);
    PlanetStyleOverlay& aura = item.overlays[1];
    aura.color = team ? team->render_color : 0;
    std::string aura_image = _has(style, "aura") ? _get(style, "aura").__str__() : "planet-aura";
    kestro_text_set(aura.image, sizeof(aura.image), aura_image.c_str());
    aura.on = 1;
}

void mods_set_json_decoder(mods_json_decode_fn fn) { g_mods_api.decode = fn; }

void planet_style_set(Kestro& k, Item& item, std::string const& json) {
    var style;
    if (g_mods_api.decode) style = g_mods_api.decode(json);
    planet_style_apply(k, item, style);
}

void mods_view_set(Kestro& k, KestroUI* ui, float x, float y, float w, float h) {
    if (ui) {
        ui_view_set(k, *ui, x, y, w, h);
    } else {
        k.view[0] = x;
        k.view[1] = y;
        k.view[2] = w;
        k.view[3] = h;
    }
    k.view_lock = 1;
    k.ext_pending = 1;
}

void mods_bounds_set(Kestro& k, float x, float y, float w, float h) {
    k.bounds[0] = x;
    k.bounds[1] = y;
    k.bounds[2] = w;
    k.bounds[3] = h;
    k.ext_pending = 1;
}

void mods_clip_set(Kestro& k, bool hosting, float x, float y, float w, float h) {
    if (hosting) return;  // a server never clips what it simulates
    k.clip[0] = x;
    k.clip[1] = y;
    k.clip[2] = w;
    k.clip[3] = h;
}

bool mods_bkgr_param_set(Kestro& k, std::string const& key, var const& value) {
    if (key == "bkgr_src") {
        kestro_text_set(k.bkgr_src, sizeof(k.bkgr_src), value.__str__().c_str());
    } else if (key == "bkgr_zoom") {
        k.bkgr_zoom = static_cast<float>(value);
    } else if (key == "bkgr_stars") {
        k.bkgr_stars = static_cast<int>(value);
    } else if (key == "bkgr_dx") {
        k.bkgr_dx = static_cast<float>(value);
    } else if (key == "bkgr_dy") {
        k.bkgr_dy = static_cast<float>(value);
    } else {
        return false;
    }
    k.ext_pending = 1;
    return true;
}
