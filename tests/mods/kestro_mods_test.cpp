// The match-side mod operations: item fields by key (conversions, ranges,
// read-only and write-only keys, aliases), planet looks from a style
// description, and the view, bounds, clip and background settings.
#include <cstring>

#include "kestro_fixture.h"
#include "kestro_ui.h"
#include "mods_api.h"

namespace {

// Members initialise in declaration order and each one uses those above it: the users need the
// game, the planet needs a user, the label is added last. Reordering them would also change the
// item numbers, and some tests rely on the planet being item 4.
struct ModsFixture {
    std::unique_ptr<Kestro> k = kestro_new();
    KestroMap m = kestro_users(*k, 2);
    int planet = planet_init(*k, m.users[0], 10, 20, 50, 7).n;
    int label = item_init(*k).n;
};

TEST(KestroMods, GetReadsEachKindOfField) {
    ModsFixture f;
    Item& p = f.k->items[f.planet];
    // 200 does not fit a signed byte and wraps to 200 - 256 = -56, the text expected below.
    p.render_blend = static_cast<int8_t>(200);
    struct Case {
        char const* key;
        char const* expect;  // the value's text form
    };
    // The title_value row points into the live item instead of a literal, so it accepts whatever
    // title the planet was given.
    const Case cases[] = {
        {"has_planet", "True"},     {"has_fleet", "False"}, {"position_x", "10"},
        {"ships_value", "7"},       {"owner_n", "2"},       {"render_blend", "-56"},
        {"ships_production_enabled", "True"},               {"title_value", p.title_value},
        {"fleet_target", "0"},      {"ui_fleet_redirect", "False"},
    };
    for (auto const& c : cases) {
        var v;
        EXPECT_EQ(mods_item_get(*f.k, f.planet, c.key, &v), MODS_ITEM_OK) << c.key;
        EXPECT_EQ(v.__str__(), c.expect) << c.key;
    }
}

// Each row runs one set on a fresh planet, checks the status, then either proves that the item is
// unchanged or reads the value back through mods_item_get.
TEST(KestroMods, SetConvertsChecksRangesAndRefusesUnknownKeys) {
    struct Case {
        char const* key;
        var value;
        ModsItemStatus status;
        char const* readback;  // null: no read back
        char const* line;      // expected console line, null: none
    };
    // Pairs of rows pin both sides of a limit: render_color takes 16777215 and refuses 16777216,
    // owner_n takes 4095 but not 0 or 4096. Accepted values may still change: 1000.9 is cut to
    // 1000, a 21-letter title keeps 15 letters, user_rank keeps three, and draw_type stores the
    // code of the first character, 99 for "c" and 0 for empty text. planet_crash has no readback
    // because that key cannot be read.
    const Case cases[] = {
        {"render_color", var(0xFFFFFF), MODS_ITEM_OK, "16777215", nullptr},
        {"render_color", var(16777216), MODS_ITEM_OUT_OF_RANGE, nullptr,
         "ModsAPI::item_set(4,\"render_color\",16777216) out of range\n"},
        {"owner_n", var(-1), MODS_ITEM_OUT_OF_RANGE, nullptr, nullptr},
        {"owner_n", var(0), MODS_ITEM_OUT_OF_RANGE, nullptr, nullptr},
        {"owner_n", var(4095), MODS_ITEM_OK, "4095", nullptr},
        {"owner_n", var(4096), MODS_ITEM_OUT_OF_RANGE, nullptr, nullptr},
        {"render_zindex", var(-1), MODS_ITEM_OK, "-1", nullptr},
        {"render_zindex", var(2), MODS_ITEM_OUT_OF_RANGE, nullptr, nullptr},
        {"render_blend", var(200), MODS_ITEM_OK, "-56", nullptr},
        {"fleet_crash", var(1000.9), MODS_ITEM_OK, "1000", nullptr},
        {"fleet_crash", var(1e12), MODS_ITEM_OUT_OF_RANGE, nullptr, nullptr},
        {"label_size", var(-123456), MODS_ITEM_OK, "-123456", nullptr},
        {"planet_crash", var(3), MODS_ITEM_OK, nullptr, nullptr},
        {"planet_mask", var(16), MODS_ITEM_OUT_OF_RANGE, nullptr, nullptr},
        {"title_value", var("abcdefghijklmnopqrstu"), MODS_ITEM_OK, "abcdefghijklmno", nullptr},
        {"user_rank", var("gold"), MODS_ITEM_OK, "gol", nullptr},
        {"draw_type", var("circle"), MODS_ITEM_OK, "99", nullptr},
        {"draw_type", var(""), MODS_ITEM_OK, "0", nullptr},
        {"user_neutral", var(5), MODS_ITEM_OK, "True", nullptr},
        {"has_fleet", var(true), MODS_ITEM_INVALID_KEY, nullptr,
         "ModsAPI::item_set(4,\"has_fleet\",?) invalid key\n"},
        {"collide_r", var(5), MODS_ITEM_INVALID_KEY, nullptr, nullptr},
        {"no_such_key", var(5), MODS_ITEM_INVALID_KEY, nullptr, nullptr},
        {"draw_pixart", var("x"), MODS_ITEM_INVALID_KEY, nullptr, nullptr},  // on a planet
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.key);
        // A new game per row keeps an earlier successful set from leaking into the next row.
        ModsFixture f;
        // The expected console lines contain the item number 4 literally, so stop here if the
        // fixture's numbering changes.
        ASSERT_EQ(f.planet, 4);
        Item before = f.k->items[f.planet];
        std::string line;
        EXPECT_EQ(mods_item_set(*f.k, f.planet, c.key, c.value, &line), c.status);
        // A null line leaves the text unchecked; it does not demand an empty one. The owner_n
        // refusals, for example, list none.
        if (c.line) {
            EXPECT_EQ(line, c.line);
        }
        if (c.status != MODS_ITEM_OK) {
            // Comparing the whole item shows that a refused set touches no other field either, not
            // just the one the key names.
            EXPECT_EQ(0, std::memcmp(&before, &f.k->items[f.planet], sizeof(Item)));
            continue;
        }
        if (c.readback) {
            var v;
            ASSERT_EQ(mods_item_get(*f.k, f.planet, c.key, &v), MODS_ITEM_OK);
            EXPECT_EQ(v.__str__(), c.readback);
        }
    }
}

