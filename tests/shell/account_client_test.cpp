// The account-service client against the stand-in service over loopback,
// with a host that records what the client hands to the rest of the game.
#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "game_web.h"
#include "md5.h"
#include "web_standin.h"
#include "zem_log.h"
#include "test_clock.h"
#include "log_capture.h"
#include "local_http_server.h"

namespace {

bool logged(std::string const& text) {
    for (auto const& l : LogCapture::lines())
        if (l.find(text) != std::string::npos) return true;
    return false;
}
int count_logged(std::string const& text) {
    int n = 0;
    for (auto const& l : LogCapture::lines())
        if (l.find(text) != std::string::npos) n++;
    return n;
}

int64_t g_now = 1000;
int64_t fake_clock() { return g_now * TEST_US_PER_SECOND; }

// A loopback port that was just free: nothing listens there.
int closed_port() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "bind";
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

std::string md5hex(std::string const& s) {
    char out[33];
    md5_digest(out, s.data(), static_cast<int>(s.size()));
    return out;
}

struct Event {
    std::string type;
    std::string value;
};

class RecordingHost : public GameWebHost {
public:
    GameWebIdentity id;
    bool debug = false;
    bool mod = true;
    std::string sync;
    std::string store_json = "{\"receipts\":{},\"valid\":{}}";
    int syncs = 0;
    int cleared = 0;
    int moments = 0;
    std::vector<GameWebLogin> logins;
    std::vector<std::string> errors;
    std::vector<std::string> login_bodies;
    std::vector<std::string> receipts;
    std::vector<std::string> stores;
    std::vector<std::string> achievements;
    std::vector<Event> events;

