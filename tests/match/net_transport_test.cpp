// The transport over real ENet on 127.0.0.1. Servers bind port 0 so tests
// can run in parallel; every wait is a bounded number of service rounds.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kestro_sync.h"
#include "log_capture.h"
#include "net.h"
#include "raw_peer.h"
#include "zem_log.h"
#include "test_clock.h"

namespace {

std::string token_for(std::string const& server_pw, std::string const& uid, std::string const& name) {
    return net_token(server_pw + "|" + uid + "|" + name);
}

class NetLoopback : public ::testing::Test {
protected:
    std::unique_ptr<NetServer> server;
    std::vector<std::unique_ptr<NetClient>> clients;
    std::vector<RawPeer*> raws;
    std::map<Net*, std::vector<NetMessage>> got;

    void start_server(std::string const& pw) {
        server = std::make_unique<NetServer>();
        server->init("127.0.0.1", 0, "server", "Server", pw);
        ASSERT_TRUE(server->open());
        ASSERT_GT(server->port, 0);
    }
    NetClient* add_client(std::string const& uid, std::string const& name, std::string const& pw) {
        clients.push_back(std::make_unique<NetClient>());
        NetClient* c = clients.back().get();
        c->init("127.0.0.1", server->port, uid, name, pw);
        EXPECT_TRUE(c->open());
        return c;
    }
    void drain(Net* n) {
        NetMessage m;
        while (n->poll(&m)) got[n].push_back(m);
    }
    // Services everything until pred holds; false after a bounded number of
    // rounds (each waits at most 1 ms inside ENet).
    bool pump(std::function<bool()> pred, int rounds = 3000) {
        for (int i = 0; i < rounds; ++i) {
            server->loop(1);
            drain(server.get());
            for (auto& c : clients) {
                c->loop(0);
                drain(c.get());
            }
            for (RawPeer* r : raws) r->service();
            if (pred()) return true;
        }
        return false;
    }
    void settle(int rounds = 60) {
        pump([] { return false; }, rounds);
    }
    int count(Net* n, std::string const& type, std::string const& uid = "*") {
        int k = 0;
        for (auto const& m : got[n])
            if (m.type == type && (uid == "*" || m.uid == uid)) ++k;
        return k;
    }
    std::vector<std::string> types(Net* n) {
        std::vector<std::string> t;
        for (auto const& m : got[n]) t.push_back(m.type);
        return t;
    }
    void TearDown() override {
        for (auto& c : clients) c->deinit();
        if (server) server->deinit();
        for (RawPeer* r : raws) delete r;
    }
};

TEST_F(NetLoopback, JoinWithoutPasswordAndOrderedDelivery) {
    start_server("");
    NetClient* c = add_client("u1", "Alice", "any");  // no server password: token unused
    // Queued before the connection exists: delivered after the ping, in order.
    c->send("", "chat", "one", 1);
    c->send("", "chat", "two", 1);
    ASSERT_TRUE(pump([&] { return count(server.get(), "chat") == 2; }));
    std::vector<std::string> want = {"join", "ping", "chat", "chat"};
    EXPECT_EQ(types(server.get()), want);
    for (auto const& m : got[server.get()]) {
        EXPECT_EQ(m.uid, "u1");
        EXPECT_EQ(m.name, "Alice");
    }
    EXPECT_EQ(got[server.get()][2].data, "one");
    EXPECT_EQ(got[server.get()][3].data, "two");
    EXPECT_EQ(count(c, "connect"), 1);
    EXPECT_EQ(server->get_name("u1"), "Alice");
    EXPECT_EQ(server->count_peers(), 1);

    // Server to one uid, and to everyone, with binary payloads.
    std::string blob("a\0b\xff", 4);
    server->send("u1", "I", blob, 1);
    server->send("", "A", std::string(4096, '\0'), 0);
    ASSERT_TRUE(pump([&] { return count(c, "I") == 1 && count(c, "A") == 1; }));
    for (auto const& m : got[c]) {
        if (m.type == "I") { EXPECT_EQ(m.data, blob); }
    }

    // A clean close reports "leave".
    c->deinit();
    EXPECT_EQ(c->is_open, 0);
    ASSERT_TRUE(pump([&] { return count(server.get(), "leave", "u1") == 1; }));
    EXPECT_EQ(server->count_peers(), 0);
}

TEST_F(NetLoopback, PasswordChallenge) {
    start_server("s3cret");
    NetClient* good = add_client("u1", "Alice", token_for("s3cret", "u1", "Alice"));
    NetClient* bad = add_client("u2", "Bob", token_for("wrong", "u2", "Bob"));
    // Right password but presented for another name: the server's rule
    // binds the password to uid and name.
    NetClient* stolen = add_client("u3", "Carol", token_for("s3cret", "u1", "Alice"));
    ASSERT_TRUE(pump([&] {
        return count(server.get(), "join", "u1") == 1 && bad->is_open == 0 && stolen->is_open == 0;
    }));
    EXPECT_EQ(count(server.get(), "join", "u2"), 0);
    EXPECT_EQ(count(server.get(), "join", "u3"), 0);
    EXPECT_EQ(count(bad, "disconnect"), 1);
    EXPECT_EQ(count(bad, "error"), 0);  // refusal carries our own version
    EXPECT_EQ(count(stolen, "disconnect"), 1);

    server->send("", "chat", "to all", 1);
    ASSERT_TRUE(pump([&] { return count(good, "chat") == 1; }));
    settle();
    EXPECT_EQ(count(bad, "chat"), 0);
    EXPECT_EQ(count(stolen, "chat"), 0);
    EXPECT_EQ(server->count_peers(), 1);
}

// Closing without waiting for peers on loopback still says goodbye: the
// client hears the server's close as a disconnect long before ENet would
// call the silence a timeout (five seconds).
TEST_F(NetLoopback, ServerCloseReachesItsClientAtOnce) {
    start_server("");
    NetClient* c = add_client("u1", "Alice", "any");
    ASSERT_TRUE(pump([&] { return count(server.get(), "join", "u1") == 1 && count(c, "connect") == 1; }));
    server->deinit();
    bool heard = false;
    for (int i = 0; i < 2000 && !heard; ++i) {
        c->loop(1);
        drain(c);
        heard = count(c, "disconnect") == 1;
    }
    EXPECT_TRUE(heard) << "the client never heard the close";
    EXPECT_EQ(c->is_open, 0);
}

// An idle server waiting for traffic asks the stop hook between slices of
// its wait and ends the wait when it answers true (a dedicated server's
// stop signal), instead of sitting out the whole second.
TEST_F(NetLoopback, AStopRequestEndsAnIdleWait) {
    start_server("");
    static int asked;
    asked = 0;
    net_set_wait_stop([] { return ++asked >= 3; });
    server->loop(1000);
    net_set_wait_stop(nullptr);
    EXPECT_EQ(asked, 3);
}

// Peers that never answered the challenge, or were refused, see nothing.
TEST_F(NetLoopback, BroadcastReachesOnlyJoinedPeers) {
    start_server("pw");
    NetClient* c = add_client("u1", "Alice", token_for("pw", "u1", "Alice"));
    RawPeer* silent = new RawPeer(server->port, NET_PROTOCOL_VERSION);
    raws.push_back(silent);
    ASSERT_TRUE(pump([&] { return count(server.get(), "join") == 1 && silent->has("challenge"); }));
    EXPECT_EQ(server->count_peers(), 2);

    server->send("", "A", "x", 1);
    server->send("", "I", "y", 0);
    server->send("", "chat", "hello", 1);
    ASSERT_TRUE(pump([&] { return count(c, "chat") == 1; }));
    settle();
    EXPECT_EQ(silent->got, std::vector<std::string>{"challenge"});

    // The same with a uid-addressed message for a uid the silent peer claims
    // without a token: it is refused, and still receives nothing.
    silent->send_frame("u1", "Alice", "", "ping", "");
    server->send("u1", "chat", "private", 1);
    ASSERT_TRUE(pump([&] { return count(c, "chat") == 2; }));
    settle();
    EXPECT_EQ(silent->got, std::vector<std::string>{"challenge"});
    EXPECT_EQ(count(server.get(), "rejoin"), 0);
}

TEST_F(NetLoopback, RejoinDropsTheOlderConnection) {
    start_server("");
    NetClient* first = add_client("u1", "Alice", "");
    ASSERT_TRUE(pump([&] { return count(server.get(), "join", "u1") == 1; }));
    NetClient* second = add_client("u1", "Alice", "");
    ASSERT_TRUE(pump([&] { return count(server.get(), "rejoin", "u1") == 1 && first->is_open == 0; }));
    settle(200);
    EXPECT_EQ(count(server.get(), "leave"), 0);
    EXPECT_EQ(server->frames_refused, 0u);
    EXPECT_EQ(server->count_peers(), 1);
    EXPECT_EQ(count(first, "disconnect"), 1);

    server->send("u1", "chat", "still here", 1);
    ASSERT_TRUE(pump([&] { return count(second, "chat") == 1; }));

    second->deinit();
    ASSERT_TRUE(pump([&] { return count(server.get(), "leave", "u1") == 1; }));
}

// A line to many players is one run of messages (built once); each goes to
// its uid's joined connection only, in the order queued, among others and
// broadcasts. A uid that left, or never joined, gets nothing and names
// nobody.
TEST_F(NetLoopback, ARunOfOneLineReachesEachUidInOrder) {
    start_server("");
    NetClient* a = add_client("u1", "Alice", "");
    NetClient* b = add_client("u2", "Bob", "");
    NetClient* gone = add_client("u3", "Carol", "");
    ASSERT_TRUE(pump([&] { return count(server.get(), "join") == 3; }));
    gone->deinit();
    ASSERT_TRUE(pump([&] { return count(server.get(), "leave", "u3") == 1; }));
    EXPECT_EQ(server->get_name("u1"), "Alice");
    EXPECT_EQ(server->get_name("u3"), "");

    for (char const* to : {"u1", "u2", "u3", "ghost"}) server->send(to, "chat", "line", 1);
    server->send("u2", "chat", "other", 1);
    server->send("", "chat", "line", 1);
    server->send("u1", "chat", "line", 1);
    server->send("u1", "chat", "last", 1);
    server->send("u2", "chat", "last", 1);
    auto chats = [&](Net* n) {
        std::vector<std::string> r;
        for (auto const& m : got[n])
            if (m.type == "chat") r.push_back(m.data);
        return r;
    };
    ASSERT_TRUE(pump([&] { return count(a, "chat") == 4 && count(b, "chat") == 4; }));
    settle();
    EXPECT_EQ(chats(a), (std::vector<std::string>{"line", "line", "line", "last"}));
    EXPECT_EQ(chats(b), (std::vector<std::string>{"line", "other", "line", "last"}));
    EXPECT_EQ(server->frames_dropped, 0u);
}

TEST_F(NetLoopback, ProtocolVersionChecks) {
    start_server("");
    RawPeer* old = new RawPeer(server->port, 11);
    raws.push_back(old);
    ASSERT_TRUE(pump([&] { return old->disconnected; }));
    EXPECT_EQ(old->disconnect_data, uint32_t(NET_PROTOCOL_VERSION));
    EXPECT_FALSE(old->has("challenge"));
    EXPECT_EQ(server->count_peers(), 0);
    EXPECT_TRUE(got[server.get()].empty());

    // A server of another version refuses us with its own number.
    ENetAddress a;
    enet_address_set_host(&a, "127.0.0.1");
    a.port = 0;
    ENetHost* other = enet_host_create(&a, 4, 1, 0, 0);
    ASSERT_NE(other, nullptr);
    enet_host_compress_with_range_coder(other);
    ENetAddress bound;
    enet_socket_get_address(other->socket, &bound);
    clients.push_back(std::make_unique<NetClient>());
    NetClient* c = clients.back().get();
    c->init("127.0.0.1", bound.port, "u1", "A", "");
    ASSERT_TRUE(c->open());
    bool done = false;
    for (int i = 0; i < 3000 && !done; ++i) {
        ENetEvent ev;
        while (enet_host_service(other, &ev, 1) > 0)
            if (ev.type == ENET_EVENT_TYPE_CONNECT) enet_peer_disconnect(ev.peer, 13);
        c->loop(0);
        drain(c);
        done = count(c, "disconnect") == 1;
    }
    enet_host_destroy(other);
    ASSERT_TRUE(done);
    ASSERT_EQ(got[c].size(), 2u);
    EXPECT_EQ(got[c][0].type, "error");
    EXPECT_EQ(got[c][0].data, "incompatible server v13 (you have v12)");
    EXPECT_EQ(got[c][1].type, "disconnect");
    EXPECT_EQ(c->is_open, 0);
}

// Hostile peers: every bad frame closes that peer only; the server keeps
// serving the honest client.
TEST_F(NetLoopback, MalformedFramesRefuseThePeer) {
    start_server("");
    NetClient* honest = add_client("u1", "Alice", "");
    ASSERT_TRUE(pump([&] { return count(server.get(), "join") == 1; }));

    std::string header_ok;
    ASSERT_TRUE(net_frame("u9", "Eve", "", "ping", "", &header_ok));
    struct {
        char const* what;
        std::string bytes;
    } const cases[] = {
        {"decodes to nothing", std::string(1, char(0x80))},
        {"short", net_pack(std::string(63, 'a'))},
        {"truncated literal", header_ok.substr(0, 10)},
        {"no uid", net_pack(std::string(64, '\0'))},
        {"expands past the limit", std::string(1200, char(0xFF))},
        {"lone repeat byte", std::string(1, char(0x85))},
    };
    for (auto const& c : cases) {
        RawPeer* r = new RawPeer(server->port, NET_PROTOCOL_VERSION);
        raws.push_back(r);
        ASSERT_TRUE(pump([&] { return r->has("challenge"); })) << c.what;
        r->send_raw(c.bytes);
        ASSERT_TRUE(pump([&] { return r->disconnected; })) << c.what;
        EXPECT_EQ(r->disconnect_data, uint32_t(NET_PROTOCOL_VERSION)) << c.what;
    }
    // A peer that changes its uid after joining is dropped with a "leave".
    RawPeer* turn = new RawPeer(server->port, NET_PROTOCOL_VERSION);
    raws.push_back(turn);
    ASSERT_TRUE(pump([&] { return turn->has("challenge"); }));
    turn->send_frame("u7", "Mallory", "", "ping", "");
    turn->send_frame("u8", "Mallory", "", "chat", "spoof");
    turn->send_frame("u7", "Mallory", "", "chat", "after refusal");
    ASSERT_TRUE(pump([&] { return turn->disconnected; }));
    settle();
    EXPECT_EQ(count(server.get(), "join", "u7"), 1);
    EXPECT_EQ(count(server.get(), "chat"), 0);
    EXPECT_EQ(count(server.get(), "leave", "u7"), 1);

    // Random junk in bulk, without waiting between packets.
    std::mt19937 rng(11);
    for (int k = 0; k < 8; ++k) {
        RawPeer* r = new RawPeer(server->port, NET_PROTOCOL_VERSION);
        raws.push_back(r);
        ASSERT_TRUE(pump([&] { return r->connected; }));
        for (int i = 0; i < 20; ++i) {
            std::string junk(rng() % 200, '\0');
            for (char& ch : junk) ch = char(rng());
            r->send_raw(junk, i % 2);
        }
    }
    settle(200);
    server->send("", "chat", "alive", 1);
    ASSERT_TRUE(pump([&] { return count(honest, "chat") == 1; }));
    honest->send("", "chat", "me too", 1);
    ASSERT_TRUE(pump([&] { return count(server.get(), "chat", "u1") == 1; }));
}

TEST_F(NetLoopback, OversizedMessageIsRefusedAndTheRestGoes) {
    start_server("");
    NetClient* c = add_client("u1", "Alice", "");
    ASSERT_TRUE(pump([&] { return count(server.get(), "join") == 1; }));
    std::mt19937 rng(5);
    std::string big(70000, '\0');
    for (char& ch : big) ch = char(rng());
    // One that codes small but unpacks past the limit, too: the receiver
    // would refuse it (the server its sender), so it is never sent.
    std::string repeated(70000, 'a');
    server->send("", "big", big, 1);
    server->send("", "big", repeated, 1);
    server->send("", "small", "ok", 1);
    c->send("", "big", big, 1);
    c->send("", "big", repeated, 1);
    c->send("", "small", "ok", 1);
    ASSERT_TRUE(pump([&] { return count(c, "small") == 1 && count(server.get(), "small") == 1; }));
    settle();
    EXPECT_EQ(count(c, "big"), 0);
    EXPECT_EQ(count(server.get(), "big"), 0);
    EXPECT_EQ(count(c, "disconnect"), 0);
    EXPECT_EQ(count(server.get(), "leave"), 0);
    // A large message that fits goes through whole.
    std::string fits(60000, '\0');
    for (char& ch : fits) ch = char(rng());
    server->send("", "fits", fits, 1);
    ASSERT_TRUE(pump([&] { return count(c, "fits") == 1; }));
    for (auto const& m : got[c]) {
        if (m.type == "fits") { EXPECT_EQ(m.data, fits); }
    }
}

TEST(NetOpen, FailureIsReportedNotFatal) {
    NetServer a;
    a.init("127.0.0.1", 0, "server", "Server", "");
    ASSERT_TRUE(a.open());
    NetServer b;
    b.init("127.0.0.1", a.port, "server", "Server", "");
    EXPECT_FALSE(b.open());  // port taken
    EXPECT_EQ(b.is_open, 0);
    b.loop(0);  // closed endpoints do nothing
    b.deinit();

    NetServer c;
    c.init("", 70000, "server", "Server", "");
    EXPECT_FALSE(c.open());
    NetClient d;
    d.init("127.0.0.1", -1, "u", "n", "");
    EXPECT_FALSE(d.open());
    EXPECT_EQ(d.count_peers(), 0);
    d.loop(0);
    a.deinit();
    EXPECT_EQ(a.is_open, 0);
}

TEST(NetLocal, IsAClientThatSaysLocal) {
    NetLocal l;
    NetClient c;
    Net base;
    EXPECT_TRUE(l.is_local());
    EXPECT_FALSE(c.is_local());
    EXPECT_FALSE(base.open());
    EXPECT_EQ(base.get_name("x"), "");
    EXPECT_EQ(base.count_peers(), 0);
}


// ---- hostile peers ----

uint32_t g_hostile_now = 1000;
int64_t hostile_clock() { return int64_t(g_hostile_now) * TEST_US_PER_MS; }

// The transport with an injected clock, so the one-second windows and the
// join deadline are counted in steps, not in wall time.
class NetHostile : public NetLoopback {
protected:
    void SetUp() override {
        g_hostile_now = 1000;
        zem_clock_set(hostile_clock, nullptr);
    }
    void TearDown() override {
        NetLoopback::TearDown();
        zem_clock_set(nullptr, nullptr);
    }
    // A raw peer that has joined as uid (no server password).
    RawPeer* joined_raw(std::string const& uid) {
        RawPeer* r = new RawPeer(server->port, NET_PROTOCOL_VERSION);
        raws.push_back(r);
        EXPECT_TRUE(pump([&] { return r->has("challenge"); }));
        r->send_frame(uid, uid, "", "ping", "");
        EXPECT_TRUE(pump([&] { return count(server.get(), "join", uid) == 1; }));
        return r;
    }
    bool has_peer(std::string const& uid) {
        for (NetPeer* p : server->peers)
            if (p->uid == uid) return true;
        return false;
    }
    // A new server without a password, everything of the last one gone:
    // each row of a table starts here.
    void fresh_server() {
        TearDown();
        raws.clear();
        got.clear();
        clients.clear();
        SetUp();
        start_server("");
    }
};

// A joined client asking for the whole match over and over gets at most one
// refresh per second and is cut off for its flood; the honest client stays
// in step throughout.
TEST_F(NetHostile, RefreshFloodIsBoundedAndTheHonestClientStaysInStep) {
    kestro_hooks_set(KestroHooks{nullptr, nullptr, nullptr});
    kestro_sync_init();
    auto match = std::make_unique<Kestro>();
    Kestro& k = *match;
    sys_init(k);
    int neutral = user_init(k, "neutral", 0x808080, 0).n;
    int ua = user_init(k, "alice", 0xff0000, 0).n;
    kestro_text_set(k.items[ua].user_uid, 16, "u1");
    for (int i = 0; i < 40; ++i) planet_init(k, i % 2 ? ua : neutral, float(i * 90), 0, 50, 30);
    int replicated = 0;
    for (int i = 1; i < k.top; ++i) replicated += k.items[i].in_use == 1 && k.items[i].replicate;

    start_server("");
    auto mirror = std::make_unique<Kestro>();
    sys_init(*mirror);
    NetClient* honest = add_client("u1", "Alice", "");
    int refreshes_to_eve = 0, honest_resets = 0;
    // One frame of a hosted match: the server half, the transport, the
    // orders; the honest client applies everything it gets.
    auto frame = [&] {
        g_hostile_now += 16;
        kestro_server_loop(server.get(), k);
        server->loop(1);
        NetMessage m;
        while (server->poll(&m)) kestro_server_handle(server.get(), k, m);
        for (auto const& o : server->outbox) refreshes_to_eve += o.uid == "eve" && o.type == "R";
        honest->loop(0);
        while (honest->poll(&m)) {
            honest_resets += m.type == "R";
            kestro_client_handle(honest, *mirror, m);
        }
        for (RawPeer* r : raws) r->service();
    };
    for (int i = 0; i < 3000 && honest_resets == 0; ++i) frame();
    ASSERT_EQ(honest_resets, 1);

    RawPeer* eve = new RawPeer(server->port, NET_PROTOCOL_VERSION);
    raws.push_back(eve);
    for (int i = 0; i < 3000 && !eve->has("challenge"); ++i) frame();
    eve->send_frame("eve", "Eve", "", "ping", "");
    std::string coded;
    ASSERT_TRUE(net_frame("eve", "Eve", "", "refresh", "", &coded));
    for (int i = 0; i < 10000; ++i) {
        ENetPacket* pk = enet_packet_create(coded.data(), coded.size(), ENET_PACKET_FLAG_RELIABLE);
        if (enet_peer_send(eve->peer, 0, pk) < 0) enet_packet_destroy(pk);
        if (i % 500 == 499) {
            enet_host_flush(eve->host);
            frame();
        }
    }
    enet_host_flush(eve->host);
    for (int i = 0; i < 400; ++i) frame();
    // The flood costs at most one refresh per second of it, and the peer is
    // cut off once it sends more than its share.
    EXPECT_GE(refreshes_to_eve, 1);
    EXPECT_LE(refreshes_to_eve, 2);
    EXPECT_FALSE(has_peer("eve"));
    // The honest client saw no extra reset and mirrors every item.
    EXPECT_EQ(honest_resets, 1);
    int mirrored = 0;
    for (int i = 1; i < mirror->top; ++i) mirrored += mirror->items[i].in_use == 1 && mirror->items[i].replicate;
    EXPECT_EQ(mirrored, replicated);
    EXPECT_TRUE(has_peer("u1"));
    kestro_sync_init();
    kestro_hooks_set(KestroHooks{nullptr, nullptr, nullptr});
}

// Frames that each decode to almost 64 KB: a loop call stops at its budget,
// the inbox stays small, and the flooder is cut off; the honest client is
// served on.
TEST_F(NetHostile, FloodIsCutOffAndEachLoopCallStaysBounded) {
    start_server("");
    NetClient* honest = add_client("u1", "Alice", "");
    ASSERT_TRUE(pump([&] { return count(server.get(), "join", "u1") == 1; }));
    RawPeer* mal = joined_raw("mal");
    std::string coded;
    ASSERT_TRUE(net_frame("mal", "mal", "", "chat", std::string(65000, 'a'), &coded));
    ASSERT_LT(coded.size(), 1100u);
    for (int i = 0; i < 300; ++i) {
        ENetPacket* pk = enet_packet_create(coded.data(), coded.size(), ENET_PACKET_FLAG_RELIABLE);
        if (enet_peer_send(mal->peer, 0, pk) < 0) enet_packet_destroy(pk);
    }
    enet_host_flush(mal->host);
    size_t max_inbox = 0;
    int max_events = 0, chats = 0;
    for (int round = 0; round < 3000 && !mal->disconnected; ++round) {
        server->loop(1);
        max_events = std::max(max_events, server->loop_events);
        max_inbox = std::max(max_inbox, server->inbox.size());
        NetMessage m;
        while (server->poll(&m)) chats += m.type == "chat" && m.uid == "mal";
        honest->loop(0);
        while (honest->poll(&m)) {
        }
        mal->service();
    }
    EXPECT_TRUE(mal->disconnected);
    EXPECT_FALSE(has_peer("mal"));
    EXPECT_LE(max_events, int(NET_LOOP_EVENTS));
    // About NET_LOOP_BYTES of frames per call, and never more than the
    // peer's share per second in all.
    EXPECT_LE(max_inbox, size_t(NET_LOOP_BYTES) / 65000 + 3);
    EXPECT_LE(chats, int(NET_PEER_BYTES) / 65000 + 1);
    EXPECT_GT(chats, 0);
    server->send("", "chat", "still here", 1);
    ASSERT_TRUE(pump([&] { return count(honest, "chat") == 1; }));
}

// A client that stops acknowledging while reliable data piles up for it is
// dropped (with its "leave") instead of holding the server's memory.
TEST_F(NetHostile, PeerWithTooMuchQueuedReliableDataIsDropped) {
    start_server("");
    NetClient* honest = add_client("u1", "Alice", "");
    ASSERT_TRUE(pump([&] { return count(server.get(), "join", "u1") == 1; }));
    RawPeer* slow = joined_raw("slow");
    slow->quiet = true;
    std::mt19937 rng(3);
    std::string blob(60000, '\0');
    for (char& ch : blob) ch = char(rng());
    int sent = 0;
    for (; sent < 400 && has_peer("slow"); ++sent) {
        server->send("slow", "blob", blob, NET_FLAG_RELIABLE);
        server->loop(0);
    }
    EXPECT_FALSE(has_peer("slow"));
    EXPECT_LE(sent, int(NET_PEER_QUEUE_MAX) / 60000 + 2);
    drain(server.get());
    EXPECT_EQ(count(server.get(), "leave", "slow"), 1);
    server->send("", "chat", "on", 1);
    ASSERT_TRUE(pump([&] { return count(honest, "chat") == 1; }));
}

// Connections that never answer the challenge cannot hold the server's
// slots: only a few from one address wait at a time, another address gets
// in meanwhile, and after the deadline the same address does too.
TEST_F(NetHostile, IdleConnectionsCannotLockOutPlayers) {
    start_server("pw");
    std::vector<RawPeer*> idle;
    for (int i = 0; i < 256; ++i) {
        idle.push_back(new RawPeer(server->port, NET_PROTOCOL_VERSION));
        raws.push_back(idle.back());
        if (i % 32 == 31) settle(20);
    }
    settle(300);
    int waiting = 0;
    for (RawPeer* r : idle) waiting += r->has("challenge") && !r->disconnected;
    EXPECT_LE(server->count_peers(), int(NET_UNJOINED_PER_ADDRESS));
    EXPECT_LE(waiting, int(NET_UNJOINED_PER_ADDRESS));
    // The connects the server never took (one address holds only so many)
    // would be retried by their ENet for half a minute: these give up now.
    for (RawPeer* r : idle) {
        if (r->connected) continue;
        enet_peer_reset(r->peer);
        r->quiet = true;
    }

    // A player on another address joins while they wait.
    RawPeer* other = new RawPeer(server->port, NET_PROTOCOL_VERSION, "127.0.0.2");
    raws.push_back(other);
    ASSERT_TRUE(pump([&] { return other->has("challenge"); }));
    EXPECT_EQ(count(server.get(), "join"), 0);

    // Past the deadline the idle ones are gone and a player from their
    // address joins with the right password.
    g_hostile_now += NET_JOIN_DEADLINE_MS + 1;
    settle(5);
    EXPECT_EQ(server->count_peers(), 0);  // "other" did not join in time either
    NetClient* c = add_client("u1", "Alice", token_for("pw", "u1", "Alice"));
    ASSERT_TRUE(pump([&] { return count(server.get(), "join", "u1") == 1; }));
    EXPECT_EQ(server->count_peers(), 1);
    server->send("u1", "chat", "welcome", 1);
    ASSERT_TRUE(pump([&] { return count(c, "chat") == 1; }));
}

// Connections that send their connect and never finish the handshake hold
// ENet slots the peer list never sees: one address gets only a few of them,
// and once they hold every slot, each connect takes one from the address
// holding the most (its oldest), so the latest address is not shut out and
// a player gets in meanwhile; past the deadline every slot comes back.
TEST_F(NetHostile, HalfOpenConnectionsCannotFillTheServer) {
    start_server("");
    int const addresses = 256 / NET_PEERS_PER_ADDRESS + 1;
    for (int a = 0; a < addresses; ++a) {
        std::string from = "127.0.0." + std::to_string(10 + a);
        for (int i = 0; i < NET_PEERS_PER_ADDRESS + 8; ++i) {
            RawPeer* r = new RawPeer(server->port, NET_PROTOCOL_VERSION, from.c_str());
            enet_host_flush(r->host);  // the connect goes out; nothing more ever will
            r->quiet = true;
            raws.push_back(r);
        }
        settle(5);
        g_hostile_now += 1;  // each address's crowd is newer than the last
    }
    settle(20);
    auto held = [&] {
        std::map<uint32_t, int> by_address;
        for (size_t i = 0; i < server->enet->peerCount; ++i)
            if (server->enet->peers[i].state != ENET_PEER_STATE_DISCONNECTED)
                ++by_address[server->enet->peers[i].address.host];
        return by_address;
    };
    int total = 0, fewest = NET_SERVER_PEERS;
    for (auto const& a : held()) {
        EXPECT_LE(a.second, int(NET_PEERS_PER_ADDRESS));
        fewest = std::min(fewest, a.second);
        total += a.second;
    }
    EXPECT_EQ(held().size(), size_t(addresses));
    EXPECT_EQ(total, int(NET_SERVER_PEERS));
    // Taken evenly from those that held the most: nobody is left with few.
    EXPECT_GE(fewest, int(NET_SERVER_PEERS / addresses));
    EXPECT_EQ(server->count_peers(), 0);

    // A player gets in while they wait.
    RawPeer* player = new RawPeer(server->port, NET_PROTOCOL_VERSION, "127.0.0.2");
    raws.push_back(player);
    ASSERT_TRUE(pump([&] { return player->has("challenge"); }));
    player->send_frame("p1", "p1", "", "ping", "");
    ASSERT_TRUE(pump([&] { return count(server.get(), "join", "p1") == 1; }));

    // The slots come back after the deadline.
    g_hostile_now += NET_JOIN_DEADLINE_MS + 1;
    settle(5);
    total = 0;
    for (auto const& a : held()) total += a.second;
    EXPECT_EQ(total, 1);  // the player
    EXPECT_NE(server->join_serial("p1"), 0u);
}

// A connection answering the challenge outranks any number of unfinished
// handshakes: they do not count towards NET_UNJOINED_MAX, and while they
// hold slots those are room, not a shortage that lets a slow joiner go.
// Past the crowd limit, and with every slot taken, the joiner that has
// waited longest of all stays and joins, and so does a newcomer.
TEST_F(NetHostile, UnfinishedHandshakesCannotPushOutAJoiner) {
    int const per_address = 16;
    for (int handshakes : {int(NET_UNJOINED_MAX) + per_address, int(NET_SERVER_PEERS)}) {
        SCOPED_TRACE(std::to_string(handshakes) + " handshakes");
        LogCapture log;
        fresh_server();
        RawPeer* joiner = new RawPeer(server->port, NET_PROTOCOL_VERSION, "127.0.0.3");
        raws.push_back(joiner);
        ASSERT_TRUE(pump([&] { return joiner->has("challenge"); }));
        g_hostile_now += 1;
        for (int i = 0; i < handshakes; ++i) {
            std::string from = "127.0.3." + std::to_string(1 + i / per_address);
            RawPeer* r = new RawPeer(server->port, NET_PROTOCOL_VERSION, from.c_str());
            enet_host_flush(r->host);  // the connect goes out; nothing more ever will
            r->quiet = true;
            raws.push_back(r);
            if (i % per_address == per_address - 1) settle(2);
        }
        settle(10);
        g_hostile_now += NET_WAIT_GRACE_MS;  // the joiner has waited longest, and a while
        settle(10);
        int unfinished = 0;
        for (size_t i = 0; i < server->enet->peerCount; ++i)
            unfinished += server->enet->peers[i].state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT;
        EXPECT_EQ(unfinished, std::min(handshakes, int(NET_SERVER_PEERS) - 1));
        EXPECT_FALSE(joiner->disconnected);
        ASSERT_EQ(server->count_peers(), 1);

        NetClient* newcomer = add_client("newcomer", "New", "");
        EXPECT_TRUE(pump([&] { return count(server.get(), "join", "newcomer") == 1; }));
        joiner->send_frame("slow", "slow", "", "ping", "");
        EXPECT_TRUE(pump([&] { return count(server.get(), "join", "slow") == 1; }));
        EXPECT_EQ(newcomer->is_open, 1);
        EXPECT_FALSE(log.has("it waited longest to join"));
        EXPECT_EQ(log.has("whose handshake has not finished, as a newcomer needs its slot"),
                  handshakes == NET_SERVER_PEERS);
    }
}

// Crowds of connections from many addresses: some wait to join and never
// answer (as many per address as may wait, each renewed as soon as it is
// let go), others have joined (up to the cap per address). At most
// NET_UNJOINED_MAX wait at a time and, once they have waited a while, they
// do not hold the last free slots, the longest waiting going first; so a
// newcomer still joins while the crowd keeps coming. No joined connection
// is let go to make room, and joiners arriving together take the last
// slots: a server whose every slot has joined takes nobody new.
TEST_F(NetHostile, CrowdsCannotKeepANewcomerOut) {
    struct Row {
        int waiting_addresses, waiting_per_address;
        int joined_addresses, joined_per_address;
        bool room;  // a slot is left for the newcomer
    } const rows[] = {
        {70, NET_UNJOINED_PER_ADDRESS, 0, 0, true},
        {0, 0, 16, NET_JOINED_PER_ADDRESS - 1, true},
        {70, NET_UNJOINED_PER_ADDRESS, 16, 12, true},
        {0, 0, 16, NET_JOINED_PER_ADDRESS, false},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(std::to_string(row.waiting_addresses) + " x " + std::to_string(row.waiting_per_address) +
                     " waiting, " + std::to_string(row.joined_addresses) + " x " +
                     std::to_string(row.joined_per_address) + " joined");
        LogCapture log;
        fresh_server();
        // The joined crowd, one connection a round from each address, a
        // round a second (within what the server joins in time).
        std::vector<std::string> crowd;
        for (int i = 0; i < row.joined_per_address; ++i) {
            g_hostile_now += 1000;
            std::vector<RawPeer*> wave;
            for (int a = 0; a < row.joined_addresses; ++a) {
                std::string from = "127.0.1." + std::to_string(1 + a);
                wave.push_back(new RawPeer(server->port, NET_PROTOCOL_VERSION, from.c_str()));
                raws.push_back(wave.back());
            }
            ASSERT_TRUE(pump([&] {
                for (RawPeer* r : wave)
                    if (!r->has("challenge")) return false;
                return true;
            }));
            for (int a = 0; a < row.joined_addresses; ++a) {
                std::string uid = "j" + std::to_string(a) + "_" + std::to_string(i);
                wave[size_t(a)]->send_frame(uid, uid, "", "ping", "");
                crowd.push_back(uid);
            }
            ASSERT_TRUE(pump([&] { return count(server.get(), "join") == int(crowd.size()); })) << "round " << i;
        }
        // The waiting crowd, ten addresses at a time, each newer than the last.
        struct Waiting {
            RawPeer* peer;
            std::string from;
        };
        std::vector<Waiting> waiting;
        for (int a = 0; a < row.waiting_addresses; ++a) {
            std::string from = "127.0.2." + std::to_string(1 + a);
            for (int i = 0; i < row.waiting_per_address; ++i) {
                waiting.push_back({new RawPeer(server->port, NET_PROTOCOL_VERSION, from.c_str()), from});
                raws.push_back(waiting.back().peer);
            }
            if (a % 10 == 9) {
                settle(5);
                g_hostile_now += 1;
            }
        }
        settle(20);
        g_hostile_now += NET_WAIT_GRACE_MS;  // the crowd has waited a while
        // The crowd renews every connection that was let go, a few a round,
        // while a newcomer joins.
        auto renew = [&] {
            int renewed = 0;
            for (Waiting& w : waiting) {
                if (renewed == 4 || !w.peer->disconnected) continue;
                auto at = std::find(raws.begin(), raws.end(), w.peer);
                delete w.peer;
                w.peer = new RawPeer(server->port, NET_PROTOCOL_VERSION, w.from.c_str());
                *at = w.peer;
                ++renewed;
            }
            g_hostile_now += 1;
        };
        NetClient* newcomer = add_client("newcomer", "New", "");
        int max_waiting = 0;
        bool joined = pump(
            [&] {
                renew();
                int w = 0;
                for (NetPeer* p : server->peers) w += !p->joined;
                max_waiting = std::max(max_waiting, w);
                return count(server.get(), "join", "newcomer") == 1;
            },
            row.room ? 3000 : 300);
        EXPECT_EQ(joined, row.room);
        EXPECT_EQ(newcomer->is_open, 1);
        EXPECT_LE(max_waiting, int(NET_UNJOINED_MAX));
        if (row.waiting_addresses > 0) {
            EXPECT_TRUE(log.has("it waited longest to join while too many wait"));
        }
        // Every joined connection of the crowd is still there.
        EXPECT_EQ(count(server.get(), "leave"), 0);
        for (std::string const& uid : crowd) EXPECT_NE(server->join_serial(uid), 0u) << uid;
        if (joined) {
            server->send("newcomer", "chat", "welcome", NET_FLAG_RELIABLE);
            EXPECT_TRUE(pump([&] { return count(newcomer, "chat") == 1; }));
        }
    }
}

// A flood of transport handshakes that never finish (4,000 connects a
// second, each its own connection, from 100 addresses) keeps a real-clock
// server's slots full, yet clients that service their host once a frame,
// short frames or long, still join within a second, one after another: a
// newcomer's connect takes a slot from the address holding the most
// unfinished handshakes, and those never push out a connection that is
// answering the challenge.
TEST_F(NetLoopback, AHandshakeFloodCannotKeepNewcomersOut) {
    using Clock = std::chrono::steady_clock;
    struct Row {
        int frame_ms;
    } const rows[] = {{16}, {100}};
    int const joins = 20;
    std::vector<std::string> from;
    for (int a = 2; a <= 101; ++a) from.push_back("127.0.0." + std::to_string(a));
    for (Row const& row : rows) {
        SCOPED_TRACE("frames of " + std::to_string(row.frame_ms) + " ms");
        LogCapture log;
        got.clear();
        start_server("pw");
        auto unfinished = [&] {
            int n = 0;
            for (size_t i = 0; i < server->enet->peerCount; ++i)
                n += server->enet->peers[i].state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT;
            return n;
        };
        HandshakeFlood flood(server->port, from);
        std::atomic<bool> stop{false};
        auto const flood_start = Clock::now();
        std::thread sender([&] { flood.run(4000, stop, 60000); });

        // The flood first takes (nearly) every slot.
        int most = 0;
        for (auto until = Clock::now() + std::chrono::seconds(3);
             Clock::now() < until && most < NET_SERVER_PEERS - NET_SLOTS_SPARE;) {
            server->loop(1);
            drain(server.get());
            most = std::max(most, unfinished());
        }
        EXPECT_GE(most, NET_SERVER_PEERS - NET_SLOTS_SPARE);

        int in_time = 0, fewest_unfinished = NET_SERVER_PEERS;
        for (int i = 0; i < joins; ++i) {
            std::string uid = "h" + std::to_string(i);
            NetClient c;
            c.init("127.0.0.1", server->port, uid, uid, token_for("pw", uid, uid));
            ASSERT_TRUE(c.open());
            auto const start = Clock::now();
            auto next_frame = start;
            bool joined = false;
            while (!joined && Clock::now() - start < std::chrono::seconds(1)) {
                if (Clock::now() >= next_frame) {
                    c.loop(0);
                    drain(&c);
                    next_frame += std::chrono::milliseconds(row.frame_ms);
                }
                server->loop(1);
                drain(server.get());
                joined = count(server.get(), "join", uid) == 1;
            }
            in_time += joined;
            fewest_unfinished = std::min(fewest_unfinished, unfinished());
            c.deinit();
        }
        stop = true;
        sender.join();
        long flood_ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - flood_start).count());
        EXPECT_GE(in_time, joins - 1);
        // The flood kept coming throughout (at half its rate or more, on a
        // busy machine), and paid for the slots itself.
        EXPECT_GE(flood.sent, flood_ms * 2);
        EXPECT_GE(fewest_unfinished, NET_SERVER_PEERS / 2);
        EXPECT_TRUE(log.has("whose handshake has not finished, as a newcomer needs its slot"));
        EXPECT_FALSE(log.has("it waited longest to join"));
        server->deinit();
    }
}

