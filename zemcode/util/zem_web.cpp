// Polled HTTP/1.0 client; see zem_web.h for the request life and contracts.
//
// Request text on the wire:
//   GET <path> HTTP/1.0\r\nHost: <host>:<port>\r\n\r\n
//   POST <path> HTTP/1.0\r\nHost: <host>:<port>\r\n
//     Content-Type: application/x-www-form-urlencoded\r\n
//     Content-Length: <n>\r\n\r\n<n body bytes>
//
// Invariants: recv.capacity > recv.length whenever recv.data is set, and the
// bytes from recv.length to the capacity are zero; body is null until the
// header end is found, then recv.data + header_end.
#include "zem_web.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include "zem_clock.h"
#include "zem_log.h"

namespace {

// Static storage starts this zeroed, so requests are allowed even before zem_web_init runs. Only
// zem_web_create reads the flag, so requests already under way go on after zem_web_disable.
struct WebState {
    bool disabled;
};

WebState _web;

// The most one recv call may take. The size check and the buffer growth in _zem_web_step_recv both
// count on it.
constexpr int _CHUNK = 4096;

void _zem_web_perror(char const* what) {
    // Saved first because the logging below may itself change errno.
    int e = errno;
    zem_web_log(what, "perror - %s [%d]: %s", what, e, strerror(e));
}

// Grows a buffer by doubling (from its capacity, or 1) until it holds
// `needed` bytes; new space is zero-filled. False when it cannot.
bool _zem_web_grow(char*& data, int& capacity, int needed) {
    if (needed <= capacity) return true;
    if (needed < 0) return false;
    // 64-bit, so doubling cannot overflow on the way to an int-sized need. From capacity 0 a need
    // of 4097 ends at 8192; once 4096 bytes are held, the next need of 8193 ends at 16384.
    long long cap = capacity > 0 ? capacity : 1;
    while (cap < needed) cap *= 2;
    // Doubling from 2^30 gives 2^31, which no int capacity can hold, so the exact need is taken
    // instead.
    if (cap > 0x7fffffff) cap = needed;
    // Kept apart from data: when realloc fails the old block stays valid and owned by the request,
    // and zem_web_destroy still frees it.
    char* p = static_cast<char*>(realloc(data, static_cast<size_t>(cap)));
    if (!p) {
        zem_log("zem_web: out of memory growing a buffer to %lld bytes", cap);
        return false;
    }
    // realloc leaves the added bytes undefined; clearing just these keeps the zero tail behind the
    // received data.
    memset(p + capacity, 0, static_cast<size_t>(cap - capacity));
    data = p;
    capacity = static_cast<int>(cap);
    return true;
}

// Request-line and header text must not carry line breaks or spaces that
// would let a caller's value forge extra headers or a second request.
bool _zem_web_clean(char const* s) {
    for (; *s; s++) {
        // Without the unsigned cast, bytes from 0x80 up could compare as negative and be refused.
        // An empty string passes, which is why zem_web_create tests the host for emptiness
        // separately.
        unsigned char c = static_cast<unsigned char>(*s);
        if (c <= 0x20 || c == 0x7f) return false;
    }
    return true;
}

void _zem_web_close(zem_web_request* r) {
    if (r->sock >= 0) close(r->sock);
    // Marks the socket as gone, so a second close, as from zem_web_destroy after a failed connect,
    // does nothing and cannot hit a reused descriptor.
    r->sock = -1;
}

// Starts a non-blocking connect to the next address that accepts one.
// Returns the socket or -1 when the list is exhausted.
int _zem_web_connect_next(zem_web_request* r) {
    while (r->addr_next < r->addrs.size()) {
        // The index moves on before the attempt, so each address is tried once and a later call
        // from _zem_web_step_send resumes after the one that failed.
        zem_web_addr const& a = r->addrs[r->addr_next++];
        int s = socket(a.family, a.socktype | SOCK_CLOEXEC, a.protocol);
        if (s < 0) {
            _zem_web_perror("socket");
            continue;
        }
        // Non-blocking mode has to be set before connect, or the connect would stall the polling
        // caller.
        int fl = fcntl(s, F_GETFL, 0);
        if (fl < 0 || fcntl(s, F_SETFL, fl | O_NONBLOCK) < 0) {
            _zem_web_perror("fcntl");
            close(s);
            continue;
        }
        if (connect(s, reinterpret_cast<sockaddr const*>(&a.addr), a.length) == 0 ||
            errno == EINPROGRESS) {
            // Cleared even when connect succeeded at once: _zem_web_step_send confirms both
            // outcomes the same way, through SO_ERROR.
            r->connected = 0;
            return s;
        }
        // Logged before close, which may overwrite errno.
        _zem_web_perror("connect");
        close(s);
    }
    return -1;
}

// Resolves host:port into r->addrs. False (logged) on a lookup failure.
bool _zem_web_resolve(zem_web_request* r, char const* host, int port) {
    char service[16];
    snprintf(service, sizeof service, "%d", port);
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    // Takes IPv4 and IPv6 results alike; fixing the socket type below avoids one entry per type
    // for the same address.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_V4MAPPED | AI_ADDRCONFIG;
    addrinfo* list = nullptr;
    // getaddrinfo blocks until the resolver answers, so this is the one step of a request that can
    // hold up the caller.
    int rc = getaddrinfo(host, service, &hints, &list);
    if (rc != 0) {
        zem_web_log("getaddrinfo", "getaddrinfo error:: [%s]\n", gai_strerror(rc));
        return false;
    }
    for (addrinfo* p = list; p; p = p->ai_next) {
        // The length test keeps the memcpy below inside the fixed-size address field.
        if (!p->ai_addr || p->ai_addrlen > sizeof(sockaddr_storage)) continue;
        zem_web_addr a;
        memset(&a, 0, sizeof a);
        a.family = p->ai_family;
        a.socktype = p->ai_socktype;
        a.protocol = p->ai_protocol;
        a.length = p->ai_addrlen;
        // Copied by value because the list is freed below, while later addresses may still be
        // needed many polls from now.
        memcpy(&a.addr, p->ai_addr, p->ai_addrlen);
        r->addrs.push_back(a);
    }
    freeaddrinfo(list);
    return true;
}

bool _zem_web_build(zem_web_request* r, char const* body, int body_length) {
    std::string head;
    // The length alone picks the method: a length of 0 makes a GET even when a body pointer is
    // given.
    if (body_length != 0) {
        head = "POST " + r->path + " HTTP/1.0\r\nHost: " + r->host + ":" +
               std::to_string(r->port) +
               "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               std::to_string(body_length) + "\r\n\r\n";
    } else {
        head = "GET " + r->path + " HTTP/1.0\r\nHost: " + r->host + ":" + std::to_string(r->port) +
               "\r\n\r\n";
    }
    // Summed in 64 bits, so a body length near the int limit is refused below rather than
    // wrapping.
    long long total = static_cast<long long>(head.size()) + body_length;
    if (total >= 0x7fffffff) {
        zem_log("zem_web_create: request of %lld bytes is too large", total);
        return false;
    }
    int needed = static_cast<int>(total);
    if (!_zem_web_grow(r->send.data, r->send.capacity, needed > 1024 ? needed : 1024)) return false;
    memcpy(r->send.data, head.data(), head.size());
    // Copied by count, so the body may hold zero bytes, and the caller's buffer is not needed
    // after zem_web_create returns.
    if (body_length > 0) memcpy(r->send.data + head.size(), body, static_cast<size_t>(body_length));
    r->send.length = needed;
    return true;
}

// Case-insensitive lookup of a header value inside the header block, for the
// client's own use (Content-Length); -1 when missing or not a number.
long long _zem_web_content_length(zem_web_request const* r) {
    static char const key[] = "content-length:";
    // The terminating zero is left out, giving 15.
    int const klen = static_cast<int>(sizeof key - 1);
    char const* d = r->recv.data;
    int end = r->header_end;
    int i = 0;
    while (i < end) {
        if (end - i > klen && strncasecmp(d + i, key, static_cast<size_t>(klen)) == 0) {
            int j = i + klen;
            while (j < end && (d[j] == ' ' || d[j] == '\t')) j++;
            long long v = 0;
            int digits = 0;
            // Twelve digits keep the value below 10^12, far from overflowing.
            while (j < end && d[j] >= '0' && d[j] <= '9' && digits < 12) {
                v = v * 10 + (d[j] - '0');
                j++;
                digits++;
            }
            return digits ? v : -1;
        }
        while (i < end && d[i] != '\n') i++;
        // Steps past the line feed, so the key is compared only at line starts: "X-Content-Length:
        // 5" does not match. The first matching line decides.
        i++;
    }
    return -1;
}

// Called when the server closed the connection: the reply is complete only
// with a whole header and, when announced, the whole body.
int _zem_web_finish(zem_web_request* r) {
    if (r->header_end == 0) {
        zem_web_log("cut", "zem_web: reply cut short: %d bytes without the end of the header", r->recv.length);
        r->error = 1;
        return 1;
    }
    // Without an announced length this is -1, and the server's close alone marks the end of the
    // body. With 500 announced and 320 received, the reply counts as cut.
    long long want = _zem_web_content_length(r);
    if (want >= 0 && r->body_length < want) {
        zem_web_log("cut", "zem_web: reply cut short: %d of %lld body bytes", r->body_length, want);
        r->error = 1;
        return 1;
    }
    r->state = 4;
    return 1;
}

int _zem_web_step_send(zem_web_request* r, short revents) {
    if (!r->connected) {
        int err = 0;
        socklen_t len = sizeof err;
        // SO_ERROR holds the result of the background connect. A failure of getsockopt itself is
        // treated like a failed connect.
        if (getsockopt(r->sock, SOL_SOCKET, SO_ERROR, &err, &len) < 0) err = errno;
        // No recorded error yet no writability either means the connection is not usable, so an
        // error code is supplied to move on to the next address.
        if (err == 0 && !(revents & POLLOUT)) err = ECONNREFUSED;
        if (err != 0) {
            // The connect failed after it started: try the next address.
            errno = err;
            _zem_web_perror("connect");
            _zem_web_close(r);
            r->sock = _zem_web_connect_next(r);
            if (r->sock < 0) {
                r->error = 1;
                return 1;
            }
            // The state stays 2 and nothing has been sent yet, so the next poll waits on the new
            // socket and the request goes out from its first byte.
            return 0;
        }
        r->connected = 1;
    }
    // An error or hang-up without POLLOUT still goes to send, which reports it.
    if (!(revents & (POLLOUT | POLLERR | POLLHUP))) return 0;
    int rest = r->send.length - r->send.sent;
    // MSG_NOSIGNAL turns a connection closed by the peer into an EPIPE error instead of a SIGPIPE
    // that could end the process. A partial send is normal; sent remembers where to go on.
    ssize_t n = ::send(r->sock, r->send.data + r->send.sent, static_cast<size_t>(rest), MSG_NOSIGNAL);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
        _zem_web_perror("send");
        r->error = 1;
        return 1;
    }
    r->send.sent += static_cast<int>(n);
    // Progress restarts the idle timeout; the total limit in end_ms is not moved.
    if (n > 0) zem_web_reset_timeout(r);
    if (r->send.sent >= r->send.length) r->state = 3;
    return 0;
}

