// The JSON automaton. Layout of the work per byte:
//
//   byte --kCharClass--> class (or invalid) --kTable[state][class]--> next
//   next >= 0: a plain move (collecting string, number and \u text on the way)
//   next <  0: an action (containers, keys, values, comments, escapes)
//
// The mode stack holds MODE_DONE at the bottom and one entry per open
// container (MODE_KEY while an object expects a key, MODE_OBJECT while it
// expects a value, MODE_ARRAY), so a depth of 16 needs 17 slots, held inside
// the parser record. The parse buffer always has room for a terminating NUL,
// written when its text is handed over.
#include "JSON_parser.h"

#include <locale.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace {

// Letters get their own class only where some rule needs them: l, n, r, s, t and u occur in
// literals or escapes, a to f are also hex digits. Capital E stands apart from the other capitals
// because it can start an exponent.
enum Class {
    C_SPACE, C_WHITE, C_LCURB, C_RCURB, C_LSQRB, C_RSQRB, C_COLON, C_COMMA,
    C_QUOTE, C_BACKS, C_SLASH, C_PLUS, C_MINUS, C_POINT, C_ZERO, C_DIGIT,
    C_LOW_A, C_LOW_B, C_LOW_C, C_LOW_D, C_LOW_E, C_LOW_F, C_LOW_L, C_LOW_N,
    C_LOW_R, C_LOW_S, C_LOW_T, C_LOW_U, C_ABCDF, C_E, C_ETC, C_STAR,
    NR_CLASSES
};

// The order matters. MI to E3 must stay contiguous because the number test is a range check, and
// all values must fit the signed char cells of the table.
enum State {
    GO, OK, OB, KE, CO, VA, AR,  // between tokens
    ST, ES, U1, U2, U3, U4,      // string, escape, \u digits
    MI, ZE, IN, FR, FS, E1, E2, E3,  // number
    T1, T2, T3, F1, F2, F3, F4, N1, N2, N3,  // literals
    C1, C2, C3,  // "/" seen, inside the comment, "*" seen inside it
    D1, D2,      // after a high surrogate: expecting "\" then "u"
    NR_STATES
};

// Every value is negative, which is how the table tells an action from a plain state in the same
// cell.
enum Action {
    A_ERROR = -1,
    A_OBJ_BEGIN = -2,
    A_OBJ_END_EMPTY = -3,
    A_OBJ_END = -4,
    A_ARR_BEGIN = -5,
    A_ARR_END = -6,
    A_STR_BEGIN = -7,
    A_STR_END = -8,
    A_COMMA = -9,
    A_COLON = -10,
    A_WS_END = -11,
    A_COMMENT = -12,
    A_ESCAPE = -13,
    A_UNICODE = -14,
    A_TRUE = -15,
    A_FALSE = -16,
    A_NULL = -17,
    A_COMMENT_END = -18,
    A_LONE_HIGH = -19,      // D1: no "\" after a high surrogate
    A_LONE_HIGH_ESC = -20,  // D2: an escape other than \u after it
};

// An object swaps its single entry between MODE_KEY and MODE_OBJECT as it goes: for {"a":1,"b":2}
// the top entry runs KEY, OBJECT at the colon, KEY at the comma, OBJECT again, and is popped at
// the brace.
enum Mode { MODE_DONE, MODE_KEY, MODE_OBJECT, MODE_ARRAY };

constexpr int kStaticStack = 17;
constexpr size_t kStaticBuffer = 3500;

// Byte to class; -1 for the invalid control bytes.
struct ClassTable {
    signed char c[256];
};

