// UTF-8 to UTF-32 of typed text: legal boundaries decode exactly, the first
// fault stops the conversion and leaves the input pointer on it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zem_unicode.h"

namespace {

// The outcome of one call: the returned code, the code points written, and how many source bytes
// the converter moved past. On a fault, that count is the offset of the sequence it stopped on.
struct Result {
    ZemUtfResult code;
    std::vector<uint64_t> out;
    size_t consumed;
};

Result convert(std::string const& in, size_t room = 16) {
    // One element beyond the room holds a sentinel, so an overrun shows up as a changed value. It
    // also keeps the buffer non-empty when room is 0.
    std::vector<uint64_t> buf(room + 1, 0xDEAD);
    auto const* src = reinterpret_cast<unsigned char const*>(in.data());
    auto const* begin = src;
    uint64_t* dst = buf.data();
    // The converter advances both pointers through their addresses, so output and consumed bytes
    // are measured from where src and dst end up.
    ZemUtfResult r = zem_utf8_to_utf32(&src, src + in.size(), &dst, buf.data() + room);
    EXPECT_EQ(buf[room], 0xDEADu) << "wrote past the end";
    return {r, std::vector<uint64_t>(buf.data(), dst), static_cast<size_t>(src - begin)};
}

TEST(DriverUnicode, ConversionTable) {
    // Each failing row starts with a good 'a', so one output and one consumed byte prove that the
    // pointer rests on the faulty lead byte, not inside its sequence. In the good rows, C2 80
    // decodes as (2 << 6) | 0 = 0x80.
    struct Case {
        std::string in;
        ZemUtfResult code;
        std::vector<uint64_t> out;
        size_t consumed;
    } cases[] = {
        {"", ZEM_UTF_OK, {}, 0},
        {"A\x7F", ZEM_UTF_OK, {0x41, 0x7F}, 2},
        {"\xC2\x80\xDF\xBF", ZEM_UTF_OK, {0x80, 0x7FF}, 4},
        {"\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF", ZEM_UTF_OK,
         {0x800, 0xD7FF, 0xE000, 0xFFFF}, 12},
        {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", ZEM_UTF_OK, {0x10000, 0x10FFFF}, 8},
        {"a\xC1\xBF", ZEM_UTF_SOURCE_ILLEGAL, {'a'}, 1},      // overlong two-byte
        {"a\xE0\x9F\xBF", ZEM_UTF_SOURCE_ILLEGAL, {'a'}, 1},  // overlong three-byte
        {"a\xF0\x8F\xBF\xBF", ZEM_UTF_SOURCE_ILLEGAL, {'a'}, 1},
        {"a\xED\xA0\x80", ZEM_UTF_SOURCE_ILLEGAL, {'a'}, 1},  // surrogate
        {"a\xED\x41\x80", ZEM_UTF_SOURCE_ILLEGAL, {'a'}, 1},  // ASCII where a continuation belongs
        {"a\xF4\x41\x80\x80", ZEM_UTF_SOURCE_ILLEGAL, {'a'}, 1},
        {"a\xF4\x90\x80\x80", ZEM_UTF_SOURCE_ILLEGAL, {'a'}, 1},  // above U+10FFFF
        {"a\xF5\x80\x80\x80", ZEM_UTF_SOURCE_ILLEGAL, {'a'}, 1},
        {"a\xE2\x82\x41", ZEM_UTF_SOURCE_ILLEGAL, {'a'}, 1},
        {"a\xF8\x88\x80\x80\x80", ZEM_UTF_SOURCE_ILLEGAL, {'a'}, 1},  // five bytes
        {"a\xBF", ZEM_UTF_SOURCE_ILLEGAL, {'a'}, 1},
        {"a\xE2\x82", ZEM_UTF_SOURCE_EXHAUSTED, {'a'}, 1},
        {"a\xF0\x9F\x98", ZEM_UTF_SOURCE_EXHAUSTED, {'a'}, 1},
        {"a\xFE", ZEM_UTF_SOURCE_EXHAUSTED, {'a'}, 1},
    };
    for (auto const& c : cases) {
        Result r = convert(c.in);
        EXPECT_EQ(r.code, c.code) << c.in;
        EXPECT_EQ(r.out, c.out) << c.in;
        EXPECT_EQ(r.consumed, c.consumed) << c.in;
    }
}

TEST(DriverUnicode, FullTargetStopsBeforeTheCharacter) {
    // The literal is split because a hex escape takes every hex digit that follows, and 'c' is
    // one.
    Result r = convert("ab\xE2\x82\xAC" "c", 2);
    EXPECT_EQ(r.code, ZEM_UTF_TARGET_EXHAUSTED);
    EXPECT_EQ(r.out, (std::vector<uint64_t>{'a', 'b'}));
    EXPECT_EQ(r.consumed, 2u);
    // An exact fit is a success: a full target matters just when source bytes remain.
    r = convert("ab", 2);
    EXPECT_EQ(r.code, ZEM_UTF_OK);
    r = convert("a", 0);
    EXPECT_EQ(r.code, ZEM_UTF_TARGET_EXHAUSTED);
    EXPECT_TRUE(r.out.empty());
}

}  // namespace