// A client whose server never answers keeps trying for as long as ENet
// does: the transport gives no join up on its own, long past the deadline
// the server uses for its own waiting connections.
TEST_F(NetHostile, AJoinToASilentServerStaysPending) {
    LogCapture log;
    // A bound socket that never answers: the port cannot go to anyone else.
    RawPeer holder(1, NET_PROTOCOL_VERSION);
    ENetAddress bound;
    ASSERT_EQ(enet_socket_get_address(holder.host->socket, &bound), 0);
    NetClient c;
    c.init("127.0.0.1", bound.port, "u1", "Alice", "");
    ASSERT_TRUE(c.open());
    c.send("", "chat", "queued", NET_FLAG_RELIABLE);
    for (int step : {1, int(NET_JOIN_DEADLINE_MS) - 2, 2, int(NET_JOIN_DEADLINE_MS), 60000}) {
        SCOPED_TRACE(step);
        g_hostile_now += uint32_t(step);
        c.loop(1);
        EXPECT_EQ(c.is_open, 1);
        NetMessage m;
        EXPECT_FALSE(c.poll(&m)) << m.type;  // no "disconnect" of its own
        ASSERT_EQ(c.peers.size(), 1u);
        EXPECT_EQ(c.peers[0]->joined, 0);
        EXPECT_EQ(c.outbox.size(), 1u);  // waits to go out once joined
    }
    EXPECT_FALSE(log.has("no answer"));
    c.deinit();
}

