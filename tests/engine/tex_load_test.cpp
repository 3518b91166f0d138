// Texture upload: premultiply, padding, halving, the mip chain, file loads.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <stb_image.h>

#include "gfx_test_util.h"
#include "gl_fixture.h"
#include "jpeg_bytes.h"
#include "png_bytes.h"
#include "zem_tex.h"

namespace {

struct Px {
    int r, g, b, a;
};

Px px_at(std::vector<unsigned char> const& buf, int w, int x, int y) {
    unsigned char const* p = buf.data() + ((size_t)y * w + x) * 4;
    return Px{p[0], p[1], p[2], p[3]};
}

std::vector<unsigned char> tex_level(unsigned int tex, int level, int* w, int* h) {
    glBindTexture(GL_TEXTURE_2D, tex);
    GLint tw = 0, th = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &tw);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &th);
    *w = tw;
    *h = th;
    std::vector<unsigned char> out((size_t)tw * th * 4);
    if (tw > 0 && th > 0) {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    }
    return out;
}

int mip_levels(unsigned int tex) {
    glBindTexture(GL_TEXTURE_2D, tex);
    int n = 0;
    for (int level = 0; level < 20; level++) {
        GLint w = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
        if (w <= 0) break;
        n++;
    }
    return n;
}

}  // namespace

TEST(TexPixels, PremultiplyKeepsAlphaAndTakesTheHighByte) {
    struct Case {
        unsigned char in[4];
        unsigned char out[4];
    } const cases[] = {
        {{255, 255, 255, 255}, {254, 254, 254, 255}},  // opaque white is stored as 254
        {{200, 100, 50, 0}, {0, 0, 0, 0}},
        {{200, 100, 50, 128}, {100, 50, 25, 128}},
        {{1, 2, 3, 255}, {0, 1, 2, 255}},
    };
    for (auto const& c : cases) {
        unsigned char p[4];
        memcpy(p, c.in, 4);
        _driver_tex_premultiply(p, 1, 1);
        EXPECT_EQ(0, memcmp(p, c.out, 4)) << (int)c.in[0] << "," << (int)c.in[3];
    }
}

TEST(TexPixels, TextureSidesArePowersOfTwoFrom64To4096) {
    struct Case {
        int side, tex;
    } const cases[] = {{1, 64}, {64, 64}, {65, 128}, {100, 128}, {30, 64}, {2048, 2048},
                       {2049, 4096}, {4096, 4096}, {4097, 4097}, {5000, 5000}};
    for (auto const& c : cases) EXPECT_EQ(c.tex, _driver_tex_side(c.side)) << c.side;
}

TEST(TexPixels, DownscaleFiltersAndSides) {
    // 8 x 2 -> 4 x 1 (box) -> 2 x 1 -> 1 x 1 (pair averages).
    std::vector<unsigned char> px(8 * 2 * 4, 0);
    for (int i = 0; i < 16; i++) px[(size_t)i * 4] = (unsigned char)(i * 10);
    int w = 8, h = 2;
    _driver_tex_load_downscale(px.data(), &w, &h);
    ASSERT_EQ(4, w);
    ASSERT_EQ(1, h);
    // (0 + 10 + 80 + 90 + 2) >> 2 = 45
    EXPECT_EQ(45, px[0]);
    EXPECT_EQ((20 + 30 + 100 + 110 + 2) >> 2, px[4]);
    _driver_tex_load_downscale(px.data(), &w, &h);
    EXPECT_EQ(2, w);
    EXPECT_EQ(1, h);
    _driver_tex_load_downscale(px.data(), &w, &h);
    EXPECT_EQ(1, w);
    EXPECT_EQ(1, h);
    _driver_tex_load_downscale(px.data(), &w, &h);  // 1 x 1 stays
    EXPECT_EQ(1, w);
    EXPECT_EQ(1, h);

    // Pair averages round half up.
    unsigned char pair[8] = {255, 10, 0, 0, 255, 11, 1, 0};
    int pw = 2, ph = 1;
    _driver_tex_load_downscale(pair, &pw, &ph);
    EXPECT_EQ(255, pair[0]);
    EXPECT_EQ(11, pair[1]);
    EXPECT_EQ(1, pair[2]);

    unsigned char col[8] = {10, 0, 0, 0, 11, 0, 0, 0};
    int cw = 1, chh = 2;
    _driver_tex_load_downscale(col, &cw, &chh);
    EXPECT_EQ(1, cw);
    EXPECT_EQ(1, chh);
    EXPECT_EQ(11, col[0]);

    // Degenerate sides halve without touching pixels.
    unsigned char none[4] = {7, 7, 7, 7};
    int zw = 0, zh = 4;
    _driver_tex_load_downscale(none, &zw, &zh);
    EXPECT_EQ(0, zw);
    EXPECT_EQ(2, zh);
    zw = 4;
    zh = 0;
    _driver_tex_load_downscale(none, &zw, &zh);
    EXPECT_EQ(2, zw);
    EXPECT_EQ(7, none[0]);
}