// After data arrived: false (logged, error set) when the reply has passed a
// bound, or announces a body that would.
bool _zem_web_within_bounds(zem_web_request* r, bool header_found_now) {
    if (r->header_end == 0 && r->recv.length > ZEM_WEB_MAX_HEADER) {
        zem_web_log("large", "zem_web: reply header longer than %d bytes refused", ZEM_WEB_MAX_HEADER);
        r->error = 1;
        return false;
    }
    if (r->header_end == 0) return true;
    if (header_found_now) {
        // Looked up once, when the header completes, so an oversized reply is refused before its
        // body is collected. A missing length gives -1 and passes.
        long long want = _zem_web_content_length(r);
        if (want > r->max_body) {
            zem_web_log("large", "zem_web: reply of %lld body bytes announced, more than the %d taken", want,
                        r->max_body);
            r->error = 1;
            return false;
        }
    }
    // Tested after every chunk, which covers replies that announce no length or send more than
    // they announced.
    if (r->body_length > r->max_body) {
        zem_web_log("large", "zem_web: reply body longer than %d bytes refused", r->max_body);
        r->error = 1;
        return false;
    }
    return true;
}

int _zem_web_step_recv(zem_web_request* r) {
    // Guarantees that length + 4096 + 1, the size asked for below, stays within ZEM_WEB_MAX_REPLY.
    if (r->recv.length > ZEM_WEB_MAX_REPLY - _CHUNK - 1) {
        zem_web_log("large", "zem_web: reply larger than %d bytes refused", ZEM_WEB_MAX_REPLY);
        r->error = 1;
        return 1;
    }
    // One spare byte keeps the data terminated after a full chunk.
    if (!_zem_web_grow(r->recv.data, r->recv.capacity, r->recv.length + _CHUNK + 1)) {
        r->error = 1;
        return 1;
    }
    // Growing may have moved the buffer, so body is rebased before any return below, including the
    // one where no data is ready.
    if (r->header_end) r->body = r->recv.data + r->header_end;
    ssize_t n = ::recv(r->sock, r->recv.data + r->recv.length, _CHUNK, 0);
    if (n == 0) return _zem_web_finish(r);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
        _zem_web_perror("recv");
        r->error = 1;
        return 1;
    }
    r->recv.length += static_cast<int>(n);
    zem_web_reset_timeout(r);
    // The search is skipped once the header is known, so this is true for a single chunk per
    // request.
    bool found_now = r->header_end == 0 && zem_find_header(r) != 0;
    if (r->header_end) {
        r->body = r->recv.data + r->header_end;
        r->body_length = r->recv.length - r->header_end;
    }
    if (!_zem_web_within_bounds(r, found_now)) return 1;
    // Asks zem_web_poll for another step at once. If 10000 bytes are already waiting, one poll can
    // take them as 4096, 4096 and 1808.
    r->more = 1;
    return 0;
}

