// The polled HTTP client against real loopback servers. Each test drives the
// server end by hand in the same thread (accept, read, write pieces, close or
// reset), pumping the client between steps, so every read boundary is chosen
// by the test and nothing depends on timing. The clock is injected.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "zem_log.h"
#include "zem_web.h"
#include "test_clock.h"
#include "log_capture.h"
#include "local_http_server.h"

namespace {

// Time in whole seconds as the client sees it. It moves only when a test assigns it, so real
// waiting in pump cannot trigger a time-out.
int64_t g_now = 1000;
int64_t fake_clock() { return g_now * TEST_US_PER_SECOND; }


bool logged(char const* text) {
    for (auto const& l : LogCapture::lines())
        if (l.find(text) != std::string::npos) return true;
    return false;
}

// Polls until the request finishes or `until` holds; waits on the socket in
// between. Returns true when the request finished.
bool pump(zem_web_request* r, std::function<bool()> until = nullptr) {
    // Each round polls the client before it asks until, so a request that finishes wins over a
    // condition that holds at the same moment. A condition that is true at once therefore means
    // exactly one poll.
    for (int i = 0; i < 1000; i++) {
        if (zem_web_poll(r)) return true;
        if (until && until()) return false;
        // In state 2 the client is still sending and waits for room in the socket; otherwise it
        // waits for input. The 20 ms limit lets the loop go on when no event comes, and with 1000
        // rounds a stuck request fails after about 20 seconds.
        pollfd p{r->sock, static_cast<short>(r->state == 2 ? POLLOUT : POLLIN), 0};
        ::poll(&p, 1, 20);
    }
    ADD_FAILURE() << "request made no progress";
    return false;
}

// Writes data from the server end, letting the client take it as it comes so
// neither side's buffers fill.
void feed(LocalServer& s, zem_web_request* r, std::string const& data) {
    size_t off = 0;
    for (int i = 0; off < data.size() && i < 100000; i++) {
        // Server and client share one thread, so a send that blocked on a full buffer would wait
        // forever for a client that cannot run. MSG_DONTWAIT returns -1 instead, and the client
        // gets its turn below.
        ssize_t n = send(s.cfd, data.data() + off, data.size() - off, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) off += static_cast<size_t>(n);
        int before = r->recv.length;
        // After a successful send, this polls until some of it has arrived. When nothing could be
        // written, one poll is enough before trying again.
        pump(r, [&] { return r->recv.length > before || n <= 0; });
    }
    ASSERT_EQ(off, data.size());
}

// Lets the client take exactly this piece in reads of its own before the
// next piece is written.
void feed_piece(LocalServer& s, zem_web_request* r, std::string const& piece) {
    // The target is an exact total, so pieces must go out one after another with nothing else in
    // flight. A blocking send is fine here because the pieces are small.
    int want = r->recv.length + static_cast<int>(piece.size());
    // An ASSERT leaves only the function it stands in and needs a void return type. That is why
    // the helpers returning bool report with ADD_FAILURE instead.
    ASSERT_EQ(send(s.cfd, piece.data(), piece.size(), MSG_NOSIGNAL), static_cast<ssize_t>(piece.size()));
    pump(r, [&] { return r->recv.length >= want; });
    ASSERT_EQ(r->recv.length, want);
}

// Writes data until it is all sent or the client has finished (a client
// that refuses the reply stops reading). True when the client finished.
bool feed_until_refused(LocalServer& s, zem_web_request* r, std::string const& data) {
    size_t off = 0;
    for (int i = 0; i < 100000; i++) {
        if (off < data.size()) {
            ssize_t n = send(s.cfd, data.data() + off, data.size() - off, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) off += static_cast<size_t>(n);
        }
        // The client is polled before the length check, so a refusal caused by the very last bytes
        // is still reported as finished.
        if (zem_web_poll(r)) return true;
        // recv.length counts header and body together, so it is compared with the whole reply.
        if (static_cast<size_t>(r->recv.length) == data.size()) return false;
        pollfd p{r->sock, POLLIN, 0};
        ::poll(&p, 1, 20);
    }
    ADD_FAILURE() << "request made no progress";
    return false;
}

std::string header(zem_web_request* r, char const* name, int size = 256) {
    // The buffer starts full of 'x', so an empty result proves that the lookup wrote a terminator.
    // It has at least one byte even when size is zero or less.
    std::vector<char> out(static_cast<size_t>(size > 0 ? size : 1), 'x');
    zem_web_get_header(r, out.data(), size, name);
    return std::string(out.data());
}

std::string body_of(zem_web_request* r) {
    // Built from the stored length rather than up to the first zero, because a body may contain
    // zero bytes.
    return r->body ? std::string(r->body, static_cast<size_t>(r->body_length)) : std::string();
}

// Each test starts at second 1000 with a newly initialised client, the injected clock and an empty
// log. TearDown initialises again and removes the clock, so a test that disables the client or
// leaves lines being counted does not affect the next one.
class WebClient : public ::testing::Test {
protected:
    LogCapture log;
    void SetUp() override {
        zem_web_init();
        g_now = 1000;
        zem_clock_set(fake_clock, nullptr);
        log.clear();
    }
    void TearDown() override {
        zem_web_init();
        zem_clock_set(nullptr, nullptr);
    }

