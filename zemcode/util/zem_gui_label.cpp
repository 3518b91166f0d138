// Label and DataImage. Both size themselves from their content in resize()
// or at construction and paint inside their content box.
#include "zem_gui_label.h"

#include <GL/gl.h>
#include <stb_image.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zem_font.h"
#include "zem_gfx.h"
#include "zem_clock.h"
#include "zem_log.h"
#include "zem_tex.h"

Label::Label(ZemGuiFont f, char const* t) : font(f), text(t ? t : "") {}

void Label::set_value_s(char const* v) { text = v ? v : ""; }

var Label::event(Event* e) { return Widget::event(e); }

void Label::resize() {
    StyleBlock const& cur = style.cur();
    float width = style_set(cur.w) ? cur.w : std::ceil(font_get_width(font, text.c_str()));
    content_w = width;
    content_h = std::trunc(font_get_height(font, text.c_str(), width));
}

void Label::paint() {
    StyleBlock const& cur = style.cur();
    unsigned c = style_set(cur.color) ? unsigned(cur.color) : 0xFFFFFFu;
    unsigned a = style_set(cur.alpha) ? unsigned(cur.alpha) & 0xFF : 255;
    if (_gfx_is_ready())
        glColor4ub(GLubyte(((c >> 16) & 0xFF) * a / 255), GLubyte(((c >> 8) & 0xFF) * a / 255),
                   GLubyte((c & 0xFF) * a / 255), GLubyte(a));
    font_draw(font, text.c_str(), 0, 0, content_w, style_set(cur.align) ? cur.align : -1);
    if (_gfx_is_ready()) glColor4ub(255, 255, 255, 255);
}

// --- Pictures of markup -------------------------------------------------------
//
// A page built again (a mod page rebuilt when its text changes, or every
// frame by a hostile one) brings the same encoded bytes again: their decoded
// picture and texture are kept in a cache keyed by those bytes and shared by
// every image that shows them. Pictures are charged the bytes they take
// against one bound (shown, waiting and cached together), and decoding
// against a budget of time.

// One decoded picture. Its texture belongs to the GL context it was made in:
// after a new context (gfx_generation changes, or another context is
// current) the name means nothing, so it is forgotten, never deleted.
struct DataPicture {
    PictureBytes bytes;  // the encoded picture: the cache key with its hash
    size_t hash = 0;
    unsigned int tex = 0;
    float u = 0, v = 0;
    int w = 0, h = 0;    // decoded size, 0 x 0 when the bytes did not decode
    int64_t charge = 0;  // bytes held: see _pic_cost
    // Where the texture lives: made in this gfx generation and GL context,
    // with or without a context, halved for a small screen or not.
    unsigned generation = 0;
    void* context = nullptr;
    bool gl = false;
    bool halved = false;
    int users = 0;       // images showing it
    bool cached = true;  // still in the cache
    // While cached and shown by no image: its place in the queue of such
    // pictures, the least recently shown first.
    std::list<DataPicture*>::iterator unused_at;
    ~DataPicture();
};

// A decoding budget, in microseconds of decoding: that of one source, or
// of all sources together. It earns from earned_from on (the end of its
// last decode, or the first look).
struct DataDecodeBudget {
    std::weak_ptr<ZemLogAccount> source;  // empty for the program's own pictures
    int64_t budget_us = 0;
    int64_t earned_from = 0;
    int64_t last_end = 0;    // when its last decode ended
    bool decoded = false;    // last_end is set
    bool burst = false;      // burst_from is set
    int64_t burst_from = 0;  // when its last burst began
    bool asked = false;      // last_ask is set
    int64_t last_ask = 0;    // when a picture of it last asked to be decoded
    uint32_t clock = 0;
    bool started = false;
};