    void settings_sync() override { syncs++; }
    GameWebIdentity identity() override { return id; }
    bool debug_server() override { return debug; }
    std::string sync_doc() override { return sync; }
    std::string store_data_json() override { return store_json; }
    void clear_account() override { cleared++; }
    void set_login(GameWebLogin const& login) override { logins.push_back(login); }
    void one_moment() override { moments++; }
    void show_error(std::string const& text) override { errors.push_back(text); }
    void login_body(std::string const& body) override { login_bodies.push_back(body); }
    void receipts_body(std::string const& body) override { receipts.push_back(body); }
    void store_body(std::string const& body) override { stores.push_back(body); }
    void achievement(std::string const& name, double value) override {
        EXPECT_EQ(value, 100.0);
        achievements.push_back(name);
    }
    bool has_mod() override { return mod; }
    void mod_event(std::string const& type, std::string const& value) override {
        events.push_back({type, value});
    }
};

class AccountClient : public ::testing::Test {
protected:
    LogCapture log;
    void SetUp() override {
        unsetenv("KESTRO_ACCOUNT_SERVICE");
        unsetenv("KESTRO_ACCOUNT_SERVICE_DEV");
        game_web_init();
        zem_web_init();
        log.clear();
        host.id.udid = "0123456789abcdef0123456789abcdef";
    }
    void TearDown() override {
        game_web_deinit();
        game_web_limits_reset();
        zem_web_init();
    }
    // Runs the per-frame loop until the queue is empty (bounded); with
    // step_clock each frame is a second of the injected clock.
    void drain(bool step_clock = false) {
        for (int i = 0; i < 2000 && game_web_queue_size() > 0; i++) {
            game_web_loop(host);
            if (step_clock) g_now++;
            if (game_web_queue_size() > 0) ::poll(nullptr, 0, 5);
        }
        EXPECT_EQ(game_web_queue_size(), 0);
    }
    // One request of every kind: login, account creation, store, receipts
    // and a mod's action.
    void one_of_each() {
        game_web_do_login(host);
        game_web_do_action(host, "create", "{}");
        game_web_store(host);
        game_web_receipts(host);
        game_web_do_action(host, "test_echo", "x");
    }
    RecordingHost host;
};

TEST_F(AccountClient, QueryStringWithEmptyIdentity) {
    WebRequest req;
    std::string q = game_core_request(host, req, "login");
    EXPECT_EQ(q,
              "/k2/api.php?&_udata=&_vinfo=1%2e9%2e6%2dDesktop%2dOSX%2dREZ&_version=1&_osinfo=OSX"
              "&_lid=&_name=&_token=&_passwd=&_udid=0123456789abcdef0123456789abcdef&_suuid=&_sname="
              "&_action=login");
    EXPECT_EQ(host.syncs, 1);

    host.debug = true;
    host.id.lid = "g:Ann Lee";
    host.id.web_name = "Ann Lee";
    host.id.suuid = "s:0011223344556677";
    q = game_core_request(host, req, "a/b");
    EXPECT_EQ(q.rfind("/kestrocom/k2/api.php?&_udata=&_vinfo=", 0), 0u);
    EXPECT_NE(q.find("&_lid=g%3aAnn%20Lee&_name=Ann%20Lee&"), std::string::npos);
    EXPECT_NE(q.find("&_suuid=s%3a0011223344556677&_sname=&_action=a%2fb"), std::string::npos);
}

TEST_F(AccountClient, ServiceConfiguration) {
    struct Case {
        char const* text;
        bool ok;
        char const* host;
        int port;
    } cases[] = {
        {"accounts.example", true, "accounts.example", 80},
        {"127.0.0.1:8080", true, "127.0.0.1", 8080},
        {"[::1]:99", true, "::1", 99},
        {"[::1]", true, "::1", 80},
        {"h:65535", true, "h", 65535},
        {"", false, nullptr, 0},
        {"h:", false, nullptr, 0},
        {"h:0", false, nullptr, 0},
        {"h:65536", false, nullptr, 0},
        {"h:8o", false, nullptr, 0},
        {"a:b:c", false, nullptr, 0},
        {"bad host", false, nullptr, 0},
        {":80", false, nullptr, 0},
        {"[::1", false, nullptr, 0},
    };
    for (auto const& c : cases) {
        game_web_set_service("before:1234");
        EXPECT_EQ(game_web_set_service(c.text), c.ok) << c.text;
        EXPECT_EQ(game_web_service_host(false), c.ok ? c.host : "before") << c.text;
        EXPECT_EQ(game_web_service_port(false), c.ok ? c.port : 1234) << c.text;
    }
    setenv("KESTRO_ACCOUNT_SERVICE", "from-env:81", 1);
    setenv("KESTRO_ACCOUNT_SERVICE_DEV", "dev-env", 1);
    game_web_init();
    EXPECT_EQ(game_web_service_host(false), "from-env");
    EXPECT_EQ(game_web_service_port(false), 81);
    EXPECT_EQ(game_web_service_host(true), "dev-env");
    EXPECT_EQ(game_web_service_port(true), 80);
}

TEST_F(AccountClient, UrlencodeMember) {
    EXPECT_EQ(WebRequest::urlencode(""), "");
    EXPECT_EQ(WebRequest::urlencode("a-b.c_d~e f"), "a%2db%2ec%5fd%7ee%20f");
    EXPECT_EQ(WebRequest::urlencode(std::string("\0Z", 2)), "%00Z");
    WebRequest none;
    EXPECT_EQ(none.get_response(), "");
}

TEST_F(AccountClient, QuickPlayLogin) {
    StandinService svc;
    ASSERT_TRUE(game_web_set_service(svc.address().c_str()));
    host.sync = "{\"standin-welcome.txt\":1}";
    game_web_do_login(host);
    EXPECT_EQ(host.cleared, 1);
    EXPECT_EQ(host.moments, 1);
    EXPECT_TRUE(logged("player has 0 friends\n"));
    EXPECT_TRUE(logged("rdata: 26 bytes\n"));
    drain();
    ASSERT_EQ(host.logins.size(), 1u);
    GameWebLogin const& l = host.logins[0];
    std::string uid = "q" + md5hex("udid|" + host.id.udid).substr(0, 12);
    EXPECT_EQ(l.uid, uid);
    EXPECT_EQ(l.uname, "Guest0001");
    EXPECT_FALSE(l.named);
    EXPECT_EQ(l.qname, "Guest0001");
    EXPECT_EQ(l.server, "127.0.0.1");
    EXPECT_EQ(l.token, md5hex("token|" + uid));
    EXPECT_EQ(l.news_count, 1);
    EXPECT_EQ(l.login_key, md5hex(uid + "|" + host.id.udid));
    EXPECT_TRUE(logged("login: " + uid + " Guest0001\n"));
    EXPECT_TRUE(logged("login-server: 127.0.0.1\n"));
    // The body goes on to the login handler, stripped, and to the mod whole;
    // only the document the client lacks is sent.
    ASSERT_EQ(host.login_bodies.size(), 1u);
    EXPECT_NE(host.login_bodies[0].find("\"rank\": 3"), std::string::npos);
    EXPECT_NE(host.login_bodies[0].find("standin-maps.json"), std::string::npos);
    EXPECT_EQ(host.login_bodies[0].find("V2VsY29tZSB0by"), std::string::npos);
    ASSERT_EQ(host.events.size(), 1u);
    EXPECT_EQ(host.events[0].type, "api:login");
    EXPECT_EQ(host.events[0].value, host.login_bodies[0]);
}

// What a login carries that proves who the player is or what they paid for
// (device id, receipts, the reply's token and the login key made from them)
// stays out of the log; the log tells sizes and names only.
TEST_F(AccountClient, LoginLogsNoSecret) {
    StandinService svc;
    ASSERT_TRUE(game_web_set_service(svc.address().c_str()));
    host.store_json = "{\"receipts\":{\"coins100\":\"RCPT-5e7a91c04b\"},\"valid\":{}}";
    game_web_do_login(host);
    drain();
    ASSERT_EQ(host.logins.size(), 1u);
    GameWebLogin const& l = host.logins[0];
    EXPECT_TRUE(logged("rdata: " + std::to_string(host.store_json.size()) + " bytes\n"));
    for (std::string const& secret : {std::string("RCPT-5e7a91c04b"), host.id.udid, l.token, l.login_key}) {
        ASSERT_FALSE(secret.empty());
        EXPECT_EQ(LogCapture::count(secret), 0) << secret;
    }
}

TEST_F(AccountClient, NamedLoginKey) {
    StandinService svc;
    ASSERT_TRUE(game_web_set_service(svc.address().c_str()));
    host.id.name = "~Ann";
    host.id.web_name = "Ann";
    host.id.lid = "g:Ann";
    host.id.web_passwd = "00112233445566778899aabbccddeeff";
    game_web_do_login(host);
    drain();
    ASSERT_EQ(host.logins.size(), 1u);
    GameWebLogin const& l = host.logins[0];
    EXPECT_TRUE(l.named);
    EXPECT_EQ(l.uname, "Ann");
    EXPECT_EQ(l.qname, "");
    EXPECT_EQ(l.login_key, md5hex(l.uid + "|" + md5hex("Ann")));
    EXPECT_EQ(l.login_key.size(), 32u);
}

TEST_F(AccountClient, ReplyKinds) {
    StandinService svc;
    ASSERT_TRUE(game_web_set_service(svc.address().c_str()));
    struct Case {
        char const* action;
        char const* data;
        char const* error;      // shown error text, or null
        char const* event;      // mod event type, or null
        char const* value;      // its value
        char const* log;        // a log line that must appear
    } cases[] = {
        {"test_error", "", "Something went wrong.", nullptr, nullptr, "error 'Something went wrong.'"},
        {"test_noresponse", "", nullptr, nullptr, nullptr, "invalid response '' body 200 '{}'"},
        {"test_lowercase", "", nullptr, nullptr, nullptr, "invalid response 'ok' body 200 '{}'"},
        {"test_notype", "", nullptr, "api:", "plain", nullptr},
        {"test_echo", "a b&c", nullptr, "api:echo", "a b&c", nullptr},
        {"test_cut", "", nullptr, nullptr, nullptr, "failure"},
        {"no_such_action", "", "Unknown action 'no_such_action'.", nullptr, nullptr, nullptr},
        {"create", "", "Please choose a name.", nullptr, nullptr, nullptr},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.action);
        host.errors.clear();
        host.events.clear();
        zem_web_init();  // each case's lines are written, not counted as repeats
        LogCapture::lines().clear();
        game_web_do_action(host, c.action, c.data);
        drain();
        if (c.error) {
            ASSERT_EQ(host.errors.size(), 1u);
            EXPECT_EQ(host.errors[0], c.error);
        } else {
            EXPECT_TRUE(host.errors.empty());
        }
        if (c.event) {
            ASSERT_EQ(host.events.size(), 1u);
            EXPECT_EQ(host.events[0].type, c.event);
            EXPECT_EQ(host.events[0].value, c.value);
        } else {
            EXPECT_TRUE(host.events.empty());
        }
        if (c.log) {
            EXPECT_TRUE(logged(c.log)) << c.log;
        }
        EXPECT_TRUE(host.logins.empty());
    }
}