    // Starts a request to the server and lets the client send all of it;
    // returns the bytes the server read.
    zem_web_request* start(LocalServer& s, char const* path, std::string const& body, std::string* got) {
        zem_web_request* r = zem_web_create("127.0.0.1", s.port, path, body.data(),
                                            static_cast<int>(body.size()), 30);
        EXPECT_EQ(r->error, 0);
        // The kernel completes the connection from the listen queue, so the client can connect
        // first and the server accept afterwards in the same thread.
        EXPECT_TRUE(s.accept_one());
        // pump returns false when the condition held, so this expects state 3, request sent and
        // reply awaited, without the request ending early.
        EXPECT_FALSE(pump(r, [&] { return r->state == 3; }));
        // Every byte of the request is taken, also for the sake of the ending: on Linux, closing a
        // socket with unread input sends a reset instead of an orderly close.
        std::string req = s.read_bytes(static_cast<size_t>(r->send.length));
        if (got) *got = req;
        return r;
    }
};

TEST_F(WebClient, ExactRequestTexts) {
    LocalServer s;
    std::string port = std::to_string(s.port);
    // An empty body makes a GET without body headers; any body makes a POST whose Content-Length
    // is the byte count, 5 for "a=b&c". The Host line carries the port in both.
    struct Case {
        char const* path;
        std::string body;
        std::string want;
    } cases[] = {
        {"/k2/api.php?&_a=1", "", "GET /k2/api.php?&_a=1 HTTP/1.0\r\nHost: 127.0.0.1:" + port + "\r\n\r\n"},
        {"/p", "a=b&c",
         "POST /p HTTP/1.0\r\nHost: 127.0.0.1:" + port +
             "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 5\r\n\r\na=b&c"},
    };
    for (auto const& c : cases) {
        std::string got;
        zem_web_request* r = start(s, c.path, c.body, &got);
        EXPECT_EQ(got, c.want);
        // Nothing follows the request.
        s.finish();
        // The server closes without replying, so the request ends in an error; only the text it
        // sent matters here.
        pump(r);
        zem_web_destroy(r);
    }
}

TEST_F(WebClient, LongPathAndBodyAreSentWhole) {
    // A query with many escaped bytes is far longer than any fixed line buffer.
    LocalServer s;
    std::string path = "/q?&v=" + std::string(3000, 'a');
    std::string body(200000, 'b');
    std::string got;
    zem_web_request* r = zem_web_create("127.0.0.1", s.port, path.c_str(), body.data(),
                                        static_cast<int>(body.size()), 30);
    ASSERT_EQ(r->error, 0);
    ASSERT_TRUE(s.accept_one());
    for (int i = 0; i < 100000 && got.size() < static_cast<size_t>(r->send.length); i++) {
        // One poll per round, followed by a read at the server end. 200000 bytes may not fit in
        // the socket buffers, so sending everything before reading could stall.
        pump(r, [&] { return true; });
        got += s.read_some();
    }
    EXPECT_EQ(r->state, 3);
    EXPECT_EQ(got.rfind("POST " + path + " HTTP/1.0\r\n", 0), 0u);
    EXPECT_NE(got.find("Content-Length: 200000\r\n\r\n"), std::string::npos);
    // Comparing the tail shows that the body is whole and that nothing follows it.
    EXPECT_EQ(got.substr(got.size() - body.size()), body);
    zem_web_destroy(r);
}

TEST_F(WebClient, NotFoundWithOneHeaderAndFiveBodyBytes) {
    LocalServer s;
    zem_web_request* r = start(s, "/x", "", nullptr);
    feed(s, r, "HTTP/1.0 404 Not Found\r\nX-Thing:   value here\r\n\r\nabcde");
    // The status can be read as soon as the header is in, before the server closes.
    EXPECT_EQ(zem_web_get_status(r), 404);
    s.finish();
    ASSERT_TRUE(pump(r));
    EXPECT_EQ(r->error, 0);
    EXPECT_EQ(r->state, 4);
    EXPECT_EQ(zem_web_get_status(r), 404);
    EXPECT_EQ(header(r, "X-Thing"), "value here");
    EXPECT_EQ(r->body_length, 5);
    EXPECT_EQ(body_of(r), "abcde");
    // The byte after the body is a zero that body_length does not count, so text bodies can be
    // used as C strings.
    EXPECT_EQ(r->body[5], '\0');
    // A finished request stays readable and keeps reporting done.
    EXPECT_EQ(zem_web_poll(r), 1);
    EXPECT_EQ(body_of(r), "abcde");
    zem_web_destroy(r);
}

TEST_F(WebClient, HeaderLookup) {
    LocalServer s;
    zem_web_request* r = start(s, "/x", "", nullptr);
    // Three details are mixed in: one line ends in a bare LF, one value has no space after the
    // colon, and the body is longer than the 3 bytes announced, which is not an error.
    feed(s, r,
         "HTTP/1.0 200 OK\r\nX-Long: 0123456789\r\nX-Empty:\r\nX-Bare:tight\n"
         "Content-Length: 3\r\n\r\nX-Body: not a header");
    s.finish();
    ASSERT_TRUE(pump(r));
    ASSERT_EQ(r->error, 0);
    // The size includes the terminator. The value has 10 characters, so 11 holds it whole, 10 cuts
    // the last one, and 1 leaves room for the terminator only.
    struct Case {
        char const* name;
        int size;
        char const* want;
    } cases[] = {
        {"X-Long", 256, "0123456789"},
        {"X-Long", 11, "0123456789"},
        {"X-Long", 10, "012345678"},  // cut to out_size - 1 and terminated
        {"X-Long", 5, "0123"},
        {"X-Long", 2, "0"},
        {"X-Long", 1, ""},
        {"x-long", 256, ""},  // names compare case-sensitively
        {"X-Lon", 256, ""},   // the colon is part of the key
        {"X-Empty", 256, ""},
        {"X-Bare", 256, "tight"},
        {"X-Missing", 256, ""},
        {"X-Body", 256, ""},  // the body is not searched
    };
    for (auto const& c : cases) EXPECT_EQ(header(r, c.name, c.size), c.want) << c.name << " " << c.size;
    EXPECT_EQ(zem_web_get_status(r), 200);
    zem_web_destroy(r);
}

TEST_F(WebClient, RepliesArrivingInPieces) {
    std::string const reply = "HTTP/1.0 200 OK\r\nX-A: 1\r\nX-B: two\r\n\r\nhello";
    // The header takes 37 bytes: 17 for the status line, 8 for X-A, 10 for X-B and 2 for the blank
    // line. Cut 24 therefore parts the CR and LF after X-A, cut 36 parts those of the blank line,
    // and {34, 35} sends the LF after X-B on its own. Changing the reply text means working the
    // cuts out again.
    struct Case {
        char const* name;
        std::vector<size_t> cuts;  // piece boundaries; empty = one byte at a time
    } cases[] = {
        {"header split before the blank line", {24}},
        {"split between the two line ends", {25, 36}},
        {"split inside a CR LF pair", {34, 35}},
        {"status line alone first", {17}},
        {"one byte at a time", {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        LocalServer s;
        zem_web_request* r = start(s, "/", "", nullptr);
        std::vector<size_t> cuts = c.cuts;
        // An empty list becomes the cuts 1 to 41, which makes 42 pieces of one byte each.
        if (cuts.empty())
            for (size_t i = 1; i < reply.size(); i++) cuts.push_back(i);
        size_t prev = 0;
        for (size_t cut : cuts) {
            feed_piece(s, r, reply.substr(prev, cut - prev));
            // The state stays 3 even once the header is complete, because without a Content-Length
            // the body runs until the server closes.
            EXPECT_EQ(r->state, 3);
            prev = cut;
        }
        feed_piece(s, r, reply.substr(prev));
        s.finish();
        ASSERT_TRUE(pump(r));
        EXPECT_EQ(r->error, 0);
        EXPECT_EQ(zem_web_get_status(r), 200);
        EXPECT_EQ(header(r, "X-A"), "1");
        EXPECT_EQ(header(r, "X-B"), "two");
        EXPECT_EQ(body_of(r), "hello");
        zem_web_destroy(r);
    }
}

TEST_F(WebClient, LargeBodySurvivesBufferGrowth) {
    LocalServer s;
    zem_web_request* r = start(s, "/", "", nullptr);
    std::string body;
    // The pattern repeats every 26 bytes. A block lost or moved by a power of two would shift the
    // letters and show up, since no power of two is a multiple of 26.
    for (int i = 0; i < 300000; i++) body += static_cast<char>('a' + i % 26);
    body[1000] = '\0';  // a body may hold zero bytes
    feed(s, r, "HTTP/1.0 200 OK\r\nContent-Length: 300000\r\n\r\n" + body);
    s.finish();
    ASSERT_TRUE(pump(r));
    ASSERT_EQ(r->error, 0);
    EXPECT_EQ(r->body_length, 300000);
    // Compared inside EXPECT_TRUE so that a failure does not print 300000 bytes.
    EXPECT_TRUE(body_of(r) == body);
    EXPECT_EQ(r->body[r->body_length], '\0');
    zem_web_destroy(r);
}

TEST_F(WebClient, RepliesCutShortFail) {
    // An orderly close ends a reply well only if the header is complete and any announced length
    // was reached. The length is recognised in lower case too, although zem_web_get_header matches
    // case exactly. A reset fails even after a full header, where an orderly close without a
    // length would pass.
    struct Case {
        char const* name;
        std::string sent;
        bool reset;
        bool ok;
    } cases[] = {
        {"close after the whole announced body", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nabcde", false, true},
        {"close without a length", "HTTP/1.0 200 OK\r\n\r\nabc", false, true},
        {"close before the announced length", "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabcde", false, false},
        {"length header in another case", "HTTP/1.0 200 OK\r\ncontent-length: 9\r\n\r\nabc", false, false},
        {"close inside the header", "HTTP/1.0 200 OK\r\nX-A: 1\r\n", false, false},
        {"close with nothing sent", "", false, false},
        {"reset after a full header", "HTTP/1.0 200 OK\r\n\r\nab", true, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        LocalServer s;
        zem_web_request* r = start(s, "/", "", nullptr);
        if (!c.sent.empty()) feed(s, r, c.sent);
        if (c.reset)
            s.reset();
        else
            s.finish();
        ASSERT_TRUE(pump(r));
        EXPECT_EQ(r->error, c.ok ? 0 : 1);
        // State 4 is reached only by success; a failed request is told by its error and keeps out
        // of that state.
        EXPECT_EQ(r->state == 4, c.ok);
        zem_web_destroy(r);
    }
}

TEST_F(WebClient, ServerClosingBeforeReadingTheRequest) {
    // The big body cannot fit in the socket buffers, so the client is still
    // sending when the server goes away: the send must fail, not raise
    // SIGPIPE and kill the program.
    struct Case {
        char const* name;
        size_t body;
        bool reset;
    } cases[] = {
        {"small GET, close", 0, false},
        {"large POST, close", 8 << 20, false},
        {"large POST, reset", 8 << 20, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        LocalServer s;
        std::string body(c.body, 'z');
        zem_web_request* r = zem_web_create("127.0.0.1", s.port, "/", body.data(),
                                            static_cast<int>(body.size()), 30);
        ASSERT_EQ(r->error, 0);
        ASSERT_TRUE(s.accept_one());
        // Waits until part of the body has left, so that the close or reset lands in the middle of
        // sending.
        if (c.body) pump(r, [&] { return r->send.sent > 0; });
        if (c.reset)
            s.reset();
        else
            s.finish();
        ASSERT_TRUE(pump(r));
        // The small GET fails as well: the connection ends before any header has come.
        EXPECT_EQ(r->error, 1);
        zem_web_destroy(r);
    }
}

TEST_F(WebClient, InactivityTimeout) {
    LocalServer s;
    zem_web_request* r = zem_web_create("127.0.0.1", s.port, "/", "", 0, 10);
    ASSERT_EQ(r->error, 0);
    ASSERT_TRUE(s.accept_one());
    // Created at second 1000 with 10 seconds allowed, the request would time out after 1010 if
    // nothing moved.
    g_now = 1003;
    pump(r, [&] { return r->state == 3; });  // the send moves the deadline to 1013
    ASSERT_EQ(r->state, 3);
    // Reaching the deadline exactly is not yet a time-out; the clock has to pass it.
    g_now = 1013;
    EXPECT_EQ(zem_web_poll(r), 0);
    EXPECT_FALSE(logged("timeout"));
    // Data arriving moves the deadline again.
    feed_piece(s, r, "HTTP/1.0 200");
    g_now = 1023;
    EXPECT_EQ(zem_web_poll(r), 0);
    g_now = 1024;
    EXPECT_EQ(zem_web_poll(r), 1);
    EXPECT_EQ(r->error, 1);
    EXPECT_TRUE(logged("timeout :: state = 3\n"));
    zem_web_destroy(r);
}

TEST_F(WebClient, OverallDeadlineEndsADrip) {
    LocalServer s;
    zem_web_request* r = start(s, "/", "", nullptr);  // started at second 1000
    // The second argument bounds the body and the third the whole request in milliseconds; 0
    // leaves the body without a bound of its own. Set at second 1000, the 5000 ms run out at 1005.
    zem_web_set_limits(r, 0, 5000);
    feed_piece(s, r, "HTTP/1.0 200 OK\r\n\r\n");
    // A byte a second keeps the inactivity time-out away for good.
    for (int k = 1; k <= 4; k++) {
        g_now = 1000 + k;
        feed_piece(s, r, "x");
        EXPECT_EQ(r->error, 0);
    }
    EXPECT_FALSE(logged("no whole reply"));
    // Unlike the inactivity time-out, this limit already ends the request when its last second is
    // reached.
    g_now = 1005;
    EXPECT_EQ(zem_web_poll(r), 1);
    EXPECT_EQ(r->error, 1);
    // The 23 bytes are the 19 of the header plus the four single ones.
    EXPECT_TRUE(logged("zem_web: no whole reply within 5000 ms (state 3, 23 bytes received)\n"));
    zem_web_destroy(r);

    // No limit, or one set on nothing, changes nothing.
    zem_web_set_limits(nullptr, 10, 10);
    LocalServer s2;
    r = start(s2, "/", "", nullptr);
    zem_web_set_limits(r, 0, 0);
    // The second request was started at 1005, so 1029 is still within its 30 seconds of allowed
    // inactivity.
    g_now = 1029;
    feed(s2, r, "HTTP/1.0 200 OK\r\n\r\nok");
    s2.finish();
    ASSERT_TRUE(pump(r));
    EXPECT_EQ(r->error, 0);
    zem_web_destroy(r);
}

TEST_F(WebClient, RepliesPastTheirBoundsFail) {
    std::string big(300000, 'b');
    // A bound of 10 accepts 10 body bytes and refuses 11. An announced length is judged from the
    // header alone, so that row sends no body; an unannounced one is judged as the bytes come in.
    // The header has a bound of its own, whatever max_body says.
    struct Case {
        char const* name;
        std::string reply;
        int max_body;
        bool ok;
        char const* log;
    } cases[] = {
        {"announced body at the bound", "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n0123456789", 10, true, nullptr},
        {"announced body past the bound, refused before it comes", "HTTP/1.0 200 OK\r\nContent-Length: 11\r\n\r\n",
         10, false, "zem_web: reply of 11 body bytes announced, more than the 10 taken"},
        {"unannounced body at the bound", "HTTP/1.0 200 OK\r\n\r\n0123456789", 10, true, nullptr},
        {"unannounced body past the bound", "HTTP/1.0 200 OK\r\n\r\n0123456789a", 10, false,
         "zem_web: reply body longer than 10 bytes refused"},
        {"large unannounced body", "HTTP/1.0 200 OK\r\n\r\n" + big, 100000, false,
         "zem_web: reply body longer than 100000 bytes refused"},
        {"bound out of range means the largest reply", "HTTP/1.0 200 OK\r\n\r\n" + big, -1, true, nullptr},
        {"header without end", "HTTP/1.0 200 OK\r\nX-A: " + std::string(ZEM_WEB_MAX_HEADER, 'a'), 0, false,
         "zem_web: reply header longer than 65536 bytes refused"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Repeated lines of one kind are held back for a minute and the clock stands still here,
        // so without a new start a later row's message might be counted instead of written.
        zem_web_init();
        LogCapture::lines().clear();
        LocalServer s;
        zem_web_request* r = start(s, "/", "", nullptr);
        zem_web_set_limits(r, c.max_body, 0);
        bool finished = feed_until_refused(s, r, c.reply);
        // A reply that was not refused still needs the server's close to end it.
        if (!finished) {
            s.finish();
            finished = pump(r);
        }
        ASSERT_TRUE(finished);
        EXPECT_EQ(r->error, c.ok ? 0 : 1);
        if (c.log) {
            EXPECT_TRUE(logged(c.log)) << c.log;
        }
        // What was kept stays near the bound (the buffer grows by doubling).
        int most = c.max_body > 0 ? c.max_body : ZEM_WEB_MAX_HEADER;
        if (!c.ok) {
            // For the 100000 byte bound this allows 216384, well below the 300000 bytes on offer,
            // so a client that stored the whole reply before refusing it would fail.
            EXPECT_LE(r->recv.capacity, 2 * (most + 8192));
        }
        zem_web_destroy(r);
    }
}

TEST(WebExcerpt, CleanAndShort) {
    // The maximum counts input bytes, and "..." is added only after a cut. Tab, CR and LF become
    // spaces, other control bytes become '?', and bytes from 0x80 up are kept. A cut does not
    // split a UTF-8 character: at 4 bytes, the first half of the accented letter is dropped too. A
    // maximum of 0 gives nothing, not even the dots.
    struct Case {
        std::string in;
        int max;
        std::string out;
    } cases[] = {
        {"", 10, ""},
        {"plain text", 10, "plain text"},
        {"plain text!", 10, "plain text..."},
        {"a\tb\r\nc", 10, "a b  c"},
        {std::string("\x1b[2J\0\x07\x7f", 7), 10, "?[2J???"},
        {"caf\xc3\xa9", 10, "caf\xc3\xa9"},
        {"caf\xc3\xa9", 4, "caf..."},
        {"xyz", 0, ""},
    };
    for (auto const& c : cases) EXPECT_EQ(zem_web_excerpt(c.in.data(), static_cast<int>(c.in.size()), c.max), c.out);
    EXPECT_EQ(zem_web_excerpt(nullptr, 5, 10), "");
    EXPECT_EQ(zem_web_excerpt("abc", -1, 10), "");
    // Left out, the maximum is ZEM_WEB_LOG_EXCERPT; the 3 are the dots.
    EXPECT_EQ(zem_web_excerpt(std::string(1000, 'q').data(), 1000).size(), ZEM_WEB_LOG_EXCERPT + 3u);
}

TEST_F(WebClient, RepeatedLinesAreCounted) {
    auto count = [](char const* text) {
        int n = 0;
        for (auto const& l : LogCapture::lines())
            if (l.find(text) != std::string::npos) n++;
        return n;
    };
    // The first line is written and the other 19 are only counted. Counting goes by the first
    // argument, so the different numbers in the text do not matter and "other" is unaffected.
    for (int i = 0; i < 20; i++) zem_web_log("busy", "busy line %d", i);
    zem_web_log("other", "other line");
    EXPECT_EQ(count("busy line"), 1);
    EXPECT_EQ(count("other line"), 1);
    // The quiet minute: nothing more, whatever the flushes.
    g_now = 1059;
    zem_web_log_flush();
    zem_web_log("busy", "busy line late");
    EXPECT_EQ(count("busy line"), 1);
    EXPECT_EQ(count("more 'busy'"), 0);
    // Once it is over, the next line goes out after the count.
    g_now = 1060;
    zem_web_log("busy", "busy line again");
    ASSERT_EQ(count("busy line"), 2);
    // The count must come directly before the line that triggered it, so it is the last but one.
    // Writing that line at 1060 starts the next quiet minute.
    std::string const& before_last = log.lines()[log.lines().size() - 2];
    EXPECT_EQ(before_last.find("zem_web: 20 more 'busy' lines in the last 60 seconds\n") !=
                  std::string::npos,
              true)
        << before_last;
    // A count left when the lines stop is written by a flush.
    zem_web_log("busy", "busy line unwritten");
    g_now = 1120;
    zem_web_log_flush();
    EXPECT_EQ(count("zem_web: 1 more 'busy' lines in the last 60 seconds"), 1);
    // The count was written and reset by the flush before, so this one adds nothing; the two lines
    // found are the 20 and the 1.
    zem_web_log_flush();
    EXPECT_EQ(count("more 'busy'"), 2);
    // A flush does not begin a new quiet minute, so this line goes out at once although the clock
    // has not moved.
    zem_web_log("busy", "busy line after the flush");
    EXPECT_EQ(count("busy line after the flush"), 1);
}

TEST_F(WebClient, RefusedConnectionFails) {
    int port;
    {
        // The server exists only to obtain a port number. Leaving the block destroys it, so
        // nothing listens there when the client connects.
        LocalServer s;
        port = s.port;
    }
    zem_web_request* r = zem_web_create("127.0.0.1", port, "/", "", 0, 30);
    // The refusal may be reported by the connect call itself or only by a later poll, so both ways
    // are accepted.
    if (!r->error) {
        EXPECT_TRUE(pump(r));
    }
    EXPECT_EQ(r->error, 1);
    EXPECT_TRUE(logged("perror - connect ["));
    zem_web_destroy(r);
}

TEST_F(WebClient, RefusedBeforeConnecting) {
    // Line breaks or a space in the path or host would change the structure of the request text.
    // An empty host, a negative body length and a port above 65535 are refused too.
    struct Case {
        char const* host;
        char const* path;
        int body_length;
        int port;
    } cases[] = {
        {"127.0.0.1", "/a\r\nX-Evil: 1", 0, 80},
        {"127.0.0.1", "/a b", 0, 80},
        {"127.0.0.1\r\n", "/", 0, 80},
        {"", "/", 0, 80},
        {"127.0.0.1", "/", -1, 80},
        {"127.0.0.1", "/", 0, 70000},
    };
    for (auto const& c : cases) {
        zem_web_request* r = zem_web_create(c.host, c.port, c.path, "", c.body_length, 30);
        EXPECT_EQ(r->error, 1) << c.path;
        // No socket was opened and the state never left 0. The caller still gets a request object,
        // which polls as finished and has to be destroyed like any other.
        EXPECT_EQ(r->sock, -1);
        EXPECT_EQ(r->state, 0);
        EXPECT_EQ(zem_web_poll(r), 1);
        zem_web_destroy(r);
    }
}

TEST_F(WebClient, DisableRefusesNewRequestsOnly) {
    LocalServer s;
    // Created before the client is disabled and not yet accepted, so all its sending and receiving
    // happens afterwards.
    zem_web_request* running = zem_web_create("127.0.0.1", s.port, "/", "", 0, 30);
    ASSERT_EQ(running->error, 0);
    zem_web_disable();
    zem_web_request* r = zem_web_create("127.0.0.1", s.port, "/", "", 0, 30);
    EXPECT_EQ(r->error, 1);
    EXPECT_EQ(r->sock, -1);
    EXPECT_EQ(r->state, 0);
    EXPECT_TRUE(logged("_zem_web_disabled == true\n"));
    EXPECT_EQ(zem_web_poll(r), 1);
    zem_web_destroy(r);
    // The request started before goes on.
    ASSERT_TRUE(s.accept_one());
    pump(running, [&] { return running->state == 3; });
    s.read_bytes(static_cast<size_t>(running->send.length));
    feed(s, running, "HTTP/1.0 200 OK\r\n\r\nok");
    s.finish();
    ASSERT_TRUE(pump(running));
    EXPECT_EQ(running->error, 0);
    EXPECT_EQ(body_of(running), "ok");
    zem_web_destroy(running);
    zem_web_destroy(nullptr);
}

TEST(WebUrlencode, Table) {
    // Only ASCII letters and digits pass unchanged; even "-_.~" is escaped, and the hex digits are
    // lower case. The inputs are std::string with explicit lengths where they hold a zero byte.
    struct Case {
        std::string in;
        char const* want;
    } cases[] = {
        {"", ""},
        {"abcXYZ019", "abcXYZ019"},
        {" ", "%20"},
        {"-_.~", "%2d%5f%2e%7e"},
        {"a b&c=d", "a%20b%26c%3dd"},
        {"1.9.6-Desktop", "1%2e9%2e6%2dDesktop"},
        {std::string("\0\xff\x80", 3), "%00%ff%80"},
        {"\r\n", "%0d%0a"},
        {"\xc3\xa9", "%c3%a9"},
    };
    for (auto const& c : cases) {
        int len = static_cast<int>(c.in.size());
        int need = zem_web_urlencode_len(c.in.data(), len);
        // The needed size includes the terminator: "a b&c=d" has 4 plain bytes and 3 escapes of 3,
        // so 13 characters and a size of 14.
        EXPECT_EQ(need, static_cast<int>(strlen(c.want)) + 1) << c.want;
        std::vector<char> out(static_cast<size_t>(need) + 4, 'x');
        zem_web_urlencode(out.data(), need, c.in.data(), len);
        EXPECT_STREQ(out.data(), c.want);
        EXPECT_EQ(out[static_cast<size_t>(need)], 'x');  // nothing written past out_size
    }
    // Zero and negative lengths both ask for 1 byte, the room for the terminator.
    EXPECT_EQ(zem_web_urlencode_len("abc", 0), 1);
    EXPECT_EQ(zem_web_urlencode_len("abc", -5), 1);
}

TEST(WebUrlencode, StopsAtTheFirstByteThatDoesNotFit) {
    // An escape is written whole or not at all: "ab%20" needs 6 bytes with its terminator, so
    // sizes 3 to 5 all stop at "ab". Writing ends there for good; at size 4 the 'c' would still
    // fit, but it is not pulled forward past the missing space.
    struct Case {
        int size;
        char const* want;
    } cases[] = {
        {1, ""}, {2, "a"}, {3, "ab"}, {4, "ab"}, {5, "ab"}, {6, "ab%20"}, {7, "ab%20c"}, {8, "ab%20c"},
    };
    for (auto const& c : cases) {
        char out[16];
        memset(out, 'x', sizeof out);
        zem_web_urlencode(out, c.size, "ab c", 4);
        EXPECT_STREQ(out, c.want) << c.size;
        // The largest size is 8 and the buffer has 16 bytes, so this guard byte lies inside it.
        EXPECT_EQ(out[c.size], 'x');
    }
}

}  // namespace
