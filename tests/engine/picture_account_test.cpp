// What decoding a picture takes: the need read from its header, the account
// the decoder's memory is charged to, and the pictures it lets through or
// stops (extra data the decoder reads on purpose, incomplete codes, bombs
// of each format, many scans, 16-bit interlacing, thin shapes).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <stb_image.h>
#include <stb_image_write.h>

#include "gfx_test_util.h"
#include "jpeg_bytes.h"
#include "png_bytes.h"
#include "zem_stb_memory.h"
#include "zem_tex.h"

namespace {

// Bits into bytes as deflate packs them: values from the low bit up,
// Huffman codes from their first bit.
struct Bits {
    std::string out;
    int used = 8;
    void bit(int b) {
        if (used == 8) {
            out += '\0';
            used = 0;
        }
        if (b) out.back() = char(out.back() | (1 << used));
        ++used;
    }
    void value(unsigned v, int n) {
        for (int i = 0; i < n; ++i) bit((v >> i) & 1);
    }
    void code(char const* bits) {
        for (; *bits; ++bits) bit(*bits == '1');
    }
};

// A zlib stream of `n` zero bytes in one dynamic block whose codes are
// incomplete: literal 0 of one bit and the end of two, nothing else. The
// decoder reads it; zlib refuses it.
std::string incomplete_codes(size_t n) {
    Bits b;
    b.value(1, 1);   // the last block
    b.value(2, 2);   // dynamic codes
    b.value(0, 5);   // 257 literal and length codes
    b.value(0, 5);   // 1 distance code
    b.value(14, 4);  // 18 code length codes, in their order:
    // 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1: 18 of one bit, 2 and 1 of two.
    int const lengths[18] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2};
    for (int l : lengths) b.value(unsigned(l), 3);
    // Canonical: 18 "0", 1 "10", 2 "11".
    b.code("10");  // literal 0: length 1
    b.code("0");
    b.value(127, 7);  // 138 zeros
    b.code("0");
    b.value(106, 7);  // 117 zeros: literals 1 .. 255
    b.code("11");     // the end: length 2
    b.code("10");     // distance 0: length 1
    for (size_t i = 0; i < n; ++i) b.code("0");
    b.code("10");
    std::string raw(n, '\0');
    uLong const sum = adler32(adler32(0, nullptr, 0), reinterpret_cast<Bytef const*>(raw.data()), uInt(n));
    std::string z("\x78\x01", 2);
    z += b.out;
    for (int s = 24; s >= 0; s -= 8) z += char((sum >> s) & 0xFF);
    return z;
}

// A PNG of the header given whose data is `zdata`, a zlib stream as it is.
std::string png_of_stream(int w, int h, int depth, int colour, std::string const& zdata) {
    using bilevel_png_detail::chunk;
    std::string out("\x89PNG\r\n\x1a\n", 8);
    chunk(out, "IHDR", png_bytes_detail::header(w, h, depth, colour, false));
    chunk(out, "IDAT", zdata);
    chunk(out, "IEND", "");
    return out;
}

// An 8-bit TGA of a two-colour palette, w x h.
std::string tga_palette(int w, int h) {
    std::string t("\0\x01\x01\0\0\x02\0\x18\0\0\0\0", 12);
    t += char(w & 0xFF);
    t += char(w >> 8);
    t += char(h & 0xFF);
    t += char(h >> 8);
    t += std::string("\x08\x20", 2);
    t += std::string("\xff\0\0\0\0\xff", 6);
    for (int i = 0; i < w * h; ++i) t += char(i & 1);
    return t;
}

std::string tga_of(int w, int h, int comps) {
    std::string out;
    std::vector<unsigned char> px(size_t(w) * h * comps, 0x80);
    stbi_write_tga_to_func(
        [](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size); },
        &out, w, h, comps, px.data());
    return out;
}

// Raw PNG rows of a w x h RGBA picture, noisy, each with filter 0.
std::string noisy_rows(int w, int h) {
    std::string raw(size_t(h) * (size_t(w) * 4 + 1), '\0');
    uint32_t x = 7;
    for (size_t i = 0; i < raw.size(); i++) {
        if (i % (size_t(w) * 4 + 1) == 0) continue;
        x = x * 1103515245u + 12345u;
        raw[i] = char(x >> 16);
    }
    return raw;
}

enum Expect { LOADS, WELL_FORMED, FAILS, REFUSED_SCANS, PAST_ALLOWANCE, PAST_ROOM };

