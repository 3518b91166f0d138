// Pictures before and while the image decoder reads them: the header check,
// what a decode takes (read from the header), and the decode itself with
// the decoder's memory charged to an account of that allowance.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <stb_image.h>

#include "zem_stb_memory.h"
#include "zem_tex.h"

namespace {

// --- What a decode takes ----------------------------------------------------
// Each figure follows the decoder's own allocations, block by block with our
// header (zem_stb_block_bytes), phase by phase: what is alive together.

int64_t _block(int64_t n) { return zem_stb_block_bytes(size_t(n)); }

uint32_t _be32(unsigned char const* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Adam7 passes: first column and row, column and row steps.
constexpr int _ADAM7_X0[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr int _ADAM7_Y0[7] = {0, 0, 4, 0, 2, 0, 1};
constexpr int _ADAM7_DX[7] = {8, 8, 4, 4, 2, 2, 1};
constexpr int _ADAM7_DY[7] = {8, 8, 8, 4, 4, 2, 2};

// What well-formed image data of a w x h PNG of `bits` bits a pixel inflates to:
// its rows, each with a filter byte, for each non-empty pass when interlaced.
// `largest` gets the pixels of the largest pass.
int64_t _png_raw_bytes(int64_t w, int64_t h, int64_t bits, bool interlaced, int64_t* largest) {
    *largest = w * h;
    if (!interlaced) return h * ((w * bits + 7) / 8 + 1);
    int64_t n = 0;
    *largest = 0;
    for (int p = 0; p < 7; ++p) {
        int64_t pw = (w - _ADAM7_X0[p] + _ADAM7_DX[p] - 1) / _ADAM7_DX[p];
        int64_t ph = (h - _ADAM7_Y0[p] + _ADAM7_DY[p] - 1) / _ADAM7_DY[p];
        if (pw > 0 && ph > 0) {
            n += ph * ((pw * bits + 7) / 8 + 1);
            *largest = std::max(*largest, pw * ph);
        }
    }
    return n;
}

// The decoder's largest PNG side.
constexpr uint32_t _PNG_SIDE_MAX = uint32_t(1) << 24;

// A PNG: the data buffer (its chunks gathered, grown by doubling from the
// first chunk or 4 KiB), the inflated rows (a buffer of the decoder's
// guess, doubled while the rows need more), the image in the decoder's
// channels with the largest interlace pass, the palette's expansion, the
// conversion to the channels asked for, and 16 bits made 8.
int64_t _png_peak(unsigned char const* b, size_t len, int req) {
    uint32_t w = 0, h = 0;
    int depth = 0, colour = 0;
    bool header = false, interlaced = false, trns = false, data = false;
    int64_t gathered = 0, buffer = 0;
    size_t i = 8;
    while (i + 8 <= len) {
        size_t n = _be32(b + i), at = i + 8;
        unsigned char const* type = b + i + 4;
        if (std::memcmp(type, "IHDR", 4) == 0 && !header && n >= 13 && len - at >= 13) {
            w = _be32(b + at);
            h = _be32(b + at + 4);
            depth = b[at + 8];
            colour = b[at + 9];
            interlaced = b[at + 12] != 0;
            header = true;
        } else if (std::memcmp(type, "tRNS", 4) == 0 && !data) {
            trns = true;
        } else if (std::memcmp(type, "IDAT", 4) == 0 && header) {
            data = true;
            // As the decoder grows its buffer (for the bytes there are: a
            // chunk claiming more fails to read, whatever it was given).
            int64_t c = int64_t(std::min(n, len - at));
            if (gathered + c > buffer) {
                if (buffer == 0) buffer = std::max<int64_t>(c, 4096);
                while (gathered + c > buffer) buffer *= 2;
            }
            gathered += c;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        if (n > len - at) break;
        i = at + n + 4;
    }
    // Beyond these the decoder refuses the picture itself.
    if (!header || w == 0 || h == 0 || w > _PNG_SIDE_MAX || h > _PNG_SIDE_MAX || int64_t(w) * h > (int64_t(1) << 30))
        return 0;
    if (colour > 6 || colour == 1 || colour == 5 || depth < 1 || depth > 16) return 0;
    bool const palette = colour == 3;
    int const img_n = palette ? 1 : (colour & 2 ? 3 : 1) + (colour & 4 ? 1 : 0);
    bool const has_trans = trns && !palette;
    int out_n = ((req == img_n + 1 && req != 3 && !palette) || has_trans) ? img_n + 1 : img_n;
    int64_t const bytes = depth == 16 ? 2 : 1, px = int64_t(w) * h;
    int64_t largest = 0;
    int64_t const raw = _png_raw_bytes(w, h, int64_t(img_n) * depth, interlaced, &largest);
    int64_t rows = (int64_t(w) * depth + 7) / 8 * h * img_n + h;
    while (rows < raw) rows *= 2;
    int64_t const image = _block(px * out_n * bytes);
    int64_t peak = (buffer ? _block(buffer) : 0) + _block(rows);
    peak = std::max(peak, _block(rows) + image + (interlaced ? _block(largest * out_n * bytes) : 0));
    if (palette) {
        int const pal_n = req >= 3 ? req : (trns ? 4 : 3);
        peak = std::max(peak, _block(rows) + image + _block(px * pal_n));
        out_n = pal_n;
    }
    int const final_n = req ? req : out_n;
    if (final_n != out_n) peak = std::max(peak, _block(px * out_n * bytes) + _block(px * final_n * bytes));
    if (bytes == 2) peak = std::max(peak, _block(px * final_n * 2) + _block(px * final_n));
    return peak;
}

int64_t _jpeg_state() { return _block(int64_t(zem_stb_jpeg_state_bytes())); }

// What zero bits decode to in a Huffman table: its first code (all zeros,
// of the shortest length) and that code's symbol. Past the end of a scan's
// data the decoder reads zero bits, so this symbol is what a scan costs
// that carries no data. `len` 0: a table of no codes, which ends the decode.
struct _JpegZeroCode {
    int len = 0;
    int symbol = 0;
};

// A JPEG's frame (the first SOF0-2: size, components and their sampling),
// its scans and whether its Huffman tables fit the decoder's and are
// defined before a scan uses them, read by
// walking every marker as the decoder finds them: bytes between segments
// are passed over, and each scan's coded data is skipped to the next
// marker (stuffed bytes and restarts are part of it).
struct _JpegHead {
    bool tables_ok = true;
    bool frame = false, progressive = false;
    int w = 0, h = 0, n = 0;
    int ids[4] = {}, hs[4] = {}, vs[4] = {};
    int hmax = 1, vmax = 1;  // the largest sampling
    int scans = 0;
    int64_t walk = 0;  // blocks the scans visit
    // What the scans ask for, in coefficients a block (PICTURE_JPEG_PASSES_MAX):
    // the most of one component, and the coefficients of all blocks.
    int64_t passes[4] = {};
    int64_t coefficients = 0;
    int64_t work = 0;  // what they can cost the decoder (PICTURE_JPEG_WORK_MAX)
    int64_t data = 0;  // bytes of the scans' coded data
    bool coded_twice = false;  // a sequential file's component in a second scan
    _JpegZeroCode zero[2][4];  // the tables' first codes: DC, AC
};

// Blocks of component c a scan visits: its own blocks when the scan codes
// it alone, else every unit of the largest sampling with its blocks in it.
int64_t _jpeg_component_blocks(_JpegHead const& j, int c, bool alone) {
    int const hmax = j.hmax, vmax = j.vmax;
    if (alone) {
        int64_t const cw = (int64_t(j.w) * j.hs[c] + hmax - 1) / hmax;
        int64_t const ch = (int64_t(j.h) * j.vs[c] + vmax - 1) / vmax;
        return ((cw + 7) / 8) * ((ch + 7) / 8);
    }
    int64_t const units = int64_t((j.w + hmax * 8 - 1) / (hmax * 8)) * ((j.h + vmax * 8 - 1) / (vmax * 8));
    return units * j.hs[c] * j.vs[c];
}

}  // namespace

// What a scan's coded coefficients can cost, in the units of
// PICTURE_JPEG_WORK_MAX, when its data holds `bits`: each code is at least a
// bit, and a coefficient's code has its value's bits after it, so a symbol
// of the decoder's fast path (code and value within 9 bits; 1) takes at
// least 2 bits, a slow one (3: it takes the decoder about three times as
// long) at least 10. The costliest mix `bits` can hold for `positions`
// coefficients: fast ones while bits last, and past 2 bits a position slow
// ones, 2 more for 8 more bits each.
int64_t driver_jpeg_coded_work(int64_t bits, int64_t positions) {
    if (bits <= 2 * positions) return bits / 2;
    return std::min(3 * positions, positions + (bits - 2 * positions) / 4);
}

int64_t driver_jpeg_scan_work(JpegScanFigures const& s) {
    // A visit a block; a first DC scan's symbol and value; the end of each
    // block's band, at the most a zero-bit end costs.
    int64_t work = s.blocks + (s.dc_symbols ? 2 * s.blocks : 0);
    if (s.band == 0) return work;
    int64_t const positions = s.blocks * s.band, bits = s.data * 8;
    work += s.blocks * std::max<int64_t>(1, s.zero_ends) + std::min(3 * s.runs, bits + s.zero_runs);
    if (positions <= 0) return work;  // a scan of no blocks codes nothing
    // The decoder takes each position once, from the data while it lasts,
    // then from zero bits: the costliest split of the positions between
    // them (at a corner of the cost's slopes).
    int64_t coded = 0;
    for (int64_t x : {int64_t(0), bits / 10, bits / 2, positions}) {
        x = std::min(x, positions);
        int64_t const zero = int64_t(double(s.zero_coded) * double(positions - x) / double(positions));
        coded = std::max(coded, driver_jpeg_coded_work(bits, x) + zero);
    }
    work += coded;
    if (s.refining) work += positions / 4;  // each coefficient looked at, a set one reads a bit
    return work;
}

namespace {

// The figures of a scan's header (`n` bytes past its length) and `data`
// bytes of coded data after it: its blocks and band, and what zero bits
// past its data decode to in each component's table.
JpegScanFigures _jpeg_scan_figures(_JpegHead const& j, unsigned char const* h, size_t n, int64_t data, bool coded[4]) {
    JpegScanFigures f;
    f.data = data;
    if (!j.frame || j.n == 0 || j.w == 0 || j.h == 0 || n < 1) return f;
    int const count = std::min<int>(std::min<int>(h[0], int(n - 1) / 2), 4);
    int ss = 0, se = 63, ah = 0;
    if (j.progressive && n >= size_t(1 + 2 * count + 3)) {
        ss = h[1 + 2 * count];
        se = h[2 + 2 * count];
        ah = h[3 + 2 * count] >> 4;
        if (ss > se || se > 63) ss = se = 0;  // the decoder refuses the scan
    }
    bool const dc = ss == 0, first = !j.progressive || ah == 0;
    int const band = j.progressive ? (ss == 0 ? 0 : se - ss + 1) : 63;
    f.band = band;
    f.refining = j.progressive && !first && band > 0;
    f.dc_symbols = dc && first;
    for (int k = 0; k < count; ++k)
        for (int c = 0; c < j.n; ++c) {
            if (j.ids[c] != h[1 + 2 * k]) continue;
            int64_t const blocks = _jpeg_component_blocks(j, c, count == 1);
            f.blocks += blocks;
            f.asked += blocks * ((j.progressive ? se - ss + 1 : 64) + 1);
            f.pass[c] += (j.progressive ? se - ss + 1 : 64) + 1;
            if (!j.progressive && coded[c]) f.coded_twice = true;
            coded[c] = true;
            if (band == 0) break;
            int64_t const runs = (band + 15) / 16;  // runs of 16 zeros a band holds
            f.runs += blocks * runs;
            _JpegZeroCode const z = j.zero[1][h[2 + 2 * k] & 3];
            if (z.len == 0) break;  // no code: the decode ends there
            int const r = z.symbol >> 4, v = z.symbol & 15;
            // The decoder's slow path: a code past 9 bits, or with its
            // value's bits (a first scan's fast table holds both).
            int64_t const weight = z.len > 9 || (!f.refining && v > 0 && z.len + v > 9) ? 3 : 1;
            if (v > 0)
                f.zero_coded += blocks * band * weight;  // a coefficient each
            else if (r == 15)
                f.zero_runs += blocks * runs * weight;  // 16 zeros each
            else
                f.zero_ends = std::max(f.zero_ends, weight);  // a block's end each
            break;
        }
    return f;
}

// A scan and its coded data, added to the file's figures.
void _jpeg_scan_cost(_JpegHead& j, unsigned char const* h, size_t n, int64_t data, bool coded[4]) {
    JpegScanFigures const f = _jpeg_scan_figures(j, h, n, data, coded);
    j.walk += f.blocks;
    j.coefficients += f.asked;
    j.data += data;
    for (int c = 0; c < 4; ++c) j.passes[c] += f.pass[c];
    j.coded_twice = j.coded_twice || f.coded_twice;
    j.work += driver_jpeg_scan_work(f);
}

// The tables of a DHT segment of `n` bytes: each table's 16 code counts
// must add up to at most 256 (the decoder builds them before it looks
// further) and fit the segment with its codes. Marks the tables defined,
// with their first codes.
bool _jpeg_tables_fit(unsigned char const* p, size_t n, bool defined[2][4], _JpegZeroCode zero[2][4]) {
    size_t at = 0;
    while (at < n) {
        if (at + 17 > n) return false;
        int total = 0, first = 0;
        for (int k = 1; k <= 16; ++k) {
            if (!first && p[at + k]) first = k;
            total += p[at + k];
        }
        if (total > 256 || at + 17 + size_t(total) > n) return false;
        if (p[at] >> 4 <= 1 && (p[at] & 15) <= 3) {
            defined[p[at] >> 4][p[at] & 15] = true;
            zero[p[at] >> 4][p[at] & 15] = {first, total ? p[at + 17] : 0};
        }
        at += 17 + size_t(total);
    }
    return true;
}

// Whether the tables a scan's header names were defined before it: the
// decoder reads a table no segment defined from memory it never set.
bool _jpeg_scan_tables_defined(unsigned char const* h, size_t n, bool progressive, bool const defined[2][4]) {
    if (n < 1) return true;  // the decoder refuses it
    size_t const count = h[0];
    if (n < 1 + 2 * count + 1) return true;
    bool const dc = !progressive || h[1 + 2 * count] == 0, ac = !progressive || h[1 + 2 * count] > 0;
    for (size_t c = 0; c < count; ++c) {
        int const td = h[2 + 2 * c] >> 4, ta = h[2 + 2 * c] & 15;
        if (td > 3 || ta > 3) return true;  // refused by the decoder
        if ((dc && !defined[0][td]) || (ac && !defined[1][ta])) return false;
    }
    return true;
}

// Where a JPEG's segments start, past its start marker (the decoder takes
// fill bytes before it); 0 for bytes that are no JPEG.
size_t _jpeg_start(unsigned char const* b, size_t len) {
    if (len < 2 || b[0] != 0xFF) return 0;
    size_t k = 1;
    while (k < len && b[k] == 0xFF) ++k;
    return k < len && b[k] == 0xD8 ? k + 1 : 0;
}

_JpegHead _jpeg_walk(unsigned char const* b, size_t len) {
    _JpegHead j;
    bool defined[2][4] = {};  // Huffman tables: DC, AC
    bool coded[4] = {};       // components a scan has coded
    // The scan whose coded data is being passed over: its header, and
    // where its data begins; its data ends at the next marker other than a
    // stuffed byte or a restart.
    unsigned char const* scan = nullptr;
    size_t scan_n = 0, scan_data = 0;
    auto scan_end = [&](size_t at) {
        if (scan) _jpeg_scan_cost(j, scan, scan_n, int64_t(at - scan_data), coded);
        scan = nullptr;
    };
    size_t i = _jpeg_start(b, len);
    while (i < len) {
        void const* ff = std::memchr(b + i, 0xFF, len - i);
        if (!ff) break;
        size_t const at = size_t(static_cast<unsigned char const*>(ff) - b);
        size_t k = at + 1;
        while (k < len && b[k] == 0xFF) ++k;  // fill bytes
        if (k >= len) break;
        int const m = b[k];
        if (m != 0x00 && !(m >= 0xD0 && m <= 0xD7)) scan_end(at);
        if (m == 0x00 || m == 0x01 || m == 0xD8 || (m >= 0xD0 && m <= 0xD7)) {  // no segment follows
            i = k + 1;
            continue;
        }
        if (m == 0xD9) break;
        if (k + 3 > len) break;
        size_t const seg = size_t(b[k + 1]) << 8 | b[k + 2];
        bool const cut = seg < 2 || k + 1 + seg > len;
        if (m == 0xC4 && (cut || !_jpeg_tables_fit(b + k + 3, seg - 2, defined, j.zero))) {
            j.tables_ok = false;
            break;
        }
        if (m == 0xDA && !cut && !_jpeg_scan_tables_defined(b + k + 3, seg - 2, j.progressive, defined)) {
            j.tables_ok = false;
            break;
        }
        if (m == 0xDA) {
            ++j.scans;
            if (!cut) {
                scan = b + k + 3;
                scan_n = seg - 2;
                scan_data = k + 1 + seg;
            }
        }
        if ((m == 0xC0 || m == 0xC1 || m == 0xC2) && !j.frame && seg >= 8 && k + 1 + seg <= len) {
            unsigned char const* f = b + k + 3;
            j.frame = true;
            j.progressive = m == 0xC2;
            j.h = f[1] << 8 | f[2];
            j.w = f[3] << 8 | f[4];
            j.n = f[5];
            if (j.n < 1 || j.n > 4 || seg < 8 + size_t(3) * j.n) {
                j.n = 0;  // the decoder refuses it
            } else {
                for (int c = 0; c < j.n; ++c) {
                    j.ids[c] = f[6 + 3 * c];
                    j.hs[c] = std::clamp(f[7 + 3 * c] >> 4, 1, 4);
                    j.vs[c] = std::clamp(f[7 + 3 * c] & 15, 1, 4);
                    j.hmax = std::max(j.hmax, j.hs[c]);
                    j.vmax = std::max(j.vmax, j.vs[c]);
                }
            }
        }
        i = k + 1 + std::max<size_t>(seg, 2);
    }
    scan_end(len);
    return j;
}

// The decoder's state, each component's plane padded to whole blocks of
// the largest sampling (with its coefficients when progressive) and a line
// for resampling, and the pixels it makes: all alive at once.
int64_t _jpeg_peak(_JpegHead const& j, int req) {
    if (!j.frame || j.n == 0 || j.w == 0 || j.h == 0) return _jpeg_state();
    int64_t const mcu_x = (j.w + j.hmax * 8 - 1) / (j.hmax * 8), mcu_y = (j.h + j.vmax * 8 - 1) / (j.vmax * 8);
    int64_t peak = _jpeg_state();
    for (int c = 0; c < j.n; ++c) {
        int64_t const plane = mcu_x * j.hs[c] * 8 * mcu_y * j.vs[c] * 8;
        peak += _block(plane + 15) + _block(int64_t(j.w) + 3);
        if (j.progressive) peak += _block(plane * 2 + 15);
    }
    int const out_n = req ? req : (j.n >= 3 ? 3 : 1);
    return peak + _block(int64_t(out_n) * j.w * j.h + 1);
}

// A TGA: its pixels in its own channels, with the palette or then the
// conversion to the channels asked for; or the JPEG decoder's state, which
// is made and let go while the bytes are tried as a JPEG first.
int64_t _tga_peak(unsigned char const* b, size_t len, int req) {
    if (len < 18) return 0;
    int const type = b[2] >= 8 ? b[2] - 8 : b[2];
    bool const indexed = b[1] != 0;
    int64_t const w = b[12] | b[13] << 8, h = b[14] | b[15] << 8, palette = b[5] | b[6] << 8;
    int const bits = indexed ? b[7] : b[16];
    int comp = 0;
    switch (bits) {
        case 8: comp = 1; break;
        case 15: comp = 3; break;
        case 16: comp = !indexed && type == 3 ? 2 : 3; break;
        case 24: comp = 3; break;
        case 32: comp = 4; break;
        default: return 0;
    }
    int64_t const image = _block(w * h * comp);
    int64_t peak = std::max(image + (indexed ? _block(palette * comp) : 0), _jpeg_state());
    if (req && req != comp) peak = std::max(peak, image + _block(w * h * req));
    return peak;
}

// Beside twice the need (a second buffer's worth of extra data): room for
// the extra data after a tiny picture's rows (64 KiB of zeros, and more).
constexpr int64_t _ALLOWANCE_SLACK = int64_t(1) << 20;

}  // namespace

PictureCheck driver_picture_need(unsigned char const* bytes, int len, int channels, PictureNeed* need) {
    *need = PictureNeed();
    PictureCheck c = PICTURE_OK;
    if (bytes && len > 0) {
        size_t const n = size_t(len);
        if (_jpeg_start(bytes, n)) {
            _JpegHead const j = _jpeg_walk(bytes, n);
            need->scans = j.scans;
            need->walk = j.walk;
            need->coefficients = j.coefficients;
            need->work = j.work;
            need->data = j.data;
            for (int64_t p : j.passes) need->passes = std::max(need->passes, p);
            need->peak = _jpeg_peak(j, channels);
            if (j.scans > PICTURE_JPEG_SCANS_MAX)
                c = PICTURE_TOO_MANY_SCANS;
            else if (j.coded_twice || need->passes > PICTURE_JPEG_PASSES_MAX || need->work > PICTURE_JPEG_WORK_MAX)
                c = PICTURE_TOO_MANY_PASSES;
        } else if (n >= 8 && std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) == 0) {
            need->peak = _png_peak(bytes, n, channels);
        } else {
            need->peak = _tga_peak(bytes, n, channels);
        }
    }
    need->allowance = 2 * need->peak + _ALLOWANCE_SLACK;
    return c;
}

PictureCheck driver_picture_check(unsigned char const* bytes, int len, int64_t max_pixels, int* w, int* h) {
    int pw = 0, ph = 0, channels = 0;
    if (w) *w = 0;
    if (h) *h = 0;
    if (!bytes || len <= 0) return PICTURE_UNKNOWN;
    // Before the header is read: reading it builds the tables already.
    if (_jpeg_start(bytes, size_t(len)) && !_jpeg_walk(bytes, size_t(len)).tables_ok)
        return PICTURE_BAD_TABLES;
    if (!stbi_info_from_memory(bytes, len, &pw, &ph, &channels)) return PICTURE_UNKNOWN;
    if (w) *w = pw;
    if (h) *h = ph;
    if (pw <= 0 || ph <= 0 || int64_t(pw) * ph > max_pixels) return PICTURE_TOO_LARGE;
    return PICTURE_OK;
}

char const* driver_picture_check_text(PictureCheck c) {
    switch (c) {
        case PICTURE_OK: return "a picture";
        case PICTURE_UNKNOWN: return "not a PNG, JPEG or TGA picture";
        case PICTURE_TOO_LARGE: return "a picture too large";
        case PICTURE_BAD_TABLES: return "a JPEG with damaged Huffman tables";
        case PICTURE_TOO_MANY_SCANS: return "a JPEG of more than 100 scans, the most libjpeg's scan scripts hold";
        case PICTURE_TOO_MANY_PASSES:
            return "a JPEG whose scans go over its blocks too often: more than once a component when sequential, "
                   "6 times when progressive (default scripts: 3), or for far more than their coded data holds "
                   "(440 million decoding steps in all)";
        case PICTURE_PAST_ALLOWANCE: return "a picture whose decoding takes more memory than its size allows";
        case PICTURE_PAST_ROOM: return "a picture whose decoding takes more memory than there is room for";
    }
    return "not a picture";
}

unsigned char* driver_picture_decode_need(unsigned char const* bytes, int len, int channels,
                                          PictureNeed const& need, int64_t room, PictureDecode* out) {
    *out = PictureDecode();
    out->need = need;
    out->limit = std::max<int64_t>(0, std::min(need.allowance, room));
    if (need.peak > out->limit) {
        // A well-formed file of this header would not fit: no decode is begun.
        out->refused = PICTURE_PAST_ROOM;
        out->why = driver_picture_check_text(out->refused);
        return nullptr;
    }
    ZemStbAccount account;
    zem_stb_account_open(&account, out->limit);
    int w = 0, h = 0, n = 0;
    unsigned char* pixels = stbi_load_from_memory(bytes, len, &w, &h, &n, channels);
    zem_stb_account_close(&account);
    out->peak = account.peak;
    if (!pixels) {
        // Past the allowance itself, or only past the room it was cut to.
        if (account.asked)
            out->refused = account.asked > need.allowance ? PICTURE_PAST_ALLOWANCE : PICTURE_PAST_ROOM;
        out->why = out->refused != PICTURE_OK ? driver_picture_check_text(out->refused) : stbi_failure_reason();
        if (!out->why) out->why = "not a known image format";
        return nullptr;
    }
    out->w = w;
    out->h = h;
    out->channels = n;
    return pixels;
}

unsigned char* driver_picture_decode(unsigned char const* bytes, int len, int64_t max_pixels, int64_t room,
                                     int channels, PictureDecode* out) {
    *out = PictureDecode();
    PictureNeed need;
    PictureCheck c = driver_picture_check(bytes, len, max_pixels, nullptr, nullptr);
    if (c == PICTURE_OK) c = driver_picture_need(bytes, len, channels, &need);
    if (c != PICTURE_OK) {
        out->refused = c;
        out->why = driver_picture_check_text(c);
        out->need = need;
        return nullptr;
    }
    return driver_picture_decode_need(bytes, len, channels, need, room, out);
}

unsigned char* _stbi_load(char const* path, int* w, int* h, int* channels, int wanted_channels) {
    *w = *h = 0;
    if (channels) *channels = 0;
    int len = 0;
    unsigned char* bytes = path ? _gfx_host_file_alloc(path, &len) : nullptr;
    if (!bytes) return nullptr;
    PictureDecode d;
    unsigned char* pixels = driver_picture_decode(bytes, len, PICTURE_MAX_PIXELS, PICTURE_BYTES_MAX, wanted_channels, &d);
    zem_stb_free(bytes);
    *w = d.w;
    *h = d.h;
    if (channels) *channels = d.channels;
    return pixels;
}
