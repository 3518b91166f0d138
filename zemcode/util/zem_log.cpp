// _zem_iprintf: formats once to measure, once to write (with a va_copy), then
// assembles the two bounded prefixes in front of the message.
#include "zem_log.h"

#include "zem_clock.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

char const* _zem_log_default_info() { return "0"; }

// One kind of limited line: when its last line was written (wall seconds)
// and how many were left out since.
struct ZemLogRepeat {
    std::string owner;
    std::string kind;
    int64_t written = 0;
    int quiet = ZEM_LOG_REPEAT_SECONDS;
    long long left_out = 0;
};

struct ZemLogState {
    zem_log_info_fn info = _zem_log_default_info;
    // The driver's log file registers itself here; a program without the
    // driver (the match library's tools) logs to standard output only.
    zem_log_sink_fn default_sink = nullptr;
    zem_log_sink_fn sink = nullptr;
    bool to_stdout = true;
    // The file standard output was when it was silenced: a later redirect
    // (a test capturing the output) is written to again.
    bool quiet_known = false;
    dev_t quiet_dev = 0;
    ino_t quiet_ino = 0;
    char stamp[256] = {};
};

// Constant-initialized: the driver registers its sink from a static
// initializer of its own, which must not be undone by ours.
ZemLogState g_log;

// The limited kinds, apart: a vector has a constructor that runs at start-up.
struct ZemLogRepeats {
    std::vector<ZemLogRepeat> kinds;
};
ZemLogRepeats g_repeats;

bool _zem_log_stdout_wanted() {
    if (g_log.to_stdout) return true;
    struct stat st;
    if (!g_log.quiet_known || fstat(STDOUT_FILENO, &st) != 0) return false;
    return st.st_dev != g_log.quiet_dev || st.st_ino != g_log.quiet_ino;
}

void _zem_log_left_out(ZemLogRepeat& r, int64_t now) {
    if (r.left_out > 0)
        zem_log("%s: %lld more '%s' lines in the last %lld seconds\n", r.owner.c_str(), r.left_out,
                r.kind.c_str(), static_cast<long long>(now - r.written));
    r.left_out = 0;
}

}  // namespace

void zem_log_set_info_hook(zem_log_info_fn fn) { g_log.info = fn ? fn : _zem_log_default_info; }

char const* zem_log_info() {
    char const* s = g_log.info();
    return s ? s : "0";
}

void zem_log_set_sink(zem_log_sink_fn fn) { g_log.sink = fn; }

void zem_log_set_default_sink(zem_log_sink_fn fn) { g_log.default_sink = fn; }

void zem_log_set_stdout(bool on) {
    g_log.to_stdout = on;
    struct stat st;
    g_log.quiet_known = !on && fstat(STDOUT_FILENO, &st) == 0;
    if (g_log.quiet_known) {
        g_log.quiet_dev = st.st_dev;
        g_log.quiet_ino = st.st_ino;
    }
}

char const* _ZEM_PRINTF_PREFIX() { return g_log.stamp; }

std::string zem_vformat(char const* format, va_list args) {
    std::string out;
    if (!format) return out;
    va_list measure;
    va_copy(measure, args);
    int len = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (len <= 0) return out;
    out.resize(static_cast<size_t>(len) + 1);
    va_list write;
    va_copy(write, args);
    vsnprintf(&out[0], out.size(), format, write);
    va_end(write);
    out.resize(static_cast<size_t>(len));
    return out;
}

