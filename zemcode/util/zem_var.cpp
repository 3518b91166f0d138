// The var handle, the value classes, iteration and the list_/str_ helpers.
//
// Invariants: a var owns exactly one count of the object it points to; an
// object's count equals the number of handles holding it; scalar objects are
// immutable once shared (the in-place __init__ slots exist but no var member
// calls them). Every failure goes through _var_fail: one log line, the text
// kept as the last error, and the shared None result reset.
//
// Value objects are small and made by the million (a decoded document is
// one object per value), so objects of up to 64 bytes come from per-thread
// free lists carved out of 64 KB slabs instead of malloc. Slabs are kept for
// reuse, never returned. Sanitizer builds use plain new/delete so that they
// still see every use after free and every leak.
//
// Number text and number parsing use the "C" conventions whatever the
// process locale says (std::to_chars, strtod_l on a private "C" locale).
#include "zem_var.h"

#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "zem_log.h"

#if defined(__SANITIZE_ADDRESS__)
// The two branches cover two ways compilers announce the address sanitizer. The __has_feature test
// is nested inside its own defined() check because a compiler without that macro could not parse
// the call on one line.
#define ZEM_VAR_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEM_VAR_POOL 0
#endif
#endif
#ifndef ZEM_VAR_POOL
#define ZEM_VAR_POOL 1
#endif

