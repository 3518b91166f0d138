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
