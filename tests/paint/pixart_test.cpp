// Pixel-art codec, palette order and upscale (no GL needed).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gui_fixture.h"
#include "pixart.h"
#include "zem_base64.h"

namespace {

// The length is passed explicitly because the pictures contain zero bytes.
std::string b64(std::string const& bytes) {
    return base64_encode(reinterpret_cast<unsigned char const*>(bytes.data()),
                         static_cast<unsigned>(bytes.size()));
}

TEST(PixArtCodec, NewPictureEncodesToTheKnownBytes) {
    PixArtData d;
    std::string bytes = base64_decode(pixart_encode(d));
    // The explicit length 8 keeps the \x00 from ending the string early. The last four bytes are
    // the default palette 0, 3, 48, 63; the 49 zero bytes after them hold 14 x 14 = 196 pixels at
    // two bits each.
    std::string want("\x01\x0e\x0e\x04\x00\x03\x30\x3f", 8);
    want += std::string(49, '\0');
    EXPECT_EQ(bytes, want);
}

TEST(PixArtCodec, DecodeCases) {
    // Pixels are packed four to a byte, highest bits first: 0xe4 is 11 10 01 00, and 0x55 is 01
    // four times, so pixel 4, the first of the second byte, reads 1.
    std::string full("\x01\x0e\x0e\x04\x01\x02\x03\x04", 8);
    full += std::string(1, '\xe4');  // pixels 3, 2, 1, 0
    full += std::string(48, '\x55');
    struct Case {
        char const* what;
        std::string bytes;
        int palette[4];
        int p0, p1, p4;
    } const cases[] = {
        {"full", full, {1, 2, 3, 4}, 3, 2, 1},
        {"version 2 refused", std::string("\x02\x0e\x0e\x04\x01\x02\x03\x04\xff", 9), {0, 3, 48, 63}, 0, 0, 0},
        {"palette 200 reads 63", std::string("\x00\x0e\x0e\x04\xc8\x02\x03\x04", 8), {63, 2, 3, 4}, 0, 0, 0},
        {"8 bytes: palette only", std::string("\x01\x01\x01\x01\x05\x06\x07\x08", 8), {5, 6, 7, 8}, 0, 0, 0},
        {"empty", std::string(), {0, 3, 48, 63}, 0, 0, 0},
    };
    for (Case const& c : cases) {
        PixArtData d;
        // A refused or empty text leaves d at its defaults. An entry over 63 is limited, not
        // masked: 200 & 63 would give 8. Data that ends after the palette leaves the pixels at 0.
        pixart_decode(b64(c.bytes), d);
        for (int i = 0; i < 4; i++) EXPECT_EQ(d.palette[i], c.palette[i]) << c.what;
        EXPECT_EQ(d.pixels[0], c.p0) << c.what;
        EXPECT_EQ(d.pixels[1], c.p1) << c.what;
        EXPECT_EQ(d.pixels[4], c.p4) << c.what;
        // The version byte is checked but not stored: d.version stays 0 even when the data says 1.
        EXPECT_EQ(d.version, 0) << c.what;
    }
    // Round trip, and text that is not base64 at all changes nothing.
    PixArtData d;
    pixart_decode(b64(full), d);
    PixArtData e;
    pixart_decode(pixart_encode(d), e);
    for (int i = 0; i < PIXART_PIXELS; i++) ASSERT_EQ(e.pixels[i], d.pixels[i]);
    PixArtData f;
    pixart_decode(std::string("!!!!"), f);
    EXPECT_EQ(f.palette[1], 3);
}

TEST(PixArtCodec, PaletteColoursAndOrder) {
    EXPECT_EQ(pixart_color(0), 0x000000);
    EXPECT_EQ(pixart_color(3), 0x0000ff);
    EXPECT_EQ(pixart_color(48), 0xff0000);
    EXPECT_EQ(pixart_color(63), 0xffffff);
    PixArt p(nullptr, 0, -1, 0);
    // A colour number holds two bits per channel, red highest. 0, 21, 42 and 63 have all three
    // channels equal, so the greys lead the order.
    EXPECT_EQ(p.order[0], 0);
    EXPECT_EQ(p.order[1], 21);
    EXPECT_EQ(p.order[2], 42);
    EXPECT_EQ(p.order[3], 63);
    // The editor's grid picks through order, so a colour absent from it could not be chosen.
    bool seen[64] = {};
    for (int i : p.order) seen[i] = true;
    for (bool s : seen) EXPECT_TRUE(s);
}

TEST(PixArtCodec, RescaleMakesAPlusAndKeepsEdges) {
    int src[9] = {1, 1, 1, 1, 2, 1, 1, 1, 1};
    int dst[81];
    // Source pixel (1, 1) becomes the 3 x 3 block starting at (3, 3) of a 9-wide result, so its
    // first cell is index 3 * 9 + 3 = 30.
    PixArt::_rescale_3x(3, 3, src, dst);
    // The centre block (3..5, 3..5): corners become 1, the rest 2.
    int const want[9] = {1, 2, 1, 2, 2, 2, 1, 2, 1};
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 3; x++) EXPECT_EQ(dst[(3 + y) * 9 + 3 + x], want[y * 3 + x]);
    // A uniform picture stays uniform.
    int flat[4] = {3, 3, 3, 3}, big[36];
    PixArt::_rescale_3x(2, 2, flat, big);
    for (int v : big) EXPECT_EQ(v, 3);
}