TEST(TexPixels, GlVersionText) {
    struct Case {
        char const* text;
        int version;
    } const cases[] = {{"4.5 (Compatibility Profile) Mesa 22.3.6", 4 * 65536 + 5 * 256},
                       {"2.1.3", 2 * 65536 + 256 + 3},
                       {"3", 3 * 65536},
                       {"", 0},
                       {nullptr, 0}};
    for (auto const& c : cases) EXPECT_EQ(c.version, _driver_gl_version_parse(c.text));
}

TEST(TexPixels, ConstantCapabilities) {
    EXPECT_EQ(0, _has_glGenerateMipmap());
    EXPECT_EQ(0, _has_gl_generate_mipmap());
    EXPECT_EQ(1, _has_gl_manual_mipmap());
    EXPECT_EQ(GL_LINEAR_MIPMAP_LINEAR, _zem_gl_texture_min_filter());
    EXPECT_EQ(GL_LINEAR, _zem_gl_texture_mag_filter());
}

TEST(TexPixels, SmallScreenRule) {
    struct Case {
        char const* idiom;
        int w, h;
        float scale;
        bool small;
    } const cases[] = {
        {"desktop", 320, 200, 1, false},  {"phone", 1024, 768, 1, true},
        {"phone", 1920, 1080, 1, false},  {"tablet", 1100, 1400, 1, false},
        {"phone", 1280, 700, 1, true},    {"phone", 512, 384, 2, true},
        {"phone", 800, 700, 2, false},
    };
    for (auto const& c : cases) {
        GfxHostFacts f = {c.idiom, c.w, c.h, c.scale};
        _gfx_host_set_facts(&f);
        EXPECT_EQ(c.small, _driver_tex_small_screen()) << c.idiom << " " << c.w << "x" << c.h;
    }
    _gfx_host_set_facts(nullptr);
}

class TexUpload : public ::testing::Test {
protected:
    GlWindow win{32, 32};
    std::vector<unsigned int> made;
    void SetUp() override { ASSERT_TRUE(win.ok()) << win.error(); }
    void TearDown() override {
        for (unsigned int t : made) glDeleteTextures(1, &t);
        _gfx_host_set_facts(nullptr);
    }
    unsigned int upload(std::vector<unsigned char>& px, int w, int h, int* ow, int* oh, int* tw,
                        int* th) {
        unsigned int t = _driver_tex_load_from_data(px.data(), w, h, ow, oh, tw, th);
        if (t) made.push_back(t);
        return t;
    }
};

TEST_F(TexUpload, ExactPowerOfTwoIsUploadedInPlaceWithFullChain) {
    auto px = solid(64, 64, 0xff0000ffu);
    int w, h, tw, th;
    unsigned int t = upload(px, 64, 64, &w, &h, &tw, &th);
    ASSERT_NE(0u, t);
    EXPECT_EQ(64, w);
    EXPECT_EQ(64, tw);
    EXPECT_EQ(64, th);
    EXPECT_EQ(7, mip_levels(t));  // level 0 and six more, 32 down to 1
    // No padded copy: the caller's buffer was premultiplied and then halved
    // down to the last 1 x 1 level in place.
    EXPECT_EQ(254, px[0]);
    int lw, lh;
    auto last = tex_level(t, 6, &lw, &lh);
    EXPECT_EQ(1, lw);
    EXPECT_EQ(1, lh);
    EXPECT_EQ(254, last[0]);
    EXPECT_EQ(255, last[3]);
}

