// The driver core: the DriverData record, the data and documents path rules,
// file I/O over plain paths and those folders, the log file with its bounded
// backlog, opening URLs and the millisecond timer.
//
// State is split by lifetime: `_driver` (DriverState) is reset by every
// driver_init; `_run` (DriverRun) lives for the whole process: the log file
// and its backlog (lines arrive before driver_init and after driver_deinit),
// the timer base, the injected clock, the texture loader hook and the URL
// opener processes still to be reaped.
//
// Invariants:
// - Paths are formatted into bounded buffers; one that does not fit is
//   refused (empty text plus one log line), never cut or overrun.
// - A save renames a complete, flushed temporary file over the old one; the
//   old file is never truncated first.
// - The log path never logs through zem_log itself (it would re-enter).
#include "zem_driver.h"
#include "zem_audio.h"

#include <SDL.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "zem_clock.h"
#include "zem_log.h"
#include "zem_tex.h"

extern char** environ;

namespace {

// Bounds of the backlog kept while the log file is closed.
constexpr size_t kBacklogMaxLines = 4096;
constexpr size_t kBacklogMaxBytes = 1 << 20;
// Longest URL handed to the browser.
constexpr size_t kUrlMax = 4096;

struct DriverData {
    int w, h;
    float aspect;
    float scale;
    float orient;
    char idiom[256];
    char gamename[256];
    char caption[256];
    char icon[512];
    int timer_rate;
    char altdir[512];
};

struct DriverState {
    DriverData d;
    bool up;    // between driver_init and driver_deinit
    int parts;  // parts started by driver_init
    char data_dir[1024];
    char data_path[512];
    char doc_dir[512];
    char doc_path[512];
    char home[512];
};

struct DriverRun {
    FILE* log = nullptr;
    std::deque<std::string> backlog;
    size_t backlog_bytes = 0;
    long dropped = 0;
    bool in_log = false;

    // The clock source the base was taken against (zem_clock_generation).
    uint32_t clock_generation = 0;
    bool base_taken = false;
    int64_t base_sec = 0, base_usec = 0;

    bool tick_started = false;
    int64_t tick_frame = 0;
    double tick_t0 = 0;

