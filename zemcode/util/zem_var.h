// var: the engine's one dynamic value (None, number, string, list, dict, bool).
//
// A var is exactly one pointer to a reference-counted var_object; a null
// pointer is None. Copying a var shares the object (count + 1); the last var
// to let go deletes it. Counts are plain integers: values never cross threads.
//
// Scalar objects (number, string, bool) are never changed in place by the var
// members, so sharing them is safe; lists and dicts are shared on purpose.
//
// No operation throws. A failing operation logs one line, keeps the message
// for var_get_errstr() and yields None (a var& result refers to the shared
// None result, _var_none_tmp(), which the next failure resets).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class var;

// Type ids reported by __type__.
enum {
    VAR_NONE = 0,
    VAR_NUMBER = 1,
    VAR_STRING = 2,
    VAR_LIST = 3,
    VAR_DICT = 4,
    VAR_BOOL = 5,
    VAR_INVALID = -1,  // iterators and a bare var_object
};

// The root of the value classes. The virtual operations keep this order; the
// base behaviour is what a class that does not override one gets (mostly a
// logged "TypeError: '<type>' object does not support '<op>'").
class var_object {
public:
    uint32_t count = 0;  // handles holding this object

    // Small objects come from a per-thread free list (see zem_var.cpp).
    static void* operator new(size_t size);
    static void operator delete(void* ptr, size_t size);

    var_object() = default;
    var_object(var_object const&) = delete;
    var_object& operator=(var_object const&) = delete;
    virtual ~var_object();

    virtual int __type__() const;
    // In-place re-initialisers: every handle sharing the object sees the
    // change, so the var members never use them.
    virtual void __init__(double x);
    virtual void __init__(std::string x);
    virtual void __init__(int type, ...);
    virtual void __init__(bool x);
    virtual var_object* __copy__() const;  // one level deep; count 0
    virtual var& __get__(var const& key);
    virtual void __set__(var const& key, var const& value);
    virtual bool __has__(var const& key) const;
    virtual void __del__(var const& key);
    virtual int __len__() const;
    virtual var __slice__(int start, int end) const;
    virtual var_object* __iter__();  // a fresh iterator, count 0
    virtual bool __next__(var& item);
    virtual bool __pair__(var& key, var& value);
    virtual std::string __str__() const;
    virtual double __num__() const;
    virtual bool __bool__() const;
    virtual bool __lt__(var const& other) const;
    virtual bool __eq__(var const& other) const;
    virtual var __add__(var const& other) const;
    virtual var __mul__(var const& other) const;
    virtual var __sub__(var const& other) const;
    virtual var __div__(var const& other) const;
};

class var {
public:
    var_object* p = nullptr;

    var() = default;
    var(int x);
    var(unsigned int x);
    var(long x);
    var(unsigned long x);
    var(long long x);
    var(unsigned long long x);
    var(float x);
    var(double x);
    var(bool x);
    var(char const* s);  // null gives the empty string
    var(std::string const& s);
    var(var const& other);
    var(var&& other) noexcept;  // steals: the source is left None
    var(var_object* o);         // takes one reference (wraps __iter__ results)
    // Container builder: VAR_LIST makes a list of the n following var*
    // arguments (each element sharing the pointed-to object); VAR_DICT makes
    // a dict from them taken as key, value, key, value... (an odd last key is
    // ignored); any other type gives None. var(VAR_LIST, 0) and
    // var(VAR_DICT, 0) are the empty list and the empty dict. A null var*
    // counts as None.
    var(int type, int n, ...);
    ~var();

    // Assignment keeps this object when it already __eq__ the other (an
    // equal number, string or bool stays in place); None onto None stays a
    // null pointer; otherwise this shares the other's object. The new
    // reference is taken before the old one is released, so v = v["k"] and
    // v = v[0] are safe.
    var& operator=(var const& other);

    void __destroy__();  // release; the handle becomes None