void _zem_iprintf(char const* file, int line, char const* function, int reserved,
                  char const* format, ...) {
    (void)reserved;
    if (!format) format = "";

    // 1. The message, measured and formatted from a copy of the arguments.
    va_list args;
    va_start(args, format);
    std::string const message = zem_vformat(format, args);
    va_end(args);
    char const* text = message.c_str();
    int const len = static_cast<int>(message.size());

    // 2. Location prefix, cut to 255 characters.
    char where[256] = {};
    if (file && line != 0 && function) {
        char const* base = strrchr(file, '/');
        base = base ? base + 1 : file;
        snprintf(where, sizeof where, "[%s:%s:%d] ", base, function, line);
    }

    // 3. Newline unless the message already ends with one.
    char const* suffix = (len > 0 && text[len - 1] == '\n') ? "" : "\n";

    // 4. Time-stamp prefix.
    g_log.stamp[0] = 0;
    char const* info = zem_log_info();
    if (strcmp(info, "0") != 0) {
        time_t now = time(nullptr);
        struct tm tmv;
        if (localtime_r(&now, &tmv)) {
            snprintf(g_log.stamp, sizeof g_log.stamp, "[%s][%04d-%02d-%02d %02d:%02d:%02d] ", info,
                     tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min,
                     tmv.tm_sec);
        }
    }

    // 5./6. Standard output, then the log file, with the same four texts.
    std::string out;
    out.reserve(strlen(g_log.stamp) + strlen(where) + static_cast<size_t>(len) + 1);
    out.append(g_log.stamp).append(where).append(text, static_cast<size_t>(len)).append(suffix);
    if (_zem_log_stdout_wanted()) {
        fwrite(out.data(), 1, out.size(), stdout);
        fflush(stdout);
    }
    if (zem_log_sink_fn sink = g_log.sink ? g_log.sink : g_log.default_sink) sink(out.c_str());

}

std::string zem_log_safe(std::string const& text, size_t max) {
    std::string s = text.substr(0, max);
    for (char& c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) c = '?';
    }
    return s;
}

std::string zem_log_excerpt(char const* data, long long length, size_t max) {
    std::string out;
    if (!data || length < 1 || max < 1) return out;
    size_t n = static_cast<unsigned long long>(length) < max ? static_cast<size_t>(length) : max;
    out.reserve(n + 3);
    for (size_t i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        if (c == '\t' || c == '\r' || c == '\n') out += ' ';
        else if (c < 0x20 || c >= 0x7f) out += '?';
        else out += static_cast<char>(c);
    }
    if (static_cast<unsigned long long>(length) > max) out += "...";
    return out;
}

std::string zem_log_excerpt(std::string const& text, size_t max) {
    return zem_log_excerpt(text.data(), static_cast<long long>(text.size()), max);
}

std::string zem_log_excerpt_c(char const* text, size_t max) {
    if (!text) return std::string();
    // One byte past the excerpt tells whether it was cut.
    size_t n = strnlen(text, max + 1);
    return zem_log_excerpt(text, static_cast<long long>(n), max);
}

bool zem_log_allowed(char const* owner, char const* kind, int quiet_seconds) {
    if (!owner) owner = "";
    if (!kind) kind = "";
    if (quiet_seconds < 1) quiet_seconds = 1;
    int64_t now = zem_wall_seconds();
    for (ZemLogRepeat& r : g_repeats.kinds) {
        if (r.kind != kind || r.owner != owner) continue;
        // A clock set back (tests) starts the quiet time afresh.
        if (now >= r.written && now - r.written < r.quiet) {
            r.left_out++;
            return false;
        }
        _zem_log_left_out(r, now);
        r.written = now;
        r.quiet = quiet_seconds;
        return true;
    }
    ZemLogRepeat r;
    r.owner = owner;
    r.kind = kind;
    r.written = now;
    r.quiet = quiet_seconds;
    g_repeats.kinds.push_back(std::move(r));
    return true;
}

void zem_log_repeats_flush() {
    int64_t now = zem_wall_seconds();
    for (ZemLogRepeat& r : g_repeats.kinds) {
        if (r.left_out > 0 && now - r.written >= r.quiet) {
            _zem_log_left_out(r, now);
            // The next line of the kind is written in full again.
            r.written = now - r.quiet;
        }
    }
}

void zem_log_repeats_forget(char const* owner) {
    if (!owner) {
        g_repeats.kinds.clear();
        return;
    }
    std::vector<ZemLogRepeat> kept;
    for (ZemLogRepeat& r : g_repeats.kinds)
        if (r.owner != owner) kept.push_back(std::move(r));
    g_repeats.kinds.swap(kept);
}