// Everything from 0x20 up starts as C_ETC and the bytes with a meaning are then overwritten. Bytes
// from 0x80 up stay C_ETC, so multi-byte UTF-8 passes through strings and comments byte by byte.
constexpr ClassTable _json_build_classes() {
    ClassTable t{};
    for (int i = 0; i < 256; i++) t.c[i] = i < 0x20 ? -1 : C_ETC;
    t.c[static_cast<unsigned char>(' ')] = C_SPACE;
    t.c[static_cast<unsigned char>('\t')] = C_WHITE;
    t.c[static_cast<unsigned char>('\n')] = C_WHITE;
    t.c[static_cast<unsigned char>('\r')] = C_WHITE;
    t.c[static_cast<unsigned char>('{')] = C_LCURB;
    t.c[static_cast<unsigned char>('}')] = C_RCURB;
    t.c[static_cast<unsigned char>('[')] = C_LSQRB;
    t.c[static_cast<unsigned char>(']')] = C_RSQRB;
    t.c[static_cast<unsigned char>(':')] = C_COLON;
    t.c[static_cast<unsigned char>(',')] = C_COMMA;
    t.c[static_cast<unsigned char>('"')] = C_QUOTE;
    t.c[static_cast<unsigned char>('\\')] = C_BACKS;
    t.c[static_cast<unsigned char>('/')] = C_SLASH;
    t.c[static_cast<unsigned char>('+')] = C_PLUS;
    t.c[static_cast<unsigned char>('-')] = C_MINUS;
    t.c[static_cast<unsigned char>('.')] = C_POINT;
    t.c[static_cast<unsigned char>('0')] = C_ZERO;
    for (int d = '1'; d <= '9'; d++) t.c[d] = C_DIGIT;
    t.c[static_cast<unsigned char>('a')] = C_LOW_A;
    t.c[static_cast<unsigned char>('b')] = C_LOW_B;
    t.c[static_cast<unsigned char>('c')] = C_LOW_C;
    t.c[static_cast<unsigned char>('d')] = C_LOW_D;
    t.c[static_cast<unsigned char>('e')] = C_LOW_E;
    t.c[static_cast<unsigned char>('f')] = C_LOW_F;
    t.c[static_cast<unsigned char>('l')] = C_LOW_L;
    t.c[static_cast<unsigned char>('n')] = C_LOW_N;
    t.c[static_cast<unsigned char>('r')] = C_LOW_R;
    t.c[static_cast<unsigned char>('s')] = C_LOW_S;
    t.c[static_cast<unsigned char>('t')] = C_LOW_T;
    t.c[static_cast<unsigned char>('u')] = C_LOW_U;
    t.c[static_cast<unsigned char>('A')] = C_ABCDF;
    t.c[static_cast<unsigned char>('B')] = C_ABCDF;
    t.c[static_cast<unsigned char>('C')] = C_ABCDF;
    t.c[static_cast<unsigned char>('D')] = C_ABCDF;
    t.c[static_cast<unsigned char>('F')] = C_ABCDF;
    t.c[static_cast<unsigned char>('E')] = C_E;
    t.c[static_cast<unsigned char>('*')] = C_STAR;
    return t;
}

constexpr ClassTable kCharClass = _json_build_classes();

// Bytes that a string takes as they are (no quote, backslash or control).
struct PlainTable {
    bool p[256];
};

constexpr PlainTable _json_build_plain() {
    PlainTable t{};
    for (int i = 0; i < 256; i++) {
        int c = kCharClass.c[i];
        // Tab, newline and carriage return have a valid class but are excluded here, matching the
        // ST rule that rejects them. NUL has class -1, so a plain run also stops at a NUL byte.
        t.p[i] = c >= 0 && c != C_QUOTE && c != C_BACKS && c != C_WHITE;
    }
    return t;
}

constexpr PlainTable kPlain = _json_build_plain();

struct StateTable {
    signed char t[NR_STATES][NR_CLASSES];
};

