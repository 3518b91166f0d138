/*
 * Checks the MD5 code through both of its interfaces: the one-shot md5_digest, which writes hex
 * text, and the init, append, finish sequence, which yields 16 raw bytes. Known digests pin the
 * one-shot form, which then serves as the reference for messages fed in pieces, with hex turning
 * the raw bytes into comparable text.
 */
#include <gtest/gtest.h>

#include <string>

#include "md5.h"

namespace {

// The high four bits come first, so 0x0c becomes "0c", the same form md5_digest writes.
std::string hex(unsigned char const* d) {
    static char const* h = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        s += h[d[i] >> 4];
        s += h[d[i] & 15];
    }
    return s;
}

std::string digest(std::string const& s) {
    // 32 hex digits and the closing NUL.
    char out[33];
    md5_digest(out, s.data(), int(s.size()));
    return out;
}

TEST(Md5, Rfc1321TestSuite) {
    struct {
        char const* in;
        char const* want;
    } const cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (auto const& c : cases) EXPECT_EQ(digest(c.in), c.want) << '"' << c.in << '"';
}

TEST(Md5, DigestIsLowerHexAndNulTerminated) {
    char out[40];
    // The filler makes stray writes visible: byte 33 must still be 'Z' afterwards.
    memset(out, 'Z', sizeof out);
    md5_digest(out, "abc", 3);
    EXPECT_EQ(out[32], '\0');
    EXPECT_EQ(out[33], 'Z');
    for (int i = 0; i < 32; ++i) EXPECT_TRUE(isdigit(out[i]) || (out[i] >= 'a' && out[i] <= 'f'));
    // Bytes after a NUL still count.
    EXPECT_NE(digest(std::string("a\0b", 3)), digest("a"));
    // A negative length hashes nothing.
    md5_digest(out, "abc", -5);
    EXPECT_STREQ(out, "d41d8cd98f00b204e9800998ecf8427e");
}

// Feeding the same message in two pieces, split around the padding and block
// boundaries, must give the one-shot digest.
TEST(Md5, IncrementalAppendAcrossBlockBoundaries) {
    std::string msg;
    // The pattern repeats every 53 characters, not 64, so swapped or repeated blocks would change
    // the digest.
    for (int i = 0; i < 200; ++i) msg += char('A' + (i * 7) % 53);
    // Padding takes at least 9 bytes: 55 + 9 fills one 64-byte block exactly, while 56 needs a
    // second. 119 and 120 do the same one block later.
    for (int total : {55, 56, 57, 63, 64, 65, 119, 120, 128, 129, 200}) {
        std::string m = msg.substr(0, size_t(total));
        std::string want = digest(m);
        for (int split : {0, 1, 55, 56, 63, 64, 65}) {
            if (split > total) continue;
            md5_state_s st;
            unsigned char d[16];
            md5_init(&st);
            md5_append(&st, reinterpret_cast<unsigned char const*>(m.data()), split);
            // An empty append with a null pointer must leave the state as it is.
            md5_append(&st, nullptr, 0);
            md5_append(&st, reinterpret_cast<unsigned char const*>(m.data()) + split, total - split);
            md5_finish(&st, d);
            EXPECT_EQ(hex(d), want) << "total " << total << " split " << split;
        }
        // Byte by byte.
        md5_state_s st;
        unsigned char d[16];
        md5_init(&st);
        for (int i = 0; i < total; ++i)
            md5_append(&st, reinterpret_cast<unsigned char const*>(m.data()) + i, 1);
        md5_finish(&st, d);
        EXPECT_EQ(hex(d), want) << "bytewise " << total;
    }
}

TEST(Md5, MillionA) {
    // Exactly 15,625 full blocks, so the padding gets a block of its own.
    std::string m(1000000, 'a');
    EXPECT_EQ(digest(m), "7707d6ae4e027c70eea2a935c2296f21");
}

}  // namespace
