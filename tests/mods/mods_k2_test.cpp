// The k2 match bindings on a real Lua state: count rules, argument
// conversion, the item checks and their console lines, the item bridge and
// item queries, and the match runner.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <poll.h>

#include "builds_web.h"
#include "game_client.h"
#include "game_web.h"
#include "kestro_sync.h"
#include "log_capture.h"
#include "chat.h"
#include "mods_fixture.h"
#include "states.h"
#include "web_standin.h"
#include "zem_gui.h"

namespace {

// A mod that only sets up: the Lua helper `try(f, ...)` gives "ok" or the
// raised message.
char const* const kMod = R"(
function init() end
function try(f, ...)
    local ok, err = pcall(f, ...)
    if ok then return "ok" end
    return tostring(err)
end
)";

// Results reach the tests as the text of k2.out. A Lua boolean stored there reads back as "True"
// or "False", while one passed through tostring first gives Lua's own lower-case form, so the
// expected texts below differ by how the snippet was written.
class K2 : public ModsFixture {
protected:
    void SetUp() override {
        ModsFixture::SetUp();
        start(kMod);
    }
    Kestro& k() { return game->data.kestro; }
    // A user and two of its planets: ids 1 (user), 2, 3.
    void small_match() {
        // U, P and Q are Lua globals, so snippets run later in the same test can name the items
        // without knowing their ids. P starts with 50 ships and Q with none, which the fleet tests
        // rely on.
        run("U = k2_user_init('u', 255, 0); P = k2_planet_init(U, 10, 10, 50, 40); "
            "Q = k2_planet_init(U, 200, 10, 50, 0)");
    }
};

struct CallRow {
    char const* call;
    // The text is compared whole, so a changed wording of an error message breaks these rows.
    char const* expect;  // "ok" or the raised message
};

// The rows run in order on one match, and the calls that succeed keep their effects. The checks
// after the loop read what the rows left behind, such as the cleared parameter 'x'.
TEST_F(K2, CountRulesAndConversions) {
    small_match();
    // The ids far outside the range guard against narrowing before the check: 2^32 + 1 cut to 32
    // bits would be 1, which is the live user, and the call would wrongly succeed. 0/0 is NaN,
    // which compares false with any bound, so it must be refused too.
    static const CallRow rows[] = {
        {"k2_game_reset(1)", "incorrect number of arguments"},
        {"k2_view_set(0, 0, 100)", "incorrect number of arguments"},
        {"k2_view_set(0, 0, 100, 100)", "ok"},
        {"k2_bounds_set(0, 0, 100)", "incorrect number of arguments"},
        {"k2_clip_set(0, 0, 100, 100, 1)", "incorrect number of arguments"},
        {"k2_planets_settle()", "ok"},
        {"k2_planets_settle(1, 2)", "ok"},
        {"k2_user_init('a', 1)", "incorrect number of arguments"},
        {"k2_user_init(nil, 1, 0)", "null string"},
        {"k2_team_init('t')", "incorrect number of arguments"},
        {"k2_planet_init(0, 1, 1, 1, 1)", "invalid item"},
        {"k2_fleet_init(U, 5, P)", "incorrect number of arguments"},
        {"k2_item_init(1)", "incorrect number of arguments"},
        {"k2_fleet_send(50, P)", "incorrect number of arguments"},
        {"k2_fleet_redirect(1)", "incorrect number of arguments"},
        {"k2_planet_chown(P)", "incorrect number of arguments"},
        {"k2_part_init('spark', 1, 1, 1, 1, 1, 1, 1, 1, 1, 1)", "incorrect number of arguments"},
        {"k2_part_init(nil, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1)", "null string"},
        {"k2_part_init('spark', 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1)", "ok"},
        {"k2_items_find()", "incorrect number of arguments"},
        {"k2_items_find({})", "null string"},
        {"k2_item_set(P, 'position_x')", "incorrect number of arguments"},
        {"k2_item_set(P, 'position_x', {})", "null string"},
        {"k2_item_get(1, nil)", "null string"},
        {"k2_item_get(1, 'nope')", "invalid key"},
        {"k2_item_get(4096, 'position_x')", "invalid item"},
        {"k2_item_get(2^32 + 1, 'position_x')", "invalid item"},
        {"k2_item_get(-2^40, 'position_x')", "invalid item"},
        {"k2_item_get(0/0, 'position_x')", "invalid item"},
        {"k2_item_set(P, 'render_color', 16777216)", "out of range"},
        {"k2_item_destroy('abc')", "invalid item"},
        {"k2_item_destroy()", "incorrect number of arguments"},
        {"k2_item_sync(4095)", "invalid item"},
        {"k2_item_selected(0)", "invalid item"},
        {"k2_param_set('x', {})", "null string"},
        {"k2_param_set('x', nil)", "ok"},
        {"k2_gui_set('x')", "incorrect number of arguments"},
        {"k2_gui_get('x', 1)", "incorrect number of arguments"},
        {"k2_net_host()", "incorrect number of arguments"},
        {"k2_net_join('h')", "incorrect number of arguments"},
        {"k2_net_join(nil, 1)", "null string"},
        {"k2_net_send(nil, 'chat', 'hi')", "ok"},
        {"k2_net_send({}, 'chat', 'hi')", "ok"},
        {"k2_net_send('a', nil, 'hi')", "null string"},
        {"k2_net_send('a', 'b')", "incorrect number of arguments"},
        {"k2_chat_append(1)", "incorrect number of arguments"},
        {"k2_play_sound()", "incorrect number of arguments"},
        {"k2_play_sound('sfx-hit')", "ok"},
        {"k2_play_music(false)", "null string"},
    };
    for (auto const& r : rows) {
        std::string got = out(std::string("k2.out = try(function() ") + r.call + " end)");
        EXPECT_EQ(got, r.expect) << r.call;
    }
    // Results of the calls that succeed.
    EXPECT_EQ(out("k2.out = k2_param_get('x') == nil"), "True");
    // The k2_gui_set('x') row failed on its argument count, so nothing may have been stored under
    // that name.
    EXPECT_EQ(out("k2.out = k2_gui_get('x') == nil"), "True");
    // select('#', ...) counts returned values, so "0" means the binding returns nothing at all,
    // not even a nil.
    EXPECT_EQ(out("k2.out = select('#', k2_net_host(0, 'x', 'y'))"), "0");
    EXPECT_NE(game->server, nullptr) << "k2_net_host ignores the third argument";
}