TEST_F(AccountClient, ReceiptsAndStore) {
    StandinService svc;
    ASSERT_TRUE(game_web_set_service(svc.address().c_str()));
    host.store_json = "{\"receipts\":{\"coins100\":\"r1\"},\"valid\":{}}";
    game_web_receipts(host);
    game_web_store(host);
    drain();
    ASSERT_EQ(host.receipts.size(), 1u);
    EXPECT_EQ(host.receipts[0], "{\"valid\": {\"coins100\": 1}}");
    ASSERT_EQ(host.stores.size(), 1u);
    EXPECT_NE(host.stores[0].find("\"coins1000\""), std::string::npos);
    // Both answers reach the mod, in the order the service sent them.
    ASSERT_EQ(host.events.size(), 2u);
    std::set<std::string> types = {host.events[0].type, host.events[1].type};
    EXPECT_EQ(types, (std::set<std::string>{"api:receipts", "api:store"}));
    // Without a mod host nothing is passed on.
    host.mod = false;
    host.events.clear();
    game_web_store(host);
    drain();
    EXPECT_EQ(host.stores.size(), 2u);
    EXPECT_TRUE(host.events.empty());
}

TEST_F(AccountClient, OverlongLoginHeadersAreCut) {
    StandinService svc;
    ASSERT_TRUE(game_web_set_service(svc.address().c_str()));
    game_web_do_action(host, "test_long", "");
    drain();
    ASSERT_EQ(host.logins.size(), 1u);
    GameWebLogin const& l = host.logins[0];
    EXPECT_EQ(l.uid, std::string(63, 'u'));
    EXPECT_EQ(l.uname, std::string(63, 'n'));
    EXPECT_EQ(l.qname, std::string(63, 'n'));
    EXPECT_EQ(l.server, std::string(255, 's'));
    EXPECT_EQ(l.token, std::string(255, 't'));
    EXPECT_EQ(l.news_count, INT_MAX);
    // A one-character body completes the login without news.
    EXPECT_TRUE(host.login_bodies.empty());
    ASSERT_EQ(host.events.size(), 1u);
    EXPECT_EQ(host.events[0].value, "x");
}

