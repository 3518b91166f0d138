// The age/terms acceptance status, read once from "preboard.txt".
#pragma once

// 1 when the text is exactly "OK" (a line end after it does not count),
// -1 for any other non-empty text, -2 when the document is missing or
// empty. Cached after the first call.
int preboard_get();
// Caches status and writes it: "OK" for 1, "FAIL" for -1, an empty document
// for anything else (which reads back as -2). A failed write is logged; the
// cache keeps the status for this run.
void preboard_set(int status);
// Forgets the cached status (after the document changed, and in tests).
void preboard_reset();