// One address holds at most NET_JOINED_PER_ADDRESS joined connections
// (players and watchers alike), so a handful of addresses cannot take every
// slot; a join past that is refused with the address in the log, a rejoin
// of a uid already there replaces its connection, and other addresses are
// not touched.
TEST_F(NetHostile, JoinedConnectionsPerAddressAreCapped) {
    int const cap = NET_JOINED_PER_ADDRESS;
    struct Row {
        int addresses, per_address;
    } const rows[] = {{1, 1}, {1, cap}, {1, cap + 1}, {2, cap + 3}};
    for (Row const& row : rows) {
        SCOPED_TRACE(std::to_string(row.addresses) + " x " + std::to_string(row.per_address));
        LogCapture log;
        fresh_server();
        std::map<std::string, int> joined;  // by address
        for (int a = 0; a < row.addresses; ++a) {
            std::string from = "127.0.0." + std::to_string(20 + a);
            for (int i = 0; i < row.per_address; ++i) {
                std::string uid = "a" + std::to_string(a) + "_" + std::to_string(i);
                RawPeer* r = new RawPeer(server->port, NET_PROTOCOL_VERSION, from.c_str());
                raws.push_back(r);
                ASSERT_TRUE(pump([&] { return r->has("challenge"); }));
                r->send_frame(uid, uid, "", "ping", "");
                ASSERT_TRUE(pump([&] { return count(server.get(), "join", uid) == 1 || r->disconnected; }));
                if (count(server.get(), "join", uid) == 1) ++joined[from];
            }
        }
        for (int a = 0; a < row.addresses; ++a) {
            std::string from = "127.0.0." + std::to_string(20 + a);
            EXPECT_EQ(joined[from], std::min(row.per_address, cap)) << from;
        }
        bool full = row.per_address > cap;
        EXPECT_EQ(log.has("net: refused 127.0.0.20:"), full);
        EXPECT_EQ(log.has("its address holds as many joined connections as one may"), full);
        if (!full) continue;
        // A player already there comes back on a new connection: a rejoin.
        RawPeer* again = new RawPeer(server->port, NET_PROTOCOL_VERSION, "127.0.0.20");
        raws.push_back(again);
        ASSERT_TRUE(pump([&] { return again->has("challenge"); }));
        again->send_frame("a0_0", "a0_0", "", "ping", "");
        ASSERT_TRUE(pump([&] { return count(server.get(), "rejoin", "a0_0") == 1; }));
        // Another address still joins.
        NetClient* c = add_client("u1", "Alice", "");
        ASSERT_TRUE(pump([&] { return count(server.get(), "join", "u1") == 1; }));
        EXPECT_EQ(c->is_open, 1);
    }
}

