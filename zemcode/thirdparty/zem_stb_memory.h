/* The pictures' memory: the image decoder's blocks, the file bytes a
 * picture is decoded from, the levels its upload makes and the encoded
 * bytes a markup picture keeps. Blocks come from the C library's heap, as
 * the rest of the program's memory does; the heap keeps what is freed
 * there resident, so once the pictures have freed ZEM_STB_GIVE_BYTES of
 * large blocks (ZEM_STB_LARGE_BYTES or more, header included) the heap's
 * free pages are given back to the system. Nothing of the allocator's
 * settings is changed.
 *
 * stb_image allocates through these (see
 * zem_stb.c), so a decode can be given an allowance: while an account is
 * open, every block the decoder takes on the thread that opened it is
 * charged to it (one thread decodes at a time), and a
 * request that would take the account past its limit gets no memory, which
 * the decoder reports as a failure of its own. Blocks carry a small header
 * with their size and the account they were charged to (the decoder frees
 * without a size); a block freed after its account closed, or taken with no
 * account open, is charged to none. Accounts nest (the inner one charges). */
#pragma once

#include <pthread.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZemStbAccount {
    long long limit;  /* bytes the decoder may hold at once */
    long long taken;  /* bytes it holds now, headers included */
    long long peak;   /* the most it held */
    long long asked;  /* what it would have held with the first request refused; 0 if none */
    unsigned long long id;
    pthread_t thread;
    struct ZemStbAccount* outer;
} ZemStbAccount;

/* Opens an account of `limit` bytes for this thread's decodes; closes it
 * (the account then tells its peak and whether a request was refused). */
void zem_stb_account_open(ZemStbAccount* account, long long limit);
void zem_stb_account_close(ZemStbAccount* account);

/* Bytes a block of `size` bytes is charged: its size and our header. */
long long zem_stb_block_bytes(size_t size);

/* Bytes of the JPEG decoder's state, allocated whole for each decode
 * (defined with the decoder, in zem_stb.c). */
size_t zem_stb_jpeg_state_bytes(void);

/* Blocks whose size with the header reaches this are large; the heap's free
 * pages are given back each time the large blocks freed reach
 * ZEM_STB_GIVE_BYTES. */
#define ZEM_STB_LARGE_BYTES ((size_t)128 * 1024)
#define ZEM_STB_GIVE_BYTES ((size_t)16 << 20)

/* Gives the heap's free pages back to the system now, and starts the
 * count of freed large blocks afresh. */
void zem_stb_give_back(void);

/* Each returns null when the system gives no memory, or for a size no
 * picture can take; a failed realloc leaves the block as it was. */
void* zem_stb_malloc(size_t size);
void* zem_stb_realloc(void* p, size_t size);
void zem_stb_free(void* p);

/* A block of the pictures' memory charged to no account, even while one
 * is open (the file bytes a loader decodes, the upload's levels); freed
 * with zem_stb_free. */
void* zem_picture_malloc(size_t size);

#ifdef __cplusplus
}
#endif
