// _zem_iprintf: formats once to measure, once to write (with a va_copy), then
// assembles the two bounded prefixes in front of the message.
#include "zem_log.h"

#include "zem_clock.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <list>
#include <string>
#include <unordered_map>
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

}  // namespace

// The shared pool of accounts of one kind (see zem_log.h).
struct ZemLogPool {
    // The accounts kept, the one used last first; the pool holds them, so a
    // source finds its account as it left it.
    std::list<ZemLogAccountRef> order;
    std::unordered_map<std::string, std::list<ZemLogAccountRef>::iterator> accounts;
    // What the accounts let go held, by a hash of their names: sets of
    // ZEM_LOG_POOL_REMEMBERED_WAYS, made on the first account let go.
    struct Remembered {
        uint32_t tag = 0;  // 0: a free place
        uint16_t bytes = 0;
        uint16_t stamp = 0;  // when it was let go, in accounts let go (wrapping)
    };
    std::vector<Remembered> remembered;
    uint16_t gone_stamp = 0;
    long long starts_milli = ZEM_LOG_POOL_STARTS_BURST * 1000;
    long long newcomers_milli = ZEM_LOG_POOL_NEWCOMERS_BURST * 1000;
    long long shared_ms = 0;  // when the pool last shared out its earnings
    bool started = false;
    // The counts of the accounts let go, for the pool's next report.
    size_t gone_sources = 0;
    long long gone_lines = 0;
    long long gone_bytes = 0;
    long long gone_ms = 0;  // when the first of them was counted
    long long looked_ms = 0;  // when report last looked at the accounts

    void share(long long now);
    ZemLogAccountRef account(std::string const& name);
    void let_go_last();
    // The set of places a name is remembered in, and its tag there.
    Remembered* remembered_set(std::string const& name, uint32_t* tag);
    void remember(std::string const& name, long long bytes);
    bool recall(std::string const& name, long long* bytes);
    void report(bool force);
    void refill();
};

namespace {

// The accounts of outside sources. Made on first use and never freed: an
// account held by another module's static state may go after ours.
struct ZemLogAccounts {
    std::vector<ZemLogAccount*> all;
    // By name: a server looks its sender's up for every message.
    std::unordered_map<std::string, ZemLogAccountRef> named;
    ZemLogPool pool;
    ZemLogAccountRef current;  // null: the program's own lines
    bool ended = false;        // the program's last counts are written
};
ZemLogAccounts* g_accounts = nullptr;

ZemLogAccounts& _zem_log_accounts() {
    if (!g_accounts) g_accounts = new ZemLogAccounts();
    return *g_accounts;
}

bool _zem_log_stdout_wanted() {
    if (g_log.to_stdout) return true;
    struct stat st;
    if (!g_log.quiet_known || fstat(STDOUT_FILENO, &st) != 0) return false;
    return st.st_dev != g_log.quiet_dev || st.st_ino != g_log.quiet_ino;
}

// The length of the UTF-8 character at p (room bytes readable): 1 to 4;
// -1 when the bytes are not one (overlong, a surrogate, past U+10FFFF, a
// stray continuation byte); 0 when it is the start of a character cut by
// the end of room.
int _zem_utf8_length(unsigned char const* p, size_t room) {
    unsigned char b = p[0];
    int len = b < 0x80 ? 1 : b >= 0xc2 && b <= 0xdf ? 2 : b >= 0xe0 && b <= 0xef ? 3 : b >= 0xf0 && b <= 0xf4 ? 4 : -1;
    if (len <= 1) return len;
    // The second byte's range rules out overlongs, surrogates and the top.
    unsigned char lo = b == 0xe0 ? 0xa0 : b == 0xf0 ? 0x90 : 0x80;
    unsigned char hi = b == 0xed ? 0x9f : b == 0xf4 ? 0x8f : 0xbf;
    for (int k = 1; k < len; k++) {
        if (size_t(k) >= room) return 0;
        unsigned char c = p[k];
        if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xbf)) return -1;
    }
    return len;
}

