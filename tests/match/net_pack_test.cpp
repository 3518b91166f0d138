/*
 * Checks the match's wire format and message queues in memory, with no connection opened.
 * Run-length packing is tested first, against exact bytes, then by round trips, broken input and
 * the size limit. The frame tests build on it: a fixed 64-byte header and a payload are packed as
 * one string, so each frame test unpacks or parses what the packer made. The last two cover the
 * numbers read out of text messages and the order in which a Net hands out what it received. No
 * state is shared between tests, so they run in any order.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kestro_sync.h"
#include "net.h"

namespace {

// Takes ints because a value such as 0xFF in a braced list of char would not compile where char is
// signed. Appending one at a time also keeps zero bytes, which a C string literal would end at.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s += char(c);
    return s;
}

// A control byte with the high bit set repeats the next byte by its low seven bits; without it,
// that many literal bytes follow. So 200 b's become 0xFF (127 times) and 0xC9 (73 times), each
// followed by b.
TEST(NetPack, GoldenVectors) {
    struct {
        std::string plain;
        std::string coded;
    } const cases[] = {
        {bytes({0x61, 0x61, 0x61, 0x62}), bytes({0x83, 0x61, 0x01, 0x62})},
        {bytes({0x61, 0x62, 0x63, 0x64, 0x64, 0x64}), bytes({0x03, 0x61, 0x62, 0x63, 0x83, 0x64})},
        {std::string(200, 'b'), bytes({0xFF, 'b', 0xC9, 'b'})},
        {"", ""},
        {"a", bytes({0x01, 'a'})},
        {"aa", bytes({0x82, 'a'})},
        // Two equal bytes inside literal data stay literal; three end it.
        {"xaay", bytes({0x04, 'x', 'a', 'a', 'y'})},
        {"xaaay", bytes({0x01, 'x', 0x83, 'a', 0x01, 'y'})},
        {std::string(127, 'c'), bytes({0xFF, 'c'})},
        {std::string(128, 'c'), bytes({0xFF, 'c', 0x01, 'c'})},
        {std::string(129, 'c'), bytes({0xFF, 'c', 0x82, 'c'})},
    };
    for (auto const& c : cases) {
        // The exact bytes are pinned because a round trip alone would still pass if both
        // directions changed their format together.
        EXPECT_EQ(net_pack(c.plain), c.coded) << c.plain.size();
        EXPECT_EQ(net_unpack(c.coded), c.plain) << c.plain.size();
    }
}

TEST(NetPack, LiteralRunsStopAt127) {
    std::string plain;
    for (int i = 0; i < 300; ++i) plain += char(i % 2 ? 'y' : i);  // odd and even bytes: never equal neighbours
    // With no runs, the 300 bytes code as literals of 127, 127 and 46. Each has one control byte
    // before it, so these sit at 0, 128 and 256.
    std::string coded = net_pack(plain);
    ASSERT_GE(coded.size(), 3u);
    EXPECT_EQ((unsigned char)coded[0], 127);
    EXPECT_EQ((unsigned char)coded[128], 127);
    EXPECT_EQ((unsigned char)coded[256], 300 - 254);
    EXPECT_EQ(net_unpack(coded), plain);
}

TEST(NetPack, RandomRoundTrips) {
    // The fixed seed gives the same strings on each run, so a failing round number can be
    // reproduced.
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        // The length may be 0, so an empty string must count as success and not as a refusal.
        size_t n = rng() % 2000;
        int alphabet = 1 + int(rng() % 4);  // small alphabets make runs
        std::string s(n, '\0');
        // Yields only 0, 85, 170 and 255, so zero bytes and bytes with the high bit set both pass
        // through as data.
        for (char& c : s) c = char(rng() % unsigned(alphabet) * 85);
        std::string coded;
        ASSERT_TRUE(net_pack(s, &coded));
        std::string back;
        ASSERT_TRUE(net_unpack(coded, &back));
        ASSERT_EQ(back, s) << round;
    }
}

// Damaged input is not an error here: the decoder keeps what it could read. A repeat of zero still
// consumes its byte; otherwise the z after 0x80 would be taken for a control byte and q would not
// come out alone.
TEST(NetPack, DecoderTakesWhatIsThere) {
    struct {
        std::string coded;
        std::string plain;
    } const cases[] = {
        {bytes({0x85}), ""},                             // repeat with no byte
        {bytes({0x01, 'a', 0x85}), "a"},
        {bytes({0x05, 'a', 'b'}), "ab"},                 // literal cut short
        {bytes({0x00, 0x80, 'z', 0x01, 'q'}), "q"},      // empty runs
        {bytes({0x80}), ""},
    };
    for (auto const& c : cases) EXPECT_EQ(net_unpack(c.coded), c.plain);
}

// Neither direction may silently cut a frame at the packing limit.
TEST(NetPack, OversizedIsRefusedNotCut) {
    // Random bytes hold few runs, so the control bytes make the coded form longer than the plain
    // one. The plain size is just within the limit; it is the coded size that is refused.
    std::mt19937 rng(3);
    std::string big(NET_PACK_MAX, '\0');
    for (char& c : big) c = char(rng());
    // Starts non-empty to show that a refusal clears the output, leaving no stale bytes for a
    // caller to send.
    std::string out = "junk";
    EXPECT_FALSE(net_pack(big, &out));
    EXPECT_TRUE(out.empty());

    std::string bomb;
    // Only 1,200 coded bytes, but 600 runs of 127 unpack past the limit, so the decoder must check
    // its output size and not just its input.
    for (int i = 0; i < 600; ++i) bomb += bytes({0xFF, 'x'});  // 76,200 bytes
    EXPECT_FALSE(net_unpack(bomb, &out));
    EXPECT_TRUE(out.empty());

    // Exactly at the limit is fine.
    std::string full(NET_PACK_MAX, 'y');
    ASSERT_TRUE(net_pack(full, &out));
    std::string back;
    EXPECT_TRUE(net_unpack(out, &back));
    EXPECT_EQ(back.size(), size_t(NET_PACK_MAX));

    NetMessage m("", "", "I", big, 1);
    EXPECT_EQ(net_build(m), "");

    // One byte past the limit codes small but would be refused on arrival:
    // the sender refuses it.
    std::string over(NET_PACK_MAX + 1, 'y');
    EXPECT_FALSE(net_pack(over, &out));
    EXPECT_TRUE(out.empty());
    // The header counts towards the limit: one payload byte more than NET_PACK_MAX less the header
    // is refused, and exactly that much is accepted on the next line.
    EXPECT_EQ(net_build(NetMessage("", "", "I", std::string(NET_PACK_MAX - NET_HEADER_SIZE + 1, 'a'), 1)), "");
    EXPECT_NE(net_build(NetMessage("", "", "I", std::string(NET_PACK_MAX - NET_HEADER_SIZE, 'a'), 1)), "");
}

// The texts sit at offsets 0, 16, 32 and 48, each in 16 bytes with a closing NUL, and the payload
// starts at 64. A 3-byte payload therefore makes 67. The long type loses all past 15 characters,
// while the payload keeps its inner NUL because its length is explicit.
TEST(NetFrame, LayoutAndParse) {
    std::string coded;
    ASSERT_TRUE(net_frame("u1", "Alice", "tok", "averyveryverylongtype", std::string("p\0q", 3), &coded));
    std::string raw = net_unpack(coded);
    ASSERT_EQ(raw.size(), 67u);
    EXPECT_EQ(raw.substr(0, 3), std::string("u1\0", 3));
    EXPECT_EQ(raw.substr(16, 6), std::string("Alice\0", 6));
    EXPECT_EQ(raw.substr(32, 4), std::string("tok\0", 4));
    EXPECT_EQ(raw.substr(48, 16), std::string("averyveryverylo\0", 16));

    NetFrame f;
    ASSERT_TRUE(net_parse(reinterpret_cast<unsigned char const*>(coded.data()), coded.size(), &f));
    EXPECT_EQ(f.uid, "u1");
    EXPECT_EQ(f.name, "Alice");
    EXPECT_EQ(f.token, "tok");
    EXPECT_EQ(f.type, "averyveryverylo");
    EXPECT_EQ(f.payload, std::string("p\0q", 3));

    // net_build leaves the uid and name fields blank even though the message carries x and y; only
    // the type and data travel.
    std::string server = net_unpack(net_build(NetMessage("x", "y", "S", "abc", 1)));
    ASSERT_EQ(server.size(), 67u);
    EXPECT_EQ(server.substr(0, 48), std::string(48, '\0'));
    EXPECT_EQ(server[48], 'S');
    EXPECT_EQ(server.substr(64), "abc");
}

TEST(NetFrame, HostileHeaders) {
    // Header texts without NULs are cut at 15 characters, not read past.
    std::string raw(64, 'A');
    raw += "data";
    // Packed directly because net_frame closes an overlong text with a NUL itself and could not
    // produce this header.
    std::string coded = net_pack(raw);
    NetFrame f;
    ASSERT_TRUE(net_parse(reinterpret_cast<unsigned char const*>(coded.data()), coded.size(), &f));
    EXPECT_EQ(f.uid, std::string(15, 'A'));
    EXPECT_EQ(f.type, std::string(15, 'A'));
    EXPECT_EQ(f.payload, "data");

    // Unpacks without trouble but is one byte short of a header, so it is refused and not padded.
    std::string shortf = net_pack(std::string(63, 'B'));
    EXPECT_FALSE(net_parse(reinterpret_cast<unsigned char const*>(shortf.data()), shortf.size(), &f));
    EXPECT_FALSE(net_parse(nullptr, 0, &f));
}

// The numbers of text messages, with the bounds of each side: the server's
// orders take ints, the client's redirects and echoes magnitudes below 9e15.
TEST(NetNumbers, EachSideAcceptsItsRange) {
    // Fractions are dropped toward zero, so -0.7 reads as 0 and 2147483647.9 still fits an int.
    // Text after the wanted count is ignored, but too few numbers, a comma between them or a NUL
    // before the second refuses the whole text.
    struct Case {
        std::string text;
        int count;
        bool client, server;          // accepted by that side
        std::vector<long long> want;  // the values, wherever accepted
    } const cases[] = {
        {"1 2 3", 3, true, true, {1, 2, 3}},
        {"  7   8", 2, true, true, {7, 8}},
        {"1 2 extra", 2, true, true, {1, 2}},
        {"\t4", 1, true, true, {4}},  // strtod skips its own white space
        {"-0.7 2.9 1e3 0x10", 4, true, true, {0, 2, 1000, 16}},
        {"", 1, false, false, {}},
        {"   ", 1, false, false, {}},
        {"", 0, true, true, {}},
        {"1", 2, false, false, {}},
        {"1,2", 2, false, false, {}},
        {"abc", 1, false, false, {}},
        {std::string("1\0 2", 4), 2, false, false, {}},
        {"nan", 1, false, false, {}},
        {"inf", 1, false, false, {}},
        {"-inf", 1, false, false, {}},
        {"2147483647", 1, true, true, {2147483647}},
        {"2147483647.9", 1, true, true, {2147483647}},
        {"2147483648", 1, true, false, {2147483648LL}},
        {"-2147483648.9", 1, true, true, {-2147483648LL}},
        {"-2147483649", 1, true, false, {-2147483649LL}},
        {"8999999999999999", 1, true, false, {8999999999999999LL}},
        {"-8999999999999999", 1, true, false, {-8999999999999999LL}},
        {"9e15", 1, false, false, {}},
        {"-9e15", 1, false, false, {}},
        {"1e300", 1, false, false, {}},
    };
    for (Case const& c : cases) {
        // Four is the largest count in the table; a case asking for more needs larger arrays here.
        long long client[4] = {}, server[4] = {};
        bool client_ok = net_read_numbers(c.text, c.count, -KESTRO_CLIENT_NUMBER_LIMIT,
                                          KESTRO_CLIENT_NUMBER_LIMIT, client);
        bool server_ok =
            net_read_numbers(c.text, c.count, KESTRO_ORDER_NUMBER_LO, KESTRO_ORDER_NUMBER_HI, server);
        EXPECT_EQ(client_ok, c.client) << c.text;
        EXPECT_EQ(server_ok, c.server) << c.text;
        for (size_t i = 0; i < c.want.size(); ++i) {
            if (client_ok) {
                EXPECT_EQ(client[i], c.want[i]) << c.text;
            }
            if (server_ok) {
                EXPECT_EQ(server[i], c.want[i]) << c.text;
            }
        }
    }
}

// A message received halfway through draining must come after those already waiting. Taking the
// last one empties the inbox and returns inbox_read to 0 at once, before a further poll reports
// that nothing is left.
TEST(NetInbox, PollDrainsInOrderAndEmpties) {
    Net n;
    n.receive("a", "t1", "1");
    n.receive("b", "t2", "2");
    NetMessage m;
    ASSERT_TRUE(n.poll(&m));
    EXPECT_EQ(m.type, "t1");
    n.receive("c", "t3", "3");  // arrives while draining
    ASSERT_TRUE(n.poll(&m));
    EXPECT_EQ(m.type, "t2");
    ASSERT_TRUE(n.poll(&m));
    EXPECT_EQ(m.type, "t3");
    EXPECT_EQ(m.flags, 0);
    EXPECT_TRUE(n.inbox.empty());
    EXPECT_EQ(n.inbox_read, 0);
    EXPECT_FALSE(n.poll(&m));

    n.send("hello", 1);
    ASSERT_EQ(n.outbox.size(), 1u);
    EXPECT_EQ(n.outbox[0].type, "message");
    EXPECT_EQ(n.outbox[0].uid, "");
    EXPECT_EQ(n.outbox[0].data, "hello");
}

}  // namespace
