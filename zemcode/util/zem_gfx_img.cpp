// The image and texture registries and textured drawing.
//
// Invariants: textures[0] and images[0] are all-zero "none" entries; an index
// or id never changes or disappears between gfx_init and gfx_deinit. A name in
// a map with value 0 was looked for and not found, and is never searched for
// again. memused is the sum of memory over loaded textures. An evicted texture
// (loaded 0) keeps its records and is reloaded from its path on the next
// lookup, and before any blit binds it.
#include "zem_gfx.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zem_json.h"
#include "zem_log.h"
#include "zem_var.h"
#include "zem_tex.h"

namespace {

// Keeps named images, which are rectangles inside textures, and the textures themselves, and draws
// them. A lookup goes from name to index through a map; an unknown name is searched for on disk,
// given a record and uploaded by gfx_tex_reload, which also registers the whole picture as an
// image of the same name. Each upload adds to a shared memory count and then evicts long-idle
// textures above the budget. Drawing turns an id into its image, reloads the texture if it was
// evicted, converts pixels to texture fractions and emits a four-vertex strip. _gfx_img_init has
// to run first; until then lookups return 0.
struct _GfxImgData {
    std::map<std::string, int> img_map;  // image name -> id (0: not found)
    std::map<std::string, int> tex_map;  // texture name -> index (0: not found)
    // Counted separately for each map; once a counter is full, further missing names are no longer
    // stored, which bounds the maps.
    GfxMisses img_misses, tex_misses;
    // An id is a position in this vector, so entries are appended or overwritten in place, never
    // erased. Appending may move the records, so a pointer into it must not be kept across a load.
    std::vector<GfxImage> imgs;
    std::vector<GfxTexture> texs;
    uint64_t memused = 0;
    int64_t load_total_ms = 0;           // all gfx_tex_load calls
    int64_t last_auto = -1;              // second of the last hot-reload scan
    uint64_t memmax_pin = 0;             // 0: the screen's budget
};

// Null before _gfx_img_init and after _gfx_img_deinit, which is why the functions here test it
// before use.
std::unique_ptr<_GfxImgData> _gfx_img;

_GfxImgData* _gfx_img_get() { return _gfx_img.get(); }

// Names come from markup, mods and data files: they must fit the records and
// must not climb out of the data and documents folders. A page may name the
// same bad picture at every build, so refusals are limited lines quoting an
// excerpt.
bool _gfx_name_ok(char const* name, size_t max, char const* what) {
    if (!name || !*name) {
        zem_log("%s: empty name refused\n", what);
        return false;
    }
    // Looks at no more than max + 1 bytes, enough to tell that a name is too long without walking
    // all of it.
    size_t n = strnlen(name, max + 1);
    if (n > max) {
        zem_log("%s: name longer than %d bytes refused: %s\n", what, (int)max,
                zem_log_excerpt_c(name, 64).c_str());
        return false;
    }
    bool bad = name[0] == '/';
    for (char const* p = name; *p && !bad; p++) {
        // Only a whole path part equal to ".." is refused: "a/../b" fails, while "a..b" and "..."
        // pass.
        bool at_start = p == name || p[-1] == '/';
        if (at_start && p[0] == '.' && p[1] == '.' && (p[2] == 0 || p[2] == '/')) bad = true;
        if ((unsigned char)*p < 32) bad = true;
    }
    if (bad) {
        zem_log("%s: name %s refused (absolute, \"..\" or control characters)\n", what,
                zem_log_excerpt_c(name, 64).c_str());
        return false;
    }
    return true;
}

// Cuts src to cap - 1 bytes and always terminates dst, so cap must be at least 1.
void _gfx_copy_text(char* dst, size_t cap, std::string const& src) {
    size_t n = src.size() < cap - 1 ? src.size() : cap - 1;
    memcpy(dst, src.data(), n);
    dst[n] = 0;
}

// Gives null for the "none" entry 0 as well as for indexes out of range, so callers need one test
// for both. The pointer is good only until the next texture is appended.
GfxTexture* _gfx_tex_at(int index) {
    _GfxImgData* d = _gfx_img_get();
    if (!d || index <= 0 || (size_t)index >= d->texs.size()) return nullptr;
    return &d->texs[(size_t)index];
}

GfxImage* _gfx_img_at(int id) {
    _GfxImgData* d = _gfx_img_get();
    if (!d || id <= 0 || (size_t)id >= d->imgs.size()) return nullptr;
    return &d->imgs[(size_t)id];
}

// Releases one texture's GL name and memory; the records stay.
void _gfx_tex_release(_GfxImgData* d, GfxTexture& t) {
    // The GL name is deleted only while graphics are ready; otherwise it is just forgotten.
    if (t.gl && _gfx_is_ready() && glIsTexture(t.gl)) glDeleteTextures(1, &t.gl);
    t.gl = 0;
    // Subtracts no more than what is counted, because memused is unsigned and would wrap to a huge
    // value, making the recycler evict everything it may.
    d->memused -= t.memory <= d->memused ? t.memory : d->memused;
    t.memory = 0;
    t.loaded = 0;
}

// Any image size or position beyond this is nonsense; clamping keeps every
// later int conversion of it defined.
constexpr double _GFX_NUM_MAX = 1.0e6;

// Infinities and NaN become 0, and 5000000 becomes 1000000.
float _gfx_clamp(double v) {
    if (!std::isfinite(v)) return 0.0f;
    return (float)(v > _GFX_NUM_MAX ? _GFX_NUM_MAX : v < -_GFX_NUM_MAX ? -_GFX_NUM_MAX : v);
}

// A number of a descriptor: 0 when missing or not a number, clamped.
float _gfx_num(var& dict, char const* key) {
    if (dict.__type__() != VAR_DICT || !dict.__has__(var(key))) return 0.0f;
    var v = dict[key];
    return v.__type__() == VAR_NUMBER ? _gfx_clamp((double)v) : 0.0f;
}

var _gfx_member(var& dict, char const* key) {
    if (dict.__type__() != VAR_DICT || !dict.__has__(var(key))) return var();
    return dict[key];
}

// Reloads an evicted texture and marks it used now.
void _gfx_tex_touch(int index) {
    GfxTexture* t = _gfx_tex_at(index);
    if (!t) return;
    if (!t->loaded) gfx_tex_reload(index);
    // The record is fetched again because the reload ran in between.
    t = _gfx_tex_at(index);
    if (t) t->last_use = _gfx_now();
}

// The texture of an image made ready for binding: an evicted texture is
// reloaded first (its stale GL name is 0). Null when there is nothing to draw.
GfxTexture* _gfx_img_ready_tex(GfxImage const& im) {
    // Callers pass a copy of the image, since a reload registers an image and may move the records
    // in imgs.
    if (!_gfx_tex_at(im.texture)) return nullptr;
    if (!_gfx_tex_at(im.texture)->loaded) gfx_tex_reload(im.texture);
    GfxTexture* t = _gfx_tex_at(im.texture);
    // Written as negated comparisons so that NaN fails too; the callers divide by both sizes.
    if (!t || !t->gl || !(t->tex_w > 0) || !(t->tex_h > 0)) return nullptr;
    return t;
}

// pos holds four tightly packed vertices of dims floats each. GL reads both arrays during
// glDrawArrays, so callers may pass local arrays.
void _gfx_draw_strip(unsigned int gl, float const* pos, int dims, float const* uv) {
    if (!_gfx_is_ready()) return;
    glBindTexture(GL_TEXTURE_2D, gl);
    glVertexPointer(dims, GL_FLOAT, 0, pos);
    glTexCoordPointer(2, GL_FLOAT, 0, uv);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// Clips and draws dst with the source fractions src; corners top-left,
// bottom-left, top-right, bottom-right.
void _gfx_blit_rect(unsigned int gl, GfxRect src, GfxRect dst) {
    if (!gl) return;
    // Checked before clipping, since comparisons with NaN are false and could let a bad rectangle
    // through.
    if (!std::isfinite(dst.x) || !std::isfinite(dst.y) || !std::isfinite(dst.w) ||
        !std::isfinite(dst.h) || !std::isfinite(src.x) || !std::isfinite(src.y) ||
        !std::isfinite(src.w) || !std::isfinite(src.h)) {
        return;
    }
    // Clipping takes both rectangles so that the source can be cut along with the destination.
    if (!_gfx_clip(&dst, &src)) return;
    float pos[8] = {dst.x, dst.y, dst.x, dst.y + dst.h, dst.x + dst.w, dst.y, dst.x + dst.w, dst.y + dst.h};
    float uv[8] = {src.x, src.y, src.x, src.y + src.h, src.x + src.w, src.y, src.x + src.w, src.y + src.h};
    _gfx_draw_strip(gl, pos, 2, uv);
}

}  // namespace

// Counts 16/3 bytes per texel: 1024 by 1024 gives 16777216 / 3 = 5592405. The 1e9 limit on each
// side keeps the product, below 1.6e19, within 64 bits; NaN, zero and negative sizes count as 0.
uint64_t _gfx_tex_memory(float tw, float th) {
    if (!(tw > 0) || !(th > 0) || !(tw < 1e9f) || !(th < 1e9f)) return 0;
    return (uint64_t)16 * (uint64_t)tw * (uint64_t)th / 3;
}

// --- Lifecycle -------------------------------------------------------------

void _gfx_img_init() {
    _gfx_img = std::make_unique<_GfxImgData>();
    // Filling slot 0 of both tables makes the first real entry 1, which leaves 0 free to mean "not
    // found".
    _gfx_img->imgs.push_back(GfxImage{});
    _gfx_img->texs.push_back(GfxTexture{});
}

// Has to run while graphics are still ready, or the GL names are dropped without being deleted.
// The second log line shows what is left of the count after all releases.
void _gfx_img_deinit() {
    _GfxImgData* d = _gfx_img_get();
    if (!d) return;
    zem_log("gfx_deinit()\n");
    zem_log("_gfx->memused: %.2fM\n", (double)d->memused / 1048576.0);
    for (size_t i = 1; i < d->texs.size(); i++) _gfx_tex_release(d, d->texs[i]);
    zem_log("_gfx->memused: %.2fM\n", (double)d->memused / 1048576.0);
    _gfx_img.reset();
}

// --- Registry --------------------------------------------------------------

int gfx_img_load(char const* name) {
    _GfxImgData* d = _gfx_img_get();
    if (!d || !_gfx_name_ok(name, GFX_NAME_MAX, "gfx_img_load")) return 0;
    auto it = d->img_map.find(name);
    if (it == d->img_map.end()) {
        // Returns without recording a miss, so the name is searched for once graphics are ready.
        if (!_gfx_is_ready()) return 0;
        if (!gfx_tex_load(name)) {
            // The 0 is stored only while the counter has room; past that the name is searched for
            // again at each use.
            if (d->img_misses.add("gfx_img_load")) {
                zem_log("unable to find img %s\n", name);
                d->img_map[name] = 0;
            }
            return 0;
        }
        // A successful texture load has registered an image under this name, so the second search
        // normally finds it.
        it = d->img_map.find(name);
        if (it == d->img_map.end()) return 0;
    }
    int id = it->second;
    GfxImage* im = _gfx_img_at(id);
    // A remembered miss has no image record and an image of texture 0 has nothing to reload; both
    // return the id as it is.
    if (!im || im->texture == 0) return id;
    _gfx_tex_touch(im->texture);
    return id;
}

// Returns the texture index, or 0. The index is returned even when the file exists but cannot be
// decoded; its GL name is then 0 and drawing skips it.
int gfx_tex_load(char const* name) {
    _GfxImgData* d = _gfx_img_get();
    if (!d || !_gfx_name_ok(name, GFX_NAME_MAX, "gfx_tex_load")) return 0;
    auto it = d->tex_map.find(name);
    if (it == d->tex_map.end()) {
        if (!_gfx_is_ready()) return 0;
        bool const quiet = d->tex_misses.full();
        if (!quiet) zem_log("trying load tex %s\n", name);
        // With the miss counter full, the search goes straight to _gfx_find_ext, which skips the
        // log line _gfx_find writes for each lookup.
        std::string found = quiet ? _gfx_find_ext(name) : _gfx_find(name);
        if (found.empty()) {
            if (d->tex_misses.add("gfx_tex_load")) {
                zem_log("unable to find tex %s\n", name);
                d->tex_map[name] = 0;
            }
            return 0;
        }
        std::string path = driver_gfx_fname(found.c_str());
        // The record stores the path in a fixed array, and a shortened path would make later
        // reloads open another file. Such a name is therefore treated as a miss.
        if (path.size() > GFX_PATH_MAX) {
            if (d->tex_misses.add("gfx_tex_load")) {
                zem_log("unable to load tex %s: path longer than %d bytes\n", name, GFX_PATH_MAX);
                d->tex_map[name] = 0;
            }
            return 0;
        }
        int64_t t0 = _gfx_host_ticks();
        int index = (int)d->texs.size();
        // The record has to exist before the upload, because gfx_tex_reload works by index and
        // reads path and name from it.
        d->texs.push_back(GfxTexture{});
        zem_log("doing load tex %s (%d)\n", name, index);
        d->tex_map[name] = index;
        GfxTexture& t = d->texs.back();
        t.id = index;
        _gfx_copy_text(t.path, sizeof t.path, path);
        _gfx_copy_text(t.name, sizeof t.name, name);
        // The reference t stays valid here: the reload may append images but no textures.
        gfx_tex_reload(index);
        int64_t ms = _gfx_host_ticks() - t0;
        d->load_total_ms += ms;
        zem_log("gfx_tex_load: %ld ms, total %ld ms\n\n", (long)ms, (long)d->load_total_ms);
        it = d->tex_map.find(name);
    }
    int index = it->second;
    // A remembered miss has index 0 and ends here.
    if (!_gfx_tex_at(index)) return 0;
    _gfx_tex_touch(index);
    return index;
}

// frame is the rectangle in texture pixels. trim_and_source packs two things: x and y are the
// frame's offset inside the untrimmed picture, w and h are that picture's full size.
int gfx_img_add(char const* name, int texture, GfxRect frame, GfxRect trim_and_source) {
    _GfxImgData* d = _gfx_img_get();
    if (!d || !_gfx_name_ok(name, GFX_NAME_MAX, "gfx_img_add")) return 0;
    if (texture < 0 || (size_t)texture >= d->texs.size()) {
        zem_log("gfx_img_add: %s names texture %d of %d\n", name, texture, (int)d->texs.size());
        return 0;
    }
    auto it = d->img_map.find(name);
    int id;
    // A known name keeps its id and gets new contents, so ids held by callers show the updated
    // frame. A name stored as 0 is not reused; it gets a fresh id.
    if (it != d->img_map.end() && it->second > 0) {
        id = it->second;
    } else {
        id = (int)d->imgs.size();
        d->imgs.push_back(GfxImage{});
        d->img_map[name] = id;
    }
    GfxImage& im = d->imgs[(size_t)id];
    im.id = id;
    im.texture = texture;
    im.frame_x = _gfx_clamp(frame.x);
    im.frame_y = _gfx_clamp(frame.y);
    im.frame_w = _gfx_clamp(frame.w);
    im.frame_h = _gfx_clamp(frame.h);
    im.trim_x = _gfx_clamp(trim_and_source.x);
    im.trim_y = _gfx_clamp(trim_and_source.y);
    im.source_w = _gfx_clamp(trim_and_source.w);
    im.source_h = _gfx_clamp(trim_and_source.h);
    return id;
}

// Uploads the texture file again under the same index, for first loads, evicted textures and
// changed files alike. The GL name may differ afterwards, but the index and image ids stay.
void gfx_tex_reload(int index) {
    _GfxImgData* d = _gfx_img_get();
    GfxTexture* t = _gfx_tex_at(index);
    if (!d || !t) return;
    zem_log("gfx_tex_reload: %d %s %s\n", index, t->name, t->path);
    if (t->gl) _gfx_tex_release(d, *t);
    // Set even if the load then fails, so a broken file is not read again at every lookup; a newer
    // file time still triggers a retry.
    t->loaded = 1;
    // Read before the file itself, so a change made during the load shows up later as a newer
    // time.
    t->mtime = _gfx_host_file_mtime(t->path);
    int w = 0, h = 0, tw = 0, th = 0;
    unsigned int gl = _gfx_host_tex_load(t->path, &w, &h, &tw, &th);
    t = _gfx_tex_at(index);
    t->gl = gl;
    // The default filters are taken once; later reloads apply the values kept in the record.
    if (!t->filters_set) {
        t->filters_set = 1;
        t->mag_filter = _zem_gl_texture_mag_filter();
        t->min_filter = _zem_gl_texture_min_filter();
    }
    if (gl) {
        glBindTexture(GL_TEXTURE_2D, gl);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, t->mag_filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, t->min_filter);
    }
    t->tex_w = (float)tw;
    t->tex_h = (float)th;
    t->memory = _gfx_tex_memory(t->tex_w, t->tex_h);
    t->last_use = _gfx_now();
    d->memused += t->memory;
    // Copied so that the name passed on does not point into the record.
    std::string name = t->name;
    // The image covers w by h pixels, which may be less than the tw by th texture that fractions
    // are computed from.
    gfx_img_add(name.c_str(), index, GfxRect{0, 0, (float)w, (float)h},
                GfxRect{0, 0, (float)w, (float)h});
    // Runs last, when the new memory is counted and last_use is now: with an idle time of 0 this
    // texture cannot be the one evicted.
    _gfx_tex_recycle();
}