// A refused item must leave one console line that names the binding, the argument and the number
// as the mod passed it. In the row with 77 and 99 both are bad, and the line for 77 alone shows
// that checking ends at the first failure.
TEST_F(K2, ItemCheckLabelsAndFirstFailureStops) {
    small_match();
    static const struct {
        char const* call;
        char const* line;
    } rows[] = {
        {"k2_planet_init(0, 1, 1, 1, 1)", "ModsAPI::planet_init:uid:0 invalid item"},
        {"k2_fleet_init(U, 5, 77, 99)", "ModsAPI::fleet_init:from:77 invalid item"},
        {"k2_fleet_init(U, 5, P, 99)", "ModsAPI::fleet_init:to:99 invalid item"},
        {"k2_fleet_send(50, 4096, P)", "ModsAPI::fleet_send:from:4096 invalid item"},
        {"k2_fleet_redirect(-1, P)", "ModsAPI::fleet_redirect:fleet:-1 invalid item"},
        {"k2_planet_chown(P, 500)", "ModsAPI::planet_chown:uid:500 invalid item"},
        {"k2_item_destroy(0)", "ModsAPI::item_destroy:n:0 invalid item"},
        {"k2_item_sync(9)", "ModsAPI::item_sync:n:9 invalid item"},
        {"k2_item_get(0, 'n')", "ModsAPI::item_get:n:0 invalid item"},
        {"k2_item_set(0, 'n', 1)", "ModsAPI::item_set:n:0 invalid item"},
        {"k2_item_selected(4095)", "ModsAPI::item_selected:n:4095 invalid item"},
    };
    for (auto const& r : rows) {
        // Cleared for each row, so that the size check below counts the lines of this call alone.
        api().log.clear();
        EXPECT_EQ(out(std::string("k2.out = try(function() ") + r.call + " end)"), "invalid item") << r.call;
        ASSERT_EQ(api().log.size(), 1u) << r.call;
        EXPECT_EQ(api().log[0], r.line);
        // The error has been raised into Lua by now, so it must no longer be pending when the next
        // call starts.
        EXPECT_EQ(api().api_error(), 0);
    }
    // No planet was made by the failed planet_init; 4095 and 1 pass the range.
    EXPECT_EQ(k().top, 4);
    // Item 1 is the user made by small_match, so this read passes the range and the in-use check.
    // The top of 4 checked above is one past the last id made, 3.
    EXPECT_EQ(out("k2.out = try(k2_item_get, 1, 'has_user')"), "ok");
}