namespace {

// The grain is both the smallest block and the spacing between classes. A block must be able to
// hold a pointer, since a free block stores the link to the next one in its own first bytes.
constexpr size_t kPoolGrain = 16;
constexpr size_t kPoolClasses = 4;  // 16, 32, 48 and 64 bytes
constexpr size_t kPoolSlab = 64 * 1024;

// One singly linked list of free blocks per size class; a null head means the list is empty and
// the next allocation carves a slab.
struct VarPool {
    void* heads[kPoolClasses] = {};
};

// A block goes back to the list of the thread that frees it, which need not be the thread that
// allocated it.
thread_local VarPool t_var_pool;

void* _var_pool_alloc(size_t size) {
    // Rounds up to a multiple of 16 and turns that into an index: 40 bytes gives 55 / 16 - 1 = 2,
    // the 48-byte class. Size 0 would wrap below zero and sizes over 64 would run past heads, so
    // operator new filters both out first.
    size_t cls = (size + kPoolGrain - 1) / kPoolGrain - 1;
    void*& head = t_var_pool.heads[cls];
    if (!head) {
        size_t step = (cls + 1) * kPoolGrain;
        char* slab = static_cast<char*>(::operator new(kPoolSlab));
        // Threads the new slab onto the empty list. The first block stores the null head and so
        // ends the chain, and the last block carved becomes the head. With 48-byte blocks 1365
        // fit, and the remaining 16 bytes stay unused.
        for (size_t off = 0; off + step <= kPoolSlab; off += step) {
            memcpy(slab + off, &head, sizeof head);
            head = slab + off;
        }
    }
    void* p = head;
    // The link must be read before the block is handed out, because the constructor will overwrite
    // these bytes.
    memcpy(&head, p, sizeof head);
    return p;
}

// The size must fall in the same class as at allocation, otherwise the block joins a list of
// another block size and a later object could overrun it. The block freed last is the first one
// reused.
void _var_pool_free(void* p, size_t size) {
    size_t cls = (size + kPoolGrain - 1) / kPoolGrain - 1;
    void*& head = t_var_pool.heads[cls];
    memcpy(p, &head, sizeof head);
    head = p;
}

char const* const kVarFile = "zem_var.cpp";

// Indexed by type code, so the order has to follow the VAR_ constants, and the upper bound in
// var_typename has to follow the length.
char const* const kTypeNames[] = {"none", "number", "string", "list", "dict", "bool"};

// One instance for the whole process, unlike the per-thread pools. A later failure overwrites the
// text of an earlier one.
struct VarState {
    std::string errstr;
    var none_tmp;
    locale_t c_locale = nullptr;  // made on first use, kept for the run
};

// Function-level so values built during static initialisation elsewhere
// still find the state constructed.
VarState& _var_state() {
    static VarState state;
    return state;
}

// Control returns to the caller after a failure; nothing is thrown here. The caller must therefore
// return its own neutral value, such as false, 0 or an empty var, and leave its data unchanged.
void _var_fail(int line, char const* function, char const* message) {
    _zem_iprintf(kVarFile, line, function, 0, "%s:%d: %s\n", kVarFile, line, message);
    _var_state().errstr = message;
    _var_state().none_tmp.__destroy__();
}

// The operation name serves twice, in the message and as the function name in the log line. An
// overlong message is cut at 127 characters by snprintf.
void _var_type_error(int line, int type, char const* op) {
    char msg[128];
    snprintf(msg, sizeof msg, "TypeError: '%s' object does not support '%s'", var_typename(type),
             op);
    _var_fail(line, op, msg);
}

// Converting an out-of-range double to int is undefined in C++, so the edges are handled before
// the cast. 3e9 becomes INT_MAX, NaN becomes 0 and -2.7 is cut to -2.
int _var_to_int(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return INT_MAX;
    if (x <= -2147483648.0) return INT_MIN;
    return static_cast<int>(x);
}

int _var_size_to_int(size_t n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

// Relational comparison of pointers to unrelated objects has no specified result, so the ordering
// of lists and dicts compares integers instead.
uintptr_t _var_addr(var_object const* o) { return reinterpret_cast<uintptr_t>(o); }

// Resolves a list index: the key's number truncated toward zero, a negative
// one counted from the end once. False when it lies outside 0..len-1.
bool _var_index(var const& key, size_t len, size_t& out) {
    // With len 3, key -1 becomes 2, while -4 becomes -1 and is refused. Any key type is accepted
    // through __num__: the string "1.9" selects element 1, and a None key counts as 0. An empty
    // list refuses every key.
    long long i = _var_to_int(key.__num__());
    if (i < 0) i += static_cast<long long>(len);
    if (i < 0 || static_cast<unsigned long long>(i) >= len) return false;
    out = static_cast<size_t>(i);
    return true;
}

// Slice bounds: negative ones count from the end, then clamp to 0..len; a
// start beyond the end gives an empty range.
void _var_slice_bounds(int start, int end, size_t len, size_t& from, size_t& to) {
    // The sums are done in 64 bits so that a very negative bound cannot overflow. With len 5, (-3,
    // -1) gives 2..4, (1, 100) gives 1..5 and (4, 2) gives 4..4. Callers rely on from <= to <= len
    // when they form iterators and substrings.
    long long n = static_cast<long long>(len);
    long long s = start, e = end;
    if (s < 0) s += n;
    if (e < 0) e += n;
    s = std::max(0LL, std::min(s, n));
    e = std::max(0LL, std::min(e, n));
    if (e < s) e = s;
    from = static_cast<size_t>(s);
    to = static_cast<size_t>(e);
}

// Returns a borrowed pointer that adds no count, so it is good only while some handle keeps the
// list alive. None and all non-list values give null, which the list functions turn into a
// failure.
_var_list* _var_as_list(var const& v) {
    return v.__type__() == VAR_LIST ? dynamic_cast<_var_list*>(v.p) : nullptr;
}

void _var_retain(var_object* o) {
    if (o) o->count++;
}

// Deleting a container destroys the handles in it, so one release can cascade through a whole
// nested document.
void _var_release(var_object* o) {
    if (o && --o->count == 0) delete o;
}

}  // namespace

// ---------------------------------------------------------------------------
// Module functions

std::string& var_get_errstr() { return _var_state().errstr; }

char const* var_typename(int type) {
    if (type < 0 || type > 5) return "invalid";
    return kTypeNames[type];
}

// Handed out where a reference must be returned but there is no element. A value assigned through
// it is lost at the next failure or the next call, so callers must not keep the reference.
var& _var_none_tmp() {
    var& v = _var_state().none_tmp;
    v.__destroy__();
    return v;
}

// Clears leftovers from earlier use. It is not needed before the first value is made, since the
// state constructs itself on first access.
void var_init() {
    _var_state().errstr.clear();
    _var_state().none_tmp.__destroy__();
}

std::string var_number_text(double x) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    // Only values inside the int64 range may be converted (anything else is
    // undefined); -2^63 is the one magnitude of 2^63 that fits.
    if (x >= -9223372036854775808.0 && x < 9223372036854775808.0) {
        // The round trip through int64 is exact only for whole numbers, which print without a
        // point: 3.0 gives "3". Negative zero also passes and prints as "0".
        int64_t i = static_cast<int64_t>(x);
        if (static_cast<double>(i) == x) {
            char buf[32];
            auto r = std::to_chars(buf, buf + sizeof buf, i);
            return std::string(buf, r.ptr);
        }
    }
    // Six decimals: the longest finite double takes 309 digits before the
    // point, so this buffer holds any value.
    char buf[400];
    // The digits are rounded to six places, then trailing zeros are dropped, but one digit always
    // stays after the point. 2.5 goes from "2.500000" to "2.5", 1e-9 ends as "0.0" and 1e20 keeps
    // its ".0" because it lies outside the int64 range.
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 6);
    size_t len = static_cast<size_t>(r.ptr - buf);
    while (len > 2 && buf[len - 1] == '0' && buf[len - 2] != '.') len--;
    return std::string(buf, len);
}

