// The Settings record as a file format, its loading rules, the identity and
// the settings files in a temporary documents folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game_settings.h"
#include "log_capture.h"
#include "shell_tempdocs.h"

namespace {

// Builds raw settings records at fixed byte offsets, runs them through the loading rules and
// compares the resulting Settings by field name or offset. A load takes a cloud and a local copy:
// the local one wins for the first 1,048 bytes, then defaults and forced values are applied. The
// identity step derives the device id and web names from a loaded record and does nothing while
// the version is 0. The file tests send the same record through a save, which writes both copies,
// and a load. Seed hooks are shared state, so they are set back to null after use.
struct Bytes {
    std::vector<uint8_t> b = std::vector<uint8_t>(SETTINGS_SIZE, 0);
    void i32(size_t off, int32_t v) { std::memcpy(&b[off], &v, 4); }
    void text(size_t off, char const* s) { std::memcpy(&b[off], s, std::strlen(s) + 1); }
};

// Copies the four bytes out instead of reading through an int pointer, because an offset need not
// be a multiple of four: 1250 is checked below.
int32_t at(Settings const& s, size_t off) {
    int32_t v;
    std::memcpy(&v, reinterpret_cast<uint8_t const*>(&s) + off, 4);
    return v;
}

class TempDocs : public ::testing::Test {
protected:
    // The hooks outlive a single test, so a fixed seed left in place would give later tests the
    // same device id.
    void TearDown() override { settings_seed_hooks(nullptr, nullptr); }
    ShellTempDocs tmp;
};

// With neither copy present, the defaults alone fill the record. The table checks by offset
// because the layout is the file format: a field that moves would misread files already saved,
// even if its name and default stayed the same.
TEST(SettingsRecord, FirstStartDefaults) {
    Settings s{};
    settings_apply_load(s, nullptr, 0, nullptr, 0);
    struct Row {
        size_t off;
        int32_t want;
    } rows[] = {
        {0, 6},      {4, 50},    {8, 50},     {12, -1},   {16, 1},    {20, 640},
        {24, 0},     {28, 0},    {32, 3},     {36, 0},    {40, -1},   {1568, 1},
        {1572, 1},   {1576, -1}, {1580, -1},  {1584, 50}, {1588, 1},  {1592, -1},
        {1596, 1},   {1600, -1}, {1604, -1},  {1608, 1},  {1612, -1}, {1616, 1},
        {1620, -1},  {1624, -1}, {1628, -1},  {1632, -1}, {1636, 0},  {1824, 640},
        {2980, 0},
    };
    for (auto const& r : rows) EXPECT_EQ(at(s, r.off), r.want) << "offset " << r.off;
    EXPECT_EQ(s.ui_percent, 50);
    EXPECT_EQ(s.gsize, 640);
}

// The version that picks the defaults is the local copy's, at offset 0; the cloud's stays 0 here.
// With local version 4, music 7 is kept, but the saved vquality 2 becomes 3 and x_pause 1 becomes
// -1. With version 0 even music falls back to 50, while the cloud-only part from 1048 on still
// comes through.
TEST(SettingsRecord, LocalOverlayAndVersionDefaults) {
    struct Case {
        int32_t local_version;
        int32_t want_vquality, want_x_pause, want_music;
    } cases[] = {
        {0, 3, -1, 50},  // no local copy: everything defaults
        {4, 3, -1, 7},
        {5, 2, -1, 7},   // version 5 keeps vquality, x_pause still forced
        {6, 2, 1, 7},    // version 6 keeps both
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.local_version);
        Bytes cloud, local;
        cloud.i32(4, 99);     // cloud music: overridden by the local copy
        cloud.i32(32, 1);
        cloud.i32(1044, 77);  // last overlaid word comes from the local copy
        cloud.i32(1048, 55);  // first cloud-only word
        cloud.text(1052, "cloudname");
        cloud.i32(1824, 320);
        cloud.text(2852, "uid-7");
        local.i32(0, c.local_version);
        local.i32(4, 7);
        local.i32(32, 2);
        local.i32(40, 1);
        local.text(1052, "localname");  // beyond 1,048: ignored
        Settings s{};
        settings_apply_load(s, cloud.b.data(), cloud.b.size(), local.b.data(), local.b.size());
        EXPECT_EQ(s.version, 6);
        EXPECT_EQ(s.music, c.want_music);
        EXPECT_EQ(s.vquality, c.want_vquality);
        EXPECT_EQ(s.x_pause, c.want_x_pause);
        // The overlay ends between these two words. Bytes 1044 to 1047 come from the local copy,
        // whose zero replaces 77; the word at 1048 keeps the cloud's 55.
        EXPECT_EQ(at(s, 1044), 0);
        EXPECT_EQ(at(s, 1048), 55);
        EXPECT_STREQ(s.name, "cloudname");
        EXPECT_EQ(s.gsize, 320);
        EXPECT_STREQ(s.uid, "uid-7");
    }
}