TEST_F(TexUpload, PaddingRepeatsTheLastColumnAndRow) {
    // 65 x 64: columns 65..127 repeat column 64 of each row.
    std::vector<unsigned char> px(65 * 64 * 4, 0);
    for (int y = 0; y < 64; y++) {
        for (int x = 0; x < 65; x++) {
            unsigned char* p = px.data() + ((size_t)y * 65 + x) * 4;
            p[0] = (unsigned char)x;
            p[1] = (unsigned char)y;
            p[3] = 255;
        }
    }
    int w, h, tw, th;
    unsigned int t = upload(px, 65, 64, &w, &h, &tw, &th);
    ASSERT_NE(0u, t);
    EXPECT_EQ(65, w);
    EXPECT_EQ(128, tw);
    EXPECT_EQ(64, th);
    int lw, lh;
    auto level0 = tex_level(t, 0, &lw, &lh);
    ASSERT_EQ(128, lw);
    for (int y : {0, 17, 63}) {
        Px edge = px_at(level0, lw, 64, y);
        for (int x : {65, 100, 127}) {
            Px p = px_at(level0, lw, x, y);
            EXPECT_EQ(edge.r, p.r) << x << "," << y;
            EXPECT_EQ(edge.g, p.g) << x << "," << y;
        }
    }
    // The caller's buffer is not halved when a side is padded.
    EXPECT_EQ(64 * 255 >> 8, px[64 * 4]);

    // 100 x 30: a 128 x 64 texture whose rows 30..63 repeat padded row 29.
    std::vector<unsigned char> px2(100 * 30 * 4, 0);
    for (int y = 0; y < 30; y++) {
        for (int x = 0; x < 100; x++) {
            unsigned char* p = px2.data() + ((size_t)y * 100 + x) * 4;
            p[0] = (unsigned char)x;
            p[1] = (unsigned char)(y * 8);
            p[3] = 255;
        }
    }
    unsigned int t2 = upload(px2, 100, 30, &w, &h, &tw, &th);
    ASSERT_NE(0u, t2);
    EXPECT_EQ(128, tw);
    EXPECT_EQ(64, th);
    auto l2 = tex_level(t2, 0, &lw, &lh);
    for (int x : {0, 50, 99, 127}) {
        Px ref = px_at(l2, lw, x, 29);
        for (int y : {30, 45, 63}) {
            Px p = px_at(l2, lw, x, y);
            EXPECT_EQ(ref.r, p.r) << x << "," << y;
            EXPECT_EQ(ref.g, p.g) << x << "," << y;
        }
    }
}

TEST_F(TexUpload, WideImagesKeepTheirWidthAndChainsReachOnePixel) {
    auto px = solid(5000, 10, 0x00ff00ffu);
    int w, h, tw, th;
    unsigned int t = upload(px, 5000, 10, &w, &h, &tw, &th);
    ASSERT_NE(0u, t);
    EXPECT_EQ(5000, tw);
    EXPECT_EQ(64, th);
    // 5000 -> 2500 -> ... -> 1 takes 12 halvings (integer division).
    EXPECT_EQ(13, mip_levels(t));
}

// The levels as a whole padded copy makes them: the picture premultiplied,
// padded by repeating its last column and row, halved once on a small
// screen, then halved level after level.
std::vector<std::vector<unsigned char>> levels_of_a_padded_copy(std::vector<unsigned char> px, int w, int h,
                                                                bool small) {
    _driver_tex_premultiply(px.data(), w, h);
    int tw = _driver_tex_side(w), th = _driver_tex_side(h);
    std::vector<unsigned char> buf((size_t)tw * th * 4);
    for (int y = 0; y < th; y++)
        for (int x = 0; x < tw; x++)
            memcpy(&buf[((size_t)y * tw + x) * 4], &px[((size_t)std::min(y, h - 1) * w + std::min(x, w - 1)) * 4], 4);
    if (small && tw >= 65 && th >= 65) _driver_tex_load_downscale(buf.data(), &tw, &th);
    std::vector<std::vector<unsigned char>> out;
    for (;;) {
        out.emplace_back(buf.begin(), buf.begin() + (ptrdiff_t)tw * th * 4);
        if (tw <= 1 && th <= 1) return out;
        _driver_tex_load_downscale(buf.data(), &tw, &th);
    }
}