namespace {

struct DataPictureCache {
    std::unordered_multimap<size_t, std::shared_ptr<DataPicture>> by_hash;
    int64_t held = 0;      // charge of every decoded picture alive
    int64_t in_use = 0;    // of those, the pictures some image shows
    int64_t reserved = 0;  // decodes of images waiting for the budget
    // Cached pictures no image shows, least recently shown first; their
    // count, encoded bytes and charge.
    std::list<DataPicture*> unused_queue;
    int unused = 0;
    int64_t unused_bytes = 0;
    int64_t unused_charge = 0;
    // The place the cached textures belong to (see DataPicture).
    unsigned generation = 0;
    void* context = nullptr;
    bool gl = false;
    bool placed = false;
    // The decoding budgets of the sources (null: the program's own), what
    // a source found anew starts with, and the budget of all together.
    std::unordered_map<ZemLogAccount const*, std::shared_ptr<DataDecodeBudget>> by_source;
    int64_t fresh_us = DATA_IMAGE_DECODE_CARRY_US;
    DataDecodeBudget all{{}, DATA_IMAGE_DECODE_ALL_CARRY_US};
    int64_t decodes = 0;
    int64_t waits = 0;
    int64_t waits_logged = 0;  // waits the log has told of
    int64_t wait_log_ms = 0;
};
// Never freed: pictures left at exit are not deleted after their context.
DataPictureCache& g_pics = *new DataPictureCache;

// The GL context current now (null without one, or without video).
void* _gl_context() { return SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GL_GetCurrentContext() : nullptr; }

bool _pic_current(DataPicture const& p) {
    return p.generation == gfx_generation() && p.context == _gl_context() &&
           p.gl == _gfx_is_ready();
}

// Pictures of one hash value the cache keeps at most: bytes made to share a
// hash are decoded as if new, but never make a lookup long.
constexpr size_t PICS_SAME_HASH_MAX = 8;

// A cached picture becomes unused (sign 1) or shown again (sign -1).
void _pic_unused_add(DataPicture& p, int sign) {
    if (sign > 0)
        p.unused_at = g_pics.unused_queue.insert(g_pics.unused_queue.end(), &p);
    else
        g_pics.unused_queue.erase(p.unused_at);
    g_pics.unused += sign;
    g_pics.unused_bytes += sign * int64_t(p.bytes.size());
    g_pics.unused_charge += sign * p.charge;
}

void _pic_uncache(std::shared_ptr<DataPicture> const& p) {
    if (!p->cached) return;
    if (p->users == 0) _pic_unused_add(*p, -1);
    p->cached = false;
    auto range = g_pics.by_hash.equal_range(p->hash);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == p) {
            g_pics.by_hash.erase(it);
            return;
        }
    }
}

// After a new GL context every cached texture is a stale name: forget them
// all (images that still hold one make theirs again when they paint).
void _pics_follow_context() {
    unsigned gen = gfx_generation();
    void* ctx = _gl_context();
    bool gl = _gfx_is_ready();
    if (g_pics.placed && gen == g_pics.generation && ctx == g_pics.context && gl == g_pics.gl) return;
    g_pics.placed = true;
    g_pics.generation = gen;
    g_pics.context = ctx;
    g_pics.gl = gl;
    std::vector<std::shared_ptr<DataPicture>> stale;
    for (auto& e : g_pics.by_hash)
        if (!_pic_current(*e.second)) stale.push_back(e.second);
    for (auto& p : stale) _pic_uncache(p);
}

// Drops the least recently shown picture no image shows; false when none.
bool _pics_evict_one() {
    if (g_pics.unused_queue.empty()) return false;
    DataPicture* victim = g_pics.unused_queue.front();
    auto range = g_pics.by_hash.equal_range(victim->hash);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second.get() == victim) {
            std::shared_ptr<DataPicture> keep = it->second;  // lives until uncached
            _pic_uncache(keep);
            return true;
        }
    }
    return false;  // not reached: every queued picture is cached
}

void _pics_trim() {
    while ((g_pics.unused > DATA_IMAGE_CACHE_MAX || g_pics.unused_bytes > DATA_IMAGE_CACHE_BYTES_MAX) &&
           _pics_evict_one()) {
    }
}

// What a picture takes: while it lives, its texture as the upload makes
// it (charged with or without a GL context, or a texture the GL refused,
// so the bounds are the same everywhere) and its encoded bytes, the cache
// key; while it is decoded, its encoded bytes and the more of what the
// decoder takes (`decoder`, its working memory and the pixels it makes)
// and what the upload holds (the decoded pixels and the texture, and the
// size of the padded first level: the upload itself holds less, see
// zem_tex.h).
struct PicCost {
    int64_t held = 0, decoding = 0;
};
PicCost _pic_cost(int w, int h, int64_t length, bool halved, int64_t decoder = 0) {
    PicCost c;
    int64_t texture = _driver_tex_bytes(w, h, halved), decoded = int64_t(std::max(w, 0)) * std::max(h, 0) * 4;
    c.held = texture + length;
    c.decoding = length + std::max(decoder, texture + decoded + _driver_tex_pad_bytes(w, h));
    return c;
}