uint32_t _zem_utf8_code(unsigned char const* p, int len) {
    if (len == 1) return p[0];
    uint32_t cp = p[0] & (0x7f >> len);
    for (int k = 1; k < len; k++) cp = (cp << 6) | (p[k] & 0x3f);
    return cp;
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
    if (g_accounts && g_accounts->current && !g_accounts->current->take(out.size())) return;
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
    size_t const n = static_cast<unsigned long long>(length) < max ? static_cast<size_t>(length) : max;
    unsigned char const* p = reinterpret_cast<unsigned char const*>(data);
    out.reserve(n + 3);
    size_t i = 0;
    while (i < n) {
        // A whole character that fits the excerpt, or -1 (a broken sequence's
        // first byte stands for itself).
        int len = _zem_utf8_length(p + i, n - i);
        uint32_t cp = len > 0 ? _zem_utf8_code(p + i, len) : 0;
        if (len == 0 && static_cast<unsigned long long>(length) > n) break;  // cut inside a character
        if (len <= 0) {
            out += '?';
            i++;
        } else if (cp == '\t' || cp == '\r' || cp == '\n' || cp == 0x85 || cp == 0x2028 || cp == 0x2029) {
            out += ' ';
            i += size_t(len);
        } else if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0)) {
            out += '?';
            i += size_t(len);
        } else {
            out.append(data + i, size_t(len));
            i += size_t(len);
        }
    }
    if (static_cast<unsigned long long>(length) > i) out += "...";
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

// ---- accounts -------------------------------------------------------------

ZemLogAccount::ZemLogAccount(std::string name, long long burst, long long rate)
    : name_(std::move(name)),
      burst_milli_((burst > 0 ? burst : 0) * 1000),
      rate_(rate > 0 ? rate : 0),
      tokens_milli_(burst_milli_) {
    refilled_ms_ = reported_ms_ = zem_ticks();
    _zem_log_accounts().all.push_back(this);
}

ZemLogAccount::~ZemLogAccount() {
    ZemLogAccounts& a = _zem_log_accounts();
    if (!a.ended) report(true);
    for (size_t i = 0; i < a.all.size(); i++) {
        if (a.all[i] != this) continue;
        a.all.erase(a.all.begin() + long(i));
        break;
    }
}

bool ZemLogAccount::take(size_t bytes) {
    long long now = zem_ticks();
    if (pooled_) {
        _zem_log_accounts().pool.share(now);
    } else if (now > refilled_ms_) {
        // A clock set back (tests) earns nothing.
        long long earned = (now - refilled_ms_) * rate_;
        tokens_milli_ = earned >= burst_milli_ - tokens_milli_ ? burst_milli_ : tokens_milli_ + earned;
    }
    refilled_ms_ = now;
    long long cost = static_cast<long long>(bytes) * 1000;
    if (cost <= tokens_milli_) {
        tokens_milli_ -= cost;
        written_bytes_ += static_cast<long long>(bytes);
        return true;
    }
    // The report says how long the count ran.
    if (held_lines_ == 0) reported_ms_ = now;
    held_lines_++;
    held_bytes_ += static_cast<long long>(bytes);
    return false;
}

void ZemLogAccount::report(bool force) {
    if (held_lines_ == 0) return;
    long long now = zem_ticks();
    long long seconds = now > reported_ms_ ? (now - reported_ms_) / 1000 : 0;
    if (!force && now >= reported_ms_ && seconds < ZEM_LOG_ACCOUNT_REPORT_SECONDS) return;
    long long lines = held_lines_, bytes = held_bytes_;
    held_lines_ = held_bytes_ = 0;
    reported_ms_ = now;
    ZemLogOwn own;
    zem_log("%s: %lld lines (%lld bytes) not written in the last %lld seconds: past its share of the log\n",
            name_.c_str(), lines, bytes, seconds);
}

void ZemLogAccount::refill() {
    tokens_milli_ = burst_milli_;
    refilled_ms_ = reported_ms_ = zem_ticks();
    held_lines_ = held_bytes_ = 0;
}

ZemLogAccountRef zem_log_account_new(std::string const& name) { return std::make_shared<ZemLogAccount>(name); }

