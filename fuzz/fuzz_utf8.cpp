// Feeds arbitrary bytes to the typed-text decoder with output buffers of
// every small size, and checks its promises: it never reads or writes past
// either end, stops at the first fault, and every character it produced is a
// scalar value that re-encodes to exactly the bytes it consumed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "zem_unicode.h"

namespace {

size_t _encode(uint64_t c, unsigned char* out) {
    if (c < 0x80) { out[0] = (unsigned char)c; return 1; }
    if (c < 0x800) { out[0] = (unsigned char)(0xC0 | (c >> 6)); out[1] = (unsigned char)(0x80 | (c & 63)); return 2; }
    if (c < 0x10000) {
        out[0] = (unsigned char)(0xE0 | (c >> 12));
        out[1] = (unsigned char)(0x80 | ((c >> 6) & 63));
        out[2] = (unsigned char)(0x80 | (c & 63));
        return 3;
    }
    out[0] = (unsigned char)(0xF0 | (c >> 18));
    out[1] = (unsigned char)(0x80 | ((c >> 12) & 63));
    out[2] = (unsigned char)(0x80 | ((c >> 6) & 63));
    out[3] = (unsigned char)(0x80 | (c & 63));
    return 4;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    // Exact-size copy so ASan sees any read past the end.
    std::vector<unsigned char> in(data, data + size);
    for (size_t room : {size_t(0), size_t(1), size_t(3), size + 1}) {
        std::vector<uint64_t> out(room);
        unsigned char const* src = in.data();
        uint64_t* dst = out.data();
        ZemUtfResult r = zem_utf8_to_utf32(&src, in.data() + in.size(), &dst, out.data() + out.size());
        if (src < in.data() || src > in.data() + in.size()) abort();
        if (dst < out.data() || dst > out.data() + out.size()) abort();
        if (r == ZEM_UTF_OK && (src != in.data() + in.size())) abort();
        // Everything produced re-encodes to the consumed bytes.
        std::vector<unsigned char> again;
        for (uint64_t* p = out.data(); p < dst; ++p) {
            if (*p > 0x10FFFF || (*p >= 0xD800 && *p <= 0xDFFF)) abort();
            unsigned char buf[4];
            size_t n = _encode(*p, buf);
            if (!zem_utf8_legal(buf, n)) abort();
            again.insert(again.end(), buf, buf + n);
        }
        size_t consumed = size_t(src - in.data());
        if (again.size() != consumed) abort();
        for (size_t i = 0; i < consumed; ++i)
            if (again[i] != in[i]) abort();
    }
    return 0;
}