// The transition table, written as one rule list per state on top of
// "everything is an error".
constexpr StateTable _json_build_table() {
    StateTable s{};
    // Later rules overwrite earlier ones, so the fill with errors must come first, and each all()
    // must precede the set() calls that make exceptions to it.
    for (int st = 0; st < NR_STATES; st++)
        for (int c = 0; c < NR_CLASSES; c++) s.t[st][c] = A_ERROR;
    auto all = [&s](int st, int to) {
        for (int c = 0; c < NR_CLASSES; c++) s.t[st][c] = static_cast<signed char>(to);
    };
    auto set = [&s](int st, int c, int to) { s.t[st][c] = static_cast<signed char>(to); };
    // Whitespace leaves the state as it is. A slash is always routed to A_COMMENT, and that action
    // decides whether comments are allowed.
    auto blank = [&](int st) {
        set(st, C_SPACE, st);
        set(st, C_WHITE, st);
        set(st, C_SLASH, A_COMMENT);
    };
    auto hex = [&](int st, int to) {
        for (int c : {C_ZERO, C_DIGIT, C_LOW_A, C_LOW_B, C_LOW_C, C_LOW_D, C_LOW_E, C_LOW_F,
                      C_ABCDF, C_E})
            set(st, c, to);
    };
    auto value = [&](int st) {
        set(st, C_LCURB, A_OBJ_BEGIN);
        set(st, C_LSQRB, A_ARR_BEGIN);
        set(st, C_QUOTE, A_STR_BEGIN);
        set(st, C_MINUS, MI);
        set(st, C_ZERO, ZE);
        set(st, C_DIGIT, IN);
        set(st, C_LOW_T, T1);
        set(st, C_LOW_F, F1);
        set(st, C_LOW_N, N1);
    };
    // A number ends at whitespace, a comment or the next structural byte.
    auto number_end = [&](int st) {
        set(st, C_SPACE, A_WS_END);
        set(st, C_WHITE, A_WS_END);
        set(st, C_SLASH, A_COMMENT);
        set(st, C_COMMA, A_COMMA);
        set(st, C_RCURB, A_OBJ_END);
        set(st, C_RSQRB, A_ARR_END);
    };

    blank(GO);
    set(GO, C_LCURB, A_OBJ_BEGIN);
    set(GO, C_LSQRB, A_ARR_BEGIN);

    // OK follows a complete value. It accepts both closers and a comma whatever the container is;
    // the actions check them against the mode stack, so [1} is refused there and not by the table.
    blank(OK);
    set(OK, C_RCURB, A_OBJ_END);
    set(OK, C_RSQRB, A_ARR_END);
    set(OK, C_COMMA, A_COMMA);

    // OB and KE differ only in the closing brace: {} is valid, but after a comma a key must
    // follow, so {"a":1,} fails.
    blank(OB);
    set(OB, C_RCURB, A_OBJ_END_EMPTY);
    set(OB, C_QUOTE, A_STR_BEGIN);

    blank(KE);
    set(KE, C_QUOTE, A_STR_BEGIN);

    blank(CO);
    set(CO, C_COLON, A_COLON);

    blank(VA);
    value(VA);

    // AR is the state right after the opening bracket, and it alone adds the closing bracket to
    // the value rules. After a comma the state is VA, so [] passes and [1,] fails.
    blank(AR);
    value(AR);
    set(AR, C_RSQRB, A_ARR_END);

    all(ST, ST);
    set(ST, C_WHITE, A_ERROR);
    set(ST, C_QUOTE, A_STR_END);
    set(ST, C_BACKS, ES);

    for (int c : {C_QUOTE, C_BACKS, C_SLASH, C_LOW_B, C_LOW_F, C_LOW_N, C_LOW_R, C_LOW_T})
        set(ES, c, A_ESCAPE);
    set(ES, C_LOW_U, U1);
    hex(U1, U2);
    hex(U2, U3);
    hex(U3, U4);
    hex(U4, A_UNICODE);

    set(MI, C_ZERO, ZE);
    set(MI, C_DIGIT, IN);

    // Only ZE, IN, FS and E3 may end a number; MI, FR, E1 and E2 still need a digit, so "-", "1."
    // and "1e+" are errors. ZE has no rule for a further digit, which rejects 01.
    number_end(ZE);
    set(ZE, C_POINT, FR);
    set(ZE, C_LOW_E, E1);
    set(ZE, C_E, E1);

    number_end(IN);
    set(IN, C_ZERO, IN);
    set(IN, C_DIGIT, IN);
    set(IN, C_POINT, FR);
    set(IN, C_LOW_E, E1);
    set(IN, C_E, E1);

    set(FR, C_ZERO, FS);
    set(FR, C_DIGIT, FS);

    number_end(FS);
    set(FS, C_ZERO, FS);
    set(FS, C_DIGIT, FS);
    set(FS, C_LOW_E, E1);
    set(FS, C_E, E1);

    set(E1, C_PLUS, E2);
    set(E1, C_MINUS, E2);
    set(E1, C_ZERO, E3);
    set(E1, C_DIGIT, E3);
    set(E2, C_ZERO, E3);
    set(E2, C_DIGIT, E3);
    number_end(E3);
    set(E3, C_ZERO, E3);
    set(E3, C_DIGIT, E3);

    set(T1, C_LOW_R, T2);
    set(T2, C_LOW_U, T3);
    set(T3, C_LOW_E, A_TRUE);
    set(F1, C_LOW_A, F2);
    set(F2, C_LOW_L, F3);
    set(F3, C_LOW_S, F4);
    set(F4, C_LOW_E, A_FALSE);
    set(N1, C_LOW_U, N2);
    set(N2, C_LOW_L, N3);
    set(N3, C_LOW_L, A_NULL);

    set(C1, C_STAR, C2);
    all(C2, C2);
    set(C2, C_STAR, C3);
    all(C3, C2);
    set(C3, C_STAR, C3);
    set(C3, C_SLASH, A_COMMENT_END);

    // The quote is not an exception here: a string that ends right after a high surrogate first
    // gets its replacement character, then the same quote is read again in ST.
    all(D1, A_LONE_HIGH);
    set(D1, C_BACKS, D2);
    all(D2, A_LONE_HIGH_ESC);
    set(D2, C_LOW_U, U1);
    return s;
}

