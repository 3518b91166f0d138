/* The pictures' memory: see zem_stb_memory.h. */
#include "zem_stb_memory.h"

#include <limits.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <malloc.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEM_STB_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZEM_STB_ASAN 1
#endif

/* Before each block: its size and the account it is charged to (0: none).
 * The union keeps the block after it aligned as malloc's own. */
typedef union ZemStbHead {
    struct {
        size_t size;
        unsigned long long account;
    } h;
    max_align_t align;
} ZemStbHead;

/* The account open, and the thread it charges: pictures are decoded on one
 * thread at a time, and blocks other threads take meanwhile are charged to
 * none. (Not a thread-local: the program's own static TLS is kept small,
 * for the GL driver's thread-locals are loaded into what is left of it.) */
static _Atomic(ZemStbAccount*) zem_stb_open;
static atomic_ullong zem_stb_accounts;

static ZemStbAccount* zem_stb_current(void) {
    ZemStbAccount* a = atomic_load_explicit(&zem_stb_open, memory_order_acquire);
    return a && pthread_equal(a->thread, pthread_self()) ? a : NULL;
}

void zem_stb_account_open(ZemStbAccount* a, long long limit) {
    a->limit = limit;
    a->taken = a->peak = a->asked = 0;
    a->id = atomic_fetch_add(&zem_stb_accounts, 1) + 1;
    a->thread = pthread_self();
    a->outer = zem_stb_current();
    atomic_store_explicit(&zem_stb_open, a, memory_order_release);
}

void zem_stb_account_close(ZemStbAccount* a) {
    if (zem_stb_current() == a) atomic_store_explicit(&zem_stb_open, a->outer, memory_order_release);
}

long long zem_stb_block_bytes(size_t size) { return (long long)(size + sizeof(ZemStbHead)); }

/* Whether the account may hold `more` bytes more (less when negative). */
static int zem_stb_charge(ZemStbAccount* a, long long more) {
    if (more > 0 && more > a->limit - a->taken) {
        if (!a->asked) a->asked = a->taken + more;
        return 0;
    }
    a->taken += more;
    if (a->taken > a->peak) a->peak = a->taken;
    return 1;
}

/* The open account a block is charged to, if any. */
static ZemStbAccount* zem_stb_owner(unsigned long long id) {
    for (ZemStbAccount* a = zem_stb_current(); a && id; a = a->outer)
        if (a->id == id) return a;
    return NULL;
}

/* Sizes no picture can need (the largest picture decodes to 128 MiB),
 * refused before the heap is asked: 1 TiB. */
#define ZEM_STB_SIZE_MAX ((size_t)1 << 40)

/* --- Blocks, from the C library's heap -----------------------------------
 * Every block comes from malloc, so the allocator's own sliding thresholds
 * see the pictures' large blocks as they always did (the GL driver's
 * per-frame buffers depend on them). What a heap keeps of freed blocks is
 * given back here, where the pictures free it: once ZEM_STB_GIVE_BYTES of
 * large blocks were freed since the last time, the free pages of the heap
 * are handed back to the system (malloc_trim). */

static atomic_size_t zem_stb_freed;

void zem_stb_give_back(void) {
    atomic_store(&zem_stb_freed, 0);
#ifndef ZEM_STB_ASAN
    malloc_trim(0);
#endif
}

/* A large block of `bytes` was freed (or moved). */
static void zem_stb_freed_large(size_t bytes) {
    if (bytes < ZEM_STB_LARGE_BYTES) return;
    size_t const before = atomic_fetch_add(&zem_stb_freed, bytes);
    if (before + bytes >= ZEM_STB_GIVE_BYTES) zem_stb_give_back();
}

static ZemStbHead* zem_stb_block_new(size_t bytes) { return malloc(bytes); }

static void zem_stb_block_delete(ZemStbHead* head) {
    size_t const bytes = (size_t)zem_stb_block_bytes(head->h.size);
    free(head);
    zem_stb_freed_large(bytes);
}

/* The block of `head` made `bytes` long, its contents kept up to the
 * shorter size; null (the block as it was) when there is no memory. */
static ZemStbHead* zem_stb_block_resize(ZemStbHead* head, size_t bytes) {
    size_t const old = (size_t)zem_stb_block_bytes(head->h.size);
    ZemStbHead* moved = realloc(head, bytes);
    if (moved && (moved != head || bytes < old)) zem_stb_freed_large(moved != head ? old : old - bytes);
    return moved;
}

/* --- The decoder's blocks, charged to the account open ------------------ */

/* A block charged to `a` (none when null). */
static void* zem_stb_malloc_for(ZemStbAccount* a, size_t size) {
    if (size > ZEM_STB_SIZE_MAX) {
        if (a && !a->asked) a->asked = LLONG_MAX;
        return NULL;
    }
    long long const bytes = zem_stb_block_bytes(size);
    if (a && !zem_stb_charge(a, bytes)) return NULL;
    ZemStbHead* head = zem_stb_block_new((size_t)bytes);
    if (!head) {
        if (a) a->taken -= bytes;
        return NULL;
    }
    head->h.size = size;
    head->h.account = a ? a->id : 0;
    return head + 1;
}

void* zem_stb_malloc(size_t size) { return zem_stb_malloc_for(zem_stb_current(), size); }

void* zem_picture_malloc(size_t size) { return zem_stb_malloc_for(NULL, size); }

void* zem_stb_realloc(void* p, size_t size) {
    if (!p) return zem_stb_malloc(size);
    ZemStbAccount* a = zem_stb_current();
    ZemStbHead* head = (ZemStbHead*)p - 1;
    if (size > ZEM_STB_SIZE_MAX) {
        if (a && !a->asked) a->asked = LLONG_MAX;
        return NULL;
    }
    long long const bytes = zem_stb_block_bytes(size);
    long long const old = zem_stb_block_bytes(head->h.size);
    ZemStbAccount* owner = zem_stb_owner(head->h.account);
    /* A block of an outer account (or none) moves to this one. */
    long long const more = owner == a ? bytes - old : bytes;
    if (a && !zem_stb_charge(a, more)) return NULL;
    ZemStbHead* moved = zem_stb_block_resize(head, (size_t)bytes);
    if (!moved) {
        if (a) a->taken -= more;
        return NULL;
    }
    if (owner && owner != a) owner->taken -= old;
    moved->h.size = size;
    if (a) moved->h.account = a->id;
    return moved + 1;
}

void zem_stb_free(void* p) {
    if (!p) return;
    ZemStbHead* head = (ZemStbHead*)p - 1;
    ZemStbAccount* owner = zem_stb_owner(head->h.account);
    if (owner) owner->taken -= zem_stb_block_bytes(head->h.size);
    zem_stb_block_delete(head);
}