TEST(KestroMods, SpecialKeys) {
    ModsFixture f;
    Item& p = f.k->items[f.planet];
    // One key writes two fields, the collision radius and the fleet radius. collide_r is refused
    // as a key of its own, so planet_r is the route to it here.
    EXPECT_EQ(mods_item_set(*f.k, f.planet, "planet_r", var(30)), MODS_ITEM_OK);
    EXPECT_EQ(p.collide_r, 30);
    EXPECT_EQ(p.fleet_r, 30);
    // planet_crash is stored in planet_mask and is write-only, so the result is checked on the
    // field itself.
    EXPECT_EQ(mods_item_set(*f.k, f.planet, "planet_crash", var(3)), MODS_ITEM_OK);
    EXPECT_EQ(p.planet_mask, 3);
    var v;
    EXPECT_EQ(mods_item_get(*f.k, f.planet, "planet_crash", &v), MODS_ITEM_INVALID_KEY);
    EXPECT_EQ(mods_item_get(*f.k, f.planet, "parts_style", &v), MODS_ITEM_INVALID_KEY);
    EXPECT_EQ(mods_item_set(*f.k, f.planet, "parts_style", var(2)), MODS_ITEM_OK);
    EXPECT_EQ(p.parts_style, 2);

    // Pixel art text over the style block of a non-planet, at most 111 chars.
    std::string art(200, 'q');
    EXPECT_EQ(mods_item_set(*f.k, f.label, "draw_pixart", var(art)), MODS_ITEM_OK);
    Item const& l = f.k->items[f.label];
    // The offset is tied to the layout of Item: adding or resizing a field ahead of the style
    // block moves it, and this number must follow.
    char const* block = reinterpret_cast<char const*>(&l) + 348;
    // The bounded length yields 112 if the terminator is missing, so the check fails instead of
    // reading on. 200 characters in must leave 111 plus the terminator.
    EXPECT_EQ(strnlen(block, 112), 111u);
    EXPECT_EQ(l.button_name[0], 0);  // nothing past the block

    std::string line;
    // 4000 must stay last, with the set after the get: the string is shared by all the calls, and
    // the exact match below expects the final message alone, not an accumulation.
    for (int bad : {0, -1, 4096, 4000}) {
        EXPECT_EQ(mods_item_get(*f.k, bad, "position_x", &v, &line), MODS_ITEM_INVALID_ITEM);
        EXPECT_EQ(mods_item_set(*f.k, bad, "position_x", var(1), &line), MODS_ITEM_INVALID_ITEM);
    }
    EXPECT_EQ(line, "ModsAPI::item_set:n:4000 invalid item\n");
}