// Gives 1 when the request is over, whether complete (state 4) or failed (error set), and 0 while
// it should be polled again.
int _zem_web_step(zem_web_request* r) {
    r->more = 0;
    // Comes before the time checks, so polling a finished request late cannot turn it into a
    // timeout.
    if (r->state == 4 || r->error) return 1;
    if (zem_web_get_ticks() > r->deadline) {
        zem_web_log("timeout", "timeout :: state = %d\n", r->state);
        r->error = 1;
        return 1;
    }
    if (r->end_ms && zem_web_get_ms() >= r->end_ms) {
        zem_web_log("deadline", "zem_web: no whole reply within %lld ms (state %d, %d bytes received)\n",
                    static_cast<long long>(r->end_ms - r->start_ms), r->state, r->recv.length);
        r->error = 1;
        return 1;
    }
    if ((r->state != 2 && r->state != 3) || r->sock < 0) return 0;
    pollfd pfd;
    pfd.fd = r->sock;
    pfd.events = r->state == 2 ? POLLOUT : POLLIN;
    pfd.revents = 0;
    // A zero timeout makes this a pure readiness check; the step never waits.
    int n = ::poll(&pfd, 1, 0);
    if (n == 0) return 0;
    if (n < 0) {
        if (errno == EINTR) return 0;
        _zem_web_perror("poll");
        r->error = 1;
        return 1;
    }
    if (pfd.revents & POLLNVAL) {
        zem_web_log("poll", "zem_web: socket %d is not open", r->sock);
        r->error = 1;
        return 1;
    }
    if (r->state == 2) return _zem_web_step_send(r, pfd.revents);
    return _zem_web_step_recv(r);
}

}  // namespace