// Every level of every shape holds the texels a whole padded copy gives
// (odd sides, thin pictures, a side past 4,096 left unpadded, a small
// screen's halving), while the upload holds no padded copy: for a thin
// picture a few KiB besides its pixels instead of a MiB.
TEST_F(TexUpload, LevelsAreThoseOfAPaddedCopyWithoutMakingOne) {
    struct Case {
        int w, h;
        bool small;  // a phone's screen: halved once
        bool thin;   // a padded copy would be many times the picture
    } const cases[] = {
        {2049, 1, false, true},   {1, 2049, false, true},   {65, 65, false, false},  {100, 30, false, false},
        {3, 2, false, false},     {5000, 10, false, true},  {64, 64, false, false},  {4097, 3, false, true},
        {100, 100, true, false},  {65, 300, true, false},   {128, 128, true, false}, {700, 513, false, false},
    };
    uint32_t seed = 12345;
    for (Case const& c : cases) {
        if (c.small) {
            GfxHostFacts f = {"phone", 1024, 768, 1.0f};
            _gfx_host_set_facts(&f);
        } else {
            _gfx_host_set_facts(nullptr);
        }
        std::vector<unsigned char> px((size_t)c.w * c.h * 4);
        for (auto& b : px) {
            seed = seed * 1103515245u + 12345u;
            b = (unsigned char)(seed >> 16);
        }
        auto const want = levels_of_a_padded_copy(px, c.w, c.h, c.small);
        std::vector<unsigned char> mine = px;
        _driver_tex_premultiply(mine.data(), c.w, c.h);
        int w, h, tw, th;
        unsigned int t = upload(px, c.w, c.h, &w, &h, &tw, &th);
        ASSERT_NE(0u, t) << c.w << " x " << c.h;
        // At most a quarter of the picture for the levels below the first,
        // its last column and row, and the strip (64 KiB, or one row).
        bool padded = _driver_tex_side(c.w) != c.w || _driver_tex_side(c.h) != c.h;
        size_t const quarter = size_t((c.w + 1) / 2) * size_t((c.h + 1) / 2) * 4;
        size_t const strip = std::max<size_t>(64 * 1024, size_t(_driver_tex_side(c.w)) * 4);
        EXPECT_LE(_driver_tex_load_scratch_bytes(), padded ? quarter + size_t(c.w + c.h) * 4 + strip : 0)
            << c.w << " x " << c.h;
        if (c.thin) {
            EXPECT_LT(int64_t(_driver_tex_load_scratch_bytes()) * 4, _driver_tex_pad_bytes(c.w, c.h))
                << c.w << " x " << c.h;
        }
        ASSERT_EQ(mip_levels(t), int(want.size())) << c.w << " x " << c.h;
        for (size_t level = 0; level < want.size(); level++) {
            int lw, lh;
            auto got = tex_level(t, int(level), &lw, &lh);
            ASSERT_EQ(got.size(), want[level].size()) << c.w << " x " << c.h << " level " << level;
            EXPECT_TRUE(got == want[level]) << c.w << " x " << c.h << " level " << level << " (" << lw << " x "
                                            << lh << ")";
        }
        // A padded picture's pixels are only premultiplied.
        if (padded) {
            EXPECT_TRUE(px == mine) << c.w << " x " << c.h;
        }
    }
    _gfx_host_set_facts(nullptr);
}