TEST_F(K2, OperationsChangeTheMatch) {
    small_match();
    // A reference into the match's own item array, so it shows what the bindings change without
    // another lookup.
    Item& p = k().items[2];
    EXPECT_EQ(p.owner_n, 1);
    // A send of half the ships makes a fleet; none when the planet is empty.
    EXPECT_EQ(out("k2.out = k2_fleet_send(50, Q, P)"), "0");
    // The id is kept as text because it is pasted into the Lua snippets that follow.
    std::string fleet = out("k2.out = k2_fleet_send(50, P, Q)");
    EXPECT_NE(fleet, "0");
    EXPECT_EQ(out("k2.out = k2_item_get(" + fleet + ", 'fleet_target')"), "3");
    // The target moves from Q, id 3, to P, id 2, while the fleet is under way.
    run("k2_fleet_redirect(" + fleet + ", P)");
    EXPECT_EQ(out("k2.out = k2_item_get(" + fleet + ", 'fleet_target')"), "2");
    // Chown to a second user.
    run("V = k2_user_init('v', 1, 0); k2_planet_chown(Q, V)");
    // V's id is asked for instead of written as a number, because the fleet made above has taken
    // an id before it.
    EXPECT_EQ(out("k2.out = k2_item_get(Q, 'owner_n')"), out("k2.out = V"));
    // Particles take the name (7 characters) and the values in order.
    run("k2_part_init('sparkles-long', 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12)");
    // The slot just before the head of the ring, with KESTRO_PARTS added first so that a head of 0
    // wraps to the last slot. It serves only as the failure message; the check itself searches the
    // whole pool.
    Part const& part = k().parts[(k().parts_head + KESTRO_PARTS - 1) % KESTRO_PARTS];
    bool found = false;
    // The name is cut from "sparkles-long" to "sparkle". Life and va take the first and the last
    // of the eleven numbers, 2 and 12, so a shifted argument shows at one end or the other.
    for (auto const& pp : k().parts)
        if (pp.in_use && std::strcmp(pp.type, "sparkle") == 0 && pp.life == 2 && pp.va == 12) found = true;
    EXPECT_TRUE(found) << part.type;
    // Rectangles: view (headless: straight to the model), bounds, clip.
    k().ext_pending = 0;
    // ext_pending was zeroed just before, so the 1 found below must come from one of these three
    // calls. Each rectangle has distinct numbers, so one written to the wrong array would be
    // noticed.
    run("k2_view_set(1, 2, 300, 400); k2_bounds_set(5, 6, 7, 8); k2_clip_set(9, 10, 11, 12)");
    EXPECT_EQ(k().view[2], 300);
    EXPECT_EQ(k().view_lock, 1);
    EXPECT_EQ(k().bounds[3], 8);
    EXPECT_EQ(k().clip[0], 9);
    EXPECT_EQ(k().ext_pending, 1);
    // Destroy, then the item is gone.
    run("k2_item_destroy(Q)");
    // Q still holds the old number in Lua. Destroying an item does not change the mod's variable,
    // so the stale id has to be caught by the check in the binding.
    EXPECT_EQ(out("k2.out = try(k2_item_get, Q, 'n')"), "invalid item");
    // item_init gives a fresh id; reset clears the match.
    EXPECT_NE(out("k2.out = k2_item_init()"), "0");
    // Set by hand so that the reset has something to clear; the 0 expected afterwards would
    // otherwise prove nothing.
    game->ui.inited = 1;
    run("k2_game_reset()");
    EXPECT_EQ(k().count, 0);
    EXPECT_EQ(game->ui.inited, 0);
}

TEST_F(K2, SelectionReadsTheUiMarks) {
    small_match();
    EXPECT_EQ(out("k2.out = k2_item_selected(P)"), "False");
    // The marks are indexed by item id, and 2 is P. Setting one directly stands for a selection by
    // the player, and both the plain binding and the item object's method must see it.
    game->ui.marks[2] = 1;
    EXPECT_EQ(out("k2.out = k2_item_selected(P)"), "True");
    EXPECT_EQ(out("k2.out = k2.item(P):selected()"), "True");
}