// Forced fields are saved with the opposite of the value they must end with, so a load that merely
// kept or copied them would fail. ui_right_only shows the contrast: its first-start default is -1,
// yet a saved 1 survives because it is not forced.
TEST(SettingsRecord, EveryLoadForcesAndClears) {
    Bytes cloud;
    cloud.i32(1580, 1);   // ui_nonplayer_select
    cloud.i32(1588, -1);  // ui_scroll
    cloud.i32(1592, 1);   // ui_wheel_invert
    cloud.i32(1600, 1);   // ui_num_chat
    cloud.i32(1616, -1);  // ui_multitouch
    cloud.i32(1604, 1);   // ui_right_only: kept
    cloud.i32(1250, 123);
    cloud.i32(2980, 1);
    cloud.text(2984, "0123456789abcdef");
    cloud.text(3248, "derived");
    cloud.i32(3308, 9);
    cloud.i32(3312, 42);  // past the login state: kept
    cloud.text(1180, "short-udid");
    Settings s{};
    settings_apply_load(s, cloud.b.data(), cloud.b.size(), nullptr, 0);
    EXPECT_EQ(s.ui_nonplayer_select, -1);
    EXPECT_EQ(s.ui_scroll, 1);
    EXPECT_EQ(s.ui_wheel_invert, -1);
    EXPECT_EQ(s.ui_num_chat, -1);
    EXPECT_EQ(s.ui_multitouch, 1);
    EXPECT_EQ(s.ui_right_only, 1);
    EXPECT_EQ(at(s, 1250), 0);
    EXPECT_EQ(s.logged_in, 0);
    EXPECT_EQ(s.login_key[0], 0);
    EXPECT_EQ(s.web_passwd[0], 0);
    EXPECT_EQ(at(s, 3308), 0);
    EXPECT_EQ(at(s, 3312), 42);
    EXPECT_STREQ(s.udid, "short-udid");  // made by the identity step, not here
}

// Lengths other than the record size are accepted: a short copy counts as zeros past its end and a
// long one is cut. The 20 cloud bytes just reach over vfull at 16 to 19, yet the local 0xAB bytes
// replace its -1.
TEST(SettingsRecord, ShortAndOversizedFiles) {
    Bytes cloud;
    cloud.i32(16, -1);
    std::vector<uint8_t> big(SETTINGS_SIZE + 100, 0xAB);
    Settings s{};
    settings_apply_load(s, cloud.b.data(), 20, big.data(), big.size());
    // The local copy is cut to the record; its first 1,048 bytes all win.
    EXPECT_EQ(s.vfull, (int32_t)0xABABABAB);
    // The version read from the local copy is 0xABABABAB, a negative number; the load still stamps
    // the record with the current version.
    EXPECT_EQ(s.version, 6);
    // The same Settings is loaded again on purpose: the 0xAB bytes of the first load must not show
    // through. The cloud's -1 loses as well, since the missing local copy covers that word with
    // zero.
    settings_apply_load(s, cloud.b.data(), 20, nullptr, 0);
    EXPECT_EQ(s.vfull, 1);  // the short local copy reads as zeros: default
}

