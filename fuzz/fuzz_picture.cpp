// Picture bytes as markup and the documents folder hand them over: the
// header check, the data check and, for what both pass, the decoder. No
// read out of bounds, and a PNG that passes never inflates past what its
// header's size needs (the decoder's output is then the header's size).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <stb_image.h>

#include "zem_tex.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    if (size > (size_t(1) << 20)) return 0;
    int len = int(size), w = 0, h = 0;
    // A million pixels at most: small inputs still claim large pictures.
    if (driver_picture_check(data, len, int64_t(1) << 20, &w, &h) != PICTURE_OK) return 0;
    if (driver_picture_check_data(data, len) != PICTURE_OK) return 0;
    int dw = 0, dh = 0, n = 0;
    unsigned char* px = stbi_load_from_memory(data, len, &dw, &dh, &n, 4);
    if (px && (dw != w || dh != h)) std::abort();
    stbi_image_free(px);
    return 0;
}