    // Replace the held object with a new one (other sharers keep the old).
    void __init__(double x);
    void __init__(int x);
    void __init__(bool x);
    void __init__(char const* x);
    void __init__(std::string const& x);
    void __init__(var_object* o);

    int __type__() const;
    var __copy__() const;  // one level deep; on None a new none object
    var& __get__(var const& key);
    void __set__(var const& key, var const& value);
    bool __has__(var const& key) const;
    void __del__(var const& key);
    int __len__() const;
    var __slice__(int start, int end) const;
    var_object* __iter__();  // count 0: wrap it in a var
    bool __next__(var& item);
    bool __pair__(var& key, var& value);
    std::string __str__() const;
    double __num__() const;
    bool __bool__() const;
    bool __lt__(var const& other) const;
    bool __eq__(var const& other) const;
    var __add__(var const& other) const;
    var __mul__(var const& other) const;
    var __sub__(var const& other) const;
    var __div__(var const& other) const;

    operator std::string() const { return __str__(); }
    operator double() const { return __num__(); }
    operator float() const;
    // Truncates toward zero; NaN gives 0 and values beyond the 32-bit range
    // saturate at INT_MIN / INT_MAX.
    operator int() const;
    operator bool() const { return __bool__(); }

    // Element access. On a dict this is the write access too: a missing key
    // is inserted with None and the reference to that entry returned.
    var& operator[](int index);
    var& operator[](char const* key);
    var& operator[](std::string const& key);
    var& operator[](var const& key);

    // True only when this is a string with exactly that text.
    bool operator==(char const* text) const;
    bool operator==(std::string const& text) const;
    bool operator!=(char const* text) const { return !(*this == text); }
    bool operator!=(std::string const& text) const { return !(*this == text); }
    bool operator==(var const& other) const { return __eq__(other); }
    bool operator!=(var const& other) const { return !__eq__(other); }
};

// The value classes. Code outside the var module reaches them through var;
// the JSON writer reads the list and dict storage directly.
class _var_none : public var_object {
public:
    int __type__() const override;
    var_object* __copy__() const override;
    std::string __str__() const override;
    bool __eq__(var const& other) const override;
};

class _var_number : public var_object {
public:
    double value = 0;
    explicit _var_number(double x = 0) : value(x) {}
    int __type__() const override;
    void __init__(double x) override;
    using var_object::__init__;
    var_object* __copy__() const override;
    std::string __str__() const override;
    double __num__() const override;
    bool __bool__() const override;
    bool __lt__(var const& other) const override;
    bool __eq__(var const& other) const override;
    var __add__(var const& other) const override;
    var __mul__(var const& other) const override;
    var __sub__(var const& other) const override;
    var __div__(var const& other) const override;
};

class _var_string : public var_object {
public:
    std::string value;
    _var_string() = default;
    explicit _var_string(std::string x) : value(std::move(x)) {}
    _var_string(char const* s, size_t n) : value(s, n) {}
    int __type__() const override;
    void __init__(std::string x) override;
    using var_object::__init__;
    var_object* __copy__() const override;
    bool __has__(var const& key) const override;
    int __len__() const override;
    var __slice__(int start, int end) const override;
    var_object* __iter__() override;
    std::string __str__() const override;
    double __num__() const override;
    bool __bool__() const override;
    bool __lt__(var const& other) const override;
    bool __eq__(var const& other) const override;
    var __add__(var const& other) const override;
};

class _var_bool : public var_object {
public:
    bool value = false;
    explicit _var_bool(bool x = false) : value(x) {}
    int __type__() const override;
    void __init__(double x) override;
    using var_object::__init__;
    var_object* __copy__() const override;
    std::string __str__() const override;
    double __num__() const override;
    bool __bool__() const override;
    bool __eq__(var const& other) const override;
};