    driver_tex_loader_fn tex_loader = nullptr;
    std::vector<pid_t> children;
    unsigned save_counter = 0;
};

DriverState _driver;
DriverRun _run;

void _driver_reset_record() {
    memset(&_driver, 0, sizeof _driver);
    _driver.d.aspect = 1.0f;
    _driver.d.scale = 1.0f;
}

// Copies a text into a fixed field; a text that does not fit is cut (and
// logged), the field always ends with a terminator.
void _driver_set_text(char* field, size_t size, char const* text, char const* what) {
    if (!text) text = "";
    size_t n = strlen(text);
    if (n >= size) {
        zem_log("driver: %s cut to %zu bytes\n", what, size - 1);
        n = size - 1;
    }
    memcpy(field, text, n);
    field[n] = 0;
}

// snprintf into a fixed buffer; false (and an empty buffer) when it does not
// fit.
bool _driver_fmt(char* buf, size_t size, char const* fmt, ...) __attribute__((format(printf, 3, 4)));
bool _driver_fmt(char* buf, size_t size, char const* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    if (n < 0 || static_cast<size_t>(n) >= size) {
        buf[0] = 0;
        return false;
    }
    return true;
}

bool _driver_is_dir(char const* path) {
    struct stat st;
    return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p with mode 0755; silent (the log path uses it too).
void _driver_mkdirs(char const* path) {
    char buf[1024];
    size_t n = strlen(path);
    if (n == 0 || n >= sizeof buf) return;
    memcpy(buf, path, n + 1);
    for (size_t i = 1; i < n; ++i) {
        if (buf[i] != '/') continue;
        buf[i] = 0;
        mkdir(buf, 0755);
        buf[i] = '/';
    }
    mkdir(buf, 0755);
}

// The documents folder into _driver.doc_dir, created; silent.
bool _driver_doc_dir_quiet() {
    char* out = _driver.doc_dir;
    size_t size = sizeof _driver.doc_dir;
    char const* name = _driver.d.gamename;
    char const* xdg = getenv("XDG_DATA_HOME");
    char const* home = getenv("HOME");
    bool ok;
    if (!name[0]) {
        ok = _driver_fmt(out, size, ".");
    } else if (xdg && xdg[0] == '/') {
        ok = _driver_fmt(out, size, "%s/%s", xdg, name);
    } else if (home && home[0]) {
        ok = _driver_fmt(out, size, "%s/.local/share/%s", home, name);
    } else {
        ok = _driver_fmt(out, size, ".");
    }
    if (ok) _driver_mkdirs(out);
    return ok;
}

bool _driver_doc_name_ok(char const* name) {
    return name && name[0] && !strchr(name, '/') && !strstr(name, "..");
}

// A data name may hold sub-folders but must stay below the folder it is
// joined to.
bool _driver_data_name_ok(char const* name) {
    if (!name || !name[0] || name[0] == '/') return false;
    for (char const* p = name; *p;) {
        char const* end = strchr(p, '/');
        size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
        if (len == 2 && p[0] == '.' && p[1] == '.') return false;
        if (!end) break;
        p = end + 1;
    }
    return true;
}

// ---- log ----------------------------------------------------------------

namespace {
void _driver_log_sink(char const* line) { driver_log_printf("%s", line); }
// Every program that carries the driver copies the engine log into its file.
[[maybe_unused]] bool const _driver_log_sink_registered =
    (zem_log_set_default_sink(_driver_log_sink), true);
}  // namespace

void _driver_log_close() {
    if (!_run.log) return;
    fputs("\n[_driver_log_deinit]\n", _run.log);
    fclose(_run.log);
    _run.log = nullptr;
}

void _driver_log_init() {
    _driver_log_close();
    if (!_driver.up || !_driver.d.gamename[0]) return;
    if (!_driver_doc_dir_quiet()) return;
    char path[600];
    if (!_driver_fmt(path, sizeof path, "%s/zemcode.log", _driver.doc_dir)) return;
    // The log names the player and their servers: readable by the user only,
    // also when an older run left it open to everyone.
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    fchmod(fd, 0600);
    FILE* f = fdopen(fd, "w");
    if (!f) {
        close(fd);
        return;
    }
    fputs("[_driver_log_init]\n", f);
    fclose(f);
    _run.log = fopen(path, "ae");
}

void _driver_log_flush() {
    if (!_run.log) return;
    if (_run.dropped > 0) {
        fprintf(_run.log, "[%ld log lines dropped before the log file opened]\n", _run.dropped);
        _run.dropped = 0;
    }
    while (!_run.backlog.empty()) {
        std::string const& line = _run.backlog.front();
        fwrite(line.data(), 1, line.size(), _run.log);
        _run.backlog_bytes -= line.size();
        _run.backlog.pop_front();
    }
    fflush(_run.log);
}

// ---- timer --------------------------------------------------------------

// The wall clock in microseconds. A new clock source voids the tick base
// and the frame timer's start, both taken against the old one.
int64_t _driver_clock_now() {
    uint32_t gen = zem_clock_generation();
    if (gen != _run.clock_generation) {
        _run.clock_generation = gen;
        _run.base_taken = false;
        _run.tick_started = false;
    }
    return zem_wall_us();
}

void _driver_split(int64_t us, int64_t* sec, int64_t* usec) {
    *sec = us / 1000000;
    *usec = us % 1000000;
    if (*usec < 0) {
        *usec += 1000000;
        *sec -= 1;
    }
}

// ---- URLs ---------------------------------------------------------------

bool _driver_url_ok(char const* url) {
    if (!url) return false;
    size_t n = strlen(url);
    if (n == 0 || n > kUrlMax) return false;
    size_t scheme = 0;
    if (strncasecmp(url, "http://", 7) == 0) scheme = 7;
    else if (strncasecmp(url, "https://", 8) == 0) scheme = 8;
    if (!scheme || n == scheme) return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        if (c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

// A copy safe to put in one log line.
std::string _driver_log_safe(char const* text) { return zem_log_safe(text ? text : "(null)"); }
// A name from a page or a mod, for a line; reads no further than the excerpt.
std::string _driver_log_excerpt(char const* text) { return text ? zem_log_excerpt_c(text) : "(null)"; }

void _driver_reap_children() {
    auto& kids = _run.children;
    for (size_t i = 0; i < kids.size();) {
        int status;
        pid_t r = waitpid(kids[i], &status, WNOHANG);
        if (r == 0) {
            ++i;
        } else {
            kids.erase(kids.begin() + static_cast<long>(i));  // done, or reaped by someone else
        }
    }
}

}  // namespace

// ---- start and stop -----------------------------------------------------

void driver_init(int parts) {
    _driver_reset_record();
    _driver.up = true;
    _driver.parts = parts;
    _run.tick_started = false;
    if (parts & DRIVER_PART_LOG) _driver_log_init();
    if (parts & DRIVER_PART_TIMER) {
        if (SDL_InitSubSystem(SDL_INIT_TIMER) != 0) zem_log("SDL timer: %s\n", SDL_GetError());
    }
    if (parts & DRIVER_PART_VIDEO) _driver_video_start();
    if (parts & DRIVER_PART_AUDIO) _driver_audio_start();
    // Cloud: no service of its own in this build.
}

void driver_deinit() {
    if (_driver.parts & DRIVER_PART_AUDIO) _driver_audio_stop();
    if (_driver.parts & DRIVER_PART_VIDEO) _driver_video_stop();
    if (_driver.parts & DRIVER_PART_TIMER) {
        SDL_QuitSubSystem(SDL_INIT_TIMER);
        SDL_Quit();
    }
    _driver_log_flush();
    _driver_log_close();
    _driver_reap_children();
    _driver.parts = 0;
    _driver.up = false;
}

void driver_app_exit() {}

// ---- record -------------------------------------------------------------

void driver_get_size(int* w, int* h) {
    if (w) *w = _driver.d.w;
    if (h) *h = _driver.d.h;
}
void driver_set_size(int w, int h) {
    _driver.d.w = w;
    _driver.d.h = h;
}
float driver_get_aspect() { return _driver.d.aspect; }
void driver_set_aspect(float aspect) { _driver.d.aspect = aspect; }
float driver_get_scale() { return _driver.d.scale; }
void driver_set_scale(float scale) { _driver.d.scale = scale; }
float driver_get_orient() { return _driver.d.orient; }
void driver_set_orient(float orient) { _driver.d.orient = orient; }
char const* driver_get_idiom() { return _driver.d.idiom; }
void driver_set_idiom(char const* idiom) {
    _driver_set_text(_driver.d.idiom, sizeof _driver.d.idiom, idiom, "idiom");
}
char const* driver_get_caption() { return _driver.d.caption; }
void driver_set_caption(char const* caption) {
    _driver_set_text(_driver.d.caption, sizeof _driver.d.caption, caption, "caption");
}
char const* driver_get_icon() { return _driver.d.icon; }
void driver_set_icon(char const* icon) {
    _driver_set_text(_driver.d.icon, sizeof _driver.d.icon, icon, "icon path");
}
void driver_set_gamename(char const* name) {
    _driver_set_text(_driver.d.gamename, sizeof _driver.d.gamename, name, "game name");
}
char const* driver_get_gamename() { return _driver.d.gamename; }
void driver_timer_set(int hz) {
    _driver.d.timer_rate = hz;
    _run.tick_started = false;
}
void driver_set_altdir(char const* dir) {
    _driver.d.altdir[0] = 0;
    if (dir) _driver_set_text(_driver.d.altdir, sizeof _driver.d.altdir, dir, "alternative folder");
}
char const* driver_get_altdir() { return _driver.d.altdir; }

// ---- platform facts -----------------------------------------------------

char const* driver_get_osinfo() { return "Linux"; }

char const* driver_get_home_dir() {
    char const* home = getenv("HOME");
    if (!home || !_driver_fmt(_driver.home, sizeof _driver.home, "%s", home)) _driver.home[0] = 0;
    return _driver.home;
}

char const* driver_get_tmpdir() {
    char const* t = getenv("TMPDIR");
    return (t && t[0]) ? t : "/tmp";
}

void _driver_dirname(char* path) {
    if (!path) return;
    char* slash = strrchr(path, '/');
    char* back = strrchr(path, '\\');
    char* cut = (back && (!slash || back > slash)) ? back : slash;
    if (cut) *cut = 0;
}

// ---- folders and paths --------------------------------------------------

std::string driver_find_data_dir(char const* exe_path) {
    char const* env = getenv("ZEM_DATA_DIR");
    if (env && env[0]) return env;
    if (exe_path && exe_path[0] && strlen(exe_path) < 1024) {
        char dir[1024];
        memcpy(dir, exe_path, strlen(exe_path) + 1);
        _driver_dirname(dir);
        std::string beside = std::string(dir) + "/data";
        if (_driver_is_dir(beside.c_str())) return beside;
        _driver_dirname(dir);
        std::string above = std::string(dir) + "/data";
        if (_driver_is_dir(above.c_str())) return above;
    }
    return "../data";
}

char const* driver_data_dir() {
    char exe[1024];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
    bool have_exe = n > 0 && static_cast<size_t>(n) < sizeof exe;
    if (have_exe) exe[n] = 0;
    std::string dir = driver_find_data_dir(have_exe ? exe : nullptr);
    if (!_driver_fmt(_driver.data_dir, sizeof _driver.data_dir, "%s", dir.c_str())) {
        zem_log("data folder path too long; using ../data\n");
        _driver_fmt(_driver.data_dir, sizeof _driver.data_dir, "../data");
    }
    return _driver.data_dir;
}

char const* driver_data_fname(char const* name) {
    char* out = _driver.data_path;
    out[0] = 0;
    if (!_driver_data_name_ok(name)) {
        zem_log("data name refused: '%s'\n", _driver_log_excerpt(name).c_str());
        return out;
    }
    if (_driver.d.altdir[0]) {
        if (_driver_fmt(out, sizeof _driver.data_path, "%s/%s", _driver.d.altdir, name) &&
            driver_file_exists(out)) {
            return out;
        }
    }
    if (!_driver_fmt(out, sizeof _driver.data_path, "%s/%s", driver_data_dir(), name)) {
        zem_log("data path too long: '%s'\n", _driver_log_excerpt(name).c_str());
    }
    return out;
}

char const* driver_doc_dir() {
    if (!_driver_doc_dir_quiet()) {
        zem_log("documents folder path too long; using .\n");
        _driver_fmt(_driver.doc_dir, sizeof _driver.doc_dir, ".");
    }
    return _driver.doc_dir;
}

char const* driver_doc_fname(char const* name) {
    char* out = _driver.doc_path;
    out[0] = 0;
    if (!_driver_doc_name_ok(name)) {
        zem_log("document name refused: '%s'\n", _driver_log_excerpt(name).c_str());
        return out;
    }
    if (!_driver_fmt(out, sizeof _driver.doc_path, "%s/%s", driver_doc_dir(), name)) {
        zem_log("document path too long: '%s'\n", _driver_log_excerpt(name).c_str());
    }
    return out;
}

// ---- files --------------------------------------------------------------

namespace {

// Opens a regular file for reading. The open itself never waits (a FIFO
// would block it until a writer came); anything but a regular file is
// refused, with a log line unless it is a folder. -1 when it cannot be
// opened, -2 when it is refused.
int _driver_open_file(char const* path) {
    if (!path || !path[0]) return -1;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        zem_log("cannot read %s: %s\n", path, strerror(errno));
        close(fd);
        return -2;
    }
    if (!S_ISREG(st.st_mode)) {
        if (!S_ISDIR(st.st_mode)) zem_log("not a regular file: %s\n", path);
        close(fd);
        return -2;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// Reads up to max bytes from the start of an open file; the count read.
size_t _driver_read_fd(int fd, void* buf, size_t max) {
    size_t got = 0;
    char* p = static_cast<char*>(buf);
    while (got < max) {
        ssize_t n = read(fd, p + got, max - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

}  // namespace

bool driver_file_exists(char const* path) {
    int fd = _driver_open_file(path);
    if (fd < 0) return false;
    close(fd);
    return true;
}

int driver_file_fsize(char const* path) {
    struct stat st;
    if (!path || !path[0] || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    if (st.st_size < 0 || st.st_size > INT_MAX) return 0;
    return static_cast<int>(st.st_size);
}

int64_t driver_file_mtime(char const* path) {
    struct stat st;
    if (!path || !path[0] || stat(path, &st) != 0) return 0;
    return static_cast<int64_t>(st.st_mtime);
}

unsigned char* driver_file_alloc(char const* path, int* len) { return driver_file_alloc(path, len, malloc, free); }

unsigned char* driver_file_alloc(char const* path, int* len, void* (*alloc)(size_t), void (*release)(void*)) {
    if (len) *len = 0;
    int fd = _driver_open_file(path);
    if (fd < 0) {
        if (fd == -1) zem_log("file not found: %s\n", path ? path : "(null)");
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size <= 0) {
        close(fd);
        return nullptr;
    }
    if (st.st_size > INT_MAX) {
        zem_log("file too large: %s\n", path);
        close(fd);
        return nullptr;
    }
    size_t size = static_cast<size_t>(st.st_size);
    unsigned char* buf = static_cast<unsigned char*>(alloc(size));
    if (!buf) {
        zem_log("out of memory reading %s (%zu bytes)\n", path, size);
        close(fd);
        return nullptr;
    }
    size_t got = _driver_read_fd(fd, buf, size);
    close(fd);
    if (got == 0) {
        release(buf);
        return nullptr;
    }
    if (len) *len = static_cast<int>(got);
    return buf;
}

int driver_file_load(char const* path, void* buf, int max) {
    int fd = _driver_open_file(path);
    if (fd < 0) {
        if (fd == -1) zem_log("file not found: %s\n", path ? path : "(null)");
        return 0;
    }
    size_t got = (buf && max > 0) ? _driver_read_fd(fd, buf, static_cast<size_t>(max)) : 0;
    close(fd);
    return static_cast<int>(got);
}

std::string driver_file_load(char const* path) {
    int len = 0;
    unsigned char* buf = driver_file_alloc(path, &len);
    std::string s;
    if (buf) s.assign(reinterpret_cast<char*>(buf), static_cast<size_t>(len));
    free(buf);
    return s;
}

bool driver_file_save(char const* path, void const* buf, int len, unsigned mode) {
    if (!path || !path[0] || len < 0 || (!buf && len > 0)) {
        zem_log("file not writable: %s\n", path ? path : "(null)");
        return false;
    }
    // The temporary file sits beside the target so the rename stays within one
    // file system and is atomic.
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        tmp = std::string(path) + ".tmp-" + std::to_string(getpid()) + "-" +
              std::to_string(++_run.save_counter);
        fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        zem_log("file not writable: %s (%s)\n", path, strerror(errno));
        return false;
    }
    char const* p = static_cast<char const*>(buf);
    size_t left = static_cast<size_t>(len);
    bool ok = true;
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (ok && fsync(fd) != 0) ok = false;
    int err = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && rename(tmp.c_str(), path) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(tmp.c_str());
        zem_log("file not writable: %s (%s)\n", path, strerror(err));
        return false;
    }
    // Make the rename itself durable.
    std::string dir = path;
    size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : dir.substr(0, slash));
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

// The data and documents families resolve the name once and copy the path:
// the returned buffers are shared.
bool driver_data_exists(char const* name) {
    std::string p = driver_data_fname(name);
    return driver_file_exists(p.c_str());
}
int driver_data_fsize(char const* name) {
    std::string p = driver_data_fname(name);
    return driver_file_fsize(p.c_str());
}
int driver_data_load(char const* name, void* buf, int max) {
    std::string p = driver_data_fname(name);
    return driver_file_load(p.c_str(), buf, max);
}
std::string driver_data_load(char const* name) {
    std::string p = driver_data_fname(name);
    return driver_file_load(p.c_str());
}

bool driver_doc_exists(char const* name) {
    std::string p = driver_doc_fname(name);
    return driver_file_exists(p.c_str());
}
int driver_doc_fsize(char const* name) {
    std::string p = driver_doc_fname(name);
    return driver_file_fsize(p.c_str());
}
int driver_doc_load(char const* name, void* buf, int max) {
    std::string p = driver_doc_fname(name);
    return driver_file_load(p.c_str(), buf, max);
}
std::string driver_doc_load(char const* name) {
    std::string p = driver_doc_fname(name);
    return driver_file_load(p.c_str());
}
bool driver_doc_save(char const* name, void const* buf, int len, unsigned mode) {
    std::string p = driver_doc_fname(name);
    return driver_file_save(p.c_str(), buf, len, mode);
}

// ---- textures -----------------------------------------------------------

void driver_set_tex_loader(driver_tex_loader_fn fn) { _run.tex_loader = fn; }

unsigned int driver_tex_load(char const* name, int* w, int* h, int* tex_w, int* tex_h) {
    zem_log("driver_tex_load %s\n", name ? name : "(null)");
    if (!name) {
        for (int* out : {w, h, tex_w, tex_h}) {
            if (out) *out = 0;
        }
        return 0;
    }
    driver_tex_loader_fn load = _run.tex_loader ? _run.tex_loader : &_driver_tex_load;
    return load(name, w, h, tex_w, tex_h);
}

// ---- log ----------------------------------------------------------------

void driver_log_printf(char const* format, ...) {
    if (!format) return;
    va_list args;
    va_start(args, format);
    std::string text = zem_vformat(format, args);
    va_end(args);

    if (!_run.in_log) {
        _run.in_log = true;
        if (!_run.log) _driver_log_init();
        _driver_log_flush();
        _run.in_log = false;
    }
    if (_run.log && !_run.in_log) {
        fwrite(text.data(), 1, text.size(), _run.log);
        fflush(_run.log);
    } else if (_run.backlog.size() < kBacklogMaxLines &&
               _run.backlog_bytes + text.size() <= kBacklogMaxBytes) {
        _run.backlog_bytes += text.size();
        _run.backlog.push_back(std::move(text));
    } else {
        ++_run.dropped;  // keeps the oldest lines: the start-up story matters most
    }
}

bool driver_log_is_open() { return _run.log != nullptr; }

// ---- URLs ---------------------------------------------------------------

int _driver_open_url_platform(char const* url) {
    _driver_reap_children();
    if (!_driver_url_ok(url)) {
        zem_log("open_url: refused '%s' (only http and https, no control characters)\n",
                _driver_log_safe(url).c_str());
        return -1;
    }
    // The URL is one argv entry of xdg-open: no shell ever parses it.
    std::string prog = "xdg-open";
    std::string arg = url;
    char* argv[] = {&prog[0], &arg[0], nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ);
    if (rc != 0) {
        zem_log("open_url: cannot start xdg-open: %s\n", strerror(rc));
        return -1;
    }
    _run.children.push_back(pid);
    return static_cast<int>(pid);
}

int driver_open_url(char const* url) {
    zem_log("Driver::weblink: %s\n", _driver_log_safe(url).c_str());
    return _driver_open_url_platform(url) > 0 ? 0 : -1;
}

// ---- timer --------------------------------------------------------------

void driver_timer_reset_ticks() {
    _driver_split(_driver_clock_now(), &_run.base_sec, &_run.base_usec);
    _run.base_taken = true;
}

int64_t driver_timer_get_ticks() {
    int64_t sec, usec;
    _driver_split(_driver_clock_now(), &sec, &usec);
    if (!_run.base_taken) {
        _run.base_sec = sec;
        _run.base_usec = usec;
        _run.base_taken = true;
    }
    // The whole difference in microseconds, truncated once: 1.9995 s after
    // a base at x.9 s is 1,999 ms, not 2,000.
    return ((sec - _run.base_sec) * 1000000 + (usec - _run.base_usec)) / 1000;
}

int64_t gc_get_ticks() { return driver_timer_get_ticks(); }
void gc_timer_reset() { driver_timer_reset_ticks(); }

void driver_timer_delay(int ms) {
    if (ms > 0) SDL_Delay(static_cast<Uint32>(ms));
}

int driver_timer_tick() {
    int rate = _driver.d.timer_rate;
    if (rate <= 0) return 0;
    double t = static_cast<double>(driver_timer_get_ticks()) / 1000.0;
    if (!_run.tick_started) {
        _run.tick_started = true;
        _run.tick_t0 = t;
        _run.tick_frame = 0;
    }
    double t0 = _run.tick_t0;
    int64_t frame = _run.tick_frame;
    if (!(t > t0 + static_cast<double>(frame) / rate)) return 0;
    // Start from the estimate and settle on the first n whose frame has not
    // started yet; a long pause does not loop once per missed frame.
    int64_t n = static_cast<int64_t>(std::floor((t - t0) * rate)) - frame;
    if (n < 1) n = 1;
    while (n > 1 && !(t > t0 + static_cast<double>(frame + n - 1) / rate)) --n;
    while (t > t0 + static_cast<double>(frame + n) / rate) ++n;
    _run.tick_frame = frame + n;
    return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}
