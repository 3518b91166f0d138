/*
 * Holds the given text, null becoming empty, as its value.
 */
#include "pixart_seam.h"

PixArt::PixArt(char const* data, int, int, int) : text(data ? data : "") {}

var PixArt::get_value() { return var(text); }
