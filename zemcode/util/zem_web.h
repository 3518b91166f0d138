// Polled HTTP/1.0 client over non-blocking sockets. No threads: the owner of
// a request calls zem_web_poll once or more per frame until it returns 1, then
// reads the error flag, status, headers and body, then zem_web_destroy.
//
// Request life: created -> 2 sending (connect in progress, then the request
// text) -> 3 receiving -> 4 done. A failure sets `error` and leaves the state
// where it was (0 when creation itself was refused or no address connected).
//
// A reply is complete when the server closes the connection. It counts as a
// failure when it was cut short: the header block never ended, fewer body
// bytes arrived than its Content-Length announced, or the peer reset.
//
// The receive buffer always holds one zero byte past the data received, so
// `body` is terminated; it may still contain zero bytes of its own, so use
// `body_length`. `body` is re-pointed whenever the buffer grows.
//
// The timeout is an inactivity limit measured with zem_web_get_ticks (whole
// wall-clock seconds of zem_clock): the deadline moves forward at
// creation, at every send that wrote bytes and at every chunk received. A
// peer that drips a byte now and then keeps such a request alive for good:
// callers bound the body it may bring (zem_web_set_limits), and one that
// cannot wait for good also the time from creation to the last byte.
//
// A reply header longer than ZEM_WEB_MAX_HEADER fails the request; so does a
// body longer than the request's bound, or a Content-Length announcing one
// (then at once, before the body is read).
//
// Trouble with a request is logged through zem_web_log: a broken or hostile
// peer repeats it with every call, so each kind of line is written at most
// once a minute and the repeats are counted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/socket.h>

#include "zem_log.h"

struct zem_web_sendbuf {
    int length;
    int capacity;
    int sent;
    char* data;
};

struct zem_web_recvbuf {
    int length;
    int capacity;
    char* data;
};

// One resolved address still to be tried when the current connect fails.
struct zem_web_addr {
    int family;
    int socktype;
    int protocol;
    socklen_t length;
    sockaddr_storage addr;
};

struct zem_web_request {
    char* body;       // start of the reply body in the receive buffer, or null
    int body_length;  // bytes from body to the end of the received data
    int error;        // 1 when the request failed
    int more;         // 1 when the last poll step received data

    std::string host;
    int port;
    std::string path;

    zem_web_sendbuf send;
    zem_web_recvbuf recv;

    int header_end;  // index just past the blank line ending the header; 0 = not yet
    int state;       // 0 not started, 2 sending, 3 receiving, 4 done
    int64_t deadline;
    int64_t timeout;
    int sock;  // -1 when none

    // Connect bookkeeping: the addresses left to try, and whether the
    // current socket's connect has been confirmed.
    std::vector<zem_web_addr> addrs;
    size_t addr_next;
    int connected;

    // Header-end scan position and whether a "\n" was the last non-"\r" byte.
    int scan;
    int scan_nl;

    // The bounds of zem_web_set_limits: the body kept, and the module-clock
    // millisecond at creation and by which the reply must be whole (0: none).
    int max_body;
    int64_t start_ms;
    int64_t end_ms;
};

// Largest reply accepted; a server sending more fails the request rather
// than growing memory (and the int lengths) without bound.
constexpr int ZEM_WEB_MAX_REPLY = 64 * 1024 * 1024;
// Longest reply header accepted (status line and header lines).
constexpr int ZEM_WEB_MAX_HEADER = 64 * 1024;
// How long a kind of zem_web_log line stays quiet after it was written.
constexpr int ZEM_WEB_LOG_REPEAT_SECONDS = ZEM_LOG_REPEAT_SECONDS;
// The longest excerpt of a reply a log line carries.
constexpr int ZEM_WEB_LOG_EXCERPT = static_cast<int>(ZEM_LOG_EXCERPT);

// Resets the module (enabled, no log lines held back). Returns 0.
int zem_web_init();
// Does nothing in this build: the module holds nothing to release.
void zem_web_deinit();

// From now on every zem_web_create fails at once; running requests go on.
void zem_web_disable();

// Starts a request: a form POST when body_length is not 0, else a GET. Never
// returns null; check `error`. Host or path holding control characters or
// spaces, or a negative body length, are refused (error set, nothing sent).
zem_web_request* zem_web_create(char const* host, int port, char const* path,
                                char const* body, int body_length, int timeout_seconds);

// Bounds a request beyond its inactivity time-out: its reply body may hold
// at most max_body bytes (outside 1..ZEM_WEB_MAX_REPLY: ZEM_WEB_MAX_REPLY),
// and the whole reply must have arrived total_ms milliseconds after the
// request was created (0 or less: no such limit). Past either bound the
// request fails, with one log line. Null is ignored.
void zem_web_set_limits(zem_web_request* r, int max_body, int total_ms);

// Runs poll steps while data keeps arriving. 1 when finished (done or failed:
// see `error`), 0 while pending. Never blocks.
int zem_web_poll(zem_web_request* r);

// HTTP status code, 0 while the header has not ended or has no code.
int zem_web_get_status(zem_web_request* r);

// Copies the value of header `name` (case-sensitive "name:" at the start of a
// header line up to the header end, leading spaces skipped) into out, cut to out_size - 1 bytes and
// always terminated. out is zero-filled first; nothing is copied when the
// header is missing or out_size < 2.
void zem_web_get_header(zem_web_request* r, char* out, int out_size, char const* name);

// Closes the socket if any and frees everything. Null is ignored.
void zem_web_destroy(zem_web_request* r);

// Buffer size zem_web_urlencode needs for length bytes: 1 per ASCII letter or
// digit, 3 per other byte, plus the terminator (1 when length < 1).
int zem_web_urlencode_len(char const* text, int length);
// Letters and digits are copied, every other byte becomes "%xx" (lower-case
// hex). Stops at the first byte that does not fit; out is always terminated.
void zem_web_urlencode(char* out, int out_size, char const* text, int length);

// Wall-clock seconds (zem_wall_seconds).
int64_t zem_web_get_ticks();
// Milliseconds of the steady clock (zem_ticks: not the wall clock, which may
// be set), for request deadlines.
int64_t zem_web_get_ms();

// At most max bytes of received data for a log line, cleaned as
// zem_log_excerpt cleans it. Empty for null data or a length below 1.
std::string zem_web_excerpt(char const* data, int length, int max = ZEM_WEB_LOG_EXCERPT);

// The owner of this module's limited lines; zem_web_init forgets them.
constexpr char ZEM_WEB_LOG_OWNER[] = "zem_web";
// zem_log_allowed for a kind of this module (a short fixed text of the
// caller's, never received data), quiet for ZEM_WEB_LOG_REPEAT_SECONDS.
bool zem_web_log_allowed(char const* kind);
// Writes the counts of every kind of limited line whose quiet time is over
// (zem_log_repeats_flush); the account-service client calls it every frame.
void zem_web_log_flush();
#define zem_web_log(kind, ...)                         \
    do {                                               \
        if (zem_web_log_allowed(kind)) zem_log(__VA_ARGS__); \
    } while (0)

// deadline = now + timeout.
void zem_web_reset_timeout(zem_web_request* r);
// Does nothing in this build: kept for the polling contract, never waits.
void zem_web_delay();
// Searches the received data for the end of the header block; sets and
// returns header_end (0 while not found).
int zem_find_header(zem_web_request* r);
// The connect step alone: a non-blocking socket whose connect is in progress
// or done, or -1.
int do_connect_client(char const* host, int port);
