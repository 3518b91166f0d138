// The 2D graphics layer.
//
// Coordinates: logical coordinates have x to the right and y downward, origin
// at the top-left of the logical area (default 256 x 256). A logical point p
// is shown in the window at
//     view centre + scale * R(orientation) * (p + shift - trunc(logical size) / 2)
// with R the rotation about +z of a y-down projection. gfx_ortho builds the
// matching projection; gfx_rect_to_hwrect / gfx_hwrect_to_rect convert.
//
// Clipping: gfx_clip pushes a rectangle given in the caller's translated
// coordinates; it is stored untranslated and intersected with the one below.
// Eight entries are kept; deeper pushes are counted and hide every clipped
// draw until they are popped. Every blit, fill and text draw goes through
// _gfx_clip.
//
// Images and textures are small integer ids, 0 = none. Textures are loaded on
// first use, evicted least-recently-used over a memory budget and reloaded on
// the next lookup or when their file changes on disk. Drawing image 0, an
// image of size 0 or a texture name 0 draws nothing.
//
// Main thread only (the thread owning the GL context). Every operation except
// gfx_init needs the state made by gfx_init; without it they do nothing and
// return 0.
#pragma once

#include <cstdint>
#include <string>

#include "zem_driver.h"

struct GfxRect {
    float x, y, w, h;
};

// One texture per image file; index 0 is an all-zero entry meaning none.
struct GfxTexture {
    int id;                     // its own index
    int loaded;                 // 1 while the GL texture exists or is being made
    unsigned int gl;            // GL texture name, 0 when none
    int filters_set;            // filters taken once, applied at every load
    int mag_filter, min_filter;
    uint64_t memory;            // 16 * tex w * tex h / 3 bytes (texels plus mip chain)
    float tex_w, tex_h;         // padded power-of-two size
    char name[64];
    char path[512];             // full path of the file
    int64_t mtime;              // file modification time at the last load
    char atlas_path[512];       // empty unless an atlas was loaded for it
    int64_t atlas_mtime;
    int64_t last_use;           // wall-clock seconds
};

// A rectangle of a texture; id 0 is an all-zero entry meaning none.
struct GfxImage {
    int id;
    int texture;                // texture index
    float frame_x, frame_y, frame_w, frame_h;  // pixels inside the texture
    float trim_x, trim_y;       // where the frame sits in the untrimmed picture
    float source_w, source_h;   // untrimmed size (the nominal size)
};

// Longest names the records hold, terminator excluded.
constexpr int GFX_NAME_MAX = 63;
constexpr int GFX_PATH_MAX = 511;
// The texture budget: 80 MB, or 32 MB on small non-desktop screens.
constexpr uint64_t GFX_MEMMAX = 0x5000000;
constexpr uint64_t GFX_MEMMAX_SMALL = 0x2000000;
constexpr int GFX_CLIP_DEPTH = 8;

// --- State ---------------------------------------------------------------
void gfx_init();
void gfx_deinit();
// Counts the times gfx_init made its state anew: GL names kept by a painter
// belong to the generation they were made in (a new one follows a new
// context, whose names are not those of the old one).
unsigned gfx_generation();
bool _gfx_is_ready();
void gfx_set_view(int x, int y, int w, int h);
void gfx_get_view(int* x, int* y, int* w, int* h);
void gfx_set_size(int w, int h);
void gfx_get_size(int* w, int* h);
void gfx_set_orient(float degrees);
float gfx_get_orient();
void gfx_set_scale(float s);
float gfx_get_scale();
void gfx_set_shift(float x, float y);
void gfx_get_shift(int* x, int* y);
void gfx_set_ortho_near_far(float near_plane, float far_plane);
void gfx_focus(GfxRect r);
void gfx_blur();
GfxRect _gfx_get_focus_fixed();

// Wall-clock seconds (zem_clock) used for texture idle times and hot reload.
int64_t _gfx_now();

// --- Drawing set-up --------------------------------------------------------
void gfx_gl_state_reset();
void gfx_clear();
void gfx_ortho();

// --- Transform and clip ----------------------------------------------------
void gfx_translate(float dx, float dy);
void gfx_clip(float x, float y, float w, float h);
void gfx_unclip();
// Clips dst (local coordinates) against the top of the stack and shrinks src
// (optional) in proportion. False when nothing stays visible.
bool _gfx_clip(GfxRect* dst, GfxRect* src);
bool _gfx_clip_test(GfxRect& clip, GfxRect* dst, GfxRect* src);
int _gfx_get_clip_depth();

// --- Coordinate conversion -------------------------------------------------
GfxRect gfx_rect_to_hwrect(GfxRect r);
GfxRect gfx_hwrect_to_rect(GfxRect r);
GfxRect gfx_pos_to_hwpos(GfxRect r);
GfxRect gfx_hwpos_to_pos(GfxRect r);

// Pointer events (types 8, 9, 10 and 14): keeps the window values in hw_x,
// hw_y, hw_dx, hw_dy and converts x, y and the motion dx, dy to logical
// coordinates. Other events are left alone.
void gfx_event_correct(Event* e);

// --- Primitive -------------------------------------------------------------
// Opaque 0xRRGGBB fill; leaves the colour opaque white.
void gfx_fill(unsigned int rgb, float x, float y, float w, float h);

