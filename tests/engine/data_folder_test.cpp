// The generated data folder (build/data, beside the test runner): every
// name the game looks up resolves through the real search rules, the files
// decode, their sizes suit their use, and the generator is deterministic.
#include <gtest/gtest.h>
#include <stb_image.h>
#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "zem_driver.h"
#include "zem_font.h"
#include "zem_gfx.h"

namespace {

// Lists every picture name the image tests look up, without folder and, but for "icon.png",
// without extension. A new picture has to be added here to be covered. Names starting with "gui-"
// are also held to the square, divisible-by-three rule in the nine-slice test unless they are
// excepted there.
std::vector<std::string> image_names() {
    std::vector<std::string> v;
    // Adds a name and its second picture with "o" appended, so "gui-tab0" also requires
    // "gui-tab0o".
    auto add_hover = [&](std::string const& n) {
        v.push_back(n);
        v.push_back(n + "o");
    };
    for (int i = 1; i <= 3; ++i) {
        for (char const* b : {"gui-button", "gui-xicon", "gui-sector", "gui-tiny", "gui-list", "gui-ibutton"})
            add_hover(b + std::to_string(i));
        v.push_back("gui-box" + std::to_string(i));
    }
    for (int i = 0; i <= 4; ++i) add_hover("gui-icon" + std::to_string(i));
    for (char const* n : {"gui-toggle0", "gui-toggle1", "gui-tabx", "gui-tab0", "gui-tab1", "gui-clan1", "gui-option0",
                          "gui-option1", "gui-input1", "gui-slider2", "gui-scroll2"})
        add_hover(n);
    for (char const* n :
         {"gui-alert", "gui-slider1", "gui-scroll1", "gui-error", "gui-header", "fade", "blank", "black", "white", "line",
          "icon-buy", "coin", "icon-menu", "icon-help", "icon-account", "icon-audio", "icon-video", "icon-clans",
          "icon-controls", "icon-more", "icon-review", "icon-play", "icon-news", "icon-practice", "icon-mods",
          "icon-settings", "icon-forums", "icon-quit", "icon-about", "icon-cancel", "icon-pause", "icon-zoom", "quit",
          "chat-icon", "chat-tab", "logo", "rank10", "icon.png", "trophy-shineglow", "trophy-shineburst",
          "trophy-shineline", "trophy-shinestar", "ship", "spark", "you", "corner", "corner0", "star", "planet-aura",
          "slider-line", "slider-dot", "map-aura-sun", "map-nebula1", "map-nebula2", "map-line", "map-marker",
          "map-circle", "map-flare3"})
        v.push_back(n);
    // Sixteen levels, 0 to 15, of three layers each: 48 names from "flag0" to "stars15".
    for (int i = 0; i <= 15; ++i)
        for (char const* n : {"flag", "wings", "stars"}) v.push_back(n + std::to_string(i));
    for (char const* t : {"trophy", "trophy-cup", "trophy-medal", "trophy-shield", "trophy-star"})
        for (int i = 1; i <= 3; ++i) v.push_back(t + std::to_string(i));
    for (int i = 1; i <= 5; ++i) v.push_back("background0" + std::to_string(i));
    for (int i = 0; i <= 4; ++i) v.push_back("planet-tex" + std::to_string(i));
    return v;
}

char const* const kFonts[] = {"font", "font-gui", "font-gui2", "font-play", "font-outline", "font-console"};

// The sound registry's search: the name, then these extensions, first hit wins.
std::string sound_find(std::string const& name) {
    // The empty extension comes first, so a name that already carries its extension is found as it
    // stands. Order matters for the rest: a "mus-menu.wav" would hide "mus-menu.ogg".
    for (char const* ext : {"", ".wav", ".ogg", ".mp3", ".aac", ".caf", ".raw"}) {
        std::string cand = name + ext;
        if (driver_data_exists(cand.c_str())) return cand;
    }
    return std::string();
}

// Turns a name relative to the data folder into a path that stb can open, copied into a string of
// its own.
std::string data_path(std::string const& rel) { return driver_data_fname(rel.c_str()); }

class DataFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // An alternative folder takes precedence file by file, so one left set would let the tests
        // check files from outside the generated folder.
        driver_set_altdir(nullptr);
        // The runner lives in the build folder; the data folder is beside it.
        ASSERT_TRUE(driver_data_exists("font-gui.fnt")) << "data folder: " << driver_data_dir();
    }
};

}  // namespace

