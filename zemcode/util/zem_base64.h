// Base64 with the standard alphabet (A-Z a-z 0-9 + /) and "=" padding.
//
// Encoding never inserts line breaks. Decoding is lenient: it reads from the
// start up to the first "=", the first byte outside the alphabet, or the
// end, and ignores everything after that point; no error is raised. Callers
// that must know whether the whole text was data pass `complete`.
#pragma once

#include <cstddef>
#include <string>

std::string base64_encode(unsigned char const* data, unsigned int len);

// Decoded bytes (may hold NULs; size() is the decoded length). A final group
// of 2 or 3 characters gives 1 or 2 bytes; a single leftover gives nothing.
// When complete is given it is set to true only when the whole text was
// consumed as valid base64: the stop came at the end of the text, or at an
// "=" followed only by "=" up to the end with at most two of them, and no
// lone leftover character was dropped. Otherwise the result is short.
std::string base64_decode(std::string const& text, bool* complete = nullptr);
std::string base64_decode(char const* text, size_t len, bool* complete = nullptr);