// Keep the index rather than the returned GL name, which changes when the texture is evicted and
// reloaded.
unsigned int gfx_tex_get_id(int index) {
    if (!_gfx_tex_at(index)) return 0;
    _gfx_tex_touch(index);
    GfxTexture* t = _gfx_tex_at(index);
    return t ? t->gl : 0;
}

unsigned int gfx_img_get_tex(int id) {
    GfxImage* im = _gfx_img_at(id);
    return im ? gfx_tex_get_id(im->texture) : 0;
}

void _gfx_tex_check(int index) { _gfx_tex_touch(index); }

// The size of the untrimmed picture, not of the frame stored in the texture. It comes from the
// record alone, so an evicted texture is not reloaded.
int gfx_img_get_width(int id) {
    GfxImage* im = _gfx_img_at(id);
    return im ? (int)im->source_w : 0;
}

int gfx_img_get_height(int id) {
    GfxImage* im = _gfx_img_at(id);
    return im ? (int)im->source_h : 0;
}

// Sides below 1 count as 1, which avoids a division by zero: 200 by 100 gives 2, and an unknown id
// gives 1.
float gfx_img_get_ratio(int id) {
    int w = gfx_img_get_width(id), h = gfx_img_get_height(id);
    return (float)(w > 1 ? w : 1) / (float)(h > 1 ? h : 1);
}