// Parses the leading number and ignores what follows it; text with no number at its start gives 0,
// as does a null pointer.
double var_atof(char const* text) {
    if (!text) return 0;
    VarState& st = _var_state();
    // If creating the locale fails, the pointer stays null, so the next call tries again.
    if (!st.c_locale) st.c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (!st.c_locale) return atof(text);  // out of memory: best effort
    // strtod_l sets errno on overflow or underflow. Restoring it keeps a plain value conversion
    // from disturbing a caller that is about to inspect its own error.
    int saved = errno;
    double x = strtod_l(text, nullptr, st.c_locale);
    errno = saved;
    return x;
}

// ---------------------------------------------------------------------------
// var_object: the base behaviour

void* var_object::operator new(size_t size) {
    // The same condition must stand in operator delete. If the two differed, a heap block would
    // land on a free list, or a piece of a slab would be passed to the global delete.
    if (ZEM_VAR_POOL && size > 0 && size <= kPoolGrain * kPoolClasses) return _var_pool_alloc(size);
    return ::operator new(size);
}

void var_object::operator delete(void* ptr, size_t size) {
    if (!ptr) return;
    if (ZEM_VAR_POOL && size > 0 && size <= kPoolGrain * kPoolClasses) return _var_pool_free(ptr, size);
    ::operator delete(ptr);
}

var_object::~var_object() {}
int var_object::__type__() const { return VAR_INVALID; }
void var_object::__init__(double) {}
void var_object::__init__(std::string) {}
void var_object::__init__(int, ...) {}
void var_object::__init__(bool) {}
// Like __iter__, this returns a raw object that no handle owns yet. The caller has to wrap it in a
// var, which raises the count and later frees it.
var_object* var_object::__copy__() const { return new var_object(); }

// The methods of this class are the fallback for types that do not override them: container and
// arithmetic operations log a type error and yield an empty result, while conversions and
// comparisons quietly yield empty, zero or false.
var& var_object::__get__(var const&) {
    _var_type_error(__LINE__, __type__(), "__get__");
    return _var_none_tmp();
}

void var_object::__set__(var const&, var const&) { _var_type_error(__LINE__, __type__(), "__set__"); }

bool var_object::__has__(var const&) const {
    _var_type_error(__LINE__, __type__(), "__has__");
    return false;
}

void var_object::__del__(var const&) { _var_type_error(__LINE__, __type__(), "__del__"); }

int var_object::__len__() const {
    _var_type_error(__LINE__, __type__(), "__len__");
    return 0;
}

var var_object::__slice__(int, int) const {
    _var_type_error(__LINE__, __type__(), "__slice__");
    return var();
}

// The plain object returned here has a __next__ that is false at once, so looping over a value
// that cannot be iterated runs zero times without an error.
var_object* var_object::__iter__() { return new var_object(); }
bool var_object::__next__(var&) { return false; }
bool var_object::__pair__(var&, var&) { return false; }
std::string var_object::__str__() const { return std::string(); }
double var_object::__num__() const { return 0; }
bool var_object::__bool__() const { return false; }
bool var_object::__lt__(var const&) const { return false; }
bool var_object::__eq__(var const&) const { return false; }

var var_object::__add__(var const&) const {
    _var_type_error(__LINE__, __type__(), "__add__");
    return var();
}

var var_object::__mul__(var const&) const {
    _var_type_error(__LINE__, __type__(), "__mul__");
    return var();
}

var var_object::__sub__(var const&) const {
    _var_type_error(__LINE__, __type__(), "__sub__");
    return var();
}

var var_object::__div__(var const&) const {
    _var_type_error(__LINE__, __type__(), "__div__");
    return var();
}

// ---------------------------------------------------------------------------
// The handle

var::var(int x) : var(static_cast<double>(x)) {}
var::var(unsigned int x) : var(static_cast<double>(x)) {}
var::var(long x) : var(static_cast<double>(x)) {}
var::var(unsigned long x) : var(static_cast<double>(x)) {}
// All numbers are stored as doubles, so whole numbers beyond 2^53 may be rounded: 9007199254740993
// becomes 9007199254740992.
var::var(long long x) : var(static_cast<double>(x)) {}
var::var(unsigned long long x) : var(static_cast<double>(x)) {}
var::var(float x) : var(static_cast<double>(x)) {}
var::var(double x) : p(new _var_number(x)) { p->count = 1; }
var::var(bool x) : p(new _var_bool(x)) { p->count = 1; }
// A null pointer makes an empty string, not None.
var::var(char const* s) : p(s ? new _var_string(std::string(s)) : new _var_string()) {
    p->count = 1;
}
var::var(std::string const& s) : p(new _var_string(s)) { p->count = 1; }
// Copying a handle shares the object. Changing a list through one copy is visible through the
// other; __copy__ makes a separate container.
var::var(var const& other) : p(other.p) { _var_retain(p); }
// Takes over the count of the source, which is left as None, so no count changes.
var::var(var&& other) noexcept : p(other.p) { other.p = nullptr; }
var::var(var_object* o) : p(o) { _var_retain(p); }