constexpr StateTable kTable = _json_build_table();

bool _json_is_number_state(int s) { return s >= MI && s <= E3; }

void* _json_default_malloc(size_t n) { return malloc(n); }
void _json_default_free(void* p) { free(p); }

}  // namespace

struct JSON_parser_struct {
    JSON_parser_callback callback;
    void* ctx;
    JSON_malloc_t malloc_fn;
    JSON_free_t free_fn;
    int depth;  // <= 0: no limit
    int allow_comments;
    int handle_floats_manually;
    int error;
    signed char state;
    // One slot is enough because comments do not nest.
    signed char before_comment_state;
    signed char number_is_float;
    // Points at static_stack until a deeper document forces a heap copy; comparing the two
    // pointers tells whether there is something to free. The buffer pointer works the same way, so
    // the record must not be moved or copied bytewise.
    signed char* stack;
    int top;  // index of the innermost mode
    int stack_capacity;
    signed char static_stack[kStaticStack];
    uint32_t utf16_unit;  // the \u digits read so far
    uint32_t utf16_high;  // a pending high surrogate, 0 when none
    char* buffer;
    size_t buffer_len;
    size_t buffer_capacity;  // bytes usable for text; one more for the NUL
    char static_buffer[kStaticBuffer + 1];
};

namespace {

int _json_fail(JSON_parser jc, int error) {
    jc->error = error;
    return 0;
}

bool _json_push(JSON_parser jc, int mode) {
    // The check runs before top is raised, and slot 0 is MODE_DONE, so top equals the number of
    // open containers. With depth 1 the first push sees top 0 and passes; a nested one sees top 1
    // and fails.
    if (jc->depth > 0 && jc->top >= jc->depth) return false;
    if (jc->top + 1 >= jc->stack_capacity) {
        if (jc->stack_capacity > (1 << 28)) return false;
        int cap = jc->stack_capacity * 2;
        signed char* grown = static_cast<signed char*>(jc->malloc_fn(static_cast<size_t>(cap)));
        if (!grown) return false;
        // The old block is released only after the copy, and a failed allocation leaves the
        // existing stack in place. The first growth happens at top 16: 17 entries are copied into
        // 34 slots.
        memcpy(grown, jc->stack, static_cast<size_t>(jc->top + 1));
        if (jc->stack != jc->static_stack) jc->free_fn(jc->stack);
        jc->stack = grown;
        jc->stack_capacity = cap;
    }
    jc->stack[++jc->top] = static_cast<signed char>(mode);
    return true;
}

bool _json_pop(JSON_parser jc, int mode) {
    // A mismatch leaves the stack untouched, which lets callers report an unbalanced collection or
    // a missing key.
    if (jc->top < 0 || jc->stack[jc->top] != mode) return false;
    jc->top--;
    return true;
}

int _json_mode(JSON_parser jc) { return jc->top >= 0 ? jc->stack[jc->top] : -1; }

// Doubles the capacity until need fits, so 3501 bytes take it from 3500 to 7000, plus one byte for
// the NUL. The shift test stops the doubling before it could wrap. On failure the old buffer stays
// valid and owned by the parser.
bool _json_grow(JSON_parser jc, size_t need) {
    size_t cap = jc->buffer_capacity;
    while (cap < need) {
        if (cap > (SIZE_MAX >> 2)) return false;
        cap *= 2;
    }
    char* grown = static_cast<char*>(jc->malloc_fn(cap + 1));
    if (!grown) return false;
    memcpy(grown, jc->buffer, jc->buffer_len);
    if (jc->buffer != jc->static_buffer) jc->free_fn(jc->buffer);
    jc->buffer = grown;
    jc->buffer_capacity = cap;
    return true;
}

inline bool _json_append(JSON_parser jc, char const* bytes, size_t n) {
    if (jc->buffer_len + n > jc->buffer_capacity && !_json_grow(jc, jc->buffer_len + n)) return false;
    memcpy(jc->buffer + jc->buffer_len, bytes, n);
    jc->buffer_len += n;
    return true;
}

inline bool _json_append_char(JSON_parser jc, char c) {
    if (jc->buffer_len + 1 > jc->buffer_capacity && !_json_grow(jc, jc->buffer_len + 1)) return false;
    jc->buffer[jc->buffer_len++] = c;
    return true;
}

void _json_clear_buffer(JSON_parser jc) {
    jc->buffer_len = 0;
    jc->buffer[0] = 0;
}

// Encodes in one to four bytes by range. For example 0x20AC falls in the three-byte branch and
// gives E2 82 AC.
bool _json_append_utf8(JSON_parser jc, uint32_t cp) {
    char out[4];
    size_t n;
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        n = 1;
    } else if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        out[0] = static_cast<char>(0xF0 | (cp >> 18));
        out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 4;
    }
    return _json_append(jc, out, n);
}