// Sizes from 320 to 960 are kept, both ends included; anything outside becomes 640 rather than the
// nearest limit, so 319 and 961 both give 640.
TEST(SettingsRecord, DamagedFontSizeFallsBackToTheDefault) {
    struct Case {
        int32_t saved, want;
    } const cases[] = {{320, 320}, {480, 480}, {960, 960}, {0, 640},          {319, 640},
                       {961, 640}, {-5, 640},  {1, 640},   {INT32_MAX, 640}, {INT32_MIN, 640}};
    for (Case const& c : cases) {
        Bytes local;
        // Version 6 is needed for the saved size to count. With version 0 the defaults would
        // apply, and the rows that expect 320, 480 or 960 would fail.
        local.i32(0, 6);
        local.i32(20, c.saved);
        Settings s{};
        settings_apply_load(s, nullptr, 0, local.b.data(), local.b.size());
        EXPECT_EQ(s.vsize, c.want) << c.saved;
    }
}

// The size includes the terminator, so 8 bytes hold 7 characters. False reports a cut, but the
// shortened text is stored all the same; null counts as empty text and is a success.
TEST(SettingsText, CutAndTerminated) {
    char f[8];
    EXPECT_TRUE(settings_text_set(f, sizeof f, "1234567"));
    EXPECT_STREQ(f, "1234567");
    EXPECT_FALSE(settings_text_set(f, sizeof f, "12345678"));
    EXPECT_STREQ(f, "1234567");
    EXPECT_TRUE(settings_text_set(f, sizeof f, nullptr));
    EXPECT_STREQ(f, "");
}

// The mask is an exclusive or, digit by digit, written in lower-case hex: 0, 1, 2, 3 against f
// gives f, e, d, c. The length is the smallest of both texts and n.
TEST(Identity, MkMask) {
    struct Case {
        char const* a;
        char const* b;
        int n;
        char const* want;
    } cases[] = {
        {"0123", "ffff", 32, "fedc"},
        {"0123456789", "ff", 32, "fe"},     // stops at the shorter text
        {"zz9A", "0000", 32, "009a"},       // non-hex counts 0, upper case lowered
        {"ffffffff", "00000000", 3, "fff"}, // cut to n
        {"", "abc", 32, ""},
    };
    for (auto const& c : cases) EXPECT_STREQ(mk_mask(c.a, c.b, c.n), c.want) << c.a << "^" << c.b;
    std::string longa(300, 'f'), longb(300, '0');
    // Both texts and n allow 300 digits here, but the result stops at 255 characters.
    EXPECT_EQ(std::strlen(mk_mask(longa.c_str(), longb.c_str(), 300)), 255u);
}

std::string fixed_time() { return "1700000000.000001"; }
std::string fixed_rand() { return "d41d8cd98f00b204e9800998ecf8427e"; }