TEST(PixArtCodec, BorderRingAndTransparentBackground) {
    PixArtData d;
    for (int& p : d.pixels) p = 3;
    PixArt framed(pixart_encode(d).c_str(), 0, 0, 1);
    auto px = [](PixArt const& p, int x, int y) { return p.image + (y * PIXART_BIG + x) * 4; };
    // The big image is 14 * 9 = 126 pixels wide and the ring is one 9-pixel cell deep: 0..8 and
    // 117..125. Index 9 is the first pixel inside it.
    for (int i : {0, 8, 117, 125}) {
        EXPECT_EQ(px(framed, i, 60)[3], 255);
        EXPECT_EQ(px(framed, i, 60)[0], 0) << i;  // background 0: black
        EXPECT_EQ(px(framed, 60, i)[0], 0) << i;
    }
    EXPECT_EQ(px(framed, 9, 60)[0], 255);  // palette[3] = 63: white

    PixArtData empty;
    PixArt clear(pixart_encode(empty).c_str(), 0, -1, 0);
    EXPECT_EQ(px(clear, 60, 60)[3], 0);
    // Top rows are lightened most: slot colour blue (0, 0, 255) at y 0
    // gains k = 170 in red and green.
    PixArtData blue;
    // The lightening fades from 170 in the first row to 1 in the last; blue is already 255 and
    // stays there.
    for (int& p : blue.pixels) p = 1;
    PixArt lit(pixart_encode(blue).c_str(), 0, -1, 0);
    EXPECT_EQ(px(lit, 60, 0)[0], 170);
    EXPECT_EQ(px(lit, 60, 125)[0], 1);
    EXPECT_EQ(px(lit, 60, 125)[2], 255);
}

TEST(PixArtCodec, ValueIsThePictureText) {
    PixArtData d;
    d.palette[2] = 12;
    d.pixels[7] = 2;
    std::string text = pixart_encode(d);
    PixArt p(nullptr, 1, -1, 0);
    p.set_value(var(text));
    EXPECT_EQ(p.get_value().__str__(), text);
    EXPECT_EQ(p.data.palette[2], 12);
}

}  // namespace

namespace {

// In these tests type 8 is a press, 9 a motion and 10 a release; dx and dy are the travel that
// ended at x, y.
Event ev(int type, float x, float y, float dx = 0, float dy = 0, int button = 1) {
    return gui_test::pointer(type, x, y, dx, dy, button);
}

TEST(PixArtEditor, SwatchesOpenTheGridOnlyForColourSlots) {
    PixArt p(nullptr, 1, -1, 0);
    p.w = 140;
    p.h = 180;
    Event e = ev(8, 10, 160);  // swatch 0
    p.event(&e);
    EXPECT_EQ(p.selected, 0);
    p.event(&e);  // swatch 0 again: no grid
    EXPECT_EQ(p.mode, 0);
    // At width 140 the swatches are 35 wide and lie below the 140-unit square picture. The first
    // press on a slot selects it and the second opens the grid, 8 cells of 17.5 across, so cell
    // (2, 1) is 1 * 8 + 2 = 10.
    for (int slot : {1, 2, 3}) {
        Event s = ev(8, slot * 35 + 5, 160);
        p.event(&s);
        EXPECT_EQ(p.selected, slot);
        EXPECT_EQ(p.mode, 0);
        p.event(&s);
        EXPECT_EQ(p.mode, 1) << slot;
        // Pick grid cell (2, 1) and release: the slot takes order[10].
        Event down = ev(8, 2 * 17.5f + 3, 17.5f + 3), up = ev(10, 2 * 17.5f + 3, 17.5f + 3);
        p.event(&down);
        p.event(&up);
        EXPECT_EQ(p.data.palette[slot], p.order[10]);
        EXPECT_EQ(p.mode, 0);
    }
}

TEST(PixArtEditor, FastStrokePaintsEveryCellOnTheWay) {
    PixArt p(nullptr, 1, -1, 0);
    p.w = 140;
    p.h = 180;
    Event down = ev(8, 5, 5);
    p.event(&down);
    EXPECT_EQ(p.data.pixels[0], 3);
    // The stroke starts at 135 - 130 = 5. Cells are 10 units wide, so it crosses 0 to 13, and
    // painting just the end point would leave gaps.
    Event move = ev(9, 135, 5, 130, 0);  // one motion across the top row
    p.event(&move);
    for (int x = 0; x < PIXART_SIDE; x++) EXPECT_EQ(p.data.pixels[x], 3) << x;
    EXPECT_EQ(p.data.pixels[PIXART_SIDE], 0);
    Event hover = ev(9, 70, 70, 0, 60, 0);  // no button held: nothing painted
    p.event(&hover);
    EXPECT_EQ(p.data.pixels[7 * PIXART_SIDE + 7], 0);
    Event wild = ev(9, 1e30f, -1e30f, 1e30f, NAN);
    p.event(&wild);  // clamped to the picture
    EXPECT_EQ(p.data.pixels[PIXART_SIDE - 1], 3);
}

TEST(PixArtEditor, ReadOnlyPicturesIgnoreEdits) {
    // The second argument 0 makes the picture read-only; the same press on an editable one paints
    // slot 3.
    PixArt p(nullptr, 0, -1, 0);
    p.w = 140;
    Event down = ev(8, 5, 5);
    p.event(&down);
    EXPECT_EQ(p.data.pixels[0], 0);
}

}  // namespace
