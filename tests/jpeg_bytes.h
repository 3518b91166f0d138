// JPEG file bytes made to order for the picture checks: a flat picture of
// any size and number of components, baseline or progressive, with as many
// scans as asked, their coded data written out or left empty (the decoder
// then reads zero bits, which code the same: every block zero).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jpeg_bytes_detail {

inline void put16(std::string& out, int v) {
    out += char((v >> 8) & 0xFF);
    out += char(v & 0xFF);
}

inline void segment(std::string& out, int marker, std::string const& body) {
    out += char(0xFF);
    out += char(marker);
    put16(out, int(body.size()) + 2);
    out += body;
}

// `bits` one-bit codes ("0": a zero difference, or the end of a block),
// padded with ones to a byte.
inline std::string zero_codes(int64_t bits) {
    std::string out(size_t(bits / 8), '\0');
    if (bits % 8) out += char(0xFF >> (bits % 8));
    return out;
}

}  // namespace jpeg_bytes_detail

// A JPEG's scan: the components it codes (their indexes in the frame),
// its band and its bits (successive approximation: high, low).
struct JpegScan {
    std::vector<int> comps;
    int ss = 0, se = 63;
    int ah = 0, al = 0;
};

// A w x h JPEG of these components' sampling (h << 4 | v each, ids 1, 2,
// ...) and scans, each with one zero byte of coded data (a refinement scan
// whose data ends at once fails): past it the decoder reads zero bits,
// which the tables give the one code of `dc_symbol` and `ac_symbol` (AC 0:
// the end of the block, so every block zero; AC 0x0A: a coefficient of ten
// bits, the costliest to decode). Each code is `code_bits` long (up to 16:
// past 9 bits the decoder takes its slow path).
inline std::string jpeg_scans(int w, int h, std::vector<int> const& sampling, bool progressive,
                              std::vector<JpegScan> const& scans, int ac_symbol = 0, int dc_symbol = 0,
                              int code_bits = 1) {
    using namespace jpeg_bytes_detail;
    std::string out("\xFF\xD8", 2);
    segment(out, 0xDB, std::string(1, '\0') + std::string(64, '\x01'));
    std::string frame(1, '\x08');
    put16(frame, h);
    put16(frame, w);
    frame += char(sampling.size());
    for (size_t c = 0; c < sampling.size(); ++c) frame += std::string{char(c + 1), char(sampling[c]), '\0'};
    segment(out, progressive ? 0xC2 : 0xC0, frame);
    std::string tables;
    for (int t : {0, 1}) {
        tables += char(t << 4);
        tables += std::string(size_t(code_bits - 1), '\0');
        tables += '\x01';
        tables += std::string(size_t(16 - code_bits), '\0');
        tables += char(t ? ac_symbol : dc_symbol);
    }
    segment(out, 0xC4, tables);
    for (JpegScan const& sc : scans) {
        std::string s(1, char(sc.comps.size()));
        for (int c : sc.comps) s += std::string{char(c + 1), '\0'};
        s += char(sc.ss);
        s += char(sc.se);
        s += char(sc.ah << 4 | sc.al);
        segment(out, 0xDA, s);
        out += '\0';
    }
    out += std::string("\xFF\xD9", 2);
    return out;
}

// A w x h JPEG of `comps` components (1, 3 or 4, each sampled 1 x 1).
// Baseline: one interleaved scan. Progressive: the DC scan of all
// components, then `scans - 1` scans of the AC coefficients, one component
// each in turn. With `empty`, no scan carries data.
inline std::string jpeg_flat(int w, int h, int comps, bool progressive, int scans = 1, bool empty = false) {
    using namespace jpeg_bytes_detail;
    std::string out("\xFF\xD8", 2);
    segment(out, 0xDB, std::string(1, '\0') + std::string(64, '\x01'));  // quantisers all 1
    std::string frame(1, '\x08');
    put16(frame, h);
    put16(frame, w);
    frame += char(comps);
    for (int c = 0; c < comps; ++c) frame += std::string{char(c + 1), '\x11', '\0'};
    segment(out, progressive ? 0xC2 : 0xC0, frame);
    // One code of one bit in each table: symbol 0 (DC: no difference; AC:
    // the end of the block).
    std::string table(1, '\x00');
    table += '\x01';
    table += std::string(15, '\0');
    table += '\0';
    std::string ac = table;
    ac[0] = '\x10';
    segment(out, 0xC4, table + ac);
    int64_t const blocks = int64_t((w + 7) / 8) * ((h + 7) / 8);
    auto scan = [&](int first, int count, int ss, int se) {
        std::string s(1, char(count));
        for (int c = first; c < first + count; ++c) s += std::string{char(c + 1), '\0'};
        s += char(ss);
        s += char(se);
        s += '\0';
        segment(out, 0xDA, s);
    };
    if (!progressive) {
        scan(0, comps, 0, 63);
        if (!empty) out += zero_codes(blocks * comps * 2);
    } else {
        scan(0, comps, 0, 0);
        if (!empty) out += zero_codes(blocks * comps);
        for (int i = 1; i < scans; ++i) {
            scan((i - 1) % comps, 1, 1, 63);
            if (!empty) out += zero_codes(blocks);
        }
    }
    out += std::string("\xFF\xD9", 2);
    return out;
}