// Frees the GL side only; the next lookup or blit loads the texture again from its path.
void _gfx_tex_gl_free(int index) {
    GfxTexture* t = _gfx_tex_at(index);
    if (t) _gfx_tex_release(_gfx_img_get(), *t);
}

// A pinned budget wins over the one chosen by screen size.
uint64_t _gfx_memmax() {
    _GfxImgData* d = _gfx_img_get();
    if (d && d->memmax_pin) return d->memmax_pin;
    return _driver_tex_small_screen() ? GFX_MEMMAX_SMALL : GFX_MEMMAX;
}

// Nothing is evicted here; the new cap applies at the next recycle. Passing 0 returns to the
// screen's budget.
void _gfx_set_memmax(uint64_t cap) {
    if (_GfxImgData* d = _gfx_img_get()) d->memmax_pin = cap;
}

// Evicts the longest-idle texture repeatedly until the count fits the budget. With a cap of 100M,
// 130M in use and idle times of 3, 20 and 60 seconds, the 60-second texture goes first; if it held
// 40M, the loop stops at 90M.
void _gfx_tex_recycle() {
    _GfxImgData* d = _gfx_img_get();
    if (!d) return;
    zem_log("_gfx->memused: %.2fM\n", (double)d->memused / 1048576.0);
    uint64_t cap = _gfx_memmax();
    int64_t now = _gfx_now();
    while (d->memused > cap) {
        zem_log("ZEM_GFX_MEMMAX: %.2fM exceeded by %.2f\n", (double)cap / 1048576.0,
                (double)(d->memused - cap) / 1048576.0);
        int victim = 0;
        int32_t victim_idle = 0;
        for (size_t i = 1; i < d->texs.size(); i++) {
            GfxTexture const& t = d->texs[i];
            if (!t.loaded) continue;
            int32_t idle = (int32_t)(now - t.last_use);
            // Textures used within the last five seconds are spared, so those in current use are
            // not dropped and reloaded over and over.
            if (idle < 5) continue;
            if (!victim || idle >= victim_idle) {  // ties go to the higher index
                victim = (int)i;
                victim_idle = idle;
            }
        }
        // Everything loaded is recent, so the budget stays exceeded for now. Otherwise each turn
        // unloads one texture, which guarantees the loop ends.
        if (!victim) return;
        GfxTexture& t = d->texs[(size_t)victim];
        zem_log("_gfx_tex_recycle: %d (%s)\n", victim, t.name);
        _gfx_tex_release(d, t);
    }
}