// --- Image registry (zem_gfx_img.cpp) -------------------------------------
// Image id by name ("gui-button1"), 0 when not found or the name is refused
// (empty, 64 bytes or longer, absolute, or with a ".." component). A failed
// name stays 0 for the rest of the run.
int gfx_img_load(char const* name);
// Texture index by name, 0 when not found or refused (as gfx_img_load).
int gfx_tex_load(char const* name);
// Registers or overwrites the image name as a rectangle of a texture; returns
// its id, 0 when the name is refused or the texture index is out of range.
int gfx_img_add(char const* name, int texture, GfxRect frame, GfxRect trim_and_source);
void gfx_tex_reload(int index);
unsigned int gfx_img_get_tex(int id);
unsigned int gfx_tex_get_id(int index);
void _gfx_tex_check(int index);
int gfx_img_get_width(int id);
int gfx_img_get_height(int id);
float gfx_img_get_ratio(int id);
void _gfx_tex_gl_free(int index);
void gfx_reload_auto();
void _gfx_tex_recycle();
// Loads the texture name and the images its descriptor "<name>.json" lists.
void gfx_atlas_load(char const* name);
void gfx_atlas_reload(int index, char const* path);
// The records, or null for an unknown id/index. Valid until the next load.
GfxImage const* _gfx_get_img(int id);
GfxTexture const* _gfx_get_tex(int index);
int _gfx_img_count();
int _gfx_tex_count();
// Names the image and texture maps hold, found or not.
int _gfx_names_count();

// Names searched for and not found are remembered (mapped to 0), so a
// missing name is searched for and logged once. Names come from mods, markup
// and the network, so each registry remembers at most GFX_MISSES_MAX of
// them: past that, a new missing name is searched for again at each use,
// without log lines (one line says so when the limit is reached).
constexpr int GFX_MISSES_MAX = 1024;
struct GfxMisses {
    int count = 0;
    bool full() const { return count >= GFX_MISSES_MAX; }
    // A name was not found: true when it is to be remembered and logged.
    bool add(char const* what);
};
uint64_t _gfx_get_memused();
// The budget for the current screen, or the pinned cap when one is set.
uint64_t _gfx_memmax();
// Pins the texture budget (tools and tests); 0 returns to the screen's.
void _gfx_set_memmax(uint64_t cap);
// Bytes a texture of this padded size is counted for (texels plus mip chain).
uint64_t _gfx_tex_memory(float tex_w, float tex_h);

// File lookup: the relative name found (the name itself when it has a ".",
// then with ".tga", ".png", ".jpg", ".zem"; data folder before documents
// folder for each), empty when none.
std::string _gfx_find(char const* name);
std::string _gfx_find_ext(char const* name);
bool driver_gfx_exists(char const* name);
std::string driver_gfx_fname(char const* name);

// --- Image drawing ---------------------------------------------------------
void gfx_img_blit(int id, float x, float y, float w, float h);
void gfx_img_blit2(int id, float sx, float sy, float sw, float sh, float dx, float dy, float dw,
                   float dh);
void gfx_tex_blit2(unsigned int gl, float sx, float sy, float sw, float sh, float dx, float dy,
                   float dw, float dh);
void gfx_tex_blit(unsigned int gl, float x, float y, float w, float h);
void gfx_tex_quad(unsigned int gl, float const corners[12]);
void gfx_img_quad(int id, float const corners[12]);
void gfx_img_box(int id, int x, int y, int w, int h, int size);
void gfx_tex_box(unsigned int gl, int x, int y, int w, int h, int size);
void gfx_tex_box_slow(unsigned int gl, int x, int y, int w, int h, int size);
void gfx_img_tile(int id, int x, int y, int w, int h, int size);

// The nine destination rectangles of gfx_img_box, row by row; false when the
// box draws nothing. Exposed so the geometry can be checked without GL.
bool _gfx_img_box_layout(int id, int x, int y, int w, int h, int size, GfxRect out[9]);

// Internal: the registry half of gfx_init / gfx_deinit.
void _gfx_img_init();
void _gfx_img_deinit();

// ---- framebuffer objects (zem_gfx_fbo.cpp) ----
// True when a GL context is current and it offers framebuffer objects.
bool fbo_available();
// Creates a w x h RGBA texture (clamped, linear) and a framebuffer with it
// as colour attachment 0; logs "create_fbo success" or "create_fbo failed".
// The framebuffer stays bound. Returns whether it is complete; both names
// are set in either case (0 when the GL entry points are missing).
bool fbo_create(int w, int h, unsigned* fbo, unsigned* tex);
// Binds a framebuffer; 0 is the window.
void fbo_bind(unsigned fbo);
// The framebuffer bound now (0 the window).
unsigned fbo_current();
// Copies the colours of src's rectangle from (x0, y0, x1, y1) to the bound
// framebuffer's rectangle to, pixel for pixel (a destination whose corners
// are swapped shows it mirrored on that axis). The scissor box applies;
// nothing is blended. False when the driver cannot blit.
bool fbo_blit(unsigned src, int const from[4], int const to[4]);
// Deletes a framebuffer and its texture made by fbo_create in the current
// context (0 names are skipped).
void fbo_delete(unsigned fbo, unsigned tex);