// Queues a ready request from inside the handler of the reply "first".
class ChainingHost : public RecordingHost {
public:
    WebRequest* next = nullptr;
    void mod_event(std::string const& type, std::string const& value) override {
        RecordingHost::mod_event(type, value);
        if (value == "first" && next) {
            game_web_queue(next);
            next = nullptr;
        }
    }
};

TEST_F(AccountClient, RepliesInOneFrameInQueueOrder) {
    StandinService svc;
    ASSERT_TRUE(game_web_set_service(svc.address().c_str()));
    // Every transfer finishes before the frame that handles them.
    WebRequest* reqs[3];
    char const* data[3] = {"first", "second", "queued by a handler"};
    for (int k = 0; k < 3; k++) {
        reqs[k] = new WebRequest();
        reqs[k]->host = "127.0.0.1";
        reqs[k]->port = svc.port();
        reqs[k]->path = game_core_request(host, *reqs[k], "test_echo");
        reqs[k]->body = std::string("&data=") + data[k];
        reqs[k]->transfer = zem_web_create("127.0.0.1", svc.port(), reqs[k]->path.c_str(),
                                           reqs[k]->body.data(), static_cast<int>(reqs[k]->body.size()), 30);
    }
    for (int k = 0; k < 3; k++)
        for (int i = 0; i < 2000 && !zem_web_poll(reqs[k]->transfer); i++) ::poll(nullptr, 0, 5);
    ChainingHost chain;
    chain.next = reqs[2];
    game_web_queue(reqs[0]);
    game_web_queue(reqs[1]);
    game_web_loop(chain);
    EXPECT_EQ(game_web_queue_size(), 0);
    ASSERT_EQ(chain.events.size(), 3u);
    for (int k = 0; k < 3; k++) EXPECT_EQ(chain.events[static_cast<size_t>(k)].value, data[k]);
}

