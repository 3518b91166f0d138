// A character-level JSON parser: feed it one byte at a time and it calls back
// for every value, key and container boundary it recognises.
//
// Each byte maps to one of 32 character classes; a 36-state by 32-class
// transition table gives either the next state or an action. A stack of
// modes (done, key, object, array) tracks nesting, and a parse buffer that
// starts at 3500 bytes and doubles collects the text of the current string,
// number or key, so no text has a length limit of its own.
//
// Grammar: the top-level value is an object or an array; "/* */" comments
// (when allowed) may stand wherever whitespace may; bytes 0x00..0x1F are
// invalid everywhere outside the whitespace between tokens (so a raw TAB,
// LF or CR inside a string is an error); 0x7F..0xFF are ordinary string
// bytes. \u escapes become UTF-8; a high surrogate followed by an escaped
// low surrogate becomes one four-byte character, and a surrogate without
// its partner becomes U+FFFD. Numbers convert the same under any locale.
#pragma once

#include <cstddef>

typedef long long JSON_int_t;

enum JSON_type {
    JSON_T_NONE = 0,
    JSON_T_ARRAY_BEGIN,
    JSON_T_ARRAY_END,
    JSON_T_OBJECT_BEGIN,
    JSON_T_OBJECT_END,
    JSON_T_INTEGER,
    JSON_T_FLOAT,
    JSON_T_NULL,
    JSON_T_TRUE,
    JSON_T_FALSE,
    JSON_T_STRING,
    JSON_T_KEY,
    JSON_T_MAX
};

enum JSON_error {
    JSON_E_NONE = 0,
    JSON_E_INVALID_CHAR,
    JSON_E_INVALID_KEYWORD,
    JSON_E_INVALID_ESCAPE_SEQUENCE,
    JSON_E_INVALID_UNICODE_SEQUENCE,
    JSON_E_INVALID_NUMBER,
    JSON_E_NESTING_DEPTH_REACHED,
    JSON_E_UNBALANCED_COLLECTION,
    JSON_E_EXPECTED_KEY,
    JSON_E_EXPECTED_COLON,
    JSON_E_OUT_OF_MEMORY,
    JSON_E_ABORTED,  // the callback returned 0
};

// What the callback receives: integer_value for JSON_T_INTEGER, float_value
// for JSON_T_FLOAT, str for JSON_T_STRING and JSON_T_KEY (and for
// JSON_T_FLOAT when floats are handled manually). str.value is
// NUL-terminated and valid only during the call; str.length counts the bytes
// before that terminator (a \u0000 escape may put a NUL earlier).
// Integers outside the signed 64-bit range arrive as JSON_T_FLOAT.
typedef struct JSON_value_struct {
    union {
        JSON_int_t integer_value;
        double float_value;
        struct {
            char const* value;
            size_t length;
        } str;
    } vu;
} JSON_value;

// Returns non-zero to go on; zero makes the current byte a rejected one.
typedef int (*JSON_parser_callback)(void* ctx, int type, JSON_value const* value);
typedef void* (*JSON_malloc_t)(size_t size);
typedef void (*JSON_free_t)(void* ptr);

typedef struct {
    JSON_parser_callback callback;  // may be null
    void* callback_ctx;
    int depth;                   // most containers open at once; <= 0: no limit
    int allow_comments;          // accept /* */ between tokens
    int handle_floats_manually;  // hand float texts over unconverted
    JSON_malloc_t malloc;        // null: the C library's
    JSON_free_t free;
} JSON_config;

typedef struct JSON_parser_struct* JSON_parser;

// Defaults: no callback, depth 0 (no limit), comments off, floats converted,
// the C library's allocator.
void init_JSON_config(JSON_config* config);

// Null on allocation failure (or a null config).
JSON_parser new_JSON_parser(JSON_config const* config);
void delete_JSON_parser(JSON_parser jc);
// Points a parser at another callback and context (a parser kept for reuse).
void JSON_parser_set_callback(JSON_parser jc, JSON_parser_callback callback, void* ctx);
// Back to the start state: an empty stack, an empty buffer, no error.
void JSON_parser_reset(JSON_parser jc);

// One input byte, 0..255. Returns 1 when accepted, 0 when rejected; after a
// rejection every later byte is rejected too, until a reset.
int JSON_parser_char(JSON_parser jc, int next_char);
// The same for up to len bytes, stopping before a NUL byte. Returns how many
// bytes were accepted; fewer than len with no NUL at that index means the
// byte there was rejected (and JSON_parser_get_last_error says why).
int JSON_parser_chars(JSON_parser jc, char const* text, int len);
// 1 when the input so far is one complete document (or nothing but
// whitespace and comments), 0 otherwise.
int JSON_parser_done(JSON_parser jc);

// 1 when the text is nothing but space, TAB, LF and CR.
int JSON_parser_is_legal_white_space_string(char const* s);
// Why the last byte was rejected (JSON_E_NONE when none was).
int JSON_parser_get_last_error(JSON_parser jc);