void gfx_reload_auto() {
    _GfxImgData* d = _gfx_img_get();
    if (!d) return;
    int64_t now = _gfx_now();
    // Limits the scan, which asks for the time of every known file, to once per second.
    if (now == d->last_auto) return;
    d->last_auto = now;
    for (size_t i = 1; i < d->texs.size(); i++) {
        if (!d->texs[i].path[0]) continue;
        int64_t mt = _gfx_host_file_mtime(d->texs[i].path);
        // The file must be newer than the loaded one and at least two seconds old, so that one
        // still being written is left alone. A file changed at 200 is skipped at 201 and reloaded
        // at 202.
        if (mt > d->texs[i].mtime && mt <= now - 2) gfx_tex_reload((int)i);
    }
    // Descriptors are watched separately from their textures, since either file can change without
    // the other.
    for (size_t i = 1; i < d->texs.size(); i++) {
        if (!d->texs[i].atlas_path[0]) continue;
        int64_t mt = _gfx_host_file_mtime(d->texs[i].atlas_path);
        if (mt > d->texs[i].atlas_mtime && mt <= now - 2) {
            std::string path = d->texs[i].atlas_path;
            gfx_atlas_reload((int)i, path.c_str());
        }
    }
}

// Points at the live record, so use it before the next load or registration.
GfxImage const* _gfx_get_img(int id) { return _gfx_img_at(id); }
GfxTexture const* _gfx_get_tex(int index) { return _gfx_tex_at(index); }
// The counts include the "none" entry, so a fresh registry reports 1.
int _gfx_img_count() { return _gfx_img_get() ? (int)_gfx_img_get()->imgs.size() : 0; }
int _gfx_tex_count() { return _gfx_img_get() ? (int)_gfx_img_get()->texs.size() : 0; }
// Remembered misses are counted as well.
int _gfx_names_count() {
    _GfxImgData const* d = _gfx_img_get();
    return d ? (int)(d->img_map.size() + d->tex_map.size()) : 0;
}