TEST(KestroMods, PlanetStyleFromADescription) {
    ModsFixture f;
    Item& p = f.k->items[f.planet];
    // The style names no colour, so the first sphere has to take this one.
    p.planet_color = 0x112233;
    var style(VAR_DICT, 0);
    style["texture"] = var("lava");
    style["alpha"] = var(0.5);
    style["lighting"] = var(false);  // presence counts, not the value
    style["disco"] = var(1);
    // The nested dictionary describes the second sphere. It has no texture, so that layer falls
    // back to planet-tex0.
    var over(VAR_DICT, 0);
    over["addition"] = var(1);
    style["overdraw"] = over;
    style["aura"] = var("ring");
    planet_style_apply(*f.k, p, style);
    // Texture names gain the "planet-" prefix, while the aura name "ring" is stored as given.
    EXPECT_STREQ(p.spheres[0].image, "planet-lava");
    EXPECT_EQ(p.spheres[0].flags, 0x1u | 0x800 | 0x200000);
    EXPECT_FLOAT_EQ(p.spheres[0].alpha, 0.5f);
    EXPECT_EQ(p.spheres[0].color, 0x112233u);
    EXPECT_STREQ(p.spheres[1].image, "planet-tex0");
    EXPECT_EQ(p.spheres[1].flags, 0x9u);
    EXPECT_STREQ(p.overlays[1].image, "ring");
    EXPECT_EQ(p.overlays[1].on, 1);

    // Applied over the previous style on purpose: both spheres drop to zero flags and the aura
    // returns to its default, so a description replaces the old look and does not merge with it.
    var hidden(VAR_DICT, 0);
    hidden["hidden"] = var(1);
    planet_style_apply(*f.k, p, hidden);
    EXPECT_EQ(p.spheres[0].flags, 0u);
    EXPECT_EQ(p.spheres[1].flags, 0u);
    EXPECT_STREQ(p.overlays[1].image, "planet-aura");

    // Text without a decoder (or bad text): the default layer.
    planet_style_set(*f.k, p, "{not json");
    // The hidden style left these flags at 0, so 1 proves that the default layer was really
    // written.
    EXPECT_EQ(p.spheres[0].flags, 1u);
    EXPECT_STREQ(p.spheres[0].image, "planet-tex0");
}