int zem_web_init() {
    // Also undoes an earlier zem_web_disable.
    _web = WebState{};
    zem_log_repeats_forget(ZEM_WEB_LOG_OWNER);
    return 0;
}

void zem_web_deinit() {}

void zem_web_disable() { _web.disabled = true; }

int64_t zem_web_get_ticks() { return zem_wall_seconds(); }

// A deadline must not move when the wall clock is set.
int64_t zem_web_get_ms() { return zem_ticks(); }

void zem_web_set_limits(zem_web_request* r, int max_body, int total_ms) {
    if (!r) return;
    // Zero, negative or too large a value falls back to the hard limit, so max_body always stays
    // from 1 to ZEM_WEB_MAX_REPLY.
    r->max_body = max_body > 0 && max_body <= ZEM_WEB_MAX_REPLY ? max_body : ZEM_WEB_MAX_REPLY;
    // Counted from the request's creation, not from this call: started at 5000 with 2000 allowed,
    // it ends at 7000 even when set at 6000. Zero means no total limit.
    r->end_ms = total_ms > 0 ? r->start_ms + total_ms : 0;
}

std::string zem_web_excerpt(char const* data, int length, int max) {
    // Values below 1 are caught here because a negative one would become huge as a size_t.
    return max < 1 ? std::string() : zem_log_excerpt(data, length, static_cast<size_t>(max));
}

