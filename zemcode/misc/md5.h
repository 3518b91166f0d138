// MD5 message digest (RFC 1321).
//
// Use md5_init once, md5_append any number of times, md5_finish once; the
// state is then used up. The state belongs to the caller (usually a local).
// md5_digest is the one-call form that writes 32 lower-case hex characters.
#pragma once

#include <cstddef>

struct md5_state_s {
    unsigned int count[2];     // message length in bits, low word first
    unsigned int abcd[4];      // chaining values A, B, C, D
    unsigned char buf[64];     // the partial input block
};
static_assert(sizeof(md5_state_s) == 88, "md5_state_s layout");
static_assert(offsetof(md5_state_s, abcd) == 8, "md5_state_s layout");
static_assert(offsetof(md5_state_s, buf) == 24, "md5_state_s layout");

// Zero count, standard initial chaining values.
void md5_init(md5_state_s* pms);
// Adds nbytes bytes; a count of 0 or less does nothing.
void md5_append(md5_state_s* pms, unsigned char const* data, int nbytes);
// Pads, appends the bit count and writes the 16 digest bytes to digest.
void md5_finish(md5_state_s* pms, unsigned char* digest);

// MD5 of len bytes at data as 32 lower-case hex characters plus a NUL in
// out, which must hold 33 bytes. A negative len counts as 0.
void md5_digest(char* out, void const* data, int len);