// No usable answer is dropped with a log line, whatever the request: a login
// or an account creation shows the player nothing either.
TEST_F(AccountClient, UnreachableServiceShowsNothing) {
    ASSERT_TRUE(game_web_set_service(("127.0.0.1:" + std::to_string(closed_port())).c_str()));
    one_of_each();
    drain();
    EXPECT_TRUE(logged(": failure\n"));
    EXPECT_TRUE(host.errors.empty());
    EXPECT_TRUE(host.events.empty());
    EXPECT_TRUE(host.logins.empty());
    EXPECT_TRUE(host.stores.empty());
    EXPECT_TRUE(host.receipts.empty());
}

// Every kind of request against a service that answers too much or with
// noise: each fails as it fails when the service cannot be reached (nothing
// shown), and the log grows by a short clean line or two whatever the
// service sends.
TEST_F(AccountClient, HostileRepliesCostABoundedLogLine) {
    for (int k = 0; k < GAME_WEB_CALLS; k++) game_web_limits(static_cast<GameWebCall>(k)).max_body = 65536;
    struct Case {
        std::vector<std::string> args;
        char const* log;
    } cases[] = {
        {{"--api-reply", "huge", "--huge-bytes", "1048576"},
         "zem_web: reply of 1048576 body bytes announced, more than the 65536 taken"},
        {{"--api-reply", "huge", "--huge-bytes", "1048576", "--no-length"},
         "zem_web: reply body longer than 65536 bytes refused"},
        {{"--api-reply", "invalid", "--huge-bytes", "60000"},
         "invalid response '' body 502 '<html>proxy page  ???[2J?]0;title??? end <html>proxy"},
    };
    for (auto const& c : cases) {
        std::string name;
        for (auto const& a : c.args) name += a + " ";
        SCOPED_TRACE(name);
        StandinService svc(c.args);
        ASSERT_TRUE(game_web_set_service(svc.address().c_str()));
        zem_web_init();
        LogCapture::lines().clear();
        host.errors.clear();
        one_of_each();
        drain();
        EXPECT_TRUE(host.errors.empty());
        EXPECT_TRUE(host.events.empty());
        EXPECT_TRUE(host.logins.empty());
        EXPECT_TRUE(host.stores.empty());
        EXPECT_TRUE(host.receipts.empty());
        EXPECT_TRUE(logged(c.log)) << c.log;
        size_t bytes = 0;
        for (auto const& l : LogCapture::lines()) {
            bytes += l.size();
            EXPECT_LT(l.size(), 512u) << l.substr(0, 512);
            for (char ch : l) EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7f)) << l.substr(0, 512);
        }
        EXPECT_LT(bytes, 2048u);
    }
}