bool _pics_halved() { return _gfx_is_ready() && _driver_tex_small_screen(); }

// Makes room for `want` bytes, dropping cached pictures no image shows;
// false when the pictures shown and waiting leave none. Nothing is dropped
// when dropping all would not do: a picture waiting for room asks at every
// paint.
bool _pics_room(int64_t want) {
    if (g_pics.held - g_pics.unused_charge + g_pics.reserved + want > DATA_IMAGE_BYTES_MAX) return false;
    while (g_pics.held + g_pics.reserved + want > DATA_IMAGE_BYTES_MAX)
        if (!_pics_evict_one()) return false;
    return true;
}

std::shared_ptr<DataPicture> _pics_find(unsigned char const* bytes, int length, size_t hash, bool halved) {
    auto range = g_pics.by_hash.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it) {
        DataPicture const& p = *it->second;
        if (p.bytes.size() == size_t(length) && p.halved == halved &&
            std::memcmp(p.bytes.data(), bytes, size_t(length)) == 0)
            return it->second;
    }
    return nullptr;
}

// The steady clock for a budget; it starts earning at the first look, and
// afresh under a new clock (or one that went back).
int64_t _pics_budget_now(DataDecodeBudget& b) {
    int64_t now = zem_steady_us();
    uint32_t clock = zem_clock_generation();
    if (!b.started || clock != b.clock || now < b.earned_from) {
        b.started = true;
        b.clock = clock;
        b.earned_from = now;
        b.decoded = b.asked = b.burst = false;
    }
    return now;
}

// The time since the budget's last decode earns its share, up to its
// carry; time short of a whole share stays to be earned with the next.
void _pics_budget_earn(DataDecodeBudget& b, int64_t now, int64_t carry, int64_t every) {
    int64_t earned = (now - b.earned_from) / every;
    if (b.budget_us < carry) b.budget_us = std::min(carry, b.budget_us + earned);
    b.earned_from += earned * every;
}

// The decoding budget of the source lines are charged to now (see
// zem_log_source), made on first use. Budgets of sources gone, and full
// ones, are let go when too many are kept.
std::shared_ptr<DataDecodeBudget> _pics_budget_of_source() {
    ZemLogAccountRef const source = zem_log_source();
    // (A reference into the map stays good as other entries come and go.)
    std::shared_ptr<DataDecodeBudget>& b = g_pics.by_source[source.get()];
    if (b && (!source || b->source.lock() == source)) return b;
    if (g_pics.by_source.size() > DATA_IMAGE_DECODE_SOURCES_MAX) {
        for (auto it = g_pics.by_source.begin(); it != g_pics.by_source.end();) {
            DataDecodeBudget& o = *it->second;
            bool let_go = false;
            if (it->first != source.get()) {
                _pics_budget_earn(o, _pics_budget_now(o), DATA_IMAGE_DECODE_CARRY_US, DATA_IMAGE_DECODE_EARN_EVERY);
                let_go = (it->first && o.source.expired()) || o.budget_us >= DATA_IMAGE_DECODE_CARRY_US;
            }
            it = let_go ? g_pics.by_source.erase(it) : std::next(it);
        }
    }
    b = std::make_shared<DataDecodeBudget>();
    b->source = source;
    b->budget_us = g_pics.fresh_us;
    return b;
}