TEST_F(TexUpload, SmallNonDesktopScreensHalveOnce) {
    struct Case {
        int screen_w, screen_h, side;
        int img, tex;
    } const cases[] = {
        {1024, 768, 128, 64, 64},    // halved
        {1024, 768, 100, 50, 64},    // 128 texture halved, image 100 -> 50
        {1024, 768, 64, 64, 64},     // 64 is never halved
        {1920, 1080, 128, 128, 128}, // big screen: nothing halved
    };
    for (auto const& c : cases) {
        GfxHostFacts f = {"phone", c.screen_w, c.screen_h, 1.0f};
        _gfx_host_set_facts(&f);
        auto px = solid(c.side, c.side, 0xffffffffu);
        int w, h, tw, th;
        unsigned int t = upload(px, c.side, c.side, &w, &h, &tw, &th);
        ASSERT_NE(0u, t);
        EXPECT_EQ(c.img, w) << c.screen_w << " " << c.side;
        EXPECT_EQ(c.img, h);
        EXPECT_EQ(c.tex, tw);
        EXPECT_EQ(c.tex, th);
        int lw, lh;
        tex_level(t, 0, &lw, &lh);
        EXPECT_EQ(c.tex, lw);
    }
}

TEST_F(TexUpload, RefusedUploadsReportFailure) {
    LogCapture log;
    GLint max = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
    ASSERT_GT(max, 0);
    // Over the GL limit: nothing uploaded, every output 0.
    std::vector<unsigned char> wide((size_t)(max + 1) * 4, 255);
    int w = 1, h = 1, tw = 1, th = 1;
    EXPECT_EQ(0u, upload(wide, max + 1, 1, &w, &h, &tw, &th));
    EXPECT_EQ(0, w + h + tw + th);
    EXPECT_TRUE(log.has("over the GL limit"));
    // Nonsense sizes and null pixels.
    w = h = tw = th = 1;
    EXPECT_EQ(0u, _driver_tex_load_from_data(nullptr, 4, 4, &w, &h, &tw, &th));
    EXPECT_EQ(0, w + h + tw + th);
    std::vector<unsigned char> one(4, 255);
    EXPECT_EQ(0u, upload(one, 0, 1, &w, &h, &tw, &th));
    EXPECT_EQ(0u, upload(one, 1, -3, &w, &h, &tw, &th));
}

TEST_F(TexUpload, FilesLoadOrLogWhy) {
    TempDir dir;
    std::string good = dir.path() + "/pic.png";
    ASSERT_TRUE(write_image(good, 3, 2, solid(3, 2, 0x336699ffu)));
    std::string junk = dir.path() + "/junk.png";
    ASSERT_TRUE(write_text(junk, "this is not an image"));

    LogCapture log;
    int w, h, tw, th;
    unsigned int t = _driver_tex_load(good.c_str(), &w, &h, &tw, &th);
    ASSERT_NE(0u, t);
    made.push_back(t);
    EXPECT_EQ(3, w);
    EXPECT_EQ(2, h);
    EXPECT_EQ(64, tw);
    EXPECT_TRUE(log.has("loaded " + good + " as "));
    EXPECT_TRUE(log.has("(3,2)->(3,2):(64,64)"));

    std::string missing = dir.path() + "/missing.png";
    EXPECT_EQ(0u, _driver_tex_load(missing.c_str(), &w, &h, &tw, &th));
    EXPECT_EQ(0, w + h + tw + th);
    EXPECT_TRUE(log.has("stbi_load failed " + missing + " - "));
    EXPECT_EQ(0u, _driver_tex_load(junk.c_str(), &w, &h, &tw, &th));
    EXPECT_TRUE(log.has("stbi_load failed " + junk + " - "));
    EXPECT_EQ(0u, _driver_tex_load(nullptr, &w, &h, &tw, &th));
    for (auto const& l : log.matching("stbi_load failed")) {
        EXPECT_EQ(std::string::npos, l.find("(null)")) << l;
    }

    int ch = 0;
    unsigned char* pixels = _stbi_load(good.c_str(), &w, &h, &ch, 4);
    ASSERT_NE(nullptr, pixels);
    EXPECT_EQ(3, w);
    EXPECT_EQ(0x33, pixels[0]);  // decoded, not premultiplied
    stbi_image_free(pixels);
    EXPECT_EQ(nullptr, _stbi_load(missing.c_str(), &w, &h, &ch, 4));
}

