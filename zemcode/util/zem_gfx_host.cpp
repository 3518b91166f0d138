// What the texture loader and the image registry ask of the platform: screen
// facts, a millisecond clock, whole-file reads and the data and documents
// folders. Screen facts may be pinned (tests, tools); everything else is the
// platform's own answer.
#include <SDL.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zem_log.h"
#include "zem_tex.h"

namespace {

struct _GfxHostData {
    bool pinned = false;
    GfxHostFacts facts = {"desktop", 0, 0, 1.0f};
    std::string data_dir = "../data";
    std::string doc_dir = ".";
};
_GfxHostData _gfx_host;

bool _gfx_host_readable(std::string const& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    fclose(f);
    return true;
}

}  // namespace

void _gfx_host_set_facts(GfxHostFacts const* facts) {
    _gfx_host.pinned = facts != nullptr;
    if (facts) _gfx_host.facts = *facts;
}

GfxHostFacts _gfx_host_facts() {
    if (_gfx_host.pinned) return _gfx_host.facts;
    GfxHostFacts f = {"desktop", 0, 0, 1.0f};
    if (SDL_Window* win = SDL_GL_GetCurrentWindow()) SDL_GetWindowSize(win, &f.width, &f.height);
    return f;
}

void _gfx_host_set_folders(char const* data_dir, char const* doc_dir) {
    _gfx_host.data_dir = data_dir ? data_dir : "../data";
    _gfx_host.doc_dir = doc_dir ? doc_dir : ".";
}

int64_t _gfx_host_ticks() {
    using namespace std::chrono;
    return (int64_t)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

unsigned char* _gfx_host_file_alloc(char const* path, int* len) {
    *len = 0;
    FILE* f = fopen(path, "rb");
    if (!f) {
        zem_log("file not found: %s\n", path);
        return nullptr;
    }
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || st.st_size <= 0 || st.st_size > 0x7fffffff) {
        fclose(f);
        return nullptr;
    }
    unsigned char* buf = (unsigned char*)malloc((size_t)st.st_size);
    if (!buf) {
        fclose(f);
        return nullptr;
    }
    size_t got = fread(buf, 1, (size_t)st.st_size, f);
    fclose(f);
    if (got == 0) {
        free(buf);
        return nullptr;
    }
    *len = (int)got;
    return buf;
}

bool _gfx_host_data_exists(char const* name) { return _gfx_host_readable(_gfx_host_data_fname(name)); }
bool _gfx_host_doc_exists(char const* name) { return _gfx_host_readable(_gfx_host_doc_fname(name)); }
std::string _gfx_host_data_fname(char const* name) { return _gfx_host.data_dir + "/" + name; }
std::string _gfx_host_doc_fname(char const* name) { return _gfx_host.doc_dir + "/" + name; }

int64_t _gfx_host_file_mtime(char const* path) {
    struct stat st;
    if (!path || stat(path, &st) != 0) return 0;
    return (int64_t)st.st_mtime;
}

std::string _gfx_host_data_load(char const* name) {
    int len = 0;
    unsigned char* bytes = _gfx_host_file_alloc(_gfx_host_data_fname(name).c_str(), &len);
    std::string out;
    if (bytes) out.assign((char const*)bytes, (size_t)len);
    free(bytes);
    return out;
}

unsigned int _gfx_host_tex_load(char const* path, int* w, int* h, int* tex_w, int* tex_h) {
    zem_log("driver_tex_load %s\n", path);
    return _driver_tex_load(path, w, h, tex_w, tex_h);
}