// True tells the caller to log the name and store it as missing. The miss that reaches the limit
// is still accepted and announces it once; after that the answer is false.
bool GfxMisses::add(char const* what) {
    if (full()) return false;
    if (++count == GFX_MISSES_MAX)
        zem_log("%s: %d names not found; more are searched for at each use, without a log line\n", what,
                GFX_MISSES_MAX);
    return true;
}
uint64_t _gfx_get_memused() { return _gfx_img_get() ? _gfx_img_get()->memused : 0; }

// --- File lookup -----------------------------------------------------------

std::string _gfx_find(char const* name) {
    if (!_gfx_name_ok(name, GFX_PATH_MAX, "_gfx_find")) return std::string();
    // The split at the first dot serves only the log line; the search uses the full name.
    char const* dot = strchr(name, '.');
    std::string base = dot ? std::string(name, (size_t)(dot - name)) : std::string(name);
    zem_log("_gfx_find(%s):%s:%s\n", name, base.c_str(), dot ? dot : "");
    return _gfx_find_ext(name);
}

// Returns the first existing candidate, or an empty string. For "ship" it tries ship.tga,
// ship.png, ship.jpg and ship.zem; for "ship.png" the name itself comes first.
std::string _gfx_find_ext(char const* name) {
    static char const* const exts[] = {"", ".tga", ".png", ".jpg", ".zem"};
    if (!_gfx_name_ok(name, GFX_PATH_MAX, "_gfx_find_ext")) return std::string();
    bool has_dot = strchr(name, '.') != nullptr;
    for (char const* ext : exts) {
        if (!*ext && !has_dot) continue;
        std::string cand = std::string(name) + ext;
        if (cand.size() > GFX_PATH_MAX) continue;
        // Both folders are asked before the next extension, so ship.tga among the documents wins
        // over ship.png in the data folder.
        if (_gfx_host_data_exists(cand.c_str()) || _gfx_host_doc_exists(cand.c_str())) return cand;
    }
    return std::string();
}