// Round trips per width class and the range edges, checked against the raw
// bytes of the record.
TEST_F(K2, KeyRoundTripsAgainstRawBytes) {
    small_match();
    Item& p = k().items[2];
    // What is read back may differ from what was written. For render_blend, 200 is stored as the
    // byte 200 and read as signed, 200 - 256 = -56. Fractions are cut toward zero, so 1.9 gives 1
    // and -1.5 gives -1. A draw_type text keeps its first character, 'c' or 99, and an empty one
    // gives 0. Any true value of ships_production_enabled is stored as 1.
    static const struct {
        char const* key;
        char const* value;
        char const* read;   // what item_get gives back
        // Byte offset from the start of Item. Moving a field in the record breaks these rows even
        // if the bindings still agree with themselves.
        int offset;
        int width;          // 1, 2, 4
        int64_t raw;
    } rows[] = {
        {"has_bot", "true", "True", 15, 1, 1},
        {"render_color", "16777215", "16777215", 116, 4, 0xFFFFFF},
        {"render_alpha", "255", "255", 120, 2, 255},
        {"render_zindex", "-1", "-1", 122, 1, 0xFF},
        {"render_blend", "200", "-56", 123, 1, 200},
        {"owner_n", "4095", "4095", 328, 4, 4095},
        {"label_align", "1.9", "1", 536, 2, 1},
        {"label_valign", "-1.5", "-1", 538, 2, 0xFFFF},
        {"draw_type", "'circle'", "99", 540, 4, 'c'},
        {"draw_type", "''", "0", 540, 4, 0},
        {"ships_production_enabled", "5", "True", 220, 4, 1},
        {"ui_ships_show_mask", "31", "31", 320, 1, 31},
    };
    for (auto const& r : rows) {
        run(std::string("k2_item_set(P, '") + r.key + "', " + r.value + ")");
        EXPECT_EQ(out(std::string("k2.out = k2_item_get(P, '") + r.key + "')"), r.read) << r.key;
        int64_t raw = 0;
        // Copies just the field's own bytes into a zeroed 64-bit number, so a stored -1 of one
        // byte compares as 0xFF and not as -1. This relies on a little-endian machine.
        std::memcpy(&raw, reinterpret_cast<unsigned char*>(&p) + r.offset, (size_t)r.width);
        EXPECT_EQ(raw, r.raw) << r.key;
    }
    // Values just outside the range of their key, such as 16777216, one more than the 0xFFFFFF
    // accepted above. They must be refused, not clamped or wrapped.
    static const struct {
        char const* key;
        char const* value;
    } refused[] = {
        {"render_color", "16777216"}, {"owner_n", "0"}, {"owner_n", "-1"},
        {"render_zindex", "2"},       {"planet_mask", "16"}, {"fleet_crash", "1001"},
    };
    for (auto const& r : refused)
        EXPECT_EQ(out(std::string("k2.out = try(k2_item_set, P, '") + r.key + "', " + r.value + ")"),
                  "out of range")
            << r.key << "=" << r.value;
    // Still the 4095 written by the first table, so the refused writes of 0 and -1 left the field
    // untouched.
    EXPECT_EQ(p.owner_n, 4095);
    // Two keys that do not read back under their own name: planet_crash is stored where
    // planet_mask reads it and cannot be read itself, and one write of planet_r shows up in both
    // collide_r and fleet_r, hence 30 + 30 = 60.
    run("k2_item_set(P, 'planet_crash', 3); k2_item_set(P, 'planet_r', 30)");
    EXPECT_EQ(out("k2.out = k2_item_get(P, 'planet_mask')"), "3");
    EXPECT_EQ(out("k2.out = try(k2_item_get, P, 'planet_crash')"), "invalid key");
    EXPECT_EQ(out("k2.out = k2_item_get(P, 'collide_r') + k2_item_get(P, 'fleet_r')"), "60");
    // A text that is too long is cut to 39 bytes without an error, unlike a number out of range,
    // which is refused.
    run("k2_item_set(P, 'label_text', ('x'):rep(50))");
    EXPECT_EQ(out("k2.out = #k2_item_get(P, 'label_text')"), "39");
    EXPECT_EQ(out("k2.out = try(k2_item_set, P, 'draw_pixart', 'abc')"), "invalid key");
    EXPECT_EQ(out("k2.out = try(k2_item_set, P, 'fleet_target', 3)"), "invalid key");
}

// Text that is not JSON gives the same result as an empty object, so a bad style falls back to the
// defaults instead of raising. An overdraw texture gets the "planet-" prefix, "ring" becoming
// "planet-ring", whereas the aura name is used as given.
TEST_F(K2, PlanetStyleFromJson) {
    small_match();
    Item& p = k().items[2];
    static const struct {
        char const* json;
        uint32_t flags0, flags1;
        char const* image0;
        char const* image1;
        char const* aura;
    } rows[] = {
        {"{}", 1, 0, "planet-tex0", "", "planet-aura"},
        {"not json", 1, 0, "planet-tex0", "", "planet-aura"},
        {"{\"hidden\":1}", 0, 0, "", "", "planet-aura"},
        {"{\"normal\":0,\"core\":2,\"aura\":\"glow\"}", 1 | 4 | 0x4000, 0, "planet-tex0", "", "glow"},
        {"{\"overdraw\":{\"texture\":\"ring\"}}", 1, 1, "planet-tex0", "planet-ring", "planet-aura"},
    };
    for (auto const& r : rows) {
        // Clears what the previous row wrote, so a sphere the style leaves off reads as 0. The
        // overlays are not cleared: the row after "glow" therefore shows that the default aura is
        // written again.
        std::memset(p.spheres, 0, sizeof p.spheres);
        // Lua's long brackets take the JSON without escaping its quotes. A row's text must not
        // contain "]]".
        std::string lua = "k2_item_set(P, 'planet_style', [[" + std::string(r.json) + "]])";
        run(lua);
        EXPECT_EQ(p.spheres[0].flags, r.flags0) << r.json;
        EXPECT_EQ(p.spheres[1].flags, r.flags1) << r.json;
        // The image name is compared only for a sphere that is switched on; the name of a hidden
        // one is left open.
        if (r.flags0) {
            EXPECT_STREQ(p.spheres[0].image, r.image0) << r.json;
        }
        if (r.flags1) {
            EXPECT_STREQ(p.spheres[1].image, r.image1) << r.json;
        }
        EXPECT_STREQ(p.overlays[1].image, r.aura) << r.json;
        // The aura stays on even for the hidden style, where both spheres are off.
        EXPECT_EQ(p.overlays[1].on, 1);
    }
}

