// What the texture loader and the image registry ask of the platform: screen
// facts, a millisecond clock, whole-file reads and the data and documents
// folders. Screen facts may be pinned (tests, tools); everything else is the
// platform's own answer.
#include <cstring>
#include <string>

#include "zem_driver.h"
#include "zem_stb_memory.h"
#include "zem_tex.h"

namespace {

struct _GfxHostData {
    bool pinned = false;
    GfxHostFacts facts = {"desktop", 0, 0, 1.0f};
};
_GfxHostData _gfx_host;

}  // namespace

void _gfx_host_set_facts(GfxHostFacts const* facts) {
    _gfx_host.pinned = facts != nullptr;
    if (facts) _gfx_host.facts = *facts;
}

GfxHostFacts _gfx_host_facts() {
    if (_gfx_host.pinned) return _gfx_host.facts;
    GfxHostFacts f = {driver_get_idiom(), 0, 0, driver_get_scale()};
    driver_get_size(&f.width, &f.height);
    return f;
}

int64_t _gfx_host_ticks() { return driver_timer_get_ticks(); }

unsigned char* _gfx_host_file_alloc(char const* path, int* len) {
    return driver_file_alloc(path, len, zem_picture_malloc, zem_stb_free);
}

bool _gfx_host_data_exists(char const* name) { return driver_data_exists(name); }

// Documents are a flat folder: a name with a sub-folder is never there (and
// asking would log a refusal for every data image in a sub-folder).
bool _gfx_host_doc_exists(char const* name) { return !strchr(name, '/') && driver_doc_exists(name); }

std::string _gfx_host_data_fname(char const* name) { return driver_data_fname(name); }

std::string _gfx_host_doc_fname(char const* name) {
    return strchr(name, '/') ? std::string() : std::string(driver_doc_fname(name));
}

int64_t _gfx_host_file_mtime(char const* path) { return driver_file_mtime(path); }

std::string _gfx_host_data_load(char const* name) { return driver_data_load(name); }

std::string _gfx_host_file_load(char const* path) { return driver_file_load(path); }

unsigned int _gfx_host_tex_load(char const* path, int* w, int* h, int* tex_w, int* tex_h) {
    return driver_tex_load(path, w, h, tex_w, tex_h);
}