// Whether a picture of that source may be decoded now: its budget is above
// zero, or a while after its last decode its debt is small; and all
// sources together have budget left, or the source is on a burst begun
// after a quiet while.
bool _pics_budget_ready(DataDecodeBudget& b, int64_t now) {
    _pics_budget_now(g_pics.all);
    _pics_budget_earn(b, now, DATA_IMAGE_DECODE_CARRY_US, DATA_IMAGE_DECODE_EARN_EVERY);
    _pics_budget_earn(g_pics.all, now, DATA_IMAGE_DECODE_ALL_CARRY_US, DATA_IMAGE_DECODE_ALL_EARN_EVERY);
    bool const held = !b.decoded || now - b.last_end < DATA_IMAGE_DECODE_HOLD_US;
    if (b.budget_us <= 0 && (held || b.budget_us <= -DATA_IMAGE_DECODE_DEBT_US)) {
        b.asked = true;
        b.last_ask = now;
        return false;
    }
    // Quiet: none of its pictures asked for a while (one waiting asks at
    // every paint).
    if (!b.asked || now - b.last_ask >= DATA_IMAGE_DECODE_QUIET_US) {
        b.burst = true;
        b.burst_from = now;
    }
    b.asked = true;
    b.last_ask = now;
    bool const bursting = b.burst && now - b.burst_from < DATA_IMAGE_DECODE_BURST_US;
    return g_pics.all.budget_us > 0 || bursting;
}

// Charges a decode that ran from `start` to now to the source and to all
// (whose debt is capped: one long decode is its own source's to pay); its
// time earns nothing.
void _pics_budget_spend(DataDecodeBudget& b, int64_t start) {
    for (DataDecodeBudget* o : {&b, &g_pics.all}) {
        int64_t now = _pics_budget_now(*o);
        o->budget_us -= std::max<int64_t>(0, now - start);
        o->earned_from = now;
        o->last_end = now;
        o->decoded = true;
    }
    g_pics.all.budget_us = std::max(g_pics.all.budget_us, -DATA_IMAGE_DECODE_ALL_DEBT_US);
}

// Counts a picture put off; the log tells of it at most once a second, with
// the count so far.
void _pics_log_wait(int w, int h) {
    g_pics.waits++;
    int64_t now = zem_ticks();
    if (g_pics.waits_logged && now - g_pics.wait_log_ms < 1000 && now >= g_pics.wait_log_ms) return;
    zem_log("DataImage: %d x %d picture waits for the decoding budget (%lld pictures put off so far)\n", w, h,
            (long long)g_pics.waits);
    g_pics.waits_logged = g_pics.waits;
    g_pics.wait_log_ms = now;
}

}  // namespace

DataPicture::~DataPicture() {
    if (tex && _pic_current(*this) && glIsTexture(tex)) glDeleteTextures(1, &tex);
    g_pics.held -= charge;
}

int64_t DataImage::bytes_alive() { return g_pics.in_use + g_pics.reserved; }
int64_t DataImage::bytes_held_for(int w, int h, int length) { return _pic_cost(w, h, length, _pics_halved()).held; }
int64_t DataImage::bytes_decoding_for(int w, int h, int length) {
    return _pic_cost(w, h, length, _pics_halved()).decoding;
}
int64_t DataImage::decodes() { return g_pics.decodes; }
int64_t DataImage::waits() { return g_pics.waits; }
int DataImage::cached_unused() { return g_pics.unused; }
int64_t DataImage::cached_unused_bytes() { return g_pics.unused_charge; }

void DataImage::budget_refill(int64_t us) {
    g_pics.fresh_us = us;
    for (auto& e : g_pics.by_source) {
        e.second->budget_us = us;
        e.second->started = false;
    }
    g_pics.all.budget_us = std::max(us, DATA_IMAGE_DECODE_ALL_CARRY_US);
    g_pics.all.started = false;
}

void DataImage::cache_clear() {
    _pics_follow_context();
    while (_pics_evict_one()) {
    }
}