// ENet reassembles fragments before any frame limit sees them: a packet
// larger than a frame can be is refused at its first fragment, so a peer
// cannot make the server hold megabytes of a packet that never completes.
TEST_F(NetHostile, PacketsLargerThanAFrameAreRefusedByTheTransport) {
    start_server("");
    NetClient* honest = add_client("u1", "Alice", "");
    ASSERT_TRUE(pump([&] { return count(server.get(), "join", "u1") == 1; }));
    RawPeer* big = joined_raw("big");
    std::string megabyte(1 << 20, 'x');
    big->send_raw(megabyte);  // its first fragments go out, the rest never will
    big->quiet = true;
    settle(50);
    size_t waiting = 0;
    for (size_t i = 0; i < server->enet->peerCount; ++i) waiting += server->enet->peers[i].totalWaitingData;
    EXPECT_LE(waiting, size_t(NET_PACK_MAX));
    EXPECT_EQ(count(server.get(), "big"), 0);
    server->send("", "chat", "on", 1);
    ASSERT_TRUE(pump([&] { return count(honest, "chat") == 1; }));
}

// "join", "rejoin" and "leave" are the transport's own events: a client that
// sends frames of those types neither joins again nor leaves.
TEST_F(NetHostile, ClientsCannotSendTransportEvents) {
    start_server("");
    RawPeer* r = joined_raw("fake");
    for (char const* type : {"join", "rejoin", "leave", "join"}) r->send_frame("fake", "fake", "", type, "");
    r->send_frame("fake", "fake", "", "ping", "after");
    ASSERT_TRUE(pump([&] { return count(server.get(), "ping", "fake") == 2; }));
    EXPECT_EQ(count(server.get(), "join", "fake"), 1);
    EXPECT_EQ(count(server.get(), "rejoin", "fake"), 0);
    EXPECT_EQ(count(server.get(), "leave", "fake"), 0);
    EXPECT_TRUE(has_peer("fake"));
    EXPECT_EQ(server->frames_dropped, 4u);
}