bool driver_gfx_exists(char const* name) {
    return _gfx_host_data_exists(name) || _gfx_host_doc_exists(name);
}

// The data folder wins when both have the file, and its path is also the answer when neither does.
std::string driver_gfx_fname(char const* name) {
    if (!_gfx_host_data_exists(name) && _gfx_host_doc_exists(name)) return _gfx_host_doc_fname(name);
    return _gfx_host_data_fname(name);
}

// --- Drawing ---------------------------------------------------------------

void gfx_img_blit(int id, float x, float y, float w, float h) {
    GfxImage const* im = _gfx_img_at(id);
    if (!im || !(im->source_w > 0) || !(im->source_h > 0)) return;
    // A copy, because reloading the texture may append to imgs and leave im dangling.
    GfxImage img = *im;
    GfxTexture* t = _gfx_img_ready_tex(img);
    if (!t) return;
    float W = w != 0 ? w : img.source_w;
    float H = h != 0 ? h : img.source_h;
    GfxRect src = {img.frame_x / t->tex_w, img.frame_y / t->tex_h, img.frame_w / t->tex_w,
                   img.frame_h / t->tex_h};
    // The trimmed frame is placed where it sat in the full picture. With a 100 by 100 source, a 60
    // by 40 frame trimmed by 20, 30 and a 200 by 200 blit at 10, 10, the result is at 50, 70 with
    // size 120 by 80.
    GfxRect dst = {x + img.trim_x * W / img.source_w, y + img.trim_y * H / img.source_h,
                   img.frame_w * W / img.source_w, img.frame_h * H / img.source_h};
    _gfx_blit_rect(t->gl, src, dst);
}

// sx, sy, sw and sh are fractions of the image's frame, not of the texture. A zero target size
// draws nothing here, whereas gfx_img_blit takes it as the natural size.
void gfx_img_blit2(int id, float sx, float sy, float sw, float sh, float dx, float dy, float dw,
                   float dh) {
    if (dw == 0 || dh == 0) return;
    GfxImage const* im = _gfx_img_at(id);
    if (!im || !(im->source_w > 0) || !(im->source_h > 0)) return;
    GfxImage img = *im;
    GfxTexture* t = _gfx_img_ready_tex(img);
    if (!t) return;
    // With a frame at 64, 128 wide, in a 256 texture, sx 0.5 and sw 0.5 give x = 128 / 256 = 0.5
    // and width 64 / 256 = 0.25.
    GfxRect src = {(img.frame_x + sx * img.frame_w) / t->tex_w, (img.frame_y + sy * img.frame_h) / t->tex_h,
                   sw * img.frame_w / t->tex_w, sh * img.frame_h / t->tex_h};
    GfxRect dst = {dx + img.trim_x * dw / img.source_w, dy + img.trim_y * dh / img.source_h,
                   img.frame_w * dw / img.source_w, img.frame_h * dh / img.source_h};
    _gfx_blit_rect(t->gl, src, dst);
}

// Works on a bare GL name with fractions of the whole texture; the registry is not involved, so an
// evicted texture is not reloaded.
void gfx_tex_blit2(unsigned int gl, float sx, float sy, float sw, float sh, float dx, float dy,
                   float dw, float dh) {
    _gfx_blit_rect(gl, GfxRect{sx, sy, sw, sh}, GfxRect{dx, dy, dw, dh});
}

void gfx_tex_blit(unsigned int gl, float x, float y, float w, float h) {
    _gfx_blit_rect(gl, GfxRect{0, 0, 1, 1}, GfxRect{x, y, w, h});
}

// corners holds four x, y, z points in the order bottom-left, bottom-right, top-left, top-right of
// the picture. No clipping is applied.
void gfx_tex_quad(unsigned int gl, float const corners[12]) {
    if (!gl || !corners) return;
    float const uv[8] = {0, 1, 1, 1, 0, 0, 1, 0};
    _gfx_draw_strip(gl, corners, 3, uv);
}

