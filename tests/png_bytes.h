// PNG file bytes made to order for the picture checks: any size, format and
// interlace with image data of our choosing (short, exact or too long), the
// CgBI variant whose data is raw deflate, and decompression bombs: a small
// picture whose data inflates to many mebibytes of zeros, packed at about
// 1,000 to 1 without compressing them (one mebibyte packed once, repeated).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bilevel_png.h"

namespace png_bytes_detail {

// Deflates `raw` with or without the zlib wrapper.
inline std::string deflate_bytes(std::string const& raw, bool wrapped) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, wrapped ? 15 : -15, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(raw.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    z.avail_in = uInt(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline std::string header(int w, int h, int depth, int colour, bool interlaced) {
    using bilevel_png_detail::put32;
    std::string ihdr;
    put32(ihdr, uint32_t(w));
    put32(ihdr, uint32_t(h));
    ihdr += char(depth);
    ihdr += char(colour);
    ihdr += std::string(2, '\0');
    ihdr += char(interlaced ? 1 : 0);
    return ihdr;
}

}  // namespace png_bytes_detail

// A PNG of the given IHDR whose image data is `raw` deflated (in `parts`
// IDAT chunks); a palette picture gets a two-entry palette. With `cgbi` a
// CgBI chunk comes first and the data is raw deflate.
inline std::string png_with_raw(int w, int h, int depth, int colour, bool interlaced, std::string const& raw,
                                bool cgbi = false, int parts = 1) {
    using namespace png_bytes_detail;
    using bilevel_png_detail::chunk;
    std::string out("\x89PNG\r\n\x1a\n", 8);
    if (cgbi) chunk(out, "CgBI", std::string("\x50\x00\x20\x06", 4));
    chunk(out, "IHDR", header(w, h, depth, colour, interlaced));
    if (colour == 3) chunk(out, "PLTE", std::string("\xff\x00\x00\x00\x00\xff", 6));
    std::string data = deflate_bytes(raw, !cgbi);
    size_t step = data.size() / size_t(parts) + 1;
    for (size_t at = 0; at < data.size(); at += step) chunk(out, "IDAT", data.substr(at, step));
    chunk(out, "IEND", "");
    return out;
}

// A w x h PNG of the given format whose image data inflates to `bytes`
// zeros (rows of filter 0 and black pixels, then what is past them), packed
// at about 1,000 to 1 without holding the zeros: one mebibyte deflated once
// and repeated, then the rest.
inline std::string png_zeros(int w, int h, int depth, int colour, bool interlaced, int64_t bytes) {
    using namespace png_bytes_detail;
    using bilevel_png_detail::chunk;
    // Deflated raw, flushed to a byte boundary and with its history reset:
    // the same bytes may follow themselves.
    auto packed = [](size_t n, int flush) {
        std::string const zeros(n, '\0');
        z_stream z{};
        deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        std::string out(deflateBound(&z, uLong(n)) + 64, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        z.avail_in = uInt(n);
        z.next_out = reinterpret_cast<Bytef*>(&out[0]);
        z.avail_out = uInt(out.size());
        deflate(&z, flush);
        out.resize(z.total_out);
        deflateEnd(&z);
        return out;
    };
    size_t const mib = size_t(1) << 20;
    std::string const one = packed(mib, Z_FULL_FLUSH);
    std::string data("\x78\xda", 2);  // zlib header: deflate, 32 KiB window
    data.reserve(one.size() * size_t(bytes >> 20) + 1024);
    for (int64_t i = 0; i < bytes >> 20; i++) data += one;
    data += packed(size_t(bytes) & (mib - 1), Z_FINISH);  // the last block
    data += std::string("\x00\x00\x00\x01", 4);       // the checksum (not checked)
    std::string out("\x89PNG\r\n\x1a\n", 8);
    chunk(out, "IHDR", header(w, h, depth, colour, interlaced));
    if (colour == 3) chunk(out, "PLTE", std::string("\xff\x00\x00\x00\x00\xff", 6));
    chunk(out, "IDAT", data);
    chunk(out, "IEND", "");
    return out;
}

// A w x h RGBA PNG whose data is all zeros and inflates to `mib` MiB (at
// least what the picture needs): what a decoder that trusts the data
// allocates. The decoder itself takes such a picture (zero data past the
// rows is allowed): only its allowance stops it.
inline std::string png_bomb(int w, int h, int mib) { return png_zeros(w, h, 8, 6, false, int64_t(mib) << 20); }
