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

// A w x h RGBA PNG whose data is all zeros and inflates to `mib` MiB (at
// least what the picture needs): what a decoder that trusts the data
// allocates. The decoder itself takes such a picture (zero data past the
// rows is allowed), so refusing it is the check's doing.
inline std::string png_bomb(int w, int h, int mib) {
    using namespace png_bytes_detail;
    using bilevel_png_detail::chunk;
    // One MiB of zeros deflated raw, flushed to a byte boundary and with
    // its history reset: the same bytes may follow themselves.
    std::string const zeros(size_t(1) << 20, '\0');
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string one(deflateBound(&z, uLong(zeros.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = uInt(zeros.size());
    z.next_out = reinterpret_cast<Bytef*>(&one[0]);
    z.avail_out = uInt(one.size());
    deflate(&z, Z_FULL_FLUSH);
    one.resize(z.total_out);
    deflateEnd(&z);
    std::string data("\x78\xda", 2);  // zlib header: deflate, 32 KiB window
    data.reserve(one.size() * size_t(mib) + 8);
    for (int i = 0; i < mib; i++) data += one;
    data += std::string("\x03\x00", 2);          // a last, empty block
    data += std::string("\x00\x00\x00\x01", 4);  // the checksum (not checked)
    std::string out("\x89PNG\r\n\x1a\n", 8);
    chunk(out, "IHDR", header(w, h, 8, 6, false));
    chunk(out, "IDAT", data);
    chunk(out, "IEND", "");
    return out;
}