TEST(Identity, DeviceIdFromFixedSeed) {
    LogCapture capture;
    settings_seed_hooks(fixed_time, fixed_rand);
    Settings s{};
    settings_identity_sync(s);  // version 0: not loaded, nothing happens
    EXPECT_EQ(s.udid[0], 0);
    // Setting the version by hand stands for a load, which the identity step requires before it
    // fills anything in.
    s.version = 6;
    settings_identity_sync(s);
    EXPECT_STREQ(s.udid, "eabfe9f7f7ee663fdc4d1977f06a05c7");
    // The seed gives the id, and the id the login key: the log has its
    // length, not its text.
    std::string seed = get_mac_address() + "|" + fixed_time() + "|" + fixed_rand();
    EXPECT_TRUE(LogCapture::has("udid seed: " + std::to_string(seed.size()) + " bytes\n"));
    // s.udid must be read here, while it still holds the generated id; the copy below overwrites
    // it.
    for (std::string const& secret : {fixed_time(), fixed_rand(), std::string(s.udid)}) {
        EXPECT_EQ(LogCapture::count(secret), 0) << secret;
    }
    std::strcpy(s.udid, "0123456789abcdef0123456789abcdef");
    settings_identity_sync(s);  // a full id is kept
    EXPECT_STREQ(s.udid, "0123456789abcdef0123456789abcdef");
    // Null hooks bring back the normal seed, so the next id has to differ from the fixed one.
    settings_seed_hooks(nullptr, nullptr);
    Settings fresh{};
    fresh.version = 6;
    settings_identity_sync(fresh);
    EXPECT_EQ(std::strlen(fresh.udid), 32u);
    EXPECT_STRNE(fresh.udid, "eabfe9f7f7ee663fdc4d1977f06a05c7");
}

// A nonempty name loses one leading "!" and then one leading "~", in that order: "!~bob" gives
// bob, but "~!bob" gives "!bob". The choice between name and qname is made before stripping, so
// "!~" still takes the named path and ends with the lid "g:". Without a name, qname is used, with
// the device id in the lid and a token instead of a password.
TEST(Identity, WebIdentityTable) {
    struct Case {
        char const* name;
        char const* qname;
        char const* web_name;
        char const* lid;
        char const* web_token;
        char const* web_passwd;
    } cases[] = {
        {"bob", "", "bob", "g:bob", "", "dba88e0d30b080c21b750d4bb8b3db59"},
        {"!bob", "guest7", "bob", "g:bob", "", "dba88e0d30b080c21b750d4bb8b3db59"},
        {"~bob", "", "bob", "g:bob", "", "dba88e0d30b080c21b750d4bb8b3db59"},
        {"!~bob", "", "bob", "g:bob", "", "dba88e0d30b080c21b750d4bb8b3db59"},
        {"~!bob", "", "!bob", "g:!bob", "", "dba88e0d30b080c21b750d4bb8b3db59"},
        {"!~", "", "", "g:", "", "dba88e0d30b080c21b750d4bb8b3db59"},
        {"", "guest7", "guest7", "q:0123456789abcdef0123456789abcdef",
         "c82d777a6b1dc0f61260f71266700969", ""},
        {"", "", "", "", "", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + c.qname);
        Settings s{};
        s.version = 6;
        // A full 32-character id is kept by the identity step, which makes the "q:" lid
        // predictable.
        std::strcpy(s.udid, "0123456789abcdef0123456789abcdef");
        std::strcpy(s.passwd, "secret");
        std::strcpy(s.name, c.name);
        std::strcpy(s.qname, c.qname);
        // Old values are planted so that a field the identity step leaves untouched shows up as
        // "stale", above all in the rows that expect empty text.
        std::strcpy(s.lid, "stale");
        std::strcpy(s.web_token, "stale");
        settings_identity_sync(s);
        EXPECT_STREQ(s.web_name, c.web_name);
        EXPECT_STREQ(s.lid, c.lid);
        EXPECT_STREQ(s.web_token, c.web_token);
        EXPECT_STREQ(s.web_passwd, c.web_passwd);
    }
}

// Neither source field has an end mark, so copying must be bounded by the field size. Both results
// stop at 63 characters; in the lid the "g:" prefix counts towards them.
TEST(Identity, UnterminatedFieldsStayInside) {
    Settings s{};
    s.version = 6;
    std::memset(s.name, 'n', sizeof s.name);  // no terminator from a bad file
    std::memset(s.udid, 'a', sizeof s.udid);
    settings_identity_sync(s);
    EXPECT_EQ(std::strlen(s.web_name), 63u);
    EXPECT_EQ(std::strlen(s.lid), 63u);
}

