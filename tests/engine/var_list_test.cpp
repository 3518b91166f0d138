// Lists, dicts, iteration and the list_/str_ helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "zem_log.h"
#include "zem_var.h"
#include "log_capture.h"

namespace {

// Gives each test its own fixture: the quiet member is constructed before SetUp runs, so the log
// capture is already in place when var_init is called, and it lasts until the test ends.
class VarListTest : public ::testing::Test {
protected:
    void SetUp() override { var_init(); }
    LogCapture quiet;
};

// Appends the items in order to an empty list. Counted values are shared with the list, not
// cloned, which the reference count check in the sort test relies on.
var _list(std::vector<var> items) {
    var l(VAR_LIST, 0);
    for (var const& v : items) list_append(l, v);
    return l;
}

// The elements' texts joined with '|', for compact expectations.
std::string _texts(var l) {
    std::string out;
    var it(l.__iter__()), item;
    // A flag is needed because the first text can itself be empty: None followed by "x" must give
    // "|x", which a test for an empty out would turn into "x".
    bool first = true;
    while (it.__next__(item)) {
        if (!first) out += "|";
        out += item.__str__();
        first = false;
    }
    return out;
}

// Keys become integers by truncation toward zero, then negative ones count from the end: 1.9 gives
// 1 and "20", while -1.9 gives -1 and "30". None and NaN act as 0, the string "2" as 2, and -4 on
// three elements is still below 0, so it is out of range.
TEST_F(VarListTest, IndexResolution) {
    var l = _list({var(10), var(20), var(30)});
    struct Case {
        var key;
        char const* want;  // null: out of range
    } cases[] = {
        {var(0), "10"},    {var(-1), "30"},  {var(1.9), "20"},  {var(-3), "10"},
        {var(-4), nullptr}, {var(3), nullptr}, {var(), "10"},     {var("2"), "30"},
        {var(-1.9), "30"}, {var(1e12), nullptr}, {var(std::nan("")), "10"},
    };
    for (auto const& c : cases) {
        // The error text is cleared before each lookup, so a message left by the previous case
        // cannot affect this one.
        var_get_errstr() = "";
        var& r = l.__get__(c.key);
        if (c.want) {
            EXPECT_EQ(r.__str__(), c.want) << c.key.__str__();
            EXPECT_EQ(var_get_errstr(), "");
        } else {
            // A failed lookup still returns a reference that can be used, with a null p. A stored
            // None looks the same, so the error text is what tells the two apart.
            EXPECT_EQ(r.p, nullptr) << c.key.__str__();
            EXPECT_EQ(var_get_errstr(), "IndexError: list index out of range");
        }
    }
    EXPECT_EQ(l[-1].__str__(), "30");

    l.__set__(var(-1), var(31));
    EXPECT_EQ(_texts(l), "10|20|31");
    // Index 3 equals the length. Assignment does not grow the list, so the value is dropped and
    // the elements stay as they were.
    l.__set__(var(3), var(40));
    EXPECT_EQ(var_get_errstr(), "IndexError: list assignment index out of range");
    EXPECT_EQ(_texts(l), "10|20|31");
    l.__del__(var(3));
    EXPECT_EQ(var_get_errstr(), "IndexError: list assignment index out of range");
    l.__del__(var(-3));
    EXPECT_EQ(_texts(l), "20|31");
    l[0] = var("w");  // writes through the reference
    EXPECT_EQ(_texts(l), "w|31");
}

TEST_F(VarListTest, ListFunctions) {
    // A negative index has the length added and the result is clamped to the list: with two
    // elements, -1 becomes 1 and lands before "b", -5 becomes -3 and then 0, and 9 becomes 2, the
    // end.
    struct Case {
        int index;
        char const* want;
    } inserts[] = {{-1, "a|x|b"}, {0, "x|a|b"}, {-5, "x|a|b"}, {1, "a|x|b"}, {2, "a|b|x"},
                   {9, "a|b|x"}};
    for (auto const& c : inserts) {
        var l = _list({var("a"), var("b")});
        list_insert(l, c.index, var("x"));
        EXPECT_EQ(_texts(l), c.want) << c.index;
    }
    var empty(VAR_LIST, 0);
    list_insert(empty, 7, var("x"));
    EXPECT_EQ(_texts(empty), "x");

    var l = _list({var(1), var("a"), var(), var(true)});
    EXPECT_EQ(list_find(l, var("a")), 1);
    EXPECT_EQ(list_find(l, var()), 2);
    // Equality respects the kind: if true matched the number 1, the search would stop at index 0
    // instead of 3.
    EXPECT_EQ(list_find(l, var(true)), 3);
    EXPECT_EQ(list_find(l, var("b")), -1);
    EXPECT_TRUE(l.__has__(var(1)));
    EXPECT_TRUE(l.__has__(var()));
    EXPECT_FALSE(l.__has__(var(2)));

    var m = _list({var(1), var(2)});
    list_extend(m, _list({var(3)}));
    EXPECT_EQ(_texts(m), "1|2|3");
    // The source is also the target, so the number of elements to copy has to be the length before
    // the call; following the growing list would not end.
    list_extend(m, m);  // by itself: doubles
    EXPECT_EQ(_texts(m), "1|2|3|1|2|3");
    list_reverse(m);
    EXPECT_EQ(_texts(m), "3|2|1|3|2|1");
    // The end is exclusive and may be negative: -2 on six elements means 4, so indices 1 to 3 are
    // taken.
    EXPECT_EQ(_texts(m.__slice__(1, -2)), "2|1|3");
    // A start past the end gives an empty list.
    EXPECT_EQ(_texts(m.__slice__(4, 2)), "");

    var sum = _list({var(1)}).__add__(_list({var(2), var(3)}));
    EXPECT_EQ(_texts(sum), "1|2|3");
}

TEST_F(VarListTest, SortNumbersAndStrings) {
    // This mix still has one consistent order: a number is compared with a string as text, and
    // digits and the minus sign come before letters.
    var l = _list({var(3), var(-1), var("b"), var(2.5), var("a"), var(0)});
    list_sort(l);
    EXPECT_EQ(_texts(l), "-1|0|2.5|3|a|b");
}

TEST_F(VarListTest, SortWithInconsistentRelationStaysInList) {
    // Mixed kinds: no strict weak order (strings against numbers compare as
    // text, lists by address, bools and None never less). The sort must
    // keep every element exactly once.
    std::vector<var> items;
    for (int i = 0; i < 200; i++) {
        switch (i % 7) {
        case 0: items.push_back(var(i % 13)); break;
        case 1: items.push_back(var(std::to_string(i % 11))); break;
        case 2: items.push_back(var(VAR_LIST, 0)); break;
        case 3: items.push_back(var(VAR_DICT, 0)); break;
        case 4: items.push_back(var(i % 2 == 0)); break;
        case 5: items.push_back(var()); break;
        default: items.push_back(var(std::nan(""))); break;
        }
    }
    var l = _list(items);
    list_sort(l);
    ASSERT_EQ(l.__len__(), 200);
    // NaN is not equal to itself, so a search cannot find it; numbers are therefore accepted by
    // kind.
    for (var const& v : items) EXPECT_TRUE(l.__has__(v) || v.__type__() == VAR_NUMBER) << v.__str__();
    // Each counted object should have exactly two holders, items and l. An element lost by the
    // sort would show 1 and a duplicated one 3. None has no object to count, so it passes as 2.
    for (var const& v : items) EXPECT_EQ(v.p ? v.p->count : 2u, 2u);
}

TEST_F(VarListTest, DictKeysOrderAndCoercion) {
    // Keys are stored as their text, so 1 and "1" are the same entry, true becomes "True" and None
    // becomes the empty string.
    var d(VAR_DICT, 0);
    d[var(1)] = var("number key");
    EXPECT_EQ(d["1"].__str__(), "number key");
    d[var(true)] = var(1);
    EXPECT_TRUE(d.__has__(var("True")));
    d[var()] = var(2);
    EXPECT_TRUE(d.__has__(var("")));
    d["B"] = var(3);
    d["a"] = var(4);
    d["ab"] = var(5);
    d["\xc3\xa9"] = var(6);

    std::vector<std::string> keys;
    var it(d.__iter__()), k;
    while (it.__next__(k)) keys.push_back(k.__str__());
    // Order follows unsigned bytes, not insertion: capitals come before lower case, a prefix
    // before the longer key, and the key starting with byte 0xC3 last. Signed bytes would put that
    // one ahead of "1".
    std::vector<std::string> want = {"", "1", "B", "True", "a", "ab", "\xc3\xa9"};
    EXPECT_EQ(keys, want);

    // Reading a missing key inserts None; __has__ inserts nothing.
    var e(VAR_DICT, 0);
    EXPECT_FALSE(e.__has__(var("x")));
    EXPECT_EQ(e.__len__(), 0);
    EXPECT_EQ(e["x"].p, nullptr);
    EXPECT_EQ(e.__len__(), 1);
    EXPECT_TRUE(e.__has__(var("x")));
    e.__del__(var("x"));
    EXPECT_EQ(e.__len__(), 0);

    // The builder: keys by text, a later equal key overwrites.
    var k1("k"), v1(1), k2("j"), v2(2), k3("k"), v3(3);
    // The count covers keys and values together, so 6 means three pairs. The second "k" replaces 1
    // with 3, leaving two entries.
    var b(VAR_DICT, 6, &k1, &v1, &k2, &v2, &k3, &v3);
    EXPECT_EQ(b.__len__(), 2);
    EXPECT_EQ(b["k"].__str__(), "3");
    // A null pointer still takes a place in the list, as None, so the length is 3.
    var lb(VAR_LIST, 3, &v1, &k2, static_cast<var*>(nullptr));
    EXPECT_EQ(lb.__len__(), 3);
    EXPECT_EQ(lb[0].p, v1.p);
    EXPECT_EQ(lb[2].p, nullptr);
    // With an odd count the last key has no value and is left out.
    var odd(VAR_DICT, 3, &k1, &v1, &k2);
    EXPECT_EQ(odd.__len__(), 1);
}

TEST_F(VarListTest, Iteration) {
    // Strings iterate as signed bytes.
    var s("a\xff\x80");
    std::vector<std::pair<double, double>> pairs;
    var it(s.__iter__()), k, v;
    while (it.__pair__(k, v)) pairs.push_back({k.__num__(), v.__num__()});
    std::vector<std::pair<double, double>> want = {{0, 97}, {1, -1}, {2, -128}};
    EXPECT_EQ(pairs, want);

    var ab("ab");
    var it2(ab.__iter__());
    ASSERT_TRUE(it2.__pair__(k, v));
    EXPECT_EQ(k.__num__(), 0);
    EXPECT_EQ(v.__num__(), 97);
    ASSERT_TRUE(it2.__pair__(k, v));
    EXPECT_EQ(k.__num__(), 1);
    EXPECT_EQ(v.__num__(), 98);
    EXPECT_FALSE(it2.__pair__(k, v));
    EXPECT_EQ(v.__num__(), 98);  // the end stores nothing

    var l = _list({var("x"), var("y")});
    var it3(l.__iter__());
    // For a list the first of the pair is the index; for a dict, below, it is the key, in key
    // order.
    std::string seen;
    while (it3.__pair__(k, v)) seen += k.__str__() + "=" + v.__str__() + ";";
    EXPECT_EQ(seen, "0=x;1=y;");

    var d(VAR_DICT, 0);
    d["b"] = var(2);
    d["a"] = var(1);
    var it4(d.__iter__());
    seen.clear();
    while (it4.__pair__(k, v)) seen += k.__str__() + "=" + v.__str__() + ";";
    EXPECT_EQ(seen, "a=1;b=2;");

    // None and scalars give an iterator that ends at once.
    for (var x : {var(), var(1), var(true)}) {
        var i(x.__iter__());
        EXPECT_FALSE(i.__next__(v));
        EXPECT_FALSE(i.__pair__(k, v));
    }
}

TEST_F(VarListTest, IteratorsSurviveChangesUnderThem) {
    // A list that grows while walked: no stale storage is read, and the walk
    // covers the elements it had when it started.
    var l = _list({var(1), var(2), var(3)});
    var it(l.__iter__()), item;
    std::string seen;
    while (it.__next__(item)) {
        seen += item.__str__();
        // Growing by 100 elements per step makes it likely that the storage moves, so the iterator
        // must not hold on to an old element address.
        for (int i = 0; i < 100; i++) list_append(l, var(i));
    }
    EXPECT_EQ(seen, "123");

    // A list that shrinks ends early.
    var m = _list({var(1), var(2), var(3), var(4)});
    var it2(m.__iter__());
    seen.clear();
    while (it2.__next__(item)) {
        seen += item.__str__();
        // After two steps the list is down to 1 and 2, so the next position, 2, is past the end
        // and the walk stops.
        m.__del__(var(-1));
    }
    EXPECT_EQ(seen, "12");

    // The iterator keeps the container alive after its last other holder.
    var n = _list({var("only")});
    var it3(n.__iter__());
    // This drops n's own hold on the list, leaving the iterator's as the one that keeps "only"
    // alive.
    n.__destroy__();
    ASSERT_TRUE(it3.__next__(item));
    EXPECT_EQ(item.__str__(), "only");

    // Erasing the current dict entry, and adding others, keeps the walk sane.
    var d(VAR_DICT, 0);
    for (char c = 'a'; c <= 'e'; c++) d[std::string(1, c)] = var(1);
    var it4(d.__iter__()), k;
    seen.clear();
    while (it4.__next__(k)) {
        seen += k.__str__();
        d.__del__(k);
        // Unlike appended list elements, a new key ahead of the walk is visited: "zz" sorts after
        // "e". It is erased and added again during its own step, yet must not come up twice, or
        // the loop would never end.
        d["zz"] = var(1);
    }
    EXPECT_EQ(seen, "abcdezz");

    // A string re-initialised in place under its iterator.
    var s("abcdef");
    var it5(s.__iter__());
    ASSERT_TRUE(it5.__next__(item));
    // One byte was already read, so the iterator stands at position 1, which is the end of the new
    // one-byte text.
    s.p->__init__(std::string("x"));
    EXPECT_FALSE(it5.__next__(item));
}

TEST_F(VarListTest, TextFunctions) {
    struct Split {
        char const* text;
        char const* sep;
        std::vector<std::string> want;
    } splits[] = {
        {"a,b", ",", {"a", "b"}},
        {"a,,b,", ",", {"a", "", "b", ""}},
        {"", ",", {""}},
        {"abc", ",", {"abc"}},
        {",", ",", {"", ""}},
        {"a::b::c", "::", {"a", "b", "c"}},
        {"a:::b", "::", {"a", ":b"}},
        {"abc", "", {"abc"}},
    };
    for (auto const& c : splits) {
        var parts = str_split(c.text, c.sep);
        ASSERT_EQ(parts.__type__(), VAR_LIST);
        std::vector<std::string> got;
        for (int i = 0; i < parts.__len__(); i++) got.push_back(parts[i].__str__());
        EXPECT_EQ(got, c.want) << c.text << " / " << c.sep;
    }

    // Just space, tab, carriage return and line feed are stripped; vertical tab and form feed
    // stay.
    struct Strip {
        char const* text;
        char const* want;
    } strips[] = {{"\t x\n", "x"}, {" \r\n\t", ""}, {"", ""}, {"\va\f", "\va\f"}, {" a b ", "a b"}};
    for (auto const& c : strips) EXPECT_EQ(str_strip(c.text), c.want) << c.text;

    // Inserted text is not scanned again: "aaa" with "a" to "aa" gives six letters instead of
    // growing without end. An empty search text changes nothing.
    struct Replace {
        char const* text;
        char const* from;
        char const* to;
        char const* want;
    } replaces[] = {
        {"aaa", "a", "aa", "aaaaaa"}, {"abab", "ab", "b", "bb"}, {"xyz", "q", "r", "xyz"},
        {"aaaa", "aa", "a", "aa"},    {"abc", "", "x", "abc"},  {"", "a", "b", ""},
    };
    for (auto const& c : replaces) EXPECT_EQ(str_replace(c.text, c.from, c.to), c.want) << c.text;

    EXPECT_EQ(str_find("hello", "ll"), 2);
    EXPECT_EQ(str_find("hello", "z"), -1);
    EXPECT_EQ(str_find("hello", ""), 0);
    // Case changes apply to ASCII letters; the bytes of the accented letter pass through
    // unchanged.
    EXPECT_EQ(str_lower("AbC\xc3\x89"), "abc\xc3\x89");
    EXPECT_EQ(str_upper("aBc\xc3\xa9"), "ABC\xc3\xa9");

    var l = _list({var(1), var("a"), var(true)});
    EXPECT_EQ(str_join(",", l).__str__(), "1,a,True");
    EXPECT_EQ(str_join(",", var(VAR_LIST, 0)).__str__(), "");
    // The kind is checked as well because None also has an empty text, so the line above would
    // accept it.
    EXPECT_EQ(str_join(",", var(VAR_LIST, 0)).__type__(), VAR_STRING);
    EXPECT_EQ(str_join("", _list({var(), var(2.5)})).__str__(), "2.5");
}

}  // namespace