// The time-out of an account-service call is an inactivity limit (30 s): a
// service that keeps sending is waited for however long the answer takes,
// and one that falls silent is dropped 30 s after the last byte, with
// nothing shown. Every kind of request, each second of the injected clock.
TEST_F(AccountClient, OnlySilenceEndsACall) {
    TestClockScope clock(fake_clock);
    // A service dripping a byte every 20 ms: ten-second steps of the clock,
    // each taken once every request has had a byte at the current second,
    // carry the requests far past 30 s without a time-out.
    {
        StandinService svc({"--api-reply", "drip", "--drip-ms", "20"});
        ASSERT_TRUE(game_web_set_service(svc.address().c_str()));
        g_now = 1000;
        one_of_each();
        ASSERT_EQ(game_web_queue_size(), 5);
        for (int step = 0; step < 12; step++) {
            std::vector<int> seen;
            for (int k = 0; k < 5; k++) seen.push_back(game_web_queued(k)->transfer->recv.length);
            bool all = false;
            for (int i = 0; i < 2000 && !all && game_web_queue_size() == 5; i++) {
                game_web_loop(host);
                all = game_web_queue_size() == 5;
                for (int k = 0; all && k < 5; k++)
                    all = game_web_queued(k)->transfer->recv.length > seen[static_cast<size_t>(k)];
                if (!all) ::poll(nullptr, 0, 5);
            }
            ASSERT_TRUE(all) << "at second " << g_now;
            g_now += 10;
        }
        EXPECT_EQ(g_now, 1120);
        for (int k = 0; k < 5; k++) EXPECT_EQ(game_web_queued(k)->transfer->error, 0);
        EXPECT_FALSE(logged("timeout ::"));
        EXPECT_FALSE(logged("no whole reply"));
        game_web_init();  // leave the drip
    }
    // A service that takes the connections and the requests and never
    // answers: the requests are whole at second 2000, still waiting at 2030
    // and dropped at the first poll past it.
    LocalServer silent;
    ASSERT_TRUE(game_web_set_service(silent.address().c_str()));
    g_now = 2000;
    LogCapture::lines().clear();
    one_of_each();
    auto all_sent = [] {
        for (int k = 0; k < game_web_queue_size(); k++)
            if (game_web_queued(k)->transfer->state != 3) return false;
        return true;
    };
    for (int i = 0; i < 2000 && !all_sent(); i++) {
        game_web_loop(host);
        ::poll(nullptr, 0, 5);
    }
    ASSERT_EQ(game_web_queue_size(), 5);
    ASSERT_TRUE(all_sent());
    g_now = 2030;
    game_web_loop(host);
    EXPECT_EQ(game_web_queue_size(), 5);
    EXPECT_FALSE(logged("timeout ::"));
    g_now = 2031;
    game_web_loop(host);
    EXPECT_EQ(game_web_queue_size(), 0);
    EXPECT_TRUE(logged("timeout :: state = 3\n"));
    EXPECT_TRUE(logged(": failure\n"));
    EXPECT_TRUE(host.errors.empty());
    EXPECT_TRUE(host.logins.empty());
    EXPECT_TRUE(host.events.empty());
}

TEST_F(AccountClient, RepeatedInvalidRepliesAreCounted) {
    StandinService svc({"--api-reply", "invalid", "--huge-bytes", "1000"});
    ASSERT_TRUE(game_web_set_service(svc.address().c_str()));
    TestClockScope clock(fake_clock);
    g_now = 1000;
    for (int i = 0; i < 10; i++) game_web_do_action(host, "test_echo", "x");
    drain();
    EXPECT_EQ(count_logged("invalid response"), 1);
    EXPECT_TRUE(logged("(1000 bytes)"));
    // The next frame after the quiet minute writes the count.
    g_now = 1060;
    game_web_loop(host);
    EXPECT_TRUE(logged("zem_web: 9 more 'invalid response' lines in the last 60 seconds\n"));
    EXPECT_TRUE(host.errors.empty());
}

TEST_F(AccountClient, RankAchievements) {
    struct Case {
        int rank;
        int set;
    } cases[] = {{0, 0}, {-5, 0}, {1, 1}, {3, 3}, {GAME_WEB_RANK_MAX, GAME_WEB_RANK_MAX},
                 {GAME_WEB_RANK_MAX + 1, GAME_WEB_RANK_MAX}, {INT_MAX, GAME_WEB_RANK_MAX}};
    for (auto const& c : cases) {
        host.achievements.clear();
        LogCapture::lines().clear();
        game_web_handle_rank(host, c.rank);
        EXPECT_TRUE(logged("rank: cur = " + std::to_string(c.rank) + "\n"));
        ASSERT_EQ(static_cast<int>(host.achievements.size()), c.set) << c.rank;
        for (int n = 0; n < c.set; n++) EXPECT_EQ(host.achievements[static_cast<size_t>(n)], "rank" + std::to_string(n + 1));
    }
}

TEST(AccountRank, NumberToRank) {
    struct Case {
        double in;
        int want;
    } cases[] = {
        {0.0, 0},       {3.0, 3},       {3.9, 3},        {-2.5, -2},       {1e30, INT_MAX},
        {-1e30, INT_MIN}, {2147483647.0, INT_MAX}, {-2147483648.0, INT_MIN},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), INT_MAX},
    };
    for (auto const& c : cases) EXPECT_EQ(game_web_rank_value(c.in), c.want) << c.in;
}

}  // namespace
