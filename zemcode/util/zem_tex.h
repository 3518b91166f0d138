// Texture upload: decoded RGBA pixels to an OpenGL texture.
//
// Pixels are 8-bit R, G, B, A, rows top to bottom, packed (a row is w * 4
// bytes). The upload premultiplies alpha into the colour channels
// ((c * a) >> 8, so an opaque 255 is stored as 254), pads each side to the
// smallest of 64..4096 not below it (sides above 4096 stay as they are) by
// edge replication, halves the texture once on small non-desktop screens and
// uploads a mip chain computed here with integer box filters. No padded copy
// is made: each level's image part goes up as it is and its padding from a
// small strip, so a thin picture costs its texture and no more.
//
// The image occupies the top-left image-width x image-height texels of the
// texture. The texture name returned belongs to the caller (glDeleteTextures).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "zem_stb_memory.h"

// Uploads pixels (w x h, both >= 1). The buffer stays the caller's: it is
// changed in place (premultiplied; halved for the mip levels when no side
// is padded, else left so and the levels made in a buffer of a quarter of
// it) and never freed. Writes the final image size and the
// texture size. Returns the GL texture name, or 0 with all four outputs 0
// when there is no GL context, the arguments are unusable, the texture is
// larger than GL allows, or GL reports an error during the upload (one log
// line says which).
unsigned int _driver_tex_load_from_data(unsigned char* pixels, int w, int h, int* out_w,
                                        int* out_h, int* out_tex_w, int* out_tex_h);

// Picture bytes go through this check before the image decoder sees them:
// the header must name a PNG, JPEG or TGA picture of at most max_pixels
// pixels (a tiny header can claim gigabytes of pixels), and a JPEG's Huffman
// tables must fit the decoder's own (counts of more than 256 codes overrun
// them), wherever it finds them, and be defined before a scan uses them
// (the decoder would read tables it never set). Files come from the documents folder too, where the account service
// writes, and from markup. Returns PICTURE_OK, else what failed; w and h get
// the declared size when the header names one.
enum PictureCheck {
    PICTURE_OK,
    PICTURE_UNKNOWN,
    PICTURE_TOO_LARGE,
    PICTURE_BAD_TABLES,
    PICTURE_TOO_MANY_SCANS,   // driver_picture_need
    PICTURE_TOO_MANY_PASSES,  // driver_picture_need
    PICTURE_PAST_ALLOWANCE,   // the decode: more memory than its header allows
    PICTURE_PAST_ROOM,        // the decode: more memory than the room it was given
};
// 8192 x 4096 pixels, 128 MiB decoded: far beyond any picture of the game,
// whatever its shape.
constexpr int64_t PICTURE_MAX_PIXELS = int64_t(1) << 25;
// The most memory one decode may take when its caller gives no room of its
// own (the image registry, the window icon): what all pictures of markup
// may take together.
constexpr int64_t PICTURE_BYTES_MAX = int64_t(512) << 20;
// Scans a JPEG may have: the most a scan script of libjpeg's tools may
// hold. Their default progressive scripts write 10 scans for colour and 18
// for four components; custom scripts go up to this.
constexpr int PICTURE_JPEG_SCANS_MAX = 100;
// What a JPEG's scans may cost. The decoder visits every block of a scan's
// components, data or none, and decodes up to every coefficient of the
// scan's band in each; past the end of a scan's data it reads zero bits,
// which its table's first code can make a coefficient each: a scan of a
// few bytes can cost an 8192 x 4096 component 0.3 s. So:
// - a sequential file (SOF0, SOF1) codes each component in one scan only;
// - a progressive file's scans ask a component for at most PASSES_MAX
//   coefficients a block (k + 1 a scan for a band of k). The default
//   progressive script of libjpeg asks 197 (luma, grey and each of CMYK)
//   and 130 (chroma); scripts refining every coefficient from bit 4 down
//   about 325. Only scripts that go over every block many times (bit by bit
//   from bit 5 or more) ask more;
// - all scans together cost at most WORK_MAX (driver_jpeg_scan_work), what
//   the scans' coded data can hold and their tables' zero bits give, not
//   what they ask for: coefficients a scan's data holds take bits of it (a
//   coefficient's code and value at least 2 bits, one of the decoder's slow
//   path 10), and past its data each block costs what the first code gives.
//   Common encoders' progressive files at PICTURE_MAX_PIXELS cost at most
//   about 420 million (4:4:4 colour of noise at quality 92), a colour
//   photograph 170 to 240 million, a flat picture 35 to 50 million (it asks
//   for 242 million coefficients), and WORK_MAX bounds one decode's time to
//   about 1.1 times that of the slowest of them (bench_picture). Refused
//   are files whose scans ask for far more than their data holds, and
//   progressive files of noise-like data at that size: 4:4:4 colour above
//   quality 95 or so (480 million at 100), CMYK above about 19 million
//   pixels.
constexpr int64_t PICTURE_JPEG_PASSES_MAX = 6 * 64;
constexpr int64_t PICTURE_JPEG_WORK_MAX = int64_t(440) * 1000 * 1000;
// A scan's figures, for what it can cost: the blocks it visits (each
// component's), its band (0: a DC scan), whether it refines coefficients
// coded before, whether it codes first DC values, the bytes of its coded
// data, and past them what zero bits decode to: a block's end (the cost of
// that code: 1, or 3 on the decoder's slow path), runs of 16 zeros or
// coefficients (their costs for all blocks). `runs` is the runs of 16
// zeros its band holds in all blocks.
struct JpegScanFigures {
    int64_t blocks = 0;
    int band = 0;
    bool refining = false, dc_symbols = false;
    int64_t data = 0;
    int64_t zero_ends = 0, zero_runs = 0, zero_coded = 0;
    int64_t runs = 0;
    int64_t asked = 0;         // coefficients it asks for: k + 1 a block
    int64_t pass[4] = {};      // the same a block, by component
    bool coded_twice = false;  // a sequential component coded before
};
// What a scan can cost the decoder, in units of a symbol of its fast path
// (a few nanoseconds): a visit to each block, its first DC values, each
// block's end and each run of 16 zeros, the coefficients its data holds
// (driver_jpeg_coded_work) or its zero bits give, and when it refines, a
// quarter for each coefficient of the band looked at.
int64_t driver_jpeg_scan_work(JpegScanFigures const& s);
// The costliest coefficients `bits` of coded data hold over `positions`.
int64_t driver_jpeg_coded_work(int64_t bits, int64_t positions);
PictureCheck driver_picture_check(unsigned char const* bytes, int len, int64_t max_pixels, int* w, int* h);
char const* driver_picture_check_text(PictureCheck c);

