// The dynamic value: text forms, coercion, assignment identity, errors.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "zem_log.h"
#include "zem_var.h"
#include "log_capture.h"

namespace {

// GoogleTest builds a fresh fixture for each test, so log already exists when SetUp runs. Clearing
// it after var_init leaves a test with just the lines its own calls produce.
class VarTest : public ::testing::Test {
protected:
    void SetUp() override {
        var_init();
        log.clear();
    }
    LogCapture log;
};

// The table pins two text forms. Whole values inside the signed 64-bit range print as plain
// integers, which is why -0.0 loses its sign. Other finite values print with six decimals and
// trailing zeros cut, keeping one digit after the point: 1e-7 becomes 0.000000 and then 0.0. The
// range ends are uneven: -2^63 still fits, while +2^63 does not and gets the ".0" form. The
// literal 9007199254740993.0 has no exact double and is rounded to ...992 before var sees it.
TEST_F(VarTest, NumberText) {
    double const inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x;
        char const* want;
    } cases[] = {
        {3.0, "3"},
        {-0.0, "0"},
        {-7.0, "-7"},
        {2.5, "2.5"},
        {0.1, "0.1"},
        {-2.25, "-2.25"},
        {0.1234567, "0.123457"},
        {1e-7, "0.0"},
        {-1e-7, "-0.0"},
        {1e19, "10000000000000000000.0"},
        {9007199254740993.0, "9007199254740992"},
        {-9223372036854775808.0, "-9223372036854775808"},
        {9223372036854775808.0, "9223372036854775808.0"},
        {std::nan(""), "nan"},
        {inf, "inf"},
        {-inf, "-inf"},
    };
    for (auto const& c : cases) EXPECT_EQ(var(c.x).__str__(), c.want) << c.x;

    // Magnitudes far beyond 63 characters are written out in full, not cut.
    std::string big = var(1e300).__str__();
    // 1e300 has 301 digits before the point, and ".0" makes 303. The lowest double below has a
    // sign, 309 digits and ".0", which makes 312.
    EXPECT_EQ(big.size(), 303u);
    EXPECT_EQ(big.substr(0, 5), "10000");
    EXPECT_EQ(big.substr(big.size() - 2), ".0");
    EXPECT_EQ(var(-1.7976931348623157e308).__str__().size(), 312u);
}

TEST_F(VarTest, TypesAndTextForms) {
    var none, n(1.0), s("x"), b(true), f(false), l(VAR_LIST, 0), d(VAR_DICT, 0);
    // The ids as numbers: they are what __type__ reports to every caller.
    EXPECT_EQ(none.__type__(), 0);
    EXPECT_EQ(n.__type__(), 1);
    EXPECT_EQ(s.__type__(), 2);
    EXPECT_EQ(l.__type__(), 3);
    EXPECT_EQ(d.__type__(), 4);
    EXPECT_EQ(b.__type__(), 5);
    // A bare var_object belongs to no kind, so its id is -1, which var_typename maps to "invalid".
    EXPECT_EQ(var(new var_object()).__type__(), -1);
    EXPECT_EQ(none.__str__(), "");
    EXPECT_EQ(n.__str__(), "1");
    EXPECT_EQ(b.__str__(), "True");
    EXPECT_EQ(f.__str__(), "False");
    // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
    // text differs between runs.
    EXPECT_EQ(l.__str__().rfind("<list instance at ", 0), 0u);
    EXPECT_EQ(d.__str__().rfind("<dict instance at ", 0), 0u);
    EXPECT_EQ(std::string(var(7)), "7");

    char const* names[] = {"invalid", "none", "number", "string", "list", "dict", "bool", "invalid"};
    // The index is shifted by one so that the table can start at id -1. Both ends, -1 and 6, lie
    // outside the valid ids 0 to 5.
    for (int t = -1; t <= 6; t++) EXPECT_STREQ(var_typename(t), names[t + 1]);

    // The builder with any other type id leaves None.
    EXPECT_EQ(var(7, 0).p, nullptr);
    // Asking the builder for None gives a null pointer, not an object of type VAR_NONE as __copy__
    // does.
    EXPECT_EQ(var(VAR_NONE, 0).p, nullptr);
}