uint32_t _json_hex(int c) {
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
    return static_cast<uint32_t>(c - 'A' + 10);
}

// Without a callback every event is accepted, so the parser then only checks syntax. A zero return
// from the callback stops parsing with JSON_E_ABORTED.
bool _json_call(JSON_parser jc, int type, JSON_value const* value) {
    if (!jc->callback) return true;
    if (jc->callback(jc->ctx, type, value)) return true;
    jc->error = JSON_E_ABORTED;
    return false;
}

// Overflowing floats: strtod's answer (an infinity or zero) in the "C"
// locale; the fast path below cannot say which way the range was left.
double _json_strtod_c(char const* text) {
    // strtod follows the decimal point of the current locale, so a private "C" locale is used
    // instead of changing the process-wide one. If it cannot be created the result is 0.
    locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (!c) return 0;
    double x = strtod_l(text, nullptr, c);
    freelocale(c);
    return x;
}

double _json_to_double(char const* text, size_t len) {
    double x = 0;
    auto r = std::from_chars(text, text + len, x);
    // On a range error from_chars leaves x unchanged, hence the second conversion. It takes no
    // length, so text must already be NUL-terminated; _json_number_end sees to that.
    if (r.ec == std::errc::result_out_of_range) return _json_strtod_c(text);
    return x;
}

// Called by whichever byte follows the number, since a number has no closing byte of its own. The
// table guarantees that the collected text is a complete number by then.
bool _json_number_end(JSON_parser jc) {
    jc->buffer[jc->buffer_len] = 0;
    JSON_value v;
    char const* text = jc->buffer;
    size_t len = jc->buffer_len;
    bool ok;
    if (!jc->number_is_float) {
        JSON_int_t i = 0;
        auto r = std::from_chars(text, text + len, i);
        // For example 9223372036854775807 is reported as an integer, while 9223372036854775808 is
        // out of range and falls through to the float path.
        if (r.ec == std::errc()) {
            v.vu.integer_value = i;
            ok = _json_call(jc, JSON_T_INTEGER, &v);
            _json_clear_buffer(jc);
            return ok;
        }
        // Beyond the signed 64-bit range: the nearest double instead.
    }
    // The handed-over text covers integers too large for 64 bits as well as real floats. It points
    // into the parse buffer, which is cleared once the callback returns, so a callback that wants
    // to keep it must copy it.
    if (jc->handle_floats_manually) {
        v.vu.str.value = text;
        v.vu.str.length = len;
    } else {
        v.vu.float_value = _json_to_double(text, len);
    }
    ok = _json_call(jc, JSON_T_FLOAT, &v);
    _json_clear_buffer(jc);
    return ok;
}

bool _json_string_end(JSON_parser jc, int type) {
    jc->buffer[jc->buffer_len] = 0;
    JSON_value v;
    v.vu.str.value = jc->buffer;
    v.vu.str.length = jc->buffer_len;
    bool ok = _json_call(jc, type, &v);
    _json_clear_buffer(jc);
    return ok;
}

// A complete \uXXXX unit: pairs surrogates, replaces a lone one by U+FFFD.
bool _json_unicode_unit(JSON_parser jc, uint32_t unit) {
    if (jc->utf16_high) {
        uint32_t high = jc->utf16_high;
        jc->utf16_high = 0;
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            jc->state = ST;
            return _json_append_utf8(jc, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
        }
        if (!_json_append_utf8(jc, 0xFFFD)) return false;
    }
    // Nothing is written yet for a high surrogate; D1 waits to see whether a partner follows. Two
    // high surrogates in a row thus leave one U+FFFD in the buffer and the second one pending.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        jc->utf16_high = unit;
        jc->state = D1;
        return true;
    }
    jc->state = ST;
    return _json_append_utf8(jc, (unit >= 0xDC00 && unit <= 0xDFFF) ? 0xFFFD : unit);
}