// The variable arguments must be pointers to var, because va_arg reads them as such. For a list n
// counts the items; for a dict it counts keys and values together.
var::var(int type, int n, ...) {
    if (type != VAR_LIST && type != VAR_DICT) return;
    if (n < 0) n = 0;
    va_list args;
    va_start(args, n);
    if (type == VAR_LIST) {
        _var_list* list = new _var_list();
        list->value.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; i++) {
            var* item = va_arg(args, var*);
            list->value.push_back(item ? *item : var());
        }
        p = list;
    } else {
        _var_dict* dict = new _var_dict();
        // Reads whole pairs only: with n = 5 two pairs are stored and the fifth argument is not
        // read. A repeated key ends up with the last value, and a null key pointer stands for the
        // empty string.
        for (int i = 0; i + 1 < n; i += 2) {
            var* key = va_arg(args, var*);
            var* value = va_arg(args, var*);
            dict->value[key ? key->__str__() : std::string()] = value ? *value : var();
        }
        p = dict;
    }
    va_end(args);
    p->count = 1;
}

var::~var() { _var_release(p); }

var& var::operator=(var const& other) {
    var_object* incoming = other.p;  // other may live inside the old object
    // An equal value keeps the present object, which saves the count traffic. Scalars of equal
    // type and value are interchangeable, and lists and dicts are equal only to themselves, so no
    // change is lost.
    if (p && p->__eq__(other)) return *this;
    // A null handle already means None, so it does not take on a None object.
    if (!p && (!incoming || incoming->__type__() == VAR_NONE)) return *this;
    // The new object is retained before the old one is released. In v = v[0], where v is the only
    // owner of the list, releasing first would destroy the element about to be stored.
    _var_retain(incoming);
    var_object* old = p;
    p = incoming;
    _var_release(old);
    return *this;
}

// The handle is emptied before the release, so a destructor that reaches it again finds None and
// not an object being deleted.
void var::__destroy__() {
    var_object* old = p;
    p = nullptr;
    _var_release(old);
}

// These overloads put a new object into the handle and do not write into the old one, so other
// handles that share the old object keep their value.
void var::__init__(double x) { __init__(static_cast<var_object*>(new _var_number(x))); }
void var::__init__(int x) { __init__(static_cast<double>(x)); }
void var::__init__(bool x) { __init__(static_cast<var_object*>(new _var_bool(x))); }
void var::__init__(char const* x) {
    __init__(static_cast<var_object*>(new _var_string(x ? std::string(x) : std::string())));
}
void var::__init__(std::string const& x) {
    __init__(static_cast<var_object*>(new _var_string(x)));
}

// Unlike assignment this always replaces the object, even by an equal one. It keeps the same
// retain-then-release order, so passing the object already held is harmless.
void var::__init__(var_object* o) {
    _var_retain(o);
    var_object* old = p;
    p = o;
    _var_release(old);
}

int var::__type__() const { return p ? p->__type__() : VAR_NONE; }

// The copy is one level deep: a copied list has its own slots, but nested lists in it are still
// shared. A null handle yields an explicit None object.
var var::__copy__() const {
    return var(p ? p->__copy__() : static_cast<var_object*>(new _var_none()));
}

// A null handle has no object to dispatch to, so it reports the error here under the None type, in
// the same way as the base class does.
var& var::__get__(var const& key) {
    if (p) return p->__get__(key);
    _var_type_error(__LINE__, VAR_NONE, "__get__");
    return _var_none_tmp();
}

void var::__set__(var const& key, var const& value) {
    if (p) return p->__set__(key, value);
    _var_type_error(__LINE__, VAR_NONE, "__set__");
}

bool var::__has__(var const& key) const {
    if (p) return p->__has__(key);
    _var_type_error(__LINE__, VAR_NONE, "__has__");
    return false;
}

void var::__del__(var const& key) {
    if (p) return p->__del__(key);
    _var_type_error(__LINE__, VAR_NONE, "__del__");
}

int var::__len__() const {
    if (p) return p->__len__();
    _var_type_error(__LINE__, VAR_NONE, "__len__");
    return 0;
}

var var::__slice__(int start, int end) const {
    if (p) return p->__slice__(start, end);
    _var_type_error(__LINE__, VAR_NONE, "__slice__");
    return var();
}

var_object* var::__iter__() { return p ? p->__iter__() : new var_object(); }
bool var::__next__(var& item) { return p ? p->__next__(item) : false; }
bool var::__pair__(var& key, var& value) { return p ? p->__pair__(key, value) : false; }
std::string var::__str__() const { return p ? p->__str__() : std::string(); }
double var::__num__() const { return p ? p->__num__() : 0; }
bool var::__bool__() const { return p ? p->__bool__() : false; }
bool var::__lt__(var const& other) const { return p ? p->__lt__(other) : false; }