// Hundreds of fresh uids joining and leaving leave nothing behind: only uids
// with a joined peer are counted. A uid that comes back gets a new serial,
// so the match still owes it a whole refresh.
TEST_F(NetHostile, JoinTableKeepsOnlyLivePeers) {
    start_server("");
    RawPeer* stay = joined_raw("stay");
    uint32_t first = server->join_serial("stay");
    EXPECT_NE(first, 0u);
    for (int i = 0; i < 300; ++i) {
        std::string uid = "u" + std::to_string(i);
        g_hostile_now += NET_JOIN_EVERY_MS;  // within what one address may join in time
        RawPeer* r = joined_raw(uid);
        EXPECT_NE(server->join_serial(uid), 0u);
        enet_peer_disconnect(r->peer, 0);
        ASSERT_TRUE(pump([&] { return count(server.get(), "leave", uid) == 1; })) << uid;
        EXPECT_EQ(server->join_serial(uid), 0u);
        raws.erase(std::find(raws.begin(), raws.end(), r));
        delete r;
    }
    EXPECT_EQ(server->join_table_size(), 1u);
    EXPECT_EQ(server->join_serial("stay"), first);

    enet_peer_disconnect(stay->peer, 0);
    ASSERT_TRUE(pump([&] { return count(server.get(), "leave", "stay") == 1; }));
    EXPECT_EQ(server->join_table_size(), 0u);
    RawPeer* back = new RawPeer(server->port, NET_PROTOCOL_VERSION);
    raws.push_back(back);
    ASSERT_TRUE(pump([&] { return back->has("challenge"); }));
    back->send_frame("stay", "stay", "", "ping", "");
    ASSERT_TRUE(pump([&] { return count(server.get(), "join", "stay") == 2; }));
    EXPECT_NE(server->join_serial("stay"), 0u);
    EXPECT_NE(server->join_serial("stay"), first);
}