// A string's number is its leading numeric part, or 0 when there is none, but its truth depends on
// its length alone. So "0" and "abc" are both 0 as numbers and still true.
TEST_F(VarTest, NumAndBool) {
    struct Case {
        var v;
        double num;
        bool truth;
    } cases[] = {
        {var(), 0, false},
        {var(0), 0, false},
        {var(-2.5), -2.5, true},
        {var(std::nan("")), 0, true},  // num checked separately
        {var("12abc"), 12, true},
        {var("abc"), 0, true},
        {var(""), 0, false},
        {var("0"), 0, true},
        {var("  -3.5e1x"), -35, true},
        {var(true), 1, true},
        {var(false), 0, false},
        {var(VAR_LIST, 0), 0, false},
        {var(VAR_DICT, 0), 0, false},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        auto const& c = cases[i];
        // Row 3 holds NaN, which compares unequal to everything, so this comparison could not pass
        // for it. A row added before it means changing this index.
        if (i != 3) {
            EXPECT_EQ(c.v.__num__(), c.num) << i;
        }
        EXPECT_EQ(c.v.__bool__(), c.truth) << i;
        EXPECT_EQ(static_cast<bool>(c.v), c.truth) << i;
    }
    var one(1), list(VAR_LIST, 1, &one);
    EXPECT_TRUE(list.__bool__());
}

// Converting a double outside the range of int is undefined in C++, so the value has to be clamped
// before the cast. Fractions are cut toward zero, so -1.9 gives -1 and not -2, and NaN becomes 0.
// The lowest int is written as -2147483647 - 1 because 2147483648 is no int literal.
TEST_F(VarTest, IntConversionTruncatesAndSaturates) {
    struct Case {
        double x;
        int want;
    } cases[] = {
        {1.9, 1},        {-1.9, -1},          {2147483647.0, 2147483647}, {2147483648.0, 2147483647},
        {1e300, 2147483647}, {-1e300, -2147483647 - 1}, {std::nan(""), 0},
        {std::numeric_limits<double>::infinity(), 2147483647},
    };
    for (auto const& c : cases) EXPECT_EQ(static_cast<int>(var(c.x)), c.want) << c.x;
    EXPECT_EQ(static_cast<int>(var()), 0);
    EXPECT_FLOAT_EQ(static_cast<float>(var("2.5")), 2.5f);
}

// The left operand decides the operation. A number on the left reads the right side as a number,
// so 1 + "2" is 3; a string on the left appends the right side's text, so "a" + 1 is "a1". None on
// the right adds 0 or empty text. A left operand that does not support the operator gives None,
// seen here as type 0 with empty text.
TEST_F(VarTest, ArithmeticAcrossKinds) {
    struct Case {
        var a;
        char op;
        var b;
        int want_type;
        char const* want_text;
    } cases[] = {
        {var(1), '+', var("2"), 1, "3"},
        {var("a"), '+', var(1), 2, "a1"},
        {var("a"), '+', var(), 2, "a"},
        {var(1), '+', var(), 1, "1"},
        {var(1), '+', var(true), 1, "2"},
        {var(6), '*', var("2.5"), 1, "15"},
        {var(6), '-', var(8), 1, "-2"},
        {var(1), '/', var(4), 1, "0.25"},
        {var(1), '/', var(0), 1, "inf"},
        {var(0), '/', var(0), 1, "nan"},
        {var(true), '+', var(1), 0, ""},
        {var(), '+', var(1), 0, ""},
        {var("a"), '*', var(2), 0, ""},
        {var("a"), '-', var(2), 0, ""},
        {var("a"), '/', var(2), 0, ""},
    };
    for (auto const& c : cases) {
        var r;
        switch (c.op) {
        case '+': r = c.a.__add__(c.b); break;
        case '*': r = c.a.__mul__(c.b); break;
        case '-': r = c.a.__sub__(c.b); break;
        // Division is the default branch, so a row with an operator not listed above would be
        // divided.
        default: r = c.a.__div__(c.b); break;
        }
        EXPECT_EQ(r.__type__(), c.want_type) << c.a.__str__() << c.op << c.b.__str__();
        EXPECT_EQ(r.__str__(), c.want_text) << c.a.__str__() << c.op << c.b.__str__();
    }
}

