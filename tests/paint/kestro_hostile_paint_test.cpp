// A mod may write any number into an item's float fields and any int into
// its label size (the item bridge bounds neither): the match frame and the
// UI over it paint such items without a GL error, and the next honest frame
// draws as before. The sanitizer build runs this too, so an undefined
// conversion or overflow on the way fails it.
#include <GL/gl.h>

#include <climits>
#include <cmath>

#include "kestro_draw_test.h"

namespace {

struct Hostile {
    char const* what;
    float f;
    int32_t i;
};

// Every item the painter knows: planets, a fleet with its units, a label, a
// picture and the shapes.
void _busy_match(Kestro& k, int* user) {
    *user = user_init(k, "u", 0x3366ff, 0).n;
    int foe = user_init(k, "v", 0xff3333, 0).n;
    int a = planet_init(k, *user, 12, 12, 50, 40).n;
    int b = planet_init(k, foe, 52, 52, 50, 40).n;
    k2_send(k, 50, a, b);
    Item& label = item_init(k);
    label.has_position = 1;
    label.position_x = 32;
    label.position_y = 8;
    kestro_text_set(label.label_text, sizeof label.label_text, "label");
    label.label_size = 12;
    Item& picture = item_init(k);
    picture.has_position = picture.has_image = 1;
    kestro_text_set(picture.image_src, sizeof picture.image_src, "white");
    picture.image_w = picture.image_h = picture.image_scale = 4;
    kestro_shape(k, 'C', 20, 40, 0x00ff00).draw_r = 6;
    kestro_line(k, 4, 60, 60, 60, 0xffff00).draw_r = 2;
    kestro_triangle(k, 40, 20, 50, 20, 45, 30, 0xff00ff);
    kestro_shape(k, 'P', 30, 30, 0xffffff).draw_r = 5;
}

void _poison(Item& it, Hostile const& h) {
    float* const floats[] = {&it.position_x,  &it.position_y,  &it.collide_r,  &it.image_w,
                             &it.image_h,     &it.image_cx,    &it.image_cy,   &it.image_scale,
                             &it.image_a,     &it.speed,       &it.heading,    &it.prev_x,
                             &it.prev_y,      &it.shown_angle, &it.ships_value, &it.ships_production,
                             &it.fleet_ships, &it.fleet_v_factor, &it.fleet_r, &it.planet_r,
                             &it.draw_r,      &it.draw_x2,     &it.draw_y2,    &it.draw_x3,
                             &it.draw_y3,     &it.motion_vx,   &it.motion_vy,  &it._position_x,
                             &it._position_y, &it._draw_x2,    &it._draw_y2,   &it._draw_x3,
                             &it._draw_y3};
    for (float* f : floats) *f = h.f;
    it.label_size = h.i;
}

TEST_F(KestroDraw, HostileItemValuesPaintWithoutHarm) {
    Hostile const rows[] = {
        {"NaN", NAN, INT_MIN},         {"infinity", INFINITY, INT_MAX}, {"-infinity", -INFINITY, -1},
        {"huge", 3e38f, 1 << 30},      {"-huge", -3e38f, -(1 << 30)},  {"denormal", 1e-42f, 0},
        {"far away", 1e9f, 100000},
    };
    // A new match and view, as the fixture makes them.
    auto fresh = [&] {
        k = kestro_new();
        k->bkgr_stars = 0;
        ui = std::make_unique<KestroUI>();
        ui->layout = 1;
        ui_view_set(*k, *ui, 0, 0, kSide, kSide);
    };
    for (Hostile const& h : rows) {
        fresh();
        int user = 0;
        _busy_match(*k, &user);
        for (int i = 1; i < k->top; i++)
            if (k->items[i].in_use == 1) _poison(k->items[i], h);
        // A step first, as the game does: the simulation meets the values too.
        sys_loop(*k, 1.0f / 60, 0);
        clear();
        sys_paint(*k, *ui, user, 1);
        ui_paint(*k, *ui, user);
        glFinish();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << h.what;
    }
    // An honest frame afterwards draws as ever.
    fresh();
    clear();
    square(32, 32, 12, 0xff0000, 255, 0);
    sys_paint(*k, *ui, 0, 0);
    EXPECT_GT(red(32, 32), 240);
    EXPECT_EQ(red(8, 8), 0);
}

// Each label size is a font of its own in the registry: a mod or a server
// that sends ever new sizes must not fill it (each new one costs a
// descriptor read too).
TEST_F(KestroDraw, LabelSizesCannotFillTheFontRegistry) {
    auto label = [&](int size) {
        Item& it = item_init(*k);
        it.has_position = 1;
        it.position_x = it.position_y = 32;
        kestro_text_set(it.label_text, sizeof it.label_text, "8");
        it.label_size = size;
    };
    label(12);
    clear();
    sys_paint(*k, *ui, 0, 0);
    int const fonts = _font_count();
    for (int size = 257; size < 1257; size++) label(size);
    for (int size = -1000; size < 0; size++) label(size);
    label(INT_MAX);
    label(INT_MIN);
    for (int frame = 0; frame < 2; frame++) {
        clear();
        sys_paint(*k, *ui, 0, 0);
    }
    EXPECT_LE(_font_count(), fonts + 2);  // the largest size and the smallest
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