TEST_F(K2, ItemQueries) {
    // 1 user A (neutral), 2 user B (team 7), planets 3 (A), 4 (B) and 5 (B,
    // outside the clip), fleet from 4 to 3.
    run("A = k2_user_init('a', 1, 0); B = k2_user_init('b', 2, 7); k2_item_set(A, 'user_neutral', true);"
        "k2_planet_init(A, 10, 10, 1, 10); k2_planet_init(B, 20, 20, 1, 10); k2_planet_init(B, 500, 500, 1, 10);"
        "F = k2_fleet_init(B, 5, 4, 3)");
    // The queries below name ids as plain numbers, so the test stops here if the items were not
    // numbered 1 to 6 in the order they were made.
    ASSERT_EQ(out("k2.out = F"), "6");
    // Terms next to each other must all hold, and OR binds tighter than that: "planet OR fleet
    // owner:2" means (planet or fleet) and owner 2, giving 4 5 6; the other reading would include
    // 3. Unknown words and missing or bad values match nothing. In the long query the final
    // -planet has no effect, or the result would be empty, so terms past a limit are dropped.
    static const struct {
        char const* query;
        char const* expect;
    } rows[] = {
        {"", ""},
        {"bogus", ""},
        {"OR", ""},
        {"x", ""},
        {"planet", "3 4 5"},
        {"user", "1 2"},
        {"fleet", "6"},
        {"planet -planet", ""},
        {"planet OR -planet", "1 2 3 4 5 6"},
        {"planet OR fleet owner:2", "4 5 6"},
        {"owner:0", ""},
        {"owner:x", ""},
        {"neutral", "3"},
        {"team:7", "4 5 6"},
        {"target:3", "6"},
        {"team", ""},
        {"clip", ""},
        {"-clip", "1 2 3 4 5 6"},
        {"planet planet planet planet planet planet planet planet planet planet planet planet planet "
         "planet planet -planet",
         "3 4 5"},
        {"planet  owner:1", "3"},
    };
    for (auto const& r : rows)
        EXPECT_EQ(out(std::string("k2.out = table.concat(k2_items_find('") + r.query + "'), ' ')"), r.expect)
            << "'" << r.query << "'";
    run("k2_clip_set(0, 0, 100, 100)");
    // With a clip set, "clip" matches items outside the rectangle: planet 5 at 500, 500 has it and
    // planets 3 and 4 do not. Before the clip was set no item had it.
    EXPECT_EQ(out("k2.out = table.concat(k2_items_find('planet -clip'), ' ')"), "3 4");
    EXPECT_EQ(out("k2.out = table.concat(k2_items_find('planet clip'), ' ')"), "5");
    // An owner number that names no item is followed safely.
    k().items[3].owner_n = 100000;
    // Planet 3 counted as neutral through its owner. With an owner number beyond the item table it
    // has no owner to ask, so it drops out of the result.
    EXPECT_EQ(out("k2.out = table.concat(k2_items_find('planet neutral'), ' ')"), "");
    EXPECT_EQ(out("k2.out = table.concat(k2_items_find('team:7'), ' ')"), "4 5 6");
}

TEST_F(K2, ItemObjectsAndSearch) {
    run("A = k2.new_user('a', 1, nil); P = k2.new_planet(A, 10, 10, 1, 10)");
    // Table keys are compared by identity, so finding the entry again proves that k2.item gives
    // the same object for the same id, not merely an equal one.
    EXPECT_EQ(out("local seen = {}; seen[k2.item(2)] = 1; k2.out = seen[k2.item(2)]"), "1");
    EXPECT_EQ(out("k2.out = k2.item(2) == P"), "True");
    // An item object turns into its id in text, both with tostring and when joined to a string.
    EXPECT_EQ(out("k2.out = tostring(P) .. '|' .. (P .. 'x')"), "2|2x");
    EXPECT_EQ(out("k2.out = P:owner() == A"), "True");
    EXPECT_EQ(out("k2.out = type(P.destroy)"), "function");
    // The comparison inside the search result goes through tostring, hence the lower-case "true".
    EXPECT_EQ(out("local r = k2.search('planet'); k2.out = #r .. ':' .. tostring(r[1] == P)"), "1:true");
    EXPECT_EQ(out("P.position_x = 33; k2.out = P.position_x"), "33");
}

// Raising bindings leave nothing behind (the sanitizer build checks).
TEST_F(K2, RaisingCallsLeakNothing) {
    small_match();
    // The 64-character key is too long for the buffer inside a std::string, so a converted copy
    // lives on the heap. If a binding raised while still holding one, Lua's jump could skip its
    // destructor, and 20000 rounds make such a leak plain.
    run("for i = 1, 20000 do pcall(k2_item_set, 1, ('k'):rep(64), {}); "
        "pcall(k2_item_get, 99999, ('k'):rep(64)) end");
    EXPECT_EQ(api().api_error(), 0);
}

