// JSON decoding into var and encoding back, and the automaton underneath.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "JSON_parser.h"
#include "zem_json.h"
#include "zem_log.h"
#include "zem_var.h"
#include "log_capture.h"

namespace {

// Checks how JSON text becomes a var, how a var becomes text again, and how the parser underneath
// behaves when fed one byte at a time. The fixture tests go through json_decode,
// json_decode_strict and json_encode, mostly as tables of inputs with the exact text, value or log
// line expected. The JsonParser tests skip var and drive JSON_parser directly, with a callback
// that records events or an allocator that can be made to fail. That allocator reads two globals,
// so a test sets both before it creates a parser. A parser that has rejected a byte needs
// JSON_parser_reset before it accepts more.
class JsonTest : public ::testing::Test {
protected:
    // Collects what the code under test logs. A successful decode must leave it empty, while
    // SyntaxErrors clears it before each case so that exactly one line can be demanded per
    // failure.
    LogCapture log;
};

// Passes the length explicitly, so the decoder is bounded by the string's size and not by a
// terminator. The result is json_decode's own: 0 for success or nothing to decode, 1 for a syntax
// error.
int _decode(var& out, std::string const& text) {
    return json_decode(out, text.data(), static_cast<int>(text.size()));
}

// Builds n empty lists inside one another: 2 gives [[]]. n must not be negative, because the cast
// would turn it into a huge length.
std::string _nest(int n) { return std::string(static_cast<size_t>(n), '[') + std::string(static_cast<size_t>(n), ']'); }

TEST_F(JsonTest, RoundTrip) {
    // Text in, the encoder's text out: canonical texts come back unchanged.
    struct Case {
        char const* in;
        char const* out;  // null: same as in
    } cases[] = {
        {"[]", nullptr},
        {"{}", nullptr},
        {"[1,2.5,-3,\"x\",true,false,null]", nullptr},
        {"{\"a\":{\"b\":[{}]},\"k\":null}", nullptr},
        {"[\"a\\tb\\n\\r\\b\\f\\\"\\\\\"]", nullptr},
        {"[\"\\u0001\\u001f\"]", nullptr},
        {"[\"caf\xc3\xa9/\x7f\"]", nullptr},
        {"[0.1,0.25,-0.5,1e-07,0.1234567,123456789012]", nullptr},
        {" [ 1 , { \"b\" : 2 , \"a\" : 1 } ] ", "[1,{\"a\":1,\"b\":2}]"},
        {"{\"a\":1,\"a\":2}", "{\"a\":2}"},
        {"[\"caf\\u00e9\",\"\\/\"]", "[\"caf\xc3\xa9\",\"/\"]"},
        {"[1.0,2E2,-0,0e0,1.5e+1]", "[1,200,0,0,15]"},
        {"[1e400,-1e400,1e-400]", "[null,null,0]"},
        {"[12345678901234567890]", "[12345678901234567168.0]"},
        {"[-9223372036854775808]", "[-9223372036854775808]"},
        {"/* lead */[1,/* mid */2/* x */]/* tail */", "[1,2]"},
        {"[1 /* ** / */ ,2]", "[1,2]"},
        {"{\"\":0,\"a\":[],\"b\":{}}", nullptr},
        {"[\"\\uDBFF\\uDFFF\",\"\\u0022\"]", "[\"\xf4\x8f\xbf\xbf\",\"\\\"\"]"},
        {"[1E22,1E+2,1e-2,20e1,-0.0]", "[10000000000000000000000.0,100,0.01,200,0]"},
        {"{\"min\": -1.0e+15, \"max\": 1.0e+15}", "{\"max\":1000000000000000,\"min\":-1000000000000000}"},
        {"[-0.000000000000000000000000000001]", "[-1e-30]"},
    };
    // The second decode and encode show that the encoder's output is stable even where the input
    // was not canonical. For example 12345678901234567890 is written as 12345678901234567168.0,
    // and that text must come back unchanged.
    for (auto const& c : cases) {
        var v;
        ASSERT_EQ(_decode(v, c.in), 0) << c.in;
        std::string once = json_encode(v);
        EXPECT_EQ(once, c.out ? c.out : c.in) << c.in;
        var again;
        ASSERT_EQ(_decode(again, once), 0) << once;
        EXPECT_EQ(json_encode(again), once);
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(JsonTest, DecodedValues) {
    var v;
    ASSERT_EQ(_decode(v, "[1, 2.5, \"x\", true, null]"), 0);
    ASSERT_EQ(v.__type__(), VAR_LIST);
    ASSERT_EQ(v.__len__(), 5);
    EXPECT_EQ(v[0].__type__(), VAR_NUMBER);
    EXPECT_EQ(v[0].__num__(), 1);
    EXPECT_EQ(v[1].__num__(), 2.5);
    EXPECT_TRUE(v[2] == "x");
    EXPECT_EQ(v[3].__type__(), VAR_BOOL);
    EXPECT_TRUE(v[3].__bool__());
    // JSON null is a var with no object behind it, which the encoder writes as null again.
    EXPECT_EQ(v[4].p, nullptr);

    var d;
    ASSERT_EQ(_decode(d, "{\"k\":null}"), 0);
    // A key whose value is null still counts as present. Membership is asked before d["k"] is
    // read, so the answer cannot depend on what indexing does.
    EXPECT_TRUE(d.__has__(var("k")));
    EXPECT_EQ(d["k"].p, nullptr);
    EXPECT_EQ(json_encode(d), "{\"k\":null}");

    struct Str {
        char const* in;
        std::string want;
    } strings[] = {
        {"[\"\\u00e9\"]", "\xc3\xa9"},
        {"[\"\xc3\xa9\"]", "\xc3\xa9"},
        {"[\"\\u20ac\"]", "\xe2\x82\xac"},
        {"[\"\\ud83d\\ude00\"]", "\xf0\x9f\x98\x80"},
        {"[\"\\uD83D\\uDE00\"]", "\xf0\x9f\x98\x80"},
        // Surrogates without a partner become U+FFFD; what follows is kept.
        {"[\"\\ud83dx\"]", "\xef\xbf\xbdx"},
        {"[\"\\ud83d\"]", "\xef\xbf\xbd"},
        {"[\"\\ude00y\"]", "\xef\xbf\xbdy"},
        {"[\"\\ud83d\\n\"]", "\xef\xbf\xbd\n"},
        {"[\"\\ud83d\\u0041\"]", "\xef\xbf\xbd" "A"},
        {"[\"\\ud83d\\ud83d\\ude00\"]", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
        {"[\"a\\u0000b\"]", "a"},
        {"[\"\xff\xfe\"]", "\xff\xfe"},
    };
    for (auto const& c : strings) {
        var s;
        ASSERT_EQ(_decode(s, c.in), 0) << c.in;
        EXPECT_EQ(s[0].__str__(), c.want) << c.in;
    }

    // Strings and numbers longer than the first parse buffer.
    std::string big(10000, 'x');
    // Two long strings in a row also use the buffer again after it has grown. The second is one
    // character longer, so a stale length or leftover text would show.
    var b;
    ASSERT_EQ(_decode(b, "[\"" + big + "\",\"" + big + "y\"]"), 0);
    EXPECT_EQ(b[0].__str__(), big);
    EXPECT_EQ(b[1].__str__(), big + "y");
    var n;
    // The first number is 1e-5001, which underflows to 0, and the second is 1e5000, which
    // overflows to infinity. Neither is a syntax error.
    ASSERT_EQ(_decode(n, "[0." + std::string(5000, '0') + "1, 1" + std::string(5000, '0') + "]"), 0);
    EXPECT_EQ(n[0].__num__(), 0);
    EXPECT_TRUE(std::isinf(n[1].__num__()));
}

TEST_F(JsonTest, SyntaxErrors) {
    // Byte offsets count from 0 and name the byte that was refused. A number is only delivered
    // once a later byte ends it, so [1,2 leaves [1] while [1,2, leaves [1,2]. The partial text
    // stays 7 when the input fails before a list or dict has been opened.
    struct Case {
        std::string in;
        int byte;               // -1: incomplete at the end
        char const* partial;    // the output var afterwards, encoded
    } cases[] = {
        {"5", 0, "7"},
        {"\"x\"", 0, "7"},
        {"true", 0, "7"},
        {"[1,2", -1, "[1]"},
        {"[1,2,", -1, "[1,2]"},
        {"{\"a\":1", -1, "{}"},
        {"{\"a\":[1,{\"b\":2", -1, "{\"a\":[1,{}]}"},
        {_nest(17), 16, "[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]"},
        {"{\"a\" 1}", 5, "{}"},
        {"[1,]", 3, "[1]"},
        {"{\"a\":1,}", 7, "{\"a\":1}"},
        {"[01]", 2, "[]"},
        {"[\"a\tb\"]", 3, "[]"},
        {"[\"a\nb\"]", 3, "[]"},
        {"[\"a\x01\"]", 3, "[]"},
        {"[1]\x01", 3, "[1]"},
        {"// x", 1, "7"},
        {"[1] x", 4, "[1]"},
        {"[1][2]", 3, "[1]"},
        {"[tru]", 4, "[]"},
        {"[nul ]", 4, "[]"},
        {"[\"\\x\"]", 3, "[]"},
        {"[\"\\u12G4\"]", 6, "[]"},
        {"[1.]", 3, "[]"},
        {"[1.e5]", 3, "[]"},
        {"[-]", 2, "[]"},
        {"[1e]", 3, "[]"},
        {"[.5]", 1, "[]"},
        {"[+1]", 1, "[]"},
        {"{1:2}", 1, "{}"},
        {"[]]", 2, "[]"},
        {"[}", 1, "[]"},
        {"{]", 1, "{}"},
        {"[\"a\":1]", 4, "[\"a\"]"},
        {"{\"a\":1:2}", 6, "{}"},
        {"[1] /*", -1, "[1]"},
        {"[1 /", -1, "[1]"},
        {"[1,2", -1, "[1]"},
        // Cases in the style of the public JSON conformance suites.
        {"\xef\xbb\xbf{}", 0, "7"},  // a byte-order mark is not whitespace
        {"[],", 2, "[]"},
        {"{}}", 2, "{}"},
        {"[\f]", 1, "[]"},
        {"[0x1]", 2, "[]"},
        {"[-012]", 3, "[]"},
        {"[- 1]", 2, "[]"},
        {"[1 true]", 3, "[1]"},
        {"[1/**/2]", 6, "[1]"},  // a comment does not join two tokens
        {"[Infinity]", 1, "[]"},
        {"{\"a\":b}", 5, "{}"},
        {"[nulll]", 5, "[null]"},
        {"[\"\\U0041\"]", 3, "[]"},
        {"[\"\\uD800\\u\"]", 10, "[]"},
        {"{\"a\":1 \"b\":2}", 7, "{\"a\":1}"},
        {"[1,// x\n2]", 4, "[1]"},
    };
    for (auto const& c : cases) {
        // The starting value 7 tells an untouched output from one that was replaced. Plain
        // json_decode keeps what it had built when the error came; only the strict form restores
        // the old value.
        var out(7);
        log.lines().clear();
        EXPECT_EQ(_decode(out, c.in), 1) << c.in;
        EXPECT_EQ(json_encode(out), c.partial) << c.in;
        // This has to be an ASSERT, since the first log line is read just below.
        ASSERT_EQ(log.lines().size(), 1u) << c.in;
        // Only the end of the line is compared with this text. The part before it is checked just
        // for the name json_decode.
        std::string want = c.byte < 0 ? "JSON_parser_end: syntax error\n"
                                      : "JSON_parser_char: syntax error, byte " +
                                            std::to_string(c.byte) + "\n";
        std::string const& line = log.lines()[0];
        EXPECT_EQ(line.substr(line.size() - want.size()), want) << c.in;
        EXPECT_NE(line.find(":json_decode:"), std::string::npos) << line;
    }

    // Sixteen levels are fine.
    var deep;
    EXPECT_EQ(_decode(deep, _nest(16)), 0);
    var mixed;
    std::string m;
    // Eight dicts each holding a list make 16 levels, so both kinds count towards the same limit.
    // One more list around them makes 17 and is refused.
    for (int i = 0; i < 8; i++) m += "{\"k\":[";
    m += "1";
    for (int i = 0; i < 8; i++) m += "]}";
    EXPECT_EQ(_decode(mixed, m), 0);
    EXPECT_EQ(_decode(mixed, "[" + m + "]"), 1);
}

TEST_F(JsonTest, EmptyInputAndBounds) {
    struct Case {
        char const* text;
        int len;
    } cases[] = {
        {"", 0}, {"   \n\t\r ", 8}, {"/* only a comment */", 20}, {" /**/ /***/ ", 12},
        {"[1]", 0}, {nullptr, 5}, {"[1]", -1},
    };
    // Input with no value in it is a success that leaves the output alone. That covers blanks,
    // comments, a length of zero or below, and a null pointer with a positive length.
    for (auto const& c : cases) {
        var out(7);
        EXPECT_EQ(json_decode(out, c.text, c.len), 0) << (c.text ? c.text : "(null)");
        EXPECT_EQ(out.__str__(), "7");
    }
    // Bytes after a NUL are not read; the length bounds the read.
    char const text[] = "[1]\0garbage";
    var out;
    // sizeof counts the NUL inside the array and the one at its end, so the length given is 12
    // although reading stops at index 3.
    EXPECT_EQ(json_decode(out, text, sizeof text), 0);
    EXPECT_EQ(json_encode(out), "[1]");
    EXPECT_EQ(json_decode(out, "[1,2]xxxxx", 5), 0);
    EXPECT_EQ(json_encode(out), "[1,2]");
    // Four bytes leave out the closing bracket, so the text is incomplete even though the bracket
    // is there in memory.
    EXPECT_EQ(json_decode(out, "[1,2]", 4), 1);
}

TEST_F(JsonTest, StrictDecodeIsAllOrNothing) {
    var out(VAR_DICT, 0);
    out["keep"] = var(1);
    // The copy shares the object with out, so comparing the two pointers later proves that a
    // failed strict decode kept the very same object and not merely an equal one.
    var before = out;
    EXPECT_FALSE(json_decode_strict(out, "{\"a\":1,", 7));
    EXPECT_EQ(out.p, before.p);
    EXPECT_EQ(json_encode(out), "{\"keep\":1}");
    EXPECT_TRUE(json_decode_strict(out, "[2]", 3));
    EXPECT_EQ(json_encode(out), "[2]");
    // Empty input counts as success here too, and the earlier [2] survives it.
    EXPECT_TRUE(json_decode_strict(out, "", 0));
    EXPECT_EQ(json_encode(out), "[2]");
}

TEST_F(JsonTest, Encoding) {
    double const inf = std::numeric_limits<double>::infinity();
    // Keys are added as b, a, B but come out in byte order, where capitals precede small letters:
    // B is 0x42, a is 0x61, b is 0x62.
    var d(VAR_DICT, 0);
    d["b"] = var(1);
    d["a"] = var(2);
    d["B"] = var(3);
    EXPECT_EQ(json_encode(d), "{\"B\":3,\"a\":2,\"b\":1}");

    // Values JSON cannot express, such as a plain object, an iterator, NaN or an infinity, are
    // written as null. Whole doubles lose their fraction, minus zero loses its sign, and a string
    // is cut at its first NUL.
    struct Case {
        var v;
        std::string want;
    } cases[] = {
        {var(true), "true"},
        {var(false), "false"},
        {var(), "null"},
        {var(new var_object()), "null"},
        {var(var("ab").__iter__()), "null"},
        {var(std::string("a\tb")), "\"a\\tb\""},
        {var(std::string("a\0b", 3)), "\"a\""},
        {var(std::string("\x01\x1f\x7f\xff")), "\"\\u0001\\u001f\x7f\xff\""},
        {var("q\"b\\s/"), "\"q\\\"b\\\\s/\""},
        {var(3.0), "3"},
        {var(-0.0), "0"},
        {var(2.5), "2.5"},
        {var(1e-7), "1e-07"},
        {var(1.0 / 3.0), "0.3333333333333333"},
        {var(std::nan("")), "null"},
        {var(inf), "null"},
        {var(-inf), "null"},
    };
    for (auto const& c : cases) EXPECT_EQ(json_encode(c.v), c.want);

    // Numbers read back as the same double.
    for (double x : {0.1, 1e-7, 0.1234567, 1e300, -1e-300, 123.456, 5e-324, 1.7976931348623157e308,
                     9007199254740993.0, 1e19}) {
        // The number is wrapped in a list because a bare number at the top level is a syntax
        // error. The values include the smallest and largest positive doubles and 1e19, which is
        // beyond a signed 64-bit integer.
        var l(VAR_LIST, 0);
        list_append(l, var(x));
        var back;
        ASSERT_EQ(_decode(back, json_encode(l)), 0) << x;
        EXPECT_EQ(back[0].__num__(), x) << json_encode(l);
    }

    // A list holding itself: written down to a bounded depth, not forever.
    var loop(VAR_LIST, 0);
    list_append(loop, loop);
    std::string text = json_encode(loop);
    // The text is 512 pairs of brackets around four characters, the length of null, so 1028 in
    // all. The single log line comes from this cut, which also shows that the NaN and infinity
    // cases above logged nothing.
    EXPECT_EQ(text.size(), 512u * 2 + 4);
    EXPECT_EQ(log.lines().size(), 1u);
    static_cast<_var_list*>(loop.p)->value.clear();  // break the cycle
}

TEST_F(JsonTest, NumbersIgnoreLocale) {
    char const* old = setlocale(LC_ALL, nullptr);
    // setlocale may reuse the memory it returns, so the name is copied before the next call. A
    // failed setlocale changes nothing, so the skip has nothing to restore.
    std::string saved = old ? old : "C";
    if (!setlocale(LC_ALL, "de_DE.UTF-8") && !setlocale(LC_ALL, "de_DE.utf8"))
        GTEST_SKIP() << "no comma-decimal locale installed";
    var v;
    int r = json_decode(v, "[2.5,1e-7,-0.125E1]", 19);
    std::string text = json_encode(v);
    // The old locale is back before any check runs, so a failure cannot leave later tests with a
    // decimal comma. In this locale a careless encoder would write 2.5 as 2,5, which reads as two
    // list elements.
    setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(r, 0);
    EXPECT_EQ(v[0].__num__(), 2.5);
    EXPECT_EQ(v[1].__num__(), 1e-7);
    EXPECT_EQ(text, "[2.5,1e-07,-1.25]");
}

// The automaton on its own: configuration, callbacks and allocation.
struct Events {
    std::vector<std::string> seen;
    // The number of the event, counted from 1, at which the callback refuses. The default -1 can
    // never equal the size of seen, so nothing is refused.
    int stop_at = -1;
};

// Stores each event as its type number, with a colon and the value for integers, strings and keys.
// Other types are recorded without touching v. A nonzero result lets the parser go on.
int _record(void* ctx, int type, JSON_value const* v) {
    Events* e = static_cast<Events*>(ctx);
    std::string s = std::to_string(type);
    if (type == JSON_T_INTEGER) s += ":" + std::to_string(v->vu.integer_value);
    if (type == JSON_T_STRING || type == JSON_T_KEY)
        s += ":" + std::string(v->vu.str.value, v->vu.str.length);
    e->seen.push_back(s);
    return static_cast<int>(e->seen.size()) != e->stop_at;
}

// Returns the index of the first refused byte, or -1 if all were accepted; whether the document is
// complete is a separate question for JSON_parser_done. The cast matters because a plain char may
// be signed, and the parser refuses negative values.
int _feed(JSON_parser jc, std::string const& text) {
    for (size_t i = 0; i < text.size(); i++)
        if (!JSON_parser_char(jc, static_cast<unsigned char>(text[i]))) return static_cast<int>(i);
    return -1;
}

int g_allocs = 0;
int g_alloc_limit = 1 << 30;
// Refused calls are counted too. With a limit of 1 the first call succeeds and each later one
// returns null until the globals are set again.
void* _counting_malloc(size_t n) { return ++g_allocs > g_alloc_limit ? nullptr : malloc(n); }

TEST(JsonParser, CallbacksAndOptions) {
    Events ev;
    JSON_config config;
    init_JSON_config(&config);
    config.callback = _record;
    config.callback_ctx = &ev;
    JSON_parser jc = new_JSON_parser(&config);
    ASSERT_NE(jc, nullptr);
    EXPECT_EQ(_feed(jc, "{\"k\":[7,\"s\"]}"), -1);
    EXPECT_TRUE(JSON_parser_done(jc));
    // In order: dict opens, key k, list opens, integer 7, string s, list closes, dict closes.
    std::vector<std::string> want = {"3", "11:k", "1", "5:7", "10:s", "2", "4"};
    EXPECT_EQ(ev.seen, want);

    // Comments are off by default; the error is sticky until a reset.
    JSON_parser_reset(jc);
    EXPECT_EQ(_feed(jc, "[/**/]"), 1);
    // The bracket would be legal after [ in a fresh parse, so only the earlier error can explain
    // the refusal.
    EXPECT_EQ(JSON_parser_char(jc, ']'), 0);
    EXPECT_NE(JSON_parser_get_last_error(jc), JSON_E_NONE);
    JSON_parser_reset(jc);
    EXPECT_EQ(JSON_parser_get_last_error(jc), JSON_E_NONE);
    EXPECT_EQ(JSON_parser_char(jc, 256), 0);
    JSON_parser_reset(jc);
    EXPECT_EQ(JSON_parser_char(jc, -1), 0);

    // A callback returning 0 rejects the byte that caused the call.
    JSON_parser_reset(jc);
    ev.seen.clear();
    // The list opening is event 1 and the integer is event 2. The integer is delivered when the
    // comma at index 2 ends it, so that is the byte refused. seen must be emptied first, because
    // the count is its size.
    ev.stop_at = 2;
    EXPECT_EQ(_feed(jc, "[1,2]"), 2);
    EXPECT_EQ(JSON_parser_get_last_error(jc), JSON_E_ABORTED);
    delete_JSON_parser(jc);

    // No depth limit when depth is 0; floats handed over as text on request.
    Events ev2;
    config.callback_ctx = &ev2;
    config.handle_floats_manually = 1;
    jc = new_JSON_parser(&config);
    std::string deep = _nest(1000);
    EXPECT_EQ(_feed(jc, deep), -1);
    EXPECT_TRUE(JSON_parser_done(jc));
    JSON_parser_reset(jc);
    EXPECT_FALSE(JSON_parser_done(jc) == 0);  // nothing fed: complete
    ev2.seen.clear();
    double got = 0;
    // With handle_floats_manually set, a float arrives in vu.str as text, not as a number. The
    // context is now a plain double, so callback and callback_ctx have to change together: _record
    // would treat that double as an Events.
    config.callback = [](void* ctx, int type, JSON_value const* v) -> int {
        if (type == JSON_T_FLOAT) *static_cast<double*>(ctx) = atof(v->vu.str.value);
        return 1;
    };
    config.callback_ctx = &got;
    delete_JSON_parser(jc);
    jc = new_JSON_parser(&config);
    EXPECT_EQ(_feed(jc, "[1.5e1]"), -1);
    EXPECT_EQ(got, 15.0);
    delete_JSON_parser(jc);

    // The bulk feed stops before a NUL and at a rejected byte.
    config.callback = nullptr;
    jc = new_JSON_parser(&config);
    char const two[] = "[\"ab\"]\0[";
    // Stopping at a NUL returns a short count with no error set, so the last error is what
    // separates it from a refused byte. Without a reset after a refusal, the next call consumes
    // nothing.
    EXPECT_EQ(JSON_parser_chars(jc, two, sizeof two), 6);
    EXPECT_EQ(JSON_parser_get_last_error(jc), JSON_E_NONE);
    EXPECT_TRUE(JSON_parser_done(jc));
    JSON_parser_reset(jc);
    EXPECT_EQ(JSON_parser_chars(jc, "[\"a\tb\"]", 7), 3);
    EXPECT_NE(JSON_parser_get_last_error(jc), JSON_E_NONE);
    EXPECT_EQ(JSON_parser_chars(jc, "[]", 2), 0);
    delete_JSON_parser(jc);

    EXPECT_TRUE(JSON_parser_is_legal_white_space_string(" \t\r\n"));
    EXPECT_TRUE(JSON_parser_is_legal_white_space_string(""));
    EXPECT_FALSE(JSON_parser_is_legal_white_space_string(" x"));
    EXPECT_FALSE(JSON_parser_is_legal_white_space_string(nullptr));
    EXPECT_EQ(new_JSON_parser(nullptr), nullptr);
}

TEST(JsonParser, AllocationFailureRejectsTheByte) {
    JSON_config config;
    init_JSON_config(&config);
    config.malloc = _counting_malloc;
    config.free = free;

    g_allocs = 0;
    g_alloc_limit = 0;
    EXPECT_EQ(new_JSON_parser(&config), nullptr);

    // The record itself, then nothing more: a string past the first buffer
    // fails cleanly at the byte that needed room.
    g_allocs = 0;
    g_alloc_limit = 1;
    JSON_parser jc = new_JSON_parser(&config);
    ASSERT_NE(jc, nullptr);
    std::string text = "[\"" + std::string(5000, 'x') + "\"]";
    // The offset is the two bytes of [" plus the 3500 characters that fit without a further
    // allocation. The next x needs more room, and the allocator refuses it.
    EXPECT_EQ(_feed(jc, text), 2 + 3500);
    EXPECT_EQ(JSON_parser_get_last_error(jc), JSON_E_OUT_OF_MEMORY);
    delete_JSON_parser(jc);

    g_alloc_limit = 1 << 30;
    g_allocs = 0;
    jc = new_JSON_parser(&config);
    EXPECT_EQ(_feed(jc, text), -1);
    EXPECT_TRUE(JSON_parser_done(jc));
    // More than one call proves that the buffer grows through the configured malloc.
    EXPECT_GT(g_allocs, 1);
    delete_JSON_parser(jc);
}

}  // namespace