// Headers are read before any pixel: a tiny file claiming a huge picture,
// or a JPEG whose Huffman counts would overrun the decoder's tables
// (wherever the decoder finds them), never reaches the decoder.
TEST_F(TexUpload, HostilePictureHeadersAreRefusedBeforeDecoding) {
    TempDir dir;
    // An 18-byte TGA header: 16384 x 16384 true colour, no pixels.
    std::string huge_tga("\0\0\x02\0\0\0\0\0\0\0\0\0\0\x40\0\x40\x20\x08", 18);
    // A JPEG start, then a Huffman table whose 16 counts add up to 300.
    std::string bad_jpeg("\xFF\xD8\xFF\xC4", 4);
    int seg = 2 + 17 + 300;
    bad_jpeg += char(seg >> 8);
    bad_jpeg += char(seg & 0xFF);
    bad_jpeg += '\0';
    for (int k = 0; k < 16; ++k) bad_jpeg += char(k < 15 ? 20 : 0);
    bad_jpeg.back() = char(0);
    bad_jpeg += std::string(size_t(seg - 2 - 17), '\x01');
    bad_jpeg += std::string("\xFF\xC0\0\x0B\x08\0\x10\0\x10\x01\x01\x11\0\xFF\xD9", 15);
    // The decoder passes over fill bytes before the start and stray bytes
    // between segments, and reads tables between scans too: the same table
    // after stray bytes, after a well-formed picture's scans, and in a file that
    // starts with fill bytes; and tables a scan uses before they come.
    std::string const table = bad_jpeg.substr(2, size_t(2 + seg));
    std::string const stray = "\xFF\xD8\x01\x02" + table + bad_jpeg.substr(size_t(4 + seg));
    std::string late = jpeg_flat(16, 16, 1, true, 2);
    late.insert(late.size() - 2, table);
    std::string const filled = std::string(5, '\xFF') + bad_jpeg;  // fill bytes before the start
    // A well-formed picture whose tables come after its first scan.
    std::string undefined = jpeg_flat(16, 16, 1, true, 2);
    size_t const tables = undefined.find("\xFF\xC4"), scan = undefined.find("\xFF\xDA");
    std::string const moved = undefined.substr(tables, scan - tables);
    undefined.erase(tables, scan - tables);
    undefined.insert(undefined.find("\xFF\xDA", undefined.find("\xFF\xDA") + 2), moved);
    struct Case {
        char const* file;
        std::string bytes;
        PictureCheck want;
    } const cases[] = {
        {"huge.tga", huge_tga, PICTURE_TOO_LARGE},
        {"tables.jpg", bad_jpeg, PICTURE_BAD_TABLES},
        {"stray.jpg", stray, PICTURE_BAD_TABLES},
        {"late.jpg", late, PICTURE_BAD_TABLES},
        {"filled.jpg", filled, PICTURE_BAD_TABLES},
        {"undefined.jpg", undefined, PICTURE_BAD_TABLES},
        {"junk.png", "not a picture at all", PICTURE_UNKNOWN},
    };
    LogCapture log;
    for (Case const& c : cases) {
        auto const* b = reinterpret_cast<unsigned char const*>(c.bytes.data());
        EXPECT_EQ(driver_picture_check(b, int(c.bytes.size()), PICTURE_MAX_PIXELS, nullptr, nullptr), c.want) << c.file;
        std::string path = dir.path() + "/" + c.file;
        ASSERT_TRUE(write_text(path, c.bytes));
        int w = 1, h = 1, tw = 1, th = 1, ch = 0;
        EXPECT_EQ(0u, _driver_tex_load(path.c_str(), &w, &h, &tw, &th)) << c.file;
        EXPECT_EQ(0, w + h + tw + th);
        EXPECT_TRUE(log.has("stbi_load failed " + path + " - " + driver_picture_check_text(c.want))) << c.file;
        EXPECT_EQ(nullptr, _stbi_load(path.c_str(), &w, &h, &ch, 4)) << c.file;
    }
    // The bound is on pixels, not sides: long, thin pictures are taken, and
    // a side above 4096 is uploaded as it is while the other is padded.
    struct Size {
        int w, h, tw, th;
    } const sizes[] = {{5000, 10, 5000, 64}, {10, 5000, 64, 5000}, {4096, 1, 4096, 64}};
    for (Size const& s : sizes) {
        std::string edge = dir.path() + "/edge.png";
        ASSERT_TRUE(write_image(edge, s.w, s.h, solid(s.w, s.h, 0x112233ffu)));
        int w, h, tw, th;
        unsigned int t = _driver_tex_load(edge.c_str(), &w, &h, &tw, &th);
        EXPECT_NE(0u, t) << s.w << " x " << s.h;
        if (t) made.push_back(t);
        EXPECT_EQ(w, s.w);
        EXPECT_EQ(h, s.h);
        EXPECT_EQ(tw, s.tw);
        EXPECT_EQ(th, s.th);
    }
    // A header past the pixel bound with both sides below 4096 is refused.
    std::string wide_tga("\0\0\x02\0\0\0\0\0\0\0\0\0\x00\x0f\x00\x0f\x20\x08", 18);
    auto const* wb = reinterpret_cast<unsigned char const*>(wide_tga.data());
    EXPECT_EQ(driver_picture_check(wb, 18, int64_t(3840) * 3840 - 1, nullptr, nullptr), PICTURE_TOO_LARGE);
    EXPECT_EQ(driver_picture_check(wb, 18, int64_t(3840) * 3840, nullptr, nullptr), PICTURE_OK);
}

