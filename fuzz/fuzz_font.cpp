// Feeds arbitrary bytes to the font descriptor parser: no read or write out
// of bounds, and every metric it stores stays finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "zem_font.h"
#include "zem_log.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    zem_log_set_stdout(false);
    FontInfo f;
    std::memset(&f, 0, sizeof f);
    f.size = size ? (float)(data[0] % 64) : 0.0f;
    f.scale = 1.0f;
    _font_parse(&f, reinterpret_cast<char const*>(data), size, "fuzz");
    if (!std::isfinite(f.scale) || !std::isfinite(f.line_eff)) std::abort();
    for (int i = 0; i < 256; ++i) {
        if (!std::isfinite(f.metric[i].xadvance) || !std::isfinite(f.rect[i].w)) std::abort();
    }
    return 0;
}
