// Slots of the item table, the model reset, the match's random generator and
// the hooks. The scratch record handed out by a full table is private to this
// file and zeroed each time it is handed out, so a caller that writes into it
// never disturbs the table (slot 0 included) or a later caller.
#include "kestro.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <type_traits>

#include "zem_log.h"

namespace {

struct KestroState {
    KestroHooks hooks = {nullptr, nullptr, nullptr};
    Item scratch = {};
    void (*presentation_reset)() = nullptr;
};

KestroState g_kestro;

}  // namespace

void kestro_hooks_set(KestroHooks const& hooks) { g_kestro.hooks = hooks; }

KestroHooks const& kestro_hooks() { return g_kestro.hooks; }

void kestro_presentation_reset_set(void (*fn)()) { g_kestro.presentation_reset = fn; }

void kestro_seed(Kestro& k, uint64_t seed) { k.rng = seed; }

int kestro_rand(Kestro& k) {
    // splitmix64: one add and a mix per draw, any state (zero too) is fine.
    k.rng += 0x9E3779B97F4A7C15ull;
    uint64_t z = k.rng;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<int>(z >> 33);
}

// The model's plain fields run up to its sync tables, which a reset keeps.
static_assert(std::is_standard_layout<Kestro>::value, "offsetof(Kestro, ...) is sound");
static_assert(offsetof(Kestro, sync) >= offsetof(Kestro, rng) + sizeof(Kestro::rng),
              "the sync tables are the model's last field");

void sys_init(Kestro& k) {
    uint32_t serial = k.item_serial;
    uint64_t rng = k.rng;
    std::memset(static_cast<void*>(&k), 0, offsetof(Kestro, sync));
    k.item_serial = serial;
    k.rng = rng;
    k.first_free = 1;
    k.top = 1;
    k.start_time = static_cast<int32_t>(std::time(nullptr));
    k.bkgr_zoom = 1.0f;
    k.bkgr_stars = 1;
    if (g_kestro.presentation_reset) g_kestro.presentation_reset();
    if (g_kestro.hooks.reset) g_kestro.hooks.reset(k);
}

Item& item_init(Kestro& k) {
    int start = k.first_free < 1 ? 1 : k.first_free;
    for (int i = start; i < KESTRO_ITEMS; i++) {
        Item& it = k.items[i];
        if (it.in_use != 0) continue;
        std::memset(static_cast<void*>(&it), 0, sizeof(Item));
        it.n = i;
        it.in_use = 1;
        it.sync_id = ++k.item_serial;
        it.replicate = 1;
        it.dirty = 1;
        k.count++;
        k.first_free = i + 1;
        if (i >= k.top) k.top = i + 1;
        return it;
    }
    std::memset(static_cast<void*>(&g_kestro.scratch), 0, sizeof(Item));
    return g_kestro.scratch;
}

void item_deinit(Kestro& k, Item& item) {
    item.in_use = 0;
    int n = item.n;
    if (n <= 0 || n >= KESTRO_ITEMS || &k.items[n] != &item) {
        item.n = 0;
        return;
    }
    k.count--;
    if (n < k.first_free) k.first_free = n;
    if (n == k.top - 1 && k.top >= 2) {
        int t = n - 1;
        while (t >= 1 && k.items[t].in_use == 0) t--;
        if (t >= 1) k.top = t + 1;
    }
    item.n = 0;
}

bool kestro_in_clip(Kestro const& k, float x, float y) {
    float cx = k.clip[0], cy = k.clip[1], cw = k.clip[2], ch = k.clip[3];
    if (!(cw > 0 && ch > 0)) return true;
    return cx <= x && x < cx + cw && cy <= y && y < cy + ch;
}

void kestro_sound_at(Kestro const& k, char const* name, float x, float y) {
    if (kestro_in_clip(k, x, y)) kestro_sound(name);
}

void kestro_sound(char const* name) {
    if (!g_kestro.hooks.play_sound || !name) return;
    char buf[64];
    std::snprintf(buf, sizeof(buf), "sfx-%s", name);
    g_kestro.hooks.play_sound(buf);
}

bool kestro_text_set(char* field, size_t size, char const* text) {
    if (size == 0) return false;
    std::memset(field, 0, size);
    if (!text) return true;
    size_t len = std::strlen(text);
    bool fits = len < size;
    if (!fits) len = size - 1;
    std::memcpy(field, text, len);
    return fits;
}
