// Base64 codec. The reverse table maps every byte to its 6-bit value or to
// -1; a -1 (which includes "=" and NUL) ends the data.
#include "zem_base64.h"

#include <array>

namespace {

constexpr char _b64_alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<signed char, 256> _b64_make_reverse() {
    std::array<signed char, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = -1;
    // The loop stops at 64, short of the literal's closing NUL, so NUL keeps -1 and ends a decode
    // like any other foreign byte.
    for (int i = 0; i < 64; ++i) t[(unsigned char)_b64_alphabet[i]] = (signed char)i;
    return t;
}
constexpr std::array<signed char, 256> _b64_reverse = _b64_make_reverse();

}  // namespace

std::string base64_encode(unsigned char const* data, unsigned int len) {
    std::string out;
    if (!data || len == 0) return out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters. Where size_t is 64
    // bits, widening len first keeps the + 2 from wrapping.
    out.reserve((size_t(len) + 2) / 3 * 4);
    unsigned int i = 0;
    for (; i + 3 <= len; i += 3) {
        unsigned v = unsigned(data[i]) << 16 | unsigned(data[i + 1]) << 8 | data[i + 2];
        out += _b64_alphabet[(v >> 18) & 63];
        out += _b64_alphabet[(v >> 12) & 63];
        out += _b64_alphabet[(v >> 6) & 63];
        out += _b64_alphabet[v & 63];
    }
    unsigned rest = len - i;
    if (rest) {
        // Absent bytes count as zero bits: the single byte 0x4D gives indexes 19 and 16, so
        // "TQ==".
        unsigned v = unsigned(data[i]) << 16 | (rest == 2 ? unsigned(data[i + 1]) << 8 : 0u);
        out += _b64_alphabet[(v >> 18) & 63];
        out += _b64_alphabet[(v >> 12) & 63];
        out += rest == 2 ? _b64_alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string base64_decode(char const* text, size_t len, bool* complete) {
    std::string out;
    if (!text) len = 0;
    size_t n = 0;
    while (n < len && _b64_reverse[(unsigned char)text[n]] >= 0) ++n;
    out.reserve(n / 4 * 3 + 2);
    unsigned v = 0;
    int have = 0;
    for (size_t i = 0; i < n; ++i) {
        v = v << 6 | unsigned(_b64_reverse[(unsigned char)text[i]]);
        if (++have == 4) {
            out += char((v >> 16) & 0xFF);
            out += char((v >> 8) & 0xFF);
            out += char(v & 0xFF);
            v = 0;
            have = 0;
        }
    }
    // Two characters carry 12 bits and three carry 18; the low 4 or 2 are filler and are dropped
    // unchecked. A lone character holds 6 bits, too few for a byte.
    if (have == 2) {
        out += char((v >> 4) & 0xFF);
    } else if (have == 3) {
        out += char((v >> 10) & 0xFF);
        out += char((v >> 2) & 0xFF);
    }
    if (complete) {
        bool ok = have != 1;
        if (n < len) {
            // Only padding may follow the data: as many "=" as the group needs.
            size_t pads = len - n;
            for (size_t i = n; i < len && ok; ++i) ok = text[i] == '=';
            // "TQ==" stops at n = 2 with have = 2 and needs exactly 4 - 2 pads. A "=" after full
            // groups (have == 0) fails, while unpadded "TQ" skips this test.
            ok = ok && have != 0 && int(pads) == 4 - have;
        }
        *complete = ok;
    }
    return out;
}

std::string base64_decode(std::string const& text, bool* complete) {
    return base64_decode(text.data(), text.size(), complete);
}