// A null handle and a handle holding a None object are equal from either side.
bool var::__eq__(var const& other) const {
    if (p) return p->__eq__(other);
    return other.__type__() == VAR_NONE;
}

var var::__add__(var const& other) const {
    if (p) return p->__add__(other);
    _var_type_error(__LINE__, VAR_NONE, "__add__");
    return var();
}

var var::__mul__(var const& other) const {
    if (p) return p->__mul__(other);
    _var_type_error(__LINE__, VAR_NONE, "__mul__");
    return var();
}

var var::__sub__(var const& other) const {
    if (p) return p->__sub__(other);
    _var_type_error(__LINE__, VAR_NONE, "__sub__");
    return var();
}

var var::__div__(var const& other) const {
    if (p) return p->__div__(other);
    _var_type_error(__LINE__, VAR_NONE, "__div__");
    return var();
}

var::operator float() const { return static_cast<float>(__num__()); }
var::operator int() const { return _var_to_int(__num__()); }

// The key is wrapped in a var, and the container decides what it means: a list takes its number, a
// dict its text, so d[1] and d["1"] name the same entry.
var& var::operator[](int index) { return __get__(var(index)); }
var& var::operator[](char const* key) { return __get__(var(key)); }
var& var::operator[](std::string const& key) { return __get__(var(key)); }
var& var::operator[](var const& key) { return __get__(key); }

// Only strings match; the number 5 is not equal to "5". The cast of a null p gives null, so None
// compares false.
bool var::operator==(char const* text) const {
    _var_string const* s = dynamic_cast<_var_string const*>(p);
    return s && s->__type__() == VAR_STRING && text && s->value == text;
}

bool var::operator==(std::string const& text) const {
    _var_string const* s = dynamic_cast<_var_string const*>(p);
    return s && s->__type__() == VAR_STRING && s->value == text;
}

// ---------------------------------------------------------------------------
// None

int _var_none::__type__() const { return VAR_NONE; }
var_object* _var_none::__copy__() const { return new _var_none(); }
std::string _var_none::__str__() const { return std::string(); }
bool _var_none::__eq__(var const& other) const { return other.__type__() == VAR_NONE; }

// ---------------------------------------------------------------------------
// Number

int _var_number::__type__() const { return VAR_NUMBER; }
void _var_number::__init__(double x) { value = x; }
var_object* _var_number::__copy__() const { return new _var_number(value); }
std::string _var_number::__str__() const { return var_number_text(value); }
double _var_number::__num__() const { return value; }
bool _var_number::__bool__() const { return value != 0; }

// Values of a higher type code sort after numbers whatever they contain; the rest are compared by
// their numeric value.
bool _var_number::__lt__(var const& other) const {
    if (other.__type__() > VAR_NUMBER) return true;
    return value < other.__num__();
}

// The type must match as well, so 1 and True are different values.
bool _var_number::__eq__(var const& other) const {
    return other.__type__() == VAR_NUMBER && value == other.__num__();
}

// The left operand decides the operation: 2 + "3" converts the string and gives 5, while "2" + 3
// appends text and gives "23".
var _var_number::__add__(var const& other) const { return var(value + other.__num__()); }
var _var_number::__mul__(var const& other) const { return var(value * other.__num__()); }
var _var_number::__sub__(var const& other) const { return var(value - other.__num__()); }
var _var_number::__div__(var const& other) const { return var(value / other.__num__()); }

// ---------------------------------------------------------------------------
// String

int _var_string::__type__() const { return VAR_STRING; }
void _var_string::__init__(std::string x) { value = std::move(x); }
var_object* _var_string::__copy__() const { return new _var_string(value); }

bool _var_string::__has__(var const& key) const {
    return value.find(key.__str__()) != std::string::npos;
}

int _var_string::__len__() const { return _var_size_to_int(value.size()); }

var _var_string::__slice__(int start, int end) const {
    size_t from, to;
    _var_slice_bounds(start, end, value.size(), from, to);
    return var(value.substr(from, to - from));
}

// The iterator's handle keeps the string alive even if the loop body drops the last other handle
// to it.
var_object* _var_string::__iter__() {
    _var_string_iter* it = new _var_string_iter();
    it->target = var(static_cast<var_object*>(this));
    it->end = static_cast<uint32_t>(std::min<size_t>(value.size(), UINT32_MAX));
    return it;
}

std::string _var_string::__str__() const { return value; }
double _var_string::__num__() const { return var_atof(value.c_str()); }
bool _var_string::__bool__() const { return !value.empty(); }

// A value of a lower type code is compared through its text, so a number on the right is first
// turned into digits.
bool _var_string::__lt__(var const& other) const {
    if (other.__type__() > VAR_STRING) return true;
    return value < other.__str__();  // char_traits<char> compares as unsigned bytes
}