TEST_F(K2, NetSendIsBoundedPerEndpoint) {
    ASSERT_TRUE(game_server_init(*game, 0, ""));
    // Offers 64 MiB in messages of 1 MiB. The sends past the limit do not raise, so the loop runs
    // to its end.
    run("local big = ('x'):rep(1024 * 1024); for i = 1, 64 do k2_net_send('', 'big', big) end");
    size_t bytes = 0;
    for (auto const& m : game->server->outbox) bytes += m.data.size();
    EXPECT_LE(bytes, (size_t)MODS_NET_QUEUE_MAX);
    // The lower bound keeps the test honest: a queue that refused every message would meet the
    // upper one as well.
    EXPECT_GE(bytes, (size_t)MODS_NET_QUEUE_MAX / 2);
    EXPECT_TRUE(log_has("queue full"));
    game_server_deinit(*game);
}

// Account-service requests from a mod stop piling up: each holds a
// connection until it is answered.
TEST_F(K2, ApiCallsAreDroppedWhileRequestsWait) {
    game_web_init();
    ASSERT_TRUE(game_web_set_service("127.0.0.1:9"));
    LogCapture log;
    // Nothing drives the web loop in this test, so no request is ever answered and the queue can
    // only grow to its limit.
    run("for i = 1, 200 do k2_api_call('test_echo', 'x') end");
    EXPECT_EQ(game_web_queue_size(), (int)MODS_API_CALLS_WAITING);
    EXPECT_TRUE(log.has("k2_api_call: 16 requests are waiting; calls are dropped until they are answered"));
    game_web_init();  // the queue is answered (here: cleared)
    run("k2_api_call('test_echo', 'y')");
    EXPECT_EQ(game_web_queue_size(), 1);
    // The number dropped is reported when a call is accepted again: 200 calls less the 16 that
    // waited make 184.
    EXPECT_TRUE(log.has("k2_api_call: 184 calls were dropped"));
    game_web_init();
}

// A mod calling the account service every frame, against a service that
// answers every call with 20 MB of noise: no answer reaches the mod, each
// call stops at the bound of a mod's answer, and the log grows by a few
// lines in all, not by the noise.
TEST_F(K2, ApiCallsAgainstAFloodingService) {
    // Any answer passed to the mod would arrive as an event and raise this counter, so 0 at the
    // end means none did.
    start("function init() k2_param_set('events', 0) end\n"
          "function event(e) k2_param_set('events', k2_param_get('events') + 1) end\n");
    // With the length announced, the reply can be refused from its header; without it, the limit
    // is noticed only while the body arrives. The two paths log different lines.
    for (bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "announced" : "not announced");
        std::vector<std::string> args = {"--api-reply", "invalid"};
        if (!announced) args.push_back("--no-length");
        StandinService svc(args);
        game_web_init();
        zem_web_init();
        ASSERT_TRUE(game_web_set_service(svc.address().c_str()));
        LogCapture log;
        // The first 40 frames each make a call, and the rest only wait for the queue to drain. The
        // poll without descriptors is a plain 5 ms sleep, so a stuck queue ends the loop after
        // about 1.5 seconds and fails the check below.
        for (int frame = 0; frame < 300 && (frame < 40 || game_web_queue_size() > 0); frame++) {
            if (frame < 40) run("k2_api_call('maps', 'x')");
            game_web_loop(builds_web_host(*game));
            ::poll(nullptr, 0, 5);
        }
        EXPECT_EQ(game_web_queue_size(), 0);
        EXPECT_EQ(api().param_get("events").__num__(), 0.0);
        size_t bytes = 0;
        for (auto const& l : LogCapture::lines()) bytes += l.size();
        // Each reply is 20 MiB of noise, so a log that copied even a small part of one would pass
        // this limit at once.
        EXPECT_LT(bytes, 2048u);
        // The failures of all the calls in a round share one line.
        EXPECT_EQ(log.matching("web_loop").size(), 1u);
        EXPECT_TRUE(log.has(announced ? "zem_web: reply of 20971520 body bytes announced, more than the 1048576 taken"
                                      : "zem_web: reply body longer than 1048576 bytes refused"));
    }
    game_web_init();
}