bool zem_web_log_allowed(char const* kind) {
    return zem_log_allowed(ZEM_WEB_LOG_OWNER, kind, ZEM_WEB_LOG_REPEAT_SECONDS);
}

void zem_web_log_flush() { zem_log_repeats_flush(); }

void zem_web_reset_timeout(zem_web_request* r) {
    if (r) r->deadline = zem_web_get_ticks() + r->timeout;
}

void zem_web_delay() {}

// Never returns null for a refused or failed request: it comes back with error set, the first poll
// reports it as done, and the caller still has to pass it to zem_web_destroy.
zem_web_request* zem_web_create(char const* host, int port, char const* path, char const* body,
                                int body_length, int timeout_seconds) {
    zem_web_request* r = new zem_web_request();
    // Zero is a valid descriptor, so the zeroed field must become -1 before any early return, or
    // zem_web_destroy would close descriptor 0.
    r->sock = -1;
    r->host = host ? host : "";
    r->path = path ? path : "";
    r->port = port;
    r->timeout = timeout_seconds;
    r->max_body = ZEM_WEB_MAX_REPLY;
    r->start_ms = zem_web_get_ms();
    zem_web_reset_timeout(r);
    if (_web.disabled) {
        zem_web_log("disabled", "_zem_web_disabled == true\n");
        r->error = 1;
        return r;
    }
    if (r->host.empty() || !_zem_web_clean(r->host.c_str()) || !_zem_web_clean(r->path.c_str())) {
        zem_log("zem_web_create: refused host or path with spaces or control characters");
        r->error = 1;
        return r;
    }
    if (port < 0 || port > 65535 || body_length < 0 || (body_length > 0 && !body)) {
        zem_log("zem_web_create: refused port %d, body length %d", port, body_length);
        r->error = 1;
        return r;
    }
    // Building comes first, so an oversized request is refused without a name lookup.
    if (!_zem_web_build(r, body, body_length) || !_zem_web_resolve(r, r->host.c_str(), port)) {
        r->error = 1;
        return r;
    }
    r->sock = _zem_web_connect_next(r);
    if (r->sock < 0) {
        r->error = 1;
        return r;
    }
    r->state = 2;
    // Restarted so that time spent in the lookup does not use up the idle timeout; start_ms stays,
    // so the total limit does include it.
    zem_web_reset_timeout(r);
    return r;
}

int zem_web_poll(zem_web_request* r) {
    if (!r) return 1;
    int done;
    // Repeats only while a step has just received data; each step clears more first, so the loop
    // stops once the socket has nothing ready.
    do {
        done = _zem_web_step(r);
    } while (!done && r->more);
    return done;
}

