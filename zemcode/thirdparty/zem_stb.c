/* The one translation unit that holds the stb implementations, compiled with
 * our own flags so the sanitizers check image, font and sound parsing too.
 * Every other file that includes stb_vorbis.h defines STB_VORBIS_HEADER_ONLY. */
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_TRUETYPE_IMPLEMENTATION
#define STB_RECT_PACK_IMPLEMENTATION
#define STBI_FAILURE_USERMSG
/* Pictures come as PNG, JPEG or TGA; the other decoders stay out, so bytes
 * from markup or pushed files meet no more parsers than they need. */
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_TGA
/* The image decoder's memory is charged to the decode's account. */
#include "zem_stb_memory.h"
#define STBI_MALLOC(size) zem_stb_malloc(size)
#define STBI_REALLOC(p, size) zem_stb_realloc(p, size)
#define STBI_FREE(p) zem_stb_free(p)
#include <stb_image.h>
#include <stb_image_write.h>
#include <stb_rect_pack.h>
#include <stb_truetype.h>
#include <stb_vorbis.h>

/* Bytes of the JPEG decoder's state, allocated whole for each decode: part
 * of what a decode takes (zem_driver-picture.cpp). */
size_t zem_stb_jpeg_state_bytes(void) { return sizeof(stbi__jpeg); }