// A mod's "login" or "create" call is a mod's call like any other: against
// a service answering it with 20 MB, the answer stops at the bound of a mod's
// answer (1 MB), announced or not, and neither the mod nor the player's
// login sees it.
TEST_F(K2, ApiLoginCallsTakeTheModsBound) {
    // Counts events as in the flooding test, so that an answer handed to the mod is seen.
    start("function init() k2_param_set('events', 0) end\n"
          "function event(e) k2_param_set('events', k2_param_get('events') + 1) end\n");
    struct Case {
        char const* action;
        bool announced;
    } cases[] = {{"login", true}, {"login", false}, {"create", true}, {"create", false}};
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.action) + (c.announced ? " announced" : " not announced"));
        std::vector<std::string> args = {"--api-reply", "huge", "--huge-bytes", "20971520"};
        if (!c.announced) args.push_back("--no-length");
        StandinService svc(args);
        game_web_init();
        zem_web_init();
        ASSERT_TRUE(game_web_set_service(svc.address().c_str()));
        LogCapture log;
        run(std::string("k2_api_call('") + c.action + "', 'x')");
        ASSERT_EQ(game_web_queue_size(), 1);
        // The largest receive buffer seen while the request waits. Checking the outcome alone
        // would miss a reply that was read in full and then thrown away.
        int most = 0;
        for (int frame = 0; frame < 2000 && game_web_queue_size() > 0; frame++) {
            // A queued request may have no transfer yet, which counts as 0. The buffer is looked
            // at before the loop call, since that call may finish the request and take it off the
            // queue.
            if (WebRequest* r = game_web_queued(0)) most = std::max(most, r->transfer ? r->transfer->recv.capacity : 0);
            game_web_loop(builds_web_host(*game));
            ::poll(nullptr, 0, 5);
        }
        EXPECT_EQ(game_web_queue_size(), 0);
        // 4 MiB leaves room for a buffer that grows in steps past the 1 MiB taken, yet is far
        // below the 20 MiB sent.
        EXPECT_LE(most, 4 << 20);
        EXPECT_EQ(api().param_get("events").__num__(), 0.0);
        // A mod's "login" must not pass for the player's own, whatever the service answers.
        EXPECT_EQ(game->settings.logged_in, 0);
        EXPECT_TRUE(log.has(c.announced ? "zem_web: reply of 20971520 body bytes announced, more than the 1048576 taken"
                                        : "zem_web: reply body longer than 1048576 bytes refused"));
    }
    game_web_init();
}

// Routing on real endpoints: what each call queues on which connection.
TEST_F(K2, RoutingResetAndClipWhenHosting) {
    small_match();
    // Lists an outbox as "uid:type" entries in the order they were queued, so one comparison
    // covers the receiver, the kind, the order and the absence of extra messages.
    auto types = [](Net* n) {
        std::string r;
        for (auto const& m : n->outbox) r += (r.empty() ? "" : ",") + m.uid + ":" + m.type;
        return r;
    };
    // A client only: "$" and any other uid go to the server; a reset sends nothing.
    ASSERT_TRUE(game_client_init(*game, "127.0.0.1", 9, ""));
    // Drops whatever setting up the connection queued, leaving just the messages of the calls
    // under test.
    game->client->outbox.clear();
    run("k2_net_send('$', 'a', '1'); k2_net_send('u', 'b', '2'); k2_game_reset()");
    EXPECT_EQ(types(game->client), "$:a,u:b");
    // The reset above emptied the match, so the items are made again for the fleet call further
    // down.
    small_match();
    // Hosting as well: "$" still to the client connection, the rest to the clients.
    ASSERT_TRUE(game_server_init(*game, 0, ""));
    game->client->outbox.clear();
    game->server->outbox.clear();
    // The number 7 is accepted as a receiver and arrives as the text "7".
    run("k2_net_send('$', 'a', '1'); k2_net_send('', 'b', '2'); k2_net_send(7, 'c', '3')");
    EXPECT_EQ(types(game->client), "$:a");
    EXPECT_EQ(types(game->server), ":b,7:c");
    // Clip is ignored, an empty send sends nothing, a reset sends "R".
    game->server->outbox.clear();
    run("k2_clip_set(1, 2, 3, 4)");
    // Had the clip been applied, this would be 3.
    EXPECT_EQ(k().clip[2], 0);
    EXPECT_EQ(out("k2.out = k2_fleet_send(50, Q, P)"), "0");
    // Covers the clip call as well as the empty send, since the outbox was cleared before both.
    EXPECT_EQ(types(game->server), "");
    run("k2_game_reset()");
    EXPECT_EQ(types(game->server), ":R");
    // With no client, "$" is dropped.
    game_client_deinit(*game);
    game->server->outbox.clear();
    run("k2_net_send('$', 'a', '1')");
    // A "$" message without a client connection does not fall back to the server's outbox.
    EXPECT_EQ(types(game->server), "");
    game_server_deinit(*game);
}

// ---- the match runner ----

char const* const kRunner = R"(
calls = 0
steps = {}
function init() k2.state = "play" end
function loop(t)
    calls = calls + 1
    steps[#steps + 1] = t
    if switch_at == calls then k2.state = "menu" end
end
)";

// The mod under test notes the time handed to each loop call and can leave "play" in the call
// numbered switch_at. Call numbers start at 1, so a switch_at of 0 never fires.
class Runner : public ModsFixture {
protected:
    void SetUp() override {
        ModsFixture::SetUp();
        start(kRunner);
    }
};

