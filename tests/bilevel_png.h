// File bytes of a large one-colour picture that packs small: a PNG with a
// two-entry palette at one bit per pixel, deflated by zlib. A 5600 x 5600
// picture takes about 4 KB, so a page of a few KB of markup can carry tens of
// millions of pixels. Used by the markup tests and benchmarks.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bilevel_png_detail {

inline void put32(std::string& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(char((v >> s) & 0xFF));
}

inline void chunk(std::string& out, char const* type, std::string const& data) {
    put32(out, uint32_t(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    put32(out, uint32_t(crc32(0, reinterpret_cast<Bytef const*>(body.data()), uInt(body.size()))));
}

}  // namespace bilevel_png_detail

// A w x h opaque picture of colour rgb (0xRRGGBB); `salt` goes into a text
// chunk, so pictures of the same pixels can still differ in their bytes.
inline std::string bilevel_png(int w, int h, uint32_t rgb, uint32_t salt = 0) {
    using namespace bilevel_png_detail;
    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    put32(ihdr, uint32_t(w));
    put32(ihdr, uint32_t(h));
    ihdr += std::string("\x01\x03\x00\x00\x00", 5);  // 1 bit, palette
    chunk(out, "IHDR", ihdr);
    std::string plte;
    for (int i = 0; i < 2; i++) {
        plte.push_back(char((rgb >> 16) & 0xFF));
        plte.push_back(char((rgb >> 8) & 0xFF));
        plte.push_back(char(rgb & 0xFF));
    }
    chunk(out, "PLTE", plte);
    if (salt) chunk(out, "tEXt", "salt" + std::string(1, '\0') + std::to_string(salt));
    size_t row = 1 + (size_t(w) + 7) / 8;  // filter byte, then the bits
    std::vector<Bytef> raw(row * size_t(h), 0);
    uLongf len = compressBound(uLong(raw.size()));
    std::vector<Bytef> packed(len);
    compress2(packed.data(), &len, raw.data(), uLong(raw.size()), 9);
    chunk(out, "IDAT", std::string(reinterpret_cast<char*>(packed.data()), len));
    chunk(out, "IEND", "");
    return out;
}
