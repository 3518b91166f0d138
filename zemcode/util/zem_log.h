// The engine-wide log. One call writes one line to standard output and hands
// the same line to the log file through driver_log_printf:
//
//   [info][YYYY-MM-DD hh:mm:ss] [file:function:line] message\n
//
// The time-stamp part is left out when the info hook returns exactly "0";
// the location part is left out when file or function is null or line is 0.
// Main thread only: the prefix buffers are shared.
#pragma once

#include <cstdarg>
#include <string>

void _zem_iprintf(char const* file, int line, char const* function, int reserved,
                  char const* format, ...) __attribute__((format(printf, 5, 6)));

// The time-stamp prefix of the last line (empty when it was left out);
// rewritten by every _zem_iprintf call.
char const* _ZEM_PRINTF_PREFIX();

// Logs with the caller's own location.
#define zem_log(...) _zem_iprintf(__FILE__, __LINE__, __func__, 0, __VA_ARGS__)

// The application's text for the first field of the time-stamp prefix
// (game_log_info). Never returns null; "0" until a hook is installed.
typedef char const* (*zem_log_info_fn)();
void zem_log_set_info_hook(zem_log_info_fn fn);
char const* zem_log_info();

// Where finished lines go besides standard output (the driver's log file).
// Null restores the default: the sink the driver registers at start-up
// (driver_log_printf), or none in a program built without the driver.
typedef void (*zem_log_sink_fn)(char const* line);
void zem_log_set_sink(zem_log_sink_fn fn);
void zem_log_set_default_sink(zem_log_sink_fn fn);

// Standard output can be silenced (tests that log on purpose keep the
// console readable); the sink still receives every line. The silence holds
// for the file standard output is at the time: once it is redirected
// elsewhere (a test capturing it), lines are written there again.
void zem_log_set_stdout(bool on);

// printf-style formatting of any length into a string; the caller's va_list
// is left for the caller to end (it is read through a copy).
std::string zem_vformat(char const* format, va_list args);

// A copy of text safe to put in one log line: control bytes (line breaks,
// escapes, DEL) become '?', other bytes stay; cut to max bytes.
std::string zem_log_safe(std::string const& text, size_t max = 200);

// --- Text from outside ----------------------------------------------------
//
// A line that quotes text the program did not write itself (a page, a mod, a
// peer, a reply) quotes an excerpt, and a line that such text can cause
// again and again (a page built every frame, a mod calling in a loop) is
// limited by its kind: the first is written, repeats within the quiet time
// are counted, and the count is written later in one line. Kinds are fixed
// texts of the callers, so their number, the excerpt and the quiet time
// bound what outside text can add to the log: a few hundred bytes a kind a
// minute.

// The longest excerpt of outside text a log line carries.
constexpr size_t ZEM_LOG_EXCERPT = 200;
// How long a kind of limited line stays quiet after it was written.
constexpr int ZEM_LOG_REPEAT_SECONDS = 60;

// At most max bytes of the text for a log line, cleaned: tab, CR and LF
// become spaces, every other control byte, DEL and every byte above 127
// becomes "?", and a cut excerpt ends in "...". Empty for null data, a
// length below 1 or max 0.
std::string zem_log_excerpt(char const* data, long long length, size_t max = ZEM_LOG_EXCERPT);
std::string zem_log_excerpt(std::string const& text, size_t max = ZEM_LOG_EXCERPT);
// The same for a terminated text; only max + 1 bytes of it are read.
std::string zem_log_excerpt_c(char const* text, size_t max = ZEM_LOG_EXCERPT);

// True when a line of this kind is to be written: the first one, and the
// first one quiet_seconds (at least 1) after the last written. Others are
// counted; before the next line of the kind is written, or at a
// zem_log_repeats_flush after the quiet time, the count goes out as
// "<owner>: N more '<kind>' lines in the last S seconds". owner and kind
// are fixed texts of the caller, never outside text.
bool zem_log_allowed(char const* owner, char const* kind, int quiet_seconds = ZEM_LOG_REPEAT_SECONDS);
// Writes the counts of the kinds whose quiet time is over; the game calls it
// every frame. The next line of such a kind is written in full again.
void zem_log_repeats_flush();
// Forgets the kinds of owner (null: every kind) with their counts unwritten;
// a module that starts afresh (and tests) call it.
void zem_log_repeats_forget(char const* owner);

// zem_log, limited by kind (zem_log_allowed with the default quiet time).
#define zem_log_limited(owner, kind, ...)                                \
    do {                                                                 \
        if (zem_log_allowed(owner, kind)) zem_log(__VA_ARGS__);          \
    } while (0)