TEST_F(TempDocs, SaveThenLoadRoundTrip) {
    Settings s{};
    // Starting from a default load gives the record version 6; with a lower one, the next load
    // would reset vquality or x_pause.
    settings_apply_load(s, nullptr, 0, nullptr, 0);
    s.music = 13;
    s.vquality = 1;
    s.x_pause = 1;
    std::strcpy(s.name, "pilot");
    std::strcpy(s.passwd, "hunter2");
    std::strcpy(s.uid, "u-1");
    s.logged_in = 1;
    ASSERT_TRUE(s.save());
    for (char const* f : {"settings-cloud.dat", "settings-local.dat"}) {
        struct stat st;
        ASSERT_EQ(stat(settings_doc_fname(f).c_str(), &st), 0) << f;
        // The record holds the player's password, so both files must be readable and writable by
        // the owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
        EXPECT_EQ(st.st_size, SETTINGS_SIZE);
    }
    Settings r{};
    r.load();
    EXPECT_EQ(r.music, 13);
    EXPECT_EQ(r.vquality, 1);
    EXPECT_EQ(r.x_pause, 1);
    EXPECT_STREQ(r.name, "pilot");
    EXPECT_STREQ(r.uid, "u-1");
    // The login state was saved as 1, but a load clears it, so a restart begins logged out.
    EXPECT_EQ(r.logged_in, 0);
    EXPECT_EQ(std::strlen(r.udid), 32u);
    EXPECT_STREQ(r.lid, "g:pilot");
}

// A settings file past the int range (a damaged disk, a stray copy) is
// read for its record like any longer file, never taken for an empty one
// that the save at exit would write defaults over.
TEST_F(TempDocs, HugeSettingsFileKeepsTheRecord) {
    Settings s{};
    settings_apply_load(s, nullptr, 0, nullptr, 0);
    std::strcpy(s.name, "alice");
    ASSERT_TRUE(s.save());
    std::string cloud = settings_doc_fname("settings-cloud.dat");
    // 2,500,000,000 is above the int limit of 2,147,483,647. Truncating upwards leaves the record
    // at the start and adds zeros behind it.
    ASSERT_EQ(truncate(cloud.c_str(), 2500000000LL), 0);  // sparse: no disk space taken
    // With the local copy gone, the name can come from the oversized cloud file alone.
    ASSERT_EQ(unlink(settings_doc_fname("settings-local.dat").c_str()), 0);
    Settings r{};
    r.load();
    EXPECT_STREQ(r.name, "alice");
    ASSERT_TRUE(r.save());
    Settings again{};
    again.load();
    EXPECT_STREQ(again.name, "alice");
}

TEST_F(TempDocs, DocumentNamesAndAtomicSave) {
    EXPECT_TRUE(settings_doc_save("a.txt", "one", 3));
    EXPECT_TRUE(settings_doc_save("a.txt", "two!", 4));
    std::string text;
    EXPECT_TRUE(settings_doc_load("a.txt", text));
    EXPECT_EQ(text, "two!");
    // Empty names, names with a slash and ".." are refused, which keeps documents directly inside
    // the folder.
    for (char const* bad : {"../x", "a/b", "..", "", "x/../y"}) {
        EXPECT_FALSE(settings_doc_save(bad, "x", 1)) << bad;
        EXPECT_FALSE(settings_doc_exists(bad)) << bad;
    }
    EXPECT_FALSE(settings_doc_load("missing.txt", text));
    // The text still held "two!" from the earlier load; a failed load must empty it, so that old
    // content is not taken for the missing document's.
    EXPECT_TRUE(text.empty());
    // Nothing but the document itself is left in the folder.
    std::string cmd = "test $(ls -A '" + tmp.docs + "' | wc -l) -eq 1";
    // The count includes hidden files, so a temporary file left by either save would make it fail.
    EXPECT_EQ(system(cmd.c_str()), 0);
}

}  // namespace
