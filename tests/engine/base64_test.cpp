#include <gtest/gtest.h>

#include <string>

#include "zem_base64.h"

namespace {

std::string enc(std::string const& s) {
    return base64_encode(reinterpret_cast<unsigned char const*>(s.data()), unsigned(s.size()));
}

TEST(Base64, Rfc4648Vectors) {
    struct {
        char const* plain;
        char const* coded;
    } const cases[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(enc(c.plain), c.coded);
        bool complete = false;
        EXPECT_EQ(base64_decode(std::string(c.coded), &complete), c.plain);
        EXPECT_TRUE(complete) << c.coded;
    }
}

TEST(Base64, AllByteValuesRoundTrip) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += char(i);
    for (size_t n : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(255), size_t(256)}) {
        std::string part = all.substr(0, n);
        std::string coded = enc(part);
        EXPECT_EQ(coded.size(), (n + 2) / 3 * 4);
        EXPECT_EQ(coded.find('\n'), std::string::npos);
        bool complete = false;
        EXPECT_EQ(base64_decode(coded, &complete), part);
        EXPECT_TRUE(complete);
    }
    EXPECT_EQ(base64_encode(nullptr, 5), "");
}

// The decoder stops at the first byte outside the alphabet; `complete` tells
// a short result from a full one.
TEST(Base64, LenientDecoderEdgeRows) {
    struct {
        std::string in;
        std::string want;
        bool complete;
    } const cases[] = {
        {"Zm8", "fo", true},             // unpadded final group of three
        {"Zm8=", "fo", true},            // the same with its pad
        {"Zg", "f", true},               // unpadded final group of two
        {"Zm9vY", "foo", false},         // a lone leftover character gives nothing
        {"Zm 9v", "f", false},           // a blank after two characters: one byte
        {"Zm9v\nYmFy", "foo", false},    // a line break ends the data
        {"Zm9v=Ymfy", "foo", false},     // data after a pad is ignored
        {"Zm8==", "fo", false},          // too much padding
        {"Zm9v=", "foo", false},         // padding where none belongs
        {"Zg=x", "f", false},            // a pad then more data
        {"=Zm9v", "", false},            // starts with a pad
        {"*", "", false},
        {std::string("Zm9v\0Zm9v", 9), "foo", false},  // NUL ends the data
        {"Zm9v-_", "foo", false},        // URL-safe characters are not ours
        {"", "", true},
    };
    for (auto const& c : cases) {
        bool complete = !c.complete;
        std::string got = base64_decode(c.in, &complete);
        EXPECT_EQ(got, c.want) << c.in;
        EXPECT_EQ(complete, c.complete) << c.in;
    }
    EXPECT_EQ(base64_decode(nullptr, 10), "");
}

TEST(Base64, DecodesLongTextUpToTheFirstLineBreak) {
    std::string data(300, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 31);
    std::string coded = enc(data);
    std::string wrapped;
    for (size_t i = 0; i < coded.size(); i += 76) wrapped += coded.substr(i, 76) + "\n";
    EXPECT_EQ(base64_decode(wrapped), data.substr(0, 57));  // 76 chars = 57 bytes
}

}  // namespace