bool _var_string::__eq__(var const& other) const {
    if (other.__type__() != VAR_STRING) return false;
    _var_string const* s = dynamic_cast<_var_string const*>(other.p);
    return s ? s->value == value : other.__str__() == value;
}

var _var_string::__add__(var const& other) const { return var(value + other.__str__()); }

// ---------------------------------------------------------------------------
// Bool

int _var_bool::__type__() const { return VAR_BOOL; }
void _var_bool::__init__(double x) { value = (x != 0); }  // NaN != 0: true
var_object* _var_bool::__copy__() const { return new _var_bool(value); }
std::string _var_bool::__str__() const { return value ? "True" : "False"; }
double _var_bool::__num__() const { return value ? 1.0 : 0.0; }
bool _var_bool::__bool__() const { return value; }

bool _var_bool::__eq__(var const& other) const {
    return other.__type__() == VAR_BOOL && other.__bool__() == value;
}

// ---------------------------------------------------------------------------
// List

int _var_list::__type__() const { return VAR_LIST; }

var_object* _var_list::__copy__() const {
    _var_list* l = new _var_list();
    l->value = value;
    return l;
}

// The reference points into the vector, so adding or removing elements may leave it dangling. Use
// it at once or copy the var.
var& _var_list::__get__(var const& key) {
    size_t i;
    if (!_var_index(key, value.size(), i)) {
        _var_fail(__LINE__, "__get__", "IndexError: list index out of range");
        return _var_none_tmp();
    }
    return value[i];
}

void _var_list::__set__(var const& key, var const& item) {
    size_t i;
    if (!_var_index(key, value.size(), i)) {
        _var_fail(__LINE__, "__set__", "IndexError: list assignment index out of range");
        return;
    }
    value[i] = item;
}

// Scalars match by value and type, but a nested list or dict matches only if it is the same
// object.
bool _var_list::__has__(var const& key) const {
    for (var const& e : value)
        if (e.__eq__(key)) return true;
    return false;
}

void _var_list::__del__(var const& key) {
    size_t i;
    if (!_var_index(key, value.size(), i)) {
        _var_fail(__LINE__, "__del__", "IndexError: list assignment index out of range");
        return;
    }
    value.erase(value.begin() + static_cast<std::ptrdiff_t>(i));
}

int _var_list::__len__() const { return _var_size_to_int(value.size()); }

var _var_list::__slice__(int start, int end) const {
    size_t from, to;
    _var_slice_bounds(start, end, value.size(), from, to);
    _var_list* l = new _var_list();
    l->value.assign(value.begin() + static_cast<std::ptrdiff_t>(from),
                    value.begin() + static_cast<std::ptrdiff_t>(to));
    return var(static_cast<var_object*>(l));
}

var_object* _var_list::__iter__() {
    _var_list_iter* it = new _var_list_iter();
    it->target = var(static_cast<var_object*>(this));
    it->end = static_cast<uint32_t>(std::min<size_t>(value.size(), UINT32_MAX));
    return it;
}

// This is an identity, not the contents. A list used as a dict key is therefore filed under its
// address text, and two lists with equal elements get different keys.
std::string _var_list::__str__() const {
    char buf[64];
    snprintf(buf, sizeof buf, "<list instance at %p>", static_cast<void const*>(this));
    return buf;
}

double _var_list::__num__() const { return 0; }
bool _var_list::__bool__() const { return !value.empty(); }

// Between two lists, the one at the lower address counts as smaller, so the order says nothing
// about their contents.
bool _var_list::__lt__(var const& other) const {
    return __type__() < other.__type__() || _var_addr(other.p) > _var_addr(this);
}

bool _var_list::__eq__(var const& other) const { return other.p == this; }

// Builds a new list and leaves both operands alone, so adding a list to itself works. The elements
// themselves are shared with the operands.
var _var_list::__add__(var const& other) const {
    _var_list const* o = _var_as_list(other);
    if (!o) {
        _var_fail(__LINE__, "__add__", "TypeError: can only concatenate list to list");
        return var();
    }
    _var_list* l = new _var_list();
    l->value.reserve(value.size() + o->value.size());
    l->value.insert(l->value.end(), value.begin(), value.end());
    l->value.insert(l->value.end(), o->value.begin(), o->value.end());
    return var(static_cast<var_object*>(l));
}

// ---------------------------------------------------------------------------
// Dict

int _var_dict::__type__() const { return VAR_DICT; }

var_object* _var_dict::__copy__() const {
    _var_dict* d = new _var_dict();
    d->value = value;
    return d;
}

// Looking up a missing key inserts a None entry under it, so even a read can grow the dict. Use
// __has__ to test for a key without adding it.
var& _var_dict::__get__(var const& key) { return value[key.__str__()]; }

void _var_dict::__set__(var const& key, var const& item) {
    var keep(item);  // item may be an entry of this very dict
    value[key.__str__()] = keep;
}

