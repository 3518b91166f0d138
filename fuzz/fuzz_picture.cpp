// Picture bytes as markup and the documents folder hand them over: the
// header check, the need read from the header and the decoder under its
// account. No read out of bounds; the decoder never holds more than the
// account allows, and what it makes has the header's size.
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
    PictureNeed need;
    if (driver_picture_need(data, len, 4, &need) != PICTURE_OK) return 0;
    PictureDecode d;
    unsigned char* px = driver_picture_decode_need(data, len, 4, need, int64_t(64) << 20, &d);
    if (d.peak > d.limit) std::abort();
    if (px && (d.w != w || d.h != h)) std::abort();
    stbi_image_free(px);
    return 0;
}