// What decoding a picture takes, read from its header without decoding (a
// walk over a PNG's chunks or a JPEG's markers): `peak` is the memory the
// decoder holds at most for a well-formed file of that header, asked for
// `channels` channels (its rows inflated, the decoded pixels, the JPEG
// planes and coefficients, conversions), in the blocks it allocates.
// `allowance` is what a decode of it may take: twice that, and 1 MiB, for
// the extra data the decoder reads on purpose (zeros or a row after a PNG's
// rows). Returns PICTURE_TOO_MANY_SCANS for a JPEG of more than
// PICTURE_JPEG_SCANS_MAX scans, PICTURE_TOO_MANY_PASSES for one whose scans
// cost more than the bounds above, else PICTURE_OK (bytes of no known
// format get the 1 MiB).
struct PictureNeed {
    int64_t peak = 0;
    int64_t allowance = 0;
    int scans = 0;     // a JPEG's scans
    int64_t walk = 0;  // blocks of 8 x 8 its scans visit, each in turn
    // What its scans ask for (PICTURE_JPEG_PASSES_MAX): the most of one
    // component a block, and of all blocks.
    int64_t passes = 0;
    int64_t coefficients = 0;
    // What they can cost (PICTURE_JPEG_WORK_MAX), with the bytes of their
    // coded data: its decode's time grows with it.
    int64_t work = 0;
    int64_t data = 0;
};
PictureCheck driver_picture_need(unsigned char const* bytes, int len, int channels, PictureNeed* need);

// A decode and what it took. The decoder's memory is charged to an account
// of the allowance, or of `room` when that is less: past it the decoder
// gets no memory and fails (PICTURE_PAST_ALLOWANCE or PICTURE_PAST_ROOM),
// so a picture whose data inflates far past its size is stopped after
// taking its allowance. A picture whose well-formed file would take more than
// the room is refused (PICTURE_PAST_ROOM) without decoding.
struct PictureDecode {
    int w = 0, h = 0;
    int channels = 0;                   // the file's own
    PictureCheck refused = PICTURE_OK;  // what stopped it before or during decoding
    char const* why = nullptr;          // for the log, when no pixels came
    PictureNeed need;
    int64_t limit = 0;  // the account's bytes
    int64_t peak = 0;   // the most the decoder held
};
// Checks the header (at most max_pixels), reads the need, then decodes to
// `channels` channels. Null on refusal or failure. The caller frees the
// pixels with stbi_image_free.
unsigned char* driver_picture_decode(unsigned char const* bytes, int len, int64_t max_pixels, int64_t room,
                                     int channels, PictureDecode* out);
// The decode alone, for bytes whose header was checked and need read.
unsigned char* driver_picture_decode_need(unsigned char const* bytes, int len, int channels,
                                          PictureNeed const& need, int64_t room, PictureDecode* out);

// Reads the file at path, decodes it (4 channels) and uploads it. Returns the
// GL name, 0 on failure ("stbi_load failed %s - %s" logged for a missing or
// undecodable file). Outputs as above, all 0 on failure.
unsigned int _driver_tex_load(char const* path, int* out_w, int* out_h, int* out_tex_w,
                              int* out_tex_h);