TEST_F(DataFolder, EveryImageResolvesAndDecodes) {
    for (std::string const& n : image_names()) {
        std::string found = _gfx_find(n.c_str());
        // Stops at the first missing name, since there is no file to measure; the size checks
        // below carry on after a failure.
        ASSERT_FALSE(found.empty()) << n;
        int w = 0, h = 0, comp = 0;
        // stbi_info reads the dimensions without decoding the pixels. The sizes start at 0, so an
        // unreadable file fails the minimum checks as well.
        EXPECT_TRUE(stbi_info(data_path(found).c_str(), &w, &h, &comp)) << n;
        EXPECT_GE(w, 8) << n;
        EXPECT_GE(h, 8) << n;
        EXPECT_LE(w, 2048) << n;
    }
}

TEST_F(DataFolder, NineSliceChromeIsSquareAndCutsInThirds) {
    // gfx_img_box keeps the aspect of the corners only for square pictures,
    // and slices them in thirds.
    for (std::string const& n : image_names()) {
        // rfind with position 0 is a prefix test. "gui-tab0" itself is still checked; only its "o"
        // picture and both "gui-clan1" pictures are exempt.
        if (n.rfind("gui-", 0) != 0 || n == "gui-tab0o" || n == "gui-clan1" || n == "gui-clan1o") continue;
        int w = 0, h = 0, comp = 0;
        ASSERT_TRUE(stbi_info(data_path(_gfx_find(n.c_str())).c_str(), &w, &h, &comp)) << n;
        EXPECT_EQ(w, h) << n;
        // A 48 pixel wide picture cuts into three 16 pixel slices; 50 would leave a remainder of
        // 2.
        EXPECT_EQ(w % 3, 0) << n;
    }
    // The rank layers share the 3:2 box the badges are drawn in.
    for (char const* n : {"flag0", "wings7", "stars15", "rank10"}) {
        int w = 0, h = 0, comp = 0;
        ASSERT_TRUE(stbi_info(data_path(_gfx_find(n)).c_str(), &w, &h, &comp)) << n;
        // Cross-multiplied to stay in whole numbers: 96 x 64 gives 192 on both sides.
        EXPECT_EQ(w * 2, h * 3) << n;
    }
}

TEST_F(DataFolder, EveryFontResolvesWithItsTexture) {
    // Starts from a fresh font state. A failed ASSERT in this test returns before the font_deinit
    // at its end, so the state can't be assumed clean on entry.
    font_deinit();
    font_init();
    for (char const* n : kFonts) {
        char const* found = _font_find(n);
        // Must be fatal, because building a std::string from a null pointer on the next line is
        // undefined.
        ASSERT_NE(found, nullptr) << n;
        EXPECT_EQ(std::string(found), std::string(n) + ".fnt");
        EXPECT_FALSE(_gfx_find(n).empty()) << n;  // the texture of the same name
        int id = font_load(n, 20);
        ASSERT_GT(id, 0) << n;
        FontInfo const* f = _font_get(id);
        EXPECT_GT(f->line_height, 0) << n;
        int w = 0, h = 0, comp = 0;
        ASSERT_TRUE(stbi_info(data_path(_gfx_find(n)).c_str(), &w, &h, &comp)) << n;
        // The size stated in the font has to match the real picture, as the glyph rectangles below
        // are checked against that picture's pixels.
        EXPECT_EQ(f->scale_w, w) << n;
        EXPECT_EQ(f->scale_h, h) << n;
        // Codes 33 to 126 are the printable ASCII characters after the space. The space is checked
        // separately, for its advance only.
        for (int c = 33; c < 127; ++c) {
            EXPECT_GT(f->metric[c].xadvance, 0) << n << " char " << c;
            // A glyph may touch the edge: x 500 plus width 12 fits a picture 512 wide.
            EXPECT_LE(f->rect[c].x + f->rect[c].w, w) << n << " char " << c;
            EXPECT_LE(f->rect[c].y + f->rect[c].h, h) << n << " char " << c;
        }
        EXPECT_GT(f->metric[' '].xadvance, 0) << n;
        EXPECT_GT(f->metric[0xE9].xadvance, 0) << n;  // Latin-1 e acute
    }
    // The console font is monospaced.
    FontInfo const* mono = _font_get(font_load("font-console", 20));
    // In a proportional font "i" is normally much narrower than "W", so equal advances show a
    // fixed width.
    EXPECT_EQ(mono->metric['i'].xadvance, mono->metric['W'].xadvance);
    font_deinit();
}