int zem_find_header(zem_web_request* r) {
    if (r->header_end) return r->header_end;
    char const* d = r->recv.data;
    // Resumes where the last chunk ended, and scan_nl carries over, so a blank line split between
    // two chunks is still found.
    for (int i = r->scan; i < r->recv.length; i++) {
        char c = d[i];
        // Skipping CR lets both CRLF CRLF and bare LF LF end the header. In "A: 1\r\n\r\n" the
        // line feeds are at 5 and 7, so header_end becomes 8.
        if (c == '\r') continue;
        if (c == '\n') {
            if (r->scan_nl) {
                r->header_end = i + 1;
                r->scan = i + 1;
                return r->header_end;
            }
            r->scan_nl = 1;
        } else {
            r->scan_nl = 0;
        }
    }
    r->scan = r->recv.length;
    return 0;
}

int zem_web_get_status(zem_web_request* r) {
    if (!r || r->header_end == 0) return 0;
    char const* d = r->recv.data;
    int end = r->header_end;
    // For "HTTP/1.0 200 OK" the loops pass the version and the space, then read 200. A first line
    // without a space stops at its line feed and gives 0.
    int i = 0;
    while (i < end && d[i] != ' ' && d[i] != '\n') i++;
    while (i < end && d[i] == ' ') i++;
    int v = 0;
    int digits = 0;
    // Nine digits at most, so the value always fits an int.
    while (i < end && d[i] >= '0' && d[i] <= '9' && digits < 9) {
        v = v * 10 + (d[i] - '0');
        i++;
        digits++;
    }
    return v;
}

void zem_web_get_header(zem_web_request* r, char* out, int out_size, char const* name) {
    if (!out || out_size < 1) return;
    // Clearing everything first makes the result empty when the header is missing and terminated
    // when it is cut to out_size - 1 characters.
    memset(out, 0, static_cast<size_t>(out_size));
    if (!r || !name || out_size < 2 || !r->recv.data) return;
    std::string key = std::string(name) + ":";
    int const klen = static_cast<int>(key.size());
    int end = r->header_end;
    char const* d = r->recv.data;
    if (end <= klen) return;
    int i = 0;
    while (i < end) {
        // Matches at line starts with exact letter case, unlike _zem_web_content_length.
        if (end - i >= klen && memcmp(d + i, key.data(), static_cast<size_t>(klen)) == 0) {
            int j = i + klen;
            while (j < end && d[j] == ' ') j++;
            int k = 0;
            while (j < end && d[j] != '\r' && d[j] != '\n' && k < out_size - 1) out[k++] = d[j++];
            return;
        }
        while (i < end && d[i] != '\n') i++;
        i++;
    }
}

void zem_web_destroy(zem_web_request* r) {
    if (!r) return;
    _zem_web_close(r);
    // The buffers come from realloc, so they go back through free, while the request itself came
    // from new. Pointers taken from body die here too.
    free(r->send.data);
    free(r->recv.data);
    delete r;
}

int zem_web_urlencode_len(char const* text, int length) {
    if (!text || length < 1) return 1;
    // Starts at 1 for the terminating zero: "a b" becomes "a%20b" and needs 6 bytes.
    int n = 1;
    for (int i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        n += plain ? 1 : 3;
    }
    return n;
}

void zem_web_urlencode(char* out, int out_size, char const* text, int length) {
    if (!out || out_size < 1) return;
    memset(out, 0, static_cast<size_t>(out_size));
    if (!text) return;
    static char const hex[] = "0123456789abcdef";
    int k = 0;
    for (int i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (plain) {
            // Leaves room for the character and the terminating zero.
            if (out_size - k < 2) return;
            out[k++] = static_cast<char>(c);
        } else {
            // An escape is written whole or not at all: with out_size 4, "a b" yields just "a",
            // since three bytes remain and four are needed.
            if (out_size - k < 4) return;
            out[k++] = '%';
            // The unsigned byte keeps both indexes from 0 to 15; a space, 0x20, gives "20".
            out[k++] = hex[c >> 4];
            out[k++] = hex[c & 15];
        }
    }
}

int do_connect_client(char const* host, int port) {
    zem_web_request r{};
    r.sock = -1;
    if (!host || !_zem_web_resolve(&r, host, port)) return -1;
    // The caller owns the returned descriptor. It is non-blocking and its connect may still be in
    // progress, and if that fails later, the remaining addresses are not tried.
    return _zem_web_connect_next(&r);
}
