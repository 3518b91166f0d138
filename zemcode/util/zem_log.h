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
#include <memory>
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
// peer, a reply) quotes an excerpt: no line end, no control byte.

// The longest excerpt of outside text a log line carries.
constexpr size_t ZEM_LOG_EXCERPT = 200;
// How long a kind of limited line stays quiet after it was written.
constexpr int ZEM_LOG_REPEAT_SECONDS = 60;

// At most max bytes of the text for a log line, as it is but cleaned: tab,
// CR, LF and the Unicode line and paragraph separators become spaces; every
// other control character (C0, DEL, C1) and every byte of broken UTF-8
// becomes "?". The cut never splits a character, and a cut excerpt ends in
// "...". Empty for null data, a length below 1 or max 0.
std::string zem_log_excerpt(char const* data, long long length, size_t max = ZEM_LOG_EXCERPT);
std::string zem_log_excerpt(std::string const& text, size_t max = ZEM_LOG_EXCERPT);
// The same for a terminated text; only max + 1 bytes of it are read.
std::string zem_log_excerpt_c(char const* text, size_t max = ZEM_LOG_EXCERPT);

// --- One log account per outside source -----------------------------------
//
// Lines written while the program handles what an outside source asked for
// (a mod's call, a peer's message, a page's build and pictures) are charged
// to that source's account in bytes, standard output and log file alike.
// An account holds a burst well beyond honest use and refills at a few
// bytes a second (a few MB an hour); a line its account cannot pay is
// counted, not written, and the counts go out once a minute
// (zem_log_accounts_flush) and when the program ends (zem_log_end).
// A line written outside every source scope is the program's own and is
// never held back.
//
// Scopes nest: the first source of a chain pays (a page built while a mod
// handles a peer's message is the peer's cost), and ZemLogOwn marks lines
// that are the program's own whatever asked for them.

// An account's burst, in bytes of log lines.
constexpr long long ZEM_LOG_ACCOUNT_BURST = 256 * 1024;
// What an account earns back a second, in bytes (3.6 MB an hour).
constexpr long long ZEM_LOG_ACCOUNT_RATE = 1024;
// How often an account's counted lines are reported, at most.
constexpr int ZEM_LOG_ACCOUNT_REPORT_SECONDS = 60;
// The most named accounts kept at once (zem_log_account_named).
constexpr size_t ZEM_LOG_ACCOUNTS_NAMED_MAX = 256;

class ZemLogAccount {
public:
    // name: a fixed text of the caller's (outside text only as an excerpt);
    // it begins the line that reports the account's counts.
    explicit ZemLogAccount(std::string name, long long burst = ZEM_LOG_ACCOUNT_BURST,
                           long long rate = ZEM_LOG_ACCOUNT_RATE);
    // Reports the lines still counted.
    ~ZemLogAccount();
    ZemLogAccount(ZemLogAccount const&) = delete;
    ZemLogAccount& operator=(ZemLogAccount const&) = delete;

    std::string const& name() const { return name_; }
    // Lines and bytes counted since the last report.
    long long held_lines() const { return held_lines_; }
    long long held_bytes() const { return held_bytes_; }
    // Bytes written on this account over its life.
    long long written_bytes() const { return written_bytes_; }

    // Whether a line of that many bytes may be written now; the line is
    // charged when it may and counted when it may not.
    bool take(size_t bytes);
    // Writes the count line when something is counted and, unless forced,
    // the last report is ZEM_LOG_ACCOUNT_REPORT_SECONDS old.
    void report(bool force);
    // Full again, counts forgotten (tests, a fresh start).
    void refill();
    // Whether the account is one of the shared pool (zem_log_account_pooled).
    bool pooled() const { return pooled_; }
    // What the account may still write now, in bytes.
    long long tokens() const { return tokens_milli_ / 1000; }

private:
    friend struct ZemLogPool;
    std::string name_;
    long long burst_milli_;
    long long rate_;
    long long tokens_milli_;
    long long refilled_ms_ = 0;
    long long reported_ms_ = 0;
    long long held_lines_ = 0;
    long long held_bytes_ = 0;
    long long written_bytes_ = 0;
    bool pooled_ = false;
};

using ZemLogAccountRef = std::shared_ptr<ZemLogAccount>;

// A new account of its own.
ZemLogAccountRef zem_log_account_new(std::string const& name);
// The account of that name, made on first use: one account per source over
// the run (a peer that leaves and comes back finds its account as it left
// it). At most ZEM_LOG_ACCOUNTS_NAMED_MAX are kept; past that the one that
// spent least is let go.
ZemLogAccountRef zem_log_account_named(std::string const& name);