char _json_unescape(int c) {
    switch (c) {
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return static_cast<char>(c);  // " \ /
    }
}

// Runs one action; false rejects the byte.
bool _json_action(JSON_parser jc, int action, int c) {
    // Kept from before the action changes the state, as the actions that can end a number need to
    // know whether one was being read.
    int s = jc->state;
    switch (action) {
    case A_OBJ_BEGIN:
        if (!_json_push(jc, MODE_KEY)) return _json_fail(jc, JSON_E_NESTING_DEPTH_REACHED);
        jc->state = OB;
        return _json_call(jc, JSON_T_OBJECT_BEGIN, nullptr);
    case A_OBJ_END_EMPTY:
        if (!_json_pop(jc, MODE_KEY)) return _json_fail(jc, JSON_E_UNBALANCED_COLLECTION);
        jc->state = OK;
        return _json_call(jc, JSON_T_OBJECT_END, nullptr);
    case A_OBJ_END:
        // The number must be reported before the container is closed, so that its event comes
        // ahead of JSON_T_OBJECT_END. The same holds for arrays and commas below.
        if (_json_is_number_state(s) && !_json_number_end(jc)) return false;
        if (!_json_pop(jc, MODE_OBJECT)) return _json_fail(jc, JSON_E_UNBALANCED_COLLECTION);
        jc->state = OK;
        return _json_call(jc, JSON_T_OBJECT_END, nullptr);
    case A_ARR_BEGIN:
        if (!_json_push(jc, MODE_ARRAY)) return _json_fail(jc, JSON_E_NESTING_DEPTH_REACHED);
        jc->state = AR;
        return _json_call(jc, JSON_T_ARRAY_BEGIN, nullptr);
    case A_ARR_END:
        if (_json_is_number_state(s) && !_json_number_end(jc)) return false;
        if (!_json_pop(jc, MODE_ARRAY)) return _json_fail(jc, JSON_E_UNBALANCED_COLLECTION);
        jc->state = OK;
        return _json_call(jc, JSON_T_ARRAY_END, nullptr);
    case A_STR_BEGIN:
        _json_clear_buffer(jc);
        jc->utf16_high = 0;
        jc->state = ST;
        return true;
    case A_STR_END:
        // The mode alone separates keys from string values, as both are collected in the same
        // states.
        if (_json_mode(jc) == MODE_KEY) {
            jc->state = CO;
            return _json_string_end(jc, JSON_T_KEY);
        }
        jc->state = OK;
        return _json_string_end(jc, JSON_T_STRING);
    case A_COMMA:
        if (_json_is_number_state(s) && !_json_number_end(jc)) return false;
        if (_json_mode(jc) == MODE_OBJECT) {
            _json_pop(jc, MODE_OBJECT);
            _json_push(jc, MODE_KEY);  // same depth: cannot fail
            jc->state = KE;
            return true;
        }
        if (_json_mode(jc) == MODE_ARRAY) {
            jc->state = VA;
            return true;
        }
        // Reached when only MODE_DONE is left, as with a comma after the outermost container.
        return _json_fail(jc, JSON_E_UNBALANCED_COLLECTION);
    case A_COLON:
        if (!_json_pop(jc, MODE_KEY)) return _json_fail(jc, JSON_E_EXPECTED_KEY);
        _json_push(jc, MODE_OBJECT);
        jc->state = VA;
        return true;
    case A_WS_END:
        jc->state = OK;
        return _json_number_end(jc);
    case A_COMMENT:
        if (!jc->allow_comments) return _json_fail(jc, JSON_E_INVALID_CHAR);
        if (_json_is_number_state(s)) {
            if (!_json_number_end(jc)) return false;
            s = OK;
        }
        jc->before_comment_state = static_cast<signed char>(s);
        jc->state = C1;
        return true;
    case A_COMMENT_END:
        jc->state = jc->before_comment_state;
        return true;
    case A_ESCAPE:
        jc->state = ST;
        if (!_json_append_char(jc, _json_unescape(c))) return _json_fail(jc, JSON_E_OUT_OF_MEMORY);
        return true;
    case A_UNICODE:
        if (!_json_unicode_unit(jc, (jc->utf16_unit << 4) | _json_hex(c)))
            return _json_fail(jc, JSON_E_OUT_OF_MEMORY);
        return true;
    case A_TRUE:
        jc->state = OK;
        return _json_call(jc, JSON_T_TRUE, nullptr);
    case A_FALSE:
        jc->state = OK;
        return _json_call(jc, JSON_T_FALSE, nullptr);
    case A_NULL:
        jc->state = OK;
        return _json_call(jc, JSON_T_NULL, nullptr);
    // A_ERROR ends here. The two lone-surrogate actions do not, because _json_char handles them
    // itself.
    default:
        return _json_fail(jc, JSON_E_INVALID_CHAR);
    }
}

}  // namespace

