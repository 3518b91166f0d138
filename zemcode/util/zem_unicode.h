// UTF-8 to UTF-32 conversion for typed text.
//
// Strict and stop-at-first-fault: a sequence is legal only in its shortest
// form, with continuation bytes 0x80..0xBF, no surrogates and nothing above
// U+10FFFF. The first fault stops the conversion; everything converted
// before it stays in the output, the rest of the input is not consumed.
#pragma once

#include <cstddef>
#include <cstdint>

enum ZemUtfResult {
    ZEM_UTF_OK = 0,
    ZEM_UTF_SOURCE_EXHAUSTED = 1,  // a sequence runs past the end of the input
    ZEM_UTF_TARGET_EXHAUSTED = 2,  // the output is full before this character
    ZEM_UTF_SOURCE_ILLEGAL = 3,    // an ill-formed sequence
};

// Converts [*src, src_end) into [*dst, dst_end). On return *src points at the
// first byte not converted and *dst one past the last character written.
ZemUtfResult zem_utf8_to_utf32(unsigned char const** src, unsigned char const* src_end,
                               uint64_t** dst, uint64_t const* dst_end);

// Whether bytes [p, p + len) form one legal UTF-8 sequence (len 1 to 4).
bool zem_utf8_legal(unsigned char const* p, size_t len);