struct Row {
    std::string what;
    std::string bytes;
    Expect expect;
    int w = 0, h = 0;
};

}  // namespace

// Every picture of the table against whether it loads and what the decoder
// may take: a well-formed file (rows exactly as its header needs) takes exactly
// the need read from its header; files the decoder reads on purpose load
// within their allowance; bombs of each format are stopped at it, or
// refused before any decoding when even a well-formed file would not fit.
TEST(PictureAccount, EachPictureLoadsOrIsStoppedWithinItsAllowance) {
    std::vector<Row> rows;
    // Formats at exact data, one byte short (the decoder refuses it), one
    // byte and 5,000 bytes over (it takes both).
    struct Format {
        char const* what;
        int w, h, depth, colour;
        bool interlaced;
        size_t need;  // the rows with their filter bytes, worked out by hand
        bool cgbi;
        int parts;  // IDAT chunks
    } const formats[] = {
        {"1 x 1 RGBA", 1, 1, 8, 6, false, 5, false, 1},
        {"3 x 2 grey, 1 bit", 3, 2, 1, 0, false, 2 * 2, false, 1},
        {"5 x 5 RGB, 16 bits, interlaced", 5, 5, 16, 2, true, 7 + 7 + 13 + 14 + 19 + 39 + 62, false, 1},
        {"2 x 2 palette, 4 bits, interlaced", 2, 2, 4, 3, true, 2 + 2 + 2, false, 1},
        {"40 x 30 grey and alpha, 3 chunks", 40, 30, 8, 4, false, 30 * 81, false, 3},
        {"1 x 1 CgBI (raw deflate)", 1, 1, 8, 6, false, 5, true, 1},
    };
    for (Format const& f : formats) {
        for (int extra : {-1, 0, 1, 5000}) {
            std::string raw(size_t(int64_t(f.need) + extra), '\0');
            rows.push_back({std::string(f.what) + " " + std::to_string(extra),
                            png_with_raw(f.w, f.h, f.depth, f.colour, f.interlaced, raw, f.cgbi, f.parts),
                            extra < 0 ? FAILS : extra == 0 ? WELL_FORMED : LOADS, f.w, f.h});
        }
    }
    // Honest pictures with what the decoder reads past their rows.
    std::string const photo = noisy_rows(256, 256);
    size_t const row = 256 * 4 + 1;
    rows.push_back({"photo 256 x 256", png_with_raw(256, 256, 8, 6, false, photo), WELL_FORMED, 256, 256});
    rows.push_back({"one extra zero byte", png_with_raw(256, 256, 8, 6, false, photo + '\0'), LOADS, 256, 256});
    rows.push_back({"an extra row", png_with_raw(256, 256, 8, 6, false, photo + photo.substr(0, row)), LOADS, 256, 256});
    rows.push_back({"a copied row", png_with_raw(256, 256, 8, 6, false, photo + photo.substr(photo.size() - row)),
                    LOADS, 256, 256});
    rows.push_back({"64 KiB of zeros after the rows",
                    png_with_raw(256, 256, 8, 6, false, photo + std::string(size_t(64) << 10, '\0')), LOADS, 256,
                    256});
    rows.push_back({"1 x 1 with 64 KiB of zeros after", png_zeros(1, 1, 8, 6, false, 5 + (int64_t(64) << 10)), LOADS,
                    1, 1});
    rows.push_back({"incomplete codes", png_of_stream(16, 16, 8, 6, incomplete_codes(16 * 65)), LOADS, 16, 16});
    // Interlaced 16 bits: the rows outgrow the decoder's first guess (their
    // filter bytes: a row of each pass, 1,920 and 7,680 in all).
    rows.push_back({"16-bit interlaced 1024 x 1024",
                    png_zeros(1024, 1024, 16, 6, true, 8 * 1024 * 1024 + 1920),
                    WELL_FORMED, 1024, 1024});
    rows.push_back({"16-bit interlaced 8192 x 4096",
                    png_zeros(8192, 4096, 16, 6, true, int64_t(8192) * 4096 * 8 + 7680), PAST_ROOM});
    // Bombs: zeros far past the rows.
    rows.push_back({"1 x 1 inflating to 700 MiB", png_bomb(1, 1, 700), PAST_ALLOWANCE});
    rows.push_back({"512 x 512 inflating to 64 MiB", png_bomb(512, 512, 64), PAST_ALLOWANCE});
    rows.push_back({"8192 x 4096 PNG claiming a 2 GiB chunk",
                    png_zeros(8192, 4096, 8, 6, false, 1).replace(33, 4, "\x7f\xff\xff\xff", 4), PAST_ALLOWANCE});
    // JPEG: the planes (and coefficients when progressive) and the pixels.
    rows.push_back({"baseline grey 100 x 60", jpeg_flat(100, 60, 1, false), WELL_FORMED, 100, 60});
    rows.push_back({"baseline colour 333 x 77", jpeg_flat(333, 77, 3, false), WELL_FORMED, 333, 77});
    rows.push_back({"progressive colour 256 x 256", jpeg_flat(256, 256, 3, true, 10), WELL_FORMED, 256, 256});
    PictureNeed ten;  // one scan of the three, then nine of one: each visits all of their blocks
    driver_picture_need(reinterpret_cast<unsigned char const*>(rows.back().bytes.data()),
                        int(rows.back().bytes.size()), 4, &ten);
    EXPECT_EQ(ten.scans, 10);
    EXPECT_EQ(ten.walk, 3 * 32 * 32 + 9 * 32 * 32);
    rows.push_back({"progressive, empty scans", jpeg_flat(256, 256, 3, true, 10, true), WELL_FORMED, 256, 256});
    // As many scans as a scan script may hold, each of a narrow band, and one more.
    std::vector<JpegScan> narrow{{{0, 1, 2}, 0, 0}};
    for (int i = 1; i < PICTURE_JPEG_SCANS_MAX; ++i) narrow.push_back({{i % 3}, 1 + i % 63, 1 + i % 63});
    rows.push_back({"progressive of 100 narrow scans", jpeg_scans(64, 64, {0x11, 0x11, 0x11}, true, narrow),
                    WELL_FORMED, 64, 64});
    narrow.push_back({{0}, 1, 1});
    rows.push_back({"progressive of 101 narrow scans", jpeg_scans(64, 64, {0x11, 0x11, 0x11}, true, narrow),
                    REFUSED_SCANS});
    rows.push_back({"4,400 empty scans", jpeg_flat(8192, 4096, 3, true, 4400, true), REFUSED_SCANS});
    rows.push_back({"progressive CMYK 8192 x 4096 in 200 bytes", jpeg_flat(8192, 4096, 4, true, 1, true), PAST_ROOM});
    // TGA: its pixels, palette and conversion.
    rows.push_back({"TGA RGBA 64 x 48", tga_of(64, 48, 4), WELL_FORMED, 64, 48});
    rows.push_back({"TGA RGB 64 x 48", tga_of(64, 48, 3), WELL_FORMED, 64, 48});
    rows.push_back({"TGA palette 30 x 20", tga_palette(30, 20), WELL_FORMED, 30, 20});
    std::string named = tga_of(64, 48, 4);  // an id field of 137 bytes: the file starts as a PNG would
    named[0] = char(0x89);
    named.insert(18, std::string(0x89, 'x'));
    rows.push_back({"TGA with a long id field", named, WELL_FORMED, 64, 48});
    // Thin shapes.
    rows.push_back({"PNG 8192 x 1", bilevel_png(8192, 1, 0x00ff00), WELL_FORMED, 8192, 1});
    rows.push_back({"PNG 1 x 8192", png_with_raw(1, 8192, 8, 6, false, std::string(8192 * 5, '\0')), WELL_FORMED, 1, 8192});
    rows.push_back({"JPEG 1 x 4096, progressive", jpeg_flat(1, 4096, 3, true, 10), WELL_FORMED, 1, 4096});
    rows.push_back({"TGA 4096 x 2", tga_of(4096, 2, 4), WELL_FORMED, 4096, 2});

    int64_t const rss = peak_rss();
    for (Row const& r : rows) {
        SCOPED_TRACE(r.what);
        auto const* b = reinterpret_cast<unsigned char const*>(r.bytes.data());
        int const len = int(r.bytes.size());
        PictureDecode d;
        unsigned char* px = driver_picture_decode(b, len, PICTURE_MAX_PIXELS, PICTURE_BYTES_MAX, 4, &d);
        EXPECT_LE(d.peak, d.limit);
        EXPECT_LE(d.limit, PICTURE_BYTES_MAX);
        EXPECT_EQ(d.need.allowance, 2 * d.need.peak + (int64_t(1) << 20));
        switch (r.expect) {
            case WELL_FORMED:
                // The need is what the decoder really takes.
                EXPECT_EQ(d.peak, d.need.peak);
                [[fallthrough]];
            case LOADS:
                ASSERT_NE(px, nullptr) << d.why;
                EXPECT_EQ(d.w, r.w);
                EXPECT_EQ(d.h, r.h);
                EXPECT_EQ(d.refused, PICTURE_OK);
                break;
            case FAILS:
                EXPECT_EQ(px, nullptr);
                EXPECT_EQ(d.refused, PICTURE_OK) << "the decoder's own refusal";
                break;
            case REFUSED_SCANS:
                EXPECT_EQ(px, nullptr);
                EXPECT_EQ(d.refused, PICTURE_TOO_MANY_SCANS);
                EXPECT_EQ(d.peak, 0) << "no decoding";
                break;
            case PAST_ALLOWANCE:
                EXPECT_EQ(px, nullptr);
                EXPECT_EQ(d.refused, PICTURE_PAST_ALLOWANCE);
                break;
            case PAST_ROOM:
                EXPECT_EQ(px, nullptr);
                EXPECT_EQ(d.refused, PICTURE_PAST_ROOM);
                EXPECT_GT(d.need.peak, PICTURE_BYTES_MAX);
                EXPECT_EQ(d.peak, 0) << "no decoding";
                break;
        }
        stbi_image_free(px);
    }
    // The 700 MiB bomb and its neighbours cost the process little.
    EXPECT_LT(peak_rss() - rss, int64_t(100) << 20);
}