// Reads the file at path and decodes it; null on failure. The caller frees the
// pixels with stbi_image_free.
unsigned char* _stbi_load(char const* path, int* w, int* h, int* channels, int wanted_channels);

// The pictures' memory (zem_stb_memory.h) for a container of a picture's
// own: a large block freed counts towards what the pictures give back to
// the system. Out of memory throws as the standard allocator does.
template <class T>
struct PictureAllocator {
    using value_type = T;
    PictureAllocator() = default;
    template <class U>
    PictureAllocator(PictureAllocator<U> const&) {}
    T* allocate(size_t n) {
        void* p = n <= SIZE_MAX / sizeof(T) ? zem_picture_malloc(n * sizeof(T)) : nullptr;
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { zem_stb_free(p); }
    template <class U>
    bool operator==(PictureAllocator<U> const&) const { return true; }
    template <class U>
    bool operator!=(PictureAllocator<U> const&) const { return false; }
};
// A picture's encoded bytes, kept while it lives or waits (markup's pictures).
using PictureBytes = std::basic_string<char, std::char_traits<char>, PictureAllocator<char>>;

// Halves a packed RGBA image in place and halves the sides it halved:
// w>=2,h>=2: 2x2 box ((a+b+c+d+2)>>2); one side 1: pair average ((a+b+1)>>1);
// w<=1,h<=1: unchanged.
void _driver_tex_load_downscale(unsigned char* pixels, int* w, int* h);
// Width only (w >= 2) / height only (h >= 2), pair average, in place.
void _driver_tex_load_downscale_horz(unsigned char* pixels, int w, int h);
void _driver_tex_load_downscale_vert(unsigned char* pixels, int w, int h);

// Premultiplies alpha in place: each of R, G, B becomes (c * a) >> 8.
void _driver_tex_premultiply(unsigned char* pixels, int w, int h);

// The texture side for an image side: the smallest of 64..4096 not below it;
// sides above 4096 unchanged.
int _driver_tex_side(int side);

// Bytes the texture of a w x h image takes as the upload makes it: sides
// padded as above (then halved once when `halved` and both are at least
// 65), 4 bytes a texel, every mip level down to 1 x 1.
int64_t _driver_tex_bytes(int w, int h, bool halved);
// Bytes a picture is charged for its upload besides its pixels and the
// texture while it runs, when a side is padded (else 0): the padded level's
// size, above what the upload really holds (a quarter of the picture for
// the levels below it and a strip of at most 64 KiB for the padding).
int64_t _driver_tex_pad_bytes(int w, int h);
// Bytes the last upload held besides the caller's pixels and the texture
// (0 when nothing was padded): the levels below the first, the padding
// texels of a level and the strip.
size_t _driver_tex_load_scratch_bytes();

// Whether textures are halved once for this screen: a non-desktop idiom whose
// scaled window has a side below 720 or both sides below 1280.
bool _driver_tex_small_screen();

// Constant capability answers: mip levels are always made here.
int _has_glGenerateMipmap();
int _has_gl_generate_mipmap();
int _has_gl_manual_mipmap();
int _zem_gl_texture_min_filter();
int _zem_gl_texture_mag_filter();

// The GL version as major * 65536 + minor * 256 + release; 0 without a context.
int _driver_gl_version();
// The same reading of a version text ("4.5 (Compatibility Profile) Mesa ...").
int _driver_gl_version_parse(char const* text);

// Milliseconds spent uploading mip levels since start.
int64_t _driver_tex_load_total_ms();

// --- What the graphics modules need from the platform -----------------------
// The facts normally come from the driver; tests may pin them.
struct GfxHostFacts {
    char const* idiom;  // "desktop" or a device kind
    int width, height;  // window size in window units
    float scale;        // drawable pixels per window unit
};
// Pins the facts (copied; the idiom text must outlive the pin); null unpins.
void _gfx_host_set_facts(GfxHostFacts const* facts);
GfxHostFacts _gfx_host_facts();
int64_t _gfx_host_ticks();
// Whole file in a new block of the pictures' memory (zem_stb_memory.h: free
// it with zem_stb_free); null and *len 0 on failure.
unsigned char* _gfx_host_file_alloc(char const* path, int* len);
// The file side of the image registry: data folder first, then documents.
bool _gfx_host_data_exists(char const* name);
bool _gfx_host_doc_exists(char const* name);
std::string _gfx_host_data_fname(char const* name);
std::string _gfx_host_doc_fname(char const* name);
// Modification time in whole seconds, 0 when the file cannot be examined.
int64_t _gfx_host_file_mtime(char const* path);
// Whole data file / file at a path as bytes; empty on failure.
std::string _gfx_host_data_load(char const* name);
std::string _gfx_host_file_load(char const* path);
// Loads and uploads the image file at path through the driver, which hands
// over to _driver_tex_load.
unsigned int _gfx_host_tex_load(char const* path, int* w, int* h, int* tex_w, int* tex_h);