TEST(KestroMods, DefaultPlanetStylesByName) {
    struct Case {
        char const* style;
        uint32_t flags0, flags1;
        char const* image0;
        char const* image1;
    };
    // Zero flags mean the sphere is unused, and its image is then not compared. "ice" fills only
    // the second sphere, "lava" fills both, and a null name gives the same result as "default".
    const Case cases[] = {
        {"neutral", 0x1805, 0, "planet-tex1", ""}, {"gas", 0xc09, 0, "planet-tex2", ""},
        {"ice", 0, 0xe09, "", "planet-tex3"},      {"lava", 0x805, 0xa09, "planet-tex0", "planet-tex4"},
        {"default", 0x805, 0, "planet-tex0", ""},  {nullptr, 0x805, 0, "planet-tex0", ""},
    };
    for (auto const& c : cases) {
        ModsFixture f;
        planet_style_init(*f.k, f.label, 0xabcdef, 0x123456, c.style, nullptr, nullptr);
        Item const& it = f.k->items[f.label];
        EXPECT_EQ(it.spheres[0].flags, c.flags0);
        EXPECT_EQ(it.spheres[1].flags, c.flags1);
        if (c.flags0) {
            EXPECT_STREQ(it.spheres[0].image, c.image0);
        }
        if (c.flags1) {
            EXPECT_STREQ(it.spheres[1].image, c.image1);
        }
        EXPECT_EQ(it.overlays[1].color, 0x123456u);
        // With both names null, the aura gets its default image and overlay 0 stays off.
        EXPECT_STREQ(it.overlays[1].image, "planet-aura");
        EXPECT_EQ(it.overlays[0].on, 0);
    }
    ModsFixture f;
    planet_style_init(*f.k, f.label, 1, 2, "lava", "halo", "rings-overlay-too-long-name");
    Item const& it = f.k->items[f.label];
    // This colour comes from the lava style itself, not from the 1 and 2 passed in.
    EXPECT_EQ(it.spheres[1].color, 0xffaa00u);
    EXPECT_STREQ(it.overlays[1].image, "halo");
    EXPECT_EQ(it.overlays[0].on, 1);
    // The 27-character name is cut to 15, and the empty button_name below shows that nothing
    // spilled past the style block.
    EXPECT_STREQ(it.overlays[0].image, "rings-overlay-t");
    EXPECT_EQ(it.button_name[0], 0);
}

TEST(KestroMods, ViewBoundsClipAndBackground) {
    ModsFixture f;
    Kestro& k = *f.k;
    // Without a UI the view is only stored, locked and marked pending; with one, below, it is also
    // copied to the UI and fitted immediately.
    mods_view_set(k, nullptr, 1, 2, 3, 4);
    EXPECT_EQ(k.view[2], 3);
    EXPECT_EQ(k.view_lock, 1);
    EXPECT_EQ(k.ext_pending, 1);

    KestroUI ui = {};
    mods_view_set(k, &ui, 5, 6, 7, 8);
    EXPECT_EQ(ui.view[0], 5);
    EXPECT_EQ(k.view[3], 8);
    EXPECT_EQ(ui.inited, 1);  // refitted at once

    // Cleared so that the 1 expected below can only come from mods_bounds_set.
    k.ext_pending = 0;
    mods_bounds_set(k, 0, 0, 100, 50);
    EXPECT_EQ(k.bounds[3], 50);
    EXPECT_EQ(k.ext_pending, 1);

    // With the flag true the rectangle passed is ignored and the clip width is 0; with false the
    // same rectangle is stored.
    mods_clip_set(k, true, 0, 0, 10, 10);
    EXPECT_EQ(k.clip[2], 0);
    mods_clip_set(k, false, 0, 0, 10, 10);
    EXPECT_EQ(k.clip[2], 10);

    k.ext_pending = 0;
    EXPECT_TRUE(mods_bkgr_param_set(k, "bkgr_src", var("a-very-long-background-name")));
    EXPECT_STREQ(k.bkgr_src, "a-very-long-bac");
    EXPECT_TRUE(mods_bkgr_param_set(k, "bkgr_zoom", var(2.5)));
    EXPECT_EQ(k.bkgr_zoom, 2.5f);
    EXPECT_TRUE(mods_bkgr_param_set(k, "bkgr_stars", var(0)));
    EXPECT_EQ(k.bkgr_stars, 0);
    EXPECT_EQ(k.ext_pending, 1);
    k.ext_pending = 0;
    // A key that is not a background setting returns false and must not raise the pending mark.
    EXPECT_FALSE(mods_bkgr_param_set(k, "state", var("play")));
    EXPECT_EQ(k.ext_pending, 0);
}

TEST(KestroMods, UiInitAdoptsThePendingPercentage) {
    auto k = kestro_new();
    KestroUI ui = {};
    // The kept percentage is handed over once: ui_init moves it to percent and resets it to 0.
    ui.percent_keep = 75;
    k->view[2] = k->view[3] = 100;
    ui_init(*k, ui, 0);
    EXPECT_EQ(ui.percent, 75);
    EXPECT_EQ(ui.percent_keep, 0);
    EXPECT_EQ(ui.inited, 1);
    EXPECT_EQ(ui.view[2], 100);
}

}  // namespace