TEST_F(Runner, TicksSpeedAndState) {
    // In "play" each cycle adds 0.5 times the speed to the clock: 4 ticks at speed 1 give 2.0.
    // Zero or negative ticks still run one cycle and 1e9 is held to MODS_TICKS_MAX. "menu" and
    // "dialog" run a single cycle with the clock standing still. In the switched row the first
    // cycle adds 0.5 and the second nothing, so the state is looked at again after the mod's loop.
    static const struct {
        char const* state;
        double ticks;
        double speed;
        int switch_at;
        int calls;
        float clock;  // match clock advance after one frame of 0.5 s
    } rows[] = {
        {"play", 4, 1, 0, 4, 2.0f},
        {"menu", 4, 1, 0, 1, 0.0f},
        {"play", 0, 1, 0, 1, 0.5f},
        {"scene", -3, 2, 0, 1, 1.0f},
        {"dialog", 1, 0, 0, 1, 0.0f},
        {"play", 3, 1, 2, 2, 0.5f},  // switched to menu in the second cycle
        {"play", 1e9, 0, 0, MODS_TICKS_MAX, 0.0f},
        {"play", 2, NAN, 0, 2, 0.0f},
        {"play", 2, INFINITY, 0, 2, 0.0f},
    };
    for (auto const& r : rows) {
        api().param_set("state", var(r.state));
        api().param_set("ticks", var(r.ticks));
        api().param_set("speed", var(r.speed));
        run("calls = 0; steps = {}; switch_at = " + std::to_string(r.switch_at));
        // The clock is never set back between rows, so its advance is measured, not its value.
        float before = game->data.kestro.clock;
        run_the_game_sim(*game, 0.5f);
        EXPECT_EQ(out("k2.out = calls"), std::to_string(r.calls)) << r.state << " " << r.ticks;
        EXPECT_FLOAT_EQ(game->data.kestro.clock - before, r.clock) << r.state << " " << r.ticks;
        // The loop receives the scaled time even in states where the clock stands still. A speed
        // that is NaN or infinite counts as 0, which keeps it out of the clock for good.
        if (std::isfinite(r.speed))
            EXPECT_EQ(out("k2.out = steps[1]"), var(r.speed * 0.5).__str__());
        else
            EXPECT_EQ(out("k2.out = steps[1]"), "0");
    }
}

TEST_F(Runner, UidMarksThePlayer) {
    // Users 1 and 3 share the uid 'u1' on purpose, and the two player parameters name users 2 and
    // 1, so each way of choosing a player leads to a different item.
    run("A = k2_user_init('a', 1, 0); B = k2_user_init('b', 2, 0); C = k2_user_init('c', 3, 0);"
        "k2_item_set(A, 'user_uid', 'u1'); k2_item_set(C, 'user_uid', 'u1');"
        "k2.player = 2; k2.player2 = 1");
    Kestro& k = game->data.kestro;
    // One digit for each of the three users in id order. Comparing all of them shows that a call
    // also clears the mark set by the row before.
    auto marks = [&] {
        return std::to_string(k.items[1].has_player) + std::to_string(k.items[2].has_player) +
               std::to_string(k.items[3].has_player);
    };
    // A uid that matches a user decides alone, whatever "which" is. With an empty or unmatched uid
    // the parameters decide: 0 and 1 lead to "player", here 2, and 2 leads to "player2", here 1.
    static const struct {
        char const* uid;
        int which;
        int n;
        char const* marks;
    } rows[] = {
        {"u1", 0, 3, "001"},  // the later slot wins, "player" ignored
        {"u1", 2, 3, "001"},
        {"", 0, 2, "010"},
        {"", 2, 1, "100"},
        {"nobody", 1, 2, "010"},
    };
    for (auto const& r : rows) {
        snprintf(game->settings.uid, sizeof game->settings.uid, "%s", r.uid);
        EXPECT_EQ(get_uid_mark_has_player(*game, r.which), r.n) << r.uid << r.which;
        EXPECT_EQ(marks(), r.marks) << r.uid << r.which;
    }
    // Without a mod and without a signed-in user: nobody.
    game->settings.uid[0] = 0;
    mods_deinit(*game);
    EXPECT_EQ(get_uid_mark_has_player(*game, 0), 0);
    // The mark left by the last row must be gone too, not just the returned number.
    EXPECT_EQ(marks(), "000");
}

// The mod refuses by setting k2.quit to false while it handles the event; the state is changed
// only if it did not.
TEST_F(Runner, QuitHandshake) {
    // A mod that takes the request over keeps its state.
    run("function event(e) if e.type == 'quit' then k2.quit = false; got = e.value end end");
    api().param_set("state", var("play"));
    var e(VAR_DICT, 0);
    e["type"] = var("quit");
    e["value"] = var("why");
    states_do_quit(*game, e);
    EXPECT_EQ(api().param_get("state").__str__(), "play");
    EXPECT_EQ(out("k2.out = got"), "why");
    // One that does not: the state becomes "quit".
    run("function event(e) end");
    // k2.quit is still false from the first half, so this also shows that an old refusal does not
    // count for a new request.
    states_do_quit(*game, e);
    ASSERT_NE(game->mods_api, nullptr);
    // The state is read through the mod's API, which therefore has to outlive the quit request.
    EXPECT_EQ(api().param_get("state").__str__(), "quit");
}

TEST(States, NoKeysThroughTheScreenFilter) {
    Container root;
    for (int type : {6, 7}) {
        Event e{};
        e.type = type;
        // The container is empty and the rest of the event is zero, so nothing but the event's
        // type can decide the result.
        EXPECT_EQ(gui_event_no_kb(root, e).__type__(), VAR_NONE);
    }
}

}  // namespace