// --- Many sources of one kind: one pool ------------------------------------
//
// A crowd of sources of one kind (the peers of each address a server hears
// from) must not write a crowd's worth of log: their accounts share one pool.
// Each keeps its own account, so an address that has written little still
// has its lines written while others flood:
//   - the pool earns ZEM_LOG_POOL_RATE bytes a second for all its accounts
//     together, split evenly among those writing now (the accounts that are
//     not full), none earning more than ZEM_LOG_ACCOUNT_RATE;
//   - an account holds at most ZEM_LOG_POOL_ACCOUNT_BURST; a source the pool
//     has never seen starts with ZEM_LOG_POOL_START (its join and a few
//     lines) from the newcomers' starts (ZEM_LOG_POOL_STARTS_BURST, earning
//     ZEM_LOG_POOL_STARTS_RATE a second), topped up to a full account from
//     the newcomers' share while it lasts (ZEM_LOG_POOL_NEWCOMERS_BURST,
//     earning ZEM_LOG_POOL_NEWCOMERS_RATE a second): a burst of new sources
//     as large as a full server has all its first lines written, the first
//     of them much more, and new sources without end bring no fresh bursts
//     past those rates;
//   - at most ZEM_LOG_POOL_ACCOUNTS are kept; past that the one used least
//     recently is let go, and the pool remembers what it held (by a hash of
//     its name, ZEM_LOG_POOL_REMEMBERED of them, the oldest forgotten first):
//     a source let go comes back to the account it left, spent or full, so
//     a crowd larger than the pool neither pushes out a quiet source's
//     share nor comes back with fresh starts;
//   - the counts of a minute are reported for the ZEM_LOG_POOL_REPORTS
//     accounts that held back most, and in one line for the others.
// All of them together write at most the newcomers' two bursts plus the
// three rates (about 33 MB an hour), however many sources there are.

constexpr long long ZEM_LOG_POOL_RATE = 4 * 1024;
constexpr long long ZEM_LOG_POOL_ACCOUNT_BURST = 16 * 1024;
constexpr long long ZEM_LOG_POOL_START = 1024;
constexpr long long ZEM_LOG_POOL_STARTS_BURST = 256 * ZEM_LOG_POOL_START;
constexpr long long ZEM_LOG_POOL_STARTS_RATE = 4 * ZEM_LOG_POOL_START;
constexpr long long ZEM_LOG_POOL_NEWCOMERS_BURST = 256 * 1024;
constexpr long long ZEM_LOG_POOL_NEWCOMERS_RATE = 1024;
constexpr size_t ZEM_LOG_POOL_ACCOUNTS = 4096;
constexpr size_t ZEM_LOG_POOL_REMEMBERED = 65536;
constexpr size_t ZEM_LOG_POOL_REPORTS = 8;
// How often the pool shares out what it earned, at most.
constexpr long long ZEM_LOG_POOL_STEP_MS = 50;

// The pool's account of that name, made on first use (see above).
ZemLogAccountRef zem_log_account_pooled(std::string const& name);
// What the pool keeps for newcomers now, in bytes: their starts and the
// share that tops them up.
long long zem_log_pool_newcomers();
// The accounts the pool keeps now.
size_t zem_log_pool_size();
// Lets every account of the pool go, its counts reported, forgets the
// accounts it remembers and fills what it keeps for newcomers (a test's fresh
// start).
void zem_log_pool_forget();

// The account lines are charged to now; null: the program's own lines.
ZemLogAccountRef zem_log_source();

// While it lives, lines are charged to account, unless a source is charged
// already (the first source of a chain pays). A null account changes nothing.
class ZemLogSource {
public:
    explicit ZemLogSource(ZemLogAccountRef account);
    ~ZemLogSource();
    ZemLogSource(ZemLogSource const&) = delete;
    ZemLogSource& operator=(ZemLogSource const&) = delete;

private:
    ZemLogAccountRef previous_;
    bool set_ = false;
};

// While it lives, lines are the program's own: charged to nobody (lines
// that keep their own bound, such as the mod console's copy).
class ZemLogOwn {
public:
    ZemLogOwn();
    ~ZemLogOwn();
    ZemLogOwn(ZemLogOwn const&) = delete;
    ZemLogOwn& operator=(ZemLogOwn const&) = delete;

private:
    ZemLogAccountRef previous_;
};

// Reports the counts of the accounts whose last report is a minute old; the
// game calls it every frame.
void zem_log_accounts_flush();
// Reports every count still held, of the accounts and of the kinds
// (zem_log_allowed) alike; the program's last step.
void zem_log_end();
// Every account full again with its counts forgotten, the pool's newcomers'
// share too (a test's fresh start).
void zem_log_accounts_refill();

// --- Kinds of lines a module limits itself ----------------------------------
//
// A module that logs a kind of line at most once in a quiet time (the
// account-service client's failed replies) counts the rest by kind; kinds
// are fixed texts of the callers.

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