bool _var_dict::__has__(var const& key) const { return value.count(key.__str__()) != 0; }

void _var_dict::__del__(var const& key) {
    auto it = value.find(key.__str__());
    if (it == value.end()) {
        _var_fail(__LINE__, "__del__", "dict::__del__:KeyError");
        return;
    }
    value.erase(it);
}

int _var_dict::__len__() const { return _var_size_to_int(value.size()); }

// No end position is stored as for lists, because the walk goes by key and not by index.
var_object* _var_dict::__iter__() {
    _var_dict_iter* it = new _var_dict_iter();
    it->target = var(static_cast<var_object*>(this));
    return it;
}

std::string _var_dict::__str__() const {
    char buf[64];
    snprintf(buf, sizeof buf, "<dict instance at %p>", static_cast<void const*>(this));
    return buf;
}

bool _var_dict::__bool__() const { return !value.empty(); }

bool _var_dict::__lt__(var const& other) const {
    return __type__() < other.__type__() || _var_addr(other.p) > _var_addr(this);
}

bool _var_dict::__eq__(var const& other) const { return other.p == this; }

// ---------------------------------------------------------------------------
// Iterators

bool _var_string_iter::__next__(var& item) {
    var key;
    return __pair__(key, item);
}

bool _var_string_iter::__pair__(var& key, var& value) {
    _var_string const* s = dynamic_cast<_var_string const*>(target.p);
    if (!s) return false;
    size_t limit = std::min<size_t>(end, s->value.size());
    if (index >= limit) return false;
    // Bytes come out as signed numbers, not one-character strings: byte 0xE9 yields -23. A
    // character of several UTF-8 bytes yields several items.
    double byte = static_cast<signed char>(s->value[index]);
    key = var(static_cast<double>(index));
    value = var(byte);
    index++;
    return true;
}

bool _var_list_iter::__next__(var& item) {
    _var_list const* l = dynamic_cast<_var_list const*>(target.p);
    if (!l) return false;
    // The bound is taken afresh on every step: elements appended during the loop lie beyond the
    // recorded end and are not visited, while a list that shrank ends the loop early. Erasing an
    // element already passed shifts the rest down, so one is skipped.
    size_t limit = std::min<size_t>(end, l->value.size());
    if (index >= limit) return false;
    item = l->value[index++];
    return true;
}

bool _var_list_iter::__pair__(var& key, var& value) {
    _var_list const* l = dynamic_cast<_var_list const*>(target.p);
    if (!l) return false;
    size_t limit = std::min<size_t>(end, l->value.size());
    if (index >= limit) return false;
    // The element is held in its own handle before key is written, in case key refers to that very
    // slot; otherwise value would receive the index.
    var item = l->value[index];
    key = var(static_cast<double>(index));
    value = item;
    index++;
    return true;
}

bool _var_dict_iter::__next__(var& item) {
    var value;
    return __pair__(item, value);
}

bool _var_dict_iter::__pair__(var& key, var& value) {
    _var_dict const* d = dynamic_cast<_var_dict const*>(target.p);
    if (!d) return false;
    // Looking up the successor of the last key keeps walking correctly even
    // when entries were added or erased since the previous step.
    auto it = started ? d->value.upper_bound(last) : d->value.begin();
    if (it == d->value.end()) return false;
    // Keeping a copy of the key text, not an iterator, lets the loop body erase the current entry.
    // After "a", a newly added "b" is still visited, while an entry sorting before "a" is not.
    last = it->first;
    started = true;
    var item = it->second;
    key = var(last);
    value = item;
    return true;
}

// ---------------------------------------------------------------------------
// List functions

void list_append(var& list, var const& item) {
    _var_list* l = _var_as_list(list);
    if (!l) return _var_fail(__LINE__, "list_append", "UnsupportedError");
    // The temporary handle is made before the vector grows, so item may be an element of this same
    // list.
    l->value.push_back(var(item));
}

void list_insert(var& list, int index, var const& item) {
    _var_list* l = _var_as_list(list);
    if (!l) return _var_fail(__LINE__, "list_insert", "UnsupportedError");
    var keep(item);
    long long n = static_cast<long long>(l->value.size());
    long long i = index;
    // Out-of-range positions are clamped and never fail. With three elements, -1 inserts before
    // the last one, -10 at the front and 99 at the end.
    if (i < 0) i += n;
    i = std::max(0LL, std::min(i, n));
    l->value.insert(l->value.begin() + static_cast<std::ptrdiff_t>(i), std::move(keep));
}

void list_extend(var& list, var const& other) {
    _var_list* l = _var_as_list(list);
    if (!l) return _var_fail(__LINE__, "list_extend", "UnsupportedError");
    _var_list const* o = _var_as_list(other);
    if (!o) return _var_fail(__LINE__, "list_extend", "TypeError: lists may only be extended by lists");
    std::vector<var> items(o->value);  // other may be this very list
    l->value.insert(l->value.end(), items.begin(), items.end());
}

