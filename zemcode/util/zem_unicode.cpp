// UTF-8 to UTF-32: the sequence length comes from the lead byte (lead bytes
// of five- and six-byte forms still give their length, so a cut-off one
// reports exhaustion, a whole one illegality); the legality test then checks
// the bytes against the shortest-form ranges.
#include "zem_unicode.h"

namespace {

// Bytes that follow a lead byte, by lead byte.
int _utf_trailing(unsigned char c) {
    if (c < 0xC0) return 0;
    if (c < 0xE0) return 1;
    if (c < 0xF0) return 2;
    if (c < 0xF8) return 3;
    if (c < 0xFC) return 4;
    return 5;
}

}  // namespace

bool zem_utf8_legal(unsigned char const* p, size_t len) {
    if (len < 1 || len > 4) return false;
    // Continuation bytes beyond the second.
    for (size_t i = 2; i < len; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF) return false;
    }
    if (len >= 2) {
        unsigned char b = p[1];
        if (b < 0x80 || b > 0xBF) return false;
        switch (p[0]) {
            case 0xE0: if (b < 0xA0) return false; break;  // overlong
            case 0xED: if (b > 0x9F) return false; break;  // surrogates
            case 0xF0: if (b < 0x90) return false; break;  // overlong
            case 0xF4: if (b > 0x8F) return false; break;  // above U+10FFFF
            default: break;
        }
    }
    unsigned char lead = p[0];
    if (lead >= 0x80 && lead < 0xC2) return false;
    return lead <= 0xF4;
}

ZemUtfResult zem_utf8_to_utf32(unsigned char const** src, unsigned char const* src_end,
                               uint64_t** dst, uint64_t const* dst_end) {
    unsigned char const* s = *src;
    uint64_t* d = *dst;
    ZemUtfResult result = ZEM_UTF_OK;
    while (s < src_end) {
        int extra = _utf_trailing(*s);
        if (extra >= src_end - s) {
            result = ZEM_UTF_SOURCE_EXHAUSTED;
            break;
        }
        size_t len = static_cast<size_t>(extra) + 1;
        if (!zem_utf8_legal(s, len)) {
            result = ZEM_UTF_SOURCE_ILLEGAL;
            break;
        }
        if (d >= dst_end) {
            result = ZEM_UTF_TARGET_EXHAUSTED;
            break;
        }
        uint32_t c = len == 1 ? s[0] : static_cast<uint32_t>(s[0] & (0x7F >> len));
        for (size_t i = 1; i < len; ++i) c = (c << 6) | (s[i] & 0x3F);
        *d++ = c;
        s += len;
    }
    *src = s;
    *dst = d;
    return result;
}