void init_JSON_config(JSON_config* config) {
    if (!config) return;
    config->callback = nullptr;
    config->callback_ctx = nullptr;
    config->depth = 0;
    config->allow_comments = 0;
    config->handle_floats_manually = 0;
    config->malloc = nullptr;
    config->free = nullptr;
}

JSON_parser new_JSON_parser(JSON_config const* config) {
    if (!config) return nullptr;
    // Each function falls back on its own, so a caller that supplies one must make sure it matches
    // the other.
    JSON_malloc_t m = config->malloc ? config->malloc : _json_default_malloc;
    JSON_free_t f = config->free ? config->free : _json_default_free;
    JSON_parser jc = static_cast<JSON_parser>(m(sizeof(JSON_parser_struct)));
    if (!jc) return nullptr;
    memset(static_cast<void*>(jc), 0, sizeof *jc);
    jc->callback = config->callback;
    jc->ctx = config->callback_ctx;
    jc->malloc_fn = m;
    jc->free_fn = f;
    jc->depth = config->depth;
    jc->allow_comments = config->allow_comments != 0;
    jc->handle_floats_manually = config->handle_floats_manually != 0;
    jc->stack = jc->static_stack;
    jc->stack_capacity = kStaticStack;
    jc->buffer = jc->static_buffer;
    jc->buffer_capacity = kStaticBuffer;
    // Must come after the stack and buffer pointers are set, because the reset writes through
    // both.
    JSON_parser_reset(jc);
    return jc;
}

void JSON_parser_set_callback(JSON_parser jc, JSON_parser_callback callback, void* ctx) {
    if (!jc) return;
    jc->callback = callback;
    jc->ctx = ctx;
}

void delete_JSON_parser(JSON_parser jc) {
    if (!jc) return;
    // The record goes last, since it holds the pointers and the free function used for the other
    // two.
    if (jc->stack != jc->static_stack) jc->free_fn(jc->stack);
    if (jc->buffer != jc->static_buffer) jc->free_fn(jc->buffer);
    jc->free_fn(jc);
}

// Makes the parser ready for another document. The callback, the options and any grown stack or
// buffer are kept, so memory already obtained is reused.
void JSON_parser_reset(JSON_parser jc) {
    if (!jc) return;
    jc->error = JSON_E_NONE;
    jc->state = GO;
    jc->before_comment_state = GO;
    jc->number_is_float = 0;
    jc->top = -1;
    jc->utf16_unit = 0;
    jc->utf16_high = 0;
    // Cannot fail: top is -1, so the depth check passes, and the capacity is at least
    // kStaticStack.
    _json_push(jc, MODE_DONE);
    _json_clear_buffer(jc);
}