DataImage::DataImage(unsigned char const* bytes, int length) {
    int pw = 0, ph = 0;
    switch (driver_picture_check(bytes, length, DATA_IMAGE_MAX_PIXELS, &pw, &ph)) {
        case PICTURE_OK: break;
        case PICTURE_TOO_LARGE:
            zem_log("DataImage: %d x %d picture refused (at most %lld pixels)\n", pw, ph,
                    (long long)DATA_IMAGE_MAX_PIXELS);
            return;
        case PICTURE_UNKNOWN:
            zem_log("DataImage: %d bytes are not a picture\n", length);
            return;
        case PICTURE_BAD_TABLES:
            zem_log("DataImage: picture refused - %s\n", driver_picture_check_text(PICTURE_BAD_TABLES));
            return;
        case PICTURE_TOO_MANY_SCANS:
        case PICTURE_TOO_MANY_PASSES:
        case PICTURE_PAST_ALLOWANCE:
        case PICTURE_PAST_ROOM:
            break;  // answers of the need and the decode, made when the picture is decoded
    }
    pw_ = pw;
    ph_ = ph;
    budget_ = _pics_budget_of_source();
    hash_ = std::hash<std::string_view>()(std::string_view(reinterpret_cast<char const*>(bytes), size_t(length)));
    Got got = _get(bytes, length);
    bool waits = got == GOT_WAITING || got == GOT_NO_ROOM;
    if (waits) {
        // Laid out at the size its header gives; drawn once decoded.
        natural_w = pw * 0.5f;
        natural_h = ph * 0.5f;
    }
    if (waits || (got == GOT_SHOWN && natural_w > 0)) {
        style.base().w = natural_w;
        style.base().h = natural_h;
    }
}

// Shows the picture of these bytes: from the cache, else decoded when room
// and the budget allow, else waiting (its bytes kept) or refused.
DataImage::Got DataImage::_get(unsigned char const* bytes, int length) {
    _pics_follow_context();
    bool gl = _gfx_is_ready();
    bool halved = gl && _driver_tex_small_screen();
    if (std::shared_ptr<DataPicture> p = _pics_find(bytes, length, hash_, halved)) {
        _show(p);
        return GOT_SHOWN;
    }
    if (!planned_) {
        plan_ = driver_picture_need(bytes, length, 4, &need_);
        planned_ = true;
    }
    PicCost const cost = _pic_cost(pw_, ph_, length, halved, need_.peak);
    int64_t const want = std::max(cost.decoding, want_floor_);
    // A picture refused by its header is refused without room or budget.
    if (plan_ == PICTURE_OK && !reserved_) {
        if (want > DATA_IMAGE_BYTES_MAX) {
            zem_log("DataImage: %d x %d picture refused (it takes %lld bytes, "
                    "pictures of markup at most %lld)\n",
                    pw_, ph_, (long long)want, (long long)DATA_IMAGE_BYTES_MAX);
            return GOT_REFUSED;
        }
        if (!_pics_room(want)) return _wait_for_room(bytes, length);
        reserved_ = true;
        charge = want;
        g_pics.reserved += want;
    }
    int64_t const start = _pics_budget_now(*budget_);
    // A picture refused by its header costs no decoding.
    if (plan_ == PICTURE_OK && !_pics_budget_ready(*budget_, start)) {
        if (wait_bytes_.empty()) wait_bytes_.assign(reinterpret_cast<char const*>(bytes), size_t(length));
        if (!wait_counted_) {
            wait_counted_ = true;
            _pics_log_wait(pw_, ph_);  // once a picture, not at every try
        }
        return GOT_WAITING;
    }
    unsigned char* decoded = nullptr;
    PictureDecode d;
    if (plan_ != PICTURE_OK) {
        zem_log("DataImage: picture refused - %s\n", driver_picture_check_text(plan_));
    } else {
        g_pics.decodes++;
        // The decoder may take the room the other pictures leave.
        int64_t const room = DATA_IMAGE_BYTES_MAX - (g_pics.held + g_pics.reserved - charge) - length;
        decoded = driver_picture_decode_need(bytes, length, 4, need_, room, &d);
        int64_t const most = length + std::min(need_.allowance, DATA_IMAGE_BYTES_MAX - length);
        if (d.refused == PICTURE_PAST_ROOM && want < most) {
            // More room may come: wait for what the decoder may take. The
            // time it took is paid all the same.
            _pics_budget_spend(*budget_, start);
            want_floor_ = most;
            g_pics.reserved -= charge;
            reserved_ = false;
            charge = 0;
            return _wait_for_room(bytes, length);
        }
        if (d.refused != PICTURE_OK)
            zem_log("DataImage: picture refused - %s\n", d.why);
        else if (!decoded)
            zem_log("DataImage: picture does not decode - %s\n", d.why);
    }
    auto p = std::make_shared<DataPicture>();
    p->bytes.assign(reinterpret_cast<char const*>(bytes), size_t(length));
    p->hash = hash_;
    p->generation = gfx_generation();
    p->context = _gl_context();
    p->gl = gl;
    p->halved = halved;
    if (decoded) {
        p->w = d.w;
        p->h = d.h;
        int iw = 0, ih = 0, tw = 0, th = 0;
        p->tex = _driver_tex_load_from_data(decoded, d.w, d.h, &iw, &ih, &tw, &th);
        if (p->tex) {
            p->u = float(iw) / float(tw);
            p->v = float(ih) / float(th);
        }
        stbi_image_free(decoded);
    }
    _pics_budget_spend(*budget_, start);
    // The reservation becomes the picture's own charge.
    g_pics.reserved -= charge;
    reserved_ = false;
    charge = 0;
    p->charge = p->w > 0 ? _pic_cost(p->w, p->h, length, halved).held : int64_t(length);
    g_pics.held += p->charge;
    if (g_pics.by_hash.count(p->hash) < PICS_SAME_HASH_MAX) {
        g_pics.by_hash.emplace(p->hash, p);
        _pic_unused_add(*p, 1);  // unused until shown just below
    } else {
        p->cached = false;
    }
    _show(p);
    return GOT_SHOWN;
}