// Stretches the frame over the corners, in the same order as gfx_tex_quad; trim and source size do
// not move it.
void gfx_img_quad(int id, float const corners[12]) {
    GfxImage const* im = _gfx_img_at(id);
    if (!im || !corners || !(im->source_w > 0) || !(im->source_h > 0)) return;
    GfxImage img = *im;
    GfxTexture* t = _gfx_img_ready_tex(img);
    if (!t) return;
    float u0 = img.frame_x / t->tex_w, v0 = img.frame_y / t->tex_h;
    float u1 = (img.frame_x + img.frame_w) / t->tex_w, v1 = (img.frame_y + img.frame_h) / t->tex_h;
    float const uv[8] = {u0, v1, u1, v1, u0, v0, u1, v0};
    _gfx_draw_strip(t->gl, corners, 3, uv);
}

// Fills out row by row with nine cells whose corners keep the picture's proportions. With a 200 by
// 100 source, size 30 and a 120 by 120 box, corners start at 60 by 30 and shrink to 40 by 20,
// giving columns 40, 40, 40 and rows 20, 80, 20. On false, out is untouched.
bool _gfx_img_box_layout(int id, int x, int y, int w, int h, int size, GfxRect out[9]) {
    GfxImage const* im = _gfx_img_at(id);
    if (!im || w <= 0 || h <= 0) return false;
    int64_t sw = (int64_t)im->source_w, sh = (int64_t)im->source_h;
    // An image with a zero side has no thirds to cut.
    if (sw <= 0 || sh <= 0) return false;
    int64_t s = size > 0 ? size : 0;
    int64_t bw = s, bh = s;
    // size applies to the shorter side of the picture; the longer one grows in proportion.
    if (sw > sh) bw = sw * s / sh;
    if (sh > sw) bh = sh * s / sw;
    int64_t w3 = w / 3, h3 = h / 3;
    // Corners may take at most a third of the box each way. Scaling the other side along keeps
    // their shape, and bw is above 0 here, so the division is defined.
    if (bw > w3) {
        bh = bh * w3 / bw;
        bw = w3;
    }
    if (bh > h3) {
        bw = bw * h3 / bh;
        bh = h3;
    }
    float const cx[3] = {(float)x, (float)(x + bw), (float)(x + w - bw)};
    float const cw[3] = {(float)bw, (float)(w - 2 * bw), (float)bw};
    float const ry[3] = {(float)y, (float)(y + bh), (float)(y + h - bh)};
    float const rh[3] = {(float)bh, (float)(h - 2 * bh), (float)bh};
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) out[r * 3 + c] = GfxRect{cx[c], ry[r], cw[c], rh[r]};
    }
    return true;
}

void gfx_img_box(int id, int x, int y, int w, int h, int size) {
    GfxRect cells[9];
    if (!_gfx_img_box_layout(id, x, y, w, h, size, cells)) return;
    float const third[3] = {0.0f, 0.33333334f, 0.6666667f};
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            GfxRect const& d = cells[r * 3 + c];
            // Cells of zero width or height are skipped by gfx_img_blit2, so with size 0 only the
            // middle third is drawn, over the whole box.
            gfx_img_blit2(id, third[c], third[r], 0.33333334f, 0.33333334f, d.x, d.y, d.w, d.h);
        }
    }
}

// Corners are size by size as given; unlike gfx_img_box, neither the picture's proportions nor the
// box change them. The middle gets w - 2 * size.
void gfx_tex_box(unsigned int gl, int x, int y, int w, int h, int size) {
    if (!gl || w <= 0 || h <= 0) return;
    float const third[3] = {0.0f, 0.33333334f, 0.6666667f};
    float const cx[3] = {(float)x, (float)x + size, (float)x + w - size};
    float const cw[3] = {(float)size, (float)w - 2.0f * size, (float)size};
    float const ry[3] = {(float)y, (float)y + size, (float)y + h - size};
    float const rh[3] = {(float)size, (float)h - 2.0f * size, (float)size};
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            gfx_tex_blit2(gl, third[c], third[r], 0.33333334f, 0.33333334f, cx[c], ry[r], cw[c], rh[r]);
        }
    }
}

// Repeats the edge and middle thirds in cells of size instead of stretching them. A width of 100
// with size 40 gives cells of 40, 40 and 20; the last shows half of the right third, so its scale
// matches the others.
void gfx_tex_box_slow(unsigned int gl, int x, int y, int w, int h, int size) {
    if (!gl || w <= 0 || h <= 0 || size < 1) return;
    float const t = 0.33333334f;
    // 64-bit counters let the final step go past the int range without overflowing.
    for (int64_t cy = y; cy < (int64_t)y + h; cy += size) {
        int64_t ch = (int64_t)y + h - cy < size ? (int64_t)y + h - cy : size;
        float sy = cy == y ? 0.0f : (cy + size >= (int64_t)y + h ? 0.6666667f : t);
        for (int64_t cx = x; cx < (int64_t)x + w; cx += size) {
            int64_t cw = (int64_t)x + w - cx < size ? (int64_t)x + w - cx : size;
            float sx = cx == x ? 0.0f : (cx + size >= (int64_t)x + w ? 0.6666667f : t);
            gfx_tex_blit2(gl, sx, sy, t * (float)cw / (float)size, t * (float)ch / (float)size,
                          (float)cx, (float)cy, (float)cw, (float)ch);
        }
    }
}