ZemLogAccountRef zem_log_account_named(std::string const& name) {
    auto& named = _zem_log_accounts().named;
    auto found = named.find(name);
    if (found != named.end()) return found->second;
    if (named.size() >= ZEM_LOG_ACCOUNTS_NAMED_MAX) {
        // The one that spent least goes (of those, the first by name): a
        // source that spent its share keeps it spent.
        auto least = named.begin();
        for (auto it = named.begin(); it != named.end(); ++it) {
            long long const a = it->second->written_bytes(), b = least->second->written_bytes();
            if (a < b || (a == b && it->first < least->first)) least = it;
        }
        named.erase(least);
    }
    return named.emplace(name, zem_log_account_new(name)).first->second;
}

// ---- the shared pool --------------------------------------------------------

void ZemLogPool::share(long long now) {
    if (!started || now < shared_ms) {
        // A clock set back (tests) starts the sharing afresh.
        started = true;
        shared_ms = now;
        return;
    }
    long long const ms = now - shared_ms;
    if (ms < ZEM_LOG_POOL_STEP_MS) return;
    shared_ms = now;
    auto earn = [ms](long long& milli, long long burst, long long rate) {
        long long const most = burst * 1000, earned = ms * rate;
        milli = earned >= most - milli ? most : milli + earned;
    };
    earn(starts_milli, ZEM_LOG_POOL_STARTS_BURST, ZEM_LOG_POOL_STARTS_RATE);
    earn(newcomers_milli, ZEM_LOG_POOL_NEWCOMERS_BURST, ZEM_LOG_POOL_NEWCOMERS_RATE);
    // Evenly among the accounts that are not full, each up to its room and
    // to what one account may earn in the time; what one cannot take goes
    // to the others, and what none can take is not kept.
    struct Wanting {
        ZemLogAccount* account;
        long long room;
    };
    std::vector<Wanting> wanting;
    long long const most = ms * ZEM_LOG_ACCOUNT_RATE;
    for (auto const& entry : order) {
        ZemLogAccount* a = entry.get();
        long long room = a->burst_milli_ - a->tokens_milli_;
        if (room > 0) wanting.push_back({a, room < most ? room : most});
    }
    long long left = ms * ZEM_LOG_POOL_RATE;
    while (left > 0 && !wanting.empty()) {
        long long const each = left / static_cast<long long>(wanting.size());
        if (each == 0) break;
        size_t kept = 0;
        for (Wanting& w : wanting) {
            long long const given = w.room < each ? w.room : each;
            w.account->tokens_milli_ += given;
            w.room -= given;
            left -= given;
            if (w.room > 0) wanting[kept++] = w;
        }
        wanting.resize(kept);
    }
}

namespace {

constexpr size_t ZEM_LOG_POOL_REMEMBERED_WAYS = 8;
static_assert(ZEM_LOG_POOL_REMEMBERED % ZEM_LOG_POOL_REMEMBERED_WAYS == 0 &&
                  ((ZEM_LOG_POOL_REMEMBERED / ZEM_LOG_POOL_REMEMBERED_WAYS) &
                   (ZEM_LOG_POOL_REMEMBERED / ZEM_LOG_POOL_REMEMBERED_WAYS - 1)) == 0,
              "the remembered accounts come in a power of two of sets");
static_assert(ZEM_LOG_POOL_ACCOUNT_BURST <= UINT16_MAX, "a remembered account's bytes fit 16 bits");

// FNV-1a of the name, its bits mixed: the set and the tag of a remembered
// account.
uint64_t _zem_log_name_hash(std::string const& name) {
    uint64_t h = 14695981039346656037ULL;
    for (unsigned char c : name) h = (h ^ c) * 1099511628211ULL;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h;
}

}  // namespace

ZemLogPool::Remembered* ZemLogPool::remembered_set(std::string const& name, uint32_t* tag) {
    size_t const sets = ZEM_LOG_POOL_REMEMBERED / ZEM_LOG_POOL_REMEMBERED_WAYS;
    uint64_t const h = _zem_log_name_hash(name);
    *tag = uint32_t(h >> 32) ? uint32_t(h >> 32) : 1;
    return &remembered[(h & (sets - 1)) * ZEM_LOG_POOL_REMEMBERED_WAYS];
}