// Keeps the bytes of a picture that finds no room; it is tried again at
// every paint until room is free.
DataImage::Got DataImage::_wait_for_room(unsigned char const* bytes, int length) {
    if (wait_bytes_.empty()) {
        zem_log("DataImage: %d x %d picture waits for room "
                        "(pictures of markup hold %lld bytes already)\n",
                        pw_, ph_, (long long)(g_pics.in_use + g_pics.reserved));
        wait_bytes_.assign(reinterpret_cast<char const*>(bytes), size_t(length));
    }
    return GOT_NO_ROOM;
}

void DataImage::_show(std::shared_ptr<DataPicture> const& p) {
    if (reserved_) {
        g_pics.reserved -= charge;
        reserved_ = false;
    }
    wait_bytes_.clear();
    wait_bytes_.shrink_to_fit();
    wait_counted_ = false;
    if (p->users++ == 0) {
        g_pics.in_use += p->charge;
        if (p->cached) _pic_unused_add(*p, -1);
    }
    pic_ = p;
    charge = p->charge;
    tex = p->tex;
    u = p->u;
    v = p->v;
    natural_w = p->w * 0.5f;
    natural_h = p->h * 0.5f;
}

// Lets go of the picture shown or the bytes kept while waiting.
void DataImage::_drop() {
    if (reserved_) {
        g_pics.reserved -= charge;
        reserved_ = false;
    }
    if (pic_) {
        if (--pic_->users == 0) {
            g_pics.in_use -= pic_->charge;
            if (pic_->cached) _pic_unused_add(*pic_, 1);
        }
        pic_.reset();
        _pics_trim();
    }
    charge = 0;
    tex = 0;
}

void DataImage::paint() {
    if (pic_ && !_pic_current(*pic_)) {
        // The texture went with an old GL context: make it again, from the
        // cache when another image has already, else decoded afresh.
        PictureBytes bytes = pic_->bytes;
        bool decoded = pic_->w > 0;
        _drop();
        if (decoded) _get(reinterpret_cast<unsigned char const*>(bytes.data()), int(bytes.size()));
    } else if (!wait_bytes_.empty()) {
        // The kept bytes serve as they are: they are let go only once shown.
        // A picture waiting for room asks again here, so it shows once the
        // page that held the room is gone.
        Got got = _get(reinterpret_cast<unsigned char const*>(wait_bytes_.data()), int(wait_bytes_.size()));
        if (got == GOT_REFUSED) {
            wait_bytes_.clear();
            wait_bytes_.shrink_to_fit();
        }
        if (got == GOT_REFUSED || (got == GOT_SHOWN && pic_ && pic_->w == 0)) {
            // Its header promised a size its bytes did not keep, or it is
            // refused after all: no size, as for bytes refused at once.
            natural_w = natural_h = 0;
            style.base().w = 0;
            style.base().h = 0;
        }
    }
    if (tex) gfx_tex_blit2(tex, 0, 0, u, v, 0, 0, content_w, content_h);
}

DataImage::~DataImage() { _drop(); }