void gfx_img_tile(int id, int x, int y, int w, int h, int size) {
    // A tile size below 1 would never advance.
    if (size < 1) return;
    // Tiles are drawn at full size, so the clip cuts those reaching past the right and bottom
    // edges. It is undone below even when nothing was drawn.
    gfx_clip((float)x, (float)y, (float)w, (float)h);
    if (w >= 1 && h >= 1) {
        for (int64_t cy = y; cy < (int64_t)y + h; cy += size) {
            for (int64_t cx = x; cx < (int64_t)x + w; cx += size) {
                gfx_img_blit(id, (float)cx, (float)cy, (float)size, (float)size);
            }
        }
    }
    gfx_unclip();
}

// --- Sprite atlas ----------------------------------------------------------
//
// A descriptor "<name>.json" beside the texture lists frames:
//   {"frames": {"ship.png": {"frame": {"x","y","w","h"},
//                            "spriteSourceSize": {"x","y"},
//                            "sourceSize": {"w","h"}}, ...}}
// Each key, cut at its last ".", becomes an image of the texture.

void gfx_atlas_load(char const* name) {
    _GfxImgData* d = _gfx_img_get();
    if (!d || !_gfx_name_ok(name, GFX_NAME_MAX, "gfx_atlas_load")) return;
    // Any name already in the map ends here, misses included, so load the atlas before anything
    // loads the same texture by name.
    if (d->tex_map.count(name)) return;
    int index = gfx_tex_load(name);
    std::string desc = std::string(name) + ".json";
    zem_log("gfx_atlas_load: %s\n", desc.c_str());
    std::string found = _gfx_find(desc.c_str());
    if (!_gfx_tex_at(index) || found.empty()) {
        zem_log("gfx_atlas_load: no texture or no descriptor for %s\n", name);
        return;
    }
    std::string path = driver_gfx_fname(found.c_str());
    if (path.empty() || path.size() > GFX_PATH_MAX) {
        zem_log("gfx_atlas_load: no usable path for %s\n", desc.c_str());
        return;
    }
    // The stored path is what makes gfx_reload_auto watch the descriptor.
    _gfx_copy_text(_gfx_tex_at(index)->atlas_path, sizeof(GfxTexture::atlas_path), path);
    gfx_atlas_reload(index, path.c_str());
}

// Reads the descriptor and registers its frames. Known names keep their ids, and a frame that has
// vanished from the file keeps its last image.
void gfx_atlas_reload(int index, char const* path) {
    GfxTexture* t = _gfx_tex_at(index);
    if (!t || !path) return;
    // Recorded before parsing, so a broken descriptor is not retried until it changes again; the
    // images already registered stay.
    t->atlas_mtime = _gfx_host_file_mtime(path);
    std::string text = _gfx_host_file_load(path);
    var doc;
    if (text.empty() || !json_decode_strict(doc, text.data(), (int)text.size())) {
        zem_log("gfx_atlas_reload: %s is empty or not JSON\n", path);
        return;
    }
    var frames = _gfx_member(doc, "frames");
    if (frames.__type__() != VAR_DICT) {
        zem_log("gfx_atlas_reload: %s has no \"frames\" object\n", path);
        return;
    }
    // Copy the entries first: registering images must not run while the
    // dict is being walked.
    std::vector<std::pair<std::string, var>> entries;
    for (auto const& kv : static_cast<_var_dict*>(frames.p)->value) entries.emplace_back(kv.first, kv.second);
    int added = 0;
    for (auto& e : entries) {
        std::string key = e.first;
        if (key.size() >= 256) {
            zem_log("gfx_atlas_reload: frame name longer than 255 bytes skipped\n");
            continue;
        }
        // "ship.png" becomes "ship" and "a.b.png" becomes "a.b"; a key such as ".png" becomes
        // empty and is refused by gfx_img_add.
        size_t dot = key.rfind('.');
        if (dot != std::string::npos) key.resize(dot);
        var& v = e.second;
        if (v.__type__() != VAR_DICT) continue;
        var frame = _gfx_member(v, "frame");
        var trim = _gfx_member(v, "spriteSourceSize");
        var source = _gfx_member(v, "sourceSize");
        // Missing numbers are 0. A frame without "sourceSize" is registered, but drawing skips it
        // because its source size is 0.
        GfxRect fr = {_gfx_num(frame, "x"), _gfx_num(frame, "y"), _gfx_num(frame, "w"), _gfx_num(frame, "h")};
        GfxRect ts = {_gfx_num(trim, "x"), _gfx_num(trim, "y"), _gfx_num(source, "w"), _gfx_num(source, "h")};
        if (gfx_img_add(key.c_str(), index, fr, ts)) added++;
    }
    zem_log("gfx_atlas_reload: %s: %d images\n", path, added);
}