TEST_F(VarTest, LoggedErrorTexts) {
    struct Case {
        std::function<void()> call;
        char const* msg;
    };
    var none, b(true), n(1), l(VAR_LIST, 0), d(VAR_DICT, 0), s("x");
    // The lambdas hold the operands by reference and the rows share them, so a failed call must
    // leave them as they were. The index rows, for instance, rely on l staying empty.
    Case cases[] = {
        {[&] { b.__add__(n); }, "TypeError: 'bool' object does not support '__add__'"},
        {[&] { none.__len__(); }, "TypeError: 'none' object does not support '__len__'"},
        {[&] { n.__get__(var(0)); }, "TypeError: 'number' object does not support '__get__'"},
        {[&] { s.__set__(var(0), n); }, "TypeError: 'string' object does not support '__set__'"},
        {[&] { n.__has__(n); }, "TypeError: 'number' object does not support '__has__'"},
        {[&] { none.__del__(n); }, "TypeError: 'none' object does not support '__del__'"},
        {[&] { d.__slice__(0, 1); }, "TypeError: 'dict' object does not support '__slice__'"},
        {[&] { d.__add__(d); }, "TypeError: 'dict' object does not support '__add__'"},
        {[&] { var it(new var_object()); it.__len__(); },
         "TypeError: 'invalid' object does not support '__len__'"},
        {[&] { l[0]; }, "IndexError: list index out of range"},
        {[&] { l.__set__(var(0), n); }, "IndexError: list assignment index out of range"},
        {[&] { l.__del__(var(0)); }, "IndexError: list assignment index out of range"},
        {[&] { d.__del__(var("k")); }, "dict::__del__:KeyError"},
        {[&] { l.__add__(n); }, "TypeError: can only concatenate list to list"},
        {[&] { list_extend(l, n); }, "TypeError: lists may only be extended by lists"},
        {[&] { list_append(d, n); }, "UnsupportedError"},
        {[&] { list_insert(none, 0, n); }, "UnsupportedError"},
        {[&] { list_extend(s, l); }, "UnsupportedError"},
        {[&] { EXPECT_EQ(list_find(n, n), -1); }, "UnsupportedError"},
        {[&] { list_sort(d); }, "UnsupportedError"},
        {[&] { list_reverse(b); }, "UnsupportedError"},
        {[&] { EXPECT_EQ(str_join(",", d).p, nullptr); }, "TypeError"},
    };
    for (auto const& c : cases) {
        log.lines().clear();
        // Both places are emptied before each call, so a message left by an earlier row cannot
        // satisfy this one.
        var_get_errstr() = "";
        c.call();
        EXPECT_EQ(var_get_errstr(), c.msg);
        // This has to be an ASSERT: the next line reads element 0, which must not happen on an
        // empty log.
        ASSERT_EQ(log.lines().size(), 1u) << c.msg;
        std::string const& line = log.lines()[0];
        // The log line carries the same message as the error string, after a prefix that names the
        // source file, and ends in a line break.
        EXPECT_NE(line.find(std::string(": ") + c.msg + "\n"), std::string::npos) << line;
        EXPECT_NE(line.find("zem_var.cpp:"), std::string::npos) << line;
    }
    // Successful operations log nothing.
    log.lines().clear();
    var ok(VAR_LIST, 0);
    list_append(ok, n);
    ok[0];
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(VarTest, FailedGetReturnsSharedNoneResult) {
    var l(VAR_LIST, 0);
    // Held as a reference, because a copy would hide which object the failed read handed out.
    var& r = l[5];
    EXPECT_EQ(&r, &_var_none_tmp());
    r = var(9);  // a write into the shared result is lost at the next reset
    // Calling _var_none_tmp() is itself the reset: it returns the same object that held 9 a moment
    // ago, now None again.
    EXPECT_EQ(_var_none_tmp().p, nullptr);
    EXPECT_EQ(l.__len__(), 0);
}

TEST_F(VarTest, AssignmentIdentity) {
    // An equal scalar keeps the target's own object.
    var a(5), b(5);
    var_object* keep = a.p;
    a = b;
    EXPECT_EQ(a.p, keep);
    // A count of 1 shows that a did not take a second hold on b's object, although both are 5.
    EXPECT_EQ(b.p->count, 1u);
    a = var(6);
    // The temporary is built while a still holds its old object, so the two addresses cannot
    // coincide through reuse of memory.
    EXPECT_NE(a.p, keep);
    EXPECT_EQ(a.__str__(), "6");

    // None onto None, and a none object onto None, stay a null pointer.
    var n1, n2;
    n1 = n2;
    EXPECT_EQ(n1.p, nullptr);
    // None has two forms: a null pointer, and an object whose type is VAR_NONE, which copying None
    // creates. Code that checks only for a null pointer misses the second.
    var none_obj = var().__copy__();
    ASSERT_NE(none_obj.p, nullptr);
    EXPECT_EQ(none_obj.__type__(), VAR_NONE);
    n1 = none_obj;
    EXPECT_EQ(n1.p, nullptr);

    // A number assigned None becomes None.
    var z(0);
    z = var();
    EXPECT_EQ(z.p, nullptr);

    // Containers are shared.
    var l1(VAR_LIST, 0), l2(VAR_LIST, 0);
    // Two separate lists are unequal even when both are empty, so the rule for equal scalars does
    // not apply and l1 takes l2's object, raising its count to 2.
    l1 = l2;
    EXPECT_EQ(l1.p, l2.p);
    EXPECT_EQ(l2.p->count, 2u);

    // Strings and bools follow the same rule.
    var s1("x"), s2("x");
    keep = s1.p;
    s1 = s2;
    EXPECT_EQ(s1.p, keep);
    var t1(true), t2(true);
    keep = t1.p;
    t1 = t2;
    EXPECT_EQ(t1.p, keep);

    // NaN equals nothing, itself included: self-assignment must survive.
    var nan(std::nan(""));
    // Because NaN is not equal to itself, this goes past the equal-value shortcut. The object must
    // be held before the old hold is dropped, and the count must come back to 1.
    nan = nan;
    EXPECT_TRUE(std::isnan(nan.__num__()));
    EXPECT_EQ(nan.p->count, 1u);
}

TEST_F(VarTest, AssignFromInsideOwnContainer) {
    // v = v["k"]: the dict is released while its entry is being taken.
    var inner(VAR_LIST, 0);
    list_append(inner, var(1));
    var d(VAR_DICT, 0);
    d["k"] = inner;
    // With inner gone, the dict's entry is the only holder of the list.
    inner.__destroy__();
    // The right side is a reference into the dict's own storage. The assignment has to take the
    // list before it lets go of the dict, or the entry would be released along with it.
    d = d["k"];
    ASSERT_EQ(d.__type__(), VAR_LIST);
    EXPECT_EQ(d[0].__str__(), "1");
    EXPECT_EQ(d.p->count, 1u);

    // v = v[0] with a string element that is the list's only holder.
    var l(VAR_LIST, 0);
    list_append(l, var(std::string(100, 'x')));
    l = l[0];
    EXPECT_EQ(l.__str__(), std::string(100, 'x'));

    // An entry assigned from another entry of the same dict.
    var e(VAR_DICT, 0);
    e["a"] = var("A");
    // The value passed in is a reference to an entry of e, the same dict that is gaining a key, so
    // it must stay readable throughout the insert.
    e.__set__(var("b"), e["a"]);
    EXPECT_EQ(e["b"].__str__(), "A");
}

TEST_F(VarTest, EqualityAndOrdering) {
    var one(1), str_b("b"), str_5("5"), l(VAR_LIST, 0), l2(VAR_LIST, 0), d(VAR_DICT, 0), t(true), none;
    EXPECT_TRUE(one.__eq__(var(1.0)));
    // Equality does not coerce: number 1 equals neither the string "1" nor the bool true. The two
    // forms of None are equal in both directions, and lists compare by identity, not content.
    EXPECT_FALSE(one.__eq__(var("1")));
    EXPECT_FALSE(one.__eq__(t));
    EXPECT_FALSE(var(std::nan("")).__eq__(var(std::nan(""))));
    EXPECT_TRUE(none.__eq__(var()));
    EXPECT_TRUE(none.__eq__(var().__copy__()));
    EXPECT_TRUE(var().__copy__().__eq__(none));
    EXPECT_FALSE(none.__eq__(one));
    EXPECT_TRUE(t.__eq__(var(true)));
    EXPECT_FALSE(t.__eq__(var(1)));
    EXPECT_TRUE(l.__eq__(l));
    EXPECT_FALSE(l.__eq__(l2));
    EXPECT_TRUE(var("x") == "x");
    EXPECT_FALSE(var("x") == "y");
    EXPECT_FALSE(var(1) == "1");
    EXPECT_TRUE(var("x") == std::string("x"));
    EXPECT_TRUE(var(2) == var(2));

    // Ordering as the sort uses it.
    EXPECT_TRUE(one.__lt__(str_b));
    // A number sorts before the other kinds whatever their content; 1 comes before true, though
    // true reads as 1.
    EXPECT_TRUE(one.__lt__(l));
    EXPECT_TRUE(one.__lt__(d));
    EXPECT_TRUE(one.__lt__(t));
    EXPECT_FALSE(str_b.__lt__(var(5)));  // "b" against "5"
    // With a string on the left, the number is compared as text, "5" against "6".
    EXPECT_TRUE(str_5.__lt__(var(6)));
    // None on the right of a number counts as 0, so -1 is below it and 1 is not.
    EXPECT_TRUE(var(-1).__lt__(none));
    EXPECT_FALSE(var(1).__lt__(none));
    EXPECT_TRUE(str_b.__lt__(l));
    EXPECT_TRUE(var("a").__lt__(var("ab")));
    // As a signed char, 0xe9 would be -23 and sort before 'a', which is 97; as an unsigned byte it
    // is 233.
    EXPECT_TRUE(var("a").__lt__(var("\xe9")));  // unsigned bytes
    EXPECT_TRUE(l.__lt__(d));
    EXPECT_FALSE(t.__lt__(var(5)));
    EXPECT_FALSE(none.__lt__(var(5)));
}

TEST_F(VarTest, CopyIsOneLevel) {
    var inner(VAR_LIST, 0);
    var l(VAR_LIST, 1, &inner);
    var c = l.__copy__();
    EXPECT_NE(c.p, l.p);
    // The copy has its own list but shares the elements, so a change made inside inner shows
    // through both lists, while the append below reaches only c.
    EXPECT_EQ(c[0].p, l[0].p);
    list_append(c, var(1));
    EXPECT_EQ(l.__len__(), 1);
    EXPECT_EQ(c.__len__(), 2);

    var d(VAR_DICT, 0);
    d["a"] = var(1);
    var dc = d.__copy__();
    dc["b"] = var(2);
    EXPECT_EQ(d.__len__(), 1);
    EXPECT_EQ(dc["a"].p, d["a"].p);

    var s("text");
    var sc = s.__copy__();
    // Copying yields a new object even for an equal string, unlike assignment, which keeps the
    // target's object.
    EXPECT_NE(sc.p, s.p);
    EXPECT_TRUE(sc.__eq__(s));
}

TEST_F(VarTest, ReinitialiseReplacesObject) {
    var a(5);
    var shared = a;
    a.__init__(7.0);
    // shared still shows 5, so __init__ must give a another object rather than overwrite the one
    // it held.
    EXPECT_EQ(shared.__str__(), "5");
    EXPECT_EQ(a.__str__(), "7");
    a.__init__(true);
    EXPECT_EQ(a.__type__(), VAR_BOOL);
    a.__init__("s");
    EXPECT_TRUE(a == "s");
    a.__init__(std::string("t"));
    EXPECT_TRUE(a == "t");
    var_object* o = a.p;
    // Only a holds o here. Dropping the old hold before taking the new one would destroy the
    // object halfway through.
    a.__init__(o);  // re-taking the held object keeps it alive
    EXPECT_EQ(a.p->count, 1u);
    a.__destroy__();
    EXPECT_EQ(a.p, nullptr);

    // The in-place slots of the objects themselves.
    _var_bool bo;
    // NaN is not equal to zero and therefore counts as true, as it does in NumAndBool.
    bo.__init__(std::nan(""));
    EXPECT_TRUE(bo.value);
    bo.__init__(0.0);
    EXPECT_FALSE(bo.value);
}

TEST_F(VarTest, StringMembers) {
    var s("hello");
    EXPECT_EQ(s.__len__(), 5);
    EXPECT_TRUE(s.__has__(var("ell")));
    EXPECT_TRUE(s.__has__(var("")));
    EXPECT_FALSE(s.__has__(var("xyz")));
    // The searched value is turned into text first, so the number 1 is looked up as "1".
    EXPECT_TRUE(var("a1b").__has__(var(1)));
    struct Case {
        int start, end;
        char const* want;
    } slices[] = {{1, 3, "el"}, {-3, -1, "ll"}, {0, 99, "hello"}, {-99, 2, "he"},
                  {4, 2, ""},   {7, 9, ""},     {0, 0, ""}};
    // A negative index counts from the end, and what still lies outside is clamped. With length 5,
    // (-3, -1) becomes (2, 4), which is "ll", and -99 becomes 0. An end of 0 really means 0 and
    // not the end of the string.
    for (auto const& c : slices) EXPECT_EQ(s.__slice__(c.start, c.end).__str__(), c.want);
}

TEST_F(VarTest, NumberParsingIgnoresLocale) {
    char const* old = setlocale(LC_ALL, nullptr);
    // The name is copied because a later setlocale call may overwrite the storage it points to.
    std::string saved = old ? old : "C";
    // The same locale is spelled differently between systems. A failed setlocale changes nothing,
    // so the skip has nothing to restore.
    if (!setlocale(LC_ALL, "de_DE.UTF-8") && !setlocale(LC_ALL, "de_DE.utf8"))
        GTEST_SKIP() << "no comma-decimal locale installed";
    // Under this locale strtod would stop at the point and read 2, and printf would write "2,5".
    // The results are collected first and compared after the locale is restored.
    double num = var("2.5").__num__();
    std::string text = var(2.5).__str__();
    // Only ASCII letters change case; the two bytes of the accented letter pass through as they
    // are.
    std::string upper = str_upper("i\xc3\xa9z");
    setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(num, 2.5);
    EXPECT_EQ(text, "2.5");
    EXPECT_EQ(upper, "I\xc3\xa9Z");
}

}  // namespace