class _var_list : public var_object {
public:
    std::vector<var> value;
    int __type__() const override;
    var_object* __copy__() const override;
    var& __get__(var const& key) override;
    void __set__(var const& key, var const& value) override;
    bool __has__(var const& key) const override;
    void __del__(var const& key) override;
    int __len__() const override;
    var __slice__(int start, int end) const override;
    var_object* __iter__() override;
    std::string __str__() const override;
    double __num__() const override;
    bool __bool__() const override;
    bool __lt__(var const& other) const override;
    bool __eq__(var const& other) const override;
    var __add__(var const& other) const override;
};

// Keys are texts (a key var's __str__), ordered bytewise.
class _var_dict : public var_object {
public:
    std::map<std::string, var> value;
    int __type__() const override;
    var_object* __copy__() const override;
    var& __get__(var const& key) override;
    void __set__(var const& key, var const& value) override;
    bool __has__(var const& key) const override;
    void __del__(var const& key) override;
    int __len__() const override;
    var_object* __iter__() override;
    std::string __str__() const override;
    bool __bool__() const override;
    bool __lt__(var const& other) const override;
    bool __eq__(var const& other) const override;
};

// Iterators hold a reference to what they walk, so the container outlives
// them; each step re-checks the container's current size (or looks up the
// next dict key after the last one), so growing, shrinking or erasing under
// an iterator ends or continues cleanly instead of reading freed storage.
class _var_string_iter : public var_object {
public:
    var target;
    uint32_t index = 0;
    uint32_t end = 0;  // the length when the iterator was made
    bool __next__(var& item) override;
    bool __pair__(var& key, var& value) override;
};

class _var_list_iter : public var_object {
public:
    var target;
    uint32_t index = 0;
    uint32_t end = 0;  // the length when the iterator was made
    bool __next__(var& item) override;
    bool __pair__(var& key, var& value) override;
};

class _var_dict_iter : public var_object {
public:
    var target;
    std::string last;  // the key visited last
    bool started = false;
    bool __next__(var& item) override;
    bool __pair__(var& key, var& value) override;
};

// The last error text (overwritten by every failure; nothing reads it back).
std::string& var_get_errstr();
// "none", "number", "string", "list", "dict", "bool"; "invalid" otherwise.
char const* var_typename(int type);
// The shared None result, reset to None by this call.
var& _var_none_tmp();
// Forgets the last error text and clears the shared None result.
void var_init();

// Lists. On a value that is not a list each logs "UnsupportedError" and
// changes nothing (list_find gives -1).
void list_append(var& list, var const& item);
// Before the element at index (a negative index counts from the end once;
// below 0 becomes 0; at or beyond the length appends).
void list_insert(var& list, int index, var const& item);
void list_extend(var& list, var const& other);  // other must be a list
int list_find(var const& list, var const& item);
// Ascending by __lt__; stays within the list whatever the relation returns
// (it is not a strict weak order across kinds). Equal elements may move.
void list_sort(var& list);
void list_reverse(var& list);

// Text helpers. None of them depends on the process locale.
int str_find(std::string text, std::string part);  // -1 when absent
// Every occurrence left to right, never re-searching inserted text. An empty
// search text leaves the text as it is.
std::string str_replace(std::string text, std::string const& from, std::string const& to);
// The pieces between separators, empty ones kept, the last one always added.
// An empty separator gives the whole text as one piece.
var str_split(std::string text, std::string const& separator);
std::string str_strip(std::string text);  // space, TAB, LF, CR
std::string str_lower(std::string text);  // ASCII letters only
std::string str_upper(std::string text);  // ASCII letters only
// The items' texts with the separator between; a non-list logs "TypeError"
// and gives None.
var str_join(std::string const& separator, var const& list);

// Locale-independent number helpers shared with the JSON code.
// The var text of a number: integral values below 2^63 in magnitude as
// integers, others fixed with six decimals, trailing zeros cut to one.
std::string var_number_text(double x);
// Like atof in the "C" locale: the leading numeric prefix, 0 when none.
double var_atof(char const* text);