namespace {

inline int _json_char(JSON_parser jc, int next_char) {
    // Callers have to pass the byte as an unsigned value; a plain char that is negative is
    // rejected here.
    if (next_char < 0 || next_char > 255) return _json_fail(jc, JSON_E_INVALID_CHAR);
    int cls = kCharClass.c[next_char];
    // This comes before the table lookup, so a control byte other than tab, newline or carriage
    // return is an error in every state, comments included.
    if (cls < 0) return _json_fail(jc, JSON_E_INVALID_CHAR);

    // Runs at most twice: only a lone surrogate repeats it, and that leaves D1 or D2 for ST or ES,
    // which have no such action.
    for (;;) {
        int s = jc->state;
        int next = kTable.t[s][cls];
        if (next >= 0) {
            switch (next) {
            case ST:
                if (s == ST && !_json_append_char(jc, static_cast<char>(next_char)))
                    return _json_fail(jc, JSON_E_OUT_OF_MEMORY);
                break;
            case MI: case ZE: case IN: case FR: case FS: case E1: case E2: case E3:
                // The first byte of a number, be it a minus sign or a digit, starts with an empty
                // buffer; later bytes are added to it.
                if (!_json_is_number_state(s)) {
                    _json_clear_buffer(jc);
                    jc->number_is_float = 0;
                }
                // A point or an exponent makes it a float by form, so 1e2 is reported as a float
                // although its value is whole.
                if (next == FR || next == E1) jc->number_is_float = 1;
                if (!_json_append_char(jc, static_cast<char>(next_char)))
                    return _json_fail(jc, JSON_E_OUT_OF_MEMORY);
                break;
            case U1:
                jc->utf16_unit = 0;
                break;
            case U2: case U3: case U4:
                jc->utf16_unit = (jc->utf16_unit << 4) | _json_hex(next_char);
                break;
            default:
                break;
            }
            jc->state = static_cast<signed char>(next);
            return 1;
        }
        if (next == A_LONE_HIGH || next == A_LONE_HIGH_ESC) {
            // The surrogate had no partner: keep a replacement character and
            // read this byte again as plain string content or an escape.
            jc->utf16_high = 0;
            if (!_json_append_utf8(jc, 0xFFFD)) return _json_fail(jc, JSON_E_OUT_OF_MEMORY);
            jc->state = next == A_LONE_HIGH ? ST : ES;
            continue;
        }
        if (!_json_action(jc, next, next_char)) {
            // Keeps a more specific error set by the action or the callback, and makes sure that a
            // rejected byte always leaves some error behind.
            if (!jc->error) jc->error = JSON_E_INVALID_CHAR;
            return 0;
        }
        return 1;
    }
}

}  // namespace

int JSON_parser_char(JSON_parser jc, int next_char) {
    // Errors are sticky: after the first one nothing is accepted until JSON_parser_reset.
    if (!jc || jc->error) return 0;
    return _json_char(jc, next_char);
}

// Returns how many bytes were consumed; on an error this is the index of the offending byte, or
// the start of the run that could not be stored. State is kept between calls, so a document may be
// split anywhere, even inside a string, an escape or a number.
int JSON_parser_chars(JSON_parser jc, char const* text, int len) {
    if (!jc || !text || jc->error) return 0;
    int i = 0;
    while (i < len) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // A NUL ends the input early without setting an error, so a result below len does not by
        // itself mean failure.
        if (c == 0) break;
        if (jc->state == ST && kPlain.p[c]) {
            // A run of plain string bytes goes into the buffer in one copy.
            int j = i + 1;
            while (j < len && kPlain.p[static_cast<unsigned char>(text[j])]) j++;
            if (!_json_append(jc, text + i, static_cast<size_t>(j - i))) {
                jc->error = JSON_E_OUT_OF_MEMORY;
                return i;
            }
            i = j;
            continue;
        }
        // These three states loop to themselves on a digit. ZE is left out so that the table can
        // refuse a digit after a leading zero, and MI, FR, E1 and E2 are left out because a digit
        // has to move them on.
        if (c >= '0' && c <= '9' && (jc->state == IN || jc->state == FS || jc->state == E3)) {
            // More digits of a number: the state stays, the run is copied.
            int j = i + 1;
            while (j < len && text[j] >= '0' && text[j] <= '9') j++;
            if (!_json_append(jc, text + i, static_cast<size_t>(j - i))) {
                jc->error = JSON_E_OUT_OF_MEMORY;
                return i;
            }
            i = j;
            continue;
        }
        if (!_json_char(jc, c)) break;
        i++;
    }
    return i;
}

// To be called after the last byte. It only inspects the parser: an unfinished document such as [1
// returns 0 but sets no error. No number can be pending at a valid end, because the top level
// accepts only an object or an array.
int JSON_parser_done(JSON_parser jc) {
    if (!jc || jc->error) return 0;
    if (jc->state != OK && jc->state != GO) return 0;
    // An open container leaves top above 0, so [[1] is refused although its state is OK.
    if (jc->top != 0 || jc->stack[0] != MODE_DONE) return 0;
    return 1;
}

// An empty string counts as white space and returns 1; a null pointer returns 0.
int JSON_parser_is_legal_white_space_string(char const* s) {
    if (!s) return 0;
    for (; *s; s++)
        if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r') return 0;
    return 1;
}

int JSON_parser_get_last_error(JSON_parser jc) { return jc ? jc->error : JSON_E_INVALID_CHAR; }
