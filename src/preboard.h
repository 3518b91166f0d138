// The age/terms acceptance status, read once from "preboard.txt".
#pragma once

// 1 when the text is "OK", -1 for any other non-empty text, -2 when the
// document is missing or empty. Cached after the first call.
int preboard_get();
// Forgets the cached status (after the document changed, and in tests).
void preboard_reset();
