// Pixel-art text decoder: any bytes decode without reading past the input,
// and every decoded field stays in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pixart.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    PixArtData d;
    pixart_decode(reinterpret_cast<char const*>(data), size, d);
    for (int p : d.palette)
        if (p < 0 || p > 63) abort();
    for (int p : d.pixels)
        if (p < 0 || p > 3) abort();
    PixArtData e;
    pixart_decode(pixart_encode(d), e);
    for (int i = 0; i < PIXART_PIXELS; i++)
        if (e.pixels[i] != d.pixels[i]) abort();
    return 0;
}