TEST_F(DataFolder, SoundsAreWavAndMusicIsLoopableVorbis) {
    for (char const* n : {"sfx-hit", "sfx-explode", "sfx-kazoo", "sfx-click", "sfx-ping"}) {
        std::string found = sound_find(n);
        ASSERT_EQ(found, std::string(n) + ".wav") << n;
        std::string bytes = driver_data_load(found.c_str());
        // A plain PCM WAV header takes 44 bytes, so more than that means samples follow. It also
        // keeps the byte reads at 24 to 26 in range.
        ASSERT_GT(bytes.size(), 44u) << n;
        EXPECT_EQ(bytes.compare(0, 4, "RIFF"), 0) << n;
        EXPECT_EQ(bytes.compare(8, 4, "WAVE"), 0) << n;
        // The sample rate is stored little-endian from offset 24. 44100 is 0xAC44, so the bytes
        // are 44 AC 00. The casts matter: 0xAC as a signed char would be negative and spoil the
        // result.
        unsigned rate = (unsigned char)bytes[24] | (unsigned char)bytes[25] << 8 | (unsigned char)bytes[26] << 16;
        EXPECT_EQ(rate, 44100u) << n;
    }
    for (char const* n : {"mus-menu", "mus-galaxy"}) {
        std::string found = sound_find(n);
        ASSERT_EQ(found, std::string(n) + ".ogg") << n;  // ".ogg" in the path: streamed as Vorbis
        int err = 0;
        // A null allocator makes stb_vorbis use the heap, so the handle has to be closed below.
        stb_vorbis* v = stb_vorbis_open_filename(data_path(found).c_str(), &err, nullptr);
        ASSERT_NE(v, nullptr) << n << " error " << err;
        stb_vorbis_info info = stb_vorbis_get_info(v);
        EXPECT_EQ(info.sample_rate, 44100u) << n;  // streams are not resampled
        EXPECT_EQ(info.channels, 2) << n;
        float seconds = stb_vorbis_stream_length_in_seconds(v);
        EXPECT_GE(seconds, 8.0f) << n;
        EXPECT_LE(seconds, 16.0f) << n;
        stb_vorbis_close(v);
    }
    EXPECT_EQ(sound_find("mus-none"), "");  // the name that stops the music
}

TEST(DataGenerator, SameBytesEveryRun) {
    // A writable array, because mkdtemp replaces the X's in place with the name of the folder it
    // made.
    char tmpl[] = "/tmp/zem_datagen_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string out = tmpl;
    std::string cmd = std::string("'") + ZEM_BINARY_DIR + "/zem_datagen' '" + out + "' >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The mods (*.lua, and the folders of mods that have their own) and the
    // text files of data/ (*.txt) are copied in by the build, not generated.
    std::string skip = "-x .stamp -x '*.lua' -x '*.txt'";
    // Looks only at the top level of mods. diff matches each -x pattern against base names at any
    // depth.
    for (auto const& e : std::filesystem::directory_iterator(std::string(ZEM_SOURCE_DIR) + "/mods"))
        if (e.is_directory()) skip += " -x '" + e.path().filename().string() + "'";
    std::string diff = "diff -r -q " + skip + " '" + out + "' '" + ZEM_BINARY_DIR + "/data' >/dev/null";
    // diff exits with 0 only if both trees match, so a file present on just one side fails too.
    // EXPECT rather than ASSERT lets the temporary folder be removed after a mismatch.
    EXPECT_EQ(std::system(diff.c_str()), 0) << "regenerated data differs from " << ZEM_BINARY_DIR << "/data";
    std::string rm = "rm -rf '" + out + "'";
    EXPECT_EQ(std::system(rm.c_str()), 0);
}