// Lines a peer's traffic causes stay within the limit per second, however
// many bad messages arrive.

TEST_F(NetHostile, PeerDrivenLogLinesStayWithinTheLimit) {
    kestro_hooks_set(KestroHooks{nullptr, nullptr, nullptr});
    kestro_sync_init();
    auto k = std::make_unique<Kestro>();
    sys_init(*k);
    Net endpoint;
    LogCapture log;
    struct {
        bool server;
        char const* type;
        std::string data;
    } const floods[] = {
        {true, "P", std::string(70000, 'x')},  // an echo that could not be packed again
        {false, "F", "0 1 2 3"},
        {false, "F", "x"},
        {false, "X", "bg 1 2 nan 4 5 6 7 8"},
        {false, "R", ""},
    };
    for (auto const& f : floods) {
        g_hostile_now += 5000;
        log.lines().clear();
        for (int i = 0; i < 200; ++i) {
            NetMessage m("u1", "", f.type, f.data, 0);
            if (f.server)
                kestro_server_handle(&endpoint, *k, m);
            else
                kestro_client_handle(&endpoint, *k, m);
        }
        EXPECT_LE(log.lines().size(), size_t(NET_LOG_LINES)) << f.type;
        EXPECT_GE(log.lines().size(), 1u) << f.type;
        EXPECT_TRUE(endpoint.outbox.empty()) << f.type;
        // The next second reports how many were left out.
        g_hostile_now += 1000;
        log.lines().clear();
        net_log(&endpoint, "next\n");
        ASSERT_EQ(log.lines().size(), 2u);
        EXPECT_NE(log.lines()[0].find("not logged"), std::string::npos);
    }
    // The real transport: an echo too large to pack again costs no lines.
    start_server("");
    RawPeer* p = joined_raw("pinger");
    std::string big(65000, '\0');
    std::mt19937 rng(9);
    for (char& ch : big) ch = char(rng() % 2 ? 'a' : rng());
    log.lines().clear();
    g_hostile_now += 5000;
    for (int i = 0; i < 50; ++i) server->send("pinger", "P", big, 0);
    server->loop(0);
    EXPECT_LE(log.lines().size(), size_t(NET_LOG_LINES));
    (void)p;
    kestro_sync_init();
    kestro_hooks_set(KestroHooks{nullptr, nullptr, nullptr});
}

}  // namespace