// The honest rows above are what zlib refuses or would call too long: the
// old exact check refused them, the decoder takes them.
TEST(PictureAccount, IncompleteCodesAreWhatZlibRefuses) {
    std::string const z = incomplete_codes(100);
    std::vector<Bytef> out(100);
    uLongf n = out.size();
    EXPECT_NE(uncompress(out.data(), &n, reinterpret_cast<Bytef const*>(z.data()), uLong(z.size())), Z_OK);
    int got = 0;
    char* inflated = stbi_zlib_decode_malloc(z.data(), int(z.size()), &got);
    ASSERT_NE(inflated, nullptr);
    EXPECT_EQ(got, 100);
    EXPECT_EQ(std::string(inflated, size_t(got)), std::string(100, '\0'));
    stbi_image_free(inflated);
}

// The account's own rules: blocks are charged while it is open, freed ones
// given back, those of no account (or a closed one) or of another thread
// never, and a request past the limit gets no memory and is remembered.
TEST(PictureAccount, TheAccountChargesWhatIsTakenAndRefusesPastItsLimit) {
    void* before = zem_stb_malloc(1000);  // no account
    ZemStbAccount a;
    zem_stb_account_open(&a, 10000);
    void* p = zem_stb_malloc(4000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(a.taken, zem_stb_block_bytes(4000));
    p = zem_stb_realloc(p, 6000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(a.taken, zem_stb_block_bytes(6000));
    EXPECT_EQ(zem_stb_realloc(p, 20000), nullptr);  // past the limit: the block stays
    EXPECT_EQ(a.asked, zem_stb_block_bytes(20000));
    EXPECT_EQ(a.taken, zem_stb_block_bytes(6000));
    EXPECT_EQ(zem_stb_malloc(size_t(-1)), nullptr);
    zem_stb_free(before);  // not this account's
    EXPECT_EQ(a.taken, zem_stb_block_bytes(6000));
    void* q = zem_stb_malloc(100);
    zem_stb_free(q);
    EXPECT_EQ(a.taken, zem_stb_block_bytes(6000));
    EXPECT_EQ(a.peak, zem_stb_block_bytes(6000) + zem_stb_block_bytes(100));
    // Another thread's blocks are no decode's.
    std::thread([] { zem_stb_free(zem_stb_malloc(5000)); }).join();
    EXPECT_EQ(a.taken, zem_stb_block_bytes(6000));
    EXPECT_EQ(a.peak, zem_stb_block_bytes(6000) + zem_stb_block_bytes(100));
    zem_stb_account_close(&a);
    ZemStbAccount next;
    zem_stb_account_open(&next, 1 << 20);
    zem_stb_free(p);  // the old account's block, freed in the next
    EXPECT_EQ(next.taken, 0);
    zem_stb_account_close(&next);
    EXPECT_EQ(next.peak, 0);
}

namespace {

// libjpeg's default progressive script for colour (components Y, Cb, Cr).
std::vector<JpegScan> default_progressive_colour() {
    return {{{0, 1, 2}, 0, 0, 0, 1}, {{0}, 1, 5, 0, 2},  {{2}, 1, 63, 0, 1}, {{1}, 1, 63, 0, 1},
            {{0}, 6, 63, 0, 2},      {{0}, 1, 63, 2, 1}, {{0, 1, 2}, 0, 0, 1, 0}, {{2}, 1, 63, 1, 0},
            {{1}, 1, 63, 1, 0},      {{0}, 1, 63, 1, 0}};
}

// A progressive script of `n` scans over component 0's whole band after
// its DC scan: n + 1 passes of 64 and a block's visit each.
std::vector<JpegScan> full_passes(int n) {
    std::vector<JpegScan> s{{{0}, 0, 0}};
    for (int i = 0; i < n; ++i) s.push_back({{0}, 1, 63});
    return s;
}

// A DC scan of four components and `n - 1` scans refining it.
std::vector<JpegScan> dc_scans(int n) {
    std::vector<JpegScan> s{{{0, 1, 2, 3}, 0, 0, 0, 1}};
    for (int i = 1; i < n; ++i) s.push_back({{0, 1, 2, 3}, 0, 0, 1, 0});
    return s;
}

// The picture tests/engine/jpegs/<name>.jpg decoded as the program loads
// pictures, which an honest file does; its pixels are freed when it goes.
struct TestJpeg {
    PictureDecode d;
    unsigned char* px = nullptr;
    TestJpeg() = default;
    TestJpeg(TestJpeg const&) = delete;
    TestJpeg& operator=(TestJpeg const&) = delete;
    ~TestJpeg() { stbi_image_free(px); }
};
void load_honest_jpeg(char const* name, TestJpeg* j) {
    std::string const bytes =
        _gfx_host_file_load((std::string(ZEM_SOURCE_DIR) + "/tests/engine/jpegs/" + name + ".jpg").c_str());
    ASSERT_FALSE(bytes.empty());
    j->px = driver_picture_decode(reinterpret_cast<unsigned char const*>(bytes.data()), int(bytes.size()),
                                  PICTURE_MAX_PIXELS, PICTURE_BYTES_MAX, 4, &j->d);
    EXPECT_NE(j->px, nullptr) << j->d.why;
}

}  // namespace

// What a JPEG's scans cost is read from their headers, and a file whose
// scans go over its blocks far more often than encoders' scripts do is
// refused before any decoding. Every honest file loads: common encoders'
// baseline, progressive, grey and CMYK files, their default and documented
// scan scripts (up to 100 scans), restart markers, odd sampling.
TEST(PictureAccount, JpegScansCostWhatEncodersWrite) {
    char const* const honest[] = {
        // baseline: sampling, restart markers, a script of one scan a component
        "base420", "base420_optimized", "base422", "base444", "base440", "base411", "base_3x2",
        "base_restart_rows", "base_restart_3mcu", "seq_noninterleaved", "gm_base",
        // progressive: default scripts, sampling, restart markers
        "prog420", "prog444", "prog422", "prog_4x2", "prog_restart", "gm_prog",
        // grey and CMYK
        "grey_base", "grey_prog", "gm_grey", "cmyk_base", "cmyk_prog",
        // documented and custom scan scripts
        "script_wizard", "script_approx3", "script_approx4", "script_100scans",
    };
    for (char const* name : honest) {
        SCOPED_TRACE(name);
        TestJpeg j;
        ASSERT_NO_FATAL_FAILURE(load_honest_jpeg(name, &j));
        EXPECT_EQ(j.d.w, 97);
        EXPECT_EQ(j.d.h, 67);
        EXPECT_LE(j.d.need.passes, 325);  // well within PICTURE_JPEG_PASSES_MAX
    }

    int const W = 8192, H = 4096;  // PICTURE_MAX_PIXELS
    std::vector<int> const colour{0x22, 0x11, 0x11}, full4{0x11, 0x11, 0x11, 0x11};
    std::vector<JpegScan> interleaved4(64, JpegScan{{0, 1, 2, 3}}), alone(64, JpegScan{{0}});
    std::vector<JpegScan> twice{{{0}}, {{1}}, {{2}}, {{0}}};
    std::vector<JpegScan> six = full_passes(5), seven = full_passes(6);
    six.push_back({{0}, 1, 61});  // 2 + 5 * 64 + 62: PICTURE_JPEG_PASSES_MAX
    // Zero bits coding a coefficient of ten bits each, by 16-bit codes (the
    // decoder's slow path): 8192 x 4096 grey of four full bands and one of
    // 23 coefficients is just within PICTURE_JPEG_WORK_MAX.
    std::vector<JpegScan> cap = full_passes(4), past_cap = full_passes(4);
    cap.push_back({{0}, 1, 23});
    past_cap.push_back({{0}, 1, 24});
    struct Crafted {
        char const* what;
        std::string bytes;
        PictureCheck want;
    } const crafted[] = {
        {"64 sequential scans of four components", jpeg_scans(W, H, full4, false, interleaved4), PICTURE_TOO_MANY_PASSES},
        {"64 sequential scans of one component", jpeg_scans(W, H, {0x11}, false, alone), PICTURE_TOO_MANY_PASSES},
        {"a sequential component in a second scan", jpeg_scans(64, 48, colour, false, twice), PICTURE_TOO_MANY_PASSES},
        {"a sequential component twice in one scan", jpeg_scans(64, 48, colour, false, {{{0, 0, 1, 2}}}),
         PICTURE_TOO_MANY_PASSES},
        {"sequential, each component in its own scan", jpeg_scans(64, 48, colour, false, {{{0}}, {{1}}, {{2}}}),
         PICTURE_OK},
        {"64 progressive scans of one component's band", jpeg_scans(64, 48, {0x11}, true, full_passes(63)),
         PICTURE_TOO_MANY_PASSES},
        {"progressive, six passes", jpeg_scans(64, 48, {0x11}, true, six), PICTURE_OK},
        {"progressive, seven passes", jpeg_scans(64, 48, {0x11}, true, seven), PICTURE_TOO_MANY_PASSES},
        // At the most pixels: all scans together.
        {"grey at the bound of all scans", jpeg_scans(W, H, {0x11}, true, cap, 0x0A, 0, 16), PICTURE_OK},
        {"grey past it", jpeg_scans(W, H, {0x11}, true, past_cap, 0x0A, 0, 16), PICTURE_TOO_MANY_PASSES},
        {"the same scans, whose zero bits end each block", jpeg_scans(W, H, {0x11}, true, past_cap), PICTURE_OK},
        {"4:2:0 colour of the default progressive script", jpeg_scans(W, H, colour, true, default_progressive_colour()),
         PICTURE_OK},
        {"four components, sequential", jpeg_scans(W, H, full4, false, {{{0, 1, 2, 3}}}), PICTURE_OK},
        // What a flat picture of common encoders asks for (242 million
        // coefficients), whose zero bits end each block as its data does.
        {"4:4:4 colour of the default progressive script",
         jpeg_scans(W, H, {0x11, 0x11, 0x11}, true, default_progressive_colour()), PICTURE_OK},
        {"the same, whose zero bits code coefficients by the fast path",
         jpeg_scans(W, H, {0x11, 0x11, 0x11}, true, default_progressive_colour(), 0x01), PICTURE_OK},
        {"the same by 16-bit codes of 10-bit coefficients",
         jpeg_scans(W, H, {0x11, 0x11, 0x11}, true, default_progressive_colour(), 0x0A, 0, 16),
         PICTURE_TOO_MANY_PASSES},
        {"four sequential components by 16-bit codes", jpeg_scans(W, H, full4, false, {{{0, 1, 2, 3}}}, 0x0A, 0, 16),
         PICTURE_OK},
        {"100 DC scans of four components", jpeg_scans(W, H, full4, true, dc_scans(100)), PICTURE_OK},
    };
    for (Crafted const& c : crafted) {
        SCOPED_TRACE(c.what);
        auto const* b = reinterpret_cast<unsigned char const*>(c.bytes.data());
        PictureNeed need;
        EXPECT_EQ(driver_picture_need(b, int(c.bytes.size()), 4, &need), c.want);
        if (c.want == PICTURE_OK) continue;
        // Refused before the decoder sees it, with its own reason.
        PictureDecode d;
        EXPECT_EQ(driver_picture_decode(b, int(c.bytes.size()), PICTURE_MAX_PIXELS, PICTURE_BYTES_MAX, 4, &d), nullptr);
        EXPECT_EQ(d.refused, PICTURE_TOO_MANY_PASSES);
        EXPECT_STREQ(d.why, driver_picture_check_text(PICTURE_TOO_MANY_PASSES));
        EXPECT_EQ(d.peak, 0) << "no decoding";
    }
}

// What a JPEG's scans can cost follows what their coded data holds, not
// what they ask for: common encoders' progressive files, whose scripts ask
// each block for up to 197 coefficients a component, load whatever their
// sampling and data, flat or full, and their cost scaled to the most
// pixels stays within the bound; a scan of no data costs what zero bits
// decode to in its table.
TEST(PictureAccount, JpegWorkFollowsTheDataItsScansCarry) {
    char const* const honest[] = {
        "im_prog444", "im_prog422", "im_prog420", "jt_prog444", "jt_prog422", "jt_prog420",
        "pil_prog444", "pil_prog422", "pil_prog420", "im_flat444", "jt_flat444", "pil_flat444",
        "im_noise444",  // the costliest: every coefficient set
    };
    for (char const* name : honest) {
        SCOPED_TRACE(name);
        TestJpeg j;
        ASSERT_NO_FATAL_FAILURE(load_honest_jpeg(name, &j));
        EXPECT_EQ(j.d.w, 64);
        EXPECT_EQ(j.d.need.passes, 197);
        EXPECT_LE(j.d.need.work * (PICTURE_MAX_PIXELS / (64 * 64)), PICTURE_JPEG_WORK_MAX);
    }

    // One scan of a band of 63 over a million blocks.
    int64_t const B = 1 << 20, P = 63 * B;
    auto scan = [&](int64_t data, int64_t ends, int64_t coded, bool refining) {
        JpegScanFigures f;
        f.blocks = B;
        f.band = 63;
        f.runs = 4 * B;
        f.data = data;
        f.zero_ends = ends;
        f.zero_coded = coded;
        f.refining = refining;
        return f;
    };
    struct Case {
        char const* what;
        JpegScanFigures f;
        int64_t least, most;
    } const cases[] = {
        {"no data, zero bits ending each block", scan(0, 1, 0, false), 2 * B, 3 * B},
        {"no data, zero bits ending it by a slow code", scan(0, 3, 0, false), 4 * B, 5 * B},
        {"no data, zero bits coding coefficients", scan(0, 0, P, false), P, P + 3 * B},
        {"no data, zero bits coding them slowly", scan(0, 0, 3 * P, false), 3 * P, 3 * P + 3 * B},
        {"data of 4 bits a coefficient", scan(P / 2, 1, 0, false), P, 7 * P / 4},
        {"data of 12 bits a coefficient", scan(3 * P / 2, 1, 0, false), 2 * P, 3 * P + 14 * B},
        {"far more data", scan(100 * P, 1, 0, false), 3 * P, 3 * P + 14 * B},
        {"a refinement of no data", scan(0, 1, 0, true), P / 4, P / 4 + 3 * B},
        {"a band over no blocks", [&] {
             JpegScanFigures f = scan(100, 1, 3 * P, false);
             f.blocks = 0;
             return f;
         }(), 0, 1000},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_GE(driver_jpeg_scan_work(c.f), c.least);
        EXPECT_LE(driver_jpeg_scan_work(c.f), c.most);
    }
    // Data costs at most 1 a position for 2 bits, and 3 (the slow path) for 10.
    EXPECT_EQ(driver_jpeg_coded_work(100, 1000), 50);
    EXPECT_EQ(driver_jpeg_coded_work(2000, 1000), 1000);
    EXPECT_EQ(driver_jpeg_coded_work(10000, 1000), 3000);
    EXPECT_EQ(driver_jpeg_coded_work(1 << 30, 1000), 3000);

    // A flat 8192 x 4096 picture with its coded data (an end of block a bit)
    // and without: the same cheap cost, far below what it asks for.
    for (bool empty : {false, true}) {
        std::string const flat = jpeg_flat(8192, 4096, 3, true, 10, empty);
        PictureNeed need;
        EXPECT_EQ(driver_picture_need(reinterpret_cast<unsigned char const*>(flat.data()), int(flat.size()), 4, &need),
                  PICTURE_OK);
        EXPECT_GT(need.coefficients, PICTURE_JPEG_WORK_MAX / 3);
        EXPECT_LT(need.work, need.coefficients / 4);
        EXPECT_EQ(need.data > 0, !empty);
    }
}