// Read from a file (the image registry's loads, the documents folder
// included), a picture the account stops or a JPEG of too many scans, or
// of scans that go over its blocks too often, is
// refused and logged once, without the memory it claims; one with extra
// data the decoder reads loads.
TEST_F(TexUpload, FilesPastTheirAllowanceAreRefusedAndLogged) {
    std::string const bomb = png_bomb(1, 1, 700);
    EXPECT_LT(bomb.size(), size_t(1) << 20);
    std::string const scans = jpeg_flat(8192, 4096, 3, true, 4400, true);
    std::string const passes = jpeg_scans(8192, 4096, {0x11}, false, std::vector<JpegScan>(64, JpegScan{{0}}));
    std::string const extra = png_with_raw(64, 64, 8, 6, false, std::string(64 * 257 + 5000, '\0'));
    struct Case {
        char const* file;
        std::string const& bytes;
        PictureCheck want;
    } const cases[] = {
        {"/bomb.png", bomb, PICTURE_PAST_ALLOWANCE},
        {"/scans.jpg", scans, PICTURE_TOO_MANY_SCANS},
        {"/passes.jpg", passes, PICTURE_TOO_MANY_PASSES},
        {"/extra.png", extra, PICTURE_OK},
    };
    TempDir dir;
    LogCapture log;
    int64_t const rss = peak_rss();
    for (Case const& c : cases) {
        std::string path = dir.path() + c.file;
        ASSERT_TRUE(write_text(path, c.bytes));
        int w = 1, h = 1, tw = 1, th = 1, ch = 0;
        unsigned int t = _driver_tex_load(path.c_str(), &w, &h, &tw, &th);
        unsigned char* px = _stbi_load(path.c_str(), &w, &h, &ch, 4);
        if (c.want == PICTURE_OK) {
            EXPECT_NE(0u, t) << c.file;
            EXPECT_NE(nullptr, px) << c.file;
            EXPECT_EQ(w, 64);
            if (t) made.push_back(t);
            stbi_image_free(px);
            continue;
        }
        EXPECT_EQ(0u, t) << c.file;
        EXPECT_EQ(0, w + h + tw + th);
        EXPECT_EQ(log.count("stbi_load failed " + path + " - " + driver_picture_check_text(c.want)), 1) << c.file;
        EXPECT_EQ(nullptr, px) << c.file;
    }
    EXPECT_LT(peak_rss() - rss, int64_t(100) << 20);
}

TEST(TexNoContext, UploadWithoutGlReturnsZero) {
    if (SDL_GL_GetCurrentContext()) GTEST_SKIP() << "a context is current";
    auto px = solid(8, 8, 0xffffffffu);
    int w = 9, h = 9, tw = 9, th = 9;
    EXPECT_EQ(0u, _driver_tex_load_from_data(px.data(), 8, 8, &w, &h, &tw, &th));
    EXPECT_EQ(0, w + h + tw + th);
    EXPECT_EQ(255, px[0]);  // nothing touched
}