void ZemLogPool::remember(std::string const& name, long long bytes) {
    if (remembered.empty()) remembered.resize(ZEM_LOG_POOL_REMEMBERED);
    uint32_t tag = 0;
    Remembered* set = remembered_set(name, &tag);
    // Its own place, else a free one, else the oldest's.
    Remembered* place = nullptr;
    for (size_t i = 0; i < ZEM_LOG_POOL_REMEMBERED_WAYS && !place; i++)
        if (set[i].tag == tag) place = &set[i];
    for (size_t i = 0; i < ZEM_LOG_POOL_REMEMBERED_WAYS && !place; i++)
        if (set[i].tag == 0) place = &set[i];
    if (!place) {
        place = set;
        for (size_t i = 1; i < ZEM_LOG_POOL_REMEMBERED_WAYS; i++)
            if (uint16_t(gone_stamp - set[i].stamp) > uint16_t(gone_stamp - place->stamp)) place = &set[i];
    }
    place->tag = tag;
    place->bytes = uint16_t(bytes < 0 ? 0 : bytes > ZEM_LOG_POOL_ACCOUNT_BURST ? ZEM_LOG_POOL_ACCOUNT_BURST : bytes);
    place->stamp = gone_stamp++;
}

bool ZemLogPool::recall(std::string const& name, long long* bytes) {
    if (remembered.empty()) return false;
    uint32_t tag = 0;
    Remembered* set = remembered_set(name, &tag);
    for (size_t i = 0; i < ZEM_LOG_POOL_REMEMBERED_WAYS; i++) {
        if (set[i].tag != tag) continue;
        *bytes = set[i].bytes;
        set[i].tag = 0;  // the account is kept again
        return true;
    }
    return false;
}

void ZemLogPool::let_go_last() {
    ZemLogAccountRef gone = std::move(order.back());
    order.pop_back();
    accounts.erase(gone->name_);
    // What it holds stays with its name; an account still in a caller's
    // hands writes no more, so what it holds is not spent twice.
    remember(gone->name_, gone->tokens_milli_ / 1000);
    gone->tokens_milli_ = 0;
    // Its counts go in the pool's next report, not in a line each.
    if (gone->held_lines_ > 0) {
        if (gone_sources == 0) gone_ms = gone->reported_ms_;
        gone_sources++;
        gone_lines += gone->held_lines_;
        gone_bytes += gone->held_bytes_;
        gone->held_lines_ = gone->held_bytes_ = 0;
    }
}

ZemLogAccountRef ZemLogPool::account(std::string const& name) {
    auto found = accounts.find(name);
    if (found != accounts.end()) {
        order.splice(order.begin(), order, found->second);
        return *found->second;
    }
    share(zem_ticks());
    // The one used least recently goes: a crowd of sources coming and going
    // lets go of one another, while a quiet source that the pool lets go
    // finds what it held when it comes back.
    while (accounts.size() >= ZEM_LOG_POOL_ACCOUNTS) let_go_last();
    auto made = std::make_shared<ZemLogAccount>(name, ZEM_LOG_POOL_ACCOUNT_BURST, 0);
    made->pooled_ = true;
    long long bytes = 0;
    if (recall(name, &bytes)) {
        made->tokens_milli_ = bytes * 1000;
    } else {
        // A source never seen (or long forgotten): its first lines, and
        // more while the newcomers' share lasts.
        long long const start = std::min(starts_milli, ZEM_LOG_POOL_START * 1000);
        starts_milli -= start;
        long long const more = std::min(newcomers_milli, made->burst_milli_ - start);
        newcomers_milli -= more;
        made->tokens_milli_ = start + more;
    }
    order.push_front(std::move(made));
    accounts.emplace(name, order.begin());
    return order.front();
}