// -1 means both "not found" and "not a list"; only the second case logs a failure and sets the
// error text.
int list_find(var const& list, var const& item) {
    _var_list const* l = _var_as_list(list);
    if (!l) {
        _var_fail(__LINE__, "list_find", "UnsupportedError");
        return -1;
    }
    for (size_t i = 0; i < l->value.size() && i <= INT_MAX; i++)
        if (l->value[i].__eq__(item)) return static_cast<int>(i);
    return -1;
}

// Bottom-up merge sort: every index it touches is bounded by the run
// lengths, never by what the comparison says, so an inconsistent relation
// only gives an odd order.
void list_sort(var& list) {
    _var_list* l = _var_as_list(list);
    if (!l) return _var_fail(__LINE__, "list_sort", "UnsupportedError");
    // Handles move between the two vectors by swapping raw pointers, so no counts change. At the
    // start of each pass tmp holds only empty handles; each merge fills its slots and leaves empty
    // ones behind in a.
    std::vector<var>& a = l->value;
    size_t n = a.size();
    std::vector<var> tmp(n);
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            // A short last run is handled by clamping to n. With n = 5 and width 2, the runs 0..2
            // and 2..4 are merged, and element 4 has no partner and is moved over alone.
            size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) {
                // The right element goes first only when it is strictly smaller, so equal elements
                // keep their order. The comparison runs before the swap, while both slots still
                // hold their values.
                if (a[j].__lt__(a[i]))
                    std::swap(tmp[k++].p, a[j++].p);
                else
                    std::swap(tmp[k++].p, a[i++].p);
            }
            while (i < mid) std::swap(tmp[k++].p, a[i++].p);
            while (j < hi) std::swap(tmp[k++].p, a[j++].p);
        }
        // Brings the merged result back into the list itself, since a refers to its vector, and
        // gives the next pass an emptied tmp.
        a.swap(tmp);
    }
}

void list_reverse(var& list) {
    _var_list* l = _var_as_list(list);
    if (!l) return _var_fail(__LINE__, "list_reverse", "UnsupportedError");
    std::reverse(l->value.begin(), l->value.end());
}

// ---------------------------------------------------------------------------
// Text functions

int str_find(std::string text, std::string part) {
    size_t pos = text.find(part);
    // A position too large for int is reported as not found. An empty part is found at 0.
    return (pos == std::string::npos || pos > INT_MAX) ? -1 : static_cast<int>(pos);
}

std::string str_replace(std::string text, std::string const& from, std::string const& to) {
    // An empty pattern would match at pos without ever advancing it, and the loop below would not
    // end.
    if (from.empty()) return text;
    std::string out;
    size_t pos = 0;
    for (;;) {
        size_t hit = text.find(from, pos);
        if (hit == std::string::npos) break;
        out.append(text, pos, hit - pos).append(to);
        // The search resumes after the match in the source text, so inserted text is not searched
        // again and matches do not overlap: replacing "aa" by "b" in "aaa" gives "ba".
        pos = hit + from.size();
    }
    out.append(text, pos, std::string::npos);
    return out;
}

var str_split(std::string text, std::string const& separator) {
    var list(VAR_LIST, 0);
    _var_list* l = static_cast<_var_list*>(list.p);
    // An empty separator cannot divide the text, so the result is a list with the whole text as
    // its one item.
    if (separator.empty()) {
        l->value.push_back(var(text));
        return list;
    }
    size_t pos = 0;
    for (;;) {
        size_t hit = text.find(separator, pos);
        if (hit == std::string::npos) break;
        l->value.push_back(var(text.substr(pos, hit - pos)));
        pos = hit + separator.size();
    }
    // The rest is added even when empty, so n separators always give n + 1 pieces: ",a," splits
    // into "", "a" and "", and an empty text gives one empty string.
    l->value.push_back(var(text.substr(pos)));
    return list;
}

std::string str_strip(std::string text) {
    char const* blanks = " \t\n\r";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    // A non-blank character is known to exist by now, so this search cannot fail.
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Only ASCII letters change. Bytes of multi-byte UTF-8 characters are left as they are, whatever
// the locale.
std::string str_lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string str_upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Items are joined by their text form, so 1 and 2.5 with "-" give "1-2.5", while a nested list
// contributes its address text. An empty list gives an empty string, but a value that is not a
// list gives None.
var str_join(std::string const& separator, var const& list) {
    _var_list const* l = _var_as_list(list);
    if (!l) {
        _var_fail(__LINE__, "str_join", "TypeError");
        return var();
    }
    std::string out;
    for (size_t i = 0; i < l->value.size(); i++) {
        if (i) out += separator;
        out += l->value[i].__str__();
    }
    return var(out);
}
