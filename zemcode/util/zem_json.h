// JSON text to var and back.
#pragma once

#include <string>

#include "zem_var.h"

// Decodes len bytes of text (stopping early at a NUL byte) into out.
// Objects become dicts (a repeated key: the last one wins), arrays lists.
// The top level must be an object or an array; nesting is at most 16 deep;
// /* */ comments are allowed between tokens.
//
// Returns 0 on success and 1 on a syntax error, which is logged with the
// offending byte index ("JSON_parser_char: syntax error, byte %d") or as an
// incomplete document ("JSON_parser_end: syntax error").
//
// CHECK THE RESULT: on 1 out is NOT left as it was. It holds whatever was
// built before the error (the containers opened so far with the items
// already added), which looks like a valid but truncated document. Use the
// partial tree only on purpose; json_decode_strict gives all or nothing.
// Empty input (or only whitespace and comments) succeeds and leaves out
// untouched. A null text or a negative length counts as empty input.
int json_decode(var& out, char const* text, int len);

// All or nothing: true with out holding the document, or false (logged) with
// out exactly as it was.
bool json_decode_strict(var& out, char const* text, int len);

// Compact JSON text: no spaces or newlines, dict keys in key order, strings
// written up to their first NUL byte. Numbers are written as their var text
// when that reads back to the same value, otherwise in the shortest form
// that does (so 1e-7 stays 1e-07 instead of becoming 0.0); NaN and the
// infinities have no JSON form and are written as null. None, iterators and
// anything nested deeper than 512 levels (a container holding itself) are
// written as null.
std::string json_encode(var const& value);
