// MD5 (RFC 1321). The block transform reads its 64 input bytes as sixteen
// little-endian words regardless of the host's byte order; the bit count is
// kept in two 32-bit words so messages past 512 MB still count correctly.
#include "md5.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// n must stay within 1 to 31, as a shift by 32 would be undefined; the table below uses 4 to 23.
inline uint32_t _md5_rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Per-round shift amounts and the sine-derived constants of the RFC.
constexpr int _md5_shift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// Indexed by the step number i, not by the message word that the step reads.
constexpr uint32_t _md5_k[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Folds one 64-byte block into the chaining values. Words are assembled byte by byte, so block may
// point at any alignment, including straight into the caller's data.
void _md5_process(md5_state_s* pms, unsigned char const* block) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 |
               uint32_t(block[i * 4 + 2]) << 16 | uint32_t(block[i * 4 + 3]) << 24;
    }
    uint32_t a = pms->abcd[0], b = pms->abcd[1], c = pms->abcd[2], d = pms->abcd[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        // i >> 4 is the round, 0 to 3. Each round visits all sixteen words in its own order: step
        // 17 reads word (5 * 17 + 1) & 15 = 6.
        switch (i >> 4) {
            case 0: f = (b & c) | (~b & d); g = i; break;
            case 1: f = (b & d) | (c & ~d); g = (5 * i + 1) & 15; break;
            case 2: f = b ^ c ^ d; g = (3 * i + 5) & 15; break;
            default: f = c ^ (b | ~d); g = (7 * i) & 15; break;
        }
        uint32_t t = d;
        d = c;
        c = b;
        b = b + _md5_rol(a + f + _md5_k[i] + x[g], _md5_shift[i]);
        a = t;
    }
    // The block's result is added to the previous chaining values rather than replacing them, so
    // each block depends on those before it.
    pms->abcd[0] += a;
    pms->abcd[1] += b;
    pms->abcd[2] += c;
    pms->abcd[3] += d;
}

}  // namespace

void md5_init(md5_state_s* pms) {
    pms->count[0] = pms->count[1] = 0;
    pms->abcd[0] = 0x67452301;
    pms->abcd[1] = 0xefcdab89;
    pms->abcd[2] = 0x98badcfe;
    pms->abcd[3] = 0x10325476;
    memset(pms->buf, 0, sizeof pms->buf);
}

void md5_append(md5_state_s* pms, unsigned char const* data, int nbytes) {
    if (nbytes <= 0 || !data) return;
    size_t left = size_t(nbytes);
    // Bytes already waiting in buf, taken from the old bit count before it is updated below: 80
    // bits means 10 bytes.
    size_t offset = (pms->count[0] >> 3) & 63;
    uint32_t nbits = uint32_t(nbytes) << 3;
    // These are the top three bits that the shift by 3 pushed out of nbits. An append of 536870912
    // bytes gives nbits 0 and adds 1 here.
    pms->count[1] += uint32_t(nbytes) >> 29;
    pms->count[0] += nbits;
    // An unsigned sum smaller than one of its addends has wrapped, so a carry goes into the high
    // word.
    if (pms->count[0] < nbits) pms->count[1]++;

    if (offset) {
        // Tops up the waiting block first. With offset 60 and 10 new bytes, 4 complete the block
        // and 6 are left for the code below.
        size_t copy = offset + left > 64 ? 64 - offset : left;
        memcpy(pms->buf + offset, data, copy);
        if (offset + copy < 64) return;
        data += copy;
        left -= copy;
        _md5_process(pms, pms->buf);
    }
    for (; left >= 64; data += 64, left -= 64) _md5_process(pms, data);
    // The tail goes to the start of buf, which agrees with the offset the next call derives from
    // the count.
    if (left) memcpy(pms->buf, data, left);
}

void md5_finish(md5_state_s* pms, unsigned char* digest) {
    static constexpr unsigned char pad[64] = {0x80};
    unsigned char len[8];
    // The length is saved before padding, because md5_append also counts the padding bytes.
    for (int i = 0; i < 8; ++i) len[i] = (unsigned char)(pms->count[i >> 2] >> ((i & 3) << 3));
    // Pad to 56 bytes modulo 64, then the length brings it to a full block.
    md5_append(pms, pad, int(((55 - (pms->count[0] >> 3)) & 63) + 1));
    // These 8 bytes fill the last block exactly, so the append processes it and abcd is final
    // before the digest is read.
    md5_append(pms, len, 8);
    for (int i = 0; i < 16; ++i) digest[i] = (unsigned char)(pms->abcd[i >> 2] >> ((i & 3) << 3));
}

void md5_digest(char* out, void const* data, int len) {
    md5_state_s st;
    unsigned char d[16];
    md5_init(&st);
    md5_append(&st, static_cast<unsigned char const*>(data), len);
    md5_finish(&st, d);
    static constexpr char hex[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        // High nibble first, so the byte 0xd4 is written as "d4".
        out[i * 2] = hex[d[i] >> 4];
        out[i * 2 + 1] = hex[d[i] & 15];
    }
    out[32] = 0;
}