void ZemLogPool::report(bool force) {
    long long const now = zem_ticks();
    // Counts go out by the minute: a look a second at the many accounts is
    // enough.
    if (!force && now >= looked_ms && now - looked_ms < 1000) return;
    looked_ms = now;
    // All the counts go out together, once the oldest is a minute old: a
    // crowd's counts come in a few lines a minute, not a line each.
    std::vector<ZemLogAccountRef> held;
    long long oldest = gone_sources > 0 ? gone_ms : now;
    for (auto const& entry : order) {
        ZemLogAccount const& a = *entry;
        if (a.held_lines_ == 0) continue;
        held.push_back(entry);
        if (a.reported_ms_ < oldest) oldest = a.reported_ms_;
    }
    if (held.empty() && gone_sources == 0) return;
    if (!force && now >= oldest && now - oldest < ZEM_LOG_ACCOUNT_REPORT_SECONDS * 1000LL) return;
    // The accounts that held back most are named; the others are summed
    // with those let go.
    std::sort(held.begin(), held.end(), [](ZemLogAccountRef const& a, ZemLogAccountRef const& b) {
        if (a->held_bytes_ != b->held_bytes_) return a->held_bytes_ > b->held_bytes_;
        return a->name_ < b->name_;
    });
    size_t others = gone_sources;
    long long lines = gone_lines, bytes = gone_bytes;
    gone_sources = 0;
    gone_lines = gone_bytes = 0;
    for (size_t i = 0; i < held.size(); i++) {
        ZemLogAccount& a = *held[i];
        if (i < ZEM_LOG_POOL_REPORTS) {
            a.report(true);
            continue;
        }
        others++;
        lines += a.held_lines_;
        bytes += a.held_bytes_;
        a.held_lines_ = a.held_bytes_ = 0;
        a.reported_ms_ = now;
    }
    if (others == 0) return;
    ZemLogOwn own;
    zem_log("%zu more sources sharing their pool: %lld lines (%lld bytes) not written in the last %lld seconds: "
            "past their share of the log\n",
            others, lines, bytes, now > oldest ? (now - oldest) / 1000 : 0);
}

void ZemLogPool::refill() {
    starts_milli = ZEM_LOG_POOL_STARTS_BURST * 1000;
    newcomers_milli = ZEM_LOG_POOL_NEWCOMERS_BURST * 1000;
    remembered.clear();
    remembered.shrink_to_fit();
    gone_stamp = 0;
    started = false;
    looked_ms = 0;
    gone_sources = 0;
    gone_lines = gone_bytes = 0;
}

ZemLogAccountRef zem_log_account_pooled(std::string const& name) {
    return _zem_log_accounts().pool.account(name);
}

long long zem_log_pool_newcomers() {
    return g_accounts ? (g_accounts->pool.starts_milli + g_accounts->pool.newcomers_milli) / 1000 : 0;
}

size_t zem_log_pool_size() { return g_accounts ? g_accounts->pool.accounts.size() : 0; }

void zem_log_pool_forget() {
    ZemLogPool& pool = _zem_log_accounts().pool;
    pool.accounts.clear();
    pool.order.clear();
    pool.refill();
}

ZemLogAccountRef zem_log_source() { return g_accounts ? g_accounts->current : nullptr; }

ZemLogSource::ZemLogSource(ZemLogAccountRef account) {
    ZemLogAccounts& a = _zem_log_accounts();
    if (!account || a.current) return;
    previous_ = a.current;
    a.current = std::move(account);
    set_ = true;
}

ZemLogSource::~ZemLogSource() {
    if (set_) _zem_log_accounts().current = std::move(previous_);
}

ZemLogOwn::ZemLogOwn() {
    ZemLogAccounts& a = _zem_log_accounts();
    previous_ = std::move(a.current);
    a.current = nullptr;
}

ZemLogOwn::~ZemLogOwn() { _zem_log_accounts().current = std::move(previous_); }

void zem_log_accounts_flush() {
    if (!g_accounts) return;
    // A report writes a line: a copy of the list, in case a sink makes or
    // drops an account.
    std::vector<ZemLogAccount*> all = g_accounts->all;
    for (ZemLogAccount* a : all)
        if (!a->pooled()) a->report(false);
    g_accounts->pool.report(false);
}

void zem_log_end() {
    ZemLogAccounts& a = _zem_log_accounts();
    a.pool.report(true);
    std::vector<ZemLogAccount*> all = a.all;
    for (ZemLogAccount* acc : all) acc->report(true);
    a.ended = true;
    int64_t now = zem_wall_seconds();
    for (ZemLogRepeat& r : g_repeats.kinds) _zem_log_left_out(r, now);
}

void zem_log_accounts_refill() {
    ZemLogAccounts& a = _zem_log_accounts();
    a.ended = false;
    for (ZemLogAccount* acc : a.all) acc->refill();
    a.pool.refill();
}
